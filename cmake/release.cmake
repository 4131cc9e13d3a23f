# TOLLCALLER_STATIC=ON: the release binary. One executable with no shared-library dependency at
# all (the lean libcurl, OpenSSL, nghttp2, c-ares, zlib, the C and C++ runtimes all inside), so
# it runs on any Linux machine of its architecture, even in an empty root folder. Hardened
# (static PIE where the toolchain can, full RELRO, stack protector and clash protection,
# fortified C library calls) and reproducible: no build path, time or random name in the bytes.
# scripts/release drives it.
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
else()
  message(STATUS "the release binary is static, not position-independent")
  set(_tc_static_link -static -no-pie)
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_compile_options(-fcf-protection)
endif()
# The folders a build happens in never reach the binary.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)

function(tollcaller_release_link target)
  # The build id is a hash of the linked bytes, so identical inputs give identical ids.
  target_link_options(${target} PRIVATE ${_tc_static_link} LINKER:-z,relro LINKER:-z,now
                      LINKER:-z,noexecstack LINKER:--build-id=sha1)
  # c-ares and libcrypto name a few C library lookups (services, dlopen) that need NSS modules
  # or shared objects in a static binary; the client never reaches them (ports are numeric,
  # engines are not loaded), and the linker says so once per symbol. Those notes are expected.
endfunction()
