# `cpack` in a build tree makes a Debian package of what the install rules put in place (a plain
# archive where the Debian tools are missing). The package is meant to pass lintian: a maintainer
# with a real address, the copyright file and changelog under usr/share/doc, compressed manual
# page, and a Depends line computed from the libraries the binary really links, with the
# versions raised to what the program needs (see cmake/deb_depends.cmake).
#
# Settings for a release or a second variant of the package:
#   TOLLCALLER_MAINTAINER          the Maintainer field, "Name <address>" (cmake/install.cmake)
#   TOLLCALLER_DEB_DEPENDS         a Depends line to use as it is instead of computing one
#   TOLLCALLER_DEB_MINIMUM_VERSIONS  floors for computed dependencies, "regex=version" each
#   TOLLCALLER_DEB_BINARY          the binary whose libraries are looked up (the program)
set(TOLLCALLER_DEB_DEPENDS "" CACHE STRING
    "Depends line of the Debian package; empty: computed from the linked libraries")
# 7.85 brought CURLOPT_PROTOCOLS_STR, which the client sets (it follows redirects itself, so
# libcurl's redirect protocols are never asked for).
set(TOLLCALLER_DEB_MINIMUM_VERSIONS "^libcurl=7.85.0" CACHE STRING
    "Lowest versions of linked library packages, as regex=version items")

set(CPACK_PACKAGE_NAME ${TOLLCALLER_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The tollcaller developers")
set(CPACK_PACKAGE_CONTACT "${TOLLCALLER_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLLCALLER_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for paid HTTP endpoints")
# Debian wants the long description in lines of under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "tollcaller fetches one paid HTTP endpoint. A free or already paid resource is\n\
printed as pretty JSON; a 402 Payment Required answer is shown as a report of\n\
the payment the server asks for, and with a transaction hash the client sends\n\
a payment proof and retries once.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "__pycache__")

# A .deb where the Debian tools are there to compute its dependencies; a plain archive elsewhere.
find_program(TOLLCALLER_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TOLLCALLER_DPKG dpkg)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TOLLCALLER_DPKG_SHLIBDEPS)
  set(CPACK_GENERATOR DEB)
else()
  set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# https URLs are verified against the system trust store, which that package fills.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
# Only the development endpoint, an example, needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS python3)
# Our own computation replaces CPack's, which cannot raise a version above what the library's
# symbols say.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${TOLLCALLER_DEB_DEPENDS}")
# The package ships no shared library, so it has no shlibs file of its own.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debian wants directories 0755 whatever the umask of the machine that builds the package.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Read by cpack itself, once the binary exists: computes Depends unless it was given.
if(NOT DEFINED TOLLCALLER_DEB_BINARY)
  set(TOLLCALLER_DEB_BINARY "$<TARGET_FILE:tollcaller>")
endif()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake CONTENT "\
set(TOLLCALLER_DEB_BINARY \"${TOLLCALLER_DEB_BINARY}\")
set(TOLLCALLER_DEB_MINIMUM_VERSIONS \"${TOLLCALLER_DEB_MINIMUM_VERSIONS}\")
set(TOLLCALLER_DPKG_SHLIBDEPS \"${TOLLCALLER_DPKG_SHLIBDEPS}\")
set(TOLLCALLER_DPKG \"${TOLLCALLER_DPKG}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/deb_depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)

# The release's static package installs the same /usr/bin/tollcaller: one or the other.
set(CPACK_DEBIAN_PACKAGE_CONFLICTS tollcaller-static)
set(CPACK_DEBIAN_PACKAGE_REPLACES tollcaller-static)

# The release package carries the static binary: it needs no library at all, and only
# certificates to verify servers with.
if(TOLLCALLER_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
  # Both install /usr/bin/tollcaller: one or the other, and this one does what the other does.
  set(CPACK_DEBIAN_PACKAGE_CONFLICTS tollcaller)
  set(CPACK_DEBIAN_PACKAGE_REPLACES tollcaller)
  # Versioned, so that a package depending on tollcaller (>= some version) accepts this one.
  set(CPACK_DEBIAN_PACKAGE_PROVIDES "tollcaller (= ${PROJECT_VERSION})")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()
endif()

include(CPack)
