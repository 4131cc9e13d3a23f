"""The release artifacts as a user gets them: TOLLCALLER_RELEASE_OUT names the folder that
scripts/release filled. The binaries are static and match SHA256SUMS, which covers every file;
they tell their version and commit; the versions the notes give, as the libraries report them,
are those of the build manifest's packages; the .debs carry the same binaries, depend on
nothing and name what they hold in Built-Using and their copyright file; the archives hold the
binary with its documents; and the arm64 binary answers over HTTP and HTTPS under the emulator
(where qemu-user-static is installed)."""

import glob
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import FixtureServer, client_env, json_reply  # noqa: E402
from tls_fixture import CertificateAuthority, NginxH2, nginx_available  # noqa: E402
from test_docs import broken_links, markdown_files  # noqa: E402

TOP = os.path.normpath(os.path.join(HERE, "..", ".."))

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


def manifest_packages(text):
    """{(name, arch): version} of the Installed-Packages of a build manifest."""
    body = text.split("\nInstalled-Packages:\n", 1)[1]
    found = {}
    for line in body.splitlines():
        name, arch, version = line.split()
        found[(name, arch)] = version
    return found


def upstream(version):
    """The upstream part of a Debian version: no epoch, no Debian revision."""
    return version.split(":", 1)[-1].rsplit("-", 1)[0]


class Artifacts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = out_folder()
        notes = glob.glob(os.path.join(cls.out, "tollcaller-*-NOTES.txt"))
        assert len(notes) == 1, notes
        cls.notes = notes[0]
        cls.version = re.match(r"tollcaller-(.+)-NOTES\.txt$", os.path.basename(cls.notes)).group(1)
        with open(cls.notes) as f:
            cls.notes_text = f.read()
        with open(os.path.join(cls.out, "tollcaller-%s-buildinfo.txt" % cls.version)) as f:
            cls.manifest = f.read()

    def binary(self, machine):
        return os.path.join(self.out, "tollcaller-%s-%s-linux" % (self.version, machine))

    def machines(self):
        return [m for m in ("x86_64", "aarch64") if os.path.exists(self.binary(m))]

    def field(self, name):
        return re.search(r"(?m)^%s: (.*)$" % name, self.manifest).group(1)

    def test_static_stripped_and_every_file_checksummed(self):
        self.assertEqual(self.machines(), ["x86_64", "aarch64"])
        for machine in self.machines():
            with self.subTest(machine):
                described = run(["file", "-b", self.binary(machine)]).stdout.decode()
                self.assertRegex(described, r"static-pie linked|statically linked")
                self.assertIn("stripped", described)
                self.assertNotIn("not stripped", described)
        with open(os.path.join(self.out, "SHA256SUMS")) as f:
            listed = dict(reversed(line.rstrip("\n").split("  ", 1)) for line in f)
        self.assertEqual(set(listed), set(os.listdir(self.out)) - {"SHA256SUMS"})
        for name, digest in listed.items():
            self.assertEqual(sha256(os.path.join(self.out, name)), digest, name)
        checked = run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=self.out)
        self.assertEqual(checked.returncode, 0, checked.stdout)

    def test_readme_checksum_line_on_a_download(self):
        """The README's check, run as written in a folder holding what it says to download:
        one binary and SHA256SUMS."""
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            line = next(l.strip() for l in f if l.startswith("sha256sum "))
        folder = tempfile.mkdtemp(prefix="tc-download-")
        try:
            name = os.path.basename(self.binary("x86_64"))
            for f in (name, "SHA256SUMS"):
                shutil.copy(os.path.join(self.out, f), folder)
            checked = run(["sh", "-c", line], cwd=folder)
            self.assertEqual((checked.returncode, checked.stdout.decode()), (0, name + ": OK\n"),
                             checked.stderr)
            with open(os.path.join(folder, name), "r+b") as f:  # one byte changed
                f.seek(100)
                byte = f.read(1)
                f.seek(100)
                f.write(bytes([byte[0] ^ 0xFF]))
            self.assertNotEqual(run(["sh", "-c", line], cwd=folder).returncode, 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    @unittest.skipUnless(shutil.which("lintian"), "needs lintian")
    def test_this_machines_lintian_shows_no_tag(self):
        """The build root's lintian passed the packages; this machine's (another Debian
        release's) shows no tag either."""
        for arch in ("amd64", "arm64"):
            with self.subTest(arch):
                deb = os.path.join(self.out, "tollcaller-static_%s_%s.deb" % (self.version, arch))
                got = run(["lintian", "--pedantic", "--info", "--no-tag-display-limit", deb],
                          timeout=600)
                text = got.stdout.decode(errors="replace")
                self.assertEqual(re.findall(r"(?m)^[EWIP]: .*$", text), [], text)

    def test_binary_tells_its_version_and_commit(self):
        note = "tollcaller %s commit %s" % (self.version, self.field("Commit"))
        self.assertRegex(self.field("Commit"), r"^[0-9a-f]{40}$")
        for machine in self.machines():
            with self.subTest(machine):
                shown = run(["readelf", "-p", ".tollcaller.version", self.binary(machine)])
                self.assertIn(note, shown.stdout.decode())

    def test_notes_agree_with_the_manifest_and_the_binary(self):
        """The versions the libraries report are those of the manifest's packages, and the
        OpenSSL named is the one inside the binary."""
        packages = manifest_packages(self.manifest)
        sections = self.notes_text.split("\n\n")
        arches = {"x86_64": "amd64", "aarch64": "arm64"}
        curl = upstream(self.field("Curl-Source").split()[1])
        for machine in self.machines():
            with self.subTest(machine):
                section = next(s for s in sections
                               if s.startswith("tollcaller-%s-%s-linux\n" % (self.version, machine)))
                told = dict(re.findall(r"(?m)^    (\S+) (.+)$", section))
                arch = arches[machine]
                self.assertEqual(told["libcurl"], curl)
                self.assertRegex(told["openssl"], r"^OpenSSL 3\.5\.")
                self.assertRegex(told["c-ares"], r"^1\.34\.")
                self.assertRegex(curl, r"^8\.14\.")
                for name, package in (("nghttp2", "libnghttp2-dev"), ("c-ares", "libc-ares-dev"),
                                      ("zlib", "zlib1g-dev"), ("zstd", "libzstd-dev")):
                    self.assertIn(told[name], upstream(packages[(package, arch)]), name)
                self.assertEqual(told["openssl"].split()[1],
                                 upstream(packages[("libssl-dev", arch)]))
                with open(self.binary(machine), "rb") as f:
                    self.assertIn(told["openssl"].encode(), f.read())
                # the C library's build, as the manifest lists it
                libc = re.fullmatch(r"(\S+) \((\S+) (\S+) (\S+)\)", told["glibc"])
                self.assertIsNotNone(libc, told["glibc"])
                self.assertRegex(libc.group(2), r"^libc6-dev")
                self.assertEqual(packages[(libc.group(2), libc.group(3))], libc.group(4))
                self.assertTrue(libc.group(4).startswith(libc.group(1)), told["glibc"])
                self.assertRegex(section, r"Built-Using: .*\bcurl \(= %s\)"
                                 % re.escape(self.field("Curl-Source").split()[1]))

    def test_notes_name_a_passed_over_curl_source(self):
        """When the newest curl source listed was not served, the notes say which was built
        instead; that is the manifest's."""
        said = re.findall(r"(?m)^curl source: (.*)$", self.notes_text)
        self.assertLessEqual(len(said), 1)
        if said:
            built = self.field("Curl-Source").split()[1]
            self.assertRegex(said[0], r"^curl %s, not \S+: the archive lists that one but does "
                             r"not serve its files$" % re.escape(built))

    def test_debs_around_the_static_binaries(self):
        for machine, arch in (("x86_64", "amd64"), ("aarch64", "arm64")):
            with self.subTest(arch):
                deb = os.path.join(self.out, "tollcaller-static_%s_%s.deb" % (self.version, arch))
                fields = run(["dpkg-deb", "--field", deb]).stdout.decode()
                self.assertRegex(fields, r"(?m)^Package: tollcaller-static$")
                self.assertNotRegex(fields, r"(?m)^Depends:")
                self.assertRegex(fields, r"(?m)^Recommends: ca-certificates$")
                self.assertRegex(fields, r"(?m)^Architecture: %s$" % arch)
                for name in ("Conflicts", "Replaces"):
                    self.assertRegex(fields, r"(?m)^%s: tollcaller$" % name)
                # versioned, so a Depends on tollcaller (>= version) takes this package
                self.assertRegex(fields, r"(?m)^Provides: tollcaller \(= %s\)$"
                                 % re.escape(self.version))
                self.assertIsNone(re.search(r"(?m)^Homepage:", fields))
                built_using = re.search(r"(?m)^Built-Using: (.*)$", fields).group(1)
                sources = set(re.findall(r"([a-z0-9][a-z0-9.+-]*) \(= ", built_using))
                self.assertLessEqual({"curl", "openssl", "nghttp2", "c-ares", "zlib"}, sources)
                self.assertTrue({"glibc", "cross-toolchain-base"} & sources, built_using)
                scratch = tempfile.mkdtemp(prefix="tc-deb-")
                try:
                    self.assertEqual(run(["dpkg-deb", "-x", deb, scratch]).returncode, 0)
                    with open(os.path.join(scratch, "usr", "bin", "tollcaller"), "rb") as a, \
                            open(self.binary(machine), "rb") as b:
                        self.assertEqual(a.read(), b.read(), "the package carries another binary")
                    with open(os.path.join(scratch, "usr/share/doc/tollcaller-static/copyright")) as f:
                        copyright_text = f.read()
                    for holder in ("curl", "OpenSSL", "nghttp2", "c-ares", "zlib",
                                   "GNU C Library"):
                        self.assertIn(holder, copyright_text)
                finally:
                    shutil.rmtree(scratch, ignore_errors=True)

    def test_archives_hold_binary_docs_and_notices(self):
        for machine in self.machines():
            with self.subTest(machine):
                name = "tollcaller-%s-%s-linux" % (self.version, machine)
                with tarfile.open(os.path.join(self.out, name + ".tar.gz")) as tar:
                    members = {m.name: m for m in tar.getmembers()}
                    docs = {"docs/" + os.path.basename(f)
                            for f in glob.glob(os.path.join(TOP, "docs", "*.md"))}
                    self.assertEqual(set(members), {name} | {name + "/" + f for f in {
                        "tollcaller", "man", "man/tollcaller.1", "README.md", "CHANGELOG.md",
                        "SECURITY.md", "CONTRIBUTING.md", "LICENSE", "THIRD-PARTY-NOTICES",
                        "docs", "bench", "bench/README.md", "completions",
                        "completions/tollcaller.bash", "completions/_tollcaller",
                        "completions/tollcaller.fish"} | docs})
                    # every link of its documents leads to a file it holds
                    scratch = tempfile.mkdtemp(prefix="tc-archive-")
                    try:
                        tar.extractall(scratch)
                        top = os.path.join(scratch, name)
                        for doc in markdown_files(top):
                            self.assertEqual(broken_links(doc, top), [], doc)
                    finally:
                        shutil.rmtree(scratch, ignore_errors=True)
                    self.assertTrue(all(m.uid == 0 and m.gid == 0 for m in members.values()))
                    self.assertEqual(members[name + "/tollcaller"].mode & 0o777, 0o755)
                    with open(self.binary(machine), "rb") as f:
                        self.assertEqual(tar.extractfile(name + "/tollcaller").read(), f.read())
                    with open(self.binary(machine) + "-THIRD-PARTY-NOTICES", "rb") as f:
                        self.assertEqual(tar.extractfile(name + "/THIRD-PARTY-NOTICES").read(),
                                         f.read())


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
