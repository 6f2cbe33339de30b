// updateNodeRecord with system calls that misbehave in the ways the fault matrix
// (tests/fault/tavorn_fault_test.cpp, which fails every call of a run in turn, each with every
// error) does not make them: transfers cut short, a write that writes nothing, a read error in
// the middle of DOOR.SYS read in small pieces, and the reads that line 11 ends.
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

// A write that writes nothing and reports no error is a full disk.
TEST_F(NodeUpdateFaults, AWriteOfNothingIsADiskFull) {
    fake_sys::failCall(Call::pwrite, 0);
    EXPECT_EQ(update(), 2);
    EXPECT_EQ(escaped(messages_), escaped(failure("write", request_.useronbbs, ENOSPC)));
    EXPECT_EQ(readBytes(dir_ / "USERON.BBS"), before_);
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

TEST_F(NodeUpdateFaults, ShortTransfersChangeNothing) {
    fake_sys::limitTransfer(3);
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(messages_, "");
    EXPECT_EQ(escaped(readBytes(dir_ / "USERON.BBS")), escaped(written()));
}

}  // namespace
