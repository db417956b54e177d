/*
 * tests/db/oracle/dbansi_cursor_pg_test.cpp
 *    The shared cursor (db/common/dbansi.h) on this library's context: queries read whole and
 *    in batches, a batch of parameter sets going in as one COPY, failures in this library's
 *    error records and numbers, result columns in its types, and the close of the context
 *    detaching the cursors still open, a cursor read to its end planned for all its rows, a
 *    search's kept statement after another connection dropped a column it names.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/common/dbansi.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbcolumn.h"
#include "db/oracle/dbmisc_io.h"
#include "tests/db/common/kept_search_cases.h"
#include "tests/db/oracle/dbansi_pg_support.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oraaccess::connect;
using oratest::direct;
using oratest::exec;

struct FreeStream {
    void operator()(DB_STREAM* s) const noexcept
    {
        DB_stream_free(s);
        std::free(s);
    }
};
using Stream = std::unique_ptr<DB_STREAM, FreeStream>;

class SharedCursor : public ::testing::Test {
  protected:
    void SetUp() override
    {
        exec(pg_.get(), "DROP TABLE IF EXISTS cur_rows; "
                        "CREATE TABLE cur_rows (n int PRIMARY KEY CHECK (n <> 1013), "
                        "name varchar(20))");
        ctx_ = connect();
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(pg_.get(), "DROP TABLE IF EXISTS cur_rows");
    }

    /* Inserts rows first.. (count of them) of cur_rows through one cursor, per_execute sets
     * per execute: the batch's outcome (the first failed execute's code, else 0). */
    int insert_rows(int32_t first, int32_t count, int32_t per_execute)
    {
        const DB_PARAM_TYPE types[] = {{VX_INTEGER_TYPE, 0}, {VX_STRING_TYPE, 20}};
        DbCursor c;
        EXPECT_EQ(c.m_Open(ctx_.get(), nullptr, DB_CURSOR_DEFAULT_SERVER), 0);
        EXPECT_EQ(c.m_SetParamSetCount(per_execute), 0);
        EXPECT_EQ(c.m_ParseWithParams(ctx_.get(), nullptr,
                                      "INSERT INTO cur_rows (n, name) VALUES (?, ?)", 2, types, 0),
                  0);
        c.m_CopyWhenBatched();
        int code = 0;
        for (int32_t n = first; n < first + count && code == 0; ++n) {
            if (n > first)
                code = c.m_NextParamSet();
            if (code == 0) {
                c.m_SetInt(1, DBSTATUS_S_OK, n);
                c.m_SetString(2, DBSTATUS_S_OK, ("row " + std::to_string(n)).c_str());
            }
        }
        if (code == 0)
            code = c.m_ExecuteOne(); /* the sets still pending */
        EXPECT_TRUE(c.copies()) << "the batch goes as a COPY";
        return code;
    }

    std::string outside(const std::string& sql) { return exec(pg_.get(), sql); }

    zyltest::PgConn pg_ = direct();
    oratest::Context ctx_;
};

TEST_F(SharedCursor, ABatchGoesInAsOneCopyAndItsRowsReadBackInBatches)
{
    ASSERT_EQ(insert_rows(1, 100, 40), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(outside("SELECT count(*) || ' ' || sum(n) FROM cur_rows"), "100 5050");

    struct Case {
        const char* what;
        bool read_ahead;
        int32_t batch;
    } const cases[] = {{"plain batches", false, 7}, {"read ahead", true, 32}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DbCursor c;
        ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT n, name FROM cur_rows ORDER BY n", 0), 0);
        if (k.read_ahead)
            c.m_ReadAhead();
        ASSERT_EQ(c.m_ExecuteArray(k.batch), 0);
        int32_t expected = 1;
        int code = 0;
        for (; code == 0; code = c.m_Fetch(), ++expected) {
            int32_t ind = -1, n = 0;
            char name[21] = "";
            c.m_GetInt(1, &ind, &n);
            ASSERT_EQ(ind, DBSTATUS_S_OK);
            ASSERT_EQ(n, expected);
            c.m_GetString(2, &ind, name);
            ASSERT_EQ(std::string(name), "row " + std::to_string(expected));
        }
        EXPECT_EQ(code, VX_STREAM_FINISHED);
        EXPECT_EQ(expected, 101) << "every row once, in order";
    }
}

/* A cursor read to its end is planned for all its rows (PostgreSQL's default plans it for its
 * first tenth), and the session's setting is its own again for what follows. */
TEST_F(SharedCursor, AReadAheadCursorIsPlannedForAllItsRows)
{
    const auto setting = [this](bool read_ahead) {
        DbCursor c;
        EXPECT_EQ(c.m_Parse(ctx_.get(), nullptr,
                            "SELECT current_setting('cursor_tuple_fraction')::varchar(20), g FROM "
                            "generate_series(1, 50) g",
                            0),
                  0);
        if (read_ahead)
            c.m_ReadAhead();
        EXPECT_EQ(c.m_ExecuteArray(10), 0);
        char value[64] = "";
        int32_t ind = -1;
        c.m_GetString(1, &ind, value);
        int32_t rows = 1;
        while (c.m_Fetch() == 0)
            ++rows;
        EXPECT_EQ(rows, 50);
        return std::string(value);
    };
    for (const bool in_block : {false, true}) {
        SCOPED_TRACE(in_block ? "in a transaction block" : "outside a block");
        if (in_block) {
            ASSERT_EQ(insert_rows(1, 3, 3), 0); /* left uncommitted */
        }
        EXPECT_EQ(setting(true), "1") << "the first batch, as its DECLARE was planned";
        EXPECT_EQ(setting(false), "0.1") << "a later statement of the session";
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    }
}

TEST_F(SharedCursor, ColumnsAreDescribedInThisLibrarysTypes)
{
    DbCursor c;
    ASSERT_EQ(c.m_Parse(ctx_.get(), nullptr, "SELECT n, name FROM cur_rows", 0), 0);
    int16_t count = 0;
    VX_COLUMN_DEF* defs = nullptr;
    int32_t* sizes = nullptr;
    int32_t* types = nullptr;
    ASSERT_EQ(c.m_GetColumnInfo(&count, &defs, &sizes, &types), 0);
    std::unique_ptr<VX_COLUMN_DEF, decltype(&std::free)> d(defs, &std::free);
    std::unique_ptr<int32_t, decltype(&std::free)> s(sizes, &std::free);
    std::unique_ptr<int32_t, decltype(&std::free)> t(types, &std::free);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(defs[0].column_name, "N") << "names upper-cased as this library gives them";
    EXPECT_STREQ(defs[1].column_name, "NAME");
    EXPECT_EQ(defs[1].zyl_type, VX_STRING_TYPE);
    EXPECT_EQ(types[1], DB_EXT_STRING) << "the second DBMS's external type";
    EXPECT_EQ(sizes[1], defs[1].size + 1);
}

TEST_F(SharedCursor, FailuresAreRecordedInThisLibrarysRecordsWithItsNumbers)
{
    ASSERT_EQ(insert_rows(1, 3, 3), 0);
    struct Case {
        const char* what;
        bool on_stream;
    } const cases[] = {{"on the connection", false}, {"on a stream", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Stream stream;
        if (k.on_stream) {
            DB_STREAM* s = nullptr;
            VX_STREAM_SPEC spec{};
            ASSERT_EQ(DB_stream_init(&s, ctx_.get(), "TESTER", "cursor", spec), 0);
            stream.reset(s);
        }
        DB_instance_clear_xerr(ctx_.get());
        DbCursor c;
        const int code =
            c.m_Query(ctx_.get(), stream.get(), "SELECT 10 / (n - 2) FROM cur_rows ORDER BY n");
        const int32_t native = db_map_pg_sqlstate("22012", nullptr);
        EXPECT_EQ(code, db_map_oracle_error(native));
        const VX_ERROR rec =
            k.on_stream ? DB_stream_get_xerr(stream.get()) : DB_instance_get_xerr(ctx_.get());
        EXPECT_EQ(rec.ext_error, native);
        EXPECT_NE(std::string(rec.err_msg1).find("division by zero"), std::string::npos)
            << rec.err_msg1;
        if (k.on_stream) {
            EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).ext_error, 0) << "the stream's alone";
        }
    }

    /* a batch refused by the table: none of its rows, the refusal in the connection */
    DB_instance_clear_xerr(ctx_.get());
    const int code = insert_rows(1010, 6, 6); /* 1013 is refused */
    const int32_t native = db_map_pg_sqlstate("23514", nullptr);
    EXPECT_EQ(code, db_map_oracle_error(native));
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).ext_error, native);
    ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
    EXPECT_EQ(outside("SELECT count(*) FROM cur_rows WHERE n >= 1010"), "0");
}

TEST_F(SharedCursor, TheCloseOfTheContextDetachesItsOpenCursors)
{
    ASSERT_EQ(insert_rows(1, 50, 50), 0);
    auto c = std::make_unique<DbCursor>();
    ASSERT_EQ(c->m_Parse(ctx_.get(), nullptr, "SELECT n FROM cur_rows ORDER BY n", 0), 0);
    ASSERT_EQ(c->m_ExecuteArray(10), 0);
    ctx_.reset(); /* the cursor's session ends with the connection */
    EXPECT_EQ(c->holder(), nullptr);
    EXPECT_EQ(c->m_Close(), 0) << "a detached cursor sends nothing";
    c.reset();
}

/* A search that failed on a column another connection dropped is refused at its next set-up. */
TEST_F(SharedCursor, ASearchFailingOnADroppedColumnIsRefusedAtItsNextSetUp)
{
    keptsearch::run(ctx_.get(), [this](const std::string& sql) { outside(sql); });
}

} // namespace
