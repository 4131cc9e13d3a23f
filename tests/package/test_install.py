"""The install from source as README.md writes it: its `cmake --install` line, run as written
(sudo stands for nothing here) into a DESTDIR, puts the program, the manual page and the
completions under usr/local, each completion where its shell looks for that prefix, and the
install manifest that the README's uninstall lines read names every file installed; those lines
then leave no file and no folder the install made. Every installed script's interpreter is in the
README's package list. Each shell then loads its
completion from there. Another prefix, given with --prefix, gets the same files; zsh's goes to
vendor-completions under /usr and to site-functions elsewhere.

TOLLCALLER_BUILD_DIR names the build tree (set by the ctest registration); it stands in for the
README's build/release.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import DevServer, client_env  # noqa: E402
from test_completion import CompletionChecks  # noqa: E402

README = os.path.join(HERE, "..", "..", "README.md")
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"  # the loader, where installed
TIMEOUT = 120
FREE = "200 OK \u2014 resource was free or already paid:\n"
# the record of the folders an install made, which the README's uninstall lines read
FOLDERS = "build/release/install_folders.txt"
MANIFEST = "build/release/install_manifest.txt"


def installed_files(prefix, zsh_folder):
    """What an install puts under prefix (relative to the root)."""
    return {prefix + "/" + f for f in [
        "bin/tollcaller",
        "share/man/man1/tollcaller.1.gz",
        "share/doc/tollcaller/copyright",
        "share/doc/tollcaller/changelog.gz",
        "share/bash-completion/completions/tollcaller",
        "share/zsh/%s/_tollcaller" % zsh_folder,
        "share/fish/vendor_completions.d/tollcaller.fish",
        "share/tollcaller/tollcaller-devserver",
    ]}


def readme_lines(prefix):
    with open(README, encoding="utf-8") as f:
        return [line.strip() for line in f if line.startswith(prefix)]


def readme_packages():
    """The packages of the README's apt-get line for a source build."""
    with open(README, encoding="utf-8") as f:
        text = " ".join(f.read().split())
    found = re.search(r"`sudo apt-get install (build-essential [^`]*)`", text)
    if not found:
        raise AssertionError("README.md should name the source build's packages in one "
                             "`sudo apt-get install build-essential ...` line")
    return found.group(1).split()


def readme_install_line():
    with open(README, encoding="utf-8") as f:
        lines = [line.strip() for line in f if "cmake --install" in line]
    commands = [line for line in lines if line.startswith("sudo cmake --install build/release")]
    if len(commands) != 1:
        raise AssertionError("README.md should hold one `sudo cmake --install build/release` "
                             "line, not %r" % lines)
    return commands[0].split("#")[0].strip()


class Install(CompletionChecks, unittest.TestCase):
    def setUp(self):
        super().setUp()
        build = os.environ.get("TOLLCALLER_BUILD_DIR")
        if not build:
            self.skipTest("set TOLLCALLER_BUILD_DIR to a built tree; ctest does")
        self.work = tempfile.mkdtemp(prefix="tc-install-")
        self.addCleanup(shutil.rmtree, self.work, True)
        # the README's build/release, and a sudo that only runs its command
        os.makedirs(os.path.join(self.work, "build"))
        os.symlink(os.path.abspath(build), os.path.join(self.work, "build", "release"))
        self.manifest = os.path.join(self.work, "build", "release", "install_manifest.txt")
        shims = os.path.join(self.work, "shims")
        os.makedirs(shims)
        with open(os.path.join(shims, "sudo"), "w") as f:
            f.write('#!/bin/sh\nexec "$@"\n')
        os.chmod(os.path.join(shims, "sudo"), 0o755)
        cmake_dir = os.path.dirname(os.environ.get("TOLLCALLER_CMAKE", "cmake"))
        self.path = os.pathsep.join(
            p for p in [shims, cmake_dir, os.environ.get("PATH", os.defpath)] if p)

    def install(self, command):
        """Runs command in the scratch folder with DESTDIR set; returns the root it filled."""
        root = tempfile.mkdtemp(prefix="root-", dir=self.work)
        got = subprocess.run(["bash", "--norc", "--noprofile", "-c", command], cwd=self.work,
                             env={"PATH": self.path, "DESTDIR": root, "HOME": self.work},
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stdout.decode(errors="replace"))
        return root

    def check_files(self, root, prefix, zsh_folder):
        want = installed_files(prefix, zsh_folder)
        found = {"/" + os.path.relpath(os.path.join(d, f), root)
                 for d, _, files in os.walk(root) for f in files}
        self.assertEqual(found, want)
        with open(self.manifest) as f:
            self.assertEqual(set(f.read().split()), want,
                             "the manifest the uninstall line reads")
        self.assertTrue(os.access(root + prefix + "/bin/tollcaller", os.X_OK))

    def test_readme_install(self):
        command = readme_install_line()
        root = self.install(command)
        self.check_files(root, "/usr/local", "site-functions")
        self.check_interpreters(root)

        with DevServer() as dev:
            got = subprocess.run([root + "/usr/local/bin/tollcaller", "-url", dev.url("/v1/free")],
                                 env=client_env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertTrue(got.stdout.decode().startswith(FREE), got.stdout)

        share = root + "/usr/local/share"
        env = {"PATH": root + "/usr/local/bin" + os.pathsep + self.path,
               "XDG_DATA_DIRS": share + os.pathsep + "/usr/share"}
        if shutil.which("zsh"):
            fpath = subprocess.run(["zsh", "-f", "-c", "print -l $fpath"], stdout=subprocess.PIPE,
                                   timeout=TIMEOUT).stdout.decode().split("\n")
            self.assertIn("/usr/local/share/zsh/site-functions", fpath)
            self.check_zsh(share + "/zsh/site-functions", env)
        if shutil.which("bash"):
            if os.path.isfile(BASH_COMPLETION):
                # bash-completion's loader, finding the file under XDG_DATA_DIRS
                self.check_bash(". %s; __load_completion tollcaller" % BASH_COMPLETION, env)
            else:
                installed = share + "/bash-completion/completions/tollcaller"
                self.check_bash(". " + shlex.quote(installed), env)
        if shutil.which("fish"):
            # fish finds the file by itself, in the vendor_completions.d of XDG_DATA_DIRS
            self.check_fish(["fish", "-c", 'complete -C"$argv[1]"'], env)

    def check_interpreters(self, root):
        """Every installed script's interpreter is among the packages the README lists."""
        listed = readme_packages()
        for d, _, files in os.walk(root):
            for name in files:
                with open(os.path.join(d, name), "rb") as f:
                    head = f.readline()
                if head.startswith(b"#!"):
                    words = head[2:].decode().split()
                    program = os.path.basename(words[1] if words[0].endswith("/env") else words[0])
                    self.assertIn(program, listed, "%s needs %s" % (name, program))

    def test_readme_uninstall_leaves_what_was_there(self):
        """The README's two uninstall lines, run on the install's own records (rooted in the
        scratch root, as a real install is in /), leave no file and no folder the install made,
        and keep a folder that was there before."""
        uninstall = readme_lines("sudo xargs")
        self.assertEqual(len(uninstall), 2, uninstall)
        self.assertIn(MANIFEST, uninstall[0])
        self.assertIn(FOLDERS, uninstall[1])
        command = readme_install_line()
        before = {"/usr/local", "/usr/local/bin", "/usr/local/share", "/usr/local/share/man"}
        root = tempfile.mkdtemp(prefix="root-", dir=self.work)
        for d in before:
            os.makedirs(root + d, exist_ok=True)
        got = subprocess.run(["bash", "--norc", "--noprofile", "-c", command], cwd=self.work,
                             env={"PATH": self.path, "DESTDIR": root, "HOME": self.work},
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stdout.decode(errors="replace"))
        rooted = []
        for record in (MANIFEST, FOLDERS):
            with open(os.path.join(self.work, record)) as f:
                paths = f.read().split()
            self.assertTrue(paths, record)
            copy = os.path.join(self.work, os.path.basename(record) + ".rooted")
            with open(copy, "w") as f:
                f.write("".join(root + p + "\n" for p in paths))
            rooted.append((record, copy))
        for line, (record, copy) in zip(uninstall, rooted):
            got = subprocess.run(["bash", "--norc", "--noprofile", "-c",
                                  line.replace(record, shlex.quote(copy))], cwd=self.work,
                                 env={"PATH": self.path, "HOME": self.work},
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=TIMEOUT)
            self.assertEqual(got.returncode, 0, got.stdout.decode(errors="replace"))
        left = {"/" + os.path.relpath(os.path.join(d, n), root)
                for d, dirs, files in os.walk(root) for n in dirs + files}
        self.assertEqual(left, before | {"/usr"})

    def test_other_prefixes(self):
        command = readme_install_line()
        for prefix, zsh_folder in [("/usr", "vendor-completions"),
                                   ("/opt/someone/.local", "site-functions")]:
            with self.subTest(prefix):
                root = self.install("%s --prefix %s" % (command, prefix))
                self.check_files(root, prefix, zsh_folder)


if __name__ == "__main__":
    unittest.main()
