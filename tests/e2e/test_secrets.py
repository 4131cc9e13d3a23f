"""The bearer key and a password in the URL are secrets: no failing run shows either of them on
standard output or standard error, and neither goes to a host other than the one the user named,
whether a redirect leads elsewhere or a proxy carries the request."""

import base64
import os
import shutil
import tempfile
import unittest

from harness import (Case, Close, FixtureServer, OneConnectionServer, Raw, Reply, closed_port,
                     json_reply, run_case, run_client)
from texts import body_402
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

KEY = "sk-test-Zq8Vw3Kp"
PASSWORD = "pw-Rt5Yx7"
BASIC = base64.b64encode(("alice:" + PASSWORD).encode()).decode()
SECRETS = (KEY, PASSWORD, BASIC)
ENV = {"PENNYGATE_API_KEY": KEY}
SECRET_URL = "http://alice:%s@127.0.0.1:{port}/v1/paid/research" % PASSWORD
OFFER = json_reply(402, body_402())


def no_secret(test, what, data):
    for secret in SECRETS:
        test.assertNotIn(secret.encode(), data, "%s shows %r: %r" % (what, secret, data))


class FailingRunsShowNoSecret(unittest.TestCase):
    def test_against_a_fixture(self):
        url = ["-url", SECRET_URL]
        paid = url + ["-tx-hash", "0xTX"]
        cases = [
            Case("unexpected status", url, [Reply(500, "busy")]),
            Case("200 that is not JSON", url, [Reply(200, "<html>")]),
            Case("402 that is not JSON", url, [json_reply(402, "{nope")]),
            Case("402 without requirements", url, [json_reply(402, '{"accepts":[]}')]),
            Case("paid retry refused", paid, [OFFER, json_reply(402, '{"reason":"no"}')]),
            Case("paid retry refused, raw body", paid, [OFFER, Reply(403, "denied")]),
            Case("paid retry cut off", paid, [OFFER, Close(), Close()]),
            Case("redirect loop back to the secret URL", url,
                 handler=lambda r: Reply(302, "", [("Location", SECRET_URL.replace(
                     "{port}", r.header("Host").rsplit(":", 1)[1]))])),
            Case("unusable Location", url, [Reply(302, "", [("Location", "http://[::1/x")])]),
            Case("body cut short", url,
                 [Raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{", close=True)]),
            Case("broken gzip", url, [Reply(200, "plain", [("Content-Encoding", "gzip")])]),
            Case("head too large", url, [Reply(200, "{}", [("X-Big", "a" * (1 << 20))])]),
            Case("closed before the head", url, [Close()]),
            Case("CGI guard", url, [Reply(200, "{}")],
                 env={"REQUEST_METHOD": "GET", "HTTP_PROXY": "127.0.0.1:1"}),
            Case("key that could inject a line", url, [Reply(200, "{}")],
                 env={"PENNYGATE_API_KEY": KEY + "\r\nX-Evil: 1"}),
        ]
        for case in cases:
            case.code, case.stdout, case.stderr = 1, None, None
            case.env = dict(ENV, **(case.env or {}))
            out, err, _, _ = run_case(self, case)
            with self.subTest(case.name):
                no_secret(self, "stdout", out)
                no_secret(self, "stderr", err)
                self.assertTrue(err.startswith(b"error: ") or b"\nerror: " in err, err)

    def test_without_a_server(self):
        port = closed_port()
        with OneConnectionServer(b"HTTP/1.1 400 Bad Request\r\n\r\n", wait_for_request=False) as plain:
            urls = [
                ("refused connection", SECRET_URL.replace("{port}", str(port))),
                ("TLS to a plain server",
                 "https://alice:%s@127.0.0.1:%d/x" % (PASSWORD, plain.port)),
                ("URL that does not parse", "http://alice:%s@[::1/x" % PASSWORD),
                ("bad port", "http://alice:%s@127.0.0.1:port/x" % PASSWORD),
                ("control character", "http://alice:%s@127.0.0.1/\x7f" % PASSWORD),
                ("unsupported scheme", "ftp://alice:%s@127.0.0.1/x" % PASSWORD),
            ]
            for name, url in urls:
                with self.subTest(name):
                    out, err, code = run_client(["-url", url], env=ENV)
                    self.assertEqual((out, code), (b"", 1), err)
                    self.assertIn(b"alice:***@", err)
                    no_secret(self, "stderr", err)

    def test_a_url_that_is_not_quite_a_url(self):
        # Both places that name the URL, the "initial GET" prefix and the cause, mask it.
        port = closed_port()
        half, rest = PASSWORD[:5], PASSWORD[5:]
        urls = [
            ("leading blank", " http://alice:%s@127.0.0.1:%d/" % (PASSWORD, port)),
            ("leading tab", "\thttp://alice:%s@127.0.0.1:%d/" % (PASSWORD, port)),
            ("in double quotes", '"http://alice:%s@127.0.0.1:%d/"' % (PASSWORD, port)),
            ("in angle brackets", "<http://alice:%s@127.0.0.1:%d/>" % (PASSWORD, port)),
            ("scheme without its colon", "http//alice:%s@127.0.0.1:%d/" % (PASSWORD, port)),
        ] + [("raw %r in the password" % c, "http://alice:%s%s%s@127.0.0.1:%d/"
              % (half, c, rest, port)) for c in "#?/"]
        for name, url in urls:
            with self.subTest(name):
                out, err, code = run_client(["-url", url], env=ENV)
                self.assertEqual((out, code), (b"", 1), err)
                self.assertEqual(err.count(b"alice:***@"), 2, err)
                no_secret(self, "stderr", err)
                for piece in (half, rest):
                    self.assertNotIn(piece.encode(), err)


class ProxyCredentialsAreNeverShown(unittest.TestCase):
    """A password in a proxy value is a secret like the one in the URL, whatever the cause
    that names the proxy."""

    PROXY_PASSWORD = "pp-Hn6Vc2"

    def test_in_any_cause(self):
        closed = closed_port()
        values = [
            ("unknown scheme", "htpp://pu:%s@127.0.0.1:3128"),
            ("ftp", "ftp://pu:%s@127.0.0.1:3128"),
            ("gopher", "gopher://pu:%s@127.0.0.1:3128"),
            ("port out of range", "http://pu:%s@127.0.0.1:99999"),
            ("escaped password", "htpp://pu:%s%%40x@127.0.0.1:3128"),
            ("refused connection", "http://pu:%%s@127.0.0.1:%d" % closed),
        ]
        for variable, url in (("HTTP_PROXY", "http://api.example/x"),
                              ("HTTPS_PROXY", "https://api.example/x")):
            for name, value in values:
                with self.subTest(variable=variable, proxy=name):
                    env = dict(ENV, **{variable: value % self.PROXY_PASSWORD})
                    out, err, code = run_client(["-url", url], env=env)
                    self.assertEqual((out, code), (b"", 1), err)
                    self.assertTrue(err.startswith(('error: initial GET %s: performing '
                                                    'request: Get "%s": ' % (url, url)).encode()),
                                    err)
                    self.assertNotIn(self.PROXY_PASSWORD.encode(), err)
                    no_secret(self, "stderr", err)
                    if name != "refused connection":  # that cause names no proxy
                        self.assertIn(b"pu:***@127.0.0.1", err)


class LoopbackNeverGoesThroughAProxy(unittest.TestCase):
    """Every spelling of this machine that the URL parser takes is reached directly: the key
    goes to the local endpoint, never to HTTP_PROXY or HTTPS_PROXY, and NO_PROXY reads hosts
    the same way."""

    SPELLINGS = ["localhost", "LOCALHOST", "LocalHost.", "localhost.", "sub.localhost",
                 "127.0.0.1", "127.1", "127.0.1", "0x7f.0.0.1", "0x7f000001", "2130706433",
                 "0177.0.0.1", "127.000.000.001", "127.0.0.1.", "[::ffff:127.0.0.1]"]

    def test_every_spelling_goes_direct(self):
        for variable in ("HTTP_PROXY", "http_proxy"):
            for host in self.SPELLINGS:
                with self.subTest(variable=variable, host=host), \
                        FixtureServer(replies=[json_reply(200, "{}")]) as origin, \
                        FixtureServer(handler=lambda r: json_reply(200, "{}")) as proxy:
                    env = dict(ENV, **{variable: "http://127.0.0.1:%d" % proxy.port})
                    out, err, code = run_client(
                        ["-url", "http://%s:%d/v1/paid/research" % (host, origin.port)], env=env)
                    self.assertEqual(code, 0, err)
                    self.assertEqual(proxy.requests, [])
                    self.assertEqual([r.header_values("Authorization") for r in origin.requests],
                                     [["Bearer " + KEY]])
                    self.assertEqual(origin.requests[0].header_values("Host"),
                                     ["%s:%d" % (host, origin.port)])

    def test_no_proxy_reads_addresses_and_names_alike(self):
        # 0.0.0.0 reaches the local origin without being loopback, so only NO_PROXY decides.
        for entry, host in (("0.0.0.0", "0"), ("0", "0.0.0.0"), ("0.0.0.0", "0.0.0.0."),
                            ("0x0.0.0.0", "0.0"), ("0.0.0.0/8", "0")):
            with self.subTest(entry=entry, host=host), \
                    FixtureServer(replies=[json_reply(200, "{}")]) as origin, \
                    FixtureServer(handler=lambda r: json_reply(200, "{}")) as proxy:
                env = dict(ENV, HTTP_PROXY="http://127.0.0.1:%d" % proxy.port, NO_PROXY=entry)
                out, err, code = run_client(["-url", "http://%s:%d/" % (host, origin.port)],
                                            env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual((len(proxy.requests), len(origin.requests)), (0, 1))


class TheKeyStaysWithItsHost(unittest.TestCase):
    def test_a_redirect_to_another_host(self):
        for env, url in [(ENV, "http://127.0.0.1:{port}/start"),
                         ({}, "http://alice:%s@127.0.0.1:{port}/start" % PASSWORD),
                         (ENV, "http://alice:%s@127.0.0.1:{port}/start" % PASSWORD)]:
            with self.subTest(env=env, url=url), \
                    FixtureServer(replies=[json_reply(200, "{}")]) as elsewhere, \
                    FixtureServer(replies=[Reply(302, "", [
                        ("Location", "http://localhost:%d/next" % elsewhere.port)])]) as origin:
                out, err, code = run_client(["-url", url.replace("{port}", str(origin.port))],
                                            env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual(len(origin.requests), 1)
                self.assertTrue(origin.requests[0].header_values("Authorization"))
                self.assertEqual(len(elsewhere.requests), 1)
                self.assertEqual(elsewhere.requests[0].header_values("Authorization"), [])
                no_secret(self, "the other host's request", elsewhere.requests[0].raw_head)

    def test_a_redirect_to_another_domain_through_a_proxy(self):
        def handler(req):
            if req.target.startswith("http://api.example/"):
                return Reply(302, "", [("Location", "http://evil.example/collect")])
            return json_reply(200, "{}")

        for env, url in [(ENV, "http://api.example/start"),
                         ({}, "http://alice:%s@api.example/start" % PASSWORD)]:
            with self.subTest(url=url), FixtureServer(handler=handler) as proxy:
                full = dict(env, HTTP_PROXY="http://127.0.0.1:%d" % proxy.port)
                out, err, code = run_client(["-url", url], env=full)
                self.assertEqual(code, 0, err)
                self.assertEqual([r.target for r in proxy.requests],
                                 ["http://api.example/start", "http://evil.example/collect"])
                # a plain-HTTP proxy carries the origin's own fields, by design...
                self.assertTrue(proxy.requests[0].header_values("Authorization"))
                # ...but nothing of them goes on to the other domain
                self.assertEqual(proxy.requests[1].header_values("Authorization"), [])
                no_secret(self, "the other domain's request", proxy.requests[1].raw_head)

    def test_a_tunnel_does_not_carry_the_key(self):
        with FixtureServer(handler=lambda r: Reply(403, "no", close=True)) as proxy:
            full = dict(ENV, HTTPS_PROXY="127.0.0.1:%d" % proxy.port)
            out, err, code = run_client(
                ["-url", "https://alice:%s@api.example/x" % PASSWORD], env=full)
            self.assertEqual((out, code), (b"", 1))
            no_secret(self, "stderr", err)
            self.assertEqual([r.request_line for r in proxy.requests],
                             ["CONNECT api.example:443 HTTP/1.1"])
            no_secret(self, "the proxy's CONNECT", proxy.requests[0].raw_head)
            self.assertEqual(proxy.requests[0].header_values("Proxy-Authorization"), [])


@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class NoTlsKeyLog(unittest.TestCase):
    def test_sslkeylogfile_is_not_written(self):
        # The session secrets would let anyone with a capture of the exchange read the key.
        folder = tempfile.mkdtemp(prefix="tc-keylog-")
        try:
            ca = CertificateAuthority(folder)
            keylog = os.path.join(folder, "keys.log")
            env = dict(ENV, SSL_CERT_FILE=ca.ca_cert, SSLKEYLOGFILE=keylog)
            with NginxH2(ca, {"/r.json": b"{}"}) as server:
                out, err, code = run_client(["-url", server.url("/r.json")], env=env)
            self.assertEqual((err, code), (b"", 0))
            self.assertFalse(os.path.exists(keylog), "the client created %s" % keylog)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
