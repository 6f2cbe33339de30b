// The file work of tavorn: read DOOR.SYS, write the caller's NodeRecord into the node's slot of
// USERON.BBS.
#pragma once

#include <string>

#include "nodestatus/arguments.h"
#include "nodestatus/door_sys_reader.h"
#include "nodestatus/node_record.h"

namespace nodestatus {

// The record the update writes: the caller of DOOR.SYS (port, rate, name, location) with the
// request's DND flag and status.
NodeRecord callerRecord(const DoorSysFields& fields, const UpdateRequest& request);

// Does the update and returns the exit status: 0 when the record is written, 2 when a file
// cannot be opened, read, written or closed. The two lines that report a failure are appended
// to `messages`, for the standard error stream.
int updateNodeRecord(const UpdateRequest& request, std::string& messages);

}  // namespace nodestatus
