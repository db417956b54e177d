/*
 * tests/support/pgtest_env_pg_test.cpp
 *    Smoke test of the private cluster: the test role logs in over TCP with its password, and a
 *    wrong password is refused (password authentication is really on).
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "support/pg_handles.h"

#include <memory>
#include <string>

#include "support/pgtest_env.h"

namespace {

using zyltest::PgConn;
using zyltest::PgResult;

TEST(PgCluster, TestRoleConnectsAndQueries)
{
    const auto& s = zyltest::pg_settings();
    PgConn conn(PQconnectdb(s.conninfo().c_str()));
    ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
    PgResult res(PQexec(conn.get(), "SELECT current_user, current_setting('server_version_num')::int"));
    ASSERT_EQ(PQresultStatus(res.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    EXPECT_EQ(std::string(PQgetvalue(res.get(), 0, 0)), s.user);
    EXPECT_GE(std::stoi(PQgetvalue(res.get(), 0, 1)), 150000);
}

TEST(PgCluster, WrongPasswordIsRefused)
{
    auto s = zyltest::pg_settings();
    s.password += "-wrong";
    PgConn conn(PQconnectdb(s.conninfo().c_str()));
    EXPECT_EQ(PQstatus(conn.get()), CONNECTION_BAD);
    EXPECT_NE(std::string(PQerrorMessage(conn.get())).find("password authentication failed"),
              std::string::npos)
        << PQerrorMessage(conn.get());
}

}  // namespace
