// The fields of the 128-byte header record, stored in place at their offsets, and the banner record.
#include "converter/message_header.h"
#include "converter/packet_banner.h"

#include "support/header_image.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using brindlex::Record;
using testing_support::escaped;

std::string str(const Record& r) { return std::string(r.begin(), r.end()); }

// Every field stored where the builder stores it, through the same calls: text cut at its width
// or padded with blanks, the 16-bit numbers little-endian and signed.
TEST(HeaderFields, AreStoredAtTheirOffsets) {
    using namespace brindlex::header_layout;
    Record r;
    r.fill('#');
    r[statusOffset] = '*';
    brindlex::putField(r, numberOffset, numberWidth, "1234");
    brindlex::putField(r, dateOffset, dateWidth, "03-14-93");
    brindlex::putField(r, timeOffset, timeWidth, "13:05");
    brindlex::putField(r, toOffset, toWidth, "ALL");
    brindlex::putField(r, fromOffset, fromWidth, "A FROM FIELD OF 25 CHARS!AND MORE");  // cut at the width
    brindlex::putField(r, subjectOffset, subjectWidth, "Subject");
    brindlex::putField(r, passwordOffset, passwordWidth, "");
    brindlex::putField(r, referenceOffset, referenceWidth, "77");
    brindlex::putField(r, blocksOffset, blocksWidth, "3");
    r[activeOffset] = '\xE1';
    brindlex::putInt16(r, conferenceOffset, -7);
    brindlex::putInt16(r, logicalOffset, 258);
    r[networkTagOffset] = ' ';
    const std::string want = testing_support::sampleHeaderImage();
    ASSERT_EQ(want.size(), 128u);
    EXPECT_EQ(escaped(str(r)), escaped(want));
    EXPECT_EQ(brindlex::fieldText(r, toOffset, toWidth), "ALL" + std::string(22, ' '));
}

TEST(HeaderFields, SixteenBitNumbersKeepTheirSign) {
    Record r{};
    brindlex::putInt16(r, 0, -32768);
    brindlex::putInt16(r, 2, 32767);
    brindlex::putInt16(r, 4, -1);
    EXPECT_EQ(escaped(str(r).substr(0, 6)), escaped(std::string("\x00\x80\xFF\x7F\xFF\xFF", 6)));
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
