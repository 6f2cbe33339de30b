// The extractor's injection-proofing over many seeded reply packets (reply_property.h). The
// number of packets is REPLY_PROPERTY_RUNS when set, for longer runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "reply_property.h"
#include "support/scratch.h"

namespace {

TEST(ReplyProperty, HostileRepliesReadBackOneRecordPerMessage) {
    long runs = 3000;
    if (const char* text = std::getenv("REPLY_PROPERTY_RUNS")) runs = std::atol(text);
    testing_support::ScratchDir dir;
    int failures = 0;
    for (long seed = 1; seed <= runs && failures < 10; ++seed) {
        std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
        std::string bytes(4096, '\0');
        for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
        reply_property::ByteSource source(bytes);
        const std::string problem = reply_property::check(source, dir.path());
        if (!problem.empty()) {
            ADD_FAILURE() << "seed " << seed << ": " << problem;
            ++failures;
        }
    }
}

}  // namespace
