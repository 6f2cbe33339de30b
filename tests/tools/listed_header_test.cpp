// The listing's reading of a header record: every field from its offset, as stored.
#include "tools/listed_header.h"

#include "support/header_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// The copy does not check the length, so s must fit in a record; a shorter s leaves the rest zero.
brindlex::Record recordOf(const std::string& s) {
    brindlex::Record r{};
    std::copy(s.begin(), s.end(), r.begin());
    return r;
}

TEST(ListedHeader, ReadsEveryFieldFromItsOffset) {
    const std::string r = testing_support::sampleHeaderImage();
    // Stops the test before recordOf copies an image of the wrong size.
    ASSERT_EQ(r.size(), 128u);
    const qwk_listing::MessageHeader h = qwk_listing::readHeader(recordOf(r));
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
    // 258 is 0x0102, so a swapped byte order would read 513 instead. The -7 above, stored as F9
    // FF, would show a lost sign as 65529.
    EXPECT_EQ(h.logicalNumber, 258);
    EXPECT_EQ(h.networkTag, ' ');
}

// Uses both ends of the signed range: 00 80 is 0x8000, read as -32768, and FF 7F is 0x7FFF, read
// as 32767.
TEST(ListedHeader, SixteenBitFieldsAreLittleEndianAndSigned) {
    std::string bytes(128, ' ');
    bytes[123] = '\x00';
    bytes[124] = '\x80';
    bytes[125] = '\xFF';
    bytes[126] = '\x7F';
    const qwk_listing::MessageHeader h = qwk_listing::readHeader(recordOf(bytes));
    EXPECT_EQ(h.conference, -32768);
    EXPECT_EQ(h.logicalNumber, 32767);
}

}  // namespace
