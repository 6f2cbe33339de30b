#include "converter/byte_reader.h"

#include "converter/failure.h"

namespace brindlex {

ByteReader::ByteReader(platform::File& file, std::size_t blockSize) : file_(&file), block_(blockSize) {}

ByteReader::ByteReader(std::string_view bytes) : data_(bytes.data()), fill_(bytes.size()) {}

// The end stays the end: the run of plain bytes is closed where the reading stopped (behind the
// NULs passed over), so that every later peek comes back here and answers endOfFile again.
bool ByteReader::endHere() {
    end_ = pos_;
    ended_ = true;
    return false;
}

bool ByteReader::refill() {
    for (;;) {
        if (ended_) return false;
        while (pos_ < fill_ && data_[pos_] == '\0') ++pos_;
        if (pos_ < fill_) {
            if (data_[pos_] == '\x1A') return endHere();
            end_ = pos_;
            while (end_ < fill_ && data_[end_] != '\0' && data_[end_] != '\x1A') ++end_;
            return true;
        }
        if (file_ == nullptr) return endHere();
        std::size_t got = 0;
        check(platform::readFile(*file_, block_, got));
        if (got == 0) return endHere();
        data_ = block_.data();
        fill_ = got;
        pos_ = end_ = 0;
    }
}

}  // namespace brindlex
