"""Malformed wire input over HTTP/1.1, and only that: connections that end early or are reset,
answers that are not HTTP, oversized heads and trailers, conflicting lengths and broken gzip
bodies, each beside the well-formed case at its edge. Every malformed run must end with its
proper error line and exit status 1, and nothing on standard output. HTTP/2's are in
test_http2_hostile.py.

The two cases that need the 30-second time limit live in test_deadlines.py."""

import gzip
import os
import re
import subprocess
import threading
import unittest

import texts
from harness import (CLIENT_TIMEOUT, Case, Close, OneConnectionServer, Raw, Reply, client_binary,
                     client_env, run_case)
from texts import FREE

URL = ["-url", "{url}"]
ENDED_IN_HEAD = "server closed the connection before the response head ended"
# The client's bounds on a response head (and its trailers), the same on every libcurl.
MAX_HEAD_BYTES = 65536
MAX_HEAD_FIELDS = 1000
HEAD_TOO_LARGE = "server response headers exceeded %d bytes" % MAX_HEAD_BYTES
INVALID_STATUS_LINE = "malformed HTTP response: invalid status line"


def performing(reason):
    """The final line of a failure before any usable response head; reason is a pattern."""
    return re.compile(texts.performing("{url}", reason))


def reading(reason):
    """The final line of a failure while the body was read; reason is a pattern."""
    return re.compile(texts.reading("{url}", reason))


def head(status=200, fields=(), length=None):
    lines = ["HTTP/1.1 %d Status" % status] + ["%s: %s" % f for f in fields]
    if length is not None:
        lines.append("Content-Length: %d" % length)
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")


class ConnectionsThatEndEarly(unittest.TestCase):
    def test_table(self):
        cases = [
            Case("closed before the head", URL, [Close()], code=1,
                 stderr=performing("Empty reply from server")),
            # without the empty line that ends it, a head is no answer, whatever it holds
            Case("closed inside the head", URL, [Raw("HTTP/1.1 200 OK\r\nContent-Le", close=True)],
                 code=1, stderr=performing(ENDED_IN_HEAD)),
            Case("closed after a redirect's fields", URL,
                 [Raw("HTTP/1.1 302 Found\r\nLocation: /next\r\n", close=True)], code=1, count=1,
                 stderr=performing(ENDED_IN_HEAD)),
            Case("closed inside the status line", URL, [Raw("HTTP/1.1 20", close=True)], code=1,
                 stderr=performing("Empty reply from server")),
            Case("closed in mid-body", URL, [Raw(head(200, length=100) + b'{"a"', close=True)],
                 code=1, stderr=reading("transfer closed with 96 bytes remaining to read")),
            Case("chunked body cut short", URL,
                 [Raw(head(200, [("Transfer-Encoding", "chunked")]) + b'9\r\n{"a":', close=True)],
                 code=1, stderr=reading("transfer closed with outstanding read data remaining")),
            Case("a chunk size that is not hexadecimal", URL,
                 [Raw(head(500, [("Transfer-Encoding", "chunked")]) + b"zz\r\n", close=True)],
                 code=1, stderr=reading("malformed chunked encoding in the response body")),
            # A 402 cut short never reaches the report.
            Case("402 cut short", URL, [Raw(head(402, length=50) + b'{"accepts":', close=True)],
                 code=1, stderr=reading("transfer closed with 39 bytes remaining to read")),
        ]
        for case in cases:
            run_case(self, case)

    def test_reset_in_mid_body(self):
        with OneConnectionServer(head(200, length=10000) + b'{"partial":', reset=True) as server:
            proc = subprocess.run([client_binary(), "-url", server.url()], env=client_env(),
                                  stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=CLIENT_TIMEOUT)
        self.assertEqual((proc.stdout, proc.returncode), (b"", 1))
        self.assertRegex(proc.stderr.decode(),
                         "^" + texts.reading(re.escape(server.url()), "connection reset by peer")
                         + "$")

    def test_before_any_answer(self):
        cases = [
            Case("closed before the head", ["-url", "{url}"], [Close()], code=1,
                 stderr=performing(r"[^\n]+")),
            Case("not HTTP at all", ["-url", "{url}"], handler=lambda r: Raw(
                "SSH-2.0-OpenSSH\r\n\r\n", close=True), code=1,
                 stderr=performing(r"[^\n]+")),
        ]
        for case in cases:
            run_case(self, case)


class NotHttp(unittest.TestCase):
    def test_status_lines(self):
        # A status line is "HTTP/1.1" or "HTTP/1.0", a blank and exactly three digits, then a
        # blank or the line's end; whichever of the client and libcurl refuses a line first,
        # the cause is the same.
        refused = [
            ("a banner of another protocol", b"SSH-2.0-OpenSSH_9.2\r\n\r\n"),
            ("a status of four digits", b"HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"),
            ("a status of two digits", b"HTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n"),
            ("digits run into the reason", b"HTTP/1.1 200OK\r\nContent-Length: 0\r\n\r\n"),
            ("a status that is no number", b"HTTP/1.1 abc OK\r\nContent-Length: 0\r\n\r\n"),
            ("an unknown version", b"HTTP/9.9 200 OK\r\nContent-Length: 2\r\n\r\n{}"),
            ("HTTP/1.2", b"HTTP/1.2 200 OK\r\nContent-Length: 2\r\n\r\n{}"),
            ("binary noise", bytes(range(256)) * 4),
        ]
        for name, data in refused:
            run_case(self, Case(name, URL, [Raw(data, close=True)], code=1,
                                stderr=performing(re.escape(INVALID_STATUS_LINE))))
        taken = [
            ("HTTP/1.0", b"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}"),
            ("no reason phrase", b"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\n{}"),
        ]
        for name, data in taken:
            run_case(self, Case(name, URL, [Raw(data, close=True)], stdout=FREE + "{}\n"))


def head_of(size, fields=()):
    """A 200 head of exactly `size` bytes, the empty line included: `fields`, then one filler
    field."""
    start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + "".join(
        "%s: %s\r\n" % f for f in fields)
    filler = size - len(start) - len("X-Fill: \r\n\r\n")
    return (start + "X-Fill: " + "f" * filler + "\r\n\r\n").encode()


class OversizedHeads(unittest.TestCase):
    def test_the_bounds(self):
        fields = [("X-F%d" % i, "v") for i in range(MAX_HEAD_FIELDS - 2)]  # with the two below
        cases = [
            Case("as many fields as allowed", URL, [Raw(head_of(30000, fields) + b"{}")],
                 stdout=FREE + "{}\n"),
            Case("one field more", URL, [Raw(head_of(30000, fields + [("X-One", "more")]) +
                                             b"{}")], code=1,
                 stderr=performing("server response headers exceeded %d fields"
                                   % MAX_HEAD_FIELDS)),
            Case("as many bytes as allowed", URL, [Raw(head_of(MAX_HEAD_BYTES) + b"{}")],
                 stdout=FREE + "{}\n"),
            Case("one byte more", URL, [Raw(head_of(MAX_HEAD_BYTES + 1) + b"{}")], code=1,
                 stderr=performing(HEAD_TOO_LARGE)),
            # libcurl itself refuses a line of more than 100 KiB, before the client sees it
            Case("twenty thousand fields", URL, [Reply(200, "{}", [
                ("X-Field-%d" % i, "v" * 100) for i in range(20000)])], code=1,
                 stderr=performing(HEAD_TOO_LARGE)),
            Case("5000 small fields", URL, [Reply(200, "{}", [
                ("X-Field-%d" % i, "v") for i in range(5000)])], code=1,
                 stderr=performing("server response headers exceeded %d fields"
                                   % MAX_HEAD_FIELDS)),
            Case("one field of a megabyte", URL, [Reply(200, "{}", [("X-Big", "a" * (1 << 20))])],
                 code=1, stderr=performing(HEAD_TOO_LARGE)),
            Case("a megabyte without a line end", URL,
                 [Raw(b"HTTP/1.1 200 OK\r\nX-Big: " + b"a" * (1 << 20), close=True)], code=1,
                 stderr=performing(HEAD_TOO_LARGE)),
        ]
        for case in cases:
            run_case(self, case)


class ConflictingLengths(unittest.TestCase):
    def test_table(self):
        # one cause whichever refuses the head first, the client's parse or libcurl's
        malformed = performing(
            "malformed HTTP response: invalid or conflicting Content-Length fields")
        cases = [
            # the body would otherwise be cut to the first length, or read on to the second
            Case("two fields", URL, [Raw(head(200, [("Content-Length", "2"),
                                                    ("Content-Length", "5")]) + b"{}abc",
                                         close=True)], code=1, stderr=malformed),
            Case("a shorter second field", URL,
                 [Raw(head(200, [("Content-Length", "5"), ("Content-Length", "2")]) + b"{}abc",
                      close=True)], code=1, stderr=malformed),
            Case("one field listing two", URL,
                 [Raw(head(200, [("Content-Length", "2, 5")]) + b"{}abc", close=True)], code=1,
                 stderr=malformed),
            Case("on a redirect", URL,
                 [Raw(head(302, [("Location", "/b"), ("Content-Length", "0"),
                                 ("Content-Length", "1")]) + b"x", close=True)],
                 code=1, count=1, stderr=malformed),
            Case("a value that is no number", URL,
                 [Raw(head(200, [("Content-Length", "abc")]) + b"{}", close=True)], code=1,
                 stderr=malformed),
            Case("a negative length", URL,
                 [Raw(head(200, [("Content-Length", "-1")]) + b"{}", close=True)], code=1,
                 stderr=malformed),
            Case("the same length twice", URL,
                 [Raw(head(200, [("Content-Length", "2"), ("Content-Length", "2")]) + b"{}")],
                 stdout=FREE + "{}\n"),
            Case("a list of one length", URL,
                 [Raw(head(200, [("Content-Length", "2 , 2")]) + b"{}")], stdout=FREE + "{}\n"),
        ]
        for case in cases:
            run_case(self, case)


class TrailerServer(OneConnectionServer):
    """Answers one request with a chunked body of two bytes and then `total` bytes of trailer
    lines, made as they are sent so that the test process stays small, and the empty line that
    ends them when `finish` is set. Stops by itself."""

    def __init__(self, total, finish=True, lifetime=30.0):
        super().__init__(b"", lifetime=lifetime)
        self.total = total
        self.finish = finish
        self.sent = 0

    def url(self):
        return "http://127.0.0.1:%d/" % self.port

    def send(self, conn):
        conn.sendall(head(200, [("Transfer-Encoding", "chunked")]) + b"2\r\n{}\r\n0\r\n")
        block = b"X-Trailer: value\r\n" * 4096
        while self.sent < self.total:
            conn.sendall(block)
            self.sent += len(block)
        if self.finish:
            conn.sendall(b"\r\n")


class UnboundedTrailers(unittest.TestCase):
    def test_trailers_count_against_the_head_limit(self):
        # Half a gigabyte stands in for a stream that never ends: without the bound the client
        # would hold all of it, far above the limit below.
        for name, total, finish in (("200 MB of trailer lines", 200 << 20, True),
                                    ("a trailer stream that never ends", 512 << 20, False)):
            with self.subTest(name), TrailerServer(total, finish) as server:
                out, err, code, peak = peak_rss_run(server.url())
                self.assertEqual((out, code), (b"", 1), err)
                self.assertEqual(err.decode(), texts.reading(
                    server.url(), "server response head and trailers exceeded %d fields"
                    % MAX_HEAD_FIELDS))
                self.assertLess(peak, 100 << 10, "peak resident size in KiB")

    def test_a_few_trailers_are_fine(self):
        body = b"2\r\n{}\r\n0\r\nX-One: 1\r\nX-Two: 2\r\n\r\n"
        run_case(self, Case("two trailers", URL,
                            [Raw(head(200, [("Transfer-Encoding", "chunked")]) + body)],
                            stdout=FREE + "{}\n"))


def peak_rss_run(url):
    """Runs the client and returns stdout, stderr, exit status and the child's own peak
    resident size in KiB, taken from its resource usage when it is reaped."""
    proc = subprocess.Popen([client_binary(), "-url", url], env=client_env(),
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    outs, errs = [], []
    readers = [threading.Thread(target=lambda: outs.append(proc.stdout.read()), daemon=True),
               threading.Thread(target=lambda: errs.append(proc.stderr.read()), daemon=True)]
    for t in readers:
        t.start()
    for t in readers:
        t.join(timeout=CLIENT_TIMEOUT)
    proc.stdout.close()
    proc.stderr.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return outs[0], errs[0], proc.returncode, usage.ru_maxrss


class BrokenGzip(unittest.TestCase):
    def test_damaged_members(self):
        good = gzip.compress(b'{"ok":true}')
        crc = bytearray(good)
        crc[-6] ^= 0xFF
        size = bytearray(good)
        size[-2] ^= 0xFF
        header = bytearray(good)
        header[3] = 0xE0  # reserved flag bits
        gz = [("Content-Encoding", "gzip")]
        cases = [
            Case("checksum wrong", URL, [Reply(200, bytes(crc), gz)], code=1,
                 stderr=reading("invalid gzip data: incorrect data check")),
            Case("length wrong", URL, [Reply(200, bytes(size), gz)], code=1,
                 stderr=reading("invalid gzip data: incorrect length check")),
            Case("reserved flags", URL, [Reply(200, bytes(header), gz)], code=1,
                 stderr=reading(r"invalid gzip data: [^\n]+")),
            Case("second member broken", URL, [Reply(200, good + b"\x1f\x8b\x08\x00garbage", gz)],
                 code=1, stderr=reading(r"invalid gzip data: [^\n]+")),
            # without a length the body ends with the connection; a broken stream still fails
            Case("close-delimited and damaged", URL,
                 [Raw(head(200, gz) + bytes(crc), close=True)], code=1,
                 stderr=reading("invalid gzip data: incorrect data check")),
            Case("connection ends inside the stream", URL,
                 [Raw(head(200, gz, length=len(good) + 100) + good[:10], close=True)], code=1,
                 stderr=reading(r"transfer closed with \d+ bytes remaining to read")),
        ]
        for case in cases:
            run_case(self, case)

    def test_broken_gzip_fails_while_reading(self):
        good = gzip.compress(b'{"ok":true}')
        for name, data in [("not gzip", b"plain text"), ("cut short", good[:-6]),
                           ("garbage after", good + b"junk")]:
            run_case(self, Case(name, ["-url", "{url}"],
                                [Reply(200, data, [("Content-Encoding", "gzip")])], code=1,
                                stderr=reading(r"invalid gzip data: [^\n]+")))


if __name__ == "__main__":
    unittest.main()
