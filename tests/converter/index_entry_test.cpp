// The .NDX entries: MBF singles of record numbers, the entry layout and the file names.
#include "converter/index_entry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

std::string bytesOf(const std::array<char, 4>& a) { return std::string(a.begin(), a.end()); }

struct MbfCase {
    std::int32_t number;
    unsigned char bytes[4];
};

// A record number as an MBF single, and the index entry that holds it: the four bytes, then
// the conference byte.
TEST(IndexEntry, IsTheMbfRecordNumberAndTheConferenceByte) {
    const MbfCase cases[] = {
        {1, {0x00, 0x00, 0x00, 0x81}},
        {2, {0x00, 0x00, 0x00, 0x82}},
        {3, {0x00, 0x00, 0x40, 0x82}},
        {5, {0x00, 0x00, 0x20, 0x83}},
        {6, {0x00, 0x00, 0x40, 0x83}},
        {10, {0x00, 0x00, 0x20, 0x84}},
        {128, {0x00, 0x00, 0x00, 0x88}},
        {255, {0x00, 0x00, 0x7F, 0x88}},
        {32767, {0x00, 0xFE, 0x7F, 0x8F}},
        {32768, {0x00, 0x00, 0x00, 0x90}},
        {1 << 23, {0x00, 0x00, 0x00, 0x98}},
        {(1 << 23) + 1, {0x01, 0x00, 0x00, 0x98}},
        {(1 << 24) - 1, {0xFF, 0xFF, 0x7F, 0x98}},
        {0, {0x00, 0x00, 0x00, 0x00}},
    };
    unsigned char conferenceByte = 0;
    for (const MbfCase& c : cases) {
        const std::string want(reinterpret_cast<const char*>(c.bytes), 4);
        EXPECT_EQ(bytesOf(brindlex::toMbfSingle(c.number)), want) << c.number;
        const brindlex::IndexBytes entry = brindlex::writeIndexEntry({c.number, conferenceByte});
        EXPECT_EQ(std::string(entry.begin(), entry.end()), want + static_cast<char>(conferenceByte)) << c.number;
        conferenceByte = static_cast<unsigned char>(conferenceByte + 37);
    }
}

TEST(IndexFileName, PadsTheConferenceWithZerosToThreeCharacters) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {0, "000.NDX"},     {7, "007.NDX"},      {42, "042.NDX"},      {123, "123.NDX"},
        {1234, "1234.NDX"}, {32767, "32767.NDX"}, {-5, "00-5.NDX"},    {-42, "0-42.NDX"},
        {-123, "-123.NDX"}, {-1234, "-1234.NDX"}, {-32768, "-32768.NDX"},
    };
    for (const auto& [conference, name] : cases) EXPECT_EQ(brindlex::indexFileName(conference), name) << conference;
}

// The names that build mode looks up one by one in the packet folder: exactly the index names,
// in any case, and none of the other names that *.NDX matches.
TEST(IndexFileName, IsKnownAgainByItsNameInAnyCase) {
    for (const int conference : {-32768, -1234, -123, -42, -5, -1, 0, 7, 42, 999, 1234, 32767}) {
        const std::string name = brindlex::indexFileName(static_cast<std::int16_t>(conference));
        EXPECT_TRUE(brindlex::isIndexFileName(name)) << name;
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(brindlex::isIndexFileName(lower)) << lower;
    }
    for (const char* other : {"7.NDX", "07.NDX", "0007.NDX", "0-5.NDX", "-5.NDX", "000-5.NDX", "-0.NDX", "00-0.NDX",
                              "32768.NDX", "-32769.NDX", "99999999999.NDX", "007.NDX.BAK", "007.NDY", "007NDX",
                              ".NDX", "A07.NDX", "0 7.NDX", "--12.NDX", "007..NDX"}) {
        EXPECT_FALSE(brindlex::isIndexFileName(other)) << other;
    }
}

}  // namespace
