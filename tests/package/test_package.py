"""The Debian package from end to end: build it with cpack, check it with lintian, install it
with dpkg into a scratch root, run the installed program against the development endpoint that
the package ships, render its manual page, remove the package again and then the scratch root.

dpkg works on the scratch root through --root with --force-not-root, so no root rights and no
change to the machine's own package database are needed. --force-depends stands in for the
machine's libraries, which the empty scratch database does not know; that the machine really
has them is checked against its own database.

Settings come from the environment (set by the ctest registration): TOLLCALLER_CPACK (the cpack
program), TOLLCALLER_CPACK_CONFIG (the build tree's CPackConfig.cmake), TOLLCALLER_LINTIAN (the
lintian program), TOLLCALLER_RELEASE_BUILD (1 when the build is a hardened release build, the only
kind lintian is asked to pass) and TOLLCALLER_VERSION (the project's version).
"""

import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from console_examples import Runner, from_roff  # noqa: E402
from harness import DevServer  # noqa: E402

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUN_TIMEOUT = 60  # seconds any one program run may take
CPACK_TIMEOUT = 300
LINTIAN_TIMEOUT = 300
SERVER_LIFETIME = 120  # the development endpoint stops by itself after this
PATH = "/v1/paid/research"
PAY_TO = "0x000000000000000000000000000000000000dEaD"

DEVSERVER = "usr/share/tollcaller/tollcaller-devserver"
MANUAL = "usr/share/man/man1/tollcaller.1.gz"
PACKAGE_FILES = {
    "usr/bin/tollcaller",
    MANUAL,
    "usr/share/doc/tollcaller/copyright",
    "usr/share/doc/tollcaller/changelog.gz",
    "usr/share/bash-completion/completions/tollcaller",
    "usr/share/zsh/vendor-completions/_tollcaller",
    "usr/share/fish/vendor_completions.d/tollcaller.fish",
    DEVSERVER,
}

# Lintian tags the package may carry, each with the text lintian adds to it and the reason it
# is kept. Errors and warnings are never accepted; informational and pedantic tags only when
# listed here.
ACCEPTED_LINTIAN_TAGS = {
    # g++ 14 builds the message "invalid character " from a 16-byte piece and a 2-byte one, and
    # lintian reads the first piece as a word of its own; the text itself is spelled right.
    ("spelling-error-in-binary", "characte character"): "a literal split by the compiler",
}


def accepted(tag, detail):
    return any(tag == t and d in detail for t, d in ACCEPTED_LINTIAN_TAGS)


def setting(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError("%s is not set; run this test through ctest" % name)
    return value


def run(cmd, env=None, timeout=RUN_TIMEOUT):
    return subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def closed_port():
    """A loopback port that nothing listens on (bound once by us, then released)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cpack = setting("TOLLCALLER_CPACK")
        cls.config = setting("TOLLCALLER_CPACK_CONFIG")
        cls.lintian = setting("TOLLCALLER_LINTIAN")
        cls.version = setting("TOLLCALLER_VERSION")
        cls.scratch = tempfile.mkdtemp(prefix="tollcaller-package-")
        # dpkg reads ~/.dpkg.cfg; a home of our own keeps the caller's out.
        cls.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": cls.scratch,
                   "LC_ALL": "C.UTF-8"}
        out = os.path.join(cls.scratch, "out")
        built = run([cls.cpack, "-G", "DEB", "--config", cls.config, "-B", out], env=cls.env,
                    timeout=CPACK_TIMEOUT)
        if built.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("cpack failed:\n%s%s" % (built.stdout.decode(errors="replace"),
                                                         built.stderr.decode(errors="replace")))
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(out, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        got = run(["dpkg-deb", "--field", self.deb, name], env=self.env)
        self.assertEqual(got.returncode, 0, got.stderr)
        return got.stdout.decode().strip()

    def dpkg(self, root, *args):
        return run(["dpkg", "--root=" + root, "--log=/dev/null", "--force-not-root", *args],
                   env=self.env)

    def test_control_fields_and_computed_dependencies(self):
        self.assertEqual(self.field("Package"), "tollcaller")
        self.assertEqual(self.field("Version"), self.version)
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+\.[a-z]+>$")
        self.assertTrue(self.field("Description"))
        self.assertEqual(self.field("Recommends"), "ca-certificates")
        self.assertEqual(self.field("Suggests"), "python3")
        # The release's static package installs the same program under its own name.
        self.assertEqual(self.field("Conflicts"), "tollcaller-static")
        self.assertEqual(self.field("Replaces"), "tollcaller-static")
        # the project has no home page to name; README and the manual page say where bugs go
        self.assertEqual(self.field("Homepage"), "")
        depends = self.field("Depends")
        names = set(re.findall(r"(?:^|[,|]\s*)([a-z0-9][a-z0-9.+-]*)", depends))
        # What dpkg-shlibdeps found in the binary: the C library and the HTTP library at least.
        self.assertIn("libc6", names, depends)
        curl = re.search(r"(?:^|,\s*)(libcurl[a-z0-9.+-]*) \(>= ([^)]+)\)", depends)
        self.assertIsNotNone(curl, depends)
        # The options the client sets need 7.85, whatever the library's symbols date back to.
        self.assertEqual(run(["dpkg", "--compare-versions", curl.group(2), "ge", "7.85"],
                             env=self.env).returncode, 0, depends)
        self.assertEqual(len(re.findall(r"(?:^|,\s*)libcurl", depends)), 1, depends)
        # The machine that built the binary satisfies them (it runs it below).
        for group in depends.split(","):
            alternatives = [a.strip() for a in group.split("|")]
            self.assertTrue(any(self.installed_here(a) for a in alternatives), group)

    def installed_here(self, dependency):
        m = re.fullmatch(r"([^\s(]+)(?:\s*\(\s*([<>=]+)\s*([^)\s]+)\s*\))?", dependency)
        if not m:
            return False
        name, op, version = m.groups()
        got = run(["dpkg-query", "-W", "-f=${Status} ${Version}\n", name], env=self.env)
        for line in got.stdout.decode().splitlines():
            status, _, have = line.rpartition(" ")
            if not status.endswith(" installed"):
                continue
            if op is None:
                return True
            ops = {"<<": "lt", "<=": "le", "=": "eq", ">=": "ge", ">>": "gt"}
            if run(["dpkg", "--compare-versions", have, ops[op], version]).returncode == 0:
                return True
        return False

    def test_lintian_finds_nothing_to_report(self):
        if os.environ.get("TOLLCALLER_RELEASE_BUILD") != "1":
            # A debug or sanitizer build lacks the release hardening on purpose.
            self.skipTest("lintian judges hardened release builds only")
        got = run([self.lintian, "--pedantic", "--info", "--display-experimental",
                   "--no-tag-display-limit", self.deb], env=self.env, timeout=LINTIAN_TIMEOUT)
        text = got.stdout.decode(errors="replace")
        tags = re.findall(r"^([EWIPX]): tollcaller(?: \S+)?: (\S+)(.*)$", text, re.M)
        self.assertEqual([t for t in tags if not accepted(t[1], t[2])], [], text)
        self.assertFalse([t for t in tags if t[0] in "EW"], text)
        # lintian exits 0 when it has nothing above the level it fails on (errors by default)
        self.assertEqual(got.returncode, 0, text + got.stderr.decode(errors="replace"))

    def contents(self):
        """The package's files, extracted into a folder of their own."""
        folder = os.path.join(self.scratch, "contents")
        if not os.path.isdir(folder):
            got = run(["dpkg-deb", "--extract", self.deb, folder], env=self.env)
            self.assertEqual(got.returncode, 0, got.stderr)
        return folder

    def test_copyright_changelog_and_compressed_pages(self):
        root = self.contents()
        with open(os.path.join(root, "usr/share/doc/tollcaller/copyright"), encoding="utf-8") as f:
            copyright_text = f.read()
        self.assertTrue(copyright_text.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        self.assertRegex(copyright_text, r"(?m)^Files: \*\nCopyright: \d{4} The tollcaller "
                                         r"developers\nLicense: Expat$")
        with gzip.open(os.path.join(root, "usr/share/doc/tollcaller/changelog.gz"), "rt",
                       encoding="utf-8") as f:
            first = f.readline()
        # Each release adds its entry on top; the package's version is the newest one's.
        self.assertEqual(first, "tollcaller (%s) unstable; urgency=medium\n" % self.version)
        # CHANGELOG.md, every release of it, is what the package's changelog says
        with open(os.path.join(TOP, "CHANGELOG.md"), encoding="utf-8") as f:
            releases = re.findall(r"(?m)^## (\S+) \(", f.read())
        with gzip.open(os.path.join(root, "usr/share/doc/tollcaller/changelog.gz"), "rt",
                       encoding="utf-8") as f:
            entries = re.findall(r"(?m)^tollcaller \((\S+)\) ", f.read())
        self.assertEqual(entries, releases)
        for name in (MANUAL, "usr/share/doc/tollcaller/changelog.gz"):
            with open(os.path.join(root, name), "rb") as f:
                head = f.read(10)
            # gzip -9n: no file name (flag 0x08) and no time stamp, for the same bytes each build
            self.assertEqual(head[:3], b"\x1f\x8b\x08", name)
            self.assertEqual(head[3] & 0x08, 0, name)
            self.assertEqual(head[4:8], b"\0\0\0\0", name)
            self.assertEqual(head[8], 2, name)  # best compression

    def test_install_run_and_remove(self):
        root = os.path.join(self.scratch, "root")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for sub in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, sub))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()

        # --path-include undoes a path-exclude for manual pages that slim images configure.
        installed = self.dpkg(root, "--force-depends", "--path-include=/*", "--install", self.deb)
        self.assertEqual(installed.returncode, 0, installed.stderr)
        listed = self.dpkg(root, "--listfiles", "tollcaller")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        files = {p.lstrip("/") for p in listed.stdout.decode().split()
                 if os.path.isfile(os.path.join(root, p.lstrip("/")))}
        self.assertEqual(files, PACKAGE_FILES)
        program = os.path.join(root, "usr", "bin", "tollcaller")
        self.assertTrue(os.access(program, os.X_OK))
        # the README's version command for a package: one line
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            command = next(line.split("#")[0].strip() for line in f if line.startswith("dpkg "))
        self.assertEqual(command, "dpkg -l 'tollcaller*' | grep '^ii'")
        listed = self.dpkg(root, "-l", "tollcaller*")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        shown = [line for line in listed.stdout.decode().splitlines() if line.startswith("ii")]
        self.assertEqual(len(shown), 1, listed.stdout)
        self.assertRegex(shown[0], r"^ii +tollcaller +%s " % re.escape(self.version))

        self.check_manual(os.path.join(root, MANUAL))
        # The shipped example endpoint, started as a user would: by its own name.
        shipped = [os.path.join(root, DEVSERVER)]
        with DevServer(lifetime=SERVER_LIFETIME, command=shipped) as server:
            with self.subTest("free resource"):
                self.check_free(program, server.url("/v1/free"))
            with self.subTest("402 report and instructions"):
                self.check_unpaid(program, server.url())
            with self.subTest("paid retry"):
                self.check_paid(program, server.url())
            with self.subTest("manual page examples"):
                self.check_manual_examples(root, program, server)
        with self.subTest("request error"):
            self.check_error(program)

        removed = self.dpkg(root, "--remove", "tollcaller")
        self.assertEqual(removed.returncode, 0, removed.stderr)
        status = self.dpkg(root, "--status", "tollcaller")
        self.assertNotIn(b"Status: install ok installed", status.stdout)
        left = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(root, "usr")) for f in fs]
        self.assertEqual(left, [])
        shutil.rmtree(root)
        self.assertFalse(os.path.exists(root))

    def client(self, program, *args):
        """Runs the installed program without proxies or a key from the caller's environment."""
        got = run([program, *args], env=self.env)
        return got.stdout.decode("utf-8"), got.stderr.decode("utf-8"), got.returncode

    def check_manual_examples(self, root, program, server):
        """The EXAMPLES of the installed page, run as shown with the installed program against
        the shipped endpoint (which the test has started, as the first example does)."""
        with gzip.open(os.path.join(root, MANUAL), "rt", encoding="utf-8") as f:
            examples = from_roff(f.read())
        start = "/" + DEVSERVER + " &"
        self.assertEqual(examples[0][1], [(start, "")], "the first example starts the endpoint")
        folder = os.path.join(self.scratch, "examples")
        os.makedirs(folder)
        closed = closed_port()
        runner = Runner(program, server.url(), [
            ("127.0.0.1:9", "127.0.0.1:%d" % closed), ("port 9", "port %d" % closed),
            ("127.0.0.1:8787", "127.0.0.1:%d" % server.port)], folder)
        self.assertGreater(len(examples), 4)
        for line, steps in examples[1:]:
            runner.check(self, "manual page line %d" % line, steps)

    def check_free(self, program, url):
        out, err, code = self.client(program, "-url", url)
        self.assertEqual((err, code), ("", 0))
        self.assertTrue(out.startswith("200 OK \u2014 resource was free or already paid:\n{\n"),
                        out)
        self.assertEqual(json.loads(out.split("\n", 1)[1])["status"], "free")

    def check_unpaid(self, program, url):
        out, err, code = self.client(program, "-url", url)
        self.assertEqual((err, code), ("", 0))
        self.assertRegex(out, "\\A" + re.escape(
            "402 Payment Required \u2014 payment requirements:\n"
            "  scheme    : exact\n"
            "  amount    : 0.25 USDC\n"
            "  network   : arc\n"
            "  payTo     : %s\n"
            "  productId : deep-research\n"
            "  resource  : %s\n" % (PAY_TO, PATH)) + "  nonce     : [0-9a-f]{32}\n" + re.escape(
            "\nPay 0.25 USDC on arc to %s, then re-run with --tx-hash (and --from) to retrieve "
            "the result.\n" % PAY_TO) + "\\Z")

    def check_paid(self, program, url):
        out, err, code = self.client(program, "--url", url, "--tx-hash", "0xabc123", "--from",
                                     "0xdef456")
        self.assertEqual((err, code), ("", 0))
        head, sep, result = out.partition(
            "\nPaying with X-PAYMENT header (proof for tx 0xabc123)...\n"
            "\n200 OK \u2014 paid result:\n")
        self.assertTrue(sep, out)
        self.assertTrue(head.startswith("402 Payment Required \u2014 payment requirements:\n"))
        self.assertEqual(json.loads(result)["paidWith"],
                         {"txHash": "0xabc123", "from": "0xdef456", "network": "arc"})
        self.assertTrue(result.startswith('{\n  "'), result)

    def check_error(self, program):
        url = "http://127.0.0.1:%d%s" % (closed_port(), PATH)
        out, err, code = self.client(program, "-url", url)
        self.assertEqual((out, code), ("", 1))
        prefix = 'error: initial GET %s: performing request: Get "%s": ' % (url, url)
        self.assertTrue(err.startswith(prefix), err)
        self.assertTrue(err.endswith("\n") and err.count("\n") == 1, err)

    def check_manual(self, page):
        with gzip.open(page, "rt", encoding="utf-8") as f:
            source = f.read()
        title = next(line for line in source.splitlines() if line.startswith(".TH "))
        self.assertIn('"tollcaller %s"' % self.version, title, "the page names another version")
        # Both come with man-db (groff-base is its dependency); the page must render, not skip.
        self.assertTrue(shutil.which("groff") and shutil.which("man"), "install man-db")
        checked = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source.encode(),
                                 env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=RUN_TIMEOUT)
        self.assertEqual((checked.returncode, checked.stderr), (0, b""))
        env = dict(self.env, MANWIDTH="80", MANPAGER="cat", PAGER="cat")
        shown = run(["man", "--warnings", "-l", page], env=env)
        self.assertEqual((shown.returncode, shown.stderr), (0, b""))
        text = shown.stdout.decode("utf-8")
        for heading in ("NAME", "SYNOPSIS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "FILES",
                        "EXAMPLES", "SEE ALSO"):
            self.assertRegex(text, "(?m)^%s$" % heading)
        for name in ("-url", "-tx-hash", "-from", "-network", "PENNYGATE_API_KEY",
                     "HTTPS_PROXY", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR",
                     "/etc/ssl/certs/ca-certificates.crt", "/" + DEVSERVER):
            self.assertIn(name, text)


if __name__ == "__main__":
    unittest.main()
