#include "converter/field_reader.h"

#include "converter/failure.h"
#include "converter/number_value.h"

namespace brindlex {

namespace {

constexpr int cr = '\r';
constexpr int lf = '\n';

void skipBlanks(ByteReader& in) {
    while (in.peek() == ' ') in.advance();
}

void requireField(ByteReader& in) {
    if (in.atEnd()) fail(statusInputPastEnd);
}

void append(std::string& text, int c) {
    if (text.size() >= maxTextLength) fail(statusIllegalFunctionCall);
    text += static_cast<char>(c);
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

}  // namespace

std::string readNumberText(ByteReader& in) {
    skipBlanks(in);
    requireField(in);
    std::string text;
    bool afterLf = false;
    for (int c = in.peek(); c != ByteReader::endOfFile; c = in.peek()) {
        if (c == ' ') {
            in.advance();
            takeFieldEnd(in);
            break;
        }
        if (c == ',') {
            in.advance();
            break;
        }
        if (c == cr) {
            if (crEndsField(in, afterLf)) break;
            continue;
        }
        append(text, c);
        afterLf = (c == lf);
        in.advance();
    }
    return text;
}

std::int16_t readNumberField(ByteReader& in) { return roundToInt16(numberValue(readNumberText(in))); }

std::string readWordField(ByteReader& in) {
    skipBlanks(in);
    requireField(in);
    std::string value;
    if (in.peek() == '"') {
        in.advance();
        for (int c = in.peek(); c != ByteReader::endOfFile; c = in.peek()) {
            in.advance();
            if (c == '"') {
                takeFieldEnd(in);
                break;
            }
            append(value, c);
        }
        return value;
    }
    std::size_t taken = 0;
    bool afterLf = false;
    for (int c = in.peek(); c != ByteReader::endOfFile; c = in.peek()) {
        if (c == ',') {
            in.advance();
            break;
        }
        if (c == cr) {
            if (crEndsField(in, afterLf)) break;
            continue;
        }
        if (++taken > maxTextLength) fail(statusIllegalFunctionCall);
        in.advance();
        afterLf = (c == lf);
        if (c != lf) value += static_cast<char>(c);
    }
    std::size_t first = 0;
    while (first < value.size() && (value[first] == ' ' || value[first] == '\t')) ++first;
    std::size_t last = value.size();
    while (last > first && value[last - 1] == ' ') --last;
    return value.substr(first, last - first);
}

std::string readLineField(ByteReader& in) {
    std::string line;
    readLineField(in, line);
    return line;
}

void readLineField(ByteReader& in, std::string& line) {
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
