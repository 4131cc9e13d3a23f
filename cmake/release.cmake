# TOLLCALLER_STATIC=ON: the release binary. One executable with no shared-library dependency at
# all (the lean libcurl, OpenSSL, nghttp2, c-ares, zlib, the C and C++ runtimes all inside), so
# it runs on any Linux machine of its architecture, even in an empty root folder. Hardened with
# the flags of every other release build (tollcaller_hardening_flags, cmake/hardening.cmake),
# made a static PIE where the toolchain can, and reproducible: no build path, time or random
# name in the bytes. scripts/release drives it.
if(NOT TOLLCALLER_STATIC)
  function(tollcaller_release_link target)
  endfunction()
  return()
endif()

if(NOT TOLLCALLER_LEAN_CURL OR NOT TOLLCALLER_STATIC_DEPS)  # set together in CMakeLists.txt
  message(FATAL_ERROR "TOLLCALLER_STATIC needs TOLLCALLER_LEAN_CURL=ON and TOLLCALLER_STATIC_DEPS=ON")
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "TOLLCALLER_STATIC builds a Linux executable only")
endif()

# A static PIE relocates itself at every start: some 20 000 pointers in OpenSSL's tables and
# libcurl's, each page written once. That is a measurable part of a short run (bench/README.md);
# OFF trades the address randomisation of the program's own image for it.
option(TOLLCALLER_STATIC_PIE "Make the static binary position-independent where possible" ON)
if(TOLLCALLER_STATIC_PIE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" TOLLCALLER_HAVE_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

if(TOLLCALLER_HAVE_STATIC_PIE)
  # Compiled position-independent by hand: CMake's own switch would also link with -pie, which
  # undoes -static-pie.
  add_compile_options(-fPIE)
  set(_tc_static_link -static-pie)
  # The relocations packed as a bitmap (DT_RELR) where the linker writes it and the C library's
  # start-up reads it: a few kilobytes to read and walk at each start instead of some 500. A
  # program that starts is the proof, since a C library without it would not relocate it. A
  # cross build cannot start what it links: there the link is the test, and the release stage
  # runs the binary under emulation, which is the proof.
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
  set(_tc_relr_probe "static int x; static int* p = &x; int main() { return p == &x ? 0 : 1; }")
  if(CMAKE_CROSSCOMPILING)
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles("${_tc_relr_probe}" TOLLCALLER_HAVE_PACKED_RELOCS)
  else()
    include(CheckCXXSourceRuns)
    check_cxx_source_runs("${_tc_relr_probe}" TOLLCALLER_HAVE_PACKED_RELOCS)
  endif()
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TOLLCALLER_HAVE_PACKED_RELOCS)
    list(APPEND _tc_static_link LINKER:-z,pack-relative-relocs)
  endif()
else()
  message(STATUS "the release binary is static, not position-independent")
  set(_tc_static_link -static -no-pie)
endif()

tollcaller_hardening_flags(_tc_hardening_compile _tc_hardening_link)
add_compile_options(${_tc_hardening_compile})
# The folders a build happens in never reach the binary.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

function(tollcaller_release_link target)
  # The build id is a hash of the linked bytes, so identical inputs give identical ids.
  target_link_options(${target} PRIVATE ${_tc_static_link} ${_tc_hardening_link}
                      LINKER:--build-id=sha1)
  # c-ares and libcrypto name a few C library lookups (services, dlopen) that need NSS modules
  # or shared objects in a static binary; the client never reaches them (ports are numeric,
  # engines are not loaded), and the linker says so once per symbol. Those notes are expected.
endfunction()

# The release notes tell the versions of the libraries inside the binary as the libraries
# themselves report them: this probe links the very archives the binary links, the same way.
# Built on demand only (scripts/release asks for it).
set(_tc_probe_source ${PROJECT_SOURCE_DIR}/scripts/lib/version_probe.c)
set_source_files_properties(${_tc_probe_source} PROPERTIES LANGUAGE CXX)
add_executable(tollcaller_version_probe EXCLUDE_FROM_ALL ${_tc_probe_source})
set_target_properties(tollcaller_version_probe PROPERTIES
  OUTPUT_NAME version-probe RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_link_libraries(tollcaller_version_probe PRIVATE CURL::libcurl)
tollcaller_release_link(tollcaller_version_probe)
