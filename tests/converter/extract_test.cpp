// Extract mode end to end: a reply MESSAGES.DAT in, MESSAGES.TXT out, byte for byte; the scratch
// file is gone after a normal end and left behind after a failure inside a message.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;
using converter_tests::sameBytes;
using qwk_expect::crlfLines;
using qwk_expect::pad;
using qwk_expect::replyHeader;
using qwk_expect::replyPacket;

// `blocks` counts the header's own record too, so "2" announces one text record.
std::string header(std::string_view blocks, std::string_view number = "5", std::string_view time = "13:05") {
    return replyHeader(number, "03-14-93", time, "ALL", "SYSOP", "Meeting", "0", blocks);
}

// The first seven lines that header() gives, and the count.
std::vector<std::string> headLines(const std::string& count, const std::string& conference = "5",
                                   const std::string& when = "03-14-93  1:05 pm") {
    return {conference, " 0 ", "ALL", "SYSOP", "Meeting", when, "0", count};
}

// The seven lines written before the count, for a failure inside the text.
std::vector<std::string> headBeforeCount(const std::string& conference = "5") {
    std::vector<std::string> lines = headLines("", conference);
    lines.pop_back();
    return lines;
}

// Joins expected lines in the order written. A bare braced list cannot be an operand of an
// operator, which is why the callers spell out std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ExtractReplies : public converter_tests::ConverterRun {
protected:
    // Checks the whole folder as well as the text: a scratch file left behind fails the test
    // unless the caller names it in `others`.
    void expectText(const std::string& txt, const std::set<std::string>& others = {}) {
        EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), txt));
        std::set<std::string> names = others;
        names.insert({"MESSAGES.TXT", "MESSAGES.DAT"});
        EXPECT_EQ(files(), names);
    }
};

TEST_F(ExtractReplies, TwoLineReply) {
    // The byte E3 ends a line inside a text record. The 2 in the header counts records, while the
    // 2 in the output counts lines of text.
    put("MESSAGES.DAT", replyPacket({{header("2"), "Hello\xE3World\xE3"}}));
    EXPECT_EQ(extract(), 0);
    expectText("5\r\n 0 \r\nALL\r\nSYSOP\r\nMeeting\r\n03-14-93  1:05 pm\r\n0\r\n2\r\nHello\r\nWorld\r\n");
}

TEST_F(ExtractReplies, EmptyPacketsGiveAnEmptyFile) {
    // No bytes at all, a packet without messages, and one followed by 127 bytes, one short of a
    // header record. The old content shows that the output is emptied even when there is nothing
    // to write.
    for (const std::string& dat : {""s, replyPacket({}), replyPacket({}) + std::string(127, 'h')}) {
        put("MESSAGES.TXT", "old content");
        put("MESSAGES.DAT", dat);
        EXPECT_EQ(extract(), 0) << dat.size();
        expectText("");
    }
}

TEST_F(ExtractReplies, MessagesComeOutInTheirOrderWithTrimmedFields) {
    // The second body is 100 + 1 + 100 + 1 + 2 = 204 bytes, which needs two text records, hence
    // the block count 3. The literal is split before "c" because c is a hex digit and would be
    // read as part of the escape. In the times, 00:15 becomes 12:15 am, and 09:05 loses its zero
    // to a blank.
    const std::string second = replyHeader("  17   ", "12-31-99", "00:15", "  The Sysop  ", " Caller ", "Re: stuff",
                                           "  1234  ", "3");
    put("MESSAGES.DAT", replyPacket({{header("1"), ""},
                                     {second, std::string(100, 'a') + "\xE3" + std::string(100, 'b') + "\xE3" "c\xE3"},
                                     {header("2", "9", "09:05"), "x\xE3"}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("0") +
                         std::vector<std::string>{"17", " 0 ", "The Sysop", "Caller", "Re: stuff", "12-31-99 12:15 am",
                                                  "1234", "3", std::string(100, 'a'), std::string(100, 'b'), "c"} +
                         headLines("1", "9", "03-14-93  9:05 am") + std::vector<std::string>{"x"}));
}

struct PieceCase {
    std::string name;
    std::string record;  // the one text record, 128 bytes
    std::vector<std::string> lines;
};

// Parameters show by name in test output.
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class ExtractLastPiece : public ExtractReplies, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(ExtractLastPiece, BecomesALineWhenSomethingIsLeft) {
    const PieceCase& c = GetParam();
    ASSERT_EQ(c.record.size(), 128u);
    // The empty message behind the case shows that nothing left over from the first text leaks
    // into the next one.
    put("MESSAGES.DAT", replyPacket({{header("2"), c.record}, {header("1", "6"), ""}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines(std::to_string(c.lines.size())) + c.lines + headLines("0", "6")));
}

// `start` must not exceed 128 bytes, or the unsigned subtraction wraps round to a huge length.
std::string rec(const std::string& start, char fill) { return start + std::string(128 - start.size(), fill); }

// Covers what follows the last terminator in a record. Fill of blanks or NULs alone adds no line,
// but the order of a mixture matters: 60 blanks and then NULs give nothing, whereas 60 NULs and
// then blanks give one empty line. Blanks in front of a terminator belong to the line and stay.
INSTANTIATE_TEST_SUITE_P(Pieces, ExtractLastPiece, ::testing::Values(
    PieceCase{"BlankFill", rec("Hello\xE3", ' '), {"Hello"}},
    PieceCase{"NulFill", rec("Hello\xE3", '\0'), {"Hello"}},
    PieceCase{"NoTerminator", rec("Hello", ' '), {"Hello"}},
    PieceCase{"NoTerminatorNulFill", rec("Hello", '\0'), {"Hello"}},
    PieceCase{"NoTerminatorBlanksThenNuls", rec("Hello" + std::string(20, ' '), '\0'), {"Hello"}},
    PieceCase{"TextRunsToTheEnd", std::string(128, 'z'), {std::string(128, 'z')}},
    PieceCase{"OnlyBlanks", std::string(128, ' '), {}},
    PieceCase{"OnlyNuls", std::string(128, '\0'), {}},
    PieceCase{"BlanksThenNuls", rec(std::string(60, ' '), '\0'), {}},
    PieceCase{"NulsThenBlanksGiveOneEmptyLine", rec(std::string(60, '\0'), ' '), {""}},
    PieceCase{"NulsInsideVanish", rec("a\0b\0\xE3" "c\0\0 "s, ' '), {"ab", "c"}},
    PieceCase{"EmptyLines", rec("\xE3\xE3" "x\xE3", ' '), {"", "", "x"}},
    PieceCase{"BlanksBeforeTheTerminatorStay", rec("x  \xE3  ", ' '), {"x  "}}
), [](const auto& param) { return param.param.name; });

TEST_F(ExtractReplies, ALineRunsOnAcrossRecords) {
    // 200 + 1 + 300 + 1 = 502 bytes fit in four text records of 128, so the count is 5. Both lines
    // cross record boundaries.
    const std::string body = std::string(200, 'L') + "\xE3" + std::string(300, 'M') + "\xE3";
    put("MESSAGES.DAT", replyPacket({{header("5"), body}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("2") + std::vector<std::string>{std::string(200, 'L'), std::string(300, 'M')}));
}

TEST_F(ExtractReplies, TrailingPartialHeaderIsIgnored) {
    put("MESSAGES.DAT", replyPacket({{header("2"), "Hi\xE3"}}) + header("2").substr(0, 100));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{"Hi"}));
}

TEST_F(ExtractReplies, AShortTextRecordEndsTheMessageAndTheRun) {
    // The header promises four text records; the file ends 40 bytes into the second.
    const std::string dat = replyPacket({{header("5"), std::string("Hello\xE3") + std::string(122, ' ')}}) + "Wor" +
                            std::string(37, ' ');
    put("MESSAGES.DAT", dat);
    EXPECT_EQ(extract(), 0);
    // "Hello" and its terminator take 6 bytes, so the 122 blanks that fill the record open the
    // next line and are kept. The 37 blanks after "Wor" are at the end of the text and are
    // dropped.
    expectText(crlfLines(headLines("2") + std::vector<std::string>{"Hello", std::string(122, ' ') + "Wor"}));
}

TEST_F(ExtractReplies, AMissingTextRecordGivesNoLine) {
    // The count 3 promises two text records but only one is there; the run still ends with status
    // 0.
    put("MESSAGES.DAT", replyPacket({{header("3"), "Hello\xE3"}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{"Hello"}));
}

struct BlocksCase {
    std::string blocks;
    std::size_t records;  // text records read
};

TEST_F(ExtractReplies, BlockCountIsReadByTheNumberRule) {
    // The records read are one fewer than the count, and none for a count of 1 or less. A blank
    // inside is skipped, so "1 0" is 10 and gives 9. Both 2.5 and 3.5 give 2, as 1.5 and 2.5 do
    // when rounded half to even; rounding before taking one off would give 1 and 3.
    const BlocksCase cases[] = {
        {"1", 0}, {"", 0}, {"0", 0}, {"-5", 0}, {" 3", 2}, {"1 0", 9}, {"2.5", 2}, {"3.5", 2},
        {"&H3", 2}, {"&HFFFF", 0}, {"2E0", 1}, {"abc", 0},
    };
    for (const BlocksCase& c : cases) {
        std::string body;
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < c.records; ++i) {
            // 127 characters and the terminator fill exactly one record, so the number of lines
            // shows how many records were read.
            const std::string line = rec("r" + std::to_string(i), '.').substr(0, 127);
            body += line + "\xE3";
            lines.push_back(line);
        }
        put("MESSAGES.DAT", replyPacket({{header(c.blocks), body}, {header("1", "6"), ""}}));
        EXPECT_EQ(extract(), 0) << c.blocks;
        expectText(crlfLines(headLines(std::to_string(c.records)) + lines + headLines("0", "6")));
    }
}

TEST_F(ExtractReplies, MissingMessagesDatLeavesAnEmptyMessagesTxt) {
    put("MESSAGES.TXT", "an earlier import\r\n");
    // The earlier text is gone although the run fails, so the output is emptied before the missing
    // input ends the run.
    EXPECT_EQ(extract(), 53);
    EXPECT_EQ(get("MESSAGES.TXT"), "");
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT"}));
}

TEST_F(ExtractReplies, MessagesDatThatIsAFolderIsNotFound) {
    fs::create_directory(pkt / "MESSAGES.DAT");
    EXPECT_EQ(extract(), 53);
    EXPECT_EQ(get("MESSAGES.TXT"), "");
}

TEST_F(ExtractReplies, PosixReadOnlyMessagesDatIsRead) {
    put("MESSAGES.DAT", replyPacket({{header("2"), "Hi\xE3"}}));
    testing_support::setReadOnly(pkt / "MESSAGES.DAT", true);
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{"Hi"}));
}

TEST_F(ExtractReplies, AnOldScratchFileIsReplacedAndGone) {
    put("BRINDLEX.TMP", "stale\r\nlines\r\n");
    // Two messages, so that stale lines would show in the first and the first message's lines in
    // the second.
    put("MESSAGES.DAT", replyPacket({{header("2"), "Hi\xE3"}, {header("2", "6"), "Ho\xE3"}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{"Hi"} + headLines("1", "6") +
                         std::vector<std::string>{"Ho"}));
}

TEST_F(ExtractReplies, PosixLowerCaseScratchFileIsUsedAndGone) {
    put("brindlex.tmp", "stale\r\n");
    put("MESSAGES.DAT", replyPacket({{header("2"), "Hi\xE3"}, {header("2", "6"), "Ho\xE3"}}));
    // expectText names no other files, so neither spelling of the scratch file may remain.
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{"Hi"} + headLines("1", "6") +
                         std::vector<std::string>{"Ho"}));
}

// ---- failures inside a message: MESSAGES.TXT as far as written, the scratch file left -----------

TEST_F(ExtractReplies, BlockCountOutOfRangeFails) {
    // Values just outside -32768 to 32767 on both sides, and exponent forms with E and D.
    for (const char* blocks : {"32768", "99999", "-32769", "1E10", "1D5"}) {
        put("MESSAGES.DAT", replyPacket({{header("1", "4"), ""}, {header(blocks), "Hi\xE3"}}));
        EXPECT_EQ(extract(), 6) << blocks;
        // The second message's header lines were written before its block count was read.
        expectText(crlfLines(headLines("0", "4") + headBeforeCount()), {"BRINDLEX.TMP"});
        // The scratch file exists but is empty: the failure comes before any text of this message
        // is stored.
        EXPECT_EQ(get("BRINDLEX.TMP"), "");
    }
}

TEST_F(ExtractReplies, MoreThan32767LinesOverflow) {
    // 256 * 128 = 32768 terminators, one line more than a count can hold. The first 32767 are
    // already in the scratch file when the last one overflows.
    put("MESSAGES.DAT", replyPacket({{header("257"), std::string(256 * 128, '\xE3')}}));
    EXPECT_EQ(extract(), 6);
    expectText(crlfLines(headBeforeCount()), {"BRINDLEX.TMP"});
    EXPECT_TRUE(sameBytes(get("BRINDLEX.TMP"), crlfLines(std::vector<std::string>(32767, ""))));
}

TEST_F(ExtractReplies, ExactlyTheLimitOfLinesFits) {
    // 32767 terminators, then blank fill.
    put("MESSAGES.DAT", replyPacket({{header("257"), std::string(32767, '\xE3')}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("32767") + std::vector<std::string>(32767, "")));
}

TEST_F(ExtractReplies, TextPast32767BytesWithoutATerminatorFails) {
    // 32768 bytes without a terminator. Nothing reaches the scratch file, because no line was ever
    // completed.
    put("MESSAGES.DAT", replyPacket({{header("257"), std::string(256 * 128, 'x')}}));
    EXPECT_EQ(extract(), 5);
    expectText(crlfLines(headBeforeCount()), {"BRINDLEX.TMP"});
    EXPECT_EQ(get("BRINDLEX.TMP"), "");
}

TEST_F(ExtractReplies, TheLongestTextWithoutATerminatorIsOneLine) {
    // 255 * 128 = 32640 bytes, the most whole records that stay within 32767 bytes.
    put("MESSAGES.DAT", replyPacket({{header("256"), std::string(255 * 128, 'x')}}));
    EXPECT_EQ(extract(), 0);
    expectText(crlfLines(headLines("1") + std::vector<std::string>{std::string(255 * 128, 'x')}));
}

}  // namespace
