// The file handle's ownership and the refusals of an open by path, the same on every host; the
// hosts only open and close.
#include "platform/host.h"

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

std::error_code openFileRefusal(bool folder, bool readOnly, OpenMode mode) noexcept {
    if (folder || (mode == OpenMode::readWriteCreate && readOnly)) return std::make_error_code(std::errc::permission_denied);
    return {};
}

std::error_code closeFile(File& f) {
    if (!f.isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
    // The handle is gone whatever the host says; it must never be closed a second time.
    return host::closeHandle(std::exchange(FileHandles::of(f), File::invalid));
}

}  // namespace platform
