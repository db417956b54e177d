/*
 * tests/client/clmvread_e2e_test.cpp
 *    A multiversioned table read through a stream at a state, on both roads, against the
 *    instance cln_mvread: states 0 - 8601 (closed) - 8602 (open), and a chain of fifty states
 *    8700 ... 8749 below 0. The versions are written to the adds and deletes tables by SQL as
 *    the versioned writes write them.
 *
 *    a state's rows: each state sees its own and its ancestors' edits only; the business
 *                    table is read as it is without a state
 *    where clauses:  a bare column, a column qualified by the table as the query names it, and
 *                    a literal that holds that name (left alone)
 *    depth 50:       the last state of the chain sees the edits of all fifty
 *    DEFAULT:        a stream following the DEFAULT version (-2) reads, at its next query,
 *                    the state that the administrator moved "DEFAULT" onto
 *    statistics:     a stream's column statistics count the rows its state shows
 *    writes:         inserts go to the adds table in the stream's state, deletes by where
 *                    clause, by ids and DeleteRow take rows out of the state only; the table
 *                    is marked modified in the state; -187 without a state or in state 0, -25
 *                    in a closed state, -191 in a state another connection locks, each kind of
 *                    write with nothing written
 *    two writers:    updating one base row in one state at once: the second waits for the first,
 *                    then fails on the adds table's key with nothing of it written; a retry
 *                    updates the first's version in place
 *    two editors:    on two versions at once, 8 rounds of 1,000 mixed edits each on shared rows
 *                    (inserts, an update by where clause, buffered updates by row id, deletes
 *                    by id list and DeleteRow): each version's rows equal its model; then a
 *                    third connection reads A's version through the view while B edits: A's
 *                    rows only
 *    durability:     the server killed during buffered inserts, an update by where clause
 *                    and a set delete in a state: the acknowledged rows and the mark stay, the
 *                    statements leave all of their rows or none, the invariants hold, a new
 *                    connection writes at once (through zylport only)
 *    the mark after a rollback: a write in a state, a user rollback, the write again on the same
 *                    stream, a commit: the mark is there (the rollback forgot what it took back)
 *    updates:        by where clause and SetRow in a state: a base or ancestor version copied
 *                    with its deletes row, a version of the state updated in place; -1005
 *                    when no row is selected
 *    invariants:     checked after every test (the versions written by SQL carry their marks)
 *    the view:       made and dropped by its commands; by plain SQL in a version set with
 *                    set_current_version, a three-row INSERT takes three row ids, an UPDATE
 *                    copies a base row then rewrites the state's own, a DELETE, each version
 *                    seeing its own; a closed state is refused with its reason; a new column
 *                    and a rename make the view again
 *    row locks:      by ids in an open state of one's own; -181 without a state, -175 in a
 *                    state with children; a query at a state that locks what it fetches, and
 *                    an update in a state that locks what it updates, lock exactly the rows
 *                    that state shows
 *    binary columns: updates in a state carry the blobs they leave into the new versions
 *    row updates:    UpdateRow one by one and buffered, UpdateOrdered (the rows the state
 *                    shows in row-id order, -301 for another row) in a state
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <map>
#include <random>
#include <vector>
#include <string>

#include <csignal>
#include <functional>

#include <libpq-fe.h>

#include "tests/client/client_e2e_fixture.h"
#include "tests/client/clmv_e2e_fixture.h"
#include "tests/client/clmv_invariants.h"
#include "vx.h"

namespace {

using cltest::message;
using cltest::query_int;
using cltest::query_text;
using cltest::user_schema;

struct MvReadSuite {
    static constexpr const char* kSchema = "cln_mvread";
};


class MvReadE2e : public cltest::RoadSuite<MvReadSuite> {
protected:
    static void SetUpTestSuite()
    {
        RoadSuite::SetUpTestSuite();
        std::string sql = "INSERT INTO " + svre2e::admin_table("cln_mvread", "states") +
                          " VALUES "
                          "(0, 'ZYLTEST', now(), NULL, 0) ON CONFLICT DO NOTHING;"
                          "INSERT INTO " +
                          svre2e::admin_table("cln_mvread", "states") +
                          " VALUES (8601, 'ZYLTEST', now(), "
                          "now(), 0), (8602, 'ZYLTEST', now(), NULL, 8601);"
                          "INSERT INTO " +
                          svre2e::admin_table("cln_mvread", "state_lineages") +
                          " VALUES (8601, 0), "
                          "(8601, 8601), (8602, 0), (8602, 8601), (8602, 8602);"
                          "INSERT INTO " +
                          svre2e::admin_table("cln_mvread", "states") +
                          " VALUES (8603, 'ZYLTEST', now(), "
                          "NULL, 8601), (8604, 'ZYLTEST', now(), NULL, 8601);"
                          "INSERT INTO " +
                          svre2e::admin_table("cln_mvread", "state_lineages") +
                          " VALUES (8603, 0), "
                          "(8603, 8601), (8603, 8603), (8604, 0), (8604, 8601), (8604, 8604);";
        for (int k = 0; k < 50; ++k) {
            const int32_t id = 8700 + k;
            sql += "INSERT INTO " + svre2e::admin_table("cln_mvread", "states") + " VALUES (" +
                   std::to_string(id) + ", 'ZYLTEST', now(), " + (k < 49 ? "now()" : "NULL") +
                   ", " + std::to_string(k == 0 ? 0 : id - 1) + ");";
            sql += "INSERT INTO " + svre2e::admin_table("cln_mvread", "state_lineages") +
                   " SELECT " + std::to_string(id) + ", 0 UNION ALL SELECT " + std::to_string(id) +
                   ", g FROM generate_series("
                   "8700, " +
                   std::to_string(id) + ") g;";
        }
        svre2e::run_sql(sql);
    }

    void SetUp() override
    {
        RoadSuite::SetUp();
        table_ = (GetParam() == "direct" ? "mvr_d_" : "mvr_p_") + std::string("roads");
        VX_registration_delete(c_.c, table_.c_str());
        const std::string t = user_schema() + "." + table_;
        svre2e::run_sql("DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t +
                        " (objectid integer NOT NULL, val integer, label varchar(20));"
                        "INSERT INTO " + t + " SELECT g, g, 'r' || g FROM generate_series(1, "
                        "20) g");
        id_ = cltest::mv_register(c_.c, table_, false);
        ASSERT_NE(id_, 0);
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + ".l" + std::to_string(id_));
    }
    void TearDown() override
    {
        EXPECT_EQ(cltest::mv_invariant_breaks("cln_mvread"), "");
        EXPECT_EQ(cltest::mv_versioning_off(c_.c, table_), 0) << "versioning off";
        VX_registration_delete(c_.c, table_.c_str());
        svre2e::run_sql("DROP TABLE IF EXISTS " + user_schema() + "." + table_);
    }

    /* A version of row id in state written as a versioned update or insert writes it, with
     * the state's mark. */
    void write(int32_t state, int32_t id, int32_t val, int32_t replaced_state)
    {
        const std::string n = std::to_string(id_);
        std::string sql = "INSERT INTO " + user_schema() + ".a" + n + " VALUES (" +
                          std::to_string(id) + ", " + std::to_string(val) + ", 'v', " +
                          std::to_string(state) + ");" + mark(state);
        if (replaced_state >= 0)
            sql += deletes_row(state, id, replaced_state);
        svre2e::run_sql(sql);
    }
    std::string deletes_row(int32_t state, int32_t id, int32_t replaced_state)
    {
        return "INSERT INTO " + user_schema() + ".d" + std::to_string(id_) + " VALUES (" +
               std::to_string(replaced_state) + ", " + std::to_string(id) + ", " +
               std::to_string(state) + ");" + mark(state);
    }
    std::string mark(int32_t state) const
    {
        return "INSERT INTO " + svre2e::admin_table("cln_mvread", "mvtables_modified") +
               " VALUES (" + std::to_string(state) + ", " + std::to_string(id_) +
               ") ON CONFLICT DO NOTHING;";
    }

    /* id -> val of the rows a stream reads at state (none: -1), under where. */
    std::map<int32_t, int32_t> read(int32_t state, const char* where = nullptr)
    {
        return cltest::mv_read(c_.c, table_, state, where);
    }
    static std::map<int32_t, int32_t> base_rows() { return cltest::mv_base_rows(); }

    std::string table_;
    int32_t id_ = 0;
};

TEST_P(MvReadE2e, EachStateSeesItsLineagesEditsOnly)
{
    write(8601, 3, 300, 0);
    svre2e::run_sql(deletes_row(8601, 4, 0));
    write(8601, 21, 210, -1);
    write(8602, 3, 3000, 8601);
    svre2e::run_sql(deletes_row(8602, 21, 8601));

    std::map<int32_t, int32_t> in_8601 = base_rows(), in_8602 = base_rows();
    in_8601[3] = 300;
    in_8601.erase(4);
    in_8601[21] = 210;
    in_8602[3] = 3000;
    in_8602.erase(4);
    EXPECT_EQ(read(8601), in_8601);
    EXPECT_EQ(read(8602), in_8602);
    EXPECT_EQ(read(0), base_rows());
    EXPECT_EQ(read(-1), base_rows()) << "without a state the business table is read";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table_ +
                        " WHERE val <> objectid"),
              0)
        << "the business table is unchanged";
}

TEST_P(MvReadE2e, WhereClausesNameTheTableAsTheQueryDoes)
{
    write(8601, 3, 300, 0);
    const std::string qualified = table_ + ".val > 100 OR " + table_ + ".objectid = 1";
    EXPECT_EQ(read(8601, qualified.c_str()), (std::map<int32_t, int32_t>{{1, 1}, {3, 300}}));
    const std::string owner_form = user_schema() + "." + table_ + ".val = 300";
    EXPECT_EQ(read(8601, owner_form.c_str()), (std::map<int32_t, int32_t>{{3, 300}}));
    EXPECT_EQ(read(8601, "where objectid <= 3"),
              (std::map<int32_t, int32_t>{{1, 1}, {2, 2}, {3, 300}}));
    const std::string literal = "label <> '" + table_ + ".x' AND objectid = 2";
    EXPECT_EQ(read(8601, literal.c_str()), (std::map<int32_t, int32_t>{{2, 2}}));
}

TEST_P(MvReadE2e, AStateOfDepthFiftyGetsItsWholeLineage)
{
    std::map<int32_t, int32_t> expected = base_rows();
    int32_t previous[21] = {};
    for (int k = 0; k < 50; k += 3) {
        const int32_t row = k % 20 + 1;
        write(8700 + k, row, 1000 + k, previous[row]);
        previous[row] = 8700 + k;
        expected[row] = 1000 + k;
    }
    EXPECT_EQ(read(8749), expected);
    std::map<int32_t, int32_t> at_8710 = base_rows();
    for (int k = 0; k <= 10; k += 3)
        at_8710[k % 20 + 1] = 1000 + k;
    EXPECT_EQ(read(8710), at_8710);
}

// The administrator (the test login, which made the instance) moves the instance's "DEFAULT"
// version; a stream that follows DEFAULT reads the new state at its next query.
TEST_P(MvReadE2e, AStreamFollowingDefaultReadsTheStateDefaultWasMovedTo)
{
    write(8601, 3, 300, 0);
    std::map<int32_t, int32_t> in_8601 = base_rows();
    in_8601[3] = 300;
    const std::string name = std::string(MvReadSuite::kSchema) + ".DEFAULT";
    VX_VERSIONINFO v = nullptr;
    ASSERT_EQ(VX_versioninfo_create(&v), 0);
    ASSERT_EQ(VX_version_get_info(c_.c, name.c_str(), v), 0);
    ASSERT_EQ(v->state_id, 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, -2, -1, 0), 0) << message(s);
    const auto rows_now = [&] {
        std::map<int32_t, int32_t> out;
        EXPECT_EQ(cltest::mv_query_rows(s, table_), 0) << message(s);
        EXPECT_EQ(VX_stream_execute(s), 0) << message(s);
        int32_t id = 0, val = 0;
        while (VX_stream_fetch(s) == 0) {
            EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
            EXPECT_EQ(VX_stream_get_integer(s, 2, &val), 0);
            out[id] = val;
        }
        EXPECT_EQ(VX_stream_close(s, 0), 0) << "the stream keeps its state setting";
        return out;
    };
    EXPECT_EQ(rows_now(), base_rows()) << "DEFAULT on the base state";
    ASSERT_EQ(VX_version_change_state(c_.c, v, 8601), 0);
    EXPECT_EQ(rows_now(), in_8601) << "DEFAULT moved onto 8601";
    ASSERT_EQ(VX_version_get_info(c_.c, name.c_str(), v), 0);
    ASSERT_EQ(VX_version_change_state(c_.c, v, 0), 0);
    EXPECT_EQ(rows_now(), base_rows()) << "DEFAULT back on the base state";
    VX_stream_free(s);
    VX_versioninfo_free(v);
}

TEST_P(MvReadE2e, StatisticsAtAStateCountItsRows)
{
    write(8601, 3, 300, 0);
    svre2e::run_sql(deletes_row(8601, 4, 0));
    VX_QUERYINFO* q = nullptr;
    ASSERT_EQ(VX_queryinfo_create(&q), 0);
    const char* columns[1] = {"val"};
    const char* tables[1] = {table_.c_str()};
    ASSERT_EQ(VX_queryinfo_set_columns(q, 1, columns), 0);
    ASSERT_EQ(VX_queryinfo_set_tables(q, 1, tables, nullptr), 0);
    ASSERT_EQ(VX_queryinfo_set_where_clause(q, "objectid <= 5"), 0);
    for (const int32_t state : {0, 8601}) {
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
        ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0);
        VX_STATS* st = nullptr;
        ASSERT_EQ(VX_stream_calculate_table_statistics(
                      s, "val", VX_STATS_MIN | VX_STATS_MAX | VX_STATS_COUNT, q, 0, &st),
                  0)
            << message(s);
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(st->count, state == 0 ? 5 : 4) << state;
        EXPECT_DOUBLE_EQ(st->max, state == 0 ? 5 : 300) << state;
        EXPECT_DOUBLE_EQ(st->min, 1);
        VX_table_free_stats(st);
        VX_stream_free(s);
    }
    VX_queryinfo_free(q);
}

TEST_P(MvReadE2e, RowLocksInAState)
{
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, table_.c_str(), r), 0);
    ASSERT_EQ(VX_reginfo_set_rowlocks(r, 1), 0);
    ASSERT_EQ(VX_registration_alter(c_.c, r), 0);
    VX_reginfo_free(r);
    const int32_t ids[2] = {2, 5};
    int32_t failed = 0;
    EXPECT_EQ(VX_table_add_rowlocks(c_.c, table_.c_str(), 2, ids, -1, &failed),
              VX_INVALID_STATE_ID);
    EXPECT_EQ(VX_table_add_rowlocks(c_.c, table_.c_str(), 2, ids, 8601, &failed),
              VX_STATE_HAS_CHILDREN);
    const std::string locks = "SELECT count(*) FROM " + user_schema() + ".l" +
                              std::to_string(id_);
    EXPECT_EQ(query_int(locks), 0) << "nothing written";
    ASSERT_EQ(VX_table_add_rowlocks(c_.c, table_.c_str(), 2, ids, 8602, &failed), 0);
    EXPECT_EQ(query_int(locks), 2);
    ASSERT_EQ(VX_table_remove_rowlocks(c_.c, table_.c_str(), 2, ids, 8602, &failed), 0);
    EXPECT_EQ(query_int(locks), 0);

    // A query at 8602 that locks what it fetches: the rows 8602 shows, row 4 gone there.
    svre2e::run_sql(deletes_row(8602, 4, 0));
    write(8602, 22, 220, -1);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    ASSERT_EQ(VX_stream_set_rowlocking(s, VX_ROWLOCK_LOCK_FETCHED), 0) << message(s);
    const char* columns[] = {"objectid"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    ASSERT_EQ(VX_sql_construct_alloc(1, &construct), 0);
    std::strcpy(construct->tables[0], table_.c_str());
    std::string where = "objectid BETWEEN 3 AND 30";
    construct->where = where.data();
    ASSERT_EQ(VX_stream_query(s, 1, columns, construct), 0) << message(s);
    VX_sql_construct_free(construct);
    ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    int fetched = 0;
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0)
        ++fetched;
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << message(s);
    VX_stream_free(s);
    EXPECT_EQ(fetched, 18 + 1 - 1);
    EXPECT_EQ(query_text("SELECT string_agg(row_id::text, ',' ORDER BY row_id) FROM " +
                           user_schema() + ".l" + std::to_string(id_) +
                           " WHERE row_id IN (4, 22)"),
              "22");
    EXPECT_EQ(query_int(locks), 18);

    // An update in 8602 that locks what it updates: the rows 8602 shows under its where
    // clause (row 4 gone there, row 22 its own), in a stream's selection of them
    svre2e::run_sql("DELETE FROM " + user_schema() + ".l" + std::to_string(id_));
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    ASSERT_EQ(VX_stream_set_rowlocking(s, VX_ROWLOCK_LOCK_UPDATED), 0) << message(s);
    const char* val[] = {"val"};
    ASSERT_EQ(VX_stream_update_table(s, table_.c_str(), 1, val, "objectid IN (3, 4, 5, 22)"), 0)
        << message(s);
    const int32_t v = 7;
    ASSERT_EQ(VX_stream_set_integer(s, 1, &v), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    VX_stream_free(s);
    EXPECT_EQ(query_text("SELECT string_agg(row_id::text, ',' ORDER BY row_id) FROM " +
                         user_schema() + ".l" + std::to_string(id_)),
              "3,5,22");
}

TEST_P(MvReadE2e, WritesGoToTheStreamsStateOnly)
{
    const auto insert = [&](int32_t state, int32_t val, int32_t* id) {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        if (state >= 0) {
            EXPECT_EQ(VX_stream_set_state(s, state, -1, 0), 0);
        }
        const char* columns[] = {"val", "label"};
        int32_t rc = VX_stream_insert_table(s, table_.c_str(), 2, columns);
        if (rc == 0) {
            EXPECT_EQ(VX_stream_set_integer(s, 1, &val), 0);
            EXPECT_EQ(VX_stream_set_string(s, 2, "new"), 0);
            rc = VX_stream_execute(s);
            if (rc == 0 && id != nullptr) {
                EXPECT_EQ(VX_stream_last_inserted_row_id(s, id), 0);
            }
        }
        VX_stream_free(s);
        return rc;
    };
    const std::string adds = user_schema() + ".a" + std::to_string(id_);
    const std::string deletes = user_schema() + ".d" + std::to_string(id_);
    const std::string written =
        "SELECT (SELECT count(*) FROM " + adds + ") + (SELECT count(*) FROM " + deletes + ")";
    EXPECT_EQ(insert(-1, 500, nullptr), VX_STATE_REQUIRED);
    EXPECT_EQ(insert(0, 500, nullptr), VX_STATE_REQUIRED);
    EXPECT_EQ(insert(8601, 500, nullptr), VX_NO_PERMISSIONS) << "a closed state";
    EXPECT_EQ(query_int(written), 0) << "nothing written";

    int32_t first = 0, second = 0;
    ASSERT_EQ(insert(8602, 500, &first), 0);
    ASSERT_EQ(insert(8602, 501, &second), 0);
    EXPECT_GT(first, 20);
    EXPECT_EQ(query_int("SELECT count(*) FROM " +
                        svre2e::admin_table("cln_mvread", "mvtables_modified") +
                        " WHERE "
                        "state_id = 8602 AND registration_id = " +
                        std::to_string(id_)),
              1);
    std::map<int32_t, int32_t> expected = base_rows();
    expected[first] = 500;
    expected[second] = 501;
    EXPECT_EQ(read(8602), expected);
    EXPECT_EQ(read(8601), base_rows());
    STATE** states = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VX_table_get_mvedit_states(c_.c, table_.c_str(), &states, &count), 0);
    ASSERT_EQ(count, 1) << "the modified-tables table of an admin schema that is not zyl";
    EXPECT_EQ(states[0]->state_id, 8602);
    VX_state_free_info_list(count, states);
    VX_REGINFO* changed = nullptr;
    ASSERT_EQ(VX_registration_get_difference_list(c_.c, 8601, 8602, &changed, &count), 0);
    bool listed = false;
    for (int32_t k = 0; k < count; ++k)
        listed = listed || changed[k]->registration_id == id_;
    EXPECT_TRUE(listed) << "the difference list names the table edited in 8602";
    VX_registration_free_info_list(count, changed);

    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    const std::string where = "objectid IN (1, " + std::to_string(first) + ")";
    ASSERT_EQ(VX_stream_delete_from_table(s, table_.c_str(), where.c_str()), 0) << message(s);
    const int32_t ids[2] = {2, second};
    ASSERT_EQ(VX_stream_delete_by_id_list(s, table_.c_str(), ids, 2), 0) << message(s);
    ASSERT_EQ(VX_stream_delete_row(s, table_.c_str(), 3), 0) << message(s);
    EXPECT_EQ(VX_stream_delete_row(s, table_.c_str(), 3), VX_NO_ROWS_DELETED)
        << "row 3 is gone in the state";
    VX_stream_free(s);
    for (int32_t gone : {1, 2, 3, first, second})
        expected.erase(gone);
    EXPECT_EQ(read(8602), expected);
    EXPECT_EQ(read(8601), base_rows());
    EXPECT_EQ(query_int("SELECT count(*) FROM " + adds), 0) << "the state's own rows left";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + deletes + " WHERE zyl_state_id = 0 AND "
                        "deleted_at = 8602"),
              3);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table_), 20)
        << "the business table is unchanged";
}

// Every kind of write in a state it may not write: the code, and nothing written (another
// user's state: MvWriteE2e, whose login is no administrator).
TEST_P(MvReadE2e, WritesInAStateTheyMayNotWriteAreRefusedWithNothingWritten)
{
    using Write = std::function<int32_t(VX_STREAM)>;
    const char* val[] = {"val"};
    const int32_t v = 1;
    const std::vector<std::pair<const char*, Write>> writes = {
        {"insert", [&](VX_STREAM s) {
             int32_t rc = VX_stream_insert_table(s, table_.c_str(), 1, val);
             if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
                 rc = VX_stream_execute(s);
             return rc;
         }},
        {"update by where clause", [&](VX_STREAM s) {
             int32_t rc = VX_stream_update_table(s, table_.c_str(), 1, val, "objectid < 5");
             if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
                 rc = VX_stream_execute(s);
             return rc;
         }},
        {"set row", [&](VX_STREAM s) {
             int32_t rc = VX_stream_set_row(s, table_.c_str(), 3, 1, val);
             if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
                 rc = VX_stream_execute(s);
             return rc;
         }},
        {"update row", [&](VX_STREAM s) {
             int32_t id = 3;
             int32_t rc = VX_stream_update_row(s, table_.c_str(), &id, 1, val);
             if (rc == 0 && (rc = VX_stream_set_integer(s, 1, &v)) == 0)
                 rc = VX_stream_execute(s);
             return rc;
         }},
        {"delete by where clause",
         [&](VX_STREAM s) { return VX_stream_delete_from_table(s, table_.c_str(), "objectid < 5"); }},
        {"delete by ids", [&](VX_STREAM s) {
             const int32_t ids[] = {1, 2};
             return VX_stream_delete_by_id_list(s, table_.c_str(), ids, 2);
         }},
        {"delete row", [&](VX_STREAM s) { return VX_stream_delete_row(s, table_.c_str(), 4); }},
    };
    const struct {
        int32_t state;
        int32_t code;
        const char* what;
    } states[] = {
        {-1, VX_STATE_REQUIRED, "no state"},
        {0, VX_STATE_REQUIRED, "the base state"},
        {8601, VX_NO_PERMISSIONS, "a closed state"},
        {8602, VX_STATE_IN_USE, "a state another connection locks"},
    };
    // another connection's exclusive lock on 8602: its shared lock made exclusive
    cltest::Connection holder;
    ASSERT_EQ(roads_->open(GetParam(), &holder.c), 0);
    ASSERT_EQ(VX_state_lock(holder.c, 8602), 0);
    svre2e::run_sql("UPDATE " + svre2e::admin_table("cln_mvread", "state_locks") +
                    " SET lock_type = 'E' WHERE state_id = "
                    "8602");
    const std::string n = std::to_string(id_);
    const std::string written = "SELECT (SELECT count(*) FROM " + user_schema() + ".a" + n +
                                ") + (SELECT count(*) FROM " + user_schema() + ".d" + n +
                                ") + (SELECT count(*) FROM " + user_schema() + "." + table_ +
                                " WHERE val <> objectid)";
    for (const auto& [kind, write] : writes)
        for (const auto& st : states) {
            VX_STREAM s = nullptr;
            ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
            if (st.state >= 0) {
                ASSERT_EQ(VX_stream_set_state(s, st.state, -1, 0), 0);
            }
            EXPECT_EQ(write(s), st.code) << kind << " in " << st.what << ": " << message(s);
            VX_stream_free(s);
            EXPECT_EQ(query_int(written), 0) << kind << " in " << st.what;
        }
    svre2e::run_sql("DELETE FROM " + svre2e::admin_table("cln_mvread", "state_locks") +
                    " WHERE state_id = 8602");
    EXPECT_EQ(cltest::mv_invariant_breaks("cln_mvread"), "");
}

TEST_P(MvReadE2e, UpdatesCopyOtherVersionsAndRewriteTheStatesOwn)
{
    write(8601, 5, 55, 0);
    const auto update = [&](const char* where, int32_t row_id, int32_t val) {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c_.c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
        const char* columns[] = {"val"};
        int32_t rc = where != nullptr ? VX_stream_update_table(s, table_.c_str(), 1, columns, where)
                                      : VX_stream_set_row(s, table_.c_str(), row_id, 1, columns);
        if (rc == 0) {
            EXPECT_EQ(VX_stream_set_integer(s, 1, &val), 0);
            rc = VX_stream_execute(s);
        }
        VX_stream_free(s);
        return rc;
    };
    ASSERT_EQ(update("objectid <= 2 OR objectid = 5", 0, 700), 0);
    ASSERT_EQ(update("objectid = 1", 0, 800), 0);
    ASSERT_EQ(update(nullptr, 3, 900), 0);
    EXPECT_EQ(update("objectid = 4321", 0, 1), VX_NO_ROWS_UPDATED);
    std::map<int32_t, int32_t> expected = base_rows();
    expected[1] = 800;
    expected[2] = 700;
    expected[3] = 900;
    expected[5] = 700;
    EXPECT_EQ(read(8602), expected);
    std::map<int32_t, int32_t> in_8601 = base_rows();
    in_8601[5] = 55;
    EXPECT_EQ(read(8601), in_8601);
    const std::string n = std::to_string(id_);
    EXPECT_EQ(query_text("SELECT string_agg(zyl_state_id || ':' || zyl_deletes_row_id, ',' ORDER "
                         "BY zyl_deletes_row_id) FROM " + user_schema() + ".d" + n +
                         " WHERE deleted_at = 8602"),
              "0:1,0:2,0:3,8601:5")
        << "one deletes row per replaced version, none for the in-place update";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + n +
                        " WHERE zyl_state_id = 8602"),
              4);
    EXPECT_EQ(query_text("SELECT label FROM " + user_schema() + ".a" + n +
                         " WHERE zyl_state_id = 8602 AND objectid = 1"),
              "r1")
        << "the columns the update leaves keep the version's values";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table_ +
                        " WHERE val <> objectid"),
              0);
}

TEST_P(MvReadE2e, UpdatesByRowIdInAStateOneByOneBufferedAndOrdered)
{
    write(8601, 5, 55, 0);
    write(8602, 6, 66, 0);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    const char* columns[] = {"val"};
    int32_t row_id = 0, val = 0;
    // one by one: a base row, an ancestor's version, the state's own; a row the state does
    // not show changes nothing
    ASSERT_EQ(VX_stream_update_row(s, table_.c_str(), &row_id, 1, columns), 0) << message(s);
    for (const auto& [id, v] : std::map<int32_t, int32_t>{{1, 101}, {5, 105}, {6, 106}, {99, 1}}) {
        row_id = id;
        val = v;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        EXPECT_EQ(VX_stream_execute(s), 0) << id << ": " << message(s);
    }
    // buffered
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    ASSERT_EQ(VX_stream_update_row(s, table_.c_str(), &row_id, 1, columns), 0) << message(s);
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    for (int32_t id = 10; id <= 19; ++id) {
        row_id = id;
        val = 1000 + id;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    }
    EXPECT_EQ(VX_stream_flush_buffered_writes(s), 0) << message(s);
    // ordered: the ids the state shows, in row-id order (row 99 it does not show)
    const int32_t ids[] = {8, 99, 3, 7};
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    ASSERT_EQ(VX_stream_update_ordered(s, table_.c_str(), &row_id, ids, 4, 1, columns), 0)
        << message(s);
    ASSERT_EQ(VX_stream_set_write_mode(s, 0), 0);
    for (int32_t id : {3, 7}) {
        row_id = id;
        val = 300 + id;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        EXPECT_EQ(VX_stream_execute(s), 0) << message(s);
    }
    row_id = 9;
    ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
    EXPECT_EQ(VX_stream_execute(s), VX_UNEXPECTED_ROW) << "row 8 comes next";
    VX_stream_free(s);

    std::map<int32_t, int32_t> expected = base_rows();
    expected[1] = 101;
    expected[5] = 105;
    expected[6] = 106;
    expected[3] = 303;
    expected[7] = 307;
    for (int32_t id = 10; id <= 19; ++id)
        expected[id] = 1000 + id;
    EXPECT_EQ(read(8602), expected);
    std::map<int32_t, int32_t> in_8601 = base_rows();
    in_8601[5] = 55;
    EXPECT_EQ(read(8601), in_8601) << "the parent state sees none of it";
    const std::string n = std::to_string(id_);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + n +
                        " WHERE objectid = 6"),
              1)
        << "the state's own version was rewritten in place";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".d" + n +
                        " WHERE deleted_at = 8602 AND zyl_deletes_row_id = 5 AND "
                        "zyl_state_id = 8601"),
              1);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table_ +
                        " WHERE val <> objectid"),
              0)
        << "the business table is unchanged";
}

// One editor's round of mixed edits in its state, kept in its model (id -> val): inserts,
// an update by where clause, buffered updates by row id, deletes by id list and DeleteRow.
void edit_round(VX_CONNECTION c, const std::string& table, int32_t state, std::mt19937* random,
                std::map<int32_t, int32_t>* model)
{
    const auto pick = [&]() {
        auto it = model->begin();
        std::advance(it, static_cast<long>((*random)() % model->size()));
        return it->first;
    };
    const auto value = [&]() { return static_cast<int32_t>((*random)() % 100000); };
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
    const char* insert_columns[] = {"val", "label"};
    ASSERT_EQ(VX_stream_insert_table(s, table.c_str(), 2, insert_columns), 0) << message(s);
    for (int k = 0; k < 50; ++k) {
        int32_t val = value(), id = 0;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        ASSERT_EQ(VX_stream_set_string(s, 2, "ins"), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        ASSERT_EQ(VX_stream_last_inserted_row_id(s, &id), 0);
        (*model)[id] = val;
    }
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    const char* val_column[] = {"val"};
    const int32_t low = pick(), high = low + 10, set = value();
    const std::string where = "objectid BETWEEN " + std::to_string(low) + " AND " +
                              std::to_string(high);
    ASSERT_EQ(VX_stream_update_table(s, table.c_str(), 1, val_column, where.c_str()), 0)
        << message(s);
    ASSERT_EQ(VX_stream_set_integer(s, 1, &set), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    for (auto& [id, val] : *model)
        if (id >= low && id <= high)
            val = set;
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    int32_t row_id = 0;
    ASSERT_EQ(VX_stream_update_row(s, table.c_str(), &row_id, 1, val_column), 0) << message(s);
    ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
    for (int k = 0; k < 800; ++k) {
        row_id = pick();
        int32_t val = value();
        ASSERT_EQ(VX_stream_set_integer(s, 1, &val), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
        (*model)[row_id] = val;
    }
    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << message(s);
    VX_stream_free(s);
    ASSERT_EQ(VX_stream_create(c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, state, -1, 0), 0) << message(s);
    std::vector<int32_t> ids;
    for (int k = 0; k < 100 && model->size() > 60; ++k) {
        const int32_t id = pick();
        ids.push_back(id);
        model->erase(id);
    }
    ASSERT_EQ(VX_stream_delete_by_id_list(s, table.c_str(), ids.data(),
                                          static_cast<int32_t>(ids.size())),
              0)
        << message(s);
    for (int k = 0; k < 49 && model->size() > 60; ++k) {
        const int32_t id = pick();
        ASSERT_EQ(VX_stream_delete_row(s, table.c_str(), id), 0) << message(s);
        model->erase(id);
    }
    VX_stream_free(s);
}

TEST_P(MvReadE2e, TwoEditorsOnTwoVersionsAtOnceEachSeeTheirModel)
{
    // business rows beyond the fixture's twenty, shared by both editors, with ids past those
    // the table's generator hands to the inserts
    svre2e::run_sql("INSERT INTO " + user_schema() + "." + table_ + " SELECT g, g, 'r' || g "
                    "FROM generate_series(100001, 100180) g");
    std::map<int32_t, int32_t> base = base_rows();
    for (int32_t i = 100001; i <= 100180; ++i)
        base[i] = i;
    std::map<int32_t, int32_t> models[2] = {base, base};
    const int32_t states[2] = {8603, 8604};
    std::vector<std::thread> editors;
    for (int e = 0; e < 2; ++e)
        editors.emplace_back([&, e] {
            cltest::Connection c;
            ASSERT_EQ(roads_->open(GetParam(), &c.c), 0);
            std::mt19937 random(8600 + static_cast<unsigned>(e));
            for (int round = 0; round < 8 && !testing::Test::HasFatalFailure(); ++round)
                edit_round(c.c, table_, states[e], &random, &models[e]);
        });
    for (std::thread& t : editors)
        t.join();
    if (HasFatalFailure())
        return;

    // A third connection reads A's version through the view while B edits on: A's rows only.
    const std::string view = table_ + "_v", road = GetParam();
    const std::string version = "RD_" + road;
    ASSERT_EQ(VX_table_create_mv_view(c_.c, table_.c_str(), view.c_str()), 0);
    svre2e::run_sql("DELETE FROM " + svre2e::admin_table("cln_mvread", "versions") +
                    " WHERE name = '" + version +
                    "'; "
                    "INSERT INTO " +
                    svre2e::admin_table("cln_mvread", "versions") +
                    " (name, owner, version_id, status, "
                    "state_id, creation_time) VALUES ('" +
                    version + "', 'ZYLTEST', " + (road == "port" ? "8821" : "8822") +
                    ", 1, 8603, now())");
    std::atomic<bool> editing{true};
    std::thread b([&] {
        cltest::Connection c;
        ASSERT_EQ(roads_->open(GetParam(), &c.c), 0);
        std::mt19937 random(8700);
        edit_round(c.c, table_, 8604, &random, &models[1]);
        editing = false;
    });
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult set(
        PQexec(pg.get(), cltest::mv_set_version_sql("cln_mvread", "ZYLTEST." + version).c_str()));
    EXPECT_EQ(PQresultStatus(set.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
    int reads = 0;
    do {
        zyltest::PgResult r(PQexec(pg.get(), ("SELECT objectid, val FROM " + user_schema() +
                                              "." + view).c_str()));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(pg.get());
        std::map<int32_t, int32_t> seen;
        for (int i = 0; i < PQntuples(r.get()); ++i)
            seen[std::atoi(PQgetvalue(r.get(), i, 0))] = std::atoi(PQgetvalue(r.get(), i, 1));
        EXPECT_EQ(seen, models[0]) << "read " << reads;
        ++reads;
    } while (editing && !HasFailure());
    b.join();
    EXPECT_EQ(VX_table_delete_mv_view(c_.c, table_.c_str()), 0);
    EXPECT_EQ(read(8603), models[0]);
    EXPECT_EQ(read(8604), models[1]);
    EXPECT_EQ(read(8601), base) << "the parent state sees neither";
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + "." + table_ +
                        " WHERE val <> objectid"),
              0)
        << "the business table is unchanged";
}

// The pid of the server process behind c: the owner of an object lock it takes (and keeps).
int32_t server_pid(VX_CONNECTION c, int32_t object)
{
    VX_OBJECTLOCKINFO* lock = nullptr;
    EXPECT_EQ(VX_objectlockinfo_create(&lock), 0);
    VX_objectlockinfo_set_application_id(lock, 8650);
    VX_objectlockinfo_set_object_type(lock, 1);
    VX_objectlockinfo_set_object_id(lock, object);
    EXPECT_EQ(VX_objectlock_lock(c, lock, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
    VX_OBJECTLOCKINFO** list = nullptr;
    int32_t count = 0, pid = 0;
    EXPECT_EQ(VX_objectlock_get_list(c, lock, &list, &count), 0);
    char owner[32];
    if (count == 1)
        VX_objectlockinfo_get_owner(list[0], owner, &pid);
    VX_objectlock_free_list(count, list);
    VX_objectlockinfo_free(lock);
    return pid;
}

TEST_P(MvReadE2e, AServerKilledDuringVersionedWritesKeepsWhatItAcknowledged)
{
    if (GetParam() != "port")
        GTEST_SKIP() << "only a server process can be killed";
    const std::string adds = user_schema() + ".a" + std::to_string(id_);
    const std::string deletes = user_schema() + ".d" + std::to_string(id_);
    const auto killed_while = [&](const std::function<void(VX_CONNECTION)>& work,
                                  const std::function<bool()>& started) {
        cltest::Connection doomed;
        ASSERT_EQ(roads_->open("port", &doomed.c), 0);
        const int32_t pid = server_pid(doomed.c, id_);
        ASSERT_GT(pid, 0);
        std::thread client([&] { work(doomed.c); });
        EXPECT_TRUE(svrclient::wait_until(started)) << "the write never seen running";
        kill(pid, SIGKILL);
        client.join();
        EXPECT_EQ(cltest::mv_invariant_breaks("cln_mvread"), "");
    };
    /* a slowed write running whose text matches pattern: in both libraries' statements the
     * slow condition selects the versions, then the update's "upd" or the delete's "ins"
     * step writes (the first library's update begins with its parameters, the second's not) */
    const auto running = [](const char* pattern) {
        return [pattern] {
            return query_int(std::string("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                         "current_database() AND state = "
                                         "'active' AND query LIKE '") +
                             pattern + "'") > 0;
        };
    };
    const std::string slow = " AND pg_sleep(0.01) IS NOT NULL";

    // buffered inserts: the flushed thousand stay, the server dies with a later buffer
    killed_while(
        [&](VX_CONNECTION c) {
            VX_STREAM s = nullptr;
            ASSERT_EQ(VX_stream_create(c, &s), 0);
            ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
            const char* columns[] = {"val", "label"};
            ASSERT_EQ(VX_stream_insert_table(s, table_.c_str(), 2, columns), 0) << message(s);
            ASSERT_EQ(VX_stream_set_write_mode(s, 1), 0);
            for (int32_t k = 0; k < 200000; ++k) {
                int32_t val = k;
                VX_stream_set_integer(s, 1, &val);
                VX_stream_set_string(s, 2, k < 1000 ? "ack" : "late");
                if (VX_stream_execute(s) != 0)
                    break; /* the server is gone */
                if (k == 999) {
                    ASSERT_EQ(VX_stream_flush_buffered_writes(s), 0) << message(s);
                }
            }
            VX_stream_free(s);
        },
        [&] { return query_int("SELECT count(*) FROM " + adds + " WHERE label = 'late'") > 0; });
    EXPECT_EQ(query_int("SELECT count(*) FROM " + adds + " WHERE label = 'ack'"), 1000);
    EXPECT_EQ(query_int("SELECT count(*) FROM " +
                        svre2e::admin_table("cln_mvread", "mvtables_modified") +
                        " WHERE "
                        "state_id = 8602 AND registration_id = " +
                        std::to_string(id_)),
              1);

    // an update by where clause and a set delete, killed while their statement runs: all of
    // their rows or none
    killed_while(
        [&](VX_CONNECTION c) {
            VX_STREAM s = nullptr;
            ASSERT_EQ(VX_stream_create(c, &s), 0);
            ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
            const char* columns[] = {"val"};
            const int32_t val = -7;
            const std::string where = "objectid <= 20" + slow;
            ASSERT_EQ(VX_stream_update_table(s, table_.c_str(), 1, columns, where.c_str()), 0);
            VX_stream_set_integer(s, 1, &val);
            VX_stream_execute(s);
            VX_stream_free(s);
        },
        running("WITH %pg_sleep%upd AS (UPDATE %"));
    const int updated = query_int("SELECT count(*) FROM " + adds + " WHERE val = -7");
    EXPECT_TRUE(updated == 0 || updated == 20) << updated;
    const int before = query_int("SELECT count(*) FROM " + deletes);
    killed_while(
        [&](VX_CONNECTION c) {
            VX_STREAM s = nullptr;
            ASSERT_EQ(VX_stream_create(c, &s), 0);
            ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
            const std::string where = "objectid <= 20" + slow;
            VX_stream_delete_from_table(s, table_.c_str(), where.c_str());
            VX_stream_free(s);
        },
        running("WITH v AS%pg_sleep%ins AS (INSERT %"));
    const int deleted = query_int("SELECT count(*) FROM " + deletes) - before;
    EXPECT_TRUE(deleted == 0 || deleted == 20) << deleted;

    // a new connection writes at once
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    ASSERT_EQ(VX_stream_delete_row(s, table_.c_str(), 20), 0) << message(s);
    VX_stream_free(s);
    EXPECT_EQ(read(8602).count(20), 0u);
}

TEST_P(MvReadE2e, UpdatesInAStateCarryTheBinaryColumnsTheyLeave)
{
    const std::string t = table_ + "_bin";
    const std::string q = user_schema() + "." + t;
    VX_registration_delete(c_.c, t.c_str());
    svre2e::run_sql("DROP TABLE IF EXISTS " + q + " CASCADE; CREATE TABLE " + q +
                    " (objectid integer NOT NULL, val integer, data bytea); INSERT INTO " + q +
                    " SELECT g, g, decode(repeat('ab', 40000 + g), 'hex') FROM "
                    "generate_series(1, 4) g");
    VX_REGINFO r = nullptr;
    ASSERT_EQ(VX_reginfo_create(&r), 0);
    ASSERT_EQ(VX_reginfo_set_table_name(r, t.c_str()), 0);
    ASSERT_EQ(VX_reginfo_set_rowid_column(r, "objectid", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 1), 0);
    ASSERT_EQ(VX_registration_create(c_.c, r), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, t.c_str(), r), 0);
    const std::string adds = user_schema() + ".a" + std::to_string(r->registration_id);
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    const char* val[] = {"val"};
    const int32_t v = 70;
    ASSERT_EQ(VX_stream_update_table(s, t.c_str(), 1, val, "objectid <= 2"), 0) << message(s);
    ASSERT_EQ(VX_stream_set_integer(s, 1, &v), 0);
    ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    ASSERT_EQ(VX_stream_close(s, 0), 0);
    int32_t row_id = 0;
    ASSERT_EQ(VX_stream_update_row(s, t.c_str(), &row_id, 1, val), 0) << message(s);
    for (int32_t id : {2, 3}) { /* the state's own version, then a base row */
        row_id = id;
        ASSERT_EQ(VX_stream_set_integer(s, 1, &v), 0);
        ASSERT_EQ(VX_stream_execute(s), 0) << message(s);
    }
    VX_stream_free(s);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + adds + " a JOIN " + q + " b USING (objectid) "
                        "WHERE a.zyl_state_id = 8602 AND a.val = 70 AND a.data = b.data"),
              3)
        << "each new version carries its blob";
    ASSERT_EQ(VX_reginfo_set_multiversion(r, 0), 0);
    EXPECT_EQ(VX_registration_alter(c_.c, r), 0);
    VX_reginfo_free(r);
    VX_registration_delete(c_.c, t.c_str());
    svre2e::run_sql("DROP TABLE IF EXISTS " + q);
}

TEST_P(MvReadE2e, TheViewEditsTheCurrentVersionsState)
{
    const std::string view = table_ + "_v";
    EXPECT_EQ(VX_table_delete_mv_view(c_.c, table_.c_str()), VX_VIEW_NOT_FOUND);
    ASSERT_EQ(VX_table_create_mv_view(c_.c, table_.c_str(), view.c_str()), 0);
    EXPECT_EQ(VX_table_create_mv_view(c_.c, table_.c_str(), view.c_str()), VX_VIEW_EXISTS);
    const std::string road = GetParam();
    svre2e::run_sql("DELETE FROM " + svre2e::admin_table("cln_mvread", "versions") +
                    " WHERE name IN ('ED_" + road + "', 'OLD_" + road + "'); INSERT INTO " +
                    svre2e::admin_table("cln_mvread", "versions") +
                    " (name, owner, "
                    "version_id, status, state_id, creation_time) VALUES ('ED_" +
                    road + "', 'ZYLTEST', " + (road == "port" ? "8811" : "8812") +
                    ", 1, 8602, now()), ('OLD_" + road + "', 'ZYLTEST', " +
                    (road == "port" ? "8813" : "8814") + ", 1, 8601, now())");
    zyltest::PgConn pg(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(pg.get()), CONNECTION_OK);
    const auto sql = [&](const std::string& text, std::string* error = nullptr) {
        zyltest::PgResult r(PQexec(pg.get(), text.c_str()));
        const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK ||
                        PQresultStatus(r.get()) == PGRES_TUPLES_OK;
        if (error != nullptr)
            *error = ok ? "" : PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY);
        else
            EXPECT_TRUE(ok) << text << ": " << PQerrorMessage(pg.get());
        return ok && PQntuples(r.get()) > 0 ? std::string(PQgetvalue(r.get(), 0, 0)) : "";
    };
    const std::string v = user_schema() + "." + view;
    sql(cltest::mv_set_version_sql("cln_mvread", "ZYLTEST.ED_" + road));
    sql("INSERT INTO " + v + " (val, label) VALUES (601, 'a'), (602, 'b'), (603, 'c')");
    EXPECT_EQ(sql("SELECT count(DISTINCT objectid) FROM " + v + " WHERE val > 600"), "3")
        << "each inserted row has a row id of its own";
    sql("UPDATE " + v + " SET val = 77 WHERE objectid = 5");
    sql("UPDATE " + v + " SET val = 78 WHERE objectid = 5");
    sql("DELETE FROM " + v + " WHERE objectid = 6");
    const std::string n = std::to_string(id_);
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + n +
                        " WHERE objectid = 5"),
              1)
        << "the second edit in the state rewrote its own version";
    std::map<int32_t, int32_t> seen = read(8602);
    EXPECT_EQ(seen[5], 78);
    EXPECT_EQ(seen.count(6), 0u);
    EXPECT_EQ(seen.size(), 20u - 1u + 3u);
    EXPECT_EQ(sql("SELECT count(*) FROM " + v), "22") << "the view shows what the state shows";
    EXPECT_EQ(read(8601), base_rows()) << "the other version sees none of it";
    EXPECT_EQ(query_int("SELECT count(*) FROM " +
                        svre2e::admin_table("cln_mvread", "mvtables_modified") +
                        " WHERE "
                        "state_id = 8602 AND registration_id = " +
                        n),
              1);

    sql(cltest::mv_set_version_sql("cln_mvread", "ZYLTEST.OLD_" + road));
    EXPECT_EQ(sql("SELECT count(*) FROM " + v), "20");
    std::string error;
    sql("INSERT INTO " + v + " (val) VALUES (1)", &error);
    EXPECT_EQ(error, "State 8601 is closed.");
    sql("UPDATE " + v + " SET objectid = 99 WHERE objectid = 1", &error);
    EXPECT_EQ(error, "State 8601 is closed.");
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".a" + n +
                        " WHERE zyl_state_id = 8601"),
              0);

    // A new column: the view is made again and shows it.
    VX_COLUMN_DEF extra{};
    std::strcpy(extra.column_name, "extra");
    extra.zyl_type = VX_INTEGER_TYPE;
    extra.nulls_allowed = 1;
    ASSERT_EQ(VX_table_add_column(c_.c, table_.c_str(), &extra), 0);
    EXPECT_EQ(sql("SELECT count(extra) FROM " + v), "0");

    // A rename: the view is made again over the new name, its triggers writing on.
    const std::string renamed = table_ + "_r";
    ASSERT_EQ(VX_table_rename(c_.c, table_.c_str(), renamed.c_str()), 0);
    EXPECT_NE(query_text("SELECT definition FROM pg_views WHERE viewname = '" + view + "'")
                  .find(renamed),
              std::string::npos);
    sql(cltest::mv_set_version_sql("cln_mvread", "ZYLTEST.ED_" + road));
    sql("INSERT INTO " + v + " (val, label) VALUES (604, 'd')");
    EXPECT_EQ(sql("SELECT count(*) FROM " + v + " WHERE val = 604"), "1");
    ASSERT_EQ(VX_table_rename(c_.c, renamed.c_str(), table_.c_str()), 0);

    ASSERT_EQ(VX_table_delete_mv_view(c_.c, table_.c_str()), 0);
    EXPECT_EQ(query_int("SELECT count(*) FROM pg_views WHERE viewname = '" + view + "'"), 0);
}

TEST_P(MvReadE2e, TheMarkSurvivesARollbackOfTheFirstWrite)
{
    const std::string marks = "SELECT count(*) FROM " +
                              svre2e::admin_table("cln_mvread", "mvtables_modified") +
                              " WHERE "
                              "state_id = 8602 AND registration_id = " +
                              std::to_string(id_);
    svre2e::run_sql("DELETE FROM " + svre2e::admin_table("cln_mvread", "mvtables_modified") +
                    " WHERE registration_id = " + std::to_string(id_));
    VX_STREAM s = nullptr;
    ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
    ASSERT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    ASSERT_EQ(VX_stream_delete_row(s, table_.c_str(), 7), 0) << message(s);
    ASSERT_EQ(VX_connection_rollback_transaction(c_.c), 0);
    EXPECT_EQ(query_int(marks), 0);
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    ASSERT_EQ(VX_stream_delete_row(s, table_.c_str(), 7), 0) << message(s);
    ASSERT_EQ(VX_connection_commit_transaction(c_.c), 0);
    VX_stream_free(s);
    EXPECT_EQ(query_int(marks), 1);
    std::map<int32_t, int32_t> expected = base_rows();
    expected.erase(7);
    EXPECT_EQ(read(8602), expected);
}

TEST_P(MvReadE2e, TwoWritersOfOneRowInOneState)
{
    const auto svr_write_mark = [&] {
        svre2e::run_sql("INSERT INTO " + svre2e::admin_table("cln_mvread", "mvtables_modified") +
                        " VALUES (8602, " + std::to_string(id_) + ") ON CONFLICT DO NOTHING");
    };
    cltest::Connection other;
    ASSERT_EQ(roads_->open(GetParam(), &other.c), 0);
    const auto update = [&](VX_CONNECTION c, int32_t val) {
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c, &s), 0);
        EXPECT_EQ(VX_stream_set_state(s, 8602, -1, 0), 0);
        const char* columns[] = {"val"};
        int32_t rc = VX_stream_update_table(s, table_.c_str(), 1, columns, "objectid = 9");
        if (rc == 0) {
            EXPECT_EQ(VX_stream_set_integer(s, 1, &val), 0);
            rc = VX_stream_execute(s);
        }
        VX_stream_free(s);
        return rc;
    };
    // The state's mark is there already (a first mark of both would queue the second behind
    // the first before its read, and it would then update the first's version in place).
    svr_write_mark();
    ASSERT_EQ(VX_connection_start_transaction(c_.c), 0);
    ASSERT_EQ(update(c_.c, 901), 0);
    std::atomic<int32_t> second{1};
    std::thread writer([&] { second = update(other.c, 902); });
    // the second writer waits on the first one's adds row
    bool waiting = false;
    for (int i = 0; i < 400 && !waiting && second == 1; ++i) {
        waiting =
            query_int("SELECT count(*) FROM pg_locks WHERE pid IN (SELECT pid FROM "
                      "pg_stat_activity WHERE datname = current_database()) AND NOT granted") > 0;
        if (!waiting)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(waiting);
    ASSERT_EQ(VX_connection_commit_transaction(c_.c), 0);
    writer.join();
    EXPECT_EQ(second.load(), VX_DBMS_ERROR) << "the key of the adds table";
    const std::string n = std::to_string(id_);
    EXPECT_EQ(query_text("SELECT string_agg(val::text, ',') FROM " + user_schema() + ".a" + n +
                         " WHERE objectid = 9"),
              "901");
    EXPECT_EQ(query_int("SELECT count(*) FROM " + user_schema() + ".d" + n +
                        " WHERE zyl_deletes_row_id = 9"),
              1)
        << "nothing of the second writer remains";
    // a retry updates the first one's version in place
    EXPECT_EQ(update(other.c, 903), 0);
    EXPECT_EQ(read(8602)[9], 903);
}

INSTANTIATE_TEST_SUITE_P(Roads, MvReadE2e,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            {"port", "direct"})),
                         cltest::road_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MvReadE2e);

}  // namespace
