# Packages made by CPack from the install rules (cmake/Install.cmake):
#   Linux:   brindlex_<version>_<arch>.deb and brindlex-<version>-Linux-<arch>.tar.gz
#            (`cmake --workflow --preset release`, in build/release)
#   Windows: brindlex-<version>-windows-<arch>.zip with Brindlex.exe, tavorn.exe, qwklist.exe,
#            README.TXT, LICENSE.TXT, QWKNODE.BAT, BRINDLEX.TXT, TAVORN.TXT, QWKLIST.TXT and
#            the folder EXAMPLES
#            (`cmake --workflow --preset windows`, cross-built with MinGW-w64, in build/windows)

set(BRINDLEX_MAINTAINER "The Brindlex developers <maintainers@brindlex.invalid>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME brindlex)
set(CPACK_PACKAGE_VENDOR "The Brindlex developers")
set(CPACK_PACKAGE_CONTACT "${BRINDLEX_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "QWK offline mail converter and node status updater for BBS sysops")
# Lines of the long description are kept short: the Debian control file shows them as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Two small command-line programs for the sysop side of a bulletin-board"
  "system that offers QWK offline mail. Brindlex builds the QWK message file"
  "MESSAGES.DAT and its NNN.NDX index files from the board's MESSAGES.TXT,"
  "and extracts an uploaded reply packet back into MESSAGES.TXT. tavorn"
  "writes the caller on a node, as read from DOOR.SYS, into that node's slot"
  "of the USERON.BBS who's-online file. Both are started by the board's"
  "scripts and report through their exit status.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(brindlex_arch x86_64)
else()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" brindlex_arch)
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "brindlex-${PROJECT_VERSION}-windows-${brindlex_arch}")
else()
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_PACKAGE_FILE_NAME "brindlex-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${brindlex_arch}")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRINDLEX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Statically linked programs need no other package. Otherwise they use the C and C++ run-time
  # libraries only; let dpkg-shlibdeps name their packages and versions where it is available,
  # and name them by hand where it is not.
  find_program(BRINDLEX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BRINDLEX_STATIC AND NOT BRINDLEX_SANITIZE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  elseif(BRINDLEX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

# The same commit gives the same packages: every time in them is the last commit's.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/ReproducibleTimes.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/ReproducibleTimes.cmake)
set(CPACK_BRINDLEX_SOURCE_DIR ${PROJECT_SOURCE_DIR})

include(CPack)
