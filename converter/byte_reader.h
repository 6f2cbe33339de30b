// The text input that MESSAGES.TXT and the scratch file are read through: NUL bytes vanish, and
// a 0x1A byte ends the file as the physical end does. It reads a host file in large blocks, or
// bytes already in memory.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace brindlex {

class ByteReader {
public:
    static constexpr int endOfFile = -1;

    explicit ByteReader(platform::File& file, std::size_t blockSize = 64 * 1024);
    // Reads at most `size` bytes of the file (the file's size, when the caller knows it: then no
    // read is made past the end), through a block that the caller keeps.
    ByteReader(platform::File& file, std::span<char> block, std::uint64_t size);
    explicit ByteReader(std::string_view bytes);

    // The next byte, or endOfFile. Fails with the host's status when a read fails.
    int peek() {
        if (pos_ == end_ && !refill()) return endOfFile;
        return static_cast<unsigned char>(data_[pos_]);
    }
    void advance() { ++pos_; }
    // The bytes from the next one up to the next byte that needs a look (a NUL, a 0x1A or the
    // end of the block); empty at the end of the file.
    std::string_view run() {
        if (pos_ == end_ && !refill()) return {};
        return std::string_view(data_ + pos_, end_ - pos_);
    }
    void advance(std::size_t n) { pos_ += n; }
    bool atEnd() { return peek() == endOfFile; }

private:
    bool refill();
    bool endHere();
    std::size_t distance(const void* at) const;

    platform::File* file_ = nullptr;  // null when reading from memory
    std::unique_ptr<char[]> ownBlock_;
    std::span<char> block_;  // not cleared: only the bytes read into it are looked at
    std::uint64_t unread_ = UINT64_MAX;  // bytes of the file still to be read at most
    const char* data_ = nullptr;  // the current block
    std::size_t fill_ = 0;        // bytes in the current block
    std::size_t pos_ = 0;         // the next byte
    std::size_t end_ = 0;         // end of the run of bytes that need no look (no NUL, no 0x1A)
    bool ended_ = false;
};

}  // namespace brindlex
