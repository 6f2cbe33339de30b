// The DOS conditions that the layer reports for paths, as a real lookup gives them: each is its
// own code, not the errno whose description it carries (the converter tells a missing folder
// from a missing file by that), and its message is the system's description, as tavorn prints it.
#include "platform/host.h"

#include "in_scratch.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

using platform::HostErrc;

struct ConditionCase {
    std::string folder;  // a DOS folder text, resolved in an empty scratch folder
    HostErrc condition;
    int describedAs;     // the errno whose description the message is
};

void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.folder; }

class HostCondition : public platform_tests::InScratch, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(HostCondition, IsItsOwnCodeWithTheSystemsDescription) {
    const ConditionCase& c = GetParam();
    platform::Directory dir;
    const std::error_code ec = platform::resolveDirectory(c.folder, dir);
    ASSERT_EQ(ec, c.condition) << ec.category().name() << ' ' << ec.value();
    EXPECT_NE(ec, std::errc::no_such_file_or_directory);
    EXPECT_NE(ec, static_cast<std::errc>(c.describedAs));
    EXPECT_EQ(ec.message(), std::strerror(c.describedAs));
}

INSTANTIATE_TEST_SUITE_P(Table, HostCondition, ::testing::Values(
    ConditionCase{"MISSING\\PKT", HostErrc::pathNotFound, ENOENT},
    ConditionCase{"P*T", HostErrc::badFileName, EINVAL},
    ConditionCase{"C:\\PKT", HostErrc::deviceUnavailable, ENODEV}),
                         [](const auto& c) { return testing_support::caseName(c.param.folder); });

}  // namespace
