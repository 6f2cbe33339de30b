// hold_file [-release-once SIGNAL] FILE PROGRAM [ARGUMENT...]: opens FILE sharing nothing, as an
// antivirus, an indexer or a file server may hold a file, and runs PROGRAM with the arguments
// (joined by blanks, as its command tail) while the file is held. With -release-once, the file
// is let go 50 ms after the file SIGNAL appears (what PROGRAM makes just before it comes to
// FILE), so that PROGRAM meets FILE in use for a moment; otherwise it is held until PROGRAM
// ends. Ends with PROGRAM's exit status, or 120 when FILE cannot be held, 121 when PROGRAM cannot
// be started. Cross-built with MinGW and run under Wine by run-under-wine.sh, for
// windows_host_tests.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const wchar_t* signal = nullptr;
    if (argc > 2 && std::wstring(argv[1]) == L"-release-once") {
        signal = argv[2];
        first = 3;
    }
    if (argc < first + 2) {
        std::fputs("usage: hold_file [-release-once SIGNAL] FILE PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    HANDLE held = ::CreateFileW(argv[first], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 120;
    std::wstring line = L"\"" + std::wstring(argv[first + 1]) + L"\"";
    for (int i = first + 2; i < argc; ++i) line += L" " + std::wstring(argv[i]);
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
    if (signal != nullptr) {
        while (::WaitForSingleObject(child.hProcess, 5) == WAIT_TIMEOUT) {
            if (::GetFileAttributesW(signal) != INVALID_FILE_ATTRIBUTES) {
                ::Sleep(50);
                break;
            }
        }
        ::CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }
    ::WaitForSingleObject(child.hProcess, INFINITE);
    DWORD status = 122;
    ::GetExitCodeProcess(child.hProcess, &status);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    return static_cast<int>(status);
}
