"""HTTPS: trust from the system store or its overrides, verification that cannot be avoided,
HTTP/2 by ALPN against a real server, the handshake limit, and a paid run on one connection."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import FixtureServer, json_reply, run_client
from texts import FREE, PAID, body_402
from tls_fixture import CertificateAuthority, NginxH2, nginx_available



def nginx_string(text):
    return "'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class OverTls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-ca-")
        good = os.path.join(cls.folder, "good")
        os.makedirs(good)
        cls.ca = CertificateAuthority(good)
        other = os.path.join(cls.folder, "other")
        os.makedirs(other)
        cls.wrong_name = CertificateAuthority(other, names=("other.example",), ips=())
        cls.trust = {"SSL_CERT_FILE": cls.ca.ca_cert}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_http2_with_a_trusted_chain(self):
        with NginxH2(self.ca, {"/r.json": b'{"ok":true}'}) as server:
            for host in ("localhost", "127.0.0.1"):
                out, err, code = run_client(["-url", server.url("/r.json", host)], env=self.trust)
                self.assertEqual((out.decode(), err, code),
                                 (FREE + '{\n  "ok": true\n}\n', b"", 0))
            for line in server.requests():
                self.assertTrue(line.startswith("HTTP/2.0 "), line)
                self.assertIn('"tollcaller-http/2.0"', line)

    def test_trust_store_directory_override(self):
        hashed = os.path.join(self.folder, "hashed")
        os.makedirs(hashed, exist_ok=True)
        shutil.copy(self.ca.ca_cert, os.path.join(hashed, "ca.pem"))
        subprocess.run(["openssl", "rehash", hashed], check=True, capture_output=True)
        with NginxH2(self.ca, {"/r.json": b"[]"}) as server:
            out, err, code = run_client(["-url", server.url("/r.json")],
                                        env={"SSL_CERT_DIR": hashed})
            self.assertEqual((out.decode(), code), (FREE + "[]\n", 0), err)

    def test_a_chain_that_does_not_verify_fails_at_performing(self):
        cases = [
            ("not trusted", self.ca, {}),
            ("issued for another name", self.wrong_name, {"SSL_CERT_FILE":
                                                          self.wrong_name.ca_cert}),
        ]
        for name, ca, env in cases:
            with self.subTest(name), NginxH2(ca, {"/r.json": b"{}"}) as server:
                url = server.url("/r.json")
                out, err, code = run_client(["-url", url], env=env)
                self.assertEqual((out, code), (b"", 1))
                self.assertRegex(err.decode(), r'^error: initial GET %s: performing request: '
                                 r'Get "%s": [^\n]*(certificate|subject name)[^\n]*\n$'
                                 % (re.escape(url), re.escape(url)))
                # and says where trust comes from, at the end of the line
                self.assertTrue(err.decode().endswith(
                    " (certificates are checked against the system trust store, or against "
                    "SSL_CERT_FILE and SSL_CERT_DIR when set)\n"), err)
                self.assertEqual(server.requests(), [])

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

    def test_no_referer_from_https_to_http(self):
        with FixtureServer(replies=[json_reply(200, "{}")]) as plain:
            extra = "    location = /move { return 302 %s; }" % plain.url("/landed")
            with NginxH2(self.ca, extra=extra) as server:
                out, err, code = run_client(["-url", server.url("/move")], env=self.trust)
                self.assertEqual(code, 0, err)
            self.assertEqual(plain.requests[0].target, "/landed")
            self.assertEqual(plain.requests[0].header_values("Referer"), [])

    def test_handshake_limit(self):
        # A listener that takes the connection and never says a word of TLS.
        with FixtureServer(replies=[]) as silent:
            url = "https://127.0.0.1:%d/" % silent.port
            out, err, code = run_client(["-url", url], env=self.trust, timeout=40)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), 'error: initial GET %s: performing request: Get "%s": '
                             'TLS handshake timeout (client limit of 10 s exceeded)\n' % (url, url))


if __name__ == "__main__":
    unittest.main()
