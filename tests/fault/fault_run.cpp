/*
 * Runs a program over and over, making a chosen call fail each time, and collects what goes wrong
 * as test failures. runMatrix first makes two fault-free runs; the report of the first gives a
 * plan the calls to fail, and worker threads then carry out the planned faults, each run in a
 * scratch folder of its own. A fault reaches the child through BRX_FAULT_ environment variables,
 * and the calls the child made come back through a text file that readReport parses. The general
 * checks come before the caller's judge, which sees only runs that passed them.
 */
#include "fault_run.h"

#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fault_testing {

namespace fs = std::filesystem;

ChildResult runChild(const std::string& program, const std::vector<std::string>& argv, const fs::path& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    // The fault settings of this process never reach the child; only those of `env` do.
    std::vector<std::string> environment;
    for (std::string& e : testing_support::currentEnvironment()) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test
        // that does not search the rest of the string.
        if (e.rfind("BRX_FAULT_", 0) != 0) environment.push_back(std::move(e));
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    return testing_support::runProcess(program, argv, cwd, environment);
}

// A file that cannot be opened leaves `valid` false, which callers must check, since an empty list
// of calls could also come from a run that made none. Lines of an unknown kind are skipped.
Report readReport(const fs::path& file) {
    Report report;
    std::ifstream in(file);
    if (!in) return report;
    report.valid = true;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "count") {
            std::string cls;
            long n = 0;
            words >> cls >> n;
            report.counts[cls] = n;
        } else if (kind == "fired") {
            int fired = 0;
            words >> fired;
            report.fired = fired != 0;
        } else if (kind == "call") {
            Call call;
            std::string subject, error, bytes;
            // The fields are separated by blanks and `-` stands for no value: `call open 2 openat
            // create 28 - out/a b.txt` is a failed create with error 28, no byte count and the
            // path `out/a b.txt`.
            words >> call.cls >> call.n >> call.function >> subject >> error >> bytes;
            call.create = subject == "create";
            call.folder = subject == "folder";
            call.failed = error != "-";
            if (call.failed) call.error = std::stoi(error);
            if (bytes != "-") call.bytes = std::stoll(bytes);
            // Drops the one separator left after the last field. The path then takes the rest of
            // the line, so blanks inside it survive.
            words.get();
            std::getline(words, call.path);
            report.calls.push_back(std::move(call));
        }
    }
    return report;
}

// The pointer leads into `report.calls`, so it is good only while that report lives and its calls
// are not changed.
const Call* firstFailed(const Report& report) {
    const auto it = std::find_if(report.calls.begin(), report.calls.end(), [](const Call& c) { return c.failed; });
    return it == report.calls.end() ? nullptr : &*it;
}

void placeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    testing_support::writeBytes(file, bytes);
}

// Keys are paths relative to `root` with forward slashes, so snapshots of different scratch
// folders can be compared directly. Folders are not recorded, so an empty one leaves no trace. A
// root that cannot be opened gives an empty result.
Files snapshot(const fs::path& root) {
    Files files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        files[fs::relative(it->path(), root).generic_string()] = testing_support::readBytes(it->path());
    }
    return files;
}

// The name is what the child is told, and the value is what its report is compared with, so the
// two must agree. The first entry is also the fallback of errorCase and named.
const std::vector<ErrorCase>& diskErrors() {
    static const std::vector<ErrorCase> errors = {
        {"ENOSPC", ENOSPC, 61},
        {"EIO", EIO, 57},
        {"EACCES", EACCES, 75},
        {"EMFILE", EMFILE, 67},
    };
    return errors;
}

const std::vector<ErrorCase>& busyErrors() {
    static const std::vector<ErrorCase> errors = {
        {"EBUSY", EBUSY, 70},
        {"ETXTBSY", ETXTBSY, 70},
    };
    return errors;
}

// An unknown value fails the test but still returns a real entry, so the caller's reference is
// valid. The reference may be kept, as both tables are static.
const ErrorCase& errorCase(int value) {
    for (const auto* errors : {&diskErrors(), &busyErrors()}) {
        const auto it = std::find_if(errors->begin(), errors->end(), [&](const ErrorCase& e) { return e.value == value; });
        if (it != errors->end()) return *it;
    }
    ADD_FAILURE() << "error " << value;
    return diskErrors().front();
}

namespace {

// The order matters: setUp fills the folder, `before` is taken from that state, the child runs,
// and only then are the files and the report read. A caller that needs no starting snapshot passes
// null.
Outcome runCase(const MatrixCase& c, const std::vector<std::pair<std::string, std::string>>& env,
                Files* before = nullptr) {
    testing_support::ScratchDir scratch;
    const fs::path work = scratch / "work";
    fs::create_directories(work);
    Outcome o;
    o.args = c.setUp(work);
    if (before != nullptr) *before = snapshot(work);
    auto fullEnv = env;
    // The report is written beside `work`, not inside it, so it never shows up in a snapshot as a
    // file of the program.
    fullEnv.emplace_back("BRX_FAULT_COUNTS", (scratch / "calls.txt").string());
    std::vector<std::string> argv = {c.argv0};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    o.result = runChild(c.program, argv, work, fullEnv);
    o.files = snapshot(work);
    o.report = readReport(scratch / "calls.txt");
    return o;
}

const ErrorCase& named(const char* name) {
    for (const auto* errors : {&diskErrors(), &busyErrors()}) {
        const auto it = std::find_if(errors->begin(), errors->end(), [&](const ErrorCase& e) { return std::string(e.name) == name; });
        if (it != errors->end()) return *it;
    }
    ADD_FAILURE() << name;
    return diskErrors().front();
}

// `call` may be null when no call failed; the text then names only the planned fault.
std::string describe(const MatrixCase& c, const Fault& f, const Call* call) {
    std::ostringstream s;
    s << c.name << ": " << f.cls << " #" << f.n;
    if (call != nullptr) s << " (" << call->function << " " << call->path << ")";
    s << " " << f.error.name;
    if (f.lasting) s << " lasting";
    if (f.then) s << " then all " << f.then->name;
    return s.str();
}

// The waits the run asked for, and the tries of the failing call: waits only for a file in use,
// growing, about one second in all before a lasting failure stands.
void checkWaits(const Fault& f, const Outcome& o, std::vector<std::string>& problems) {
    std::vector<long long> waits;
    for (const Call& c : o.report.calls) {
        // For a call of class `wait` the byte count holds the milliseconds asked for.
        if (c.cls == "wait") waits.push_back(c.bytes);
    }
    long long total = 0;
    for (long long w : waits) total += w;
    const std::string asked = std::to_string(waits.size()) + " waits, " + std::to_string(total) + " ms in all";
    switch (f.waiting) {
    case Waiting::none:
        if (!waits.empty()) problems.push_back(asked + " for a failure that is not waited for");
        break;
    case Waiting::once:
        // Exactly one wait of 1 to 100 ms is accepted, as a single failure needs only a single new
        // try.
        if (waits.size() != 1 || total <= 0 || total > 100) problems.push_back(asked + " for a file in use once");
        break;
    case Waiting::lasting: {
        if (total < 900 || total > 1100) problems.push_back(asked + " for a file lastingly in use");
        for (std::size_t i = 1; i < waits.size(); ++i) {
            if (waits[i] <= waits[i - 1]) problems.push_back("the waits do not grow: " + asked);
        }
        // Each wait is followed by a try of the same call on the same file.
        const Call* failing = firstFailed(o.report);
        // Waits of 100, 200, 300 and 400 ms make 1000 in all and grow strictly, so they pass the
        // tests above. They then need five failed tries: the first, and one after each wait.
        std::size_t tries = 0;
        for (const Call& c : o.report.calls) {
            if (failing != nullptr && c.failed && c.function == failing->function && c.path == failing->path) ++tries;
        }
        if (tries != waits.size() + 1) {
            problems.push_back(std::to_string(tries) + " tries of the failing call, " + asked);
        }
        break;
    }
    }
}

// A failure the run waited out: it ends as the fault-free run, having tried the failing call again.
void checkWaitedOut(const Baseline& b, const Outcome& o, std::vector<std::string>& problems) {
    if (o.result.status != 0 || !o.result.out.empty() || !o.result.err.empty()) {
        problems.push_back("status " + std::to_string(o.result.status) + ", printed " +
                           testing_support::escaped(o.result.out + o.result.err));
    }
    // Names and contents are compared as a whole, so a leftover temporary file fails this as much
    // as a wrong byte does.
    if (o.files != b.clean.files) problems.push_back("the files are not the fault-free run's");
}

// A file's own open or create (not a folder's), or a delete: the calls that wait while a file
// is in use.
bool waitsWhileInUse(const Call& c) {
    return ((c.function == "open" || c.function == "openat") && !c.folder) || c.function == "unlinkat";
}

}  // namespace

// Calls are numbered from 1 within their class. A read gets two faults and a call of another class
// five, so 3 reads and 2 writes make 3 * 2 + 2 * 5 = 16 runs.
std::vector<Fault> diskFaults(const Report& clean) {
    std::vector<Fault> faults;
    for (const auto& [cls, count] : clean.counts) {
        for (long n = 1; n <= count; ++n) {
            if (cls == "read") {
                faults.push_back({cls, n, named("EIO"), std::nullopt});
            } else {
                for (const ErrorCase& e : diskErrors()) faults.push_back({cls, n, e, std::nullopt});
            }
            // The second error is for the calls after the first failure, so the program's own
            // clean-up is put under failure too.
            faults.push_back({cls, n, named("EIO"), named("ENOSPC")});
        }
    }
    return faults;
}

// Goes by the single calls, not the counts, because the function and the folder flag decide
// whether a wait is expected. Two file opens and one folder open give 2 * 3 + 1 = 7 faults.
std::vector<Fault> busyFaults(const Report& clean) {
    std::vector<Fault> faults;
    for (const Call& c : clean.calls) {
        if (c.cls != "open" && c.cls != "unlink") continue;
        if (!waitsWhileInUse(c)) {
            faults.push_back({c.cls, c.n, named("EBUSY"), std::nullopt});
            continue;
        }
        faults.push_back({c.cls, c.n, named("EBUSY"), std::nullopt, false, Waiting::once});
        faults.push_back({c.cls, c.n, named("ETXTBSY"), std::nullopt, false, Waiting::once});
        faults.push_back({c.cls, c.n, named("EBUSY"), std::nullopt, true, Waiting::lasting});
    }
    return faults;
}

namespace {

// What every faulty run must show whatever the program: the fault met at the planned call, and
// the calls up to it those of the fault-free run.
void checkRun(const Baseline& b, const Fault& f, const Outcome& o, std::vector<std::string>& problems) {
    const Call* failing = firstFailed(o.report);
    // Without a failing call there is nothing to judge, and the code below dereferences `failing`,
    // so this has to return.
    if (!o.report.valid || !o.report.fired || failing == nullptr) {
        problems.push_back("the fault was not met");
        return;
    }
    if (failing->cls != f.cls || failing->n != f.n || failing->error != f.error.value) {
        problems.push_back("the first failing call is " + failing->cls + " #" + std::to_string(failing->n));
    }
    const auto& clean = b.clean.report.calls;
    const auto& calls = o.report.calls;
    // Stops at the failing call, found by address in the same report. Later calls are not
    // compared, since the program may rightly act differently after a failure. Only function names
    // are compared, not paths or byte counts.
    for (std::size_t i = 0; i < calls.size() && &calls[i] != failing; ++i) {
        if (i >= clean.size() || calls[i].function != clean[i].function) {
            problems.push_back("call " + std::to_string(i) + " differs from the fault-free run");
            break;
        }
    }
}

}  // namespace

void runMatrix(const MatrixCase& c, const Judge& judge, const std::function<void(const Baseline&)>& checkBaseline,
               const FaultPlan& plan) {
    if (c.program.empty()) GTEST_SKIP() << "this program is not built";

    Baseline b;
    b.clean = runCase(c, {}, &b.before);
    ASSERT_EQ(b.clean.result.status, 0) << b.clean.result.err;
    ASSERT_TRUE(b.clean.report.valid);
    ASSERT_FALSE(b.clean.report.fired);
    // Deterministic: a second fault-free run makes the very same calls, so that a call is named
    // by its class and number.
    const Outcome again = runCase(c, {});
    ASSERT_EQ(again.report.calls.size(), b.clean.report.calls.size());
    for (std::size_t i = 0; i < b.clean.report.calls.size(); ++i) {
        ASSERT_EQ(again.report.calls[i].function, b.clean.report.calls[i].function) << i;
    }
    if (checkBaseline) {
        checkBaseline(b);
        // A fatal assertion inside the callback returns only from the callback, so the failure has
        // to be asked for here to stop the matrix.
        if (::testing::Test::HasFatalFailure()) return;
    }

    const std::vector<Fault> faults = plan(b.clean.report);
    std::mutex lock;
    std::vector<std::string> problems;
    // Shared by the workers: each increment hands out one index, so no fault is run twice and a
    // slow run does not hold up the others.
    std::atomic<std::size_t> nextJob{0};
    auto worker = [&]() {
        for (std::size_t j = nextJob++; j < faults.size(); j = nextJob++) {
            const Fault& f = faults[j];
            std::vector<std::pair<std::string, std::string>> env = {
                {"BRX_FAULT_OP", f.cls}, {"BRX_FAULT_N", std::to_string(f.n)}, {"BRX_FAULT_ERRNO", f.error.name}};
            if (f.then) env.emplace_back("BRX_FAULT_THEN_ERRNO", f.then->name);
            if (f.lasting) env.emplace_back("BRX_FAULT_LASTING", "1");
            const Outcome o = runCase(c, env);
            std::vector<std::string> found;
            checkRun(b, f, o, found);
            // Each check runs only if the ones before found nothing, so one cause is not reported
            // several times and `judge` can rely on the planned fault having been met.
            if (found.empty()) checkWaits(f, o, found);
            if (found.empty()) {
                if (f.waiting == Waiting::once) checkWaitedOut(b, o, found);
                else judge(b, f, o, found);
            }
            if (!found.empty()) {
                const std::string where = describe(c, f, firstFailed(o.report));
                std::lock_guard<std::mutex> guard(lock);
                for (const std::string& p : found) problems.push_back(where + ": " + p);
            }
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; the clamp then gives 2
    // threads.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
    // After the joins no worker is left, so `problems` can be read below without the lock.
    for (std::thread& t : pool) t.join();

    long points = 0;
    std::ostringstream perClass;
    for (const auto& [cls, count] : b.clean.report.counts) {
        points += count;
        perClass << ' ' << cls << '=' << count;
    }
    std::cout << c.name << ": " << points << " injection points (" << perClass.str() << " ), " << faults.size()
              << " faulty runs\n";
    ::testing::Test::RecordProperty("injection_points", static_cast<int>(points));
    ::testing::Test::RecordProperty("faulty_runs", static_cast<int>(faults.size()));

    // Threads finish in varying order, so sorting keeps the output the same from run to run. Only
    // the first 40 problems are printed, and the last line gives the full number.
    std::sort(problems.begin(), problems.end());
    for (std::size_t i = 0; i < problems.size() && i < 40; ++i) ADD_FAILURE() << problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems";
}

}  // namespace fault_testing
