/*
 * tests/common/service_test.cpp
 *    Services of instances as background programs.
 *
 *    life: create, start (running once its program holds the pid file), state, a second
 *          start (-209), stop, stopped state, "already stopped", delete
 *    passwords: the scrambled password reaches the program on its standard input, never on
 *               its command line, and is stored nowhere; texts with every byte that could end a
 *               line or a record (10, 13, 255) pass whole, on a started program's input and
 *               through the writer and reader at many times; cut, long and missing texts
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <pwd.h>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/env_guard.h"
#include "common/service.h"
#include "common/zylcrypt.h"
#include "platform/registry_file.h"
#include "support/test_pipe.h"

namespace {

// ---- the service's program ----------------------------------------------------------------------

// Writes text to path whole: a reader that sees the file sees all of it.
void publish(const std::string& path, const std::string& text)
{
    const std::string part = path + ".part";
    std::ofstream(part, std::ios::binary) << text;
    std::rename(part.c_str(), path.c_str());
}

// ZYLTEST_SERVICE_ROLE:
//   listener  holds the pid file of ZYLTEST_SERVICE_NAME, writes its command line to
//             ZYLTEST_OUT.args, then the start text it read from its input to ZYLTEST_OUT, and
//             waits to be stopped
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
    const std::string out = std::getenv("ZYLTEST_OUT");
    publish(out + ".args", std::string((std::istreambuf_iterator<char>(cmdline)),
                                       std::istreambuf_iterator<char>()));
    std::vector<char> text(VXS_START_TEXT_MAX);
    const int32_t got = VXS_ReadStartPassword(0, text.data(), text.size());
    publish(out, got >= 0 ? std::string(text.data()) : "<failed " + std::to_string(got) + ">");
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
using zyltest::Pipe;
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

// Whether a scrambled text holds every byte that a line or record framing could stop at.
bool holds_line_bytes(const std::string& text)
{
    return text.find('\n') != std::string::npos && text.find('\r') != std::string::npos &&
           text.find('\xff') != std::string::npos;
}

// A password of length printable characters, one for each seed.
std::string printable_password(uint32_t seed, size_t length)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> printable(' ', '~');
    std::string password(length, ' ');
    for (char& c : password) {
        c = static_cast<char>(printable(random));
    }
    return password;
}

std::string scrambled_at(const std::string& password, uint32_t seconds)
{
    std::vector<char> text(password.size() + 11);
    return zyl::scramble_password_at(password.c_str(), seconds, text.data()) > 0 ? text.data()
                                                                                 : "";
}

// A long password whose scrambled text holds bytes 10, 13 and 255 at every second of
// [from, from + seconds); empty when none of the candidates does.
std::string password_with_line_bytes(uint32_t from, uint32_t seconds)
{
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        const std::string password = printable_password(seed, 2000);
        bool all = true;
        for (uint32_t t = from; all && t < from + seconds; ++t) {
            all = holds_line_bytes(scrambled_at(password, t));
        }
        if (all) {
            return password;
        }
    }
    return std::string();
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

    // The password's text holds bytes 10, 13 and 255 whenever within a minute it is scrambled.
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    const std::string password = password_with_line_bytes(now, 60);
    ASSERT_FALSE(password.empty());
    ASSERT_EQ(VXS_start_service(nullptr, name_.c_str(), home_.path().c_str(), password.c_str()),
              0);
    EXPECT_EQ(state(), "SERVICE_RUNNING");
    EXPECT_EQ(VXS_start_service("localhost", name_.c_str(), home_.path().c_str(), nullptr), -209);

    // The password came on the program's input, scrambled, and not on its command line.
    struct stat st {};
    for (int i = 0; i < 1500 && stat(out_.c_str(), &st) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(out_ + ".args"),
              self_ + std::string(1, '\0') + home_.path() + std::string(1, '\0'));
    const std::string scrambled = read_file(out_);
    std::vector<char> back(scrambled.size() + 1);
    uint32_t when = 0;
    ASSERT_EQ(VXS_string_net2mem(scrambled.c_str(), back.data(), &when),
              static_cast<int32_t>(password.size()))
        << scrambled.substr(0, 40);
    EXPECT_EQ(std::string(back.data()), password);
    EXPECT_GE(when, now);
    ASSERT_LT(when, now + 60);  // else the text was made outside the minute chosen for
    EXPECT_TRUE(holds_line_bytes(scrambled));
    EXPECT_EQ(read_file(home_ / "etc/registry.zyl").find(password.substr(0, 16)),
              std::string::npos);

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
    // A text longer than a pipe surely holds is refused before anything starts.
    EXPECT_EQ(VXS_start_service(nullptr, name_.c_str(), nullptr,
                                std::string(VXS_START_TEXT_MAX - 10, 'a').c_str()),
              -65);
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

TEST_F(Service, AnAccountWithoutABackslashIsALocalOne)
{
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    // Our own account needs no password: the service runs as its starter anyway.
    ASSERT_EQ(VXS_CreateService(name_.c_str(), "x", self_.c_str(), nullptr, self->pw_name, nullptr),
              0);
    char object_name[128] = "";
    ASSERT_EQ(PL_registry_get_value((VXS_SERVICES_KEY "\\" + name_).c_str(), "ObjectName", nullptr,
                                    object_name, sizeof object_name, nullptr),
              0);
    EXPECT_EQ(std::string(object_name), std::string(".\\") + self->pw_name);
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

TEST(StartPassword, TextsOfEveryByteCrossTheWriterAndReaderWhole)
{
    // Batches of texts back to back on one pipe: each read takes one text and nothing beyond.
    Pipe pipe;
    bool line_feed = false, carriage_return = false, high = false;
    uint32_t seconds = 1700000000;
    int texts = 0;
    while (texts < 20000 && (texts < 500 || !(line_feed && carriage_return && high))) {
        std::vector<std::string> passwords, sent;
        for (int i = 0; i < 20; ++i, ++texts, seconds += 37) {
            passwords.push_back(printable_password(seconds, 1 + texts % 60));
            sent.push_back(scrambled_at(passwords.back(), seconds));
            line_feed |= sent.back().find('\n') != std::string::npos;
            carriage_return |= sent.back().find('\r') != std::string::npos;
            high |= sent.back().find('\xff') != std::string::npos;
            ASSERT_EQ(VXS_WriteStartPassword(pipe.fd[1], sent.back().c_str()), 0);
        }
        for (size_t i = 0; i < sent.size(); ++i) {
            std::vector<char> text(VXS_START_TEXT_MAX, 'x');
            ASSERT_EQ(VXS_ReadStartPassword(pipe.fd[0], text.data(), text.size()),
                      static_cast<int32_t>(sent[i].size()));
            ASSERT_EQ(std::string(text.data()), sent[i]);
            std::vector<char> password(sent[i].size());
            uint32_t when = 0;
            ASSERT_EQ(VXS_string_net2mem(text.data(), password.data(), &when),
                      static_cast<int32_t>(passwords[i].size()));
            EXPECT_EQ(std::string(password.data()), passwords[i]);
            EXPECT_EQ(when, seconds - 37 * (sent.size() - i));
        }
    }
    EXPECT_TRUE(line_feed && carriage_return && high) << texts << " texts";
}

// What the reader makes of the input bytes, with a buffer of size bytes: result and text.
std::pair<int32_t, std::string> read_back(const std::string& input, size_t size)
{
    Pipe pipe;
    EXPECT_EQ(write(pipe.fd[1], input.data(), input.size()),
              static_cast<ssize_t>(input.size()));
    pipe.close_end(1);
    std::vector<char> text(size + 1, 'x');
    const int32_t rc = VXS_ReadStartPassword(pipe.fd[0], text.data(), size);
    return {rc, text.data()};
}

TEST(StartPassword, TheReaderHandsOutWholeTextsOnly)
{
    using Result = std::pair<int32_t, std::string>;
    const std::string nine = "AB\n\rCD\xff" "EF";
    const struct {
        std::string input;
        size_t size;
        Result expected;
    } cases[] = {
        {"", 64, {0, ""}},                        // started without a password
        {std::string(1, '\0'), 64, {0, ""}},     // an empty password
        {nine + '\0', 10, {9, nine}},             // just fits with its zero
        {nine + '\0', 9, {-66, ""}},              // one byte short
        {nine, 64, {-66, ""}},                    // cut before its zero
        {nine + '\0' + "rest", 64, {9, nine}},    // what follows stays on the input
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_back(c.input, c.size), c.expected) << c.input.size() << " " << c.size;
    }
    char text[4];
    EXPECT_EQ(VXS_ReadStartPassword(0, nullptr, 4), -65);
    EXPECT_EQ(VXS_ReadStartPassword(0, text, 0), -65);
    EXPECT_EQ(VXS_ReadStartPassword(-1, text, sizeof text), -1);
}

TEST(StartPassword, TheWriterSendsWhatOnePipeHolds)
{
    Pipe pipe;
    EXPECT_EQ(VXS_WriteStartPassword(pipe.fd[1], nullptr), -65);
    EXPECT_EQ(VXS_WriteStartPassword(pipe.fd[1], std::string(VXS_START_TEXT_MAX, 'a').c_str()),
              -65);
    const std::string longest(VXS_START_TEXT_MAX - 1, 'a');
    ASSERT_EQ(VXS_WriteStartPassword(pipe.fd[1], longest.c_str()), 0);  // no reader yet
    std::vector<char> text(VXS_START_TEXT_MAX);
    EXPECT_EQ(VXS_ReadStartPassword(pipe.fd[0], text.data(), text.size()),
              VXS_START_TEXT_MAX - 1);
    pipe.close_end(0);
    EXPECT_EQ(VXS_WriteStartPassword(pipe.fd[1], "A"), -1);  // the reader is gone: no SIGPIPE
}

TEST(ServiceEvents, TheTextNamesTheEventAndTheStringsGiven)
{
    EXPECT_EQ(zyl::event_log_text(100, "zyl_inst", nullptr, nullptr), "event 100: zyl_inst");
    EXPECT_EQ(zyl::event_log_text(105, "a", nullptr, "c"), "event 105: a; c");
    EXPECT_EQ(zyl::event_log_text(7, nullptr, nullptr, nullptr), "event 7");
    VXS_LogEvent(VXS_EVENT_INFORMATION, 999, "zyltest", "a %s text", nullptr, nullptr);
}

}  // namespace
