// The 5-byte entries of the per-conference .NDX files and their MBF record numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brindlex {

namespace index_layout {
constexpr std::size_t recordOffset = 0, recordWidth = 4;  // MBF single
constexpr std::size_t conferenceByteOffset = 4;
constexpr std::size_t entrySize = 5;
static_assert(recordOffset + recordWidth == conferenceByteOffset && conferenceByteOffset + 1 == entrySize);
}  // namespace index_layout

struct IndexEntry {
    std::int32_t headerRecord = 0;  // 1-based record number of the message header
    unsigned char conferenceByte = 0;
};

using IndexBytes = std::array<char, index_layout::entrySize>;

// A record number as a Microsoft Binary Format single: exact for every number below 2^24.
std::array<char, 4> toMbfSingle(std::int32_t recordNumber);

IndexBytes writeIndexEntry(const IndexEntry& entry);

// "007.NDX" for 7, "1234.NDX" for 1234, "00-5.NDX" for -5: zeros make the digits up to three.
std::string indexFileName(std::int16_t conference);

// True when `name` is indexFileName() of some conference number, the letters in any case.
bool isIndexFileName(std::string_view name);

}  // namespace brindlex
