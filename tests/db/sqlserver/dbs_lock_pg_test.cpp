/*
 * tests/db/sqlserver/dbs_lock_pg_test.cpp
 *    Lock rows through the library, on an instance in the schema zylt_dbslock with two live
 *    connections (ids 1 and 2, each a context of its own).
 *
 *    encodings:  every lock type of the four kinds is written with its letters (and NULL area
 *                for whole-layer locks) and reads back as the same type
 *    conflicts:  the other connection's conflicting request gives -49; deletes of missing
 *                locks -48; a layer lock is modified in place
 *    scans:      an empty table gives -4 at operation 1 and no holder, then -14; conditions;
 *                closing mid-scan; a second operation 1 over an open scan
 *    liveness:   a context closed without deleting its rows is dead: its locks no longer
 *                conflict and the next conflicting request purges them
 *    kept calls: a failed first preparation of the kept insert is tried again by the next call
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/sqlserver/dbs_lock.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "tests/db/sqlserver/dbs_rows_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::PgConn;
using dbinit_test::value;

const std::string S = "zylt_dbslock";
const ENVELOPE kArea = {10, 20, 30, 40};

class DbsLockPg : public dbsrows_test::TwoConnectionsSuite {
  protected:
    static void SetUpTestSuite() { make_instance(S); }
    static void TearDownTestSuite() { drop_instance(S); }
    void SetUp() override { open_connections(S); }
    std::string row(const std::string& table, const std::string& columns)
    {
        return value(db_.get(), "SELECT " + columns + " FROM " + S + "." + table);
    }
    int count(const std::string& table, const std::string& where = "true")
    {
        return int_value(db_.get(), "SELECT count(*) FROM " + S + "." + table + " WHERE " + where);
    }
};

TEST_F(DbsLockPg, LayerLocksRoundTripWithTheirLettersAndArea)
{
    struct Case {
        int32_t type;
        const char* stored; /* autolock, lock_type, minx..maxy as stored */
    };
    const Case cases[] = {{0, "NS"}, {1, "NE"}, {2, "NS10,20,30,40"}, {3, "NE10,20,30,40"},
                          {4, "YE10,20,30,40"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        exec(db_.get(), "DELETE FROM " + S + ".zyl_layer_locks");
        ASSERT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, c.type, kArea), 0) << a_->error.err_msg1;
        EXPECT_EQ(row("zyl_layer_locks", "autolock || lock_type || coalesce(minx || ',' || miny || "
                                         "',' || maxx || ',' || maxy, '')"),
                  c.stored);
        SM_LAYER_LOCK lock;
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_layer_locks(a_.get(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, 1);
        EXPECT_EQ(lock.layer_id, 7);
        EXPECT_EQ(lock.lock_type, c.type);
        if (c.type < 2) {
            EXPECT_EQ(count("zyl_layer_locks", "minx IS NULL AND miny IS NULL AND maxx IS NULL "
                                               "AND maxy IS NULL"),
                      1);
            EXPECT_EQ(lock.minx, 2147483647u);
            EXPECT_EQ(lock.miny, 2147483647u);
            EXPECT_EQ(lock.maxx, 0u);
            EXPECT_EQ(lock.maxy, 0u);
        } else {
            EXPECT_EQ(lock.minx, 10u);
            EXPECT_EQ(lock.miny, 20u);
            EXPECT_EQ(lock.maxx, 30u);
            EXPECT_EQ(lock.maxy, 40u);
        }
        EXPECT_EQ(DBS_select_layer_locks(a_.get(), 2, nullptr, &lock, &scan), VX_STREAM_FINISHED);
        EXPECT_EQ(scan, nullptr);
    }
}

TEST_F(DbsLockPg, StateTableAndObjectLocksRoundTrip)
{
    const char* const state_letters[] = {"N-", "NX", "NS", "NE", "YS", "YE"};
    for (int16_t type = 0; type <= 5; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(DBS_delete_state_locks_by_zyl_id(a_.get(), 1), 0);
        ASSERT_EQ(DBS_add_state_lock(a_.get(), 1, 12, type), 0) << a_->error.err_msg1;
        EXPECT_EQ(row("zyl_state_locks", "autolock || lock_type"), state_letters[type]);
        SM_STATE_LOCK lock;
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_state_locks(a_.get(), 1, "state_id = 12", &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, 1);
        EXPECT_EQ(lock.state_id, 12);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
    }
    for (int16_t type = 1; type <= 2; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(DBS_delete_table_locks_by_zyl_id(a_.get(), 1), 0);
        ASSERT_EQ(DBS_add_table_lock(a_.get(), 1, 33, type), 0) << a_->error.err_msg1;
        EXPECT_EQ(row("zyl_table_locks", "lock_type"), type == 1 ? "S" : "E");
        SM_TABLE_LOCK lock;
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_table_locks(a_.get(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.registration_id, 33);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
    }
    const char* const object_letters[] = {"NS", "NE", "YE"};
    for (int16_t type = 0; type <= 2; ++type) {
        SCOPED_TRACE(type);
        ASSERT_EQ(DBS_delete_object_locks_by_zyl_id(a_.get(), 1), 0);
        const SM_OBJECT_LOCK wanted = {1, 44, 3, 1001, 0};
        ASSERT_EQ(DBS_add_object_lock(a_.get(), &wanted, type), 0) << a_->error.err_msg1;
        EXPECT_EQ(row("zyl_object_locks", "autolock || lock_type"), object_letters[type]);
        SM_OBJECT_LOCK lock;
        DBS_SCAN* scan = nullptr;
        ASSERT_EQ(DBS_select_object_locks(a_.get(), 1, nullptr, &lock, &scan), 0);
        EXPECT_EQ(lock.zyl_id, 1);
        EXPECT_EQ(lock.object_id, 44);
        EXPECT_EQ(lock.object_type, 3);
        EXPECT_EQ(lock.application_id, 1001);
        EXPECT_EQ(lock.lock_type, type);
        DBS_scan_close(&scan);
    }
    // Types outside the tables are refused before anything is written.
    EXPECT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 5, kArea), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_state_lock(a_.get(), 1, 7, 6), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DBS_add_table_lock(a_.get(), 1, 7, 0), VX_INVALID_PARAM_VALUE);
}

TEST_F(DbsLockPg, ConflictsOfAnotherConnectionAndMissingLocks)
{
    ASSERT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 3, kArea), 0);
    const ENVELOPE apart = {100, 100, 200, 200};
    EXPECT_EQ(DBS_add_layer_lock(b_.get(), 2, 7, 0, kArea), VX_LOCK_CONFLICT);
    EXPECT_EQ(DBS_add_layer_lock(b_.get(), 2, 7, 3, apart), 0);  // areas apart: no conflict
    ASSERT_EQ(DBS_add_state_lock(a_.get(), 1, 5, 3), 0);
    EXPECT_EQ(DBS_add_state_lock(b_.get(), 2, 5, 2), VX_LOCK_CONFLICT);
    ASSERT_EQ(DBS_add_table_lock(a_.get(), 1, 9, 2), 0);
    EXPECT_EQ(DBS_add_table_lock(b_.get(), 2, 9, 1), VX_LOCK_CONFLICT);
    const SM_OBJECT_LOCK mine = {1, 44, 3, 1, 0}, theirs = {2, 44, 3, 1, 0};
    ASSERT_EQ(DBS_add_object_lock(a_.get(), &mine, 1), 0);
    EXPECT_EQ(DBS_add_object_lock(b_.get(), &theirs, 0), VX_LOCK_CONFLICT);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 2"), 1);
    EXPECT_EQ(count("zyl_state_locks", "zyl_id = 2") + count("zyl_table_locks", "zyl_id = 2") +
                  count("zyl_object_locks", "zyl_id = 2"),
              0);

    // The update moves the connection's own lock; a conflict keeps the old one.
    EXPECT_EQ(DBS_modify_layer_lock(a_.get(), 1, 7, 3, {0, 0, 5, 5}), 0);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 1 AND minx = 0 AND maxx = 5"), 1);
    EXPECT_EQ(DBS_modify_layer_lock(a_.get(), 1, 7, 3, apart), VX_LOCK_CONFLICT);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 1 AND maxx = 5"), 1);
    EXPECT_EQ(DBS_modify_layer_lock(a_.get(), 1, 8, 3, apart), VX_NO_LOCKS);

    EXPECT_EQ(DBS_delete_layer_lock(a_.get(), 1, 7, 1), VX_NO_LOCKS);  // not an autolock
    EXPECT_EQ(DBS_delete_layer_lock(a_.get(), 1, 7, 0), 0);
    EXPECT_EQ(DBS_delete_layer_lock(a_.get(), 1, 7, 0), VX_NO_LOCKS);
    EXPECT_EQ(DBS_delete_state_lock(a_.get(), 1, 5, 0), 0);
    EXPECT_EQ(DBS_delete_state_lock(a_.get(), 1, 5, 0), VX_NO_LOCKS);
    EXPECT_EQ(DBS_delete_table_lock(a_.get(), 1, 9), 0);
    EXPECT_EQ(DBS_delete_table_lock(a_.get(), 1, 9), VX_NO_LOCKS);
    EXPECT_EQ(DBS_delete_object_lock(a_.get(), &mine, 0), 0);
    EXPECT_EQ(DBS_delete_object_lock(a_.get(), &mine, 0), VX_NO_LOCKS);
    // Freed of a's locks, b gets them.
    EXPECT_EQ(DBS_add_state_lock(b_.get(), 2, 5, 2), 0);
    EXPECT_EQ(DBS_add_table_lock(b_.get(), 2, 9, 1), 0);
    EXPECT_EQ(DBS_add_object_lock(b_.get(), &theirs, 0), 0);
}

TEST_F(DbsLockPg, EmptyScansLeaveNoHolder)
{
    SM_LAYER_LOCK layer;
    SM_STATE_LOCK state;
    SM_TABLE_LOCK table;
    SM_OBJECT_LOCK object;
    DBS_SCAN* scan = nullptr;
    EXPECT_EQ(DBS_select_layer_locks(a_.get(), 1, nullptr, &layer, &scan), VX_STREAM_FINISHED);
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(DBS_select_layer_locks(a_.get(), 2, nullptr, &layer, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_state_locks(a_.get(), 1, nullptr, &state, &scan), VX_STREAM_FINISHED);
    EXPECT_EQ(DBS_select_state_locks(a_.get(), 2, nullptr, &state, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_table_locks(a_.get(), 1, nullptr, &table, &scan), VX_STREAM_FINISHED);
    EXPECT_EQ(DBS_select_table_locks(a_.get(), 2, nullptr, &table, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(DBS_select_object_locks(a_.get(), 1, nullptr, &object, &scan), VX_STREAM_FINISHED);
    EXPECT_EQ(DBS_select_object_locks(a_.get(), 2, nullptr, &object, &scan), VX_OUT_OF_CONTEXT);
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(DBS_select_object_locks(a_.get(), 3, nullptr, nullptr, &scan), 0);
    // A condition that matches nothing in a filled table is an empty scan too.
    ASSERT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 0, kArea), 0);
    EXPECT_EQ(DBS_select_layer_locks(a_.get(), 1, "layer_id = 8", &layer, &scan),
              VX_STREAM_FINISHED);
    EXPECT_EQ(scan, nullptr);
}

TEST_F(DbsLockPg, ScansDeliverTheRowsOfTheirCondition)
{
    // 250 locks: more than two batches of rows.
    for (int layer = 1; layer <= 250; ++layer)
        ASSERT_EQ(DBS_add_layer_lock(layer % 2 ? a_.get() : b_.get(), layer % 2 ? 1 : 2, layer, 2,
                                     {layer, layer, layer + 1, layer + 1}),
                  0);
    SM_LAYER_LOCK lock;
    DBS_SCAN* scan = nullptr;
    int rows = 0, code = DBS_select_layer_locks(a_.get(), 1, "zyl_id = 1", &lock, &scan);
    while (code == 0) {
        ++rows;
        EXPECT_EQ(lock.zyl_id, 1);
        EXPECT_EQ(lock.layer_id % 2, 1);
        EXPECT_EQ(lock.minx, static_cast<uint32_t>(lock.layer_id));
        EXPECT_EQ(lock.maxy, static_cast<uint32_t>(lock.layer_id + 1));
        code = DBS_select_layer_locks(a_.get(), 2, "zyl_id = 1", &lock, &scan);
    }
    EXPECT_EQ(code, VX_STREAM_FINISHED);
    EXPECT_EQ(rows, 125);
    EXPECT_EQ(scan, nullptr);

    // Closed mid-scan; a new scan over a holder still open replaces it.
    ASSERT_EQ(DBS_select_layer_locks(a_.get(), 1, nullptr, &lock, &scan), 0);
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(DBS_select_layer_locks(a_.get(), 1, "layer_id = 17", &lock, &scan), 0);
    EXPECT_EQ(lock.layer_id, 17);
    EXPECT_EQ(DBS_select_layer_locks(a_.get(), 3, nullptr, nullptr, &scan), 0);
    ASSERT_EQ(DBS_select_layer_locks(a_.get(), 1, " \t", &lock, &scan), 0);  // blank: no condition
    DBS_scan_close(&scan);
    EXPECT_EQ(scan, nullptr);
    EXPECT_EQ(DBS_select_layer_locks(a_.get(), 2, nullptr, &lock, &scan), VX_OUT_OF_CONTEXT);
}

TEST_F(DbsLockPg, ClosedConnectionIsDeadAndItsLocksArePurged)
{
    {
        dbtest::Context gone = dbsrows_test::open_context(S);
        ASSERT_TRUE(gone);
        ASSERT_EQ(DBS_insert_pinfo(gone.get(), 3, getpid(), 1), 0);
        ASSERT_EQ(DBS_add_layer_lock(gone.get(), 3, 7, 1, kArea), 0);
        ASSERT_EQ(DBS_add_state_lock(gone.get(), 3, 5, 3), 0);
        ASSERT_EQ(DBS_add_table_lock(gone.get(), 3, 9, 2), 0);
        EXPECT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 0, kArea), VX_LOCK_CONFLICT);  // alive
    }  // closed without deleting its rows
    dbsrows_test::wait_until_dead(db_.get(), S, 3);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 3"), 1);
    EXPECT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 1, kArea), 0);
    // The conflicting request removed the dead connection: row and locks of every kind.
    EXPECT_EQ(count("zyl_process_information", "zyl_id = 3"), 0);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 3") + count("zyl_state_locks", "zyl_id = 3") +
                  count("zyl_table_locks", "zyl_id = 3"),
              0);
    EXPECT_EQ(DBS_add_table_lock(b_.get(), 2, 9, 2), 0);
}

TEST_F(DbsLockPg, FailedFirstPreparationOfAKeptCallIsTriedAgain)
{
    exec(db_.get(), "ALTER FUNCTION " + S + ".zyl_layer_lock_def_insert RENAME TO "
                    "zyl_layer_lock_def_insert_away");
    const int failed = DBS_add_layer_lock(a_.get(), 1, 7, 1, kArea);
    exec(db_.get(), "ALTER FUNCTION " + S + ".zyl_layer_lock_def_insert_away RENAME TO "
                    "zyl_layer_lock_def_insert");
    EXPECT_NE(failed, 0);
    EXPECT_EQ(a_->kept_layer_lock_insert, nullptr);
    EXPECT_EQ(DBS_add_layer_lock(a_.get(), 1, 7, 1, kArea), 0) << a_->error.err_msg1;
    EXPECT_NE(a_->kept_layer_lock_insert, nullptr);
    // Kept from then on: the same statement serves the next calls.
    DbCursor* kept = a_->kept_layer_lock_insert;
    EXPECT_EQ(DBS_add_layer_lock(a_.get(), 1, 8, 2, kArea), 0);
    EXPECT_EQ(a_->kept_layer_lock_insert, kept);
    EXPECT_EQ(count("zyl_layer_locks", "zyl_id = 1"), 2);
}

}  // namespace
