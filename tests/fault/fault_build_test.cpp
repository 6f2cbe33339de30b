// The fault-injection builds and the release builds: only the former carry the injector.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>

namespace {

#ifndef BRINDLEX_FAULTY_EXE
#define BRINDLEX_FAULTY_EXE ""
#endif
#ifndef TAVORN_FAULTY_EXE
#define TAVORN_FAULTY_EXE ""
#endif
#ifndef BRINDLEX_EXE
#define BRINDLEX_EXE ""
#endif
#ifndef TAVORN_EXE
#define TAVORN_EXE ""
#endif

TEST(FaultBuild, ReleaseProgramsHoldNoInjection) {
    // The flag says whether the program's bytes must contain the injector's variable name.
    const std::pair<const char*, bool> programs[] = {
        {BRINDLEX_EXE, false}, {TAVORN_EXE, false}, {BRINDLEX_FAULTY_EXE, true}, {TAVORN_FAULTY_EXE, true}};
    for (const auto& [path, faulty] : programs) {
        // A program whose path macro the build leaves undefined is passed over, not failed.
        if (*path == '\0') continue;
        std::ifstream in(path, std::ios::binary);
        // An unreadable program ends the test here, while a mismatch below still lets the
        // remaining programs be checked.
        ASSERT_TRUE(in) << path;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Finding the name in the faulty programs shows that the search can detect it.
        EXPECT_EQ(bytes.str().find("BRX_FAULT_OP") != std::string::npos, faulty) << path;
    }
}

}  // namespace
