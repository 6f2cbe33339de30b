// Brindlex: converts between the BBS side's MESSAGES.TXT and the QWK message file MESSAGES.DAT
// with its .NDX indexes. It prints nothing; the outcome is the exit status.
#include "converter/command_tail.h"
#include "converter/failure.h"
#include "converter/packet_builder.h"
#include "converter/reply_extractor.h"
#include "platform/host.h"

#include <new>
#include <stdexcept>

namespace {

// The whole run, and its status. The failure trap covers all of it: every failure arrives here as
// its status, after the files it left open have been closed with what they hold.
int run(int argc, char** argv) {
    using namespace brindlex;
    try {
        const CommandLine command = parseTail(platform::commandTail(argc, argv));
        const bool build = command.mode == Mode::build;
        platform::Folder dir;
        check(platform::openFolder(command.packetDirectory, build ? builderNames : extractorNames, dir));
        if (build) {
            buildPacket(dir);
        } else {
            extractReplies(dir);
        }
        return statusOk;
    } catch (const ConverterFailure& failure) {
        return failure.status;
    } catch (const platform::UnlistedName&) {
        throw;  // an error of the program, which no exit status may hide
    } catch (const std::bad_alloc&) {
        return statusOutOfMemory;
    } catch (const std::length_error&) {
        return statusOutOfStringSpace;
    } catch (...) {
        return statusDeviceIoError;
    }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
