#include "platform/windows/errors.h"

#include "platform/busy_retry.h"

#include <cerrno>
#include <climits>
#include <string>

namespace platform::windows {

namespace {

std::error_code generic(int err) { return {err, std::generic_category()}; }

// ERROR_DISK_QUOTA_EXCEEDED, which the MinGW-w64 headers lack.
constexpr DWORD errorDiskQuotaExceeded = 1295;

// A sharing or lock violation: another process holds the file in a mode that excludes this
// open, or has locked the bytes. The C runtime reports it as EACCES, so its message is that
// errno's description; as a condition it is "resource busy", which the converter reports as
// DOS does, "Permission denied" (70) rather than an access error (75).
class SharingCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "sharing"; }
    std::string message(int) const override { return std::generic_category().message(EACCES); }
    std::error_condition default_error_condition(int) const noexcept override {
        return std::errc::device_or_resource_busy;
    }
};

const std::error_category& sharingCategory() noexcept {
    static const SharingCategory category;
    return category;
}

// STATUS_DELETE_PENDING: the file is deleted once its last handle is closed, and until then
// nothing can open it.
constexpr long statusDeletePending = static_cast<long>(0xC0000056UL);

using GetNtStatus = LONG(WINAPI*)();

GetNtStatus ntStatusReader() noexcept {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return nullptr;
    // Through void (*)(), the one function type that converts to any other without a warning.
    return reinterpret_cast<GetNtStatus>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlGetLastNtStatus")));
}

}  // namespace

long lastNtStatus() noexcept {
    static const GetNtStatus reader = ntStatusReader();
    return reader == nullptr ? 0 : static_cast<long>(reader());
}

std::error_code hostError(DWORD err, long ntStatus) {
    if (err == ERROR_ACCESS_DENIED && ntStatus == statusDeletePending) {
        return {static_cast<int>(err), deletePendingCategory()};
    }
    switch (err) {
        case ERROR_SUCCESS:
            return {};
        case ERROR_FILE_NOT_FOUND:
            return generic(ENOENT);
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return HostErrc::pathNotFound;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return HostErrc::badFileName;
        case ERROR_INVALID_DRIVE:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_NOT_READY:
            return HostErrc::deviceUnavailable;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return {static_cast<int>(err), sharingCategory()};
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_DRIVE_LOCKED:
        case ERROR_INVALID_ACCESS:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
            return generic(EACCES);
        case ERROR_WRITE_PROTECT:
            return generic(EROFS);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case errorDiskQuotaExceeded:
            return generic(ENOSPC);
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_CANNOT_MAKE:
            return generic(EMFILE);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return generic(ENOMEM);
        case ERROR_FILENAME_EXCED_RANGE:
            return generic(ENAMETOOLONG);
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return generic(EEXIST);
        case ERROR_INVALID_HANDLE:
            return generic(EBADF);
        case ERROR_NEGATIVE_SEEK:
        case ERROR_INVALID_PARAMETER:
            return generic(EINVAL);
        case ERROR_NOT_SAME_DEVICE:
            return generic(EXDEV);
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return generic(EPIPE);
        default:
            // ERROR_CRC, ERROR_SEEK, ERROR_SECTOR_NOT_FOUND, ERROR_WRITE_FAULT, ERROR_READ_FAULT,
            // ERROR_GEN_FAILURE, ERROR_IO_DEVICE, network failures and whatever else: the
            // device did not do what was asked.
            return generic(EIO);
    }
}

std::error_code folderError(DWORD err) {
    if (err == ERROR_FILE_NOT_FOUND) return HostErrc::pathNotFound;
    return hostError(err);
}

std::error_code toWide(std::string_view bytes, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) return {};
    if (bytes.find('\0') != std::string_view::npos || bytes.size() > INT_MAX) return HostErrc::badFileName;
    const int size = static_cast<int>(bytes.size());
    const int needed = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0) return HostErrc::badFileName;
    wide.resize(static_cast<std::size_t>(needed));
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), needed) != needed) {
        return HostErrc::badFileName;
    }
    return {};
}

std::string toBytes(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) return {};
    const int size = static_cast<int>(wide.size());
    // The UTF-8 code page takes neither the flag nor a default character.
    const bool utf8 = ::GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "?";
    const int needed = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, nullptr, 0, fallback, nullptr);
    if (needed <= 0) return std::string(wide.size(), '?');
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_ACP, flags, wide.data(), size, bytes.data(), needed, fallback, nullptr);
    return bytes;
}

}  // namespace platform::windows
