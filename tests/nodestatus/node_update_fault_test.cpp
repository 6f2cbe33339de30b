// updateNodeRecord with system calls that fail on demand: the failures a real disk seldom
// shows (a failed close, a read error in the middle of DOOR.SYS, short transfers).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "door_sys_lines.h"
#include "fake_syscalls.h"
#include "nodestatus/node_update.h"
#include "tavorn_run.h"

namespace {

using nodestatus_testing::slotSize;

using fake_sys::Call;
using nodestatus_testing::nodeRecord;
using nodestatus_testing::slotBytes;
using testing_support::escaped;
using testing_support::readBytes;
using testing_support::writeBytes;

class NodeUpdateFaults : public ::testing::Test {
protected:
    void SetUp() override {
        fake_sys::reset();
        writeBytes(dir_ / "DOOR.SYS", nodestatus_testing::doorSys("COM2:", "2400", "JOHN SMITH", "Springfield, IL") +
                                          std::string(20000, '#') + "\r\n");
        writeBytes(dir_ / "USERON.BBS", before_);
        request_.doorsys = (dir_ / "DOOR.SYS").string();
        request_.useronbbs = (dir_ / "USERON.BBS").string();
        request_.node = 2;
        request_.invocationName = "TAVORN";
    }
    void TearDown() override { fake_sys::reset(); }

    int update() { return nodestatus::updateNodeRecord(request_, messages_); }
    std::string failure(const std::string& what, const std::string& path, int error) const {
        return "TAVORN: unable to " + what + " " + path + "\ntavorn: " + std::generic_category().message(error) + "\n";
    }
    std::string written() const {
        return before_.substr(0, slotSize) + slotBytes(nodeRecord("JOHN SMITH", 2, 2400, "Springfield, IL")) +
               before_.substr(2 * slotSize);
    }

    testing_support::ScratchDir dir_;
    const std::string before_ = std::string(3 * slotSize, '\x77');
    nodestatus::UpdateRequest request_;
    std::string messages_;
};

TEST_F(NodeUpdateFaults, FailedCloseOfUseronBbsIsReported) {
    // USERON.BBS is the last file closed.
    ASSERT_EQ(update(), 0);
    const int closes = fake_sys::calls(Call::close);
    fake_sys::reset();
    writeBytes(dir_ / "USERON.BBS", before_);
    fake_sys::failCall(Call::close, EIO, closes - 1);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(escaped(messages_), escaped(failure("write", request_.useronbbs, EIO)));
}

TEST_F(NodeUpdateFaults, FailedCloseOfDoorSysLosesNothing) {
    // DOOR.SYS is the last but one file closed.
    ASSERT_EQ(update(), 0);
    const int closes = fake_sys::calls(Call::close);
    fake_sys::reset();
    writeBytes(dir_ / "USERON.BBS", before_);
    fake_sys::failCall(Call::close, EIO, closes - 2);
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(messages_, "");
    EXPECT_EQ(escaped(readBytes(dir_ / "USERON.BBS")), escaped(written()));
}

TEST_F(NodeUpdateFaults, FailedWriteIsReported) {
    for (const int error : {ENOSPC, EIO, 0 /* nothing written, no error */}) {
        SCOPED_TRACE(error);
        fake_sys::reset();
        messages_.clear();
        fake_sys::failCall(Call::pwrite, error);
        EXPECT_EQ(update(), 2);
        EXPECT_EQ(escaped(messages_), escaped(failure("write", request_.useronbbs, error == 0 ? ENOSPC : error)));
        EXPECT_EQ(readBytes(dir_ / "USERON.BBS"), before_);
    }
}

TEST_F(NodeUpdateFaults, ReadErrorWritesNothing) {
    for (const int skip : {0, 1, 5}) {  // at once, and after some of the file was read
        SCOPED_TRACE(skip);
        fake_sys::reset();
        messages_.clear();
        fake_sys::limitTransfer(3);
        fake_sys::failCall(Call::read, EIO, skip);
        EXPECT_EQ(update(), 2);
        EXPECT_EQ(escaped(messages_), escaped(failure("read", request_.doorsys, EIO)));
        EXPECT_EQ(readBytes(dir_ / "USERON.BBS"), before_);
    }
}

TEST_F(NodeUpdateFaults, ReadingEndsWithLineElevenSoALaterReadErrorDoesNotMatter) {
    // The first read brings all eleven lines; the file goes on, but is read no further.
    fake_sys::failCall(Call::read, EIO, 1, 1000);
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(messages_, "");
    EXPECT_EQ(fake_sys::calls(Call::read), 1);
    EXPECT_EQ(escaped(readBytes(dir_ / "USERON.BBS")), escaped(written()));
}

TEST_F(NodeUpdateFaults, OpenFailuresCarryTheSystemsDescription) {
    // Each path is walked from its root (one open), then its file opened.
    fake_sys::failCall(Call::open, EMFILE, 0);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(escaped(messages_), escaped(failure("open", request_.doorsys, EMFILE)));

    fake_sys::reset();
    messages_.clear();
    fake_sys::failCall(Call::open, EMFILE, 1);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(escaped(messages_), escaped(failure("open", request_.doorsys, EMFILE)));

    fake_sys::reset();
    messages_.clear();
    fake_sys::failCall(Call::open, EMFILE, 3);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(escaped(messages_), escaped(failure("open", request_.useronbbs, EMFILE)));
    EXPECT_EQ(readBytes(dir_ / "USERON.BBS"), before_);
}

TEST_F(NodeUpdateFaults, ShortTransfersChangeNothing) {
    fake_sys::limitTransfer(3);
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(messages_, "");
    EXPECT_EQ(escaped(readBytes(dir_ / "USERON.BBS")), escaped(written()));
}

}  // namespace
