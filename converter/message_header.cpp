#include "converter/message_header.h"

#include <algorithm>

namespace brindlex {

namespace {

using namespace header_layout;

std::string field(const Record& record, std::size_t offset, std::size_t width) {
    return std::string(fieldText(record, offset, width));
}

std::int16_t getInt16(const Record& record, std::size_t offset) {
    const auto low = static_cast<unsigned char>(record[offset]);
    const auto high = static_cast<unsigned char>(record[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

void putInt16(Record& record, std::size_t offset, std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    record[offset] = static_cast<char>(bits & 0xFF);
    record[offset + 1] = static_cast<char>(bits >> 8);
}

std::string_view fieldText(const Record& record, std::size_t offset, std::size_t width) {
    return std::string_view(record.data() + offset, width);
}

std::string fixedWidth(std::string_view text, std::size_t width) {
    std::string out(width, ' ');
    putFixedWidth(out, text);
    return out;
}

MessageHeader readHeader(const Record& record) {
    MessageHeader h;
    h.status = record[statusOffset];
    h.number = field(record, numberOffset, numberWidth);
    h.date = field(record, dateOffset, dateWidth);
    h.time = field(record, timeOffset, timeWidth);
    h.to = field(record, toOffset, toWidth);
    h.from = field(record, fromOffset, fromWidth);
    h.subject = field(record, subjectOffset, subjectWidth);
    h.password = field(record, passwordOffset, passwordWidth);
    h.reference = field(record, referenceOffset, referenceWidth);
    h.blocks = field(record, blocksOffset, blocksWidth);
    h.active = static_cast<unsigned char>(record[activeOffset]);
    h.conference = getInt16(record, conferenceOffset);
    h.logicalNumber = getInt16(record, logicalOffset);
    h.networkTag = record[networkTagOffset];
    return h;
}

Record writeHeader(const MessageHeader& h) {
    Record record{};
    record[statusOffset] = h.status;
    putField(record, numberOffset, numberWidth, h.number);
    putField(record, dateOffset, dateWidth, h.date);
    putField(record, timeOffset, timeWidth, h.time);
    putField(record, toOffset, toWidth, h.to);
    putField(record, fromOffset, fromWidth, h.from);
    putField(record, subjectOffset, subjectWidth, h.subject);
    putField(record, passwordOffset, passwordWidth, h.password);
    putField(record, referenceOffset, referenceWidth, h.reference);
    putField(record, blocksOffset, blocksWidth, h.blocks);
    record[activeOffset] = static_cast<char>(h.active);
    putInt16(record, conferenceOffset, h.conference);
    putInt16(record, logicalOffset, h.logicalNumber);
    record[networkTagOffset] = h.networkTag;
    return record;
}

}  // namespace brindlex
