"""Malformed wire input over HTTP/2, written frame by frame (h2_fixture.py): a body is whole only
when its stream ended, whatever breaks the connection first, and heads have a bound and clear
causes; each beside the well-formed case at its edge. A server that shuts down gracefully, and
the one resend that follows, are in test_one_response.py."""

import re
import unittest

from h2_fixture import (END_HEADERS, NO_ERROR, PUSH_PROMISE, WINDOW_UPDATE, H2Server, Hangup,
                        bad_index_block, data, frame, goaway, header_block, headers, response,
                        rst_stream, settings)
from harness import run_client
from texts import FREE, PAID, body_402, performing, reading
from tls_fixture import CaTestCase

PAY = ["-tx-hash", "0xTX01", "-from", "0xPAYER"]
BODY_402 = body_402().encode()
CUT = "the HTTP/2 stream did not end: the connection was torn down before the body was complete"
VIOLATION = (r"server violated the HTTP/2 protocol \(a malformed or forbidden frame or header "
             r"block, or a header field over 64 KiB\)")


def start(stream, fields=()):
    """The head of a 200 with `fields` (no Content-Length unless they hold one)."""
    return headers(stream, [("content-type", "application/json")] + list(fields), status="200")


def body_then(*after, length=False):
    """A 200 whose body "100" is sent without END_STREAM, followed by `after`; with `length`
    the head announces the 3 bytes."""
    fields = [("content-length", "3")] if length else []
    return lambda r: [start(r.stream, fields), data(r.stream, b"100")] + [
        a(r) if callable(a) else a for a in after]


# What follows the unfinished body; each makes the client tear the connection down.
CUTTING = [
    ("a header block naming a missing table entry",
     lambda r: headers(r.stream, block=bad_index_block())),
    ("a WINDOW_UPDATE of 3 bytes", frame(WINDOW_UPDATE, 0, 0, b"\x00\x00\x01")),
    ("a trailer value of 100 KB",
     lambda r: headers(r.stream, [("x-trailer", "t" * 100000)], end_stream=True)),
    ("a broken header block on another stream",
     lambda r: headers(r.stream + 2, block=bad_index_block())),
]


def paid_server(retry):
    """402 to the request without a proof, `retry(request)` to the one with it."""
    def handler(req):
        if req.header("x-payment") is None:
            return response(req.stream, BODY_402, status="402")
        return retry(req)
    return handler


class Http2Case(CaTestCase):
    def run_against(self, handler, args=(), on_connect=None):
        with H2Server(self.ca, handler, on_connect=on_connect) as server:
            url = server.url()
            out, err, code = run_client(["-url", url, *args], env=self.trust)
        self.assertEqual(server.errors, [])
        return server, url, out.decode(), err.decode(), code

    def assert_failed(self, err, url, phase, reason, first="initial GET"):
        """err is the one error line of the `first` request for url, in `phase` (performing or
        reading, from texts) with a cause that matches the pattern `reason`."""
        self.assertRegex(err, "^" + phase(re.escape(url), reason, step=first) + "$")


class BodiesCutOff(Http2Case):
    def test_a_torn_down_connection_never_ends_a_body(self):
        # The same with the length announced: the message is over only when its stream is.
        for name, after in CUTTING:
            for length in (False, True):
                with self.subTest(name, length=length):
                    _, url, out, err, code = self.run_against(body_then(after, length=length))
                    self.assertEqual((out, code), ("", 1), err)
                    self.assert_failed(err, url, reading, re.escape(CUT))

    def test_trailers_too_large(self):
        many = lambda r: headers(r.stream, [("x-t%d" % i, "t" * 1000) for i in range(8000)],
                                 end_stream=True)
        for length in (False, True):
            with self.subTest(length=length):
                _, url, out, err, code = self.run_against(body_then(many, length=length))
                self.assertEqual((out, code), ("", 1), err)
                # libcurl refuses a trailer block this large before the client sees any of it
                # (libcurl 8 by a bound of its own), and tears the connection down.
                self.assert_failed(err, url, reading, re.escape(CUT))

    def test_a_stream_reset_short_of_its_length(self):
        # RST_STREAM(NO_ERROR) ends the stream as far as libcurl is concerned; the announced
        # length still tells that the body is short.
        handler = lambda r: [start(r.stream, [("content-length", "10")]),
                             data(r.stream, b"100"), rst_stream(r.stream, NO_ERROR)]
        _, url, out, err, code = self.run_against(handler)
        self.assertEqual((out, code), ("", 1), err)
        self.assert_failed(err, url, reading,
                           "body of 3 bytes does not match its Content-Length of 10")

    def test_the_paid_retry_cut_off(self):
        for name, after in CUTTING[:2]:
            with self.subTest(name):
                _, url, out, err, code = self.run_against(paid_server(body_then(after)), PAY)
                self.assertEqual(code, 1, err)
                self.assertNotIn(PAID, out)
                self.assert_failed(err, url, reading, re.escape(CUT),
                                   first="paid retry GET")

    def test_streams_that_end_are_whole(self):
        cases = [
            ("END_STREAM, connection kept", body_then(data(1, b"", end_stream=True))),
            ("small trailers", body_then(lambda r: headers(r.stream, [("x-t", "1")],
                                                           end_stream=True))),
            ("small trailers after an announced length",
             body_then(lambda r: headers(r.stream, [("x-t", "1")], end_stream=True),
                       length=True)),
            ("an announced length, the stream ended by an empty DATA frame",
             body_then(data(1, b"", end_stream=True), length=True)),
            ("END_STREAM, then GOAWAY and a closed connection",
             lambda r: [start(r.stream), data(r.stream, b"100", end_stream=True),
                        goaway(r.stream), Hangup()]),
            ("GOAWAY first, then the whole answer and a closed connection",
             lambda r: [goaway(r.stream), start(r.stream), data(r.stream, b"100", True),
                        Hangup()]),
        ]
        for name, handler in cases:
            with self.subTest(name):
                _, _, out, err, code = self.run_against(handler)
                self.assertEqual((out, err, code), (FREE + "100\n", "", 0))


class Heads(Http2Case):
    def test_causes(self):
        head_too_large = "server response headers exceeded 65536 bytes"
        cases = [
            ("200 KB of fields", [headers(1, [("x-f%d" % i, "v" * 100) for i in range(2000)],
                                          status="200")], head_too_large),
            ("2 MB of fields", [headers(1, [("x-f%d" % i, "v" * 100) for i in range(20000)],
                                        status="200")], head_too_large),
            ("one field of 70 KB", [headers(1, [("x-big", "v" * 70000)], status="200")],
             VIOLATION),
            ("a PUSH_PROMISE", [frame(PUSH_PROMISE, END_HEADERS, 1, b"\x00\x00\x00\x02" +
                                      header_block([(":method", "GET"), (":path", "/x"),
                                                    (":scheme", "https"),
                                                    (":authority", "localhost")]))],
             VIOLATION),
            ("HEADERS on a stream never opened", [headers(11, status="200")], VIOLATION),
            ("a SETTINGS frame of 1000 entries", [settings([(1, 4096)] * 1000)], VIOLATION),
            ("status 000", [headers(1, status="000")],
             "malformed HTTP response: invalid status code 000"),
            ("status 099", [headers(1, status="099")],
             "malformed HTTP response: invalid status code 099"),
        ]
        for name, frames, reason in cases:
            with self.subTest(name):
                _, url, out, err, code = self.run_against(
                    lambda r, f=frames: f + [response(r.stream, b"{}")])
                self.assertEqual((out, code), ("", 1), err)
                self.assert_failed(err, url, performing, reason)

    def test_conflicting_lengths(self):
        # nghttp2 resets a stream whose head names two lengths; the body is never handed over.
        for lengths in (("3", "5"), ("5", "3")):
            with self.subTest(lengths=lengths):
                _, url, out, err, code = self.run_against(lambda r, n=lengths: [
                    start(r.stream, [("content-length", n[0]), ("content-length", n[1])]),
                    data(r.stream, b"10099", end_stream=True)])
                self.assertEqual((out, code), ("", 1), err)
                self.assert_failed(err, url, performing, VIOLATION)


if __name__ == "__main__":
    unittest.main()
