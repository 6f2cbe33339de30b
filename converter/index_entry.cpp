/*
 * Encodes index entries, and spells and recognises the names of the files that hold them. An entry
 * is the record number as an MBF single, then the conference byte. Recognition rebuilds the name
 * with the same function that spells it, so the two stay in step.
 */
#include "converter/index_entry.h"

#include "platform/ascii.h"

#include <bit>
#include <cstdlib>

namespace brindlex {

std::array<char, 4> toMbfSingle(std::int32_t recordNumber) {
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(recordNumber));
    const std::uint32_t ieeeExponent = (bits >> 23) & 0xFF;
    // Only record number 0 gets here: any other integer converts to a normal float.
    if (ieeeExponent == 0) return {0, 0, 0, 0};
    const std::uint32_t sign = bits >> 31;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    // Low byte first, exponent last. MBF's exponent is two above IEEE's for the same value: 1 has
    // IEEE exponent 127 and gives the bytes 00 00 00 81 in hex.
    return {
        static_cast<char>(fraction & 0xFF),
        static_cast<char>((fraction >> 8) & 0xFF),
        static_cast<char>((sign << 7) | ((fraction >> 16) & 0x7F)),
        static_cast<char>((ieeeExponent + 2) & 0xFF),
    };
}

IndexBytes writeIndexEntry(const IndexEntry& entry) {
    IndexBytes bytes{};
    const auto mbf = toMbfSingle(entry.headerRecord);
    for (std::size_t i = 0; i < index_layout::recordWidth; ++i) bytes[index_layout::recordOffset + i] = mbf[i];
    bytes[index_layout::conferenceByteOffset] = static_cast<char>(entry.conferenceByte);
    return bytes;
}

std::string indexFileName(std::int16_t conference) {
    // Widened to int first, as the magnitude of -32768 does not fit 16 bits.
    const std::string digits = std::to_string(std::abs(static_cast<int>(conference)));
    std::string name(digits.size() < 3 ? 3 - digits.size() : 0, '0');
    if (conference < 0) name += '-';
    return name + digits + ".NDX";
}

bool isIndexFileName(std::string_view name) {
    constexpr std::string_view extension = ".NDX";
    if (name.size() <= extension.size()) return false;
    const std::string_view base = name.substr(0, name.size() - extension.size());
    if (!platform::equalsIgnoringCase(name.substr(base.size()), extension)) return false;
    // The number behind the padding zeros and the sign, read back and written again: the name is
    // an index's only when it comes out the same.
    const std::size_t sign = base.find('-');
    const std::string_view digits = sign == std::string_view::npos ? base : base.substr(sign + 1);
    if (digits.empty()) return false;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
        // Checked at each digit so that a long name cannot overflow; 32768 itself passes for the
        // sake of -32768.
        if (value > 32768) return false;
    }
    if (sign != std::string_view::npos) value = -value;
    if (value > 32767) return false;
    // Base "7" comes back as "007" and "0-05" as "00-5", so both are refused.
    const std::string spelled = indexFileName(static_cast<std::int16_t>(value));
    return std::string_view(spelled).substr(0, spelled.size() - extension.size()) == base;
}

}  // namespace brindlex
