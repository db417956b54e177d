/*
 * tests/db/oracle/dbtrans_io_pg_test.cpp
 *    Transactions of the second library on the private cluster, seen from a second connection.
 *
 *    user:      a user transaction suspends the commits of the start and commit calls
 *    autocommit: the interval's commits inside a user transaction, every call's outside
 *    held:      DB_trans_hold_commits and HoldCommits keep the work one transaction
 *    ddl:       mode 1 commits; the DDL of mode 2 commits unless held or in a user transaction
 *    notifier:  a rollback tells the server; a context without one tells nobody
 */
#include <gtest/gtest.h>

#include <string>

#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbtrans_io.h"
#include "tests/db/oracle/dbansi_pg_support.h"

namespace {

// Runs the library's transaction calls on one connection and judges them from another. A test
// opens its own context, leaves work pending there with insert(), calls the function under test
// and then reads seen() through c_. As c_ is a separate session, it cannot see the context's
// uncommitted rows, so a changed count proves that a commit took place. Counts come back as text
// and are compared with strings.
class OraTransactions : public ::testing::Test {
  protected:
    // Recreates tr_t for every test, so the counts start from zero whatever an earlier test
    // committed.
    void SetUp() override
    {
        oraaccess::exec(c_.get(), "DROP TABLE IF EXISTS tr_t; CREATE TABLE tr_t (a int)");
    }
    /* rows of tr_t that a second connection sees: the committed ones */
    std::string seen() { return oraaccess::exec(c_.get(), "SELECT count(*) FROM tr_t"); }
    // Leaves the row pending: DB_EXEC_DEFAULT does not commit an INSERT, so the caller decides its
    // fate. A failed ASSERT here ends only this helper, and the test body goes on.
    void insert(DB_CONTEXT* ctx, int a)
    {
        const std::string sql = "INSERT INTO tr_t VALUES (" + std::to_string(a) + ")";
        ASSERT_EQ(db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT), 0);
    }
    // Initialised with the fixture object, before SetUp uses it. Its statements commit by
    // themselves, since no transaction is opened on it.
    zyltest::PgConn c_ = oraaccess::direct();
};

TEST_F(OraTransactions, AUserTransactionSuspendsTheInternalCommits)
{
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    EXPECT_EQ(db_trans_user_active(ctx.get()), 1);
    // This pending row is the probe for the loop below: a commit would make seen() "1" at once,
    // and a rollback would leave it "0" after the user commit.
    insert(ctx.get(), 1);
    for (auto call :
         {DB_trans_def_start, DB_trans_defwr_start, DB_trans_updt_start, DB_trans_updt_commit,
          DB_trans_def_commit, DB_trans_updt_rollback, DB_trans_user_start})
        EXPECT_EQ(call(ctx.get()), 0);
    EXPECT_EQ(seen(), "0");
    ASSERT_EQ(DB_trans_user_commit(ctx.get()), 0);
    EXPECT_EQ(db_trans_user_active(ctx.get()), 0);
    EXPECT_EQ(seen(), "1");
    /* outside one, each start commits */
    insert(ctx.get(), 2);
    ASSERT_EQ(DB_trans_def_start(ctx.get()), 0);
    EXPECT_EQ(seen(), "2");
    /* a user rollback undoes the user's work */
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    insert(ctx.get(), 3);
    ASSERT_EQ(DB_trans_user_rollback(ctx.get()), 0);
    // Row 3 is already undone, so this commit finds nothing pending and the count stays at rows 1
    // and 2.
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    EXPECT_EQ(seen(), "2");
}

TEST_F(OraTransactions, DefCommitClearsTheErrorRecordEvenInAUserTransaction)
{
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    // The return code and the record differ: the call answers -37 while ext_error holds 942. The
    // record must be filled first, otherwise the checks for zero after the commit would prove
    // nothing.
    EXPECT_EQ(db_execute_immediate(ctx.get(), "SELECT * FROM no_such_t", 0, DB_EXEC_DEFAULT), -37);
    EXPECT_EQ(ctx->error.ext_error, 942);
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    EXPECT_EQ(ctx->error.zyl_error, 0);
    EXPECT_EQ(ctx->error.ext_error, 0);
    EXPECT_STREQ(ctx->error.err_msg1, "");
}

TEST_F(OraTransactions, AutocommitIntervalThreeCommitsAtTheThirdOperation)
{
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_set_autocommit(ctx.get(), 3), 0);
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    // Counts after each insert with interval 3: operations 1 and 2 stay pending, the third commits
    // 3 rows, 4 and 5 wait again, and the sixth brings the total to 6.
    const char* expected[] = {"0", "0", "3", "3", "3", "6"};
    for (int i = 0; i < 6; ++i) {
        insert(ctx.get(), i);
        ASSERT_EQ(DB_trans_auto_commit_control(ctx.get()), 0);
        EXPECT_EQ(seen(), expected[i]) << "operation " << i + 1;
    }
    ASSERT_EQ(DB_trans_user_commit(ctx.get()), 0);
    /* outside a user transaction every call commits */
    insert(ctx.get(), 7);
    ASSERT_EQ(DB_trans_auto_commit_control(ctx.get()), 0);
    // Six rows from the loop and this one. With the interval still at 3, a single operation would
    // not be due inside a user transaction.
    EXPECT_EQ(seen(), "7");
}

TEST_F(OraTransactions, IntervalZeroNeverCommitsInsideAUserTransaction)
{
    auto ctx = oraaccess::connect();
    ASSERT_EQ(DB_trans_set_autocommit(ctx.get(), 0), 0);
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    for (int i = 0; i < 5; ++i) {
        insert(ctx.get(), i);
        ASSERT_EQ(DB_trans_auto_commit_control(ctx.get()), 0);
        EXPECT_EQ(db_trans_autocommit_due(ctx.get()), 0);
    }
    // Five rows are pending and none is committed, so the rollback below leaves the table empty.
    EXPECT_EQ(seen(), "0");
    ASSERT_EQ(DB_trans_user_rollback(ctx.get()), 0);
}

TEST_F(OraTransactions, HeldCommitsKeepTheWorkOneTransactionUntilTheEnd)
{
    auto ctx = oraaccess::connect();
    insert(ctx.get(), 1);
    ASSERT_EQ(DB_trans_hold_commits(ctx.get()), 0);
    EXPECT_EQ(seen(), "1"); /* the work so far is committed */
    insert(ctx.get(), 2);
    // This commit, the DB_EXEC_COMMIT insert and the CREATE TABLE are three different ways to a
    // commit, and the hold has to stop each of them. Rows 2 and 3 and the new table stay in one
    // open transaction.
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO tr_t VALUES (3)", 0, DB_EXEC_COMMIT), 0);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE TABLE tr_held (a int)", 0, DB_EXEC_DEFAULT),
              0);
    EXPECT_EQ(seen(), "1");
    // The argument 0 ends the hold with a rollback, and 1, used further down, with a commit.
    // PostgreSQL's DDL is transactional, so tr_held disappears together with rows 2 and 3.
    ASSERT_EQ(DB_trans_end_held(ctx.get(), 0), 0);
    EXPECT_EQ(seen(), "1");
    EXPECT_EQ(oraaccess::exec(c_.get(), "SELECT to_regclass('tr_held') IS NULL"), "t");

    ASSERT_EQ(DB_trans_hold_commits(ctx.get()), 0);
    insert(ctx.get(), 4);
    ASSERT_EQ(DB_trans_updt_commit(ctx.get()), 0);
    EXPECT_EQ(seen(), "1");
    ASSERT_EQ(DB_trans_end_held(ctx.get(), 1), 0);
    // Row 1 from before the first hold and row 4; rows 2 and 3 went with the rollback.
    EXPECT_EQ(seen(), "2");
    EXPECT_EQ(DB_trans_end_held(ctx.get(), 1), 0); /* nothing held: nothing to do */
}

TEST_F(OraTransactions, HoldCommitsOfTheThreadLeavesTheLayersCommitsOut)
{
    auto ctx = oraaccess::connect();
    {
        // The hold lasts as long as this object, so the braces decide when it ends.
        HoldCommits hold(ctx.get());
        EXPECT_TRUE(db_commits_held(ctx.get()));
        EXPECT_EQ(db_commit_mode(ctx.get()), 2);
        ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO tr_t VALUES (1)", 0, DB_EXEC_COMMIT),
                  0);
        ASSERT_EQ(
            db_execute_immediate(ctx.get(), "CREATE TABLE tr_hold2 (a int)", 0, DB_EXEC_DEFAULT),
            0);
        EXPECT_EQ(seen(), "0");
        {
            // A null context lifts the outer hold for the inner scope, and the destructor puts the
            // outer one back. The holds therefore nest and must end in reverse order.
            HoldCommits inner(nullptr);
            EXPECT_FALSE(db_commits_held(ctx.get()));
        }
        EXPECT_TRUE(db_commits_held(ctx.get()));
    }
    EXPECT_FALSE(db_commits_held(ctx.get()));
    EXPECT_EQ(db_commit_mode(ctx.get()), 1);
    // Leaving the scope commits nothing by itself. The row and the table stay pending until
    // db_commit publishes both.
    EXPECT_EQ(seen(), "0");
    ASSERT_EQ(db_commit(ctx.get()), 0);
    EXPECT_EQ(seen(), "1");
    EXPECT_EQ(oraaccess::exec(c_.get(), "SELECT to_regclass('tr_hold2') IS NOT NULL"), "t");
    // The table was really committed, so without this drop the CREATE TABLE above would fail on
    // the next run against the same cluster.
    oraaccess::exec(c_.get(), "DROP TABLE tr_hold2");
}

TEST_F(OraTransactions, DdlOfModeTwoCommitsOutsideAUserTransactionOnly)
{
    auto ctx = oraaccess::connect();
    // tr_ddl1 is committed below and outlives the test, so a repeated run has to remove it first.
    oraaccess::exec(c_.get(), "DROP TABLE IF EXISTS tr_ddl1, tr_ddl2");
    insert(ctx.get(), 1);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE TABLE tr_ddl1 (a int)", 0, DB_EXEC_DEFAULT),
              0);
    EXPECT_EQ(seen(), "1"); /* the DDL committed the work before it */
    insert(ctx.get(), 2);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "INSERT INTO tr_t VALUES (3)", 0, DB_EXEC_COMMIT), 0);
    // Row 2 was still pending, and the commit of row 3 takes it along: 1 + 2 = 3.
    EXPECT_EQ(seen(), "3"); /* mode 1 commits */
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    insert(ctx.get(), 4);
    ASSERT_EQ(db_execute_immediate(ctx.get(), "CREATE TABLE tr_ddl2 (a int)", 0, DB_EXEC_SEGMENT),
              0);
    EXPECT_EQ(seen(), "3");
    // Uncommitted catalogue rows are invisible to the other session, so a null to_regclass here
    // means that the DDL has not committed.
    EXPECT_EQ(oraaccess::exec(c_.get(), "SELECT to_regclass('tr_ddl2') IS NULL"), "t");
    ASSERT_EQ(DB_trans_user_rollback(ctx.get()), 0);
    EXPECT_EQ(seen(), "3");
    EXPECT_EQ(oraaccess::exec(c_.get(), "SELECT to_regclass('tr_ddl2') IS NULL"), "t");
}

TEST_F(OraTransactions, ARollbackTellsTheServerAndAContextWithoutOneTellsNobody)
{
    int told = 0;
    DB_INSTANCE_CALLBACKS cb{};
    // The notifier is handed this pointer as its argument. Pointing it at the counter lets a
    // lambda without captures count the calls, and told must outlive the contexts that use it.
    cb.server_connection = &told;
    cb.rollback_notifier = [](void* server) { ++*static_cast<int*>(server); };
    auto ctx = oraaccess::connect(&cb);
    insert(ctx.get(), 1);
    ASSERT_EQ(DB_trans_updt_rollback(ctx.get()), 0);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(DB_trans_user_start(ctx.get()), 0);
    ASSERT_EQ(DB_trans_updt_rollback(ctx.get()), 0); /* inside: nothing done */
    EXPECT_EQ(told, 1);
    ASSERT_EQ(DB_trans_user_rollback(ctx.get()), 0);
    // The user rollback does reach the server, unlike the one suspended inside the transaction,
    // and it also discards row 1's successor work, leaving the table empty.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(seen(), "0");

    // The copy keeps the notifier, so the unchanged count of 2 shows that a null server connection
    // alone is enough to skip the call.
    DB_INSTANCE_CALLBACKS no_server = cb;
    no_server.server_connection = nullptr;
    auto other = oraaccess::connect(&no_server);
    ASSERT_EQ(DB_trans_updt_rollback(other.get()), 0);
    EXPECT_EQ(told, 2);
}

TEST_F(OraTransactions, ACommitOfATransactionThatARowDataFailureAbortedIsAFailure)
{
    auto ctx = oraaccess::connect();
    // The key makes the second insert of 1 fail. It is added before the context inserts anything,
    // because ALTER TABLE would wait for the lock of a pending insert.
    oraaccess::exec(c_.get(), "ALTER TABLE tr_t ADD PRIMARY KEY (a)");
    insert(ctx.get(), 1);
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    /* the session's own unguarded path: the transaction is aborted by the failure */
    PgResult r;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.guard = PqGuard::kNone;
    insert(ctx.get(), 2);
    EXPECT_NE(pq_exec_text(ctx->session.get(), "INSERT INTO tr_t VALUES (1)", opt, &r, &rec), 0);
    // PostgreSQL answers COMMIT in an aborted transaction with a rollback and no error. The
    // library has to notice this and fail, or the caller would believe that row 2 was stored.
    EXPECT_EQ(DB_trans_def_commit(ctx.get()), -51);
    EXPECT_EQ(ctx->error.ext_error, 25402) << ctx->error.err_msg1;
    EXPECT_EQ(seen(), "1");
    /* the next transaction works */
    insert(ctx.get(), 3);
    ASSERT_EQ(DB_trans_def_commit(ctx.get()), 0);
    // Rows 1 and 3: row 2 was lost with the aborted transaction.
    EXPECT_EQ(seen(), "2");
}

} // namespace
