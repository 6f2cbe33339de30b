// Reading DOOR.SYS, the drop file the BBS writes for the caller on a node, by the DOS text rules:
// CR LF is one newline (the CR is dropped), a lone CR is an ordinary character, Ctrl-Z ends the
// file, and a line is read in pieces of at most 255 characters, each piece counting as a line.
// Lines 1, 2, 10 and 11 are taken; the lines between are read and ignored, and the reading ends
// once line 11 is complete.
//
// The reader is fed the file's bytes in chunks of any size and keeps no more than one piece,
// so its memory stays bounded whatever the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nodestatus {

// What is taken from DOOR.SYS. A line that is not processed leaves its field zero or empty.
struct DoorSysFields {
    std::uint8_t port = 0;       // line 1: code of its fourth character minus 48, in 8 bits
    std::uint16_t baudRate = 0;  // line 2: the number at its start, low 16 bits
    std::string userName;        // line 10 without its last character, first 35 characters
    std::string location;        // line 11 without its last character, first 25 characters
};

inline constexpr std::size_t doorSysPieceLimit = 255;
inline constexpr std::size_t userNameLimit = 35;
inline constexpr std::size_t locationLimit = 25;
inline constexpr std::uint64_t lastLineTaken = 11;

struct DoorSysReader {
    std::string piece;             // the piece being read, at most doorSysPieceLimit characters
    bool pendingCr = false;        // a CR was read and the byte after it is not known yet
    bool ended = false;            // a Ctrl-Z was met, or line 11 is complete: nothing after it is read
    std::uint64_t lineNumber = 1;  // number of the piece being read
    DoorSysFields fields;
};

// Reads the next bytes of the file. Does nothing once the reading has ended.
void feedDoorSys(DoorSysReader& reader, std::string_view bytes);

// The end of the file. A last piece that has neither its newline nor its full 255 characters
// met the end of the file while being read, and is not processed.
void finishDoorSys(DoorSysReader& reader);

// Line 2's number: white space (blank, tab, LF, VT, FF, CR) skipped, one optional sign, the
// digits up to the first non-digit; the low 16 bits of the value. False, `rate` untouched, when
// there are no digits.
bool parseRate(std::string_view line, std::uint16_t& rate);

}  // namespace nodestatus
