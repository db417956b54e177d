/*
 * tests/db/sqlserver/dbmvtable_copy_pg_test.cpp
 *    The copy of a branch's changes into a merged state on the private cluster: a table of rows
 *    1..6 with hand-written versions of the parent line (state 5) and of the branch (state 9),
 *    copied into state 20, whose lineage is 0, 5.
 *
 *    by kind:        each kind of change on the branch, with and without a change of the
 *                    parent line, gives the merged state's rows and versioning rows of the rule
 *                    (the branch wins); for example a branch that inserted 7 and deleted
 *                    base row 3 gives an adds row 7 and a deletes row (0, 3, 20); a row that
 *                    earlier merges put on both lines shows once, as the branch has it; the
 *                    business rows of every kind of branch id (deleted by the branch, written
 *                    or deleted in adds versions only, deleted or updated on the parent line)
 *                    are deleted once or left
 *    equivalences:   with ZYLEQUIVS set each copy is recorded both ways; unset, the
 *                    equivalence table is never named
 *    the snapshot:   the merge's transaction reads at REPEATABLE READ; inside a user
 *                    transaction -68
 *    failures:       a failing second statement returns its code, and the rollback leaves the
 *                    versioning tables as they were; null lists -65, a bad name -322
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmvtable_copy.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::value;

const char* const kSchema = "mvc_adm";
constexpr int32_t kReg = 8201;
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.mvc_rows, zyltest.a8201, zyltest.d8201, zyltest.e8201 CASCADE;";
const char* const kVisibleAtMerged = /* the versions lineage 0, 5, 20 sees: id -> val */
    "SELECT string_agg(objectid || '=' || val, ',' ORDER BY objectid) FROM ("
    "SELECT a.objectid, a.val FROM zyltest.a8201 a WHERE a.zyl_state_id IN (0, 5, 20) AND NOT "
    "EXISTS (SELECT 1 FROM zyltest.d8201 d WHERE d.zyl_deletes_row_id = a.objectid AND "
    "d.zyl_state_id = a.zyl_state_id AND d.deleted_at IN (0, 5, 20)) UNION ALL SELECT "
    "b.objectid, b.val FROM zyltest.mvc_rows b WHERE NOT EXISTS (SELECT 1 FROM zyltest.d8201 d "
    "WHERE d.zyl_deletes_row_id = b.objectid AND d.deleted_at IN (0, 5, 20))) v";
const char* const kTargetRows =
    "SELECT coalesce((SELECT string_agg('a' || objectid || '=' || val, ',' ORDER BY objectid) "
    "FROM zyltest.a8201 WHERE zyl_state_id = 20), '') || '|' || coalesce((SELECT "
    "string_agg('d' || zyl_state_id || '/' || zyl_deletes_row_id, ',' ORDER BY "
    "zyl_deletes_row_id) FROM zyltest.d8201 WHERE deleted_at = 20), '')";

int fail_second(const char* step)
{
    return std::string(step) == "copy_changes_2" ? VX_DBMS_ERROR : 0;
}

class MvCopyPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        pg_ = dbinit_test::connect();
        exec(pg_.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                 "CREATE TABLE zyltest.mvc_rows (objectid integer NOT NULL, val integer);"
                 "INSERT INTO zyltest.mvc_rows SELECT g, g FROM generate_series(1, 6) g;"
                 "CREATE TABLE zyltest.a8201 (objectid integer NOT NULL, val integer, "
                 "zyl_state_id integer NOT NULL, PRIMARY KEY (objectid, zyl_state_id));"
                 "CREATE TABLE zyltest.d8201 (zyl_state_id integer NOT NULL, zyl_deletes_row_id "
                 "integer NOT NULL, deleted_at integer NOT NULL, PRIMARY KEY (zyl_state_id, "
                 "zyl_deletes_row_id, deleted_at));"
                 "CREATE TABLE zyltest.e8201 (zyl_state_id integer NOT NULL, zyl_row_id integer "
                 "NOT NULL, equivalence_state_id integer NOT NULL)");
        ctx_ = dbtest::open_instance(kSchema);
        ASSERT_NE(ctx_, nullptr);
        reg_.registration_id = kReg;
        std::snprintf(reg_.database_name, sizeof reg_.database_name, "%.31s",
                      ctx_->current_database);
        std::snprintf(reg_.owner, sizeof reg_.owner, "ZYLTEST");
        std::snprintf(reg_.table_name, sizeof reg_.table_name, "MVC_ROWS");
        std::snprintf(reg_.rowid_column, sizeof reg_.rowid_column, "OBJECTID");
        reg_.object_flags = 0x2 | 0x8;
        unsetenv("ZYLEQUIVS");
    }
    void TearDown() override
    {
        db_mvtable_set_step_hook(nullptr);
        unsetenv("ZYLEQUIVS");
    }

    /* A version of row id at state with val, replacing the version of replaced (-1: none). */
    void version(int32_t state, int32_t id, int32_t val, int32_t replaced)
    {
        exec(pg_.get(), "INSERT INTO zyltest.a8201 VALUES (" + std::to_string(id) + ", " +
                            std::to_string(val) + ", " + std::to_string(state) + ")");
        if (replaced >= 0)
            deletion(state, id, replaced);
    }
    void deletion(int32_t state, int32_t id, int32_t of)
    {
        exec(pg_.get(), "INSERT INTO zyltest.d8201 VALUES (" + std::to_string(of) + ", " +
                            std::to_string(id) + ", " + std::to_string(state) + ")");
    }

    /* The copy of branch 9 into 20 over lineage 0, 5 in one transaction: its code. */
    int copy(bool commit = true)
    {
        int rc = DB_trans_begin_repeatable_read(ctx_.get());
        if (rc == 0)
            rc = DB_registered_table_copy_changes(ctx_.get(), &reg_, 20, "9", "0,5");
        if (rc == 0 && commit)
            return db_commit(ctx_.get());
        db_rollback(ctx_.get());
        return rc;
    }

    dbinit_test::PgConn pg_;
    dbtest::Context ctx_;
    REGISTRATION reg_{};
};

TEST_F(MvCopyPg, EachKindOfChangeFollowsTheRule)
{
    version(5, 1, 51, 0); /* update against update */
    version(9, 1, 91, 0);
    version(5, 2, 52, 0); /* delete against update */
    deletion(9, 2, 0);
    deletion(5, 4, 0); /* update against delete */
    version(9, 4, 94, 0);
    version(9, 7, 97, -1); /* an insert and a delete of base row 3 */
    deletion(9, 3, 0);
    version(5, 8, 58, -1); /* the parent line's insert */
    version(9, 6, 96, 0);  /* a branch update replaced within the branch: not copied */
    exec(pg_.get(), "UPDATE zyltest.a8201 SET zyl_state_id = 8 WHERE objectid = 6");
    deletion(9, 6, 8);
    version(9, 6, 99, -1);
    ASSERT_EQ(copy(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(value(pg_.get(), kTargetRows), "a1=91,a4=94,a6=99,a7=97|d5/1,d5/2,d0/3,d0/6")
        << "B's surviving versions; the versions the parent line sees of what B replaced";
    EXPECT_EQ(value(pg_.get(), kVisibleAtMerged), "1=91,4=94,5=5,6=99,7=97,8=58");
    EXPECT_EQ(value(pg_.get(), "SELECT count(*) FROM zyltest.e8201"), "0");
}

/* A branch merged into the parent line before, and the parent line's row merged onto the
 * branch: both lines hold a version of the row that deletes nothing there. */
TEST_F(MvCopyPg, ARowEarlierMergesCopiedOntoBothLinesShowsOnce)
{
    version(5, 8, 58, -1); /* the parent line's version of row 8 */
    version(9, 8, 98, -1); /* the branch's, a copy an earlier merge wrote, changed there */
    ASSERT_EQ(copy(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(value(pg_.get(), kTargetRows), "a8=98|d5/8");
    EXPECT_EQ(value(pg_.get(), kVisibleAtMerged), "1=1,2=2,3=3,4=4,5=5,6=6,8=98")
        << "the branch's version, once";
}

/* The business rows to delete come from the branch's own rows: its deletions of business
 * rows, and the ids it wrote or deleted in adds versions alone. Each case starts from the base
 * rows 1..6 with no versions. */
TEST_F(MvCopyPg, TheBusinessRowsOfEveryKindOfBranchIdAreDeletedOnce)
{
    struct Case {
        const char* what;
        std::function<void()> edits;
        const char* target; /* the rows written at the merged state */
        const char* seen;   /* what the merged state sees */
    };
    const Case cases[] = {
        {"a business row the branch wrote without deleting it (an earlier merge's copy)",
         [&] { version(9, 3, 93, -1); }, "a3=93|d0/3", "1=1,2=2,3=93,4=4,5=5,6=6"},
        {"a business row the branch wrote that way and then deleted at its own state",
         [&] {
             version(8, 3, 83, -1);
             deletion(9, 3, 8);
         },
         "|d0/3", "1=1,2=2,4=4,5=5,6=6"},
        {"a business row the branch deleted and the parent line updated",
         [&] {
             version(5, 2, 52, 0);
             deletion(9, 2, 0);
         },
         "|d5/2", "1=1,3=3,4=4,5=5,6=6"},
        {"a business row both deleted", [&] {
             deletion(5, 2, 0);
             deletion(9, 2, 0);
         },
         "|", "1=1,3=3,4=4,5=5,6=6"},
        {"a parent line's insert the branch wrote again, and a branch delete of a business row",
         [&] {
             version(5, 8, 58, -1);
             version(9, 8, 98, -1);
             deletion(9, 1, 0);
         },
         "a8=98|d0/1,d5/8", "2=2,3=3,4=4,5=5,6=6,8=98"},
    };
    for (const Case& c : cases) {
        exec(pg_.get(), "TRUNCATE zyltest.a8201, zyltest.d8201");
        c.edits();
        ASSERT_EQ(copy(), 0) << c.what << ": " << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(value(pg_.get(), kTargetRows), c.target) << c.what;
        EXPECT_EQ(value(pg_.get(), kVisibleAtMerged), c.seen) << c.what;
    }
}

TEST_F(MvCopyPg, WithEquivalencesEachCopyIsRecordedBothWays)
{
    setenv("ZYLEQUIVS", "1", 1);
    version(9, 1, 91, 0);
    version(9, 7, 97, -1);
    ASSERT_EQ(copy(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(value(pg_.get(), "SELECT string_agg(zyl_state_id || '/' || zyl_row_id || '/' || "
                               "equivalence_state_id, ',' ORDER BY 1) FROM zyltest.e8201"),
              "20/1/9,20/7/9,9/1/20,9/7/20");
}

TEST_F(MvCopyPg, TheMergeReadsOneSnapshotOutsideAUserTransaction)
{
    ASSERT_EQ(DB_trans_begin_repeatable_read(ctx_.get()), 0);
    PgResult res;
    ASSERT_EQ(db_query_params(ctx_.get(), "SELECT current_setting('transaction_isolation')", &res),
              0);
    EXPECT_STREQ(PQgetvalue(res.get(), 0, 0), "repeatable read");
    db_rollback(ctx_.get());
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    EXPECT_EQ(DB_trans_begin_repeatable_read(ctx_.get()), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
}

TEST_F(MvCopyPg, AFailureIsReturnedAndItsRollbackLeavesNothing)
{
    version(9, 1, 91, 0);
    deletion(9, 3, 0);
    db_mvtable_set_step_hook(fail_second);
    EXPECT_EQ(copy(), VX_DBMS_ERROR);
    db_mvtable_set_step_hook(nullptr);
    EXPECT_EQ(value(pg_.get(), kTargetRows), "|") << "the first statement's copy rolled back";

    exec(pg_.get(), "CREATE FUNCTION zyltest.mvc_refuse() RETURNS trigger LANGUAGE plpgsql AS "
                    "$$ BEGIN RAISE EXCEPTION 'refused'; END $$; CREATE TRIGGER refuse BEFORE "
                    "INSERT ON zyltest.d8201 FOR EACH ROW EXECUTE FUNCTION zyltest.mvc_refuse()");
    EXPECT_NE(copy(), 0);
    exec(pg_.get(), "DROP FUNCTION zyltest.mvc_refuse() CASCADE");
    EXPECT_EQ(value(pg_.get(), kTargetRows), "|");
    EXPECT_EQ(copy(), 0) << "the connection works on";

    EXPECT_EQ(DB_registered_table_copy_changes(ctx_.get(), &reg_, 20, nullptr, "0"),
              VX_INVALID_POINTER);
    REGISTRATION bad = reg_;
    std::snprintf(bad.table_name, sizeof bad.table_name, "x; DROP TABLE y");
    EXPECT_EQ(DB_registered_table_copy_changes(ctx_.get(), &bad, 20, "9", "0,5"),
              VX_INVALID_IDENTIFIER);
}

} // namespace
