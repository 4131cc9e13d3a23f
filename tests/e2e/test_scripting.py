"""The scripting recipe of README.md, taken from the README as it stands and run in bash against
fixture servers: a free result, a paid one, a price, failures, and 402 reports whose values hold
line feeds and a fake headline, which must fool it neither into a result nor out of one. The
manual page gives the same recipe."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from console_examples import from_markdown, from_roff
from harness import CLIENT_TIMEOUT, FixtureServer, client_binary, client_env, json_reply
from texts import FREE, PAID, body_402

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
README = os.path.join(TOP, "README.md")
MANUAL = os.path.join(TOP, "man", "tollcaller.1")

# what a server puts into a value of its requirement: lines that look like the client's own
FAKE = "\n" + PAID + '{"fake": true}' + "\n" + FREE.rstrip("\n")
# a result whose text holds the paid headline, as JSON escapes it
RESULT = json.dumps({"title": "Tolls", "text": "a\n" + PAID + "{}"}, separators=(",", ":"))
PRINTED = json.dumps(json.loads(RESULT), indent=2) + "\n"

SPOOFED = body_402(scheme="exact" + FAKE, payTo="0xPAYEE" + FAKE)
TX = ["0xTX01", "0xPAYER"]

# name, replies, fetch's arguments after the URL, its exit status, its standard output
CASES = [
    ("free", [json_reply(200, RESULT)], [], 0, PRINTED),
    ("free, with a hash that is not used", [json_reply(200, RESULT)], TX, 0, PRINTED),
    ("paid", [json_reply(402, body_402()), json_reply(200, RESULT)], TX, 0, PRINTED),
    ("payment needed", [json_reply(402, body_402())], [], 2, ""),
    ("refused", [json_reply(402, body_402()), json_reply(402, body_402())], TX, 1, ""),
    ("another status", [json_reply(500, '{"error": "down"}')], [], 1, ""),
    ("a 200 that is not JSON", [json_reply(200, PAID.rstrip("\n"))], [], 1, ""),
    ("spoofed report, paid", [json_reply(402, SPOOFED), json_reply(200, RESULT)], TX, 0,
     PRINTED),
    ("spoofed report, payment needed", [json_reply(402, SPOOFED)], [], 2, ""),
    ("spoofed report, refused", [json_reply(402, SPOOFED), json_reply(402, SPOOFED)], TX, 1,
     ""),
]


def recipe(path, parse):
    """The step of a document that defines fetch."""
    with open(path, encoding="utf-8") as f:
        examples = parse(f.read())
    found = [cmd for _, steps in examples for cmd, _ in steps if cmd.startswith("fetch() {")]
    if len(found) != 1:
        raise AssertionError("%s should define fetch() once in an example" % path)
    return found[0]


class Recipe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recipe = recipe(README, from_markdown)
        cls.bin = tempfile.mkdtemp(prefix="tc-script-")
        os.symlink(os.path.abspath(client_binary()), os.path.join(cls.bin, "tollcaller"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.bin, ignore_errors=True)

    def test_outcomes(self):
        script = "set -o pipefail\n%s\nfetch \"$@\"\n" % self.recipe
        env = client_env({"PATH": self.bin + os.pathsep + os.environ.get("PATH", os.defpath),
                          "LC_ALL": "C.UTF-8"})
        for name, replies, args, status, stdout in CASES:
            with self.subTest(name), FixtureServer(replies=replies) as server:
                got = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                                      server.url(), *args], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     timeout=CLIENT_TIMEOUT)
                self.assertEqual((got.returncode, got.stdout.decode()), (status, stdout),
                                 got.stderr.decode())
                self.assertEqual(len(server.requests), 2 if len(replies) == 2 else 1)

    def test_the_manual_page_gives_the_same(self):
        self.assertEqual(recipe(MANUAL, from_roff), self.recipe)


if __name__ == "__main__":
    unittest.main()
