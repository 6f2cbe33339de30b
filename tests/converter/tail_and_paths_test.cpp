// The command tail and the packet folder: mode letters, folder text, relative folders, separators,
// and folders and files found without regard to case.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using converter_tests::sameBytes;
using qwk_expect::crlfLines;

// Conference 7, one text line, and an afternoon hour, so that a build has to convert 01:05 pm to
// 13:05 and name its index 007.NDX.
const std::string exchange = qwk_expect::txtRecord({"7", "1", "ALL", "SYSOP", "Meeting", "03-14-93 01:05 pm", "0", {"Hi"}});

std::string builtPacket() {
    qwk_expect::Packet p;
    p.add(7, qwk_expect::storedHeader("1", "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0"), {"Hi"});
    return p.dat();
}

// The block count of 2 takes in the header itself, so one text record follows; \xE3 ends the line
// there, where MESSAGES.TXT has CR LF.
const std::string reply =
    qwk_expect::replyPacket({{qwk_expect::replyHeader("9", "03-14-93", "13:05", "ALL", "SYSOP", "Re", "1", "2"), "Yo\xE3"}});
// After the date line come the reference "1", the line count "1" and the text. The hour 13 comes
// out as 1, blank-padded to two places.
const std::string extracted = crlfLines({"9", " 0 ", "ALL", "SYSOP", "Re", "03-14-93  1:05 pm", "1", "1", "Yo"});

class TailAndPaths : public converter_tests::ConverterRun {
protected:
    // Both inputs in `folder`; what the run did tells the mode.
    void seed(const fs::path& folder) {
        // Tests seed the same folder repeatedly: an index left by an earlier build would fail the
        // name check of expectExtracted() and could hide a build that wrote none.
        fs::remove(folder / "007.NDX");
        testing_support::writeBytes(folder / "MESSAGES.TXT", exchange);
        testing_support::writeBytes(folder / "MESSAGES.DAT", reply);
    }
    void expectBuilt(const fs::path& folder) {
        EXPECT_TRUE(sameBytes(testing_support::readBytes(folder / "MESSAGES.DAT"), builtPacket()));
        // Records count from 1 here: the packet's opening record is 1, so the first message's
        // header is record 2.
        EXPECT_EQ(testing_support::readBytes(folder / "007.NDX"), qwk_expect::indexEntry(2));
        // The exact set of names also catches a scratch file left behind.
        EXPECT_EQ(converter_tests::namesIn(folder), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX"}));
    }
    void expectExtracted(const fs::path& folder) {
        EXPECT_TRUE(sameBytes(testing_support::readBytes(folder / "MESSAGES.TXT"), extracted));
        EXPECT_EQ(converter_tests::namesIn(folder), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
    }
};

TEST_F(TailAndPaths, DOrLowerCaseDBuilds) {
    // The folder may follow the letter with no blank between them, and words after the folder
    // change nothing.
    const std::vector<std::vector<std::string>> tails = {
        {"D", "PKT"}, {"d", "PKT"}, {"dPKT"}, {"DPKT"}, {"D", "PKT", "EXTRA", "words"},
    };
    for (const auto& tail : tails) {
        seed(pkt);
        EXPECT_EQ(run(tail).status, 0) << tail.front();
        expectBuilt(pkt);
    }
}

TEST_F(TailAndPaths, EveryOtherLetterExtracts) {
    // Digits and punctuation select extraction too; they are not rejected as unknown modes.
    for (const char* letter : {"X", "x", "E", "1", "-", "/"}) {
        seed(pkt);
        EXPECT_EQ(run({letter, "PKT"}).status, 0) << letter;
        expectExtracted(pkt);
    }
    seed(pkt);
    EXPECT_EQ(run({"XPKT"}).status, 0);
    expectExtracted(pkt);
}

TEST_F(TailAndPaths, TrailingSeparatorsAreIgnored) {
    for (const char* folder : {"PKT\\", "PKT/", "PKT\\\\", ".\\PKT\\"}) {
        seed(pkt);
        EXPECT_EQ(run({"D", folder}).status, 0) << folder;
        expectBuilt(pkt);
    }
}

TEST_F(TailAndPaths, RelativeFoldersStartAtTheWorkingFolder) {
    fs::create_directories(scratch / "A" / "B");
    seed(scratch / "A" / "B");
    // The second argument of run() is the program's working folder, so "B" has to resolve to A/B.
    EXPECT_EQ(run({"D", "B"}, scratch / "A").status, 0);
    expectBuilt(scratch / "A" / "B");

    seed(pkt);
    EXPECT_EQ(run({"X", "..\\..\\PKT"}, scratch / "A" / "B").status, 0);
    expectExtracted(pkt);

    seed(pkt);
    EXPECT_EQ(run({"D", "."}, pkt).status, 0);
    expectBuilt(pkt);
}

TEST_F(TailAndPaths, PosixLowerCaseFolderIsFoundFromTheUpperCasedTail) {
    const fs::path lower = scratch / "inbox" / "pkt";
    fs::create_directories(lower);
    seed(lower);
    EXPECT_EQ(run({"D", "inbox/pkt"}).status, 0);
    expectBuilt(lower);

    seed(lower);
    // An absolute folder this time, with a trailing slash, so every folder on the way has to be
    // found in its own case.
    EXPECT_EQ(run({"x", (scratch.path() / "inbox" / "pkt").string() + "/"}).status, 0);
    expectExtracted(lower);
}

TEST_F(TailAndPaths, PosixFilesAreFoundWithoutRegardToCase) {
    testing_support::writeBytes(pkt / "messages.txt", exchange);
    // An old packet under a lower-case name. The build must remove it: the names checked below
    // hold only the new upper-case MESSAGES.DAT.
    testing_support::writeBytes(pkt / "messages.dat", std::string(300, 'o'));
    EXPECT_EQ(run({"D", "PKT"}).status, 0);
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), builtPacket()));
    EXPECT_EQ(files(), (std::set<std::string>{"messages.txt", "MESSAGES.DAT", "007.NDX"}));

    // Leaves the lower-case reply as the only packet that extraction can find.
    fs::remove(pkt / "MESSAGES.DAT");
    testing_support::writeBytes(pkt / "messages.dat", reply);
    EXPECT_EQ(run({"X", "PKT"}).status, 0);
    // Unlike the build's packet, the extracted text goes under the name already on disk, so
    // messages.txt stays lower case. 007.NDX remains from the build above, as extraction leaves
    // indexes alone.
    EXPECT_TRUE(sameBytes(get("messages.txt"), extracted));
    EXPECT_EQ(files(), (std::set<std::string>{"messages.txt", "messages.dat", "007.NDX"}));
}

}  // namespace
