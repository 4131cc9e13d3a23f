"""The documents as a reader meets them: every relative link in the Markdown files resolves to a
file, and an anchor to a heading of it; the manual page is dated with the newest CHANGELOG.md
release and names the project's version, renders without a warning in a C and a UTF-8 locale,
and its example commands read the same in both, so what a reader copies from either works; the
completion fish generates from it offers exactly the options; and the README's version command
prints one line for the binary under test."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import client_binary

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MANUAL = os.path.join(TOP, "man", "tollcaller.1")
FISH_GENERATOR = "/usr/share/fish/tools/create_manpage_completions.py"
TIMEOUT = 60


def markdown_files(top):
    found = [os.path.join(top, name) for name in ("README.md", "CONTRIBUTING.md", "SECURITY.md",
                                                  "CHANGELOG.md", os.path.join("bench", "README.md"))]
    return [f for f in found + sorted(glob.glob(os.path.join(top, "docs", "*.md")))
            if os.path.isfile(f)]


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped,
    blanks as dashes."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"(?ms)^```.*?^```", "", f.read())
    found, seen = set(), {}
    for heading in re.findall(r"(?m)^#{1,6} (.+)$", text):
        base = slug(heading)
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else "%s-%d" % (base, n))
    return found


def broken_links(path, top):
    """(link, why) for each relative link of the file that does not resolve inside top."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"(?ms)^```.*?^```", "", f.read())
    text = re.sub(r"`[^`\n]*`", "", text)
    broken = []
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue  # a URL of another site
        file_part, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
            if file_part else path
        if not resolved.startswith(top + os.sep) and resolved != top:
            broken.append((target, "outside the tree"))
        elif not os.path.exists(resolved):
            broken.append((target, "no such file"))
        elif anchor and (not resolved.endswith(".md") or anchor not in anchors(resolved)):
            broken.append((target, "no such heading"))
    return broken


def newest_release():
    with open(os.path.join(TOP, "CHANGELOG.md"), encoding="utf-8") as f:
        return re.search(r"(?m)^## (\S+) \((\d{4}-\d\d-\d\d)\)$", f.read()).groups()


def project_version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(tollcaller VERSION ([0-9.]+)", f.read()).group(1)


def render(lang):
    env = {"PATH": os.environ.get("PATH", os.defpath), "LANG": lang, "MANWIDTH": "200",
           "MANPAGER": "cat", "PAGER": "cat", "HOME": tempfile.gettempdir()}
    return subprocess.run(["man", "--warnings", "-l", MANUAL], env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)


class Links(unittest.TestCase):
    def test_every_relative_link_and_anchor_resolves(self):
        files = markdown_files(TOP)
        self.assertIn(os.path.join(TOP, "README.md"), files)
        for path in files:
            with self.subTest(os.path.relpath(path, TOP)):
                self.assertEqual(broken_links(path, TOP), [])

    def test_the_checker_sees_a_broken_link_and_anchor(self):
        folder = tempfile.mkdtemp(prefix="tc-links-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "a.md"), "w") as f:
            f.write("# Title\n\n## The `x` part\n\n[ok](#the-x-part) [b](#nope) [c](missing.md)"
                    " [d](a.md#title) [e](https://example.org/x) `[f](skipped.md)`\n")
        self.assertEqual(broken_links(os.path.join(folder, "a.md"), folder),
                         [("#nope", "no such heading"), ("missing.md", "no such file")])


class ManualPage(unittest.TestCase):
    def test_dated_with_the_newest_release(self):
        version, date = newest_release()
        self.assertEqual(version, project_version(), "CHANGELOG.md lacks this version's entry")
        with open(MANUAL, encoding="utf-8") as f:
            title = next(line for line in f if line.startswith(".TH "))
        self.assertEqual(title, '.TH TOLLCALLER 1 %s "tollcaller %s" "User Commands"\n'
                         % (date, version))

    @unittest.skipUnless(shutil.which("man") and shutil.which("groff"), "needs man-db")
    def test_renders_in_c_and_utf8_locales_with_the_same_commands(self):
        shown = {}
        for lang in ("C", "C.UTF-8"):
            got = render(lang)
            self.assertEqual((got.returncode, got.stderr.decode(errors="replace")), (0, ""), lang)
            shown[lang] = got.stdout.decode("utf-8", errors="replace")
            for heading in ("EXIT STATUS", "FILES", "EXAMPLES", "REPORTING BUGS", "SEE ALSO"):
                self.assertRegex(shown[lang], "(?m)^%s$" % heading, lang)
        commands = {lang: [line.strip() for line in text.splitlines()
                           if line.strip().startswith(("$ ", "> "))]
                    for lang, text in shown.items()}
        self.assertGreater(len(commands["C"]), 10)
        self.assertEqual(commands["C"], commands["C.UTF-8"])
        for line in commands["C"]:
            self.assertTrue(line.isascii(), line)
        # The README's script is the page's, character for character.
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            readme = [line.strip() for line in f if line.startswith(">   ")]
        self.assertTrue(readme)
        for line in readme:
            self.assertIn(line, commands["C"])
        # In a UTF-8 locale the headlines show the program's own dash: groff before 1.24 draws
        # an em dash as one U+2014 on a terminal, 1.24 as two.
        for headline in ("200 OK {} resource was free or already paid:",
                         "402 Payment Required {} payment requirements:"):
            self.assertTrue(any(headline.format(dash) in shown["C.UTF-8"]
                                for dash in ("\u2014", "\u2014\u2014")), headline)

    @unittest.skipUnless(os.path.isfile(FISH_GENERATOR) and shutil.which("python3"),
                         "needs fish's completion generator")
    def test_fish_generates_exactly_the_options(self):
        folder = tempfile.mkdtemp(prefix="tc-fishgen-")
        self.addCleanup(shutil.rmtree, folder, True)
        page = os.path.join(folder, "tollcaller.1")
        shutil.copy(MANUAL, page)
        got = subprocess.run(["python3", FISH_GENERATOR, "-d", folder, page],
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stdout)
        with open(os.path.join(folder, "tollcaller.fish"), encoding="utf-8") as f:
            lines = [line for line in f.read().splitlines() if line.startswith("complete ")]
        offered = {tuple(re.findall(r" -[sol] (\S+)", line)): line for line in lines}
        self.assertEqual(set(offered), {("url",), ("tx-hash",), ("from",), ("network",),
                                        ("h", "help")}, lines)
        self.assertIn("URL of the paid endpoint", offered[("url",)])
        self.assertIn("usage text", offered[("h", "help")])


@unittest.skipUnless(shutil.which("strings"), "needs binutils")
class VersionLine(unittest.TestCase):
    def test_readme_version_command_prints_one_line(self):
        with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
            command = next(line.strip() for line in f if line.startswith("strings "))
        binary = os.path.realpath(client_binary())
        with open(binary, "rb") as f:
            if f.read(4) != b"\x7fELF":
                self.skipTest("the client under test is not an ELF file")
        command = command.replace('"$(command -v tollcaller)"', '"$1"')
        got = subprocess.run(["sh", "-c", command, "sh", binary], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stderr)
        line = got.stdout.decode()
        self.assertRegex(line, r"\Atollcaller %s commit ([0-9a-f]{40}|unknown)\n\Z"
                         % re.escape(project_version()))
        # a build of this checkout tells the checkout's commit, read when it was configured
        if binary.startswith(os.path.join(TOP, "build") + os.sep) and shutil.which("git"):
            head = subprocess.run(["git", "-C", TOP, "rev-parse", "HEAD"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  timeout=TIMEOUT)
            if head.returncode == 0:
                self.assertEqual(line.split()[-1], head.stdout.decode().strip())


if __name__ == "__main__":
    unittest.main()
