/*
 * tests/db/oracle/dbinsert_row_pg_test.cpp
 *    Writes of the second library that change a layer's features with its rows, on an
 *    installed instance with the layer's F<n> and S<n> made by the library and its cascade
 *    trigger live; after each write a checker query finds no feature or grid row without its
 *    row and no row without its feature.
 *
 *    deletes:   a row deleted by its row id or, on a layer without one, by its feature id,
 *               takes its feature and grid rows; a missing row -22 and nothing deleted
 *    shapes:    a where-clause update with a new shape rewrites the features of the rows that
 *               have one (their grid rows replaced) and gives the others new features; a shape
 *               alone leaves the business rows untouched; nothing matched -1005
 *    kinds:     each case on a LONG RAW and on a LOB layer
 *    one row:   a one-row update with a shape rewrites the row's feature, or gives a row
 *               without one a new feature; a missing row -1005 and nothing written
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/comp_ftr.h"
#include "db/interface/dbinsert.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "tests/db/oracle/ora_update_columns.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using oratest::column;
using oratest::Columns;

constexpr int32_t kLayer = 31;
const char* const kAdmin = "h75rows";

/* The connection's feature-id service of the tests: ids from 1000 on. */
int32_t next_fids(void* counter, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(counter);
    const int32_t first = *next;
    *next += count;
    return first;
}

class OraRowWrites : public oratest::LayerTablesTest,
                     public ::testing::WithParamInterface<uint32_t> {
  protected:
    OraRowWrites() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        business_table("parcels");
        q("ALTER TABLE " + user_ + ".parcels ADD COLUMN name varchar(10)");
        layer_row(kLayer, "parcels", GetParam() | VX_EFLAG_AREA);
        ASSERT_EQ(DB_layer_create_tables(ctx(), kLayer, "PARCELS", 0, 0, 0, "DEFAULTS"), 0)
            << ctx()->error.err_msg1;
        /* rows 1 to 20 with features 1 to 20 (two grid rows each), rows 21 to 25 without */
        q("INSERT INTO " + user_ +
          ".f31 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT g, "
          "1, 1, g, g, g + 1, g + 1, 0, 0, '\\x00' FROM generate_series(1, 20) g; INSERT INTO " +
          user_ + ".s31 SELECT fid, k, 0, 0, 0, 0, 0 FROM " + user_ +
          ".f31, generate_series(1, 2) k; INSERT INTO " + user_ +
          ".parcels SELECT g, CASE WHEN g <= 20 THEN g END, 'old' FROM generate_series(1, 25) g");
        LAYER* layer = cached(kLayer);
        ASSERT_NE(layer, nullptr);
        ASSERT_EQ(DB_layer_create_user_trigger(ctx(), layer), 0) << ctx()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        ctx()->callbacks.layer_get_fid_range = next_fids;
        ctx()->callbacks.server_connection = &next_fid_;
        ASSERT_EQ(open_stream("rows", &stream_), 0);
    }
    void TearDown() override
    {
        stream_.reset();
        LayerTablesTest::TearDown();
    }

    /* Features without a row, grid rows without a feature, rows without their feature. */
    std::string orphans()
    {
        const std::string f = user_ + ".f31", s = user_ + ".s31", p = user_ + ".parcels";
        return q("SELECT (SELECT count(*) FROM " + f + " f WHERE NOT EXISTS (SELECT 1 FROM " + p +
                 " p WHERE p.shape = f.fid)) || ' ' || (SELECT count(*) FROM " + s +
                 " s WHERE NOT EXISTS (SELECT 1 FROM " + f +
                 " f WHERE f.fid = s.sp_fid)) || ' ' || (SELECT count(*) FROM " + p +
                 " p WHERE p.shape IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + f +
                 " f WHERE f.fid = p.shape))");
    }
    /* Rows left: business, features, grid rows. */
    std::string left() { return rows_left("parcels", kLayer); }
    REGISTRATION registration(int32_t flags, const char* rowid_column)
    {
        return user_registration(9, "PARCELS", flags, rowid_column);
    }
    /* The rows with a feature whose points are those of shape. */
    std::string rows_with_points(const FEATURE_STRUCT* shape)
    {
        return q("SELECT coalesce(string_agg(p.id::text, ',' ORDER BY p.id), '') FROM " + user_ +
                 ".parcels p JOIN " + user_ +
                 ".f31 f ON f.fid = p.shape WHERE encode(f.points, "
                 "'hex') = '" +
                 zyltest::hex_of(shape) + "'");
    }
    DB_STREAM* stream() { return stream_.get(); }

    int32_t next_fid_ = 1000;
    zyltest::Stream stream_;
};

TEST_P(OraRowWrites, ARowDeleteTakesItsFeatureAndGridRows)
{
    const struct Case {
        const char* what;
        int32_t flags;
        const char* rowid;
        int32_t id;
        int expected;
        const char* left;
    } cases[] = {
        {"by row id", 0x2 | 0x4, "ID", 5, 0, "24 19 38"},
        {"a row without a feature", 0x2 | 0x4, "ID", 22, 0, "23 19 38"},
        {"a missing row", 0x2 | 0x4, "ID", 999, VX_ROW_NOT_FOUND, "23 19 38"},
        {"the same row again", 0x2 | 0x4, "ID", 5, VX_ROW_NOT_FOUND, "23 19 38"},
        {"by feature id on a layer without row ids", 0x4, "", 7, 0, "22 18 36"},
    };
    for (const Case& c : cases) {
        REGISTRATION reg = registration(c.flags, c.rowid);
        EXPECT_EQ(DB_stream_delete_row(stream(), &reg, c.id), c.expected)
            << c.what << ": " << stream()->error.err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
        EXPECT_EQ(left(), c.left) << c.what;
        EXPECT_EQ(orphans(), "0 0 0") << c.what;
    }
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels WHERE id IN (5, 7, 22)"), "0");
}

TEST_P(OraRowWrites, AWhereClauseUpdateWithAShapeRewritesOrMakesTheRowsFeatures)
{
    Columns c({column("name", VX_STRING_TYPE, 10), column("shape", VX_SHAPE_TYPE, 4)});
    auto shape = zyltest::compressed_square(5000);
    char name[] = "new";
    int16_t ind[] = {2, 2};
    void* values[] = {name, shape.get()};
    auto update = [&](const char* where) {
        return oratest::where_update(stream(), ctx(), "parcels", c, where, ind, values);
    };
    ASSERT_EQ(update("id <= 3 OR id >= 24"), 0) << stream()->error.err_msg1;
    /* rows 1 to 3 keep their feature ids, 24 and 25 got 1000 and 1001 */
    EXPECT_EQ(q("SELECT string_agg(id || ':' || shape, ',' ORDER BY id) FROM " + user_ +
                ".parcels WHERE name = 'new'"),
              "1:1,2:2,3:3,24:1000,25:1001");
    EXPECT_EQ(rows_with_points(shape.get()), "1,2,3,24,25");
    EXPECT_EQ(orphans(), "0 0 0");
    /* the old grid rows of 1 to 3 are gone, the new shape's are there for all five */
    EXPECT_EQ(q("SELECT count(DISTINCT sp_fid) || ' ' || count(*) FILTER (WHERE gx = 1) FROM " +
                user_ + ".s31 WHERE sp_fid IN (1, 2, 3, 1000, 1001)"),
              "5 0");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels WHERE name = 'old'"), "20");

    EXPECT_EQ(update("id > 100"), VX_NO_ROWS_UPDATED);
    /* the where clause names the feature table: the rows with a feature take the join */
    name[0] = 'j';
    ASSERT_EQ(update("shape.eminx < 6 AND shape.eminx > 3"), 0) << stream()->error.err_msg1;
    EXPECT_EQ(q("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + user_ +
                ".parcels WHERE name = 'jew'"),
              "1,2,3,4,5,24,25"); /* 1 to 3, 24 and 25 now lie at 5 too */
    EXPECT_EQ(orphans(), "0 0 0");
    EXPECT_EQ(left(), "25 22 " + q("SELECT count(*) FROM " + user_ + ".s31"));
}

TEST_P(OraRowWrites, AShapeAloneLeavesTheBusinessRowsUntouched)
{
    Columns c({column("shape", VX_SHAPE_TYPE, 4)});
    auto shape = zyltest::compressed_square(7000);
    int16_t ind[] = {2};
    void* values[] = {shape.get()};
    const std::string before =
        q("SELECT string_agg(id || ':' || xmin, ',' ORDER BY id) FROM " + user_ + ".parcels");
    ASSERT_EQ(DB_stream_init_update_table(stream(), "parcels", 1, c.pointers.data(),
                                          strdup("id BETWEEN 10 AND 12")),
              0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), 1, c.defs.data()), 0);
    ASSERT_EQ(DB_stream_execute_update_table(stream(), ind, values, 0), 0)
        << stream()->error.err_msg1;
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rows_with_points(shape.get()), "10,11,12");
    EXPECT_EQ(q("SELECT string_agg(id || ':' || xmin, ',' ORDER BY id) FROM " + user_ + ".parcels"),
              before);
    EXPECT_EQ(orphans(), "0 0 0");

    /* a where clause naming no column gives -38 and leaves the transaction's work in place */
    q("ALTER TABLE " + user_ + ".parcels ADD COLUMN note integer");
    ASSERT_EQ(db_execute_immediate(
                  ctx(), ("UPDATE " + user_ + ".parcels SET note = 1 WHERE id = 1").c_str(), 0,
                  DB_EXEC_DEFAULT),
              0);
    ASSERT_EQ(DB_stream_init_update_table(stream(), "parcels", 1, c.pointers.data(),
                                          strdup("nothere = 1")),
              0);
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), 1, c.defs.data()), 0);
    EXPECT_EQ(DB_stream_execute_update_table(stream(), ind, values, 0), VX_COLUMN_NOT_FOUND);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels WHERE note = 1"), "1");
}

TEST_P(OraRowWrites, AOneRowUpdateWithAShapeRewritesOrMakesItsFeature)
{
    REGISTRATION reg = registration(0x2 | 0x4, "ID");
    Columns c({column("name", VX_STRING_TYPE, 10), column("shape", VX_SHAPE_TYPE, 4),
               column("anything", VX_INTEGER_TYPE, 4)});
    ASSERT_EQ(DB_stream_init_set_row(stream(), &reg, -1, c.count(), c.pointers.data(), nullptr), 0)
        << stream()->error.err_msg1;
    EXPECT_EQ(c.names[2], "anything"); /* the caller's names stay */
    ASSERT_EQ(DB_stream_init_update_buffer(stream(), c.count(), c.defs.data()), 0);
    auto shape = zyltest::compressed_square(9000);
    const struct Row {
        int32_t id;
        int expected;
    } rows[] = {{5, 0}, {22, 0}, {999, VX_NO_ROWS_UPDATED}};
    for (const Row& r : rows) {
        char name[] = "one";
        int32_t id = r.id;
        int16_t ind[] = {2, 2, 2};
        void* values[] = {name, shape.get(), &id};
        EXPECT_EQ(DB_stream_execute_update_row(stream(), ind, values, 0, "ID", 0), r.expected)
            << r.id << ": " << stream()->error.err_msg1;
    }
    ASSERT_EQ(db_commit(ctx()), 0);
    /* a refused business row takes its feature's rewrite and a new feature with it */
    q("ALTER TABLE " + user_ + ".parcels ADD CONSTRAINT not_two CHECK (name <> 'two')");
    auto other = zyltest::compressed_square(9500);
    for (int32_t id : {6, 23}) {
        char name[] = "two";
        int16_t ind[] = {2, 2, 2};
        void* values[] = {name, other.get(), &id};
        EXPECT_EQ(DB_stream_execute_update_row(stream(), ind, values, 0, "ID", 0), VX_DBMS_ERROR)
            << id;
    }
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(rows_with_points(other.get()), "");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels WHERE id = 23 AND shape IS NULL"), "1");
    EXPECT_EQ(q("SELECT string_agg(id || ':' || shape, ',' ORDER BY id) FROM " + user_ +
                ".parcels WHERE name = 'one'"),
              "5:5,22:1000");
    EXPECT_EQ(rows_with_points(shape.get()), "5,22");
    EXPECT_EQ(left(), "25 21 " + q("SELECT count(*) FROM " + user_ + ".s31"));
    EXPECT_EQ(orphans(), "0 0 0");
}

TEST_P(OraRowWrites, Batches230RowsAndAFailureInTheLastLeavesNothingWritten)
{
    q("INSERT INTO " + user_ +
      ".f31 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT g, 1, "
      "1, g, g, g + 1, g + 1, 0, 0, '\\x00' FROM generate_series(101, 330) g; INSERT INTO " +
      user_ + ".s31 SELECT g, 1, 0, 0, 0, 0, 0 FROM generate_series(101, 330) g; INSERT INTO " +
      user_ + ".parcels SELECT g, g, 'old' FROM generate_series(101, 330) g");
    Columns c({column("name", VX_STRING_TYPE, 10), column("shape", VX_SHAPE_TYPE, 4)});
    auto shape = zyltest::compressed_square(3000);
    char name[] = "new";
    int16_t ind[] = {2, 2};
    void* values[] = {name, shape.get()};
    auto update = [&]() {
        return oratest::where_update(stream(), ctx(), "parcels", c, "id >= 101", ind, values);
    };
    /* the business row of 320, in the third batch of 100, 100 and 30, is refused */
    q("ALTER TABLE " + user_ + ".parcels ADD CONSTRAINT no_320 CHECK (id <> 320 OR name <> 'new')");
    EXPECT_EQ(update(), VX_DBMS_ERROR);
    EXPECT_EQ(rows_with_points(shape.get()), "");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels WHERE name = 'new'"), "0");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s31 WHERE sp_fid > 100 AND gx = 1"), "230");
    q("ALTER TABLE " + user_ + ".parcels DROP CONSTRAINT no_320");
    ASSERT_EQ(update(), 0) << stream()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".parcels p JOIN " + user_ +
                ".f31 f ON f.fid = p.shape WHERE p.name = 'new' AND encode(f.points, 'hex') = '" +
                zyltest::hex_of(shape.get()) + "'"),
              "230");
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s31 WHERE sp_fid > 100 AND gx = 1"), "0");
    EXPECT_EQ(orphans(), "0 0 0");
}

INSTANTIATE_TEST_SUITE_P(Kinds, OraRowWrites,
                         ::testing::Values(VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_LOB),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return i.param == VX_EFLAG_STORAGE_BINARY ? "long_raw" : "lob";
                         });

} // namespace
