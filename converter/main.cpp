// Brindlex: converts between the BBS side's MESSAGES.TXT and the QWK message file MESSAGES.DAT
// with its .NDX indexes. It prints nothing; the outcome is the exit status.
#include "converter/command_tail.h"
#include "converter/exit_code.h"
#include "converter/failure.h"
#include "converter/packet_builder.h"
#include "converter/reply_extractor.h"
#include "platform/host.h"

#include <new>

int main(int argc, char** argv) {
    using namespace brindlex;
    // The failure trap covers the whole run: every failure arrives here as its status, after the
    // files it left open have been closed with what they hold.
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
        setExitCode(statusOk);
    } catch (const ConverterFailure& failure) {
        setExitCode(static_cast<std::uint16_t>(failure.status));
    } catch (const std::bad_alloc&) {
        setExitCode(statusOutOfMemory);
    } catch (const std::length_error&) {
        setExitCode(statusOutOfStringSpace);
    } catch (...) {
        setExitCode(statusDeviceIoError);
    }
    return exitCode();
}
