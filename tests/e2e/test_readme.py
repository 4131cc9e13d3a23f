"""Every example in README.md runs as shown (see console_examples): the console blocks, against
the development endpoint, one started with an API key, and an HTTPS server whose certificate
comes from a CA the client does not trust until SSL_CERT_FILE names it."""

import os
import shutil
import tempfile
import unittest

from console_examples import Runner, from_markdown
from harness import DevServer, client_binary, closed_port
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
# what the development endpoint answers on /v1/free, for the HTTPS server to serve as well
FREE_DOCUMENT = (b'{"id": "r-17", "status": "free", "items": [{"title": "Public summary", '
                 b'"words": 120}]}\n')


class ReadmeExamples(unittest.TestCase):
    def test_every_console_example(self):
        with open(README, encoding="utf-8") as f:
            examples = from_markdown(f.read())
        self.assertGreater(len(examples), 8)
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
                for line, steps in examples:
                    with self.subTest(line=line):
                        if nginx is None and any("8443" in cmd for cmd, _ in steps):
                            self.skipTest("needs nginx and openssl")
                        runner.check(self, "README.md line %d" % line, steps)
        finally:
            if nginx is not None:
                nginx.close()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
