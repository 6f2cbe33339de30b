// A fixture that runs each test inside a fresh scratch folder as the current folder, so that
// relative DOS paths resolve inside it.
#pragma once

#include "platform/host.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

namespace platform_tests {

class InScratch : public ::testing::Test {
protected:
    InScratch() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(scratch_.path()); }
    ~InScratch() override { std::filesystem::current_path(previous_); }

    const std::filesystem::path& root() const { return scratch_.path(); }

private:
    testing_support::ScratchDir scratch_;
    std::filesystem::path previous_;
};

// The rest of an open file, read in small pieces so that a read that ends short is met.
inline std::string readRest(platform::File& f) {
    std::string all;
    std::array<char, 7> chunk{};
    for (;;) {
        std::size_t got = 0;
        EXPECT_EQ(platform::readFile(f, chunk, got), std::error_code());
        all.append(chunk.data(), got);
        if (got < chunk.size()) return all;
    }
}

}  // namespace platform_tests
