// The host layer: the few file and process services that Brindlex and tavorn use, with DOS
// semantics on every host. Nothing above this layer touches a file or the process directly.
//
// Errors come back as std::error_code: either a generic errno condition (generic_category, so
// that code above can compare with std::errc on every host) or one of the HostErrc values below
// for the DOS conditions a POSIX host has no errno for. ec.message() is the system's description
// of the failure, as tavorn prints it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

enum class HostErrc {
    pathNotFound = 1,   // a folder of the path does not exist or is not a folder
    badFileName,        // the path holds a character that DOS names cannot hold
    deviceUnavailable,  // the path names a drive that this host does not have
};

const std::error_category& hostCategory() noexcept;
std::error_code make_error_code(HostErrc e) noexcept;

}  // namespace platform

template <>
struct std::is_error_code_enum<platform::HostErrc> : std::true_type {};

namespace platform {

// ---- process -------------------------------------------------------------------------------

// The DOS command tail: on POSIX the arguments after the program name joined with single
// blanks; on Windows the raw command line after the program name.
std::string commandTail(int argc, char** argv);

// ---- paths ---------------------------------------------------------------------------------

// A folder resolved once to its host spelling. `host` ends with the host's separator (or is
// empty for the current folder).
struct Directory {
    std::string host;
};

// Resolves a DOS folder text: `\` and `/` both separate components, empty components are
// ignored, a leading separator starts at the root, and each component is found without regard
// to case (an exact-case match wins). Fails with badFileName for a control character, * ? " < > |
// or a : other than a drive letter's, deviceUnavailable for a drive letter (POSIX), pathNotFound
// for a missing folder or a component that is not a folder, and the host's error otherwise.
std::error_code resolveDirectory(std::string_view dosFolder, Directory& out);

// The host path of `name` in `dir`: an existing entry, exact case first, otherwise one that
// matches without regard to case; when none exists, the name as spelled (so a file created
// through it gets that name).
std::error_code resolveEntry(const Directory& dir, std::string_view name, std::string& hostPath);

// A whole DOS path: the folder part through resolveDirectory, the last component through
// resolveEntry.
std::error_code resolvePath(std::string_view dosPath, std::string& hostPath);

// ---- directory search ----------------------------------------------------------------------

// True when an ordinary file in `dir` matches the DOS pattern (* and ?, without regard to case).
// Ordinary: a regular file whose name does not begin with a dot; read-only files match, folders
// and hidden files do not. Opens nothing. A search that fails is an error, never "not found".
std::error_code findFirst(const Directory& dir, std::string_view pattern, bool& found);

// Deletes every ordinary file in `dir` that matches the pattern, stopping at the first failure
// (a read-only file: permission_denied); files deleted before it stay deleted.
std::error_code removeMatching(const Directory& dir, std::string_view pattern);

// Deletes one file; a read-only file (owner-write bit clear) is refused with permission_denied,
// whoever runs the program.
std::error_code removeFile(const std::string& hostPath);

// ---- files ---------------------------------------------------------------------------------

enum class OpenMode {
    read,             // existing file, reading only
    readDenyWrite,    // as read; where the host has sharing modes, others may not write it
    createTruncate,   // reading and writing; created if missing, emptied if present
    readWriteCreate,  // reading and writing; created if missing, never emptied; shared deny-none
};

// An open host file. Move-only; the destructor closes it and ignores a failure of the close.
class File {
public:
    File() noexcept = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool isOpen() const noexcept { return handle_ != invalid; }
    std::intptr_t nativeHandle() const noexcept { return handle_; }
    void adopt(std::intptr_t handle) noexcept;
    std::intptr_t release() noexcept;

    static constexpr std::intptr_t invalid = -1;

private:
    std::intptr_t handle_ = invalid;
};

// Opens or creates a file. Opening an existing read-only file (owner-write bit clear) for
// writing fails with permission_denied, whoever runs the program. A folder fails with
// permission_denied too, as DOS refuses it.
std::error_code openFile(const std::string& hostPath, OpenMode mode, File& out);

// Reads up to buffer.size() bytes at the current position; `got` < size only at the end of the
// file. Retries interrupted and partial reads.
std::error_code readFile(File& f, std::span<char> buffer, std::size_t& got);

// Writes all bytes at the current position, or at `offset` (the position is then unspecified).
std::error_code writeFile(File& f, std::string_view bytes);
std::error_code writeFileAt(File& f, std::uint64_t offset, std::string_view bytes);

std::error_code seekFile(File& f, std::uint64_t offset);
std::error_code fileSize(File& f, std::uint64_t& size);

// Closes the file and reports the host's verdict on it (a close can be where a write fails).
std::error_code closeFile(File& f);

}  // namespace platform
