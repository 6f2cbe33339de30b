#include "nodestatus/door_sys_reader.h"

#include <algorithm>

namespace nodestatus {

namespace {

constexpr char ctrlZ = 0x1A;

// A text line without its last character (its newline, or the last of a 255-character piece),
// cut to `limit` characters.
std::string lineText(std::string_view piece, std::size_t limit) {
    if (!piece.empty()) piece.remove_suffix(1);
    return std::string(piece.substr(0, std::min(piece.size(), limit)));
}

void processPiece(DoorSysReader& reader) {
    const std::string_view piece = reader.piece;
    switch (reader.lineNumber) {
        case 1: {
            // A line shorter than four characters has no fourth one: its code is taken as 0, the
            // string terminator that stands there in the line buffer.
            const unsigned code = piece.size() >= 4 ? static_cast<unsigned char>(piece[3]) : 0u;
            reader.fields.port = static_cast<std::uint8_t>((code - 48u) & 0xFFu);
            break;
        }
        case 2:
            parseRate(piece, reader.fields.baudRate);
            break;
        case 10:
            reader.fields.userName = lineText(piece, userNameLimit);
            break;
        case 11:
            reader.fields.location = lineText(piece, locationLimit);
            break;
        default:
            break;
    }
    ++reader.lineNumber;
    reader.piece.clear();
    // Nothing after line 11 is used: the reading ends there, so that no file, however long or
    // endless, can keep it going.
    if (reader.lineNumber > lastLineTaken) reader.ended = true;
}

// Adds one character to the piece; a newline or the 255th character completes it.
void take(DoorSysReader& reader, char c) {
    reader.piece.push_back(c);
    if (c == '\n' || reader.piece.size() == doorSysPieceLimit) processPiece(reader);
}

}  // namespace

bool parseRate(std::string_view line, std::uint16_t& rate) {
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\n' || line[at] == '\v' ||
                                line[at] == '\f' || line[at] == '\r')) {
        ++at;
    }
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
        negative = line[at] == '-';
        ++at;
    }
    const std::size_t digitsStart = at;
    std::uint16_t value = 0;  // arithmetic modulo 65536 keeps exactly the low 16 bits
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(line[at] - '0'));
    }
    if (at == digitsStart) return false;
    rate = negative ? static_cast<std::uint16_t>(0u - value) : value;
    return true;
}

void feedDoorSys(DoorSysReader& reader, std::string_view bytes) {
    for (const char c : bytes) {
        if (reader.ended) return;
        if (reader.pendingCr) {
            reader.pendingCr = false;
            if (c == '\n') {
                take(reader, '\n');
                continue;
            }
            take(reader, '\r');
        }
        if (c == ctrlZ) {
            reader.ended = true;
        } else if (c == '\r') {
            reader.pendingCr = true;
        } else {
            take(reader, c);
        }
    }
}

void finishDoorSys(DoorSysReader& reader) {
    if (reader.pendingCr) {
        reader.pendingCr = false;
        take(reader, '\r');
    }
    reader.ended = true;
    reader.piece.clear();
}

}  // namespace nodestatus
