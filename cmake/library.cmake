# tollcaller_library(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
#
# Declares the one static library of the calling folder src/<folder>. Its headers are included
# as "<folder>/<file>.h", and only through an include root of its own (a folder in the build tree
# that holds nothing but a link named <folder>): a source sees the headers of its own library and
# of the libraries it links, and nothing else. An include of a layer the library does not depend
# on therefore fails to compile, instead of building by accident because every library once
# exported the whole src/ folder.
#
# DEPS are the libraries whose headers this library's own headers include (its users need them
# too); PRIVATE_DEPS are used by its sources only.
function(tollcaller_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tollcaller_library(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  set(root "${PROJECT_BINARY_DIR}/include_roots/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${CMAKE_CURRENT_SOURCE_DIR}" "${root}/${folder}" SYMBOLIC)

  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${root}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} tollcaller_warnings)
endfunction()
