"""The command line: option forms, messages, usage, help and exit statuses."""

import os
import re
import subprocess
import unittest

from harness import Case, FixtureServer, client_binary, client_env, json_reply, run_case
from texts import FREE, performing

# The usage text, byte for byte; the option parser's unit test reads the same file.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "fixtures",
                       "usage.txt"), encoding="utf-8", newline="") as usage_file:
    USAGE = usage_file.read()


def option_error(message):
    return message + "\n" + USAGE + "error: " + message + "\n"


class OptionErrors(unittest.TestCase):
    """Wrong command lines: the message, the usage, the final line, status 1, no request."""

    def test_errors_and_help(self):
        help_text = USAGE + "error: flag: help requested\n"
        cases = [
            (["-h"], help_text),
            (["--h"], help_text),
            (["-help"], help_text),
            (["--help=yes"], help_text),
            (["-url", "{url}", "--help"], help_text),
            (["-url"], option_error("flag needs an argument: -url")),
            (["-from", "a", "--network"], option_error("flag needs an argument: -network")),
            (["-URL=x"], option_error("flag provided but not defined: -URL")),
            (["--bogus=1"], option_error("flag provided but not defined: -bogus")),
            (["-url", "{url}", "-x"], option_error("flag provided but not defined: -x")),
            (["---url=x"], option_error("bad flag syntax: ---url=x")),
            (["-=x"], option_error("bad flag syntax: -=x")),
        ]
        for args, stderr in cases:
            run_case(self, Case(" ".join(args), args, stdout=b"", stderr=stderr, code=1,
                                count=0))


class AcceptedForms(unittest.TestCase):
    """Forms that set the URL, and arguments that are left unparsed, seen from the server."""

    def test_forms_reach_the_server(self):
        cases = [
            ["-url", "{url}"],
            ["--url", "{url}"],
            ["-url={url}"],
            ["--url={url}"],
            ["-url", "http://127.0.0.1:1/unused", "-url", "{url}"],  # the last one wins
            ["-url", "{url}", "extra", "-bogus"],  # parsing stops at "extra"
            ["-url", "{url}", "--", "-bogus"],  # and after "--"
            ["-url", "{url}", "-", "-bogus"],  # and at a lone "-"
        ]
        for args in cases:
            run_case(self, Case(" ".join(args), args, replies=[json_reply(200, "{}")],
                                stdout=FREE + "{}\n", stderr=b"", code=0, count=1))

    def test_values_are_taken_verbatim(self):
        # The argument after -url is its value, whatever it looks like.
        cases = [
            (["-url", "-from"], "-from"),
            (["-url="], ""),
            (["-url", "--"], "--"),
        ]
        for args, url in cases:
            stderr = re.compile(performing(re.escape(url), ".+"))
            run_case(self, Case(" ".join(args), args, stdout=b"", stderr=stderr, code=1,
                                count=0))


class ProcessBehaviour(unittest.TestCase):
    def test_closed_stdout_does_not_kill_the_run(self):
        # The reader is gone before the client writes: the write fails, the run still succeeds.
        with FixtureServer(replies=[json_reply(200, '{"a":1}')]) as server:
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                proc = subprocess.run([client_binary(), "-url", server.url()],
                                      env=client_env(), stdin=subprocess.DEVNULL,
                                      stdout=write_end, stderr=subprocess.PIPE, timeout=60)
            finally:
                os.close(write_end)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stderr, b"")

    def test_program_name_is_not_an_argument(self):
        # The program's own name is dropped even when it looks like an option, and the usage
        # header names the option set whatever the program is called.
        proc = subprocess.run(["--bogus", "-h"], executable=client_binary(),
                              env=client_env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertEqual(proc.stdout, b"")
        self.assertEqual(proc.stderr, (USAGE + "error: flag: help requested\n").encode())


if __name__ == "__main__":
    unittest.main()
