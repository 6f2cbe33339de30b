# Install rules: the two programs, their manual pages, README and LICENSE.
#
# On Unix-like hosts the layout is the usual one under CMAKE_INSTALL_PREFIX:
#   bin/Brindlex, bin/tavorn, bin/brindlex -> Brindlex
#   share/man/man1/Brindlex.1, share/man/man1/brindlex.1 -> Brindlex.1, share/man/man1/tavorn.1
#   share/doc/brindlex/README.md, share/doc/brindlex/LICENSE
# On Windows the executables and the two documents lie side by side at the top of the install
# tree (that is what a sysop copies into the BBS folder), and the manual pages are left out.
include(GNUInstallDirs)

set(BRINDLEX_PROGRAMS)
foreach(program Brindlex tavorn)
  if(TARGET ${program})
    list(APPEND BRINDLEX_PROGRAMS ${program})
  else()
    message(WARNING "The program ${program} is not part of this build and will not be installed.")
  endif()
endforeach()

if(WIN32)
  set(BRINDLEX_INSTALL_BINDIR .)
  set(BRINDLEX_INSTALL_DOCDIR .)
else()
  set(BRINDLEX_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(BRINDLEX_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()

install(TARGETS ${BRINDLEX_PROGRAMS} RUNTIME DESTINATION ${BRINDLEX_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${BRINDLEX_INSTALL_DOCDIR})

# The lower-case names (brindlex, brindlex(1)) are symbolic links. They are made only where file
# names are case-sensitive by default: on Windows and macOS a file brindlex would be the very
# file Brindlex.
if(NOT WIN32 AND NOT APPLE)
  set(BRINDLEX_MAN1DIR ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/man/Brindlex.1 ${PROJECT_SOURCE_DIR}/man/tavorn.1
          DESTINATION ${BRINDLEX_MAN1DIR})

  # The links are made in the build tree and installed as links (install() copies a symbolic
  # link as a link), so DESTDIR and CPack see them like any other file.
  set(link_dir ${CMAKE_CURRENT_BINARY_DIR}/install-links)
  file(MAKE_DIRECTORY ${link_dir}/bin ${link_dir}/man1)
  file(CREATE_LINK Brindlex ${link_dir}/bin/brindlex SYMBOLIC)
  file(CREATE_LINK Brindlex.1 ${link_dir}/man1/brindlex.1 SYMBOLIC)
  if(TARGET Brindlex)
    install(FILES ${link_dir}/bin/brindlex DESTINATION ${BRINDLEX_INSTALL_BINDIR})
  endif()
  install(FILES ${link_dir}/man1/brindlex.1 DESTINATION ${BRINDLEX_MAN1DIR})
endif()
