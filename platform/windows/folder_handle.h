// The Windows host's hold on an open packet folder: Windows names a folder's entries by a path, so
// the hold is the folder's full path in its verbatim form (windows/paths.cpp).
#pragma once

#include "platform/host_calls.h"

#include <string>

namespace platform::host {

struct FolderHandle {
    std::wstring verbatim;  // ends with a backslash
};

}  // namespace platform::host
