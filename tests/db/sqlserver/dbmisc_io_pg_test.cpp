/*
 * tests/db/sqlserver/dbmisc_io_pg_test.cpp
 *    Error mapping of real PostgreSQL errors: each SQLSTATE of the table is provoked on the
 *    private cluster and read with db_get_dbms_error.
 *
 *    statements: errors of single statements (missing table, column, syntax, permission, ...)
 *    sessions:   lock time-out and deadlock between two connections
 *    connect:    refused logins read from the verbose connect message
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>

#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "tests/db/sqlserver/db_pg_support.h"

namespace {

// Pairs the returned result code with the filled record, so a test can still check both after the
// PGresult they came from is freed.
struct Mapped {
    int code;
    DB_DBMS_ERROR rec;
};

/* Runs sql (after setup) on c and maps the error it fails with. */
Mapped fail_with(PGconn* c, const std::string& sql)
{
    PGresult* r = PQexec(c, sql.c_str());
    // EXPECT is used because an ASSERT needs a function returning void. If the statement succeeds,
    // the test is marked failed but the mapping still runs.
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
    Mapped m{};
    // The mapper reads from the live result, so it has to run before PQclear. rec.text is an array
    // inside the record and stays readable afterwards.
    m.code = db_get_dbms_error(r, c, &m.rec);
    PQclear(r);
    return m;
}

// name is both the label and the SQLSTATE searched for in the message text, so it must be the
// exact five-character code.
struct StatementCase {
    const char* name;
    const char* setup;
    const char* failing;
    int code;
    int32_t native;
};

TEST(PgErrorMap, EachSqlstateOfTheTable)
{
    // The rows share one session, so their temporary tables need different names. The 42501 row
    // depends on the test role not being a superuser, since a superuser may read pg_authid. P0001
    // takes its native number from DETAIL ('50177'), while 22012 has no counterpart and its own
    // digits become the number.
    const StatementCase cases[] = {
        {"42P01", "", "SELECT * FROM no_such_table_x", -37, 208},
        {"42703", "", "SELECT no_such_column_x FROM pg_class", -38, 207},
        {"42601", "", "SELEC 1", -42, 156},
        {"42501", "", "SELECT * FROM pg_authid", -25, 229},
        {"3D000", "", "DROP DATABASE no_such_database_x", -162, 4060},
        {"42P07", "CREATE TEMP TABLE dup_t (a int)", "CREATE TEMP TABLE dup_t (a int)", -62, 2714},
        {"23505", "CREATE TEMP TABLE uq_t (a int PRIMARY KEY); INSERT INTO uq_t VALUES (1)",
         "INSERT INTO uq_t VALUES (1)", -51, 2627},
        {"42P16", "CREATE TEMP TABLE pk_t (a int PRIMARY KEY, b int)",
         "ALTER TABLE pk_t ADD PRIMARY KEY (b)", -51, 1779},
        {"42704", "", "DROP INDEX no_such_index_x", -64, 3728},
        {"P0001", "",
         "DO $$ BEGIN RAISE EXCEPTION 'Version V already exists.' USING DETAIL = '50177'; "
         "END $$",
         -51, 50177},
        {"22012", "", "SELECT 1/0", -51, 22012},
    };
    // Statements run outside a transaction block, so the failure of one row does not abort the
    // next. Temporary tables from a setup stay visible because the connection is kept.
    auto c = dbtest::direct();
    for (const auto& tc : cases) {
        if (*tc.setup != '\0')
            dbtest::exec(c.get(), tc.setup);
        const Mapped m = fail_with(c.get(), tc.failing);
        EXPECT_EQ(m.code, tc.code) << tc.name;
        EXPECT_EQ(m.rec.native, tc.native) << tc.name;
        EXPECT_NE(std::string(m.rec.text).find(std::string("(SQLSTATE ") + tc.name + ")"),
                  std::string::npos)
            << m.rec.text;
    }
}

TEST(PgErrorMap, StatementInAbortedTransaction)
{
    auto c = dbtest::direct();
    dbtest::exec(c.get(), "BEGIN");
    fail_with(c.get(), "SELECT 1/0");
    // SELECT 1 is valid by itself. It fails because the division by zero left the transaction
    // aborted, and the server refuses further queries until ROLLBACK.
    const Mapped m = fail_with(c.get(), "SELECT 1");
    EXPECT_EQ(m.code, -51);
    EXPECT_EQ(m.rec.native, 3998);
    dbtest::exec(c.get(), "ROLLBACK");
}

TEST(PgErrorMap, LockNotAvailableBetweenTwoSessions)
{
    auto a = dbtest::direct();
    auto b = dbtest::direct();
    // A permanent table, committed before BEGIN, because session b could not see a temporary or
    // uncommitted one. IF NOT EXISTS tolerates a table left by an interrupted run.
    dbtest::exec(a.get(), "CREATE TABLE IF NOT EXISTS err_lock_t (a int)");
    dbtest::exec(a.get(), "BEGIN; LOCK TABLE err_lock_t IN ACCESS EXCLUSIVE MODE");
    // LOCK TABLE is accepted only inside a transaction block, even when NOWAIT makes it fail at
    // once.
    dbtest::exec(b.get(), "BEGIN");
    const Mapped m = fail_with(b.get(), "LOCK TABLE err_lock_t NOWAIT");
    EXPECT_EQ(m.code, -49);
    dbtest::exec(b.get(), "ROLLBACK");
    // Set after the ROLLBACK, since a SET inside the failed transaction would be refused. The
    // value is in milliseconds: the SELECT below waits about 50 ms for a's lock, then fails.
    dbtest::exec(b.get(), "SET lock_timeout = 50");
    const Mapped t = fail_with(b.get(), "SELECT * FROM err_lock_t");
    EXPECT_EQ(t.code, -49);
    EXPECT_EQ(t.rec.native, 1222);
    dbtest::exec(a.get(), "ROLLBACK; DROP TABLE err_lock_t");
}

TEST(PgErrorMap, DeadlockVictim)
{
    auto a = dbtest::direct();
    auto b = dbtest::direct();
    dbtest::exec(a.get(), "DROP TABLE IF EXISTS err_dl_t; CREATE TABLE err_dl_t (id int, v int);"
                          "INSERT INTO err_dl_t VALUES (1, 0), (2, 0)");
    dbtest::exec(a.get(), "BEGIN; UPDATE err_dl_t SET v = 1 WHERE id = 1");
    dbtest::exec(b.get(), "BEGIN; UPDATE err_dl_t SET v = 1 WHERE id = 2");
    // Sent without waiting, because a now blocks on row 2, held by b. A PQexec here would hang the
    // single test thread before b could close the cycle.
    ASSERT_EQ(PQsendQuery(a.get(), "UPDATE err_dl_t SET v = 2 WHERE id = 2"), 1);
    // Closes the cycle: b waits for row 1, held by a. The server aborts one of the two, which
    // frees its row locks and lets the other update finish, so both calls return.
    PGresult* rb = PQexec(b.get(), "UPDATE err_dl_t SET v = 2 WHERE id = 1");
    PGresult* ra = PQgetResult(a.get());
    // The server picks the victim, so either session may be the one that failed. The result must
    // be mapped with its own connection.
    PGresult* failed = PQresultStatus(rb) == PGRES_FATAL_ERROR ? rb : ra;
    PGconn* failed_conn = failed == rb ? b.get() : a.get();
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(db_get_dbms_error(failed, failed_conn, &rec), -51);
    EXPECT_EQ(rec.native, 1205);
    PQclear(rb);
    PQclear(ra);
    // An asynchronous command is finished only when PQgetResult returns null, so remaining results
    // are read and freed until then.
    while (PGresult* r = PQgetResult(a.get()))
        PQclear(r);
    dbtest::exec(a.get(), "ROLLBACK");
    // Both sessions must end their transactions first. DROP TABLE needs an exclusive lock and
    // would wait for locks still held by b.
    dbtest::exec(b.get(), "ROLLBACK");
    dbtest::exec(a.get(), "DROP TABLE err_dl_t");
}

TEST(PgErrorMap, RefusedLoginsKeepTheirSqlstate)
{
    const auto& s = zyltest::pg_settings();
    DbConnectParams params;
    // keywords and values are matched by position. The later steps rely on this order: index 1 is
    // the port and index 3 the database name.
    params.keywords = {"host", "port", "user", "dbname"};
    params.values = {s.host, s.port, s.user, s.database};
    DbPqSession session;
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(pq_connect(&session, params, "wrong", nullptr, DbSessionRole::kMain, 1000, &rec),
              -51);
    EXPECT_EQ(rec.native, 18456);
    EXPECT_NE(std::string(rec.text).find("28P01"), std::string::npos) << rec.text;

    // This time the password is the right one, so the login gets past authentication and is
    // refused for the database name.
    params.values[3] = "no_such_database_x";
    EXPECT_EQ(pq_connect(&session, params, s.password.c_str(), nullptr, DbSessionRole::kMain,
                         1000, &rec),
              -162);
    EXPECT_EQ(rec.native, 4060);

    params.values[1] = std::string("1"); /* nothing listens there: a client-side failure */
    EXPECT_EQ(pq_connect(&session, params, s.password.c_str(), nullptr, DbSessionRole::kMain,
                         1000, &rec),
              -51);
    // No server answers, so there is no SQLSTATE to map and no particular number is expected. It
    // must just differ from 0, which would read as no error.
    EXPECT_NE(rec.native, 0);
}

}  // namespace
