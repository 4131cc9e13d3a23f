"""Shell completion: each shell loads the file that is installed for it and completes the
options, one dash or two, and completes nothing at all for a value.

Each run happens in a scratch folder holding a single file, so a completion that fell back to
file names would insert that file's name and show up here. CompletionChecks runs the cases for
completion files wherever they are; the install test uses it on the installed ones.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

COMPLETIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                           "completions")
TIMEOUT = 30
BAIT = "bait-file"

# (typed so far, the command line after completion); the empty cases are values and arguments
# after parsing stops, which must complete to nothing.
CASES = [
    ("tollcaller -tx", "tollcaller -tx-hash "),
    ("tollcaller --net", "tollcaller --network "),
    ("tollcaller -url x -f", "tollcaller -url x -from "),
    ("tollcaller -url=x --tx", "tollcaller -url=x --tx-hash "),
    ("tollcaller -url ", "tollcaller -url "),
    ("tollcaller -from=", "tollcaller -from="),
    ("tollcaller -network b", "tollcaller -network b"),
    ("tollcaller -- ", "tollcaller -- "),
]

# Bash: the completion is loaded by the code in $1, the completion function is called as readline
# would call it, and the one candidate (or the common prefix of several) is what readline would
# insert.
BASH_DRIVER = r'''
eval "$1"
line="$2"
COMP_LINE="$line" COMP_POINT=${#line}
read -ra COMP_WORDS <<<"$line"
[ "${line: -1}" = " " ] && COMP_WORDS+=("")
# readline splits at "=" too (COMP_WORDBREAKS)
words=()
for w in "${COMP_WORDS[@]}"; do
  if [[ "$w" == -*=* ]]; then words+=("${w%%=*}" "=" "${w#*=}"); else words+=("$w"); fi
done
[ "${line: -1}" = "=" ] && words=("${words[@]:0:${#words[@]}-1}")
COMP_WORDS=("${words[@]}")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
spec="$(complete -p tollcaller)"
case "$spec" in *"-o default"* | *"-o bashdefault"* | *"-f "* | *"-o filenames"*)
  echo "falls back to file names: $spec"; exit 1 ;;
esac
_tollcaller
printf '%s\n' "${COMPREPLY[@]}"
'''

# zsh: an interactive shell on a pseudo-terminal, with the folder $1 first in its fpath, gets the
# line and a TAB, then a key bound to a widget that prints the edited line. The set-up line is
# written so that its echo holds neither the prompt nor the result marker, which a slow shell
# would otherwise let the waits below match too early.
ZSH_DRIVER = r'''
zmodload zsh/zpty
zpty z zsh -f -i
out=
expect() {
  local line i
  for i in {1..200}; do
    while zpty -r -t z line; do out+=$line; done
    [[ $out == *$~1* ]] && return 0
    sleep 0.05
  done
  return 1
}
# The prompt and the marker are quoted in two pieces, so that the echo of this line matches
# neither (on a slow machine the echo can arrive after the prompt was looked for).
zpty -w z "PS1='READ''Y> '; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; show() { print -r -- \"<<RESULT\"\":\$BUFFER>>\" }; zle -N show; bindkey '^T' show"
expect 'READY> ' || { print -r -- "no prompt: $out"; zpty -d z; exit 1 }
out=
zpty -n -w z "$2"$'\t'
sleep 0.5
zpty -n -w z $'\x14'
expect '<<RESULT:*>>' || { print -r -- "no result: $out"; zpty -d z; exit 1 }
print -r -- "${${out##*<<RESULT:}%%>>*}"
zpty -d z
'''


def common_prefix(words):
    return os.path.commonprefix(words) if words else ""


class CompletionChecks:
    """The cases, for completion files wherever they are; a TestCase mixin. Each shell runs in a
    scratch folder that holds only the bait file, with a scratch home of its own."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tc-complete-")
        self.home = tempfile.mkdtemp(prefix="tc-complete-home-")
        open(os.path.join(self.folder, BAIT), "w").close()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def run_in_folder(self, cmd, env=None):
        full = {"PATH": os.environ.get("PATH", os.defpath), "HOME": self.home,
                "TERM": "dumb", "LC_ALL": "C.UTF-8"}
        full.update(env or {})
        got = subprocess.run(cmd, cwd=self.folder, env=full, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual(got.returncode, 0, got.stdout + got.stderr)
        return got.stdout.decode()

    def check_bash(self, load, env=None):
        """load: bash code that loads the completion."""
        for typed, want in CASES:
            with self.subTest("bash", typed=typed):
                out = self.run_in_folder(["bash", "--norc", "--noprofile", "-c", BASH_DRIVER,
                                          "bash", load, typed], env)
                candidates = out.split()
                word = common_prefix(candidates)
                current = "" if typed.endswith((" ", "=")) else typed.split()[-1].split("=")[-1]
                got = typed[:len(typed) - len(current)] + word if candidates else typed
                if len(candidates) == 1:
                    got += " "
                self.assertEqual(got, want, candidates)

    def check_zsh(self, folder, env=None):
        """folder: where compinit finds _tollcaller."""
        for typed, want in CASES:
            with self.subTest("zsh", typed=typed):
                out = self.run_in_folder(["zsh", "-f", "-c", ZSH_DRIVER, "zsh", folder, typed],
                                         env)
                self.assertEqual(out.rstrip("\n"), want)

    def check_fish(self, cmd, env=None):
        """cmd: fish and its arguments up to the script; the script gets the typed line as
        $argv[1] and loads the completion (or lets fish find it) before completing it."""
        for typed, want in CASES:
            with self.subTest("fish", typed=typed):
                out = self.run_in_folder(cmd + [typed], env)
                candidates = [line.split("\t")[0] for line in out.splitlines()]
                current = "" if typed.endswith(" ") else typed.split()[-1]
                # fish inserts from its best-ranked candidates only: those that begin with the
                # word typed rank above those that merely contain it, which fish 4 lists too
                # ("--tx-hash" for "-tx").
                prefixed = [c for c in candidates if c.startswith(current)]
                if prefixed:
                    candidates = prefixed
                if len(candidates) == 1:
                    got = typed[:len(typed) - len(current)] + candidates[0] + " "
                else:
                    got = typed[:len(typed) - len(current)] + common_prefix(candidates) \
                        if candidates else typed
                self.assertEqual(got, want, candidates)


class Completion(CompletionChecks, unittest.TestCase):
    """The files in the source tree."""

    @unittest.skipUnless(shutil.which("bash"), "needs bash")
    def test_bash(self):
        self.check_bash(". " + shlex.quote(os.path.join(COMPLETIONS, "tollcaller.bash")))

    @unittest.skipUnless(shutil.which("zsh"), "needs zsh")
    def test_zsh(self):
        self.check_zsh(COMPLETIONS)

    @unittest.skipUnless(shutil.which("fish"), "needs fish")
    def test_fish(self):
        self.check_fish(["fish", "--no-config", "-c",
                         'source %s; complete -C"$argv[1]"'
                         % shlex.quote(os.path.join(COMPLETIONS, "tollcaller.fish"))])


if __name__ == "__main__":
    unittest.main()
