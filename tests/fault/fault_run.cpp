#include "fault_run.h"

#include <fstream>
#include <sstream>

namespace fault_testing {

namespace fs = std::filesystem;

ChildResult runChild(const std::string& program, const std::vector<std::string>& argv, const fs::path& cwd,
                     const std::vector<std::pair<std::string, std::string>>& env) {
    // The fault settings of this process never reach the child; only those of `env` do.
    std::vector<std::string> environment;
    for (std::string& e : testing_support::currentEnvironment()) {
        if (e.rfind("BRX_FAULT_", 0) != 0) environment.push_back(std::move(e));
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    return testing_support::runProcess(program, argv, cwd, environment);
}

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
            std::string op;
            long n = 0;
            words >> op >> n;
            report.counts[op] = n;
        } else if (kind == "fired") {
            int fired = 0;
            words >> fired;
            report.fired = fired != 0;
        } else if (kind == "call") {
            Call call;
            std::string create;
            words >> call.op >> call.n >> call.function >> create;
            call.create = create == "create";
            words.get();
            std::getline(words, call.path);
            report.calls.push_back(std::move(call));
        }
    }
    return report;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[fs::relative(it->path(), root).generic_string()] = bytes.str();
    }
    return files;
}

}  // namespace fault_testing
