/*
 * tests/db/oracle/ora_pg_fixture.h
 *    The database fixture of the second library's pg tests: the one every library's pg tests
 *    share (support/db_pg_fixture.h), by the names these tests call it, and what several of
 *    them look with: rows of a query, upper-cased names, another login's connection and the
 *    second login of the tests of what another user sees.
 *
 * NOTES
 *    Every pg test entry runs on a database of its own (scripts/pgtest run), so a test may make
 *    an admin schema there without meeting the first library's instances, which live in other
 *    entries' databases. Only the interface is used here, so the fixture does not depend on the
 *    library's own forms of its records; a test that reads them includes the module's header.
 */
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "support/db_pg_fixture.h"

namespace oratest {

using zyltest::callbacks;
using zyltest::CloseContext;
using zyltest::Context;
using zyltest::direct;
using zyltest::ensure_login_role;
using zyltest::exec;
using zyltest::exec_formatted;
using zyltest::open_as;
using zyltest::open_instance;
using zyltest::open_user;
using zyltest::Opened;
using zyltest::PgConn;
using zyltest::PgResult;
using zyltest::random_password;

/* The names the second DBMS's catalogue holds: upper case. */
inline std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

/* Every row of a query, each as its values joined by "|" (NULL as "<null>"). */
inline std::vector<std::string> rows(PGconn* c, const std::string& sql)
{
    PgResult r(PQexec(c, sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(c);
    std::vector<std::string> out;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        std::string row;
        for (int j = 0; j < PQnfields(r.get()); ++j)
            row.append(j > 0 ? "|" : "")
                .append(PQgetisnull(r.get(), i, j) ? "<null>" : PQgetvalue(r.get(), i, j));
        out.push_back(row);
    }
    return out;
}

/* A libpq connection of another login on the entry's database, quiet as direct()'s. */
inline PgConn connect_as(const std::string& user, const std::string& password)
{
    zyltest::PgSettings s = zyltest::pg_settings();
    s.user = user;
    s.password = password;
    PgConn c(PQconnectdb(s.conninfo().c_str()));
    EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    return c;
}

/* The second login of the tests that look at what another user sees: name with a fresh
 * password, a member of the instance's users' role that may create schemas but holds neither
 * pg_read_all_data nor pg_write_all_data (an earlier test may have granted them), connected
 * with a schema of its own made anew. more: further grants to it, made before it connects. */
struct SecondLogin {
    std::string password;
    PgConn conn;
};
inline SecondLogin second_login(PGconn* look, const std::string& name, const std::string& more = "")
{
    SecondLogin l{random_password(), PgConn()};
    ensure_login_role(name, l.password);
    exec(look, "SET client_min_messages = error; REVOKE pg_read_all_data, pg_write_all_data FROM " +
                   name + "; SET client_min_messages = warning");
    exec(look, "GRANT CREATE ON DATABASE " + zyltest::pg_settings().database + " TO " + name +
                   "; GRANT " + zyltest::instance_role() + " TO " + name + more);
    l.conn = connect_as(name, l.password);
    exec(l.conn.get(), "DROP SCHEMA IF EXISTS " + name + " CASCADE; CREATE SCHEMA " + name);
    return l;
}

} // namespace oratest
