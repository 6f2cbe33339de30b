# Run by CPack (CPACK_PROJECT_CONFIG_FILE, once per generator, and CPACK_PRE_BUILD_SCRIPTS,
# after the files are staged): every time in the packages is the time of the last commit, so
# that two builds of one commit give the same .deb, .tar.gz and .zip, bit for bit.
#
# SOURCE_DATE_EPOCH, when set, is taken as it is; otherwise it is the commit time of HEAD of the
# source tree (a tree without git history keeps the files' own times). The DEB generator reads
# SOURCE_DATE_EPOCH itself; for the archive generators the staged files' times are set to it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(BRINDLEX_GIT git)
  if(BRINDLEX_GIT)
    execute_process(COMMAND ${BRINDLEX_GIT} -C "${CPACK_BRINDLEX_SOURCE_DIR}" log -1 --format=%ct
                    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND epoch MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${epoch})
    endif()
  endif()
endif()

if(DEFINED CPACK_TEMPORARY_INSTALL_DIRECTORY AND DEFINED ENV{SOURCE_DATE_EPOCH})
  # Links keep their own time (touch -h), and folders are set after the files they hold.
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  list(APPEND staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  list(SORT staged ORDER DESCENDING)
  foreach(entry ${staged})
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" "${entry}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot set the time of ${entry}")
    endif()
  endforeach()
endif()
