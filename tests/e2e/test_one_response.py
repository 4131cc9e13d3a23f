"""One response per request, and the request count is the client's: a body is whole only when
its framing says so, a second answer inside one transfer is never read, and a request reaches
the server at most twice, the second time only when the server said it never processed it. The
servers count what they receive, the X-PAYMENT requests above all.

HTTP/1.1 here, over plain TCP and TLS (harness.py); HTTP/2 from the raw frame server
(h2_fixture.py), GOAWAY and REFUSED_STREAM included."""

import re
import ssl
import time
import unittest

from h2_fixture import (INTERNAL_ERROR, NO_ERROR, PROTOCOL_ERROR, REFUSED_STREAM, H2Server,
                        Hangup, data, goaway, headers, response, rst_stream)
from harness import Cut, FixtureServer, Raw, json_reply, run_client
from texts import FREE, PAID, body_402, performing, reading
from tls_fixture import CaTestCase

PAY = ["-tx-hash", "0xTX01", "-from", "0xPAYER"]
BODY_402 = body_402()
HTTP_1_1_REQUIRED = 13
TLS_CUT = ("the TLS connection was cut before the body ended (a close without close_notify, and "
           "the response gave no length)")
MAY_HAVE_BEEN_PROCESSED = ("no answer came after the request had gone out, and it was not sent "
                           "again: the server may have processed it")
BROKE_OFF = ("the response broke off after it had begun, and the request was not sent again "
             "(the server may have processed it)")
REFUSED_GOAWAY = "server refused the request while shutting down the connection (HTTP/2 GOAWAY)"
REFUSED_STREAM_TEXT = "server refused the request (HTTP/2 REFUSED_STREAM)"
BIG = b"[" + b"1," * 99999 + b"1]"  # 200,001 bytes of JSON


class TlsCase(CaTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(cls.ca.cert, cls.ca.key)
        cls.tls.set_alpn_protocols(["http/1.1"])

    def assert_error(self, err, first, url, phase, reason):
        """err is the one error line of the `first` request for url, in `phase` (performing or
        reading, from texts) with the cause `reason`, which is plain text."""
        self.assertRegex(err, "^" + phase(re.escape(url), re.escape(reason), step=first) + "$")


def paid(retry):
    """402 to the request without a proof, retry(request) to the one with it."""
    def handler(req):
        if req.header("X-Payment") is None:
            return json_reply(402, BODY_402)
        return retry(req)
    return handler


class Http11(TlsCase):
    def serve(self, handler, tls, args=()):
        with FixtureServer(handler=handler, tls=self.tls if tls else None) as server:
            url = server.url()
            out, err, code = run_client(["-url", url, *args], env=self.trust)
        self.assertEqual(server.errors, [])
        return server, url, out.decode(), err.decode(), code

    def test_a_paid_retry_the_server_read_is_never_sent_again(self):
        # The retry goes out on the kept connection; the server reads it, works a while and
        # closes without an answer. It may have acted on the proof: a second send could pay
        # twice.
        def retry(req):
            time.sleep(0.1)
            return Cut()
        for tls in (False, True):
            with self.subTest(tls=tls):
                server, url, out, err, code = self.serve(paid(retry), tls, PAY)
                self.assertEqual(code, 1, err)
                self.assertNotIn(PAID, out)
                self.assert_error(err, "paid retry GET", url, performing,
                                  MAY_HAVE_BEEN_PROCESSED)
                self.assertEqual([r.header("X-Payment") is not None for r in server.requests],
                                 [False, True])

    def test_bodies_end_where_their_framing_says(self):
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        whole = FREE + "[\n  1,\n  2\n]\n"
        cases = [
            # name, what the server sends, over TLS, whole
            ("close-delimited, TCP close without close_notify",
             [Raw(head + "\r\n" + "[1,2]"), Cut()], True, False),
            ("close-delimited, close_notify", [Raw(head + "\r\n[1,2]", close=True)], True, True),
            ("close-delimited over plain TCP", [Raw(head + "\r\n[1,2]", close=True)], False,
             True),
            ("Content-Length, then a close without close_notify",
             [Raw(head + "Content-Length: 5\r\n\r\n[1,2]"), Cut()], True, True),
            ("the last chunk, then a close without close_notify",
             [Raw(head + "Transfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\n\r\n"), Cut()],
             True, True),
            ("chunked, cut before the last chunk",
             [Raw(head + "Transfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n"), Cut()], True,
             False),
        ]
        for name, actions, tls, whole_body in cases:
            with self.subTest(name):
                _, url, out, err, code = self.serve(lambda r, a=actions: a, tls)
                if whole_body:
                    self.assertEqual((out, err, code), (whole, "", 0))
                else:
                    self.assertEqual((out, code), ("", 1), err)
                    self.assertRegex(err, "^" + reading(re.escape(url), r"[^\n]+") + "$")
                    if "close_notify" in name:
                        self.assertIn(TLS_CUT, err)

    def test_a_cut_body_of_a_paid_retry_over_tls(self):
        half = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + BIG.decode()[:100000]
        server, url, out, err, code = self.serve(paid(lambda r: [Raw(half), Cut()]), True, PAY)
        self.assertEqual(code, 1, err)
        self.assertNotIn(PAID, out)
        self.assert_error(err, "paid retry GET", url, reading, TLS_CUT)
        self.assertEqual(len(server.requests), 2)



def start(stream, fields=()):
    """The head of a 200 without Content-Length unless `fields` hold one."""
    return headers(stream, [("content-type", "application/json")] + list(fields), status="200")


def paid2(retry):
    """The HTTP/2 form of paid(): 402 without a proof, retry(request) with it."""
    def handler(req):
        if req.header("x-payment") is None:
            return response(req.stream, BODY_402.encode(), status="402")
        return retry(req)
    return handler


class Http2(TlsCase):
    def serve(self, handler, args=(), **server):
        with H2Server(self.ca, handler, **server) as h2:
            url = h2.url()
            out, err, code = run_client(["-url", url, *args], env=self.trust)
        self.assertEqual(h2.errors, [])
        return h2, url, out.decode(), err.decode(), code

    def test_a_reset_stream_never_ends_a_body(self):
        # RST_STREAM(NO_ERROR) halfway through 200,001 bytes without Content-Length.
        cut = lambda r: [start(r.stream), data(r.stream, BIG[:100000]),
                         rst_stream(r.stream, NO_ERROR)]
        for args, handler, first in (((), cut, "initial GET"), (PAY, paid2(cut), "paid retry GET")):
            with self.subTest(first):
                _, url, out, err, code = self.serve(handler, args)
                self.assertEqual(code, 1, err)
                self.assertNotIn("200 OK", out)
                self.assertRegex(err, "^" + reading(re.escape(url), r"[^\n]+", step=first) + "$")

    def test_a_second_answer_inside_one_transfer_is_never_read(self):
        # RST_STREAM(HTTP_1_1_REQUIRED) once the body has begun: libcurl would send the request
        # again over HTTP/1.1 and append that answer to the first.
        second = lambda r: (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            b"Content-Length: 2\r\n\r\n{}")
        downgrade = lambda r: [start(r.stream), data(r.stream, b"[1,"),
                               rst_stream(r.stream, HTTP_1_1_REQUIRED)]
        for args, handler, first in (((), downgrade, "initial GET"),
                                     (PAY, paid2(downgrade), "paid retry GET")):
            with self.subTest(first):
                h2, url, out, err, code = self.serve(handler, args, http1=second)
                self.assertEqual(code, 1, err)
                self.assertNotIn("200 OK", out)
                self.assert_error(err, first, url, reading, BROKE_OFF)
                self.assertNotIn(0, [r.stream for r in h2.requests])  # none over HTTP/1.1
                self.assertEqual(sum(r.header("x-payment") is not None for r in h2.requests),
                                 1 if args else 0)

    def test_a_request_asked_for_over_http11_before_any_answer_goes_once_more(self):
        second = lambda r: (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            b"Content-Length: 2\r\n\r\n{}")
        h2, _, out, err, code = self.serve(
            lambda r: rst_stream(r.stream, HTTP_1_1_REQUIRED), http1=second)
        self.assertEqual((out, err, code), (FREE + "{}\n", "", 0))
        self.assertEqual([r.stream for r in h2.requests], [1, 0])

    def test_refusals_leave_one_resend(self):
        # What the server does to every request (after the 402 of a paid run); it receives the
        # first send and one resend. A paid retry goes out on the 402's connection: a refusal
        # there is only seen by a libcurl that traces frames, and without it the retry is not
        # sent again, since nothing tells the refusal from a connection that died under it.
        refuse = lambda r: rst_stream(r.stream, REFUSED_STREAM)
        shut = lambda r: [goaway(max(0, r.stream - 2)), Hangup()]
        first_refused = lambda r: refuse(r) if r.connection == 0 else shut(r)
        cases = [
            ("REFUSED_STREAM every time", refuse, REFUSED_STREAM_TEXT, False),
            ("GOAWAY below the request every time", shut, REFUSED_GOAWAY, True),
            ("REFUSED_STREAM, then GOAWAY", first_refused, REFUSED_GOAWAY, False),
        ]
        for name, handler, reason, _ in cases:
            for args in ((), PAY):
                with self.subTest(name, paid=bool(args)):
                    h2, url, out, err, code = self.serve(paid2(handler) if args else handler,
                                                         args)
                    self.assertEqual(code, 1, err)
                    first = "paid retry GET" if args else "initial GET"
                    self.assert_error(err, first, url, performing, reason)
                    sent = [r for r in h2.requests if (r.header("x-payment") is not None)
                            == bool(args)]
                    self.assertEqual(len(sent), 2)

    def test_a_refusal_once_then_an_answer(self):
        for name, handler, on_connect in (
                ("REFUSED_STREAM", lambda r: rst_stream(r.stream, REFUSED_STREAM) if r.index == 0
                 else response(r.stream, b"{}"), None),
                ("GOAWAY(last 0)", lambda r: response(r.stream, b"{}"),
                 lambda n: goaway(0) if n == 0 else b"")):
            with self.subTest(name):
                h2, _, out, err, code = self.serve(handler, on_connect=on_connect)
                self.assertEqual((out, err, code), (FREE + "{}\n", "", 0))
                self.assertEqual(len(h2.requests), 2)

    def test_a_request_the_server_never_took_on_goes_again_once(self):
        # GOAWAY with last stream 0 before the first request, on the first connection only.
        server, _, out, err, code = self.serve(
            lambda r: response(r.stream, b"{}"),
            on_connect=lambda n: goaway(0) if n == 0 else b"")
        self.assertEqual((out, err, code), (FREE + "{}\n", "", 0))
        self.assertEqual(server.connections, 2)

        # The 402 on stream 1; the paid retry on stream 3 meets GOAWAY(last stream 1).
        def retry(req):
            if req.connection == 0:
                return [goaway(1), Hangup()]
            return response(req.stream, b'{"paid":true}')
        server, _, out, err, code = self.serve(paid2(retry), PAY)
        self.assertEqual((err, code), ("", 0))
        self.assertTrue(out.endswith(PAID + '{\n  "paid": true\n}\n'), out)
        self.assertEqual([(r.connection, r.stream, r.header("x-payment") is not None)
                          for r in server.requests],
                         [(0, 1, False), (0, 3, True), (1, 1, True)])

    def test_a_server_that_keeps_refusing(self):
        server, url, out, err, code = self.serve(lambda r: response(r.stream, b"{}"),
                                                 on_connect=lambda n: goaway(0))
        self.assertEqual((out, code), ("", 1), err)
        self.assert_error(err, "initial GET", url, performing, REFUSED_GOAWAY)
        # libcurl may open a connection for a resend of its own that is then never sent.
        self.assertEqual(len(server.requests), 2)

    def test_a_goaway_that_took_the_request_on_is_no_refusal(self):
        h2, url, out, err, code = self.serve(lambda r: [goaway(r.stream), Hangup()])
        self.assertEqual((out, code), ("", 1), err)
        self.assertNotIn("refused", err)
        self.assertRegex(err, "^" + performing(re.escape(url), r"[^\n]+") + "$")
        self.assertEqual(len(h2.requests), 1)

    def test_streams_a_goaway_covers_finish(self):
        body = b'{"a":1}'
        printed = FREE + '{\n  "a": 1\n}\n'
        cases = []
        for code in (NO_ERROR, PROTOCOL_ERROR, INTERNAL_ERROR):
            cases += [
                ("GOAWAY(%d) before the head" % code,
                 lambda r, c=code: [goaway(r.stream, c), start(r.stream),
                                    data(r.stream, body, True), Hangup()]),
                ("GOAWAY(%d) in mid-body" % code,
                 lambda r, c=code: [start(r.stream), data(r.stream, body[:3]),
                                    goaway(r.stream, c), data(r.stream, body[3:], True),
                                    Hangup()]),
            ]
        for name, handler in cases:
            with self.subTest(name):
                _, _, out, err, code = self.serve(handler)
                self.assertEqual((out, err, code), (printed, "", 0))

    def test_an_error_right_after_the_stream_ended_undoes_nothing(self):
        body = b'{"a":1}'
        printed = FREE + '{\n  "a": 1\n}\n'
        after = [
            ("GOAWAY(PROTOCOL_ERROR) and a close", lambda r: [goaway(r.stream, PROTOCOL_ERROR),
                                                              Hangup()]),
            ("GOAWAY(INTERNAL_ERROR) and a close", lambda r: [goaway(r.stream, INTERNAL_ERROR),
                                                              Hangup()]),
            ("a close", lambda r: [Hangup()]),
            ("a frame of a bad size", lambda r: [b"\x00\x00\x03\x04\x00\x00\x00\x00\x00abc",
                                                 Hangup()]),
        ]
        for name, then in after:
            with self.subTest(name):
                handler = lambda r, t=then: [start(r.stream) + data(r.stream, body, True) +
                                             b"".join(a for a in t(r) if isinstance(a, bytes))] + \
                    [a for a in t(r) if isinstance(a, Hangup)]
                # The frames go out in one write: how much of them libcurl reads at once
                # varies, so each case runs 20 times.
                for _ in range(20):
                    _, url, out, err, code = self.serve(handler)
                    self.assertEqual((out, err, code), (printed, "", 0))


if __name__ == "__main__":
    unittest.main()
