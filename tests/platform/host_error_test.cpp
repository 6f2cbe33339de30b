#include "platform/host.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

struct MessageCase {
    platform::HostErrc value;
    int sameAs;
};

class HostErrcMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(HostErrcMessage, IsTheSystemsDescription) {
    const std::error_code ec = GetParam().value;
    EXPECT_EQ(&ec.category(), &platform::hostCategory());
    EXPECT_EQ(ec.message(), std::strerror(GetParam().sameAs));
    EXPECT_TRUE(ec);
}

INSTANTIATE_TEST_SUITE_P(Table, HostErrcMessage, ::testing::Values(
    MessageCase{platform::HostErrc::pathNotFound, ENOENT},
    MessageCase{platform::HostErrc::badFileName, EINVAL},
    MessageCase{platform::HostErrc::deviceUnavailable, ENODEV}));

TEST(HostErrc, IsNotTakenForAnErrno) {
    // The converter tells a missing folder from a missing file by these comparisons.
    const std::error_code ec = platform::HostErrc::pathNotFound;
    EXPECT_NE(ec, std::errc::no_such_file_or_directory);
    EXPECT_EQ(ec, platform::HostErrc::pathNotFound);
    EXPECT_NE(ec, platform::HostErrc::badFileName);
}

}  // namespace
