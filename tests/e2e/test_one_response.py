"""One response per request, and the request count is the client's: a body is whole only when
its framing says so, a second answer inside one transfer is never read, and a request reaches
the server at most twice, the second time only when the server said it never processed it. The
servers count what they receive, the X-PAYMENT requests above all.

HTTP/1.1 here, over plain TCP and TLS (harness.py); HTTP/2 from the raw frame server
(h2_fixture.py)."""

import re
import shutil
import ssl
import tempfile
import time
import unittest

from h2_fixture import (INTERNAL_ERROR, NO_ERROR, PROTOCOL_ERROR, REFUSED_STREAM, H2Server,
                        Hangup, data, goaway, headers, response, rst_stream)
from harness import Cut, FixtureServer, Raw, json_reply, run_client
from tls_fixture import CertificateAuthority

FREE = "200 OK \u2014 resource was free or already paid:\n"
PAID = "200 OK \u2014 paid result:\n"
PAY = ["-tx-hash", "0xTX01", "-from", "0xPAYER"]
BODY_402 = ('{"accepts":[{"scheme":"exact","amount":"1","asset":"USDC","network":"arc",'
            '"payTo":"0xP","productId":"p","resource":"/r","nonce":"n"}]}')
HTTP_1_1_REQUIRED = 13
MAY_HAVE_BEEN_PROCESSED = ("the connection ended before any answer, after the request had gone "
                           "out; it was not sent again, since the server may have processed it")
BROKE_OFF = ("the response broke off after it had begun, and the request was not sent again "
             "(the server may have processed it)")
REFUSED_GOAWAY = "server refused the request while shutting down the connection (HTTP/2 GOAWAY)"
REFUSED_STREAM_TEXT = "server refused the request (HTTP/2 REFUSED_STREAM)"
BIG = b"[" + b"1," * 99999 + b"1]"  # 200,001 bytes of JSON


class TlsCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-one-")
        cls.ca = CertificateAuthority(cls.folder)
        cls.trust = {"SSL_CERT_FILE": cls.ca.ca_cert}
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(cls.ca.cert, cls.ca.key)
        cls.tls.set_alpn_protocols(["http/1.1"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def assert_error(self, err, first, url, prefix, reason):
        self.assertRegex(err, r"^error: %s %s: %s%s\n$" % (
            first, re.escape(url), re.escape(prefix), re.escape(reason)))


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
                self.assert_error(err, "paid retry GET", url, 'performing request: Get "%s": '
                                  % url, MAY_HAVE_BEEN_PROCESSED)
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
                    self.assertRegex(err, r"^error: initial GET %s: reading response body: "
                                     r"[^\n]+\n$" % re.escape(url))

    def test_a_cut_body_of_a_paid_retry_over_tls(self):
        half = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + BIG.decode()[:100000]
        server, url, out, err, code = self.serve(paid(lambda r: [Raw(half), Cut()]), True, PAY)
        self.assertEqual(code, 1, err)
        self.assertNotIn(PAID, out)
        self.assertRegex(err, r"^error: paid retry GET %s: reading response body: [^\n]+\n$"
                         % re.escape(url))
        self.assertEqual(len(server.requests), 2)


if __name__ == "__main__":
    unittest.main()
