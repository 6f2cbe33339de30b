/*
 * Turns a raw record into a MessageHeader by copying each field from its place in the shared
 * header layout. Text goes through field and 16-bit numbers through getInt16, while single bytes
 * are taken directly. Nothing is trimmed or validated here.
 */
#include "tools/listed_header.h"

#include "converter/message_header.h"

namespace qwk_listing {

namespace {

using namespace brindlex::header_layout;

// The copy into a std::string lets the header outlive the record it was read from.
std::string field(const brindlex::Record& record, std::size_t offset, std::size_t width) {
    return std::string(brindlex::fieldText(record, offset, width));
}

std::int16_t getInt16(const brindlex::Record& record, std::size_t offset) {
    // Goes through unsigned char so that a byte of 0x80 or more is not sign-extended into the
    // other half. F9 FF gives 0xF9 | 0xFF00 = 0xFFF9, which is -7 as a signed value.
    const auto low = static_cast<unsigned char>(record[offset]);
    const auto high = static_cast<unsigned char>(record[offset + 1]);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

}  // namespace

MessageHeader readHeader(const brindlex::Record& record) {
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

}  // namespace qwk_listing
