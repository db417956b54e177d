/*
 * tests/db/oracle/dbansi_pg_test.cpp
 *    The second library's statement layer on the private cluster.
 *
 *    errors:   each SQLSTATE of the table provoked for real: its number, code and text
 *    binds:    names folded to one slot, slots reused after an execution, names beyond the
 *              wanted count or not in the statement, placeholders inside literals
 *    fetches:  array fetches across many FETCHes, a cut string, no rows, pieces of a bytea;
 *              a row query's first-batch form and the queries it must not run twice
 *    arrays:   one execution of N parameter sets; a failed one leaves none of its rows
 *    dates:    a DATE through timestamp(0) and back; one outside the range changes nothing
 *    savepoints: a tolerated failure inside an open transaction keeps it usable
 *    packages: the call form's outcome rule
 *    transactions: a read leaves no block open behind it (one would hold its tables against
 *              other connections' definitions and keep the privileges it read)
 *    objects:  a composite value bound with its type where nothing else gives the type, in a
 *              statement and in a batch's COPY; a column of it defined into per-row records
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbdescribe.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/db/oracle/dbansi_pg_support.h"
#include "tests/support/pq_bind_trace.h"

namespace {

using oraaccess::Sda;

// One row of the table walked below: a statement made to fail, the SQLSTATE expected in the
// message, and two separate numbers. The row for 42P01 returns -37 to the caller while the
// context's error record keeps 942.
struct ErrorCase {
    const char* state;
    const char* setup; /* on the direct connection, committed */
    const char* failing;
    // What db_execute_immediate returns. It is not compared with the record's zyl_error, which is
    // -51 for these rows whatever was returned.
    int code;
    // The ext_error of the context's record, without a sign: 942 here, not -942.
    int32_t native;
};

// Runs the rows on one context, so each failure must also leave the session fit for the next row.
// A row is checked three ways: the returned code, the numbers in the error record, and the
// SQLSTATE inside the message text.
TEST(OraErrorTable, EachListedSqlstateGivesItsNumberAndCode)
{
    auto c = oraaccess::direct();
    // The data sets up the failures: the row 1 in et_uq is what the second INSERT of 1 collides
    // with, and the NULL in et_cols.b is what makes SET NOT NULL fail. et_dup is only dropped,
    // because its own row creates it as setup.
    oraaccess::exec(c.get(),
                    "DROP TABLE IF EXISTS et_dup, et_uq, et_cols; "
                    "CREATE TABLE et_uq (a int PRIMARY KEY); INSERT INTO et_uq VALUES (1); "
                    "CREATE TABLE et_cols (a int, b int); INSERT INTO et_cols VALUES (1, NULL)");
    // The SQLSTATE alone does not settle the number: 42704 gives 1418 for an index, 4080 for a
    // trigger and 2441 for a constraint. Two states of one class can also differ in the returned
    // code: ZY015 returns -15 and ZY014 returns -51.
    const ErrorCase cases[] = {
        {"42P01", "", "SELECT * FROM no_such_table_x", -37, 942},
        {"42703", "", "SELECT no_such_column_x FROM pg_class", -38, 904},
        {"42601", "", "SELEC 1", -42, 920},
        {"42P07", "CREATE TABLE et_dup (a int)", "CREATE TABLE et_dup (a int)", -62, 955},
        {"42501", "", "SELECT * FROM pg_authid", -25, 1031},
        {"23505", "", "INSERT INTO et_uq VALUES (1)", -51, 1},
        {"42704", "", "DROP INDEX no_such_index_x", -51, 1418},
        {"42704", "", "DROP TRIGGER no_such_trigger_x ON et_cols", -51, 4080},
        {"42704", "", "ALTER TABLE et_cols DROP CONSTRAINT no_such_constraint_x", -51, 2441},
        {"42701", "", "ALTER TABLE et_cols ADD COLUMN a int", -51, 1430},
        {"23502", "", "ALTER TABLE et_cols ALTER COLUMN b SET NOT NULL", -51, 2296},
        {"ZY015", "", "DO $$ BEGIN RAISE EXCEPTION 'refused' USING ERRCODE = 'ZY015'; END $$", -15,
         20015},
        {"ZY014", "", "DO $$ BEGIN RAISE EXCEPTION 'refused' USING ERRCODE = 'ZY014'; END $$", -51,
         20014},
    };
    auto ctx = oraaccess::connect();
    for (const ErrorCase& tc : cases) {
        // An empty setup is skipped; the 42P07 row alone has one, which creates the table that its
        // failing statement creates again.
        if (*tc.setup != '\0')
            oraaccess::exec(c.get(), tc.setup);
        // Without this the checks could read the numbers left by the row before.
        DB_instance_clear_xerr(ctx.get());
        EXPECT_EQ(db_execute_immediate(ctx.get(), tc.failing, 0, DB_EXEC_DEFAULT), tc.code)
            << tc.failing;
        const VX_ERROR e = DB_instance_get_xerr(ctx.get());
        EXPECT_EQ(e.zyl_error, -51) << tc.failing;
        EXPECT_EQ(e.ext_error, tc.native) << tc.failing;
        EXPECT_NE(std::string(e.err_msg1).find(std::string("(SQLSTATE ") + tc.state + ")"),
                  std::string::npos)
            << e.err_msg1;
        // A plain statement leaves the second message empty. A package call puts the server's text
        // there instead, see TheOutcomeRuleOfACall.
        EXPECT_STREQ(e.err_msg2, "");
    }
    /* the failures were undone one by one: the session still works */
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM et_uq"), 1);
}

// Two connections ask for the same table lock: the direct one holds it in an open block and the
// context's request has to fail at once.
TEST(OraErrorTable, LockNotAvailableIs54)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS et_lock; CREATE TABLE et_lock (a int)");
    // The explicit BEGIN keeps the lock after this call returns; it lasts until the ROLLBACK at
    // the end of the test. EXCLUSIVE conflicts with itself, so the same mode is enough for the
    // second request.
    oraaccess::exec(c.get(), "BEGIN; LOCK TABLE et_lock IN EXCLUSIVE MODE");
    auto ctx = oraaccess::connect();
    // NOWAIT turns the conflict into an error. Without it this call would wait for a lock that the
    // same thread releases only further down.
    EXPECT_EQ(db_execute_immediate(ctx.get(), "LOCK TABLE et_lock IN EXCLUSIVE MODE NOWAIT", 0,
                                   DB_EXEC_DEFAULT),
              -51);
    EXPECT_EQ(ctx->error.ext_error, 54);
    oraaccess::exec(c.get(), "ROLLBACK");
}

// Ends the context's backend from outside and expects the next use of the context to report the
// loss, not a plain statement error.
TEST(OraErrorTable, LostConnectionIs3114)
{
    auto ctx = oraaccess::connect();
    // Asked through the context itself, so that the number is that of the backend serving it.
    const int64_t pid = oraaccess::query_int(ctx.get(), "SELECT pg_backend_pid()");
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    int rc = 0;
    // Stops at the first call that fails. If 50 calls all succeed, rc is still 0 and the check
    // below fails, so the loop cannot run for ever.
    for (int i = 0; i < 50 && rc == 0; ++i) /* the backend ends a moment after the signal */
        rc = db_execute_immediate(ctx.get(), "SELECT 1", 0, DB_EXEC_DEFAULT);
    EXPECT_EQ(rc, -51);
    EXPECT_EQ(ctx->error.ext_error, 3114) << ctx->error.err_msg1;
}

// Follows one failure through the places that report it: the return value, the context's record,
// the statement's own error and its last_code.
TEST(OraStatements, MissingTableReturns37AndRecords942)
{
    auto ctx = oraaccess::connect();
    // The two numbers are the wanted counts of binds and of defines; this statement needs neither.
    Sda s(ctx.get(), 0, 0);
    // Preparing succeeds although the table does not exist: the failure is reported by the
    // execution.
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "DELETE FROM no_such_table_y"), 0);
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), -37);
    const VX_ERROR e = DB_instance_get_xerr(ctx.get());
    EXPECT_EQ(e.zyl_error, -51);
    EXPECT_EQ(e.ext_error, 942);
    EXPECT_NE(std::strstr(e.err_msg1, "no_such_table_y"), nullptr) << e.err_msg1;
    // The descriptor keeps the number too, so a caller that holds just the statement can read it
    // without the context's record.
    EXPECT_EQ(db_sda_oci_error(s.get()).native, 942);
    EXPECT_EQ(s->last_code, 942);
}

// Three placeholders with two distinct names must take two slots, and the slots must keep their
// places when the binds come again in another order.
TEST(OraBinds, NamesIgnoringCaseShareOneSlotAndAreReusedAfterExecution)
{
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 2, 1);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT :A * 100 + :a * 10 + :b"), 0);
    int32_t x = 3, y = 4;
    int64_t out = 0;
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":A", &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    // Finds the slot made for ":A", so the count of used binds stays at 1 and both placeholders
    // read x.
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":a", &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    EXPECT_EQ(s->used_binds, 1);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":b", &y, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    EXPECT_EQ(s->used_binds, 2);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &out, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    // With x = 3 and y = 4: 3 * 100 + 3 * 10 + 4 = 334.
    EXPECT_EQ(out, 334);
    // An execution sets the count of used binds back to zero, while the slots and their names
    // stay, as the second round shows.
    EXPECT_EQ(s->used_binds, 0);
    /* again in the other order with new values: the same two slots */
    x = 1;
    y = 2;
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":b", &y, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":a", &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    // The name is kept without its colon and in the spelling that was bound first, so the later
    // ":a" still finds "A". Slot 0 stays with it although ":b" was bound first this time.
    EXPECT_EQ(std::string(s->bind_names[0]), "A");
    EXPECT_EQ(std::string(s->bind_names[1]), "b");
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    // With x = 1 and y = 2: 1 * 100 + 1 * 10 + 2 = 112. Values swapped between the slots would
    // give 221.
    EXPECT_EQ(out, 112);
}

// Two ways for a bind to be refused with -66, each followed by an execution that must not insert a
// row with a value missing.
TEST(OraBinds, NamesBeyondTheWantedCountOrTheStatementGive66AndChangeNothing)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS bind_t; CREATE TABLE bind_t (a int, b int)");
    auto ctx = oraaccess::connect();
    struct Case {
        int32_t wanted;
        const char* name; /* the second name bound */
    };
    // In the first case :b is in the statement but the one wanted slot is taken by :a. In the
    // second there is room for two, but :c is not in the statement.
    for (const Case tc : {Case{1, ":b"}, Case{2, ":c"}}) {
        Sda s(ctx.get(), tc.wanted, 0);
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO bind_t VALUES (:a, :b)"), 0);
        int32_t v = 7;
        ASSERT_EQ(db_sda_bind_by_name(s.get(), ":a", &v, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
        EXPECT_EQ(db_sda_bind_by_name(s.get(), tc.name, &v, 4, DB_ORA_INTEGER, nullptr, nullptr),
                  -66)
            << tc.name;
        /* :b is unbound: the execution is refused before it reaches the table */
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), -51);
        // 1008 is the number for a placeholder without a value. The execution reports it through
        // -51, while the refused bind returned -66.
        EXPECT_EQ(ctx->error.ext_error, 1008);
    }
    // Counted on the direct connection, which sees committed rows: the executions asked for a
    // commit, so a row that had slipped through would show here.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT count(*) FROM bind_t"), "0");
}

// The scan for placeholders has to pass over quoted literals, quoted names, dollar-quoted text and
// the double colon of a cast. One wanted bind is therefore enough for a text with many colons.
TEST(OraBinds, PlaceholdersInsideLiteralsAndCastsAreNotBound)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS lit_t; CREATE TABLE lit_t (s text, n int)");
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 1, 0);
    ASSERT_EQ(db_sda_prepare_stmt(
                  s.get(), "INSERT INTO lit_t VALUES (':a' || \":b\"::text || $$:c$$, :n::int)"),
              0);
    char n[] = "5";
    // The value is text although the column is an integer. Its size of 2 counts the terminating
    // zero.
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":n", n, sizeof n, DB_ORA_STRING, nullptr, nullptr), 0);
    // The text :a stands only inside a literal, so it is no name of this statement and is refused
    // like any unknown one.
    EXPECT_EQ(db_sda_bind_by_name(s.get(), ":a", n, sizeof n, DB_ORA_STRING, nullptr, nullptr),
              -66);
    /* "\":b\"" is a quoted name: PostgreSQL refuses it as a column, which shows it was not
     * taken for a placeholder; the literal form alone succeeds */
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), -38);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO lit_t VALUES (':a' || $$:c$$, :n)"), 0);
    // A new text starts with nothing bound, so :n is bound again even though its name and value
    // are unchanged.
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":n", n, sizeof n, DB_ORA_STRING, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), 0);
    // Both literals arrive with their colons: ":a" and ":c" joined, then "/" and the bound 5.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT s || '/' || n FROM lit_t"), ":a:c/5");
}

// Reads 12345 rows in arrays of 250: 49 full arrays make 12250 rows and the fiftieth brings the
// last 95 together with 1403. Values, texts and lengths are checked row by row, so a row lost,
// repeated or out of order fails at its place.
TEST(OraFetch, ArraysAcrossManyFetchesHandOutEveryRowOnce)
{
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 1, 2);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(),
                                  "SELECT g, 'row ' || g FROM generate_series(1, :n) g ORDER BY g"),
              0);
    int32_t n = 12345;
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":n", &n, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    constexpr int kRows = 250;
    int32_t ids[kRows];
    char texts[kRows][16];
    int16_t ind[kRows];
    uint16_t len[kRows];
    // The size 4 is that of one value and the later 4 is the distance from one row's value to the
    // next.
    ASSERT_EQ(db_sda_define_array_by_pos(s.get(), 1, ids, 4, DB_ORA_INTEGER, nullptr, nullptr, 4,
                                         nullptr),
              0);
    ASSERT_EQ(
        db_sda_define_array_by_pos(s.get(), 2, texts, 16, DB_ORA_STRING, ind, len, 16, nullptr), 0);
    // The counter runs on across statements, so its value before the execution is kept and the
    // difference compared at the end.
    const uint64_t fetches = pq_fetch_round_trips();
    // With zero rows asked for, the execution opens the query and stores nothing in the arrays;
    // the loop fetches every row.
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
    int64_t sum = 0;
    int32_t seen = 0;
    int rc = 0;
    while (rc == 0) {
        // Reached exactly, because 5000 is twenty arrays of 250. An array size that does not
        // divide 5000 would skip the commit without any check failing.
        if (seen == 5000) {
            ASSERT_EQ(db_commit(ctx.get()), 0); /* the cursor outlives a commit */
        }
        rc = db_sda_fetch(s.get(), kRows);
        ASSERT_TRUE(rc == 0 || rc == 1403) << rc;
        // The row count grows over the whole cursor, so the rows of this fetch are the difference.
        // It has to be taken on 1403 too, since the last call brings 95 rows along with it.
        const int32_t got = db_sda_get_row_count(s.get()) - seen;
        for (int i = 0; i < got; ++i) {
            ASSERT_EQ(ids[i], seen + i + 1);
            ASSERT_EQ(std::string(texts[i]), "row " + std::to_string(seen + i + 1));
            // The returned length leaves out the terminating zero.
            ASSERT_EQ(len[i], std::strlen(texts[i]));
            sum += ids[i];
        }
        seen += got;
    }
    EXPECT_EQ(seen, 12345);
    // The sum of 1 to 12345, which is 76205685.
    EXPECT_EQ(sum, 12345LL * 12346 / 2);
    // Fetching past the end is harmless and gives the same answer again.
    EXPECT_EQ(db_sda_fetch(s.get(), kRows), 1403);
    /* the FETCH size is the layer's: far fewer round trips than arrays of 250 */
    EXPECT_LE(pq_fetch_round_trips() - fetches, 8u);
}

// A query that reads only and runs again alike, outside a transaction, reads a result that
// fits its first FETCH through its first-batch form alone, and a larger one through the cursor
// too, the first time only: every row once and in order. A query that steps a sequence is
// never run twice: its rows are those of one run (a second would give 502 ...); nor is one
// whose execution failed.
TEST(OraFetch, RowQueriesFitTheirFirstBatchOrRunOnceOnTheCursor)
{
    auto c = oraaccess::direct();
    // The sequence is made anew so that its first value is 1; the expected rows of both runs of
    // the nextval query rest on that.
    oraaccess::exec(c.get(), "DROP SEQUENCE IF EXISTS fb_seq; CREATE SEQUENCE fb_seq;"
                             "DROP TABLE IF EXISTS fb_t; CREATE TABLE fb_t AS "
                             "SELECT k FROM generate_series(1, 1200) k");
    auto ctx = oraaccess::connect();
    // Watches the context's own connection, so statements sent on the direct one do not enter the
    // counts.
    zyltest::PqBindTrace trace({ctx->session->conn});
    /* the Binds of first-batch forms and of DECLAREs since the last call */
    auto executions = [&] { return trace.binds("zf", "zq"); };
    // Runs one query to its end with a fresh descriptor and gives back its rows and the pair of
    // Binds it caused. The pair is taken since the last call, so each run has to read it once or
    // its counts would fall to the next run.
    auto run = [&](const char* sql) {
        Sda s(ctx.get(), 0, 1);
        int32_t v[100];
        std::vector<int32_t> got;
        EXPECT_EQ(db_sda_prepare_stmt(s.get(), sql), 0) << sql;
        EXPECT_EQ(db_sda_define_array_by_pos(s.get(), 1, v, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                             4, nullptr),
                  0);
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0) << sql;
        int rc = 0;
        while (rc == 0) {
            rc = db_sda_fetch(s.get(), 100);
            EXPECT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc;
            // Copies the rows that this fetch added. Each fetch before the last fills all 100
            // places, so row i of the result lies at i % 100: row 250, counted from zero, is at
            // place 50 of the third array.
            for (int32_t i = static_cast<int32_t>(got.size()); i < db_sda_get_row_count(s.get()); ++i)
                got.push_back(v[i % 100]);
        }
        return std::make_pair(got, executions());
    };
    // The whole numbers from first to last, both included.
    auto series = [](int32_t first, int32_t last) {
        std::vector<int32_t> v;
        for (int32_t k = first; k <= last; ++k)
            v.push_back(k);
        return v;
    };
    // The pairs tell how the query was read. Three rows fit the first batch, {1, 0} each time.
    // 1200 rows do not: the first run tries the batch and then declares a cursor, {1, 1}, and the
    // second goes straight to the cursor, {0, 1}. The nextval query has {0, 1} both times.
    struct Case {
        const char* sql;
        std::vector<int32_t> rows;
        std::pair<int, int> first_run, second_run; /* first-batch forms, DECLAREs */
    } const cases[] = {
        {"SELECT k FROM fb_t WHERE k <= 3 ORDER BY k", series(1, 3), {1, 0}, {1, 0}},
        {"SELECT k FROM fb_t ORDER BY k", series(1, 1200), {1, 1}, {0, 1}},
        {"SELECT CAST(nextval('fb_seq') AS integer) FROM fb_t WHERE k <= 501", series(1, 501),
         {0, 1}, {0, 1}},
    };
    for (const Case& tc : cases) {
        const auto first = run(tc.sql);
        EXPECT_EQ(first.first, tc.rows) << tc.sql;
        EXPECT_EQ(first.second, tc.first_run) << tc.sql;
        const auto second = run(tc.sql);
        EXPECT_EQ(second.second, tc.second_run) << tc.sql;
        // The sequence query has other rows the second time: the first run used 1 to 501, so this
        // one must give 502 to 1002. A hidden extra execution would move that range.
        EXPECT_EQ(second.first, std::strstr(tc.sql, "nextval") == nullptr ? tc.rows : series(502, 1002))
            << tc.sql;
    }
    {
        /* a failure of the execution is the query's own: its text is not run again */
        Sda s(ctx.get(), 0, 1);
        // Divides by zero at k = 3, after two rows that would succeed.
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT 10 / (k - 3) FROM fb_t ORDER BY k"), 0);
        EXPECT_NE(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
        // One first-batch form and no DECLARE: the error was returned without trying the text
        // again on a cursor.
        EXPECT_EQ(executions(), std::make_pair(1, 0));
    }
}

// The counterpart of the commit in the array test: a cursor outlives a commit but not a rollback.
// The caller must get an error then, not an early end of data that looks like a complete result.
TEST(OraFetch, ARollbackEndsTheCursorOfItsTransaction)
{
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 0, 1);
    int32_t ids[100];
    // 200 fetches of 100 rows reach 20000 at most, so the loop cannot end by running out of rows.
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT g FROM generate_series(1, 100000) g"), 0);
    ASSERT_EQ(db_sda_define_array_by_pos(s.get(), 1, ids, 4, DB_ORA_INTEGER, nullptr, nullptr, 4,
                                         nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
    int rc = 0;
    for (int i = 0; i < 200 && rc == 0; ++i) {
        // By now 1000 rows have been handed out. The loop then lets further fetches succeed, so
        // the test does not demand that the very next one fails.
        if (i == 10) {
            ASSERT_EQ(db_rollback(ctx.get()), 0);
        }
        rc = db_sda_fetch(s.get(), 100);
    }
    // 1002 and not 1403: the caller can tell a cursor that was ended from a result that was read
    // to its end.
    EXPECT_EQ(rc, 1002);
    EXPECT_LT(db_sda_get_row_count(s.get()), 100000);
    /* the session goes on */
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT 7"), 7);
}

TEST(OraFetch, CutStringsNoRowsAndIntegersOutOfRange)
{
    auto ctx = oraaccess::connect();
    {
        Sda s(ctx.get(), 0, 1);
        // Room for three letters and the terminating zero.
        char out[4];
        int16_t ind = 0;
        uint16_t rcode = 0;
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT 'abcdef'::varchar(10)"), 0);
        ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, out, 4, DB_ORA_STRING, &ind, nullptr, &rcode),
                  0);
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
        // A cut string does not fail the fetch; the column's own return code and indicator tell of
        // it.
        EXPECT_EQ(db_sda_fetch(s.get(), 1), 0);
        EXPECT_STREQ(out, "abc");
        EXPECT_EQ(rcode, 1406);
        // The indicator gives the full length of the value, 6, from which the caller can tell how
        // much room it needed.
        EXPECT_EQ(ind, 6);
    }
    {
        Sda s(ctx.get(), 0, 1);
        int32_t out = 0;
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT 1 WHERE false"), 0);
        ASSERT_EQ(
            db_sda_define_by_pos(s.get(), 1, &out, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
            0);
        // Clears the record so that the zero checked below shows that finding no rows writes no
        // error.
        DB_instance_clear_xerr(ctx.get());
        // Asked for one row, the execution fetches it itself and so returns 1403 without a
        // separate fetch.
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 1403);
        EXPECT_EQ(ctx->error.zyl_error, 0);
    }
    {
        Sda s(ctx.get(), 0, 1);
        int32_t out = 0;
        // Values around the limits of 32 bits: 3000000000 and 2147483648 are above the greatest,
        // 2147483647, while -2147483648 is the least and still fits.
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT v::numeric(38) FROM (VALUES (3000000000), "
                                               "(-2147483648), (2147483648)) t (v)"),
                  0);
        ASSERT_EQ(
            db_sda_define_by_pos(s.get(), 1, &out, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
            0);
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
        EXPECT_EQ(db_sda_fetch(s.get(), 1), 1426);
        // The variable keeps its old value when the number does not fit; no wrapped or cut number
        // is stored.
        EXPECT_EQ(out, 0);
        EXPECT_EQ(db_sda_oci_error(s.get()).native, 1426);
        EXPECT_EQ(ctx->error.zyl_error, 0);     /* a fetch records nothing */
        EXPECT_EQ(db_sda_fetch(s.get(), 1), 0); /* the next row fits */
        EXPECT_EQ(out, INT32_MIN);
        EXPECT_EQ(db_sda_fetch(s.get(), 1), 1426);
        // The last row failed but was passed over, so the cursor is at its end.
        EXPECT_EQ(db_sda_fetch(s.get(), 1), 1403);
    }
}

// Sends a long value in one bind and takes it back in pieces. Fetching such a column is a
// dialogue: the fetch stops with 99, and the caller collects pieces until the return code is 0.
TEST(OraFetch, LongRawOfSizeZeroComesWholeInPieces)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(),
                    "DROP TABLE IF EXISTS piece_t; CREATE TABLE piece_t (id int, b bytea)");
    auto ctx = oraaccess::connect();
    // The pattern holds zero bytes and bytes above 127, so the value cannot be treated as text. It
    // repeats every 251 bytes, which does not divide the 30000 of a piece, so a piece given twice
    // or in the wrong order would show.
    std::string value(70000, '\0');
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<char>(i * 7 % 251);
    {
        Sda s(ctx.get(), 1, 0);
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO piece_t VALUES (1, :b)"), 0);
        ASSERT_EQ(db_sda_bind_by_name(s.get(), ":b", value.data(),
                                      static_cast<int32_t>(value.size()), DB_ORA_LONG_RAW, nullptr,
                                      nullptr),
                  0);
        ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), 0);
    }
    Sda s(ctx.get(), 0, 2);
    int32_t id = 0;
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT id, b FROM piece_t"), 0);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &id, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    // No buffer and size 0 mean that the column is to be collected in pieces. The buffer is given
    // later, to db_sda_set_piece.
    ASSERT_EQ(
        db_sda_define_by_pos(s.get(), 2, nullptr, 0, DB_ORA_LONG_RAW, nullptr, nullptr, nullptr),
        0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
    // Ten rows are asked for, but the call stops at the first because its value waits to be
    // collected. The plain column of that row is already stored.
    ASSERT_EQ(db_sda_fetch(s.get(), 10), 99);
    EXPECT_EQ(id, 1);
    std::string got;
    std::vector<uint8_t> pieces;
    char buffer[30000];
    int rc = 99;
    while (rc == 99) {
        // Set again on each turn, because the call takes the room of the buffer here and leaves
        // the number of bytes it delivered.
        uint32_t length = sizeof buffer;
        int16_t ind = 0;
        uint8_t piece = 0;
        rc = db_sda_set_piece(s.get(), buffer, &length, &ind, &piece, nullptr);
        // Done before the return code is looked at: the call that returns 0 brings the last bytes
        // too.
        got.append(buffer, length);
        pieces.push_back(piece);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, value);
    // 70000 bytes through a buffer of 30000 come as 30000, 30000 and 10000.
    EXPECT_EQ(pieces, (std::vector<uint8_t>{DB_PIECE_FIRST, DB_PIECE_NEXT, DB_PIECE_LAST}));
    // The row counts once, however many pieces it took.
    EXPECT_EQ(db_sda_get_row_count(s.get()), 1);
    EXPECT_EQ(db_sda_fetch(s.get(), 1), 1403);
}

// Inserts three rows in one execution, then repeats it with a colliding key and checks that
// neither the batch nor the transaction's earlier insert remains.
TEST(OraArrays, OneExecutionOfNSetsAndAFailedOneLeavesNoneOfItsRows)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS arr_t; CREATE TABLE arr_t (a int PRIMARY KEY, "
                             "s varchar(8))");
    int rollbacks = 0;
    DB_INSTANCE_CALLBACKS cb{};
    // The pointer that the notifier gets back as its argument; here it leads to the counter, which
    // has to live as long as the context.
    cb.server_connection = &rollbacks;
    cb.rollback_notifier = [](void* server) { ++*static_cast<int*>(server); };
    auto ctx = oraaccess::connect(&cb);
    Sda s(ctx.get(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO arr_t VALUES (:a, :s)"), 0);
    int32_t ids[3] = {1, 2, 3};
    char names[3][8] = {"one", "two", "three"};
    // The -1 makes the second row's s NULL although its buffer holds "two".
    int16_t ind[3] = {0, -1, 0};
    // The number of filled elements, passed by address beside the fixed capacity of 3.
    uint32_t rows = 3;
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":a", ids, 4, DB_ORA_INTEGER, nullptr, nullptr, 3,
                                        &rows, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":s", names, 8, DB_ORA_STRING, ind, nullptr, 3,
                                        &rows, 8, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_COMMIT), 0);
    EXPECT_EQ(db_sda_get_row_count(s.get()), 3);
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(a || ':' || coalesce(s, '-'), ',' "
                                       "ORDER BY a) FROM arr_t"),
              "1:one,2:-,3:three");

    /* earlier work of the transaction, then a batch whose last row collides */
    ASSERT_EQ(
        db_execute_immediate(ctx.get(), "INSERT INTO arr_t VALUES (10, 'ten')", 0, DB_EXEC_DEFAULT),
        0);
    // The arrays are read where they are at each execution, so new keys need no new bind. 4 and 5
    // are free and 1 is already committed.
    ids[0] = 4;
    ids[1] = 5;
    ids[2] = 1;
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_DEFAULT), -51);
    EXPECT_EQ(ctx->error.ext_error, 1);
    // The whole transaction was rolled back and the server was told exactly once. The successful
    // execution before it made no call.
    EXPECT_EQ(rollbacks, 1);
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM arr_t"), 3);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    // The 10 went with the batch, so a caller has to repeat all the work of the transaction, not
    // just the batch.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT count(*) FROM arr_t WHERE a IN (4, 5, 10)"), "0");
}

TEST(OraDates, ADateTravelsAsTimestampZeroAndOneOutOfRangeChangesNothing)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS date_t; CREATE TABLE date_t (d timestamp(0))");
    auto ctx = oraaccess::connect();
    // Seven bytes: century and year each plus 100, month, day, then hour, minute and second each
    // plus 1. So 120, 101 is the year 2001, and 10, 31, 1 is 09:30:00.
    uint8_t date[7] = {120, 101, 6, 15, 10, 31, 1};
    {
        Sda s(ctx.get(), 1, 0);
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO date_t VALUES (:d)"), 0);
        ASSERT_EQ(db_sda_bind_by_name(s.get(), ":d", date, 7, DB_ORA_DATE, nullptr, nullptr), 0);
        ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), 0);
        const uint8_t bad[][7] = {{120, 101, 13, 15, 10, 31, 1}, /* month 13 */
                                  {120, 101, 2, 30, 10, 31, 1},  /* 30 February */
                                  {99, 101, 6, 15, 10, 31, 1},   /* before year 1 */
                                  {120, 101, 6, 15, 25, 31, 1}}; /* hour 24 */
        for (const auto& b : bad) {
            // Written into the bound array itself, so the same bind sends the new value at the
            // next execution.
            std::memcpy(date, b, 7);
            // Refused with -66, the code of a bad argument elsewhere in these tests. The commit
            // flag would have made a row visible had one been sent.
            EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_COMMIT), -66);
        }
    }
    // A single row: none of the four bad dates got in, not even changed to a neighbouring valid
    // one.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(d::text, ',') FROM date_t"),
              "2001-06-15 09:30:00");
    // PostgreSQL stores the year 12000, which lies beyond the greatest year 9999 of an Oracle
    // DATE. It sorts after the good row, so it is the second one fetched.
    oraaccess::exec(c.get(), "INSERT INTO date_t VALUES ('12000-01-01')");
    Sda s(ctx.get(), 0, 1);
    uint8_t out[7] = {};
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT d FROM date_t ORDER BY d"), 0);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, out, 7, DB_ORA_DATE, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
    ASSERT_EQ(db_sda_fetch(s.get(), 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 7),
              (std::vector<uint8_t>{120, 101, 6, 15, 10, 31, 1}));
    // The fetch fails with 1841 and does not hand out a date with a wrong year.
    EXPECT_EQ(db_sda_fetch(s.get(), 1), 1841);
}

// PostgreSQL refuses further statements in a transaction after an error unless a savepoint is
// rolled back to. The second insert succeeding shows that just the failed statement was undone.
TEST(OraSavepoints, ATolerated942InsideAnOpenTransactionLeavesItUsable)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS sp_t; CREATE TABLE sp_t (a int)");
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO sp_t VALUES (1)", 0, DB_EXEC_DEFAULT),
              0);
    EXPECT_EQ(db_execute_immediate(ctx.get(), "DROP TABLE no_such_table_z", 0, DB_EXEC_DEFAULT),
              -37);
    EXPECT_EQ(ctx->error.ext_error, 942);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO sp_t VALUES (2)", 0, DB_EXEC_DEFAULT),
              0);
    // Still zero for another connection: the failed DROP did not end the transaction, neither by a
    // commit nor by a restart.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT count(*) FROM sp_t"), "0");
    ASSERT_EQ(DB_trans_user_commit(ctx.get()), 0);
    // Both rows arrive with the one commit, the 1 from before the failure included.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(a::text, ',' ORDER BY a) FROM sp_t"),
              "1,2");
}

// Calls functions of the schema zyl_pkgt as procedures of the package pkgt. Unlike a plain
// statement, a failed call records its return code as zyl_error, names the procedure in the first
// message and puts the server's text in the second.
TEST(OraPackages, TheOutcomeRuleOfACall)
{
    auto c = oraaccess::direct();
    // refuse inserts its row before it raises, so a 2 left in the table would show that a failed
    // call was not undone.
    oraaccess::exec(c.get(),
                    "DROP SCHEMA IF EXISTS zyl_pkgt CASCADE; CREATE SCHEMA zyl_pkgt; "
                    "CREATE TABLE zyl_pkgt.t (a int PRIMARY KEY); "
                    "CREATE FUNCTION zyl_pkgt.refuse(a int) RETURNS void LANGUAGE plpgsql AS $$ "
                    "BEGIN INSERT INTO zyl_pkgt.t VALUES (a); "
                    "RAISE EXCEPTION 'Layer % is locked', a USING ERRCODE = 'ZY015'; END $$; "
                    "CREATE FUNCTION zyl_pkgt.put(a int) RETURNS void LANGUAGE plpgsql AS $$ "
                    "BEGIN INSERT INTO zyl_pkgt.t VALUES (a); END $$");
    auto ctx = oraaccess::connect();
    struct Case {
        const char* procedure;
        int32_t value;
        int code;
        int32_t native;
    };
    // The order matters: the second put of 1 collides with the first, which is still uncommitted
    // in the same transaction, and put of 3 shows that the transaction goes on after two failures.
    // A refusal gives -15 with no native number, a database error -51 with a negative one.
    const Case cases[] = {
        {"put", 1, 0, 0},
        {"refuse", 2, -15, 0},
        {"put", 1, -51, -1}, /* the unique key: its SQLCODE */
        {"put", 3, 0, 0},
    };
    for (const Case& tc : cases) {
        std::string text;
        ASSERT_EQ(db_package_call_text(ctx.get(), "pkgt", tc.procedure, {":a"}, &text), 0);
        // The package name becomes a schema name by the prefix zyl_, and the parameter stays a
        // placeholder to be bound by name.
        EXPECT_EQ(text, std::string("SELECT zyl_pkgt.") + tc.procedure + "(:a)");
        Sda s(ctx.get(), 1, 0);
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), text.c_str()), 0);
        int32_t v = tc.value;
        ASSERT_EQ(db_sda_bind_by_name(s.get(), ":a", &v, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
        DB_instance_clear_xerr(ctx.get());
        EXPECT_EQ(db_package_execute(s.get(), "pkgt", tc.procedure, 1), tc.code) << tc.procedure;
        const VX_ERROR e = DB_instance_get_xerr(ctx.get());
        if (tc.code == 0) {
            // A call that succeeds leaves the record clear.
            EXPECT_EQ(e.zyl_error, 0);
            continue;
        }
        EXPECT_EQ(e.zyl_error, tc.code);
        EXPECT_EQ(e.ext_error, tc.native);
        // The message writes the package as zyl.pkgt with a dot, while the SQL text has zyl_pkgt.
        EXPECT_EQ(std::string(e.err_msg1),
                  std::string("Error executing stored procedure zyl.pkgt.") + tc.procedure);
        EXPECT_NE(std::strstr(e.err_msg2, tc.code == -15 ? "Layer 2 is locked" : "duplicate"),
                  nullptr)
            << e.err_msg2;
    }
    /* each failure undid its call alone: the refused row is gone, the others stay */
    ASSERT_EQ(db_commit(ctx.get()), 0);
    EXPECT_EQ(
        oraaccess::exec(c.get(), "SELECT string_agg(a::text, ',' ORDER BY a) FROM zyl_pkgt.t"),
        "1,3");
    /* a function's value comes back into a define */
    oraaccess::exec(c.get(), "CREATE FUNCTION zyl_pkgt.twice(a int) RETURNS int LANGUAGE sql "
                             "AS 'SELECT a * 2'");
    std::string text;
    // The parameter is given without its colon here and is still bound as :a below.
    ASSERT_EQ(db_package_call_text(ctx.get(), "pkgt", "twice", {"a"}, &text), 0);
    Sda s(ctx.get(), 1, 1);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), text.c_str()), 0);
    int32_t v = 21, out = 0;
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":a", &v, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &out, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(db_package_execute(s.get(), "pkgt", "twice", 1), 0);
    // The function's result is fetched by the call itself: 21 * 2.
    EXPECT_EQ(out, 42);
    // The names become part of the SQL text, so one with other characters than a name may have is
    // refused before any text is used. The next line does the same for a parameter's name.
    EXPECT_EQ(db_package_call_text(ctx.get(), "pkgt; DROP TABLE x", "put", {":a"}, &text), -66);
    EXPECT_EQ(db_package_call_text(ctx.get(), "pkgt", "put", {":a)--"}, &text), -66);
}

} // namespace

namespace {

// When the VALUES list holds nothing but parameters, the batch goes out as one COPY. The columns
// cover each kind of value the test binds, at its limits, and two failures show that a COPY fails
// as a whole.
TEST(OraArrays, AnInsertOfParametersOnlyIsOneCopyAndAFailedOneLeavesNothing)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS copy_t; CREATE TABLE copy_t (a int PRIMARY "
                             "KEY, n smallint, s varchar(8), d timestamp(0), b bytea, x float8)");
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 6, 0);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO copy_t (a, n, s, d, b, x) "
                                           "VALUES (:a, :n, :s, :d, :b, :x)"),
              0);
    int32_t ids[3] = {1, 2, 3};
    // 32-bit values for a smallint column; 32767 is the greatest that fits.
    int32_t small[3] = {7, -7, 32767};
    char names[3][8] = {"one", "", "three"};
    int16_t name_ind[3] = {0, -1, 0};
    // In the DATE form these are 2001-06-15 09:30:00, then the first moment of year 1 and the last
    // second of 9999.
    uint8_t dates[3][7] = {
        {120, 101, 6, 15, 10, 31, 1}, {100, 101, 1, 1, 1, 1, 1}, {199, 199, 12, 31, 24, 60, 60}};
    char bytes[3][4] = {{0, 1, 2, 3}, {'\xff', 0, 0, 0}, {'a', 'b', 'c', 'd'}};
    // The lengths decide how much of each 4-byte element is sent: all of it, one byte, nothing.
    // Length 0 gives an empty value, not NULL.
    uint16_t byte_len[3] = {4, 1, 0};
    double xs[3] = {0.1, -2.5e300, 3};
    uint32_t rows = 3;
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":a", ids, 4, DB_ORA_INTEGER, nullptr, nullptr, 3,
                                        &rows, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":n", small, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                        3, &rows, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":s", names, 8, DB_ORA_STRING, name_ind, nullptr,
                                        3, &rows, 8, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":d", dates, 7, DB_ORA_DATE, nullptr, nullptr, 3,
                                        &rows, 7, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":b", bytes, 4, DB_ORA_LONG_RAW, nullptr, byte_len,
                                        3, &rows, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":x", xs, 8, DB_ORA_FLOAT, nullptr, nullptr, 3,
                                        &rows, 8, nullptr),
              0);
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_COMMIT), 0);
    // Exactly one COPY for the three rows.
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    EXPECT_EQ(db_sda_get_row_count(s.get()), 3);
    // concat_ws leaves out a NULL but keeps an empty string, so the two bars before the last 3
    // show that the third b was stored as empty.
    EXPECT_EQ(oraaccess::exec(c.get(),
                              "SELECT string_agg(concat_ws('|', a, n, coalesce(s, '-'), d, "
                              "encode(b, 'hex'), x), ',' ORDER BY a) FROM copy_t"),
              "1|7|one|2001-06-15 09:30:00|00010203|0.1,"
              "2|-7|-|0001-01-01 00:00:00|ff|-2.5e+300,"
              "3|32767|three|9999-12-31 23:59:59||3");

    /* a key collision fails the COPY: the transaction's earlier work goes with it */
    ASSERT_EQ(
        db_execute_immediate(ctx.get(), "INSERT INTO copy_t (a) VALUES (10)", 0, DB_EXEC_DEFAULT),
        0);
    ids[0] = 4;
    ids[1] = 5;
    ids[2] = 1;
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_DEFAULT), -51);
    EXPECT_EQ(ctx->error.ext_error, 1);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    // Still the three rows of the first batch: 4 and 5 went with the failed COPY, and 10 with the
    // rollback of the transaction.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT count(*) FROM copy_t"), "3");

    /* a value beyond its column has no exact binary form: the pipeline sends it and
     * PostgreSQL refuses it, and none of the batch stays */
    ids[2] = 6;
    // Above 32767. The keys are now 4, 5 and 6, all free, so this value is the only reason for the
    // batch to fail.
    small[1] = 40000;
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_COMMIT), -51);
    // The same number that a fetch gives when a value does not fit its variable.
    EXPECT_EQ(ctx->error.ext_error, 1426) << ctx->error.err_msg1;
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT count(*) FROM copy_t"), "3");
}

} // namespace

namespace {

/* A dynamic bind's record of what its callbacks saw. */
struct Dynamic {
    std::vector<int32_t> in;      /* values handed in, one per iteration */
    std::vector<std::string> out; /* values returned, one per row */
};

// One bind takes its values from a callback and gets the RETURNING column through another, while a
// second bind reads an ordinary array. Iterations are counted from 0, and the middle one sends
// NULL.
TEST(OraBinds, DynamicBindsTakeTheirValuesFromCallbacksAndGetTheReturnedOnes)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS dyn_t; CREATE TABLE dyn_t (a int)");
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO dyn_t VALUES (:a) RETURNING a * 10, :r"),
              0);
    // The callbacks capture nothing, so they reach the test's data through static variables.
    static Dynamic seen;
    // Statics live on after the test, so a repeated run in the same process has to start from an
    // empty record.
    seen = Dynamic{};
    seen.in = {4, 5, 6};
    // One string per iteration, kept outside the callback: it hands out a pointer into the string,
    // which has to stay valid after it returns.
    static std::string texts[3];
    s->dynamic.rows = 3;
    auto in = [](void*, uint32_t iteration, const void** value, uint32_t* length,
                 int16_t* indicator) -> int32_t {
        // The string is filled for iteration 1 as well, but the null pointer and the indicator -1
        // make that value NULL.
        texts[iteration] = std::to_string(seen.in[iteration]);
        *value = iteration == 1 ? nullptr : texts[iteration].c_str();
        *length = static_cast<uint32_t>(texts[iteration].size());
        *indicator = iteration == 1 ? -1 : 0;
        return 0;
    };
    auto out = [](void* context, uint32_t iteration, const void* value, uint32_t length,
                  int16_t indicator) -> int32_t {
        // The context given to the callback is the statement's dynamic bind record, where the test
        // can read back the number of rows set above.
        EXPECT_EQ(static_cast<DB_DYNAMIC_BIND*>(context)->rows, 3);
        // Grows the list to fit the iteration, so no order of the calls is assumed.
        if (seen.out.size() <= iteration)
            seen.out.resize(iteration + 1);
        // Built from pointer and length, since the value may hold zero bytes. For NULL the pointer
        // is not touched.
        seen.out[iteration] =
            indicator == -1 ? "null" : std::string(static_cast<const char*>(value), length);
        return 0;
    };
    ASSERT_EQ(db_sda_bind_dynamic(s.get(), ":a", nullptr, 4, DB_ORA_STRING, in, out), 0);
    /* each of the three iterations reads its own value: size bytes further on */
    char r[3][2] = {"x", "x", "x"};
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":r", r, sizeof r[0], DB_ORA_STRING, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_COMMIT), 0);
    /* the returned values are binary: int4 in network order */
    ASSERT_EQ(seen.out.size(), 3u);
    // NULL * 10 is NULL, so the second row's returned value is NULL too.
    EXPECT_EQ(seen.out[1], "null");
    // 4 * 10 = 40, which is 0x28. The explicit length 4 is needed because the literal starts with
    // zero bytes.
    EXPECT_EQ(seen.out[0], std::string("\0\0\0\x28", 4));
    EXPECT_EQ(seen.out[2], std::string("\0\0\0\x3c", 4));
    // The 5 prepared for the middle iteration was not stored; its row holds NULL.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(coalesce(a::text, '-'), ',' ORDER BY "
                                       "a NULLS FIRST) FROM dyn_t"),
              "-,4,6");
}

} // namespace

namespace {

// Prepares a second text on a used descriptor, where a value remembered by place would land at the
// wrong name, and then binds by position on another descriptor.
TEST(OraBinds, ANewTextKeepsTheSlotsButBindsAfresh)
{
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 3, 1);
    int32_t x = 1, y = 2, z = 3;
    int64_t out = 0;
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT :x * 100 + :y"), 0);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":x", &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":y", &y, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &out, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(out, 102);
    /* the same names in another order, and a new one: each value goes where its name is */
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT :z * 100 + :y * 10 + :x"), 0);
    // The result column is defined again for the new text before it is executed.
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &out, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    // x and y were bound for the first text and still hold good values, but the new text does not
    // take them over.
    EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), -51); /* nothing bound yet */
    EXPECT_EQ(ctx->error.ext_error, 1008);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":y", &y, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":x", &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_bind_by_name(s.get(), ":z", &z, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    // z = 3, y = 2 and x = 1 give 3 * 100 + 2 * 10 + 1 = 321.
    EXPECT_EQ(out, 321);
    /* by position: the k-th distinct placeholder, the latest bind of it winning */
    Sda p(ctx.get(), 3, 1);
    // :Z is the same placeholder as :z, so there are three positions, not four: z, y and x in the
    // order of their first appearance.
    ASSERT_EQ(db_sda_prepare_stmt(p.get(), "SELECT :z * 100 + :y * 10 + :x + :Z * 0"), 0);
    ASSERT_EQ(db_sda_define_by_pos(p.get(), 1, &out, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    // Arranged by position, so that binding k = 1 to 3 gives each placeholder its own variable.
    int32_t* values[] = {&z, &y, &x};
    for (int32_t k = 1; k <= 3; ++k)
        ASSERT_EQ(
            db_sda_bind_by_pos(p.get(), k, values[k - 1], 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    EXPECT_EQ(db_sda_bind_by_pos(p.get(), 4, &x, 4, DB_ORA_INTEGER, nullptr, nullptr), -66);
    ASSERT_EQ(db_sda_execute_stmt(p.get(), 1, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(out, 321);
    // Only position 1 is bound again and the other two keep their binds: 1 * 100 + 2 * 10 + 1 =
    // 121.
    ASSERT_EQ(db_sda_bind_by_pos(p.get(), 1, &x, 4, DB_ORA_INTEGER, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_execute_stmt(p.get(), 1, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(out, 121);
}

} // namespace

namespace {

TEST(OraFetch, NumbersComeExactlyAsIntegersAndText)
{
    auto ctx = oraaccess::connect();
    Sda s(ctx.get(), 0, 2);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a conversion through one would
    // end in 2. The last value is above the greatest 64-bit integer, 9223372036854775807.
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT v, v FROM (VALUES "
                                           "(9007199254740993::numeric(38)), "
                                           "(-12.75::numeric(10, 2)), "
                                           "(0.0005::numeric(10, 4)), "
                                           "(99999999999999999999::numeric(38))) t (v)"),
              0);
    int64_t i = 0;
    char text[48];
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &i, 8, DB_ORA_INTEGER, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 2, text, sizeof text, DB_ORA_STRING, nullptr, nullptr,
                                   nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
    ASSERT_EQ(db_sda_fetch(s.get(), 1), 0);
    EXPECT_EQ(i, 9007199254740993LL);
    EXPECT_STREQ(text, "9007199254740993");
    ASSERT_EQ(db_sda_fetch(s.get(), 1), 0);
    EXPECT_EQ(i, -12); /* the fraction is cut off */
    EXPECT_STREQ(text, "-12.75");
    ASSERT_EQ(db_sda_fetch(s.get(), 1), 0);
    EXPECT_EQ(i, 0);
    EXPECT_STREQ(text, "0.0005");
    // The integer column alone makes this row fail; its digits would have fitted the 48 bytes of
    // the text column.
    EXPECT_EQ(db_sda_fetch(s.get(), 1), 1426); /* beyond 64 bits */
    EXPECT_EQ(db_sda_fetch(s.get(), 1), 1403);
}

} // namespace

/* The shared session commits each statement on its own: another session sees its row while the
 * connection's own transaction is open, and its rollback does not take the row back; a
 * failure there leaves the main session's transaction as it was. */
TEST(OraSharedSession, ItsStatementsCommitOnTheirOwnWhateverTheMainTransactionDoes)
{
    auto c = oraaccess::direct();
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS ss_t; CREATE TABLE ss_t (a int)");
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO ss_t VALUES (1)", 0, DB_EXEC_DEFAULT),
              0);
    // A plain descriptor, not the scoped one used elsewhere, so it has to be freed by hand below.
    DB_SDA sda;
    ASSERT_EQ(db_sda_init_shared(ctx.get(), &sda), 0);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, "INSERT INTO ss_t VALUES (2)"), 0);
    // No commit is asked for here, yet the row is visible to the other connection afterwards.
    ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_DEFAULT), 0);
    ASSERT_EQ(db_sda_prepare_stmt(&sda, "INSERT INTO no_such_table_ss VALUES (3)"), 0);
    EXPECT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT), -37);
    db_sda_free(&sda);
    // Only the 2: the main transaction's 1 is still uncommitted and so hidden from this
    // connection.
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(a::text, ',') FROM ss_t"), "2");
    // It still has its own transaction to roll back, which the failure on the shared session did
    // not end.
    ASSERT_EQ(DB_trans_user_rollback(ctx.get()), 0);
    EXPECT_EQ(oraaccess::exec(c.get(), "SELECT string_agg(a::text, ',') FROM ss_t"), "2");
    EXPECT_NE(db_ctx_shared_session(ctx.get()), nullptr);
    // Different backends: the shared session is a second connection, so it does not see
    // uncommitted rows of the main one.
    EXPECT_NE(PQbackendPID(db_ctx_shared_session(ctx.get())->conn),
              PQbackendPID(db_ctx_session(ctx.get())->conn));
}

namespace {

/* The state pg_stat_activity gives the backend pid. */
std::string backend_state(PGconn* c, int64_t pid)
{
    oratest::PgResult r(PQexec(
        c, ("SELECT state FROM pg_stat_activity WHERE pid = " + std::to_string(pid)).c_str()));
    // An empty string when no backend has that pid, for example after it has ended.
    return PQntuples(r.get()) == 1 ? PQgetvalue(r.get(), 0, 0) : "";
}

/* Whether another connection changes the table's definition (within its lock timeout). */
bool altered_at_once(PGconn* c, const char* column)
{
    oratest::PgResult r(
        PQexec(c, (std::string("ALTER TABLE rb_t ADD ") + column + " int").c_str()));
    // False for any failure, not just for a lock not granted in time. A column that already exists
    // would fail too, so each call needs a new name.
    return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
}

} // namespace

// Watches the context's backend from the direct connection. After a finished read it must be idle
// and its tables free to alter; with an open cursor or uncommitted work it must stay in its
// transaction.
TEST(OraReadBlocks, AReadLeavesNoBlockThatHoldsItsTablesOrItsPrivileges)
{
    auto c = oraaccess::direct();
    /* a block left open would make the other connection's definitions wait: not for ever */
    oraaccess::exec(c.get(), "SET lock_timeout = '2s'");
    oraaccess::exec(c.get(), "DROP TABLE IF EXISTS rb_t; CREATE TABLE rb_t (a int); "
                             "INSERT INTO rb_t SELECT generate_series(1, 3)");
    auto ctx = oraaccess::connect();
    const int64_t pid = oraaccess::query_int(ctx.get(), "SELECT pg_backend_pid()");
    // query_int gives -999999 when it fails, which this catches before the number is used to look
    // for the backend.
    ASSERT_GT(pid, 0);

    /* a look-up, then a cursor read to its end */
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM rb_t"), 3);
    pq_settle(ctx->session.get()); /* a COMMIT sent ahead is answered */
    EXPECT_EQ(backend_state(c.get(), pid), "idle");
    EXPECT_TRUE(altered_at_once(c.get(), "b"));
    {
        Sda s(ctx.get(), 0, 1);
        int32_t v[8];
        ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT a FROM rb_t ORDER BY a"), 0);
        ASSERT_EQ(db_sda_define_array_by_pos(s.get(), 1, v, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                             4, nullptr),
                  0);
        ASSERT_EQ(db_sda_execute_stmt(s.get(), 0, DB_EXEC_PLAIN), 0);
        // Three rows do not fill the array of 8, so this one fetch brings them and reaches the
        // end, which lets the read's block close.
        EXPECT_EQ(db_sda_fetch(s.get(), 8), DB_ORA_NO_DATA);
        EXPECT_EQ(db_sda_get_row_count(s.get()), 3);
    }
    pq_settle(ctx->session.get()); /* the COMMIT of the read went ahead */
    EXPECT_EQ(backend_state(c.get(), pid), "idle");
    EXPECT_TRUE(altered_at_once(c.get(), "c"));

    /* a cursor still open keeps its block */
    Sda open(ctx.get(), 0, 1);
    int32_t one = 0;
    // Far more rows than are fetched here, so the cursor is not at its end while the checks below
    // run.
    ASSERT_EQ(db_sda_prepare_stmt(open.get(), "SELECT g FROM generate_series(1, 100000) g"), 0);
    ASSERT_EQ(db_sda_define_by_pos(open.get(), 1, &one, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                   nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(open.get(), 0, DB_EXEC_PLAIN), 0);
    ASSERT_EQ(db_sda_fetch(open.get(), 1), 0);
    // A look-up through the same session while the cursor is open. Ending the block after it, as
    // after a read on its own, would take the cursor away.
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM rb_t"), 3);
    EXPECT_EQ(backend_state(c.get(), pid), "idle in transaction");
    ASSERT_EQ(db_sda_fetch(open.get(), 1), 0);
    EXPECT_EQ(one, 2) << "the cursor goes on";
    // Ends the cursor's block, so that the next part starts outside a transaction.
    ASSERT_EQ(db_rollback(ctx.get()), 0);

    /* reads inside a block that wrote see its rows, and a rollback still undoes them */
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO rb_t (a) VALUES (4)", 0, DB_EXEC_PLAIN),
              0);
    // The three committed rows and the one just inserted. This read must not end the block either:
    // that would commit the insert, and the rollback below could not undo it.
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM rb_t"), 4);
    EXPECT_EQ(backend_state(c.get(), pid), "idle in transaction");
    ASSERT_EQ(db_rollback(ctx.get()), 0);
    EXPECT_EQ(oraaccess::query_int(ctx.get(), "SELECT count(*) FROM rb_t"), 3);

    /* a privilege granted meanwhile is seen by the next read */
    oraaccess::exec(c.get(), "DROP ROLE IF EXISTS rb_reader; CREATE ROLE rb_reader");
    // The cast turns the boolean into 0 or 1, since query_int reads an integer.
    const char* can_read = "SELECT CAST(has_table_privilege('rb_reader', 'rb_t', 'SELECT') AS int)";
    EXPECT_EQ(oraaccess::query_int(ctx.get(), can_read), 0);
    oraaccess::exec(c.get(), "GRANT SELECT ON rb_t TO rb_reader");
    // The same text gives another answer on the same session, with no reconnect in between.
    EXPECT_EQ(oraaccess::query_int(ctx.get(), can_read), 1);
    // Roles belong to the whole cluster. The table goes first because a role that still holds a
    // privilege on it cannot be dropped.
    oraaccess::exec(c.get(), "DROP TABLE rb_t; DROP ROLE rb_reader");
}

namespace {

/* A composite type pair_t(a int4, b text) and a table of it, made by the test role. */
class OraObjects : public ::testing::Test {
  protected:
    // Makes the type and the table anew for each test and looks up the type's oid, which the bind
    // and define calls need to name the type.
    void SetUp() override
    {
        ctx_ = oraaccess::connect();
        ASSERT_NE(ctx_, nullptr);
        // The order is forced: the table uses the type, so it is dropped before it and created
        // after it.
        for (const char* sql : {"DROP TABLE IF EXISTS pairs", "DROP TYPE IF EXISTS pair_t",
                                "CREATE TYPE pair_t AS (a int4, b text)",
                                "CREATE TABLE pairs (k int4 PRIMARY KEY, v pair_t)"})
            ASSERT_EQ(db_execute_immediate(ctx_.get(), sql, 0, DB_EXEC_COMMIT), 0)
                << sql << " " << ctx_->error.err_msg1;
        // The server gives the type a new oid each time it is created, so it is asked for and not
        // fixed.
        type_.oid = static_cast<Oid>(
            oraaccess::query_int(ctx_.get(), "SELECT 'pair_t'::regtype::oid::int8"));
        ASSERT_NE(type_.oid, 0u);
    }

    // The type and table are made without a schema name, so they land in the current schema of the
    // test role. rows() reads them on the direct connection and needs that name to find the table.
    std::string schema()
    {
        Sda s(ctx_.get(), 0, 1);
        char name[64] = {};
        int16_t ind = 0;
        EXPECT_EQ(db_sda_prepare_stmt(s.get(), "SELECT current_schema()"), 0);
        EXPECT_EQ(db_sda_define_by_pos(s.get(), 1, name, sizeof name, DB_ORA_STRING, &ind, nullptr,
                                       nullptr),
                  0);
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
        return name;
    }

    /* The server's binary record form of the value text (e.g. "(1,x)"). */
    std::vector<uint8_t> record_of(const std::string& text)
    {
        Sda s(ctx_.get(), 0, 1);
        // Room for the largest record expected; it is cut to the returned length at the end, so
        // that whole vectors can be compared.
        std::vector<uint8_t> bytes(256);
        uint16_t length = 0;
        int16_t ind = 0;
        // The text is put inside a quoted literal as it is, so it must not hold a single quote.
        const std::string sql = "SELECT record_send('" + text + "'::pair_t)";
        EXPECT_EQ(db_sda_prepare_stmt(s.get(), sql.c_str()), 0);
        EXPECT_EQ(db_sda_define_by_pos(s.get(), 1, bytes.data(), 256, DB_ORA_LONG_RAW, &ind,
                                       &length, nullptr),
                  0);
        EXPECT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
        bytes.resize(length);
        return bytes;
    }

    /* "k:v" of every row of pairs by k, v in its text form. */
    std::string rows()
    {
        // A connection of its own, so the rows it returns are committed ones.
        auto c = oraaccess::direct();
        return oraaccess::exec(c.get(), "SELECT string_agg(k || ':' || coalesce(v::text, '-'), "
                                        "',' ORDER BY k) FROM " +
                                            schema() + ".pairs");
    }

    oratest::Context ctx_;
    // The tests fill in just the oid; a descriptor whose oid is 0 is refused with -66.
    DB_TYPE_DESCRIPTOR type_{};
};

// In (:v).a nothing but the parameter itself tells PostgreSQL which fields exist, so the statement
// works only if the type's oid is sent with the value.
TEST_F(OraObjects, ABoundValueCarriesItsTypeWhereNothingElseGivesIt)
{
    DB_OBJECT_VALUE value{record_of("(7,seven)")};
    int16_t indicator = 0;
    // The bind takes the address of this pointer, not of the value, and the same holds for the
    // indicator. Both pointers have to live until the last execution.
    void* v = &value;
    void* ind = &indicator;
    Sda s(ctx_.get(), 1, 2);
    /* a field of a parameter: only the parameter's own type tells what it is */
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT (:v).a, (:v).b"), 0);
    ASSERT_EQ(db_sda_bind_object(s.get(), ":v", &type_, DB_ORA_OBJECT, &v, &ind), 0);
    int32_t a = 0;
    char b[16] = {};
    int16_t inds[2] = {};
    ASSERT_EQ(db_sda_define_by_pos(s.get(), 1, &a, 4, DB_ORA_INTEGER, &inds[0], nullptr, nullptr),
              0);
    ASSERT_EQ(
        db_sda_define_by_pos(s.get(), 2, b, sizeof b, DB_ORA_STRING, &inds[1], nullptr, nullptr),
        0);
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(a, 7);
    EXPECT_STREQ(b, "seven");

    /* the value is read where it is at each execution; the indicator makes it NULL */
    value.bytes = record_of("(8,eight)");
    // Executed again without a new bind: the changed bytes behind the same pointer are picked up.
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    EXPECT_EQ(a, 8);
    EXPECT_STREQ(b, "eight");
    indicator = -1;
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 1, DB_EXEC_DEFAULT), 0);
    // The fields of a NULL composite are NULL themselves, although the bytes of "(8,eight)" are
    // still in the value.
    EXPECT_EQ(inds[0], -1);
    EXPECT_EQ(inds[1], -1);
}

// Objects are bound beside an ordinary key array. One pointer to the first record serves the whole
// batch.
TEST_F(OraObjects, ABatchOfObjectsGoesOutAsOneCopy)
{
    /* iteration i reads the i-th record and indicator, as every bind of the layer does */
    DB_OBJECT_VALUE values[3] = {
        {record_of("(1,one)")}, {record_of("(2,)")}, {record_of("(3,three)")}};
    int16_t indicators[3] = {0, 0, 0};
    void* v = values;
    void* ind = indicators;
    int32_t keys[3] = {1, 2, 3};
    uint32_t n = 3;
    Sda s(ctx_.get(), 2, 0);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "INSERT INTO pairs (k, v) VALUES (:k, :v)"), 0);
    ASSERT_EQ(db_sda_bind_array_by_name(s.get(), ":k", keys, 4, DB_ORA_INTEGER, nullptr, nullptr, 3,
                                        &n, 4, nullptr),
              0);
    ASSERT_EQ(db_sda_bind_object(s.get(), ":v", &type_, DB_ORA_OBJECT, &v, &ind), 0);
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 3, DB_EXEC_COMMIT), 0) << ctx_->error.err_msg1;
    // A composite value does not push the batch off the COPY path.
    EXPECT_EQ(pq_copy_round_trips(), copies + 1);
    keys[0] = 4;
    keys[1] = 5;
    // Two rows this time; the count is read through its address, so it changes without a new bind.
    // The third element of each array is left as it was and not sent.
    n = 2;
    // values[0] still holds the record (1,one), but the indicator decides: row 4 gets NULL.
    indicators[0] = -1;
    values[1].bytes = record_of("(5,five)");
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 2, DB_EXEC_COMMIT), 0) << ctx_->error.err_msg1;
    // "(2,)" is a record whose b is NULL, while row 4 has no record at all and shows as "-".
    EXPECT_EQ(rows(), "1:(1,one),2:(2,),3:(3,three),4:-,5:(5,five)");
}

// Reads four rows two at a time into the same two records, with a whole value, a NULL, a value
// with a NULL field and another whole value.
TEST_F(OraObjects, AColumnOfTheTypeIsReadIntoEachRowsRecord)
{
    ASSERT_EQ(db_execute_immediate(ctx_.get(),
                                   "INSERT INTO pairs VALUES (1, '(1,one)'), (2, NULL), "
                                   "(3, '(3,)'), (4, '(4,four)')",
                                   0, DB_EXEC_COMMIT),
              0);
    DB_OBJECT_VALUE values[2];
    // Starts at 5, which is neither 0 nor -1, so the checks show that the indicators were written.
    int16_t indicators[2] = {5, 5};
    void* v = values;
    void* ind = indicators;
    Sda s(ctx_.get(), 0, 1);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT v FROM pairs ORDER BY k"), 0);
    ASSERT_EQ(db_sda_define_object(s.get(), 1, &type_, DB_ORA_OBJECT, &v, &ind), 0);
    const std::vector<std::vector<uint8_t>> wanted = {
        record_of("(1,one)"), {}, record_of("(3,)"), record_of("(4,four)")};
    // The execution fetches the first two rows itself, so the separate fetch below begins at the
    // third.
    ASSERT_EQ(db_sda_execute_stmt(s.get(), 2, DB_EXEC_DEFAULT), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(values[0].bytes, wanted[0]);
    EXPECT_EQ(indicators[0], 0);
    // A NULL column leaves no bytes; the indicator tells it apart from a record.
    EXPECT_TRUE(values[1].bytes.empty());
    EXPECT_EQ(indicators[1], -1);
    ASSERT_EQ(db_sda_fetch(s.get(), 2), 0);
    EXPECT_EQ(values[0].bytes, wanted[2]);
    // This record was NULL for the row before. Both its bytes and its indicator have to be written
    // again, or the fourth row would look NULL.
    EXPECT_EQ(values[1].bytes, wanted[3]);
    EXPECT_EQ(indicators[1], 0);
}

// Each wrong argument has its own refusal at the bind or define, before anything is executed. A
// column of the wrong type is known only when the row arrives, so that one fails later.
TEST_F(OraObjects, WrongTypesAndDescriptorsAreRefusedAndAColumnOfAnotherTypeFailsTheFetch)
{
    DB_OBJECT_VALUE value{record_of("(1,one)")};
    void* v = &value;
    Sda s(ctx_.get(), 1, 1);
    ASSERT_EQ(db_sda_prepare_stmt(s.get(), "SELECT (:v).a"), 0);
    // Any object needs the object type code; a raw code gives -196 even with a valid descriptor.
    EXPECT_EQ(db_sda_bind_object(s.get(), ":v", &type_, DB_ORA_LONG_RAW, &v, nullptr), -196);
    DB_TYPE_DESCRIPTOR none{};
    EXPECT_EQ(db_sda_bind_object(s.get(), ":v", &none, DB_ORA_OBJECT, &v, nullptr), -66);
    // The name :w is not in the statement, which gives -66 as for an ordinary bind.
    EXPECT_EQ(db_sda_bind_object(s.get(), ":w", &type_, DB_ORA_OBJECT, &v, nullptr), -66);
    // No pointer to the value at all: -65, a code of its own.
    EXPECT_EQ(db_sda_bind_object(s.get(), ":v", &type_, DB_ORA_OBJECT, nullptr, nullptr), -65);
    // Positions are counted from 1.
    EXPECT_EQ(db_sda_define_object(s.get(), 0, &type_, DB_ORA_OBJECT, &v, nullptr), -66);
    EXPECT_EQ(db_sda_define_object(s.get(), 1, &none, DB_ORA_OBJECT, &v, nullptr), -66);

    /* a row of another composite type is no value of this one */
    Sda other(ctx_.get(), 0, 1);
    ASSERT_EQ(db_sda_prepare_stmt(other.get(), "SELECT row(1, 'one')"), 0);
    // Accepted, because the define has only its own arguments to check. The execution below
    // fetches a row and finds that its type is not that of the descriptor.
    ASSERT_EQ(db_sda_define_object(other.get(), 1, &type_, DB_ORA_OBJECT, &v, nullptr), 0);
    EXPECT_NE(db_sda_execute_stmt(other.get(), 1, DB_EXEC_DEFAULT), 0);
}

} // namespace
