# shellcheck shell=bash
# The sanitizer stage of scripts/test: the whole suite (unit, end-to-end, package) built with
# the "sanitize" preset of CMakePresets.json (Debug: optimised sanitizer builds draw false
# "may be used uninitialized" warnings from the standard library's headers) in its folder
# build/sanitize, warnings as errors, and run clean; the preset's test environment sets the
# sanitizers' options, which the end-to-end harness passes on to the program it runs.
# Sourced after common.sh, not run.

run_sanitized_suite() {
  run_preset sanitize -DTOLLCALLER_WERROR=ON
  note "running the tests under the address and undefined-behaviour sanitizers"
  (cd "$TOLLCALLER_ROOT" && ctest --preset sanitize -j "$TOLLCALLER_JOBS")
  run_thread_sanitized_tests
}

# The tests of the parts that hand work between threads, under the thread sanitizer: the "tsan"
# preset builds only them, in build/tsan, and any report fails the test.
run_thread_sanitized_tests() {
  run_preset tsan
  note "running the threaded parts' tests under the thread sanitizer"
  (cd "$TOLLCALLER_ROOT" && ctest --preset tsan -j "$TOLLCALLER_JOBS")
}
