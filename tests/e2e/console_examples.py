"""Runs the examples of a document as shown: each example is a list of steps, a command after
"$ " (continued on lines after "> ", as bash prompts for them) and the text it prints below it
(standard output and error together, as on a terminal). The steps of one example run in one
bash, in order, so a shell function or the exit status of one step is there for the next.

Documents name the development endpoint at its usual address; the tests' servers listen on
ephemeral ports instead, so addresses are swapped both ways: in the commands before they run and
back in the output before it is compared. The single-use nonces and the time a refused
connection took are compared by their form only.
"""

import os
import re
import subprocess
from typing import List, Sequence, Tuple

TIMEOUT = 120

Step = Tuple[str, str]  # command, expected output
Example = Tuple[int, List[Step]]  # first line in the document, steps


def _steps(lines: Sequence[str]) -> List[Step]:
    steps: List[list] = []
    for raw in lines:
        if raw.startswith("$ "):
            steps.append([raw[2:], []])
        elif raw.startswith("> ") and steps and not steps[-1][1]:
            steps[-1][0] += "\n" + raw[2:]
        elif steps:
            steps[-1][1].append(raw)
    return [(command, "\n".join(out)) for command, out in steps]


def from_markdown(text: str) -> List[Example]:
    """The ```console blocks of a Markdown text."""
    return [(text.count("\n", 0, m.start()) + 2, _steps(m.group(1).splitlines()))
            for m in re.finditer(r"^```console\n(.*?)^```$", text, re.M | re.S)]


_ROFF_ESCAPES = [("\\-", "-"), ("\\(em", "\u2014"), ("\\e", "\\")]


def from_roff(text: str) -> List[Example]:
    """The .EX/.EE blocks of a manual page, its escapes undone."""
    examples = []
    for m in re.finditer(r"^\.EX\n(.*?)^\.EE$", text, re.M | re.S):
        body = m.group(1)
        for escaped, plain in _ROFF_ESCAPES:
            body = body.replace(escaped, plain)
        examples.append((text.count("\n", 0, m.start()) + 2, _steps(body.splitlines())))
    return examples


def normalised(text: str) -> str:
    text = re.sub(r"(nonce     : )[0-9a-f]{32}", r"\1<nonce>", text)
    text = re.sub(r'("nonce": ")[0-9a-f]{32}"', r'\1<nonce>"', text)
    text = re.sub(r"after \d+ ms", "after <n> ms", text)
    return text.rstrip()


class Runner:
    """Runs examples with `tollcaller` on PATH standing for `binary` aimed at `default_url`
    (a later -url still wins), in `folder`; `swaps` pairs each address as documented with the
    one it stands for here."""

    def __init__(self, binary: str, default_url: str, swaps: Sequence[Tuple[str, str]],
                 folder: str):
        self.swaps = list(swaps)
        self.folder = folder
        bindir = os.path.join(folder, "bin")
        os.makedirs(bindir, exist_ok=True)
        shim = os.path.join(bindir, "tollcaller")
        with open(shim, "w") as f:
            f.write('#!/bin/sh\nexec "%s" -url "%s" "$@"\n' % (os.path.abspath(binary),
                                                             default_url))
        os.chmod(shim, 0o755)
        self.env = {"PATH": bindir + os.pathsep + os.environ.get("PATH", os.defpath),
                    "HOME": folder, "LC_ALL": "C.UTF-8"}
        for key, value in os.environ.items():
            if key.startswith(("ASAN_", "UBSAN_", "LSAN_")):
                self.env[key] = value

    def _swap(self, text: str, back: bool) -> str:
        for there, here in self.swaps:
            old, new = (here, there) if back else (there, here)
            text = re.sub(re.escape(old) + r"(?!\d)", new, text)
        return text

    def check(self, test, where: str, steps: Sequence[Step]) -> None:
        script = "exec 2>&1\n"
        for number, (command, _) in enumerate(steps):
            # the marker keeps the exit status of the step before, for an "echo $?" step
            script += ("status=$?; printf '\\n@@step %d@@\\n'; (exit $status)\n%s\n"
                       % (number, self._swap(command, back=False)))
        got = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], cwd=self.folder,
                             env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             timeout=TIMEOUT)
        outputs = re.split(r"\n@@step \d+@@\n", got.stdout.decode("utf-8"))[1:]
        test.assertEqual(len(outputs), len(steps), got.stdout)
        for (command, expected), output in zip(steps, outputs):
            test.assertEqual(normalised(self._swap(output, back=True)), normalised(expected),
                             "%s: $ %s" % (where, command))
