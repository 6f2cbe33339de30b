#include "converter/reply_neutraliser.h"

#include "converter/shortcuts.h"

#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brindlex {

namespace {

void trimBlanks(std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, first);
}

// Drops a closing LF, NULs disregarded; true when something was dropped.
bool dropClosingLf(std::string& s) {
    std::size_t end = s.size();
    while (end > 0 && s[end - 1] == '\0') --end;
    if (end == 0 || s[end - 1] != '\n') return false;
    while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\0')) --end;
    s.erase(end);
    return true;
}

// Drops the double quotes that would open the reference's word field, with the NULs and blanks
// before them: NULs vanish on reading and blanks are skipped, so a quote behind them leads the
// field all the same. True when something was dropped.
bool dropLeadingQuotes(std::string& s) {
    const std::size_t lead = s.find_first_not_of(std::string_view("\0 ", 2));
    if (lead == std::string::npos || s[lead] != '"') return false;
    s.erase(0, s.find_first_not_of('"', lead));
    return true;
}

#if defined(__SSE2__)
// Where the processor compares 16 bytes at once (SSE2), a look for some bytes in a piece of 16
// bytes or more is one pass over blocks of 16, the last ending with the piece: whether `hits` (a
// block's bytes, compared with those looked for: one mask) says so of any block.
template <typename Hits>
bool anyBlockHits(std::string_view piece, Hits hits) {
    const auto at = [&](std::size_t offset) {
        return _mm_movemask_epi8(hits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(piece.data() + offset)))) != 0;
    };
    for (std::size_t offset = 0; offset + 16 < piece.size(); offset += 16) {
        if (at(offset)) return true;
    }
    return at(piece.size() - 16);
}

__m128i equalTo(__m128i block, char c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(c)); }
#endif

// True when the text line holds neither a CR nor a 0x1A: in blocks of 16 where the line has one;
// otherwise two memchr searches over a line in the cache cost less than any one pass that looks
// at each byte.
bool lacksCrAndEof(std::string_view line) {
#if defined(__SSE2__)
    if (line.size() >= 16) {
        return !anyBlockHits(line, [](__m128i b) { return _mm_or_si128(equalTo(b, '\r'), equalTo(b, '\x1A')); });
    }
#endif
    return std::memchr(line.data(), '\r', line.size()) == nullptr &&
           std::memchr(line.data(), '\x1A', line.size()) == nullptr;
}

// True when the line's last byte, NULs disregarded, is an LF.
bool endsInLf(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == '\0') --end;
    return end > 0 && line[end - 1] == '\n';
}

// True when the byte changes a header field of that kind beyond the trimming of its blanks.
bool changesField(char c, LineKind kind) {
    switch (c) {
    case '\r':
    case '\x1A':
    case '\n': return true;
    case ',': return kind == LineKind::conference || kind == LineKind::reference;
    case '"': return kind == LineKind::reference;
    default: return false;
    }
}

// True when a byte of the header field changes it beyond the trimming of its blanks: the bytes of
// changesField, in blocks of 16 where the field has one.
bool changedBeyondTrimming(std::string_view field, LineKind kind) {
#if defined(__SSE2__)
    if (field.size() >= 16) {
        const bool comma = changesField(',', kind);
        const bool quote = changesField('"', kind);
        return anyBlockHits(field, [&](__m128i b) {
            __m128i hit = _mm_or_si128(_mm_or_si128(equalTo(b, '\r'), equalTo(b, '\x1A')), equalTo(b, '\n'));
            if (comma) hit = _mm_or_si128(hit, equalTo(b, ','));
            if (quote) hit = _mm_or_si128(hit, equalTo(b, '"'));
            return hit;
        });
    }
#endif
    for (char c : field) {
        if (changesField(c, kind)) return true;
    }
    return false;
}

// The header field trimmed of its blanks, when that is all it needs; nullopt otherwise.
std::optional<std::string_view> merelyTrimmed(std::string_view field, LineKind kind) {
    if (changedBeyondTrimming(field, kind)) return std::nullopt;
    const std::size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return field.substr(0, 0);
    const std::string_view trimmed = field.substr(first, field.find_last_not_of(' ') + 1 - first);
    // The conference field loses its inner blanks too.
    if (kind == LineKind::conference && trimmed.find(' ') != std::string_view::npos) return std::nullopt;
    return trimmed;
}

// Shortcut of the neutraliser's rule (the loop of neutralisedLine), for the line that needs no
// change but the trimming of a header field: a text line without CR, 0x1A or a closing LF goes out
// as it is, and a header field with none of the bytes that change it, its blanks trimmed.
// Any other line is left to the general rule: nullopt.
std::optional<std::string_view> usualUnchangedLine(std::string_view line, LineKind kind) {
    if (kind == LineKind::text) {
        if (lacksCrAndEof(line) && !endsInLf(line)) return line;
        return std::nullopt;
    }
    return merelyTrimmed(line, kind);
}

}  // namespace

std::string neutralisedLine(std::string_view line, LineKind kind) {
    std::string storage;
    const std::string_view out = neutralisedLine(line, kind, storage);
    return out.data() == storage.data() ? std::move(storage) : std::string(out);
}

std::string_view neutralisedLine(std::string_view line, LineKind kind, std::string& storage) {
    if constexpr (shortcutsOn) {
        if (const auto unchanged = usualUnchangedLine(line, kind)) return *unchanged;
    }
    std::string& out = storage;
    out.clear();
    for (char c : line) {
        if (c == '\r' || c == '\x1A') c = ' ';
        if (kind == LineKind::conference && (c == ' ' || c == ',')) continue;
        if (kind == LineKind::reference && c == ',') continue;
        out += c;
    }
    const bool trim = kind != LineKind::text;
    for (bool changed = true; changed;) {
        changed = false;
        if (trim) trimBlanks(out);
        if (kind == LineKind::reference && dropLeadingQuotes(out)) changed = true;
        if (dropClosingLf(out)) changed = true;
    }
    return out;
}

}  // namespace brindlex
