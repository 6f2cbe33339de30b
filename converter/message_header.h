// The 128-byte QWK message header record of MESSAGES.DAT: where each field lies, and how a field
// is stored and read in place.
#pragma once

#include "converter/qwk_format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brindlex {

// Field layout: offset and width of each field within the record.
namespace header_layout {
constexpr std::size_t statusOffset = 0, statusWidth = 1;
constexpr std::size_t numberOffset = 1, numberWidth = 7;
constexpr std::size_t dateOffset = 8, dateWidth = 8;
constexpr std::size_t timeOffset = 16, timeWidth = 5;
constexpr std::size_t toOffset = 21, toWidth = 25;
constexpr std::size_t fromOffset = 46, fromWidth = 25;
constexpr std::size_t subjectOffset = 71, subjectWidth = 25;
constexpr std::size_t passwordOffset = 96, passwordWidth = 12;
constexpr std::size_t referenceOffset = 108, referenceWidth = 8;
constexpr std::size_t blocksOffset = 116, blocksWidth = 6;
constexpr std::size_t activeOffset = 122;
constexpr std::size_t conferenceOffset = 123;  // signed 16-bit, little-endian
constexpr std::size_t logicalOffset = 125;     // signed 16-bit, little-endian
constexpr std::size_t networkTagOffset = 127;

// The fields lie back to back and fill the record.
static_assert(statusOffset + statusWidth == numberOffset && numberOffset + numberWidth == dateOffset &&
              dateOffset + dateWidth == timeOffset && timeOffset + timeWidth == toOffset &&
              toOffset + toWidth == fromOffset && fromOffset + fromWidth == subjectOffset &&
              subjectOffset + subjectWidth == passwordOffset && passwordOffset + passwordWidth == referenceOffset &&
              referenceOffset + referenceWidth == blocksOffset && blocksOffset + blocksWidth == activeOffset &&
              activeOffset + 1 == conferenceOffset && conferenceOffset + 2 == logicalOffset &&
              logicalOffset + 2 == networkTagOffset && networkTagOffset + 1 == recordSize);
}  // namespace header_layout

// One text field of a record, as stored, and the bytes it is stored in.
std::string_view fieldText(const Record& record, std::size_t offset, std::size_t width);
inline std::span<char> fieldBytes(Record& record, std::size_t offset, std::size_t width) {
    return std::span<char>(record.data() + offset, width);
}
// Stores at most the field's width of `text` in `field` and fills the rest with blanks. Kept
// here, inline, so that the blanks of a field of known width are stored without a call: every
// header field of a build is stored through it.
inline void putFixedWidth(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), ' ');
    std::copy_n(text.begin(), std::min(field.size(), text.size()), field.begin());
}
// The same for one text field of a record.
inline void putField(Record& record, std::size_t offset, std::size_t width, std::string_view text) {
    putFixedWidth(fieldBytes(record, offset, width), text);
}
// A signed 16-bit field, little-endian.
void putInt16(Record& record, std::size_t offset, std::int16_t value);

}  // namespace brindlex
