# Run by cpack (through CPACK_PROJECT_CONFIG_FILE) for each package it makes. When no Depends
# line was given, it asks dpkg-shlibdeps which packages hold the libraries the binary links and
# which versions their symbols need, then raises each version to the floor in
# TOLLCALLER_DEB_MINIMUM_VERSIONS where the program needs more than the symbols show (libcurl's
# symbols date back to 7.16, the options the client sets to 7.85). The package names come from
# the build machine, so the line fits Debian 12 and Ubuntu's renamed libraries alike.
if(NOT CPACK_GENERATOR STREQUAL "DEB" OR CPACK_DEBIAN_PACKAGE_DEPENDS
   OR NOT TOLLCALLER_DEB_BINARY OR NOT TOLLCALLER_DPKG_SHLIBDEPS)
  return()
endif()

# dpkg-shlibdeps reads debian/control of the folder it runs in; an empty one will do.
# The folder is the build's own, beside CPackConfig.cmake: cpack in script mode sets neither a
# current binary folder nor, at this point, its top-level one.
get_filename_component(scratch "${CPACK_OUTPUT_CONFIG_FILE}" DIRECTORY)
set(scratch "${scratch}/_CPack_Packages/shlibdeps")
if(NOT CPACK_OUTPUT_CONFIG_FILE)
  message(FATAL_ERROR "cpack set no CPACK_OUTPUT_CONFIG_FILE: no folder for dpkg-shlibdeps")
endif()
file(MAKE_DIRECTORY "${scratch}/debian")
file(TOUCH "${scratch}/debian/control")
execute_process(COMMAND "${TOLLCALLER_DPKG_SHLIBDEPS}" -O "-e${TOLLCALLER_DEB_BINARY}"
                WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE status
                OUTPUT_VARIABLE found ERROR_VARIABLE warnings OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed on ${TOLLCALLER_DEB_BINARY}:\n${warnings}")
endif()
string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")

set(depends)
string(REPLACE "," ";" groups "${found}")
foreach(group IN LISTS groups)
  set(alternatives)
  string(REPLACE "|" ";" items "${group}")
  foreach(item IN LISTS items)
    string(STRIP "${item}" item)
    if(NOT item MATCHES "^([^ (]+)( \\(([<>=]+) ([^)]+)\\))?$")
      message(FATAL_ERROR "unexpected dependency from dpkg-shlibdeps: ${item}")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(op "${CMAKE_MATCH_3}")
    set(version "${CMAKE_MATCH_4}")
    foreach(floor IN LISTS TOLLCALLER_DEB_MINIMUM_VERSIONS)
      string(REGEX MATCH "^(.*)=([^=]+)$" _ "${floor}")
      set(pattern "${CMAKE_MATCH_1}")
      set(minimum "${CMAKE_MATCH_2}")
      if(name MATCHES "${pattern}" AND (op STREQUAL "" OR op STREQUAL ">="))
        set(lower 1)
        if(version)
          execute_process(COMMAND "${TOLLCALLER_DPKG}" --compare-versions "${version}" lt
                                  "${minimum}" RESULT_VARIABLE lower)
          # dpkg answers 0 for "yes"
          if(lower EQUAL 0)
            set(lower 1)
          else()
            set(lower 0)
          endif()
        endif()
        if(lower)
          set(op ">=")
          set(version "${minimum}")
        endif()
      endif()
    endforeach()
    if(version)
      list(APPEND alternatives "${name} (${op} ${version})")
    else()
      list(APPEND alternatives "${name}")
    endif()
  endforeach()
  list(JOIN alternatives " | " alternatives)
  list(APPEND depends "${alternatives}")
endforeach()
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
