"""What a server sees of the client, and what the client makes of what a server does: the
request line and fields, compression, credentials, redirects and proxies, over plain HTTP."""

import base64
import gzip
import os
import re
import shutil
import socket
import tempfile
import unittest

from harness import Case, Close, FixtureServer, Reply, json_reply, run_case, run_client
from texts import FREE

OK_JSON = json_reply(200, '{"ok":true}')
OK_PRINTED = FREE + '{\n  "ok": true\n}\n'


def only_request(check):
    def requests(test, reqs, server):
        test.assertEqual(len(reqs), 1)
        check(test, reqs[0])
    return requests


class RequestLineAndFields(unittest.TestCase):
    def test_what_goes_on_the_wire(self):
        def plain(test, req):
            test.assertEqual(req.request_line, "GET / HTTP/1.1")
            test.assertEqual(req.header_values("Host"), ["127.0.0.1:%s" % req_port(req)])
            test.assertEqual(req.header_values("User-Agent"), ["tollcaller-http/1.1"])
            test.assertEqual(req.header_values("Accept"), ["application/json"])
            test.assertEqual(req.header_values("Accept-Encoding"), ["gzip"])
            # plain HTTP is never upgraded to HTTP/2
            for absent in ("Upgrade", "HTTP2-Settings", "Connection", "Referer",
                           "Authorization", "Content-Length", "Transfer-Encoding", "Cookie"):
                test.assertEqual(req.header_values(absent), [], absent)
            test.assertEqual(req.body, b"")

        def query_no_fragment(test, req):
            test.assertEqual(req.request_line, "GET /a%20b/c?x=1&y=%2F HTTP/1.1")

        cases = [
            Case("empty path is /", ["-url", "http://127.0.0.1:{port}"], [OK_JSON],
                 stdout=OK_PRINTED, requests=only_request(plain)),
            Case("query kept, fragment never sent",
                 ["-url", "http://127.0.0.1:{port}/a%20b/c?x=1&y=%2F#frag"], [OK_JSON],
                 stdout=OK_PRINTED, requests=only_request(query_no_fragment)),
        ]
        for case in cases:
            run_case(self, case)

    def test_host_field_never_carries_an_ipv6_zone(self):
        # The zone names an interface of this machine; the server gets the address alone.
        try:
            server = FixtureServer(handler=lambda r: OK_JSON, host="::1")
        except OSError:
            self.skipTest("no IPv6 loopback")
        loopback = [name for _, name in socket.if_nameindex() if name.startswith("lo")]
        if not loopback:
            server.stop()
            self.skipTest("no loopback interface name")
        with server:
            for host in ("[::1]", "[::1%%25%s]" % loopback[0]):
                with self.subTest(host=host):
                    out, err, code = run_client(["-url", "http://%s:%d/" % (host, server.port)])
                    self.assertEqual((out.decode(), err, code), (OK_PRINTED, b"", 0))
                    self.assertEqual(server.requests[-1].header_values("Host"),
                                     ["[::1]:%d" % server.port])


def req_port(req):
    return req.header("Host").rsplit(":", 1)[1]


class Compression(unittest.TestCase):
    def test_gzip_is_undone_and_other_codings_pass_as_received(self):
        packed = gzip.compress(b'{"ok":true}')
        raw = b"\x78\x9c\x01\x02 not decoded"
        cases = [
            Case("gzip", ["-url", "{url}"],
                 [Reply(200, packed, [("Content-Encoding", "gzip")])], stdout=OK_PRINTED),
            Case("GZip, any letter case", ["-url", "{url}"],
                 [Reply(200, packed, [("Content-Encoding", "GZip")])], stdout=OK_PRINTED),
            Case("two gzip members are one body", ["-url", "{url}"],
                 [Reply(200, gzip.compress(b'{"ok"') + gzip.compress(b":true}"),
                        [("Content-Encoding", "gzip")])], stdout=OK_PRINTED),
            Case("empty gzip body", ["-url", "{url}"],
                 [Reply(200, b"", [("Content-Encoding", "gzip")])], stdout=FREE, code=1,
                 stderr="error: response is not JSON: unexpected end of JSON input\n"),
            Case("chunked gzip", ["-url", "{url}"],
                 [Reply(200, b"%x\r\n%s\r\n0\r\n\r\n" % (len(packed), packed),
                        [("Content-Encoding", "gzip"), ("Transfer-Encoding", "chunked")])],
                 stdout=OK_PRINTED),
        ]
        for coding in ("deflate", "br", "zstd", "x-gzip", "gzip, identity"):
            cases.append(Case(coding, ["-url", "{url}"],
                              [Reply(418, raw, [("Content-Encoding", coding)])], code=1,
                              stderr=b"error: unexpected status 418 from {url}: " + raw + b"\n"))
        for case in cases:
            run_case(self, case)

    def test_broken_gzip_fails_while_reading(self):
        good = gzip.compress(b'{"ok":true}')
        for name, data in [("not gzip", b"plain text"), ("cut short", good[:-6]),
                           ("garbage after", good + b"junk")]:
            run_case(self, Case(name, ["-url", "{url}"],
                                [Reply(200, data, [("Content-Encoding", "gzip")])], code=1,
                                stderr=re.compile(r"error: initial GET {url}: reading response "
                                                  r"body: invalid gzip data: [^\n]+\n")))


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
                stderr='error: initial GET {url}: performing request: Get "{url}": '
                       'invalid header field value for "Authorization"\n'))
            self.assertNotIn(b"sk", out + err.replace(b"tollcaller", b""))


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
                stderr="error: unexpected status %d from {url}: body of %d\n" % (status, status)))

    def test_ten_requests_at_most(self):
        def handler(req):
            n = req.index + 1
            return Reply(302, "", [("Location", "/r%d" % n)])
        out, err, code, server = run_case(self, Case(
            "loop", ["-url", "{url}"], handler=handler, code=1, count=10,
            stderr='error: initial GET {url}: performing request: Get "/r10": '
                   'stopped after 10 redirects\n'))
        self.assertEqual(server.connections, 1)

    def test_a_location_that_does_not_parse(self):
        run_case(self, Case(
            "bad location", ["-url", "{url}"], [Reply(302, "", [("Location", "http://[::1/x")])],
            code=1, count=1,
            stderr='error: initial GET {url}: performing request: Get "{url}": failed to parse '
                   'Location header "http://[::1/x": parse "http://[::1/x": missing \']\' in '
                   'host\n'))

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


class ThroughAProxy(unittest.TestCase):
    """A proxy fixture answers absolute-form requests for any host, so other host names need no
    name service."""

    def run_via(self, proxy_handler, url, env=None):
        with FixtureServer(handler=proxy_handler) as proxy:
            full = {"HTTP_PROXY": "http://127.0.0.1:%d" % proxy.port}
            full.update({k: v.replace("{proxy}", "127.0.0.1:%d" % proxy.port)
                         for k, v in (env or {}).items()})
            out, err, code = run_client(["-url", url], env=full)
            self.assertEqual(proxy.errors, [])
            return out, err, code, proxy.requests

    def test_absolute_form_and_host_in_ascii(self):
        # Letters beyond ASCII are case-folded first, as IDNA says: one name, one ASCII form.
        for host in ("b\u00fccher.example", "B\u00dcCHER.example"):
            with self.subTest(host=host):
                out, err, code, reqs = self.run_via(lambda r: OK_JSON, "http://%s/x?y#z" % host)
                self.assertEqual((out, err, code), (OK_PRINTED.encode(), b"", 0))
                ascii_host = "xn--bcher-kva." + host.rsplit(".", 1)[1]
                self.assertEqual(reqs[0].request_line, "GET http://%s/x?y HTTP/1.1" % ascii_host)
                self.assertEqual(reqs[0].header_values("Host"), [ascii_host])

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

        out, err, code, reqs = self.run_via(handler, "http://api.example/start",
                                            env={"PENNYGATE_API_KEY": "sk-secret"})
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

    def test_which_requests_use_the_proxy(self):
        # A request sent directly goes to 0.0.0.0, which reaches the local origin without being
        # a loopback address (those never use a proxy) and without a name to look up.
        home = tempfile.mkdtemp(prefix="tc-home-")
        self.addCleanup(shutil.rmtree, home, True)
        with open(os.path.join(home, ".netrc"), "w") as f:
            f.write("machine 0.0.0.0 login nu password np\ndefault login nu password np\n")
        with open(os.path.join(home, ".curlrc"), "w") as f:
            f.write("proxy = http://127.0.0.1:1\n")
        cases = [
            # (environment, URL, expect proxied)
            ({"HTTP_PROXY": "{proxy}"}, "http://api.example/x", True),  # no scheme: HTTP
            ({"http_proxy": "http://{proxy}"}, "http://api.example/x", True),
            ({"HTTP_PROXY": "http://{proxy}"}, "{direct}", True),
            ({"HTTP_PROXY": "http://{proxy}", "NO_PROXY": "0.0.0.0"}, "{direct}", False),
            ({"HTTP_PROXY": "http://{proxy}", "no_proxy": "*"}, "{direct}", False),
            ({"HTTP_PROXY": "%zz"}, "{direct}", False),  # unparsable: ignored
            # a value with a scheme that does not parse is ignored, not read as a host "http"
            ({"HTTP_PROXY": "http://pu:pp@{proxy} "}, "{direct}", False),
            ({"HTTPS_PROXY": "http://{proxy}"}, "{direct}", False),
            ({"HTTP_PROXY": "http://{proxy}"}, "{local}", False),  # loopback: always direct
            ({"HTTP_PROXY": "http://{proxy}"}, "{localhost}", False),
            # The choice is ours alone: libcurl's own reading of the environment never applies.
            # NO_PROXY wins over no_proxy, and an entry is not split at blanks.
            ({"HTTP_PROXY": "http://{proxy}", "NO_PROXY": "x.invalid", "no_proxy": "0.0.0.0"},
             "{direct}", True),
            ({"HTTP_PROXY": "http://{proxy}", "NO_PROXY": "x.invalid 0.0.0.0"}, "{direct}", True),
            ({"ALL_PROXY": "http://{proxy}"}, "{direct}", False),
            ({"all_proxy": "http://{proxy}"}, "{direct}", False),
            ({"https_proxy": "http://{proxy}"}, "{direct}", False),
            # neither a .netrc nor a .curlrc in the home folder, nor a TLS library's name
            ({"HOME": home, "CURL_HOME": home, "CURL_SSL_BACKEND": "gnutls"}, "{direct}", False),
        ]
        for env, url, proxied in cases:
            with self.subTest(env=env, url=url), \
                    FixtureServer(handler=lambda r: OK_JSON) as origin, \
                    FixtureServer(handler=lambda r: OK_JSON) as proxy:
                places = {"{proxy}": "127.0.0.1:%d" % proxy.port,
                          "{direct}": "http://0.0.0.0:%d/x" % origin.port,
                          "{local}": origin.url(),
                          "{localhost}": origin.url().replace("127.0.0.1", "localhost")}

                def fill(text):
                    for k, v in places.items():
                        text = text.replace(k, v)
                    return text
                out, err, code = run_client(["-url", fill(url)],
                                            env={k: fill(v) for k, v in env.items()})
                self.assertEqual((out.decode(), err, code), (OK_PRINTED, b"", 0))
                self.assertEqual(len(proxy.requests), 1 if proxied else 0)
                self.assertEqual(len(origin.requests), 0 if proxied else 1)
                for req in origin.requests + proxy.requests:
                    self.assertEqual(req.header_values("Authorization"), [])

    def test_only_the_request_fields_reach_a_proxy(self):
        # libcurl's own "Proxy-Connection" never goes out, on a proxied request or a CONNECT;
        # "Proxy-Authorization" only when the proxy value carries credentials.
        basic = "Basic " + base64.b64encode(b"pu:p@ss").decode()
        fields = ["Accept", "Accept-Encoding", "Host", "User-Agent"]
        cases = [
            ("http://{proxy}", "http://api.example/x", "GET http://api.example/x HTTP/1.1",
             fields, None),
            ("http://pu:p%40ss@{proxy}", "http://api.example/x",
             "GET http://api.example/x HTTP/1.1", fields + ["Proxy-Authorization"], basic),
            ("{proxy}", "https://api.example/x", "CONNECT api.example:443 HTTP/1.1",
             ["Host"], None),
            ("pu:p%40ss@{proxy}", "https://api.example/x", "CONNECT api.example:443 HTTP/1.1",
             ["Host", "Proxy-Authorization"], basic),
        ]
        for value, url, line, names, authorization in cases:
            with self.subTest(proxy=value, url=url), \
                    FixtureServer(handler=lambda r: Reply(403, "no", close=True)) as proxy:
                variable = "HTTPS_PROXY" if url.startswith("https") else "HTTP_PROXY"
                env = {variable: value.replace("{proxy}", "127.0.0.1:%d" % proxy.port)}
                out, err, code = run_client(["-url", url], env=env)
                self.assertEqual(len(proxy.requests), 1, err)
                req = proxy.requests[0]
                self.assertEqual(req.request_line, line)
                self.assertEqual(sorted(req.header_names()), sorted(names))
                if authorization:
                    self.assertEqual(req.header_values("Proxy-Authorization"), [authorization])

    def test_https_goes_through_a_tunnel(self):
        def handler(req):
            return Reply(403, "no tunnels here", close=True)
        with FixtureServer(handler=handler) as proxy:
            out, err, code = run_client(["-url", "https://api.example/x"],
                                        env={"HTTPS_PROXY": "127.0.0.1:%d" % proxy.port})
            self.assertEqual(code, 1)
            self.assertEqual(proxy.requests[0].request_line,
                             "CONNECT api.example:443 HTTP/1.1")
            self.assertTrue(err.startswith(b'error: initial GET https://api.example/x: '
                                           b'performing request: Get "https://api.example/x": '),
                            err)

    def test_cgi_guard(self):
        with FixtureServer(replies=[OK_JSON]) as origin, \
                FixtureServer(replies=[OK_JSON]) as proxy:
            env = {"REQUEST_METHOD": "GET", "HTTP_PROXY": "127.0.0.1:%d" % proxy.port}
            out, err, code = run_client(["-url", origin.url()], env=env)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), 'error: initial GET %s: performing request: Get "%s": '
                             'refusing to use HTTP_PROXY value in a CGI environment '
                             '(REQUEST_METHOD is set)\n' % (origin.url(), origin.url()))
            self.assertEqual((origin.requests, proxy.requests), ([], []))
            # an https request is not concerned
            env["HTTPS_PROXY"] = ""
            out, err, code = run_client(["-url", "https://127.0.0.1:1/"], env=env)
            self.assertNotIn(b"CGI", err)


class Failures(unittest.TestCase):
    def test_before_any_answer(self):
        cases = [
            Case("closed before the head", ["-url", "{url}"], [Close()], code=1,
                 stderr=re.compile(r'error: initial GET {url}: performing request: '
                                   r'Get "{url}": [^\n]+\n')),
            Case("not HTTP at all", ["-url", "{url}"], handler=lambda r: __import__(
                "harness").Raw("SSH-2.0-OpenSSH\r\n\r\n", close=True), code=1,
                 stderr=re.compile(r'error: initial GET {url}: performing request: '
                                   r'Get "{url}": [^\n]+\n')),
        ]
        for case in cases:
            run_case(self, case)


if __name__ == "__main__":
    unittest.main()
