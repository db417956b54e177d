/*
 * tests/common/service_test.cpp
 *    Services of instances as background programs.
 *
 *    life: create, start (running once its program holds the pid file), state, a second
 *          start (-209), stop, stopped state, "already stopped", delete
 *    passwords: the scrambled password reaches the program on its standard input, never on
 *               its command line, and is stored nowhere
 *    failures: a program that ends during its start, unknown services, other hosts, a service
 *              that exists, another account with a wrong password
 *    dependency: the database service of a data source, set once
 *    event texts: what an event says
 *
 *    The service program is this test program itself, started with ZYLTEST_SERVICE_ROLE naming
 *    what it does instead of running the tests (see run_service).
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/env_guard.h"
#include "common/service.h"
#include "common/zylcrypt.h"
#include "platform/registry_file.h"

namespace {

// ---- the service's program ----------------------------------------------------------------------

// ZYLTEST_SERVICE_ROLE:
//   listener  holds the pid file of ZYLTEST_SERVICE_NAME, writes its command line and its
//             first input line to ZYLTEST_OUT, and waits to be stopped
//   fail      ends at once, as a program whose initialisation failed
[[noreturn]] void run_service(const std::string& role)
{
    if (role != "listener") {
        std::_Exit(1);
    }
    const char* name = std::getenv("ZYLTEST_SERVICE_NAME");
    if (name == nullptr || VXS_ServiceStarted(name) != 0) {
        std::_Exit(2);
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::string line;
    std::getline(std::cin, line);
    std::ofstream(std::getenv("ZYLTEST_OUT")) << args << "\n" << line << "\n";
    for (;;) {
        pause();  // SIGTERM ends it
    }
}

[[maybe_unused]] const bool service_done = [] {
    if (const char* role = std::getenv("ZYLTEST_SERVICE_ROLE")) {
        run_service(role);
    }
    return false;
}();

// ---- the administrator's side -------------------------------------------------------------------

using zyltest::EnvGuard;
using zyltest::ScratchDir;

std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Service : public testing::Test {
protected:
    void SetUp() override { mkdir((home_ / "etc").c_str(), 0755); }

    std::string state()
    {
        char text[64] = "";
        return VXS_QueryServiceStatus(name_.c_str(), text) == 0 ? text : "<failed>";
    }
    // Waits until the service's program is gone (its pid file lock dropped).
    bool wait_stopped()
    {
        for (int i = 0; i < 500; ++i) {
            if (state() == "SERVICE_STOPPED") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ScratchDir home_;
    EnvGuard zylhome_{"ZYLHOME", home_.path()};
    EnvGuard registry_{"ZYLREGISTRY", home_ / "etc/registry.zyl"};
    std::string name_ = "zyltest_svc_" + std::to_string(getpid());
    EnvGuard service_name_{"ZYLTEST_SERVICE_NAME", name_};
    std::string out_ = home_ / "out";
    EnvGuard out_env_{"ZYLTEST_OUT", out_};
    std::string self_ = self_path();
};

TEST_F(Service, AServiceRunsWhileItsProgramHoldsThePidFile)
{
    EnvGuard role("ZYLTEST_SERVICE_ROLE", "listener");
    EXPECT_EQ(state(), "<failed>");  // not defined yet
    ASSERT_EQ(VXS_CreateService(name_.c_str(), "Test listener", self_.c_str(), nullptr, nullptr,
                                nullptr),
              0);
    EXPECT_EQ(VXS_CreateService(name_.c_str(), "again", self_.c_str(), nullptr, nullptr, nullptr),
              VXS_ERROR_SERVICE_EXISTS);
    EXPECT_EQ(state(), "SERVICE_STOPPED");

    ASSERT_EQ(VXS_start_service(nullptr, name_.c_str(), home_.path().c_str(), "Pass word;1"), 0);
    EXPECT_EQ(state(), "SERVICE_RUNNING");
    EXPECT_EQ(VXS_start_service("localhost", name_.c_str(), home_.path().c_str(), nullptr), -209);

    // The password came on the program's input, scrambled, and not on its command line.
    for (int i = 0; i < 500 && read_file(out_).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string out = read_file(out_);
    const size_t newline = out.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string cmdline = out.substr(0, newline);
    EXPECT_EQ(cmdline, self_ + std::string(1, '\0') + home_.path() + std::string(1, '\0'));
    const std::string scrambled = out.substr(newline + 1, out.find('\n', newline + 1) - newline - 1);
    char password[64] = "";
    uint32_t when = 0;
    ASSERT_GT(VXS_string_net2mem(scrambled.c_str(), password, &when), 0);
    EXPECT_STREQ(password, "Pass word;1");
    EXPECT_EQ(read_file(home_ / "etc/registry.zyl").find("Pass word"), std::string::npos);

    EXPECT_EQ(VXS_stop_service(name_.c_str()), 0);
    EXPECT_TRUE(wait_stopped());
    EXPECT_EQ(VXS_stop_service(name_.c_str()), -1);  // already stopped
    EXPECT_EQ(VXS_DeleteService(name_.c_str()), 0);
    EXPECT_EQ(state(), "<failed>");
    EXPECT_EQ(VXS_DeleteService(name_.c_str()), VXS_ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(Service, StartsThatCannotSucceed)
{
    EXPECT_EQ(VXS_start_service(nullptr, name_.c_str(), nullptr, nullptr),
              VXS_ERROR_SERVICE_DOES_NOT_EXIST);
    ASSERT_EQ(VXS_CreateService(name_.c_str(), "x", self_.c_str(), nullptr, "LocalSystem",
                                nullptr),
              0);
    EXPECT_EQ(VXS_start_service("some.other.host", name_.c_str(), nullptr, nullptr),
              VXS_ERROR_SERVER_UNAVAILABLE);
    {
        EnvGuard role("ZYLTEST_SERVICE_ROLE", "fail");
        EXPECT_EQ(VXS_start_service(nullptr, name_.c_str(), nullptr, nullptr), -1);
    }
    EXPECT_EQ(state(), "SERVICE_STOPPED");
    EXPECT_EQ(VXS_stop_service(nullptr), -65);
    EXPECT_EQ(VXS_stop_service("zyltest_no_such_service"), -1);
    EXPECT_EQ(VXS_DeleteService(name_.c_str()), 0);
}

TEST_F(Service, AnotherAccountNeedsItsPassword)
{
    // root may name another account, but only with its password; others may not at all.
    const int32_t expected = geteuid() == 0 ? VXS_ERROR_SERVICE_LOGON_FAILED
                                            : VXS_ERROR_ACCESS_DENIED;
    EXPECT_EQ(VXS_CreateService(name_.c_str(), "x", self_.c_str(), nullptr, "nobody", "guess"),
              expected);
    EXPECT_EQ(VXS_CreateService(name_.c_str(), "x", self_.c_str(), nullptr,
                                "otherhost\\nobody", "guess"),
              VXS_ERROR_SERVICE_LOGON_FAILED);
    EXPECT_EQ(state(), "<failed>");  // nothing was defined
    EXPECT_EQ(read_file(home_ / "etc/registry.zyl").find("guess"), std::string::npos);
}

TEST_F(Service, TheDependencyOnTheDatabaseServiceIsSetOnce)
{
    const char deps[] = "Tcpip\0Afd\0";
    ASSERT_EQ(VXS_CreateService(name_.c_str(), "x", self_.c_str(), deps, nullptr, nullptr), 0);
    const std::string key = VXS_SERVICES_KEY "\\" + name_;
    auto depends = [&] {
        char text[128] = "";
        PL_registry_get_value(key.c_str(), "DependOnService", nullptr, text, sizeof text, nullptr);
        return std::string(text);
    };
    EXPECT_EQ(depends(), "Tcpip\nAfd");
    EXPECT_EQ(VXS_SetServiceDependency(name_.c_str(), "HOST\\INST1"), 0);
    EXPECT_EQ(depends(), "MSSQL$INST1");
    EXPECT_EQ(VXS_SetServiceDependency(name_.c_str(), "HOST\\INST1"), 0);
    EXPECT_EQ(depends(), "MSSQL$INST1");
    EXPECT_EQ(VXS_SetServiceDependency(name_.c_str(), "HOST"), 0);
    EXPECT_EQ(depends(), "MSSQLServer");
    EXPECT_EQ(VXS_SetServiceDependency("zyltest_no_such_service", "HOST"),
              VXS_ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST(ServiceEvents, TheTextNamesTheEventAndTheStringsGiven)
{
    EXPECT_EQ(zyl::event_log_text(100, "zyl_inst", nullptr, nullptr), "event 100: zyl_inst");
    EXPECT_EQ(zyl::event_log_text(105, "a", nullptr, "c"), "event 105: a; c");
    EXPECT_EQ(zyl::event_log_text(7, nullptr, nullptr, nullptr), "event 7");
    VXS_LogEvent(VXS_EVENT_INFORMATION, 999, "zyltest", "a %s text", nullptr, nullptr);
}

}  // namespace
