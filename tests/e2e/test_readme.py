"""Every example in README.md and the other Markdown documents runs as shown (see
console_examples): the console blocks, against the development endpoint, one started with an
API key, and an HTTPS server whose certificate comes from a CA the client does not trust until
SSL_CERT_FILE names it."""

import glob
import os
import shutil
import tempfile
import unittest

from console_examples import Runner, from_markdown
from harness import DevServer, client_binary, closed_port
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DOCUMENTS = [os.path.join(TOP, name) for name in ("README.md", "CONTRIBUTING.md", "SECURITY.md")] \
    + sorted(glob.glob(os.path.join(TOP, "docs", "*.md")))
# what the development endpoint answers on /v1/free, for the HTTPS server to serve as well
FREE_DOCUMENT = (b'{"id": "r-17", "status": "free", "items": [{"title": "Public summary", '
                 b'"words": 120}]}\n')


class ReadmeExamples(unittest.TestCase):
    def test_every_console_example(self):
        examples = []  # (where, steps)
        for path in DOCUMENTS:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            found = from_markdown(text)
            # a block the parser would read as nothing is a block that is never checked
            self.assertEqual(len(found), text.count("```console\n"), path)
            for line, steps in found:
                self.assertTrue(steps, "%s line %d: no command" % (path, line))
                examples.append(("%s line %d" % (os.path.relpath(path, TOP), line), steps))
        self.assertTrue(examples)
        folder = tempfile.mkdtemp(prefix="tc-readme-")
        nginx = None
        try:
            with DevServer() as dev, DevServer("--api-key", "s3cret") as keyed:
                closed = closed_port()
                # the documented closed port first: no other swap may produce its digits
                swaps = [("127.0.0.1:9", "127.0.0.1:%d" % closed), ("port 9", "port %d" % closed),
                         ("127.0.0.1:8787", "127.0.0.1:%d" % dev.port),
                         ("127.0.0.1:8788", "127.0.0.1:%d" % keyed.port)]
                if nginx_available() and shutil.which("openssl"):
                    os.makedirs(os.path.join(folder, "ca"))
                    ca = CertificateAuthority(os.path.join(folder, "ca"))
                    shutil.copy(ca.ca_cert, os.path.join(folder, "test-ca.pem"))
                    nginx = NginxH2(ca, {"/v1/free": FREE_DOCUMENT})
                    swaps.append(("localhost:8443", "localhost:%d" % nginx.port))
                runner = Runner(client_binary(), dev.url(), swaps, folder)
                for where, steps in examples:
                    with self.subTest(where):
                        if nginx is None and any("8443" in cmd for cmd, _ in steps):
                            self.skipTest("needs nginx and openssl")
                        runner.check(self, where, steps)
        finally:
            if nginx is not None:
                nginx.close()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
