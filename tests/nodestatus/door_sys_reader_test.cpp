// The DOOR.SYS reader: DOS text rules, line numbering by pieces, and the four lines taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_sys_lines.h"
#include "nodestatus/door_sys_reader.h"
#include "support/scratch.h"

namespace {

using nodestatus::DoorSysFields;
using nodestatus_testing::readDoorSys;
using nodestatus_testing::doorSys;
using nodestatus_testing::joinLines;
using testing_support::escaped;

// Eleven lines: enough for every field to be processed.
std::string elevenLines(const std::string& l1, const std::string& l2, const std::string& l10, const std::string& l11,
                        const std::string& eol = "\r\n") {
    return l1 + eol + l2 + eol + joinLines({"3", "4", "5", "6", "7", "8", "9"}, eol) + l10 + eol + l11 + eol;
}

void expectFields(const DoorSysFields& got, unsigned port, unsigned rate, const std::string& name,
                  const std::string& location) {
    EXPECT_EQ(got.port, port);
    EXPECT_EQ(got.baudRate, rate);
    EXPECT_EQ(escaped(got.userName), escaped(name));
    EXPECT_EQ(escaped(got.location), escaped(location));
}

TEST(DoorSysReader, TakesTheFourLines) {
    expectFields(readDoorSys(doorSys("COM2:", "2400", "JOHN SMITH", "Springfield, IL")), 2, 2400, "JOHN SMITH",
                 "Springfield, IL");
    // LF alone ends a line too.
    expectFields(readDoorSys(doorSys("COM1:", "14400", "A", "B", "\n")), 1, 14400, "A", "B");
}

TEST(DoorSysReader, ChunkBoundariesDoNotMatter) {
    const std::string file = elevenLines("COM3:", "9600", std::string(300, 'n') + "\r", "here\rthere") + "\x1A tail";
    const DoorSysFields whole = readDoorSys(file);
    for (std::size_t chunk : {1u, 2u, 3u, 7u, 254u, 255u, 256u}) {
        nodestatus::DoorSysReader reader;
        for (std::size_t at = 0; at < file.size(); at += chunk) feedDoorSys(reader, std::string_view(file).substr(at, chunk));
        finishDoorSys(reader);
        EXPECT_EQ(reader.fields.port, whole.port) << chunk;
        EXPECT_EQ(reader.fields.baudRate, whole.baudRate) << chunk;
        EXPECT_EQ(reader.fields.userName, whole.userName) << chunk;
        EXPECT_EQ(reader.fields.location, whole.location) << chunk;
    }
}

TEST(DoorSysReader, CarriageReturns) {
    // CR LF loses its CR; a lone CR is an ordinary character; CR CR LF keeps the first CR.
    expectFields(readDoorSys(elevenLines("COM2:", "300", "A\rB", "X\r\rY")), 2, 300, "A\rB", "X\r\rY");
    expectFields(readDoorSys(elevenLines("COM2:", "300", "NAME\r", "LOC\r")), 2, 300, "NAME\r", "LOC\r");
    // Lines ended by a lone CR are not lines: all of it is one unfinished line 1.
    expectFields(readDoorSys(elevenLines("COM5:", "300", "N", "L", "\r")), 0, 0, "", "");
}

TEST(DoorSysReader, CtrlZEndsTheFile) {
    const std::string full = doorSys("COM2:", "2400", "JOHN", "HOME");
    const DoorSysFields plain = readDoorSys(full);
    // Anywhere after line 11 it changes nothing.
    const std::vector<std::string> lines = nodestatus_testing::doorSysLines("COM2:", "2400", "JOHN", "HOME");
    const std::size_t afterEleven = joinLines({lines.begin(), lines.begin() + 11}).size();
    for (std::size_t at : {afterEleven, afterEleven + 3, full.size()}) {
        std::string withZ = full;
        withZ.insert(at, "\x1A" "COM9:\r\n");
        expectFields(readDoorSys(withZ), plain.port, plain.baudRate, plain.userName, plain.location);
    }
    // Before line 11's newline it leaves line 11 unprocessed; before line 1, nothing is taken.
    std::string cut = elevenLines("COM2:", "2400", "JOHN", "HOME");
    cut.insert(cut.size() - 2, "\x1A");
    expectFields(readDoorSys(cut), 2, 2400, "JOHN", "");
    expectFields(readDoorSys("\x1A" + full), 0, 0, "", "");
    // A CR just before the Ctrl-Z is an ordinary character.
    expectFields(readDoorSys(elevenLines("COM2:", "1", "N", "L") + "\r\x1A\n"), 2, 1, "N", "L");
}

TEST(DoorSysReader, LastLineWithoutNewlineIsNotProcessed) {
    std::string file = elevenLines("COM2:", "2400", "JOHN", "HOME");
    file.resize(file.size() - 2);  // line 11 without its CR LF
    expectFields(readDoorSys(file), 2, 2400, "JOHN", "");
    expectFields(readDoorSys(file + "\r"), 2, 2400, "JOHN", "");  // a CR with nothing after it
    expectFields(readDoorSys("COM2:"), 0, 0, "", "");
    expectFields(readDoorSys(""), 0, 0, "", "");
    expectFields(readDoorSys("COM2:\r\n2400"), 2, 0, "", "");
}

TEST(DoorSysReader, LongLinesArePiecesOf255) {
    const std::string rest = joinLines({"4", "5", "6", "7", "8", "9", "NAME", "LOC"});
    // A 600-character line 3 is lines 3, 4 and 5 (255 + 255 + 90 and the newline), so the
    // lines after it move down by two.
    expectFields(readDoorSys("COM2:\r\n2400\r\n" + std::string(600, 'x') + "\r\n" + rest), 2, 2400, "8", "9");
    // 255 characters and then the newline: the newline is a line of its own.
    expectFields(readDoorSys("COM2:\r\n2400\r\n" + std::string(255, 'x') + "\r\n" + rest), 2, 2400, "9", "NAME");
    // 254 characters then CR LF: one piece of 255 that ends in the newline.
    expectFields(readDoorSys("COM2:\r\n2400\r\n" + std::string(254, 'x') + "\r\n" + rest), 2, 2400, "NAME", "LOC");
    // A 255-character piece as line 10 loses its last character; so does line 11's, which ends
    // the file without a newline and is still processed because it is full.
    const std::string head = "COM2:\r\n2400\r\n" + joinLines({"3", "4", "5", "6", "7", "8", "9"});
    expectFields(readDoorSys(head + std::string(34, 'a') + std::string(221, 'b') + std::string(255, 'c')), 2, 2400,
                 std::string(34, 'a') + "b", std::string(25, 'c'));
    expectFields(readDoorSys(head + "N\r\n" + std::string(24, 'c') + "d"), 2, 2400, "N", "");
}

TEST(DoorSysReader, KeepsAtMostOnePieceAndEndsWithLineEleven) {
    nodestatus::DoorSysReader reader;
    const std::string chunk(100, 'x');
    for (int i = 0; i < 1000; ++i) {
        feedDoorSys(reader, chunk);
        ASSERT_LT(reader.piece.size(), 255u);
    }
    // Eleven pieces of 255 characters: the eleventh is complete and ends the reading.
    EXPECT_TRUE(reader.ended);
    EXPECT_EQ(reader.lineNumber, 12u);
    EXPECT_EQ(reader.fields.location, std::string(25, 'x'));
}

TEST(DoorSysReader, FieldWidths) {
    expectFields(readDoorSys(elevenLines("COM2:", "1", std::string(40, 'N'), std::string(30, 'L'))), 2, 1,
                 std::string(35, 'N'), std::string(25, 'L'));
    expectFields(readDoorSys(elevenLines("COM2:", "1", std::string(35, 'N'), std::string(25, 'L'))), 2, 1,
                 std::string(35, 'N'), std::string(25, 'L'));
    expectFields(readDoorSys(elevenLines("COM2:", "1", "", "")), 2, 1, "", "");
    // Bytes are kept as read, NUL and high bytes included.
    const std::string odd("\0\xFF\x80 \t", 5);
    expectFields(readDoorSys(elevenLines("COM2:", "1", odd, odd)), 2, 1, odd, odd);
}

TEST(DoorSysReader, PortIsTheFourthCharacter) {
    struct Case {
        std::string line1;
        unsigned port;
    };
    const Case cases[] = {
        {"COM2:", 2},   {"COM0:", 0},   {"COM1", 1},     {"XYZ9 and more", 9},
        {"COMA:", 17},  {"COM", 218},   // the newline is the fourth character: 10 - 48
        {"CO", 208},    {"", 208},      // no fourth character: code 0, 0 - 48
        {"COM\x01", 209}, {"COM\xFF", 207},
    };
    for (const Case& c : cases) EXPECT_EQ(readDoorSys(elevenLines(c.line1, "1", "N", "L")).port, c.port) << c.line1;
}

TEST(DoorSysReader, RateIsTheLowSixteenBitsOfTheLeadingNumber) {
    struct Case {
        std::string line2;
        unsigned rate;
    };
    const Case cases[] = {
        {"2400", 2400},
        {"65535", 65535},
        {"65536", 0},
        {"65537", 1},
        {"115200", 115200 % 65536},
        {"4294967297", 1},                      // 2^32 + 1
        {"18446744073709551617", 1},            // 2^64 + 1: no saturation
        {"123456789012345678901234567890", 2770},
        {"-1", 65535},
        {"+300", 300},
        {" \t\v\f\r 2400 baud", 2400},
        {"14400,N,8,1", 14400},
        {"BAUD 2400", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(readDoorSys(elevenLines("COM2:", c.line2, "N", "L")).baudRate, c.rate) << c.line2;
}

}  // namespace
