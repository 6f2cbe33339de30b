// A fixture that runs each test inside a fresh scratch folder as the current folder, so that
// relative DOS paths resolve inside it.
#pragma once

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace platform_tests
