// tavorn's file work (updateNodeRecord) on USERON.BBS files of every length, for every node, with
// one system call made to fail or none. The input: the state byte (what USERON.BBS and DOOR.SYS
// are), the fault byte (fault_choice.h), the node (16 bits, little-endian), a byte for DND and the
// status, the file's length relative to the slot (16 bits, signed), a byte the file's content is
// drawn from, then DOOR.SYS.
//
// After a normal end the node's 67 bytes at (node - 1) x 67 hold the caller from DOOR.SYS and no
// other byte of USERON.BBS has changed (a file too short for the slot grows with zeros up to it);
// after a failure the run says which file it could not open, read or write, and USERON.BBS is
// untouched or holds the whole new slot. Nothing else in the folder changes.
#include "fault_choice.h"
#include "fuzz_support.h"
#include "nodestatus/door_sys_lines.h"
#include "nodestatus/node_record.h"
#include "nodestatus/node_update.h"

#include <algorithm>
#include <array>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class Useron { regular, missing, readOnly, link, folder };
enum class DoorSys { regular, readOnly, missing, folder };

struct State {
    Useron useron;
    DoorSys doorSys;
};

constexpr std::array<State, 8> states = {{
    {Useron::regular, DoorSys::regular},
    {Useron::missing, DoorSys::regular},
    {Useron::readOnly, DoorSys::regular},
    {Useron::link, DoorSys::regular},
    {Useron::folder, DoorSys::regular},
    {Useron::regular, DoorSys::readOnly},
    {Useron::regular, DoorSys::missing},
    {Useron::regular, DoorSys::folder},
}};

std::uint16_t word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// What a folder holds, one level deep, links not followed; `file`, which is checked apart, only
// by its kind.
std::map<std::string, std::string> contents(const fs::path& folder, const fs::path& file) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto status = e.symlink_status();
        std::string& v = all[e.path().filename().string()];
        if (e.path() == file && fs::is_regular_file(status)) {
            v = "file";
        } else if (fs::is_symlink(status)) {
            v = "link " + fs::read_symlink(e.path()).string();
        } else if (fs::is_directory(status)) {
            v = "folder";
        } else {
            v = "file " + fuzz_support::readWhole(e.path());
        }
        if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) v += " read-only";
    }
    return all;
}

bool isFile(const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }

}  // namespace

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t head = 8;
    std::array<std::uint8_t, head> h{};
    std::copy_n(data, std::min(size, head), h.begin());
    const std::string_view doorSys = size > head ? std::string_view(reinterpret_cast<const char*>(data) + head, size - head) : "";

    const State& state = states[h[0] % states.size()];
    const fuzz_support::FaultChoice faultChoice = fuzz_support::faultFor(h[1]);
    nodestatus::UpdateRequest request;
    request.node = static_cast<std::uint16_t>(1 + word(&h[2]) % 32767);
    request.dnd = h[4] & 1;
    request.status = static_cast<std::uint8_t>((h[4] >> 1) % 7);
    request.invocationName = "tavorn";
    const std::uint64_t offset = (std::uint64_t{request.node} - 1) * 67;
    const auto delta = static_cast<std::int16_t>(word(&h[5]));
    const std::uint64_t length = static_cast<std::uint64_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(offset) + delta));

    // The files: USERON.BBS (or, for a link, the file it leads to) with a content of its own.
    const fs::path folder = fuzz_support::scratchFolder() / "node";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path useron = folder / "USERON.BBS", target = folder / "useron.dat", door = folder / "DOOR.SYS";
    // A pattern of a prime period, so that no slot of 67 bytes repeats another.
    std::string pattern(251, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(h[7] + i * 151);
    std::string before;
    while (before.size() < length) before += pattern;
    before.resize(static_cast<std::size_t>(length));
    const fs::path file = state.useron == Useron::link ? target : useron;
    switch (state.useron) {
    case Useron::missing: break;
    case Useron::folder: fs::create_directory(useron); break;
    case Useron::link: fs::create_symlink(target.filename(), useron); [[fallthrough]];
    case Useron::regular:
    case Useron::readOnly: fuzz_support::writeWhole(file, before); break;
    }
    if (state.useron == Useron::readOnly) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    if (state.doorSys == DoorSys::folder) {
        fs::create_directory(door);
    } else if (state.doorSys != DoorSys::missing) {
        fuzz_support::writeWhole(door, doorSys);
        if (state.doorSys == DoorSys::readOnly) fs::permissions(door, fs::perms::owner_write, fs::perm_options::remove);
    }
    request.doorsys = door.string();
    request.useronbbs = useron.string();
    const auto folderBefore = contents(folder, file);

    std::string messages;
    int status = 0;
    bool met = false;
    {
        const fuzz_support::PlannedFault planned(faultChoice);
        status = nodestatus::updateNodeRecord(request, messages);
        met = planned.met() && !fuzz_support::retried(faultChoice);
    }

    // The file as a normal end leaves it.
    const nodestatus::NodeRecordBytes slot =
        encodeNodeRecord(nodestatus::callerRecord(nodestatus_testing::readDoorSys(doorSys), request));
    std::string updated = state.useron == Useron::missing ? std::string() : before;
    if (updated.size() < offset + slot.size()) updated.resize(static_cast<std::size_t>(offset + slot.size()), '\0');
    std::copy(slot.begin(), slot.end(), updated.begin() + static_cast<std::ptrdiff_t>(offset));

    // What the run must end with, without a fault: the files it cannot use refuse it at the open.
    int expected = 0;
    std::string refusal;
    if (state.doorSys == DoorSys::missing || state.doorSys == DoorSys::folder) {
        expected = 2;
        refusal = "tavorn: unable to open " + request.doorsys + "\n";
    } else if (state.useron == Useron::readOnly || state.useron == Useron::folder) {
        expected = 2;
        refusal = "tavorn: unable to open " + request.useronbbs + "\n";
    }

    const bool exists = isFile(file);
    const std::string now = exists ? fuzz_support::readWhole(file) : std::string();
    if (status == 0) {
        if (expected != 0 && !met) fuzz_support::broken("a file that cannot be used was used");
        if (met && !fuzz_support::mayPassUnnoticed(faultChoice)) fuzz_support::broken("a failing call went unnoticed");
        if (!messages.empty()) fuzz_support::broken("a message after a normal end");
        if (!exists || now != updated) fuzz_support::broken("USERON.BBS is not the old file with the new slot");
    } else {
        if (status != 2) fuzz_support::broken("a status other than 0 and 2");
        if (expected == 0 && !met) fuzz_support::broken("a failure without a cause");
        const std::size_t firstEnd = messages.find('\n');
        if (firstEnd == std::string::npos || messages.find('\n', firstEnd + 1) != messages.size() - 1 ||
            messages.compare(firstEnd + 1, 8, "tavorn: ") != 0 || messages.size() == firstEnd + 9) {
            fuzz_support::broken("the failure is not told in two lines");
        }
        const std::string first = messages.substr(0, firstEnd + 1);
        if (!met && first != refusal) fuzz_support::broken("the failure names the wrong file");
        if (met) {
            bool named = false;
            for (const char* verb : {"open ", "read ", "write "}) {
                for (const std::string* path : {&request.doorsys, &request.useronbbs}) {
                    named = named || first == "tavorn: unable to " + std::string(verb) + *path + "\n";
                }
            }
            if (!named) fuzz_support::broken("the failure names no file");
        }
        const bool untouched = state.useron == Useron::missing ? (!exists || now.empty()) : (state.useron == Useron::folder || now == before);
        if (!untouched && now != updated) fuzz_support::broken("USERON.BBS is neither untouched nor whole with the new slot");
    }

    // Nothing else in the folder changed: DOOR.SYS, the link, USERON.BBS's kind and read-only bit.
    auto folderAfter = contents(folder, file);
    auto expectedAfter = folderBefore;
    if (state.useron == Useron::missing && exists) expectedAfter[file.filename().string()] = "file";
    if (folderAfter != expectedAfter) fuzz_support::broken("the folder changed beside USERON.BBS");
    return 0;
}
