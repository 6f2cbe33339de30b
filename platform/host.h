// The host layer: the few file and process services that Brindlex and tavorn use, with DOS
// semantics on every host. Nothing above this layer touches a file or the process directly.
//
// Errors come back as std::error_code: either a generic errno condition (generic_category, so
// that code above can compare with std::errc on every host) or one of the HostErrc values below
// for the DOS conditions a POSIX host has no errno for. ec.message() is the system's description
// of the failure, as tavorn prints it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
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
// or a : other than a drive letter's, deviceUnavailable for a drive letter that names no drive
// of this host, pathNotFound for a missing folder or a component that is not a folder, and the
// host's error otherwise.
std::error_code resolveDirectory(std::string_view dosFolder, Directory& out);

// A whole DOS path: the folder part through resolveDirectory, the last component found without
// regard to case as well (exact case first); when it exists in no case, the name as spelled,
// so that a file created through it gets that name. Links are followed: the path is the caller's.
std::error_code resolvePath(std::string_view dosPath, std::string& hostPath);

// ---- files ---------------------------------------------------------------------------------

enum class OpenMode {
    readDenyWrite,    // existing file, reading only; where the host has sharing modes, others may not write it
    readWriteCreate,  // reading and writing; created if missing, never emptied; shared deny-none
};

class Folder;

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

    static constexpr std::intptr_t invalid = -1;

private:
    friend struct FileHandles;
    std::intptr_t handle_ = invalid;
};

// Opens or creates a file by its host path (links followed). Opening an existing read-only file
// (owner-write bit clear) for writing fails with permission_denied, whoever runs the program, and
// so does a folder. A file briefly in use is waited for (busy_retry.h).
std::error_code openFile(const std::string& hostPath, OpenMode mode, File& out);

// Reads up to buffer.size() bytes at the current position; `got` < size only at the end of the
// file. Retries interrupted and partial reads.
std::error_code readFile(File& f, std::span<char> buffer, std::size_t& got);

// Writes all bytes at the current position, or at `offset` (the position is then unspecified).
std::error_code writeFile(File& f, std::string_view bytes);
std::error_code writeFileAt(File& f, std::uint64_t offset, std::string_view bytes);

// Moves the current position to `offset` from the start.
std::error_code seekFile(File& f, std::uint64_t offset);

// Closes the file and reports the host's verdict on it (a close can be where a write fails).
std::error_code closeFile(File& f);

// ---- the packet folder -----------------------------------------------------------------------
//
// A folder whose content is not trusted (it may hold what a caller uploaded). It is opened once;
// the names asked about are resolved against one listing taken then, kept up to date with what
// the program itself creates and deletes, and every operation on an entry is made relative to
// the opened folder. Inside it no link is ever followed and only regular files are opened, and
// no open can block. Names are single components, found without regard to case. An open, create
// or delete that meets a file briefly in use is tried again on the same entry, each try judged
// as the first; the waits of a whole run are bounded (busy_retry.h).
//
// What the listing keeps is bounded by the names asked about, never by what the folder holds:
// the case variants of the single names are kept; of the names that a wildcard pattern matches,
// the spellings are only marked in a table of fixed size, looked up by the host when such a name
// is asked about, and the ordinary files are counted, and deleted by a second reading.

// What an entry of the folder is.
enum class EntryKind {
    regular,  // a regular file
    link,     // a symbolic link or other reparse point, dangling or not; never followed
    folder,
    special,  // FIFO, socket, device
};

struct FolderEntry {
    std::string name;         // the host's spelling
    EntryKind kind = EntryKind::special;
    bool readOnly = false;    // the DOS read-only attribute (owner-write bit clear)
    bool hidden = false;      // a name that begins with a dot; on Windows the hidden or system attribute
};

// How an output file is opened.
enum class OutputMode {
    replace,  // emptied, or created
    keep,     // kept as it is, or created
};

// The names a run asks its packet folder about, fixed when the folder is opened.
struct FolderNames {
    // Single names (asked about one by one: openInput, openOutput, checkOutput, removeFile,
    // removeOrdinary) and wildcard patterns holding * or ? (asked about as a whole: findFirst,
    // removeMatching).
    std::span<const std::string_view> patterns;
    // Which of the names that the wildcard patterns match may also be asked about one by one,
    // told by the name in any case (build mode: the index files' names); none when null. Asked
    // only where such a name is made a FolderName. Such a name holds at most twelve letters.
    bool (*oneByOne)(std::string_view name) = nullptr;
};

// Asking a folder about a name or pattern it was not opened for, or asking a folder that is not
// open (moved from): an error of the program itself, never an answer about the folder.
class UnlistedName : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A name or pattern of an open packet folder, resolved once by nameIn: a place in the folder's
// table of names, valid for that folder only. Every call below takes one.
class FolderName {
private:
    friend struct FolderAccess;
    FolderName(std::uint32_t folder, std::uint32_t at) noexcept : folder_(folder), at_(at) {}
    std::uint32_t folder_;  // the folder's number among those the run opened
    std::uint32_t at_;
};

// An open packet folder. Move-only; the destructor closes it. What it holds is the layer's own.
class Folder {
public:
    Folder() noexcept;
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();

    struct State;

private:
    friend struct FolderAccess;
    std::unique_ptr<State> state_;
};

// Opens the folder named by a DOS folder text (resolved as resolveDirectory does; the path to it
// is the caller's own and may pass through links) and lists the entries whose names match one
// of the DOS patterns of `names`; names that match none are never asked about. `names` must
// outlive the folder.
//
// Every function below throws UnlistedName for a folder that is not open; the calls on names
// throw it for a FolderName of another folder.
std::error_code openFolder(std::string_view dosFolder, const FolderNames& names, Folder& out);

// The folder's FolderName for `name`: one of the single names in any case (the spelling as
// asked: the exact spelling is chosen first, and a file created is spelled so), a name of
// `oneByOne` that a wildcard pattern matches, or one of the wildcard patterns as spelled in
// `patterns`. Any other name or pattern throws UnlistedName; the names are never matched again.
FolderName nameIn(const Folder& dir, std::string_view name);

// True when an ordinary file of the folder matches the DOS pattern (* and ?, without regard to
// case): a regular file that is not hidden; read-only files match, links, folders and special
// files do not.
bool findFirst(const Folder& dir, FolderName pattern);

// Opens an input for reading: the ordinary file under `name`, the exact spelling first, else the
// lowest in byte order of its case variants. No ordinary file is no_such_file_or_directory.
std::error_code openInput(Folder& dir, FolderName name, File& out);

// Opens an output for reading and writing. Every link among the name's case variants is removed
// first (the link, never what it leads to). Then the entry under the name (exact spelling first,
// else the lowest in byte order) decides: a folder or special file is permission_denied, and so
// is a read-only file, whoever runs the program; a regular file with other hard links is removed
// and created anew, so that the other names keep their bytes; any other regular file is opened
// in place (emptied for OutputMode::replace). With no entry, the file is created exclusively,
// spelled as `name`.
std::error_code openOutput(Folder& dir, FolderName name, OutputMode mode, File& out);

// Tells from the listing alone, touching nothing, whether openOutput would refuse `name` for what
// lies under it: the same errors for a name that is no single DOS name and for a folder, special
// file or read-only file. What only the host can tell (a full disk, a name taken since the
// listing) is left to openOutput.
std::error_code checkOutput(const Folder& dir, FolderName name);

// Deletes the regular file under `name` (exact spelling first, else the lowest in byte order of
// the regular case variants, hidden ones included): the file that openOutput wrote. A read-only
// one is permission_denied; none is no_such_file_or_directory.
std::error_code removeFile(Folder& dir, FolderName name);

// Deletes the ordinary file under `name`, the one openInput would open, if there is one; with
// none, nothing is done. A read-only one is permission_denied.
std::error_code removeOrdinary(Folder& dir, FolderName name);

// Deletes every ordinary file that matches the pattern; a file already gone is passed over. A
// read-only one among them is permission_denied: the files before the first of them in byte order
// are deleted, the others stay. Any other failure stops the deletion where it comes; the files
// deleted before it stay deleted. The files that are not kept among the entries are deleted while
// the folder is read a second time, each as that reading saw it (a file that has become a link,
// a folder or read-only since is left alone).
std::error_code removeMatching(Folder& dir, FolderName pattern);

}  // namespace platform
