// DOS paths on a POSIX host: the folders of a path are walked one descriptor at a time, and each
// component is found without regard to case, an exact-case spelling first.
#include "platform/host.h"

#include "platform/ascii.h"
#include "platform/host_calls.h"
#include "platform/posix/folder_handle.h"
#include "platform/path_text.h"
#include "platform/posix/dir_reader.h"
#include "platform/posix/errors.h"
#include "platform/posix/syscalls.h"
#include "platform/spelling.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

using posix::folderError;
using posix::hostError;

// Walking needs only to look up names in a folder, not to read it (O_PATH where Linux has it).
#ifdef O_PATH
constexpr int walkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int walkFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A folder descriptor that closes itself.
class FolderFd {
public:
    FolderFd() = default;
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    ~FolderFd() { reset(-1); }

    int get() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) noexcept {
        if (fd_ >= 0) sys::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Finds `name` in the folder open as `folderFd`. `spelling` becomes the host's spelling of the
// entry that the name stands for (spellingWins), or stays empty when the folder holds the name in
// no case.
std::error_code findEntry(int folderFd, std::string_view name, std::string& spelling) {
    spelling.clear();
    // The exact spelling wins over every other, so when it exists the folder need not be read.
    const std::string exact(name);
    struct ::stat st {};
    if (sys::fstatat(folderFd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        spelling = exact;
        return {};
    }
    if (errno != ENOENT) return folderError(errno);

    posix::DirReader reader;
    if (auto ec = reader.open(folderFd)) return ec;
    for (;;) {
        const char* entry = nullptr;
        if (auto ec = reader.next(entry)) return ec;
        if (entry == nullptr) break;
        const std::string_view candidate(entry);
        if (equalsIgnoringCase(candidate, name) && (spelling.empty() || spellingWins(name, candidate, spelling))) {
            spelling = candidate;
        }
    }
    return reader.close();
}

// Walks a checked DOS folder text from the root or the current folder. The folders on the way
// are the caller's own: links among them are followed.
std::error_code walkFolder(std::string_view dosFolder, FolderFd& folder, std::string& prefix) {
    const bool fromRoot = startsAtRoot(dosFolder);
    prefix.assign(fromRoot ? 1 : 0, '/');
    const int start = sys::open(fromRoot ? "/" : ".", walkFlags);
    if (start < 0) return folderError(errno);
    folder.reset(start);
    for (std::string_view component : dosPathComponents(dosFolder)) {
        std::string spelling;
        if (auto ec = findEntry(folder.get(), component, spelling)) return ec;
        if (spelling.empty()) return HostErrc::pathNotFound;
        const int next = sys::openat(folder.get(), spelling.c_str(), walkFlags);
        if (next < 0) return folderError(errno);
        folder.reset(next);
        prefix += spelling;
        prefix += '/';
    }
    return {};
}

// Checks a DOS path text; on this host a checked text is all `rest`, since a drive letter is refused.
std::error_code checkText(std::string_view text) {
    DosPathText parsed;
    return checkDosPathText(text, parsed);
}

}  // namespace

std::error_code resolveDirectory(std::string_view dosFolder, Directory& out) {
    if (auto ec = checkText(dosFolder)) return ec;
    FolderFd folder;
    std::string prefix;
    if (auto ec = walkFolder(dosFolder, folder, prefix)) return ec;
    out.host = std::move(prefix);
    return {};
}

std::error_code resolvePath(std::string_view dosPath, std::string& hostPath) {
    if (auto ec = checkText(dosPath)) return ec;
    const std::size_t split = lastComponentStart(dosPath);
    FolderFd folder;
    std::string prefix;
    if (auto ec = walkFolder(dosPath.substr(0, split), folder, prefix)) return ec;
    const std::string_view name = dosPath.substr(split);
    std::string spelling;
    if (!name.empty()) {
        if (auto ec = findEntry(folder.get(), name, spelling)) return ec;
    }
    hostPath = prefix + (spelling.empty() ? std::string(name) : spelling);
    return {};
}

namespace host {

bool hasDriveLetters() noexcept { return false; }

std::error_code openFolderHandle(std::string_view dosFolder, FolderHold& handle, std::string& hostPath) {
    if (auto ec = checkText(dosFolder)) return ec;
    FolderFd folder;
    if (auto ec = walkFolder(dosFolder, folder, hostPath)) return ec;
    handle.reset(new FolderHandle{static_cast<int>(folder.release())});
    return {};
}

void FolderHandleCloser::operator()(FolderHandle* handle) const noexcept {
    sys::close(handle->fd);
    delete handle;
}

}  // namespace host

}  // namespace platform
