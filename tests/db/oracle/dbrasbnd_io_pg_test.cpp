/*
 * tests/db/oracle/dbrasbnd_io_pg_test.cpp
 *    Rasters, bands and band objects of the second library, on an instance in admin schema
 *    zyl_rasbnd; raster column 5 on the business table parcels of the test role.
 *
 *    rows:     rasters and bands inserted, read back (NULL texts as ""), scanned, counted,
 *              updated, deleted; a second insert of a key -234 / -232, an update onto a used
 *              (raster, sequence) pair -258, an update of a missing band -233; the highest ids,
 *              0 on empty tables; reads leave rastercolumn_id set even when they fail
 *    deletes:  a raster's delete takes its bands' tiles and objects with it; each stage
 *              failed by the step hook leaves every row as before, inside a user transaction too
 *    objects:  replaced in place (one row), read whole with the stored length (a statistics
 *              object whose length word lies comes back as stored); two connections inserting
 *              one object at once: one succeeds, the other -232; a mask of another grid -304;
 *              a missing colour map 0 with no buffer; a band of width 0 or block size 0 is
 *              -66
 *    statistics: a table's raster band and block tables analyzed; a table without a raster
 *              column -226, passed over under mask 126
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/raster_bitmap.h"
#include "common/rasterband_stats.h"
#include "db/common/dbraster_step.h"
#include "db/common/dbrasterband_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbrastercolumn_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zyl_rasbnd";
constexpr int32_t kId = oratest::kRasterColumnId;

using oratest::g_fail_count;
using oratest::g_fail_step;

class OraRasterBand : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        RasterColumnSuite::SetUp();
        ASSERT_NO_FATAL_FAILURE(create(column()));
    }
    void TearDown() override
    {
        db_raster_set_step_hook(nullptr);
        RasterColumnSuite::TearDown();
    }
    std::string table(const char* prefix) const { return schema_ + "." + prefix + "_5"; }

    void raster(int32_t id, const char* description = "")
    {
        VX_RASTERINFO r{};
        r.raster_id = id;
        r.rastercolumn_id = kId;
        std::snprintf(r.description, sizeof r.description, "%s", description);
        ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    }
    static VX_RASBANDINFO band(int32_t id, int32_t raster_id, int32_t sequence)
    {
        return oratest::band_300x200(id, raster_id, sequence);
    }
    void add_band(const VX_RASBANDINFO& b)
    {
        ASSERT_EQ(DB_rasterband_def_insert(ctx(), &b), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    }
    void tiles(int32_t band_id, int n)
    {
        sql("INSERT INTO " + table("zyl_blk") +
            " (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) SELECT " +
            std::to_string(band_id) + ", 0, 0, g, '\\x01' FROM generate_series(0, " +
            std::to_string(n - 1) + ") g");
    }
    void object(int32_t band_id, int32_t type, const std::string& bytes)
    {
        ASSERT_EQ(DB_rasterband_set_serialized_object(
                      ctx(), kId, band_id, type, reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int32_t>(bytes.size()), 1),
                  0)
            << DB_instance_get_xerr(ctx()).err_msg1;
    }
    /* Every row of the four tables, as text. */
    std::string state()
    {
        std::string out;
        for (const char* t : {"zyl_ras", "zyl_bnd", "zyl_aux", "zyl_blk"})
            out += sql("SELECT count(*) || ':' || coalesce(md5(string_agg(x::text, ',' ORDER BY "
                       "x::text)), '') FROM " +
                       table(t) + " x") +
                   ";";
        return out;
    }

};

TEST_F(OraRasterBand, RastersAndBandsAreWrittenReadScannedAndCounted)
{
    int32_t max = -1;
    ASSERT_EQ(DB_raster_get_max_id(ctx(), kId, &max), 0);
    EXPECT_EQ(max, 0);
    ASSERT_EQ(DB_rasterband_get_max_id(ctx(), kId, &max), 0);
    EXPECT_EQ(max, 0);

    ASSERT_NO_FATAL_FAILURE(raster(1, "first"));
    ASSERT_NO_FATAL_FAILURE(raster(2));
    VX_RASTERINFO again{};
    again.raster_id = 1;
    again.rastercolumn_id = kId;
    EXPECT_EQ(DB_raster_def_insert(ctx(), &again), VX_RASTER_EXISTS);

    VX_RASTERINFO r{};
    ASSERT_EQ(DB_raster_get_info_by_id(ctx(), nullptr, kId, 1, &r), 0);
    EXPECT_EQ(r.raster_id, 1);
    EXPECT_STREQ(r.description, "first");
    ASSERT_EQ(DB_raster_get_info_by_id(ctx(), nullptr, kId, 2, &r), 0);
    EXPECT_STREQ(r.description, "");
    r.rastercolumn_id = 0;
    EXPECT_EQ(DB_raster_get_info_by_id(ctx(), nullptr, kId, 9, &r), VX_RASTER_NOT_FOUND);
    EXPECT_EQ(r.rastercolumn_id, kId);

    VX_RASBANDINFO b1 = band(10, 1, 1), b2 = band(11, 1, 2), b3 = band(12, 2, 1);
    std::snprintf(b1.name, sizeof b1.name, "red");
    ASSERT_NO_FATAL_FAILURE(add_band(b1));
    ASSERT_NO_FATAL_FAILURE(add_band(b2));
    ASSERT_NO_FATAL_FAILURE(add_band(b3));
    EXPECT_EQ(DB_rasterband_def_insert(ctx(), &b1), VX_RASTER_BAND_EXISTS);
    VX_RASBANDINFO same_place = band(13, 1, 2);
    EXPECT_EQ(DB_rasterband_def_insert(ctx(), &same_place), VX_RASTER_BAND_EXISTS);

    VX_RASBANDINFO got{};
    ASSERT_EQ(DB_rasterband_get_info_by_id(ctx(), nullptr, kId, 10, &got), 0);
    EXPECT_EQ(got.raster_id, 1);
    EXPECT_EQ(got.band_width, 300);
    EXPECT_EQ(got.band_types, 8 << 19);
    EXPECT_DOUBLE_EQ(got.extent.maxx, 299.0);
    EXPECT_DOUBLE_EQ(got.block_origin_y, 199.0);
    EXPECT_STREQ(got.name, "red");
    EXPECT_GT(got.cdate, 0);
    EXPECT_EQ(got.cdate, got.mdate);
    got.rastercolumn_id = 0;
    EXPECT_EQ(DB_rasterband_get_info_by_id(ctx(), nullptr, kId, 99, &got),
              VX_RASTER_BAND_NOT_FOUND);
    EXPECT_EQ(got.rastercolumn_id, kId);

    struct Scan {
        int32_t raster_id;
        std::string ids;
        int32_t count;
    } scans[] = {{0, "10,11,12,", 3}, {1, "10,11,", 2}, {2, "12,", 1}, {7, "", 0}};
    for (const Scan& s : scans) {
        std::string ids;
        for (int rc = DB_rasterband_first(ctx(), kId, s.raster_id, &got); rc != VX_STREAM_FINISHED;
             rc = DB_rasterband_next(ctx(), kId, &got)) {
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(got.rastercolumn_id, kId);
            ids += std::to_string(got.rasterband_id) + ",";
        }
        EXPECT_EQ(ids, s.ids) << s.raster_id;
        int32_t count = -1;
        ASSERT_EQ(DB_rasterband_get_count(ctx(), kId, s.raster_id, &count), 0);
        EXPECT_EQ(count, s.count) << s.raster_id;
    }
    ASSERT_EQ(DB_raster_get_max_id(ctx(), kId, &max), 0);
    EXPECT_EQ(max, 2);
    ASSERT_EQ(DB_rasterband_get_max_id(ctx(), kId, &max), 0);
    EXPECT_EQ(max, 12);

    /* updates: every column but the id and cdate; a used pair -258; a missing band -233 */
    b1.band_width = 301;
    b1.name[0] = '\0';
    ASSERT_EQ(DB_rasterband_def_update(ctx(), &b1), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    ASSERT_EQ(DB_rasterband_get_info_by_id(ctx(), nullptr, kId, 10, &got), 0);
    EXPECT_EQ(got.band_width, 301);
    EXPECT_STREQ(got.name, "");
    b1.sequence_nbr = 2;
    EXPECT_EQ(DB_rasterband_def_update(ctx(), &b1), VX_BAND_SEQUENCE_EXISTS);
    VX_RASBANDINFO missing = band(77, 1, 9);
    EXPECT_EQ(DB_rasterband_def_update(ctx(), &missing), VX_RASTER_BAND_NOT_FOUND);
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_bnd") + " WHERE rasterband_id = 77"), "0");

    /* a band's delete takes its tiles and objects; a raster's its bands' */
    ASSERT_NO_FATAL_FAILURE(tiles(11, 5));
    ASSERT_NO_FATAL_FAILURE(object(11, DB_RASTER_AUX_STATS, "stats"));
    ASSERT_NO_FATAL_FAILURE(tiles(12, 3));
    ASSERT_NO_FATAL_FAILURE(object(12, DB_RASTER_AUX_COLORMAP, "cmap"));
    ASSERT_EQ(DB_rasterband_def_delete(ctx(), &b2), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_blk") + " WHERE rasterband_id = 11"), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux") + " WHERE rasterband_id = 11"), "0");
    ASSERT_EQ(DB_raster_def_delete(ctx(), kId, 2), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(state().substr(0, 2), "1:"); /* raster 1 alone */
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_bnd")), "1");
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux")), "0");
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_blk")), "0");
    /* a raster without bands */
    ASSERT_NO_FATAL_FAILURE(raster(3));
    EXPECT_EQ(DB_raster_def_delete(ctx(), kId, 3), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_ras") + " WHERE raster_id = 3"), "0");
}

TEST_F(OraRasterBand, DeletesFailedAtEachStageLeaveEveryRow)
{
    ASSERT_NO_FATAL_FAILURE(raster(1));
    const VX_RASBANDINFO b = band(10, 1, 1);
    ASSERT_NO_FATAL_FAILURE(add_band(b));
    ASSERT_NO_FATAL_FAILURE(tiles(10, 4));
    ASSERT_NO_FATAL_FAILURE(object(10, DB_RASTER_AUX_STATS, "stats"));
    const std::string before = state();
    db_raster_set_step_hook(oratest::fail_step_at);
    struct Case {
        const char* step;
        int32_t stages;
    } cases[] = {{"delete_band", 3}, {"delete_raster", 4}};
    for (const Case& c : cases)
        for (int32_t stage = 1; stage <= c.stages; ++stage)
            for (bool in_user_transaction : {false, true}) {
                g_fail_step = c.step;
                g_fail_count = stage;
                if (in_user_transaction) {
                    ASSERT_EQ(DB_trans_user_start(ctx()), 0);
                }
                const int rc = std::strcmp(c.step, "delete_band") == 0
                                   ? DB_rasterband_def_delete(ctx(), &b)
                                   : DB_raster_def_delete(ctx(), kId, 1);
                EXPECT_EQ(rc, VX_DBMS_ERROR) << c.step << " " << stage;
                if (in_user_transaction)
                    DB_trans_user_rollback(ctx());
                EXPECT_EQ(state(), before) << c.step << " " << stage << " " << in_user_transaction;
            }
    /* the same deletes untrapped do change the rows, so the comparison shows the undo */
    g_fail_step.clear();
    ASSERT_EQ(DB_raster_def_delete(ctx(), kId, 1), 0);
    EXPECT_NE(state(), before);
}

TEST_F(OraRasterBand, ObjectsAreReplacedInPlaceAndReadWithTheirStoredLength)
{
    ASSERT_NO_FATAL_FAILURE(raster(1));
    VX_RASBANDINFO b = band(10, 1, 1);
    ASSERT_NO_FATAL_FAILURE(add_band(b));

    /* statistics through their serializer, then replaced by a longer colour-map-sized value */
    std::vector<double> values(1200, 2.5);
    VXS_rasterband_stats stats{0.0, 255.0, 100.0, 10.0, 1, static_cast<int32_t>(values.size()),
                               nullptr, values.data()};
    b.statistics = &stats;
    ASSERT_EQ(DB_rasterband_set_stats(ctx(), &b, 1), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    unsigned char* bytes = nullptr;
    int32_t length = 0;
    ASSERT_EQ(DB_rasterband_get_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_STATS, &bytes,
                                                  &length),
              0);
    ASSERT_GT(length, 4164); /* longer than the usual first piece: read whole, one query */
    VXS_rasterband_stats* back = VXS_rasterband_stats_deserialize(bytes, length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->count, 1200);
    EXPECT_DOUBLE_EQ(back->values[1199], 2.5);
    VXS_rasterband_stats_free(back);
    std::free(bytes);

    /* a length word that lies: handed out as stored, and its reader refuses it */
    std::string liar(40, '\0');
    liar[0] = 0x00;
    liar[1] = 0x10; /* says 1 MiB and more */
    ASSERT_NO_FATAL_FAILURE(object(10, DB_RASTER_AUX_STATS, liar));
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux")), "1");
    ASSERT_EQ(DB_rasterband_get_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_STATS, &bytes,
                                                  &length),
              0);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(std::memcmp(bytes, liar.data(), 40), 0);
    EXPECT_EQ(VXS_rasterband_stats_deserialize(bytes, length), nullptr);
    std::free(bytes);

    /* a colour map missing: 0 with no buffer, nothing recorded; a wrong type -66; null outs
     * -65 */
    length = -1;
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_COLORMAP, &bytes,
                                                  &length),
              0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(DB_instance_get_xerr(ctx()).zyl_error, 0);
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_MASK, &bytes,
                                                  &length),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_STATS, nullptr,
                                                  &length),
              VX_INVALID_POINTER);

    /* the deleted band takes its objects */
    ASSERT_EQ(DB_rasterband_def_delete(ctx(), &b), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux")), "0");
}

TEST_F(OraRasterBand, TheTileMaskFitsTheBandsGridOrIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(raster(1));
    VX_RASBANDINFO b = band(10, 1, 1); /* 300 x 200 in 128 x 128: 3 x 2 tiles */
    ASSERT_NO_FATAL_FAILURE(add_band(b));
    VXS_raster_bitmap* mask = nullptr;
    int32_t columns = 0, rows = 0;
    ASSERT_EQ(DB_rasterband_get_bitmap_mask(ctx(), &b, &mask, &columns, &rows), 0);
    EXPECT_EQ(mask, nullptr); /* none stored, the grid still reported */
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 2);

    VXS_raster_bitmap* stored = VXS_raster_bitmap_create(3, 2, nullptr, 0, 0);
    ASSERT_NE(stored, nullptr);
    VXS_raster_bitmap_set(stored, 2, 1, 1);
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx(), &b, stored), 0);
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx(), &b, stored), 0); /* replaced, one row */
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux")), "1");
    VXS_raster_bitmap_destroy(stored, 1);
    ASSERT_EQ(DB_rasterband_get_bitmap_mask(ctx(), &b, &mask, &columns, &rows), 0);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(VXS_raster_bitmap_test(mask, 2, 1), 1);
    EXPECT_EQ(VXS_raster_bitmap_test(mask, 0, 0), 0);
    VXS_raster_bitmap_destroy(mask, 1);

    /* the band grew a tile column: the stored mask no longer fits */
    VX_RASBANDINFO wider = b;
    wider.band_width = 400;
    wider.extent.maxx = 399.0;
    mask = nullptr;
    EXPECT_EQ(DB_rasterband_get_bitmap_mask(ctx(), &wider, &mask, &columns, &rows),
              VX_INVALID_RASTER_BITMAP);
    EXPECT_EQ(mask, nullptr);

    /* sizes below 1 are refused before any division */
    for (auto change : {+[](VX_RASBANDINFO* x) { x->band_width = 0; },
                        +[](VX_RASBANDINFO* x) { x->band_height = -1; },
                        +[](VX_RASBANDINFO* x) { x->block_width = 0; },
                        +[](VX_RASBANDINFO* x) { x->block_height = 0; }}) {
        VX_RASBANDINFO bad = b;
        change(&bad);
        EXPECT_EQ(DB_rasterband_get_bitmap_mask(ctx(), &bad, &mask, &columns, &rows),
                  VX_INVALID_PARAM_VALUE);
        EXPECT_EQ(mask, nullptr);
    }

    /* a null mask deletes it */
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx(), &b, nullptr), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM " + table("zyl_aux")), "0");
}

TEST_F(OraRasterBand, OfTwoConnectionsInsertingOneObjectOneGetsTheDuplicateKey)
{
    ASSERT_NO_FATAL_FAILURE(raster(1));
    ASSERT_NO_FATAL_FAILURE(add_band(band(10, 1, 1)));
    oratest::Context other = oratest::open_instance(kAdmin);
    ASSERT_NE(other, nullptr);
    const unsigned char first[] = "first", second[] = "second";
    /* the first's insert stays uncommitted, so the second finds no row and inserts too */
    ASSERT_EQ(DB_rasterband_set_serialized_object(ctx(), kId, 10, DB_RASTER_AUX_COLORMAP, first,
                                                  5, 0),
              0);
    int second_rc = 1;
    std::thread t([&]() {
        second_rc = DB_rasterband_set_serialized_object(other.get(), kId, 10,
                                                        DB_RASTER_AUX_COLORMAP, second, 6, 1);
    });
    /* the second waits on the unique index until the first ends */
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool waiting = false;
    while (!(waiting = sql("SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                           "'Lock' AND query ILIKE 'INSERT INTO %zyl_aux_5%'") == "1") &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_TRUE(waiting);
    ASSERT_EQ(db_commit(ctx()), 0);
    t.join();
    EXPECT_EQ(second_rc, VX_RASTER_BAND_EXISTS);
    EXPECT_EQ(sql("SELECT encode(object, 'escape') FROM " + table("zyl_aux")), "first");
}

/* The statistics of a table's raster tables: its band and block tables analyzed (their
 * indexes with "ALL"); a table without a raster column -226, passed over under mask 126. */
TEST_F(OraRasterBand, TheStatisticsOfATablesRasterTables)
{
    const auto analyzed = [this](const char* prefix) {
        return sql("SELECT reltuples >= 0 FROM pg_class WHERE oid = '" + table(prefix) +
                   "'::regclass");
    };
    raster(1);
    add_band(band(10, 1, 1));
    tiles(10, 3);
    const std::string parcels = schema_ + ".PARCELS";
    ASSERT_EQ(DB_table_update_dbms_stats(ctx(), parcels.c_str(), nullptr, "COMPUTE", 0x40), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(analyzed("zyl_bnd"), "t");
    EXPECT_EQ(analyzed("zyl_blk"), "t");
    EXPECT_EQ(analyzed("zyl_ras"), "f"); /* only the band and block tables */
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), parcels.c_str(), "ALL", "ESTIMATE", 0x40), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;

    sql("CREATE TABLE " + schema_ + ".plain (id integer PRIMARY KEY)");
    const std::string plain = schema_ + ".PLAIN";
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), plain.c_str(), nullptr, "COMPUTE", 0x40),
              VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), plain.c_str(), nullptr, "COMPUTE", 126), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(DB_table_update_dbms_stats(ctx(), plain.c_str(), "ALL", "COMPUTE", 0x40), 0)
        << DB_instance_get_xerr(ctx()).err_msg1;
    sql("DROP TABLE " + schema_ + ".plain");
}

}  // namespace
