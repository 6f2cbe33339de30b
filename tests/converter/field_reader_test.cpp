// Reading MESSAGES.TXT field by field: number, word and line fields, their terminators, the end
// of the file, and the limits.
#include "converter/field_reader.h"
#include "converter/number_value.h"
#include "failure_status.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using brindlex::ByteReader;

// Kinds of read: n = number field text, N = number field value, w = word field, l = line field,
// e = whether the file is at its end ("end" or "more").
struct ReadCase {
    std::string name;
    std::string bytes;
    std::string reads;
    std::vector<std::string> values;  // the values of the reads made before the failure
    // In the tables 5 goes with a field longer than 32767 bytes, 6 with a number outside the
    // 16-bit range, and 62 with a read that finds no field before the end.
    int status = 0;
};

// Parameters show by name in test output.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> readAll(const ReadCase& c, ByteReader& in, int& status) {
    std::vector<std::string> got;
    // A failure leaves the loop by exception and becomes the status. `got` lives outside the
    // lambda, so the values read before the failure are kept and can be compared too.
    status = converter_tests::statusOf([&] {
        for (char kind : c.reads) {
            switch (kind) {
                case 'n': got.push_back(brindlex::readNumberText(in)); break;
                case 'N': got.push_back(std::to_string(brindlex::readNumberField(in))); break;
                case 'w': got.push_back(brindlex::readWordField(in)); break;
                case 'l': got.push_back(brindlex::readLineField(in)); break;
                case 'e': got.push_back(in.atEnd() ? "end" : "more"); break;
            }
        }
    });
    return got;
}

class FieldReader : public ::testing::TestWithParam<ReadCase> {};

// From memory, where the whole input is one run, and from a file read 1, 2, 3 and 7 bytes at a
// time, where hardly a field lies whole in one read and the general rules answer.
TEST_P(FieldReader, ReadsFieldsByTheExchangeRules) {
    const ReadCase& c = GetParam();
    {
        ByteReader in(c.bytes);
        int status = 0;
        const std::vector<std::string> got = readAll(c, in, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(got, c.values);
    }
    testing_support::ScratchDir scratch;
    testing_support::writeBytes(scratch / "IN.TXT", c.bytes);
    // The file is opened anew for each block size, so each reader starts at the first byte and
    // must give the same values and status as the run from memory.
    for (const std::size_t block : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE("read in blocks of " + std::to_string(block) + " bytes");
        platform::File file;
        // openFile gives something that tests false on success. A failed open ends the whole test
        // here, so the remaining block sizes are not tried.
        ASSERT_FALSE(platform::openFile((scratch / "IN.TXT").string(), platform::OpenMode::readDenyWrite, file));
        ByteReader in(file, block);
        int status = 0;
        const std::vector<std::string> got = readAll(c, in, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(got, c.values);
    }
}

std::string big(std::size_t n, char c = 'x') { return std::string(n, c); }

// GoogleTest wants names that are unique within one instantiation and made of letters and digits.
// Names such as CrIsTheLastByte can return in several tables because the prefix, Numbers, Words or
// Lines, tells them apart.
std::string caseName(const ::testing::TestParamInfo<ReadCase>& param) { return param.param.name; }

// A comma, a blank or a CR ends a number field, but a tab or LF does not, and a CR straight after
// an LF is dropped. So "7\n1\nTo 03-14-93" is one field up to the blank, with the value 71, and
// the date is left for the next read. Rounding comes before the range check: 32767.5 becomes 32768
// and fails. The length limit is separate from the value: 32767 zeros read as 0, one more fails
// with 5. Inputs with a NUL need the s suffix, or the string would end there.
INSTANTIATE_TEST_SUITE_P(Numbers, FieldReader, ::testing::Values(
    ReadCase{"CommaFeedsTheNextRead", "12,5\r\n", "Nwe", {"12", "5", "end"}},
    ReadCase{"BlankFeedsTheNextRead", "12 abc\r\n", "Nwe", {"12", "abc", "end"}},
    ReadCase{"BlanksThenCommaTaken", "12   ,x\r\n", "Nl", {"12", "x"}},
    ReadCase{"BlanksThenLineEndTaken", "12  \r\nx\r\n", "Nl", {"12", "x"}},
    ReadCase{"BlankThenOtherCharacterLeft", "12 x\r\n", "Nl", {"12", "x"}},
    ReadCase{"LeadingBlanksSkipped", "   7\r\n", "Ne", {"7", "end"}},
    ReadCase{"TabIsNoTerminator", "1\t2\r\n", "N", {"12"}},
    ReadCase{"EmptyLineIsZero", "\r\n", "Ne", {"0", "end"}},
    ReadCase{"CrWithoutLfEnds", "5\r6\r\n", "NN", {"5", "6"}},
    ReadCase{"LfOnlyRunsOnAcrossLines", "7\n1\nTo\nFrom\n", "n", {"7\n1\nTo\nFrom\n"}},
    ReadCase{"LfOnlyValue", "7\n1\nTo 03-14-93\n", "Nw", {"71", "03-14-93"}},
    ReadCase{"CrAfterLfDropped", "1\n\r2\r\n", "ne", {"1\n2", "end"}},
    ReadCase{"CrAfterLfValue", "1\n\r2\r\n", "N", {"12"}},
    ReadCase{"NulVanishes", "1\0"s "2\r\n", "N", {"12"}},
    ReadCase{"NulBetweenLfAndCr", "1\n\0\r2\r\n"s, "N", {"12"}},
    ReadCase{"HalfToEvenDown", "2.5\r\n", "N", {"2"}},
    ReadCase{"HalfToEvenUp", "3.5\r\n", "N", {"4"}},
    ReadCase{"NegativeLimit", "-32768\r\n", "N", {"-32768"}},
    ReadCase{"HexAllOnes", "&HFFFF\r\n", "N", {"-1"}},
    ReadCase{"Overflow", "32768\r\n", "N", {}, 6},
    ReadCase{"OverflowByRounding", "32767.5\r\n", "N", {}, 6},
    ReadCase{"OverflowByExponent", "1E5\r\n", "N", {}, 6},
    ReadCase{"OverflowNegative", "-32769\r\n", "N", {}, 6},
    ReadCase{"NoNumberIsZero", "\"5\"\r\n", "N", {"0"}},
    ReadCase{"EndOfFileBeforeField", "", "N", {}, 62},
    ReadCase{"OnlyBlanksBeforeEnd", "   ", "N", {}, 62},
    ReadCase{"CtrlZBeforeField", "\x1A" "5\r\n", "N", {}, 62},
    ReadCase{"FieldRunsToEnd", "42", "Ne", {"42", "end"}},
    ReadCase{"CrIsTheLastByte", "42\r", "Ne", {"42", "end"}},
    ReadCase{"DigitsThenCommaThenDigits", "0012,34\r\n", "NN", {"12", "34"}},
    ReadCase{"FiveDigits", "32767\r\n", "N", {"32767"}},
    ReadCase{"FifteenDigits", "000000000000123\r\n", "N", {"123"}},
    ReadCase{"SixteenDigits", "0000000000000123\r\n", "N", {"123"}},
    ReadCase{"ManyDigitsOverflow", "123456789012345678\r\n", "N", {}, 6},
    ReadCase{"DigitsThenLfThenCr", "12\n\r3\r\n", "N", {"123"}},
    ReadCase{"DigitsThenTab", "12\t\r\n", "N", {"12"}},
    ReadCase{"LongestField", big(32767, '0') + "\r\n", "N", {"0"}},
    ReadCase{"OverLongField", big(32768, '0') + "\r\n", "N", {}, 5}
), caseName);

// A quoted word runs to its closing quote, commas and line ends included; blanks and then one
// comma or line end behind it are consumed, but another character is left, so "ab"cd gives ab and
// then cd. Without an opening quote, blanks, tabs and LFs in front are removed and a later quote
// is plain data. At the end only blanks are dropped: "a b " followed by a tab keeps both the blank
// and the tab.
INSTANTIATE_TEST_SUITE_P(Words, FieldReader, ::testing::Values(
    ReadCase{"Quoted", "\"A, B\"\r\n", "we", {"A, B", "end"}},
    ReadCase{"QuotedAfterBlanks", "  \"A\"\r\n", "w", {"A"}},
    ReadCase{"QuotedHoldsLineEnds", "\"a\r\nb\"  ,x\r\n", "wl", {"a\r\nb", "x"}},
    ReadCase{"QuotedThenOtherCharacter", "\"ab\"cd\r\n", "wl", {"ab", "cd"}},
    ReadCase{"QuotedRunsToEnd", "\"abc", "we", {"abc", "end"}},
    ReadCase{"QuotedNulVanishes", "\"a\0b\"\r\n"s, "w", {"ab"}},
    ReadCase{"TrailingTabKept", "  a b \t\r\n", "w", {"a b \t"}},
    ReadCase{"LeadingTabsAndLfsRemoved", "\t\n x y  ,z\r\n", "wl", {"x y", "z"}},
    ReadCase{"LfsDropped", "a\nb\r\n", "w", {"ab"}},
    ReadCase{"LeadingTabWithoutLf", "\t12\r\nx\r\n", "wl", {"12", "x"}},
    ReadCase{"LeadingTabThenComma", "\t\tab  ,c\r\n", "wl", {"ab", "c"}},
    ReadCase{"TrailingBlanksDropped", "ab   \r\nc\r\n", "wl", {"ab", "c"}},
    ReadCase{"CrIsTheLastByte", "ab\r", "we", {"ab", "end"}},
    ReadCase{"CrWithoutLfEnds", "ab\rc\r\n", "wl", {"ab", "c"}},
    ReadCase{"CrAfterLfDropped", "a\n\rb\r\nc\r\n", "wl", {"ab", "c"}},
    ReadCase{"CommaEnds", ",x\r\n", "wl", {"", "x"}},
    ReadCase{"EmptyLine", "\r\n", "we", {"", "end"}},
    ReadCase{"QuoteInsideIsData", "a\"b\r\n", "w", {"a\"b"}},
    ReadCase{"ExtractorsZero", " 0 \r\n", "w", {"0"}},
    ReadCase{"EndOfFileBeforeField", "  ", "w", {}, 62},
    ReadCase{"LongestField", big(32767) + "\r\n", "w", {big(32767)}},
    ReadCase{"OverLongField", big(32768) + "\r\n", "w", {}, 5},
    ReadCase{"OverLongQuoted", "\"" + big(32768) + "\"\r\n", "w", {}, 5}
), caseName);

// A line field is taken as it stands, with its blanks, quotes and commas. A CR ends it, together
// with an LF that follows, unless an LF came just before: "a\n\r\nb" is therefore one line. A NUL
// vanishes before that test, so LF, NUL, CR also counts as LF, CR. The byte 1A is the end of the
// file: after a finished line it leaves no further line, and a read that meets it first fails with
// 62.
INSTANTIATE_TEST_SUITE_P(Lines, FieldReader, ::testing::Values(
    ReadCase{"Verbatim", "  \"a\", b  \r\n", "le", {"  \"a\", b  ", "end"}},
    ReadCase{"StrayLfKept", "a\nb\r\nc", "ll", {"a\nb", "c"}},
    ReadCase{"CrAfterLfKept", "ab\n\rcd\r\nx", "ll", {"ab\n\rcd", "x"}},
    ReadCase{"CrWithoutLfEnds", "ab\rcd\r\n", "ll", {"ab", "cd"}},
    ReadCase{"CrCrIsTwoLines", "ab\r\r\n", "lle", {"ab", "", "end"}},
    ReadCase{"NulVanishes", "a\0b\r\n"s, "l", {"ab"}},
    ReadCase{"NulBetweenLfAndCr", "a\n\0\rb\r\nc"s, "ll", {"a\n\rb", "c"}},
    ReadCase{"CtrlZEnds", "ab\x1A" "cd\r\n", "le", {"ab", "end"}},
    ReadCase{"CtrlZAfterLastLine", "ab\r\n\x1A", "le", {"ab", "end"}},
    ReadCase{"CtrlZAlone", "\x1A", "l", {}, 62},
    ReadCase{"NoLineEndAtEnd", "abc", "le", {"abc", "end"}},
    ReadCase{"CrIsTheLastByte", "abc\r", "le", {"abc", "end"}},
    ReadCase{"LfThenCrThenLf", "a\n\r\nb\r\n", "ll", {"a\n\r\nb"}, 62},
    ReadCase{"EmptyLinesAreLines", "\r\n\r\n", "lle", {"", "", "end"}},
    ReadCase{"EndOfFile", "ab\r\n", "ll", {"ab"}, 62},
    ReadCase{"LongestLine", big(32767) + "\r\n", "le", {big(32767), "end"}},
    ReadCase{"OverLongLine", big(32768) + "\r\n", "l", {}, 5},
    ReadCase{"OverLongWithoutLineEnd", big(100000), "l", {}, 5}
), caseName);

// A whole record as the extractor writes it reads back field for field.
TEST(FieldReaderRecord, ExtractorsRecordReadsBack) {
    // The reads must follow the order of the record, since each one starts where the last stopped.
    // The word read strips the blanks of " 0 ", the line read keeps the double blank in the date,
    // and the count 2 tells how many text lines follow.
    const std::string bytes = "5\r\n 0 \r\nALL\r\nSYSOP\r\nMeeting\r\n03-14-93  1:05 pm\r\n0\r\n2\r\nHello\r\nWorld\r\n";
    ByteReader in(bytes);
    EXPECT_EQ(brindlex::readNumberField(in), 5);
    EXPECT_EQ(brindlex::readWordField(in), "0");
    EXPECT_EQ(brindlex::readLineField(in), "ALL");
    EXPECT_EQ(brindlex::readLineField(in), "SYSOP");
    EXPECT_EQ(brindlex::readLineField(in), "Meeting");
    EXPECT_EQ(brindlex::readLineField(in), "03-14-93  1:05 pm");
    EXPECT_EQ(brindlex::readWordField(in), "0");
    EXPECT_EQ(brindlex::readNumberField(in), 2);
    EXPECT_EQ(brindlex::readLineField(in), "Hello");
    EXPECT_EQ(brindlex::readLineField(in), "World");
    EXPECT_TRUE(in.atEnd());
}

}  // namespace
