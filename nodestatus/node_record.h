// NodeRecord: one node's 67-byte slot of USERON.BBS, the who's-online file shared by all nodes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace nodestatus {

struct NodeRecord {
    std::string userName;        // at most 35 characters are stored
    std::uint8_t port = 0;
    std::uint16_t baudRate = 0;
    std::string location;        // at most 25 characters are stored
    std::uint8_t dnd = 0;
    std::uint8_t status = 0;
};

// Slot layout: strings are a length byte and their characters, filled with zero bytes; the
// 16-bit rate is little-endian. No gaps.
namespace slot {
inline constexpr std::size_t userNameLengthOffset = 0;
inline constexpr std::size_t userNameOffset = 1;
inline constexpr std::size_t userNameWidth = 35;
inline constexpr std::size_t portOffset = 36;
inline constexpr std::size_t baudRateOffset = 37;
inline constexpr std::size_t baudRateWidth = 2;
inline constexpr std::size_t locationLengthOffset = 39;
inline constexpr std::size_t locationOffset = 40;
inline constexpr std::size_t locationWidth = 25;
inline constexpr std::size_t dndOffset = 65;
inline constexpr std::size_t statusOffset = 66;
inline constexpr std::size_t size = 67;
static_assert(userNameOffset == userNameLengthOffset + 1 && portOffset == userNameOffset + userNameWidth &&
              baudRateOffset == portOffset + 1 && locationLengthOffset == baudRateOffset + baudRateWidth &&
              locationOffset == locationLengthOffset + 1 && dndOffset == locationOffset + locationWidth &&
              statusOffset == dndOffset + 1 && size == statusOffset + 1,
              "the slot's fields lie back to back and fill its 67 bytes");
}  // namespace slot

using NodeRecordBytes = std::array<char, slot::size>;

// The slot image of a record; strings longer than their field are cut to it.
NodeRecordBytes encodeNodeRecord(const NodeRecord& record);

// Where node `node`'s slot begins in USERON.BBS: (node - 1) x 67, with no 16-bit wrap.
std::uint64_t slotOffset(std::uint16_t node);

}  // namespace nodestatus
