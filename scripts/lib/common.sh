# shellcheck shell=bash
# Shared by the scripts in this folder: where things are, and the packages a build needs.
# Sourced, not run.

TOLLCALLER_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# Every build lives in build/<preset>, the folder its preset in CMakePresets.json names; the
# main build of scripts/test is the "ci" preset's.
# shellcheck disable=SC2034 # for the scripts that source this
TOLLCALLER_BUILD_DIR="$TOLLCALLER_ROOT/build/ci"
TOLLCALLER_JOBS="${TOLLCALLER_JOBS:-$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)}"

# What building the client and running the demo need on Debian 12 or Ubuntu.
TOLLCALLER_BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config libcurl4-openssl-dev
  libssl-dev zlib1g-dev python3)
# What the tests need besides: GoogleTest; openssl (certificates) and nginx (a TLS and proxy
# peer); strace (what a plain-http run opens); python3-h2 (HPACK for the raw HTTP/2 server);
# clang with its libFuzzer and sanitizer
# runtimes and llvm's symbolizer for readable sanitizer reports; dpkg-dev, lintian and man-db
# for the package test; bash, zsh, fish and bash-completion for the completion tests; shellcheck
# and util-linux (unshare, flock, findmnt) for the scripts' own checks.
TOLLCALLER_TEST_PACKAGES=(libgtest-dev python3-h2 openssl nginx-light strace clang libclang-rt-dev llvm
  dpkg-dev lintian man-db groff-base bash zsh fish bash-completion shellcheck util-linux)
# ensure_packages installs these unless a script names others.
TOLLCALLER_PACKAGES=("${TOLLCALLER_BUILD_PACKAGES[@]}" "${TOLLCALLER_TEST_PACKAGES[@]}")

note() { printf '==> %s\n' "$*" >&2; }

# ensure_backports_curl: the client needs libcurl 8.14 or newer, which Debian 12 has in Debian's
# own bookworm-backports suite. On Debian 12 adds that suite (from the archive the machine's apt
# already uses) when no source names it, and installs libcurl's headers and curl from it.
ensure_backports_curl() {
  [ "$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")" = bookworm ] || return 0
  local sudo=() targets uri
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  # shellcheck disable=SC2016 # apt's own placeholders, not the shell's
  targets="$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)')"
  if ! printf '%s
' "$targets" | grep -q '^bookworm-backports '; then
    uri="$(printf '%s
' "$targets" | awk '$1 == "bookworm" { print $2; exit }')"
    note "adding Debian's bookworm-backports (${uri:-http://deb.debian.org/debian/}) for libcurl 8"
    printf 'Types: deb
URIs: %s
Suites: bookworm-backports
Components: main
Signed-By: %s
' \
      "${uri:-http://deb.debian.org/debian/}" /usr/share/keyrings/debian-archive-keyring.gpg |
      ${sudo[@]+"${sudo[@]}"} tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
  fi
  if dpkg --compare-versions "$(dpkg-query -W -f='${Version}' libcurl4-openssl-dev 2>/dev/null)" \
    ge 8.14 && dpkg --compare-versions "$(dpkg-query -W -f='${Version}' curl 2>/dev/null)" ge 8.14
  then
    return 0
  fi
  note "installing libcurl4-openssl-dev and curl from bookworm-backports"
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
      --no-install-recommends -t bookworm-backports libcurl4-openssl-dev curl
}

# ensure_packages [package...]: installs those of the packages named (by default
# TOLLCALLER_PACKAGES) that are missing, with apt-get (through sudo when not root). Elsewhere it
# only says what is expected to be there.
ensure_packages() {
  if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
    note "not a Debian-based system: make sure a C++17 compiler, CMake, Ninja, libcurl, OpenSSL,"
    note "zlib, GoogleTest and python3 are installed"
    return 0
  fi
  local wanted=("$@") missing=() pkg
  if [ "${#wanted[@]}" -eq 0 ]; then wanted=("${TOLLCALLER_PACKAGES[@]}"); fi
  case " ${wanted[*]} " in *" libcurl4-openssl-dev "*) ensure_backports_curl || return 1 ;; esac
  for pkg in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      note "missing packages (${missing[*]}) and no sudo to install them; run as root"
      return 1
    fi
    sudo=(sudo)
  fi
  note "installing ${missing[*]}"
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get update -q
  ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

# run_preset <preset> [<extra cmake options...>] [-- <extra build options...>]: configures and
# builds one preset of CMakePresets.json, in its folder build/<preset>.
run_preset() {
  local preset="$1" configure=() build=()
  shift
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  if [ "$#" -gt 0 ]; then shift; build=("$@"); fi
  note "configuring the $preset preset in $TOLLCALLER_ROOT/build/$preset"
  (cd "$TOLLCALLER_ROOT" && cmake --preset "$preset" ${configure[@]+"${configure[@]}"})
  note "building the $preset preset"
  (cd "$TOLLCALLER_ROOT" &&
    cmake --build --preset "$preset" -j "$TOLLCALLER_JOBS" ${build[@]+"${build[@]}"})
}

# check_scripts: shellcheck over every script here (warnings about set -e switched off by a
# caller included), then the failure tests of tests/scripts.
check_scripts() {
  local root="$TOLLCALLER_ROOT"
  shellcheck -x -P SCRIPTDIR -P SCRIPTDIR/lib -o check-set-e-suppressed "$root"/scripts/{demo,lean-curl,release,test} \
    "$root"/scripts/lib/*.sh "$root"/tests/scripts/*.sh "$root/.ci/run" || return 1
  "$root/tests/scripts/failures.sh"
}
