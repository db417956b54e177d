/*
 * tests/db/oracle/dbspix_io_pg_test.cpp
 *    The grid index rows of the second library's stream writes against the private cluster:
 *    the rows of a batch's features as one COPY, read back row for row, a few rows as one
 *    INSERT; the input taken for a
 *    query of COPYs; the flush point of a whole batch's cells; a feature of too many cells
 *    adding nothing; a failed write leaving nothing of its transaction; the delete of a batch's
 *    ids touching only those; hostile names refused before any statement.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "tests/db/oracle/ora_layer_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

const char* const kAdmin = "h75spix";
constexpr int32_t kLayer = 12;
/* the fixture's layer: grid size 100 at 1000 system units per unit */
constexpr int32_t kCell = 100000;

FEATURE_STRUCT feature(int32_t fid, int32_t minx, int32_t miny, int32_t maxx, int32_t maxy)
{
    FEATURE_STRUCT f{};
    f.fid = fid;
    f.envelope = ENVELOPE{minx, miny, maxx, maxy};
    return f;
}

class SpixRowsPg : public oratest::LayerTablesTest {
  protected:
    SpixRowsPg() : LayerTablesTest(kAdmin) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LayerTablesTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(binary_layer(kLayer, "roads"));
        stream_ = open_stream(100);
    }

    zyltest::Stream open_stream(int32_t array_size)
    {
        DB_STREAM* s = nullptr;
        VX_STREAM_SPEC spec{};
        spec.max_array_size = array_size;
        spec.attribute_bytes = 50000;
        EXPECT_EQ(DB_stream_init(&s, ctx(), user_.c_str(), "grid", spec), 0);
        s->layer = cached(kLayer);
        return zyltest::Stream(s);
    }

    /* The index rows, one text per row in key order. */
    std::vector<std::string> spix_rows()
    {
        return oratest::rows(look(), "SELECT sp_fid || ':' || gx || ',' || gy || ' ' || eminx || "
                                     "',' || eminy || ',' || emaxx || ',' || emaxy FROM " +
                                         user_ + ".s12 ORDER BY sp_fid, gx, gy");
    }

    DB_STREAM* stream() { return stream_.get(); }
    zyltest::Stream stream_;
};

TEST_F(SpixRowsPg, ABatchsRowsGoOutAsOneCopyAndReadBackRowForRow)
{
    ASSERT_EQ(db_init_insert_spix(stream()), 0) << ctx()->error.err_msg1;
    const FEATURE_STRUCT shapes[] = {
        feature(1, 10, 20, 30, 40),                                 /* one cell */
        feature(2, -1, -1, 1, 1),                                   /* -1 and +1: cell 0 */
        feature(3, kCell / 2, kCell / 2, kCell + 5, 2 * kCell - 1), /* 2 x 2 cells */
        feature(4, -kCell - 1, 0, -1, 0),                           /* cells -1 and 0 */
    };
    for (const FEATURE_STRUCT& f : shapes)
        ASSERT_EQ(db_add_spix_records(stream(), &f), 0) << f.fid;
    EXPECT_EQ(db_spix_rows_waiting(stream()), 1 + 1 + 4 + 2);
    EXPECT_EQ(db_spix_flush_pending(stream()), 0);
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(db_execute_insert_spix(stream()), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(pq_copy_round_trips() - copies, 1u);
    EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
    EXPECT_EQ(db_execute_insert_spix(stream()), 0); /* nothing waits: no round trip */
    EXPECT_EQ(pq_copy_round_trips() - copies, 1u);
    ASSERT_EQ(db_commit(ctx()), 0);
    const std::vector<std::string> expected = {
        "1:0,0 10,20,30,40",
        "2:0,0 -1,-1,1,1",
        "3:0,0 50000,50000,100005,199999",
        "3:0,1 50000,50000,100005,199999",
        "3:1,0 50000,50000,100005,199999",
        "3:1,1 50000,50000,100005,199999",
        "4:-1,0 -100001,0,-1,0",
        "4:0,0 -100001,0,-1,0",
    };
    EXPECT_EQ(spix_rows(), expected);
}

/* A write of one feature (an update) sends its few rows as one kept INSERT instead of a
 * COPY; from five rows on they go as the COPY. Either way the rows read back the same. */
TEST_F(SpixRowsPg, AFewRowsGoOutAsOneInsertAndMoreAsACopy)
{
    struct Case {
        std::vector<FEATURE_STRUCT> features;
        uint64_t copies;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {{feature(1, 10, 20, 30, 40)}, 0, {"1:0,0 10,20,30,40"}},
        {{feature(2, kCell / 2, kCell / 2, kCell + 5, 2 * kCell - 1)}, /* 2 x 2 cells */
         0,
         {"2:0,0 50000,50000,100005,199999", "2:0,1 50000,50000,100005,199999",
          "2:1,0 50000,50000,100005,199999", "2:1,1 50000,50000,100005,199999"}},
        {{feature(3, -kCell - 1, 0, -1, 0), feature(4, 0, 0, 2 * kCell, 0)}, /* 2 + 3 cells */
         1,
         {"3:-1,0 -100001,0,-1,0", "3:0,0 -100001,0,-1,0", "4:0,0 0,0,200000,0",
          "4:1,0 0,0,200000,0", "4:2,0 0,0,200000,0"}},
    };
    ASSERT_EQ(db_init_insert_spix(stream()), 0) << ctx()->error.err_msg1;
    for (const Case& c : cases) {
        ASSERT_EQ(q("DELETE FROM " + user_ + ".s12"), "");
        for (const FEATURE_STRUCT& f : c.features)
            ASSERT_EQ(db_add_spix_records(stream(), &f), 0) << f.fid;
        const uint64_t copies = pq_copy_round_trips();
        ASSERT_EQ(db_execute_insert_spix(stream()), 0) << ctx()->error.err_msg1;
        EXPECT_EQ(pq_copy_round_trips() - copies, c.copies) << c.rows.size();
        EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
        ASSERT_EQ(db_commit(ctx()), 0);
        EXPECT_EQ(spix_rows(), c.rows);
    }
}

TEST_F(SpixRowsPg, TheTakenInputIsACompleteCopyAndTheStreamStartsAgain)
{
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    std::string copy, data;
    ASSERT_EQ(db_spix_take_copy(stream(), &copy, &data), 0);
    EXPECT_TRUE(data.empty()); /* nothing waiting */
    const FEATURE_STRUCT f = feature(7, 0, 0, 5, 5);
    ASSERT_EQ(db_add_spix_records(stream(), &f), 0);
    ASSERT_EQ(db_spix_take_copy(stream(), &copy, &data), 0);
    EXPECT_EQ(copy, "COPY " + user_ +
                        ".s12 (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) FROM "
                        "STDIN (FORMAT binary)");
    EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
    int failed = -1;
    DB_DBMS_ERROR rec{};
    ASSERT_EQ(pq_copy_in_all(db_ctx_session(ctx()), {copy}, {&data}, &failed, &rec), 0) << rec.text;
    /* a dropped batch leaves nothing to send */
    ASSERT_EQ(db_add_spix_records(stream(), &f), 0);
    db_spix_drop_waiting(stream());
    EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
    ASSERT_EQ(db_execute_insert_spix(stream()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(spix_rows(), std::vector<std::string>{"7:0,0 0,0,5,5"});
}

TEST_F(SpixRowsPg, TheInputHoldsTheCellsOfAWholeBatchBeforeItAsksForAFlush)
{
    zyltest::Stream two = open_stream(2); /* feature batches of 2 */
    ASSERT_EQ(db_init_insert_spix(two.get()), 0);
    /* 10 x 100 cells: the most a feature may have */
    const FEATURE_STRUCT big = feature(1, 0, 0, 10 * kCell - 1, 100 * kCell - 1);
    ASSERT_EQ(db_add_spix_records(two.get(), &big), 0);
    EXPECT_EQ(db_spix_rows_waiting(two.get()), 1000);
    EXPECT_EQ(db_spix_flush_pending(two.get()), 0);
    ASSERT_EQ(db_add_spix_records(two.get(), &big), 0);
    EXPECT_EQ(db_spix_flush_pending(two.get()), 1);
    std::string copy, data;
    ASSERT_EQ(db_spix_take_copy(two.get(), &copy, &data), 0);
    EXPECT_EQ(db_spix_flush_pending(two.get()), 0);
}

TEST_F(SpixRowsPg, AFeatureOfTooManyCellsAddsNothing)
{
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    const FEATURE_STRUCT ok = feature(1, 0, 0, 1, 1);
    const FEATURE_STRUCT wide = feature(2, 0, 0, 1001 * kCell - 1, 0);
    const FEATURE_STRUCT far = feature(3, 0, 0, 1, DB_SPIX_CELL_LIMIT);
    ASSERT_EQ(db_add_spix_records(stream(), &ok), 0);
    EXPECT_EQ(db_add_spix_records(stream(), &wide), VX_GRID_TOO_SMALL);
    EXPECT_EQ(db_spix_rows_waiting(stream()), 1);
    /* with grid 1 of 1 system unit a coordinate of 2^23 is a cell of 2^23 */
    LAYER fine = *stream()->layer;
    fine.gsize1 = 0.001;
    stream()->layer = &fine;
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    EXPECT_EQ(db_add_spix_records(stream(), &far), VX_GRID_TOO_SMALL);
    EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
}

TEST_F(SpixRowsPg, AFailedWriteLeavesNothingOfItsTransaction)
{
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    ASSERT_EQ(db_execute_immediate(ctx(), ("INSERT INTO " + user_ + ".roads VALUES (1, 1)").c_str(),
                                   0, DB_EXEC_DEFAULT),
              0);
    const FEATURE_STRUCT f = feature(1, 0, 0, 1, 1);
    /* the same row twice breaks s12_ix1, a unique index */
    ASSERT_EQ(db_add_spix_records(stream(), &f), 0);
    ASSERT_EQ(db_add_spix_records(stream(), &f), 0);
    EXPECT_EQ(db_execute_insert_spix(stream()), VX_DBMS_ERROR);
    EXPECT_EQ(ctx()->error.zyl_error, VX_DBMS_ERROR);
    EXPECT_EQ(ctx()->error.ext_error, 1); /* the unique-key number */
    EXPECT_EQ(stream()->error.ext_error, 1);
    EXPECT_EQ(db_spix_rows_waiting(stream()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".roads"), "0");
    EXPECT_EQ(spix_rows(), std::vector<std::string>{});
}

TEST_F(SpixRowsPg, ABatchDeleteRemovesExactlyItsIds)
{
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    for (int32_t fid = 1; fid <= 5; ++fid) {
        const FEATURE_STRUCT f = feature(fid, 0, 0, kCell, 0); /* 2 cells each */
        ASSERT_EQ(db_add_spix_records(stream(), &f), 0);
    }
    ASSERT_EQ(db_execute_insert_spix(stream()), 0);
    int32_t ids[3] = {};
    ASSERT_EQ(db_init_delete_spix_array(stream(), 1, 2, ids), 0) << ctx()->error.err_msg1;
    ids[0] = 2; /* filled after the prepare, as the callers do */
    ids[1] = 4;
    ASSERT_EQ(db_execute_delete_spix_array(stream()), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(db_init_delete_spix_array(stream(), 0, 1, ids), 0);
    ids[0] = 5;
    ASSERT_EQ(db_execute_delete_spix_array(stream()), 0);
    ASSERT_EQ(db_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT string_agg(DISTINCT sp_fid::text, ',') FROM " + user_ + ".s12"), "1,3");
    EXPECT_EQ(db_init_delete_spix_array(stream(), 0, 0, ids), VX_INVALID_PARAM_VALUE);
}

TEST_F(SpixRowsPg, AHostileOwnerIsRefusedBeforeAnyStatement)
{
    LAYER hostile = *stream()->layer;
    std::snprintf(hostile.owner, sizeof hostile.owner, "%s", "x; drop table y");
    stream()->layer = &hostile;
    EXPECT_EQ(db_init_insert_spix(stream()), VX_INVALID_IDENTIFIER);
    int32_t ids[1] = {1};
    EXPECT_EQ(db_init_delete_spix_array(stream(), 1, 1, ids), VX_INVALID_IDENTIFIER);
    EXPECT_EQ(db_execute_delete_spix_array(stream()), VX_INVALID_POINTER);
}

/* The rebuild of S12 from F12 and the statistics of the index. */
class SpixRebuildPg : public SpixRowsPg {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SpixRowsPg::SetUp());
        layer_ = *cached(kLayer);
        layer_.gsize2 = 400; /* three levels: 100, 400 and 1600 units */
        layer_.gsize3 = 1600;
        stream()->layer = &layer_;
    }

    /* n features of F12 from a formula: envelopes of 1 to about 30 cells at every level,
     * negative coordinates among them, fids in an order unlike their insertion. */
    void features(int32_t n)
    {
        q("INSERT INTO " + user_ +
          ".f12 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, points) SELECT "
          "(i * 7919) % " +
          std::to_string(n) +
          " + 1, 1, 1, x, y, x + w, y + h, 0, 0, '\\x00'::bytea FROM (SELECT i, "
          "((i * 37) % 20011) * 0.7 - 4000.25 AS x, ((i * 53) % 19997) * 0.6 - 3000.5 AS y, "
          "(i % 11) * 97.3 AS w, (i % 5) * 211.7 AS h FROM generate_series(0, " +
          std::to_string(n - 1) + ") i) v");
    }

    /* The index rows of every feature of F12 through the stream's path. */
    void incremental()
    {
        ASSERT_EQ(db_init_insert_spix(stream()), 0);
        for (const std::string& row :
             oratest::rows(look(), "SELECT fid || ' ' || eminx || ' ' || eminy || ' ' || emaxx || "
                                   "' ' || emaxy FROM " +
                                       user_ + ".f12 ORDER BY fid")) {
            FEATURE_STRUCT f{};
            double v[4];
            ASSERT_EQ(
                std::sscanf(row.c_str(), "%d %lf %lf %lf %lf", &f.fid, &v[0], &v[1], &v[2], &v[3]),
                5);
            int32_t e[4];
            ASSERT_EQ(db_spix_envelope(layer_.coordref, v[0], v[1], v[2], v[3], e), 0);
            f.envelope = ENVELOPE{e[0], e[1], e[2], e[3]};
            ASSERT_EQ(db_add_spix_records(stream(), &f), 0) << row;
            if (db_spix_rows_waiting(stream()) > 20000) {
                ASSERT_EQ(db_execute_insert_spix(stream()), 0);
            }
        }
        ASSERT_EQ(db_execute_insert_spix(stream()), 0);
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    std::string digest()
    {
        return q("SELECT count(*) || ' ' || md5(string_agg(sp_fid || ',' || gx || ',' || gy || ','"
                 " || eminx || ',' || eminy || ',' || emaxx || ',' || emaxy, ';' ORDER BY sp_fid, "
                 "gx, gy)) FROM " +
                 user_ + ".s12");
    }

    std::vector<std::string> spix_indexes()
    {
        return oratest::rows(look(), "SELECT indexname FROM pg_indexes WHERE schemaname = '" +
                                         user_ + "' AND tablename = 's12' ORDER BY 1");
    }

    LAYER layer_{};
};

TEST_F(SpixRebuildPg, ARebuildOf100000FeaturesEqualsTheIncrementalIndex)
{
    features(100000);
    ASSERT_NO_FATAL_FAILURE(incremental());
    const std::string expected = digest();
    ASSERT_NE(expected.substr(0, 7), "100000 "); /* features of several cells among them */
    EXPECT_EQ(q("SELECT count(DISTINCT CASE WHEN gx < 8388608 THEN 1 WHEN gx < 25165824 THEN 2 "
                "ELSE 3 END) FROM " +
                user_ + ".s12"),
              "3"); /* rows on every level */
    /* stale rows of a feature that no longer exists go with the rebuild */
    q("INSERT INTO " + user_ + ".s12 VALUES (999999, 1, 1, 1, 1, 1, 1)");
    ASSERT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(digest(), expected);
    /* one ANALYZE of both tables: the planner's row counts are the real ones */
    EXPECT_EQ(q("SELECT string_agg(relname || '=' || (reltuples = (CASE relname WHEN 'f12' THEN "
                "100000 ELSE " +
                expected.substr(0, expected.find(' ')) +
                " END))::text, ' ' ORDER BY relname) FROM pg_class WHERE relnamespace = '" + user_ +
                "'::regnamespace AND relname IN ('f12', 's12')"),
              "f12=true s12=true");
    /* the rebuild leaves the index without its indexes: normal mode makes them */
    EXPECT_EQ(spix_indexes(), std::vector<std::string>{});
}

TEST_F(SpixRebuildPg, ProgressIsPrintedEvery500FeaturesAndEmptyEnvelopesAreSkipped)
{
    features(600);
    q("UPDATE " + user_ + ".f12 SET emaxx = eminx - 1 WHERE fid = 3");
    testing::internal::CaptureStdout();
    const int rc = DB_layer_generate_spix(ctx(), &layer_, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << ctx()->error.err_msg1;
    EXPECT_EQ(out, "Removing Old Spatial Index Records . . .\n"
                   "Generated Spatial Index for 500 feature(s)\n"
                   "Generated Spatial Index for 600 feature(s)\n");
    EXPECT_EQ(q("SELECT count(DISTINCT sp_fid) || ' ' || count(*) FILTER (WHERE sp_fid = 3) FROM " +
                user_ + ".s12"),
              "599 0");
}

TEST_F(SpixRebuildPg, AFailedRebuildLeavesTheIndexEmptyAndWithoutItsIndexes)
{
    features(900);
    ASSERT_EQ(spix_indexes(), (std::vector<std::string>{"s12_ix1", "s12_ix2"}));
    ASSERT_NO_FATAL_FAILURE(incremental());
    /* fid 700, in the third batch of 250, needs more than 1000 cells on the last level */
    q("UPDATE " + user_ + ".f12 SET emaxx = eminx + 1600 * 1001 WHERE fid = 700");
    EXPECT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), VX_GRID_TOO_SMALL);
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s12"), "0");
    EXPECT_EQ(spix_indexes(), std::vector<std::string>{});
    /* the connection goes on: a rebuild of sound features succeeds */
    q("UPDATE " + user_ + ".f12 SET emaxx = eminx WHERE fid = 700");
    ASSERT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(DISTINCT sp_fid) FROM " + user_ + ".s12"), "900");
}

TEST_F(SpixRebuildPg, InsideAUserTransactionTheRebuildIsTheUsersToCommit)
{
    features(300);
    q("INSERT INTO " + user_ + ".s12 VALUES (999999, 1, 1, 1, 1, 1, 1)");
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    ASSERT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(q("SELECT string_agg(sp_fid::text, ',') FROM " + user_ + ".s12"), "999999");
    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
    ASSERT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), 0) << ctx()->error.err_msg1;
    ASSERT_EQ(DB_trans_user_commit(ctx()), 0);
    EXPECT_EQ(q("SELECT count(DISTINCT sp_fid) || ' ' || max(sp_fid) FROM " + user_ + ".s12"),
              "300 300");
}

TEST_F(SpixRebuildPg, ALayerWithoutAGridIndexIsOnlyEmptied)
{
    features(10);
    q("INSERT INTO " + user_ + ".s12 VALUES (1, 1, 1, 1, 1, 1, 1)");
    layer_.gsize1 = -1.0;
    layer_.gsize2 = layer_.gsize3 = 0;
    ASSERT_EQ(DB_layer_generate_spix(ctx(), &layer_, 1), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(q("SELECT count(*) FROM " + user_ + ".s12"), "0");
    EXPECT_EQ(spix_indexes(), std::vector<std::string>{});
}

TEST_F(SpixRebuildPg, StatisticsCountCellsAndFeaturesByLevelNegativeCellsIncluded)
{
    layer_.gsize3 = 0; /* levels of 100000 and 400000 system units */
    ASSERT_EQ(db_init_insert_spix(stream()), 0);
    const FEATURE_STRUCT shapes[] = {
        feature(1, 10, 10, 20, 20),               /* level 1, one cell */
        feature(2, 50000, 50000, 150000, 150000), /* level 1, 2 x 2 */
        feature(3, 0, 0, 250000, 150000),         /* 3 x 2: level 2, one cell */
        feature(4, 0, 0, 2000000, 100000),        /* level 2, 6 cells */
        feature(5, -900000, 0, -500000, 100000),  /* level 2, cells -2 and -1 */
    };
    for (const FEATURE_STRUCT& f : shapes)
        ASSERT_EQ(db_add_spix_records(stream(), &f), 0) << f.fid;
    ASSERT_EQ(db_execute_insert_spix(stream()), 0);
    VX_SI_STATS st{};
    ASSERT_EQ(DB_layer_sp_stats(ctx(), &layer_, &st), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(std::string(st.table), user_ + ".roads");
    EXPECT_EQ(std::string(st.column), "SHAPE");
    EXPECT_EQ(st.nGrids, 2);
    const struct {
        int32_t features, records, groups[8], max_fpg, cells, inside1;
    } expected[3] = {
        {2, 5, {2, 0, 0, 0, 0, 0, 0, 0}, 2, 4, 1},
        {3, 9, {2, 1, 0, 0, 0, 0, 0, 0}, 2, 8, 1},
        {0, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
    };
    for (int k = 0; k < 3; ++k) {
        const VX_GRID_STATS& g = st.grids[k];
        EXPECT_EQ(g.features, expected[k].features) << "level " << k + 1;
        EXPECT_EQ(g.indexRecords, expected[k].records) << "level " << k + 1;
        EXPECT_EQ(g.maxFPG, expected[k].max_fpg) << "level " << k + 1;
        EXPECT_EQ(g.gridCells, expected[k].cells) << "level " << k + 1;
        EXPECT_EQ(g.featuresInside1, expected[k].inside1) << "level " << k + 1;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(g.groupCounts[i], expected[k].groups[i]) << "level " << k + 1 << " " << i;
    }
    /* an empty index: all counters 0, nGrids from the sizes (a third without a second: 2) */
    ASSERT_EQ(db_rollback(ctx()), 0);
    layer_.gsize2 = 0;
    layer_.gsize3 = 1600;
    VX_SI_STATS empty{};
    ASSERT_EQ(DB_layer_sp_stats(ctx(), &layer_, &empty), 0);
    EXPECT_EQ(empty.nGrids, 2);
    for (const VX_GRID_STATS& g : empty.grids)
        EXPECT_EQ(g.indexRecords + g.features + g.gridCells, 0);
}

} // namespace
