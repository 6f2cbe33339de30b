// A file written through a buffer. Bytes reach the host file when the buffer fills, when the file
// is closed, and when a failure unwinds the run (the destructor flushes what it holds, so that
// every output file keeps what was written before the failure).
#pragma once

#include "platform/host.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace brindlex {

class OutputFile {
public:
    // Without a file, until open() gives one: the buffer is there for the whole run.
    explicit OutputFile(std::size_t capacity = 64 * 1024);
    OutputFile(platform::File file, std::size_t capacity = 64 * 1024);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes into `file`, from its start, what the next writes give (after a close, or at first).
    void open(platform::File file);
    void write(std::string_view bytes) {
        if (bytes.size() <= capacity_ - used_) {
            std::copy(bytes.begin(), bytes.end(), buffer_.get() + used_);
            used_ += bytes.size();
        } else {
            writeThrough(bytes);
        }
    }
    // Up to draftRoom bytes may be built in place, where the next write would put them, and then
    // written with commit(): until then they are not part of the file, so a failure in between
    // leaves them out. The room is there even when the buffer is full.
    static constexpr std::size_t draftRoom = 128;
    char* draft() { return buffer_.get() + used_; }
    // The bytes from draft() up to the end of the buffer: a draft that stays within them is
    // committed without a flush.
    std::size_t room() const { return capacity_ - used_; }
    void commit(std::size_t n) {
        if (n <= capacity_ - used_) {
            used_ += n;
        } else {
            commitThrough(n);
        }
    }
    // Overwrites bytes already written, at `offset` from the start of the file.
    void overwrite(std::uint64_t offset, std::string_view bytes);
    std::uint64_t size() const { return flushed_ + used_; }
    void flush();
    // The file itself, for reading back what was flushed.
    platform::File& file() { return file_; }
    // Flushes and closes; fails with the host's status when either goes wrong.
    void close();

private:
    void writeThrough(std::string_view bytes);
    void commitThrough(std::size_t n);

    platform::File file_;
    std::unique_ptr<char[]> buffer_;  // capacity_ + draftRoom bytes, not cleared: only the bytes written
                                      // into it are looked at
    std::size_t capacity_;
    std::size_t used_ = 0;       // bytes in the buffer
    std::uint64_t flushed_ = 0;  // bytes already in the host file
};

}  // namespace brindlex
