// Stand-ins for Info-ZIP's zip.exe and unzip.exe and for 7-Zip's 7z.exe, one program that acts
// by the name it is started under, for the command lines of the templates README.TXT gives. Each
// does what the Linux program of its family does (Debian's zip 3.0, unzip 6.0 and 7zz), as
// tests/install/archiver_standins.py checks on the same packets and command lines; the zip work
// itself is the tar stand-in's (stored entries):
//   zip -q -X -D -j ARCHIVE -@        the files named on the input, by full path, stored by name
//   unzip -Z -s ARCHIVE               zipinfo's listing: the size in column 4, the name from 9
//   unzip -o -P WORD ARCHIVE NAME -d FOLDER
//                                     unpacks NAME; an encrypted entry is "incorrect password",
//                                     status 82; without -P unzip would ask: 99 (refused)
//   7z a -tzip -bd -bso0 -bsp0 -y ARCHIVE @PATHS   as zip -j, the names read from PATHS
//   7z l -ba -pWORD ARCHIVE           bare lines: the size in column 4, the name from 6
//   7z e -y -bd -bso0 -bsp0 -pWORD -oFOLDER ARCHIVE NAME
//                                     as unzip, an encrypted entry "Wrong password", status 2
// Anything else ends with 2 and says so.
#include <algorithm>
#include <cctype>
#include <iostream>

#define main tarMain
#include "tar_standin.cpp"
#undef main

namespace {

int unexpected(const std::string& what) {
    std::fprintf(stderr, "archiver stand-in: unexpected arguments: %s\n", what.c_str());
    return 2;
}

// Packs the files named in PATHS (full paths, one a line) under their names alone.
int packPaths(const std::string& archive, const std::string& paths) {
    bool ok = false;
    const std::string text = readAll(paths, ok);
    std::string folder, names;
    for (size_t start = 0; ok && start < text.size();) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string path = text.substr(start, end - start);
        start = end + 1;
        if (path.empty()) continue;
        const size_t slash = path.find_last_of("\\/");
        folder = path.substr(0, slash);
        names += path.substr(slash + 1) + "\n";
    }
    const std::string list = archive + ".names";
    std::ofstream(list, std::ios::binary) << names;
    Options o;
    o.zipFormat = true;
    o.archive = archive;
    o.folder = folder;
    o.list = list;
    const int status = create(o);
    DeleteFileA(list.c_str());
    return status;
}

// The entry NAME of ARCHIVE, encrypted or not: 1 encrypted, 0 not, -1 none or no archive.
int encrypted(const std::string& archive, const std::string& name) {
    bool ok = false, damaged = false;
    const std::string bytes = readAll(archive, ok);
    if (!ok) return -1;
    for (const Entry& e : entries(bytes, damaged)) {
        if (e.name == name) return (e.flags & 1) ? 1 : 0;
    }
    return -1;
}

int unpack(const std::string& archive, const std::string& folder, const std::string& name) {
    Options o;
    o.firstOnly = true;
    o.archive = archive;
    o.folder = folder;
    o.names = {name};
    o.passphrase = "none";
    o.havePassphrase = true;
    return extract(o);
}

// Prints ARCHIVE's entries through `line` (size, name, unix mode); false when damaged.
template <typename Line> bool listing(const std::string& archive, Line line) {
    bool ok = false, damaged = false;
    const std::string bytes = readAll(archive, ok);
    if (!ok || bytes.empty()) return false;
    const std::vector<Entry> found = entries(bytes, damaged);
    if (damaged) return false;
    for (const Entry& e : found) line(e, unixMode(bytes, e.name));
    return true;
}

int unzip(const std::vector<std::string>& a) {
    if (a.size() == 3 && a[0] == "-Z" && a[1] == "-s") {
        std::printf("Archive:  %s\n", a[2].c_str());
        const bool whole = listing(a[2], [](const Entry& e, uint32_t mode) {
            const char kind = (mode & 0170000) == 0120000 ? 'l' : '-';
            std::printf("%crw-r--r--  3.0 unx %8u bx stor 80-Jan-01 00:00 %s\n", kind, e.unpacked, e.name.c_str());
        });
        if (!whole) {
            std::fprintf(stderr, "  End-of-central-directory signature not found.\n");
            return 9;
        }
        return 0;
    }
    if (a.size() == 7 && a[0] == "-o" && a[1] == "-P" && a[5] == "-d") {
        const int locked = encrypted(a[3], a[4]);
        if (locked == 1) {
            std::fprintf(stderr, "   skipping: %s               incorrect password\n", a[4].c_str());
            return 82;
        }
        return unpack(a[3], a[6], a[4]) == 0 ? 0 : 2;
    }
    if (a.size() == 5 && a[0] == "-o" && a[3] == "-d" && encrypted(a[1], a[2]) == 1) {
        return refuse(99, "unzip would ask for the password of an encrypted entry");
    }
    return unexpected("unzip");
}

int sevenZip(const std::vector<std::string>& a) {
    auto has = [&](const char* s) { return std::find(a.begin(), a.end(), std::string(s)) != a.end(); };
    auto starting = [&](const std::string& s) {
        for (const std::string& v : a) if (v.rfind(s, 0) == 0 && v.size() > s.size()) return v.substr(s.size());
        return std::string();
    };
    std::vector<std::string> plain;
    for (size_t i = 1; i < a.size(); ++i) if (a[i][0] != '-' && a[i][0] != '@') plain.push_back(a[i]);
    if (a.empty()) return unexpected("7z");
    if (a[0] == "a" && has("-tzip") && has("-y") && plain.size() == 1 && !starting("@").empty()) {
        return packPaths(plain[0], starting("@"));
    }
    const bool password = !starting("-p").empty();
    if (a[0] == "l" && has("-ba") && plain.size() == 1) {
        const bool whole = listing(plain[0], [](const Entry& e, uint32_t) {
            std::printf("1980-01-01 00:00:00 ..... %12u %12u  %s\n", e.unpacked, e.size, e.name.c_str());
        });
        if (!whole) {
            std::fprintf(stderr, "ERROR: %s : %s\nOpen ERROR: Cannot open the file as [zip] archive\n", plain[0].c_str(), plain[0].c_str());
            return 2;
        }
        return 0;
    }
    if (a[0] == "e" && has("-y") && plain.size() == 2 && !starting("-o").empty()) {
        const int locked = encrypted(plain[0], plain[1]);
        if (locked == 1 && !password) return refuse(99, "7z would ask for the password of an encrypted entry");
        if (locked == 1) {
            std::fprintf(stderr, "ERROR: Wrong password : %s\n", plain[1].c_str());
            // 7-Zip leaves the file it had begun, empty.
            std::ofstream(starting("-o") + "\\" + plain[1], std::ios::binary);
            return 2;
        }
        return unpack(plain[0], starting("-o"), plain[1]) == 0 ? 0 : 2;
    }
    return unexpected("7z");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string self = argv[0];
    self = self.substr(self.find_last_of("\\/") + 1);
    for (char& c : self) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (self.size() > 4 && self.compare(self.size() - 4, 4, ".EXE") == 0) self.resize(self.size() - 4);
    if (self == "ZIP") {
        if (args.size() == 6 && args[0] == "-q" && args[1] == "-X" && args[2] == "-D" && args[3] == "-j" && args[5] == "-@") {
            // The names come on the input: copy it into a file of the stand-in's own.
            std::string names((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
            const std::string list = args[4] + ".input";
            std::ofstream(list, std::ios::binary) << names;
            const int status = packPaths(args[4], list);
            DeleteFileA(list.c_str());
            return status;
        }
        return unexpected("zip");
    }
    if (self == "UNZIP") return unzip(args);
    if (self == "7Z") return sevenZip(args);
    return unexpected(self);
}
