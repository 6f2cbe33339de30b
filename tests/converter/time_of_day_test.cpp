// The date/time line against the header's date and 24-hour time, both ways.
#include "converter/time_of_day.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected fields are at full width, 8 characters for the date and 5 for the time,
// blank-filled when the line is too short.
struct FromLineCase {
    std::string line;
    std::string date;
    std::string time;
};

TEST(DateTimeLine, GivesTheHeadersTwentyFourHourFields) {
    // The date is the first 8 characters, the time the 5 from offset 9, and the suffix the line's
    // last two. With "pm", an hour other than 12 gains 12 and its last two digits replace the
    // first two characters of the time: "1:45 " reads as 1, becomes 13 and gives "1345 ", the
    // colon overwritten. With "am", only 12 changes, to " 0".
    const FromLineCase cases[] = {
        {"03-14-93 01:05 pm", "03-14-93", "13:05"},
        {"03-14-93  1:05 pm", "03-14-93", "13:05"},
        {"03-14-93 11:59 pm", "03-14-93", "23:59"},
        {"03-14-93 12:30 pm", "03-14-93", "12:30"},
        {"03-14-93 00:30 pm", "03-14-93", "12:30"},
        {"03-14-93 09:15 am", "03-14-93", "09:15"},
        {"03-14-93 12:30 am", "03-14-93", " 0:30"},
        {"03-14-93 12:00 am", "03-14-93", " 0:00"},
        {"03-14-93  9:05 am", "03-14-93", " 9:05"},
        {"03-14-93 13:45", "03-14-93", "13:45"},      // neither suffix: unchanged
        {"03-14-93 01:05 PM", "03-14-93", "01:05"},   // only lower case counts
        {"03-14-93 01:05pm", "03-14-93", "13:05"},    // the last two characters decide
        {"03-14-93 01:05 pmx", "03-14-93", "01:05"},
        {"03-14-93", "03-14-93", "     "},
        {"03-14", "03-14   ", "     "},
        {"", "        ", "     "},
        {"03-14-93 1", "03-14-93", "1    "},
        {"03-14-93 pm", "03-14-93", "12   "},       // no hour reads as 0, and 0 + 12 is 12
        {"03-14-93 99:00 pm", "03-14-93", "11:00"},  // 111: its last two characters
        {"03-14-93 88:00 pm", "03-14-93", "00:00"},  // 100
        {"03-14-93 07:45 pm", "03-14-93", "19:45"},
        {"03-14-93 1:45 pm", "03-14-93", "1345 "},   // "1:" reads as 1
        {"03-14-93 -1:45 pm", "03-14-93", "11:45"},  // -1 + 12
        {"03-14-93 ab pm", "03-14-93", "12 pm"},
        {"03-14-93 12", "03-14-93", "12   "},
        {"03-14-93 pmam", "03-14-93", "pmam "},      // no hour, "am": 0 is not 12
    };
    for (const FromLineCase& c : cases) {
        const brindlex::DateAndTime got = brindlex::fromDateTimeLine(c.line);
        EXPECT_EQ(got.date, c.date) << c.line;
        EXPECT_EQ(got.time, c.time) << c.line;
    }
}

struct ToLineCase {
    std::string date;
    std::string time;
    std::string line;
};

TEST(DateTimeLine, IsWrittenInTwelveHourForm) {
    // An hour above 12 loses 12 and takes "pm", so 24 gives 12 pm; 12 itself is "pm", and 0 or an
    // unreadable hour becomes 12 "am". Only the hour is rewritten: the date and what follows the
    // hour are copied as they are, so "xx:yy" gives "12:yy am". The two directions are not exact
    // inverses: "00:30" becomes "12:30 am", which reads back as " 0:30".
    const ToLineCase cases[] = {
        {"03-14-93", "00:15", "03-14-93 12:15 am"},
        {"03-14-93", "00:30", "03-14-93 12:30 am"},
        {"03-14-93", "09:05", "03-14-93  9:05 am"},
        {"03-14-93", "11:59", "03-14-93 11:59 am"},
        {"03-14-93", "12:00", "03-14-93 12:00 pm"},
        {"03-14-93", "13:05", "03-14-93  1:05 pm"},
        {"03-14-93", "13:45", "03-14-93  1:45 pm"},
        {"03-14-93", "23:59", "03-14-93 11:59 pm"},
        {"03-14-93", "24:00", "03-14-93 12:00 pm"},
        {"03-14-93", " 0:30", "03-14-93 12:30 am"},
        {"03-14-93", " 9:05", "03-14-93  9:05 am"},
        {"03-14-93", "     ", "03-14-93 12    am"},
        {"03-14-93", "xx:yy", "03-14-93 12:yy am"},
        {"03-14-93", "-1:00", "03-14-93 -1:00 am"},
        {"        ", "10:10", "         10:10 am"},
    };
    for (const ToLineCase& c : cases) {
        EXPECT_EQ(brindlex::toDateTimeLine(c.date, c.time), c.line) << c.time;
    }
}

}  // namespace
