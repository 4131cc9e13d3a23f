# What `cmake --install` puts where: the program and its manual page, under the GNU directories
# (bin/ and share/man/man1/ below CMAKE_INSTALL_PREFIX, /usr/local unless told otherwise).
include(GNUInstallDirs)

if(TARGET tollcaller)
  install(TARGETS tollcaller RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/man/tollcaller.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
