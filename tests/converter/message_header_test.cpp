// The 128-byte header record and the banner record, field by field at their offsets.
#include "converter/message_header.h"
#include "converter/packet_banner.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using brindlex::MessageHeader;
using brindlex::Record;
using testing_support::escaped;

std::string str(const Record& r) { return std::string(r.begin(), r.end()); }

Record recordOf(const std::string& s) {
    Record r{};
    std::copy(s.begin(), s.end(), r.begin());
    return r;
}

// The expected record, put together byte range by byte range.
std::string expectedRecord() {
    std::string r;
    r += '*';                                   // 0 status
    r += "1234   ";                             // 1 number (7)
    r += "03-14-93";                            // 8 date (8)
    r += "13:05";                               // 16 time (5)
    r += "ALL" + std::string(22, ' ');          // 21 to (25)
    r += "A FROM FIELD OF 25 CHARS!";           // 46 from (25)
    r += "Subject" + std::string(18, ' ');      // 71 subject (25)
    r += std::string(12, ' ');                  // 96 password (12)
    r += "77      ";                            // 108 reference (8)
    r += "3     ";                              // 116 blocks (6)
    r += '\xE1';                                // 122 active
    r += std::string("\xF9\xFF", 2);            // 123 conference -7
    r += std::string("\x02\x01", 2);            // 125 logical 258
    r += ' ';                                   // 127 network tag
    return r;
}

MessageHeader sampleHeader() {
    MessageHeader h;
    h.status = '*';
    h.number = "1234";
    h.date = "03-14-93";
    h.time = "13:05";
    h.to = "ALL";
    h.from = "A FROM FIELD OF 25 CHARS!AND MORE";  // cut at the width
    h.subject = "Subject";
    h.password = "";
    h.reference = "77";
    h.blocks = "3";
    h.active = 0xE1;
    h.conference = -7;
    h.logicalNumber = 258;
    h.networkTag = ' ';
    return h;
}

TEST(MessageHeader, WritesEveryFieldAtItsOffset) {
    const std::string want = expectedRecord();
    ASSERT_EQ(want.size(), 128u);
    EXPECT_EQ(escaped(str(brindlex::writeHeader(sampleHeader()))), escaped(want));
}

TEST(MessageHeader, ReadsEveryFieldFromItsOffset) {
    const MessageHeader h = brindlex::readHeader(recordOf(expectedRecord()));
    EXPECT_EQ(h.status, '*');
    EXPECT_EQ(h.number, "1234   ");
    EXPECT_EQ(h.date, "03-14-93");
    EXPECT_EQ(h.time, "13:05");
    EXPECT_EQ(h.to, "ALL" + std::string(22, ' '));
    EXPECT_EQ(h.from, "A FROM FIELD OF 25 CHARS!");
    EXPECT_EQ(h.subject, "Subject" + std::string(18, ' '));
    EXPECT_EQ(h.password, std::string(12, ' '));
    EXPECT_EQ(h.reference, "77      ");
    EXPECT_EQ(h.blocks, "3     ");
    EXPECT_EQ(h.active, 0xE1);
    EXPECT_EQ(h.conference, -7);
    EXPECT_EQ(h.logicalNumber, 258);
    EXPECT_EQ(h.networkTag, ' ');
}

TEST(MessageHeader, SixteenBitFieldsAreLittleEndianAndSigned) {
    std::string bytes(128, ' ');
    bytes[123] = '\x00';
    bytes[124] = '\x80';
    bytes[125] = '\xFF';
    bytes[126] = '\x7F';
    const MessageHeader h = brindlex::readHeader(recordOf(bytes));
    EXPECT_EQ(h.conference, -32768);
    EXPECT_EQ(h.logicalNumber, 32767);
    EXPECT_EQ(escaped(str(brindlex::writeHeader(h))), escaped(bytes));
}

TEST(FixedWidth, CutsOrPadsWithBlanks) {
    EXPECT_EQ(brindlex::fixedWidth("abc", 5), "abc  ");
    EXPECT_EQ(brindlex::fixedWidth("abcdefg", 5), "abcde");
    EXPECT_EQ(brindlex::fixedWidth("", 3), "   ");
    EXPECT_EQ(brindlex::fixedWidth("abc", 3), "abc");
}

// The producer's name, two blanks, one printable sentence about the format, then blanks to the
// end of the record.
TEST(PacketBanner, IsTheProducerTextFilledWithBlanks) {
    const std::string record = str(brindlex::packetBanner());
    const std::string lead = "QWK made by Brindlex.  ";
    ASSERT_EQ(record.substr(0, lead.size()), lead);
    const std::size_t end = record.find_last_not_of(' ') + 1;
    const std::string sentence = record.substr(lead.size(), end - lead.size());
    ASSERT_GE(sentence.size(), 2u) << escaped(record);
    EXPECT_NE(sentence.front(), ' ');
    EXPECT_EQ(sentence.back(), '.');
    EXPECT_EQ(sentence.find(". "), std::string::npos) << "more than one sentence: " << sentence;
    EXPECT_TRUE(std::all_of(sentence.begin(), sentence.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        << escaped(sentence);
    EXPECT_EQ(record.substr(0, end), std::string(brindlex::packetBannerText));
    EXPECT_LT(end, record.size()) << "the text fills the record";
}

}  // namespace
