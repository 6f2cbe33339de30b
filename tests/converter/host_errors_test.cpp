// Failures of the host side: missing files and folders, bad folder text, drive letters,
// read-only files and folders where files should be. Nothing is written beyond what the
// failing step had already written.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using converter_tests::namesIn;
using converter_tests::sameBytes;

// Field one, "7", is the conference: a build of this record puts its entry in 007.NDX, the index
// that later tests look at or block.
const std::string exchange = qwk_expect::txtRecord({"7", "1", "ALL", "SYSOP", "Meeting", "03-14-93 01:05 pm", "0", {"Hi"}});
// Three 128-byte blocks of one letter, 384 bytes, so an old packet that was kept cannot be
// mistaken for a new banner.
const std::string oldDat(3 * 128, 'O');

class HostErrors : public converter_tests::ConverterRun {};

TEST_F(HostErrors, MissingMessagesTxtTouchesNothing) {
    put("MESSAGES.DAT", oldDat);
    put("001.NDX", "old");
    // 53 has to be settled before any old output is deleted. If the input were looked for later,
    // the packet and index put here would already be gone.
    EXPECT_EQ(build(), 53);
    EXPECT_EQ(get("MESSAGES.DAT"), oldDat);
    EXPECT_EQ(get("001.NDX"), "old");
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.DAT", "001.NDX"}));
}

TEST_F(HostErrors, MissingFolderWritesNothing) {
    for (const char* mode : {"D", "X"}) {
        // In order: a missing folder, a missing parent, a missing folder inside one that exists,
        // and an ordinary file used as a folder. The last needs MESSAGES.TXT on disk, and it must
        // come through unharmed.
        for (const char* folder : {"NOPE", "NOPE\\PKT", "PKT\\NOPE", "PKT\\MESSAGES.TXT"}) {
            put("MESSAGES.TXT", exchange);
            EXPECT_EQ(run({mode, folder}).status, 76) << mode << ' ' << folder;
            // Looks beside the packet folder, where a run that made the missing folder would leave
            // NOPE; the next check looks inside it.
            EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"PKT"});
            EXPECT_EQ(files(), std::set<std::string>{"MESSAGES.TXT"});
        }
    }
}

TEST_F(HostErrors, BadCharacterInTheFolderText) {
    // A colon is bad wherever it does not follow a single leading letter. "PKT:" gives 64, while
    // "C:PKT" counts as a drive and gives 68 in the drive letter test.
    for (const char* folder : {"PK*T", "PK?T", "PK<T", "PK>T", "PK|T", "PKT:", ":PKT", "PKT\\A:B"}) {
        for (const char* mode : {"D", "X"}) {
            EXPECT_EQ(run({mode, folder}).status, 64) << mode << ' ' << folder;
        }
    }
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"PKT"});
    EXPECT_TRUE(files().empty());
}

TEST_F(HostErrors, PosixControlCharactersAndQuotesInTheFolderText) {
    // 0x1F is the last control character before the blank, so both ends of the range from 0x01 are
    // tried. T is no hex digit, so each escape ends before it.
    for (const char* folder : {"PK\tT", "PK\"T", "PK\x01T", "PK\x1FT"}) {
        EXPECT_EQ(run({"D", folder}).status, 64) << testing_support::escaped(folder);
    }
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"PKT"});
}

TEST_F(HostErrors, PosixNameTooLongForTheHost) {
    // 300 bytes is over the usual 255-byte limit for one name. The run must report bad folder
    // text, 64, and not a missing folder, 76.
    EXPECT_EQ(run({"D", std::string(300, 'N')}).status, 64);
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"PKT"});
}

TEST_F(HostErrors, PosixDriveLetterIsADriveThisHostHasNot) {
    // Either case of the letter counts, with or without a backslash or a name after it. "C:PKT"
    // must not fall back to the PKT that does exist in the working folder.
    for (const char* folder : {"C:\\PKT", "c:\\pkt", "C:PKT", "Z:"}) {
        for (const char* mode : {"D", "X"}) {
            EXPECT_EQ(run({mode, folder}).status, 68) << mode << ' ' << folder;
        }
    }
    // Mode and folder may share one argument: D is the mode and C:\PKT the folder.
    EXPECT_EQ(run({"DC:\\PKT"}).status, 68);
    EXPECT_EQ(namesIn(scratch.path()), std::set<std::string>{"PKT"});
}

TEST_F(HostErrors, PosixReadOnlyMessagesDatCannotBeDeleted) {
    put("MESSAGES.TXT", exchange);
    put("MESSAGES.DAT", oldDat);
    put("001.NDX", "old");
    testing_support::setReadOnly(pkt / "MESSAGES.DAT", true);
    // The packet is dealt with before the indexes, so a refusal here leaves 001.NDX alone too.
    EXPECT_EQ(build(), 75);
    EXPECT_EQ(get("MESSAGES.DAT"), oldDat);
    EXPECT_EQ(get("001.NDX"), "old");
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "001.NDX"}));
}

TEST_F(HostErrors, PosixReadOnlyIndexStopsTheDeletion) {
    put("MESSAGES.TXT", exchange);
    put("MESSAGES.DAT", oldDat);
    // Each file holds its own name, so a survivor can be told from one made anew. 001 and 003 go,
    // 005 stops the run, and 007.ndx and 009 are not reached.
    for (const char* name : {"001.NDX", "003.NDX", "005.NDX", "007.ndx", "009.NDX"}) put(name, name);
    testing_support::setReadOnly(pkt / "005.NDX", true);
    EXPECT_EQ(build(), 75);
    // Deleted in name order up to the read-only one; MESSAGES.DAT is already the new banner.
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "005.NDX", "007.ndx", "009.NDX"}));
    EXPECT_EQ(get("005.NDX"), "005.NDX");
    EXPECT_EQ(get("007.ndx"), "007.ndx");
}

TEST_F(HostErrors, PosixReadOnlyMessagesTxtCannotBeReplaced) {
    put("MESSAGES.TXT", "earlier\r\n");
    put("MESSAGES.DAT", oldDat);
    testing_support::setReadOnly(pkt / "MESSAGES.TXT", true);
    // The old text must still be whole, so the refusal has to come before the file is emptied for
    // writing.
    EXPECT_EQ(extract(), 75);
    EXPECT_EQ(get("MESSAGES.TXT"), "earlier\r\n");
    EXPECT_EQ(get("MESSAGES.DAT"), oldDat);
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT"}));
}

TEST_F(HostErrors, PosixReadOnlyMessagesTxtIsReadForABuild) {
    put("MESSAGES.TXT", exchange);
    testing_support::setReadOnly(pkt / "MESSAGES.TXT", true);
    EXPECT_EQ(build(), 0);
    // The message header is in record 2, since the banner fills record 1. Read-only matters for
    // outputs, not for the input.
    EXPECT_EQ(get("007.NDX"), qwk_expect::indexEntry(2));
}

TEST_F(HostErrors, FoldersWhereFilesShouldBe) {
    // A folder is no file to read: the input is not found. As an output it cannot be written.
    fs::create_directory(pkt / "MESSAGES.TXT");
    EXPECT_EQ(build(), 53);
    EXPECT_EQ(files(), std::set<std::string>{"MESSAGES.TXT"});
    // MESSAGES.DAT is missing as well, which alone would give 53. Getting 75 shows that the output
    // is opened before the input is looked for.
    EXPECT_EQ(extract(), 75);
    fs::remove(pkt / "MESSAGES.TXT");

    put("MESSAGES.TXT", exchange);
    fs::create_directory(pkt / "MESSAGES.DAT");
    EXPECT_EQ(build(), 75);
    fs::remove(pkt / "MESSAGES.DAT");

    // The index of the message's conference is a folder: the entry cannot be written.
    fs::create_directory(pkt / "007.NDX");
    EXPECT_EQ(build(), 75);
    // Only the banner is there: the run stopped before any block of the message reached the
    // packet.
    EXPECT_TRUE(sameBytes(get("MESSAGES.DAT"), qwk_expect::banner()));
    EXPECT_EQ(files(), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX"}));
}

TEST_F(HostErrors, ScratchFileThatIsAFolderStopsTheExtract) {
    put("MESSAGES.DAT", qwk_expect::replyPacket(
                            {{qwk_expect::replyHeader("9", "03-14-93", "13:05", "ALL", "SYSOP", "Re", "1", "2"), "Yo\xE3"}}));
    fs::create_directory(pkt / "BRINDLEX.TMP");
    EXPECT_EQ(extract(), 75);
    // The seven header lines are already out when the scratch file fails. The line count and the
    // text, "1" and "Yo" in a full record, are missing because the text goes through the scratch
    // file first.
    EXPECT_EQ(get("MESSAGES.TXT"), qwk_expect::crlfLines({"9", " 0 ", "ALL", "SYSOP", "Re", "03-14-93  1:05 pm", "1"}));
}

}  // namespace
