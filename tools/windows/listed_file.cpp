// qwklist's opens on Windows: a handle per name from CreateFileW, judged by GetFileType and
// GetFileInformationByHandle of that handle. A folder named on the command line is held open
// (its path cannot be renamed or removed while it is held) and its entries are named by the
// verbatim form of the path the opened folder has (so CON.TXT or NUL.NDX is the file of that
// name, never a device); each entry is opened with FILE_FLAG_OPEN_REPARSE_POINT, so that a
// symbolic link or a junction is opened as itself and never followed.
#include "tools/listed_file.h"

#include <string>
#include <utility>

#include <windows.h>

namespace qwk_listing {

namespace {

HANDLE toHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Found foundOf(DWORD attributes) {
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return Found::other;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Found::folder;
    return Found::file;
}

// What a failed open met, for its message: the attributes of the name (of a reparse point its
// own), which opens nothing.
Found lookAt(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Found::nothing;
    return foundOf(attributes);
}

}  // namespace

struct ListedHost {
    // Judges the handle `h` (owned from here on): an ordinary file is kept in `file`, a folder in
    // `folder` when one is asked for; anything else is closed unread.
    static Found adopt(HANDLE h, ListedFile& file, ListedFolder* folder) {
        HostHandle held(reinterpret_cast<std::intptr_t>(h));
        BY_HANDLE_FILE_INFORMATION info;
        // A console, a pipe, a device: no file on a disk.
        if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info)) return Found::other;
        const Found found = foundOf(info.dwFileAttributes);
        if (found == Found::file) {
            file.handle_ = std::move(held);
            file.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
            return found;
        }
        if (found == Found::folder && folder != nullptr) {
            // The entries are named by the path of the folder that was opened, asked of its handle.
            const DWORD needed = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            std::wstring path(needed, L'\0');
            const DWORD length = needed == 0 ? 0
                                             : ::GetFinalPathNameByHandleW(h, path.data(), needed,
                                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (length == 0 || length >= needed) return Found::folder;
            path.resize(length);
            if (path.back() != L'\\') path += L'\\';
            folder->handle_ = std::move(held);
            folder->entries_ = std::move(path);
        }
        return found;
    }

    static HANDLE handle(const ListedFile& f) { return toHandle(f.handle_.get()); }
    static const std::filesystem::path& entries(const ListedFolder& f) { return f.entries_; }
};

void HostHandle::close() noexcept {
    if (handle_ != none) ::CloseHandle(toHandle(handle_));
}

std::ptrdiff_t ListedFile::read(char* into, std::size_t count) noexcept {
    const DWORD asked = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD got = 0;
    if (!::ReadFile(ListedHost::handle(*this), into, asked, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

bool ListedFolder::names(std::vector<std::filesystem::path>& out) const {
    out.clear();
    const std::wstring pattern = ListedHost::entries(*this).native() + L"*";
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool ok = true;
    for (;;) {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") out.emplace_back(name);
        if (!::FindNextFileW(find, &data)) {
            ok = ::GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    ::FindClose(find);
    return ok;
}

Found ListedFolder::openEntry(const std::filesystem::path& name, ListedFile& out) const {
    out = ListedFile();
    const std::wstring path = ListedHost::entries(*this).native() + name.native();
    // No FILE_FLAG_BACKUP_SEMANTICS: a folder in the folder is not opened (the look names it).
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr);
    if (h == INVALID_HANDLE_VALUE) return lookAt(path);
    return ListedHost::adopt(h, out, nullptr);
}

Found openNamed(const std::filesystem::path& p, ListedFile& file, ListedFolder& folder) {
    file = ListedFile();
    folder = ListedFolder();
    // Shared for reading and writing, not for deleting: while a folder is held, it keeps the path
    // its entries are named by. FILE_FLAG_BACKUP_SEMANTICS is what opens a folder at all.
    const HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
            error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME) {
            return Found::nothing;  // a link to nothing among them
        }
        const DWORD attributes = ::GetFileAttributesW(p.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return Found::nothing;
        // A link named on the command line is followed: what it leads to is the answer.
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::folder : Found::file;
    }
    return ListedHost::adopt(h, file, &folder);
}

}  // namespace qwk_listing
