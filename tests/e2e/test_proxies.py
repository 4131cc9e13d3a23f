"""Proxies: which requests go through one (the environment's variables, NO_PROXY, and the
loopback, which is always reached directly in every spelling), what a proxied request and a
CONNECT carry, and the CGI guard. A password in a proxy value is in test_secrets.py."""

import base64
import os
import shutil
import tempfile
import unittest

from harness import FixtureServer, Reply, json_reply, run_client
from texts import FREE, performing

KEY = "sk-test-Zq8Vw3Kp"
ENV = {"PENNYGATE_API_KEY": KEY}
OK_JSON = json_reply(200, '{"ok":true}')
OK_PRINTED = FREE + '{\n  "ok": true\n}\n'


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

    def test_which_requests_use_the_proxy(self):
        # A request sent directly goes to 0.0.0.0, which reaches the local origin without a name
        # to look up; one that must use the proxy names api.example, which only the proxy is
        # asked for.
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
            ({"HTTP_PROXY": "http://{proxy}"}, "{remote}", True),
            ({"HTTP_PROXY": "http://{proxy}"}, "{direct}", False),  # 0.0.0.0 is this machine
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
            ({"HTTP_PROXY": "http://{proxy}", "NO_PROXY": "x.invalid", "no_proxy": "api.example"},
             "{remote}", True),
            ({"HTTP_PROXY": "http://{proxy}", "NO_PROXY": "x.invalid api.example"}, "{remote}",
             True),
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
                          "{remote}": "http://api.example/x",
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
            self.assertTrue(err.startswith(
                performing("https://api.example/x", "").rstrip("\n").encode()), err)

    def test_cgi_guard(self):
        with FixtureServer(replies=[OK_JSON]) as origin, \
                FixtureServer(replies=[OK_JSON]) as proxy:
            env = {"REQUEST_METHOD": "GET", "HTTP_PROXY": "127.0.0.1:%d" % proxy.port}
            out, err, code = run_client(["-url", origin.url()], env=env)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), performing(
                origin.url(), "refusing to use HTTP_PROXY value in a CGI environment "
                "(REQUEST_METHOD is set)"))
            self.assertEqual((origin.requests, proxy.requests), ([], []))
            # an https request is not concerned
            env["HTTPS_PROXY"] = ""
            out, err, code = run_client(["-url", "https://127.0.0.1:1/"], env=env)
            self.assertNotIn(b"CGI", err)


class LoopbackNeverGoesThroughAProxy(unittest.TestCase):
    """Every spelling of this machine that the URL parser takes is reached directly: the key
    goes to the local endpoint, never to HTTP_PROXY or HTTPS_PROXY, and NO_PROXY reads hosts
    the same way."""

    SPELLINGS = ["localhost", "LOCALHOST", "LocalHost.", "localhost.", "sub.localhost",
                 "127.0.0.1", "127.1", "127.0.1", "0x7f.0.0.1", "0x7f000001", "2130706433",
                 "0177.0.0.1", "127.000.000.001", "127.0.0.1.", "[::ffff:127.0.0.1]",
                 # the unspecified address reaches this machine too
                 "0.0.0.0", "0", "0.0", "0x0"]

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
        # 0.0.0.0 goes direct by itself; an entry naming it in another spelling does no harm.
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


if __name__ == "__main__":
    unittest.main()
