"""Redirects: which statuses are followed and how many requests a chain may take, a Location
that does not parse, and what the later requests carry (their fields, and a Referer only where
one may go). Where the key and a password in the URL go on a redirect to another host is the
business of test_secrets.py."""

import shutil
import unittest

from harness import Case, FixtureServer, Reply, json_reply, run_case, run_client
from texts import FREE, performing, unexpected_status
from tls_fixture import CaTestCase, NginxH2, nginx_available

URL = ["-url", "{url}"]
OK_JSON = json_reply(200, '{"ok":true}')
OK_PRINTED = FREE + '{\n  "ok": true\n}\n'


class Redirects(unittest.TestCase):
    def test_which_statuses_are_followed(self):
        for status in (301, 302, 303, 307, 308):
            def check(test, reqs, server, status=status):
                test.assertEqual([r.request_line for r in reqs],
                                 ["GET /v1/paid/research HTTP/1.1", "GET /next?x=1 HTTP/1.1"])
                test.assertEqual(reqs[1].body, b"")
                test.assertEqual(server.connections, 1, "same host: one connection")
            run_case(self, Case(
                str(status), ["-url", "{url}"],
                [Reply(status, "thrown away", [("Location", "/next?x=1")]), OK_JSON],
                stdout=OK_PRINTED, requests=check))
        for status, headers in [(300, [("Location", "/next")]), (399, [("Location", "/next")]),
                                (201, [("Location", "/next")]),
                                (302, []), (302, [("Location", "")])]:
            run_case(self, Case(
                "%d %s not followed" % (status, headers), ["-url", "{url}"],
                [Reply(status, "body of %d" % status, headers)], code=1, count=1,
                stderr=unexpected_status(status, "{url}") + "body of %d\n" % status))

    def test_ten_requests_at_most(self):
        def handler(req):
            n = req.index + 1
            return Reply(302, "", [("Location", "/r%d" % n)])
        out, err, code, server = run_case(self, Case(
            "loop", ["-url", "{url}"], handler=handler, code=1, count=10,
            stderr=performing("{url}", "stopped after 10 redirects", target="/r10")))
        self.assertEqual(server.connections, 1)

    def test_a_location_that_does_not_parse(self):
        run_case(self, Case(
            "bad location", ["-url", "{url}"], [Reply(302, "", [("Location", "http://[::1/x")])],
            code=1, count=1,
            stderr=performing("{url}", 'failed to parse Location header "http://[::1/x": parse '
                              '"http://[::1/x": missing \']\' in host')))

    def test_fields_and_referer_on_later_requests(self):
        def check(test, reqs, server):
            test.assertEqual(len(reqs), 3)
            base = "http://127.0.0.1:%d" % server.port
            for r in reqs:
                test.assertEqual(r.header_values("Accept"), ["application/json"])
                test.assertEqual(r.header_values("Authorization"), ["Bearer k1"])
            test.assertEqual(reqs[0].header_values("Referer"), [])
            test.assertEqual(reqs[1].header_values("Referer"), [base + "/v1/paid/research?q=1"])
            test.assertEqual(reqs[2].header_values("Referer"), [base + "/b/c"])
            test.assertEqual(reqs[2].target, "/b/d")

        run_case(self, Case(
            "chain", ["-url", "http://u:secret@127.0.0.1:{port}/v1/paid/research?q=1#f"],
            [Reply(301, "", [("Location", "/b/c")]), Reply(307, "", [("Location", "d")]),
             OK_JSON], env={"PENNYGATE_API_KEY": "k1"}, stdout=OK_PRINTED, requests=check))

    def test_a_loop_ends_after_ten_requests(self):
        def check(test, reqs, server):
            test.assertEqual({r.target for r in reqs}, {"/v1/paid/research"})
        run_case(self, Case("to itself", URL, handler=lambda r: Reply(
            302, "x", [("Location", "/v1/paid/research")]), code=1, count=10, requests=check,
            stderr=performing("{url}", "stopped after 10 redirects",
                              target="/v1/paid/research")))

        def ping_pong(req):
            other = "/b" if req.target == "/a" else "/a"
            return Reply(307, "", [("Location", other)])
        run_case(self, Case("between two paths", ["-url", "http://127.0.0.1:{port}/a"],
                            handler=ping_pong, code=1, count=10,
                            stderr=performing("http://127.0.0.1:{port}/a",
                                              "stopped after 10 redirects", target="/a")))

    def test_garbage_in_location(self):
        def failed(location, why):
            return performing("{url}", "failed to parse Location header %s: parse %s: %s"
                              % (location, location, why))
        cases = [
            ("http://a b/", '"http://a b/"', 'invalid character " " in host name'),
            ("http://h:port/", '"http://h:port/"', 'invalid port ":port" after host'),
            ("%zz", '"%zz"', 'invalid URL escape "%zz"'),
            (":", '":"', "missing protocol scheme"),
            ("\x01x", '"\\x01x"', "invalid control character in URL"),
            # the terminal sequence is quoted, never sent raw to standard error
            ("/\x1b]0;owned\x07", '"/\\x1b]0;owned\\a"', "invalid control character in URL"),
        ]
        for location, quoted, why in cases:
            run_case(self, Case(repr(location), URL, [Reply(302, "", [("Location", location)])],
                                code=1, count=1, stderr=failed(quoted, why)))


@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class RefererFromHttps(CaTestCase):
    def test_no_referer_from_https_to_http(self):
        with FixtureServer(replies=[json_reply(200, "{}")]) as plain:
            extra = "    location = /move { return 302 %s; }" % plain.url("/landed")
            with NginxH2(self.ca, extra=extra) as server:
                out, err, code = run_client(["-url", server.url("/move")], env=self.trust)
                self.assertEqual(code, 0, err)
            self.assertEqual(plain.requests[0].target, "/landed")
            self.assertEqual(plain.requests[0].header_values("Referer"), [])


if __name__ == "__main__":
    unittest.main()
