// What the QWK side of the converter's two modes share: the record that MESSAGES.DAT is made of,
// the byte that ends every line of a message's text, and the 16-bit limits of its counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace brindlex {

constexpr std::size_t recordSize = 128;
using Record = std::array<char, recordSize>;

// The byte that ends every line of a message's text in its text records.
constexpr char lineTerminator = '\xE3';

// Counts are signed 16-bit numbers.
constexpr std::int16_t int16Max = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t int16Min = std::numeric_limits<std::int16_t>::min();

// At most this many records in MESSAGES.DAT (the banner included), and in one message (its
// header included); at most this many lines in one message.
constexpr std::int32_t maxRecords = int16Max;
constexpr std::int16_t maxBlocks = int16Max;
constexpr std::int16_t maxLineCount = int16Max;

// The longest line of MESSAGES.TXT, and the longest text of a message.
constexpr std::size_t maxTextLength = static_cast<std::size_t>(int16Max);

}  // namespace brindlex
