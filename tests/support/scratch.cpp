/*
 * Gives each test its own folder under the system's temporary directory and moves whole files in
 * and out as raw bytes. ScratchDir makes the folder on construction and clears it on destruction,
 * first undoing what setReadOnly may have done. The file helpers report trouble as test failures,
 * while a folder that cannot be created throws.
 */
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
    // Shared by all instances in the process, so names differ between threads even if the random
    // part repeats.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        std::ostringstream name;
        name << "brx-" << std::hex << rd() << '-' << counter++;
        std::error_code ec;
        if (fs::create_directory(base / name.str(), ec)) {
            path_ = base / name.str();
            return;
        }
        // No error means the name was already taken, so another is tried; a real error must throw,
        // or the loop would not end.
        if (ec) throw fs::filesystem_error("scratch folder", base / name.str(), ec);
    }
}

ScratchDir::~ScratchDir() {
    // The error_code overloads keep filesystem errors from being thrown out of the destructor.
    std::error_code ec;
    // Restore write bits first so that read-only fixtures can be removed; a link is left alone,
    // as changing its bits would change those of what it points to.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

void writeBytes(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check below also catches a failure of the last write.
    out.close();
    ASSERT_TRUE(out) << "cannot write " << file;
}

std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        // Without the unsigned cast, a byte such as 0xE1 could be negative and print as
        // \xFFFFFFE1. The backslash is escaped too, as \x5C, so a literal one cannot be mistaken
        // for an escape.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

void setReadOnly(const fs::path& file, bool readOnly) {
    fs::permissions(file, fs::perms::owner_write, readOnly ? fs::perm_options::remove : fs::perm_options::add);
}

}  // namespace testing_support
