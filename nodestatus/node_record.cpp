/*
 * Lays a NodeRecord out as the bytes of one slot, whatever the host's byte order, and finds where
 * a node's slot begins.
 */
#include "nodestatus/node_record.h"

#include <algorithm>
#include <string_view>

namespace nodestatus {

namespace {

void putText(NodeRecordBytes& out, std::size_t lengthOffset, std::size_t offset, std::size_t width,
             std::string_view text) {
    // The length byte holds the length after the cut, so it never counts characters that were not
    // stored.
    const std::size_t length = std::min(text.size(), width);
    out[lengthOffset] = static_cast<char>(static_cast<unsigned char>(length));
    std::copy_n(text.begin(), length, out.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

NodeRecordBytes encodeNodeRecord(const NodeRecord& record) {
    NodeRecordBytes out{};  // every byte not set below is zero
    putText(out, slot::userNameLengthOffset, slot::userNameOffset, slot::userNameWidth, record.userName);
    out[slot::portOffset] = static_cast<char>(record.port);
    // Low byte first: 9600 is 0x2580, stored as 0x80 and then 0x25.
    out[slot::baudRateOffset] = static_cast<char>(record.baudRate & 0xFFu);
    out[slot::baudRateOffset + 1] = static_cast<char>(record.baudRate >> 8);
    putText(out, slot::locationLengthOffset, slot::locationOffset, slot::locationWidth, record.location);
    out[slot::dndOffset] = static_cast<char>(record.dnd);
    out[slot::statusOffset] = static_cast<char>(record.status);
    return out;
}

// Node 1 starts at offset 0 and node 3 at twice the slot size; the node must be at least 1.
std::uint64_t slotOffset(std::uint16_t node) {
    return (static_cast<std::uint64_t>(node) - 1) * slot::size;
}

}  // namespace nodestatus
