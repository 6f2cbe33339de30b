// hold_file FILE PROGRAM [ARGUMENT...]: opens FILE sharing nothing, as an antivirus, an indexer
// or a file server may hold a file, runs PROGRAM with the arguments (joined by blanks, as its
// command tail) while the file is held, then lets the file go. Ends with PROGRAM's exit status,
// or 120 when FILE cannot be held, 121 when PROGRAM cannot be started. Cross-built with MinGW
// and run under Wine by run-under-wine.sh, for windows_host_tests.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: hold_file FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 120;
    std::wstring line = L"\"" + std::wstring(argv[2]) + L"\"";
    for (int i = 3; i < argc; ++i) line += L" " + std::wstring(argv[i]);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
        ::CloseHandle(held);
        return 121;
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 122;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(held);
    return static_cast<int>(status);
}
