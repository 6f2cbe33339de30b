// Malformed input never crashes: garbage MESSAGES.TXT and MESSAGES.DAT end with a numbered status
// and the output as far as written, and the particular nasty shapes end as the rules say.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

using namespace std::string_literals;
using converter_tests::sameBytes;
using qwk_expect::crlfLines;

// Status 0 is in the set, so garbage that happens to be accepted passes too; a status that is not
// listed fails the case.
const std::set<int> numberedStatuses = {0, 5, 6, 7, 14, 25, 53, 57, 61, 62, 63, 64, 67, 68, 70, 71, 72, 75, 76};

class MalformedInput : public converter_tests::ConverterRun {};

// The distribution includes both bounds, hence size() - 1; the alphabet must not be empty, or that
// bound wraps to a huge index. A size of 0 gives an empty string. The generator comes in by
// reference, so each call goes on in the same random sequence.
std::string garbage(std::mt19937& rng, std::size_t size, const std::string& alphabet) {
    std::string s(size, ' ');
    std::uniform_int_distribution<std::size_t> any(0, alphabet.size() - 1);
    for (char& c : s) c = alphabet[any(rng)];
    return s;
}

// The counter is an int because an unsigned char could never reach 256 and the loop would not end.
std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

TEST_F(MalformedInput, GarbageMessagesTxtEndsWithANumberedStatus) {
    // The fixed seed makes a run repeat the same cases with the same standard library, so the case
    // number in a failure message is enough to find the input again.
    std::mt19937 rng(4711);
    // The s suffix keeps the NUL in the second alphabet; a plain literal would end there.
    const std::string alphabets[] = {allBytes(), "0123456789 ,\r\n\"-&H.E\x1A\0"s, "1\r\n"};
    for (int i = 0; i < 60; ++i) {
        const std::string& alphabet = alphabets[i % 3];
        put("MESSAGES.TXT", garbage(rng, std::uniform_int_distribution<std::size_t>(0, 4000)(rng), alphabet));
        const int status = build();
        EXPECT_TRUE(numberedStatuses.count(status)) << "case " << i << ": status " << status;
        // This holds whatever the status: record 1 must be written even when the text is empty or
        // stops the build at its first field.
        EXPECT_EQ(get("MESSAGES.DAT").substr(0, 128), qwk_expect::banner());
        const std::set<std::string> names = files();
        EXPECT_FALSE(names.count("BRINDLEX.TMP"));
    }
}

TEST_F(MalformedInput, GarbageMessagesDatEndsWithANumberedStatus) {
    std::mt19937 rng(815);
    // In the second alphabet the NUL stands in the middle, so without the s suffix CR, LF and 0x1A
    // would be lost as well.
    const std::string alphabets[] = {allBytes(), "0123456789 -.&HE\xE3\0\r\n\x1A"s};
    for (int i = 0; i < 60; ++i) {
        std::string dat = garbage(rng, std::uniform_int_distribution<std::size_t>(0, 6000)(rng), alphabets[i % 2]);
        // Now and then a block count that reads as a number.
        for (std::size_t at = 128 + 116; i % 4 == 0 && at + 6 <= dat.size(); at += 128 * 3) {
            // Offset 244 is the block count field (116) of the header in record 2, and the step is
            // three records, so the next is at 628. The replacement is as long as the field, which
            // keeps all later offsets in place; case 12 stores "5" and five blanks.
            dat.replace(at, 6, qwk_expect::pad(std::to_string(i % 7), 6));
        }
        put("MESSAGES.DAT", dat);
        const int status = extract();
        EXPECT_TRUE(numberedStatuses.count(status)) << "case " << i << ": status " << status;
        // Unlike the build cases, the temporary file has to be gone only after a run that ended
        // with status 0.
        if (status == 0) {
            EXPECT_FALSE(files().count("BRINDLEX.TMP")) << "case " << i;
        }
    }
}

// The block count is free text, independent of the real size of the body, so a case can make the
// two disagree.
std::string replyWithBlocks(const std::string& blocks, const std::string& body) {
    return qwk_expect::replyPacket(
        {{qwk_expect::replyHeader("5", "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0", blocks), body}});
}

// What extract() writes for the header of replyWithBlocks, up to the line count. The first line is
// the message number, not the conference, and 13:05 becomes 1:05 pm with the hour blank-filled to
// two characters.
const std::vector<std::string> head = {"5", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0"};

// The count is not derived from the text, so each case spells out the count line that it expects.
std::vector<std::string> withText(const std::string& count, const std::vector<std::string>& text) {
    std::vector<std::string> out = head;
    out.push_back(count);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST_F(MalformedInput, HugeBlockCountReadsToTheEndOfTheFile) {
    // The body is 12 bytes, filled to one record, so the file ends after record 3 although the
    // header claims 32767 blocks. The blanks after the last terminator must not become a third
    // line.
    put("MESSAGES.DAT", replyWithBlocks("32767", "Hello\xE3" "World\xE3"));
    EXPECT_EQ(extract(), 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(withText("2", {"Hello", "World"}))));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
}

TEST_F(MalformedInput, NegativeBlockCountsReadNoText) {
    // The hexadecimal forms are the same two numbers again: &HFFFF reads as -1 and &H8000 as
    // -32768.
    for (const char* blocks : {"-1", "-32768", "&HFFFF", "&H8000"}) {
        // The "text" is taken for the next header.
        const std::string next = qwk_expect::replyHeader("6", "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0", "1");
        put("MESSAGES.DAT", replyWithBlocks(blocks, next));
        EXPECT_EQ(extract(), 0) << blocks;
        std::vector<std::string> want = withText("0", {});
        // The second header has a block count of 1, which covers the header alone, so its line
        // count is 0 as well.
        const std::vector<std::string> second = {"6", " 0 ", "ALL", "SYSOP", "Meeting", "03-14-93  1:05 pm", "0", "0"};
        want.insert(want.end(), second.begin(), second.end());
        EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"), crlfLines(want))) << blocks;
    }
}

TEST_F(MalformedInput, HundredKilobyteLineInMessagesTxt) {
    put("MESSAGES.TXT", "1\r\n1\r\nA\r\nB\r\nC\r\n03-14-93 01:05 pm\r\n0\r\n1\r\n" + std::string(100 * 1024, 'x') + "\r\n");
    EXPECT_EQ(build(), 5);
    // The header is already in the file when the long text line stops the build. Its block count
    // is still blank, because storedHeader leaves that field empty.
    qwk_expect::Header h = qwk_expect::storedHeader("1", "03-14-93", "13:05", "A", "B", "C", "0");
    h.conference = 1;
    h.logical = 1;
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner() + qwk_expect::headerRecord(h)));
    EXPECT_EQ(get("001.NDX"), qwk_expect::indexEntry(2));
}

TEST_F(MalformedInput, HundredKilobyteHeaderLineInMessagesTxt) {
    put("MESSAGES.TXT", "1\r\n" + std::string(100 * 1024, 'n') + "\r\n");
    EXPECT_EQ(build(), 5);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    // The index entry is there although no header was written: it goes out once the conference is
    // known, before the message number is read. It names record 2, where the header would have
    // gone.
    EXPECT_EQ(get("001.NDX"), qwk_expect::indexEntry(2));
}

TEST_F(MalformedInput, LfOnlyMessagesTxtRunsTheFieldsTogether) {
    // The conference reads "7\n1\nTo..." up to the first blank: 71; the message number takes the
    // rest of the file, and the To line finds the end.
    put("MESSAGES.TXT", "7\n1\nTo\nFrom\nSubj\n03-14-93 01:05 pm\n0\n1\nHi\n");
    EXPECT_EQ(build(), 62);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    EXPECT_EQ(get("071.NDX"), qwk_expect::indexEntry(2));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "071.NDX"}));
}

TEST_F(MalformedInput, NoCrAtAll) {
    put("MESSAGES.TXT", "5,12,ALL");
    EXPECT_EQ(build(), 62);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    // The comma ends the conference field just as a CR would, so the index file exists before the
    // input runs out.
    EXPECT_EQ(get("005.NDX"), qwk_expect::indexEntry(2));
}

TEST_F(MalformedInput, NoCrAtAllAndNoFieldEnd) {
    put("MESSAGES.TXT", std::string(5000, '7'));
    // All 5000 digits form one number, far beyond 16 bits, and this is the status with which
    // roundToInt16 refuses such values. No conference is known, so there is no index file either.
    EXPECT_EQ(build(), 6);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
}

TEST_F(MalformedInput, NulsAndCtrlZInMessagesDatHeaders) {
    const std::string header = std::string(128, '\0');
    put("MESSAGES.DAT", qwk_expect::replyPacket({{header, ""}}));
    EXPECT_EQ(extract(), 0);
    // NULs are no blanks: the trimmed fields keep them (they vanish when the file is read).
    const std::string nul7(7, '\0'), nul8(8, '\0'), nul25(25, '\0');
    // The hour is read from NULs as 0, which prints as 12 am, while the other three characters of
    // the time field are kept as they are. The block count of NULs also reads as 0, so no text
    // follows.
    EXPECT_TRUE(sameBytes(get("MESSAGES.TXT"),
                          crlfLines({nul7, " 0 ", nul25, nul25, nul25, nul8 + " 12" + std::string(3, '\0') + " am",
                                     nul8, "0"})));
}

}  // namespace
