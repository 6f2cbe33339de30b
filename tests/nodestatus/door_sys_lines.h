// DOOR.SYS for tests: an image of 52 lines with the four that tavorn reads given (CR LF line
// ends), and the fields the reader takes from a whole image.
#pragma once

#include "nodestatus/door_sys_reader.h"

#include <string>
#include <string_view>
#include <vector>

namespace nodestatus_testing {

inline std::vector<std::string> doorSysLines(const std::string& line1, const std::string& line2,
                                             const std::string& line10, const std::string& line11) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 52; ++i) lines.push_back("FILLER " + std::to_string(i));
    lines[0] = line1;
    lines[1] = line2;
    lines[9] = line10;
    lines[10] = line11;
    return lines;
}

inline std::string joinLines(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    std::string out;
    for (const std::string& l : lines) out += l + eol;
    return out;
}

inline std::string doorSys(const std::string& line1, const std::string& line2, const std::string& line10,
                           const std::string& line11, const std::string& eol = "\r\n") {
    return joinLines(doorSysLines(line1, line2, line10, line11), eol);
}

inline nodestatus::DoorSysFields readDoorSys(std::string_view wholeFile) {
    nodestatus::DoorSysReader reader;
    nodestatus::feedDoorSys(reader, wholeFile);
    nodestatus::finishDoorSys(reader);
    return reader.fields;
}

}  // namespace nodestatus_testing
