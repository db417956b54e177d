/*
 * tests/tools/zylsetup_main_e2e_test.cpp
 *    The setup program of the build's home, not built yet, run as a user would: whatever it is
 *    given (nothing, an operation, a wrong password, -h), it prints its usage and "not built
 *    yet" on standard error and ends with status 1, never 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/svr_e2e_fixture.h"
#include "tests/tools/program_run.h"

namespace {

TEST(Placeholders, EachSaysNotBuiltYetWithItsUsageAndEndsWithStatus1)
{
    const std::vector<std::vector<std::string>> command_lines = {
        {},
        {"-o", "install", "-u", "zyl", "-p", "not-the-password"},
        {"-o", "list"},
        {"-h"},
    };
    for (const std::string program : {"zylsetup"}) {
        for (const std::vector<std::string>& given : command_lines) {
            std::vector<std::string> args = {svre2e::home_dir() + "/bin/" + program};
            args.insert(args.end(), given.begin(), given.end());
            SCOPED_TRACE(program + " with " + std::to_string(given.size()) + " arguments");
            const zyltest::Outcome o =
                zyltest::run_program(args, zyltest::environment_with({}, {}));
            EXPECT_EQ(o.status, 1) << o.out << o.err;
            EXPECT_EQ(o.out, "");
            EXPECT_EQ(o.err.rfind("usage: " + program + " -o", 0), 0u) << o.err;
            EXPECT_NE(o.err.find(program + ": "), std::string::npos) << o.err;
            EXPECT_NE(o.err.find("not built yet\n"), std::string::npos) << o.err;
        }
    }
}

}  // namespace
