// The POSIX host's hold on an open packet folder: its descriptor, every entry named relative to it.
#pragma once

#include "platform/host_calls.h"

namespace platform::host {

struct FolderHandle {
    int fd = -1;
};

}  // namespace platform::host
