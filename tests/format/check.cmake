# Fails when clang-format would change a C or C++ source of the project (run as a ctest with
# -DCLANG_FORMAT=<program> -DROOT=<source folder>). The files are found when the test runs, so
# a new file is held to the style as soon as it exists.
file(GLOB_RECURSE sources
  "${ROOT}/src/*.h" "${ROOT}/src/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp"
  "${ROOT}/fuzz/*.h" "${ROOT}/fuzz/*.cpp"
  "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp" "${ROOT}/bench/*.c"
  "${ROOT}/scripts/*.c")
list(FILTER sources EXCLUDE REGEX "/tests/data/")
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
  RESULT_VARIABLE status ERROR_VARIABLE complaints)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "clang-format would change these lines (run clang-format -i on the files):\n"
                      "${complaints}")
endif()
