// The packet folder a fuzz run of the converter starts from, chosen by one input byte, and the
// bench that sets it up afresh for every run and checks that nothing outside it changed.
//
// A starting state places entries under the names the mode reads, writes and deletes (and one
// it never asks about), in several spellings: the input as an ordinary, read-only or hard-linked
// file or only behind a link; old outputs, read-only ones, hard links to a file outside, symbolic
// links to a file, a folder or a missing name outside or to /dev/zero, FIFOs, sockets, device
// nodes and folders. It says what the run must then do: the same as in a clean folder, refuse
// with a status, or one of the two (when the input decides whether the name is reached), and
// what becomes of each entry placed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_bench {

enum class Mode { build, extract };

enum class Kind {
    input,          // the fuzz input as an ordinary file
    inputReadOnly,  // the same, read-only
    inputHardLink,  // the same, as a second name of a file outside the folder
    inputLink,      // only a symbolic link to a file outside the folder that holds the input
    old,            // an ordinary file left by an earlier run
    readOnly,       // the same, read-only
    hardLink,       // a second name of a file outside the folder
    fileLink,       // a symbolic link to a file outside the folder
    folderLink,     // a symbolic link to a folder outside
    danglingLink,   // a symbolic link to a name outside that does not exist
    zeroLink,       // a symbolic link to /dev/zero
    fifo,
    socket,
    device,         // a character device that reads as zeros without end (a FIFO where none can be made)
    folder,         // a folder holding a file
};

// What becomes of a placed entry.
enum class Fate {
    kept,    // still there, unchanged
    gone,    // removed, or now the output of that name
    either,  // one of the two, as the input decides
};

struct Placed {
    std::string name;
    Kind kind;
    Fate fate;
};

enum class Expect {
    same,           // the clean folder's status and output files
    refused,        // `status`; each output file absent or a beginning of the clean folder's
    sameOrRefused,  // one of the two
};

struct State {
    std::vector<Placed> entries;  // the first is the input or what stands in its place
    Expect expect = Expect::same;
    int status = 0;
};

// The states of a mode; the first is the clean folder.
const std::vector<State>& states(Mode mode);
const State& stateFor(Mode mode, std::uint8_t byte);

// What an entry of a folder is and holds, read without following a link or opening anything
// but a regular file.
struct Entry {
    enum Type { regular, link, folder, fifo, socket, device, other } type = other;
    std::string bytes;       // a file's content, a link's target, a folder's names and files
    bool readOnly = false;
    std::int64_t mtime = 0;  // nanoseconds

    bool sameAs(const Entry& e) const {
        return type == e.type && bytes == e.bytes && readOnly == e.readOnly && mtime == e.mtime;
    }
};
using Listing = std::map<std::string, Entry>;

Listing listFolder(const std::filesystem::path& folder);

class Bench {
public:
    // Works under its own folder of the process's scratch folder.
    explicit Bench(Mode mode);

    // Empties the work folder and sets up the state with the input, and the files outside.
    void setUp(const State& state, std::string_view input);

    // Runs the mode in the packet folder as the program does; the exit status.
    int run() const;

    // The packet folder's listing as set up, and now.
    const Listing& placed() const { return placed_; }
    Listing packet() const { return listFolder(packet_); }

    // Empty when nothing outside the packet folder changed (the files and folder outside, and
    // nothing created beside the packet folder); otherwise what did.
    std::string outsideChanged() const;

    Mode mode() const { return mode_; }

private:
    void place(const Placed& p, std::string_view input) const;

    Mode mode_;
    std::filesystem::path root_, packet_, outside_;
    Listing placed_;
    std::map<std::string, Entry> outsideBefore_;
};

}  // namespace fuzz_bench
