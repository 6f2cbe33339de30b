/*
 * Builds GoogleTest case names, which may hold just letters, digits and underscores, out of
 * arbitrary text. caseName copies letters and digits and spells other bytes through wordFor or in
 * hex; wordsName first capitalises and joins words, then passes the result through caseName.
 */
#include "support/case_name.h"

#include <cstring>

namespace testing_support {

namespace {

// Null means that there is no word, and caseName then writes the byte in hex.
const char* wordFor(char c) {
    switch (c) {
        case ' ': return "Blank";
        case '\t': return "Tab";
        case '\n': return "Lf";
        case '\r': return "Cr";
        case '*': return "Star";
        case '?': return "Q";
        case '.': return "Dot";
        case ',': return "Comma";
        case ':': return "Colon";
        case ';': return "Semicolon";
        case '\\': return "Bs";
        case '/': return "Slash";
        case '"': return "Quote";
        case '\'': return "Apos";
        case '<': return "Lt";
        case '>': return "Gt";
        case '|': return "Bar";
        case '+': return "Plus";
        case '-': return "Minus";
        case '&': return "Amp";
        case '=': return "Eq";
        case '#': return "Hash";
        case '$': return "Dollar";
        case '%': return "Percent";
        case '_': return "_";
        default: return nullptr;
    }
}

}  // namespace

std::string caseName(std::string_view text) {
    // GoogleTest does not accept an empty name.
    if (text.empty()) return "Empty";
    std::string name;
    for (const char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            name += c;
        } else if (const char* word = wordFor(c)) {
            name += word;
        } else {
            static const char hex[] = "0123456789ABCDEF";
            // char may be signed, and a negative value would index outside hex. Byte 0x7F gives
            // x7F.
            const auto byte = static_cast<unsigned char>(c);
            name += 'x';
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        }
    }
    return name;
}

std::string caseName(std::initializer_list<std::string_view> parts) {
    std::string name;
    for (const std::string_view part : parts) {
        // An empty part yields Empty, so name is empty only before the first part.
        if (!name.empty()) name += '_';
        name += caseName(part);
    }
    return name;
}

std::string wordsName(std::string_view words) {
    std::string name;
    bool wordStarts = true;
    for (const char c : words) {
        // Dropped, but the next character is capitalised: read-only becomes ReadOnly.
        if (c == ' ' || c == '-') {
            wordStarts = true;
            continue;
        }
        name += wordStarts && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        wordStarts = false;
    }
    return caseName(name);
}

std::string errnoName(int error) {
    // Null for a number glibc does not know; 9999 then gives errno9999.
    const char* name = strerrorname_np(error);
    return name != nullptr ? name : "errno" + std::to_string(error);
}

}  // namespace testing_support
