# `cpack` in a build tree makes a Debian package of what the install rules put in place. Its
# Depends line comes from the libraries the binary really links (dpkg-shlibdeps), so it follows
# whatever libcurl, TLS and zlib the build found instead of a list kept by hand.
set(CPACK_PACKAGE_NAME tollcaller)
set(CPACK_PACKAGE_VENDOR "The tollcaller developers")
set(CPACK_PACKAGE_CONTACT "The tollcaller developers <tollcaller@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for paid HTTP endpoints")
# Debian wants the long description in lines of under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "tollcaller fetches one paid HTTP endpoint. A free or already paid resource is\n\
printed as pretty JSON; a 402 Payment Required answer is shown as a report of\n\
the payment the server asks for, and with a transaction hash the client sends\n\
a payment proof and retries once.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "__pycache__")

# A .deb where the Debian tools are there to compute its dependencies; a plain archive elsewhere.
find_program(TOLLCALLER_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TOLLCALLER_DPKG_SHLIBDEPS)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The package ships no shared library, so it has no shlibs file of its own.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# The release package carries the static binary: it needs no library at all, and only
# certificates to verify servers with.
if(TOLLCALLER_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
endif()

include(CPack)
