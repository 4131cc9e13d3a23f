"""The bearer key and a password in the URL are secrets. The Authorization field carries one of
them (the key verbatim, else the URL's user information as Basic); no failing run shows either
on standard output or standard error, and an error line that names the URL shows its password
as ***; neither goes to a host other than the one the user named, whether a redirect leads
elsewhere or a proxy carries the request; and no TLS key log is written. Every case of a key or
a password leaking belongs here."""

import base64
import os
import re
import shutil
import tempfile
import unittest

from harness import (Case, Close, FixtureServer, OneConnectionServer, Raw, Reply, closed_port,
                     json_reply, only_request, run_case, run_client)
from texts import FREE, announcement, body_402, performing, reading, report, unexpected_status
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

KEY = "sk-test-Zq8Vw3Kp"
PASSWORD = "pw-Rt5Yx7"
BASIC = base64.b64encode(("alice:" + PASSWORD).encode()).decode()
SECRETS = (KEY, PASSWORD, BASIC)
ENV = {"PENNYGATE_API_KEY": KEY}
SECRET_URL = "http://alice:%s@127.0.0.1:{port}/v1/paid/research" % PASSWORD
OFFER = json_reply(402, body_402())
OK_JSON = json_reply(200, '{"ok":true}')
OK_PRINTED = FREE + '{\n  "ok": true\n}\n'


def no_secret(test, what, data):
    for secret in SECRETS:
        test.assertNotIn(secret.encode(), data, "%s shows %r: %r" % (what, secret, data))


class Credentials(unittest.TestCase):
    def test_authorization(self):
        def auth(expected):
            return only_request(lambda test, req: test.assertEqual(
                req.header_values("Authorization"), expected))

        basic = "Basic " + base64.b64encode(b"b@b:p:ss w").decode()
        userinfo_url = "http://b%40b:p%3Ass%20w@127.0.0.1:{port}/v1/paid/research"
        cases = [
            Case("no key, no user", ["-url", "{url}"], [OK_JSON], stdout=OK_PRINTED,
                 requests=auth([])),
            Case("empty key is no key", ["-url", "{url}"], [OK_JSON], env={"PENNYGATE_API_KEY": ""},
                 stdout=OK_PRINTED, requests=auth([])),
            Case("key verbatim", ["-url", "{url}"], [OK_JSON],
                 env={"PENNYGATE_API_KEY": " sk live\tkey "}, stdout=OK_PRINTED,
                 requests=auth(["Bearer  sk live\tkey"])),
            Case("user information as Basic", ["-url", userinfo_url], [OK_JSON],
                 stdout=OK_PRINTED, requests=auth([basic])),
            Case("the key wins over user information", ["-url", userinfo_url], [OK_JSON],
                 env={"PENNYGATE_API_KEY": "k1"}, stdout=OK_PRINTED,
                 requests=auth(["Bearer k1"])),
        ]
        for case in cases:
            run_case(self, case)

    def test_a_key_that_could_inject_lines_is_never_sent_or_shown(self):
        for key in ("sk\r\nX-Evil: 1", "sk\nline", "sk\x01soh", "sk\x1b[2J", "sk\x7f"):
            out, err, code, _ = run_case(self, Case(
                repr(key), ["-url", "{url}"], [OK_JSON], env={"PENNYGATE_API_KEY": key},
                code=1, count=0,
                stderr=performing("{url}", 'invalid header field value for "Authorization"')))
            self.assertNotIn(b"sk", out + err.replace(b"tollcaller", b""))

    def test_key_from_the_environment(self):
        cases = [
            ({"PENNYGATE_API_KEY": "k-123"}, ["Bearer k-123"]),
            ({"PENNYGATE_API_KEY": " a b "}, ["Bearer  a b"]),  # the fixture trims the ends
            ({"PENNYGATE_API_KEY": ""}, []),
            ({}, []),
        ]
        for env, want in cases:
            def check(test, requests, server, want=want):
                test.assertEqual(requests[0].header_values("Authorization"), want)

            run_case(self, Case("key %r" % env, ["-url", "{url}"], [json_reply(200, "null")],
                                env=env, stdout=FREE + "null\n", count=1, requests=check))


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


class TheUrlIsShownMasked(unittest.TestCase):
    """Wherever an error line names the URL, its password reads ***."""

    def test_password_is_masked(self):
        port = closed_port()
        url = "http://alice:s3cret@127.0.0.1:%d/v1/paid/research" % port
        shown = "http://alice:***@127.0.0.1:%d/v1/paid/research" % port
        stderr = re.compile(performing(re.escape(shown), r"[^\n]+"))
        run_case(self, Case("password", ["-url", url], stdout=b"", stderr=stderr, code=1))

    def test_password_is_masked_in_the_status_error(self):
        def check(test, requests, server):
            # the credentials still reach the server; only the message hides them
            test.assertEqual(requests[0].header_values("Authorization"),
                             ["Basic YWxpY2U6czNjcmV0"])

        run_case(self, Case(
            "password", ["-url", "http://alice:s3cret@127.0.0.1:{port}/v1/paid/research"],
            [Reply(500, "no")], code=1, requests=check,
            stderr=unexpected_status(500, "http://alice:***@127.0.0.1:{port}/v1/paid/research")
            + "no\n"))

    def test_password_is_masked_in_the_retry_error(self):
        cut = Raw("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{", close=True)
        run_case(self, Case(
            "password",
            ["-url", "http://bob:pw@127.0.0.1:{port}/v1/paid/research", "-tx-hash", "0xTX01"],
            [OFFER, cut], stdout=report() + announcement("0xTX01"), code=1,
            stderr=re.compile(reading(r"http://bob:\*\*\*@127\.0\.0\.1:{port}/v1/paid/research",
                                      r"[^\n]+", step="paid retry GET"))))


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
                    self.assertTrue(err.startswith(performing(url, "").rstrip("\n").encode()),
                                    err)
                    self.assertNotIn(self.PROXY_PASSWORD.encode(), err)
                    no_secret(self, "stderr", err)
                    if name != "refused connection":  # that cause names no proxy
                        self.assertIn(b"pu:***@127.0.0.1", err)


class TheKeyStaysWithItsHost(unittest.TestCase):
    def test_authorization_never_goes_to_another_domain(self):
        hops = {
            "http://api.example/start": "http://sub.api.example:8080/one",
            "http://sub.api.example:8080/one": "http://other.example/two",
            "http://other.example/two": "http://api.example/back",
        }

        def handler(req):
            if req.target in hops:
                return Reply(302, "", [("Location", hops[req.target])])
            return OK_JSON

        with FixtureServer(handler=handler) as proxy:
            out, err, code = run_client(["-url", "http://api.example/start"],
                                        env={"HTTP_PROXY": "http://127.0.0.1:%d" % proxy.port,
                                             "PENNYGATE_API_KEY": "sk-secret"})
            self.assertEqual(proxy.errors, [])
            reqs = proxy.requests
        self.assertEqual(code, 0, err)
        got = [(r.target, r.header_values("Authorization")) for r in reqs]
        self.assertEqual(got, [
            ("http://api.example/start", ["Bearer sk-secret"]),
            ("http://sub.api.example:8080/one", ["Bearer sk-secret"]),  # subdomain, other port
            ("http://other.example/two", []),  # another domain: dropped...
            ("http://api.example/back", []),  # ...and dropped for good
        ])
        for r in reqs:
            self.assertEqual(r.header_values("Accept"), ["application/json"])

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
