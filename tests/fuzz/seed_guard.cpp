// Keeps the committed inputs (the seeds of corpus/, the cases of crashes/) as they are. libFuzzer
// adds the inputs it finds to the first corpus folder it is given, and writes its findings into
// the current folder; a run that would do either among the committed inputs is refused before it
// starts. Copy the seeds into a scratch corpus and run on that (run-fuzzers.sh does); running
// them once (-runs=0) writes nothing and is let through.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace {

namespace fs = std::filesystem;

bool inside(const fs::path& path, const fs::path& root) {
    std::error_code ec;
    const fs::path rel = fs::weakly_canonical(path, ec).lexically_relative(root);
    return !ec && !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const fs::path committed = fs::weakly_canonical(FUZZ_COMMITTED_INPUTS);
    bool written = true;
    const char* firstFolder = nullptr;
    for (int i = 1; i < *argc; ++i) {
        const std::string_view arg = (*argv)[i];
        if (arg == "-runs=0") written = false;
        std::error_code ec;
        if (!arg.starts_with('-') && firstFolder == nullptr && fs::is_directory(arg, ec)) firstFolder = (*argv)[i];
    }
    if (!written) return 0;
    if (firstFolder != nullptr && inside(firstFolder, committed)) {
        std::fprintf(stderr, "refused: %s holds committed inputs; copy them into a corpus of your own and run on that\n", firstFolder);
        std::exit(2);
    }
    if (inside(fs::current_path(), committed)) {
        std::fprintf(stderr, "refused: findings would be written among the committed inputs; run from another folder\n");
        std::exit(2);
    }
    return 0;
}
