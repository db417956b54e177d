/*
 * tests/tools/zylwork_test.cpp
 *    The server program run by hand, from the build's home.
 *
 *    by hand: any argument count but the listener's says that zylport starts it, names its
 *             arguments and ends with status 1
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_command.h"

namespace {

zyltest::CommandOutcome run_zylwork(const std::string& arguments)
{
    return zyltest::run_command(std::string("'") + ZYL_BUILD_HOME_DIR + "/bin/zylwork' " +
                                arguments + " 2>&1 </dev/null");
}

TEST(ZylworkByHand, SaysThatZylportStartsItAndNamesItsArgumentsWithStatus1)
{
    for (const char* arguments : {"", "zyl", "1 2 3 4 5 6 7 8 9 10", "--help"}) {
        SCOPED_TRACE(arguments);
        const zyltest::CommandOutcome r = run_zylwork(arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("zylport starts it"), std::string::npos) << r.output;
        for (const char* name : {"INSTANCE", "CLIENT_HOST", "DATABASE", "USER", "SHARED_MEMORY",
                                 "STOP_SEMAPHORE", "TO_LISTENER", "FROM_LISTENER"})
            EXPECT_NE(r.output.find(name), std::string::npos) << name;
        EXPECT_EQ(r.output.find("Invalid Number of Arguments"), std::string::npos);
    }
}

}  // namespace
