// How the lines of an uploaded reply are made safe for MESSAGES.TXT, and that clean lines pass
// unchanged.
#include "converter/reply_neutraliser.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using brindlex::LineKind;
using testing_support::escaped;

struct NeutraliseCase {
    LineKind kind;
    std::string line;
    std::string written;
};

TEST(ReplyNeutraliser, CleanLinesPassUnchanged) {
    const NeutraliseCase cases[] = {
        {LineKind::text, "Hello, \"World\"", "Hello, \"World\""},
        {LineKind::text, "  indented  ", "  indented  "},
        {LineKind::text, "", ""},
        {LineKind::text, "a\nb", "a\nb"},            // an LF inside a line ends nothing
        {LineKind::text, "a\0b\0"s, "a\0b\0"s},        // NULs vanish on reading anyway
        {LineKind::text, "tab\t", "tab\t"},
        {LineKind::trimmed, "  ALL  ", "ALL"},
        {LineKind::trimmed, "A, \"B\"", "A, \"B\""},
        {LineKind::conference, "  5    ", "5"},
        {LineKind::conference, "-12", "-12"},
        {LineKind::reference, "  77    ", "77"},
        {LineKind::reference, "7\"7", "7\"7"},
    };
    for (const NeutraliseCase& c : cases) {
        EXPECT_EQ(escaped(brindlex::neutralisedLine(c.line, c.kind)), escaped(c.written)) << escaped(c.line);
    }
}

// A byte that changes a line is found wherever it lies: in each place of lines that fill a block
// of 16 bytes or more, whole or in part, and of shorter ones.
TEST(ReplyNeutraliser, FindsAChangingByteInEveryPlaceOfALine) {
    struct Byte {
        LineKind kind;
        char byte;
        char becomes;  // 0: dropped
    };
    const Byte bytes[] = {
        {LineKind::text, '\r', ' '},      {LineKind::text, '\x1A', ' '},      {LineKind::trimmed, '\r', ' '},
        {LineKind::trimmed, '\x1A', ' '}, {LineKind::conference, ',', 0},    {LineKind::reference, ',', 0},
    };
    for (const Byte& b : bytes) {
        for (std::size_t length = 1; length <= 50; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string line(length, '7');
                line[at] = b.byte;
                std::string written = line;
                if (b.becomes == 0) {
                    written.erase(at, 1);
                } else {
                    written[at] = b.becomes;
                    // A header field is trimmed of the blank at either end.
                    if (b.kind != LineKind::text && (at == 0 || at + 1 == length)) written.erase(at, 1);
                }
                EXPECT_EQ(escaped(brindlex::neutralisedLine(line, b.kind)), escaped(written))
                    << escaped(line) << " as kind " << static_cast<int>(b.kind);
            }
        }
        // Nothing to change in a line of that kind: it comes back as it is.
        EXPECT_EQ(brindlex::neutralisedLine(std::string(33, '7'), b.kind), std::string(33, '7'));
    }
}

TEST(ReplyNeutraliser, DefusesBytesThatWouldShiftTheRecord) {
    const NeutraliseCase cases[] = {
        // CR and Ctrl-Z become blanks
        {LineKind::text, "a\rb", "a b"},
        {LineKind::text, "a\x1A" "b", "a b"},
        {LineKind::text, "x\r", "x "},
        {LineKind::trimmed, " A\rB\x1A ", "A B"},
        {LineKind::trimmed, "\x1A", ""},
        // a closing LF (NULs disregarded) goes, with the LFs and NULs before it
        {LineKind::text, "abc\n", "abc"},
        {LineKind::text, "abc\n\0"s, "abc"},
        {LineKind::text, "abc\n\0\n\n"s, "abc"},
        {LineKind::text, "\n", ""},
        {LineKind::text, "\n\0\n"s, ""},
        {LineKind::text, "a\nb\n", "a\nb"},
        {LineKind::text, "abc\n\r", "abc\n "},        // the CR became a blank, which ends the LF's run
        {LineKind::trimmed, "ALL\n  ", "ALL"},
        {LineKind::trimmed, "ALL \n", "ALL"},
        {LineKind::trimmed, "ALL\n \n", "ALL"},
        // line 1: blanks and commas would end the number field
        {LineKind::conference, "1 2", "12"},
        {LineKind::conference, " 1,2 ", "12"},
        {LineKind::conference, ",,", ""},
        {LineKind::conference, "5\r", "5"},
        {LineKind::conference, "5\n", "5"},
        {LineKind::conference, "5\n \n", "5"},
        {LineKind::conference, "\x1A" "5", "5"},
        // line 7: commas would end the word field, a leading quote would open a quoted value
        {LineKind::reference, "1,2", "12"},
        {LineKind::reference, "\"77", "77"},
        {LineKind::reference, "\"\"77\"", "77\""},
        {LineKind::reference, " \" \"77 ", "77"},
        {LineKind::reference, ",\"7", "7"},
        {LineKind::reference, "7\n", "7"},
        {LineKind::reference, "\"\n\"7\n", "\n\"7"},
        // a NUL vanishes on reading, so a quote behind NULs leads the field all the same
        {LineKind::reference, "\0\"7"s, "7"},
        {LineKind::reference, "\"\0\"7"s, "7"},
        {LineKind::reference, " \0 \"7"s, "7"},
    };
    for (const NeutraliseCase& c : cases) {
        EXPECT_EQ(escaped(brindlex::neutralisedLine(c.line, c.kind)), escaped(c.written)) << escaped(c.line);
    }
}

}  // namespace
