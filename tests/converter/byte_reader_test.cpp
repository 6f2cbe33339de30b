// The text input under the field reader: NUL bytes vanish, 0x1A ends the file, and the end,
// once met, stays the end - from memory and from a file read in blocks of any size.
#include "converter/byte_reader.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using brindlex::ByteReader;

struct StreamCase {
    std::string bytes;
    std::string seen;  // the bytes the reader hands out
};

const StreamCase streamCases[] = {
    {"", ""},
    {"abc", "abc"},
    {"a\0b\0\0c"s, "abc"},
    {"\0\0\0"s, ""},
    {"ab\0"s, "ab"},
    {"ab\0\0"s, "ab"},
    {"ab\x1A" "cd", "ab"},
    {"ab\0\x1A" "cd"s, "ab"},
    {"\0\x1A" "cd"s, ""},
    {"\x1A\0"s, ""},
    {"a\0\0\0\0\0\0\0\0\0\0b\0\x1A\0z"s, "ab"},
};

// Takes every byte, then asks for more three times: every answer after the last byte is the end.
std::string drain(ByteReader& in) {
    std::string out;
    while (!in.atEnd()) {
        out += static_cast<char>(in.peek());
        in.advance();
    }
    for (int i = 0; i < 3; ++i) {
        if (in.peek() != ByteReader::endOfFile) out += "<past the end>";
    }
    return out;
}

TEST(ByteReader, FromMemoryDropsNulsAndEndsAtCtrlZ) {
    for (const StreamCase& c : streamCases) {
        ByteReader in(c.bytes);
        EXPECT_EQ(testing_support::escaped(drain(in)), testing_support::escaped(c.seen))
            << testing_support::escaped(c.bytes);
    }
}

TEST(ByteReader, FromFileGivesTheSameBytesWhateverTheBlockSize) {
    testing_support::ScratchDir scratch;
    for (const StreamCase& c : streamCases) {
        testing_support::writeBytes(scratch / "IN.TXT", c.bytes);
        for (std::size_t block : {1u, 2u, 3u, 5u, 64u * 1024u}) {
            platform::File file;
            ASSERT_FALSE(platform::openFile((scratch / "IN.TXT").string(), platform::OpenMode::readDenyWrite, file));
            ByteReader in(file, block);
            EXPECT_EQ(testing_support::escaped(drain(in)), testing_support::escaped(c.seen))
                << testing_support::escaped(c.bytes) << " in blocks of " << block;
        }
    }
}

}  // namespace
