#include "nodestatus/node_update.h"

#include <array>
#include <span>
#include <string_view>
#include <system_error>

#include "nodestatus/door_sys_reader.h"
#include "nodestatus/node_record.h"
#include "platform/host.h"

namespace nodestatus {

namespace {

constexpr int fileFailure = 2;
constexpr std::size_t chunkSize = 4096;

// The two lines of a file failure: what could not be done to which path, then the system's
// description of why.
int reportFailure(const UpdateRequest& request, std::string_view what, const std::string& path,
                  const std::error_code& ec, std::string& messages) {
    messages += request.invocationName;
    messages += ": unable to ";
    messages += what;
    messages += ' ';
    messages += path;
    messages += "\ntavorn: ";
    messages += ec.message();
    messages += '\n';
    return fileFailure;
}

std::error_code openPath(const std::string& dosPath, platform::OpenMode mode, platform::File& file) {
    std::string hostPath;
    if (std::error_code ec = platform::resolvePath(dosPath, hostPath)) return ec;
    return platform::openFile(hostPath, mode, file);
}

// Reads DOOR.SYS to its end (or its Ctrl-Z) through the reader, a chunk at a time.
std::error_code readDoorSysFile(platform::File& file, DoorSysReader& reader) {
    std::array<char, chunkSize> chunk{};
    while (!reader.ended) {
        std::size_t got = 0;
        if (std::error_code ec = platform::readFile(file, chunk, got)) return ec;
        feedDoorSys(reader, std::string_view(chunk.data(), got));
        if (got < chunk.size()) break;
    }
    finishDoorSys(reader);
    return {};
}

}  // namespace

NodeRecord callerRecord(const DoorSysFields& fields, const UpdateRequest& request) {
    NodeRecord record;
    record.port = fields.port;
    record.baudRate = fields.baudRate;
    record.userName = fields.userName;
    record.location = fields.location;
    record.dnd = request.dnd;
    record.status = request.status;
    return record;
}

int updateNodeRecord(const UpdateRequest& request, std::string& messages) {
    platform::File doorSys;
    if (std::error_code ec = openPath(request.doorsys, platform::OpenMode::readDenyWrite, doorSys)) {
        return reportFailure(request, "open", request.doorsys, ec, messages);
    }
    platform::File useronBbs;
    if (std::error_code ec = openPath(request.useronbbs, platform::OpenMode::readWriteCreate, useronBbs)) {
        return reportFailure(request, "open", request.useronbbs, ec, messages);
    }

    DoorSysReader reader;
    if (std::error_code ec = readDoorSysFile(doorSys, reader)) {
        return reportFailure(request, "read", request.doorsys, ec, messages);
    }

    const NodeRecordBytes bytes = encodeNodeRecord(callerRecord(reader.fields, request));

    // DOOR.SYS was only read: a failure to close it loses nothing.
    (void)platform::closeFile(doorSys);
    // Each copy writes its own slot in one positioned write, so copies for other nodes may
    // write the same file at the same time.
    std::error_code ec = platform::writeFileAt(useronBbs, slotOffset(request.node),
                                               std::string_view(bytes.data(), bytes.size()));
    const std::error_code closed = platform::closeFile(useronBbs);
    if (!ec) ec = closed;
    if (ec) return reportFailure(request, "write", request.useronbbs, ec, messages);
    return 0;
}

}  // namespace nodestatus
