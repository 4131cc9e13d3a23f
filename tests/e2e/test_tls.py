"""HTTPS against a real server: HTTP/2 by ALPN, a paid run on one connection, and the handshake
limit. What the client trusts, and a chain that does not verify, are in test_trust.py."""

import shutil
import unittest

from harness import FixtureServer, run_client
from texts import FREE, PAID, body_402, performing
from tls_fixture import CaTestCase, NginxH2, nginx_available


def nginx_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class OverTls(CaTestCase):
    def test_http2_with_a_trusted_chain(self):
        with NginxH2(self.ca, {"/r.json": b'{"ok":true}'}) as server:
            for host in ("localhost", "127.0.0.1"):
                out, err, code = run_client(["-url", server.url("/r.json", host)], env=self.trust)
                self.assertEqual((out.decode(), err, code),
                                 (FREE + '{\n  "ok": true\n}\n', b"", 0))
            for line in server.requests():
                self.assertTrue(line.startswith("HTTP/2.0 "), line)
                self.assertIn('"tollcaller-http/2.0"', line)

    def test_paid_run_rides_one_http2_connection(self):
        extra = """
    location = /v1/paid/research {
      default_type application/json;
      if ($http_x_payment = "") { return 402 %s; }
      return 200 '{"result":"paid"}';
    }""" % nginx_string(body_402())
        with NginxH2(self.ca, extra=extra) as server:
            out, err, code = run_client(["-url", server.url("/v1/paid/research"),
                                         "-tx-hash", "0xTX01", "-from", "0xPAYER"],
                                        env=self.trust)
            self.assertEqual(code, 0, err)
            self.assertTrue(out.decode().endswith(
                "\n" + PAID + '{\n  "result": "paid"\n}\n'), out)
            lines = server.requests()
            self.assertEqual(len(lines), 2, lines)
            connections = {line.split(" ")[1] for line in lines}
            self.assertEqual(len(connections), 1, lines)
            self.assertTrue(all(line.startswith("HTTP/2.0 ") for line in lines), lines)
            self.assertIn('"-"', lines[0])  # no proof on the first request
            self.assertNotIn('"-" "-"', lines[1])

    def test_handshake_limit(self):
        # A listener that takes the connection and never says a word of TLS.
        with FixtureServer(replies=[]) as silent:
            url = "https://127.0.0.1:%d/" % silent.port
            out, err, code = run_client(["-url", url], env=self.trust, timeout=40)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), performing(
                url, "TLS handshake timeout (client limit of 10 s exceeded)"))


if __name__ == "__main__":
    unittest.main()
