// A build folder holding any number of entries that *.NDX matches: the old indexes are deleted
// while the folder is read, and the names build mode looks up one by one are only marked, so that
// the run's memory does not grow with the folder, and its time grows with the entries, however
// their names relate. Each is shown by two runs compared within one test: a peak resident set
// that stays put when the folder holds ten times the entries, and a CPU time that is the same
// for case variants of one name as for as many different names.
#include "converter_run.h"
#include "qwk_expect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;

using converter_tests::sameBytes;
using testing_support::writeBytes;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

const std::string exchange =
    qwk_expect::txtRecord({"7", "1", "ALL", "SYSOP", "Meeting", "03-14-93 01:05 pm", "0", {"Hi"}});

std::string builtPacket() {
    qwk_expect::Packet p;
    p.add(7, qwk_expect::storedHeader("1", "03-14-93", "13:05", "ALL", "SYSOP", "Meeting", "0"), {"Hi"});
    return p.dat();
}

// A name of `length` characters that *.NDX matches, the number `n` in it.
std::string longName(std::size_t n, std::size_t length) {
    std::string digits = std::to_string(n);
    return std::string(length - 4 - digits.size(), 'X') + digits + ".NDX";
}

class BoundedFolder : public converter_tests::ConverterRun {
protected:
    // A packet folder `name` beside PKT holding MESSAGES.TXT and the entries `fill` makes.
    template <typename Fill>
    fs::path packet(const std::string& name, Fill fill) {
        const fs::path folder = scratch / name;
        fs::create_directory(folder);
        writeBytes(folder / "MESSAGES.TXT", exchange);
        fill(folder);
        return folder;
    }

    // Builds in `folder`; the run must end as a clean one does, whatever else the folder held.
    testing_support::RunResult buildIn(const fs::path& folder) {
        testing_support::RunResult r = run({"D", folder.filename().string()});
        EXPECT_EQ(r.status, 0) << folder.filename();
        EXPECT_TRUE(sameBytes(testing_support::readBytes(folder / "MESSAGES.DAT"), builtPacket())) << folder.filename();
        EXPECT_TRUE(fs::is_regular_file(folder / "007.NDX")) << folder.filename();
        return r;
    }
};

// Old indexes under 255-byte names, and as many folders named like them (which stay): the run
// with ten times the entries peaks at the same resident set. (A listing that kept every entry
// took 942 MB for a million of them.)
TEST_F(BoundedFolder, TenTimesTheEntriesTakeNoMoreMemory) {
    if (testing_support::underLauncher()) {
        GTEST_SKIP() << "under Wine each lookup of a name reads the whole Linux folder (its case-insensitive "
                        "search), and so does the second reading after the deletes: the run's cost there is Wine's";
    }
    constexpr std::size_t few = 600;
    auto fill = [](std::size_t count) {
        return [count](const fs::path& folder) {
            for (std::size_t i = 0; i < count; ++i) {
                writeBytes(folder / longName(2 * i, 255), "old");
                fs::create_directory(folder / longName(2 * i + 1, 255));
            }
        };
    };
    const fs::path small = packet("FEW", fill(few));
    const fs::path large = packet("MANY", fill(10 * few));
    const testing_support::RunResult one = buildIn(small);
    const testing_support::RunResult ten = buildIn(large);
    EXPECT_EQ(converter_tests::namesIn(large).size(), 10 * few + 3);  // the folders, MESSAGES.TXT, .DAT and 007.NDX
    if (kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer holds freed memory back, so the peaks tell nothing";
    ASSERT_GT(one.peakKiB, 0);
    const double ratio = static_cast<double>(ten.peakKiB) / static_cast<double>(one.peakKiB);
    RecordProperty("peak_ratio", std::to_string(ratio));
    EXPECT_LT(ratio, 1.2) << "peak resident set " << one.peakKiB << " KiB with " << 2 * few << " entries, "
                          << ten.peakKiB << " KiB with " << 20 * few;
}

// Every name an index of a conference can have: the 65,536 numbers, each in the 8 case spellings
// of ".NDX", all old indexes. The names build mode asks about one by one are marked in a table of
// fixed size, never kept: the run peaks as in a folder that holds nothing but MESSAGES.TXT. (A
// listing that kept them took 63,824 KiB against 1,012 KiB.)
TEST_F(BoundedFolder, EveryIndexNameTakesNoMoreMemoryThanNone) {
    if (testing_support::underLauncher()) {
        GTEST_SKIP() << "under Wine each lookup of a name reads the whole Linux folder (its case-insensitive "
                        "search): the run's cost there is Wine's";
    }
    if (kUnderAddressSanitizer) GTEST_SKIP() << "the address sanitizer holds freed memory back, so the peaks tell nothing";
    const fs::path none = packet("NONE", [](const fs::path&) {});
    const fs::path every = packet("EVERY", [](const fs::path& folder) {
        for (int n = -32768; n <= 32767; ++n) {
            const std::string digits = std::to_string(n < 0 ? -n : n);
            const std::string number =
                std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + (n < 0 ? "-" : "") + digits;
            for (int spelling = 0; spelling < 8; ++spelling) {
                std::string name = number + ".NDX";
                for (int letter = 0; letter < 3; ++letter) {
                    char& c = name[name.size() - 3 + static_cast<std::size_t>(letter)];
                    if ((spelling >> letter & 1) != 0) c = static_cast<char>(c - 'A' + 'a');
                }
                writeBytes(folder / name, "");
            }
        }
    });
    const testing_support::RunResult empty = buildIn(none);
    const testing_support::RunResult full = buildIn(every);
    EXPECT_EQ(converter_tests::namesIn(every), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX"}));
    ASSERT_GT(empty.peakKiB, 0);
    const double ratio = static_cast<double>(full.peakKiB) / static_cast<double>(empty.peakKiB);
    RecordProperty("peak_ratio", std::to_string(ratio));
    EXPECT_LT(ratio, 1.2) << "peak resident set " << empty.peakKiB << " KiB with no index, " << full.peakKiB
                          << " KiB with all 524,288 index names";
}

// 16384 case variants of one 20-character name against 16384 different names of that length: the
// same CPU time, where a walk over every variant per deletion made it grow with their square
// (65536 variants took 55 s against 1.5 s).
TEST_F(BoundedFolder, CaseVariantsOfOneNameCostWhatDifferentNamesCost) {
    if (testing_support::underLauncher()) {
        GTEST_SKIP() << "under Wine each lookup of a name reads the whole Linux folder (its case-insensitive "
                        "search), and so does the second reading after the deletes: the run's cost there is Wine's";
    }
    constexpr std::size_t count = 16384;  // 2^14: the first 14 letters of the name in either case
    const fs::path variants = packet("VARIANTS", [](const fs::path& folder) {
        for (std::size_t i = 0; i < count; ++i) {
            std::string name = "ABCDEFGHIJKLMNOP.NDX";
            for (std::size_t bit = 0; bit < 14; ++bit) {
                if ((i >> bit & 1) != 0) name[bit] = static_cast<char>(name[bit] - 'A' + 'a');
            }
            writeBytes(folder / name, "old");
        }
    });
    const fs::path different = packet("DIFFERENT", [](const fs::path& folder) {
        for (std::size_t i = 0; i < count; ++i) writeBytes(folder / longName(i, 20), "old");
    });
    const testing_support::RunResult alike = buildIn(variants);
    const testing_support::RunResult unlike = buildIn(different);
    EXPECT_EQ(converter_tests::namesIn(variants), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX"}));
    EXPECT_EQ(converter_tests::namesIn(different), (std::set<std::string>{"MESSAGES.TXT", "MESSAGES.DAT", "007.NDX"}));
    RecordProperty("cpu_ratio", std::to_string(alike.cpuSeconds / std::max(unlike.cpuSeconds, 1e-3)));
    EXPECT_LT(alike.cpuSeconds, 3 * unlike.cpuSeconds + 0.05)
        << "CPU time " << alike.cpuSeconds << " s for the case variants, " << unlike.cpuSeconds << " s for different names";
}

}  // namespace
