// The entries other than an ordinary file that a caller's upload can put under a name, made one
// way for every suite that builds hostile folders (the platform and converter tests, the fuzz
// targets' starting states). Nothing here depends on GoogleTest.
#pragma once

#include <filesystem>
#include <system_error>

namespace testing_support {

enum class Hostile {
    symlink,     // a symbolic link to `target` (which may be missing, a folder or a device)
    hardLink,    // another name of the file `target`
    fifo,
    socket,      // a bound Unix socket
    deviceNode,  // a character device like /dev/zero: endless to read, swallowing every write
    folder,
};

// Makes the entry `at` of that kind; the system's error when it cannot (a device node takes root,
// a socket's path must be short), else no error.
std::error_code makeEntry(const std::filesystem::path& at, Hostile kind, const std::filesystem::path& target = {});

}  // namespace testing_support
