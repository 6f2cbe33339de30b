// A built packet read back by extract mode gives the text lines of the MESSAGES.TXT it came from.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using converter_tests::sameBytes;
using qwk_expect::crlfLines;
using qwk_expect::TxtMessage;

class RoundTrip : public converter_tests::ConverterRun {};

// Extract takes line 1 from the header's message-number field: the message number comes back
// where the conference was.
std::vector<std::string> extractedRecord(const TxtMessage& m, const std::string& when,
                                         const std::vector<std::string>& lines) {
    std::vector<std::string> out = {m.number, " 0 ", m.to, m.from, m.subject, when, m.reference,
                                    std::to_string(lines.size())};
    out.insert(out.end(), lines.begin(), lines.end());
    return out;
}

TEST_F(RoundTrip, TextLinesComeBack) {
    const std::vector<std::vector<std::string>> bodies = {
        {"Hello", "World"},
        {},
        {std::string(127, 'a')},
        {std::string(128, 'b'), "after the boundary"},
        {std::string(200, 'c'), "", "", "  indented, \"quoted\"  ", std::string(300, 'd')},
        {"", "x"},
    };
    std::string txt;
    std::vector<std::string> want;
    int number = 100;
    for (const auto& lines : bodies) {
        const TxtMessage m{"3", std::to_string(++number), "ALL", "SYSOP", "Subject", "03-14-93 12:30 am", "42", lines};
        txt += qwk_expect::txtRecord(m);
        const auto rec = extractedRecord(m, "03-14-93 12:30 am", lines);
        want.insert(want.end(), rec.begin(), rec.end());
    }
    put("MESSAGES.TXT", txt);
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(extract(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(want)));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "003.NDX"}));
}

// A last line that ends on a record boundary has no terminator in the packet, so it comes back
// as an unterminated last piece: without its trailing blanks, and not at all when it is empty.
TEST_F(RoundTrip, ALastLineOnARecordBoundaryLosesTrailingBlanks) {
    const TxtMessage a{"1", "1", "A", "B", "C", "03-14-93 01:05 pm", "0", {std::string(125, 'e') + "   "}};
    const TxtMessage b{"1", "2", "A", "B", "C", "03-14-93 01:05 pm", "0", {std::string(127, 'f'), ""}};
    put("MESSAGES.TXT", qwk_expect::txtRecord(a) + qwk_expect::txtRecord(b));
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(extract(), 0);
    auto want = extractedRecord(a, "03-14-93  1:05 pm", {std::string(125, 'e')});
    const auto second = extractedRecord(b, "03-14-93  1:05 pm", {std::string(127, 'f')});
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(want)));
}

struct TimeCase {
    std::string line;      // the date/time line of MESSAGES.TXT
    std::string date;      // the header's fields that build mode stores
    std::string time;
    std::string lineBack;  // the line that extract mode writes from them
};

// Build mode stores the 24-hour time, extract mode writes the 12-hour form back.
TEST_F(RoundTrip, TimesGoToTwentyFourHoursAndBack) {
    const TimeCase cases[] = {
        {"03-14-93 01:05 pm", "03-14-93", "13:05", "03-14-93  1:05 pm"},
        {"03-14-93 12:30 pm", "03-14-93", "12:30", "03-14-93 12:30 pm"},
        {"03-14-93 12:00 pm", "03-14-93", "12:00", "03-14-93 12:00 pm"},
        {"03-14-93 09:15 am", "03-14-93", "09:15", "03-14-93  9:15 am"},
        {"03-14-93 09:05 am", "03-14-93", "09:05", "03-14-93  9:05 am"},
        {"03-14-93 11:59 am", "03-14-93", "11:59", "03-14-93 11:59 am"},
        {"03-14-93 12:30 am", "03-14-93", " 0:30", "03-14-93 12:30 am"},
        {"03-14-93 00:15 am", "03-14-93", "00:15", "03-14-93 12:15 am"},
        {"03-14-93 11:59 pm", "03-14-93", "23:59", "03-14-93 11:59 pm"},
        {"03-14-93 13:45", "03-14-93", "13:45", "03-14-93  1:45 pm"},
        {"03-14", "03-14", "", "03-14    12    am"},
    };
    std::string txt;
    qwk_expect::Packet packet;
    std::vector<std::string> want;
    for (const TimeCase& c : cases) {
        const TxtMessage m{"1", "7", "ALL", "SYSOP", "Meeting", c.line, "0", {"t"}};
        txt += qwk_expect::txtRecord(m);
        packet.add(1, qwk_expect::storedHeader("7", c.date, c.time, "ALL", "SYSOP", "Meeting", "0"), {"t"});
        const auto rec = extractedRecord(m, c.lineBack, {"t"});
        want.insert(want.end(), rec.begin(), rec.end());
    }
    put("MESSAGES.TXT", txt);
    ASSERT_EQ(build(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), packet.dat()));
    ASSERT_EQ(extract(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(want)));
}

TEST_F(RoundTrip, RandomMessagesComeBack) {
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string txt;
    std::vector<std::string> want;
    for (int i = 0; i < 60; ++i) {
        std::vector<std::string> lines(static_cast<std::size_t>(pick(0, 6)));
        for (auto& line : lines) {
            line.resize(static_cast<std::size_t>(pick(0, 3) == 0 ? pick(0, 400) : pick(1, 60)));
            for (auto& c : line) c = static_cast<char>(pick(0x21, 0x7E));  // printable, no blank
        }
        // Keep clear of the record-boundary case above.
        std::size_t body = 0;
        for (const auto& line : lines) body += line.size() + 1;
        if (body % 128 == 1) lines.push_back("tail");
        const std::string when = "0" + std::to_string(pick(1, 9)) + "-1" + std::to_string(pick(0, 9)) + "-93 0" +
                                 std::to_string(pick(1, 9)) + ":3" + std::to_string(pick(0, 9)) + " pm";
        const TxtMessage m{std::to_string(pick(0, 20)), std::to_string(i + 1), "To " + std::to_string(i),
                           "From", "Subject " + std::to_string(pick(0, 999)), when, std::to_string(pick(0, 9999)),
                           lines};
        txt += qwk_expect::txtRecord(m);
        std::string back = when;
        back[9] = ' ';  // 0h:mm pm comes back as " h:mm pm"
        const auto rec = extractedRecord(m, back, lines);
        want.insert(want.end(), rec.begin(), rec.end());
    }
    put("MESSAGES.TXT", txt);
    ASSERT_EQ(build(), 0);
    ASSERT_EQ(extract(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(want)));
}

}  // namespace
