"""What a server sees of the client's request, and the body codings it undoes, over plain HTTP:
the request line and fields, and compression. Credentials are in test_secrets.py, redirects in
test_redirects.py, proxies in test_proxies.py, and a broken gzip body in test_hostile.py."""

import gzip
import socket
import unittest

from harness import Case, FixtureServer, Reply, json_reply, only_request, run_case, run_client
from texts import FREE, NOT_JSON, unexpected_status

OK_JSON = json_reply(200, '{"ok":true}')
OK_PRINTED = FREE + '{\n  "ok": true\n}\n'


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
                 stderr=NOT_JSON + "unexpected end of JSON input\n"),
            Case("chunked gzip", ["-url", "{url}"],
                 [Reply(200, b"%x\r\n%s\r\n0\r\n\r\n" % (len(packed), packed),
                        [("Content-Encoding", "gzip"), ("Transfer-Encoding", "chunked")])],
                 stdout=OK_PRINTED),
        ]
        for coding in ("deflate", "br", "zstd", "x-gzip", "gzip, identity"):
            cases.append(Case(coding, ["-url", "{url}"],
                              [Reply(418, raw, [("Content-Encoding", coding)])], code=1,
                              stderr=unexpected_status(418, "{url}").encode() + raw + b"\n"))
        for case in cases:
            run_case(self, case)


if __name__ == "__main__":
    unittest.main()
