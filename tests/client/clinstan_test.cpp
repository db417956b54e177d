/*
 * tests/client/clinstan_test.cpp
 *    What VX_instance_start refuses before it starts anything: no password, a home that is no
 *    directory, a home without the listener program.
 *    The texts of the administration dialogue as the client puts them on the wire, to a small
 *    listener that states the bytes: the code-page answer (the variable's value, or "none"),
 *    the control commands' password and the variable list's entries, each a string record.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "comm/conn.h"
#include "common/env_guard.h"
#include "common/zylcrypt.h"
#include "tests/comm/conn_fake_listener.h"
#include "tests/comm/zyl_xdr_wire.h"
#include "vx_codes.h"
#include "vx_instance.h"

namespace {

namespace fs = std::filesystem;

TEST(InstanceStart, RefusesWithoutStarting)
{
    EXPECT_EQ(VX_instance_start("/tmp", nullptr), VX_INVALID_POINTER);
    char pattern[] = "/tmp/g33homeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path home = pattern;
    EXPECT_EQ(VX_instance_start((home / "none").c_str(), "pw"), VX_INVALID_ZYLHOME);
    EXPECT_EQ(VX_instance_start(home.c_str(), "pw"), VX_NO_ZYLPORT);
    fs::create_directories(home / "bin" / "zylport"); // a directory is no program
    EXPECT_EQ(VX_instance_start(home.c_str(), "pw"), VX_NO_ZYLPORT);
    fs::remove_all(home);
}

// ---- the administration texts on the wire ------------------------------------------------------

using xdrtest::Bytes;
using xdrtest::single_string;
using xdrtest::string_record;
using xdrtest::Wire;
using zyltest::FakeListener;

// The command of the administration request on a listener's socket; -1 when none arrives.
int32_t admin_command(int fd)
{
    req4io request{};
    int32_t command = -1;
    if (VXS_read_xdr_request(fd, &request) != 0 || request.request_id != VXS_ADMIN_REQUEST ||
        VXS_get_admin_command(fd, &command) != 0)
        return -1;
    return command;
}

// The prelude from the listener's side: the variable's name sent, the client's record read.
Bytes prelude(int fd)
{
    EXPECT_TRUE(zyltest::send_bytes(fd, string_record("ZYL_SQLCHARSET")));
    return zyltest::read_record(fd);
}

TEST(InstanceWire, TheCodepageAnswerIsAStringRecordOfTheValueOrNone)
{
    struct Case {
        const char* value; // of ZYL_SQLCHARSET in the client's environment; null: unset
        std::string answer;
    } cases[] = {{"1252", "1252"}, {"UTF-8", "UTF-8"}, {nullptr, "none"}, {"", "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        zyltest::EnvGuard charset("ZYL_SQLCHARSET", c.value != nullptr
                                                        ? std::optional<std::string>(c.value)
                                                        : std::nullopt);
        Bytes answer;
        FakeListener l([&](int fd) {
            EXPECT_EQ(admin_command(fd), VXS_ADMIN_STATUS);
            answer = prelude(fd);
            zyltest::AdminStream s(fd);
            VX_INSTANCE_STATUS st{};
            st.connections = 2;
            VXS_admin_send_status(s.stream, &st);
        });
        VX_INSTANCE_STATUS st{};
        EXPECT_EQ(VX_instance_status("127.0.0.1", l.instance().c_str(), &st), 0);
        EXPECT_EQ(st.connections, 2);
        EXPECT_EQ(answer, Wire().str(c.answer).bytes());
    }
}

std::string unscrambled(const std::string& text)
{
    std::vector<char> out(text.size() + 1);
    uint32_t stamp = 0;
    return VXS_string_net2mem(text.c_str(), out.data(), &stamp) > 0 ? out.data() : "!";
}

TEST(InstanceWire, TheControlPasswordIsAStringRecordThe603PidALong)
{
    struct Case {
        int32_t option;
        int32_t command;
    } cases[] = {{VX_INSTANCE_RESUME, 602}, {VX_INSTANCE_SHUTDOWN, 600},
                 {VX_INSTANCE_PAUSE, 601}, {VX_INSTANCE_STOP_SERVER, 603},
                 {VX_INSTANCE_STOP_SERVERS, 604}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        int32_t command = -1;
        Bytes password, pid;
        FakeListener l([&](int fd) {
            command = admin_command(fd);
            password = zyltest::read_record(fd);
            if (command == VXS_ADMIN_STOP_SERVER)
                pid = zyltest::read_record(fd);
            zyltest::send_bytes(fd, Wire().record(Wire().i32(0)));
        });
        EXPECT_EQ(VX_instance_control("127.0.0.1", l.instance().c_str(), "the admin pw", c.option,
                                      4711),
                  0);
        EXPECT_EQ(command, c.command);
        EXPECT_EQ(unscrambled(single_string(password)), "the admin pw");
        EXPECT_EQ(pid, c.command == VXS_ADMIN_STOP_SERVER ? Wire().i32(4711).bytes() : Bytes());
    }
}

TEST(InstanceWire, TheVariablesArriveAsACountAndStringRecords)
{
    FakeListener l([&](int fd) {
        EXPECT_EQ(admin_command(fd), VXS_ADMIN_VARIABLES);
        prelude(fd);
        zyltest::send_bytes(fd, Wire()
                                    .record(Wire().i32(3))
                                    .append(string_record("LANG=C"))
                                    .append(string_record(""))
                                    .append(string_record("ZYLHOME=/opt/zyl")));
    });
    char** variables = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_instance_get_variables("127.0.0.1", l.instance().c_str(), &variables, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(variables[0], "LANG=C");
    EXPECT_STREQ(variables[1], "");
    EXPECT_STREQ(variables[2], "ZYLHOME=/opt/zyl");
    EXPECT_EQ(variables[3], nullptr);
    VX_instance_free_variables(variables, count);
}

} // namespace
