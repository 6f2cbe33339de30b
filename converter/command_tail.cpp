/*
 * Turns the raw command tail into a mode and a folder prefix. parseTail looks only at what
 * normaliseTail returns, so its tests need no lower case and no leading blanks.
 */
#include "converter/command_tail.h"

#include "platform/ascii.h"

namespace brindlex {

std::string normaliseTail(std::string_view tail) {
    std::size_t start = 0;
    while (start < tail.size() && tail[start] == ' ') ++start;
    std::string out;
    for (std::size_t i = start; i < tail.size(); ++i) {
        const char c = tail[i];
        if (c == '\r' || c == '\0') break;
        out += platform::asciiUpper(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

CommandLine parseTail(std::string_view tail) {
    const std::string normal = normaliseTail(tail);
    CommandLine line;
    line.mode = (!normal.empty() && normal.front() == 'D') ? Mode::build : Mode::extract;
    std::string_view folder = normal;
    if (!folder.empty()) folder.remove_prefix(1);
    while (!folder.empty() && folder.front() == ' ') folder.remove_prefix(1);
    // Without a blank, find gives npos and substr keeps the whole rest. " d c:\qwk x" is
    // normalised to "D C:\QWK X" and gives build with "C:\QWK\".
    folder = folder.substr(0, folder.find(' '));
    line.packetDirectory = std::string(folder) + '\\';
    return line;
}

}  // namespace brindlex
