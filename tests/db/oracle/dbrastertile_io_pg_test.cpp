/*
 * tests/db/oracle/dbrastertile_io_pg_test.cpp
 *    Tile bookkeeping of band updates in the second library, read back from the block table
 *    with SQL; an instance in admin schema zyl_rtile, raster column 5 on parcels.
 *
 *    pyramids: a save hides every pyramid tile (levels 1 to L) and leaves level 0; a restore
 *              shows them again; the hidden or the visible pyramid deleted, level 0 kept; no
 *              pyramid (L 0, or 0x4000 with L 1) changes nothing
 *    ranges:   the four ends of an update of a tile range (kept with copies, undone with and
 *              without copies, kept without copies: nothing), ranges climbing by one tile per
 *              statement for a band whose tile outweighs 1 MiB; an undo keeps the tile of a
 *              position in the range that the update never replaced
 *    steps:    each step failed part way by the hook leaves the block table as before, seen
 *              from another session, inside a user transaction too
 *    bad:      no band or range -65, a band of width 0 -66
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/common/dbraster_step.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbrastertile_io.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbinit.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zyl_rtile";
constexpr int32_t kColumn = oratest::kRasterColumnId;
constexpr int32_t kBand = 7;

using oratest::g_fail_count;
using oratest::g_fail_step;

class OraTileBookkeeping : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        RasterColumnSuite::SetUp();
        ASSERT_NO_FATAL_FAILURE(create(column()));
        VX_RASTERINFO r{};
        r.raster_id = 1;
        r.rastercolumn_id = kColumn;
        ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0);
        const VX_RASBANDINFO b = band(2);
        ASSERT_EQ(DB_rasterband_def_insert(ctx(), &b), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    }
    void TearDown() override
    {
        db_raster_set_step_hook(nullptr);
        g_fail_step.clear();
        RasterColumnSuite::TearDown();
    }
    /* 300 x 200 pixels in tiles of 128: level 0 3 x 2 tiles, level 1 2 x 1, level 2 1 x 1. */
    static VX_RASBANDINFO band(int32_t levels, int32_t flags = 0)
    {
        return oratest::band_300x200(kBand, 1, 1, (levels << 16) | flags);
    }
    std::string blocks() const { return schema_ + ".zyl_blk_5"; }
    /* Tiles of id at level for rows [0, rows) and columns [0, columns), data byte value. */
    void tiles(int32_t id, int32_t level, int32_t columns, int32_t rows, int value = 1)
    {
        sql("INSERT INTO " + blocks() +
            " (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data) SELECT " +
            std::to_string(id) + ", " + std::to_string(level) +
            ", r, c, decode(lpad(to_hex(" + std::to_string(value) +
            "), 2, '0'), 'hex') FROM generate_series(0, " + std::to_string(rows - 1) +
            ") r, generate_series(0, " + std::to_string(columns - 1) + ") c");
    }
    /* The band's full pyramid as visible tiles of value 1. */
    void pyramid()
    {
        tiles(kBand, 0, 3, 2);
        tiles(kBand, 1, 2, 1);
        tiles(kBand, 2, 1, 1);
    }
    /* Every tile as "id/level/row/col=byte", ordered. */
    std::string state()
    {
        return sql("SELECT coalesce(string_agg(rasterband_id || '/' || rrd_factor || '/' || "
                   "row_nbr || '/' || col_nbr || '=' || get_byte(block_data, 0), ' ' ORDER BY "
                   "rrd_factor, row_nbr, col_nbr, rasterband_id), '') FROM " +
                   blocks());
    }
    std::string count_where(const std::string& condition)
    {
        return sql("SELECT count(*) FROM " + blocks() + " WHERE " + condition);
    }
};

TEST_F(OraTileBookkeeping, SaveHidesThePyramidAndRestoreShowsIt)
{
    pyramid();
    const std::string before = state();
    const VX_RASBANDINFO b = band(2);
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx(), &b), 0) << DB_instance_get_xerr(ctx()).err_msg1;
    EXPECT_EQ(count_where("rasterband_id = -7 AND rrd_factor > 0"), "3");
    EXPECT_EQ(count_where("rasterband_id = 7 AND rrd_factor = 0"), "6");
    EXPECT_EQ(count_where("rasterband_id = 7 AND rrd_factor > 0"), "0");
    ASSERT_EQ(DB_rasterband_restore_pyramid(ctx(), &b), 0);
    EXPECT_EQ(state(), before);
}

TEST_F(OraTileBookkeeping, DeletePyramidTakesTheVisibleOrTheHiddenOneAndNeverLevelZero)
{
    pyramid();
    const VX_RASBANDINFO b = band(2);
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx(), &b), 0);
    tiles(kBand, 1, 2, 1, 2); /* the rebuild's new pyramid */
    tiles(kBand, 2, 1, 1, 2);
    ASSERT_EQ(DB_rasterband_delete_pyramid(ctx(), &b, 0), 0); /* the rebuild kept */
    EXPECT_EQ(count_where("rasterband_id < 0"), "0");
    EXPECT_EQ(count_where("rrd_factor > 0 AND get_byte(block_data, 0) = 2"), "3");
    ASSERT_EQ(DB_rasterband_delete_pyramid(ctx(), &b, 1), 0);
    EXPECT_EQ(count_where("rrd_factor > 0"), "0");
    EXPECT_EQ(count_where("rrd_factor = 0 AND rasterband_id = 7"), "6");
}

TEST_F(OraTileBookkeeping, ABandWithoutPyramidLevelsChangesNothing)
{
    /* levels 1 and 2 exist in the table, but the band says it has none of them stored */
    pyramid();
    const std::string before = state();
    for (const VX_RASBANDINFO& b : {band(0), band(1, 0x4000)}) {
        EXPECT_EQ(DB_rasterband_save_pyramid(ctx(), &b), 0);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(DB_rasterband_restore_pyramid(ctx(), &b), 0);
        EXPECT_EQ(DB_rasterband_delete_pyramid(ctx(), &b, 1), 0);
        EXPECT_EQ(DB_rasterband_delete_pyramid(ctx(), &b, 0), 0);
        EXPECT_EQ(state(), before);
    }
    /* 0x4000 with two levels: level 1 is not stored, so only level 2 is hidden */
    const VX_RASBANDINFO b = band(2, 0x4000);
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx(), &b), 0);
    EXPECT_EQ(count_where("rasterband_id = -7"), "1");
    EXPECT_EQ(count_where("rasterband_id = -7 AND rrd_factor = 2"), "1");
}

TEST_F(OraTileBookkeeping, TheEndsOfAnUpdatedRange)
{
    /* Before the update, row 0 held tiles of value 1 in columns 0 to 2, row 1 nothing. The
     * update of columns 0 and 1 of both rows wrote tiles of value 2 and hid the two it
     * replaced; column 2 lies outside its range. */
    const struct Case {
        const char* what;
        int32_t saved, keep;
        const char* after;
    } cases[] = {
        {"kept with copies: the copies go", 1, 1,
         "7/0/0/0=2 7/0/0/1=2 7/0/0/2=1 7/0/1/0=2 7/0/1/1=2"},
        {"undone with copies: the new tiles over copies go, the copies come back", 1, 0,
         "7/0/0/0=1 7/0/0/1=1 7/0/0/2=1 7/0/1/0=2 7/0/1/1=2"},
        {"undone without copies: the range's tiles go", 0, 0, "-7/0/0/0=1 -7/0/0/1=1 7/0/0/2=1"},
        {"kept without copies: nothing", 0, 1,
         "-7/0/0/0=1 7/0/0/0=2 -7/0/0/1=1 7/0/0/1=2 7/0/0/2=1 7/0/1/0=2 7/0/1/1=2"},
    };
    const VX_RASBANDINFO b = band(0);
    const VXS_raster_rect range{0, 0, 1, 1};
    for (const Case& c : cases) {
        sql("DELETE FROM " + blocks());
        tiles(-kBand, 0, 2, 1, 1); /* the hidden copies of row 0 */
        tiles(kBand, 0, 2, 2, 2);  /* the update's tiles */
        sql("INSERT INTO " + blocks() + " VALUES (7, 0, 0, 2, '\\x01')");
        EXPECT_EQ(DB_rasterband_delete_tiles(ctx(), &b, &range, c.saved, c.keep), 0)
            << c.what << ": " << DB_instance_get_xerr(ctx()).err_msg1;
        EXPECT_EQ(state(), c.after) << c.what;
    }
}

TEST_F(OraTileBookkeeping, RangesOfTilesAboveOneMebibyteGoOneTileAStatement)
{
    /* 1024 x 1024 tiles of 8 bits: one tile is more than 1 MiB with its mask */
    VX_RASBANDINFO b = band(0);
    b.block_width = b.block_height = 1024;
    tiles(kBand, 0, 5, 2);
    tiles(-kBand, 0, 5, 2);
    const VXS_raster_rect range{1, 0, 3, 1};
    ASSERT_EQ(DB_rasterband_delete_tiles(ctx(), &b, &range, 1, 1), 0);
    EXPECT_EQ(count_where("rasterband_id = -7"), "4"); /* columns 0 and 4 of both rows */
    ASSERT_EQ(DB_rasterband_delete_tiles(ctx(), &b, &range, 0, 0), 0);
    EXPECT_EQ(count_where("rasterband_id = 7"), "4");
}

TEST_F(OraTileBookkeeping, AStepFailedPartWayLeavesTheBlockTableAsBefore)
{
    pyramid();
    tiles(-kBand, 0, 3, 2); /* hidden copies of every level-0 tile */
    const std::string before = state();
    db_raster_set_step_hook(oratest::fail_step_at);
    const VX_RASBANDINFO b = band(2);
    const VXS_raster_rect range{0, 0, 2, 1};
    const struct Case {
        const char* step;
        int32_t count;
        std::function<int()> call;
    } cases[] = {
        {"save_pyramid", 3, [&]() { return DB_rasterband_save_pyramid(ctx(), &b); }},
        {"undo_load", 4, [&]() { return DB_rasterband_delete_tiles(ctx(), &b, &range, 1, 0); }},
    };
    for (const bool in_user_transaction : {false, true}) {
        for (const Case& c : cases) {
            g_fail_step = c.step;
            g_fail_count = c.count;
            if (in_user_transaction) {
                ASSERT_EQ(DB_trans_user_start(ctx()), 0);
            }
            EXPECT_EQ(c.call(), VX_DBMS_ERROR) << c.step;
            if (in_user_transaction)
                DB_trans_user_rollback(ctx());
            EXPECT_EQ(state(), before) << c.step << (in_user_transaction ? " (user)" : "");
        }
    }
    /* restore: the pyramid hidden first, then its restore failed at level 2 */
    g_fail_step.clear();
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx(), &b), 0);
    const std::string hidden = state();
    g_fail_step = "restore_pyramid";
    g_fail_count = 3;
    EXPECT_EQ(DB_rasterband_restore_pyramid(ctx(), &b), VX_DBMS_ERROR);
    EXPECT_EQ(state(), hidden);
}

TEST_F(OraTileBookkeeping, BadArgumentsChangeNothing)
{
    pyramid();
    const std::string before = state();
    const VX_RASBANDINFO b = band(2);
    const VXS_raster_rect range{0, 0, 1, 1};
    EXPECT_EQ(DB_rasterband_delete_tiles(ctx(), nullptr, &range, 1, 1), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_delete_tiles(ctx(), &b, nullptr, 0, 0), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_save_pyramid(ctx(), nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_delete_pyramid(ctx(), nullptr, 1), VX_INVALID_POINTER);
    VX_RASBANDINFO flat = b;
    flat.band_width = 0;
    EXPECT_EQ(DB_rasterband_save_pyramid(ctx(), &flat), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_rasterband_delete_pyramid(ctx(), &flat, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_rasterband_delete_tiles(ctx(), &flat, &range, 0, 0), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(state(), before);
}

}  // namespace
