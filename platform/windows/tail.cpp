// The command tail on Windows: the command line as the process received it, after the program
// name, with its blanks and quotes unchanged, as DOS hands a program its tail.
#include "platform/host.h"

#include "platform/windows/errors.h"

#include <string_view>

namespace platform {

std::string commandTail(int, char**) {
    const std::wstring_view line(::GetCommandLineW());
    // The program name ends, as the C runtime reads it, at the first blank or tab outside
    // double quotes; the quotes themselves are only toggles.
    std::size_t i = 0;
    bool quoted = false;
    for (; i < line.size(); ++i) {
        const wchar_t c = line[i];
        if (c == L'"') {
            quoted = !quoted;
        } else if (!quoted && (c == L' ' || c == L'\t')) {
            break;
        }
    }
    return windows::toBytes(line.substr(i));
}

}  // namespace platform
