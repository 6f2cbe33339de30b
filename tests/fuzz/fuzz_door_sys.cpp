// DOOR.SYS of any bytes: the reader takes it whole or in chunks of any sizes and gives the same
// fields, within their limits.
#include "fuzz_support.h"
#include "nodestatus/door_sys_lines.h"

using nodestatus_testing::readDoorSys;

extern "C" int FUZZ_ENTRY(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        (void)readDoorSys({});
        return 0;
    }
    // The first byte chooses the chunk sizes; the rest is the file.
    const std::size_t step = data[0] % 17 + 1;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const nodestatus::DoorSysFields whole = readDoorSys(file);

    nodestatus::DoorSysReader reader;
    for (std::size_t at = 0; at < file.size(); at += step) nodestatus::feedDoorSys(reader, file.substr(at, step));
    nodestatus::finishDoorSys(reader);
    const nodestatus::DoorSysFields& chunked = reader.fields;

    if (whole.port != chunked.port || whole.baudRate != chunked.baudRate || whole.userName != chunked.userName ||
        whole.location != chunked.location) {
        fuzz_support::broken("chunked reading differs");
    }
    if (whole.userName.size() > nodestatus::userNameLimit || whole.location.size() > nodestatus::locationLimit) {
        fuzz_support::broken("field longer than its limit");
    }
    if (reader.piece.size() > nodestatus::doorSysPieceLimit) fuzz_support::broken("piece longer than 255");
    return 0;
}
