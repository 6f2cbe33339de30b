// Build mode end to end: MESSAGES.TXT in, MESSAGES.DAT and the .NDX files out, byte for byte.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using converter_tests::sameBytes;
using qwk_expect::Header;
using qwk_expect::Packet;
using qwk_expect::TxtMessage;
using qwk_expect::txtRecord;

TxtMessage message(const std::string& conference, std::vector<std::string> lines, const std::string& number = "1") {
    return {conference, number, "ALL", "SYSOP", "Meeting", "03-14-93 01:05 pm", "0", std::move(lines)};
}

// The header fields that message() above gives.
Header stored(const std::string& number = "1") {
    return qwk_expect::storedHeader(number, "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0");
}

class BuildPacket : public converter_tests::ConverterRun {
protected:
    // MESSAGES.DAT, every .NDX file and nothing else beside MESSAGES.TXT.
    void expectPacket(const Packet& want, const std::set<std::string>& others = {}) {
        EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), want.dat()));
        std::set<std::string> names = others;
        names.insert({"MESSAGES.TXT", "MESSAGES.DAT"});
        for (const auto& [name, bytes] : want.indexes()) {
            names.insert(name);
            EXPECT_TRUE(sameBytes(get(name), bytes)) << name;
        }
        EXPECT_EQ(files(), names);
    }
};

TEST_F(BuildPacket, EmptyMessagesTxtGivesTheBannerAlone) {
    put("MESSAGES.TXT", "");
    EXPECT_EQ(build(), 0);
    expectPacket(Packet());
    EXPECT_EQ(get("MESSAGES.DAT").size(), 128u);
}

TEST_F(BuildPacket, OneMessageInConferenceSeven) {
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(7, stored(), {"Hi"});
    expectPacket(want);
    // The same, spelled out.
    const std::string dat = get("MESSAGES.DAT");
    ASSERT_EQ(dat.size(), 3u * 128u);
    EXPECT_EQ(dat[128], ' ');
    EXPECT_EQ(dat.substr(128 + 116, 6), "2     ");
    EXPECT_EQ(dat.substr(128 + 123, 4), "\x07\x00\x01\x00"s);
    EXPECT_EQ(dat.substr(256, 3), "Hi\xE3");
    EXPECT_EQ(dat.substr(259), std::string(125, ' '));
    EXPECT_EQ(get("007.NDX"), "\x00\x00\x00\x82\x00"s);
}

TEST_F(BuildPacket, TwoConferencesEachGetTheirIndex) {
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})) + txtRecord(message("0", {"Two", "lines"}, "2")));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(7, stored(), {"Hi"});
    want.add(0, stored("2"), {"Two", "lines"});
    expectPacket(want);
    EXPECT_EQ(get("000.NDX"), qwk_expect::indexEntry(4));
    EXPECT_EQ(get("MESSAGES.DAT")[3 * 128], '*');
}

TEST_F(BuildPacket, LogicalNumbersCountAcrossConferences) {
    put("MESSAGES.TXT", txtRecord(message("1", {"a"}, "10")) + txtRecord(message("2", {}, "11")) +
                            txtRecord(message("1", {"b", "c"}, "12")) + txtRecord(message("3", {"d"}, "13")));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(1, stored("10"), {"a"});
    want.add(2, stored("11"), {});
    want.add(1, stored("12"), {"b", "c"});
    want.add(3, stored("13"), {"d"});
    expectPacket(want);
    EXPECT_EQ(get("001.NDX"), qwk_expect::indexEntry(2) + qwk_expect::indexEntry(5));
}

TEST_F(BuildPacket, NegativeConferencesKeepTheirSign) {
    put("MESSAGES.TXT", txtRecord(message("-5", {"a"})) + txtRecord(message("-42", {"b"})) +
                            txtRecord(message("-123", {"c"})) + txtRecord(message("1234", {"d"})));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(-5, stored(), {"a"});
    want.add(-42, stored(), {"b"});
    want.add(-123, stored(), {"c"});
    want.add(1234, stored(), {"d"});
    expectPacket(want);
    const std::set<std::string> names = files();
    for (const char* name : {"00-5.NDX", "0-42.NDX", "-123.NDX", "1234.NDX"}) EXPECT_TRUE(names.count(name)) << name;
}

struct TextCase {
    std::string name;
    std::vector<std::string> lines;
    int blocks;
};

// Parameters show by name in test output.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class BuildText : public BuildPacket, public ::testing::WithParamInterface<TextCase> {};

TEST_P(BuildText, CutsTheBodyIntoRecords) {
    const TextCase& c = GetParam();
    put("MESSAGES.TXT", txtRecord(message("3", c.lines)) + txtRecord(message("3", {"next"}, "2")));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(3, stored(), c.lines);
    want.add(3, stored("2"), {"next"});
    expectPacket(want);
    EXPECT_EQ(get("MESSAGES.DAT").substr(128 + 116, 6), qwk_expect::pad(std::to_string(c.blocks), 6));
}

INSTANTIATE_TEST_SUITE_P(Lines, BuildText, ::testing::Values(
    TextCase{"NoLines", {}, 1},
    TextCase{"OneLineOf127", {std::string(127, 'a')}, 2},
    TextCase{"OneLineOf128", {std::string(128, 'b')}, 2},
    TextCase{"OneLineOf200", {std::string(200, 'c')}, 3},
    TextCase{"OneLineOf255", {std::string(255, 'd')}, 3},
    TextCase{"OneLineOf256", {std::string(256, 'e')}, 3},
    TextCase{"OneLineOf300", {std::string(300, 'f')}, 4},
    TextCase{"LinesAcrossRecords", {std::string(100, 'g'), std::string(100, 'h'), "end"}, 3},
    TextCase{"LineEndingOnTheBoundaryThenMore", {std::string(128, 'i'), "j"}, 3},
    TextCase{"OneEmptyLineIsTheLoneTerminator", {""}, 1},
    TextCase{"TwoEmptyLines", {"", ""}, 2},
    TextCase{"QuotesCommasAndBlanksKept", {"  \"a\", b  ", "\tx"}, 2},
    TextCase{"LongestLine", {std::string(32767, 'k')}, 257}
), [](const auto& param) { return param.param.name; });

TEST_F(BuildPacket, FieldsAreStoredCutAndPadded) {
    TxtMessage m = message("4", {"x"});
    m.number = "\"A, B\"";
    m.to = "Bob";
    m.from = std::string(30, 'F');
    m.subject = "A subject line of thirty chars";
    m.reference = "123456789";
    put("MESSAGES.TXT", txtRecord(m));
    EXPECT_EQ(build(), 0);
    Header h = stored("A, B");
    h.to = "Bob";
    h.from = std::string(25, 'F');
    h.subject = "A subject line of thirty ";
    h.reference = "12345678";
    Packet want;
    want.add(4, h, {"x"});
    expectPacket(want);
}

TEST_F(BuildPacket, AFirstLineWithTwoFieldsShiftsTheRecord) {
    put("MESSAGES.TXT", "12 abc\r\nTO\r\nFROM\r\nSUBJ\r\n03-14-93 01:05 pm\r\n9\r\n1\r\nHi\r\n");
    EXPECT_EQ(build(), 0);
    Header h = stored("abc");
    h.to = "TO";
    h.from = "FROM";
    h.subject = "SUBJ";
    h.reference = "9";
    Packet want;
    want.add(12, h, {"Hi"});
    expectPacket(want);
}

TEST_F(BuildPacket, EndOfFileVariantsEndCleanly) {
    const std::string one = txtRecord(message("2", {"Hi"}));
    const std::string withoutLastLineEnd = one.substr(0, one.size() - 2);
    const std::string variants[] = {
        one + "\x1A",
        one + "\x1A" "garbage\r\n",
        withoutLastLineEnd,
        withoutLastLineEnd + "\0"s,
        withoutLastLineEnd + "\0\x1A" "7\r\n"s,
        one + "\0\0"s,
        "\0"s + one.substr(0, 5) + "\0"s + one.substr(5),
    };
    Packet want;
    want.add(2, stored(), {"Hi"});
    for (const std::string& txt : variants) {
        put("MESSAGES.TXT", txt);
        EXPECT_EQ(build(), 0) << testing_support::escaped(txt);
        expectPacket(want);
    }
}

TEST_F(BuildPacket, OldPacketFilesGo) {
    put("MESSAGES.DAT", std::string(10 * 128, 'Z'));
    put("001.NDX", std::string(50, 'Y'));
    put("007.ndx", std::string(50, 'Y'));
    put("123.NDX.BAK", "keep");
    fs::create_directory(pkt / "X.NDX");
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(7, stored(), {"Hi"});
    expectPacket(want, {"123.NDX.BAK", "X.NDX"});
    EXPECT_EQ(get("123.NDX.BAK"), "keep");
}

TEST_F(BuildPacket, PosixHiddenIndexIsLeftAlone) {
    put(".x.NDX", "hidden");
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(7, stored(), {"Hi"});
    expectPacket(want, {".x.NDX"});
    EXPECT_EQ(get(".x.NDX"), "hidden");
}

// A board with thousands of conferences, each index of the last packet still in the folder under
// some spelling. What lies under a conference's index name is looked at when its first message
// comes: a name that no index can be written under stops the run there with 75, the messages
// before it whole in MESSAGES.DAT and in their indexes, the entry itself untouched.
TEST_F(BuildPacket, ThousandsOfConferencesAndAnIndexNameThatCannotBeWritten) {
    constexpr int conferences = 2000;
    constexpr int blocked = 700;  // the conference whose index name is taken, where it is
    std::vector<int> order(conferences);
    for (int i = 0; i < conferences; ++i) order[static_cast<std::size_t>(i)] = i - conferences / 2;
    std::shuffle(order.begin(), order.end(), std::mt19937(12));
    // Every conference once in that order, then again backwards.
    std::vector<int> messages(order);
    messages.insert(messages.end(), order.rbegin(), order.rend());
    const auto stop = std::find(messages.begin(), messages.end(), blocked) - messages.begin();

    struct Case {
        const char* what;
        std::string folder;  // made under this name; none when empty
    };
    const Case cases[] = {
        {"nothing in the way", ""},
        {"a folder", "700.NDX"},
        {"a folder, spelled in another case", "700.ndx"},
    };
    for (const Case& c : cases) {
        for (const std::string& name : files()) fs::remove_all(pkt / name);
        std::string txt;
        for (int conference : messages) txt += txtRecord(message(std::to_string(conference), {"Hi", std::to_string(conference)}));
        put("MESSAGES.TXT", txt);
        put("MESSAGES.DAT", std::string(20 * 128, 'Z'));
        for (int conference : order) {
            if (conference == blocked) continue;
            std::string name = qwk_expect::indexName(conference);
            if (conference % 3 == 0) name.replace(name.size() - 3, 3, "ndx");
            put(name, "old entries");
        }
        std::set<std::string> others;
        if (!c.folder.empty()) {
            fs::create_directory(pkt / c.folder);
            others.insert(c.folder);
        }

        Packet want;
        const auto whole = c.folder.empty() ? messages.size() : static_cast<std::size_t>(stop);
        for (std::size_t i = 0; i < whole; ++i) {
            want.add(static_cast<std::int16_t>(messages[i]), stored(), {"Hi", std::to_string(messages[i])});
        }
        EXPECT_EQ(build(), c.folder.empty() ? 0 : 75) << c.what;
        expectPacket(want, others);
    }
}

// A stale index that the first entry of a run opens is emptied, not appended to; later
// messages of the same conference append.
TEST_F(BuildPacket, IndexesStartEmptyInEveryRun) {
    put("MESSAGES.TXT", txtRecord(message("7", {"a"})) + txtRecord(message("7", {"b"})));
    EXPECT_EQ(build(), 0);
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(7, stored(), {"a"});
    want.add(7, stored(), {"b"});
    expectPacket(want);
}

// Hundreds of messages of lines of every length around the record size, and some long ones, with
// bytes that differ from a CR in one bit: the
// text crosses the blocks MESSAGES.TXT is read in and the buffer MESSAGES.DAT is written through
// at every offset a record can have.
TEST_F(BuildPacket, LinesOfEveryLengthAcrossReadsAndWrites) {
    std::mt19937 rng(1996);
    const std::size_t lengths[] = {0, 1, 125, 126, 127, 128, 129, 254, 255, 256, 257, 383, 384, 385};
    // Bytes next to a CR in value, and a CR with its top bit set, among letters.
    const std::string bytes = "abcdefghijklmnopqrstuvwxyz \t,\"\x0C\x0E\x8D\x8A\xFF\x7F\x01"s;
    std::string txt;
    Packet want;
    for (int m = 1; m <= 700; ++m) {
        std::vector<std::string> lines;
        const std::size_t count = rng() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t length = lengths[rng() % std::size(lengths)];
            if (rng() % 4 == 0) length = rng() % 600;
            if (rng() % 200 == 0) length = 5000 + rng() % 27000;
            std::string line(length, ' ');
            for (char& c : line) c = bytes[rng() % bytes.size()];
            lines.push_back(line);
        }
        txt += txtRecord(message("4", lines, std::to_string(m)));
        want.add(4, stored(std::to_string(m)), lines);
    }
    ASSERT_GT(txt.size(), 3u * 64 * 1024);
    put("MESSAGES.TXT", txt);
    EXPECT_EQ(build(), 0);
    expectPacket(want);
}

// ---- failures inside a run: the output as far as written ----------------------------------------

struct CutCase {
    std::string name;
    std::string second;         // the bytes of the second record, cut short
    bool provisionalHeader;     // whether the second header was written before the failure
    std::string textWritten;    // the text records of the second message written before it
    int status;
};

// Parameters show by name in test output.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class BuildCutShort : public BuildPacket, public ::testing::WithParamInterface<CutCase> {};

// The first message is whole; the second one fails. Its index entry is already appended, and its
// provisional header (when it got that far) carries the first message's block count.
TEST_P(BuildCutShort, LeavesWhatWasWritten) {
    const CutCase& c = GetParam();
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})) + c.second);
    EXPECT_EQ(build(), c.status);
    Packet want;
    want.add(7, stored(), {"Hi"});
    std::string dat = want.dat();
    if (c.provisionalHeader) {
        Header h = stored("2");
        h.status = ' ';
        h.conference = 8;
        h.logical = 2;
        h.blocks = "2";
        dat += qwk_expect::headerRecord(h);
    }
    dat += c.textWritten;
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), dat));
    EXPECT_EQ(get("007.NDX"), qwk_expect::indexEntry(2));
    EXPECT_EQ(get("008.NDX"), qwk_expect::indexEntry(4));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX", "008.NDX"}));
}

const std::string head2 = "8\r\n2\r\nALL\r\nSYSOP\r\nMeeting\r\n03-14-93 01:05 pm\r\n0\r\n";

INSTANTIATE_TEST_SUITE_P(Cases, BuildCutShort, ::testing::Values(
    CutCase{"AfterTheConference", "8\r\n", false, "", 62},
    CutCase{"AfterTheSubject", "8\r\n2\r\nALL\r\nSYSOP\r\nMeeting\r\n", false, "", 62},
    CutCase{"BeforeTheLineCount", head2, true, "", 62},
    CutCase{"InsideTheText", head2 + "3\r\nfirst\r\n" + std::string(200, 'x') + "\r\n", true,
            "first\xE3" + std::string(122, 'x'), 62},
    // The terminator fills the record, which waits for the next line: none comes.
    CutCase{"AfterARecordFilledByItsTerminator", head2 + "2\r\n" + std::string(127, 'x') + "\r\n", true, "", 62},
    CutCase{"LineCountOverflow", head2 + "40000\r\n", true, "", 6},
    CutCase{"LineTooLong", head2 + "1\r\n" + std::string(32768, 'x') + "\r\n", true, "", 5}
), [](const auto& param) { return param.param.name; });

TEST_F(BuildPacket, AnEmptyLineAfterTheLastRecordStartsAnother) {
    put("MESSAGES.TXT", txtRecord(message("7", {"Hi"})) + "\r\n");
    EXPECT_EQ(build(), 62);
    Packet want;
    want.add(7, stored(), {"Hi"});
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), want.dat()));
    EXPECT_EQ(get("000.NDX"), qwk_expect::indexEntry(4));
}

TEST_F(BuildPacket, ConferenceOverflowStopsBeforeItsIndexEntry) {
    put("MESSAGES.TXT", txtRecord(message("32768", {"Hi"})));
    EXPECT_EQ(build(), 6);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
}

TEST_F(BuildPacket, FirstMessagesProvisionalHeaderHasABlankBlockCount) {
    put("MESSAGES.TXT", head2);
    EXPECT_EQ(build(), 62);
    Header h = stored("2");
    h.conference = 8;
    h.logical = 1;
    h.blocks = "";
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner() + qwk_expect::headerRecord(h)));
    EXPECT_EQ(get("008.NDX"), qwk_expect::indexEntry(2));
}

// ---- the 32767-record limit of MESSAGES.DAT and the block count of one message -----------------

// Lines of 127 bytes: with its terminator each line fills one text record exactly.
std::vector<std::string> recordLines(std::size_t n) { return std::vector<std::string>(n, std::string(127, 'r')); }

TEST_F(BuildPacket, MessagesEndingAtRecord32767Fit) {
    // banner, header at 2, text 3..32767
    put("MESSAGES.TXT", txtRecord(message("1", recordLines(32765))));
    EXPECT_EQ(build(), 0);
    Packet want;
    want.add(1, stored(), recordLines(32765));
    ASSERT_EQ(want.records(), 32767u);
    expectPacket(want);
}

TEST_F(BuildPacket, AMessageEndingBeyondRecord32767IsWrittenWholeThenTheRunStops) {
    put("MESSAGES.TXT", txtRecord(message("1", recordLines(32766))) + txtRecord(message("2", {"never"})));
    EXPECT_EQ(build(), 63);
    Packet want;
    want.add(1, stored(), recordLines(32766));
    ASSERT_EQ(want.records(), 32768u);
    expectPacket(want);
    EXPECT_EQ(get("MESSAGES.DAT").substr(128 + 116, 6), "32767 ");
}

TEST_F(BuildPacket, AHeaderBeyondRecord32767StopsTheRunAfterItsMessage) {
    put("MESSAGES.TXT", txtRecord(message("1", recordLines(32765))) + txtRecord(message("2", {"late"})) +
                            txtRecord(message("3", {"never"})));
    EXPECT_EQ(build(), 63);
    Packet want;
    want.add(1, stored(), recordLines(32765));
    want.add(2, stored(), {"late"});
    expectPacket(want);
    EXPECT_EQ(get("002.NDX"), "\x00\x00\x00\x90\x00"s);  // record 32768
}

// A message whose block count passes 32767: each record is written, then counted, so the record
// that takes the count past the limit is written and the run stops with 6: the provisional header
// and 32767 text records, whether the message starts at record 2 or after another, and whether
// that record is the last, full or partly filled, or one in the middle of a line. A row is the
// shape of the message's text; the test makes the lines.
struct OverflowCase {
    std::string name;
    bool afterAnother;  // a short message first, so this one's header is at record 4
    std::size_t count;  // lines of `width` bytes, 32767 text records or more with `last`
    std::size_t width;
    std::string last;   // a shorter line after them (none when empty)
};

// Parameters show by name in test output.
void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> linesOf(const OverflowCase& c) {
    std::vector<std::string> lines(c.count, std::string(c.width, 'r'));
    if (!c.last.empty()) lines.push_back(c.last);
    return lines;
}

class BuildBlockOverflow : public BuildPacket, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(BuildBlockOverflow, WritesTheRecordThenFails) {
    const OverflowCase& c = GetParam();
    const std::vector<std::string> lines = linesOf(c);
    const std::string first = c.afterAnother ? txtRecord(message("7", {"Hi"})) : "";
    put("MESSAGES.TXT", first + txtRecord(message("1", lines)) + txtRecord(message("2", {"never"})));
    EXPECT_EQ(build(), 6);
    Packet before;
    if (c.afterAnother) before.add(7, stored(), {"Hi"});
    Header h = stored();
    h.conference = 1;
    h.logical = c.afterAnother ? 2 : 1;
    h.blocks = c.afterAnother ? "2" : "";  // the previous message's, blanks before the first
    std::string dat = before.dat() + qwk_expect::headerRecord(h);
    const std::vector<std::string> text = qwk_expect::textRecords(lines);
    ASSERT_GE(text.size(), 32767u);
    for (std::size_t i = 0; i < 32767; ++i) dat += text[i];
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), dat));
    const std::int32_t header = c.afterAnother ? 4 : 2;
    EXPECT_EQ(get("001.NDX"), qwk_expect::indexEntry(static_cast<std::uint32_t>(header)));
}

// Lines of 127 bytes fill one text record each with their terminator; lines of 255 bytes take two
// records each, so the count passes the limit inside the last line.
INSTANTIATE_TEST_SUITE_P(Records, BuildBlockOverflow, ::testing::Values(
    OverflowCase{"FullLastRecord", false, 32767, 127, ""},
    OverflowCase{"FullLastRecordAfterAnother", true, 32767, 127, ""},
    OverflowCase{"PartlyFilledLastRecordAfterAnother", true, 32766, 127, "x"},
    OverflowCase{"PartlyFilledLastRecord", false, 32766, 127, std::string(60, 'y')},
    OverflowCase{"InsideALineAfterAnother", true, 16384, 255, ""}
), [](const auto& param) { return param.param.name; });

// A line of MESSAGES.TXT of 32,640 to 32,767 bytes after a record partly filled by the lines
// before it: the message's text may hold 32,767 bytes in the record being filled and the line,
// one more fails with 5.
struct LongLineCase {
    std::string name;
    std::size_t before;  // the line before the long one (its terminator too stays in the record)
    std::size_t length;  // the long line
    int status;
};

// Parameters show by name in test output.
void PrintTo(const LongLineCase& c, std::ostream* os) { *os << c.name; }

class BuildLongLine : public BuildPacket, public ::testing::WithParamInterface<LongLineCase> {};

TEST_P(BuildLongLine, FitsUpToTheLongestText) {
    const LongLineCase& c = GetParam();
    const std::vector<std::string> lines = {std::string(c.before, 'a'), std::string(c.length, 'b')};
    put("MESSAGES.TXT", txtRecord(message("3", {"Hi"})) + txtRecord(message("3", lines, "2")));
    EXPECT_EQ(build(), c.status);
    Packet want;
    want.add(3, stored(), {"Hi"});
    if (c.status == 0) {
        want.add(3, stored("2"), lines);
        expectPacket(want);
        return;
    }
    // The second message's provisional header, and the records its first line wrote (a record
    // filled by a terminator waits for the next line, which fails).
    Header h = stored("2");
    h.conference = 3;
    h.logical = 2;
    h.blocks = "2";
    std::string dat = want.dat() + qwk_expect::headerRecord(h);
    const std::string firstLine = std::string(c.before, 'a') + "\xE3";
    for (std::size_t at = 0; at + 128 <= c.before; at += 128) dat += firstLine.substr(at, 128);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), dat));
}

INSTANTIATE_TEST_SUITE_P(Limits, BuildLongLine, ::testing::Values(
    LongLineCase{"After100Fits", 100, 32666, 0},
    LongLineCase{"After100OneTooLong", 100, 32667, 5},
    LongLineCase{"AfterAnEmptyLineFits", 0, 32766, 0},
    LongLineCase{"AfterAnEmptyLineOneTooLong", 0, 32767, 5},
    LongLineCase{"AfterAFilledRecordFits", 127, 32639, 0},
    LongLineCase{"AfterAFilledRecordOneTooLong", 127, 32640, 5},
    LongLineCase{"After300Fits", 300, 32722, 0},
    LongLineCase{"After300OneTooLong", 300, 32723, 5}
), [](const auto& param) { return param.param.name; });

}  // namespace
