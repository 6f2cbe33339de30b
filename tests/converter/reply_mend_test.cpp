// Uploaded replies are untrusted: whatever bytes their headers and text hold, the MESSAGES.TXT
// written must read back by the exchange format's reading rules as one record per message, with
// the line count it states and every header line in its place. Clean replies give the plain bytes.
#include "converter/byte_reader.h"
#include "converter/field_reader.h"
#include "converter_run.h"
#include "failure_status.h"
#include "qwk_expect.h"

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

// One record as the BBS side reads it.
struct ReadRecord {
    std::string conference;  // the number field's text
    std::string number, to, from, subject, when, reference;
    // The stated count decides how many text lines are read, so a wrong count makes the next
    // record start in the wrong place.
    int count = 0;
    std::vector<std::string> lines;
};

// Reads MESSAGES.TXT the way the BBS side does, record after record, to the end of the file.
std::vector<ReadRecord> readBack(const std::string& txt, int& status) {
    // A record is appended once all its lines are read. A failure part way leaves the complete
    // ones before it in the result, and status tells the caller why reading stopped.
    std::vector<ReadRecord> records;
    brindlex::ByteReader in(txt);
    status = converter_tests::statusOf([&] {
        while (!in.atEnd()) {
            ReadRecord r;
            // The lines carry no names, so position alone says which field is which. These reads
            // must stay in the order in which expectedLines lists the lines.
            r.conference = brindlex::readNumberText(in);
            r.number = brindlex::readWordField(in);
            r.to = brindlex::readLineField(in);
            r.from = brindlex::readLineField(in);
            r.subject = brindlex::readLineField(in);
            r.when = brindlex::readLineField(in);
            r.reference = brindlex::readWordField(in);
            r.count = brindlex::readNumberField(in);
            for (int i = 0; i < r.count; ++i) r.lines.push_back(brindlex::readLineField(in));
            records.push_back(std::move(r));
        }
    });
    return records;
}

// Models the loss of NULs on reading, so that a written line can be compared with the value read
// from it.
std::string withoutNuls(std::string s) {
    std::erase(s, '\0');
    return s;
}

// ---- what the converter is to write, from the rules it states -------------------------------

enum class Kind { text, trimmed, conference, reference };

// Works in two stages: single bytes are replaced or dropped first, then the ends are stripped
// until nothing changes. Kind::text skips the trimming of blanks, so indentation and closing
// blanks stay.
std::string defused(std::string_view line, Kind kind) {
    std::string s;
    for (char c : line) {
        // The replacement comes before the tests below, so a Ctrl-Z in the conference line turns
        // into a blank and is then dropped: 5, Ctrl-Z gives 5.
        if (c == '\r' || c == '\x1A') c = ' ';
        // Blanks and commas go wherever they stand, not just at the ends: "1 2,3" becomes "123".
        if (kind == Kind::conference && (c == ' ' || c == ',')) continue;
        // Blanks inside the reference stay, unlike those in the conference line, so 1, Ctrl-Z, 2
        // ends as "1 2".
        if (kind == Kind::reference && c == ',') continue;
        s += c;
    }
    // One strip can uncover another. "ALL", LF, blank, LF loses its last LF in the first pass, its
    // blank and the other LF in the second, and the third pass finds nothing to change. An empty
    // string skips the loop, as before starts out empty.
    for (std::string before; before != s;) {
        before = s;
        if (kind != Kind::text) {
            while (!s.empty() && s.back() == ' ') s.pop_back();
            while (!s.empty() && s.front() == ' ') s.erase(0, 1);
        }
        if (kind == Kind::reference) {
            // NULs and blanks are stepped over to find a quote behind them, but they are erased
            // only together with that quote. NUL, quote, 12 becomes 12, while a NUL in front of a
            // digit stays.
            std::size_t lead = 0;
            while (lead < s.size() && (s[lead] == '\0' || s[lead] == ' ')) ++lead;
            if (lead < s.size() && s[lead] == '"') {
                while (lead < s.size() && s[lead] == '"') ++lead;
                s.erase(0, lead);
            }
        }
        // Looks past closing NULs for an LF. Without one the NULs are kept, so "a", NUL passes
        // unchanged.
        std::size_t end = s.size();
        while (end > 0 && s[end - 1] == '\0') --end;
        // The whole closing run of LFs and NULs goes at once: "abc", LF, NUL, LF gives "abc". An
        // LF with other text after it stays.
        if (end > 0 && s[end - 1] == '\n') {
            while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\0')) --end;
            s.erase(end);
        }
    }
    return s;
}

// A word field's value when it is not quoted: LFs dropped, leading blanks and tabs and
// trailing blanks removed.
std::string wordValue(std::string s) {
    // LFs go first, so that a blank standing behind a leading LF counts as leading and is removed
    // too.
    std::erase(s, '\n');
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The pieces of a reply body: cut at every 0xE3; the last piece loses trailing NULs, then
// trailing blanks, and is a line when something is left.
std::vector<std::string> pieces(const std::string& body) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Empty pieces between two terminators are kept as empty lines, since they count towards the
    // stated number of lines.
    for (std::size_t end = body.find('\xE3'); end != std::string::npos; end = body.find('\xE3', start)) {
        out.push_back(body.substr(start, end - start));
        start = end + 1;
    }
    std::string last = body.substr(start);
    while (!last.empty() && last.back() == '\0') last.pop_back();
    while (!last.empty() && last.back() == ' ') last.pop_back();
    // The blank fill of the last record ends up here. The default body has 12 bytes, so 116 blanks
    // follow its last 0xE3; they are stripped to nothing and two lines remain.
    if (!last.empty()) out.push_back(last);
    return out;
}

// The defaults make a clean reply, so a test case sets just the fields it is about.
struct Reply {
    std::string number = "5", date = "03-14-93", time = "13:05", to = "ALL", from = "SYSOP", subject = "Meeting",
                reference = "0";
    std::string body = "Hello\xE3World\xE3";
};

std::string packetOf(const std::vector<Reply>& replies) {
    std::vector<std::pair<std::string, std::string>> messages;
    for (const Reply& r : replies) {
        // Rounds up to whole 128-byte records: 12 bytes need 1, 128 need 1, 129 need 2 and an
        // empty body 0. The count stored in the header also includes the header record, hence the
        // + 1 below.
        const std::size_t records = (r.body.size() + 127) / 128;
        messages.push_back({replyHeader(r.number, r.date, r.time, r.to, r.from, r.subject, r.reference,
                                        std::to_string(records + 1)),
                            r.body});
    }
    return replyPacket(messages);
}

// The stored fields as the header holds them: blank-filled to their widths.
Reply stored(Reply r) {
    // The fill matters to the expected result: a field given as "SYSOP", LF is followed by blanks
    // in the header, so its LF is no longer the last byte until those are trimmed.
    r.number = qwk_expect::pad(r.number, 7);
    r.date = qwk_expect::pad(r.date, 8);
    r.time = qwk_expect::pad(r.time, 5);
    r.to = qwk_expect::pad(r.to, 25);
    r.from = qwk_expect::pad(r.from, 25);
    r.subject = qwk_expect::pad(r.subject, 25);
    r.reference = qwk_expect::pad(r.reference, 8);
    return r;
}

// The hour as the extractor writes it, for a time field whose first two characters are digits.
std::string whenLine(const Reply& r) {
    // Both characters must be digits, or this arithmetic gives a meaningless hour.
    int h = (r.time[0] - '0') * 10 + (r.time[1] - '0');
    const bool pm = h > 11;
    // Noon and midnight both come to 0 and are written as 12: "12" gives 12 pm and "00" gives 12
    // am. Hours past 23, which the random test makes, wrap as well: "29" gives 5 pm.
    if (pm) h %= 12;
    if (h == 0) h = 12;
    const std::string hour = h < 10 ? " " + std::to_string(h) : std::to_string(h);
    // The rest of the time field, colon included, is copied as it stands: "13:05" gives "03-14-93
    // 1:05 pm", with the second blank coming from the padded hour.
    return r.date + " " + hour + r.time.substr(2) + (pm ? " pm" : " am");
}

// The lines that the mended extractor writes for `replies`.
std::vector<std::string> expectedLines(const std::vector<Reply>& replies) {
    // The result is flat: eight header lines for a reply, then its text lines. expectReadsBack
    // steps through it by these positions.
    std::vector<std::string> out;
    for (const Reply& given : replies) {
        const Reply r = stored(given);
        const std::size_t records = (r.body.size() + 127) / 128;
        // The extractor gets whole records, so the body is filled with blanks before it is cut.
        // The fill then joins whatever follows the last 0xE3.
        const std::string body = r.body + std::string(records * 128 - r.body.size(), ' ');
        const std::vector<std::string> text = pieces(body);
        out.push_back(defused(r.number, Kind::conference));
        out.push_back(" 0 ");
        out.push_back(defused(r.to, Kind::trimmed));
        out.push_back(defused(r.from, Kind::trimmed));
        out.push_back(defused(r.subject, Kind::trimmed));
        // Treated as text because a date that begins with a blank must keep it.
        out.push_back(defused(whenLine(r), Kind::text));
        out.push_back(defused(r.reference, Kind::reference));
        // Mending shortens a piece but never removes or splits it, so the count can be taken
        // before the pieces are mended.
        out.push_back(std::to_string(text.size()));
        // The text goes through the scratch file, whose reading drops its NULs.
        for (const std::string& piece : text) out.push_back(withoutNuls(defused(piece, Kind::text)));
    }
    return out;
}

// MESSAGES.TXT read back by the rules holds one record per reply with every line in its place.
void expectReadsBack(const std::string& txt, const std::vector<Reply>& replies) {
    int status = 0;
    const std::vector<ReadRecord> records = readBack(txt, status);
    // Later checks index the expected lines by record, so a failed read or a wrong number of
    // records ends the function here.
    ASSERT_EQ(status, 0) << escaped(txt);
    ASSERT_EQ(records.size(), replies.size()) << escaped(txt);
    const std::vector<std::string> lines = expectedLines(replies);
    // Index in lines of the first line of the record being compared.
    std::size_t at = 0;
    for (const ReadRecord& got : records) {
        EXPECT_EQ(escaped(got.conference), escaped(withoutNuls(lines[at])));
        EXPECT_EQ(got.number, "0");
        EXPECT_EQ(escaped(got.to), escaped(withoutNuls(lines[at + 2])));
        EXPECT_EQ(escaped(got.from), escaped(withoutNuls(lines[at + 3])));
        EXPECT_EQ(escaped(got.subject), escaped(withoutNuls(lines[at + 4])));
        EXPECT_EQ(escaped(got.when), escaped(withoutNuls(lines[at + 5])));
        // The reference is read as a word field, which drops more than a line field does, so the
        // expected line has to go through wordValue as well.
        EXPECT_EQ(escaped(got.reference), escaped(wordValue(withoutNuls(lines[at + 6]))));
        EXPECT_EQ(std::to_string(got.count), lines[at + 7]);
        at += 8;
        for (const std::string& line : got.lines) EXPECT_EQ(escaped(line), escaped(lines[at++]));
    }
    // Ends at the size only if the records read account for all the expected lines.
    EXPECT_EQ(at, lines.size());
}

class ReplyMend : public converter_tests::ConverterRun {
protected:
    // Compares the output with lines spelled out by hand and with those computed by expectedLines.
    // The hand-written ones thereby also test the model, which is all that the random test has to
    // go by.
    void check(const std::vector<Reply>& replies, const std::vector<std::string>& written) {
        put("MESSAGES.DAT", packetOf(replies));
        ASSERT_EQ(extract(), 0);
        const std::string txt = get("MESSAGES.TXT");
        EXPECT_TRUE(sameBytes(txt, crlfLines(written)));
        EXPECT_TRUE(sameBytes(txt, crlfLines(expectedLines(replies))));
        expectReadsBack(txt, replies);
        // Extraction must leave nothing else behind, such as its scratch file.
        EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
    }
};

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Stops before the line count, which each use adds together with its text lines.
const std::vector<std::string> plainHead = {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0"};

TEST_F(ReplyMend, CleanRepliesGiveThePlainBytes) {
    Reply withNuls;
    withNuls.to = "A\0LL"s;       // kept in the header line; it vanishes on reading
    withNuls.body = "He\0llo\xE3"s;  // the scratch file's reading drops it
    Reply plain;
    plain.body = "  indented, \"quoted\"\xE3" "tab\t\xE3";
    check({Reply{}, withNuls, plain},
          cat(cat(cat(plainHead, {"2", "Hello", "World"}),
                  {"5", " 0 ", "A\0LL"s, "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "Hello"}),
              cat(plainHead, {"2", "  indented, \"quoted\"", "tab\t"})));
}

// written holds the lines of this reply alone; the test adds those of the clean replies around it.
struct MendCase {
    std::string name;
    Reply reply;
    std::vector<std::string> written;
};

// Parameters show by name in test output.
void PrintTo(const MendCase& c, std::ostream* os) { *os << c.name; }

class ReplyMendCases : public ReplyMend, public ::testing::WithParamInterface<MendCase> {};

TEST_P(ReplyMendCases, ReadsBackAsOneRecord) {
    const MendCase& c = GetParam();
    // Between two clean replies, so that a record running into its neighbours shows.
    check({Reply{}, c.reply, Reply{}},
          cat(cat(cat(plainHead, {"2", "Hello", "World"}), c.written), cat(plainHead, {"2", "Hello", "World"})));
}

// Takes a plain function pointer, which a lambda without captures converts to, so a case can be
// built inside the parameter list.
Reply with(void (*change)(Reply&)) {
    Reply r;
    change(r);
    return r;
}

// The case names become test names, so they must be unique and made of letters and digits.
// Literals that hold a NUL need the s suffix, since conversion from a plain literal would stop at
// the NUL.
INSTANTIATE_TEST_SUITE_P(Hostile, ReplyMendCases, ::testing::Values(
    MendCase{"CrInTo", with([](Reply& r) { r.to = "AL\rL"; }),
             {"5", " 0 ", "AL L", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"ForgedFromLine", with([](Reply& r) { r.to = "X\r\nEVIL\r\nForged"; }),
             {"5", " 0 ", "X \nEVIL \nForged", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"LfAtEndOfFrom", with([](Reply& r) { r.from = "SYSOP\n"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"LfNulAtEndOfSubject", with([](Reply& r) { r.subject = "Hi\n\0"s; }),
             {"5", " 0 ", "ALL", "SYSOP", "Hi", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"LfThenBlanksAtEndOfTo", with([](Reply& r) { r.to = "ALL\n \n"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"CtrlZInEveryHeaderField",
             with([](Reply& r) {
                 r.number = "5\x1A";
                 // The literal is split because a hex escape takes in all the hex digits that
                 // follow it, here the 14.
                 r.date = "03\x1A" "14-93";
                 r.time = "13:\x1A" "5";
                 r.to = "\x1A" "ALL";
                 r.from = "SY\x1A" "SOP";
                 // Becomes a lone blank and is trimmed away, yet the empty line is still written
                 // so that the lines below keep their places.
                 r.subject = "\x1A";
                 r.reference = "1\x1A" "2";
             }),
             {"5", " 0 ", "ALL", "SY SOP", "", "03 14-93  1: 5 pm", "1 2", "2", "Hello", "World"}},
    MendCase{"CtrlZAndCrInText", with([](Reply& r) { r.body = "Hel\x1Alo\xE3Wor\rld\r\xE3"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hel lo", "Wor ld "}},
    MendCase{"TextInjectingARecord",
             with([](Reply& r) { r.body = "ok\r\n5\r\n 0 \r\nALL\r\nEVIL\r\n\x1A\xE3"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "ok \n5 \n 0  \nALL \nEVIL \n "}},
    MendCase{"TextLineEndingInLf", with([](Reply& r) { r.body = "abc\n\xE3" "def\n\0\xE3\n\xE3"s; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "3", "abc", "def", ""}},
    MendCase{"LastPieceEndingInLf", with([](Reply& r) { r.body = "abc\n"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "1", "abc"}},
    MendCase{"BlanksAndCommasInTheNumberField", with([](Reply& r) { r.number = "1 2,3"; }),
             {"123", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"CommaOnlyNumberField", with([](Reply& r) { r.number = ",,,"; }),
             {"", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"NumberFieldEndingInLf", with([](Reply& r) { r.number = "5\n"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "2", "Hello", "World"}},
    MendCase{"CommasInTheReference", with([](Reply& r) { r.reference = "1,2,3"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "123", "2", "Hello", "World"}},
    MendCase{"LeadingQuotesInTheReference", with([](Reply& r) { r.reference = " \"\"12\""; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12\"", "2", "Hello", "World"}},
    MendCase{"QuoteBehindANulInTheReference", with([](Reply& r) { r.reference = "\0\"12,"s; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12", "2", "Hello", "World"}},
    MendCase{"QuoteBehindNulsAndBlanks", with([](Reply& r) { r.reference = " \0 \0\"7"s; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "7", "2", "Hello", "World"}},
    MendCase{"ReferenceEndingInLf", with([](Reply& r) { r.reference = "12\n"; }),
             {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "12", "2", "Hello", "World"}},
    MendCase{"Mixed",
             with([](Reply& r) {
                 // The quote survives, because leading quotes are stripped from the reference
                 // only.
                 r.number = " \"3\r\n";
                 r.to = "\"Q\",\x1A\n";
                 r.from = "\n\n\n";
                 r.subject = "S\r\n\0\n"s;
                 // Dropping the comma brings the two quotes together; they go as one leading run,
                 // then the LF and NUL go, and nothing is left.
                 r.reference = "\",\"\n\0"s;
                 // Three pieces give an empty line and two lines of one blank: the CR and Ctrl-Z
                 // turn into blanks, which text lines keep.
                 r.body = "\n\xE3\r\xE3\x1A\n\0\xE3"s;
             }),
             {"\"3", " 0 ", "\"Q\",", "", "S", "03-14-93  1:05 pm", "", "3", "", " ", " "}}
), [](const auto& param) { return param.param.name; });

// Hostile bytes at random: a few hundred small packets through the real program.
TEST_F(ReplyMend, RandomRepliesReadBackAsTheirRecords) {
    // The fixed seed makes a failing packet number repeatable with the same standard library; the
    // distribution's results may differ between libraries.
    std::mt19937 rng(1993);
    const std::string alphabet = "\r\n\0\x1A ,\"\t\xE3" "a1"s;
    // Gives 0 to n - 1; n must be at least 1, or the upper bound wraps around.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    auto hostile = [&](std::size_t length, bool withTerminator) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) {
            char c = alphabet[pick(alphabet.size())];
            // Header fields get an x in place of 0xE3, so that byte turns up in bodies alone.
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
            // Starts with two digits, 00 to 29, because whenLine computes the hour from them.
            r.time = std::to_string(pick(3)) + std::to_string(pick(10)) + hostile(3, false);
            r.to = hostile(25, false);
            r.from = hostile(1 + pick(25), false);
            r.subject = hostile(pick(26), false);
            r.reference = hostile(8, false);
            // Up to 299 bytes, so a body takes from no text record to three.
            r.body = hostile(pick(300), true);
        }
        put("MESSAGES.DAT", packetOf(replies));
        ASSERT_EQ(extract(), 0) << "packet " << packet;
        const std::string txt = get("MESSAGES.TXT");
        ASSERT_TRUE(sameBytes(txt, crlfLines(expectedLines(replies)))) << "packet " << packet;
        expectReadsBack(txt, replies);
        // A failed ASSERT inside expectReadsBack returns from that function alone, so the loop has
        // to look for failures itself. It prints the packet's bytes and stops.
        if (HasFailure()) {
            ADD_FAILURE() << "packet " << packet << ": " << escaped(packetOf(replies));
            break;
        }
        EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
    }
}

}  // namespace
