// qwklist: a readable listing of the files in a packet folder, for looking at what Brindlex and
// tavorn wrote: MESSAGES.DAT record by record, each .NDX entry, MESSAGES.TXT line by line, and
// the slots of USERON.BBS. A development aid; it is not installed.
#include "converter/index_entry.h"
#include "converter/qwk_format.h"
#include "nodestatus/node_record.h"
#include "tools/listed_header.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string shown(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        }
    }
    return out;
}

double fromMbf(std::string_view b) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    if (byte(3) == 0) return 0;
    const std::uint32_t bits = ((byte(2) & 0x80) << 24) | ((byte(3) - 2) << 23) | ((byte(2) & 0x7F) << 16) |
                               (byte(1) << 8) | byte(0);
    return static_cast<double>(std::bit_cast<float>(bits));
}

void listMessages(const fs::path& p) {
    const std::string dat = readAll(p);
    using brindlex::recordSize;
    std::cout << "== " << p.filename().string() << ": " << dat.size() / recordSize << " records\n";
    std::size_t rec = 0;
    std::size_t textLeft = 0;
    for (std::size_t off = 0; off + recordSize <= dat.size(); off += recordSize) {
        ++rec;
        const std::string_view r(dat.data() + off, recordSize);
        if (rec == 1) {
            std::cout << "  #1 banner: " << shown(r.substr(0, r.find_last_not_of(' ') + 1)) << '\n';
            continue;
        }
        if (textLeft > 0) {
            --textLeft;
            std::cout << "  #" << rec << " text: " << shown(r) << '\n';
            continue;
        }
        brindlex::Record record;
        std::copy(r.begin(), r.end(), record.begin());
        const qwk_listing::MessageHeader h = qwk_listing::readHeader(record);
        std::cout << "  #" << rec << " header: status '" << h.status << "' number [" << h.number << "] date ["
                  << h.date << "] time [" << h.time << "] blocks [" << h.blocks << "] conference " << h.conference
                  << " logical " << h.logicalNumber << "\n       to [" << shown(h.to) << "] from [" << shown(h.from)
                  << "] subject [" << shown(h.subject) << "] reference [" << h.reference << "]\n";
        const long blocks = std::strtol(h.blocks.c_str(), nullptr, 10);
        textLeft = blocks > 1 ? static_cast<std::size_t>(blocks - 1) : 0;
    }
}

void listIndex(const fs::path& p) {
    const std::string ndx = readAll(p);
    std::cout << "== " << p.filename().string() << ":";
    namespace layout = brindlex::index_layout;
    for (std::size_t off = 0; off + layout::entrySize <= ndx.size(); off += layout::entrySize) {
        std::cout << " record " << fromMbf(std::string_view(ndx).substr(off + layout::recordOffset, layout::recordWidth));
    }
    std::cout << '\n';
}

void listText(const fs::path& p) {
    const std::string txt = readAll(p);
    std::cout << "== " << p.filename().string() << " (CR LF shown as $):\n";
    std::size_t start = 0;
    while (start < txt.size()) {
        std::size_t end = txt.find("\r\n", start);
        const bool crlf = end != std::string::npos;
        if (!crlf) end = txt.size();
        std::cout << "  " << shown(std::string_view(txt).substr(start, end - start)) << (crlf ? "$" : "") << '\n';
        start = crlf ? end + 2 : end;
    }
}

void listSlots(const fs::path& p) {
    const std::string bbs = readAll(p);
    std::cout << "== " << p.filename().string() << ": " << bbs.size() << " bytes\n";
    namespace slot = nodestatus::slot;
    for (std::size_t off = 0; off + slot::size <= bbs.size(); off += slot::size) {
        const auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bbs[off + i])); };
        if (std::all_of(bbs.begin() + static_cast<long>(off), bbs.begin() + static_cast<long>(off + slot::size),
                        [](char c) { return c == 0; }))
            continue;
        const std::size_t rate = u(slot::baudRateOffset) | (u(slot::baudRateOffset + 1) << 8);
        std::cout << "  node " << off / slot::size + 1 << ": name ["
                  << shown(bbs.substr(off + slot::userNameOffset, std::min(u(slot::userNameLengthOffset), slot::userNameWidth)))
                  << "] port " << u(slot::portOffset) << " rate " << rate << " location ["
                  << shown(bbs.substr(off + slot::locationOffset, std::min(u(slot::locationLengthOffset), slot::locationWidth)))
                  << "] dnd " << u(slot::dndOffset) << " status " << u(slot::statusOffset) << '\n';
    }
}

std::string upperName(const fs::path& p) {
    std::string name = p.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

void list(const fs::path& f) {
    const std::string name = upperName(f);
    if (name.ends_with(".DAT")) listMessages(f);
    if (name.size() > 4 && name.ends_with(".NDX")) listIndex(f);
    if (name.ends_with(".TXT")) listText(f);
    if (name == "USERON.BBS") listSlots(f);
}

}  // namespace

// Each argument is a file, or a folder whose packet files are all listed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qwklist FILE-OR-FOLDER...\n";
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const fs::path arg(argv[i]);
        if (!fs::is_directory(arg)) {
            list(arg);
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(arg)) files.push_back(e.path());
        // MESSAGES.DAT first, then the rest in name order.
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            const bool ad = upperName(a).ends_with(".DAT"), bd = upperName(b).ends_with(".DAT");
            return ad != bd ? ad : a < b;
        });
        for (const auto& f : files) list(f);
    }
    return 0;
}
