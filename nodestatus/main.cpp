// tavorn, the node status updater: writes the caller's entry from DOOR.SYS into the node's slot
// of USERON.BBS.
//
//   tavorn doorsys useronbbs node dnd status
//
// Exit status 0 when the slot is written, 1 for bad arguments, 2 when a file fails. Messages go
// to the standard error stream only.

#include <cstdio>
#include <optional>
#include <string>

#include "nodestatus/arguments.h"
#include "nodestatus/node_update.h"

namespace {

void writeError(const std::string& text) {
    if (!text.empty()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string messages;
    const std::optional<nodestatus::UpdateRequest> request = nodestatus::parseArguments(argc, argv, messages);
    if (!request) {
        writeError(messages);
        return 1;
    }
    const int status = nodestatus::updateNodeRecord(*request, messages);
    writeError(messages);
    return status;
}
