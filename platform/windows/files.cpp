// Files on Windows: handles from CreateFileW with the DOS sharing modes, and the DOS read-only
// attribute enforced by the layer itself, whoever runs the program.
#include "platform/host.h"

#include "platform/host_calls.h"
#include "platform/windows/errors.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace platform {

namespace {

using windows::lastError;

HANDLE toHandle(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }

struct OpenRequest {
    DWORD access;
    DWORD share;
    DWORD disposition;
};

// The C runtime's fopen shares a file deny-none for reading and writing; the node status files
// ask for their own modes.
OpenRequest requestFor(OpenMode mode) {
    if (mode == OpenMode::readWriteCreate) {
        return {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_ALWAYS};
    }
    return {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING};
}

// Largest piece handed to one ReadFile or WriteFile call.
constexpr std::size_t maxPiece = std::size_t{1} << 30;

}  // namespace

namespace host {

std::error_code openPath(const std::string& hostPath, OpenMode mode, File& out, PathFile& opened) {
    std::wstring path;
    if (auto ec = windows::toWide(hostPath, path)) return ec;
    const OpenRequest request = requestFor(mode);
    const HANDLE handle = ::CreateFileW(path.c_str(), request.access, request.share, nullptr, request.disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    File file;
    FileHandles::of(file) = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    // A device has no such information, and no attributes to refuse it by.
    const DWORD attributes = ::GetFileInformationByHandle(handle, &info) ? info.dwFileAttributes : 0;
    opened.folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    opened.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    out = std::move(file);
    return {};
}

}  // namespace host

std::error_code readFile(File& f, std::span<char> buffer, std::size_t& got) {
    got = 0;
    while (got < buffer.size()) {
        const DWORD want = static_cast<DWORD>(std::min(buffer.size() - got, maxPiece));
        DWORD n = 0;
        if (!::ReadFile(toHandle(f.nativeHandle()), buffer.data() + got, want, &n, nullptr)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
            return windows::hostError(err);
        }
        if (n == 0) break;
        got += n;
    }
    return {};
}

std::error_code writeFile(File& f, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD want = static_cast<DWORD>(std::min(bytes.size(), maxPiece));
        DWORD n = 0;
        if (!::WriteFile(toHandle(f.nativeHandle()), bytes.data(), want, &n, nullptr)) return lastError();
        // A write that takes nothing and reports no error would never end: the disk is full.
        if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
        bytes.remove_prefix(n);
    }
    return {};
}

std::error_code writeFileAt(File& f, std::uint64_t offset, std::string_view bytes) {
    if (auto ec = seekFile(f, offset)) return ec;
    return writeFile(f, bytes);
}

std::error_code seekFile(File& f, std::uint64_t offset) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max())) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(toHandle(f.nativeHandle()), distance, nullptr, FILE_BEGIN)) return lastError();
    return {};
}

namespace host {

std::error_code closeHandle(std::intptr_t handle) noexcept {
    if (!::CloseHandle(toHandle(handle))) return lastError();
    return {};
}

std::error_code truncateFile(File& f) {
    LARGE_INTEGER start;
    start.QuadPart = 0;
    if (!::SetFilePointerEx(toHandle(f.nativeHandle()), start, nullptr, FILE_BEGIN)) return lastError();
    if (!::SetEndOfFile(toHandle(f.nativeHandle()))) return lastError();
    return {};
}

std::error_code openEntry(const Folder& dir, const std::string& name, bool write, Creation creation, File& out,
                          OpenedFile& opened) {
    std::wstring wideName;
    if (auto ec = windows::toWide(name, wideName)) return ec;
    const std::wstring path = windows::entryPath(dir, wideName);
    const DWORD access = write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD disposition = creation == Creation::exclusive ? CREATE_NEW : OPEN_EXISTING;
    // A reparse point (a symbolic link, a junction) is opened as itself, never followed.
    const HANDLE handle = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return lastError();
    File file;
    FileHandles::of(file) = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
        // Devices have no such information: no ordinary file.
        opened.regular = false;
        opened.readOnly = false;
        opened.links = 1;
    } else {
        constexpr DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        opened.regular = ::GetFileType(handle) == FILE_TYPE_DISK && (info.dwFileAttributes & notPlain) == 0;
        opened.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
        opened.links = info.nNumberOfLinks;
    }
    out = std::move(file);
    return {};
}

}  // namespace host

}  // namespace platform
