# TOLLCALLER_LEAN_CURL=ON: link a libcurl built for this client only (scripts/lean-curl: Debian's
# curl source with HTTP and HTTPS, OpenSSL, HTTP/2, zlib, IPv6, proxies and c-ares, all else
# off) instead of the system's. It is what the release binary links, and it lets a source build
# succeed where the system's libcurl is too old. Defines CURL::libcurl like find_package(CURL),
# and TOLLCALLER_CURL_NOTE, the line that tells which curl source was used.
#
# TOLLCALLER_LEAN_CURL_PREFIX names a prefix built already; otherwise configuring runs
# scripts/lean-curl, which reuses its cached build when there is one.
# TOLLCALLER_STATIC_DEPS=ON takes OpenSSL, nghttp2, c-ares and zlib as static libraries too.
set(TOLLCALLER_LEAN_CURL_PREFIX "" CACHE PATH "Prefix of a lean libcurl built by scripts/lean-curl")
option(TOLLCALLER_STATIC_DEPS "Link OpenSSL, nghttp2, c-ares and zlib statically" OFF)

if(NOT TOLLCALLER_LEAN_CURL_PREFIX)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(_tc_arch arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(_tc_arch amd64)
  else()
    message(FATAL_ERROR "lean libcurl: no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/lean-curl --arch ${_tc_arch}
    OUTPUT_VARIABLE _tc_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _tc_rc)
  if(NOT _tc_rc EQUAL 0 OR NOT EXISTS "${_tc_prefix}/lib/libcurl.a")
    message(FATAL_ERROR "lean libcurl: scripts/lean-curl failed (${_tc_rc})")
  endif()
  set(TOLLCALLER_LEAN_CURL_PREFIX "${_tc_prefix}" CACHE PATH
      "Prefix of a lean libcurl built by scripts/lean-curl" FORCE)
endif()
file(STRINGS "${TOLLCALLER_LEAN_CURL_PREFIX}/VERSION" TOLLCALLER_CURL_NOTE LIMIT_COUNT 1)
message(STATUS "lean libcurl: ${TOLLCALLER_CURL_NOTE} from ${TOLLCALLER_LEAN_CURL_PREFIX}")

# find_library prefers the shared library; these names ask for the archive.
function(_tc_dep var)
  if(TOLLCALLER_STATIC_DEPS)
    list(TRANSFORM ARGN REPLACE "^(.+)$" "lib\\1.a" OUTPUT_VARIABLE names)
  else()
    set(names ${ARGN})
  endif()
  find_library(${var} NAMES ${names} REQUIRED)
endfunction()
_tc_dep(TOLLCALLER_LIB_NGHTTP2 nghttp2)
_tc_dep(TOLLCALLER_LIB_CARES cares)
_tc_dep(TOLLCALLER_LIB_SSL ssl)
_tc_dep(TOLLCALLER_LIB_CRYPTO crypto)
_tc_dep(TOLLCALLER_LIB_Z z)
set(_tc_crypto_deps "${TOLLCALLER_LIB_Z}")
if(TOLLCALLER_STATIC_DEPS)
  # An OpenSSL built with zstd (Debian 13's compresses certificates with it) needs its archive
  # after libcrypto's; the shared library brings its own.
  find_library(TOLLCALLER_LIB_ZSTD NAMES libzstd.a)
  if(TOLLCALLER_LIB_ZSTD)
    list(APPEND _tc_crypto_deps "${TOLLCALLER_LIB_ZSTD}")
  endif()
endif()
find_package(Threads REQUIRED)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${TOLLCALLER_LEAN_CURL_PREFIX}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${TOLLCALLER_LEAN_CURL_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES
    "${TOLLCALLER_LIB_NGHTTP2};${TOLLCALLER_LIB_CARES};${TOLLCALLER_LIB_SSL};${TOLLCALLER_LIB_CRYPTO};${_tc_crypto_deps};Threads::Threads;${CMAKE_DL_LIBS}")

# The same OpenSSL and zlib for the rest of the program.
if(NOT TARGET OpenSSL::SSL)
  add_library(OpenSSL::Crypto UNKNOWN IMPORTED)
  set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_LOCATION "${TOLLCALLER_LIB_CRYPTO}"
                        INTERFACE_LINK_LIBRARIES "${_tc_crypto_deps}")
  add_library(OpenSSL::SSL UNKNOWN IMPORTED)
  set_target_properties(OpenSSL::SSL PROPERTIES IMPORTED_LOCATION "${TOLLCALLER_LIB_SSL}"
                        INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
endif()
set(OpenSSL_FOUND TRUE)
if(NOT TARGET ZLIB::ZLIB)
  add_library(ZLIB::ZLIB UNKNOWN IMPORTED)
  set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION "${TOLLCALLER_LIB_Z}")
endif()
set(ZLIB_FOUND TRUE)
