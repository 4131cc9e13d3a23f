"""The release artifacts as a user gets them: TOLLCALLER_RELEASE_OUT names the folder that
scripts/release filled. The binaries are static and match their checksums, the .deb carries the
same x86-64 binary and depends on nothing, the notes name the curl source, and the arm64
binary answers over HTTP and HTTPS under the emulator (where qemu-user-static is installed)."""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import FixtureServer, client_env, json_reply  # noqa: E402
from tls_fixture import CertificateAuthority, NginxH2, nginx_available  # noqa: E402

FREE = "200 OK \u2014 resource was free or already paid:\n"
QEMU = shutil.which("qemu-aarch64-static") or shutil.which("qemu-aarch64")


def out_folder():
    folder = os.environ.get("TOLLCALLER_RELEASE_OUT")
    if not folder:
        raise unittest.SkipTest("set TOLLCALLER_RELEASE_OUT to the folder scripts/release filled")
    return folder


def run(cmd, env=None, timeout=120, cwd=None):
    return subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Artifacts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = out_folder()
        notes = glob.glob(os.path.join(cls.out, "tollcaller-*-NOTES.txt"))
        assert len(notes) == 1, notes
        cls.notes = notes[0]
        cls.version = re.match(r"tollcaller-(.+)-NOTES\.txt$", os.path.basename(cls.notes)).group(1)

    def binary(self, machine):
        return os.path.join(self.out, "tollcaller-%s-%s-linux" % (self.version, machine))

    def machines(self):
        return [m for m in ("x86_64", "aarch64") if os.path.exists(self.binary(m))]

    def test_static_stripped_and_checksummed(self):
        self.assertIn("x86_64", self.machines())
        for machine in self.machines():
            with self.subTest(machine):
                path = self.binary(machine)
                described = run(["file", "-b", path]).stdout.decode()
                self.assertRegex(described, r"static-pie linked|statically linked")
                self.assertIn("stripped", described)
                self.assertNotIn("not stripped", described)
                with open(path + ".sha256") as f:
                    line = f.read()
                self.assertEqual(line, "%s  %s\n" % (sha256(path), os.path.basename(path)))
                checked = run(["sha256sum", "-c", os.path.basename(path) + ".sha256"], cwd=self.out)
                self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_notes_name_the_curl_source(self):
        with open(self.notes) as f:
            text = f.read()
        for machine in self.machines():
            self.assertIn("tollcaller-%s-%s-linux" % (self.version, machine), text)
        self.assertRegex(text, r"libcurl: curl \S+ \(Debian source package, amd64\)")

    def test_deb_around_the_static_binary(self):
        debs = glob.glob(os.path.join(self.out, "tollcaller_%s_amd64.deb" % self.version))
        self.assertEqual(len(debs), 1)
        deb = debs[0]
        fields = run(["dpkg-deb", "--field", deb]).stdout.decode()
        self.assertNotRegex(fields, r"(?m)^Depends:")
        self.assertRegex(fields, r"(?m)^Recommends: ca-certificates$")
        self.assertRegex(fields, r"(?m)^Architecture: amd64$")
        scratch = tempfile.mkdtemp(prefix="tc-deb-")
        try:
            self.assertEqual(run(["dpkg-deb", "-x", deb, scratch]).returncode, 0)
            with open(os.path.join(scratch, "usr", "bin", "tollcaller"), "rb") as a, \
                    open(self.binary("x86_64"), "rb") as b:
                self.assertEqual(a.read(), b.read(), "the package carries another binary")
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


@unittest.skipUnless(QEMU, "needs qemu-user-static")
class Arm64UnderEmulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        out = out_folder()
        found = glob.glob(os.path.join(out, "tollcaller-*-aarch64-linux"))
        if not found:
            raise AssertionError("no arm64 binary in %s" % out)
        cls.binary = found[0]

    def run_emulated(self, *args, env=None):
        got = run([QEMU, self.binary, *args], env=client_env(env))
        return got.stdout.decode(), got.stderr.decode(), got.returncode

    def test_small_http(self):
        with FixtureServer(replies=[json_reply(200, '{"arch":"arm64"}')]) as server:
            out, err, code = self.run_emulated("-url", server.url())
        self.assertEqual((out, err, code), (FREE + '{\n  "arch": "arm64"\n}\n', "", 0))

    @unittest.skipUnless(nginx_available() and shutil.which("openssl"), "needs nginx and openssl")
    def test_https_with_http2(self):
        folder = tempfile.mkdtemp(prefix="tc-arm64-ca-")
        try:
            ca = CertificateAuthority(folder)
            with NginxH2(ca, {"/r.json": b'{"tls":true}'}) as server:
                out, err, code = self.run_emulated("-url", server.url("/r.json"),
                                                   env={"SSL_CERT_FILE": ca.ca_cert})
                self.assertEqual((out, err, code), (FREE + '{\n  "tls": true\n}\n', "", 0))
                self.assertTrue(server.requests()[0].startswith("HTTP/2.0 "))
                # Untrusted: the system's trust does not know this CA.
                out, err, code = self.run_emulated("-url", server.url("/r.json"))
                self.assertEqual((out, code), ("", 1))
                self.assertIn("certificate", err)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
