// The directory search of DOS on Windows: every entry of the folder is listed and matched with
// the DOS rules here, so that the result is the same on every host (Windows' own matching would
// also match the short 8.3 names, where *.NDX finds 007.NDX.BAK as 007~1.NDX).
#include "platform/host.h"

#include "platform/dos_pattern.h"
#include "platform/windows/errors.h"

#include <vector>

namespace platform {

namespace {

using windows::accessDenied;
using windows::lastError;

// An ordinary file as DOS searches see it: no folder, hidden or system file, no device.
bool isOrdinary(DWORD attributes) {
    constexpr DWORD excluded =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE;
    return (attributes & excluded) == 0;
}

class FindHandle {
public:
    FindHandle() = default;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::FindClose(handle_);
    }

    // The first entry of the folder; `any` is false for a folder without entries.
    std::error_code open(const std::wstring& folder, WIN32_FIND_DATAW& data, bool& any) {
        const std::wstring pattern = folder + L"*";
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

// Calls `onMatch(name)` with the wide name of each ordinary file that matches the pattern until
// it returns false.
template <typename OnMatch>
std::error_code forEachMatch(const std::wstring& folder, std::string_view pattern, OnMatch onMatch) {
    FindHandle search;
    WIN32_FIND_DATAW data;
    bool any = false;
    if (auto ec = search.open(folder, data, any)) return ec;
    while (any) {
        if (isOrdinary(data.dwFileAttributes) && matchesDosPattern(pattern, windows::toBytes(data.cFileName))) {
            if (!onMatch(std::wstring(data.cFileName))) return {};
        }
        if (auto ec = search.next(data, any)) return ec;
    }
    return {};
}

std::error_code removeWide(const std::wstring& path) {
    DWORD attributes = 0;
    if (auto ec = windows::attributesOf(path, attributes)) return ec;
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) return accessDenied();
    if (!::DeleteFileW(path.c_str())) return lastError();
    return {};
}

}  // namespace

std::error_code findFirst(const Directory& dir, std::string_view pattern, bool& found) {
    found = false;
    std::wstring folder;
    if (auto ec = windows::toWide(dir.host, folder)) return ec;
    return forEachMatch(folder, pattern, [&](const std::wstring&) {
        found = true;
        return false;
    });
}

std::error_code removeMatching(const Directory& dir, std::string_view pattern) {
    std::wstring folder;
    if (auto ec = windows::toWide(dir.host, folder)) return ec;
    // The names are gathered first, so that no deletion runs while the folder is being read.
    std::vector<std::wstring> names;
    if (auto ec = forEachMatch(folder, pattern, [&](const std::wstring& name) {
            names.push_back(name);
            return true;
        })) {
        return ec;
    }
    for (const std::wstring& name : names) {
        if (auto ec = removeWide(folder + name)) return ec;
    }
    return {};
}

std::error_code removeFile(const std::string& hostPath) {
    std::wstring path;
    if (auto ec = windows::toWide(hostPath, path)) return ec;
    return removeWide(path);
}

}  // namespace platform
