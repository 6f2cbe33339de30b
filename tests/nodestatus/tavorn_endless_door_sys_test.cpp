// A DOOR.SYS without end: tavorn reads no further than line 11 and its newline, so a DOOR.SYS
// that is a link to /dev/zero, or a FIFO whose writer goes on for ever after eleven good lines,
// gives the slot of the plain file with the same first lines, and the run ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "door_sys_lines.h"
#include "tavorn_run.h"

namespace {

namespace fs = std::filesystem;
using nodestatus_testing::nodeRecord;
using nodestatus_testing::slotBytes;
using testing_support::escaped;
using testing_support::readBytes;
using testing_support::writeBytes;

// Keeps a FIFO full: first `head`, then `tail` over and over until destroyed. It holds the FIFO
// open for reading as well, so that tavorn's open never waits and a write never meets a FIFO
// without readers.
class EndlessWriter {
public:
    EndlessWriter(const fs::path& fifo, const std::string& head, std::string tail) : tail_(std::move(tail)) {
        fd_ = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ < 0) {
            ADD_FAILURE() << "cannot open " << fifo << ": " << std::strerror(errno);
            return;
        }
        // The head fits the FIFO whole, so it is there before the reader comes.
        if (write(fd_, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
            ADD_FAILURE() << "cannot write the first lines";
        }
        thread_ = std::thread([this] { feed(); });
    }
    EndlessWriter(const EndlessWriter&) = delete;
    EndlessWriter& operator=(const EndlessWriter&) = delete;
    ~EndlessWriter() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }

private:
    void feed() {
        std::size_t at = 0;
        while (!stop_) {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = write(fd_, tail_.data() + at, tail_.size() - at);
            if (n > 0) at = (at + static_cast<std::size_t>(n)) % tail_.size();
        }
    }

    int fd_ = -1;
    std::string tail_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TavornEndlessDoorSys : public nodestatus_testing::TavornTest {
protected:
    // Runs tavorn for node 1 with `doorSys` and returns the slot it wrote.
    std::string slotFrom(const std::string& doorSys) {
        fs::remove(at("USERON.BBS"));
        const testing_support::RunResult r = testing_support::runProgram(
            program_, {doorSys, "USERON.BBS", "1", "0", "0"}, dir_.path(), "TAVORN.EXE", std::chrono::seconds(10));
        EXPECT_FALSE(r.timedOut) << doorSys;
        EXPECT_EQ(r.status, 0) << doorSys << ": " << escaped(r.err);
        EXPECT_EQ(r.err, "");
        return fs::exists(at("USERON.BBS")) ? readBytes(at("USERON.BBS")) : std::string();
    }
};

TEST_F(TavornEndlessDoorSys, LinkToDevZero) {
    // Without a newline every 255 NULs are a line: line 1 has code 0 at its fourth place, line 2
    // no rate, lines 10 and 11 only NULs.
    const std::string expected = slotBytes(nodeRecord(std::string(35, '\0'), 208, 0, std::string(25, '\0')));
    writeBytes(at("PLAIN.SYS"), std::string(16 * 1024, '\0'));
    EXPECT_EQ(escaped(slotFrom("PLAIN.SYS")), escaped(expected));

    fs::create_symlink("/dev/zero", at("DOOR.SYS"));
    EXPECT_EQ(escaped(slotFrom("DOOR.SYS")), escaped(expected));
}

TEST_F(TavornEndlessDoorSys, ElevenLinesThenAFifoThatNeverEnds) {
    const std::vector<std::string> all =
        nodestatus_testing::doorSysLines("COM2:", "2400", "JOHN SMITH", "Springfield, IL");
    const std::string eleven = nodestatus_testing::joinLines({all.begin(), all.begin() + 11});
    const std::string expected = slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL"));
    writeBytes(at("PLAIN.SYS"), eleven);
    EXPECT_EQ(escaped(slotFrom("PLAIN.SYS")), escaped(expected));

    ASSERT_EQ(mkfifo(at("DOOR.SYS").c_str(), 0644), 0) << std::strerror(errno);
    EndlessWriter writer(at("DOOR.SYS"), eleven, "A LINE OF A DOOR.SYS WITHOUT END\r\n");
    EXPECT_EQ(escaped(slotFrom("DOOR.SYS")), escaped(expected));
}

}  // namespace
