"""HTTPS against a real server: HTTP/2 by ALPN, a paid run on one connection, the handshake
limit, and the client's words for a certificate it refuses, the server's or an HTTPS proxy's.
What the client trusts is in test_trust.py."""

import os
import shutil
import ssl
import unittest

from harness import FixtureServer, json_reply, run_client
from texts import FREE, PAID, body_402, performing
from tls_fixture import CaTestCase, CertificateAuthority, NginxH2, nginx_available

# After every refused certificate: where trust comes from.
TRUST_HINT = (" (certificates are checked against the system trust store, or against "
              "SSL_CERT_FILE and SSL_CERT_DIR when set)")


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
        # A listener that takes the connection and never says a word of TLS: the 10-second
        # limit is the one that fires, not the exchange's 30 seconds.
        with FixtureServer(replies=[]) as silent:
            url = "https://127.0.0.1:%d/" % silent.port
            out, err, code = run_client(["-url", url], env=self.trust, timeout=40)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), performing(
                url, "TLS handshake timeout (client limit of 10 s exceeded)"))


@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class RefusedCertificates(CaTestCase):
    """The client's own words for a refused certificate, the same on every libcurl: OpenSSL's
    reason for a chain it did not verify, and a name the certificate does not hold."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        other = os.path.join(cls.folder, "other")
        os.makedirs(other)
        cls.other = CertificateAuthority(other, names=("other.example",), ips=())

    def test_the_servers_certificate(self):
        cases = [
            # the CA is in no trust store the client reads
            ("an unknown issuer", self.ca, {},
             "SSL certificate problem: unable to get local issuer certificate"),
            ("issued for another name", self.other, {"SSL_CERT_FILE": self.other.ca_cert},
             "SSL certificate problem: no subject name of the certificate matches the host "
             "name localhost"),
        ]
        for name, ca, env, reason in cases:
            with self.subTest(name), NginxH2(ca, {"/r.json": b"{}"}) as server:
                url = server.url("/r.json")
                out, err, code = run_client(["-url", url], env=env)
                self.assertEqual((out, err.decode(), code),
                                 (b"", performing(url, reason + TRUST_HINT), 1))
                self.assertEqual(server.requests(), [])

    def test_an_https_proxys_certificate(self):
        # The proxy's CA is missing: its handshake fails before any CONNECT.
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(self.ca.cert, self.ca.key)
        with FixtureServer(replies=[json_reply(200, "{}")], tls=tls) as proxy:
            url = "https://api.example/x"
            out, err, code = run_client(
                ["-url", url], env={"HTTPS_PROXY": "https://localhost:%d" % proxy.port})
            self.assertEqual((out, err.decode(), code), (b"", performing(
                url, "SSL certificate problem with the HTTPS proxy: unable to get local issuer "
                "certificate" + TRUST_HINT), 1))
            self.assertEqual(proxy.requests, [])


if __name__ == "__main__":
    unittest.main()
