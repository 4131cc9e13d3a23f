"""Trust from the environment: SSL_CERT_FILE and SSL_CERT_DIR are the whole trust, and one that
cannot be used fails every https request with a message that names it; a chain that does not
verify fails with one that says where trust comes from; nothing the environment
names can hang the run (a FIFO is never opened for reading, a huge bundle is refused); and the
TLS policy refuses a weak server key or a SHA-1 signature, in both builds."""

import os
import re
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading
import unittest

from harness import FixtureServer, client_binary, client_env, json_reply, run_client
from texts import FREE, performing
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

# The runs that must not hang get far less than the client's own deadline.
NO_HANG = 15


def subject_hash(cert):
    """The "<hash>" of a certificate's entries in a hashed folder, as OpenSSL names them."""
    return subprocess.run(["openssl", "x509", "-noout", "-subject_hash", "-in", cert],
                          check=True, capture_output=True, text=True).stdout.strip()


class TlsServer:
    """A TLS server on 127.0.0.1 that answers each request with an empty JSON object over
    HTTP/1.1, with whatever certificate it is given: its own policy lets weak keys and digests
    through, so that only the client can refuse them. Stops by itself."""

    def __init__(self, ca, lifetime=30):
        self.ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
        self.ctx.load_cert_chain(ca.cert, ca.key)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.handshakes = 0
        self.stop = threading.Event()
        self.timer = threading.Timer(lifetime, self.stop.set)
        self.timer.start()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stop.is_set():
            try:
                raw, _ = self.sock.accept()
            except OSError:
                continue
            raw.settimeout(5)
            try:
                with self.ctx.wrap_socket(raw, server_side=True) as conn:
                    self.handshakes += 1
                    data = b""
                    while b"\r\n\r\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 b"Content-Length: 2\r\nConnection: close\r\n\r\n{}")
            except (OSError, ssl.SSLError):
                pass
            finally:
                raw.close()

    def url(self, host="localhost"):
        return "https://%s:%d/r.json" % (host, self.port)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.timer.cancel()
        self.thread.join(5)
        self.sock.close()


@unittest.skipUnless(shutil.which("openssl"), "needs openssl")
class TrustFromTheEnvironment(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-trust-env-")
        good = os.path.join(cls.folder, "good")
        os.makedirs(good)
        cls.ca = CertificateAuthority(good)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_an_unusable_variable_fails_every_https_request_and_names_it(self):
        fifo = self.path("fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        missing = self.path("missing.pem")
        plain = self.path("plain.txt")
        with open(plain, "w") as f:
            f.write("no certificates here\n")
        big = self.path("big.pem")
        with open(big, "wb") as f:
            f.truncate((64 << 20) + 1)  # sparse: the bound is checked before anything is read
        cases = [
            ({"SSL_CERT_FILE": missing},
             'cannot use SSL_CERT_FILE="%s" as trust: No such file or directory' % missing),
            ({"SSL_CERT_FILE": self.folder},
             'cannot use SSL_CERT_FILE="%s" as trust: is a directory' % self.folder),
            ({"SSL_CERT_FILE": fifo},
             'cannot use SSL_CERT_FILE="%s" as trust: not a regular file' % fifo),
            ({"SSL_CERT_FILE": plain},
             'error setting certificate file SSL_CERT_FILE="%s": no certificate found' % plain),
            ({"SSL_CERT_FILE": big},
             'error setting certificate file SSL_CERT_FILE="%s": larger than 64 MB' % big),
            ({"SSL_CERT_DIR": plain},
             'cannot use SSL_CERT_DIR="%s" as trust: %s: not a directory' % (plain, plain)),
            # Set beside a good bundle, a bad folder still fails: no fallback, no partial trust.
            ({"SSL_CERT_FILE": self.ca.ca_cert, "SSL_CERT_DIR": missing},
             'cannot use SSL_CERT_DIR="%s" as trust: %s: No such file or directory'
             % (missing, missing)),
        ]
        with TlsServer(self.ca) as server:
            url = server.url()
            for env, reason in cases:
                with self.subTest(env):
                    out, err, code = run_client(["-url", url], env=env, timeout=NO_HANG)
                    self.assertEqual((out, err.decode(), code), (b"", performing(url, reason), 1))
            self.assertEqual(server.handshakes, 0)
        if os.geteuid() != 0:  # root reads a file of mode 000 all the same
            locked = self.path("locked.pem")
            shutil.copy(self.ca.ca_cert, locked)
            os.chmod(locked, 0)
            out, err, code = run_client(["-url", "https://127.0.0.1:1/"],
                                        env={"SSL_CERT_FILE": locked})
            self.assertIn('SSL_CERT_FILE="%s" as trust: Permission denied' % locked, err.decode())

    def test_a_fifo_in_a_hashed_folder_never_holds_the_run(self):
        # The system's own tools would open the FIFO and wait for a writer: here the folder
        # gives nothing for that subject, and the chain fails at once.
        hashed = self.path("hashed")
        os.makedirs(hashed, exist_ok=True)
        name = os.path.join(hashed, subject_hash(self.ca.ca_cert))
        if not os.path.exists(name + ".0"):
            os.mkfifo(name + ".0")
            shutil.copy(self.ca.ca_cert, name + ".1")
        with TlsServer(self.ca) as server:
            url = server.url()
            out, err, code = run_client(["-url", url], env={"SSL_CERT_DIR": hashed},
                                        timeout=NO_HANG)
            self.assertEqual((out, code), (b"", 1))
            self.assertIn("certificate", err.decode())

    def test_openssl_conf_naming_a_fifo_is_refused_not_waited_on(self):
        fifo = self.path("conf-fifo")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        with FixtureServer(replies=[json_reply(200, "{}")]) as server:
            url = server.url("/r.json")
            out, err, code = run_client(["-url", url], env={"OPENSSL_CONF": fifo},
                                        timeout=NO_HANG)
            self.assertEqual((out, code), (b"", 1))
            self.assertEqual(err.decode(), performing(
                url, 'cannot use OPENSSL_CONF="%s": not a regular file' % fifo))
            self.assertEqual(server.requests, [])



@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class TrustAgainstARealServer(unittest.TestCase):
    """nginx with a certificate of a throwaway CA: a hashed folder named by SSL_CERT_DIR is
    trust, and a chain that does not verify fails before any request, saying where trust comes
    from."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-ca-")
        good = os.path.join(cls.folder, "good")
        os.makedirs(good)
        cls.ca = CertificateAuthority(good)
        other = os.path.join(cls.folder, "other")
        os.makedirs(other)
        cls.wrong_name = CertificateAuthority(other, names=("other.example",), ips=())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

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
                self.assertRegex(err.decode(), "^" + performing(
                    re.escape(url), r"[^\n]*(certificate|subject name)[^\n]*") + "$")
                # and says where trust comes from, at the end of the line
                self.assertTrue(err.decode().endswith(
                    " (certificates are checked against the system trust store, or against "
                    "SSL_CERT_FILE and SSL_CERT_DIR when set)\n"), err)
                self.assertEqual(server.requests(), [])


@unittest.skipUnless(shutil.which("openssl") and shutil.which("curl"), "needs openssl and curl")
class TrustInTheSystemToolsOrder(unittest.TestCase):
    """A bundle and hashed folders together, against the system's curl given the same files
    (--cacert, --capath): the bundle is the first source, a folder answers only for subjects it
    lacks, the first folder that yields a subject ends the search, and an unusable entry ends
    it as the linked OpenSSL has it. Same verdict, every layout."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-order-")
        cls.ca = CertificateAuthority(cls.dir("ca"))
        # The same subject with another key: a CA re-keyed in the bundle while an old hash link
        # stays in the folder.
        cls.rekeyed = CertificateAuthority(cls.dir("rekeyed"))
        cls.rejected = os.path.join(cls.folder, "rejected.pem")
        subprocess.run(["openssl", "x509", "-in", cls.ca.ca_cert, "-addreject", "serverAuth",
                        "-trustout", "-out", cls.rejected], check=True, capture_output=True)
        cls.hash = subject_hash(cls.ca.ca_cert)
        # A CA of no use to the server: a bundle or a folder that holds nothing for it.
        cls.unrelated = CertificateAuthority(cls.dir("unrelated"), ca_name="unrelated CA")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def dir(cls, name):
        path = os.path.join(cls.folder, name)
        os.makedirs(path, exist_ok=True)
        return path

    def hashed(self, name, entries):
        """A hashed folder whose entries for the CA's subject are, in order, these files (None:
        a link that leads nowhere)."""
        path = self.dir(name)
        for n, source in enumerate(entries):
            entry = os.path.join(path, "%s.%d" % (self.hash, n))
            if os.path.lexists(entry):
                continue
            if source is None:
                os.symlink("/nonexistent/ca.pem", entry)
            else:
                shutil.copy(source, entry)
        return path

    def unrelated_folder(self):
        path = self.dir("unrelated-dir")
        entry = os.path.join(path, subject_hash(self.unrelated.ca_cert) + ".0")
        if not os.path.exists(entry):
            shutil.copy(self.unrelated.ca_cert, entry)
        return path

    def test_same_verdict_as_curl(self):
        ca, rekeyed, rejected = self.ca.ca_cert, self.rekeyed.ca_cert, self.rejected
        layouts = [
            ("distrust in the bundle, plain copy in the folder",
             rejected, [self.hashed("plain", [ca])], False),
            ("the bundle's re-keyed CA over the folder's", rekeyed, [self.hashed("plain", [ca])],
             False),
            ("the bundle's CA over the folder's re-keyed one", ca,
             [self.hashed("rekeyed-dir", [rekeyed])], True),
            ("the first folder that yields the subject ends the search", None,
             [self.hashed("rekeyed-dir", [rekeyed]), self.hashed("plain", [ca])], False),
            ("a link leading nowhere before the CA", None,
             [self.hashed("dangling", [None, ca])], None),
            ("the bundle for what the folder lacks", ca, [self.unrelated_folder()], True),
        ]
        with TlsServer(self.ca) as server:
            url = server.url()
            for name, bundle, folders, expected in layouts:
                with self.subTest(name):
                    # Without a bundle of the layout's, one of no use to the server: curl's
                    # compiled-in bundle would come first otherwise.
                    bundle = bundle or self.unrelated.ca_cert
                    env = {"SSL_CERT_FILE": bundle, "SSL_CERT_DIR": ":".join(folders)}
                    args = ["--cacert", bundle, "--capath", ":".join(folders)]
                    curl = subprocess.run(["curl", "-s", "-o", os.devnull, *args, url],
                                          capture_output=True, timeout=NO_HANG)
                    out, err, code = run_client(["-url", url], env=env, timeout=NO_HANG)
                    self.assertEqual(code == 0, curl.returncode == 0,
                                     "curl exit %d; ours: %s" % (curl.returncode, err))
                    if expected is not None:
                        self.assertEqual(code == 0, expected, err)


@unittest.skipUnless(shutil.which("strace"), "needs strace")
class NoTrustWithoutTls(unittest.TestCase):
    """A run without TLS looks at no trust at all: no folder, no bundle, no variable's file."""

    @staticmethod
    def untraced_leak_check(env):
        # LeakSanitizer cannot run under ptrace: a sanitizer build is traced without it.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        return env

    def test_a_plain_http_run_opens_no_trust_file(self):
        folder = tempfile.mkdtemp(prefix="tc-notrust-")
        self.addCleanup(shutil.rmtree, folder, True)
        bundle = os.path.join(folder, "bundle.pem")
        certs = os.path.join(folder, "certs")
        os.makedirs(certs)
        with open(bundle, "w") as f:
            f.write("")
        log = os.path.join(folder, "trace")
        with FixtureServer(replies=[json_reply(200, "{}")]) as server:
            proc = subprocess.run(
                ["strace", "-f", "-qq", "-e", "trace=%file", "-o", log, client_binary(),
                 "-url", server.url("/r.json")],
                env=self.untraced_leak_check(
                    client_env({"SSL_CERT_FILE": bundle, "SSL_CERT_DIR": certs})),
                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(log) as f:
            trace = f.read()
        for path in [bundle, certs, "/etc/ssl/certs", "/etc/pki", "/etc/ssl/cert.pem",
                     "/etc/ssl/ca-bundle.pem"]:
            self.assertNotIn('"%s' % path, trace)


@unittest.skipUnless(shutil.which("openssl"), "needs openssl")
class TlsPolicy(unittest.TestCase):
    """Debian's default policy, which the shared build takes from the system and the static one
    applies itself: a server key below 2048 bits or a SHA-1 signature is refused."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-policy-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def authority(self, name, **kwargs):
        folder = os.path.join(self.folder, name)
        os.makedirs(folder)
        return CertificateAuthority(folder, **kwargs)

    def test_weak_certificates_are_refused(self):
        good = self.authority("good")
        with TlsServer(good) as server:
            out, err, code = run_client(["-url", server.url()],
                                        env={"SSL_CERT_FILE": good.ca_cert})
            self.assertEqual((out.decode(), err, code), (FREE + "{}\n", b"", 0))
        cases = [
            ("a 1024-bit RSA key", self.authority("rsa1024", server_key="rsa:1024")),
            ("a SHA-1 signature", self.authority("sha1", server_digest="-sha1")),
        ]
        for name, ca in cases:
            with self.subTest(name), TlsServer(ca) as server:
                url = server.url()
                out, err, code = run_client(["-url", url], env={"SSL_CERT_FILE": ca.ca_cert})
                self.assertEqual((out, code), (b"", 1))
                # OpenSSL's reasons, as 3.0 and 3.5 word them.
                self.assertRegex(err.decode(), "^" + performing(
                    re.escape(url), r"[^\n]*(key too (weak|small)|digest algorithm too weak|"
                    r"too weak)[^\n]*") + "$")


if __name__ == "__main__":
    unittest.main()
