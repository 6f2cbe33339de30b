// Prints the version resource of a Windows executable as Windows itself reads it (the calls
// behind Explorer's Properties), one NAME=value line each:
//   FileVersion=<a.b.c.d from the fixed part>, ProductVersion=<a.b.c.d>, then the strings
//   CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
//   OriginalFilename, ProductName, ProductVersion of the first translation, as String.<name>.
// Cross-built by tests/install/check.sh and run under Wine; exits 1 when there is no resource.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

void printNumber(const char* name, DWORD high, DWORD low) {
    std::printf("%s=%lu.%lu.%lu.%lu\n", name, static_cast<unsigned long>(HIWORD(high)),
                static_cast<unsigned long>(LOWORD(high)), static_cast<unsigned long>(HIWORD(low)),
                static_cast<unsigned long>(LOWORD(low)));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: file_version PROGRAM.EXE\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
    if (size == 0) {
        std::fprintf(stderr, "no version resource (error %lu)\n", GetLastError());
        return 1;
    }
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(argv[1], 0, size, block.data())) {
        std::fprintf(stderr, "GetFileVersionInfoW failed (error %lu)\n", GetLastError());
        return 1;
    }

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != VS_FFI_SIGNATURE) {
        std::fprintf(stderr, "no fixed version information\n");
        return 1;
    }
    printNumber("FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    printNumber("ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof(Translation)) {
        std::fprintf(stderr, "no translation table\n");
        return 1;
    }
    const wchar_t* names[] = {L"CompanyName",    L"FileDescription", L"FileVersion",
                              L"InternalName",   L"LegalCopyright",  L"OriginalFilename",
                              L"ProductName",    L"ProductVersion"};
    for (const wchar_t* name : names) {
        wchar_t query[96];
        std::swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%04x%04x\\%ls",
                      translations[0].language, translations[0].codePage, name);
        wchar_t* value = nullptr;
        if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) &&
            length > 0) {
            std::printf("String.%ls=%ls\n", name, value);
        } else {
            std::printf("String.%ls=\n", name);
        }
    }
    return 0;
}
