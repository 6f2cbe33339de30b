#include "folder_run.h"

#include "converter/failure.h"
#include "converter/message_header.h"
#include "fault_choice.h"
#include "fuzz_support.h"
#include "outcome_oracle.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

namespace fuzz_bench {

namespace {

constexpr std::size_t largeInput = std::size_t{1} << 20;

Bench& benchFor(Mode mode) {
    static Bench build(Mode::build), extract(Mode::extract);
    return mode == Mode::build ? build : extract;
}

struct FuzzFault {
    fuzz_support::FaultChoice choice;
    bool met = false;
};

void stop(const std::string& what, std::size_t state, const FuzzFault& fault) {
    std::string text = "state " + std::to_string(state);
    if (fault.choice.any) {
        text += ", " + std::string(fuzz_support::callName(fault.choice)) + " " + std::to_string(fault.choice.skip + 1) +
                " failing with " + std::to_string(fault.choice.error) + (fault.met ? "" : " (not reached)");
    }
    text += ": " + what;
    fuzz_support::broken(text.c_str());
}

// With FUZZ_STATUS_LOG set, one line per input on the standard error stream: the clean run's
// status and the size of its MESSAGES.DAT in records, then the prepared run's state, fault and
// status; so that a run of the fuzzer shows which statuses its inputs reach.
void logStatuses(Mode mode, const Outcome& clean, std::size_t state, const FuzzFault& fault, int status) {
    static const bool wanted = std::getenv("FUZZ_STATUS_LOG") != nullptr;
    if (!wanted) return;
    const auto dat = clean.files.find("MESSAGES.DAT");
    const std::size_t records = mode == Mode::build && dat != clean.files.end() ? dat->second.bytes.size() / brindlex::recordSize : 0;
    std::fprintf(stderr, "statuses clean %d records %zu state %zu fault %s/%d/%d %s status %d\n", clean.status, records, state,
                 fault.choice.any ? fuzz_support::callName(fault.choice) : "none", fault.choice.skip, fault.choice.error,
                 fault.met ? "met" : "unmet", status);
}

}  // namespace

void runInput(Mode mode, std::uint8_t stateByte, std::uint8_t faultByte, std::string_view input) {
    Bench& bench = benchFor(mode);
    const std::vector<State>& all = states(mode);

    // The clean run of the input before, when it is the same input in another state or with
    // another fault.
    static std::string lastInput[2];
    static Outcome lastClean[2];
    std::string& cachedInput = lastInput[mode == Mode::build ? 0 : 1];
    Outcome& clean = lastClean[mode == Mode::build ? 0 : 1];
    if (cachedInput.empty() || cachedInput != input) {
        cachedInput.clear();
        bench.setUp(all.front(), input);
        {
            const fuzz_support::PlannedFault none({});
            clean.status = bench.run();
        }
        clean.files = bench.packet();
        if (auto problem = bench.outsideChanged(); !problem.empty()) stop(problem, 0, {});
        if (auto problem = checkClean(mode, clean); !problem.empty()) stop(problem, 0, {});
        cachedInput = input;
    }

    const std::size_t stateIndex = stateByte % all.size();
    FuzzFault fault{fuzz_support::faultFor(faultByte), false};
    // An input of megabytes is there for the limits of the format, which the folder's state and
    // the faults (met within the first few calls of each kind) do not change: one run is enough.
    if ((stateIndex == 0 && !fault.choice.any) || input.size() > largeInput) {
        logStatuses(mode, clean, stateIndex, fault, clean.status);
        return;
    }
    const State& state = all[stateIndex];
    bench.setUp(state, input);
    Outcome got;
    {
        const fuzz_support::PlannedFault planned(fault.choice);
        got.status = bench.run();
        fault.met = planned.met();
    }
    got.files = bench.packet();
    if (auto problem = bench.outsideChanged(); !problem.empty()) stop(problem, stateIndex, fault);
    std::optional<MetFault> met;
    if (fault.met && !fuzz_support::retried(fault.choice)) {
        met = MetFault{brindlex::statusFor(std::error_code(fault.choice.error, std::generic_category())),
                       fuzz_support::mayPassUnnoticed(fault.choice)};
    }
    if (auto problem = checkAgainstClean(mode, state, bench.placed(), clean, got, met); !problem.empty()) {
        stop(problem, stateIndex, fault);
    }
    logStatuses(mode, clean, stateIndex, fault, got.status);
}

}  // namespace fuzz_bench
