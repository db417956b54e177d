/*
 * tests/db/sqlserver/dbwrite_state_pg_test.cpp
 *    Versioned writes and the single-row operations of a multiversioned layer's table, on an
 *    instance in the schema mvs_adm: rows 1..200 (val = objectid, a blob each, rows 1..10 with
 *    features 1..10), edited in state 5 whose lineage is 0, 3, 5. Before each test state 3
 *    updated row 2 (its version keeps feature 2) and deleted row 6; state 5 updated row 4 and
 *    row 9 (the latter with a feature 109 of its own).
 *
 *    updates:     a table of cases by where clause and by row id: a base row copied with its
 *                 deletes row (id, 0, 5), an ancestor's version copied with (id, 3, 5), the
 *                 state's own rewritten in place with no deletes row, every copy keeping its
 *                 blob; a where clause that selects nothing -1005, a row the state does not
 *                 show by row id 0 with nothing written
 *    shapes:      a NULL shape for a version of the state whose feature no other version holds
 *                 deletes the feature; for one that shares its feature with the base row
 *                 keeps it
 *    ordered:     ids 12, 4, 9 visited as 4, 9, 12; another row -301; after the last 0 and
 *                 nothing changed; 151 ids read as one list, every one updated
 *    deletes:     120 ids in one call, all of them; a where clause that matches nothing -1002;
 *                 the state's own versions leave the adds table, a feature only with its last
 *                 holder
 *    row state:   the state (and feature) of the version a lineage sees, -22 for a row deleted
 *                 in the lineage; a deletes row written; an adds row deleted, its feature kept
 *                 while the base row holds it, deleted when nothing does, untouched for -1
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbmvtable_rows.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbwrite_state.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "mvs_adm";
constexpr int32_t kReg = 8301, kLayer = 8351;
const char* const kDrop = "DROP TABLE IF EXISTS zyltest.mvs_rows, zyltest.f8351, zyltest.s8351, "
                          "zyltest.a8301, zyltest.d8301, zyltest.e8301 CASCADE;";

/* Feature fid (a point at (fid, fid)) with its spatial-index row, as SQL. */
std::string feature(int32_t fid)
{
    const std::string f = std::to_string(fid);
    return "INSERT INTO zyltest.f8351 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, "
           "len) VALUES (" + f + ", 1, 1, " + f + ", " + f + ", " + f + ", " + f + ", 0, 0);"
           "INSERT INTO zyltest.s8351 VALUES (" + f + ", 0, 0, " + f + ", " + f + ", " + f +
           ", " + f + ");";
}

REGISTRATION registration()
{
    REGISTRATION r{};
    r.registration_id = kReg;
    std::snprintf(r.database_name, sizeof r.database_name, "%s",
                  zyltest::pg_settings().database.c_str());
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "MVS_ROWS");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "DEFAULTS");
    r.object_flags = 0x2 | 0x4 | 0x8;
    r.minimum_id = 1;
    return r;
}

class WriteStatePg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                          "CREATE TABLE zyltest.mvs_rows (objectid integer NOT NULL, val "
                          "integer, data bytea, shape integer);"
                          "INSERT INTO mvs_adm.zyl_table_registry (registration_id, "
                          "database_name, table_name, owner, rowid_column, object_flags, "
                          "registration_date) VALUES (8301, current_database(), 'MVS_ROWS', "
                          "'ZYLTEST', 'OBJECTID', 14, 0);"
                          "CREATE TABLE IF NOT EXISTS mvs_adm.zyl_dbtune (keyword varchar(32), "
                          "parameter_name varchar(32), config_string varchar(2048));"
                          "INSERT INTO mvs_adm.zyl_dbtune VALUES ('DEFAULTS', 'A_INDEX_STATEID', "
                          "'WITH (fillfactor = 90)')");
        auto ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayer, "MVS_ROWS", 100.0, 0.0, 10.0), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        const REGISTRATION r = registration();
        ASSERT_EQ(DB_registered_table_multiversion(ctx.get(), &r, 1), 0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        pg_ = dbinit_test::connect();
        std::string sql = "TRUNCATE zyltest.mvs_rows, zyltest.a8301, zyltest.d8301, "
                          "zyltest.f8351, zyltest.s8351;"
                          "INSERT INTO zyltest.mvs_rows SELECT g, g, decode(lpad(to_hex(g), 4, "
                          "'0'), 'hex'), CASE WHEN g <= 10 THEN g END FROM generate_series(1, "
                          "200) g;"
                          /* state 3 updated row 2 (keeping its feature) and deleted row 6 */
                          "INSERT INTO zyltest.a8301 SELECT objectid, 20, data, shape, 3 FROM "
                          "zyltest.mvs_rows WHERE objectid = 2;"
                          "INSERT INTO zyltest.d8301 VALUES (0, 2, 3), (0, 6, 3);"
                          /* state 5 updated row 4, and row 9 with a feature of its own */
                          "INSERT INTO zyltest.a8301 SELECT objectid, 40, data, shape, 5 FROM "
                          "zyltest.mvs_rows WHERE objectid = 4;"
                          "INSERT INTO zyltest.a8301 SELECT objectid, 90, data, 109, 5 FROM "
                          "zyltest.mvs_rows WHERE objectid = 9;"
                          "INSERT INTO zyltest.d8301 VALUES (0, 4, 5), (0, 9, 5);";
        for (int32_t fid = 1; fid <= 10; ++fid)
            sql += feature(fid);
        sql += feature(109);
        exec(pg_.get(), sql);
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.attribute_bytes = 1000000;
        ASSERT_EQ(DB_stream_init(&stream_, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
        entry_.registration_id = kReg;
        std::snprintf(entry_.table_name, sizeof entry_.table_name, "ZYLTEST.MVS_ROWS");
        std::snprintf(entry_.rowid_column, sizeof entry_.rowid_column, "OBJECTID");
        std::snprintf(entry_.alias, sizeof entry_.alias, "V__%d", kReg);
        entry_.num_columns = 4;
        entry_.columns = columns_;
        filter_.kind = 2;
        filter_.state_id = 5;
        filter_.lineage = lineage_;
        filter_.entries = &entry_;
        filter_.num_entries = 1;
    }
    void TearDown() override
    {
        if (stream_ != nullptr) {
            db_rollback(ctx_.get());
            DB_stream_free(stream_);
            std::free(stream_);
        }
    }

    /* The update of val (or of the shape, set NULL) by where clause, or by row id when where
     * is null: its code. */
    int update(const char* where, int32_t row_id, int32_t val, bool null_shape = false)
    {
        char c[] = "VAL", s[] = "SHAPE";
        char* names[] = {null_shape ? s : c};
        const VX_COLUMN_DEF set[] = {null_shape ? VX_COLUMN_DEF{"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0}
                                                : VX_COLUMN_DEF{"VAL", VX_INTEGER_TYPE, 10, 0, 1, 0},
                                     {"OBJECTID", VX_INTEGER_TYPE, 10, 0, 0, 0}};
        int rc = DB_stream_init_update_table(stream_, "MVS_ROWS", 1, names,
                                             strdup(where != nullptr ? where : ""));
        if (rc == 0)
            rc = DB_stream_init_update_buffer(stream_, where != nullptr ? 1 : 2, set);
        if (rc == 0 && where == nullptr)
            rc = DB_stream_init_update_row_state(stream_, nullptr, 0);
        if (rc != 0)
            return rc;
        const REGISTRATION reg = registration();
        int16_t ind[2] = {static_cast<int16_t>(null_shape ? 1 : 2), 2};
        void* values[2] = {null_shape ? nullptr : &val, &row_id};
        return where != nullptr
                   ? DB_stream_execute_update_state(stream_, &reg, &filter_, ind, values, 0)
                   : DB_stream_execute_update_row_state(stream_, &reg, &filter_, ind, values, 0);
    }

    /* The first value of sql read in the writer's own transaction ("" for none or NULL). */
    std::string in_txn(const std::string& sql)
    {
        PgResult res;
        EXPECT_EQ(db_query_params(ctx_.get(), sql, &res), 0) << sql;
        return res != nullptr && PQntuples(res.get()) > 0 && !PQgetisnull(res.get(), 0, 0)
                   ? PQgetvalue(res.get(), 0, 0)
                   : "";
    }
    int count_in_txn(const std::string& sql) { return std::atoi(in_txn(sql).c_str()); }

    /* "id:state:val:blob-kept" of every adds row, and "state/id/deleted_at" of every deletes
     * row. */
    std::string versions()
    {
        return in_txn(
                     "SELECT coalesce((SELECT string_agg(a.objectid || ':' || a.zyl_state_id || "
                     "':' || a.val || ':' || (a.data = b.data)::text, ' ' ORDER BY a.objectid, "
                     "a.zyl_state_id) FROM zyltest.a8301 a JOIN zyltest.mvs_rows b USING "
                     "(objectid)), '') || ' | ' || coalesce((SELECT string_agg(zyl_state_id || '/' "
                     "|| zyl_deletes_row_id || '/' || deleted_at, ' ' ORDER BY "
                     "zyl_deletes_row_id, zyl_state_id) FROM zyltest.d8301), '')");
    }
    std::string features()
    {
        return in_txn("SELECT (SELECT string_agg(fid::text, ',' ORDER BY fid) FROM "
                                "zyltest.f8351) || ' ' || (SELECT string_agg(sp_fid::text, ',' "
                                "ORDER BY sp_fid) FROM zyltest.s8351)");
    }

    static constexpr const char* kBefore = "2:3:20:true 4:5:40:true 9:5:90:true | 0/2/3 0/4/5 "
                                           "0/6/3 0/9/5";

    dbinit_test::PgConn pg_;
    dbtest::Context ctx_;
    DB_STREAM* stream_ = nullptr;
    char c1_[9] = "OBJECTID", c2_[4] = "VAL", c3_[5] = "DATA", c4_[6] = "SHAPE";
    char* columns_[4] = {c1_, c2_, c3_, c4_};
    char lineage_[8] = "0,3,5";
    STATE_FILTER_ENTRY entry_{};
    STATE_FILTER filter_{};
};

TEST_F(WriteStatePg, UpdatesCopyOtherStatesVersionsAndRewriteTheStatesOwn)
{
    const struct {
        const char* what;
        const char* where; /* null: by row id */
        int32_t row;
        int code;
        const char* after;
    } cases[] = {
        {"a base row by where clause", "objectid = 7", 0, 0,
         "2:3:20:true 4:5:40:true 7:5:-1:true 9:5:90:true | 0/2/3 0/4/5 0/6/3 0/7/5 0/9/5"},
        {"a base row by row id", nullptr, 7, 0,
         "2:3:20:true 4:5:40:true 7:5:-1:true 9:5:90:true | 0/2/3 0/4/5 0/6/3 0/7/5 0/9/5"},
        {"the ancestor's version", "objectid = 2", 0, 0,
         "2:3:20:true 2:5:-1:true 4:5:40:true 9:5:90:true | 0/2/3 3/2/5 0/4/5 0/6/3 0/9/5"},
        {"the ancestor's version by row id", nullptr, 2, 0,
         "2:3:20:true 2:5:-1:true 4:5:40:true 9:5:90:true | 0/2/3 3/2/5 0/4/5 0/6/3 0/9/5"},
        {"the state's own version", "objectid = 4", 0, 0,
         "2:3:20:true 4:5:-1:true 9:5:90:true | 0/2/3 0/4/5 0/6/3 0/9/5"},
        {"the state's own by row id", nullptr, 4, 0,
         "2:3:20:true 4:5:-1:true 9:5:90:true | 0/2/3 0/4/5 0/6/3 0/9/5"},
        {"a row deleted in the lineage", "objectid = 6", 0, VX_NO_ROWS_UPDATED, kBefore},
        {"nothing selected", "val > 100000", 0, VX_NO_ROWS_UPDATED, kBefore},
        {"a row the state does not show, by row id", nullptr, 6, 0, kBefore},
        {"a row that does not exist, by row id", nullptr, 999, 0, kBefore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(versions(), kBefore);
        EXPECT_EQ(update(c.where, c.row, -1), c.code) << DB_stream_get_xerr(stream_).err_msg1;
        EXPECT_EQ(versions(), c.after) << "read in the writer's transaction";
        ASSERT_EQ(db_rollback(ctx_.get()), 0);
        DB_stream_close(stream_, 0, 0);
    }
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM zyltest.mvs_rows WHERE val <> objectid"),
              0)
        << "the business table is never written";
}

TEST_F(WriteStatePg, ANullShapeDeletesAFeatureOnlyWhenNoOtherVersionHoldsIt)
{
    const std::string all = features();
    /* row 4's version of state 5 shares feature 4 with the base row */
    ASSERT_EQ(update("objectid = 4", 0, 0, true), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(features(), all) << "the base row holds feature 4";
    DB_stream_close(stream_, 0, 0);
    /* row 9's version holds feature 109 alone */
    ASSERT_EQ(update("objectid = 9", 0, 0, true), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(features(), "1,2,3,4,5,6,7,8,9,10 1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(in_txn("SELECT string_agg(objectid || ':' || coalesce(shape, 0), ',' "
                               "ORDER BY objectid) FROM zyltest.a8301 WHERE zyl_state_id = 5"),
              "4:0,9:0");
    DB_stream_close(stream_, 0, 0);
    /* a base row's NULL shape in the state: a copy without a feature, the base row's kept */
    ASSERT_EQ(update("objectid = 3", 0, 0, true), 0) << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(in_txn("SELECT coalesce(shape, 0) FROM zyltest.a8301 WHERE objectid = 3"),
              "0");
    EXPECT_EQ(in_txn("SELECT count(*) FROM zyltest.f8351 WHERE fid = 3"), "1");
}

TEST_F(WriteStatePg, OrderedUpdatesVisitTheirRowsInRowIdOrderAndTakeAnyNumberOfIds)
{
    char c[] = "VAL";
    char* names[] = {c};
    const VX_COLUMN_DEF set[] = {{"VAL", VX_INTEGER_TYPE, 10, 0, 1, 0},
                                 {"OBJECTID", VX_INTEGER_TYPE, 10, 0, 0, 0}};
    const REGISTRATION reg = registration();
    const auto start = [&](const std::vector<int32_t>& ids) {
        DB_stream_close(stream_, 0, 0);
        ASSERT_EQ(DB_stream_init_update_table(stream_, "MVS_ROWS", 1, names, strdup("")), 0);
        ASSERT_EQ(DB_stream_init_update_buffer(stream_, 2, set), 0);
        ASSERT_EQ(DB_stream_init_update_row_state(stream_, ids.data(),
                                                  static_cast<int32_t>(ids.size())),
                  0);
    };
    const auto row = [&](int32_t id, int32_t val) {
        int16_t ind[2] = {2, 2};
        void* values[2] = {&val, &id};
        return DB_stream_execute_update_row_state(stream_, &reg, &filter_, ind, values, 0);
    };
    start({12, 4, 9});
    EXPECT_EQ(row(9, -1), VX_UNEXPECTED_ROW) << "row 4 comes first";
    EXPECT_EQ(row(4, -1), 0);
    EXPECT_EQ(row(9, -1), 0);
    EXPECT_EQ(row(13, -1), VX_UNEXPECTED_ROW);
    EXPECT_EQ(row(12, -1), 0);
    EXPECT_EQ(row(12, -5), 0) << "past the last row: nothing";
    EXPECT_EQ(in_txn("SELECT string_agg(objectid || ':' || val, ',' ORDER BY objectid) "
                               "FROM zyltest.a8301 WHERE zyl_state_id = 5"),
              "4:-1,9:-1,12:-1");

    /* 151 ids (row 6 among them, which the state does not show): one list, every row */
    std::vector<int32_t> ids;
    for (int32_t id = 151; id >= 1; --id)
        ids.push_back(id);
    start(ids);
    for (int32_t id = 1; id <= 151; ++id)
        if (id != 6) {
            ASSERT_EQ(row(id, -2), 0) << id << ": " << DB_stream_get_xerr(stream_).err_msg1;
        }
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM zyltest.a8301 WHERE zyl_state_id = 5 "
                                   "AND val = -2"),
              150);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM zyltest.d8301 WHERE deleted_at = 5"),
              150);
}

TEST_F(WriteStatePg, DeletesTakeTheirRowsWholeAndKeepSharedFeatures)
{
    const REGISTRATION reg = registration();
    /* 120 ids, rows 1..120: row 6 the state does not show, rows 4 and 9 are its own */
    std::vector<int32_t> ids;
    for (int32_t id = 1; id <= 120; ++id)
        ids.push_back(id);
    ASSERT_EQ(DB_stream_delete_state_by_ids(stream_, &reg, ids.data(), 120, &filter_), 0)
        << DB_stream_get_xerr(stream_).err_msg1;
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM zyltest.d8301 WHERE deleted_at = 5"),
              116 + 1 + 2)
        << "116 base rows and state 3's row 2 deleted at 5, beside the two deletes rows of "
           "state 5's own versions";
    EXPECT_EQ(in_txn("SELECT count(*) FROM zyltest.a8301 WHERE zyl_state_id = 5"), "0")
        << "the state's own versions leave the adds table";
    EXPECT_EQ(features(), "1,2,3,4,5,6,7,8,9,10 1,2,3,4,5,6,7,8,9,10")
        << "feature 109 went with its only holder; the base rows keep theirs";
    EXPECT_EQ(DB_stream_delete_state_where(stream_, &reg, "objectid <= 120", &filter_),
              VX_NO_ROWS_DELETED);
    EXPECT_EQ(DB_stream_delete_state_where(stream_, &reg, "where objectid = 121", &filter_), 0);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM zyltest.mvs_rows"), 200)
        << "the business table is never written";
}

TEST_F(WriteStatePg, RowStatesDeletesRowsAndAddsRowDeletes)
{
    const REGISTRATION reg = registration();
    const struct {
        int32_t row;
        const char* lineage;
        int code;
        int32_t state, fid;
    } states[] = {
        {1, "0,3,5", 0, 0, 1},     {2, "0,3,5", 0, 3, 2},
        {4, "0,3,5", 0, 5, 4},     {9, "0,3,5", 0, 5, 109},
        {6, "0,3,5", VX_ROW_NOT_FOUND, 0, 0}, {6, "0", 0, 0, 6},
        {2, "0", 0, 0, 2},         {50, "0,3,5", 0, 0, -1},
        {999, "0,3,5", VX_ROW_NOT_FOUND, 0, 0},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(std::to_string(c.row) + " in " + c.lineage);
        int32_t state = -7, fid = -7;
        EXPECT_EQ(DB_registered_table_get_row_state(ctx_.get(), &reg, nullptr, c.lineage, c.row,
                                                    &state, &fid),
                  c.code);
        if (c.code == 0) {
            EXPECT_EQ(state, c.state);
            EXPECT_EQ(fid, c.fid);
        }
    }
    /* a deletes row hides the row from the lineage; a second one of the same key fails */
    ASSERT_EQ(DB_registered_table_insert_delete_row(ctx_.get(), &reg, 7, 0, 5), 0);
    int32_t state = 0, fid = 0;
    EXPECT_EQ(DB_registered_table_get_row_state(ctx_.get(), &reg, nullptr, "0,3,5", 7, &state,
                                                &fid),
              VX_ROW_NOT_FOUND);
    EXPECT_NE(DB_registered_table_insert_delete_row(ctx_.get(), &reg, 7, 0, 5), 0);
    db_rollback(ctx_.get());

    /* adds-row deletes: a feature the base row shares stays, one no row holds goes, -1
     * touches no feature */
    const std::string all = features();
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx_.get(), &reg, kLayer, 4, 5, 4), 0);
    EXPECT_EQ(features(), all);
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx_.get(), &reg, kLayer, 9, 5, 109), 0);
    EXPECT_EQ(features(), "1,2,3,4,5,6,7,8,9,10 1,2,3,4,5,6,7,8,9,10");
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx_.get(), &reg, kLayer, 2, 3, -1), 0);
    EXPECT_EQ(features(), "1,2,3,4,5,6,7,8,9,10 1,2,3,4,5,6,7,8,9,10");
    EXPECT_EQ(in_txn("SELECT count(*) FROM zyltest.a8301"), "0");
    ASSERT_EQ(db_commit(ctx_.get()), 0);
}

}  // namespace
