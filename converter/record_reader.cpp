/*
 * Serves records one at a time from a block buffer that is refilled only when used up.
 */
#include "converter/record_reader.h"

#include "converter/failure.h"

#include <algorithm>

namespace brindlex {

RecordReader::RecordReader(platform::File& file, std::size_t blockRecords)
    : file_(file), block_(blockRecords * recordSize) {}

bool RecordReader::next(Record& record) {
    if (pos_ == fill_ && !ended_) {
        std::size_t got = 0;
        check(platform::readFile(file_, block_, got));
        fill_ = got;
        pos_ = 0;
        // A short read counts as the end: the file is not read again.
        if (got < block_.size()) ended_ = true;
    }
    // With a 300-byte file, the third call copies 44 bytes, zero-fills 84 and returns false.
    const std::size_t available = std::min(recordSize, fill_ - pos_);
    std::copy_n(block_.begin() + static_cast<std::ptrdiff_t>(pos_), available, record.begin());
    std::fill(record.begin() + static_cast<std::ptrdiff_t>(available), record.end(), '\0');
    pos_ += available;
    return available == recordSize;
}

}  // namespace brindlex
