// Uploaded replies are untrusted: whatever bytes their headers and text hold, the MESSAGES.TXT
// written must read back by the exchange format's reading rules as one record per message, with
// the line count it states and every header line in its place (reply_readback.h). The literal
// cases give the bytes written as well; the random packets and a packet written by another
// offline reader are held to what must hold.
#include "converter_run.h"
#include "qwk_expect.h"
#include "reply_readback.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using converter_tests::sameBytes;
using qwk_expect::crlfLines;
using qwk_expect::replyHeader;
using qwk_expect::replyPacket;
using testing_support::escaped;

// A clean reply by default, so a test sets just the fields it makes hostile. In the body, byte
// 0xE3 ends each line.
struct Reply {
    std::string number = "5", date = "03-14-93", time = "13:05", to = "ALL", from = "SYSOP", subject = "Meeting",
                reference = "0";
    std::string body = "Hello\xE3World\xE3";
};

std::string packetOf(const std::vector<Reply>& replies) {
    std::vector<std::pair<std::string, std::string>> messages;
    for (const Reply& r : replies) {
        // Rounds up to whole 128-byte records: 12 bytes take 1, 128 take 1, 129 take 2 and an
        // empty body takes 0. The header states one more, for its own record.
        const std::size_t records = (r.body.size() + 127) / 128;
        messages.push_back({replyHeader(r.number, r.date, r.time, r.to, r.from, r.subject, r.reference,
                                        std::to_string(records + 1)),
                            r.body});
    }
    return replyPacket(messages);
}

// Holds every packet to the reading rules, and literal cases to exact bytes as well. Both helpers
// can be called repeatedly in one test, each call replacing the packet of the one before.
class HostileReplies : public converter_tests::ConverterRun {
protected:
    // Extracts `packet`; the MESSAGES.TXT written, which must read back as its replies' records.
    std::string extracted(const std::string& packet) {
        put("MESSAGES.DAT", packet);
        EXPECT_EQ(extract(), 0);
        const std::string txt = get("MESSAGES.TXT");
        // The expected records are worked out from the packet's own bytes, so random packets need
        // no written answer. An empty string means that nothing is wrong.
        const std::string wrong = reply_readback::problems(txt, reply_readback::repliesOf(packet));
        EXPECT_EQ(wrong, "") << escaped(txt);
        // Also proves that the scratch file is gone after the last message.
        EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
        return txt;
    }
    void check(const std::vector<Reply>& replies, const std::vector<std::string>& written) {
        EXPECT_TRUE(sameBytes(extracted(packetOf(replies)), crlfLines(written)));
    }
};

// Takes the first list by value, so the shared plainHead is copied and never extended.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The seven header lines of a default Reply. 13:05 turns into " 1:05 pm", its hour padded to two
// places, hence two blanks after the date. The line count and text are left for the caller to add.
const std::vector<std::string> plainHead = {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0"};

TEST_F(HostileReplies, CleanRepliesGiveThePlainBytes) {
    Reply withNuls;
    withNuls.to = "A\0LL"s;       // kept in the header line; it vanishes on reading
    withNuls.body = "He\0llo\xE3"s;  // the scratch file's reading drops it
    Reply plain;
    // Leading blanks, quotes, commas and tabs in the text are harmless and must come out
    // unchanged.
    plain.body = "  indented, \"quoted\"\xE3" "tab\t\xE3";
    check({Reply{}, withNuls, plain},
          cat(cat(cat(plainHead, {"2", "Hello", "World"}),
                  {"5", " 0 ", "A\0LL"s, "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "Hello"}),
              cat(plainHead, {"2", "  indented, \"quoted\"", "tab\t"})));
}

// `written` holds the lines of the hostile record alone; the test adds those of its clean
// neighbours.
struct HostileCase {
    std::string name;
    Reply reply;
    std::vector<std::string> written;
};

// Parameters show by name in test output.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// Joins the table to the extracting fixture, so each row runs as a test of its own in a fresh
// folder.
class HostileReplyCases : public HostileReplies, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplyCases, ReadsBackAsOneRecord) {
    const HostileCase& c = GetParam();
    // Between two clean replies, so that a record running into its neighbours shows.
    check({Reply{}, c.reply, Reply{}},
          cat(cat(cat(plainHead, {"2", "Hello", "World"}), c.written), cat(plainHead, {"2", "Hello", "World"})));
}

// Takes a plain function pointer, which a lambda without captures converts to. A change therefore
// cannot depend on anything outside the reply.
Reply with(void (*change)(Reply&)) {
    Reply r;
    change(r);
    return r;
}

// In these rows CR and Ctrl-Z become blanks, while an LF inside a field stays: "X\r\nEVIL" gives
// "X \nEVIL", still one line because no CR LF pair is left. An LF at the end goes, along with
// blanks and NULs around it in header fields, so that it never stands right before the line's own
// CR LF. In text lines a trailing blank is kept, so "\n" followed by Ctrl-Z keeps its LF.
INSTANTIATE_TEST_SUITE_P(Hostile, HostileReplyCases, ::testing::Values(
    HostileCase{"CrInTo", with([](Reply& r) { r.to = "AL\rL"; }),
                {"5", " 0 ", "AL L", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"ForgedFromLine", with([](Reply& r) { r.to = "X\r\nEVIL\r\nForged"; }),
                {"5", " 0 ", "X \nEVIL \nForged", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"LfAtEndOfFrom", with([](Reply& r) { r.from = "SYSOP\n"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"LfNulAtEndOfSubject", with([](Reply& r) { r.subject = "Hi\n\0"s; }),
                {"5", " 0 ", "ALL", "SYSOP", "Hi", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"LfThenBlanksAtEndOfTo", with([](Reply& r) { r.to = "ALL\n \n"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"CtrlZInEveryHeaderField",
                with([](Reply& r) {
                    // Ctrl-Z marks the end of a text file for DOS readers, so one left in would
                    // hide everything after it. Here it becomes a trailing blank, which is
                    // dropped.
                    r.number = "5\x1A";
                    // The literal is split because the 1 after \x1A would be read as another hex
                    // digit.
                    r.date = "03\x1A" "14-93";
                    // The hour is still converted, 13 to 1, while the minutes keep the blank: " 1:
                    // 5 pm".
                    r.time = "13:\x1A" "5";
                    r.to = "\x1A" "ALL";
                    r.from = "SY\x1A" "SOP";
                    // Nothing is left of this subject, yet its empty line must be written, or
                    // every later line would move up one place.
                    r.subject = "\x1A";
                    // A blank inside the reference stays, giving "1 2"; in the number field it
                    // would be removed, as "1 2,3" giving "123" shows.
                    r.reference = "1\x1A" "2";
                }),
                {"5", " 0 ", "ALL", "SY SOP", "", "03 14-93  1: 5 pm", "1 2", "2", "Hello", "World"}},
    HostileCase{"CtrlZAndCrInText", with([](Reply& r) { r.body = "Hel\x1Alo\xE3Wor\rld\r\xE3"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hel lo", "Wor ld "}},
    HostileCase{"TextInjectingARecord",
                with([](Reply& r) { r.body = "ok\r\n5\r\n 0 \r\nALL\r\nEVIL\r\n\x1A\xE3"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "ok \n5 \n 0  \nALL \nEVIL \n "}},
    HostileCase{"TextLineEndingInLf", with([](Reply& r) { r.body = "abc\n\xE3" "def\n\0\xE3\n\xE3"s; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "3", "abc", "def", ""}},
    HostileCase{"LastPieceEndingInLf", with([](Reply& r) { r.body = "abc\n"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "abc"}},
    HostileCase{"BlanksAndCommasInTheNumberField", with([](Reply& r) { r.number = "1 2,3"; }),
                {"123", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"CommaOnlyNumberField", with([](Reply& r) { r.number = ",,,"; }),
                {"", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"NumberFieldEndingInLf", with([](Reply& r) { r.number = "5\n"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    HostileCase{"CommasInTheReference", with([](Reply& r) { r.reference = "1,2,3"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "123", "2", "Hello", "World"}},
    HostileCase{"LeadingQuotesInTheReference", with([](Reply& r) { r.reference = " \"\"12\""; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12\"", "2", "Hello", "World"}},
    HostileCase{"QuoteBehindANulInTheReference", with([](Reply& r) { r.reference = "\0\"12,"s; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12", "2", "Hello", "World"}},
    HostileCase{"QuoteBehindNulsAndBlanks", with([](Reply& r) { r.reference = " \0 \0\"7"s; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "7", "2", "Hello", "World"}},
    HostileCase{"ReferenceEndingInLf", with([](Reply& r) { r.reference = "12\n"; }),
                {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12", "2", "Hello", "World"}},
    HostileCase{"Mixed",
                with([](Reply& r) {
                    // The leading blank and the line end go but the quote stays, giving "3 with
                    // its quote in front. Leading quotes are dropped in the reference only.
                    r.number = " \"3\r\n";
                    r.to = "\"Q\",\x1A\n";
                    r.from = "\n\n\n";
                    // CR turns into a blank, and then the whole tail of blank, LF, NUL and LF is
                    // dropped, leaving "S".
                    r.subject = "S\r\n\0\n"s;
                    // Quotes, comma, LF and NUL all go, so the reference line is empty but
                    // present.
                    r.reference = "\",\"\n\0"s;
                    // Three lines: a lone LF gives an empty one, CR gives a blank, and Ctrl-Z, LF
                    // and NUL give a blank because the NUL is dropped first and the LF is then
                    // last.
                    r.body = "\n\xE3\r\xE3\x1A\n\0\xE3"s;
                }),
                {"\"3", " 0 ", "\"Q\",", "", "S", "03-14-93  1:05 pm", "", "3", "", " ", " "}}
), [](const auto& param) { return param.param.name; });

// Hostile bytes at random: a few hundred small packets through the real program.
TEST_F(HostileReplies, RandomRepliesReadBackAsTheirRecords) {
    // The fixed seed makes a failing packet come up again on the next run with the same standard
    // library.
    std::mt19937 rng(1993);
    // Eleven bytes, nine of them special somewhere in the format. The s suffix keeps the NUL from
    // ending the string, and the split keeps "a1" out of the hex escape.
    const std::string alphabet = "\r\n\0\x1A ,\"\t\xE3" "a1"s;
    // Gives 0 to n - 1. n must be at least 1, since 0 would wrap round to the largest size.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto hostile = [&](std::size_t length, bool withTerminator) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) {
            char c = alphabet[pick(alphabet.size())];
            // Header fields get x in place of the line terminator, so 0xE3 occurs in bodies only.
            if (c == '\xE3' && !withTerminator) c = 'x';
            s += c;
        }
        return s;
    };
    for (int packet = 0; packet < 250; ++packet) {
        std::vector<Reply> replies(1 + pick(3));
        for (Reply& r : replies) {
            r.number = hostile(7, false);
            r.date = hostile(8, false);
            // Two digits always lead, for hours from 00 to 29, so hours past 23 are tried too; the
            // three bytes after them can be anything.
            r.time = std::to_string(pick(3)) + std::to_string(pick(10)) + hostile(3, false);
            r.to = hostile(25, false);
            r.from = hostile(1 + pick(25), false);
            r.subject = hostile(pick(26), false);
            r.reference = hostile(8, false);
            // Up to 299 bytes, which is at most three text records, and often with no terminator
            // after the last line.
            r.body = hostile(pick(300), true);
        }
        const std::string dat = packetOf(replies);
        // The returned text is not needed: the checks inside are the test.
        extracted(dat);
        // Failed expectations do not stop a test by themselves. Stopping at the first bad packet
        // keeps its bytes from being buried under later output.
        if (HasFailure()) {
            ADD_FAILURE() << "packet " << packet << ": " << escaped(dat);
            break;
        }
    }
}

// A reply packet from another producer: MultiMail's, for four replies written in it (the interop
// test makes such a packet), every field and line of it plain.
TEST_F(HostileReplies, APacketOfAnotherReaderComesOutAsItsRecords) {
    // CONVERTER_FIXTURES is a string literal set by the build, joined to the file name at compile
    // time.
    const std::string txt = extracted(testing_support::readBytes(CONVERTER_FIXTURES "/multimail_reply.dat"));
    const std::string tear = "--- MultiMail/Linux v0.52";
    // Each record is seven header lines, the line count, then that many lines: the first states 8
    // and has 8, including an empty line and a lone blank. The 80 and 100 byte lines must come out
    // unwrapped. The times cover both sides of twelve, with 12:30 am and 12:05 pm, and the second
    // record has an empty reference.
    EXPECT_TRUE(sameBytes(txt, crlfLines({
        "0", " 0 ", "Twenty chars........", "RITA READER", "Re: Twenty-one chars.....", "12-21-26 12:30 am", "107", "8",
        "Thanks for the note.", "",
        "This reply line is longer than eighty characters, so MultiMail cuts it at a", "blank for the packet.",
        std::string(80, 'x'), std::string(100, 'y'), " ", tear,
        "300", " 0 ", "Everybody In Three Hundr", "RITA READER", "A subject of 25 bytes.ok", "12-21-26 12:05 pm", "", "4",
        "A new message, not a reply: its reference stays empty.",
        "   indented, with commas, \"quotes\" and a trailing blank ", " ", tear,
        "7", " 0 ", "Twenty-three chars.....", "RITA READER", "Lines, counted", "12-21-26  1:45 pm", "108", "5",
        "One.", "Two.", "Three.", " ", tear,
        "1000", " 0 ", "Twenty-five From chars...", "RITA READER", "Twenty-five Subject chars", "12-21-26  9:16 am", "109",
        "3", "Reply in a conference above 255.", " ", tear,
    })));
}

}  // namespace
