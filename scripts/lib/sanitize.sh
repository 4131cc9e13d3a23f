# The sanitizer stage of scripts/test: the whole suite (unit, end-to-end, package) built with
# the address and undefined-behaviour sanitizers in a build folder of its own, and run clean.
# Sourced after common.sh, not run.

TOLLCALLER_ASAN_BUILD_DIR="${TOLLCALLER_ASAN_BUILD_DIR:-$TOLLCALLER_BUILD_DIR-asan}"

run_sanitized_suite() {
  # Debug: optimised sanitizer builds draw false "may be used uninitialized" warnings from the
  # standard library's headers, and warnings are errors here.
  TOLLCALLER_BUILD_DIR="$TOLLCALLER_ASAN_BUILD_DIR" configure_and_build \
    -DCMAKE_BUILD_TYPE=Debug -DTOLLCALLER_WERROR=ON -DTOLLCALLER_TESTS=ON \
    -DTOLLCALLER_SANITIZE=address,undefined
  note "running the tests under the address and undefined-behaviour sanitizers"
  # The end-to-end harness passes these on to the program it runs.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir "$TOLLCALLER_ASAN_BUILD_DIR" --output-on-failure -j "$TOLLCALLER_JOBS"
}
