// Stand-in for the tar.exe of Windows 10 and later (bsdtar, from libarchive), so that QWKNODE.BAT
// can run under Wine in the package check. It does what bsdtar was seen to do (Debian's bsdtar
// 3.6, the same program) for the command lines the batch file gives it, and fails where bsdtar
// fails:
//   tar -c --format zip -f ARCHIVE -C FOLDER -T LIST
//       writes ARCHIVE, a zip file of stored entries, of the files named in LIST (one name a line,
//       CR LF or LF, blank lines skipped), each opened in FOLDER and stored under the name as
//       LIST gives it (Windows opens it whatever the case of its name). A name that cannot be
//       read is reported, the others are stored, and the status is 1.
//   tar -t [-v] -f ARCHIVE
//       prints the name of each entry, one a line; with -v as ls -l does (mode, links, owner,
//       group, size, date, name), the size being the one the entry's header gives. An empty file is an empty archive; anything
//       else that is not a zip file, or a zip file cut short, ends with 1.
//   tar -x -q --passphrase WORD -f ARCHIVE -C FOLDER NAME
//       unpacks the first entry whose name is NAME, or begins with NAME/ (bsdtar's patterns are
//       anchored and match a folder's contents; they are exact about case), into FOLDER: a file,
//       a folder (a name ending in /) or a symbolic link (an entry made on Unix with the mode of
//       a link, as zip -y stores one). A leading / is dropped and a name holding a .. part is
//       refused, as bsdtar does without -P. An encrypted entry fails ("Incorrect passphrase"),
//       and so does one whose bytes do not match its CRC, that is cut short, or whose data is
//       shorter than its header says: the status is 1, and the file is left at the size its
//       header gives (bsdtar sets that size, sparse, when it closes the file). A disk that is
//       full fails as bsdtar says it: "NAME: Write failed: No space left on device". No more is written than the size the
//       entry's header gives ("Too much data: Truncating file", status 1). No entry of that
//       name: status 1. An entry whose size differs between its local header and the central
//       directory fails -t and -x ("Inconsistent uncompressed size").
// bsdtar reads options from TAR_READER_OPTIONS and TAR_WRITER_OPTIONS: when one of them (or
// GNU tar's TAR_OPTIONS) is set, the stand-in ends with 97, noted as below.
// Where bsdtar would wait on a person, the stand-in ends with 99 instead: an encrypted entry
// without --passphrase (bsdtar asks for one on the console). -P (absolute names) is refused with
// 98: it must never be used on a reply packet. Either is also written to TAR-REFUSED.TXT beside
// the stand-in, which the tests look for after every run. Only stored entries are read (status 2 otherwise):
// the tests make their packets with zip -0.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Says why the command line would have hung or written outside the folder, and where the tests
// will see it; returns the status.
int refuse(int status, const std::string& why) {
    std::fprintf(stderr, "tar stand-in: %s\n", why.c_str());
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    path = path.substr(0, path.find_last_of("\\/") + 1) + "TAR-REFUSED.TXT";
    std::ofstream(path, std::ios::binary | std::ios::app) << why << "\r\n";
    return status;
}

std::string readAll(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t little(const std::string& bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

void putLittle(std::string& out, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xff);
    }
}

uint32_t crc32(const std::string& bytes) {
    uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

struct Options {
    char mode = 0;
    std::string archive, folder, list, passphrase;
    bool havePassphrase = false, firstOnly = false, zipFormat = false, verbose = false;
    std::vector<std::string> names;
};

int create(const Options& o) {
    if (!o.zipFormat || o.list.empty() || o.archive.empty()) {
        std::fprintf(stderr, "tar stand-in: unexpected arguments for -c\n");
        return 2;
    }
    bool ok = false;
    const std::string list = readAll(o.list, ok);
    if (!ok) {
        std::fprintf(stderr, "tar: Couldn't open %s: No such file or directory\n", o.list.c_str());
        return 1;
    }
    std::string body, directory;
    uint32_t count = 0;
    int status = 0;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find_first_of("\r\n", start);
        if (end == std::string::npos) end = list.size();
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        const std::string path = o.folder.empty() ? name : o.folder + "\\" + name;
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const std::string data = readAll(path, ok);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) || !ok) {
            std::fprintf(stderr, "tar: %s: Couldn't visit directory: No such file or directory\n", name.c_str());
            status = 1;
            continue;
        }
        const uint32_t crc = crc32(data);
        const auto offset = static_cast<uint32_t>(body.size());
        std::string header;
        putLittle(header, 20, 2);   // version needed
        putLittle(header, 0, 2);    // flags
        putLittle(header, 0, 2);    // stored
        putLittle(header, 0, 2);    // time
        putLittle(header, 0x21, 2); // date: 1980-01-01
        putLittle(header, crc, 4);
        putLittle(header, static_cast<uint32_t>(data.size()), 4);
        putLittle(header, static_cast<uint32_t>(data.size()), 4);
        putLittle(header, static_cast<uint32_t>(name.size()), 2);
        putLittle(header, 0, 2);    // extra length
        putLittle(body, 0x04034b50, 4);
        body += header + name + data;
        putLittle(directory, 0x02014b50, 4);
        putLittle(directory, 20, 2); // made by
        directory += header;
        putLittle(directory, 0, 2);  // comment length
        putLittle(directory, 0, 2);  // disk
        putLittle(directory, 0, 2);  // internal attributes
        putLittle(directory, 0, 4);  // external attributes
        putLittle(directory, offset, 4);
        directory += name;
        ++count;
    }
    std::string out = body + directory;
    putLittle(out, 0x06054b50, 4);
    putLittle(out, 0, 2);
    putLittle(out, 0, 2);
    putLittle(out, count, 2);
    putLittle(out, count, 2);
    putLittle(out, static_cast<uint32_t>(directory.size()), 4);
    putLittle(out, static_cast<uint32_t>(body.size()), 4);
    putLittle(out, 0, 2);
    std::ofstream file(o.archive, std::ios::binary | std::ios::trunc);
    file << out;
    if (!file.flush()) {
        std::fprintf(stderr, "tar: Failed to open '%s'\n", o.archive.c_str());
        return 1;
    }
    return status;
}

struct Entry {
    std::string name;
    uint32_t flags = 0, method = 0, crc = 0, size = 0, unpacked = 0;
    size_t data = 0;
    bool cut = false;
};

// The entries of a zip file, by their local headers. Sets `damaged` when the file is not a zip
// file or ends inside an entry.
std::vector<Entry> entries(const std::string& bytes, bool& damaged) {
    std::vector<Entry> found;
    damaged = false;
    if (bytes.empty()) return found;
    if (bytes.size() < 4 || (little(bytes, 0, 4) != 0x04034b50 && little(bytes, 0, 4) != 0x06054b50)) {
        std::fprintf(stderr, "tar: Error opening archive: Unrecognized archive format\n");
        damaged = true;
        return found;
    }
    size_t at = 0;
    while (at + 4 <= bytes.size() && little(bytes, at, 4) == 0x04034b50) {
        if (at + 30 > bytes.size()) {
            damaged = true;
            break;
        }
        Entry e;
        e.flags = little(bytes, at + 6, 2);
        e.method = little(bytes, at + 8, 2);
        e.crc = little(bytes, at + 14, 4);
        e.size = little(bytes, at + 18, 4);
        e.unpacked = little(bytes, at + 22, 4);
        const uint32_t nameLength = little(bytes, at + 26, 2);
        const uint32_t extraLength = little(bytes, at + 28, 2);
        if (at + 30 + nameLength > bytes.size()) {
            damaged = true;
            break;
        }
        e.name = bytes.substr(at + 30, nameLength);
        e.data = at + 30 + nameLength + extraLength;
        if (e.data + e.size > bytes.size()) {
            e.cut = true;
            damaged = true;
            found.push_back(e);
            break;
        }
        found.push_back(e);
        at = e.data + e.size;
    }
    if (damaged) std::fprintf(stderr, "tar: Truncated input file\n");
    return found;
}

// The mode bits of the central directory entry of `name`, when it was made on Unix.
uint32_t unixMode(const std::string& bytes, const std::string& name) {
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (little(bytes, at, 4) != 0x02014b50) continue;
        const uint32_t nameLength = little(bytes, at + 28, 2);
        if (at + 46 + nameLength > bytes.size()) break;
        if (bytes.substr(at + 46, nameLength) == name && little(bytes, at + 4, 2) >> 8 == 3) {
            return little(bytes, at + 38, 4) >> 16;
        }
    }
    return 0;
}

// Whether the central directory gives `name` another unpacked size than its local header.
bool inconsistent(const std::string& bytes, const Entry& e) {
    for (size_t at = 0; at + 46 <= bytes.size(); ++at) {
        if (little(bytes, at, 4) != 0x02014b50) continue;
        const uint32_t nameLength = little(bytes, at + 28, 2);
        if (at + 46 + nameLength > bytes.size()) break;
        if (bytes.substr(at + 46, nameLength) == e.name) {
            if (little(bytes, at + 24, 4) != e.unpacked) {
                std::fprintf(stderr, "tar: Inconsistent uncompressed size: %u in central directory, %u in local header\n",
                             little(bytes, at + 24, 4), e.unpacked);
                return true;
            }
            return false;
        }
    }
    return false;
}

// Sets the file's size (its end; the rest stays unwritten, as a sparse file).
void sizeTo(const std::string& path, uint32_t size) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER at;
    at.QuadPart = size;
    if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) SetEndOfFile(file);
    CloseHandle(file);
}

bool matches(const std::string& name, const std::string& pattern) {
    std::string n = name;
    while (!n.empty() && n[0] == '/') n.erase(0, 1);
    return n == pattern || n.rfind(pattern + "/", 0) == 0;
}

int list(const Options& o) {
    bool ok = false;
    const std::string bytes = readAll(o.archive, ok);
    if (!ok) {
        std::fprintf(stderr, "tar: Error opening archive: Failed to open '%s'\n", o.archive.c_str());
        return 1;
    }
    bool damaged = false;
    for (const Entry& e : entries(bytes, damaged)) {
        if (inconsistent(bytes, e)) damaged = true;
        if (!o.verbose) {
            std::printf("%s\n", e.name.c_str());
            continue;
        }
        const uint32_t mode = unixMode(bytes, e.name);
        const char kind = (mode & 0170000) == 0120000 ? 'l' : (!e.name.empty() && e.name.back() == '/') ? 'd' : '-';
        std::printf("%crw-rw-rw-  0 0      0      %8u Jan  1  1980 %s\n", kind, e.unpacked, e.name.c_str());
    }
    return damaged ? 1 : 0;
}

int extract(const Options& o) {
    if (!o.firstOnly || o.names.size() != 1 || o.folder.empty()) {
        std::fprintf(stderr, "tar stand-in: unexpected arguments for -x\n");
        return 2;
    }
    bool ok = false;
    const std::string bytes = readAll(o.archive, ok);
    if (!ok) {
        std::fprintf(stderr, "tar: Error opening archive: Failed to open '%s'\n", o.archive.c_str());
        return 1;
    }
    bool damaged = false;
    for (const Entry& e : entries(bytes, damaged)) {
        if (!matches(e.name, o.names[0])) continue;
        if (inconsistent(bytes, e)) return 1;
        std::string name = e.name;
        while (!name.empty() && name[0] == '/') name.erase(0, 1);
        if (name == ".." || name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos) {
            std::fprintf(stderr, "tar: %s: Path contains '..'\n", e.name.c_str());
            return 1;
        }
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        const std::string target = o.folder + "\\" + name;
        // The folders on the way.
        for (size_t cut = name.find('\\'); cut != std::string::npos; cut = name.find('\\', cut + 1)) {
            CreateDirectoryA((o.folder + "\\" + name.substr(0, cut)).c_str(), nullptr);
        }
        if (!name.empty() && name.back() == '\\') {
            CreateDirectoryA(target.c_str(), nullptr);
            return 0;
        }
        if (e.flags & 1) {
            if (!o.havePassphrase) {
                return refuse(99, e.name + ": tar would wait on the console here");
            }
            std::ofstream(target, std::ios::binary | std::ios::trunc);
            std::fprintf(stderr, "%s: Incorrect passphrase\n", e.name.c_str());
            sizeTo(target, e.unpacked);
            return 1;
        }
        if (e.method != 0) {
            std::fprintf(stderr, "tar stand-in: only stored entries are read (%s)\n", e.name.c_str());
            return 2;
        }
        std::string data = bytes.substr(e.data, e.cut ? std::string::npos : e.size);
        bool tooMuch = false;
        if (data.size() > e.unpacked) {
            data.resize(e.unpacked);
            tooMuch = true;
        }
        if ((unixMode(bytes, e.name) & 0170000) == 0120000) {
            if (!CreateSymbolicLinkA(target.c_str(), data.c_str(), 0)) {
                std::fprintf(stderr, "tar: %s: Can't create '%s'\n", e.name.c_str(), target.c_str());
                return 1;
            }
            return 0;
        }
        const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "tar: %s: Can't create '%s'\n", e.name.c_str(), target.c_str());
            return 1;
        }
        DWORD written = 0;
        const BOOL wrote = data.empty() || WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (!wrote || written != data.size()) {
            // bsdtar's words for a full disk (strerror of ENOSPC), and the size it leaves.
            if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
                std::fprintf(stderr, "%s: Write failed: No space left on device\n", e.name.c_str());
            } else {
                std::fprintf(stderr, "%s: Write failed\n", e.name.c_str());
            }
            sizeTo(target, e.unpacked);
            return 1;
        }
        if (tooMuch) {
            std::fprintf(stderr, "%s: Too much data: Truncating file at %u bytes\n", e.name.c_str(), e.unpacked);
            return 1;
        }
        if (e.cut) {
            std::fprintf(stderr, "%s: Truncated ZIP file data\n", e.name.c_str());
            sizeTo(target, e.unpacked);
            return 1;
        }
        if (data.size() < e.unpacked) {
            std::fprintf(stderr, "%s: ZIP uncompressed data is wrong size (read %u, expected %u)\n", e.name.c_str(),
                         static_cast<unsigned>(data.size()), e.unpacked);
            sizeTo(target, e.unpacked);
            return 1;
        }
        if (crc32(data) != e.crc) {
            std::fprintf(stderr, "%s: ZIP bad CRC\n", e.name.c_str());
            return 1;
        }
        return 0;
    }
    if (damaged) return 1;
    std::fprintf(stderr, "tar: %s: Not found in archive\n", o.names[0].c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // bsdtar takes options from these; the batch file must clear them for its archiver.
    for (const char* name : {"TAR_READER_OPTIONS", "TAR_WRITER_OPTIONS", "TAR_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return refuse(97, std::string(name) + " reached tar");
    }
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "-c" || a == "-t" || a == "-x") {
            o.mode = a[1];
        } else if (a == "-v") {
            o.verbose = true;
        } else if (a == "-q") {
            o.firstOnly = true;
        } else if (a == "-P" || a == "--absolute-paths") {
            return refuse(98, "-P (absolute names) must never be used on a reply packet");
        } else if (a == "--format" && more && args[i + 1] == "zip") {
            o.zipFormat = true;
            ++i;
        } else if (a == "--passphrase" && more) {
            o.passphrase = args[++i];
            o.havePassphrase = true;
        } else if (a == "-f" && more) {
            o.archive = args[++i];
        } else if (a == "-C" && more) {
            o.folder = args[++i];
        } else if (a == "-T" && more) {
            o.list = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "tar stand-in: unexpected option %s\n", a.c_str());
            return 2;
        } else {
            o.names.push_back(a);
        }
    }
    if (o.havePassphrase && o.passphrase.empty()) {
        std::fprintf(stderr, "tar: Empty passphrase is unacceptable\n");
        return 1;
    }
    switch (o.mode) {
        case 'c': return create(o);
        case 't': return list(o);
        case 'x': return extract(o);
        default:
            std::fprintf(stderr, "tar stand-in: no mode (-c, -t or -x)\n");
            return 2;
    }
}
