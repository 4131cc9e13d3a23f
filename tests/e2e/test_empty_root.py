"""The static binary in an empty root folder: nothing there but the program, an /etc/hosts and,
case by case, a trust store. It finds a name from that /etc/hosts without the C library's NSS
modules, finds the trust at each location of its fixed search order (a hashed folder and the
bundle beside it together), and refuses TLS when there is none. Runs as root (chroot) against a statically linked binary; skipped otherwise."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import FixtureServer, client_binary, client_env, json_reply
from texts import FREE, performing
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

NAME = "pennygate-origin.test"  # only in the empty root's /etc/hosts
NO_TRUST = ("SSL certificate problem: no trust store found (looked in /etc/ssl/certs and the usual "
            "bundle paths); set SSL_CERT_FILE to a bundle of trusted CA certificates")
BUNDLES = ["/etc/ssl/certs/ca-certificates.crt",
           "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
           "/etc/pki/tls/certs/ca-bundle.crt",
           "/etc/ssl/ca-bundle.pem",
           "/etc/pki/tls/cacert.pem",
           "/etc/ssl/cert.pem"]


def statically_linked(path):
    """True for an ELF executable without a program interpreter (no dynamic loader)."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if head[:4] != b"\x7fELF" or head[4] != 2:
                return False
            phoff = int.from_bytes(head[32:40], "little")
            phentsize = int.from_bytes(head[54:56], "little")
            phnum = int.from_bytes(head[56:58], "little")
            f.seek(phoff)
            table = f.read(phentsize * phnum)
    except OSError:
        return False
    types = [int.from_bytes(table[i * phentsize:i * phentsize + 4], "little") for i in range(phnum)]
    return 3 not in types  # PT_INTERP


def can_chroot():
    return hasattr(os, "geteuid") and os.geteuid() == 0 and shutil.which("chroot") is not None


@unittest.skipUnless(can_chroot(), "needs root and chroot")
@unittest.skipUnless(statically_linked(client_binary()), "the client binary is not static")
class EmptyRoot(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tc-empty-root-")
        os.makedirs(os.path.join(self.root, "etc"))
        with open(os.path.join(self.root, "etc", "hosts"), "w") as f:
            f.write("127.0.0.1 %s\n" % NAME)
        shutil.copy(client_binary(), os.path.join(self.root, "tollcaller"))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_inside(self, *args):
        proc = subprocess.run(["chroot", self.root, "/tollcaller", *args], env=client_env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return proc.stdout.decode(), proc.stderr.decode(), proc.returncode

    def test_nothing_but_the_binary_and_etc_hosts(self):
        self.assertEqual(sorted(os.listdir(self.root)), ["etc", "tollcaller"])
        with FixtureServer(replies=[json_reply(200, '{"ok":true}')]) as server:
            url = "http://%s:%d/v1/paid/research" % (NAME, server.port)
            out, err, code = self.run_inside("-url", url)
            self.assertEqual((out, err, code), (FREE + '{\n  "ok": true\n}\n', "", 0))
            self.assertEqual(server.requests[0].header("Host"), "%s:%d" % (NAME, server.port))


@unittest.skipUnless(can_chroot(), "needs root and chroot")
@unittest.skipUnless(statically_linked(client_binary()), "the client binary is not static")
@unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
class TrustInEmptyRoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="tc-root-ca-")
        cls.ca = CertificateAuthority(cls.folder, names=(NAME,), ips=())
        cls.nginx = NginxH2(cls.ca, {"/r.json": b'{"trusted":true}'}, lifetime=300)

    @classmethod
    def tearDownClass(cls):
        cls.nginx.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def make_root(self):
        root = tempfile.mkdtemp(prefix="tc-trust-root-")
        self.addCleanup(shutil.rmtree, root, True)
        os.makedirs(os.path.join(root, "etc"))
        with open(os.path.join(root, "etc", "hosts"), "w") as f:
            f.write("127.0.0.1 %s\n" % NAME)
        shutil.copy(client_binary(), os.path.join(root, "tollcaller"))
        return root

    def place(self, root, path):
        target = root + path
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(self.ca.ca_cert, target)

    def fetch(self, root):
        url = "https://%s:%d/r.json" % (NAME, self.nginx.port)
        proc = subprocess.run(["chroot", root, "/tollcaller", "-url", url], env=client_env(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return url, proc.stdout.decode(), proc.stderr.decode(), proc.returncode

    def test_each_trust_location_in_turn(self):
        def hashed(root):
            folder = os.path.join(root, "etc", "ssl", "certs")
            os.makedirs(folder)
            shutil.copy(self.ca.ca_cert, os.path.join(folder, "test-ca.pem"))
            subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
        locations = [("hashed folder /etc/ssl/certs", hashed)]
        locations += [(path, lambda root, p=path: self.place(root, p)) for path in BUNDLES]
        for name, put in locations:
            with self.subTest(name):
                root = self.make_root()
                put(root)
                _, out, err, code = self.fetch(root)
                self.assertEqual((out, err, code), (FREE + '{\n  "trusted": true\n}\n', "", 0))

    def test_the_first_location_found_is_the_one_used(self):
        # The CA at a later location does not count once an earlier one holds other trust.
        root = self.make_root()
        other = os.path.join(self.folder, "other")
        os.makedirs(other, exist_ok=True)
        stranger = CertificateAuthority(other)
        os.makedirs(os.path.join(root, "etc", "ssl", "certs"))
        shutil.copy(stranger.ca_cert, root + BUNDLES[0])
        self.place(root, BUNDLES[-1])
        url, out, err, code = self.fetch(root)
        self.assertEqual((out, code), ("", 1))
        self.assertRegex(err, "^" + performing(re.escape(url), r"[^\n]*certificate[^\n]*") + "$")

    def test_a_ca_only_in_the_bundle_beside_a_hashed_folder(self):
        # The folder holds another CA and a hash link that leads nowhere; the bundle beside it,
        # as a Dockerfile that appends a CA leaves it, holds ours. (The folder answers first
        # for a subject, so the other CA has a name of its own, as a distribution's CAs do.)
        root = self.make_root()
        other = os.path.join(self.folder, "beside")
        os.makedirs(other, exist_ok=True)
        stranger = CertificateAuthority(other, ca_name="another test CA")
        folder = os.path.join(root, "etc", "ssl", "certs")
        os.makedirs(folder)
        shutil.copy(stranger.ca_cert, os.path.join(folder, "stranger.pem"))
        subprocess.run(["openssl", "rehash", folder], check=True, capture_output=True)
        os.symlink("/nonexistent/ca.pem", os.path.join(folder, "0badcafe.0"))
        with open(root + BUNDLES[0], "w") as f:
            for pem in (stranger.ca_cert, self.ca.ca_cert):
                with open(pem) as p:
                    f.write(p.read())
        _, out, err, code = self.fetch(root)
        self.assertEqual((out, err, code), (FREE + '{\n  "trusted": true\n}\n', "", 0))

    def test_no_trust_anywhere(self):
        before = len(self.nginx.requests())
        url, out, err, code = self.fetch(self.make_root())
        self.assertEqual((out, code), ("", 1))
        self.assertEqual(err, performing(url, NO_TRUST))
        self.assertEqual(len(self.nginx.requests()), before)


if __name__ == "__main__":
    unittest.main()
