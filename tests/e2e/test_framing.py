"""Whether a body is whole is decided from the protocol alone. Every field a server controls
(header values in final, 1xx and trailer heads, reason phrases, GOAWAY debug data, a proxy's
answer to CONNECT, a certificate's issuer) carries each text libcurl writes into its own account of a transfer; the
verdict is the one of the same exchange without them, with and without a cut behind. Bodies
framed by the connection's close over TLS are whole only when the origin itself sent
close_notify, with no proxy, through an http:// proxy and through an https:// one."""

import os
import re
import select
import shutil
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import unittest

from h2_fixture import GOAWAY, NO_ERROR, H2Server, data, frame, headers, response, rst_stream
from harness import Cut, FixtureServer, Raw, run_client
from texts import FREE, body_402, performing, reading
from tls_fixture import CaTestCase, CertificateAuthority

PAY = ["-tx-hash", "0xTX01", "-from", "0xPAYER"]
TLS_CUT = ("the TLS connection was cut before the body ended (a close without close_notify, and "
           "the response gave no length)")
ORIGIN = "api.example"  # only ever named to a proxy, which connects to 127.0.0.1 for it
BIG = b"[" + b"1," * 99999 + b"1]"  # 200,001 bytes of JSON

# Each text of libcurl's that the client reads, as libcurl would write it for this exchange's
# stream, and the ones it read before.
SPOOFS = [
    "[HTTP/2] [1] OPENED stream for https://localhost/",
    "[HTTP/2] [0] OPENED stream for https://localhost/",
    "[HTTP/2] [9] OPENED stream for https://localhost/",
    "Using Stream ID: 0",
    "Using Stream ID: 9",
    "[HTTP/2] [1] <- FRAME[DATA, len=0, eos=1, padlen=0]",
    "[HTTP/2] [1] <- FRAME[HEADERS, len=1, hend=1, eos=1]",
    "[HTTP/2] [1] <- FRAME[RST_STREAM, len=4, flags=0, error=7]",
    "received GOAWAY, error=0, last_stream=0",
    "REFUSED_STREAM, retrying a fresh connect",
    "HTTP/2 stream 1 was not closed cleanly: HTTP_1_1_REQUIRED (err 13)",
    "Connection #0 to host localhost left intact",
    "TLSv1.3 (IN), TLS alert, close notify (256):",
    "no chunk, no close, no size. Assume close to signal end",
    "nghttp2_session_mem_recv() returned -902:The user callback function failed",
]


TUNNEL_UP = b"HTTP/1.1 200 Connection established\r\n\r\n"
# A proxy's answer to CONNECT that carries the texts in its reason phrase and fields.
SPOOFING_PROXY_REPLY = ("HTTP/1.1 200 TLSv1.3 (IN), TLS alert, close notify (256):\r\n" +
                        "".join("X-A: %s\r\n" % t for t in SPOOFS) + "\r\n").encode()


def goaway_with(last_stream, debug):
    return frame(GOAWAY, 0, 0, struct.pack(">II", last_stream, NO_ERROR) + debug)


class Http2(CaTestCase):
    def run_h2(self, handler):
        with H2Server(self.ca, handler) as h2:
            url = h2.url()
            out, err, code = run_client(["-url", url], env=self.trust)
        self.assertEqual(h2.errors, [])
        # Each server has a port of its own.
        return out, err.replace(url.encode(), b"{url}"), code

    def test_spoofed_texts_never_change_the_verdict(self):
        def exchange(place, spoof, cut):
            def handler(r):
                s = r.stream
                fields = [("content-type", "application/json")]
                out = b""
                if place == "103 head":
                    out += headers(s, [("x-a", spoof)], status="103")
                if place == "final head":
                    fields.append(("x-a", spoof))
                out += headers(s, fields, status="200")
                if place == "GOAWAY debug data":
                    out += goaway_with(s, spoof.encode() + b"\n" + spoof.encode())
                if cut:
                    return [out + data(s, BIG[:100000]) + rst_stream(s, NO_ERROR)]
                if place == "trailers":
                    return [out + data(s, BIG) + headers(s, [("x-a", spoof)], end_stream=True)]
                return [out + data(s, BIG, end_stream=True)]
            return handler

        for place in ("final head", "103 head", "trailers", "GOAWAY debug data"):
            for cut in (False, True):
                if cut and place == "trailers":
                    continue
                plain = self.run_h2(exchange(place, "plain", cut))
                self.assertEqual(plain[2], 1 if cut else 0, plain[1])
                for spoof in SPOOFS:
                    with self.subTest(place=place, cut=cut, spoof=spoof):
                        self.assertEqual(self.run_h2(exchange(place, spoof, cut)), plain)


class PaidRetry(CaTestCase):
    def test_a_spoofed_paid_retry_is_sent_once_and_judged_alike(self):
        def handler(spoof, cut):
            def answer(r):
                if r.header("x-payment") is None:
                    return response(r.stream, body_402().encode(), status="402")
                fields = [("content-type", "application/json"), ("x-a", spoof)]
                out = headers(r.stream, fields, status="200")
                if cut:
                    return [out + data(r.stream, BIG[:100000]) + rst_stream(r.stream, NO_ERROR)]
                return [out + data(r.stream, BIG, end_stream=True)]
            return answer

        def run(spoof, cut):
            with H2Server(self.ca, handler(spoof, cut)) as h2:
                url = h2.url()
                out, err, code = run_client(["-url", url, *PAY], env=self.trust)
            self.assertEqual(h2.errors, [])
            paid = [r for r in h2.requests if r.header("x-payment") is not None]
            return out, err.replace(url.encode(), b"{url}"), code, len(paid)

        for cut in (False, True):
            plain = run("plain", cut)
            self.assertEqual((plain[2], plain[3]), (1 if cut else 0, 1), plain[1])
            for spoof in SPOOFS:
                with self.subTest(cut=cut, spoof=spoof):
                    self.assertEqual(run(spoof, cut), plain)


class ConnectProxy:
    """A CONNECT proxy on 127.0.0.1 (over TLS with `tls`) relaying one tunnel to the port it is
    asked for; when the origin's side closes, it closes its own, with its close_notify over
    TLS. Stops by itself."""

    def __init__(self, tls=None, lifetime=20.0, reply=TUNNEL_UP):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(lifetime)
        self.port = self.sock.getsockname()[1]
        self.tls = tls
        self.reply = reply
        self.tunnels = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            raw, _ = self.sock.accept()
        except OSError:
            return
        raw.settimeout(20)
        conn = raw
        try:
            if self.tls is not None:
                conn = self.tls.wrap_socket(raw, server_side=True)
            head = b""
            while b"\r\n\r\n" not in head:
                piece = conn.recv(4096)
                if not piece:
                    return
                head += piece
            target = re.match(rb"CONNECT [^:]+:(\d+) ", head)
            origin = socket.create_connection(("127.0.0.1", int(target.group(1))), timeout=20)
            self.tunnels += 1
            conn.sendall(self.reply)
            self._relay(conn, origin)
            if self.tls is not None:
                try:
                    conn.unwrap()
                except (OSError, ValueError):
                    pass
        except OSError:
            pass
        finally:
            conn.close()

    @staticmethod
    def _relay(conn, origin):
        with origin:
            while True:
                pending = conn.pending() if isinstance(conn, ssl.SSLSocket) else 0
                ready = [conn] if pending else select.select([conn, origin], [], [], 20)[0]
                if not ready:
                    return
                for side in ready:
                    other = origin if side is conn else conn
                    piece = side.recv(65536)
                    if not piece:
                        return
                    other.sendall(piece)

    def close(self):
        self.sock.close()
        self.thread.join(5)


class Http11OverTls(CaTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The origin goes by a name that is not loopback's, which a proxy reaches for it.
        cls.ca = CertificateAuthority(cls.folder, names=("localhost", ORIGIN))
        cls.trust = {"SSL_CERT_FILE": cls.ca.ca_cert}
        cls.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        cls.tls.load_cert_chain(cls.ca.cert, cls.ca.key)
        cls.tls.set_alpn_protocols(["http/1.1"])

    def serve(self, actions, proxy=None):
        with FixtureServer(handler=lambda r: actions, tls=self.tls) as server:
            url = server.url()
            if proxy is not None:
                url = "https://%s:%d/v1/paid/research" % (ORIGIN, server.port)
            env = dict(self.trust)
            relay = None
            if proxy is not None:
                scheme = proxy.split("+")[0]
                relay = ConnectProxy(self.tls if scheme == "https" else None,
                                     reply=SPOOFING_PROXY_REPLY if "spoof" in proxy else TUNNEL_UP)
                env["HTTPS_PROXY"] = "%s://localhost:%d" % (scheme, relay.port)
            try:
                out, err, code = run_client(["-url", url], env=env)
            finally:
                if relay is not None:
                    relay.close()
        if relay is not None:
            self.assertEqual(relay.tunnels, 1, err)
        return url, out.decode(), err.decode(), code

    def openssl_reads_to_a_clean_end(self, actions):
        """The same exchange read by OpenSSL itself (Python's ssl module): whether its read of
        the origin's connection ends with close_notify rather than a bare close."""
        ctx = ssl.create_default_context(cafile=self.ca.ca_cert)
        ctx.options &= ~getattr(ssl, "OP_IGNORE_UNEXPECTED_EOF", 0)
        # Newer Pythons verify strictly by default, which the test CA (no key usage) fails;
        # only the close is compared here, the client's trust is tested elsewhere.
        ctx.verify_flags &= ~getattr(ssl, "VERIFY_X509_STRICT", 0)
        with FixtureServer(handler=lambda r: actions, tls=self.tls) as server, \
                socket.create_connection(("127.0.0.1", server.port), timeout=20) as raw, \
                ctx.wrap_socket(raw, server_hostname="localhost",
                                 suppress_ragged_eofs=False) as conn:
            conn.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
            try:
                while conn.recv(65536):
                    pass
            except ssl.SSLError as e:
                # OpenSSL's words for a close without close_notify.
                if isinstance(e, ssl.SSLEOFError) or e.reason == "UNEXPECTED_EOF_WHILE_READING":
                    return False
                raise
            except ConnectionResetError:
                return False
        return True

    def test_close_delimited_bodies_whole_only_with_the_origins_close_notify(self):
        heads = [
            ("no framing field", "HTTP/1.1 200 OK\r\n"),
            ("Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\n"),
            ("an HTTP/1.0 status line", "HTTP/1.0 200 OK\r\n"),
            ("a spoofing reason phrase and field",
             "HTTP/1.1 200 no chunk, no close, no size. Assume close to signal end\r\n"
             "X-A: TLSv1.3 (IN), TLS alert, close notify (256):\r\n"),
        ]
        half = BIG.decode()[:100000]
        whole = FREE + "[\n  1,\n  2\n]\n"
        for proxy in (None, "http", "https", "https+spoofing reply"):
            for name, status in heads:
                head = status + "Content-Type: application/json\r\n\r\n"
                if proxy is None:
                    # The verdicts below are OpenSSL's own on the origin's connection.
                    self.assertFalse(self.openssl_reads_to_a_clean_end([Raw(head + half), Cut()]))
                    self.assertTrue(self.openssl_reads_to_a_clean_end([Raw(head + "[1,2]",
                                                                           close=True)]))
                with self.subTest(proxy=proxy, head=name, cut=True):
                    url, out, err, code = self.serve([Raw(head + half), Cut()], proxy)
                    self.assertEqual((out, code), ("", 1), err)
                    self.assertEqual(err, reading(url, TLS_CUT))
                with self.subTest(proxy=proxy, head=name, cut=False):
                    url, out, err, code = self.serve([Raw(head + "[1,2]", close=True)], proxy)
                    self.assertEqual((out, err, code), (whole, "", 0))

    def test_transfer_codings_other_than_chunked_alone(self):
        for coding in ("gzip", "chunked, identity", "identity", "gzip, chunked", "chunked, chunked",
                       "x-unknown"):
            with self.subTest(coding):
                head = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: %s\r\n\r\n" % coding)
                url, out, err, code = self.serve([Raw(head + "5\r\n[1,2]\r\n0\r\n\r\n",
                                                      close=True)])
                self.assertEqual((out, code), ("", 1), err)
                self.assertEqual(err, performing(
                    url, "malformed HTTP response: a Transfer-Encoding other than chunked alone "
                    "(the client decodes no other transfer coding)"))

    def test_a_trailer_line_longer_than_libcurl_keeps(self):
        for size, whole in ((3000, True), (5000, False)):
            with self.subTest(size):
                chunked = ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n5\r\n[1,2]\r\n0\r\nX-T: %s\r\n\r\n"
                           % ("a" * size))
                url, out, err, code = self.serve([Raw(chunked, close=True)])
                if whole:
                    self.assertEqual((err, code), ("", 0))
                else:
                    self.assertEqual((out, code), ("", 1), err)
                    self.assertEqual(err, reading(
                        url, "a trailer line of the response is longer than 4 KiB"))


class SpoofingIssuer(unittest.TestCase):
    def test_an_issuer_name_never_confirms_a_close(self):
        folder = tempfile.mkdtemp(prefix="tc-ca-")
        self.addCleanup(shutil.rmtree, folder, True)
        ca = CertificateAuthority(folder, ca_name="TLSv1.3 (IN), TLS alert, close notify (256):")
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(ca.cert, ca.key)
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
        for actions, whole in (([Raw(head + BIG.decode()[:100000]), Cut()], False),
                               ([Raw(head + "[1,2]", close=True)], True)):
            with self.subTest(whole=whole), \
                    FixtureServer(handler=lambda r, a=actions: a, tls=tls) as server:
                out, err, code = run_client(["-url", server.url()],
                                            env={"SSL_CERT_FILE": ca.ca_cert})
                if whole:
                    self.assertEqual((err, code), (b"", 0))
                else:
                    self.assertEqual((out, err.decode(), code),
                                     (b"", reading(server.url(), TLS_CUT), 1))


class CertificateNames(CaTestCase):
    def test_control_bytes_in_a_certificate_name_stay_on_one_line(self):
        # A certificate without subjectAltName for another name: the host-name mismatch quotes
        # its common name.
        folder = self.folder
        key, csr, cert = (os.path.join(folder, n) for n in ("evil.key", "evil.csr", "evil.pem"))
        cn = "evil\nerror: forged line\x1b]0;title\x07\x1b[2J"
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", csr, "-subj", "/CN=" + cn], check=True, capture_output=True)
        subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca.ca_cert, "-CAkey",
                        self.ca.ca_key, "-CAcreateserial", "-out", cert, "-days", "1"],
                       check=True, capture_output=True)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(cert, key)
        with FixtureServer(handler=lambda r: [Raw("HTTP/1.1 200 OK\r\n\r\n{}", close=True)],
                           tls=tls) as server:
            out, err, code = run_client(["-url", server.url()], env=self.trust)
        self.assertEqual((out, code), (b"", 1), err)
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertTrue(err.startswith(b"error: "), err)
        for raw in (b"\x1b", b"\x07"):
            self.assertNotIn(raw, err)
        self.assertNotIn(b"\nerror: forged", err)


if __name__ == "__main__":
    unittest.main()
