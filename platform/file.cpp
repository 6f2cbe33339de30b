// The file handle's ownership and the open by path with its refusals, the same on every host; the
// hosts only open and close.
#include "platform/host.h"

#include "platform/busy_retry.h"
#include "platform/host_calls.h"

#include <utility>

namespace platform {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, invalid)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (isOpen()) (void)host::closeHandle(handle_);
        handle_ = std::exchange(other.handle_, invalid);
    }
    return *this;
}

File::~File() {
    if (isOpen()) (void)host::closeHandle(handle_);
}

namespace {

// The refusals of an open by path, whoever runs the program: a folder is never opened as a file,
// and a read-only file is never opened for writing.
std::error_code openFileRefusal(const host::PathFile& opened, OpenMode mode) noexcept {
    if (opened.folder || (mode == OpenMode::readWriteCreate && opened.readOnly)) return accessDenied();
    return {};
}

}  // namespace

std::error_code openFile(const std::string& hostPath, OpenMode mode, File& out) {
    File file;
    host::PathFile opened;
    // A file named by its path is a run's own (tavorn's slot file): one call's waits.
    unsigned budget = runWaitBudget;
    const std::error_code ec =
        retryWhileInUse(budget, [&](bool) { return host::openPath(hostPath, mode, file, opened); });
    // A host that will not open a folder as a file says so in its own terms.
    if (ec == std::errc::is_a_directory) return accessDenied();
    if (ec) return ec;
    // Never emptied by the open, so the refusals can be asked of the opened file.
    if (auto refused = openFileRefusal(opened, mode)) return refused;
    out = std::move(file);
    return {};
}

std::error_code closeFile(File& f) {
    if (!f.isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
    // The handle is gone whatever the host says; it must never be closed a second time.
    return host::closeHandle(std::exchange(FileHandles::of(f), File::invalid));
}

}  // namespace platform
