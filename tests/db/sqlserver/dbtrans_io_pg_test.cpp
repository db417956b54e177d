/*
 * tests/db/sqlserver/dbtrans_io_pg_test.cpp
 *    Transactions, one-off statements and sessions against the private cluster.
 *
 *    usable:     a failed statement (one-off, look-up, fetch) leaves the transaction usable
 *    aborted:    a failed row-data statement aborts it; its commit is a failure, never success
 *    intervals:  user transactions and the autocommit interval
 *    oneoff:     execution modes and the report flag of one-off statements
 *    sessions:   the shared session commits on its own; the pool and its limit
 *    compress:   the kept lineage index made when missing, with its clause; nothing dropped;
 *                the mode keeps the main session's writes
 *    kept writes: writes kept for the commit go with it in one round trip; a failing one fails
 *                the commit or the next statement and leaves nothing; a failing statement after
 *                them leaves them; a rollback drops them; without the mode nothing is kept
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbtest::exec;

class Transactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = dbtest::open_user();
        ASSERT_NE(ctx_, nullptr);
        look_ = dbtest::direct();
        exec(look_.get(), "DROP TABLE IF EXISTS tx_t");
        exec(look_.get(), "CREATE TABLE tx_t (id int PRIMARY KEY, v int)");
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(look_.get(), "DROP TABLE IF EXISTS tx_t");
    }
    int one_off(const std::string& sql, int mode = 2)
    {
        return db_execute_immediate(ctx_.get(), sql.c_str(), 1, mode);
    }
    /* rows of tx_t that other connections see */
    std::string visible() { return exec(look_.get(), "SELECT count(*) FROM tx_t"); }
    /* a single-row insert on the main session: a row-data statement */
    int insert_row(int id)
    {
        DbCursor c;
        const DB_PARAM_TYPE types[] = {{2, 0}};
        int code = c.m_Open(ctx_.get(), nullptr, 0);
        if (code == 0)
            code = c.m_ParseWithParams(ctx_.get(), nullptr, "INSERT INTO tx_t VALUES (?, 0)", 1,
                                       types, 0);
        if (code == 0)
            code = c.m_SetInt(1, 0, id);
        return code != 0 ? code : c.m_ExecuteOne();
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(Transactions, FailedStatementsLeaveTheTransactionUsable)
{
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (1, 1)"), 0);
    EXPECT_EQ(one_off("SELECT * FROM no_such_table_x"), VX_TABLE_NOT_FOUND);
    DbCursor look_up;
    EXPECT_EQ(look_up.m_ParseExecute(ctx_.get(), nullptr, "SELECT 1/0", 0), VX_DBMS_ERROR);
    EXPECT_EQ(ctx_->error.ext_error, 22012);
    DbCursor batch;
    ASSERT_EQ(batch.m_Parse(ctx_.get(), nullptr,
                            "SELECT 10 / (5 - g) FROM generate_series(1, 10) g", 0),
              0);
    ASSERT_EQ(batch.m_ExecuteArray(2), 0);
    int code = 0;
    while ((code = batch.m_Fetch()) == 0) {
    }
    EXPECT_EQ(code, VX_DBMS_ERROR); /* the fetch of rows 5 and 6 divides by zero */
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (2, 2)"), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(visible(), "0");
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(visible(), "2");
}

TEST_F(Transactions, AFailedFirstStatementOfABlockLeavesTheNextOneUsable)
{
    /* each fails in the round trip that opens the block (no savepoint travels in it) */
    struct Case {
        const char* what;
        int (*fail)(DB_CONTEXT*);
    };
    const Case cases[] = {
        {"one-off", [](DB_CONTEXT* c) { return db_execute_immediate(c, "SELECT * FROM no_such_x", 1, 2); }},
        {"look-up", [](DB_CONTEXT* c) {
             DbCursor k;
             return k.m_ParseExecute(c, nullptr, "SELECT 1/0", 0);
         }},
        {"declare and first fetch", [](DB_CONTEXT* c) {
             DbCursor k;
             int code = k.m_Parse(c, nullptr, "SELECT 1 / (g - 1) FROM generate_series(1, 5) g", 0);
             return code != 0 ? code : k.m_ExecuteArray(10);
         }},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(db_commit(ctx_.get()), 0);
        EXPECT_NE(c.fail(ctx_.get()), 0);
        ++id;
        ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (" + std::to_string(id) + ", 0)"), 0)
            << ctx_->error.err_msg1;
        DbCursor look_up;
        EXPECT_EQ(look_up.m_ParseExecute(ctx_.get(), nullptr, "SELECT count(*) FROM tx_t", 0), 0)
            << "the block the insert opened is usable";
        ASSERT_EQ(db_commit(ctx_.get()), 0);
        EXPECT_EQ(visible(), std::to_string(id)) << "the insert after the failure was committed";
    }
}

TEST_F(Transactions, CommitAfterAFailedRowDataStatementIsAFailure)
{
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (1, 1)"), 0);
    ASSERT_EQ(insert_row(2), 0);
    EXPECT_EQ(insert_row(2), VX_DBMS_ERROR); /* duplicate key: no savepoint on this path */
    EXPECT_EQ(ctx_->error.ext_error, 2627);
    EXPECT_EQ(one_off("INSERT INTO tx_t VALUES (3, 3)"), VX_DBMS_ERROR); /* aborted */
    EXPECT_EQ(db_commit(ctx_.get()), VX_DBMS_ERROR);
    EXPECT_EQ(ctx_->error.ext_error, 3998);
    EXPECT_EQ(visible(), "0"); /* nothing of the failed transaction was kept */

    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (4, 4)"), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(visible(), "1");
}

int g_notified = 0;
void count_notification(void*)
{
    ++g_notified;
}

TEST_F(Transactions, RollbackAfterAFailureNotifiesOnce)
{
    g_notified = 0;
    DB_trans_set_rollback_notifier(ctx_.get(), count_notification);
    ASSERT_EQ(insert_row(1), 0);
    EXPECT_EQ(insert_row(1), VX_DBMS_ERROR);
    EXPECT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(g_notified, 1);
    ASSERT_EQ(insert_row(5), 0);
    EXPECT_EQ(DB_trans_updt_commit(ctx_.get()), 0);
    EXPECT_EQ(visible(), "1");
    ASSERT_EQ(db_trans_end_commit(ctx_.get()), 0);
    EXPECT_EQ(db_trans_is_active(ctx_.get()), 0);
    EXPECT_EQ(db_rollback(ctx_.get()), 0); /* nothing was active: no notification */
    EXPECT_EQ(g_notified, 1);
}

TEST_F(Transactions, AutocommitIntervalInsideAUserTransaction)
{
    ASSERT_EQ(DB_trans_set_autocommit(ctx_.get(), 3), 0);
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    std::string seen;
    for (int i = 1; i <= 7; ++i) {
        ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (" + std::to_string(i) + ", 0)"), 0);
        ASSERT_EQ(DB_trans_auto_commit_control(ctx_.get()), 0);
        EXPECT_EQ(DB_trans_def_commit(ctx_.get()), 0); /* no commit inside a user transaction */
        seen += visible() + " ";
    }
    EXPECT_EQ(seen, "0 0 3 3 3 6 6 ");
    EXPECT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    EXPECT_EQ(visible(), "7");

    ASSERT_EQ(DB_trans_set_autocommit(ctx_.get(), 0), 0);
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (100, 0)"), 0);
    EXPECT_EQ(DB_trans_auto_commit_control(ctx_.get()), 0);
    EXPECT_EQ(visible(), "7");
    EXPECT_EQ(DB_trans_release_requests(ctx_.get()), 0); /* commits a user's work too */
    EXPECT_EQ(visible(), "8");
    EXPECT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
    EXPECT_EQ(db_trans_user_active(ctx_.get()), 0);

    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (101, 0)"), 0);
    EXPECT_EQ(DB_trans_auto_commit_control(ctx_.get()), 0); /* outside: every call commits */
    EXPECT_EQ(visible(), "9");
}

TEST_F(Transactions, IntervalCountingForCallersThatCommitThemselves)
{
    ASSERT_EQ(DB_trans_set_autocommit(ctx_.get(), 2), 0);
    std::string due;
    for (int i = 0; i < 4; ++i)
        due += std::to_string(db_trans_autocommit_due(ctx_.get()));
    EXPECT_EQ(due, "0101");
}

TEST_F(Transactions, OneOffModesAndReportFlag)
{
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (1, 0)", 2), 0);
    EXPECT_EQ(visible(), "0");
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (2, 0)", 1), 0);
    EXPECT_EQ(visible(), "2");
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (3, 0)", 3), 0);
    EXPECT_EQ(visible(), "3");

    db_ctx_clear_error(ctx_.get());
    EXPECT_EQ(db_execute_immediate(ctx_.get(), "DROP TABLE no_such_table_x", 0, 1),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(ctx_->error.zyl_error, 0); /* without the report flag nothing is recorded */
    EXPECT_EQ(db_execute_immediate(ctx_.get(), "DROP TABLE no_such_table_x", 1, 1),
              VX_TABLE_NOT_FOUND);
    EXPECT_EQ(ctx_->error.ext_error, 208);
    EXPECT_EQ(db_execute_nonquery(ctx_.get(), "UPDATE tx_t SET v = 1", 1, 1), 0);
    EXPECT_EQ(exec(look_.get(), "SELECT sum(v) FROM tx_t"), "3");
    EXPECT_EQ(db_execute_immediate_str(ctx_.get(), "{ call pg_sleep(0) }", 1, 2), 0);
}

TEST_F(Transactions, EndCommitLeavesStatementsCommittingThemselves)
{
    ASSERT_EQ(db_trans_end_commit(ctx_.get()), 0);
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (1, 0)", 2), 0);
    EXPECT_EQ(visible(), "1"); /* no transaction: committed at once */
    ASSERT_EQ(db_trans_begin(ctx_.get()), 0);
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (2, 0)", 2), 0);
    EXPECT_EQ(visible(), "1");
    ASSERT_EQ(db_trans_end_abort(ctx_.get()), 0);
    EXPECT_EQ(visible(), "1");
    ASSERT_EQ(db_trans_begin(ctx_.get()), 0);
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (3, 0)", 2), 0);
    DB_instance_close(ctx_.release()); /* the close commits */
    EXPECT_EQ(visible(), "2");
}

TEST_F(Transactions, SharedSessionCommitsOnItsOwn)
{
    {
        DbCursor shared;
        ASSERT_EQ(shared.m_ParseExecute(ctx_.get(), nullptr, "INSERT INTO tx_t VALUES (1, 0)", 6),
                  0)
            << ctx_->error.err_msg1;
        EXPECT_EQ(shared.kind(), 6);
    }
    ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (2, 0)"), 0);
    ASSERT_EQ(db_rollback(ctx_.get()), 0);
    EXPECT_EQ(visible(), "1"); /* the shared session's row stays */
    EXPECT_EQ(ctx_->default_cursor_count, 0);

    /* a batch query on the shared session: a cursor WITH HOLD outside any transaction */
    DbCursor batch;
    ASSERT_EQ(batch.m_ParseExecuteArray(ctx_.get(), nullptr,
                                        "SELECT g FROM generate_series(1, 25) g", 6, 10),
              0)
        << ctx_->error.err_msg1;
    int rows = 1;
    while (batch.m_Fetch() == 0)
        ++rows;
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(batch.m_UseDatabase(ctx_->current_database), 0);
    EXPECT_EQ(batch.m_UseDatabase("postgres"), VX_INVALID_DATABASE);
}

TEST_F(Transactions, PoolLimitAndReuse)
{
    ctx_->pooled_cursor_limit = 2;
    DbCursor a, b, c;
    ASSERT_EQ(a.m_Open(ctx_.get(), nullptr, 1), 0);
    ASSERT_EQ(b.m_Open(ctx_.get(), nullptr, 1), 0);
    ASSERT_EQ(c.m_Open(ctx_.get(), nullptr, 1), 0);
    EXPECT_EQ(a.kind(), 1);
    EXPECT_EQ(b.kind(), 1);
    EXPECT_EQ(c.kind(), 2); /* the limit is reached: a cursor on the main session */
    EXPECT_EQ(ctx_->pooled_session_count, 2);
    DB_SESSION* entry = b.holder();
    EXPECT_EQ(b.m_Close(), 0);
    DbCursor d;
    ASSERT_EQ(d.m_Open(ctx_.get(), nullptr, 1), 0);
    EXPECT_EQ(d.holder(), entry); /* the freed entry, no new session */
    EXPECT_EQ(ctx_->pooled_session_count, 2);
    DbCursor e;
    ASSERT_EQ(e.m_Open(ctx_.get(), nullptr, 5), 0); /* kind 5 is never refused */
    EXPECT_EQ(e.kind(), 5);
    EXPECT_EQ(ctx_->pooled_session_count, 3);
}

TEST_F(Transactions, PooledWritesCommitWhenTheCursorCloses)
{
    DbCursor c;
    const DB_PARAM_TYPE types[] = {{2, 0}};
    ASSERT_EQ(c.m_ParseWithParams(ctx_.get(), nullptr, "INSERT INTO tx_t VALUES (?, 0)", 1,
                                  types, 0),
              0);
    c.m_SetInt(1, 0, 1);
    ASSERT_EQ(c.m_ExecuteOne(), 0);
    EXPECT_EQ(visible(), "0");
    ASSERT_EQ(db_rollback(ctx_.get()), 0); /* the main transaction is another one */
    EXPECT_EQ(c.m_Close(), 0);
    EXPECT_EQ(visible(), "1");
}

/* ---- writes kept for the commit (a compress's steps) ---- */

TEST_F(Transactions, KeptWritesGoWithTheCommitOrTheNextStatementAndFailWhole)
{
    const std::string one = "INSERT INTO tx_t VALUES (1, 1)", two = "INSERT INTO tx_t VALUES (2, 2)";
    struct Case {
        const char* what;
        std::vector<std::string> writes;
        const char* between; /* a look-up run before the commit, or null */
        bool commits;
        const char* visible;
    };
    const Case cases[] = {
        {"two writes", {one, two}, nullptr, true, "2"},
        {"a write that fails with the commit", {one, one}, nullptr, false, "0"},
        {"a failing look-up after them", {one, two}, "SELECT 1/0", true, "2"},
        {"a write that fails with a look-up", {one, one}, "SELECT 1", false, "0"},
    };
    ctx_->main->writes_with_commit = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exec(look_.get(), "DELETE FROM tx_t");
        ASSERT_EQ(DB_trans_def_start(ctx_.get()), 0);
        const uint64_t trips = pq_round_trips();
        ASSERT_TRUE(pq_defer(ctx_->main.get(), c.writes, "kept\n"));
        EXPECT_EQ(pq_round_trips(), trips) << "kept, not sent";
        EXPECT_EQ(visible(), "0");
        if (c.between != nullptr) {
            DbCursor look_up;
            look_up.m_ParseExecute(ctx_.get(), nullptr, c.between, 0);
        }
        const uint64_t before_commit = pq_round_trips();
        const int rc = DB_trans_def_commit(ctx_.get());
        EXPECT_EQ(rc == 0, c.commits) << rc;
        if (c.between == nullptr && c.commits) {
            EXPECT_EQ(pq_round_trips() - before_commit, 1u) << "the writes and COMMIT together";
        }
        EXPECT_EQ(visible(), c.visible);
        /* the session goes on: the next transaction writes and commits */
        ASSERT_EQ(one_off("INSERT INTO tx_t VALUES (9, 9)"), 0);
        ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
        EXPECT_EQ(exec(look_.get(), "SELECT count(*) FROM tx_t WHERE id = 9"), "1");
    }
}

TEST_F(Transactions, ARollbackDropsKeptWritesAndWithoutTheModeNoneAreKept)
{
    ctx_->main->writes_with_commit = true;
    ASSERT_EQ(DB_trans_def_start(ctx_.get()), 0);
    ASSERT_TRUE(pq_defer(ctx_->main.get(), {"INSERT INTO tx_t VALUES (1, 1)"}, ""));
    EXPECT_TRUE(pq_transaction_holds_writes(ctx_->main.get()));
    EXPECT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(visible(), "0");
    ctx_->main->writes_with_commit = false;
    EXPECT_FALSE(pq_defer(ctx_->main.get(), {"INSERT INTO tx_t VALUES (1, 1)"}, ""));
    EXPECT_TRUE(ctx_->main->deferred.empty());
}

TEST_F(Transactions, NoMainSessionGivesMinusOne)
{
    DB_CONTEXT empty{};
    EXPECT_EQ(db_commit(&empty), -1);
    EXPECT_EQ(db_rollback(&empty), -1);
    EXPECT_EQ(db_trans_begin(&empty), -1);
    EXPECT_EQ(db_trans_end_commit(&empty), -1);
    EXPECT_EQ(DB_trans_def_start(nullptr), VX_INVALID_POINTER);
}

/* ---- compress mode: the kept lineage index ---- */

const std::string kCompressSchema = "zylt_compress";

class CompressMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = dbtest::open_user();
        ASSERT_NE(ctx_, nullptr);
        std::snprintf(ctx_->admin_schema, sizeof ctx_->admin_schema, "%s",
                      kCompressSchema.c_str());
        look_ = dbtest::direct();
        /* the DBTUNE view is granted to the database's instance role: without it the keywords
         * come from the file instead of the table */
        dbinit_test::ensure_role(look_.get(), dbinit_test::database_role(look_.get()));
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kCompressSchema + " CASCADE; CREATE SCHEMA " +
                              kCompressSchema);
        exec(look_.get(), "CREATE TABLE " + kCompressSchema + ".zyl_state_lineages (state_id "
                          "integer NOT NULL, lineage_id integer NOT NULL)");
        exec(look_.get(), "CREATE TABLE " + kCompressSchema + ".zyl_dbtune (keyword varchar(32) "
                          "NOT NULL, parameter_name varchar(32) NOT NULL, config_string "
                          "varchar(2048))");
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(look_.get(), "DROP SCHEMA IF EXISTS " + kCompressSchema + " CASCADE");
    }
    // The index's fill factor ("" without one), or "missing".
    std::string lineage_index()
    {
        const std::string where = " FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                  "c.relnamespace WHERE n.nspname = '" + kCompressSchema +
                                  "' AND c.relname = 'zyl_state_lineages_lid_ix'";
        if (exec(look_.get(), "SELECT count(*)" + where) == "0")
            return "missing";
        return exec(look_.get(), "SELECT coalesce((SELECT option_value FROM "
                                 "pg_options_to_table(c.reloptions) WHERE option_name = "
                                 "'fillfactor'), '')" + where);
    }

    dbtest::Context ctx_;
    dbtest::PgConn look_;
};

TEST_F(CompressMode, TheIndexIsMadeWhenMissingAndNeverDropped)
{
    EXPECT_EQ(lineage_index(), "missing");
    EXPECT_EQ(DB_trans_set_compress_mode(ctx_.get(), 1), 0);
    EXPECT_EQ(lineage_index(), "");  // no DATA_DICTIONARY keyword: no clause
    EXPECT_TRUE(ctx_->main->writes_with_commit); // a step's writes go with its commit
    EXPECT_EQ(DB_trans_set_compress_mode(ctx_.get(), 0), 0);
    EXPECT_FALSE(ctx_->main->writes_with_commit);
    EXPECT_EQ(lineage_index(), "");  // a DROP INDEX would wait behind every reader
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_trans_set_compress_mode(ctx_.get(), 1), 0);  // found in place, silently
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CompressMode, DictionaryClauseFollowsTheIndex)
{
    exec(look_.get(), "INSERT INTO " + kCompressSchema + ".zyl_dbtune VALUES ('DATA_DICTIONARY', "
                      "'STATE_LINEAGES_INDEX', 'WITH (fillfactor = 70)')");
    EXPECT_EQ(DB_instance_lineages_index_create(ctx_.get()), 0);
    EXPECT_EQ(lineage_index(), "70");
}

TEST_F(CompressMode, StatisticsRefreshAnalyzesTheNamedSystemTable)
{
    exec(look_.get(), "INSERT INTO " + kCompressSchema + ".zyl_state_lineages SELECT g, g FROM "
                      "generate_series(1, 500) g");
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx_.get(), "STATE_LINEAGES"), 0);
    EXPECT_EQ(exec(look_.get(), "SELECT reltuples::integer FROM pg_class c JOIN pg_namespace n "
                                "ON n.oid = c.relnamespace WHERE n.nspname = '" +
                                    kCompressSchema + "' AND c.relname = 'zyl_state_lineages'"),
              "500");
    EXPECT_EQ(DB_instance_update_system_table_stats(ctx_.get(), "NO_SUCH_TABLE"),
              VX_INVALID_PARAM_VALUE);
}

}  // namespace
