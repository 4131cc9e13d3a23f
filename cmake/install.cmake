# What `cmake --install` puts where, under the GNU directories of CMAKE_INSTALL_PREFIX (/usr/local
# unless told otherwise): the program, its manual page, shell completion where each shell looks
# for it, the development endpoint to try the program against, and the copyright and changelog.
# The documentation folder is named after the package, as Debian wants it.
set(CMAKE_INSTALL_DOCDIR "share/doc/${TOLLCALLER_PACKAGE_NAME}" CACHE PATH
    "Documentation folder")
include(GNUInstallDirs)
# The release's static build ships the notices of the libraries it holds in its copyright file,
# which scripts/release writes once the binary is linked.
set(TOLLCALLER_COPYRIGHT_FILE "${PROJECT_SOURCE_DIR}/packaging/copyright" CACHE FILEPATH
    "Copyright file of the package")

# Before anything is installed, the folders the install is about to make are written down in
# install_folders.txt of the build tree, deepest first, for the README's uninstall lines
# (install_manifest.txt lists files only). Folders an earlier install into the same place made,
# and still there, stay on the list.
set(tollcaller_install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    ${CMAKE_INSTALL_DATADIR}/zsh/site-functions ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
    ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d ${CMAKE_INSTALL_DATADIR}/tollcaller)
if(TOLLCALLER_STATIC)
  list(APPEND tollcaller_install_folders ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()
install(CODE "
  set(record \"${PROJECT_BINARY_DIR}/install_folders.txt\")
  set(made)
  set(place \"\$ENV{DESTDIR}|\${CMAKE_INSTALL_PREFIX}\")
  set(earlier_place)
  if(EXISTS \"\${record}.place\")
    file(READ \"\${record}.place\" earlier_place)
  endif()
  if(EXISTS \"\${record}\" AND earlier_place STREQUAL place)
    file(STRINGS \"\${record}\" earlier)
    foreach(dir IN LISTS earlier)
      if(IS_DIRECTORY \"\$ENV{DESTDIR}\${dir}\")
        list(APPEND made \"\${dir}\")
      endif()
    endforeach()
  endif()
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?\$\")
    set(zsh_unused site-functions)
  else()
    set(zsh_unused vendor-completions)
  endif()
  foreach(rel ${tollcaller_install_folders})
    if(rel MATCHES \"/zsh/\${zsh_unused}\$\")
      continue()
    endif()
    # like install_manifest.txt, without DESTDIR
    set(dir \"\${CMAKE_INSTALL_PREFIX}/\${rel}\")
    while(NOT IS_DIRECTORY \"\$ENV{DESTDIR}\${dir}\" AND NOT dir STREQUAL CMAKE_INSTALL_PREFIX)
      list(APPEND made \"\${dir}\")
      get_filename_component(dir \"\${dir}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  # deepest first: a folder is listed before the one that holds it
  set(keyed)
  foreach(dir IN LISTS made)
    string(LENGTH \"\${dir}\" n)
    math(EXPR n \"10000 - \${n}\")
    list(APPEND keyed \"\${n}|\${dir}\")
  endforeach()
  list(SORT keyed)
  set(text \"\")
  foreach(item IN LISTS keyed)
    string(REGEX REPLACE \"^[0-9]+[|]\" \"\" item \"\${item}\")
    string(APPEND text \"\${item}\\n\")
  endforeach()
  file(WRITE \"\${record}\" \"\${text}\")
  file(WRITE \"\${record}.place\" \"\${place}\")
" COMPONENT runtime)

install(TARGETS tollcaller RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

# Manual pages and changelogs go out compressed, as man and the distributions expect; -n leaves
# name and time out of the gzip header, so the same source gives the same bytes.
find_program(TOLLCALLER_GZIP gzip)
function(tollcaller_gzipped source output)
  if(TOLLCALLER_GZIP)
    add_custom_command(OUTPUT ${output}
      COMMAND ${TOLLCALLER_GZIP} -9n -c ${source} > ${output}
      DEPENDS ${source} VERBATIM)
  else()
    configure_file(${source} ${output} COPYONLY)
  endif()
endfunction()
set(tollcaller_man_page ${PROJECT_BINARY_DIR}/man/tollcaller.1)
set(tollcaller_changelog ${PROJECT_BINARY_DIR}/doc/changelog)
if(TOLLCALLER_GZIP)
  string(APPEND tollcaller_man_page .gz)
  string(APPEND tollcaller_changelog .gz)
endif()
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/man ${PROJECT_BINARY_DIR}/doc)
tollcaller_gzipped(${PROJECT_SOURCE_DIR}/man/tollcaller.1 ${tollcaller_man_page})
# The changelog is CHANGELOG.md, in the layout Debian's tools read, signed by the package's
# maintainer.
set(TOLLCALLER_MAINTAINER "The tollcaller developers <tollcaller@example.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.debian
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${PROJECT_BINARY_DIR}/doc/changelog.debian -DSOURCE=${PROJECT_NAME}
          -DVERSION=${PROJECT_VERSION} "-DMAINTAINER=${TOLLCALLER_MAINTAINER}"
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/debian_changelog.cmake
  VERBATIM)
tollcaller_gzipped(${PROJECT_BINARY_DIR}/doc/changelog.debian ${tollcaller_changelog})
add_custom_target(tollcaller_compressed_docs ALL
                  DEPENDS ${tollcaller_man_page} ${tollcaller_changelog})

install(FILES ${tollcaller_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
install(FILES ${TOLLCALLER_COPYRIGHT_FILE} ${tollcaller_changelog}
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

if(TOLLCALLER_STATIC)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tollcaller-static.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tollcaller-static
          COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/completions/tollcaller.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tollcaller
        COMPONENT runtime)
# zsh looks in share/zsh/site-functions of /usr/local (and of any prefix added to its fpath);
# under /usr, Debian's zsh looks in share/zsh/vendor-completions, which is what packages use. The
# prefix is only known when installing (`cmake --install --prefix`, cpack), so the choice is made
# then.
install(CODE "
  if(CMAKE_INSTALL_PREFIX MATCHES \"(^|/)usr/?$\")
    set(tollcaller_zsh_folder vendor-completions)
  else()
    set(tollcaller_zsh_folder site-functions)
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/zsh/\${tollcaller_zsh_folder}\"
       TYPE FILE FILES \"${PROJECT_SOURCE_DIR}/completions/_tollcaller\")
" COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/completions/tollcaller.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT runtime)

# Outside the doc folder, which slim systems leave out, so the examples of the manual page work
# wherever the program is installed.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/devserver/devserver.py
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tollcaller RENAME tollcaller-devserver
        COMPONENT runtime)
