// The whole run of Brindlex, as main() makes it and as the tests make it again in process.
#pragma once

#include <cstddef>
#include <string_view>

namespace brindlex {

// The run for a DOS command tail (parseTail) and its exit status. `readBlock` is the size of the
// blocks the text input is read in (MESSAGES.TXT in build mode, the scratch file in extract mode);
// 0 takes the mode's own. Every failure ends as its status, after the files it left open have
// been closed with what they hold: a converter failure as its own, running out of memory as 8,
// of string space as 14, anything else as a disk error (57). Asking the packet folder about a
// name it was not opened for (platform::UnlistedName) is an error of the program itself, which
// no status may hide: it leaves the run.
int runConverter(std::string_view commandTail, std::size_t readBlock = 0);

}  // namespace brindlex
