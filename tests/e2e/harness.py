"""Runs the built client against servers the tests start themselves.

FixtureServer is a small HTTP/1.1 server on a raw socket: it records every request exactly as it
arrived and answers from a handler or a list of canned replies, including replies that are
malformed on purpose. run_client runs the binary named by TOLLCALLER_BIN (the ci preset's build
when it is not set) in a clean environment.
Case and run_case put the two together for table-driven tests.

Everything here is bounded: servers listen on 127.0.0.1 on an ephemeral port and stop by
themselves after their lifetime, and every client run has a time limit.
"""

import os
import re
import socket
import struct
import subprocess
import sys
import threading
import time
import traceback
from dataclasses import dataclass, field
from typing import Callable, List, Optional, Sequence, Tuple, Union

LIFETIME = 60.0  # seconds a fixture server lives at most
CLIENT_TIMEOUT = 60.0  # seconds a client run may take at most
POLL = 0.05  # how often blocked socket calls look at the stop flag

REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently", 302: "Found",
    303: "See Other", 304: "Not Modified", 307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 401: "Unauthorized", 402: "Payment Required", 403: "Forbidden",
    404: "Not Found", 500: "Internal Server Error", 502: "Bad Gateway",
    503: "Service Unavailable",
}


def _bytes(data: Union[str, bytes]) -> bytes:
    return data.encode("utf-8") if isinstance(data, str) else bytes(data)


# ---------------------------------------------------------------------------------------------
# What a fixture server received


@dataclass
class Request:
    """One request as it arrived: text fields are decoded as Latin-1, so every byte survives."""

    request_line: str
    headers: List[Tuple[str, str]]  # in order, names with their original case
    body: bytes
    connection: int  # number of the accepted connection it came on, from 0
    index: int  # number of the request on this server, from 0
    raw_head: bytes = b""  # request line and header lines exactly as received, CRLFs included

    @property
    def method(self) -> str:
        return self.request_line.split(" ")[0]

    @property
    def target(self) -> str:
        parts = self.request_line.split(" ")
        return parts[1] if len(parts) > 1 else ""

    @property
    def version(self) -> str:
        parts = self.request_line.split(" ")
        return parts[2] if len(parts) > 2 else ""

    def header_values(self, name: str) -> List[str]:
        """Every value of the field, compared without regard to case."""
        return [v for n, v in self.headers if n.lower() == name.lower()]

    def header(self, name: str, default: Optional[str] = None) -> Optional[str]:
        values = self.header_values(name)
        return values[0] if values else default

    def header_names(self) -> List[str]:
        return [n for n, _ in self.headers]


# ---------------------------------------------------------------------------------------------
# What a fixture server does in answer: one action, or a list of them run in order


@dataclass
class Reply:
    """A well-formed response. Content-Length is added unless the headers carry it or
    Transfer-Encoding, or content_length is False."""

    status: int = 200
    body: Union[str, bytes] = b""
    headers: Sequence[Tuple[str, str]] = ()
    reason: Optional[str] = None
    content_length: bool = True
    close: bool = False  # close the connection after the reply

    def to_bytes(self) -> bytes:
        body = _bytes(self.body)
        reason = self.reason if self.reason is not None else REASONS.get(self.status, "Status")
        headers = list(self.headers)
        names = {n.lower() for n, _ in headers}
        if self.content_length and not names & {"content-length", "transfer-encoding"}:
            headers.append(("Content-Length", str(len(body))))
        if self.close and "connection" not in names:
            headers.append(("Connection", "close"))
        head = "HTTP/1.1 %d %s\r\n" % (self.status, reason)
        head += "".join("%s: %s\r\n" % (n, v) for n, v in headers)
        return head.encode("latin-1") + b"\r\n" + body


def json_reply(status: int, body: Union[str, bytes], headers: Sequence[Tuple[str, str]] = (),
               **kwargs) -> Reply:
    """A reply whose body is sent with the JSON media type (the body is sent as given)."""
    return Reply(status, body, [("Content-Type", "application/json")] + list(headers), **kwargs)


@dataclass
class Raw:
    """Bytes sent verbatim, malformed or not."""

    data: Union[str, bytes]
    close: bool = False


@dataclass
class Close:
    """Closes the connection at once, before anything of a reply is sent."""


@dataclass
class Cut:
    """Ends the connection with no word of TLS: over TLS no close_notify goes first, so the peer
    can tell the close from the end of what was sent. Every other close of a TLS fixture
    connection sends close_notify."""


@dataclass
class Stall:
    """Sends nothing for a while (ended early when the server stops), then closes."""

    seconds: float = LIFETIME


@dataclass
class Trickle:
    """Sends bytes a few at a time with a pause between the pieces."""

    data: Union[str, bytes]
    chunk: int = 1
    delay: float = 0.01
    close: bool = False


Action = Union[Reply, Raw, Close, Cut, Stall, Trickle]
Handler = Callable[[Request], Union[Action, Sequence[Action]]]


class ListeningServer:
    """What the tests' threaded servers share: a listening socket on an ephemeral loopback port, a
    thread that accepts and one per connection, a lifetime after which the server stops by itself,
    and a stop that closes the listener and every open connection and joins the threads.

    A subclass serves each accepted connection in _serve(conn, number), puts what it keeps open
    in _open under _cond (and anything else its threads share), and takes it out again."""

    def __init__(self, lifetime: float, host: str = "127.0.0.1"):
        self._cond = threading.Condition()
        self._stop = threading.Event()
        self._threads: List[threading.Thread] = []
        self._open: set = set()
        self.connections = 0  # connections accepted so far
        self.errors: List[str] = []  # failures inside the server itself
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self._listener = socket.socket(family, socket.SOCK_STREAM)
        self._listener.bind((host, 0))
        self._listener.listen(16)
        self._listener.settimeout(POLL)
        self.port = self._listener.getsockname()[1]
        self._timer = threading.Timer(lifetime, self.stop)
        self._timer.daemon = True

    def start(self):
        self._timer.start()
        self._spawn(self._accept_loop)
        return self

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def stop(self) -> None:
        if self._stop.is_set():
            return
        self._stop.set()
        self._timer.cancel()
        try:
            self._listener.close()
        except OSError:
            pass
        with self._cond:
            conns = list(self._open)
            self._cond.notify_all()
        for c in conns:
            _close(c)
        me = threading.current_thread()
        for t in self._threads:
            if t is not me:
                t.join(timeout=2)

    def _spawn(self, target, *args) -> None:
        t = threading.Thread(target=target, args=args, daemon=True)
        self._threads.append(t)
        t.start()

    def _accept_loop(self) -> None:
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with self._cond:
                number = self.connections
                self.connections += 1
            self._spawn(self._serve, conn, number)

    def _serve(self, conn: socket.socket, number: int) -> None:
        raise NotImplementedError


class FixtureServer(ListeningServer):
    """A threaded HTTP/1.1 server on 127.0.0.1 (or another loopback `host`, such as ::1) with an
    ephemeral port.

    Answers come from handler(request) or, without a handler, from replies[request.index]; a
    request beyond the list is answered 500 and the connection closed. Connections are kept
    open between requests unless an action closes them. Use it as a context manager; it also
    stops by itself after `lifetime` seconds.

    With `tls` (an ssl.SSLContext for the server side) every connection is TLS, and url() names
    https://localhost.
    """

    def __init__(self, handler: Optional[Handler] = None,
                 replies: Optional[Sequence[Union[Action, Sequence[Action]]]] = None,
                 lifetime: float = LIFETIME, host: str = "127.0.0.1", tls=None):
        if handler is None and replies is None:
            raise ValueError("a fixture server needs a handler or replies")
        super().__init__(lifetime, host)
        self._handler = handler
        self._replies = list(replies) if replies is not None else None
        self._tls = tls
        self.requests: List[Request] = []

    # -- what the tests look at

    def url(self, path: str = "/v1/paid/research", userinfo: Optional[str] = None) -> str:
        user = userinfo + "@" if userinfo else ""
        if self._tls is not None:
            return "https://%slocalhost:%d%s" % (user, self.port, path)
        return "http://%s127.0.0.1:%d%s" % (user, self.port, path)

    def wait_for_requests(self, n: int, timeout: float = 10.0) -> List[Request]:
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self.requests) < n and not self._stop.is_set():
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(left)
            return list(self.requests)

    # -- inside

    def _serve(self, conn: socket.socket, number: int) -> None:
        notify = True
        if self._tls is not None:
            try:
                conn.settimeout(10)
                conn = self._tls.wrap_socket(conn, server_side=True)
            except OSError:  # the client refused the handshake
                _close(conn)
                return
        conn.settimeout(POLL)
        with self._cond:
            self._open.add(conn)
        pending = b""
        try:
            while not self._stop.is_set():
                got = self._read_request(conn, pending)
                if got is None:
                    return
                request_line, headers, body, raw_head, pending = got
                with self._cond:
                    req = Request(request_line, headers, body, number, len(self.requests),
                                  raw_head)
                    self.requests.append(req)
                    self._cond.notify_all()
                answered = self._answer(conn, req)
                if answered is not True:
                    notify = answered is not Cut
                    return
        except Exception:  # recorded for the test to see; the connection just ends
            self.errors.append(traceback.format_exc())
        finally:
            with self._cond:
                self._open.discard(conn)
            if notify and self._tls is not None:
                _close_notify(conn)
            _close(conn)

    def _recv(self, conn: socket.socket) -> Optional[bytes]:
        """Some bytes, b"" at the peer's end of stream, None when the server stops."""
        while not self._stop.is_set():
            try:
                return conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return b""
        return None

    def _recv_until(self, conn, pending: bytes, enough) -> Optional[bytes]:
        """pending with more bytes received until enough(pending) holds; None when the peer
        ends the stream or the server stops first."""
        while not enough(pending):
            data = self._recv(conn)
            if not data:
                return None
            pending += data
        return pending

    def _read_request(self, conn, pending: bytes):
        pending = self._recv_until(conn, pending, lambda p: b"\r\n\r\n" in p)
        if pending is None:
            return None
        head, pending = pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append((name, value.strip(" \t")))
        lengths = [v for n, v in headers if n.lower() == "content-length"]
        chunked = any(n.lower() == "transfer-encoding" and "chunked" in v.lower()
                      for n, v in headers)
        body = b""
        if chunked:
            got = self._read_chunked(conn, pending)
            if got is None:
                return None
            body, pending = got
        elif lengths:
            need = int(lengths[0])
            pending = self._recv_until(conn, pending, lambda p: len(p) >= need)
            if pending is None:
                return None
            body, pending = pending[:need], pending[need:]
        return lines[0], headers, body, head + b"\r\n\r\n", pending

    def _read_chunked(self, conn, pending: bytes):
        body = b""
        has_line = lambda p: b"\r\n" in p  # noqa: E731
        while True:
            pending = self._recv_until(conn, pending, has_line)
            if pending is None:
                return None
            size_line, pending = pending.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            if size == 0:
                # No trailers expected: just the empty line.
                pending = self._recv_until(conn, pending, has_line)
                if pending is None:
                    return None
                return body, pending.split(b"\r\n", 1)[1]
            pending = self._recv_until(conn, pending, lambda p: len(p) >= size + 2)
            if pending is None:
                return None
            body += pending[:size]
            pending = pending[size + 2:]

    def _actions_for(self, req: Request) -> List[Action]:
        try:
            if self._handler is not None:
                got = self._handler(req)
            elif req.index < len(self._replies):
                got = self._replies[req.index]
            else:
                got = Reply(500, "fixture: no reply for request %d\n" % req.index, close=True)
        except Exception:
            text = traceback.format_exc()
            self.errors.append(text)
            got = Reply(500, "fixture handler failed:\n" + text, close=True)
        if isinstance(got, (list, tuple)):
            return list(got)
        return [got]

    def _answer(self, conn: socket.socket, req: Request) -> bool:
        """Runs the actions for a request; False when the connection is to end (Cut when it is
        to end without close_notify)."""
        for action in self._actions_for(req):
            if isinstance(action, Close):
                return False
            if isinstance(action, Cut):
                return Cut
            if isinstance(action, Stall):
                self._stop.wait(action.seconds)
                return False
            if isinstance(action, Reply):
                if not _send(conn, action.to_bytes()):
                    return False
                if action.close:
                    return False
            elif isinstance(action, Raw):
                if not _send(conn, _bytes(action.data)) or action.close:
                    return False
            elif isinstance(action, Trickle):
                data = _bytes(action.data)
                for i in range(0, len(data), max(1, action.chunk)):
                    if self._stop.is_set() or not _send(conn, data[i:i + action.chunk]):
                        return False
                    self._stop.wait(action.delay)
                if action.close:
                    return False
            else:
                raise TypeError("not a fixture action: %r" % (action,))
        return True


def _send(conn: socket.socket, data: bytes) -> bool:
    try:
        conn.settimeout(10)
        conn.sendall(data)
        conn.settimeout(POLL)
        return True
    except OSError:
        return False


def _close_notify(conn) -> None:
    """Sends TLS close_notify, without waiting for the peer's."""
    try:
        conn.settimeout(0.5)
        conn.unwrap()  # close_notify goes out first; the peer's may never come
    except (OSError, ValueError):
        pass


def _close(conn: socket.socket) -> None:
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        conn.close()
    except OSError:
        pass



class OneConnectionServer:
    """Serves exactly one connection below the HTTP level: reads a request head (unless
    wait_for_request is False), sends `data`, then closes it, with a reset instead of an orderly
    close when `reset` is set (a zero linger time turns close into RST). Stops by itself."""

    def __init__(self, data: bytes, wait_for_request: bool = True, reset: bool = False,
                 lifetime: float = 20.0):
        self._data = data
        self._wait = wait_for_request
        self._reset = reset
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(1)
        self._listener.settimeout(lifetime)
        self.port = self._listener.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)

    def url(self, path: str = "/v1/paid/research") -> str:
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def __enter__(self) -> "OneConnectionServer":
        self._thread.start()
        return self

    def __exit__(self, *exc) -> None:
        self._thread.join(timeout=25)
        self._listener.close()

    def _serve(self) -> None:
        try:
            conn, _ = self._listener.accept()
        except OSError:
            return
        with conn:
            conn.settimeout(10)
            try:
                got = b""
                while self._wait and b"\r\n\r\n" not in got:
                    piece = conn.recv(65536)
                    if not piece:
                        return
                    got += piece
                self.send(conn)
            except OSError:
                pass  # the client went away, or gave up as it should

    def send(self, conn: socket.socket) -> None:
        """What the server writes once the request head is in; a subclass may stream more."""
        conn.sendall(self._data)
        if self._reset:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


# Sockets that hold the ports closed_port() hands out, for the life of the test process.
_held_ports = []


def closed_port() -> int:
    """A loopback port that refuses connections: bound here and never listened on, and held for
    the life of the process, so that no server of a test running beside this one can be given
    it in the meantime."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    _held_ports.append(s)
    return s.getsockname()[1]


# ---------------------------------------------------------------------------------------------
# Running the client

# Variables a sanitizer or coverage build needs are let through; nothing else of the caller's
# environment is (no proxy settings, no API key).
_PASSED_PREFIXES = ("ASAN_", "UBSAN_", "LSAN_", "TSAN_", "MSAN_", "LLVM_PROFILE")


_HERE = os.path.dirname(os.path.abspath(__file__))
# What the ci preset builds: the client a module run by hand takes when TOLLCALLER_BIN is not set.
DEFAULT_CLIENT = os.path.normpath(os.path.join(_HERE, os.pardir, os.pardir, "build", "ci", "src",
                                               "cli", "tollcaller"))


def client_binary() -> str:
    return os.environ.get("TOLLCALLER_BIN") or DEFAULT_CLIENT


def _runs_e2e_module() -> bool:
    """Whether the command line names a test module of this folder (`python3 -m unittest
    test_payment`, `python3 test_payment.py`): the other suites that share these servers run
    no client of their own build."""
    for arg in sys.argv:
        name = os.path.basename(arg).split(".")[0]
        if name.startswith("test_") and os.path.isfile(os.path.join(_HERE, name + ".py")):
            return True
    return False


def _require_client() -> None:
    """One line, instead of a traceback for every test, when there is no client to run."""
    binary = client_binary()
    if not _runs_e2e_module() or (os.path.isfile(binary) and os.access(binary, os.X_OK)):
        return
    shown = os.environ.get("TOLLCALLER_BIN") or os.path.relpath(DEFAULT_CLIENT)
    sys.exit("no tollcaller binary at %s: build it in the top folder with `cmake --preset ci && "
             "cmake --build --preset ci --target tollcaller`, or name another in TOLLCALLER_BIN"
             % shown)


_require_client()


_libcurl_version = []


def _program_file(path: str) -> str:
    """The program a wrapper script runs (a binary for another machine, under its emulator), or
    the path itself when it is the program."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if not head.startswith(b"#!"):
        return path
    # The program is the last executable file the script names, after its emulator.
    for word in reversed(re.findall(rb"[^\s\"']+", head[2:])):
        candidate = os.fsdecode(word)
        if candidate != path and os.path.isfile(candidate):
            with open(candidate, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    return candidate
    return path


def libcurl_version() -> Tuple[int, ...]:
    """The version of the libcurl the client runs on, (0,) when it cannot be told: the one linked
    into a static binary, or the shared library the dynamic loader picks for it."""
    if _libcurl_version:
        return _libcurl_version[0]
    found: Tuple[int, ...] = (0,)
    with open(_program_file(client_binary()), "rb") as f:
        inside = re.search(rb"libcurl/(\d+)\.(\d+)\.(\d+)", f.read())
    if inside:
        found = tuple(int(n) for n in inside.groups())
    else:
        try:
            import ctypes
            linked = subprocess.run(["ldd", client_binary()], capture_output=True, text=True,
                                    timeout=10).stdout
            path = re.search(r"=> (\S*libcurl[^ ]*\.so[^ ]*)", linked)
            if path:
                lib = ctypes.CDLL(path.group(1))
                lib.curl_version.restype = ctypes.c_char_p
                text = re.match(rb"libcurl/(\d+)\.(\d+)\.(\d+)", lib.curl_version())
                if text:
                    found = tuple(int(n) for n in text.groups())
        except (OSError, subprocess.SubprocessError):
            pass
    _libcurl_version.append(found)
    return found


def client_env(env: Optional[dict] = None) -> dict:
    clean = {"PATH": os.environ.get("PATH", os.defpath)}
    for k, v in os.environ.items():
        if k.startswith(_PASSED_PREFIXES):
            clean[k] = v
    clean.update(env or {})
    return clean


def run_client(args: Sequence[str], env: Optional[dict] = None,
               timeout: float = CLIENT_TIMEOUT) -> Tuple[bytes, bytes, int]:
    """Runs the client with args; returns (stdout, stderr, exit status)."""
    proc = subprocess.run([client_binary(), *args], env=client_env(env),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    return proc.stdout, proc.stderr, proc.returncode


# Starts the client from a small process of its own and reports the client's peak resident size
# on the file descriptor given first. A child started straight from the test process would
# count the test process's own pages: the peak survives exec, and the test process holds the
# large bodies it serves.
_MEASURE = r"""
import os, sys
report = int(sys.argv[1])
os.set_inheritable(report, False)
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[2], sys.argv[2:])
_, status, usage = os.wait4(pid, 0)
# Linux counts ru_maxrss in KiB, macOS in bytes.
peak = usage.ru_maxrss if sys.platform == "darwin" else usage.ru_maxrss * 1024
os.write(report, b"%d" % peak)
sys.exit(os.waitstatus_to_exitcode(status) % 256)
"""


def run_client_measured(args: Sequence[str], env: Optional[dict] = None,
                        timeout: float = CLIENT_TIMEOUT) -> Tuple[bytes, bytes, int, int]:
    """Runs the client with args; returns (stdout, stderr, exit status, peak resident bytes of
    the client process)."""
    read_end, write_end = os.pipe()
    try:
        proc = subprocess.run([sys.executable, "-S", "-c", _MEASURE, str(write_end),
                               client_binary(), *args], env=client_env(env),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout, pass_fds=(write_end,))
        os.close(write_end)
        write_end = -1
        with os.fdopen(read_end, "rb") as f:
            read_end = -1
            peak = int(f.read() or b"0")
    finally:
        for fd in (read_end, write_end):
            if fd >= 0:
                os.close(fd)
    return proc.stdout, proc.stderr, proc.returncode, peak


# ---------------------------------------------------------------------------------------------
# Table-driven cases

Expected = Union[str, bytes, "re.Pattern", Callable[[bytes], bool], None]


@dataclass
class Case:
    """One run of the client against a fixture server.

    In args, env values and expected outputs, "{url}" stands for the server's default URL and
    "{port}" for its port. An expected output is exact text (str or bytes), a compiled pattern
    that must match the whole output, or a predicate; None leaves it unchecked.
    """

    name: str
    args: Sequence[str]
    replies: Optional[Sequence] = None
    handler: Optional[Handler] = None
    env: Optional[dict] = None
    stdout: Expected = b""
    stderr: Expected = b""
    code: int = 0
    requests: Optional[Callable] = None  # called as requests(test, server.requests, server)
    count: Optional[int] = None  # expected number of requests


def _fill(value, server: FixtureServer):
    """Puts the server's URL and port in place of "{url}" and "{port}" (escaped in patterns)."""
    def one(text, escape=lambda t: t):
        url, port = escape(server.url()), escape(str(server.port))
        if isinstance(text, bytes):
            return text.replace(b"{url}", url.encode()).replace(b"{port}", port.encode())
        return text.replace("{url}", url).replace("{port}", port)
    if isinstance(value, (str, bytes)):
        return one(value)
    if isinstance(value, re.Pattern):
        return re.compile(one(value.pattern, re.escape), value.flags)
    return value


def check_output(test, what: str, got: bytes, want: Expected) -> None:
    if want is None:
        return
    if isinstance(want, re.Pattern):
        text = got if isinstance(want.pattern, bytes) else got.decode("utf-8", "replace")
        test.assertIsNotNone(want.fullmatch(text), "%s was %r" % (what, got))
    elif callable(want):
        test.assertTrue(want(got), "%s was %r" % (what, got))
    else:
        test.assertEqual(got, _bytes(want), what)


def only_request(check: Callable) -> Callable:
    """A Case's `requests` check for a run that makes one request: check(test, request)."""
    def requests(test, reqs, server):
        test.assertEqual(len(reqs), 1)
        check(test, reqs[0])
    return requests


def run_case(test, case: Case) -> Tuple[bytes, bytes, int, FixtureServer]:
    """Runs a case as a subtest and checks everything it names."""
    with test.subTest(case.name):
        replies = case.replies if case.replies is not None else []
        with FixtureServer(handler=case.handler,
                           replies=replies if case.handler is None else None) as server:
            args = [_fill(a, server) for a in case.args]
            env = {k: _fill(v, server) for k, v in (case.env or {}).items()}
            out, err, code = run_client(args, env=env)
            check_output(test, "stdout", out, _fill(case.stdout, server))
            check_output(test, "stderr", err, _fill(case.stderr, server))
            test.assertEqual(code, case.code, "exit status (stderr %r)" % err)
            test.assertEqual(server.errors, [], "fixture server failures")
            if case.count is not None:
                test.assertEqual(len(server.requests), case.count, "number of requests")
            if case.requests is not None:
                case.requests(test, server.requests, server)
        return out, err, code, server


# ---------------------------------------------------------------------------------------------
# The local development endpoint, started by the one launcher that the demo uses too

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "devserver"))
from launch import DEVSERVER, DevServer  # noqa: E402,F401
