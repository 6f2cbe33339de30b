#include "converter/output_file.h"

#include "converter/failure.h"

#include <algorithm>

namespace brindlex {

OutputFile::OutputFile(platform::File file, std::size_t capacity) : file_(std::move(file)), capacity_(capacity) {
    buffer_.reserve(capacity_);
}

OutputFile::~OutputFile() {
    if (!file_.isOpen()) return;
    // Unwinding after a failure: keep what was written; a second failure changes nothing.
    if (!buffer_.empty()) {
        (void)platform::writeFileAt(file_, flushed_, std::string_view(buffer_.data(), buffer_.size()));
    }
    (void)platform::closeFile(file_);
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (buffer_.size() == capacity_) flush();
        const std::size_t n = std::min(bytes.size(), capacity_ - buffer_.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        bytes.remove_prefix(n);
    }
}

void OutputFile::overwrite(std::uint64_t offset, std::string_view bytes) {
    // The part that is still buffered is patched in place; the part already in the file is
    // written there.
    if (offset < flushed_) {
        const auto inFile = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), flushed_ - offset));
        check(platform::writeFileAt(file_, offset, bytes.substr(0, inFile)));
        bytes.remove_prefix(inFile);
        offset += inFile;
    }
    if (bytes.empty()) return;
    const auto at = static_cast<std::size_t>(offset - flushed_);
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
}

void OutputFile::flush() {
    if (buffer_.empty()) return;
    const std::string_view pending(buffer_.data(), buffer_.size());
    const std::error_code ec = platform::writeFileAt(file_, flushed_, pending);
    if (ec) {
        // The destructor must not try the same bytes again.
        buffer_.clear();
        fail(statusFor(ec));
    }
    flushed_ += pending.size();
    buffer_.clear();
}

void OutputFile::close() {
    flush();
    check(platform::closeFile(file_));
}

}  // namespace brindlex
