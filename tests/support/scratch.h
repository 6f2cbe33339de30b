// A fresh temporary folder per test, removed afterwards, and whole-file byte helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::string readBytes(const std::filesystem::path& file);  // fails the test if unreadable

// Renders bytes for a readable assertion message: printable ASCII as is, the rest as \xNN.
std::string escaped(std::string_view bytes);

// Clears or sets the owner-write bit, the DOS read-only attribute on POSIX hosts.
void setReadOnly(const std::filesystem::path& file, bool readOnly);

}  // namespace testing_support
