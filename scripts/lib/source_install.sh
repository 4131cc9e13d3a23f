# shellcheck shell=bash
# The install from source as README.md writes it, checked in a Debian 13 root made fresh for it:
# only the packages of the README's apt-get line are installed, the build and install are the
# README's lines, then every installed program is run (the client against the installed
# development endpoint), and the README's uninstall lines must leave /usr/local as it was. A
# package missing from the line shows as a failed build or a program that cannot start.
# Sourced after common.sh and debian_root.sh, not run.

TOLLCALLER_SOURCE_INSTALL_ROOT="${TOLLCALLER_SOURCE_INSTALL_ROOT:-$TOLLCALLER_ROOTS_DIR/source-install}"

# The packages of the README's `sudo apt-get install build-essential ...` line.
# shellcheck disable=SC2016 # the backquotes are the README's, not the shell's
source_install_packages() {
  tr '\n' ' ' <"$TOLLCALLER_ROOT/README.md" | tr -s ' ' |
    grep -o '`sudo apt-get install build-essential [^`]*`' | head -n 1 |
    sed 's/^`sudo apt-get install //; s/`$//'
}

# What runs inside the root, from the copy of the sources in /src.
source_install_steps() {
  cat <<'STEPS'
set -eu
cd /src
before="$(find /usr/local | LC_ALL=C sort)"
cmake --preset release -DTOLLCALLER_TESTS=OFF >/tmp/configure.log 2>&1 || { cat /tmp/configure.log; exit 1; }
cmake --build --preset release -j "$JOBS" >/tmp/build.log 2>&1 || { tail -n 40 /tmp/build.log; exit 1; }
cmake --install build/release --strip >/tmp/install.log 2>&1 || { cat /tmp/install.log; exit 1; }
# every installed program runs
ran=0
for f in $(cat build/release/install_manifest.txt); do
  [ -x "$f" ] || continue
  case "$f" in
    */bin/tollcaller)
      out="$("$f" -h 2>&1 || true)"
      printf '%s\n' "$out" | grep -q '^Usage of tollcaller:$' || { echo "$f -h: $out"; exit 1; } ;;
    */tollcaller-devserver)
      "$f" --help >/dev/null || { echo "$f --help failed"; exit 1; }
      "$f" --port 18787 --lifetime 60 >/tmp/devserver.log 2>&1 &
      server=$!
      for i in $(seq 1 50); do
        if tollcaller -url http://127.0.0.1:18787/v1/free >/tmp/free.out 2>&1; then break; fi
        sleep 0.2
      done
      head -n 1 /tmp/free.out | grep -q '^200 OK' || { cat /tmp/free.out /tmp/devserver.log; exit 1; }
      kill "$server" 2>/dev/null || true ;;
    *) echo "installed program $f is not run by this check"; exit 1 ;;
  esac
  ran=$((ran + 1))
done
[ "$ran" -eq 2 ] || { echo "expected two installed programs, ran $ran"; exit 1; }
# the README's uninstall lines, without sudo
grep '^sudo xargs' README.md | sed 's/^sudo //' | sh -e
after="$(find /usr/local | LC_ALL=C sort)"
[ "$before" = "$after" ] || { echo "left under /usr/local:"; diff <(echo "$before") <(echo "$after"); exit 1; }
echo "source install: built, ran $ran programs, uninstalled cleanly"
STEPS
}

run_source_install_check() {
  local root="$TOLLCALLER_SOURCE_INSTALL_ROOT" packages
  packages="$(source_install_packages)"
  [ -n "$packages" ] || { note "README.md names no apt-get line for a source build"; return 1; }
  note "source install: a fresh Debian 13 root with only: $packages"
  root_remove "$root"
  TOLLCALLER_ROOT_FOREIGN_ARCHES="" root_ensure "$root" trixie || return 1
  # A root is made with its package lists cleaned away: apt reads them again first.
  # shellcheck disable=SC2086,SC2016  # the README's list, word by word; $@ is the root's shell's
  root_run "$root" sh -c 'apt-get update -q && apt-get install -y -q "$@"' sh $packages \
    >"$root.packages.log" 2>&1 ||
    { tail -n 20 "$root.packages.log" >&2; return 1; }
  mkdir -p "$root/src"
  (cd "$TOLLCALLER_ROOT" && git ls-files -z --cached --others --exclude-standard 2>/dev/null |
    tar --null -T - -cf -) | tar -xf - -C "$root/src"
  source_install_steps >"$root/tmp/steps.sh"
  local status=0
  root_run "$root" env JOBS="$TOLLCALLER_JOBS" bash /tmp/steps.sh >&2 || status=1
  root_remove "$root"
  return "$status"
}
