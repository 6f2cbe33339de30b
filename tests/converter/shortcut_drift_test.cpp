// The shortcuts against the general rules: every input is run through Brindlex as this tree builds
// it and through the same program built with every shortcut off (Brindlex_general), each in a
// fresh packet folder, and the two runs must end with the same
// status and leave the same files, byte for byte.
//
// The inputs are drawn, from a fixed seed, out of the bytes where a shortcut's guard decides:
// number fields of digit runs of every length and of digits next to blanks, tabs, LFs, NULs and
// signs; word fields that start with a blank, a tab, a quote or an LF; lines of every length
// around the record size and around the longest text, ended by CR LF, a lone CR, an LF before the
// CR; date lines with every kind of hour; and reply headers whose fields hold the bytes that the
// neutraliser changes. Some inputs are larger than the block MESSAGES.TXT is read in, so that
// fields and lines also fall across two reads. SHORTCUT_DRIFT_RUNS sets the number of inputs of
// each mode (300 if not set).
#include "converter_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class Draw {
public:
    explicit Draw(std::uint32_t seed) : rng_(seed) {}

    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool oneIn(std::size_t n) { return below(n) == 0; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }

    // A byte of text: mostly letters, now and then one of the bytes the rules look at.
    char textByte() {
        static const std::string special = " \t,\"\n\r\0\x1A\xE3\x8D\x0C.-+&Ee0123456789"s;
        if (oneIn(6)) {
            const char c = special[below(special.size())];
            // CR and 0x1A end lines and files: rarer still.
            if ((c == '\r' || c == '\x1A') && !oneIn(4)) return 'q';
            return c;
        }
        return static_cast<char>('a' + below(26));
    }
    std::string text(std::size_t length) {
        std::string s(length, ' ');
        for (char& c : s) c = textByte();
        return s;
    }
    // In a wild stretch of the input, now and then a byte of the text changed, put in or taken out.
    bool wild = false;
    std::string mutated(std::string s) {
        while (wild && oneIn(3)) {
            const std::size_t at = below(s.size() + 1);
            switch (below(3)) {
                case 0: s.insert(at, 1, textByte()); break;
                case 1:
                    if (at < s.size()) s[at] = textByte();
                    break;
                default:
                    if (at < s.size()) s.erase(at, 1);
                    break;
            }
        }
        return s;
    }

private:
    std::mt19937 rng_;
};

// ---- MESSAGES.TXT ---------------------------------------------------------------------------

// An LF before the CR makes the CR end nothing: only in wild stretches.
std::string lineEnd(Draw& d) {
    static const std::string ends[] = {"\r\n", "\r", "\r\0\n"s, "\0\r\n"s, "\n\r\n"};
    return d.oneIn(2) ? "\r\n" : ends[d.below(d.wild ? 5 : 4)];
}

std::string numberField(Draw& d) {
    // Forms that keep the record in shape, and forms that need not.
    static const std::string tame[] = {
        "7", "0", "12", "0012", "  7", "1\t2", "1\n\r2", "2.5", "3.5", "&HFF", "&H7FFF", "-3", "+4", "1E2", "32767",
        "-32768", "12\0" "3"s, "", "5 ", "00000000000000000012", "000000000000012", "0000000000000012", ".5", "&O17",
    };
    static const std::string wild[] = {"1 2", "- 3", "12,5", "12 abc", "\t5", "1\n2", "1e5", "32768", "99999", "\"5\"", "12   ,",
                                       "123456789012345", "1234567890123456", "32767.5"};
    std::string field;
    if (d.oneIn(5)) {
        field = std::string(1 + d.below(d.wild ? 20 : 4), static_cast<char>('0' + d.below(10)));
    } else {
        field = d.wild && d.oneIn(2) ? d.pick(wild) : d.pick(tame);
    }
    return d.mutated(field) + lineEnd(d);
}

std::string wordField(Draw& d) {
    static const std::string tame[] = {"1", "42", "\t12", "\t\t12", " 12", "\t 1 2 ", "\"A, B\"", "  \"A\"", "\"a\r\nb\"  ",
                                       "a\nb", "\n12", "a\"b", " 0 ", "12   ", "ab\t", "", "123456789"};
    static const std::string wild[] = {",", "\"unclosed", "\"a\"b", "a,b", "\"a\r\nb\"  ,"};
    return d.mutated(d.wild && d.oneIn(3) ? d.pick(wild) : d.pick(tame)) + lineEnd(d);
}

std::string dateLine(Draw& d) {
    static const std::string hours[] = {"01", "12", "00", " 9", "9 ", "1:", "ab", "-1", "99", "88", "\t1", "1\n", "0 ", "07",
                                        "11", "1.5", "&H", "", "  "};
    static const std::string suffixes[] = {" pm", " am", "pm", "am", " PM", "", " pmx", " pmam"};
    std::string line = "03-14-93 " + d.pick(hours) + ":05" + d.pick(suffixes);
    if (d.oneIn(8)) line = line.substr(0, d.below(line.size() + 1));
    return d.mutated(line) + lineEnd(d);
}

// The text of a line field. CR and 0x1A end lines and files, and an LF at its end makes the CR
// behind it end nothing: only in wild stretches.
std::string lineText(Draw& d, std::size_t length) {
    std::string line = d.text(length);
    if (!d.wild) {
        std::replace_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\x1A'; }, '.');
        if (!line.empty() && line.back() == '\n') line.back() = '.';
    }
    return line;
}

// A text line; `held` is what the record being filled holds before it, and after it.
std::string textLine(Draw& d, std::size_t& held) {
    std::size_t length = 0;
    switch (d.below(30)) {
        case 0: length = 32700 + d.below(136) - held; break;  // the longest text, and more
        case 1:
        case 2:
        case 3:
        case 4: length = d.below(6); break;
        case 5:
        case 6:
        case 7: length = 120 + d.below(16); break;
        case 8:
        case 9: length = 250 + d.below(12); break;
        default: length = d.below(400); break;
    }
    held = (held + length) % 128 + 1;
    std::string line = lineText(d, length);
    // NULs vanish on reading: none in a line that is to be of its length.
    if (length > 32000) std::replace(line.begin(), line.end(), '\0', 'n');
    return line + lineEnd(d);
}

std::string message(Draw& d, bool wildInput) {
    d.wild = wildInput && d.oneIn(3);
    std::string m = numberField(d) + wordField(d);
    for (int i = 0; i < 3; ++i) m += d.mutated(lineText(d, d.below(30))) + lineEnd(d);
    m += dateLine(d) + wordField(d);
    const std::size_t count = d.below(12);
    // The line count as it is written, or now and then one of the number field's forms.
    m += d.wild ? numberField(d) : std::to_string(count) + "\r\n";
    std::size_t held = 0;
    for (std::size_t i = 0; i < count; ++i) m += textLine(d, held);
    return m;
}

std::string messagesTxt(Draw& d) {
    std::string txt;
    // Now and then more than one block of MESSAGES.TXT.
    const std::size_t messages = d.oneIn(15) ? 150 + d.below(100) : 1 + d.below(6);
    const bool wild = d.oneIn(2);
    for (std::size_t i = 0; i < messages; ++i) txt += message(d, wild);
    if (d.oneIn(4)) txt += d.mutated("\x1A");
    return txt;
}

// ---- MESSAGES.DAT of replies -----------------------------------------------------------------

// Cut or blank-filled to `width`.
std::string fieldOf(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

std::string header(Draw& d, std::size_t& textRecords) {
    d.wild = d.oneIn(2);
    static const std::string numbers[] = {"5", "  5  ", "1,2", "1 2", "\r5", "5\n", "\x1A" "5", "\"5\"", "", "12345678"};
    static const std::string times[] = {"13:05", " 9:05", "00:15", "12:00", "23:59", "1a:00", "  :  ", "\t1:00", "12.5:",
                                        "&H1:0", "99:99", "-1:00", "\n9:05", "09\r05"};
    static const std::string names[] = {"ALL", "  SYSOP  ", "a,b", "\"quoted\"", "line\nend", "cr\rhere", "eof\x1A",
                                        "  ", "", "trailing lf\n", "lf then nul\n\0"s, "\0\0"s};
    static const std::string references[] = {"0", " 12 ", "\"1", " \"\"2", "\0\"3"s, "1,2", "12\n", ",", "\r"};
    static const std::string blocks[] = {"1", "2", "3", " 3", "2     ", "1e1", "&H3", "2.5", "3.5", "", "-1", "999999",
                                         "4", "0", "2 0"};
    std::string h = " ";
    h += fieldOf(d.mutated(d.pick(numbers)), 7);
    h += fieldOf(d.mutated("03-14-93"), 8);
    h += fieldOf(d.mutated(d.pick(times)), 5);
    for (int i = 0; i < 3; ++i) h += fieldOf(d.mutated(d.pick(names)), 25);
    h += std::string(12, ' ');
    h += fieldOf(d.mutated(d.pick(references)), 8);
    const std::string count = d.wild || d.oneIn(2) ? d.pick(blocks) : std::to_string(1 + d.below(4));
    h += fieldOf(count, 6);
    h += "\xE1\x05\x00\x01\x00 "s;
    const char* const digits = "0123456789";
    textRecords = count.find_first_not_of(digits) == std::string::npos && !count.empty() && count.size() < 3
                      ? static_cast<std::size_t>(std::stoi(count) > 0 ? std::stoi(count) - 1 : 0)
                      : d.below(3);
    return h;
}

std::string textRecord(Draw& d) {
    std::string r;
    while (r.size() < 128) {
        r += d.text(d.below(60));
        r += d.oneIn(4) ? "\r\n\xE3"s : "\xE3"s;
    }
    r.resize(128);
    if (d.oneIn(3)) std::fill(r.begin() + static_cast<std::ptrdiff_t>(d.below(128)), r.end(), d.oneIn(2) ? ' ' : '\0');
    return r;
}

std::string messagesDat(Draw& d) {
    std::string dat = fieldOf("Producer", 128);
    const std::size_t messages = d.below(6);
    for (std::size_t i = 0; i < messages; ++i) {
        std::size_t records = 0;
        dat += header(d, records);
        for (std::size_t r = 0; r < records; ++r) dat += textRecord(d);
    }
    if (d.oneIn(5)) dat.resize(dat.size() - d.below(128));
    return dat;
}

// ---- the comparison --------------------------------------------------------------------------

using Files = std::map<std::string, std::string>;

struct Outcome {
    int status = -1;
    Files files;
};

Outcome runIn(const fs::path& root, const char* program, const std::string& input, bool build) {
    fs::remove_all(root);
    fs::create_directories(root / "PKT");
    testing_support::writeBytes(root / "PKT" / (build ? "MESSAGES.TXT" : "MESSAGES.DAT"), input);
    Outcome o;
    o.status = testing_support::runProgram(program, {build ? "D" : "X", "PKT"}, root).status;
    for (const auto& e : fs::directory_iterator(root / "PKT")) {
        o.files[e.path().filename().string()] = testing_support::readBytes(e.path());
    }
    return o;
}

std::size_t runs() {
    const char* text = std::getenv("SHORTCUT_DRIFT_RUNS");
    return text != nullptr ? static_cast<std::size_t>(std::strtoul(text, nullptr, 10)) : 300;
}

// Runs every drawn input through both programs; stops at the first difference and shows it.
void compare(bool build, std::uint32_t seed) {
    testing_support::ScratchDir scratch;
    Draw d(seed);
    std::map<int, int> statuses;
    for (std::size_t i = 0; i < runs(); ++i) {
        const std::string input = build ? messagesTxt(d) : messagesDat(d);
        const Outcome quick = runIn(scratch / "shortcuts", SHORTCUTS_EXE, input, build);
        const Outcome general = runIn(scratch / "general", GENERAL_RULES_EXE, input, build);
        ++statuses[quick.status];
        const std::string what = "input " + std::to_string(i) + " of seed " + std::to_string(seed) + ": " +
                                 testing_support::escaped(std::string_view(input).substr(0, 2000));
        ASSERT_EQ(quick.status, general.status) << what;
        ASSERT_EQ(quick.files.size(), general.files.size()) << what;
        for (const auto& [name, bytes] : general.files) {
            ASSERT_TRUE(quick.files.contains(name)) << name << " only with the general rules; " << what;
            ASSERT_TRUE(converter_tests::sameBytes(quick.files.at(name), bytes)) << name << "; " << what;
        }
    }
    // The inputs reach more than one outcome, and many end well: inputs that always failed early
    // would compare little.
    for (const auto& [status, count] : statuses) std::cout << "status " << status << ": " << count << " inputs\n";
    EXPECT_GE(statuses.size(), 2u);
    EXPECT_GT(statuses[0], static_cast<int>(runs() / 4));
}

TEST(ShortcutDrift, BuildGivesTheGeneralRulesBytes) { compare(true, 20); }

TEST(ShortcutDrift, ExtractGivesTheGeneralRulesBytes) { compare(false, 21); }

}  // namespace
