/*
 * tests/db/sqlserver/dbansi_pg_test.cpp
 *    DbCursor against the private cluster.
 *
 *    describe:   result columns of a prepared statement, statements without columns
 *    params:     typed parameters by number with NULL indicators, string cut, untouched sets
 *    sets:       several parameter sets per execute, executed when the buffer is full; the
 *                batches of two cursors as one query of COPYs sent ahead, read first by the
 *                session's next use, succeeding and failing; the same rows whether a batch
 *                goes out as statements, as a COPY of its sets or as a COPY written as its
 *                values were set; a batch sent ahead keeps its rows when its cursor moves on
 *    batches:    FETCH round trips of batches of 1 and 100 over 10,000 rows, look-ups; the
 *                FETCH sent ahead, with other cursors, look-ups and commits on its session;
 *                read-ahead in larger FETCHes, two on their way, closed early, failing;
 *                each FETCH of a main-session cursor saying whether its block wrote
 *    blobs:      values of 0, 60,000 and 5,000,000 bytes read in pieces, NULL blobs
 *    calls:      call escapes with a return status and OUT values
 *    updates:    rows changed and written back, refused when another transaction changed them
 *    commits:    cursors that survive the commits of the connection; a pooled transaction
 *                that only read is committed without waiting
 *    kinds:      pooled kinds and the main session after DDL of the main transaction
 *    kept:       statements prepared once per session, look-ups without a transaction, and
 *                the definition changes of this and of another connection; a search's kept
 *                statement after another connection dropped a column it names
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/common/kept_search_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using dbtest::exec;

class Cursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = dbtest::open_user();
        ASSERT_NE(ctx_, nullptr);
        look_ = dbtest::direct();
    }
    /* one-off statements on the context's main session, each committed ("; " separates
     * them outside dollar-quoted bodies: PostgreSQL takes one statement at a time) */
    void run(const std::string& sql)
    {
        size_t start = 0;
        bool body = false;
        for (size_t i = 0; i <= sql.size(); ++i) {
            if (sql.compare(i, 2, "$$") == 0)
                body = !body;
            if (i == sql.size() || (!body && sql.compare(i, 2, "; ") == 0)) {
                const std::string one = sql.substr(start, i - start);
                ASSERT_EQ(db_execute_immediate(ctx_.get(), one.c_str(), 1, 1), 0)
                    << one << ": " << ctx_->error.err_msg1;
                start = i + 2;
            }
        }
    }
    std::string outside(const std::string& sql) { return exec(look_.get(), sql); }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(Cursor, DescribesResultColumns)
{
    DbCursor c;
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr,
                        "SELECT 1::int2 AS a, 2 AS b, 1.5::float4 AS c, 2.5::float8 AS d, "
                        "'x'::varchar(10) AS e, 'long'::text AS f, now()::timestamp AS g, "
                        "true AS h, 5::int8 AS i, 1.25::numeric(6,2) AS j, '\\x00'::bytea AS k",
                        0),
              0);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    ASSERT_EQ(c.m_GetColumnInfo(&n, &defs, &sizes, &types), 0);
    ASSERT_EQ(n, 11);
    const int32_t want_types[] = {VX_SMALLINT_TYPE, VX_INTEGER_TYPE, VX_FLOAT_TYPE,
                                  VX_DOUBLE_TYPE,   VX_STRING_TYPE,  VX_BLOB_TYPE,
                                  VX_DATE_TYPE,     VX_SMALLINT_TYPE, VX_DOUBLE_TYPE,
                                  VX_FLOAT_TYPE,    VX_BLOB_TYPE};
    const int32_t want_sizes[] = {2, 4, 4, 8, 11, -1, 16, 2, 8, 4, -1};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(defs[i].zyl_type, want_types[i]) << i;
        EXPECT_EQ(sizes[i], want_sizes[i]) << i;
    }
    EXPECT_STREQ(defs[4].column_name, "e");
    EXPECT_EQ(defs[4].size, 10);
    EXPECT_EQ(types[7], DBTYPE_BOOL);
    std::free(defs);
    std::free(sizes);
    std::free(types);
}

TEST_F(Cursor, StatementWithoutColumnsAndQueryWithoutRows)
{
    run("DROP TABLE IF EXISTS cur_nocol; CREATE TABLE cur_nocol (a int)");
    DbCursor c;
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "INSERT INTO cur_nocol VALUES (1)", 0), 0);
    EXPECT_EQ(c.column_count(), 0);
    int32_t rows = 0;
    EXPECT_EQ(c.m_ExecuteCount(&rows), 0);
    EXPECT_EQ(rows, 1);
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    EXPECT_EQ(c.m_GetColumnInfo(&n, &defs, &sizes, &types), VX_NOT_A_SELECT);
    DbCursor q;
    EXPECT_EQ(q.m_ParseExecute(ctx_.get(), nullptr, "SELECT a FROM cur_nocol WHERE a = 99", 0),
              VX_STREAM_FINISHED);
    EXPECT_EQ(q.m_Fetch(), VX_STREAM_FINISHED);
    run("DROP TABLE cur_nocol");
}

TEST_F(Cursor, TypedParametersNullsAndGetters)
{
    run("DROP TABLE IF EXISTS cur_types; CREATE TABLE cur_types (s int2, i int4, f float4, "
        "d float8, v varchar(40), b bytea, t timestamp, ok boolean)");
    const DB_PARAM_TYPE types[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 8}, {6, 0}, {7, 0}};
    DbCursor ins;
    ASSERT_EQ(ins.m_PrepareWithParams(ctx_.get(), nullptr,
                                      "INSERT INTO cur_types VALUES (?, ?, ?, ?, ?, ?, ?, true)",
                                      7, types),
              0)
        << ctx_->error.err_msg1;
    const DBTIMESTAMP ts{2000, 2, 29, 13, 5, 9, 0};
    const VX_BLOB_INFO blob{3, const_cast<char*>("a\0b")};
    EXPECT_EQ(ins.m_SetShort(1, 0, -3), 0);
    EXPECT_EQ(ins.m_SetInt(2, 0, 123456), 0);
    EXPECT_EQ(ins.m_SetFloat(3, 0, 1.25f), 0);
    EXPECT_EQ(ins.m_SetDouble(4, 0, -2.5), 0);
    EXPECT_EQ(ins.m_SetString(5, 0, "0123456789"), 0); /* declared 8: holds 7 characters */
    EXPECT_EQ(ins.m_SetBlob(6, 0, &blob), 0);
    EXPECT_EQ(ins.m_SetDate(7, 0, ts), 0);
    EXPECT_EQ(ins.m_ExecuteOne(), 0) << ctx_->error.err_msg1;
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(ins.m_SetInt(k, DBSTATUS_S_ISNULL, 0), 0);
    EXPECT_EQ(ins.m_ExecuteOne(), 0);
    EXPECT_EQ(ins.m_SetInt(99, 0, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(ins.holder()->default_session, 1); /* parameterised: a pooled session ... */
    EXPECT_EQ(ins.m_Close(), 0);                 /* ... whose work the close commits */

    DbCursor q;
    ASSERT_EQ(q.m_ParseExecute(ctx_.get(), nullptr,
                               "SELECT s, i, f, d, v, b, t, ok FROM cur_types ORDER BY s NULLS LAST",
                               0),
              0);
    int32_t ind = -1, i = 0;
    int16_t s = 0;
    float f = 0;
    double d = 0;
    char v[41];
    DBTIMESTAMP t{};
    q.m_GetShort(1, &ind, &s);
    EXPECT_EQ(s, -3);
    q.m_GetInt(2, &ind, &i);
    EXPECT_EQ(i, 123456);
    q.m_GetFloat(3, &ind, &f);
    EXPECT_EQ(f, 1.25f);
    q.m_GetDouble(4, &ind, &d);
    EXPECT_EQ(d, -2.5);
    q.m_GetString(5, &ind, v);
    EXPECT_STREQ(v, "0123456");
    char b[8];
    int32_t len = 0;
    EXPECT_EQ(q.m_GetBlob(6, sizeof b, &ind, &len, b), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(std::memcmp(b, "a\0b", 3), 0);
    q.m_GetDate(7, &ind, &t);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 2);
    EXPECT_EQ(t.day, 29);
    EXPECT_EQ(t.second, 9);
    q.m_GetShort(8, &ind, &s);
    EXPECT_EQ(s, 1);
    q.m_GetInt(5, &ind, &i); /* a string is no integer */
    EXPECT_EQ(ind, DBSTATUS_E_CANTCONVERTVALUE);

    ASSERT_EQ(q.m_Fetch(), 0);
    i = 77;
    for (int col = 1; col <= 7; ++col) {
        q.m_GetInt(col, &ind, &i);
        EXPECT_EQ(ind, DBSTATUS_S_ISNULL) << col;
    }
    EXPECT_EQ(i, 77); /* NULL leaves the value alone */
    q.m_GetInt(1, nullptr, &i);
    EXPECT_EQ(q.m_GetBlob(6, 8, &ind, &len, b), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(q.m_Fetch(), VX_STREAM_FINISHED);
    run("DROP TABLE cur_types");
}

TEST_F(Cursor, UndeclaredParametersComeFromTheStatement)
{
    DbCursor c;
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr,
                        "SELECT relname FROM pg_class WHERE relname = ? AND relpages >= ?", 0),
              0);
    EXPECT_EQ(c.m_SetString(1, 0, "pg_class"), 0);
    EXPECT_EQ(c.m_SetInt(2, 0, 0), 0);
    ASSERT_EQ(c.m_ExecuteOne(), 0);
    char name[64];
    int32_t ind = 0;
    c.m_GetString(1, &ind, name);
    EXPECT_STREQ(name, "pg_class");
    /* executing again without new values does nothing */
    EXPECT_EQ(c.m_ExecuteOne(), 0);
    DbCursor d;
    ASSERT_EQ(d.m_Parse(ctx_.get(), nullptr, "SELECT 1 WHERE ? = '{}'::int[]", 0), 0);
    EXPECT_EQ(d.m_SetInt(1, 0, 1), VX_ATTR_CONVERSION_ERROR); /* an array parameter */
}

TEST_F(Cursor, SeveralParameterSetsPerExecute)
{
    run("DROP TABLE IF EXISTS cur_sets; CREATE TABLE cur_sets (n int, v varchar(20))");
    const DB_PARAM_TYPE types[] = {{2, 0}, {5, 20}};
    DbCursor c;
    ASSERT_EQ(c.m_Open(ctx_.get(), nullptr, 0), 0);
    EXPECT_EQ(c.m_SetParamSetCount(3), 0);
    ASSERT_EQ(c.m_ParseWithParams(ctx_.get(), nullptr, "INSERT INTO cur_sets VALUES (?, ?)", 2,
                                  types, 0),
              0);
    auto count = [this] {
        DbCursor q;
        EXPECT_EQ(q.m_ParseExecute(ctx_.get(), nullptr, "SELECT count(*) FROM cur_sets", 0), 0);
        int32_t ind = 0, n = -1;
        q.m_GetInt(1, &ind, &n);
        return n;
    };
    std::vector<int32_t> counts;
    for (int row = 1; row <= 7; ++row) {
        ASSERT_EQ(c.m_NextParamSet(), 0);
        counts.push_back(count());
        c.m_SetInt(1, 0, row);
        c.m_SetString(2, 0, ("row " + std::to_string(row)).c_str());
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 0, 3, 3, 3, 6}));
    EXPECT_EQ(c.m_ExecuteOne(), 0); /* row 7 alone */
    EXPECT_EQ(count(), 7);
    EXPECT_EQ(c.m_ExecuteOne(), 0); /* nothing left to send */
    EXPECT_EQ(count(), 7);
    DbCursor q;
    ASSERT_EQ(q.m_ParseExecute(ctx_.get(), nullptr, "SELECT v FROM cur_sets WHERE n = 5", 0), 0);
    char v[21];
    int32_t ind = 0;
    q.m_GetString(1, &ind, v);
    EXPECT_STREQ(v, "row 5");
    run("DROP TABLE cur_sets");
}

// Batches of two cursors going out as one query of COPYs sent ahead: a look-up on their session
// meanwhile reads the query to its end first, and the outcome waits for its owner, a failure
// with the index of the cursor whose COPY failed.
TEST_F(Cursor, CopiesSentAheadAreReadFirstByTheirSessionsNextUseAndKeepTheirOutcome)
{
    struct Case {
        const char* what;
        int32_t refused; /* the value the second table refuses, 0 none */
        int32_t code;
        int32_t failed;
    } const cases[] = {{"both batches go in", 0, 0, -1},
                       {"the second table refuses a row", 2, VX_DBMS_ERROR, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        run("DROP TABLE IF EXISTS cur_ahead_a, cur_ahead_b; CREATE TABLE cur_ahead_a (n int); "
            "CREATE TABLE cur_ahead_b (n int CHECK (n <> " + std::to_string(k.refused) + "))");
        const DB_PARAM_TYPE types[] = {{2, 0}};
        DbCursor a, b;
        for (DbCursor* c : {&a, &b}) {
            ASSERT_EQ(c->m_Open(ctx_.get(), nullptr, 0), 0);
            ASSERT_EQ(c->m_SetParamSetCount(3), 0);
            const char* sql = c == &a ? "INSERT INTO cur_ahead_a (n) VALUES (?)"
                                      : "INSERT INTO cur_ahead_b (n) VALUES (?)";
            ASSERT_EQ(c->m_ParseWithParams(ctx_.get(), nullptr, sql, 1, types, 0), 0);
            c->m_CopyWhenBatched();
            for (int32_t n = 1; n <= 3; ++n) {
                if (n > 1) {
                    ASSERT_EQ(c->m_NextParamSet(), 0);
                }
                c->m_SetInt(1, 0, n);
            }
        }
        DbCursor* const both[2] = {&a, &b};
        const int owner = 0;
        uint32_t sent = 0;
        int32_t failed = -1;
        ASSERT_EQ(DbCursor::m_ExecuteTogetherAhead(both, 2, &owner, &sent, &failed), 0);
        EXPECT_EQ(sent, 3u) << "both went out ahead";
        ASSERT_NE(ctx_->main->copy_ahead, nullptr);
        /* the session's next use: in the same transaction, it sees what the COPYs did */
        DbCursor q;
        const int seen = q.m_ParseExecute(ctx_.get(), nullptr,
                                          "SELECT count(*) FROM cur_ahead_a", 0);
        EXPECT_EQ(seen == 0, k.code == 0) << "an aborted transaction answers nothing";
        if (seen == 0) {
            int32_t ind = 0, n = -1;
            q.m_GetInt(1, &ind, &n);
            EXPECT_EQ(n, 3);
        }
        EXPECT_EQ(DbCursor::m_CollectTogether(both, 2, &owner, sent, &failed), k.code);
        EXPECT_EQ(failed, k.failed);
        EXPECT_EQ(ctx_->main->copy_ahead, nullptr);
        EXPECT_EQ(DbCursor::m_CollectTogether(both, 2, &owner, sent, &failed), 0)
            << "an outcome is given once";
        if (k.code != 0) {
            ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
        }
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
        EXPECT_EQ(outside("SELECT count(*) FROM cur_ahead_a") + " " +
                      outside("SELECT count(*) FROM cur_ahead_b"),
                  k.code == 0 ? "3 3" : "0 0");
    }
    run("DROP TABLE cur_ahead_a, cur_ahead_b");
}

// The rows a batched insert writes are the same whether its batches go out as statements, as a
// COPY built from the parameter sets, or as a COPY whose rows were written as the values were
// set: a table of value sequences, each run on three cursors into three like tables. Every case
// begins with a batch of whole rows, which settles that the cursor copies; the batches after
// it are the case's own. The sets of a batch are separated by NextParamSet; a batch goes out
// as the load's batches do (ExecuteTogetherAhead, then CollectTogether) and is committed, or
// rolled back when it fails.
TEST_F(Cursor, BatchedRowsAreTheSameWhetherWrittenStraightIntoTheCopyOrNot)
{
    struct Value {
        int32_t k;
        char kind; /* i int, d double, s string, b blob, t date, n NULL, x the int as text */
        int64_t i = 0;
        const char* s = "";
    };
    using Set = std::vector<Value>;
    struct Batch {
        std::vector<Set> sets;
        int32_t set_count = 3; /* m_SetParamSetCount before the batch when it changes */
        bool full = false;     /* the last set's NextParamSet sends the full buffer */
        bool drop = false;     /* dropped (DropParamSets) instead of sent */
    };
    struct Case {
        const char* what;
        std::vector<Batch> batches;
        bool direct; /* rows after the first batch go straight into the COPY */
    };
    auto whole = [](int32_t a, int32_t s, const char* v) {
        return Set{{1, 'i', a}, {2, 'i', s}, {3, 'd', a * 10}, {4, 's', 0, v},
                   {5, 'b', 0, v},  {6, 't', a}};
    };
    const Batch first{{whole(1, 1, "one"), whole(2, 2, "two"), whole(3, 3, "three")}};
    const Case cases[] = {
        {"whole rows with NULLs",
         {{{whole(4, 4, "four"), {{1, 'i', 5}, {2, 'n'}, {3, 'n'}, {4, 'n'}, {5, 'n'}, {6, 'n'}},
            whole(6, 6, "six")}}},
         true},
        {"values out of order",
         {{{whole(4, 4, "four"),
            {{3, 'd', 7}, {1, 'i', 5}, {2, 'i', 5}, {4, 's', 0, "x"}, {5, 'b', 0, "y"}, {6, 't', 5}},
            whole(6, 6, "six")}}},
         false},
        {"a value set twice", {{{whole(4, 4, "four"), [&] {
                                     Set s = whole(5, 5, "five");
                                     s.push_back({2, 'i', 9});
                                     return s;
                                 }()}}},
         false},
        {"values never set, an empty set, a set begun late",
         {{{{{1, 'i', 4}, {2, 'i', 4}}, {}, {{2, 'i', 6}, {3, 'd', 6}}}}},
         false},
        {"sets keep an earlier batch's values, blobs emptied",
         {{{whole(4, 4, "four"), whole(5, 5, "five"), whole(6, 6, "six")}},
          {{{{1, 'i', 7}}, whole(8, 8, "eight")}},
          {{whole(9, 9, "nine"), {{1, 'i', 10}, {2, 'i', 10}}, {{1, 'i', 11}}}}},
         true},
        {"a set that a shorter batch leaves out keeps its values",
         {{{whole(4, 4, "four"), whole(5, 5, "five"), whole(6, 6, "six")}},
          {{whole(7, 7, "seven"), whole(8, 8, "eight")}},
          {{whole(9, 9, "nine"), whole(10, 10, "ten"), {{1, 'i', 11}}}}},
         true},
        {"a value only text carries sends statements",
         {{{whole(4, 4, "four"), {{1, 'i', 5}, {2, 'i', 5}, {3, 'd', 5}, {4, 'x', 55},
                                  {5, 'b', 0, "z"}, {6, 't', 5}}}},
          {{whole(6, 6, "six"), whole(7, 7, "seven")}}},
         true},
        {"strings cut to the parameter's size",
         {{{whole(4, 4, "abcdefghijkl"), whole(5, 5, "0123456789")}}},
         true},
        {"the set count changes between batches",
         {{{whole(4, 4, "four"), whole(5, 5, "five")}, 2},
          {{whole(6, 6, "six"), {{1, 'i', 7}}, whole(8, 8, "eight"), {{1, 'i', 9}}}, 5},
          {{{{1, 'i', 10}}, {{1, 'i', 11}}}, 3}},
         true},
        {"a failing batch leaves nothing, the next keeps its values",
         {{{whole(4, 4, "four"), whole(5, 13, "refused"), whole(6, 6, "six")}},
          {{whole(7, 7, "seven"), {{1, 'i', 8}}, {{1, 'i', 9}}}}},
         true},
        {"a dropped batch's sets keep its values, a row begun too",
         {{{whole(4, 4, "four"), whole(5, 5, "five"), {{1, 'i', 6}, {2, 'i', 6}}}, 3, false, true},
          {{{{1, 'i', 7}}, {{1, 'i', 8}}, {{3, 'd', 9}}}}},
         false},
        {"a full buffer goes out at the next set",
         {{{whole(4, 4, "four"), whole(5, 5, "five"), whole(6, 6, "six")}, 3, true},
          {{{{1, 'i', 7}}, whole(8, 8, "eight")}}},
         true},
    };
    const char* kinds[] = {"statements", "copy of sets", "copy written straight"};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string tables[3], codes[3];
        int64_t direct_rows[3] = {};
        for (int side = 0; side < 3; ++side) {
            SCOPED_TRACE(kinds[side]);
            const std::string table = "cur_straight" + std::to_string(side);
            run("DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                " (a int, s int2 CHECK (s <> 13), d float8, v varchar(20), b bytea, t timestamp)");
            const DB_PARAM_TYPE types[] = {{2, 0}, {1, 0}, {4, 0}, {5, 5}, {6, 0}, {7, 0}};
            DbCursor c;
            ASSERT_EQ(c.m_Open(ctx_.get(), nullptr, 0), 0);
            ASSERT_EQ(c.m_SetParamSetCount(3), 0);
            const std::string sql = "INSERT INTO " + table + " (a, s, d, v, b, t) VALUES (?, ?, ?, ?, ?, ?)";
            ASSERT_EQ(c.m_ParseWithParams(ctx_.get(), nullptr, sql.c_str(), 6, types, 0), 0);
            if (side == 1)
                VXS_set_levers_off("direct_rows");
            if (side > 0)
                c.m_CopyWhenBatched();
            VXS_set_levers_off("");
            std::vector<Batch> batches{first};
            batches.insert(batches.end(), k.batches.begin(), k.batches.end());
            int32_t set_count = 3;
            for (const Batch& b : batches) {
                if (b.set_count != set_count) {
                    ASSERT_EQ(c.m_SetParamSetCount(b.set_count), 0);
                    set_count = b.set_count;
                }
                int code = 0;
                for (size_t j = 0; j < b.sets.size(); ++j) {
                    if (j > 0) {
                        ASSERT_EQ(c.m_NextParamSet(), 0);
                    }
                    for (const Value& v : b.sets[j]) {
                        char blob[32];
                        std::snprintf(blob, sizeof blob, "%s", v.s);
                        const VX_BLOB_INFO info{static_cast<int32_t>(std::strlen(blob)), blob};
                        DBTIMESTAMP t{2026, 12, static_cast<uint16_t>(1 + v.i % 28), 10, 30, 0, 0};
                        switch (v.kind) {
                        case 'i': code = c.m_SetInt(v.k, 0, static_cast<int32_t>(v.i)); break;
                        case 'x': code = c.m_SetInt(v.k, 0, static_cast<int32_t>(v.i)); break;
                        case 'd': code = c.m_SetDouble(v.k, 0, static_cast<double>(v.i) + 0.25); break;
                        case 's': code = c.m_SetString(v.k, 0, v.s); break;
                        case 'b': code = c.m_SetBlob(v.k, 0, &info); break;
                        case 't': code = c.m_SetDate(v.k, 0, t); break;
                        default: code = c.m_SetInt(v.k, DBSTATUS_S_ISNULL, 0); break;
                        }
                        ASSERT_EQ(code, 0) << v.k;
                        std::memset(blob, '#', sizeof blob); /* the caller's buffer is reused */
                    }
                }
                if (b.drop) {
                    c.m_DropParamSets();
                    codes[side] += "dropped ";
                    continue;
                }
                if (b.full)
                    code = c.m_NextParamSet();
                DbCursor* const one[1] = {&c};
                const int owner = 0;
                uint32_t sent = 0;
                int32_t failed = -1;
                if (code == 0)
                    code = DbCursor::m_ExecuteTogetherAhead(one, 1, &owner, &sent, &failed);
                if (code == 0)
                    code = DbCursor::m_CollectTogether(one, 1, &owner, sent, &failed);
                codes[side] += std::to_string(code) + " ";
                ASSERT_EQ(code != 0 ? DB_trans_user_rollback(ctx_.get())
                                    : DB_trans_def_commit(ctx_.get()),
                          0);
            }
            direct_rows[side] = c.direct_rows();
            tables[side] = outside("SELECT coalesce(string_agg(r::text, ' | ' ORDER BY ctid), '') "
                                   "FROM " + table + " r");
        }
        EXPECT_EQ(tables[1], tables[0]);
        EXPECT_EQ(tables[2], tables[0]);
        EXPECT_EQ(codes[1], codes[0]);
        EXPECT_EQ(codes[2], codes[0]);
        EXPECT_EQ(direct_rows[0] + direct_rows[1], 0);
        EXPECT_EQ(direct_rows[2] > 0, k.direct) << direct_rows[2];
        if (k.direct) {
            EXPECT_NE(tables[0].find("\\\\x"), std::string::npos) << tables[0];
        }
    }
    for (int side = 0; side < 3; ++side)
        run("DROP TABLE cur_straight" + std::to_string(side));
}

// A batch sent ahead borrows its cursor's COPY input until it is fed: a cursor that moves on
// before (a new statement, closed, freed) leaves the batch its rows.
TEST_F(Cursor, ABatchSentAheadKeepsItsRowsWhenItsCursorMovesOnBeforeItIsFed)
{
    const char* moves[] = {"a new statement", "closed", "freed"};
    for (const char* move : moves) {
        SCOPED_TRACE(move);
        run("DROP TABLE IF EXISTS cur_lent; CREATE TABLE cur_lent (n int, v varchar(20))");
        const DB_PARAM_TYPE types[] = {{2, 0}, {5, 20}};
        auto c = std::make_unique<DbCursor>();
        ASSERT_EQ(c->m_Open(ctx_.get(), nullptr, 0), 0);
        ASSERT_EQ(c->m_SetParamSetCount(3), 0);
        ASSERT_EQ(c->m_ParseWithParams(ctx_.get(), nullptr,
                                       "INSERT INTO cur_lent (n, v) VALUES (?, ?)", 2, types, 0),
                  0);
        c->m_CopyWhenBatched();
        DbCursor* const one[1] = {c.get()};
        const int owner = 0;
        uint32_t sent = 0;
        int32_t failed = -1;
        for (int32_t batch = 0; batch < 2; ++batch) {
            for (int32_t n = 1; n <= 3; ++n) {
                if (n > 1) {
                    ASSERT_EQ(c->m_NextParamSet(), 0);
                }
                ASSERT_EQ(c->m_SetInt(1, 0, batch * 10 + n), 0);
                ASSERT_EQ(c->m_SetString(2, 0, ("row " + std::to_string(n)).c_str()), 0);
            }
            ASSERT_EQ(DbCursor::m_ExecuteTogetherAhead(one, 1, batch == 0 ? nullptr : &owner,
                                                       &sent, &failed),
                      0);
        }
        ASSERT_EQ(sent, 1u);
        EXPECT_EQ(c->direct_rows(), 3);
        if (move == moves[0]) {
            ASSERT_EQ(c->m_Parse(ctx_.get(), nullptr, "SELECT 1", 0), 0);
        } else if (move == moves[1]) {
            ASSERT_EQ(c->m_Close(), 0);
        } else {
            c.reset();
        }
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0); /* reads the batch to its end first */
        int at = -1, code = -1;
        DB_DBMS_ERROR rec{};
        ASSERT_TRUE(pq_copy_ahead_collect(ctx_->main.get(), &owner, &at, &rec, &code));
        EXPECT_EQ(code, 0) << rec.text;
        EXPECT_EQ(outside("SELECT string_agg(n || ' ' || v, ', ' ORDER BY n) FROM cur_lent"),
                  "1 row 1, 2 row 2, 3 row 3, 11 row 1, 12 row 2, 13 row 3");
    }
    run("DROP TABLE cur_lent");
}

TEST_F(Cursor, BatchesCountTheirFetchRoundTrips)
{
    const char* sql = "SELECT g FROM generate_series(1, 10000) g";
    struct Case {
        int32_t batch;
        uint64_t fetches;
    } cases[] = {{1, 10001}, {100, 101}, {10000, 2}, {20000, 1}};
    for (const auto& tc : cases) {
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, sql, 0), 0);
        const uint64_t before = pq_fetch_round_trips();
        ASSERT_EQ(c.m_ExecuteArray(tc.batch), 0);
        int64_t sum = 0;
        int rows = 0;
        int code = 0;
        do {
            int32_t ind = 0, v = 0;
            c.m_GetInt(1, &ind, &v);
            sum += v;
            ++rows;
        } while ((code = c.m_Fetch()) == 0);
        EXPECT_EQ(code, VX_STREAM_FINISHED);
        EXPECT_EQ(rows, 10000);
        EXPECT_EQ(sum, 10000LL * 10001 / 2);
        EXPECT_EQ(pq_fetch_round_trips() - before, tc.fetches) << "batch " << tc.batch;
        EXPECT_EQ(c.m_Fetch(), VX_STREAM_FINISHED);
        EXPECT_EQ(pq_fetch_round_trips() - before, tc.fetches);
    }
    /* a look-up reads its result whole, without a cursor */
    DbCursor one;
    ASSERT_EQ(one.m_Parse(ctx_.get(), nullptr, sql, 0), 0);
    const uint64_t before = pq_fetch_round_trips();
    ASSERT_EQ(one.m_ExecuteOne(), 0);
    int rows = 1;
    while (one.m_Fetch() == 0)
        ++rows;
    EXPECT_EQ(rows, 10000);
    EXPECT_EQ(pq_fetch_round_trips(), before);
}

// A cursor read past its first batch sends its next FETCH ahead; whatever else its session
// runs meanwhile (another cursor, a look-up, a commit) reads that FETCH first, and each sees
// its own rows in order.
TEST_F(Cursor, FetchesAheadWhileTheirSessionServesOthers)
{
    const char* sql = "SELECT g FROM generate_series(1, 1000) g";
    DbCursor a, b; /* both on the main session */
    ASSERT_EQ(a.m_Parse(ctx_.get(), nullptr, sql, 0), 0);
    ASSERT_EQ(b.m_Parse(ctx_.get(), nullptr, sql, 0), 0);
    const uint64_t before = pq_fetch_round_trips();
    ASSERT_EQ(a.m_ExecuteArray(50), 0);
    ASSERT_EQ(b.m_ExecuteArray(50), 0);
    int64_t sum_a = 0, sum_b = 0;
    int rows_a = 0, rows_b = 0;
    /* takes the current row and moves on, up to `up_to` rows in all */
    auto read = [](DbCursor& c, int64_t* sum, int* rows, int up_to) {
        int code = 0;
        while (code == 0 && *rows < up_to) {
            int32_t ind = 0, v = 0;
            c.m_GetInt(1, &ind, &v);
            *sum += v;
            ++*rows;
            code = c.m_Fetch();
        }
        return code;
    };
    int code_a = 0, code_b = 0;
    for (int up_to = 120; code_a == 0 || code_b == 0; up_to += 120) {
        if (code_a == 0)
            code_a = read(a, &sum_a, &rows_a, up_to);
        if (up_to == 120) {
            EXPECT_NE(ctx_->main->ahead, nullptr); /* a's third batch is on its way */
        }
        if (code_b == 0)
            code_b = read(b, &sum_b, &rows_b, up_to);
        ASSERT_EQ(db_execute_immediate(ctx_.get(), "SELECT 1", 1, 1), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    }
    EXPECT_EQ(code_a, VX_STREAM_FINISHED);
    EXPECT_EQ(code_b, VX_STREAM_FINISHED);
    EXPECT_EQ(rows_a, 1000);
    EXPECT_EQ(rows_b, 1000);
    EXPECT_EQ(sum_a, 1000LL * 1001 / 2);
    EXPECT_EQ(sum_b, 1000LL * 1001 / 2);
    EXPECT_EQ(pq_fetch_round_trips() - before, 2u * 21); /* no FETCH more than needed */

    /* a cursor closed with its FETCH ahead leaves its session idle and usable */
    DbCursor c;
    ASSERT_EQ(c.m_ParseExecuteArray(ctx_.get(), nullptr, sql, 1, 50), 0);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(c.m_Fetch(), 0);
    EXPECT_EQ(c.m_Close(), 0);
    DbCursor d;
    ASSERT_EQ(d.m_ParseExecuteArray(ctx_.get(), nullptr, sql, 1, 50), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(d.kind(), 1);
}

// The FETCH that fails is reported where the rows end, as without reading ahead, and the
// cursor's transaction stays usable.
TEST_F(Cursor, FailureOfAFetchAheadEndsTheRowsWhereItStands)
{
    DbCursor c; /* a pooled session's cursor, in its own transaction */
    ASSERT_EQ(c.m_ParseExecuteArray(ctx_.get(), nullptr,
                                    "SELECT 1 / (130 - g) FROM generate_series(1, 1000) g", 1,
                                    50),
              0);
    int rows = 1, code = 0;
    while ((code = c.m_Fetch()) == 0)
        ++rows;
    EXPECT_EQ(rows, 100);
    EXPECT_EQ(code, VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(ctx_->error.err_msg1, "division by zero"), nullptr)
        << ctx_->error.err_msg1;
    EXPECT_EQ(c.m_Close(), 0);
    DbCursor after; /* the session is usable again */
    ASSERT_EQ(after.m_ParseExecuteArray(ctx_.get(), nullptr, "SELECT g FROM generate_series(1, 200) g",
                                        1, 50),
              0)
        << ctx_->error.err_msg1;
    rows = 1;
    while (after.m_Fetch() == 0)
        ++rows;
    EXPECT_EQ(rows, 200);
}

// A cursor that reads ahead keeps two FETCHes on their way after its first batch, each for the
// rows of about 196,608 bytes (at most 10,000, never fewer than its batch); with the lever
// "two_ahead" off one at a time, for up to 10,000 rows, fewer when its rows are wide (about
// 550,000 bytes for the second, 2,200,000 for each later one). The rows come each once, in
// order, on the pooled and on the main session. One that fetches in batches (m_FetchBatches)
// asks every FETCH for its batch, still sent ahead one at a time; with the lever
// "batch_fetches" off it asks for the larger ones. Given the bytes of a buffer, it asks for
// the rows that fill the buffer at the mean row of the last batch, the first of them the rest
// of the first buffer, whatever the first batch was. A row counts its values' bytes and 17
// bytes a value: 39 bytes with a text of 1 byte, 238 with 200, 2,038 with 2,000.
TEST_F(Cursor, ReadAheadGivesEveryRowOnceInOrderInLargerFetches)
{
    struct Case {
        int32_t kind;
        int32_t batch;
        int width;        /* bytes of the text column */
        int rows;
        int32_t most;     /* the largest FETCH of the cursor */
        uint64_t fetches; /* FETCH round trips of the whole read */
        bool batches = false; /* m_FetchBatches */
        const char* off = ""; /* ZYLLEVERSOFF at m_ReadAhead and m_FetchBatches */
        int64_t bytes = 0;    /* of a buffer, m_FetchBatches' */
        int32_t overhead = 0; /* bytes a row beside the text column */
    } cases[] = {
        /* 100, four of 5,041, 4,736, the one behind it empty */
        {1, 100, 1, 25000, 5041, 7},
        {0, 100, 1, 25000, 5041, 7},     /* the main session's cursor WITH HOLD */
        {1, 100, 1, 3500, 3400, 3},      /* 100, then the 3,400 left, an empty one behind */
        {1, 50, 2000, 3000, 96, 33},     /* 50, thirty of 96, 70, an empty one */
        {0, 50, 2000, 3000, 96, 33},
        {1, 50, 200, 20000, 826, 27},    /* 50, 24 of 826, 126, an empty one */
        {1, 100, 200, 60000, 826, 75},   /* 100, 72 of 826, 428, an empty one */
        {0, 100, 200, 60000, 826, 75},
        {1, 12000, 1, 30000, 12000, 4},  /* a batch above the read-ahead stays the batch */
        {1, 100, 1, 60, 60, 0},          /* rows that fit the first batch: no FETCH */
        /* one at a time: 100, then 10,000, 10,000, 4,900 */
        {1, 100, 1, 25000, 10000, 4, false, "two_ahead"},
        {0, 100, 1, 25000, 10000, 4, false, "two_ahead"},
        /* ~2,040 bytes a row: 50, 269, 1,079, 1,079, 523 */
        {1, 50, 2000, 3000, 1079, 5, false, "two_ahead"},
        /* ~240 bytes a row: 100, 2,310, six of 9,243, 2,132 */
        {0, 100, 200, 60000, 9243, 9, false, "two_ahead"},
        {1, 50, 2000, 2990, 50, 60, true},  /* 59 batches of 50, then 40 */
        {0, 50, 2000, 2990, 50, 60, true},
        {1, 100, 1, 2500, 100, 26, true},   /* 25 of 100, then the empty one */
        {1, 50, 2000, 3000, 96, 33, true, "batch_fetches"},
        /* buffers of 63 rows of 2,048 bytes: 50, 13 to end the first buffer, 46 of 63, 39 */
        {1, 50, 2000, 3000, 63, 49, true, "", 63 * 2048, 48},
        {0, 50, 2000, 3000, 63, 49, true, "", 63 * 2048, 48},
        {1, 50, 2000, 60, 50, 12, true, "", 1000, 0}, /* rows wider than a buffer: one a FETCH */
        {1, 50, 2000, 3000, 96, 33, true, "batch_fetches", 63 * 2048, 48},
        {1, 50, 2000, 3000, 1079, 5, true, "batch_fetches,two_ahead", 63 * 2048, 48},
    };
    for (const auto& tc : cases) {
        const std::string sql = "SELECT g, repeat('x', " + std::to_string(tc.width) +
                                ") FROM generate_series(1, " + std::to_string(tc.rows) + ") g";
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, sql.c_str(), tc.kind), 0);
        VXS_set_levers_off(tc.off);
        c.m_ReadAhead();
        if (tc.batches)
            c.m_FetchBatches(tc.bytes, 2, tc.overhead);
        VXS_set_levers_off("");
        const uint64_t before = pq_fetch_round_trips();
        ASSERT_EQ(c.m_ExecuteArray(tc.batch), 0) << ctx_->error.err_msg1;
        if (tc.batches) {
            EXPECT_NE(c.holder()->session->ahead, nullptr) << "the second FETCH is on its way";
        }
        int32_t expected = 1, most = 0;
        int code = 0;
        std::vector<char> text(static_cast<size_t>(tc.width) + 1);
        do {
            most = std::max(most, c.rows_in_batch());
            int32_t ind = 0, v = 0;
            c.m_GetInt(1, &ind, &v);
            ASSERT_EQ(v, expected) << "kind " << tc.kind << " width " << tc.width;
            int32_t length = 0;
            ASSERT_EQ(c.m_GetBlob(2, tc.width, &ind, &length, text.data()), 0);
            ASSERT_EQ(length, tc.width);
            ++expected;
        } while ((code = c.m_Fetch()) == 0);
        EXPECT_EQ(code, VX_STREAM_FINISHED) << ctx_->error.err_msg1;
        EXPECT_EQ(expected - 1, tc.rows);
        EXPECT_EQ(most, tc.most) << "kind " << tc.kind << " width " << tc.width << " off " << tc.off;
        EXPECT_EQ(pq_fetch_round_trips() - before, tc.fetches)
            << "kind " << tc.kind << " width " << tc.width << " off " << tc.off;
        EXPECT_EQ(c.holder()->session->ahead, nullptr) << "nothing left on its way";
        EXPECT_EQ(c.holder()->session->ahead_next, nullptr);
        EXPECT_EQ(c.m_Fetch(), VX_STREAM_FINISHED);
        EXPECT_EQ(c.m_Close(), 0);
    }
}

// A search whose rows fit its first batch is read whole through its kept LIMIT batch + 1
// form, without a cursor or a FETCH; one row more and it opens the cursor, every row coming
// once, in order. After that the session's cursors of the query declare at once until a
// result fits its first batch again. With the lever off it always declares.
TEST_F(Cursor, ReadAheadReadsAResultThatFitsItsFirstBatchWithoutACursor)
{
    const char* sql = "SELECT g, (SELECT count(*)::int FROM pg_cursors WHERE name <> '')"
                      " FROM generate_series(1, ?::int) g";
    struct Step {
        int32_t rows;
        uint64_t fetches; /* FETCH round trips of the whole read */
        const char* off;  /* ZYLLEVERSOFF */
        bool fresh;       /* a new cursor of the query, else the one before executed again */
    } steps[] = {
        {0, 0, "", true},  {1, 0, "", false}, {100, 0, "", false},
        {101, 3, "", false}, /* 100, then the one left, an empty FETCH behind it */
        {60, 1, "", true},   /* declared at once: the query outgrew its first batch */
        {60, 0, "", true},   {100, 0, "", false}, {101, 3, "", false},
        {100, 3, "", false}, /* declared: a full batch, then two empty ones */
        {60, 1, "", false},  {60, 0, "", false},  {60, 1, "first_batch", false},
    };
    for (int32_t kind : {1, 0}) {
        std::unique_ptr<DbCursor> c;
        for (const Step& step : steps) {
            if (step.fresh) {
                if (c != nullptr) {
                    EXPECT_EQ(c->m_Close(), 0);
                }
                c = std::make_unique<DbCursor>();
                ASSERT_EQ(c->m_Parse(ctx_.get(), nullptr, sql, kind), 0);
            }
            VXS_set_levers_off(step.off);
            c->m_ReadAhead();
            VXS_set_levers_off("");
            ASSERT_EQ(c->m_SetInt(1, 0, step.rows), 0);
            const uint64_t before = pq_fetch_round_trips();
            const int first = c->m_ExecuteArray(100);
            int32_t expected = 1;
            for (int code = first; code == 0; code = c->m_Fetch(), ++expected) {
                int32_t ind = 0, v = 0, cursors = 0;
                c->m_GetInt(1, &ind, &v);
                ASSERT_EQ(v, expected) << "kind " << kind << " rows " << step.rows;
                c->m_GetInt(2, &ind, &cursors);
                if (step.fetches == 0) {
                    EXPECT_EQ(cursors, 0) << "kind " << kind << " rows " << step.rows;
                }
            }
            EXPECT_EQ(expected - 1, step.rows) << "kind " << kind;
            EXPECT_EQ(pq_fetch_round_trips() - before, step.fetches)
                << "kind " << kind << " rows " << step.rows << " off " << step.off;
            c->m_CloseRowset();
        }
        EXPECT_EQ(c->m_Close(), 0);
    }
}

// A cursor closed after its first row, its two larger FETCHes on their way, leaves its session
// idle and usable, and the rest of its rows dropped: no portal is left on the session. So does
// one closed after its first larger FETCHes, two more on their way.
TEST_F(Cursor, ReadAheadClosedAfterItsFirstRowDropsTheRest)
{
    const char* sql = "SELECT g, repeat('x', 200) FROM generate_series(1, 100000) g";
    struct Case {
        int32_t read;     /* rows read before the close */
        uint64_t fetches; /* FETCH round trips in all: 100 rows, then 826 each, two ahead */
    } const cases[] = {{1, 3}, {101, 4}, {2500, 6}};
    for (const Case& tc : cases) {
        for (int32_t kind : {1, 0}) {
            DbCursor c;
            ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, sql, kind), 0);
            c.m_ReadAhead();
            const uint64_t before = pq_fetch_round_trips();
            ASSERT_EQ(c.m_ExecuteArray(100), 0) << ctx_->error.err_msg1;
            DbPqSession* s = c.holder()->session;
            int32_t ind = 0, v = 0;
            for (int32_t row = 1; row < tc.read; ++row)
                ASSERT_EQ(c.m_Fetch(), 0);
            EXPECT_NE(s->ahead, nullptr) << "kind " << kind; /* the rows after these */
            EXPECT_NE(s->ahead_next, nullptr) << "kind " << kind; /* and the ones after them */
            c.m_GetInt(1, &ind, &v);
            EXPECT_EQ(v, tc.read);
            EXPECT_EQ(c.m_Close(), 0);
            EXPECT_EQ(s->ahead_next, nullptr); /* (a pooled block's COMMIT may be on its way) */
            /* nothing fetched after the close */
            EXPECT_EQ(pq_fetch_round_trips() - before, tc.fetches) << "read " << tc.read;
            /* the next look-up of the kind runs on the same session, which holds no portal */
            DbCursor next;
            ASSERT_EQ(next.m_ParseExecute(ctx_.get(), nullptr,
                                          "SELECT count(*)::int FROM pg_cursors WHERE name <> ''",
                                          kind),
                      0)
                << ctx_->error.err_msg1;
            EXPECT_EQ(next.holder()->session, s);
            next.m_GetInt(1, &ind, &v);
            EXPECT_EQ(v, 0) << "kind " << kind;
            EXPECT_EQ(next.m_Close(), 0);
        }
    }
}

// A failing FETCH of a cursor that reads ahead is reported where the rows end, whichever
// FETCH it is, and a failure of its first-batch form as the execution's own; the session stays
// usable.
TEST_F(Cursor, FailureOfAReadAheadEndsTheRowsWhereItStands)
{
    struct Case {
        const char* sql;
        int32_t batch;
        int rows; /* rows read before the failure */
    } cases[] = {
        /* 50, then FETCHes of 9,362 rows of 21 bytes, two on their way */
        {"SELECT 1 / (5000 - g) FROM generate_series(1, 30000) g", 50, 50},
        {"SELECT 1 / (15000 - g) FROM generate_series(1, 30000) g", 50, 9412},
        {"SELECT 1 / (25000 - g) FROM generate_series(1, 40000) g", 50, 18774},
        {"SELECT 1 / (g - 30) FROM generate_series(1, 60) g", 100, 0}, /* in the first batch */
    };
    for (const Case& tc : cases) {
        for (int32_t kind : {1, 0}) {
            DbCursor c;
            ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, tc.sql, kind), 0);
            c.m_ReadAhead();
            ctx_->error.err_msg1[0] = '\0'; /* the message is this case's own */
            int rows = 0, code = c.m_ExecuteArray(tc.batch);
            DbPqSession* s = c.holder()->session;
            for (; code == 0; code = c.m_Fetch())
                ++rows;
            EXPECT_EQ(rows, tc.rows) << "kind " << kind;
            EXPECT_EQ(code, VX_DBMS_ERROR);
            EXPECT_NE(std::strstr(ctx_->error.err_msg1, "division by zero"), nullptr)
                << ctx_->error.err_msg1;
            EXPECT_EQ(c.m_Close(), 0) << ctx_->error.err_msg1;
            DbCursor after;
            ASSERT_EQ(after.m_ParseExecuteArray(ctx_.get(), nullptr,
                                                "SELECT g FROM generate_series(1, 200) g", kind,
                                                50),
                      0)
                << ctx_->error.err_msg1;
            EXPECT_EQ(after.holder()->session, s);
            rows = 1;
            while (after.m_Fetch() == 0)
                ++rows;
            EXPECT_EQ(rows, 200);
        }
    }
    ASSERT_EQ(db_execute_immediate(ctx_.get(), "SELECT 1", 1, 1), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(DB_trans_def_commit(ctx_.get()), 0);
}

// Two cursors reading ahead on the main session, read by turns: each use of the session by
// one reads what the other has on its way and keeps it for it, so each still gets every row
// once, in order.
TEST_F(Cursor, TwoCursorsReadingAheadOnOneSessionEachGetEveryRowInOrder)
{
    const char* sql = "SELECT g, repeat('x', 100) FROM generate_series(1, 40000) g";
    DbCursor a, b;
    DbCursor* both[2] = {&a, &b};
    for (DbCursor* c : both) {
        ASSERT_EQ(c->m_Parse(ctx_.get(), nullptr, sql, 0), 0);
        c->m_ReadAhead();
        ASSERT_EQ(c->m_ExecuteArray(100), 0) << ctx_->error.err_msg1;
    }
    ASSERT_EQ(a.holder()->session, b.holder()->session);
    int32_t next[2] = {1, 1};
    int code[2] = {0, 0};
    for (int turn = 0; code[0] == 0 || code[1] == 0; ++turn) {
        const int k = turn % 2;
        /* turns of different lengths, so that each stops inside a FETCH of its own */
        for (int row = 0; row < (k == 0 ? 3001 : 7919) && code[k] == 0; ++row) {
            int32_t ind = 0, v = 0;
            both[k]->m_GetInt(1, &ind, &v);
            ASSERT_EQ(v, next[k]) << "cursor " << k;
            ++next[k];
            code[k] = both[k]->m_Fetch();
        }
    }
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(code[k], VX_STREAM_FINISHED) << ctx_->error.err_msg1;
        EXPECT_EQ(next[k] - 1, 40000);
        EXPECT_EQ(both[k]->m_Close(), 0);
    }
}

// In a user transaction that wrote, a main-session cursor reading ahead whose FETCH fails
// undoes that FETCH alone: the transaction goes on, its write and a later one commit, and the
// next cursor reads every row; so too when another statement on the session reads the cursor's
// two FETCHes on their way, the failing one among them, before the cursor does.
TEST_F(Cursor, AFailingFetchAheadLeavesTheUserTransactionUsable)
{
    run("DROP TABLE IF EXISTS cur_ahead_tx; CREATE TABLE cur_ahead_tx (a int)");
    struct Case {
        int fails_at;
        int rows; /* 50, then FETCHes of 9,362, two on their way: the failing one's drop */
        bool settled; /* another statement reads both FETCHes on their way before the rows */
    } const cases[] = {
        {15000, 9412, false}, {25000, 18774, false},
        {15000, 9412, true}, /* the second of the two fails, read by the other statement */
        {25000, 18774, true},
    };
    for (const Case& tc : cases) {
        const int fails_at = tc.fails_at;
        ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(db_execute_immediate(ctx_.get(), "INSERT INTO cur_ahead_tx VALUES (1)", 1, 1), 0)
            << ctx_->error.err_msg1;
        const std::string sql = "SELECT 1 / (" + std::to_string(fails_at) +
                                " - g) FROM generate_series(1, 40000) g";
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, sql.c_str(), 0), 0);
        c.m_ReadAhead();
        int rows = 0, code = c.m_ExecuteArray(50);
        if (tc.settled) {
            ASSERT_NE(c.holder()->session->ahead_next, nullptr);
            ASSERT_EQ(db_execute_immediate(ctx_.get(), "INSERT INTO cur_ahead_tx VALUES (3)", 1, 0),
                      0)
                << ctx_->error.err_msg1;
        }
        for (; code == 0; code = c.m_Fetch())
            ++rows;
        EXPECT_EQ(rows, tc.rows) << tc.fails_at << (tc.settled ? " settled" : "");
        EXPECT_EQ(code, VX_DBMS_ERROR);
        EXPECT_EQ(c.holder()->session->ahead, nullptr) << "nothing left on its way";
        EXPECT_EQ(c.holder()->session->ahead_next, nullptr);
        EXPECT_EQ(c.m_Close(), 0) << ctx_->error.err_msg1;
        ASSERT_EQ(db_execute_immediate(ctx_.get(), "INSERT INTO cur_ahead_tx VALUES (2)", 1, 1), 0)
            << ctx_->error.err_msg1;
        DbCursor after;
        ASSERT_EQ(after.m_ParseExecuteArray(ctx_.get(), nullptr,
                                            "SELECT g FROM generate_series(1, 30000) g", 0, 50),
                  0)
            << ctx_->error.err_msg1;
        int32_t expected = 1, ind = 0, v = 0;
        do {
            after.m_GetInt(1, &ind, &v);
            ASSERT_EQ(v, expected);
            ++expected;
        } while (after.m_Fetch() == 0);
        EXPECT_EQ(expected - 1, 30000);
        EXPECT_EQ(after.m_Close(), 0);
        ASSERT_EQ(DB_trans_user_commit(ctx_.get()), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(outside("SELECT string_agg(a::text, ',' ORDER BY a) FROM cur_ahead_tx"),
                  tc.settled ? "1,2,3" : "1,2");
        run("DELETE FROM cur_ahead_tx");
    }
    run("DROP TABLE cur_ahead_tx");
}

// A main-session cursor in a block asks with each FETCH whether the block holds writes, so that
// after its last FETCH the question takes no round trip of its own; its answer covers the
// writes before the cursor and those of a function the query calls. A write after the last
// FETCH is asked about again; a search read whole by its first-batch form answers for itself.
TEST_F(Cursor, ACursorsFetchesSayWhetherItsBlockWrote)
{
    run("DROP TABLE IF EXISTS cur_wrote; CREATE TABLE cur_wrote (a int); "
        "CREATE OR REPLACE FUNCTION cur_wrote_note(v int) RETURNS int LANGUAGE sql VOLATILE AS "
        "$$ INSERT INTO cur_wrote VALUES (v) RETURNING v $$");
    struct Case {
        const char* before; /* run in the block before the cursor (not committed), "" for none */
        const char* column; /* the query's second column */
        const char* after;  /* run after its last FETCH */
        bool writes;
        uint64_t round_trips; /* of the question */
        const char* search_after = ""; /* a search whose rows fit its first batch, after it */
    } const cases[] = {
        {"", "g", "", false, 0},
        {"INSERT INTO cur_wrote VALUES (0)", "g", "", true, 0},
        {"", "CASE WHEN g = 4000 THEN cur_wrote_note(g) ELSE g END", "", true, 0},
        {"", "g", "INSERT INTO cur_wrote VALUES (1)", true, 1},
        /* its first-batch form runs the query without a FETCH and answers too */
        {"", "g", "", true, 0, "SELECT cur_wrote_note(g) FROM generate_series(1, 3) g"},
        {"", "g", "", false, 0, "SELECT g FROM generate_series(1, 3) g"},
        {"", "g", "", false, 0}, /* after blocks that wrote, one that did not */
    };
    for (const Case& tc : cases) {
        ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0) << ctx_->error.err_msg1;
        if (*tc.before != '\0') {
            ASSERT_EQ(db_execute_immediate(ctx_.get(), tc.before, 1, 0), 0) << ctx_->error.err_msg1;
        }
        const std::string sql = std::string("SELECT g, ") + tc.column +
                                " FROM generate_series(1, 20000) g";
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, sql.c_str(), 0), 0);
        c.m_ReadAhead();
        int rows = 0, code = c.m_ExecuteArray(100);
        for (; code == 0; code = c.m_Fetch())
            ++rows;
        EXPECT_EQ(code, VX_STREAM_FINISHED) << ctx_->error.err_msg1;
        EXPECT_EQ(rows, 20000);
        DbPqSession* s = c.holder()->session;
        ASSERT_EQ(s, ctx_->main.get());
        if (*tc.after != '\0') {
            ASSERT_EQ(db_execute_immediate(ctx_.get(), tc.after, 1, 0), 0) << ctx_->error.err_msg1;
        }
        DbCursor search;
        if (*tc.search_after != '\0') {
            ASSERT_EQ(search.m_Parse(ctx_.get(), nullptr, tc.search_after, 0), 0);
            search.m_ReadAhead();
            ASSERT_EQ(search.m_ExecuteArray(100), 0) << ctx_->error.err_msg1;
            ASSERT_EQ(search.holder()->session, s);
            int more = 0;
            while ((more = search.m_Fetch()) == 0) {
            }
            EXPECT_EQ(more, VX_STREAM_FINISHED);
        }
        const uint64_t before = pq_round_trips();
        EXPECT_EQ(pq_transaction_holds_writes(s), tc.writes)
            << tc.column << " " << tc.before << tc.after << tc.search_after;
        EXPECT_EQ(pq_round_trips() - before, tc.round_trips)
            << tc.column << " " << tc.before << tc.after << tc.search_after;
        EXPECT_EQ(search.m_Close(), 0);
        EXPECT_EQ(c.m_Close(), 0);
        ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0) << ctx_->error.err_msg1;
    }
    EXPECT_EQ(outside("SELECT count(*) FROM cur_wrote"), "0");
    run("DROP FUNCTION cur_wrote_note(int); DROP TABLE cur_wrote");
}

// A pooled cursor over a query sends its transaction's COMMIT at its close without waiting;
// the next cursor on that session reads the answer first. A cursor that wrote waits for it.
TEST_F(Cursor, ReadOnlyPooledTransactionsEndWithoutWaiting)
{
    run("DROP TABLE IF EXISTS clq_commit_ahead; CREATE TABLE clq_commit_ahead (a int)");
    auto commit_pending = [this]() {
        for (const DB_SESSION* e = ctx_->pool; e != nullptr; e = e->next)
            if (e->session != nullptr && e->session->ahead != nullptr)
                return true;
        return false;
    };
    DbCursor reader;
    ASSERT_EQ(reader.m_ParseExecuteArray(ctx_.get(), nullptr,
                                         "SELECT g FROM generate_series(1, 10) g", 1, 50),
              0);
    ASSERT_EQ(reader.kind(), 1);
    EXPECT_EQ(reader.m_Close(), 0);
    EXPECT_TRUE(commit_pending());

    DbCursor writer; /* the same pooled session: it reads the COMMIT's answer first */
    ASSERT_EQ(writer.m_ParseExecute(ctx_.get(), nullptr, "INSERT INTO clq_commit_ahead VALUES (1)",
                                    1),
              0)
        << ctx_->error.err_msg1;
    EXPECT_FALSE(commit_pending());
    EXPECT_EQ(writer.m_Close(), 0);
    EXPECT_FALSE(commit_pending()); /* committed and answered */
    EXPECT_EQ(outside("SELECT count(*) FROM clq_commit_ahead"), "1");
    run("DROP TABLE clq_commit_ahead");
}

TEST_F(Cursor, BlobsInPieces)
{
    run("DROP TABLE IF EXISTS cur_blob; CREATE TABLE cur_blob (id int, b bytea)");
    const DB_PARAM_TYPE types[] = {{2, 0}, {6, 0}};
    DbCursor ins;
    ASSERT_EQ(ins.m_PrepareWithParams(ctx_.get(), nullptr, "INSERT INTO cur_blob VALUES (?, ?)",
                                      2, types),
              0);
    std::vector<std::string> values = {"", std::string(60000, '\0'), std::string(5000000, '\0'),
                                       std::string(100, '\0')};
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t k = 0; k < values[i].size(); ++k)
            values[i][k] = static_cast<char>((k * 31 + i) & 0xff);
    for (size_t i = 0; i < values.size(); ++i) {
        VX_BLOB_INFO b{static_cast<int32_t>(values[i].size()), values[i].data()};
        ins.m_SetInt(1, 0, static_cast<int32_t>(i));
        ins.m_SetBlob(2, 0, &b);
        ASSERT_EQ(ins.m_ExecuteOne(), 0) << ctx_->error.err_msg1;
    }
    ins.m_SetInt(1, 0, 9);
    ins.m_SetBlob(2, DBSTATUS_S_ISNULL, nullptr);
    ASSERT_EQ(ins.m_ExecuteOne(), 0);
    ASSERT_EQ(ins.m_Close(), 0);

    DbCursor q;
    ASSERT_EQ(q.m_Parse(ctx_.get(), nullptr, "SELECT id, b FROM cur_blob ORDER BY id", 0), 0);
    ASSERT_EQ(q.m_ExecuteArray(2), 0);
    std::vector<char> piece(60000);
    for (size_t i = 0; i < values.size(); ++i) {
        std::string got;
        int32_t ind = 0, len = 0;
        const int32_t step = i == 3 ? 8 : 60000;
        do {
            ASSERT_EQ(q.m_GetBlob(2, i == 3 && got.size() == 8 ? 92 : step, &ind, &len,
                                  piece.data()),
                      0);
            EXPECT_EQ(ind, 0);
            got.append(piece.data(), static_cast<size_t>(len));
        } while (len > 0);
        EXPECT_EQ(got.size(), values[i].size()) << i;
        EXPECT_TRUE(got == values[i]) << i;
        ASSERT_EQ(q.m_Fetch(), 0);
    }
    int32_t ind = 0, len = 5;
    EXPECT_EQ(q.m_GetBlob(2, 10, &ind, &len, piece.data()), 0);
    EXPECT_EQ(ind, DBSTATUS_S_ISNULL);
    EXPECT_EQ(len, 0);
    run("DROP TABLE cur_blob");
}

TEST_F(Cursor, CallsReturnTheirStatusAndOutValues)
{
    run("CREATE OR REPLACE FUNCTION cur_call(a int, INOUT b int, OUT status int) AS $$ "
        "BEGIN status := a * 10; b := b + a; END $$ LANGUAGE plpgsql");
    run("CREATE OR REPLACE FUNCTION cur_status(a int, OUT status int, INOUT b int) AS $$ "
        "BEGIN status := a * 10; b := b + a; END $$ LANGUAGE plpgsql");
    const DB_PARAM_TYPE types[] = {{2, 0}, {2, 0}};
    DbCursor c;
    ASSERT_EQ(c.m_ParseCallWithStatus(ctx_.get(), nullptr, "{ ? = call cur_status (?, ?) }", 2,
                                      types, 1),
              0);
    c.m_SetInt(1, 0, 4);
    c.m_SetInt(2, 0, 5);
    ASSERT_EQ(c.m_ExecuteOne(), 0) << ctx_->error.err_msg1;
    int32_t ind = -1, status = 0, b = 0;
    c.m_GetReturnStatus(&ind, &status);
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(status, 40);
    c.m_GetInt(2, &ind, &b);
    EXPECT_EQ(b, 9);

    DbCursor p;
    ASSERT_EQ(p.m_ParseWithParams(ctx_.get(), nullptr, "{ call cur_call(?, ?) }", 2, types, 0),
              0);
    p.m_SetInt(1, 0, 1);
    p.m_SetInt(2, 0, 1);
    EXPECT_EQ(p.m_ExecuteOne(), 0);
    run("DROP FUNCTION cur_call(int, int); DROP FUNCTION cur_status(int, int)");
}

TEST_F(Cursor, RowsChangedAndWrittenBack)
{
    run("DROP TABLE IF EXISTS public.cur_upd; CREATE TABLE public.cur_upd (id int, "
        "name varchar(20), b bytea, x float8)");
    run("INSERT INTO public.cur_upd SELECT g, 'n' || g, NULL, g FROM generate_series(1, 10) g");
    const DBPROP updatable[] = {
        {DBPROP_UPDATABILITY, DBPROPOPTIONS_REQUIRED, 3},
        {DBPROP_IRowsetChange, DBPROPOPTIONS_REQUIRED, 1},
        {DBPROP_IRowsetUpdate, DBPROPOPTIONS_REQUIRED, 1},
        {DBPROP_OWNINSERT, DBPROPOPTIONS_REQUIRED, 0},
    };
    const DBPROPSET set = {updatable, 4};
    DbCursor c;
    const std::string select = "SELECT cur_upd.id, cur_upd.name, cur_upd.b, cur_upd.x FROM " +
                               zyltest::pg_settings().database +
                               ".public.cur_upd WHERE id <= 6 ORDER BY id";
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, select.c_str(), 0), 0);
    ASSERT_EQ(c.m_SetProperties(1, &set), 0);
    ASSERT_EQ(c.m_ExecuteArray(4), 0) << ctx_->error.err_msg1;
    const std::string big(70000, 'z');
    const VX_BLOB_INFO blob{static_cast<int32_t>(big.size()), const_cast<char*>(big.data())};
    int rows = 0;
    int code = 0;
    do {
        ++rows;
        int32_t ind = 0, id = 0;
        c.m_GetInt(1, &ind, &id);
        const std::string name = "changed " + std::to_string(id);
        ASSERT_EQ(c.m_SetColumn(2, 0, name.c_str()), 0);
        const double x = id * 100.0;
        ASSERT_EQ(c.m_SetColumn(4, 0, &x), 0);
        if (id == 2) {
            ASSERT_EQ(c.m_SetColumn(3, 0, &blob), 0);
        }
        char back[21];
        c.m_GetString(2, &ind, back); /* the row shows its new value */
        EXPECT_EQ(std::string(back), name);
        ASSERT_EQ(c.m_UpdateRow(), 0);
        if (rows % 4 == 0 || id == 6) {
            ASSERT_EQ(c.m_CommitUpdates(), 0) << ctx_->error.err_msg1;
        }
    } while ((code = c.m_Fetch()) == 0);
    EXPECT_EQ(code, VX_STREAM_FINISHED);
    EXPECT_EQ(rows, 6);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(outside("SELECT count(*) FROM public.cur_upd WHERE name LIKE 'changed %' AND "
                      "x = id * 100"),
              "6");
    EXPECT_EQ(outside("SELECT octet_length(b) FROM public.cur_upd WHERE id = 2"), "70000");
    EXPECT_EQ(outside("SELECT name FROM public.cur_upd WHERE id = 7"), "n7");

    /* a row changed by another transaction after it was read is not overwritten */
    DbCursor d;
    ASSERT_EQ(d.m_Parse(ctx_.get(), nullptr, "SELECT id, name FROM public.cur_upd WHERE id = 8",
                        0),
              0);
    ASSERT_EQ(d.m_SetProperties(1, &set), 0);
    ASSERT_EQ(d.m_ExecuteArray(2), 0);
    outside("UPDATE public.cur_upd SET name = 'theirs' WHERE id = 8");
    ASSERT_EQ(d.m_SetColumn(2, 0, "mine"), 0);
    ASSERT_EQ(d.m_UpdateRow(), 0);
    EXPECT_EQ(d.m_CommitUpdates(), VX_DBMS_ERROR);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    EXPECT_EQ(outside("SELECT name FROM public.cur_upd WHERE id = 8"), "theirs");

    /* a rowset that was not made updatable refuses */
    DbCursor r;
    ASSERT_EQ(r.m_ParseExecute(ctx_.get(), nullptr, "SELECT id, name FROM public.cur_upd", 0),
              0);
    ASSERT_EQ(r.m_SetColumn(2, 0, "x"), 0);
    EXPECT_EQ(r.m_UpdateRow(), VX_DBMS_ERROR);
    EXPECT_EQ(r.m_SetColumn(9, 0, "x"), VX_INVALID_PARAM_VALUE);
    run("DROP TABLE public.cur_upd");
}

TEST_F(Cursor, KeptAcrossCommitsOfTheConnection)
{
    run("DROP TABLE IF EXISTS cur_keep; CREATE TABLE cur_keep AS SELECT g AS n FROM "
        "generate_series(1, 1000) g");
    for (int kind : {0, 1}) {
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT n FROM cur_keep ORDER BY n", kind), 0);
        ASSERT_EQ(c.m_ExecuteArray(100), 0);
        int rows = 1;
        while (rows < 150 && c.m_Fetch() == 0)
            ++rows;
        run("INSERT INTO cur_keep VALUES (5000)"); /* a write and a commit meanwhile */
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
        int32_t ind = 0, last = 0;
        while (c.m_Fetch() == 0) {
            ++rows;
            c.m_GetInt(1, &ind, &last);
        }
        EXPECT_EQ(rows, 1000) << "kind " << kind; /* the result as it was when it was opened */
        EXPECT_EQ(last, 1000);
        run("DELETE FROM cur_keep WHERE n = 5000");
    }
    run("DROP TABLE cur_keep");
}

TEST_F(Cursor, RollbackEndsACursorOfItsOwnTransaction)
{
    DbCursor c;
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT g FROM generate_series(1, 50) g", 0), 0);
    ASSERT_EQ(c.m_ExecuteArray(10), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    int code = 0;
    int rows = 1;
    while ((code = c.m_Fetch()) == 0)
        ++rows;
    EXPECT_EQ(rows, 10);
    EXPECT_EQ(code, VX_DBMS_ERROR);
    EXPECT_EQ(ctx_->error.ext_error, 34000);
}

TEST_F(Cursor, PooledAndMainCursorsAfterTheMainSessionAlteredATable)
{
    run("DROP TABLE IF EXISTS cur_ddl; CREATE TABLE cur_ddl (a int); "
        "INSERT INTO cur_ddl VALUES (1), (2)");
    {
        DbCursor pooled;
        ASSERT_EQ(pooled.m_Open(ctx_.get(), nullptr, 1), 0);
        EXPECT_EQ(pooled.kind(), 1); /* nothing uncommitted: a pooled session */
        EXPECT_EQ(pooled.holder()->default_session, 1);
    }
    ASSERT_EQ(db_execute_immediate(ctx_.get(), "ALTER TABLE cur_ddl ADD COLUMN b int DEFAULT 7",
                                   1, 2),
              0);
    for (int kind : {1, 0, 5}) {
        DbCursor c;
        ASSERT_EQ(c.m_ParseExecuteArray(ctx_.get(), nullptr,
                                        "SELECT a, b FROM cur_ddl ORDER BY a", kind, 10),
                  0)
            << "kind " << kind << ": " << ctx_->error.err_msg1;
        EXPECT_EQ(c.kind(), 0);
        int32_t ind = 0, b = 0;
        c.m_GetInt(2, &ind, &b);
        EXPECT_EQ(b, 7);
    }
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    DbCursor after;
    ASSERT_EQ(after.m_ParseExecute(ctx_.get(), nullptr, "SELECT b FROM cur_ddl", 1), 0);
    EXPECT_EQ(after.kind(), 1); /* committed: the pooled session sees it */
    EXPECT_EQ(after.m_Close(), 0);
    run("DROP TABLE cur_ddl");
}

TEST_F(Cursor, KeptStatementsSaveTheirPrepareAndFollowDefinitionChanges)
{
    run("DROP TABLE IF EXISTS perf_kept; CREATE TABLE perf_kept (a int); "
        "INSERT INTO perf_kept VALUES (1)");
    struct LookUp {
        int code = 0;
        int16_t columns = 0;
        uint64_t round_trips = 0;
        int32_t kind = -1;
    };
    auto look_up = [&]() {
        LookUp r;
        const uint64_t before = pq_round_trips();
        DbCursor c;
        r.code = c.m_ParseExecute(ctx_.get(), nullptr, "SELECT * FROM perf_kept", 1);
        r.columns = c.column_count();
        r.kind = c.kind();
        EXPECT_EQ(r.kind, 1);
        EXPECT_EQ(c.m_Close(), 0);
        r.round_trips = pq_round_trips() - before;
        return r;
    };
    /* on a pooled session, or the main session's open block would hold the table against the
       other connection's definition changes below */
    const LookUp first = look_up();
    ASSERT_EQ(first.code, 0); /* prepared and kept */
    ASSERT_EQ(first.kind, 1) << "2: the pooled-cursor limit (" << ctx_->pooled_cursor_limit
                             << ") was reached; 0: the main session held writes";
    LookUp again = look_up();
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.round_trips, 1u); /* its execution alone: no prepare, no commit */

    // a look-up on a pooled session leaves no transaction (and no lock) behind
    DbCursor open;
    ASSERT_EQ(open.m_ParseExecute(ctx_.get(), nullptr, "SELECT * FROM perf_kept", 1), 0);
    outside("SET lock_timeout = 2000; ALTER TABLE perf_kept ADD COLUMN b int");
    EXPECT_EQ(open.m_Close(), 0);

    // another connection changed the columns: refused once, then described afresh
    LookUp changed = look_up();
    EXPECT_NE(changed.code, 0);
    EXPECT_NE(std::strstr(ctx_->error.err_msg1, "0A000"), nullptr) << ctx_->error.err_msg1;
    EXPECT_EQ(look_up().columns, 2);

    // recreated with the same columns: the kept statement reads the new table
    outside("SET lock_timeout = 10000; DROP TABLE perf_kept; "
            "CREATE TABLE perf_kept (a int, b int); INSERT INTO perf_kept VALUES (1, 2), (3, 4)");
    DbCursor rows;
    ASSERT_EQ(rows.m_ParseExecute(ctx_.get(), nullptr, "SELECT * FROM perf_kept", 1), 0)
        << ctx_->error.err_msg1;
    int n = 1;
    while (rows.m_Fetch() == 0)
        ++n;
    EXPECT_EQ(n, 2);
    rows.m_Close();

    // this connection's own definition change: the next description is fresh at once
    run("ALTER TABLE perf_kept ADD COLUMN c int");
    LookUp fresh = look_up();
    EXPECT_EQ(fresh.code, 0);
    EXPECT_EQ(fresh.columns, 3);
    run("DROP TABLE perf_kept");
}

TEST_F(Cursor, KeptDeclaresUseTheirPortalNamesAgainAcrossCommits)
{
    run("DROP TABLE IF EXISTS perf_decl; CREATE TABLE perf_decl AS SELECT g AS n FROM "
        "generate_series(1, 300) g");
    for (int round = 0; round < 3; ++round) {
        DbCursor c; /* on the main session, declared WITH HOLD */
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT n FROM perf_decl ORDER BY n", 0), 0);
        ASSERT_EQ(c.m_ExecuteArray(100), 0) << ctx_->error.err_msg1;
        int rows = 1;
        while (rows < 150 && c.m_Fetch() == 0)
            ++rows;
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0); /* the portal is held, then closed */
        int32_t ind = 0, last = 0;
        while (c.m_Fetch() == 0) {
            ++rows;
            c.m_GetInt(1, &ind, &last);
        }
        EXPECT_EQ(rows, 300) << "round " << round;
        EXPECT_EQ(last, 300);
    }
    int declares = 0;
    for (const auto& [key, kept] : ctx_->main->kept)
        declares += key.rfind("DECLARE ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(declares, 1); /* one text: the portal name came back each round */
    run("DROP TABLE perf_decl");
}

TEST(CursorLocks, MainSessionDoesNotWaitForEverOnItsOwnPooledSessions)
{
    setenv("ZYLLOCKTIMEOUT", "300", 1);
    dbtest::Context ctx = dbtest::open_user();
    unsetenv("ZYLLOCKTIMEOUT");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE TABLE IF NOT EXISTS cur_lock (a int)", 1, 1),
              0);
    DbCursor reader; /* a batch cursor: a look-up read whole keeps no transaction open */
    ASSERT_EQ(reader.m_ParseExecuteArray(ctx.get(), nullptr, "SELECT a FROM cur_lock", 1, 10),
              VX_STREAM_FINISHED);
    ASSERT_EQ(reader.kind(), 1); /* its pooled transaction holds a lock on the table */
    EXPECT_EQ(db_execute_immediate(ctx.get(), "DROP TABLE cur_lock", 1, 2), VX_LOCK_CONFLICT);
    EXPECT_EQ(ctx->error.ext_error, 1222);
    EXPECT_EQ(reader.m_Close(), 0);
    EXPECT_EQ(db_execute_immediate(ctx.get(), "DROP TABLE cur_lock", 1, 1), 0)
        << ctx->error.err_msg1;

    /* a pooled session waits at most lock_timeout on another connection's lock */
    auto other = dbtest::direct();
    exec(other.get(), "CREATE TABLE IF NOT EXISTS cur_lock2 (a int)");
    exec(other.get(), "BEGIN; LOCK TABLE cur_lock2 IN ACCESS EXCLUSIVE MODE");
    DbCursor blocked;
    EXPECT_EQ(blocked.m_ParseExecute(ctx.get(), nullptr, "SELECT a FROM cur_lock2", 1),
              VX_LOCK_CONFLICT);
    exec(other.get(), "ROLLBACK; DROP TABLE cur_lock2");
}

TEST_F(Cursor, ParseFailuresAndTheirRecords)
{
    DbCursor c;
    EXPECT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT * FROM no_such_table_x", 0),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(ctx_->error.zyl_error, 0); /* parse records only -51 and -42 */
    EXPECT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELEC 1", 0), VX_INVALID_SQL);
    EXPECT_EQ(ctx_->error.ext_error, 156);
    DbCursor p;
    EXPECT_EQ(p.m_ParseWithParams(ctx_.get(), nullptr, "SELECT no_col FROM pg_class", 0, nullptr,
                                  1),
              0); /* not prepared yet */
    EXPECT_EQ(p.m_ExecuteOne(), VX_COLUMN_NOT_FOUND);
    EXPECT_EQ(ctx_->error.ext_error, 207); /* a parameterised parse records every failure */
}

/* A search that failed on a column another connection dropped is refused at its next set-up. */
TEST_F(Cursor, ASearchFailingOnADroppedColumnIsRefusedAtItsNextSetUp)
{
    keptsearch::run(ctx_.get(), [this](const std::string& sql) { outside(sql); });
}

}  // namespace
