/*
 * tests/common/etc_io_test.cpp
 *    "dbinit.zyl" and "services.zyl".
 *
 *    dbinit: set and unset lines, comments, refused assignments, the echo, a missing file
 *    services: the first word of the first line that holds one, comments only, a small buffer;
 *              the port a line gives a name or an alias for a protocol, and the lines that
 *              give none
 *    installed: the default files of the home directory, whose line gives the default
 *              instance its port
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/env_guard.h"
#include "common/etc_io.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

// Checks the reading of two text files under a home directory: one changes the process
// environment, the other gives a service name and its port. Most tests write the file into a
// ScratchDir and pass that path as the home; the last reads the home the build laid out.
// Etc_dbinit_set changes the real environment, so EnvGuard objects set the starting values before
// the call and put the old ones back afterwards. The result of that call counts applied set lines,
// while -1 stands for a missing file and -65 for a null argument.
TEST(EtcDbinit, SetAndUnsetLinesChangeTheEnvironment)
{
    ScratchDir home;
    home.write("etc/dbinit.zyl",
               "# comment\n/* comment too */\n\nset ZYLTEST_A=one\nset ZYLTEST_B=two words\n"
               "unset ZYLTEST_C\nset ZYLTEST_NOEQ\nset =nameless\nexport ZYLTEST_D=x\n");
    EnvGuard a("ZYLTEST_A", std::nullopt);
    EnvGuard b("ZYLTEST_B", std::nullopt);
    // Starts out present, so that its absence afterwards can only come from the unset line.
    EnvGuard c("ZYLTEST_C", std::string("present"));
    // An inherited value would switch the echo on and break the check for empty stderr.
    EnvGuard echo("ZYLDBECHO", std::nullopt);
    testing::internal::CaptureStderr();
    // Only the lines for ZYLTEST_A and ZYLTEST_B count. The unset line is applied but not counted,
    // and the three refused lines add nothing.
    EXPECT_EQ(Etc_dbinit_set(home.path().c_str(), 0), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(std::getenv("ZYLTEST_A"), "one");
    EXPECT_STREQ(std::getenv("ZYLTEST_B"), "two");  // a word ends at the blank
    EXPECT_EQ(std::getenv("ZYLTEST_C"), nullptr);
    EXPECT_EQ(std::getenv("ZYLTEST_NOEQ"), nullptr);
    EXPECT_EQ(std::getenv("ZYLTEST_D"), nullptr);
}

TEST(EtcDbinit, EchoShowsThePathAndTheAppliedLines)
{
    ScratchDir home;
    const std::string path = home.write("etc/dbinit.zyl", "set ZYLTEST_A=1\nset ZYLTEST_BAD\n"
                                                          "unset ZYLTEST_A\n");
    EnvGuard a("ZYLTEST_A", std::nullopt);
    // Each pass turns the echo on by one means alone: first the flag with the variable unset, then
    // the variable with the flag at 0. The output must be the same.
    for (bool by_variable : {false, true}) {
        EnvGuard echo("ZYLDBECHO", by_variable ? std::optional<std::string>("1") : std::nullopt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Etc_dbinit_set(home.path().c_str(), by_variable ? 0 : 1), 1);
        // The refused ZYLTEST_BAD line is missing from the echo, whereas the unset line appears
        // although the result is 1.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "\nReading " + path + ":\n\nset ZYLTEST_A=1\nunset ZYLTEST_A\n\n");
    }
}

TEST(EtcDbinit, MissingFileGivesMinusOne)
{
    ScratchDir home;
    EXPECT_EQ(Etc_dbinit_set(home.path().c_str(), 0), -1);
    EXPECT_EQ(Etc_dbinit_set(nullptr, 0), -65);
}

TEST(EtcServices, FirstWordOfTheFirstLineThatHoldsOne)
{
    ScratchDir home;
    // The blank-only line holds no word and is passed over, then the leading blanks before
    // inst5151 are skipped.
    home.write("etc/services.zyl", "# the service\n/* c */\n\n   \n  inst5151   5151/tcp\nother\n");
    char name[32] = "untouched";
    ASSERT_EQ(Etc_service_get(home.path().c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, "inst5151");
    char small[4] = "abc";
    // The name needs 9 bytes with its terminator. It is refused rather than cut short, and the
    // buffer keeps its old text.
    EXPECT_EQ(Etc_service_get(home.path().c_str(), small, sizeof small), -1);
    EXPECT_STREQ(small, "abc");
}

TEST(EtcServices, CommentsOnlyOrNoFileGivesMinusOne)
{
    ScratchDir home;
    char name[32] = "untouched";
    EXPECT_EQ(Etc_service_get(home.path().c_str(), name, sizeof name), -1);
    home.write("etc/services.zyl", "# nothing\n/* here */\n");
    EXPECT_EQ(Etc_service_get(home.path().c_str(), name, sizeof name), -1);
    EXPECT_STREQ(name, "untouched");
}

TEST(EtcServices, ALineGivesItsNameAndAliasesTheirPortForTheProtocol)
{
    ScratchDir home;
    // udpsvc stands on two lines with different protocols, so a name that matches with the wrong
    // protocol must not end the search. later stands twice for tcp, and the first line wins.
    home.write("etc/services.zyl",
               "first 6001/tcp\n# second 6002/tcp\nnoport\nudpsvc 6003/udp\n"
               "  aliased\t6004/tcp  alias1 alias2 # c comment\nbig 70000/tcp\nzero 0/tcp\n"
               "bad 60x1/tcp\nnoslash 6005\nlater 6006/tcp\nlater 6007/tcp\nudpsvc 6008/tcp\n");
    // Ports must be whole numbers from 1 to 65535, which rules out 70000, 0 and 60x1. Words after
    // # are no aliases, the port word is no name, and both name and protocol are compared with
    // regard to case.
    const struct {
        const char* name;
        const char* protocol;
        int32_t rc;
        int32_t port;
    } cases[] = {
        {"first", "tcp", 0, 6001},  {"second", "tcp", -1, 0},   {"noport", "tcp", -1, 0},
        {"udpsvc", "udp", 0, 6003}, {"udpsvc", "tcp", 0, 6008}, {"aliased", "tcp", 0, 6004},
        {"alias2", "tcp", 0, 6004}, {"c", "tcp", -1, 0},        {"comment", "tcp", -1, 0},
        {"big", "tcp", -1, 0},      {"zero", "tcp", -1, 0},     {"bad", "tcp", -1, 0},
        {"noslash", "tcp", -1, 0},  {"later", "tcp", 0, 6006},  {"6001/tcp", "tcp", -1, 0},
        {"First", "tcp", -1, 0},    {"first", "TCP", -1, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "/" + k.protocol);
        // No port can be -7, so a write to the output on a failed lookup would show.
        int32_t port = -7;
        EXPECT_EQ(Etc_service_port(home.path().c_str(), k.name, k.protocol, &port), k.rc);
        EXPECT_EQ(port, k.rc == 0 ? k.port : -7);
    }
}

TEST(EtcServices, NoFileOrNullArgumentsGiveNoPort)
{
    ScratchDir home;
    int32_t port = -7;
    EXPECT_EQ(Etc_service_port(home.path().c_str(), "first", "tcp", &port), -1);
    EXPECT_EQ(Etc_service_port(nullptr, "first", "tcp", &port), -65);
    // No services file exists here, yet the result is -65 and not -1: arguments are checked before
    // the file is looked for.
    EXPECT_EQ(Etc_service_port(home.path().c_str(), nullptr, "tcp", &port), -65);
    EXPECT_EQ(Etc_service_port(home.path().c_str(), "first", nullptr, &port), -65);
    EXPECT_EQ(Etc_service_port(home.path().c_str(), "first", "tcp", nullptr), -65);
    EXPECT_EQ(port, -7);
}

TEST(EtcInstalled, DefaultFilesOfTheHomeDirectory)
{
    const std::string home = zyltest::build_home();
    char name[64];
    // Must succeed before going on, because name has no initial value and is the key for the port
    // lookup below.
    ASSERT_EQ(Etc_service_get(home.c_str(), name, sizeof name), 0);
    EXPECT_STREQ(name, "norvane_zyl");
    int32_t port = 0;
    EXPECT_EQ(Etc_service_port(home.c_str(), name, "tcp", &port), 0);
    EXPECT_EQ(port, 5151);
    EXPECT_EQ(Etc_dbinit_set(home.c_str(), 0), 0);  // examples only
}

}  // namespace
