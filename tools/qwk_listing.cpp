// qwklist: a readable listing of a board's QWK files, for looking at what Brindlex and tavorn
// wrote and at what a caller sent: a message file (MESSAGES.DAT, a reply file BBSID.MSG) record
// by record, each .NDX entry, the text files (MESSAGES.TXT, CONTROL.DAT, DOOR.ID, DOOR.SYS) line
// by line, and the slots of USERON.BBS. Each file is read as a stream, a record or a byte at a
// time, so a file of any size takes little memory; only ordinary files are read.
#include "converter/index_entry.h"
#include "converter/qwk_format.h"
#include "nodestatus/node_record.h"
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
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class Kind { none, messages, index, text, slots };

std::string upperName(const fs::path& p) {
    std::string name = p.filename().string();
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

// Reads the file in pieces of `width` bytes; `each` gets every whole piece and its number (from
// 1). Says how many bytes follow the last whole piece. False on a read error.
template <typename Each>
bool eachPiece(std::ifstream& in, std::size_t width, const char* what, Each each) {
    std::vector<char> piece(width);
    std::size_t number = 0;
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(width));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == width) {
            each(std::string_view(piece.data(), width), ++number);
            continue;
        }
        if (got > 0) std::cout << "  (" << got << " bytes after the last whole " << what << ")\n";
        return in.eof() && !in.bad();
    }
}

bool listMessages(std::ifstream& in) {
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

bool listIndex(std::ifstream& in) {
    namespace layout = brindlex::index_layout;
    return eachPiece(in, layout::entrySize, "entry", [](std::string_view entry, std::size_t) {
        std::cout << "  record " << fromMbf(entry.substr(layout::recordOffset, layout::recordWidth)) << " conference byte "
                  << static_cast<unsigned>(static_cast<unsigned char>(entry[layout::conferenceByteOffset])) << '\n';
    });
}

// Line by line: CR LF ends a line (shown as $); any other control byte is shown in hex.
bool listText(std::ifstream& in) {
    std::cout << "  (CR LF shown as $)\n";
    bool atStart = true;
    bool pendingCr = false;
    std::array<char, 4096> block;
    std::string out;
    for (;;) {
        in.read(block.data(), block.size());
        const auto got = static_cast<std::size_t>(in.gcount());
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
        if (got < block.size()) break;
    }
    if (pendingCr) std::cout << "<0D>";
    if (!atStart) std::cout << "\n  (no CR LF after the last line)\n";
    return in.eof() && !in.bad();
}

bool listSlots(std::ifstream& in) {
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

// Lists one ordinary file of a known kind; false when it cannot be read.
bool listFile(const fs::path& p, Kind kind) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return failed(p, "cannot be opened");
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    std::cout << "== " << shown(p.filename().string()) << ": ";
    if (ec) {
        std::cout << "? bytes";
    } else {
        std::cout << size << " bytes";
        if (kind == Kind::messages) std::cout << ", " << size / brindlex::recordSize << " records";
        if (kind == Kind::index) std::cout << ", " << size / brindlex::index_layout::entrySize << " entries";
    }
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

// A file named on the command line: followed if a link, but only an ordinary file is read.
bool listNamed(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return failed(p, "no such file or folder");
    if (fs::is_directory(st)) {
        // Message files first (MESSAGES.DAT before its indexes), then the rest in name order.
        std::vector<fs::path> files;
        for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
        if (ec) return failed(p, "the folder cannot be read");
        std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
            const bool am = kindOf(a) == Kind::messages, bm = kindOf(b) == Kind::messages;
            return am != bm ? am : a.filename() < b.filename();
        });
        bool ok = true;
        for (const auto& f : files) {
            const Kind kind = kindOf(f);
            if (kind == Kind::none) continue;
            // Inside a folder (a caller's upload, say) nothing but an ordinary file is read:
            // never a link, a FIFO or a device.
            const fs::file_status own = fs::symlink_status(f, ec);
            if (ec || !fs::is_regular_file(own)) {
                std::cout << "== " << shown(f.filename().string()) << ": not an ordinary file, not read\n";
                continue;
            }
            ok = listFile(f, kind) && ok;
        }
        return ok;
    }
    if (!fs::is_regular_file(st)) return failed(p, "not an ordinary file, not read");
    const Kind kind = kindOf(p);
    if (kind == Kind::none) return failed(p, "not a file qwklist knows by its name");
    return listFile(p, kind);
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
