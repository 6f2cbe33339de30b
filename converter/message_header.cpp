/*
 * Stores numbers byte by byte, whatever the host's byte order, and returns text as views that last
 * no longer than the record.
 */
#include "converter/message_header.h"

namespace brindlex {

void putInt16(Record& record, std::size_t offset, std::int16_t value) {
    // -2 becomes 0xFFFE, stored as FE FF.
    const auto bits = static_cast<std::uint16_t>(value);
    record[offset] = static_cast<char>(bits & 0xFF);
    record[offset + 1] = static_cast<char>(bits >> 8);
}

std::string_view fieldText(const Record& record, std::size_t offset, std::size_t width) {
    return std::string_view(record.data() + offset, width);
}

}  // namespace brindlex
