// A file written through a buffer. Bytes reach the host file when the buffer fills, when the file
// is closed, and when a failure unwinds the run (the destructor flushes what it holds, so that
// every output file keeps what was written before the failure).
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace brindlex {

class OutputFile {
public:
    OutputFile(platform::File file, std::size_t capacity = 64 * 1024);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    void write(std::string_view bytes);
    // Overwrites bytes already written, at `offset` from the start of the file.
    void overwrite(std::uint64_t offset, std::string_view bytes);
    std::uint64_t size() const { return flushed_ + buffer_.size(); }
    void flush();
    // The file itself, for reading back what was flushed.
    platform::File& file() { return file_; }
    // Flushes and closes; fails with the host's status when either goes wrong.
    void close();

private:
    platform::File file_;
    std::vector<char> buffer_;
    std::size_t capacity_;
    std::uint64_t flushed_ = 0;  // bytes already in the host file
};

}  // namespace brindlex
