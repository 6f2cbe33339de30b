// The primitives that each host supplies (posix/, windows/) and that the host-neutral policy of
// the layer (folder.cpp, file.cpp) is written on. Each does one thing, with no rule of its own
// beyond what the host needs to do it safely: the rules live above.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

// Lets the neutral code hand handles to File and Folder.
struct FileHandles {
    static std::intptr_t& of(File& f) noexcept { return f.handle_; }
};

namespace host {
// The host's hold on an open folder, defined by each host (posix/folder_handle.h,
// windows/folder_handle.h); closed when the folder is.
struct FolderHandle;
struct FolderHandleCloser {
    void operator()(FolderHandle* handle) const noexcept;
};
using FolderHold = std::unique_ptr<FolderHandle, FolderHandleCloser>;
}  // namespace host

// What the host calls and the tests may ask of an open folder. A folder that is not open (moved
// from) is UnlistedName.
struct FolderAccess {
    static Folder::State& open(Folder& d);  // a new state, for openFolder
    static Folder::State& state(const Folder& d);
    static const host::FolderHandle& handle(const Folder& d);
    // Its host path, ending with the separator, or empty for the current folder.
    static const std::string& hostPath(const Folder& d);
    // The entries the listing keeps (the case variants of the single names), for the tests.
    static std::vector<std::string> keptNames(const Folder& d);
    // A FolderName's folder and place in that folder's table, and the FolderName of a place.
    static std::uint32_t folderOf(FolderName n) noexcept { return n.folder_; }
    static std::uint32_t place(FolderName n) noexcept { return n.at_; }
    static FolderName name(std::uint32_t folder, std::uint32_t at) noexcept { return FolderName(folder, at); }
};

// DOS's refusal of an entry that is no file to open or delete, or is read-only.
inline std::error_code accessDenied() { return std::make_error_code(std::errc::permission_denied); }

namespace host {

// Whether paths on this host may begin with a drive letter and colon.
bool hasDriveLetters() noexcept;

// Closes a file handle; the result is the host's verdict.
std::error_code closeHandle(std::intptr_t handle) noexcept;

// Waits this many milliseconds (the pause before a file in use is tried again).
void pause(unsigned milliseconds) noexcept;

// What a file opened by its path turned out to be.
struct PathFile {
    bool folder = false;
    bool readOnly = false;  // the DOS read-only attribute
};

// Opens a file by its host path (links followed) as `mode` asks, with the host's sharing mode for
// it; for readWriteCreate, a missing file is created, and an existing one is never emptied.
// Tells what was opened; refuses nothing of its own (a folder may fail with the host's error).
std::error_code openPath(const std::string& hostPath, OpenMode mode, File& out, PathFile& opened);

// Opens the folder that a DOS folder text names and gives its hold and host path; the text is
// checked first, as resolveDirectory checks it (a bad character or drive is its error).
std::error_code openFolderHandle(std::string_view dosFolder, FolderHold& handle, std::string& hostPath);

// Lists the folder: every name except . and .. is offered to `wanted`, and each name wanted is
// handed to `add` with what it is (a link is described as a link, never followed). `add` may
// delete the entry it is handed (removeEntry); an error from it ends the listing with that error.
class EntrySink {
public:
    virtual bool wanted(std::string_view name) = 0;
    virtual std::error_code add(FolderEntry entry) = 0;

protected:
    ~EntrySink() = default;
};
std::error_code listFolder(const Folder& dir, EntrySink& sink);

enum class Creation {
    existing,   // the entry must exist
    exclusive,  // the entry must not exist; it is created
};

// What an opened file turned out to be.
struct OpenedFile {
    bool regular = false;
    bool readOnly = false;  // the DOS read-only attribute
    std::uint64_t links = 1;
};

// Opens an entry of the folder for reading (or reading and writing) without following a link and
// without blocking, and tells what was opened. A link or a folder under the name is not opened:
// the host's failure for it (on POSIX too_many_symbolic_link_levels or is_a_directory).
std::error_code openEntry(const Folder& dir, const std::string& name, bool write, Creation creation, File& out,
                          OpenedFile& opened);

// Deletes an entry of the folder (a link itself, never what it leads to). A folder under the name
// is not deleted: the host's failure for it (on POSIX is_a_directory). Where a delete reported
// done can leave the file standing (deletesMayStand), `lookAgain` makes the host look once more,
// and answer a file still standing as one in use; without it, the caller looks (a reading of the
// folder after a deletion of many files, which costs less than a look-up of each name gone).
std::error_code removeEntry(const Folder& dir, const FolderEntry& entry, bool lookAgain);

// Whether a delete reported done can leave the file standing on this host: on Windows a file
// another program holds stays, delete pending, until it is let go, and Wine on a mount of a share
// drops the failure of the unlink it makes when the server still holds the file.
bool deletesMayStand() noexcept;

// What the folder now holds under exactly `name` (a link described as a link, never followed;
// a case variant of the name is another entry): no_such_file_or_directory when nothing.
std::error_code statEntry(const Folder& dir, const std::string& name, FolderEntry& out);

// Empties an open file.
std::error_code truncateFile(File& f);

}  // namespace host

}  // namespace platform
