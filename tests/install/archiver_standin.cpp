// Stand-in for Info-ZIP's ZIP.EXE and UNZIP.EXE, so that QWKNODE1.BAT can run under Wine in the
// package check. The program acts by the name it is started under, for the calls the batch file
// makes:
//   ZIP -q -j ARCHIVE FILE...   writes ARCHIVE as a list of the files' names, one per CR LF line
//                               (wildcards expanded as Info-ZIP does on Windows). Ends with 1 when
//                               ARCHIVE exists already: the real ZIP would add to it, and the old
//                               packet's files would stay in the new one.
//   UNZIP -C -n -qq ARCHIVE MEMBER -d FOLDER
//                               unpacks the first entry of ARCHIVE (a zip file of stored entries)
//                               whose name is MEMBER without regard to case, under its own name,
//                               unless that exists (-n). Ends with 11 when no entry matches, 9
//                               when ARCHIVE is not such a zip file.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string folderOf(const std::string& path) {
    const auto cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

int zip(const std::vector<std::string>& args) {
    if (args.size() < 4 || args[0] != "-q" || args[1] != "-j") {
        std::fprintf(stderr, "zip stand-in: unexpected arguments\n");
        return 16;
    }
    const std::string& archive = args[2];
    if (exists(archive)) {
        std::fprintf(stderr, "zip stand-in: %s exists; ZIP would add to it\n", archive.c_str());
        return 1;
    }
    std::string listing;
    for (size_t i = 3; i < args.size(); ++i) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(args[i].c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "zip stand-in: name not matched: %s\n", args[i].c_str());
            continue;
        }
        do {
            listing += std::string(found.cFileName) + "\r\n";
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::ofstream(archive, std::ios::binary) << listing;
    return 0;
}

uint32_t little(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

int unzip(const std::vector<std::string>& args) {
    if (args.size() != 7 || args[0] != "-C" || args[1] != "-n" || args[2] != "-qq" || args[5] != "-d") {
        std::fprintf(stderr, "unzip stand-in: unexpected arguments\n");
        return 10;
    }
    std::ifstream in(args[3], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    bool any = false;
    // Local file headers of stored entries: signature, sizes at 18 and 22, name length at 26,
    // extra length at 28, method at 8 (0: stored).
    while (at + 30 <= bytes.size() && little(bytes, at, 4) == 0x04034b50) {
        any = true;
        const uint32_t method = little(bytes, at + 8, 2);
        const uint32_t size = little(bytes, at + 18, 4);
        const uint32_t nameLength = little(bytes, at + 26, 2);
        const uint32_t extraLength = little(bytes, at + 28, 2);
        const size_t data = at + 30 + nameLength + extraLength;
        if (method != 0 || data + size > bytes.size()) {
            std::fprintf(stderr, "unzip stand-in: only stored entries are read\n");
            return 9;
        }
        const std::string name = bytes.substr(at + 30, nameLength);
        if (lstrcmpiA(name.c_str(), args[4].c_str()) == 0) {
            const std::string target = args[6] + "\\" + name;
            if (!exists(target)) {
                std::ofstream(target, std::ios::binary) << bytes.substr(data, size);
            }
            return 0;
        }
        at = data + size;
    }
    if (!any) {
        std::fprintf(stderr, "unzip stand-in: %s is not a zip file\n", args[3].c_str());
        return 9;
    }
    std::fprintf(stderr, "caution: filename not matched:  %s\n", args[4].c_str());
    return 11;
}

}  // namespace

int main(int argc, char** argv) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string name = std::string(self).substr(folderOf(self).size());
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (lstrcmpiA(name.c_str(), "ZIP.EXE") == 0) return zip(args);
    if (lstrcmpiA(name.c_str(), "UNZIP.EXE") == 0) return unzip(args);
    std::fprintf(stderr, "archiver stand-in: started as %s, not ZIP.EXE or UNZIP.EXE\n", name.c_str());
    return 2;
}
