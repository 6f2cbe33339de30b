// The command tail and the path handling: the bytes up to the first NUL are the tail, the rest a
// file name. The tail's folder is resolved (under the scratch folder, also when it names the
// root), then the name in it, then the name as a whole path.
#include "converter/command_tail.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "platform/host_calls.h"

namespace {

// A few folders and files to find, in several cases.
void populate(const std::filesystem::path& root) {
    static bool done = false;
    if (done) return;
    done = true;
    std::filesystem::create_directories(root / "PKT" / "Sub");
    std::filesystem::create_directories(root / "pkt");
    std::filesystem::create_directories(root / "Mail.Box");
    fuzz_support::writeWhole(root / "PKT" / "MESSAGES.DAT", "x");
    fuzz_support::writeWhole(root / "pkt" / "messages.txt", "x");
    fuzz_support::writeWhole(root / "FILE", "x");
    if (chdir(root.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    populate(fuzz_support::scratchFolder());
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\0');
    const std::string_view tail = bytes.substr(0, cut);
    const std::string_view name = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);

    const brindlex::CommandLine command = brindlex::parseTail(tail);
    if (command.packetDirectory.empty() || command.packetDirectory.back() != '\\') {
        fuzz_support::broken("packet folder does not end in a backslash");
    }
    std::string_view folder = command.packetDirectory;
    while (!folder.empty() && (folder.front() == '\\' || folder.front() == '/')) folder.remove_prefix(1);

    platform::Folder dir;
    const std::string_view patterns[] = {name};
    // Every name the pattern matches is kept, so that each entry listed is looked at.
    const platform::FolderNames names{patterns, [](std::string_view) { return true; }};
    if (!platform::openFolder(folder, names, dir)) {
        const std::string& host = platform::FolderAccess::hostPath(dir);
        if (!host.empty() && host.back() != '/') fuzz_support::broken("host folder does not end in a separator");
        for (const std::string& kept : platform::FolderAccess::keptNames(dir)) {
            if (kept.find('/') != std::string::npos) fuzz_support::broken("entry outside its folder");
        }
    }
    std::string_view whole = name;
    while (!whole.empty() && (whole.front() == '\\' || whole.front() == '/')) whole.remove_prefix(1);
    std::string path;
    (void)platform::resolvePath(whole, path);
    return 0;
}
