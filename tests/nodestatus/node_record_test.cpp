// The 67-byte USERON.BBS slot.
#include <gtest/gtest.h>

#include <string>

#include "nodestatus/node_record.h"
#include "support/scratch.h"

namespace {

using nodestatus::encodeNodeRecord;
using nodestatus::NodeRecord;
using testing_support::escaped;

// Encodes records filled in by hand and compares the result with literal bytes, so the layout is
// checked apart from the encoder's own logic. bytesOf copies the encoded array by pointer and
// length, which keeps its NUL bytes, and escaped makes a mismatch in unprintable bytes readable.
std::string bytesOf(const NodeRecord& r) {
    const nodestatus::NodeRecordBytes b = encodeNodeRecord(r);
    return std::string(b.data(), b.size());
}

TEST(NodeRecordCodec, LaysOutEveryFieldAtItsOffset) {
    NodeRecord r;
    r.userName = "JOHN SMITH";
    r.port = 2;
    r.baudRate = 2400;
    r.location = "Springfield, IL";
    r.dnd = 1;
    r.status = 6;
    // A text field is a length byte and then the text, padded with NULs to 35 or 25 bytes. The
    // rate is stored low byte first: 2400 is 0x0960, so 60 comes before 09.
    const std::string expected = std::string("\x0A") + "JOHN SMITH" + std::string(25, '\0') +  // 0..35
                                 "\x02" + "\x60\x09" +                                          // 36..38
                                 "\x0F" + "Springfield, IL" + std::string(10, '\0') +           // 39..64
                                 "\x01\x06";                                                    // 65..66
    ASSERT_EQ(expected.size(), 67u);
    EXPECT_EQ(escaped(bytesOf(r)), escaped(expected));
}

TEST(NodeRecordCodec, CutsLongTextAndKeepsBytesUntranslated) {
    NodeRecord r;
    r.userName = std::string(40, '\xFF');
    r.location = std::string("\r\n\x1A\0", 4) + std::string(40, 'L');
    r.baudRate = 0xFFFF;
    r.port = 0xD0;
    const std::string b = bytesOf(r);
    // The length byte gives the cut length, not the original one: 40 characters become 0x23, which
    // is 35.
    EXPECT_EQ(b.substr(0, 36), "\x23" + std::string(35, '\xFF'));
    EXPECT_EQ(escaped(b.substr(36, 3)), escaped("\xD0\xFF\xFF"));
    EXPECT_EQ(escaped(b.substr(39, 26)), escaped("\x19" + std::string("\r\n\x1A\0", 4) + std::string(21, 'L')));
    EXPECT_EQ(escaped(b.substr(65)), escaped(std::string(2, '\0')));
}

TEST(NodeRecordCodec, EmptyRecordIsAllZero) {
    EXPECT_EQ(bytesOf(NodeRecord{}), std::string(67, '\0'));
}

TEST(NodeRecordCodec, SlotOffsetHasNoSixteenBitWrap) {
    EXPECT_EQ(nodestatus::slotOffset(1), 0u);
    EXPECT_EQ(nodestatus::slotOffset(3), 134u);
    // Node 979 starts at 978 * 67 = 65526, which still fits 16 bits; node 980's 65593 would wrap
    // to 57.
    EXPECT_EQ(nodestatus::slotOffset(979), 65526u);
    EXPECT_EQ(nodestatus::slotOffset(980), 65593u);
    EXPECT_EQ(nodestatus::slotOffset(32767), 32766u * 67u);
}

}  // namespace
