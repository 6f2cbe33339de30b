// Reads MESSAGES.DAT one 128-byte record after another, in large blocks.
#pragma once

#include "converter/message_header.h"
#include "converter/qwk_format.h"
#include "platform/host.h"

#include <vector>

namespace brindlex {

class RecordReader {
public:
    explicit RecordReader(platform::File& file, std::size_t blockRecords = 512);

    // Reads the next record. A record that lies wholly or partly beyond the end of the file is a
    // short read: the bytes that exist are taken, the rest is NUL bytes, and the result is false.
    bool next(Record& record);

private:
    platform::File& file_;
    std::vector<char> block_;
    std::size_t fill_ = 0;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

}  // namespace brindlex
