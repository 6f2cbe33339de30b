/*
 * Runs one conversion from command tail to exit status. The parsed mode selects both the list of
 * names the packet folder is opened for and the function that does the work. Exceptions thrown on
 * the way become a status here, at one place.
 */
#include "converter/converter_run.h"

#include "converter/command_tail.h"
#include "converter/failure.h"
#include "converter/packet_builder.h"
#include "converter/reply_extractor.h"
#include "platform/host.h"

#include <new>
#include <stdexcept>

namespace brindlex {

int runConverter(std::string_view commandTail, std::size_t readBlock) {
    try {
        const CommandLine command = parseTail(commandTail);
        const bool build = command.mode == Mode::build;
        platform::Folder dir;
        check(platform::openFolder(command.packetDirectory, build ? builderNames : extractorNames, dir));
        if (build) {
            if (readBlock == 0) {
                buildPacket(dir);
            } else {
                buildPacket(dir, readBlock);
            }
        } else {
            if (readBlock == 0) {
                extractReplies(dir);
            } else {
                extractReplies(dir, readBlock);
            }
        }
        return statusOk;
    } catch (const ConverterFailure& failure) {
        return failure.status;
    } catch (const platform::UnlistedName&) {
        // Needs its own handler ahead of the catch-all, which would otherwise turn it into a disk
        // error status.
        throw;
    } catch (const std::bad_alloc&) {
        return statusOutOfMemory;
    } catch (const std::length_error&) {
        return statusOutOfStringSpace;
    } catch (...) {
        return statusDeviceIoError;
    }
}

}  // namespace brindlex
