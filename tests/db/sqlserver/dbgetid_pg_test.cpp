/*
 * tests/db/sqlserver/dbgetid_pg_test.cpp
 *    DBMS information against the private cluster.
 *
 *    keywords:   the compiled-in reserved words are the server's (categories R and T), and every
 *                name the check accepts is taken by the server unquoted as a table name
 *    databases:  current database, the list of one, use of another
 *    version:    the server version kind
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <set>
#include <string>

#include "db/sqlserver/dbgetid.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

TEST(PgDbmsInfo, ReservedWordsAreTheServersList)
{
    dbtest::PgConn c = dbtest::direct();
    PGresult* r = PQexec(c.get(), "SELECT upper(word) FROM pg_get_keywords() "
                                  "WHERE catcode IN ('R', 'T') ORDER BY 1");
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK);
    std::set<std::string> server;
    for (int i = 0; i < PQntuples(r); ++i)
        server.insert(PQgetvalue(r, i, 0));
    PQclear(r);
    std::set<std::string> ours;
    for (int32_t i = 0; i < db_reserved_word_count(); ++i)
        ours.insert(db_reserved_word(i));
    EXPECT_EQ(ours, server);
}

TEST(PgDbmsInfo, AcceptedNamesAreTakenUnquotedAndRefusedOnesAreNot)
{
    dbtest::PgConn c = dbtest::direct();
    const char* const names[] = {"_ident_ok", "ident$2", "IdentMixed", "select", "a-b", "1ab",
                                 "x;drop", "from", "int", "a@b"};
    for (const char* name : names) {
        const std::string sql = std::string("CREATE TEMP TABLE ") + name + " (a integer)";
        PGresult* r = PQexec(c.get(), sql.c_str());
        const bool server_ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (DB_check_identifier(nullptr, name) == 0) {
            EXPECT_TRUE(server_ok) << name;
        }
        if (!server_ok) {
            EXPECT_EQ(DB_check_identifier(nullptr, name), VX_INVALID_IDENTIFIER) << name;
        }
    }
}

TEST(PgDbmsInfo, DatabasesOfTheConnection)
{
    dbtest::Context ctx = dbtest::open_user();
    ASSERT_NE(ctx, nullptr);
    const std::string expected = zyltest::pg_settings().database;
    char current[32];
    ASSERT_EQ(DB_database_get_current(ctx.get(), current), 0);
    EXPECT_EQ(current, expected);
    /* forgotten and read again from the server */
    db_ctx_set_current_database(ctx.get(), nullptr);
    ASSERT_EQ(DB_database_get_current(ctx.get(), current), 0);
    EXPECT_EQ(current, expected);

    int32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(DB_database_list(ctx.get(), &count, &names), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(names[0]), expected);
    std::free(names[0]);
    std::free(names);

    EXPECT_EQ(DB_database_use(ctx.get(), expected.c_str()), 0);
    EXPECT_EQ(DB_database_use(ctx.get(), "postgres"), VX_INVALID_DATABASE);
    EXPECT_EQ(DB_database_use(ctx.get(), nullptr), VX_INVALID_POINTER);

    int32_t kind = 0;
    ASSERT_EQ(db_get_server_version_kind(ctx.get(), &kind), 0);
    EXPECT_EQ(kind, 2);
}

}  // namespace
