# Gives each program of the including folder (converter/, nodestatus/, tools/) its Windows version
# resource, made from packaging/windows/version.rc.in: file and product version, product name
# and description. Elsewhere it does nothing.
#
#   include(${PROJECT_SOURCE_DIR}/cmake/VersionResource.cmake)     after add_executable()
if(NOT WIN32)
  return()
endif()
enable_language(RC)

# Program | the description Explorer shows for it
set(brindlex_version_resources
  "Brindlex|Brindlex QWK mail packet converter"
  "tavorn|tavorn node status updater for USERON.BBS"
  "qwklist|qwklist listing of QWK packets, MESSAGES.TXT and USERON.BBS")

get_directory_property(brindlex_targets BUILDSYSTEM_TARGETS)
foreach(entry ${brindlex_version_resources})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 BRINDLEX_RC_NAME)
  list(GET entry 1 BRINDLEX_RC_DESCRIPTION)
  if(BRINDLEX_RC_NAME IN_LIST brindlex_targets)
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${BRINDLEX_RC_NAME}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
    target_sources(${BRINDLEX_RC_NAME} PRIVATE ${rc})
  endif()
endforeach()
