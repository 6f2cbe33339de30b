// How Windows failures become the layer's error codes, and how the layer's byte strings become
// the wide strings of the Windows calls.
#pragma once

#include "platform/host.h"

#include <string>
#include <string_view>
#include <system_error>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace platform::windows {

// A Windows error code as the layer reports it: an errno condition in generic_category (so that
// ec.message() is the C library's description) or one of the HostErrc values. A sharing or lock
// violation, which has no errno of its own, is a code of a category of this layer whose message
// is that of EACCES (as the C runtime reports it) and whose condition is
// std::errc::device_or_resource_busy.
// An ERROR_ACCESS_DENIED whose NT status (`ntStatus`, 0 when unknown) says that the file's
// deletion is pending is a code of deletePendingCategory (busy_retry.h): still permission_denied,
// but waited for.
std::error_code hostError(DWORD err, long ntStatus = 0);

// The NT status behind the failure of the Windows call just made (ntdll's RtlGetLastNtStatus,
// looked up when first needed), or 0 where the system does not tell it.
long lastNtStatus() noexcept;

// The failure of the Windows call just made.
inline std::error_code lastError() {
    const DWORD err = ::GetLastError();
    return hostError(err, lastNtStatus());
}

// A failure to reach a folder: a missing part of the path, or one that is no folder, is DOS's
// "path not found"; anything else is the error as hostError maps it.
std::error_code folderError(DWORD err);

// Byte strings are text in the ANSI code page, as the C runtime hands them to main() and as
// the "A" functions of Windows take them. A byte string that is no text in that code page, or
// that holds a NUL, is a bad file name.
std::error_code toWide(std::string_view bytes, std::wstring& wide);

// The reverse; a character that the code page cannot hold becomes '?', never a look-alike.
std::string toBytes(std::wstring_view wide);

// The path of the entry `name` of an open packet folder: the folder's verbatim path (made when it
// was opened, paths.cpp) and the name, which Windows takes as it is, a device's name included.
std::wstring entryPath(const Folder& dir, const std::wstring& name);

}  // namespace platform::windows
