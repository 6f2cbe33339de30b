# Writes the README that the packages install: README.md without the parts that hold for the
# source tree only (building, the demo, the source's own paths), so that every path the
# installed copy names is one the package installs.
#
#   cmake -DIN=README.md -DOUT=<file> -P InstalledReadme.cmake
#
# Such a part begins with the comment <!-- source tree --> and ends with <!-- end source tree -->;
# it may be a few words inside a sentence or whole paragraphs. A line left empty by a removed
# part goes with it, so no run of blank lines is left behind.
cmake_minimum_required(VERSION 3.25)
set(open "<!-- source tree -->")
set(close "<!-- end source tree -->")
file(READ ${IN} text)
set(out "")
while(TRUE)
  string(FIND "${text}" "${open}" start)
  if(start EQUAL -1)
    string(APPEND out "${text}")
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${start} before)
  string(SUBSTRING "${text}" ${start} -1 text)
  string(FIND "${text}" "${close}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${IN}: '${open}' without '${close}'")
  endif()
  string(LENGTH "${close}" length)
  math(EXPR end "${end} + ${length}")
  string(SUBSTRING "${text}" ${end} -1 text)
  # A part that filled its lines takes their line ends along.
  if((before STREQUAL "" OR before MATCHES "\n$") AND text MATCHES "^\n")
    string(SUBSTRING "${text}" 1 -1 text)
    if(before MATCHES "\n\n$" AND text MATCHES "^\n")
      string(SUBSTRING "${text}" 1 -1 text)
    endif()
  endif()
  string(APPEND out "${before}")
endwhile()
if(out MATCHES "source tree -->")
  message(FATAL_ERROR "${IN}: '${close}' without '${open}'")
endif()
file(WRITE ${OUT} "${out}")
