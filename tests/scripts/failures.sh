#!/usr/bin/env bash
# Makes each critical step of the build scripts fail on purpose, with stubs on PATH and small
# fixtures rather than real roots, and requires the step to fail with a message naming it:
# a patch that does not apply, a download that apt rejects (a hash that differs), a mount that
# fails, a root that cannot be made, a package that cannot be installed, a root in use by
# another run, a rebuild that differs, and an unmount that fails (the bound folder must
# survive; needs root rights for a private mount namespace, and is skipped without them).
#
#   tests/scripts/failures.sh
# shellcheck disable=SC2016 # the cases are bash code, expanded when they run
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lib="$here/../../scripts/lib"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tollcaller-failures.XXXXXX")" || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0

# expect_failure <name> <text the message must hold> <bash code>: runs the code with the
# scripts' libraries sourced and stubs first on PATH; it must fail and say the text.
expect_failure() {
  local name="$1" text="$2" code="$3" log="$scratch/$1.log" rc=0
  S="$scratch" PATH="$scratch/stubs:$PATH" TOLLCALLER_CACHE_DIR="$scratch/cache" bash -c '
    . "$1/common.sh"; . "$1/debian_root.sh"; . "$1/lean_curl.sh"; cd "$2" || exit 1; eval "$3"' \
    bash "$lib" "$scratch" "$code" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "FAIL: $name: succeeded"; sed 's/^/    /' "$log"; failed=1
  elif ! grep -qF -- "$text" "$log"; then
    echo "FAIL: $name: failed without saying \"$text\""; sed 's/^/    /' "$log"; failed=1
  else
    echo "ok: $name"
  fi
}

# stub <name> <body>: a command first on PATH.
stub() {
  printf '#!/bin/sh\n%s\n' "$2" >"$scratch/stubs/$1" && chmod +x "$scratch/stubs/$1"
}
mkdir -p "$scratch/stubs" "$scratch/cache"

# A curl source whose keylog.c no longer reads the environment as the patch expects; apt's
# source download is replaced by a function that unpacks it.
mkdir -p "$scratch/fixture/curl-8.0.0/lib/vtls" "$scratch/fixture/curl-8.0.0/debian/patches"
: >"$scratch/fixture/curl-8.0.0/debian/patches/series"
printf 'static char *name(void)\n{\n  return getenv("OTHER");\n}\n' \
  >"$scratch/fixture/curl-8.0.0/lib/vtls/keylog.c"
expect_failure patch "the key-log patch failed" '
  lean_curl_apt() { cp -R "$S/fixture/curl-8.0.0" .; }
  mkdir "$S/work1" && lean_curl_compile "$S/work1" 8.0.0-1 amd64 x86_64-linux-gnu'
expect_failure patch-through-build "lean libcurl: the build failed" '
  lean_curl_apt() { cp -R "$S/fixture/curl-8.0.0" .; }
  lean_curl_current_version() { echo 8.0.0-1; }
  prefix="$(lean_curl_build amd64)" || exit 1; echo "built $prefix"'
expect_failure download-hash "fetching the curl 8.0.0-1 source failed" '
  lean_curl_apt() { echo "E: Failed to fetch curl_8.0.0-1.dsc  Hash Sum mismatch"; return 100; }
  mkdir "$S/work2" && lean_curl_compile "$S/work2" 8.0.0-1 amd64 x86_64-linux-gnu'

# Roots: a folder shaped like one, with mount and chroot stubs that record what ran.
mkdir -p "$scratch/root/proc" "$scratch/root/dev" "$scratch/root/etc"
echo trixie >"$scratch/root/.tollcaller-root"
stub mount 'echo "mount: $*: permission denied" >&2; exit 32'
stub chroot 'touch "'"$scratch"'/chroot-ran"'
expect_failure mount "mounting $scratch/root/proc failed" 'root_run "$S/root" true'
if [ -e "$scratch/chroot-ran" ]; then echo "FAIL: mount: the command ran without its mounts"; failed=1; fi
rm -f "$scratch/stubs/mount" "$scratch/stubs/chroot"

stub mmdebstrap 'echo "E: Unable to locate package nosuch" >&2; exit 1'
expect_failure root-make "mmdebstrap failed to make the trixie root" '
  ensure_packages() { :; }; TOLLCALLER_DEBIAN_ARCHIVE=http://archive.invalid/debian
  root_ensure "$S/fresh" trixie nosuch'
expect_failure package "installing packages in the trixie root failed" '
  ensure_packages() { :; }
  root_run() { case "$*" in *"apt-get install"*) echo "E: Unable to locate package nosuch"; return 100 ;; esac; }
  root_ensure "$S/root" trixie nosuch'

exec 9>>"$scratch/busy.lock"
flock 9
expect_failure lock "the root $scratch/busy is in use by another run" 'root_remove "$S/busy"'
exec 9>&-

# A rebuild that differs: the file is named and diffoscope's report written beside the rebuild.
mkdir -p "$scratch/release" "$scratch/rebuild"
printf 'one\n' >"$scratch/release/notes.txt"
printf 'two\n' >"$scratch/rebuild/notes.txt"
if command -v diffoscope >/dev/null 2>&1; then
  expect_failure compare "what differs, by diffoscope: $scratch/rebuild.diffoscope.txt" '
    . "$1/release.sh"; ensure_packages() { :; }; release_compare "$S/release" "$S/rebuild"'
  if ! grep -q 'two' "$scratch/rebuild.diffoscope.txt" 2>/dev/null; then
    echo "FAIL: compare: the report does not show the difference"; failed=1
  fi
else
  echo "skipped: compare (no diffoscope)"
fi

# A bound folder must survive an unmount that fails: nothing is deleted, and the mount that
# stayed is named.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  mkdir -p "$scratch/keep" "$scratch/bound/inside"
  echo precious >"$scratch/keep/file"
  stub umount 'exit 32'
  expect_failure unmount "still mounted under $scratch/bound after unmounting: $scratch/bound/inside" '
    unshare -m --propagation private bash -c "
      mount --bind \"\$S/keep\" \"\$S/bound/inside\" || exit 0
      . \"\$1/common.sh\"; . \"\$1/debian_root.sh\"; root_remove \"\$S/bound\"" bash "$1"'
  if [ "$(cat "$scratch/keep/file" 2>/dev/null)" != precious ]; then
    echo "FAIL: unmount: the bound folder was deleted through the mount"; failed=1
  fi
  rm -f "$scratch/stubs/umount"
else
  echo "skipped: unmount (needs root rights and mount namespaces)"
fi

exit "$failed"
