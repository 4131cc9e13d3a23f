"""Text from the server can carry sequences that drive a terminal: retitle it, clear or rewrite
the screen, write to the clipboard. On a terminal every control character except line feed and
tab is shown escaped; into a pipe or a file every byte goes exactly as received. Each case runs
both ways, the terminal one under a pseudo-terminal in raw mode (so that the line discipline
adds no carriage returns)."""

import json
import os
import subprocess
import threading
import tty
import unittest

from harness import (CLIENT_TIMEOUT, FixtureServer, Reply, client_binary, client_env, json_reply,
                     run_client)
from texts import (FREE, REQUIREMENT, announcement, instructions, not_accepted, report,
                   retry_refused, unexpected_status)

# Each marker stands for (the bytes from the server, what a terminal is shown instead).
MARKERS = {
    "<TITLE>": ("\x1b]0;owned\x07", "\\x1b]0;owned\\x07"),
    "<CLEAR>": ("\x1b[2J", "\\x1b[2J"),
    "<CLIP>": ("\x1b]52;c;ZXZpbA==\x07", "\\x1b]52;c;ZXZpbA==\\x07"),
    "<CSI>": ("\u009b", "\\u009b"),  # the one-character CSI, in UTF-8
    "<CR>": ("\r", "\\x0d"),
    "<RAW9B>": (b"\x9b", b"\\x9b"),  # a lone byte that is no UTF-8
}


def expand(template, terminal):
    data = template.encode("utf-8")
    for marker, forms in MARKERS.items():
        form = forms[1 if terminal else 0]
        data = data.replace(marker.encode(), form if isinstance(form, bytes) else
                            form.encode("utf-8"))
    return data


def server_text(template):
    return expand(template, terminal=False)


TAINTED = dict(REQUIREMENT, payTo="0xPAYEE<TITLE>", productId="p<CSI>2J", resource="/r",
               nonce="n<CR>")
# JSON escapes the controls ("\u001b"); the decoder turns them back into the raw bytes.
OFFER_BODY = json.dumps({"accepts": [{k: server_text(v).decode() for k, v in
                                      TAINTED.items()}]})
REPORT = report(**TAINTED)

# (name, replies, extra arguments, standard output, standard error, exit status); the texts are
# templates for both streams, with {url} for the fixture's URL.
CASES = [
    ("report and instructions", [json_reply(402, OFFER_BODY)], [],
     REPORT + instructions(**TAINTED), "", 0),
    ("a refused body printed raw",
     [json_reply(402, OFFER_BODY), Reply(403, server_text("denied<CLEAR><CR>\n"))],
     ["-tx-hash", "0xT"],
     REPORT + announcement("0xT") + not_accepted(403) + "denied<CLEAR><CR>\n\n",
     retry_refused(403), 1),
    ("a body quoted in the error line", [Reply(500, server_text("busy<CLIP><CSI>31m<RAW9B>\t!"))],
     [], "", unexpected_status(500, "{url}") + "busy<CLIP><CSI>31m<RAW9B>\t!\n", 1),
    ("a JSON result", [json_reply(200, server_text('{"t":"a<CSI>b\\u001b"}'))], [],
     FREE + '{\n  "t": "a<CSI>b\\u001b"\n}\n', "", 0),
]


def read_all(fd, into, key):
    data = b""
    while True:
        try:
            piece = os.read(fd, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not piece:
            break
        data += piece
    os.close(fd)
    into[key] = data


def run_on_terminals(args, stdout_tty=True, stderr_tty=True):
    """Runs the client with the chosen streams on pseudo-terminals in raw mode, the others on
    pipes; returns (stdout, stderr, exit status)."""
    streams, ours, readers, got = {}, [], [], {}
    for key, wanted in (("out", stdout_tty), ("err", stderr_tty)):
        if wanted:
            master, slave = os.openpty()
            tty.setraw(slave)
            streams[key] = slave
            ours.append(slave)
            readers.append(threading.Thread(target=read_all, args=(master, got, key)))
        else:
            streams[key] = subprocess.PIPE
    proc = subprocess.Popen([client_binary(), *args], env=client_env(),
                            stdin=subprocess.DEVNULL, stdout=streams["out"], stderr=streams["err"])
    for fd in ours:
        os.close(fd)
    for t in readers:
        t.start()
    piped_out, piped_err = proc.communicate(timeout=CLIENT_TIMEOUT)
    for t in readers:
        t.join(timeout=CLIENT_TIMEOUT)
    return got.get("out", piped_out), got.get("err", piped_err), proc.returncode


class TerminalSafety(unittest.TestCase):
    def check(self, runner, terminal_out, terminal_err):
        for name, replies, extra, out, err, code in CASES:
            with self.subTest(name), FixtureServer(replies=replies) as server:
                got = runner(["-url", server.url(), *extra])
                url = server.url()
                self.assertEqual(got, (expand(out.replace("{url}", url), terminal_out),
                                       expand(err.replace("{url}", url), terminal_err), code))
                self.assertEqual(server.errors, [])

    def test_a_pipe_gets_every_byte_as_received(self):
        self.check(run_client, False, False)

    def test_a_terminal_is_shown_controls_escaped(self):
        self.check(run_on_terminals, True, True)

    def test_each_stream_is_judged_by_itself(self):
        self.check(lambda args: run_on_terminals(args, stdout_tty=False), False, True)
        self.check(lambda args: run_on_terminals(args, stderr_tty=False), True, False)


if __name__ == "__main__":
    unittest.main()
