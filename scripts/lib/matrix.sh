# shellcheck shell=bash
# The platform stage of scripts/test: the suite again on the newest Debian, inside a Debian 13
# root (debian_root.sh) that is kept between runs and refreshed on each: the whole suite built
# with that release's g++ (unit, end-to-end, package with its lintian, completions with its
# bash, zsh and fish), then the unit and end-to-end tests of a clang build on libc++, then the
# program and every header built by g++ 13 (the compiler of Ubuntu 24.04). The checkout is
# bound into the root at its own path; each build has a folder of its own there
# (build/trixie-<name>), apart from the host's. Needs root rights (mmdebstrap,
# chroot, mount). Sourced after common.sh and debian_root.sh, not run.
#
# TOLLCALLER_MATRIX_ROOT names another root folder.

TOLLCALLER_MATRIX_SUITE=trixie
TOLLCALLER_MATRIX_ROOT="${TOLLCALLER_MATRIX_ROOT:-$TOLLCALLER_ROOTS_DIR/$TOLLCALLER_MATRIX_SUITE}"
# Everything the host's suite needs, clang's C++ library for the libc++ build, and g++ 13.
TOLLCALLER_MATRIX_PACKAGES=("${TOLLCALLER_PACKAGES[@]}" libc++-19-dev libc++abi-19-dev g++-13)

# matrix_compile <name> <dir> <cmake options...> -- <build options...>: runs inside the root.
# Configures and builds in <dir>, the output in its build.log; on a failure, shows the
# compiler's errors.
matrix_compile() {
  local name="$1" dir="$2" configure=() build=()
  shift 2
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  if [ "$#" -gt 0 ]; then shift; build=("$@"); fi
  mkdir -p "$dir"
  note "Debian 13, $name: configuring and building in $dir (output in $dir/build.log)"
  if (cd "$TOLLCALLER_ROOT" && cmake "${configure[@]}" -B "$dir" &&
    cmake --build "$dir" -j "$TOLLCALLER_JOBS" ${build[@]+"${build[@]}"}) >"$dir/build.log" 2>&1; then
    return 0
  fi
  grep -E '^FAILED:|error:|Error' "$dir/build.log" | head -n 40 >&2 || tail -n 40 "$dir/build.log" >&2
  note "Debian 13, $name: the build failed"
  return 1
}

# matrix_build <name> <preset> <ctest options...>: runs inside the root. Configures and builds
# the preset in build/trixie-<name> and runs its tests; ctest's whole output goes to the
# folder's ctest.log. On a failure, says which tests failed and the lines where they did.
matrix_build() {
  local name="$1" preset="$2" dir log
  shift 2
  dir="$TOLLCALLER_ROOT/build/trixie-$name"
  log="$dir/ctest.log"
  matrix_compile "$name" "$dir" --preset "$preset" -DTOLLCALLER_TESTS=ON -- || return 1
  note "Debian 13, $name: running the tests (whole output in $log)"
  if (cd "$dir" && ctest -j "$TOLLCALLER_JOBS" --output-on-failure "$@" >"$log" 2>&1); then
    grep -E '^[0-9]+% tests passed' "$log" | sed "s/^/  Debian 13, $name: /" >&2
    return 0
  fi
  # Each failing module, then the unittest or GoogleTest lines that name what failed and where
  # (a traceback's last frame in a test file, the assertion that broke).
  tail -n 40 "$log" | sed -n '/tests passed/,$p' >&2
  local test
  while read -r test; do
    test="${test#*:}"
    note "Debian 13, $name: $test failed:"
    awk -v t="$test" '
      index($0, "Test #") && index($0, " " t " ") { on = 1; next }
      on && /^ *[0-9]+\/[0-9]+ Test +#/ { on = 0 }
      on && (/^(FAIL|ERROR): / || /^  File ".*test_[a-z0-9_]*\.py", line/ || /Error: / ||
             /^\[  FAILED  \]/ || /Failure$/) { print "  " $0 }' "$log" >&2
  done <"$dir/Testing/Temporary/LastTestsFailed.log"
  return 1
}

# matrix_inside: what runs inside the root; every build is tried even when one fails.
matrix_inside() {
  local failed=0 start
  start=$SECONDS
  note "Debian 13: $(g++ --version | head -n 1); $(curl-config --version 2>/dev/null ||
    dpkg-query -W -f='libcurl ${Version}' libcurl4-openssl-dev); lintian $(dpkg-query -W -f='${Version}' lintian)"
  matrix_build gcc ci || failed=1
  note "Debian 13, gcc: $((SECONDS - start))s"
  start=$SECONDS
  # Unit and end-to-end only: the package and the release are built with g++.
  matrix_build clang ci-libcxx -LE package || failed=1
  note "Debian 13, clang on libc++: $((SECONDS - start))s"
  start=$SECONDS
  # g++ 13 differs from 14 in its warnings and its headers' includes, not in what the program
  # does: the program and the header probes are what it has to build.
  matrix_compile "g++ 13" "$TOLLCALLER_ROOT/build/trixie-gcc13" --preset ci \
    -DCMAKE_CXX_COMPILER=g++-13 -DTOLLCALLER_TESTS=ON -- --target tollcaller tc_header_probes ||
    failed=1
  note "Debian 13, g++ 13: $((SECONDS - start))s"
  return "$failed"
}

run_platform_matrix() {
  if [ "$(id -u)" -ne 0 ]; then
    note "the platform stage makes and enters a Debian root: it needs root rights"
    return 1
  fi
  local start=$SECONDS
  root_ensure "$TOLLCALLER_MATRIX_ROOT" "$TOLLCALLER_MATRIX_SUITE" "${TOLLCALLER_MATRIX_PACKAGES[@]}"
  note "platform stage: the Debian 13 root is ready after $((SECONDS - start))s"
  local lib
  lib="$TOLLCALLER_ROOT/scripts/lib"
  # shellcheck disable=SC2016 # expanded by the shell inside the root
  TOLLCALLER_ROOT_BINDS="${TOLLCALLER_ROOT_BINDS:-} $TOLLCALLER_ROOT" \
    TOLLCALLER_ROOT_ENV="TOLLCALLER_JOBS=$TOLLCALLER_JOBS" \
    root_run "$TOLLCALLER_MATRIX_ROOT" bash -c \
    'set -euo pipefail; . "$1/common.sh"; . "$1/debian_root.sh"; . "$1/matrix.sh"; matrix_inside' bash "$lib" || {
    note "platform stage failed after $((SECONDS - start))s"
    return 1
  }
  note "platform stage passed in $((SECONDS - start))s"
}
