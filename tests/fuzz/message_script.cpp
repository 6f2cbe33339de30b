/*
 * Two halves share one line format. The expansion turns a compact script into the full text,
 * carrying out the directive lines and copying the others, and stops at a fixed size. The mutation
 * works on the unexpanded script: it cuts it into lines, takes one random step on the list and
 * joins it again, or hands bytes to the caller's mutator. The helpers that write directives must
 * therefore stay in step with the parsing in the expansion. Random choices come from the caller's
 * generator, so the order of the draws is part of the result.
 */
#include "message_script.h"

#include <algorithm>
#include <array>
#include <vector>

namespace message_script {

namespace {

// Typed as char so that it compares equal to a script byte whether plain char is signed or not.
constexpr char directive = '\xFF';

// Reads decimal digits after optional blanks; `limit` caps the value.
std::size_t number(std::string_view& s, std::size_t limit) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // Text without digits reads as 0. The view is left at the first byte after the digits, where
    // expand() looks for the comma.
    std::size_t value = 0;
    while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        // Capping at each digit keeps the product from overflowing however many digits follow:
        // with a limit of 65536, "70000" goes 7, 70, 700, 7000 and then stops at 65536.
        value = std::min(limit, value * 10 + static_cast<std::size_t>(s.front() - '0'));
        s.remove_prefix(1);
    }
    return value;
}

// The script cut into lines, each with its LF (the last may have none).
std::vector<std::string> linesOf(std::string_view script) {
    std::vector<std::string> lines;
    while (!script.empty()) {
        // Without an LF, find() gives npos and the minimum picks the last byte, so the final piece
        // is taken whole. The size is never 0 here, which keeps the subtraction from wrapping.
        const std::size_t end = std::min(script.find('\n'), script.size() - 1);
        lines.emplace_back(script.substr(0, end + 1));
        script.remove_prefix(end + 1);
    }
    return lines;
}

template <typename T, std::size_t N>
const T& pick(const std::array<T, N>& choices, std::minstd_rand& random) {
    return choices[random() % N];
}

// Repeat and line counts: mostly small ones, now and then one near the 16-bit limits.
std::size_t count(std::minstd_rand& random) {
    // One draw in eight goes to the large set. The small set straddles 127 and 255, the large one
    // 16383 and 32767.
    constexpr std::array<std::size_t, 8> small = {1, 2, 3, 126, 127, 128, 255, 256};
    constexpr std::array<std::size_t, 8> large = {16383, 16384, 20000, 32765, 32766, 32767, 32768, 65535};
    return random() % 8 == 0 ? large[random() % large.size()] : small[random() % small.size()];
}
constexpr std::array<const char*, 16> numbers = {"0",     "1",      "-1",     "7",      "127",   "128",   "255",   "999",
                                                 "32766", "32767",  "32768",  "-32768", "-32769", "65535", "1e4",  "32767.5"};

// A text line that fills a record exactly with its terminator, or a short or empty one.
std::string textLine(std::minstd_rand& random) {
    switch (random() % 4) {
    case 0: return std::string(127, 'x') + "\r\n";
    case 1: return "\r\n";
    case 2: return std::string(random() % 200, 'y') + "\r\n";
    default: return "Some text of a message.\r\n";
    }
}

// Leaves out the line count when it is 1, which is what expand() assumes without a comma:
// repeat(5) gives R5, repeat(5, 3) gives R5,3.
std::string repeat(std::size_t times, std::size_t lines = 1) {
    std::string s = std::string(1, directive) + "R" + std::to_string(times);
    if (lines != 1) s += "," + std::to_string(lines);
    return s + "\n";
}

std::vector<std::string> message(std::minstd_rand& random) {
    // Half the messages have 0 to 3 text lines; the others take their count from count(), which
    // can also be that small.
    const std::size_t lineCount = random() % 2 == 0 ? random() % 4 : count(random);
    std::vector<std::string> m = {
        std::string(pick(numbers, random)) + "\r\n", "12\r\n", "ALL\r\n", "SYSOP\r\n", "Subject\r\n",
        "03-14-93 12:30 am\r\n", "0\r\n", std::to_string(lineCount) + "\r\n",
    };
    if (lineCount <= 3) {
        for (std::size_t i = 0; i < lineCount; ++i) m.push_back(textLine(random));
    } else {
        // One line is written and the directive supplies the rest, so the total matches the count
        // in the header: for 32767 lines, one line and R32766.
        m.push_back(textLine(random));
        m.push_back(repeat(lineCount - 1));
    }
    return m;
}

// `bytes` after libFuzzer's byte-level mutation, which may grow it a little.
std::string mutateBytesOf(std::string_view bytes, const ByteMutator& mutateBytes) {
    std::string s(bytes);
    // The mutator is never handed an empty buffer.
    if (s.empty()) s = "\r\n";
    const std::size_t size = s.size(), maxSize = s.size() + 64;
    // The string is grown first because the mutator writes in place and may use the room up to
    // maxSize; afterwards it is cut to the size returned.
    s.resize(maxSize);
    s.resize(std::min(maxSize, mutateBytes(reinterpret_cast<std::uint8_t*>(s.data()), size, maxSize)));
    return s;
}

}  // namespace

std::string expand(std::string_view script) {
    std::string out;
    std::vector<std::size_t> starts = {0};  // where each line of `out` begins; the last is the open one
    const auto append = [&](std::string_view bytes) {
        // Cutting to the room left keeps `out` from ever passing expansionLimit, so the
        // subtractions from that limit cannot wrap.
        bytes = bytes.substr(0, std::min(bytes.size(), expansionLimit - out.size()));
        const std::size_t base = out.size();
        out.append(bytes);
        for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
            starts.push_back(base + at + 1);
        }
    };
    while (!script.empty() && out.size() < expansionLimit) {
        const std::size_t end = std::min(script.find('\n'), script.size() - 1);
        std::string_view line = script.substr(0, end + 1);
        script.remove_prefix(end + 1);
        // A line that begins with 0xFF but has neither letter after it is ordinary text and is
        // copied with its LF.
        if (line.size() < 2 || line[0] != directive || (line[1] != 'R' && line[1] != 'B')) {
            append(line);
            continue;
        }
        const char what = line[1];
        line.remove_prefix(2);
        if (what == 'B') {
            if (line.empty()) continue;
            // The repeated byte is taken as it stands, even a digit or a blank, and the count
            // starts after it: B, 7, 12 means twelve sevens. An LF cannot be repeated this way,
            // since it ends the directive before any count.
            const char c = line.front();
            line.remove_prefix(1);
            const std::size_t times = number(line, expansionLimit);
            append(std::string(std::min(times, expansionLimit - out.size()), c));
            continue;
        }
        const std::size_t times = number(line, expansionLimit);
        std::size_t lines = 1;
        if (!line.empty() && line.front() == ',') {
            line.remove_prefix(1);
            // A count of 0 or one without digits becomes 1, so the copy below always holds
            // something.
            lines = std::max<std::size_t>(1, number(line, 1 << 16));
        }
        // The open line counts when it holds anything.
        const std::size_t last = starts.size() - (starts.back() == out.size() ? 1 : 0);
        // Nothing has been written yet, so there is no line to repeat.
        if (last == 0) continue;
        // After "a\nb\n" the starts are 0, 2 and 4; the open line is empty, so last is 2 and one
        // line back begins at 2. After "a\nb" the open line counts and the copy is "b" without an
        // LF, so repeats extend that same line. Asking for more lines than exist goes back to the
        // start.
        const std::size_t from = starts[last - std::min(lines, last)];
        // A separate string, because append() grows `out` and may move its storage. It is taken
        // once, so k repeats add k equal copies instead of doubling.
        const std::string copy = out.substr(from);
        for (std::size_t i = 0; i < times && out.size() < expansionLimit; ++i) append(copy);
    }
    return out;
}

std::string mutate(std::string_view script, std::minstd_rand& random, const ByteMutator& mutateBytes) {
    std::vector<std::string> lines = linesOf(script);
    // An extra of 0 gives the index of an existing line, 1 also allows the place after the last.
    // An empty script gives 0 either way, so steps that need a line check for that first.
    const auto at = [&](std::size_t extra) { return lines.empty() ? 0 : random() % (lines.size() + extra); };
    const auto joined = [&] {
        std::string s;
        for (const std::string& l : lines) s += l;
        return s;
    };
    switch (random() % 9) {
    case 0: {  // a message, mostly at the end
        const std::vector<std::string> m = message(random);
        const std::size_t where = random() % 2 == 0 ? lines.size() : at(1);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), m.begin(), m.end());
        break;
    }
    case 1: {  // a repeat after a line
        const std::size_t span = random() % 4 == 0 ? 1 + random() % 12 : 1;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(1)), repeat(count(random), span));
        break;
    }
    case 2: {  // a run of one byte, continued by the next line
        // No LF among the choices: it would cut the directive in two.
        constexpr std::array<char, 6> bytes = {'x', ' ', '\xE3', '\0', '\r', '\x1A'};
        std::string run = std::string(1, directive) + "B" + pick(bytes, random) + std::to_string(count(random)) + "\n";
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(1)), run);
        break;
    }
    case 3: {  // a number line, or a repeat count, near a limit
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            const bool digits = !l.empty() && (l[0] == '-' || (l[0] >= '0' && l[0] <= '9'));
            // Only the first byte is looked at, so a date line such as "03-14-93 12:30 am" is a
            // candidate too and may be replaced by a number.
            if (digits || (l.size() > 1 && l[0] == directive && l[1] == 'R')) candidates.push_back(i);
        }
        if (candidates.empty()) return mutateBytesOf(script, mutateBytes);
        std::string& l = lines[candidates[random() % candidates.size()]];
        // A repeat gets a new count and loses any line span it had.
        l = l[0] == directive ? repeat(count(random)) : std::string(pick(numbers, random)) + "\r\n";
        break;
    }
    case 4: {  // lines duplicated
        if (lines.empty()) break;
        const std::size_t from = at(0), count = std::min(lines.size() - from, 1 + random() % 16);
        // Copied out first, since a vector may not insert a range of its own elements.
        const std::vector<std::string> copy(lines.begin() + static_cast<std::ptrdiff_t>(from),
                                            lines.begin() + static_cast<std::ptrdiff_t>(from + count));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at(1)), copy.begin(), copy.end());
        break;
    }
    case 5: {  // lines deleted
        if (lines.empty()) break;
        const std::size_t from = at(0), count = std::min(lines.size() - from, 1 + random() % 8);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(from + count));
        break;
    }
    case 6: {  // one line, byte by byte
        if (lines.empty()) break;
        std::string& l = lines[at(0)];
        // The line may lose its LF or gain others; joining then merges it with the next or splits
        // it.
        l = mutateBytesOf(l, mutateBytes);
        break;
    }
    default:  // the whole script, byte by byte
        return mutateBytesOf(script, mutateBytes);
    }
    return joined();
}

}  // namespace message_script
