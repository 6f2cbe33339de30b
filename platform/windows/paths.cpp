// DOS paths on Windows: drive letters, backslashes and case-insensitive names are the host's
// own, so a path text needs only its separators made uniform and its folder checked.
#include "platform/host.h"

#include "platform/host_calls.h"
#include "platform/windows/folder_handle.h"
#include "platform/path_text.h"
#include "platform/windows/errors.h"

namespace platform {

namespace {

using windows::folderError;

// The longest name that Windows file systems hold (NTFS, and FAT with long names), in UTF-16
// units.
constexpr std::size_t maxNameLength = 255;

std::error_code checkNameLength(std::string_view name) {
    std::wstring wide;
    if (auto ec = windows::toWide(name, wide)) return ec;
    if (wide.size() > maxNameLength) return std::make_error_code(std::errc::filename_too_long);
    return {};
}

// A path text split into what names the volume and the rest: "C:" for a drive letter, a leading
// pair of separators for a network path, or nothing. A network path needs a server and a share
// in its folder part (\\server\share\...); with less, the pair is just the root followed by an
// empty component, as DOS reads "\\" + "MESSAGES.DAT" when the packet folder is the root.
struct PathText {
    std::string_view drive;
    bool network = false;
    std::string_view rest;
};

// Checks the text as DOS does (checkDosPathText). A name longer than Windows allows is
// filename_too_long; a drive letter that names no drive of this machine is deviceUnavailable.
std::error_code splitPathText(std::string_view text, PathText& out) {
    out = {};
    // The device and verbatim forms (\\.\C:\..., \\?\...) name the system's own namespace,
    // not a share: no folder of DOS's, whatever follows.
    if (text.size() >= 3 && isDosSeparator(text[0]) && isDosSeparator(text[1]) && (text[2] == '.' || text[2] == '?') &&
        (text.size() == 3 || isDosSeparator(text[3]))) {
        return HostErrc::pathNotFound;
    }
    DosPathText parsed;
    if (auto ec = checkDosPathText(text, parsed)) return ec;
    for (std::string_view component : dosPathComponents(parsed.rest)) {
        if (auto ec = checkNameLength(component)) return ec;
    }
    out.drive = parsed.drive;
    out.network = parsed.drive.empty() && parsed.rest.size() >= 2 && isDosSeparator(parsed.rest[0]) &&
                  isDosSeparator(parsed.rest[1]);
    out.rest = parsed.rest;
    if (!out.drive.empty()) {
        const wchar_t root[] = {static_cast<wchar_t>(out.drive[0]), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return HostErrc::deviceUnavailable;
    }
    return {};
}

// The host spelling of a checked folder text: backslashes only, empty components dropped,
// ending with a backslash unless it names the current folder (of a drive).
std::string hostFolder(const PathText& text) {
    const std::vector<std::string_view> components = dosPathComponents(text.rest);
    std::string host(text.drive);
    if (text.network && components.size() >= 2) {
        host += "\\\\";
    } else if (startsAtRoot(text.rest)) {
        host += '\\';
    }
    for (std::string_view component : components) {
        host += component;
        host += '\\';
    }
    return host;
}

std::error_code checkFolder(const std::string& host) {
    if (host.empty()) return {};
    std::string probe = host;
    // A folder is looked at without its final backslash, except a root ("\", "C:\") or the
    // current folder of a drive ("C:").
    if (probe.size() > 1 && probe.back() == '\\' && probe[probe.size() - 2] != ':' && probe[probe.size() - 2] != '\\') {
        probe.pop_back();
    }
    std::wstring wide;
    if (auto ec = windows::toWide(probe, wide)) return ec;
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return folderError(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return HostErrc::pathNotFound;
    return {};
}

std::error_code resolveCheckedDirectory(const PathText& text, Directory& out) {
    std::string host = hostFolder(text);
    if (auto ec = checkFolder(host)) return ec;
    out.host = std::move(host);
    return {};
}

}  // namespace

std::error_code resolveDirectory(std::string_view dosFolder, Directory& out) {
    PathText text;
    if (auto ec = splitPathText(dosFolder, text)) return ec;
    return resolveCheckedDirectory(text, out);
}

std::error_code resolvePath(std::string_view dosPath, std::string& hostPath) {
    PathText text;
    if (auto ec = splitPathText(dosPath, text)) return ec;
    const std::size_t split = lastComponentStart(text.rest);
    PathText folder = text;
    folder.rest = text.rest.substr(0, split);
    Directory dir;
    if (auto ec = resolveCheckedDirectory(folder, dir)) return ec;
    hostPath = dir.host + std::string(text.rest.substr(split));
    return {};
}

namespace host {

bool hasDriveLetters() noexcept { return true; }

// Windows names a folder's entries by a path. The hold of a packet folder is that path, made
// once when the folder is opened: the folder's full path in its verbatim form (\\?\C:\...\ or
// \\?\UNC\server\share\...\), which Windows takes as it is, so that an entry is always the file
// of that name, even one that Win32 reserves for a device (CON.NDX, NUL.NDX, COM1.NDX, PRN.NDX).
std::error_code openFolderHandle(std::string_view dosFolder, FolderHold& handle, std::string& hostPath) {
    Directory dir;
    if (auto ec = resolveDirectory(dosFolder, dir)) return ec;
    std::wstring wide;
    if (auto ec = windows::toWide(dir.host.empty() ? std::string(".") : dir.host, wide)) return ec;
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return windows::lastError();
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0) return windows::lastError();
    if (length >= needed) return std::make_error_code(std::errc::io_error);  // the current folder changed meanwhile
    full.resize(length);
    if (full.back() != L'\\') full += L'\\';
    auto hold = std::make_unique<FolderHandle>();
    if (full.rfind(L"\\\\", 0) == 0) {
        hold->verbatim = L"\\\\?\\UNC\\" + full.substr(2);
    } else {
        hold->verbatim = L"\\\\?\\" + full;
    }
    handle.reset(hold.release());
    hostPath = std::move(dir.host);
    return {};
}

void FolderHandleCloser::operator()(FolderHandle* handle) const noexcept { delete handle; }

}  // namespace host

namespace windows {

std::wstring entryPath(const Folder& dir, const std::wstring& name) { return FolderAccess::handle(dir).verbatim + name; }

}  // namespace windows

}  // namespace platform
