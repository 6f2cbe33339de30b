// The file work of tavorn: read DOOR.SYS, write the caller's NodeRecord into the node's slot of
// USERON.BBS.
#pragma once

#include <string>

#include "nodestatus/arguments.h"

namespace nodestatus {

// Does the update and returns the exit status: 0 when the record is written, 2 when a file
// cannot be opened, read, written or closed. The two lines that report a failure are appended
// to `messages`, for the standard error stream.
int updateNodeRecord(const UpdateRequest& request, std::string& messages);

}  // namespace nodestatus
