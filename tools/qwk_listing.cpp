// qwklist: a readable listing of a board's QWK files, for looking at what Brindlex and tavorn
// wrote and at what a caller sent: a message file (MESSAGES.DAT, a reply file BBSID.MSG) record
// by record, each .NDX entry, the text files (MESSAGES.TXT, CONTROL.DAT, DOOR.ID, DOOR.SYS) line
// by line, and the slots of USERON.BBS. Each file is read as a stream, a record or a byte at a
// time, so a file of any size takes little memory; only ordinary files are read, each through the
// one open that judged it (listed_file.h).
#include "converter/index_entry.h"
#include "converter/qwk_format.h"
#include "nodestatus/node_record.h"
#include "tools/listed_file.h"
#include "tools/listed_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Kind { none, messages, index, text, slots };

std::string upperName(const fs::path& p) {
    std::string name = p.filename().string();
    // The lambda takes unsigned char because toupper is undefined for negative values other than
    // EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// What a file holds, by its name in any case.
Kind kindOf(const fs::path& p) {
    const std::string name = upperName(p);
    if (name == "USERON.BBS") return Kind::slots;
    if (name == "CONTROL.DAT" || name == "DOOR.ID" || name == "DOOR.SYS" || name.ends_with(".TXT")) return Kind::text;
    if (name.size() > 4 && name.ends_with(".NDX")) return Kind::index;
    if (name.size() > 4 && (name.ends_with(".DAT") || name.ends_with(".MSG"))) return Kind::messages;
    return Kind::none;
}

std::string shown(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        // Where char is signed, a byte such as 0xE3 would be negative and print as eight hex
        // digits; going through unsigned char gives <E3>.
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

// Converts a four-byte Microsoft Binary Format single, stored low byte first, to an IEEE float.
// The exponent is in byte 3 and the sign in the top bit of byte 2, so both move; the exponent
// drops by 2 because the two formats differ in bias and in where the binary point sits. Bytes 00
// 00 20 83 become 0x40A00000, which is 5. The view must hold at least four bytes.
double fromMbf(std::string_view b) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    // A zero exponent means the value 0 whatever the mantissa holds, and subtracting 2 from it
    // would wrap.
    if (byte(3) == 0) return 0;
    const std::uint32_t bits = ((byte(2) & 0x80) << 24) | ((byte(3) - 2) << 23) | ((byte(2) & 0x7F) << 16) |
                               (byte(1) << 8) | byte(0);
    return static_cast<double>(std::bit_cast<float>(bits));
}

// Reads into `into` up to `count` bytes, as many as the file still holds: how many came. `failed`
// is set on a read error.
std::size_t readUpTo(qwk_listing::ListedFile& in, char* into, std::size_t count, bool& failed) {
    std::size_t got = 0;
    while (got < count) {
        const std::ptrdiff_t n = in.read(into + got, count - got);
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Reads the file in pieces of `width` bytes; `each` gets every whole piece and its number (from
// 1). Says how many bytes follow the last whole piece. False on a read error.
template <typename Each>
bool eachPiece(qwk_listing::ListedFile& in, std::size_t width, const char* what, Each each) {
    std::vector<char> piece(width);
    std::size_t number = 0;
    for (;;) {
        bool failed = false;
        const std::size_t got = readUpTo(in, piece.data(), width, failed);
        if (got == width && !failed) {
            each(std::string_view(piece.data(), width), ++number);
            continue;
        }
        if (got > 0) std::cout << "  (" << got << " bytes after the last whole " << what << ")\n";
        return !failed;
    }
}

bool listMessages(qwk_listing::ListedFile& in) {
    using brindlex::recordSize;
    std::size_t textLeft = 0;
    return eachPiece(in, recordSize, "record", [&](std::string_view r, std::size_t rec) {
        if (rec == 1) {
            // A packet's banner, or the BBSID of a reply packet.
            const auto end = r.find_last_not_of(' ');
            std::cout << "  #1 packet: " << shown(r.substr(0, end == std::string_view::npos ? 0 : end + 1)) << '\n';
            return;
        }
        if (textLeft > 0) {
            --textLeft;
            std::cout << "  #" << rec << " text: " << shown(r) << '\n';
            return;
        }
        brindlex::Record record;
        std::copy(r.begin(), r.end(), record.begin());
        const qwk_listing::MessageHeader h = qwk_listing::readHeader(record);
        std::cout << "  #" << rec << " header: status '" << shown(std::string_view(&h.status, 1)) << "' number ["
                  << shown(h.number) << "] date [" << shown(h.date) << "] time [" << shown(h.time) << "] blocks ["
                  << shown(h.blocks) << "] conference " << h.conference << " logical " << h.logicalNumber
                  << "\n       to [" << shown(h.to) << "] from [" << shown(h.from) << "] subject [" << shown(h.subject)
                  << "] reference [" << shown(h.reference) << "]\n";
        const long blocks = std::strtol(h.blocks.c_str(), nullptr, 10);
        textLeft = blocks > 1 ? static_cast<std::size_t>(blocks - 1) : 0;
    });
}

bool listIndex(qwk_listing::ListedFile& in) {
    namespace layout = brindlex::index_layout;
    return eachPiece(in, layout::entrySize, "entry", [](std::string_view entry, std::size_t) {
        std::cout << "  record " << fromMbf(entry.substr(layout::recordOffset, layout::recordWidth)) << " conference byte "
                  << static_cast<unsigned>(static_cast<unsigned char>(entry[layout::conferenceByteOffset])) << '\n';
    });
}

// Line by line: CR LF ends a line (shown as $); any other control byte is shown in hex.
bool listText(qwk_listing::ListedFile& in) {
    std::cout << "  (CR LF shown as $)\n";
    bool atStart = true;
    bool pendingCr = false;
    std::array<char, 4096> block;
    std::string out;
    bool failed = false;
    for (;;) {
        const std::size_t got = readUpTo(in, block.data(), block.size(), failed);
        out.clear();
        for (std::size_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (atStart) {
                out += "  ";
                atStart = false;
            }
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    out += "$\n";
                    atStart = true;
                    continue;
                }
                out += "<0D>";
            }
            if (c == '\r') {
                pendingCr = true;
                continue;
            }
            out += shown(std::string_view(&c, 1));
        }
        std::cout << out;
        if (got < block.size() || failed) break;
    }
    if (pendingCr) std::cout << "<0D>";
    if (!atStart) std::cout << "\n  (no CR LF after the last line)\n";
    return !failed;
}

bool listSlots(qwk_listing::ListedFile& in) {
    namespace slot = nodestatus::slot;
    return eachPiece(in, slot::size, "slot", [](std::string_view s, std::size_t node) {
        if (std::all_of(s.begin(), s.end(), [](char c) { return c == 0; })) return;
        const auto u = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(s[i])); };
        const std::size_t rate = u(slot::baudRateOffset) | (u(slot::baudRateOffset + 1) << 8);
        std::cout << "  node " << node << ": name ["
                  << shown(s.substr(slot::userNameOffset, std::min(u(slot::userNameLengthOffset), slot::userNameWidth)))
                  << "] port " << u(slot::portOffset) << " rate " << rate << " location ["
                  << shown(s.substr(slot::locationOffset, std::min(u(slot::locationLengthOffset), slot::locationWidth)))
                  << "] dnd " << u(slot::dndOffset) << " status " << u(slot::statusOffset) << '\n';
    });
}

bool failed(const fs::path& p, const std::string& why) {
    std::cout << std::flush;
    std::cerr << "qwklist: " << p.string() << ": " << why << '\n';
    return false;
}

// Lists an ordinary file of a known kind, opened as `in`; false when a read fails.
bool listFile(const fs::path& p, Kind kind, qwk_listing::ListedFile& in) {
    const std::uint64_t size = in.size();
    std::cout << "== " << shown(p.filename().string()) << ": " << size << " bytes";
    if (kind == Kind::messages) std::cout << ", " << size / brindlex::recordSize << " records";
    if (kind == Kind::index) std::cout << ", " << size / brindlex::index_layout::entrySize << " entries";
    std::cout << '\n';
    bool ok = false;
    switch (kind) {
        case Kind::messages: ok = listMessages(in); break;
        case Kind::index: ok = listIndex(in); break;
        case Kind::text: ok = listText(in); break;
        case Kind::slots: ok = listSlots(in); break;
        case Kind::none: break;
    }
    return ok || failed(p, "a read failed");
}

// The files of the known kinds in a folder: message files first (MESSAGES.DAT before its
// indexes), then the rest in name order. Inside a folder (a caller's upload, say) nothing but an
// ordinary file is read: each entry is opened as itself and what was opened is judged, so a link,
// a FIFO, a device or a folder put under a name, even after the folder was read, is only named.
bool listFolder(const fs::path& p, const qwk_listing::ListedFolder& folder) {
    std::vector<fs::path> names;
    if (!folder.names(names)) return failed(p, "the folder cannot be read");
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) {
        const bool am = kindOf(a) == Kind::messages, bm = kindOf(b) == Kind::messages;
        return am != bm ? am : a < b;
    });
    bool ok = true;
    for (const auto& name : names) {
        const Kind kind = kindOf(name);
        if (kind == Kind::none) continue;
        qwk_listing::ListedFile in;
        const qwk_listing::Found found = folder.openEntry(name, in);
        if (found != qwk_listing::Found::file) {
            std::cout << "== " << shown(name.string()) << ": not an ordinary file, not read\n";
            continue;
        }
        ok = (in.isOpen() ? listFile(p / name, kind, in) : failed(p / name, "cannot be opened")) && ok;
    }
    return ok;
}

// A file named on the command line: followed if a link, but only an ordinary file is read.
bool listNamed(const fs::path& p) {
    qwk_listing::ListedFile file;
    qwk_listing::ListedFolder folder;
    switch (qwk_listing::openNamed(p, file, folder)) {
        case qwk_listing::Found::nothing: return failed(p, "no such file or folder");
        case qwk_listing::Found::folder:
            return folder.isOpen() ? listFolder(p, folder) : failed(p, "the folder cannot be read");
        case qwk_listing::Found::other: return failed(p, "not an ordinary file, not read");
        case qwk_listing::Found::file: break;
    }
    const Kind kind = kindOf(p);
    if (kind == Kind::none) return failed(p, "not a file qwklist knows by its name");
    if (!file.isOpen()) return failed(p, "cannot be opened");
    return listFile(p, kind, file);
}

}  // namespace

// Each argument is a file, or a folder whose files of the known kinds are all listed.
// Exit status: 0 when everything named was listed, 1 when something could not be, 2 for usage.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: qwklist FILE-OR-FOLDER...\n";
        return 2;
    }
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        try {
            ok = listNamed(fs::path(argv[i])) && ok;
        } catch (const std::exception& e) {
            ok = failed(fs::path(argv[i]), e.what());
        }
    }
    std::cout << std::flush;
    return ok && std::cout ? 0 : 1;
}
