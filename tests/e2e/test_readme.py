"""Every example in README.md, run as shown: each `console` block is run by bash, command by
command, and what each command prints (standard output and error together, as on a terminal)
must be the text under it.

The examples name the development endpoint at its usual address; here the servers listen on
ephemeral ports instead, and the addresses are swapped both ways: in the commands before they
run, and back in the output before it is compared. The single-use nonces and the time a refused
connection took are the only parts compared by their form.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import DevServer, client_binary, closed_port
from tls_fixture import CertificateAuthority, NginxH2, nginx_available

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
TIMEOUT = 120
FREE_DOCUMENT = (b'{"id": "r-17", "status": "free", "items": [{"title": "Public summary", '
                 b'"words": 120}]}\n')


def console_blocks(text):
    """(first line number, [(command, expected output)]) for each console block."""
    blocks = []
    for m in re.finditer(r"^```console\n(.*?)^```$", text, re.M | re.S):
        line = text.count("\n", 0, m.start()) + 2
        steps = []
        for raw in m.group(1).splitlines():
            if raw.startswith("$ "):
                steps.append([raw[2:], []])
            else:
                steps[-1][1].append(raw)
        blocks.append((line, [(cmd, "\n".join(out)) for cmd, out in steps]))
    return blocks


def normalised(text):
    text = re.sub(r"(nonce     : )[0-9a-f]{32}", r"\1<nonce>", text)
    text = re.sub(r'("nonce": ")[0-9a-f]{32}"', r'\1<nonce>"', text)
    text = re.sub(r"after \d+ ms", "after <n> ms", text)
    return text.rstrip()


class ReadmeExamples(unittest.TestCase):
    def test_every_console_example(self):
        with open(README, encoding="utf-8") as f:
            blocks = console_blocks(f.read())
        self.assertGreater(len(blocks), 8)
        folder = tempfile.mkdtemp(prefix="tc-readme-")
        try:
            with DevServer() as dev, DevServer("--api-key", "s3cret") as keyed:
                nginx = None
                if nginx_available() and shutil.which("openssl"):
                    os.makedirs(os.path.join(folder, "ca"))
                    ca = CertificateAuthority(os.path.join(folder, "ca"))
                    shutil.copy(ca.ca_cert, os.path.join(folder, "test-ca.pem"))
                    nginx = NginxH2(ca, {"/v1/free": FREE_DOCUMENT})
                try:
                    self.run_blocks(blocks, folder, dev, keyed, nginx)
                finally:
                    if nginx is not None:
                        nginx.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def run_blocks(self, blocks, folder, dev, keyed, nginx):
        # (as in the README, as here); the closed port first, so that no other swap can make it
        swaps = [(r"127\.0\.0\.1:9(?!\d)", "127.0.0.1:%d" % closed_port()),
                 (r"port 9(?!\d)", None),
                 (r"127\.0\.0\.1:8787(?!\d)", "127.0.0.1:%d" % dev.port),
                 (r"127\.0\.0\.1:8788(?!\d)", "127.0.0.1:%d" % keyed.port)]
        if nginx is not None:
            swaps.append((r"localhost:8443(?!\d)", "localhost:%d" % nginx.port))
        closed = swaps[0][1].rsplit(":", 1)[1]
        swaps[1] = (r"port 9(?!\d)", "port " + closed)

        def forward(text):
            for pattern, here in swaps:
                text = re.sub(pattern, here, text)
            return text

        def back(text):
            readme_forms = ["127.0.0.1:9", "port 9", "127.0.0.1:8787", "127.0.0.1:8788",
                            "localhost:8443"]
            for (_, here), there in zip(swaps, readme_forms):
                text = re.sub(re.escape(here) + r"(?!\d)", there, text)
            return text

        # `tollcaller` on PATH is the built program, aimed at the endpoint where the examples
        # call it without -url (a later -url still wins).
        bindir = os.path.join(folder, "bin")
        os.makedirs(bindir)
        shim = os.path.join(bindir, "tollcaller")
        with open(shim, "w") as f:
            f.write('#!/bin/sh\nexec "%s" -url "%s" "$@"\n'
                    % (os.path.abspath(client_binary()), dev.url()))
        os.chmod(shim, 0o755)
        env = {"PATH": bindir + os.pathsep + os.environ.get("PATH", os.defpath),
               "HOME": folder, "LC_ALL": "C.UTF-8"}
        for key, value in os.environ.items():
            if key.startswith(("ASAN_", "UBSAN_", "LSAN_")):
                env[key] = value

        for line, steps in blocks:
            with self.subTest(line=line):
                script = "exec 2>&1\n"
                if nginx is None and any("8443" in cmd for cmd, _ in steps):
                    self.skipTest("needs nginx and openssl")
                for number, (command, _) in enumerate(steps):
                    script += "printf '\\n@@step %d@@\\n'\n%s\n" % (number, forward(command))
                got = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=folder,
                                     env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     timeout=TIMEOUT)
                outputs = re.split(r"\n@@step \d+@@\n", got.stdout.decode("utf-8"))[1:]
                self.assertEqual(len(outputs), len(steps), got.stdout)
                for (command, expected), output in zip(steps, outputs):
                    self.assertEqual(normalised(back(output)), normalised(expected),
                                     "README line %d: $ %s" % (line, command))


if __name__ == "__main__":
    unittest.main()
