#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string tailOf(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return platform::commandTail(static_cast<int>(words.size()), argv.data());
}

TEST(CommandTail, JoinsTheArgumentsAfterTheProgramNameWithSingleBlanks) {
    EXPECT_EQ(tailOf({"Brindlex"}), "");
    EXPECT_EQ(tailOf({"Brindlex", "D"}), "D");
    EXPECT_EQ(tailOf({"Brindlex", "d", "/home/bbs/pkt"}), "d /home/bbs/pkt");
    // No quoting: an argument's own blanks and tabs stay as they are, an empty one leaves its blank.
    EXPECT_EQ(tailOf({"Brindlex", "x", "a b\tc", "", "z"}), "x a b\tc  z");
}

}  // namespace
