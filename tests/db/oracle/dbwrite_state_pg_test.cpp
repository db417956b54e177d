/*
 * tests/db/oracle/dbwrite_state_pg_test.cpp
 *    Versioned writes and single-row edits of the second library on a multiversioned layer's
 *    table (id, shape, val, data), versioned by the library itself, on an installed instance:
 *    rows 1..300 (val = id * 10, a blob each, rows 1..10 with features 1..10), edited in
 *    state 5 whose lineage is 5, 3, 0. Before each test state 3 updated row 2 (its version
 *    keeps feature 2) and deleted row 6; state 5 updated row 4 and row 9 (the latter with a
 *    feature 109 of its own). After the writes every state's view equals the reference model.
 *
 *    updates:   a table of cases by where clause and by row id: a base row copied with its
 *               deletes row (id, 0, 5), an ancestor's version copied with (id, 3, 5), the
 *               state's own rewritten in place, every copy keeping its blob; a where clause
 *               that selects nothing -1005; a row the state does not show by row id 0 with
 *               nothing written
 *    shapes:    a new shape: the state's own version with a feature alone rewrites it in
 *               place, a version sharing its feature with the base row, a base row and an
 *               ancestor's version get new ones, the old ones kept; the edit envelope widens
 *               on each write; a NULL
 *               shape deletes a feature only with its last holder
 *    ordered:   ids 12, 4, 9 visited as 4, 9, 12; another row -301; after the last 0 and
 *               nothing changed; 160 ids read as one list, every one updated
 *    deletes:   251 older rows by ids in one call; a where clause that matches nothing -1002;
 *               the state's own versions leave the adds table, a feature only with its last
 *               holder
 *    row locks: a selection in the state locks the rows the state shows (its own versions, not
 *               the base rows they replace or the rows it deleted); without a state the
 *               business rows
 *    row edits: the state (and feature) of the version a lineage sees, -22 for a row deleted
 *               in it; a deletes row written; an adds row deleted, its feature kept while the
 *               base row holds it, deleted when nothing does, untouched for -1
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dbmvtable_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbmvtable_rows.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbwrite_state.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_feature_fixture.h"
#include "tests/support/mv_model.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kLayer = 41, kReg = 42, kRows = 300;
const char* const kLineage = "5,3,0";
const mvmodel::Tree kTree = {{3, 0}, {5, 3}};

class OraWriteState : public oratest::FeatureLayerTest {
  protected:
    OraWriteState() : FeatureLayerTest("mvwst") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(FeatureLayerTest::SetUp());
        next_fid_ = 1000; /* new features above the fixture's */
        ASSERT_NO_FATAL_FAILURE(binary_layer(kLayer, "mvw"));
        q("ALTER TABLE " + t("mvw") + " ADD COLUMN val integer, ADD COLUMN data bytea");
        reg_ = user_registration(kReg, "MVW", DB_REG_USER_ROWID | DB_REG_LAYER, "ID");
        ASSERT_EQ(DB_registered_table_multiversion(ctx(), &reg_, 1), 0) << ctx()->error.err_msg1;
        reg_.object_flags |= DB_REG_MULTIVERSION;
        std::string sql = "INSERT INTO " + t("mvw") + " (id, shape, val, data) SELECT g, CASE "
                          "WHEN g <= 10 THEN g END, g * 10, decode(lpad(to_hex(g), 4, '0'), "
                          "'hex') FROM generate_series(1, " + std::to_string(kRows) + ") g;" +
                          /* state 3 updated row 2 (keeping its feature) and deleted row 6 */
                          "INSERT INTO " + t("a42") + " (id, shape, val, data, zyl_state_id) "
                          "SELECT id, shape, 20, data, 3 FROM " + t("mvw") + " WHERE id = 2;"
                          "INSERT INTO " + t("d42") + " VALUES (0, 2, 3), (0, 6, 3);"
                          /* state 5 updated row 4, and row 9 with a feature of its own */
                          "INSERT INTO " + t("a42") + " (id, shape, val, data, zyl_state_id) "
                          "SELECT id, shape, 40, data, 5 FROM " + t("mvw") + " WHERE id = 4;"
                          "INSERT INTO " + t("a42") + " (id, shape, val, data, zyl_state_id) "
                          "SELECT id, 109, 90, data, 5 FROM " + t("mvw") + " WHERE id = 9;"
                          "INSERT INTO " + t("d42") + " VALUES (0, 4, 5), (0, 9, 5);";
        for (int32_t fid : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 109})
            sql += feature(fid);
        q(sql);
        model_[0] = mvmodel::base_rows(kRows);
        model_[3] = model_[0];
        model_[3][2] = {20, 3};
        model_[3].erase(6);
        model_[5] = model_[3];
        model_[5][4] = {40, 5};
        model_[5][9] = {90, 5};
        ASSERT_EQ(open_stream("mvw", &stream_), 0);
        std::snprintf(entry_.table_name, sizeof entry_.table_name, "%s.MVW",
                      oratest::upper(user_).c_str());
        entry_.registration_id = kReg;
        std::snprintf(entry_.rowid_column, sizeof entry_.rowid_column, "ID");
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
        if (ctx() != nullptr)
            db_rollback(ctx());
        stream_.reset();
        FeatureLayerTest::TearDown();
    }

    std::string t(const std::string& name) { return user_ + "." + name; }

    /* A feature row (a point at (fid, fid)) with its grid row, as SQL. */
    std::string feature(int32_t fid)
    {
        const std::string f = std::to_string(fid);
        return "INSERT INTO " + t("f41") + " (fid, numofpts, entity, eminx, eminy, emaxx, "
               "emaxy, area, len) VALUES (" + f + ", 1, 1, " + f + ", " + f + ", " + f + ", " +
               f + ", 0, 0); INSERT INTO " + t("s41") + " (sp_fid, gx, gy, eminx, eminy, emaxx, "
               "emaxy) VALUES (" + f + ", 0, 0, " + f + ", " + f + ", " + f + ", " + f + ");";
    }

    /* The update of val (or of the shape, set NULL) by where clause, or by row id when where
     * is null: its code. */
    int update(const char* where, int32_t row_id, int32_t val, bool null_shape = false)
    {
        char c[] = "VAL", s[] = "SHAPE";
        char* names[] = {null_shape ? s : c};
        const VX_COLUMN_DEF shape{"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0};
        const VX_COLUMN_DEF value{"VAL", VX_INTEGER_TYPE, 10, 0, 1, 0};
        const VX_COLUMN_DEF set[] = {null_shape ? shape : value, {"ID", VX_INTEGER_TYPE, 10, 0, 0, 0}};
        int rc = DB_stream_init_update_table(stream_.get(), "MVW", 1, names,
                                             strdup(where != nullptr ? where : ""));
        if (rc == 0)
            rc = DB_stream_init_update_buffer(stream_.get(), where != nullptr ? 1 : 2, set);
        if (rc == 0 && where == nullptr)
            rc = DB_stream_init_update_row_state(stream_.get(), nullptr, 0);
        if (rc != 0)
            return rc;
        int16_t ind[2] = {static_cast<int16_t>(null_shape ? 1 : 2), 2};
        void* values[2] = {null_shape ? nullptr : &val, &row_id};
        return where != nullptr ? DB_stream_execute_update_state(stream_.get(), &reg_, &filter_,
                                                                 ind, values, 0)
                                : DB_stream_execute_update_row_state(stream_.get(), &reg_,
                                                                     &filter_, ind, values, 0);
    }

    /* The first value of sql read in the writer's own transaction ("" for none or NULL). */
    std::string in_txn(const std::string& sql)
    {
        PgResult res;
        EXPECT_EQ(db_state_run(ctx(), nullptr, sql, &res), 0) << sql << ctx()->error.err_msg1;
        return res != nullptr && PQntuples(res.get()) > 0 && !PQgetisnull(res.get(), 0, 0)
                   ? PQgetvalue(res.get(), 0, 0)
                   : "";
    }
    int count_in_txn(const std::string& sql) { return std::atoi(in_txn(sql).c_str()); }

    /* "id:state:val:blob-kept" of every adds row and "state/id/deleted_at" of every deletes
     * row, of the rows given (ids below 20). */
    std::string versions()
    {
        return in_txn("SELECT coalesce((SELECT string_agg(id || ':' || zyl_state_id || ':' || "
                      "val || ':' || (data = decode(lpad(to_hex(id), 4, '0'), 'hex')), ' ' "
                      "ORDER BY id, zyl_state_id) FROM " + t("a42") + " WHERE id < 20), '') || "
                      "' | ' || coalesce((SELECT string_agg(zyl_state_id || '/' || "
                      "zyl_deletes_row_id || '/' || deleted_at, ' ' ORDER BY zyl_deletes_row_id, "
                      "zyl_state_id) FROM " + t("d42") + " WHERE zyl_deletes_row_id < 20), '')");
    }

    /* Each state's view, read by the visibility rule in the writer's transaction, equals the
     * model. */
    void expect_views_as_model()
    {
        for (const auto& [state, rows] : model_) {
            std::string lineage;
            for (int32_t s : mvmodel::lineage(kTree, state))
                lineage += (lineage.empty() ? "" : ",") + std::to_string(s);
            const std::string sql =
                "SELECT coalesce(string_agg(id || '=' || val, ' ' ORDER BY id), '') FROM (SELECT "
                "b.id, b.val FROM " + t("mvw") + " b WHERE NOT EXISTS (SELECT 1 FROM " +
                t("d42") + " d WHERE d.zyl_deletes_row_id = b.id AND d.deleted_at IN (" +
                lineage + ")) UNION ALL SELECT a.id, a.val FROM " + t("a42") +
                " a WHERE a.zyl_state_id IN (" + lineage + ") AND NOT EXISTS (SELECT 1 FROM " +
                t("d42") + " d WHERE d.zyl_deletes_row_id = a.id AND d.zyl_state_id = "
                "a.zyl_state_id AND d.deleted_at IN (" + lineage + "))) v";
            std::string expected;
            for (const auto& [id, v] : rows)
                expected += (expected.empty() ? "" : " ") + std::to_string(id) + "=" +
                            std::to_string(v.value);
            EXPECT_EQ(in_txn(sql), expected) << "state " << state;
        }
    }

    /* The model's state 5 after an update of row id to val. */
    void model_update(int32_t id, int32_t val) { model_[5][id] = {val, 5}; }

    REGISTRATION reg_{};
    zyltest::Stream stream_;
    char lineage_[16] = "5,3,0";
    char c0_[8] = "ID", c1_[8] = "SHAPE", c2_[8] = "VAL", c3_[8] = "DATA";
    char* columns_[4] = {c0_, c1_, c2_, c3_};
    STATE_FILTER_ENTRY entry_{};
    STATE_FILTER filter_{};
    std::map<int32_t, mvmodel::Rows> model_;
};

TEST_F(OraWriteState, UpdatesCopyOlderVersionsAndRewriteTheStatesOwnInPlace)
{
    struct Case {
        const char* name;
        const char* where; /* null: by row id */
        int32_t row;
        const char* written; /* the versions of the row after the update */
    };
    const Case cases[] = {
        {"a base row by where clause", "val = 30", 3, "3:5:77:true | 0/3/5"},
        {"a base row by row id", nullptr, 3, "3:5:77:true | 0/3/5"},
        {"an ancestor's version", "id = 2", 2, "2:3:20:true 2:5:77:true | 0/2/3 3/2/5"},
        {"an ancestor's version by row id", nullptr, 2, "2:3:20:true 2:5:77:true | 0/2/3 3/2/5"},
        {"the state's own in place", "val = 40", 4, "4:5:77:true | 0/4/5"},
        {"the state's own by row id", nullptr, 4, "4:5:77:true | 0/4/5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(update(c.where, c.row, 77), 0) << stream_->error.err_msg1;
        const std::string all = versions();
        const std::string id = std::to_string(c.row);
        EXPECT_EQ(in_txn("SELECT coalesce((SELECT string_agg(id || ':' || zyl_state_id || ':' "
                         "|| val || ':' || (data = decode(lpad(to_hex(id), 4, '0'), 'hex')), ' ' "
                         "ORDER BY zyl_state_id) FROM " + t("a42") + " WHERE id = " + id +
                         "), '') || ' | ' || coalesce((SELECT string_agg(zyl_state_id || '/' || "
                         "zyl_deletes_row_id || '/' || deleted_at, ' ' ORDER BY zyl_state_id) "
                         "FROM " + t("d42") + " WHERE zyl_deletes_row_id = " + id + "), '')"),
                  c.written)
            << all;
        model_update(c.row, 77);
        expect_views_as_model();
        db_rollback(ctx());
        model_[5] = model_[3];
        model_[5][4] = {40, 5};
        model_[5][9] = {90, 5};
    }
}

/* The rows of one update by row id share one statement: each must still write its own row,
 * in the state its filter names when it is written. */
TEST_F(OraWriteState, RowsByIdOfOneUpdateEachWriteTheirRowInTheirFiltersState)
{
    char c[] = "VAL";
    char* names[] = {c};
    const VX_COLUMN_DEF set[] = {{"VAL", VX_INTEGER_TYPE, 10, 0, 1, 0},
                                 {"ID", VX_INTEGER_TYPE, 10, 0, 0, 0}};
    ASSERT_EQ(DB_stream_init_update_table(stream_.get(), "MVW", 1, names, strdup("")), 0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_.get(), 2, set), 0);
    ASSERT_EQ(DB_stream_init_update_row_state(stream_.get(), nullptr, 0), 0);
    auto row = [&](int32_t id, int32_t val) {
        int16_t ind[2] = {2, 2};
        void* values[2] = {&val, &id};
        return DB_stream_execute_update_row_state(stream_.get(), &reg_, &filter_, ind, values, 0);
    };
    for (const int32_t id : {3, 2, 4}) { /* a base row, an ancestor's version, the state's own */
        ASSERT_EQ(row(id, 70 + id), 0) << stream_->error.err_msg1;
        model_update(id, 70 + id);
    }
    expect_views_as_model();
    EXPECT_EQ(versions(), "2:3:20:true 2:5:72:true 3:5:73:true 4:5:74:true 9:5:90:true | "
                          "0/2/3 3/2/5 0/3/5 0/4/5 0/6/3 0/9/5");
    filter_.state_id = 3; /* the same stream, now in the parent state */
    std::snprintf(lineage_, sizeof lineage_, "3,0");
    ASSERT_EQ(row(2, 55), 0) << stream_->error.err_msg1;
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("a42") +
                           " WHERE id = 2 AND ((zyl_state_id = 3 AND val = 55) OR "
                           "(zyl_state_id = 5 AND val = 72))"),
              2);
}

TEST_F(OraWriteState, EdgeResultsWriteNothing)
{
    const std::string before = versions();
    EXPECT_EQ(update("val = -1", 0, 5), VX_NO_ROWS_UPDATED);
    EXPECT_EQ(update(nullptr, 6, 5), 0) << "row 6 is deleted in state 3";
    EXPECT_EQ(update(nullptr, 9999, 5), 0) << "no such row";
    EXPECT_EQ(versions(), before);
    EXPECT_EQ(DB_stream_delete_state_where(stream_.get(), &reg_, "where val = -1", &filter_),
              VX_NO_ROWS_DELETED);
    EXPECT_EQ(versions(), before);
    STATE_FILTER plain = filter_;
    plain.kind = 0;
    EXPECT_EQ(update("val = 30", 0, 5), 0);
    db_rollback(ctx());
    int32_t v = 1, id = 3;
    int16_t ind[2] = {2, 2};
    void* values[2] = {&v, &id};
    EXPECT_EQ(DB_stream_execute_update_state(stream_.get(), &reg_, &plain, ind, values, 0),
              VX_STATE_REQUIRED);
    expect_views_as_model();
}

TEST_F(OraWriteState, OrderedUpdatesVisitTheStatesRowsInRowIdOrder)
{
    char c[] = "VAL";
    char* names[] = {c};
    const VX_COLUMN_DEF set[] = {{"VAL", VX_INTEGER_TYPE, 10, 0, 1, 0},
                                 {"ID", VX_INTEGER_TYPE, 10, 0, 0, 0}};
    auto start = [&](const std::vector<int32_t>& ids) {
        ASSERT_EQ(DB_stream_init_update_table(stream_.get(), "MVW", 1, names, strdup("")), 0);
        ASSERT_EQ(DB_stream_init_update_buffer(stream_.get(), 2, set), 0);
        ASSERT_EQ(DB_stream_init_update_row_state(stream_.get(), ids.data(),
                                                  static_cast<int32_t>(ids.size())),
                  0);
    };
    auto row = [&](int32_t id, int32_t val) {
        int16_t ind[2] = {2, 2};
        void* values[2] = {&val, &id};
        return DB_stream_execute_update_row_state(stream_.get(), &reg_, &filter_, ind, values, 0);
    };
    ASSERT_NO_FATAL_FAILURE(start({12, 6, 4, 9}));
    EXPECT_EQ(row(9, 1), VX_UNEXPECTED_ROW) << "row 6 is not shown: 4 is the first";
    EXPECT_EQ(row(4, 1), 0);
    EXPECT_EQ(row(12, 1), VX_UNEXPECTED_ROW);
    EXPECT_EQ(row(9, 1), 0);
    EXPECT_EQ(row(12, 1), 0);
    const std::string after = versions();
    EXPECT_EQ(row(13, 1), 0) << "past the last row";
    EXPECT_EQ(versions(), after);
    for (int32_t id : {4, 9, 12})
        model_update(id, 1);
    expect_views_as_model();

    std::vector<int32_t> many;
    for (int32_t id = 160; id >= 1; --id)
        many.push_back(id);
    ASSERT_NO_FATAL_FAILURE(start(many));
    int updated = 0;
    for (int32_t id = 1; id <= 160; ++id)
        if (id != 6 && row(id, 2) == 0)
            ++updated;
    EXPECT_EQ(updated, 159);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("a42") + " WHERE zyl_state_id = 5 AND "
                           "val = 2"),
              159);
    for (int32_t id = 1; id <= 160; ++id)
        if (id != 6)
            model_update(id, 2);
    expect_views_as_model();
}

TEST_F(OraWriteState, DeletesByIdsAndWhereClause)
{
    std::vector<int32_t> ids;
    for (int32_t id = 21; id <= 271; ++id)
        ids.push_back(id); /* 251 base rows */
    ASSERT_EQ(DB_stream_delete_state_by_ids(stream_.get(), &reg_, ids.data(),
                                            static_cast<int32_t>(ids.size()), &filter_),
              0)
        << stream_->error.err_msg1;
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("d42") + " WHERE deleted_at = 5 AND "
                           "zyl_deletes_row_id BETWEEN 21 AND 271 AND zyl_state_id = 0"),
              251);
    for (int32_t id : ids)
        model_[5].erase(id);
    /* the state's own version of row 9 leaves the adds table, its feature 109 with it; row 2's
     * version of state 3 keeps feature 2, which the base row holds too */
    ASSERT_EQ(DB_stream_delete_state_where(stream_.get(), &reg_, "where id IN (2, 9)", &filter_),
              0)
        << stream_->error.err_msg1;
    model_[5].erase(2);
    model_[5].erase(9);
    EXPECT_EQ(versions(), "2:3:20:true 4:5:40:true | 0/2/3 3/2/5 0/4/5 0/6/3 0/9/5");
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("f41") + " WHERE fid IN (2, 109)"), 1);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("s41") + " WHERE sp_fid = 109"), 0);
    expect_views_as_model();
}

TEST_F(OraWriteState, ANewShapeIsWrittenVersionByVersion)
{
    zyltest::ShapePtr shape = zyltest::make_shape(QM_ENTITY_POINT, {{500000, 600000}});
    ASSERT_EQ(QmsNvelop(shape.get()), 0);
    ASSERT_EQ(VXS_feature_compress(shape.get(), 0), 0);
    char c[] = "SHAPE";
    char* names[] = {c};
    const VX_COLUMN_DEF set[] = {{"SHAPE", VX_SHAPE_TYPE, 0, 0, 1, 0}};
    ASSERT_EQ(DB_stream_init_update_table(stream_.get(), "MVW", 1, names,
                                          strdup("id IN (2, 3, 4, 9)")),
              0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream_.get(), 1, set), 0);
    int16_t ind[1] = {2};
    void* values[1] = {shape.get()};
    ASSERT_EQ(DB_stream_execute_update_state(stream_.get(), &reg_, &filter_, ind, values, 0), 0)
        << stream_->error.err_msg1;
    /* row 9's own feature rewritten in place; rows 2, 3 and 4 take new features */
    EXPECT_EQ(in_txn("SELECT shape FROM " + t("a42") + " WHERE id = 9 AND zyl_state_id = 5"),
              "109");
    EXPECT_EQ(in_txn("SELECT eminx || ',' || eminy FROM " + t("f41") + " WHERE fid = 109"),
              "500,600")
        << "stored in coordinate units (1000 system units each)";
    EXPECT_EQ(count_in_txn("SELECT count(DISTINCT a.shape) FROM " + t("a42") + " a JOIN " +
                           t("f41") + " f ON f.fid = a.shape WHERE a.zyl_state_id = 5 AND a.id "
                           "IN (2, 3, 4) AND a.shape >= 1000 AND f.eminx = 500"),
              3);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("f41") + " WHERE fid IN (2, 3, 4) AND "
                           "eminx = fid"),
              3)
        << "the base rows' and state 3's features stay as they were";
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("s41") + " WHERE sp_fid IN (SELECT shape "
                           "FROM " + t("a42") + " WHERE zyl_state_id = 5)"),
              4)
        << "each new or rewritten feature has its grid row";
    EXPECT_LE(stream_->edit_envelope[0], 500.0);
    EXPECT_GE(stream_->edit_envelope[2], 500.0);
    EXPECT_GE(stream_->edit_envelope[3], 600.0);
    expect_views_as_model();
}

TEST_F(OraWriteState, ANullShapeDeletesAFeatureOnlyWithItsLastHolder)
{
    /* row 9's version of the state holds feature 109 alone; row 4's shares 4 with the base */
    ASSERT_EQ(update("id IN (4, 9)", 0, 0, true), 0) << stream_->error.err_msg1;
    EXPECT_EQ(in_txn("SELECT string_agg(fid::text, ',' ORDER BY fid) FROM " + t("f41") +
                     " WHERE fid IN (4, 109)"),
              "4");
    EXPECT_EQ(in_txn("SELECT count(*) FROM " + t("a42") + " WHERE shape IS NULL AND id IN "
                     "(4, 9)"),
              "2");
    expect_views_as_model();
}

TEST_F(OraWriteState, ALockingSelectionInAStateLocksTheRowsTheStateShows)
{
    /* row locks go with a multiversioned table, not a layer's: the registration without its
     * layer */
    REGISTRATION reg = reg_;
    reg.object_flags =
        (reg.object_flags & ~DB_REG_LAYER) | DB_REG_SYSTEM_ROWID | DB_REG_ROW_LOCKS;
    ASSERT_EQ(DB_row_lock_table_create(ctx(), &reg), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_row_lock_init(stream_.get(), &reg, 0, 0, 0, 0), 0) << stream_->error.err_msg1;
    const auto locked = [&]() {
        return in_txn("SELECT coalesce(string_agg(row_id::text, ',' ORDER BY row_id), '') FROM " +
                      t("l42"));
    };
    int32_t row = 0;
    ASSERT_EQ(DB_row_lock_add_by_query(stream_.get(), 5, kLineage, nullptr,
                                       "where val >= 40 and val <= 90", &row),
              0)
        << stream_->error.err_msg1;
    EXPECT_EQ(locked(), "4,5,7,8,9") << "row 6 is deleted in state 3";
    ASSERT_EQ(DB_row_lock_remove_by_query(stream_.get(), nullptr, 5, kLineage, nullptr, nullptr,
                                          "where val = 40"),
              0)
        << stream_->error.err_msg1;
    EXPECT_EQ(locked(), "5,7,8,9") << "row 4's version of the state has val 40";
    ASSERT_EQ(DB_row_lock_add_by_query(stream_.get(), -1, nullptr, nullptr,
                                       "where val >= 40 and val <= 60", &row),
              0)
        << stream_->error.err_msg1;
    EXPECT_EQ(locked(), "4,5,6,7,8,9") << "the business rows, without a state";
    EXPECT_EQ(DB_row_lock_add_by_query(stream_.get(), 5, "", nullptr, "where val = 1", &row),
              VX_INVALID_POINTER)
        << "a state needs its lineage";
}

TEST_F(OraWriteState, RowEditsReadAndWriteSingleVersions)
{
    struct Case {
        const char* lineage;
        int32_t row, rc, state, fid;
    };
    const Case cases[] = {
        {"5,3,0", 9, 0, 5, 109}, {"5,3,0", 2, 0, 3, 2},  {"5,3,0", 11, 0, 0, -1},
        {"5,3,0", 6, VX_ROW_NOT_FOUND, 0, 0},            {"0", 9, 0, 0, 9},
        {"3,0", 4, 0, 0, 4},
    };
    for (const Case& c : cases) {
        int32_t state = -7, fid = -7;
        EXPECT_EQ(DB_registered_table_get_row_state(ctx(), &reg_, nullptr, c.lineage, c.row,
                                                    &state, &fid),
                  c.rc)
            << c.lineage << " row " << c.row;
        if (c.rc == 0) {
            EXPECT_EQ(std::to_string(state) + "/" + std::to_string(fid),
                      std::to_string(c.state) + "/" + std::to_string(c.fid))
                << c.lineage << " row " << c.row;
        }
    }
    ASSERT_EQ(DB_registered_table_insert_delete_row(ctx(), &reg_, 7, 0, 5), 0);
    int32_t state = 0, fid = 0;
    EXPECT_EQ(DB_registered_table_get_row_state(ctx(), &reg_, nullptr, "5,3,0", 7, &state, &fid),
              VX_ROW_NOT_FOUND);
    EXPECT_NE(DB_registered_table_insert_delete_row(ctx(), &reg_, 7, 0, 5), 0)
        << "the key holds one deletes row";
    db_rollback(ctx());
    /* row 4's adds row holds feature 4 as the base row does: kept; row 9's 109 alone: gone */
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx(), &reg_, kLayer, 4, 5, 4), 0);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("f41") + " WHERE fid = 4"), 1);
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx(), &reg_, kLayer, 9, 5, 109), 0);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("f41") + " WHERE fid = 109"), 0);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("s41") + " WHERE sp_fid = 109"), 0);
    ASSERT_EQ(DB_registered_table_delete_adds_row(ctx(), &reg_, kLayer, 2, 3, -1), 0);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("f41") + " WHERE fid = 2"), 1);
    EXPECT_EQ(count_in_txn("SELECT count(*) FROM " + t("a42") + " WHERE id IN (2, 4, 9)"), 0);
}

} // namespace
