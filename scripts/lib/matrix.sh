# shellcheck shell=bash
# The platform stage of scripts/test: the suite again on the newest Debian releases, each inside
# a root (debian_root.sh) that is kept between runs and refreshed on each. Debian 13 (trixie): the
# whole suite built with that release's g++ (unit, end-to-end, package with its lintian,
# completions with its bash, zsh and fish), then the unit and end-to-end tests of a clang build
# on libc++, then the program and every header built by g++ 13 (the compiler of Ubuntu 24.04).
# Debian unstable (sid): the whole suite again with its g++, libcurl and OpenSSL, the newest the
# archive has. The checkout is bound into each root at its own path; each build has a folder of
# its own there (build/<suite>-<name>), apart from the host's. Needs root rights (mmdebstrap,
# chroot, mount). Sourced after common.sh and debian_root.sh, not run.
#
# TOLLCALLER_MATRIX_SUITES (space separated) names the roots to run, by default every one.

TOLLCALLER_MATRIX_SUITES="${TOLLCALLER_MATRIX_SUITES:-trixie sid}"

# matrix_label <suite>: how the notes name the root.
matrix_label() {
  case "$1" in
    trixie) echo "Debian 13" ;;
    sid) echo "Debian unstable" ;;
    *) echo "Debian $1" ;;
  esac
}

# matrix_packages <suite>: what the root needs, one a line: everything the host's suite needs;
# in Debian 13 also clang's C++ library for the libc++ build, and g++ 13.
matrix_packages() {
  printf '%s\n' "${TOLLCALLER_PACKAGES[@]}"
  if [ "$1" = trixie ]; then printf '%s\n' libc++-19-dev libc++abi-19-dev g++-13; fi
}

# matrix_builds <suite>: the builds run inside (see matrix_inside). The release's compiler runs
# the whole suite in every root; the libc++ and g++ 13 builds test the code, not the release, and
# run once.
matrix_builds() {
  if [ "$1" = trixie ]; then echo "gcc clang gcc13"; else echo gcc; fi
}

# The packages whose versions a root's notes name: what the client is built with and tested by.
TOLLCALLER_MATRIX_NAMED=(g++ libcurl4-openssl-dev libssl-dev libnghttp2-dev zlib1g-dev
  libgtest-dev cmake python3 python3-h2 nginx lintian)
# Inside a root, the versions of its last run that passed.
TOLLCALLER_MATRIX_PASSED=/var/lib/tollcaller/passed-versions

# matrix_versions: runs inside the root; "<package> <version>" for each named package, a line each.
matrix_versions() {
  local pkg
  for pkg in "${TOLLCALLER_MATRIX_NAMED[@]}"; do
    printf '%s %s\n' "$pkg" "$(dpkg-query -W -f='${Version}' "$pkg" 2>/dev/null || echo none)"
  done
}

# matrix_what_moved <label>: runs inside the root after a failure. One line naming the packages
# whose versions changed since the root's last passing run, or, with none recorded, every named
# package's version: what to look at first when the archive moved under the project.
matrix_what_moved() {
  local label="$1" now changed
  now="$(matrix_versions)"
  if [ -f "$TOLLCALLER_MATRIX_PASSED" ]; then
    changed="$(printf '%s\n' "$now" | awk 'NR == FNR { was[$1] = $2; next }
      was[$1] != $2 { printf "%s%s %s (was %s)", sep, $1, $2, (was[$1] == "" ? "none" : was[$1]); sep = ", " }' \
      "$TOLLCALLER_MATRIX_PASSED" -)"
    if [ -n "$changed" ]; then
      note "$label: failed; changed in the archive since the last passing run: $changed"
    else
      note "$label: failed with the same packages as the last passing run: a change of the project"
    fi
  else
    note "$label: failed; no passing run recorded in this root, which holds $(printf '%s\n' "$now" | paste -sd, - | sed 's/,/, /g')"
  fi
}

# matrix_compile <name> <dir> <cmake options...> -- <build options...>: runs inside the root.
# Configures and builds in <dir>, the output in its build.log; on a failure, shows the
# compiler's errors.
matrix_compile() {
  local name="$1" dir="$2" configure=() build=()
  shift 2
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  if [ "$#" -gt 0 ]; then shift; build=("$@"); fi
  mkdir -p "$dir"
  note "$TOLLCALLER_MATRIX_LABEL, $name: configuring and building in $dir (output in $dir/build.log)"
  if (cd "$TOLLCALLER_ROOT" && cmake "${configure[@]}" -B "$dir" &&
    cmake --build "$dir" -j "$TOLLCALLER_JOBS" ${build[@]+"${build[@]}"}) >"$dir/build.log" 2>&1; then
    return 0
  fi
  grep -E '^FAILED:|error:|Error' "$dir/build.log" | head -n 40 >&2 || tail -n 40 "$dir/build.log" >&2
  note "$TOLLCALLER_MATRIX_LABEL, $name: the build failed"
  return 1
}

# matrix_build <name> <preset> <ctest options...>: runs inside the root. Configures and builds
# the preset in build/<suite>-<name> and runs its tests; ctest's whole output goes to the
# folder's ctest.log. On a failure, says which tests failed and the lines where they did.
matrix_build() {
  local name="$1" preset="$2" dir log
  shift 2
  dir="$TOLLCALLER_ROOT/build/$TOLLCALLER_MATRIX_SUITE-$name"
  log="$dir/ctest.log"
  matrix_compile "$name" "$dir" --preset "$preset" -DTOLLCALLER_TESTS=ON -- || return 1
  note "$TOLLCALLER_MATRIX_LABEL, $name: running the tests (whole output in $log)"
  if (cd "$dir" && ctest -j "$TOLLCALLER_JOBS" --output-on-failure "$@" >"$log" 2>&1); then
    grep -E '^[0-9]+% tests passed' "$log" | sed "s/^/  $TOLLCALLER_MATRIX_LABEL, $name: /" >&2
    return 0
  fi
  # Each failing module, then the unittest or GoogleTest lines that name what failed and where
  # (a traceback's last frame in a test file, the assertion that broke).
  tail -n 40 "$log" | sed -n '/tests passed/,$p' >&2
  local test
  while read -r test; do
    test="${test#*:}"
    note "$TOLLCALLER_MATRIX_LABEL, $name: $test failed:"
    awk -v t="$test" '
      index($0, "Test #") && index($0, " " t " ") { on = 1; next }
      on && /^ *[0-9]+\/[0-9]+ Test +#/ { on = 0 }
      on && (/^(FAIL|ERROR): / || /^  File ".*test_[a-z0-9_]*\.py", line/ || /Error: / ||
             /^\[  FAILED  \]/ || /Failure$/) { print "  " $0 }' "$log" >&2
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  return 1
}

# matrix_inside <suite> <build...>: what runs inside a root; every build is tried even when one
# fails. gcc: the whole suite with the release's g++; clang: unit and end-to-end tests on libc++;
# gcc13: the program and every header with g++ 13.
matrix_inside() {
  TOLLCALLER_MATRIX_SUITE="$1"
  TOLLCALLER_MATRIX_LABEL="$(matrix_label "$1")"
  shift
  local label="$TOLLCALLER_MATRIX_LABEL" failed=0 start build
  note "$label: $(g++ --version | head -n 1); $(curl-config --version 2>/dev/null ||
    dpkg-query -W -f='libcurl ${Version}' libcurl4-openssl-dev); $(openssl version | cut -d' ' -f1,2); lintian $(dpkg-query -W -f='${Version}' lintian)"
  for build in "$@"; do
    start=$SECONDS
    case "$build" in
      gcc) matrix_build gcc ci || failed=1 ;;
      # Unit and end-to-end only: the package and the release are built with g++.
      clang) matrix_build clang ci-libcxx -LE package || failed=1 ;;
      # g++ 13 differs from 14 in its warnings and its headers' includes, not in what the
      # program does: the program and the header probes are what it has to build.
      gcc13) matrix_compile "g++ 13" "$TOLLCALLER_ROOT/build/$TOLLCALLER_MATRIX_SUITE-gcc13" \
        --preset ci -DCMAKE_CXX_COMPILER=g++-13 -DTOLLCALLER_TESTS=ON -- \
        --target tollcaller tc_header_probes || failed=1 ;;
      *) note "$label: no build named $build"; failed=1 ;;
    esac
    note "$label, $build: $((SECONDS - start))s"
  done
  if [ "$failed" -ne 0 ]; then
    matrix_what_moved "$label"
    return 1
  fi
  mkdir -p "$(dirname "$TOLLCALLER_MATRIX_PASSED")"
  matrix_versions >"$TOLLCALLER_MATRIX_PASSED"
}

# matrix_archive_refused <label> <dir>: after the root could not be made or brought up to date,
# one line with what apt refused (the packages and versions it names), when it said.
matrix_archive_refused() {
  local label="$1" dir="$2" said
  said="$(cat "$dir.refresh.log" "$dir.install.log" 2>/dev/null |
    grep -E '^ [^ ].* : (Pre-)?Depends: |^ [^ ].* : (Breaks|Conflicts): |^E: ' | head -n 4 |
    sed 's/^ *//; s/  */ /g' | paste -sd';' - | sed 's/;/; /g')" || true
  if [ -n "$said" ]; then note "$label: the archive cannot be installed as it is: $said"; fi
}

run_platform_matrix() {
  if [ "$(id -u)" -ne 0 ]; then
    note "the platform stage makes and enters Debian roots: it needs root rights"
    return 1
  fi
  local start=$SECONDS suite label dir lib failed=0 packages
  lib="$TOLLCALLER_ROOT/scripts/lib"
  for suite in $TOLLCALLER_MATRIX_SUITES; do
    label="$(matrix_label "$suite")"
    dir="$TOLLCALLER_ROOTS_DIR/$suite"
    mapfile -t packages < <(matrix_packages "$suite")
    if ! root_ensure "$dir" "$suite" "${packages[@]}"; then
      matrix_archive_refused "$label" "$dir"
      note "platform stage: the $label root could not be made ready"
      failed=1
      continue
    fi
    note "platform stage: the $label root is ready after $((SECONDS - start))s"
    # shellcheck disable=SC2046,SC2016 # the build names are words; $1 is the root's shell's
    TOLLCALLER_ROOT_BINDS="${TOLLCALLER_ROOT_BINDS:-} $TOLLCALLER_ROOT" \
      TOLLCALLER_ROOT_ENV="TOLLCALLER_JOBS=$TOLLCALLER_JOBS" \
      root_run "$dir" bash -c \
      'set -euo pipefail; . "$1/common.sh"; . "$1/debian_root.sh"; . "$1/matrix.sh"; shift; matrix_inside "$@"' \
      bash "$lib" "$suite" $(matrix_builds "$suite") || failed=1
    note "platform stage: $label done after $((SECONDS - start))s"
  done
  if [ "$failed" -ne 0 ]; then
    note "platform stage failed after $((SECONDS - start))s"
    return 1
  fi
  note "platform stage passed in $((SECONDS - start))s"
}
