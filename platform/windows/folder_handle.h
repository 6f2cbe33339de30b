// The Windows host's hold on an open packet folder: Windows names a folder's entries by a path, so
// the hold is the folder's full path in its verbatim form (windows/paths.cpp), and what kind of
// volume it lies on.
#pragma once

#include "platform/host_calls.h"

#include <string>

namespace platform::host {

struct FolderHandle {
    std::wstring verbatim;  // ends with a backslash
    // A remote volume, where a delete reported done may not be (windows/listing.cpp).
    bool remote = false;
};

}  // namespace platform::host
