// Directory searches among ordinary files: regular files (symbolic links followed) whose names
// do not begin with a dot, matched by DOS wildcard patterns.
#include "platform/host.h"

#include "platform/dos_pattern.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

enum class Scan { first, all };

// Collects the names of the ordinary files in `dir` that match `pattern`, in folder order;
// with Scan::first it stops at the first one.
std::error_code scanOrdinaryFiles(const Directory& dir, std::string_view pattern, Scan scan,
                                  std::vector<std::string>& names) {
    posix::DirReader reader;
    if (auto ec = reader.open(posix::folderPath(dir))) return ec;
    for (;;) {
        const char* entry = nullptr;
        if (auto ec = reader.next(entry)) return ec;
        if (entry == nullptr) break;
        if (entry[0] == '.' || !matchesDosPattern(pattern, entry)) continue;
        struct ::stat st {};
        if (sys::fstatat(reader.fd(), entry, &st, 0) != 0) {
            // Gone meanwhile, or a link that leads nowhere: no file to find.
            if (errno == ENOENT || errno == ELOOP) continue;
            return posix::lastError();
        }
        if (!S_ISREG(st.st_mode)) continue;
        names.emplace_back(entry);
        if (scan == Scan::first) break;
    }
    return reader.close();
}

}  // namespace

std::error_code findFirst(const Directory& dir, std::string_view pattern, bool& found) {
    found = false;
    std::vector<std::string> names;
    if (auto ec = scanOrdinaryFiles(dir, pattern, Scan::first, names)) return ec;
    found = !names.empty();
    return {};
}

std::error_code removeMatching(const Directory& dir, std::string_view pattern) {
    std::vector<std::string> names;
    if (auto ec = scanOrdinaryFiles(dir, pattern, Scan::all, names)) return ec;
    // Byte order, so that which files are gone when one is refused does not depend on the host.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::error_code ec = removeFile(dir.host + name);
        if (ec && ec != std::errc::no_such_file_or_directory) return ec;
    }
    return {};
}

}  // namespace platform
