#include "converter/byte_reader.h"

#include "converter/failure.h"

#include <algorithm>
#include <cstring>

namespace brindlex {

ByteReader::ByteReader(platform::File& file, std::size_t blockSize)
    : file_(&file), ownBlock_(std::make_unique_for_overwrite<char[]>(blockSize)), block_(ownBlock_.get(), blockSize) {}

ByteReader::ByteReader(platform::File& file, std::span<char> block, std::uint64_t size)
    : file_(&file), block_(block), unread_(size) {}

ByteReader::ByteReader(std::string_view bytes) : data_(bytes.data()), fill_(bytes.size()) {}

// The end stays the end: the run of plain bytes is closed where the reading stopped (behind the
// NULs passed over), so that every later peek comes back here and answers endOfFile again.
bool ByteReader::endHere() {
    end_ = pos_;
    ended_ = true;
    return false;
}

std::size_t ByteReader::distance(const void* at) const {
    return static_cast<std::size_t>(static_cast<const char*>(at) - (data_ + pos_));
}

bool ByteReader::refill() {
    for (;;) {
        if (ended_) return false;
        while (pos_ < fill_ && data_[pos_] == '\0') ++pos_;
        if (pos_ < fill_) {
            if (data_[pos_] == '\x1A') return endHere();
            std::size_t n = fill_ - pos_;
            if (const void* nul = std::memchr(data_ + pos_, '\0', n)) n = distance(nul);
            if (const void* eof = std::memchr(data_ + pos_, '\x1A', n)) n = distance(eof);
            end_ = pos_ + n;
            return true;
        }
        if (file_ == nullptr || unread_ == 0) return endHere();
        std::size_t got = 0;
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), unread_));
        check(platform::readFile(*file_, block_.first(wanted), got));
        if (got == 0) return endHere();
        unread_ -= got;
        data_ = block_.data();
        fill_ = got;
        pos_ = end_ = 0;
    }
}

}  // namespace brindlex
