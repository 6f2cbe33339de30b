#include "converter/output_file.h"

#include "converter/failure.h"

namespace brindlex {

OutputFile::OutputFile(std::size_t capacity)
    : buffer_(std::make_unique_for_overwrite<char[]>(capacity + draftRoom)), capacity_(capacity) {}

OutputFile::OutputFile(platform::File file, std::size_t capacity) : OutputFile(capacity) { open(std::move(file)); }

OutputFile::~OutputFile() {
    if (!file_.isOpen()) return;
    // Unwinding after a failure: keep what was written; a second failure changes nothing.
    if (used_ > 0) (void)platform::writeFileAt(file_, flushed_, std::string_view(buffer_.get(), used_));
    (void)platform::closeFile(file_);
}

void OutputFile::open(platform::File file) {
    file_ = std::move(file);
    used_ = 0;
    flushed_ = 0;
}

void OutputFile::writeThrough(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == capacity_) flush();
        const std::size_t n = std::min(bytes.size(), capacity_ - used_);
        std::copy_n(bytes.begin(), n, buffer_.get() + used_);
        used_ += n;
        bytes.remove_prefix(n);
    }
}

// A draft that runs past the end of the buffer: the part inside is written where it lies, the
// part in the room behind is copied to the start of the buffer once the buffer is flushed.
void OutputFile::commitThrough(std::size_t n) {
    const std::size_t inPlace = capacity_ - used_;
    used_ = capacity_;
    writeThrough(std::string_view(buffer_.get() + capacity_, n - inPlace));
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
    std::copy(bytes.begin(), bytes.end(), buffer_.get() + at);
}

void OutputFile::flush() {
    if (used_ == 0) return;
    const std::string_view pending(buffer_.get(), used_);
    // Whatever the host says, these bytes are not tried again (by the destructor either).
    used_ = 0;
    check(platform::writeFileAt(file_, flushed_, pending));
    flushed_ += pending.size();
}

void OutputFile::close() {
    flush();
    check(platform::closeFile(file_));
}

}  // namespace brindlex
