#include "converter/field_reader.h"

#include "converter/failure.h"
#include "converter/number_value.h"

namespace brindlex {

namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';

void skipBlanks(ByteReader& in) {
    while (in.peek() == ' ') in.advance();
}

void requireField(ByteReader& in) {
    if (in.atEnd()) fail(statusInputPastEnd);
}

// Takes a CR that ends a field, and the LF behind it.
void takeLineEnd(ByteReader& in) {
    in.advance();
    if (in.peek() == lf) in.advance();
}

// After a blank or a closing quote: blanks, then a comma or a line end, are the field's too.
void takeFieldEnd(ByteReader& in) {
    skipBlanks(in);
    const int c = in.peek();
    if (c == ',') {
        in.advance();
    } else if (c == cr) {
        takeLineEnd(in);
    }
}

// A CR met inside a number or word field: it ends the field (taken with its LF), unless it
// directly follows an LF of the field, when it is dropped.
bool crEndsField(ByteReader& in, bool& afterLf) {
    if (!afterLf) {
        takeLineEnd(in);
        return true;
    }
    in.advance();
    afterLf = false;
    return false;
}

// The length of the longest start of `run` that holds no byte that `stops` takes.
template <typename Stops>
std::size_t plainLength(std::string_view run, Stops stops) {
    std::size_t n = 0;
    while (n < run.size() && !stops(run[n])) ++n;
    return n;
}

}  // namespace

std::string readNumberText(ByteReader& in) {
    std::string text;
    readNumberText(in, text);
    return text;
}

void readNumberText(ByteReader& in, std::string& text) {
    skipBlanks(in);
    requireField(in);
    text.clear();
    bool afterLf = false;
    for (std::string_view run = in.run(); !run.empty(); run = in.run()) {
        const std::size_t n = plainLength(run, [](char c) { return c == ' ' || c == ',' || c == cr; });
        if (text.size() + n > maxTextLength) fail(statusIllegalFunctionCall);
        text.append(run.data(), n);
        in.advance(n);
        if (n > 0) afterLf = run[n - 1] == lf;
        if (n == run.size()) continue;
        if (run[n] == ' ') {
            in.advance();
            takeFieldEnd(in);
            return;
        }
        if (run[n] == ',') {
            in.advance();
            return;
        }
        if (crEndsField(in, afterLf)) return;
    }
}

namespace {

// Shortcut of the number field (readNumberText, then the number value rule and the rounding),
// for the usual field: digits right up to a comma, or to a CR whose next byte (an LF to take with
// it, or not) lies in the run too. Its text is taken where it lies, and up to four digits, whose
// value always fits, the value is the digits' own. Any other field is left to the general rule:
// false, nothing taken.
bool usualNumberField(ByteReader& in, std::int16_t& value) {
    const std::string_view run = in.run();
    const std::size_t n = plainLength(run, [](char c) { return !isDigit(c); });
    if (n == 0 || n + 1 >= run.size() || n > maxTextLength || (run[n] != ',' && run[n] != cr)) return false;
    in.advance(n + (run[n] == cr && run[n + 1] == lf ? 2 : 1));
    if (n <= 4) {
        value = 0;
        for (const char c : run.substr(0, n)) value = static_cast<std::int16_t>(value * 10 + (c - '0'));
    } else {
        value = roundToInt16(numberValue(run.substr(0, n)));
    }
    return true;
}

}  // namespace

std::int16_t readNumberField(ByteReader& in) {
    if constexpr (shortcutsOn) {
        std::int16_t value = 0;
        if (usualNumberField(in, value)) return value;
    }
    return roundToInt16(numberValue(readNumberText(in)));
}

std::string readWordField(ByteReader& in) {
    std::string spill;
    return std::string(readWordView(in, spill));
}

namespace {

// Shortcut of the word field (generalWordField), for the usual field: no quote, blank or tab at its
// start, no LF in it, right up to a comma or to a CR whose next byte lies in the run too. Its
// value is the run up to there less its trailing blanks. Any other field is left to the general
// rule: false, nothing taken.
bool usualWordView(ByteReader& in, std::string_view& value) {
    const std::string_view run = in.run();
    std::size_t n = plainLength(run, [](char c) { return c == ',' || c == cr || c == lf; });
    if (n + 1 >= run.size() || n > maxTextLength || run[n] == lf || run[0] == ' ' || run[0] == '\t' || run[0] == '"') {
        return false;
    }
    in.advance(n + (run[n] == cr && run[n + 1] == lf ? 2 : 1));
    while (n > 0 && run[n - 1] == ' ') --n;
    value = run.substr(0, n);
    return true;
}

}  // namespace

std::string_view readWordView(ByteReader& in, std::string& spill) {
    if constexpr (shortcutsOn) {
        std::string_view value;
        if (usualWordView(in, value)) return value;
    }
    generalWordField(in, spill);
    return spill;
}

void generalWordField(ByteReader& in, std::string& value) {
    skipBlanks(in);
    requireField(in);
    value.clear();
    if (in.peek() == '"') {
        in.advance();
        for (std::string_view run = in.run(); !run.empty(); run = in.run()) {
            const std::size_t n = plainLength(run, [](char c) { return c == '"'; });
            if (value.size() + n > maxTextLength) fail(statusIllegalFunctionCall);
            value.append(run.data(), n);
            in.advance(n);
            if (n < run.size()) {
                in.advance();
                takeFieldEnd(in);
                return;
            }
        }
        return;
    }
    std::size_t taken = 0;  // every byte of the field but the CRs dropped, its LFs included
    bool afterLf = false;
    for (std::string_view run = in.run(); !run.empty(); run = in.run()) {
        const std::size_t n = plainLength(run, [](char c) { return c == ',' || c == cr; });
        taken += n;
        if (taken > maxTextLength) fail(statusIllegalFunctionCall);
        std::string_view part = run.substr(0, n);
        for (std::size_t at = part.find(lf); at != std::string_view::npos; at = part.find(lf)) {
            value.append(part.substr(0, at));
            part.remove_prefix(at + 1);
        }
        value.append(part);
        in.advance(n);
        if (n > 0) afterLf = run[n - 1] == lf;
        if (n == run.size()) continue;
        if (run[n] == ',') {
            in.advance();
            break;
        }
        if (crEndsField(in, afterLf)) break;
    }
    std::size_t first = 0;
    while (first < value.size() && (value[first] == ' ' || value[first] == '\t')) ++first;
    std::size_t last = value.size();
    while (last > first && value[last - 1] == ' ') --last;
    value.erase(last);
    value.erase(0, first);
}

std::string readLineField(ByteReader& in) {
    std::string spill;
    return std::string(readLineView(in, spill));
}

void generalLineField(ByteReader& in, std::string& line) {
    requireField(in);
    line.clear();
    bool afterLf = false;  // the last byte taken was an LF: a CR behind it ends nothing
    for (std::string_view run = in.run(); !run.empty(); run = in.run()) {
        for (std::size_t at = run.find('\r'); at != std::string_view::npos; at = run.find('\r', at + 1)) {
            if (at == 0 ? afterLf : run[at - 1] == '\n') continue;
            if (line.size() + at > maxTextLength) fail(statusIllegalFunctionCall);
            line.append(run.substr(0, at));
            in.advance(at);
            takeLineEnd(in);
            return;
        }
        if (line.size() + run.size() > maxTextLength) fail(statusIllegalFunctionCall);
        line.append(run);
        afterLf = run.back() == '\n';
        in.advance(run.size());
    }
}

}  // namespace brindlex
