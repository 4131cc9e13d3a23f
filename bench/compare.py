#!/usr/bin/env python3
"""Whole-process comparison of the client's printing path with jq, python's json.tool and the
floor program, on the files that gen_data.py writes.

Every tool runs as a whole process with its output going to /dev/null: the client fetches the
body from a plain-HTTP nginx on loopback (`tollcaller -url http://127.0.0.1:PORT/FILE`); the
printer-only binary, the floor, jq and json.tool read the file. Runs are interleaved (one of
each tool per round, in another order each round; jq and json.tool in rounds of their own after
the others, see whole_runs), and the table shows medians: time, throughput (body bytes per
second), peak resident memory, and the client's throughput as a multiple of jq's and python's.
Then the ~2 KB whole run against curl, /bin/true and a program that only links libcurl, and a
paid run over HTTPS with HTTP/2, whose connections nginx counts.

"download" is the limit of a whole run: `curl -s URL` with its output going to /dev/null, the
same body from the same server, received and dropped. Every row shows its time as a multiple of
the download's ("× download").

  bench/compare.py --build BUILD_DIR [--runs 5] [--big] [--python-all] [--static BIN]
  bench/compare.py --build BUILD_DIR --phases PHASE_BUILD [--runs 7]
  bench/compare.py --build BUILD_DIR --smoke     (tiny files, one run: checks that all runs)
  bench/compare.py --build BUILD_DIR --static BIN --startup-only [--small-runs 200]

With --static (the release binary from scripts/release) the start-up rows compare it too: the
~2 KB whole run over http against curl and /bin/true, over https with the system's trust (a
hashed folder: a copy of /etc/ssl/certs with the test CA added, curl given it with --capath on
top of its own defaults) and with SSL_CERT_FILE naming one bundle of the system's certificates
and the test CA (curl given it with --cacert), and the ~100 MB api.json run against the shared
build. --startup-only leaves out the printing table and the paid runs. With --static and no
--startup-only, the static binary also gets a row of its own in the printing table.

--phases names a build made with -DTOLLCALLER_PHASE_MARKS=ON, whose client reports on standard
error when each phase of a run ended: the table then shows, for every body, the median time of
each phase of a whole run next to the download alone (start-up is from the spawn to main()).

It measures; it does not judge: the exit status says only whether every run completed."""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The end-to-end tests' throwaway CA and port helper serve the benchmarks as well.
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from tls_fixture import CertificateAuthority, free_port, start_nginx, stop_nginx  # noqa: E402
MB = 1_000_000
FILES = ["api.json", "api_indented.json", "strings.json", "numbers.json", "nested.json"]
JQ = shutil.which("jq") or "/usr/bin/jq"
CURL = shutil.which("curl") or "/usr/bin/curl"
TIME = "/usr/bin/time"


class Nginx:
    """A plain-HTTP server (and an HTTP/2-over-TLS one) for the data directory on loopback.

    /paid answers 402 with payment requirements until the request carries a payment header,
    then the small body; the access log records each request's connection serial."""

    REQUIREMENTS = ('{"error":"payment required","accepts":[{"scheme":"exact","amount":"10000",'
                    '"asset":"USDC","network":"base-sepolia","payTo":"0xabc","productId":"p1",'
                    '"resource":"/paid","nonce":"n-1"}]}')

    def __init__(self, data, lifetime):
        self.root = tempfile.mkdtemp(prefix="tc-bench-nginx-")
        self.port, self.tls_port = free_port(), free_port()
        self.log = os.path.join(self.root, "access.log")
        authority = CertificateAuthority(self.root)
        self.ca = authority.ca_cert
        paid = f"""
    location = /paid {{
      if ($http_x_payment = "") {{ return 402 '{self.REQUIREMENTS}'; }}
      try_files /small.json =404;
    }}"""
        # keepalive_requests: the small-body runs make thousands of requests.
        self.proc = start_nginx(self.root, "$server_protocol $connection $status $request_uri", f"""
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  server {{
    listen 127.0.0.1:{self.port};
    root {data};
    location / {{ try_files $uri =404; }}{paid}
  }}
  server {{
    listen 127.0.0.1:{self.tls_port} ssl http2;
    ssl_certificate {authority.cert};
    ssl_certificate_key {authority.key};
    root {data};
    location / {{ try_files $uri =404; }}{paid}
  }}""", self.port, lifetime)

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def tls_url(self, name):
        return f"https://localhost:{self.tls_port}/{name}"

    def log_lines(self):
        time.sleep(0.1)  # nginx writes the line after the response
        with open(self.log) as f:
            return [line.split() for line in f]

    def close(self):
        stop_nginx(self.proc, self.root)


def measure(cmd, env=None, rss=True):
    """One whole-process run with stdout to /dev/null: (seconds, peak RSS in MB, exit status).

    The peak comes from /usr/bin/time: a child forked from this interpreter would count the
    interpreter's own pages until its exec. Without rss the command runs bare (the peak is
    then not known and shows as 0)."""
    with tempfile.NamedTemporaryFile("r", prefix="tc-bench-rss-") as rss_file, \
            open(os.devnull, "wb") as null:
        argv = [TIME, "-f", "%M", "-o", rss_file.name, *cmd] if rss else cmd
        start = time.perf_counter()
        rc = subprocess.call(argv, stdout=null, stderr=subprocess.DEVNULL, env=env)
        elapsed = time.perf_counter() - start
        peak = 0.0
        if rss:
            text = rss_file.read().split()
            peak = int(text[-1]) * 1024 / MB if text and text[-1].isdigit() else 0.0
    return elapsed, peak, rc


class Stats:
    def __init__(self):
        self.times, self.rss, self.failed = [], [], False

    def add(self, t, rss, rc):
        self.times.append(t)
        self.rss.append(rss)
        self.failed |= rc != 0

    @property
    def time(self):
        return statistics.median(self.times)

    @property
    def peak(self):
        return max(self.rss)


# The tools that take seconds per body, and hold many times its size.
SLOW_TOOLS = ("jq", "python")


def whole_runs(args, server, files, tools):
    """Medians of args.runs rounds. The fast tools' rounds come first, the slow ones' after
    them: on a virtual machine, memory freed during a pause of seconds can be taken back by the
    host, and the next large allocation then costs many times more to touch, so a fast tool
    that follows jq would pay for jq's pause. The fast tools also take another order in each
    round (the same orders every time), so that none is always the first to touch memory."""
    results = {(f, t): Stats() for f in files for t, _ in tools}
    fast = [t for t in tools if t[0] not in SLOW_TOOLS]
    slow = [t for t in tools if t[0] in SLOW_TOOLS]
    for group in (fast, slow):
        for r in range(args.runs):
            order = list(group)
            random.Random(r).shuffle(order)
            for f in files:
                for name, cmd in order:
                    argv = cmd(f)
                    if argv is None:
                        continue
                    if name in SLOW_TOOLS and f == "nested.json" and r > 0:
                        continue  # they cannot print it; once shows that
                    results[(f, name)].add(*measure(argv))
    return results


def fmt_ratio(x, digits=1):
    return f"{x:.{digits}f}×" if x is not None else "–"


# The client's rows: the build's binary, and the static release binary when one is given.
CLIENTS = ("tollcaller", "tollcaller static")
# A whole run as a multiple of the download alone, at most.
DOWNLOAD_TARGETS = {"api.json": 1.5, "api_indented.json": 1.5, "strings.json": 1.5,
                    "numbers.json": 2.5}


def printing_table(args, data, files, results, tool_names):
    lines = []
    lines.append("| file | MB | tool | median s | × download | MB/s | peak RSS MB | RSS bound MB |"
                 " × jq | × python |")
    lines.append("|---|---:|---|---:|---:|---:|---:|---:|---:|---:|")
    checks = []
    download = {}
    for f in files:
        d = results.get((f, "download"))
        if d is not None and d.times and not d.failed:
            download[f] = d.time
    for f in files:
        size = os.path.getsize(os.path.join(data, f))
        mb = size / MB
        bound = 1.1 * mb + 16
        thr = {}
        for t in tool_names:
            s = results.get((f, t))
            if s is None or not s.times:
                continue
            thr[t] = None if s.failed else mb / s.time
        for t in tool_names:
            s = results.get((f, t))
            if s is None or not s.times:
                continue
            if s.failed:
                lines.append(f"| {f} | {mb:.1f} | {t} | fails | – | – | {s.peak:.0f} | | | |")
                continue
            xj = thr[t] / thr["jq"] if thr.get("jq") and t != "download" else None
            xp = thr[t] / thr["python"] if thr.get("python") and t != "download" else None
            xd = s.time / download[f] if download.get(f) else None
            show_bound = f"{bound:.0f}" if t in CLIENTS + ("print_file",) else ""
            lines.append(f"| {f} | {mb:.1f} | {t} | {s.time:.3f} | {fmt_ratio(xd, 2)} | "
                         f"{thr[t]:.0f} | {s.peak:.0f} | {show_bound} | "
                         f"{fmt_ratio(xj) if t != 'jq' else ''} | "
                         f"{fmt_ratio(xp) if t != 'python' else ''} |")
        tc, pf, fl = (results.get((f, t)) for t in ("tollcaller", "print_file", "floor"))
        want = {"api.json": 15, "api_indented.json": 10, "strings.json": 10, "numbers.json": 8}
        if f in want and thr.get("jq") and thr.get("tollcaller"):
            x = thr["tollcaller"] / thr["jq"]
            checks.append((f"{f}: tollcaller ≥ {want[f]}× jq", f"{x:.1f}×", x >= want[f]))
        if f == "api.json" and thr.get("python") and thr.get("tollcaller"):
            x = thr["tollcaller"] / thr["python"]
            checks.append((f"{f}: tollcaller ≥ 75× python", f"{x:.0f}×", x >= 75))
        if f == "api.json" and pf and fl and pf.times and fl.times:
            x = pf.time / fl.time
            checks.append((f"{f}: print_file ≤ 1.5× floor's time", f"{x:.2f}×", x <= 1.5))
        for client in CLIENTS:
            c = results.get((f, client))
            if not c or not c.times or c.failed:
                continue
            if f in DOWNLOAD_TARGETS and download.get(f):
                x, want_x = c.time / download[f], DOWNLOAD_TARGETS[f]
                checks.append((f"{f}: {client} ≤ {want_x}× download alone", f"{x:.2f}×",
                               x <= want_x))
            checks.append((f"{f}: {client} peak RSS ≤ {bound:.0f} MB", f"{c.peak:.0f} MB",
                           c.peak <= bound))
    return lines, checks


def small_runs(args, server, build):
    """The ~2 KB body: many short runs of each, interleaved."""
    url = server.url("small.json")
    tools = [
        ("tollcaller", [os.path.join(build, "src/cli/tollcaller"), "-url", url]),
        ("curl -s -o /dev/null", [CURL, "-s", "-o", "/dev/null", url]),
        ("curl_only (links libcurl)", [os.path.join(build, "bench/curl_only")]),
        ("/bin/true", ["/bin/true"]),
    ]
    stats = {n: Stats() for n, _ in tools}
    for _ in range(args.small_runs):
        for name, cmd in tools:
            stats[name].add(*measure(cmd, rss=False))
    lines = ["| program | median ms |", "|---|---:|"]
    for name, _ in tools:
        s = stats[name]
        status = " (failed)" if s.failed else ""
        lines.append(f"| {name}{status} | {s.time * 1000:.2f} |")
    x = stats["tollcaller"].time / stats["curl -s -o /dev/null"].time
    return lines, [("small.json whole run ≤ 1.05× curl", f"{x:.3f}×", x <= 1.05)], \
        any(s.failed for s in stats.values())


def system_trust_copies(server, scratch):
    """A hashed folder and a bundle that hold the system's certificates and the test CA."""
    folder = os.path.join(scratch, "certs")
    os.makedirs(folder)
    bundle = os.path.join(scratch, "bundle.pem")
    parts = []
    system = "/etc/ssl/certs/ca-certificates.crt"
    if os.path.exists(system):
        with open(system) as f:
            parts.append(f.read())
    with open(server.ca) as f:
        parts.append(f.read())
    with open(bundle, "w") as f:
        f.write("\n".join(parts))
    for name in os.listdir("/etc/ssl/certs"):
        src = os.path.join("/etc/ssl/certs", name)
        if name.endswith(".pem") and os.path.isfile(src):
            shutil.copy(src, os.path.join(folder, name))
    shutil.copy(server.ca, os.path.join(folder, "tollcaller-test-ca.pem"))
    subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
    return folder, bundle


def startup_runs(args, server, build):
    """The ~2 KB whole run of the static binary against curl, the shared build and /bin/true,
    over http and https; interleaved rounds, medians."""
    static, shared = args.static, os.path.join(build, "src/cli/tollcaller")
    scratch = tempfile.mkdtemp(prefix="tc-bench-trust-")
    try:
        folder, bundle = system_trust_copies(server, scratch)
        http, https = server.url("small.json"), server.tls_url("small.json")
        dir_env = dict(os.environ, SSL_CERT_DIR=folder)
        file_env = dict(os.environ, SSL_CERT_FILE=bundle)
        tools = [
            ("http", "tollcaller static", [static, "-url", http], None),
            ("http", "tollcaller shared", [shared, "-url", http], None),
            ("http", "curl", [CURL, "-s", "-o", "/dev/null", http], None),
            ("http", "/bin/true", ["/bin/true"], None),
            ("https, system trust", "tollcaller static", [static, "-url", https], dir_env),
            ("https, system trust", "tollcaller shared", [shared, "-url", https], dir_env),
            ("https, system trust", "curl",
             [CURL, "-s", "-o", "/dev/null", "--capath", folder, https], None),
            ("https, SSL_CERT_FILE bundle", "tollcaller static", [static, "-url", https],
             file_env),
            ("https, SSL_CERT_FILE bundle", "tollcaller shared", [shared, "-url", https],
             file_env),
            ("https, SSL_CERT_FILE bundle", "curl",
             [CURL, "-s", "-o", "/dev/null", "--cacert", bundle, https], None),
        ]
        stats = {(c, n): Stats() for c, n, _, _ in tools}
        for _ in range(args.small_runs):
            for case, name, cmd, env in tools:
                stats[(case, name)].add(*measure(cmd, env=env, rss=False))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    lines = ["| case | program | median ms | × curl |", "|---|---|---:|---:|"]
    for case, name, _, _ in tools:
        s = stats[(case, name)]
        curl = stats.get((case, "curl"))
        x = s.time / curl.time if curl and name != "/bin/true" else None
        status = " (failed)" if s.failed else ""
        lines.append(f"| {case} | {name}{status} | {s.time * 1000:.2f} | "
                     f"{'%.2f×' % x if x is not None else ''} |")
    t = lambda c, n: stats[(c, n)].time  # noqa: E731
    checks = [
        ("http: static ≤ 0.4× curl", "%.2f×" % (t("http", "tollcaller static") / t("http", "curl")),
         t("http", "tollcaller static") / t("http", "curl") <= 0.4),
        ("http: static ≤ 2.5× /bin/true",
         "%.2f×" % (t("http", "tollcaller static") / t("http", "/bin/true")),
         t("http", "tollcaller static") / t("http", "/bin/true") <= 2.5),
    ]
    for case in ("https, system trust", "https, SSL_CERT_FILE bundle"):
        x = t(case, "tollcaller static") / t(case, "curl")
        checks.append((f"{case}: static ≤ 0.35× curl", "%.2f×" % x, x <= 0.35))
    return lines, checks, any(s.failed for s in stats.values())


def big_static_runs(args, server, build):
    """The ~100 MB api.json fetched and printed by the static and the shared build."""
    static, shared = args.static, os.path.join(build, "src/cli/tollcaller")
    url = server.url("api.json")
    stats = {"static": Stats(), "shared": Stats()}
    for _ in range(args.runs):
        for name, binary in (("static", static), ("shared", shared)):
            stats[name].add(*measure([binary, "-url", url]))
    lines = ["| build | median s | peak RSS MB |", "|---|---:|---:|"]
    for name, s in stats.items():
        lines.append(f"| {name}{' (failed)' if s.failed else ''} | {s.time:.3f} | {s.peak:.0f} |")
    x = stats["static"].time / stats["shared"].time
    return lines, [("api.json: static ≤ 1.0× shared's time", "%.3f×" % x, x <= 1.0)], \
        any(s.failed for s in stats.values())


def paid_runs(server, build):
    """A paid run over plain HTTP and over HTTPS with HTTP/2: connections nginx saw."""
    out = []
    tc = os.path.join(build, "src/cli/tollcaller")
    env = dict(os.environ, SSL_CERT_FILE=server.ca)
    failed = False
    for label, url, proto in (("HTTP/1.1", server.url("paid"), "HTTP/1.1"),
                              ("HTTPS, HTTP/2", server.tls_url("paid"), "HTTP/2.0")):
        before = len(server.log_lines())
        _, _, rc = measure([tc, "-url", url, "-tx-hash", "0x1", "-from", "0x2"], env=env,
                           rss=False)
        rows = [r for r in server.log_lines()[before:] if r[3] == "/paid"]
        conns = {r[1] for r in rows}
        statuses = [r[2] for r in rows]
        protos = {r[0] for r in rows}
        ok = rc == 0 and statuses == ["402", "200"] and protos == {proto}
        failed |= rc != 0
        out.append((f"paid run over {label}: one connection",
                    f"{len(conns)} connection(s), statuses {' '.join(statuses)}, "
                    f"{'/'.join(sorted(protos))}", ok and len(conns) == 1))
    return out, failed


# The phases of a whole run: (name, from mark, to mark). "spawn" and "end" are taken here, around
# the process; the others are the client's own marks (base/phase_marks.h).
PHASES = [("start-up", "spawn", "main"), ("set-up", "main", "request"),
          ("to the head", "request", "first byte"), ("transfer", "first byte", "last byte"),
          ("check tail", "last byte", "checked"), ("layout", "checked", "laid out"),
          ("exit", "laid out", "end")]


def phase_run(binary, url):
    """One run of the instrumented client: {mark: seconds} on the clock perf_counter reads."""
    start = time.perf_counter()  # CLOCK_MONOTONIC on Linux, as the client's marks
    proc = subprocess.run([binary, "-url", url], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    marks = {"spawn": start, "end": time.perf_counter()}
    for line in proc.stderr.splitlines():
        if line.startswith("phase "):
            name, _, at = line[len("phase "):].rpartition(" ")
            marks[name] = float(at)
    return marks if proc.returncode == 0 else None


def phase_table(args, server, files):
    binary = os.path.join(os.path.abspath(args.phases), "src/cli/tollcaller")
    lines = ["| file | download | whole run | × download | " +
             " | ".join(name for name, _, _ in PHASES) + " |",
             "|---|" + "---:|" * (3 + len(PHASES))]
    for f in files:
        if f == "nested.json":
            continue
        spans = {name: [] for name, _, _ in PHASES}
        whole, download = [], []
        for _ in range(args.runs):
            marks = phase_run(binary, server.url(f))
            if marks is None or any(a not in marks or b not in marks for _, a, b in PHASES):
                sys.exit(f"{binary}: no phase marks for {f} (built with TOLLCALLER_PHASE_MARKS?)")
            for name, a, b in PHASES:
                spans[name].append((marks[b] - marks[a]) * 1000)
            whole.append((marks["end"] - marks["spawn"]) * 1000)
            download.append(measure([CURL, "-s", server.url(f)], rss=False)[0] * 1000)
        w, d = statistics.median(whole), statistics.median(download)
        lines.append(f"| {f} | {d:.1f} | {w:.1f} | {w / d:.2f}× | " +
                     " | ".join(f"{statistics.median(spans[n]):.1f}" for n, _, _ in PHASES) + " |")
    return lines


def print_targets(checks) -> None:
    print("\nTargets\n")
    print("| target | measured | met |")
    print("|---|---|---|")
    for what, value, ok in checks:
        print(f"| {what} | {value} | {'yes' if ok else 'no'} |")


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build directory with TOLLCALLER_BENCH=ON")
    ap.add_argument("--data", default=os.path.join(HERE, "data"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--small-runs", type=int, default=100)
    ap.add_argument("--python-all", action="store_true",
                    help="run json.tool on every file, not only on api.json (slow)")
    ap.add_argument("--big", action="store_true", help="also the ~1 GB body (api_1g.json)")
    ap.add_argument("--big-runs", type=int, default=3, help="rounds of the ~1 GB body")
    ap.add_argument("--files", nargs="+", default=FILES, help="a subset of the files")
    ap.add_argument("--tools", nargs="+", help="a subset of the tools (jq is always kept)")
    ap.add_argument("--static", help="the static release binary, for the start-up rows (and a "
                    "row of its own in the printing table)")
    ap.add_argument("--startup-only", action="store_true",
                    help="only the start-up rows (needs --static) and the 100 MB static run")
    ap.add_argument("--phases", help="a build with TOLLCALLER_PHASE_MARKS=ON: the breakdown of "
                    "each body's whole run into phases")
    ap.add_argument("--smoke", action="store_true",
                    help="generate ~1 MB files into a scratch folder, run everything once")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    needed = [("nginx", shutil.which("nginx") or "/usr/sbin/nginx"), ("jq", JQ), ("curl", CURL),
              ("time", TIME)]
    absent = [name for name, where in needed if not os.path.exists(where)]
    if absent:
        print(f"skipped: {', '.join(absent)} not installed")
        return 77
    scratch = None
    if args.smoke:
        scratch = tempfile.mkdtemp(prefix="tc-bench-smoke-")
        args.data = scratch
        args.runs, args.small_runs = 1, 3
        subprocess.run([sys.executable, os.path.join(HERE, "gen_data.py"), "--out", scratch,
                        "--scale", "0.01"], check=True, stdout=subprocess.DEVNULL)
    data = os.path.abspath(args.data)
    missing = [f for f in args.files + ["small.json"] if not os.path.exists(os.path.join(data, f))]
    if missing:
        sys.exit(f"missing {', '.join(missing)} in {data}: run bench/gen_data.py first")

    tc = os.path.join(build, "src/cli/tollcaller")
    pf = os.path.join(build, "bench/print_file")
    fl = os.path.join(build, "bench/floor")
    path = lambda f: os.path.join(data, f)
    server = Nginx(data, lifetime=7200)
    failed = False
    try:
        if args.startup_only:
            if not args.static:
                sys.exit("--startup-only needs --static")
            start, start_checks, start_failed = startup_runs(args, server, build)
            big, big_checks, big_failed = big_static_runs(args, server, build)
            print(f"A ~2 KB body, whole runs; medians of {args.small_runs} interleaved rounds\n")
            print("\n".join(start))
            print(f"\napi.json (~100 MB), static and shared; medians of {args.runs} rounds\n")
            print("\n".join(big))
            print_targets(start_checks + big_checks)
            return 1 if start_failed or big_failed else 0
        if args.phases:
            lines = phase_table(args, server, args.files)
            print(f"Phases of a whole run, medians of {args.runs} interleaved runs (ms)\n")
            print("\n".join(lines))
            return 0
        tools = [
            ("tollcaller", lambda f: [tc, "-url", server.url(f)]),
            ("download", lambda f: [CURL, "-s", server.url(f)]),
            ("print_file", lambda f: [pf, path(f)]),
            ("floor", lambda f: [fl, path(f)]),
            ("jq", lambda f: [JQ, ".", path(f)]),
            ("python", lambda f: [sys.executable, "-m", "json.tool", path(f)]
             if args.python_all or f == "api.json" else None),
        ]
        if args.static:
            tools.insert(1, ("tollcaller static", lambda f: [args.static, "-url", server.url(f)]))
        if args.tools:
            tools = [t for t in tools if t[0] in args.tools or t[0] in ("jq", "download")]
        names = [t for t, _ in tools]
        results = whole_runs(args, server, args.files, tools)
        lines, checks = printing_table(args, data, args.files, results, names)
        for (f, t), s in results.items():
            if s.failed and not (t in ("jq", "python") and f == "nested.json"):
                failed = True
        if args.big:
            if not os.path.exists(path("api_1g.json")):
                sys.exit("missing api_1g.json: run bench/gen_data.py --big")
            big = whole_runs(argparse.Namespace(runs=args.big_runs), server, ["api_1g.json"],
                             [t for t in tools
                              if t[0] in CLIENTS + ("download", "print_file", "floor")])
            more, big_checks = printing_table(args, data, ["api_1g.json"], big, names)
            lines += more[2:]
            checks += big_checks
            failed |= any(s.failed for s in big.values())
        small, small_checks, small_failed = small_runs(args, server, build)
        paid, paid_failed = paid_runs(server, build)
        failed |= small_failed or paid_failed
        if args.static:
            start, start_checks, start_failed = startup_runs(args, server, build)
            small += ["", "Start-up of the static binary", ""] + start
            small_checks += start_checks
            failed |= start_failed
    finally:
        server.close()
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)

    print(f"Printing, whole processes, output to /dev/null; medians of {args.runs} interleaved "
          "runs (MB = 10^6 bytes of body; tollcaller fetches from nginx on loopback, the others "
          "read the file)\n")
    print("\n".join(lines))
    print(f"\nA ~2 KB body, whole runs; medians of {args.small_runs} interleaved runs\n")
    print("\n".join(small))
    print_targets(checks + small_checks + paid)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
