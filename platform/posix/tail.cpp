/*
 * Joins the arguments after argv[0] with single spaces, unquoted; with none the tail is empty.
 */
#include "platform/host.h"

namespace platform {

std::string commandTail(int argc, char** argv) {
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) break;
        if (i > 1) tail += ' ';
        tail += argv[i];
    }
    return tail;
}

}  // namespace platform
