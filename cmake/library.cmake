# tollcaller_library(<name> SOURCES <files...> [PUBLIC_HEADERS <files...>]
#                    [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
# Declares the one static library of the calling folder src/<folder>. Its headers are included
# as "<folder>/<file>.h", and only through include roots in the build tree that hold nothing but
# links:
# - its users' root links the PUBLIC_HEADERS and nothing else. A header not listed is internal to
#   the folder: an include of it from another folder fails to compile, as does an include of a
#   folder the library does not depend on (every library once exported the whole src/ folder).
# - its own root links the whole folder, for the library's own sources and for what links
#   <name>_internal: the unit tests of its internal units, the header probes, the benchmarks of
#   its kernels.
# A public header includes only public headers, its own folder's or its DEPS' (its users could
# not compile it otherwise; headers.each_compiles_on_its_own compiles it as they see it). When
# another folder needs an internal header, give it what it needs through a public one, or list
# the header here if it is fit to be the folder's interface.
#
# DEPS are the libraries whose headers this library's public headers include (its users need
# them too); PRIVATE_DEPS are used by its sources and internal headers only.
function(tollcaller_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tollcaller_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)

  # Made afresh at every configure, so that a header taken off the list is gone from it too.
  set(public_root "${PROJECT_BINARY_DIR}/include_roots/public/${folder}")
  file(REMOVE_RECURSE "${public_root}")
  file(MAKE_DIRECTORY "${public_root}/${folder}")
  foreach(header IN LISTS ARG_PUBLIC_HEADERS)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${header}" OR header MATCHES "/")
      message(FATAL_ERROR "tollcaller_library(${name}): no header ${header} in src/${folder}")
    endif()
    file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}/${header}" "${public_root}/${folder}/${header}"
         SYMBOLIC)
  endforeach()
  set(own_root "${PROJECT_BINARY_DIR}/include_roots/internal/${folder}")
  file(MAKE_DIRECTORY "${own_root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${own_root}/${folder}" SYMBOLIC)

  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${own_root}" INTERFACE "${public_root}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} tollcaller_warnings)
  set_target_properties(${name} PROPERTIES TOLLCALLER_PUBLIC_HEADERS "${ARG_PUBLIC_HEADERS}")

  add_library(${name}_internal INTERFACE)
  target_include_directories(${name}_internal INTERFACE "${own_root}")
  target_link_libraries(${name}_internal INTERFACE ${name} ${ARG_PRIVATE_DEPS})
endfunction()
