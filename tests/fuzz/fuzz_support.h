// What the fuzz targets share: a scratch folder of the process's own, whole-file helpers, and
// the entry point's name. A target is built either as a libFuzzer program (entry
// LLVMFuzzerTestOneInput) or, in ordinary builds, into the replay test that runs the committed
// seeds and crash cases through it (FUZZ_ENTRY names it there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace fuzz_support {

// A folder made once per process under the temporary folder, removed at exit.
inline const std::filesystem::path& scratchFolder() {
    static const std::filesystem::path folder = [] {
        std::string templ = (std::filesystem::temp_directory_path() / "brx-fuzz-XXXXXX").string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        static const std::filesystem::path made = templ;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made;
    }();
    return folder;
}

inline void writeWhole(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

inline std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The bytes that lead the input of a target that prepares its files: the starting state, then
// the fault (fault_choice.h); a shorter input stands for zeros. The rest is the file's content.
struct Choices {
    std::uint8_t state = 0;
    std::uint8_t fault = 0;
    std::string_view body;
};

inline Choices choicesOf(const std::uint8_t* data, std::size_t size) {
    Choices c;
    if (size > 0) c.state = data[0];
    if (size > 1) c.fault = data[1];
    if (size > 2) c.body = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
    return c;
}

// What broken() throws where the replay test runs the targets: the test then names the input and
// goes on with the next one.
struct BrokenProperty {
    std::string what;  // a copy: the text broken() is given may not outlive the throw
};
inline bool throwWhenBroken = false;

// A property that does not hold: report it and stop, so that the fuzzer keeps the input.
[[noreturn]] inline void broken(const char* what) {
    if (throwWhenBroken) throw BrokenProperty{what};
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz_support
