// DOS paths on a POSIX host: components are found without regard to case, an exact-case
// spelling first.
#include "platform/host.h"

#include "platform/ascii.h"
#include "platform/path_text.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

using posix::folderError;
using posix::hostError;

// Finds `name` in the folder `prefix` (a host path ending with "/", or empty for the current
// folder). `spelling` becomes the host's spelling of the entry, or stays empty when the folder
// holds the name in no case. The exact spelling is taken when it exists; otherwise the folder
// is searched, and of several case-insensitive matches the lowest in byte order wins.
std::error_code findEntry(const std::string& prefix, std::string_view name, std::string& spelling) {
    spelling.clear();
    const std::string exact = prefix + std::string(name);
    struct ::stat st {};
    if (sys::fstatat(AT_FDCWD, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        spelling = name;
        return {};
    }
    if (errno != ENOENT) return folderError(errno);

    posix::DirReader reader;
    if (auto ec = reader.open(prefix.empty() ? std::string(".") : prefix)) return ec;
    for (;;) {
        const char* entry = nullptr;
        if (auto ec = reader.next(entry)) return ec;
        if (entry == nullptr) break;
        const std::string_view candidate(entry);
        if (equalsIgnoringCase(candidate, name) && (spelling.empty() || candidate < spelling)) {
            spelling = candidate;
        }
    }
    return reader.close();
}

// Appends the folder `name` to `prefix`, which then ends with "/" again.
std::error_code enterFolder(std::string& prefix, std::string_view name) {
    std::string spelling;
    if (auto ec = findEntry(prefix, name, spelling)) return ec;
    if (spelling.empty()) return HostErrc::pathNotFound;
    const std::string path = prefix + spelling;
    struct ::stat st {};
    if (sys::stat(path.c_str(), &st) != 0) return folderError(errno);
    if (!S_ISDIR(st.st_mode)) return HostErrc::pathNotFound;
    prefix = path + "/";
    return {};
}

std::error_code resolveCheckedDirectory(std::string_view dosFolder, Directory& out) {
    std::string prefix = startsAtRoot(dosFolder) ? "/" : "";
    for (std::string_view component : dosPathComponents(dosFolder)) {
        if (auto ec = enterFolder(prefix, component)) return ec;
    }
    out.host = std::move(prefix);
    return {};
}

std::error_code resolveCheckedEntry(const Directory& dir, std::string_view name, std::string& hostPath) {
    std::string spelling;
    if (!name.empty()) {
        if (auto ec = findEntry(dir.host, name, spelling)) return ec;
    }
    hostPath = dir.host + (spelling.empty() ? std::string(name) : spelling);
    return {};
}

}  // namespace

std::error_code resolveDirectory(std::string_view dosFolder, Directory& out) {
    if (auto ec = checkDosPathText(dosFolder)) return ec;
    return resolveCheckedDirectory(dosFolder, out);
}

std::error_code resolveEntry(const Directory& dir, std::string_view name, std::string& hostPath) {
    if (auto ec = checkDosPathText(name)) return ec;
    for (char c : name) {
        if (isDosSeparator(c)) return HostErrc::badFileName;
    }
    return resolveCheckedEntry(dir, name, hostPath);
}

std::error_code resolvePath(std::string_view dosPath, std::string& hostPath) {
    if (auto ec = checkDosPathText(dosPath)) return ec;
    const std::size_t split = lastComponentStart(dosPath);
    Directory dir;
    if (auto ec = resolveCheckedDirectory(dosPath.substr(0, split), dir)) return ec;
    return resolveCheckedEntry(dir, dosPath.substr(split), hostPath);
}

}  // namespace platform
