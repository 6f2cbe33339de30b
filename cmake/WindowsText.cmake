# Writes a text file as a Windows sysop reads it: CR LF line ends, plain ASCII.
#
#   cmake -DIN=<source> -DOUT=<file> [-DGROFF=<groff>] -P WindowsText.cmake
#
# With GROFF the source is a manual page, rendered as plain text first (no bold, underline or
# overstriking: Notepad shows control characters as they are).
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o
                  INPUT_FILE ${IN} OUTPUT_VARIABLE text ERROR_VARIABLE errors
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff could not render ${IN} (status ${status}):\n${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
