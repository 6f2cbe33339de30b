// Names for the cases of parameterised tables, so that a case can be run by what it tests
// (--gtest_filter='Table/DosPattern.MatchesLikeADosSearch/StarDotNDX_007DotNDX').
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace testing_support {

// A valid test name for the text that tells a case: letters and digits as they are, every other
// byte spelt as a word ("*.NDX" is StarDotNDX, "  42" BlankBlank42, an empty text Empty), so that
// distinct texts give distinct names. Several parts are joined with '_'.
std::string caseName(std::string_view text);
std::string caseName(std::initializer_list<std::string_view> parts);

// A name for a case told in words: each word capitalised and joined ("link to a read-only file"
// is LinkToAReadOnlyFile), any other character spelt as caseName spells it.
std::string wordsName(std::string_view words);

// The symbolic name of an errno value ("EIO").
std::string errnoName(int error);

// The generator for a table whose cases tell what they are in a field `what`.
struct NameFromWhat {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return wordsName(info.param.what);
    }
};

}  // namespace testing_support
