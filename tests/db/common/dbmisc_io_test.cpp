/*
 * tests/db/common/dbmisc_io_test.cpp
 *    The DBMS error read out of a failed libpq call, without a library or a server: which of
 *    libpq's texts and which SQLSTATE reach the library's db_pq_error_to_dbms, supplied here as
 *    each library supplies its own.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <string>

#include "db/common/dbmisc_io.h"
#include "support/pg_handles.h"

namespace {

/* What the library's mapping was handed. */
struct Handed {
    int calls = 0;
    std::string state, message;
    bool detail = false;
};
Handed handed;

constexpr int kMappedCode = -51;

} // namespace

int db_pq_error_to_dbms(const char* pg_sqlstate, const char* message, const char* detail,
                        DB_DBMS_ERROR* rec)
{
    ++handed.calls;
    handed.state = pg_sqlstate != nullptr ? pg_sqlstate : "(null)";
    handed.message = message != nullptr ? message : "(null)";
    handed.detail = detail != nullptr;
    rec->native = 1;
    return kMappedCode;
}

namespace {

/* A connection that fails at once, before reaching any server: no SQLSTATE in its text. */
zyltest::PgConn failed_connection()
{
    return zyltest::PgConn(PQconnectdb("host=/nonexistent/zyl-no-socket-dir port=1"));
}

TEST(DbmsError, NoResultAndNoConnectionIsOutOfMemoryWithAnEmptyRecord)
{
    handed = Handed{};
    DB_DBMS_ERROR rec{7, "old"};
    EXPECT_EQ(db_get_dbms_error(nullptr, nullptr, &rec), -12);
    EXPECT_EQ(rec.native, 0);
    EXPECT_STREQ(rec.text, "");
    EXPECT_EQ(handed.calls, 0);
}

TEST(DbmsError, ABrokenConnectionWithoutAStateIsAConnectionFailure)
{
    zyltest::PgConn c = failed_connection();
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_BAD);
    handed = Handed{};
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(db_get_dbms_error(nullptr, c.get(), &rec), kMappedCode);
    EXPECT_EQ(handed.calls, 1);
    EXPECT_EQ(handed.state, "08006");
    EXPECT_EQ(handed.message, PQerrorMessage(c.get()));
    EXPECT_FALSE(handed.detail);
}

TEST(DbmsError, AResultWithoutAMessageFallsBackToTheConnections)
{
    zyltest::PgConn c = failed_connection();
    zyltest::PgResult r(PQmakeEmptyPGresult(nullptr, PGRES_FATAL_ERROR));
    ASSERT_NE(r, nullptr);
    handed = Handed{};
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(db_get_dbms_error(r.get(), c.get(), &rec), kMappedCode);
    EXPECT_EQ(handed.message, PQerrorMessage(c.get()));
    EXPECT_EQ(handed.state, "08006");
}

TEST(DbmsError, RecordsTheLibraryMakesItself)
{
    const DB_DBMS_ERROR none = db_no_dbms_error();
    EXPECT_EQ(none.native, 0);
    EXPECT_STREQ(none.text, "");
    const DB_DBMS_ERROR refused = db_layer_dbms_error(-66, "the data source may not set \"user\"");
    EXPECT_EQ(refused.native, -66);
    EXPECT_STREQ(refused.text, "the data source may not set \"user\"");
    EXPECT_STREQ(db_layer_dbms_error(-1, nullptr).text, "");
    const std::string long_text(2 * DB_DBMS_ERROR_TEXT_SIZE, 'x');
    EXPECT_EQ(std::string(db_layer_dbms_error(-1, long_text.c_str()).text),
              std::string(DB_DBMS_ERROR_TEXT_SIZE - 1, 'x'));
}

TEST(DbmsError, SqlstateOfVerboseTexts)
{
    struct Case {
        const char* text;
        const char* state;
    };
    const Case cases[] = {
        {"FATAL:  28P01: password authentication failed for user \"bob\"", "28P01"},
        {"SCHWERWIEGEND:  3D000: Datenbank existiert nicht", "3D000"},
        {"connection to server failed: FATAL:  57P03: the database system is starting up", "57P03"},
        {"NOTE:  not a code: FATAL:  53300: too many clients", "53300"},
        {"could not connect to server: Connection refused", ""},
        {"FATAL:  28p01: lower case is no code", ""},
        {"FATAL:  28P0", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        char state[6] = "xxxxx";
        db_sqlstate_from_verbose_text(c.text, state);
        EXPECT_STREQ(state, c.state) << (c.text != nullptr ? c.text : "(null)");
    }
}

} // namespace
