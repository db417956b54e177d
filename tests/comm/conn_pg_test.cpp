/*
 * tests/comm/conn_pg_test.cpp
 *    The control commands' password check against the private cluster: the listener-side
 *    functions with VXS_check_dba_password over the database library's administrator login.
 *
 *    check: the administrator's password opens and closes a connection; a wrong one is -93
 *    dialogue: a control command with the right and with a wrong password, through a listener
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "comm/conn.h"
#include "common/zylcrypt.h"
#include "db/sqlserver/dbinstance_io.h"
#include "tests/comm/conn_fake_listener.h"
#include "tests/db/sqlserver/db_pg_support.h"

namespace {

using zyltest::AdminStream;
using zyltest::FakeListener;

class ConnPassword : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        password_ = new std::string(dbtest::shared_login_password("zyl"));
        dbtest::ensure_login_role("zyl", *password_);
    }
    static void TearDownTestSuite() { delete password_; }

    VXS_DBA_LOGIN login_{DB_instance_open_as_dba, DB_instance_close, nullptr};
    static std::string* password_;
};
std::string* ConnPassword::password_ = nullptr;

TEST_F(ConnPassword, TheDatabaseChecksTheAdministratorPassword)
{
    EXPECT_EQ(VXS_check_dba_password(password_->c_str(), &login_), 0);
    EXPECT_EQ(VXS_check_dba_password("not-the-password", &login_), -93);
    EXPECT_EQ(VXS_check_dba_password("", &login_), -93);
}

TEST_F(ConnPassword, AListenerRefusesAControlCommandWithAWrongPassword)
{
    const VXS_ADMIN_AUTH auth{-1, VXS_check_dba_password, &login_};
    auto serve = [&](int fd) {
        req4io r {};
        int32_t command = 0;
        ASSERT_EQ(VXS_read_xdr_request(fd, &r), 0);
        ASSERT_EQ(VXS_get_admin_command(fd, &command), 0);
        AdminStream s(fd);
        VXS_admin_send_result(s.stream, VXS_admin_read_control(s.stream, command, &auth, nullptr));
    };
    for (const std::string& password : {*password_, std::string("wrong")}) {
        FakeListener l(serve);
        int fd = -1;
        ASSERT_EQ(VXS_connect_to_portmgr("127.0.0.1", l.instance().c_str(), &fd), 0);
        int32_t result = 1;
        {
            AdminStream s(fd);
            std::vector<char> scrambled(password.size() + 11);
            ASSERT_GT(VXS_string_mem2net(password.c_str(), scrambled.data()), 0);
            ASSERT_EQ(VXS_portmgr_command(fd, 602), 0);
            ASSERT_EQ(XDR_write_string(s.stream, scrambled.data()), 0);
            ASSERT_EQ(XDR_flush(s.stream), 0);
            ASSERT_EQ(XDR_read_long(s.stream, &result), 0);
        }
        close(fd);
        EXPECT_EQ(result, password == *password_ ? 0 : -93);
    }
}

}  // namespace
