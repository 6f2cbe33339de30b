/*
 * Runs platform::matchesDosPattern over a table of patterns and names, each with the answer
 * expected. One parameterized test makes the comparison, and each row becomes a test of its own,
 * named after its pattern and name. Nothing here touches the disk.
 */
#include "platform/dos_pattern.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

namespace {

struct PatternCase {
    const char* pattern;
    const char* name;
    bool matches;
};

class DosPattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(DosPattern, MatchesLikeADosSearch) {
    const PatternCase& c = GetParam();
    EXPECT_EQ(platform::matchesDosPattern(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
}

// Name and pattern are taken as a part before the last dot and an extension: A.B.NDX has extension
// NDX and matches *.NDX, while 007.NDX.BAK has BAK and does not. A missing extension is an empty
// one, so *.* takes README. In ?07 against 07 the ? uses up the 0, and the pattern's 0 then meets
// 7. The bytes C4 and E4 differ by 20 hex, just as ASCII cases do, yet stay distinct.
INSTANTIATE_TEST_SUITE_P(Table, DosPattern, ::testing::Values(
    // The index files of the builder.
    PatternCase{"*.NDX", "007.NDX", true},
    PatternCase{"*.NDX", "007.ndx", true},
    PatternCase{"*.ndx", "007.NdX", true},
    PatternCase{"*.NDX", "A.B.NDX", true},
    PatternCase{"*.NDX", "007.NDX.BAK", false},
    PatternCase{"*.NDX", "007.NDXX", false},
    PatternCase{"*.NDX", "007.ND", false},
    PatternCase{"*.NDX", "NDX", false},
    PatternCase{"*.NDX", ".NDX", true},
    // Plain names: the whole name, without regard to case.
    PatternCase{"MESSAGES.DAT", "messages.dat", true},
    PatternCase{"MESSAGES.DAT", "MESSAGES.DA", false},
    PatternCase{"MESSAGES.DAT", "MESSAGES.DATA", false},
    PatternCase{"MESSAGES.DAT", "XMESSAGES.DAT", false},
    PatternCase{"MESSAGES", "MESSAGES", true},
    PatternCase{"MESSAGES", "MESSAGES.", true},
    PatternCase{"MESSAGES", "MESSAGES.DAT", false},
    // * within a part; * alone matches only names without an extension.
    PatternCase{"*", "README", true},
    PatternCase{"*", "README.TXT", false},
    PatternCase{"*.*", "README.TXT", true},
    PatternCase{"*.*", "README", true},
    PatternCase{"M*S.DAT", "MESSAGES.DAT", true},
    PatternCase{"M*S.DAT", "MESSAGE.DAT", false},
    PatternCase{"*A*A*.*", "BANANA.X", true},
    PatternCase{"*A*A*.*", "BANN.X", false},
    PatternCase{"0*.*X", "007.NDX", true},
    // ? is one character, or none at the end of a part.
    PatternCase{"00?.NDX", "007.NDX", true},
    PatternCase{"00?.NDX", "00.NDX", true},
    PatternCase{"00?.NDX", "0077.NDX", false},
    PatternCase{"???.NDX", "7.NDX", true},
    PatternCase{"?07.NDX", "07.NDX", false},
    PatternCase{"0?7.NDX", "07.NDX", false},
    PatternCase{"007.N?X", "007.NX", false},
    PatternCase{"007.ND?", "007.ND", true},
    PatternCase{"007.???", "007", true},
    PatternCase{"*A?", "BA", true},
    // Bytes above ASCII compare only with themselves.
    PatternCase{"\xC4.TXT", "\xC4.txt", true},
    PatternCase{"\xC4.TXT", "\xE4.TXT", false}),
                         [](const auto& c) { return testing_support::caseName({c.param.pattern, c.param.name}); });

}  // namespace
