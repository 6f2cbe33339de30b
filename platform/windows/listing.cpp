// The listing of a packet folder on Windows: every entry of the folder is listed and matched with
// the DOS rules above this layer, so that the result is the same on every host (Windows' own
// matching would also match the short 8.3 names, where *.NDX finds 007.NDX.BAK as 007~1.NDX).
#include "platform/host.h"

#include "platform/host_calls.h"
#include "platform/windows/folder_handle.h"
#include "platform/windows/errors.h"

namespace platform {

namespace {

using windows::lastError;

EntryKind kindOf(DWORD attributes) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::special;
    return EntryKind::regular;
}

class FindHandle {
public:
    FindHandle() = default;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }

    // The first entry that `pattern` (every entry of a folder) finds; `any` is false for a folder
    // without entries.
    std::error_code open(const std::wstring& pattern, WIN32_FIND_DATAW& data, bool& any) {
        handle_ = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        any = handle_ != INVALID_HANDLE_VALUE;
        if (any) return {};
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return {};
        return windows::folderError(err);
    }

    // The next entry; `any` is false at the end. A failing search is an error, never the end.
    std::error_code next(WIN32_FIND_DATAW& data, bool& any) {
        any = ::FindNextFileW(handle_, &data) != 0;
        if (any) return {};
        const DWORD err = ::GetLastError();
        if (err == ERROR_NO_MORE_FILES) return {};
        return windows::hostError(err);
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Whether the entry spelled `name` exactly is still found under `path`. A case variant of the
// name (a Linux folder under Wine may hold several) is another entry.
bool stillStands(const std::wstring& path, const std::wstring& name) {
    FindHandle search;
    WIN32_FIND_DATAW data;
    bool any = false;
    if (search.open(path, data, any) || !any) return false;
    return std::wstring_view(data.cFileName) == name;
}

}  // namespace

namespace host {

std::error_code statEntry(const Folder& dir, const std::string& name, FolderEntry& out) {
    std::wstring wide;
    if (auto ec = windows::toWide(name, wide)) return ec;
    FindHandle search;
    WIN32_FIND_DATAW data;
    bool any = false;
    if (auto ec = search.open(windows::entryPath(dir, wide), data, any)) return ec;
    // A case variant found in its place (Wine on a Linux folder) is another entry.
    if (!any || std::wstring_view(data.cFileName) != wide) return std::make_error_code(std::errc::no_such_file_or_directory);
    const DWORD a = data.dwFileAttributes;
    out = {name, kindOf(a), (a & FILE_ATTRIBUTE_READONLY) != 0, (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0};
    return {};
}

std::error_code listFolder(const Folder& dir, EntrySink& sink) {
    FindHandle search;
    WIN32_FIND_DATAW data;
    bool any = false;
    if (auto ec = search.open(windows::entryPath(dir, L"*"), data, any)) return ec;
    while (any) {
        const std::wstring_view wide(data.cFileName);
        if (wide != L"." && wide != L"..") {
            std::string name = windows::toBytes(wide);
            if (sink.wanted(name)) {
                const DWORD a = data.dwFileAttributes;
                if (auto ec = sink.add({std::move(name), kindOf(a), (a & FILE_ATTRIBUTE_READONLY) != 0,
                                        (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0})) {
                    return ec;
                }
            }
        }
        if (auto ec = search.next(data, any)) return ec;
    }
    return {};
}

bool deletesMayStand() noexcept { return true; }

std::error_code removeEntry(const Folder& dir, const FolderEntry& entry, bool lookAgain) {
    std::wstring name;
    if (auto ec = windows::toWide(entry.name, name)) return ec;
    const std::wstring path = windows::entryPath(dir, name);
    if (::DeleteFileW(path.c_str())) {
        // A delete reported done can leave the file standing: Wine on a mount of a network share
        // drops the failure of the unlink it makes when it closes the file, which the server still
        // holds; on Windows a file another program holds stays listed, delete pending, until it
        // is let go. Either way the file is in use, as if the delete had met a sharing violation,
        // and it is tried again: the next try succeeds, meets the delete pending, or finds the
        // file gone (a delete done). The look-up of a name gone reads the whole folder under
        // Wine: a deletion of many files asks for none, and reads the folder once after.
        if (lookAgain && stillStands(path, name)) {
            return windows::hostError(ERROR_SHARING_VIOLATION, 0);
        }
        return {};
    }
    const DWORD err = ::GetLastError();
    const long ntStatus = windows::lastNtStatus();
    // A link to a folder (a directory symbolic link or a junction) is removed as a folder; what
    // it leads to stays.
    if (entry.kind == EntryKind::link && err == ERROR_ACCESS_DENIED && ::RemoveDirectoryW(path.c_str())) return {};
    return windows::hostError(err, ntStatus);
}

}  // namespace host

}  // namespace platform
