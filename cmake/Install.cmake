# Install rules: the two programs, the listing tool, their manual pages, the documents beside
# them and the example files of a board.
#
# On Unix-like hosts the layout is the usual one under CMAKE_INSTALL_PREFIX, as Debian wants it:
#   bin/Brindlex, bin/tavorn, bin/qwklist, bin/brindlex -> Brindlex
#   share/man/man1/Brindlex.1.gz, share/man/man1/brindlex.1.gz -> Brindlex.1.gz,
#   share/man/man1/tavorn.1.gz, share/man/man1/qwklist.1.gz
#   share/doc/brindlex/README.md (without its source-tree parts: cmake/InstalledReadme.cmake),
#   copyright (machine-readable, with the licence), changelog.gz
#   share/doc/brindlex/examples/: the board script qwk-node.sh and a board's example files
#   share/lintian/overrides/brindlex (statically linked programs only)
# On Windows everything lies side by side at the top of the install tree (that is what a sysop
# copies into the BBS folder), as DOS names with CR LF line ends:
#   Brindlex.exe, tavorn.exe, qwklist.exe, README.TXT, LICENSE.TXT, QWKNODE.BAT,
#   BRINDLEX.TXT, TAVORN.TXT and QWKLIST.TXT (the manual pages as plain text),
#   and the example files in the folder EXAMPLES
include(GNUInstallDirs)

set(BRINDLEX_PROGRAMS Brindlex tavorn qwklist)

# A board's example files, as a board writes them (CR LF text) and as a caller sends a reply
# packet: the files a download needs (MESSAGES.TXT, CONTROL.DAT, DOOR.ID), a node's DOOR.SYS, and
# MYBBS.REP, a reply packet holding examples/REPLY.DAT as MYBBS.MSG.
set(BRINDLEX_EXAMPLES CONTROL.DAT DOOR.ID DOOR.SYS MESSAGES.TXT MYBBS.REP)
list(TRANSFORM BRINDLEX_EXAMPLES PREPEND ${PROJECT_SOURCE_DIR}/examples/)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${CMAKE_CURRENT_BINARY_DIR}/install-files)
file(MAKE_DIRECTORY ${staged})

if(WIN32)
  install(TARGETS ${BRINDLEX_PROGRAMS} RUNTIME DESTINATION .)

  # Source file | file in the zip | how it is made (text: CR LF; man: rendered, then CR LF)
  set(windows_files
    "${packaging}/windows/README.TXT|README.TXT|text"
    "${packaging}/windows/QWKNODE.BAT|QWKNODE.BAT|text"
    "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.TXT|text"
    "${PROJECT_SOURCE_DIR}/man/Brindlex.1|BRINDLEX.TXT|man"
    "${PROJECT_SOURCE_DIR}/man/tavorn.1|TAVORN.TXT|man"
    "${PROJECT_SOURCE_DIR}/man/qwklist.1|QWKLIST.TXT|man")
  find_program(BRINDLEX_GROFF groff)
  if(NOT BRINDLEX_GROFF)
    message(FATAL_ERROR "groff renders the manual pages for the Windows package: apt-get install groff-base")
  endif()
  set(windows_outputs)
  foreach(entry ${windows_files})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 source)
    list(GET entry 1 name)
    list(GET entry 2 kind)
    set(groff_arg)
    if(kind STREQUAL "man")
      set(groff_arg -DGROFF=${BRINDLEX_GROFF})
    endif()
    add_custom_command(OUTPUT ${staged}/${name}
      COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${staged}/${name} ${groff_arg}
              -P ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/WindowsText.cmake
      COMMENT "Writing ${name} for the Windows package")
    list(APPEND windows_outputs ${staged}/${name})
  endforeach()
  add_custom_target(windows_documents ALL DEPENDS ${windows_outputs})
  install(FILES ${windows_outputs} DESTINATION .)
  # The examples as they are: their text already has CR LF line ends.
  install(FILES ${BRINDLEX_EXAMPLES} DESTINATION EXAMPLES)
  return()
endif()

install(TARGETS ${BRINDLEX_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages and the changelog are installed compressed with gzip -9n (no name or time in
# the header, so the same sources give the same package).
find_program(BRINDLEX_GZIP gzip REQUIRED)
set(compressed)
foreach(entry "man/Brindlex.1|Brindlex.1.gz" "man/tavorn.1|tavorn.1.gz" "man/qwklist.1|qwklist.1.gz"
              "packaging/debian/changelog|changelog.gz")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 source)
  list(GET entry 1 name)
  add_custom_command(OUTPUT ${staged}/${name}
    COMMAND ${BRINDLEX_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/${source} > ${staged}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${staged}/${name})
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed})

# The installed README names installed paths only: its source-tree parts are left out.
add_custom_command(OUTPUT ${staged}/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${staged}/README.md
          -P ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  COMMENT "Writing the installed README.md")
add_custom_target(installed_readme ALL DEPENDS ${staged}/README.md)

set(man1dir ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/Brindlex.1.gz ${staged}/tavorn.1.gz ${staged}/qwklist.1.gz DESTINATION ${man1dir})
# The licence is in the copyright file, as Debian wants it (no separate LICENSE).
install(FILES ${staged}/README.md ${packaging}/debian/copyright ${staged}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The board script, as it is: a sysop copies it out and makes it executable (Debian keeps
# documentation, examples too, free of executables); and the example files of a board.
install(FILES ${PROJECT_SOURCE_DIR}/examples/qwk-node.sh ${BRINDLEX_EXAMPLES}
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The overrides name the statically linked programs; a dynamically linked build has nothing
# to override (Install.cmake is read after the top-level file has decided on static linking).
if(BRINDLEX_STATIC AND NOT BRINDLEX_SANITIZE AND NOT APPLE)
  install(FILES ${packaging}/debian/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME brindlex)
endif()

# The lower-case names (brindlex, brindlex(1)) are symbolic links, made only where file names
# are case-sensitive by default: on macOS a file brindlex would be the very file Brindlex.
# They are made in the build tree and installed as links (install() copies a symbolic link as a
# link), so DESTDIR and CPack see them like any other file.
if(NOT APPLE)
  file(MAKE_DIRECTORY ${staged}/bin ${staged}/man1)
  file(CREATE_LINK Brindlex ${staged}/bin/brindlex SYMBOLIC)
  file(CREATE_LINK Brindlex.1.gz ${staged}/man1/brindlex.1.gz SYMBOLIC)
  install(FILES ${staged}/bin/brindlex DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${staged}/man1/brindlex.1.gz DESTINATION ${man1dir})
endif()
