// The command tail: normalisation, the mode letter and the packet folder prefix.
#include "converter/command_tail.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using brindlex::Mode;

TEST(CommandTail, IsNormalised) {
    // The s suffix on the NUL case keeps the bytes after the NUL in the string. Without it the
    // literal would end there and the cut would go untested. In the last case the trailing blank
    // goes but the tab before it stays, and so does the blank that the tab shields.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"   ", ""},
        {"  d c:\\pkt  ", "D C:\\PKT"},
        {"x c:\\pkt", "X C:\\PKT"},
        {"\td", "\tD"},                 // a tab is an ordinary character
        {"d pkt\r more", "D PKT"},      // cut at the CR
        {"d pkt\0more"s, "D PKT"},      // or at a NUL
        {"d \xE4\xF6-z", "D \xE4\xF6-Z"},  // only a-z change
        {"d pkt \t ", "D PKT \t"},
    };
    for (const auto& [tail, normal] : cases) EXPECT_EQ(brindlex::normaliseTail(tail), normal) << tail;
}

struct TailCase {
    std::string tail;
    Mode mode;
    // A backslash is added even when the folder already ends in one or is empty, so "C:\PKT\"
    // gives two at the end and "D" alone gives "\".
    std::string prefix;
};

// The first character alone picks the mode: D in either case builds, anything else extracts, an
// empty tail too. The folder is the next word, with or without blanks before it, and later words
// are dropped. In "\tD pkt" the tab takes the mode's place, so D becomes the folder.
TEST(CommandTail, GivesModeAndPacketDirectory) {
    const TailCase cases[] = {
        {"D C:\\PKT", Mode::build, "C:\\PKT\\"},
        {"x c:\\pkt", Mode::extract, "C:\\PKT\\"},
        {"D", Mode::build, "\\"},
        {"d", Mode::build, "\\"},
        {"", Mode::extract, "\\"},
        {"DC:\\PKT", Mode::build, "C:\\PKT\\"},
        {"dpkt", Mode::build, "PKT\\"},
        {"D C:\\PKT EXTRA", Mode::build, "C:\\PKT\\"},
        {"D    pkt   extra  words", Mode::build, "PKT\\"},
        {"D C:\\PKT\\", Mode::build, "C:\\PKT\\\\"},
        {"D /home/bbs/pkt/", Mode::build, "/HOME/BBS/PKT/\\"},
        {"1 pkt", Mode::extract, "PKT\\"},
        {"- pkt", Mode::extract, "PKT\\"},
        {"E pkt", Mode::extract, "PKT\\"},
        {"\tD pkt", Mode::extract, "D\\"},
    };
    for (const TailCase& c : cases) {
        const brindlex::CommandLine line = brindlex::parseTail(c.tail);
        EXPECT_EQ(line.mode, c.mode) << c.tail;
        EXPECT_EQ(line.packetDirectory, c.prefix) << c.tail;
    }
}

}  // namespace
