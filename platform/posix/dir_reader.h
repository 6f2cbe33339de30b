// Reading the names in a folder, with every failure reported.
#pragma once

#include <dirent.h>
#include <system_error>

namespace platform::posix {

class DirReader {
public:
    DirReader() = default;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;
    ~DirReader();

    // Starts reading the folder open as `folderFd`, which stays open and unread by this reader.
    std::error_code open(int folderFd);

    // The next name (. and .. included), or nullptr at the end; a failing read is an error,
    // never the end.
    std::error_code next(const char*& name);

    std::error_code close();

private:
    DIR* dir_ = nullptr;
};

}  // namespace platform::posix
