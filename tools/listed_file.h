// qwklist's own hold on what it lists (its host part, in posix/ and windows/): each name is
// resolved once, by the open that is then judged. What was opened is asked what it is, and an
// ordinary file is read through that open only. Whatever else stood under the name is never
// read: a link inside a folder is not followed (POSIX refuses to open it, Windows opens the link
// itself), a FIFO or a device is opened without waiting and closed at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace qwk_listing {

// What stood under a name when it was opened (or, when it could not be opened, what a look at the
// name found there: only a refusal is worded by that look, nothing is opened by it).
enum class Found {
    nothing,  // no such entry, or none that could be reached
    file,     // an ordinary file
    folder,
    other,    // a link (in a folder), a FIFO, a device, a socket: never read
};

// A handle of the host (a descriptor, a HANDLE), closed with the object.
class HostHandle {
public:
    static constexpr std::intptr_t none = -1;
    HostHandle() noexcept = default;
    explicit HostHandle(std::intptr_t handle) noexcept : handle_(handle) {}
    HostHandle(HostHandle&& from) noexcept : handle_(std::exchange(from.handle_, none)) {}
    HostHandle& operator=(HostHandle&& from) noexcept {
        if (this != &from) {
            close();
            handle_ = std::exchange(from.handle_, none);
        }
        return *this;
    }
    ~HostHandle() { close(); }

    bool held() const noexcept { return handle_ != none; }
    std::intptr_t get() const noexcept { return handle_; }

private:
    void close() noexcept;  // each host's
    std::intptr_t handle_ = none;
};

// An ordinary file held open for reading.
class ListedFile {
public:
    bool isOpen() const noexcept { return handle_.held(); }
    // The size the open file had when it was opened.
    std::uint64_t size() const noexcept { return size_; }
    // Reads up to `count` bytes: how many came (0 at the end of the file), or -1 on a read error.
    std::ptrdiff_t read(char* into, std::size_t count) noexcept;

private:
    friend struct ListedHost;
    HostHandle handle_;
    std::uint64_t size_ = 0;
};

// A folder held open while its entries are listed: every entry is opened inside the folder that
// was opened, whatever becomes of the folder's path meanwhile.
class ListedFolder {
public:
    bool isOpen() const noexcept { return handle_.held(); }
    // The names it holds (not . and ..), in no order; false when the folder cannot be read.
    bool names(std::vector<std::filesystem::path>& out) const;
    // Opens the entry `name` itself: a link is not followed, a FIFO or a device does not make the
    // open wait. Found::file with `out` open is an ordinary file to read; Found::file with `out`
    // closed is one that could not be opened; anything else is never read.
    Found openEntry(const std::filesystem::path& name, ListedFile& out) const;

private:
    friend struct ListedHost;
    HostHandle handle_;
    std::filesystem::path entries_;  // on Windows, where entries are named by a path: the folder's own
};

// Opens what a command-line argument names (a link followed to what it leads to, nothing waited
// for): an ordinary file into `file`, a folder into `folder`, and says which it was. Found::file or
// Found::folder with nothing open is one that could not be opened; Found::other was closed at once.
Found openNamed(const std::filesystem::path& p, ListedFile& file, ListedFolder& folder);

}  // namespace qwk_listing
