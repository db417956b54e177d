/*
 * tests/db/sqlserver/dbrastertile_io_pg_test.cpp
 *    Tiles in bulk on an instance in the schema rdp_rtile with the test role's raster column
 *    9621: a band of 100 x 50 pixels in 32 x 32 tiles (base 4 x 2, level 1 2 x 1, level 2
 *    1 x 1) beside another band whose tiles must never change.
 *
 *    pyramids:  save and restore touch levels above 0 only, from level 2 with bit 0x4000,
 *               nothing without levels; deleting the current or the saved pyramid; a band
 *               offset from its tile origin (base from its tile offset, pyramid from 0)
 *    areas:     the four ends of a tile load over an area, an area of one tile, a band whose
 *               tiles are larger than a batch, missing arguments
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbrastertile_io.h"
#include "tests/db/sqlserver/raster_tables_fixture.h"
#include "vx_codes.h"

namespace {

const char* const kSchema = "rdp_rtile";
constexpr int kColumn = 9621;
const std::string kBlocks = "zyltest.zyl_blk_9621";

/* Every tile of the block table as "band:level:row:col", in key order. */
const std::string kTileList =
    "SELECT coalesce(string_agg(rasterband_id || ':' || rrd_factor || ':' || row_nbr || ':' || "
    "col_nbr, ' ' ORDER BY rasterband_id, rrd_factor, row_nbr, col_nbr), '') FROM " + kBlocks;

class RasterTilePg : public rastertest::RasterTables {
protected:
    static void SetUpTestSuite() { create(kSchema, kColumn); }
    static void TearDownTestSuite() { destroy(kSchema, kColumn); }
    void SetUp() override { open(kSchema, kColumn); }

    static VX_RASBANDINFO band(int32_t levels, int32_t flags = 0)
    {
        VX_RASBANDINFO b = rastertest::band(kColumn, 5, 1, 1, 100, 50, 32, 32);
        b.band_flags = (levels << 16) | flags;
        return b;
    }
    /* tiles of the given keys: "band:level:row:col" separated by blanks */
    static void tiles(const std::string& keys)
    {
        run("INSERT INTO " + kBlocks +
            " SELECT k[1]::int, k[2]::int, k[3]::int, k[4]::int, '\\x00' FROM (SELECT "
            "string_to_array(t, ':') k FROM unnest(string_to_array('" + keys + "', ' ')) t) s");
    }
    static std::string list() { return value(kTileList); }
};

/* The whole pyramid of band 5 (levels 0 to 2) and a tile of band 9 at each level. */
const std::string kPyramid =
    "5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:0 5:0:1:3 5:1:0:0 5:1:0:1 5:2:0:0 9:0:0:0 9:1:0:0 "
    "9:2:0:0";

TEST_F(RasterTilePg, SaveAndRestoreTouchThePyramidOnly)
{
    struct Case {
        const char* what;
        int32_t levels, flags;
        std::string saved; /* the tiles after the save */
    } cases[] = {
        {"two levels", 2, 0,
         "-5:1:0:0 -5:1:0:1 -5:2:0:0 5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:0 5:0:1:3 9:0:0:0 "
         "9:1:0:0 9:2:0:0"},
        {"level 1 not stored", 2, 0x4000,
         "-5:2:0:0 5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:0 5:0:1:3 5:1:0:0 5:1:0:1 9:0:0:0 "
         "9:1:0:0 9:2:0:0"},
        {"one level, level 1 not stored: nothing", 1, 0x4000, ""},
        {"no levels: nothing", 0, 0x8000, ""},
    };
    const std::string before = "5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:0 5:0:1:3 5:1:0:0 5:1:0:1 "
                               "5:2:0:0 9:0:0:0 9:1:0:0 9:2:0:0";
    for (const Case& c : cases) {
        run("TRUNCATE " + kBlocks);
        tiles(kPyramid);
        const VX_RASBANDINFO b = band(c.levels, c.flags);
        ASSERT_EQ(DB_rasterband_save_pyramid(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(list(), c.saved.empty() ? before : c.saved) << c.what;
        ASSERT_EQ(DB_rasterband_restore_pyramid(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
        EXPECT_EQ(list(), before) << c.what;
    }
}

TEST_F(RasterTilePg, DeletingTheCurrentOrTheSavedPyramid)
{
    /* a rebuild in progress: the saved pyramid, a new level 1, and a replaced base tile */
    tiles("5:0:0:0 -5:0:0:1 5:0:0:1 -5:1:0:0 -5:2:0:0 5:1:0:0 5:1:0:1 9:1:0:0 -9:1:0:0");
    const VX_RASBANDINFO b = band(2);
    ASSERT_EQ(DB_rasterband_delete_pyramid(ctx_.get(), &b, 1), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(list(), "-9:1:0:0 -5:0:0:1 -5:1:0:0 -5:2:0:0 5:0:0:0 5:0:0:1 9:1:0:0");
    ASSERT_EQ(DB_rasterband_delete_pyramid(ctx_.get(), &b, 0), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(list(), "-9:1:0:0 -5:0:0:1 5:0:0:0 5:0:0:1 9:1:0:0");
    /* without levels nothing is deleted */
    tiles("5:1:0:0");
    const VX_RASBANDINFO flat = band(0);
    ASSERT_EQ(DB_rasterband_delete_pyramid(ctx_.get(), &flat, 1), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBlocks + " WHERE rasterband_id = 5 AND rrd_factor = 1"), 1);
}

TEST_F(RasterTilePg, ABandOffsetFromItsOriginKeepsItsPyramidFromColumnZero)
{
    /* 64 x 64 pixels 70 right of and 40 below the origin: base tiles from column 2, row 1
     * (offsets 6 and 8); level 1 of 35 x 36 pixels: 2 x 2 tiles from 0 */
    VX_RASBANDINFO b = rastertest::band(kColumn, 5, 1, 1, 64, 64, 32, 32);
    b.extent = {70.0, -63.0 - 40.0, 133.0, -40.0};
    b.block_origin_x = 0.0;
    b.block_origin_y = 0.0;
    b.band_flags = 1 << 16;
    VXS_RASTER_TILE_GRID g{};
    ASSERT_EQ(VXS_rasterband_tile_grid(&b, &g), 0);
    EXPECT_EQ(g.tile_offset_x, 2);
    EXPECT_EQ(g.tile_offset_y, 1);
    tiles("5:0:1:2 5:0:3:4 5:1:0:0 5:1:0:1 5:1:1:0 5:1:1:1");
    ASSERT_EQ(DB_rasterband_save_pyramid(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(list(), "-5:1:0:0 -5:1:0:1 -5:1:1:0 -5:1:1:1 5:0:1:2 5:0:3:4");
}

/* A load over columns 1 to 2 of rows 0 to 1: new tiles everywhere, replaced ones at (0,1),
 * (1,2) inside and (0,3) outside the area; band 9's tiles beside. */
const std::string kLoad =
    "5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1 5:0:1:2 -5:0:0:1 -5:0:1:2 -5:0:0:3 9:0:0:1 "
    "-9:0:0:1";

TEST_F(RasterTilePg, TheFourEndsOfATileLoad)
{
    struct Case {
        const char* what;
        int32_t replaced, keep;
        std::string after;
    } cases[] = {
        {"kept: its replaced tiles go", 1, 1,
         "-9:0:0:1 -5:0:0:3 5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1 5:0:1:2 9:0:0:1"},
        {"undone with replaced tiles: they come back, other new tiles stay", 1, 0,
         "-9:0:0:1 -5:0:0:3 5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1 5:0:1:2 9:0:0:1"},
        {"nothing to do", 0, 1,
         "-9:0:0:1 -5:0:0:1 -5:0:0:3 -5:0:1:2 5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1 5:0:1:2 "
         "9:0:0:1"},
        {"undone without replaced tiles: its new tiles go", 0, 0,
         "-9:0:0:1 -5:0:0:1 -5:0:0:3 -5:0:1:2 5:0:0:0 5:0:0:3 9:0:0:1"},
    };
    const VXS_raster_rect area{1, 0, 2, 1};
    for (const Case& c : cases) {
        run("TRUNCATE " + kBlocks);
        tiles(kLoad);
        /* the restored tiles of the undo must be the replaced ones, not the new ones */
        run("UPDATE " + kBlocks + " SET block_data = '\\x01' WHERE rasterband_id < 0");
        const VX_RASBANDINFO b = band(0);
        ASSERT_EQ(DB_rasterband_delete_tiles(ctx_.get(), &b, &area, c.replaced, c.keep), 0)
            << c.what << ": " << ctx_->error.err_msg1;
        EXPECT_EQ(list(), c.after) << c.what;
        if (c.replaced == 1 && c.keep == 0) {
            EXPECT_EQ(value("SELECT string_agg(row_nbr || ':' || col_nbr, ' ' ORDER BY row_nbr, "
                            "col_nbr) FROM " + kBlocks +
                            " WHERE rasterband_id = 5 AND block_data = '\\x01'"),
                      "0:1 1:2")
                << c.what;
        }
    }
}

TEST_F(RasterTilePg, AnAreaOfOneTileAndTilesLargerThanABatch)
{
    /* tiles of 4096 x 4096 bytes: one tile a statement */
    VX_RASBANDINFO big = rastertest::band(kColumn, 5, 1, 1, 20000, 9000, 4096, 4096);
    ASSERT_EQ(db_rasterband_tiles_per_batch(&big), 1);
    tiles("5:0:0:0 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1 -5:0:0:1 -5:0:0:2");
    const VXS_raster_rect three{0, 0, 2, 0};
    ASSERT_EQ(DB_rasterband_delete_tiles(ctx_.get(), &big, &three, 0, 0), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(list(), "-5:0:0:1 -5:0:0:2 5:0:0:3 5:0:1:1");
    tiles("5:0:0:1 5:0:0:2");
    const VXS_raster_rect one{2, 0, 2, 0};
    ASSERT_EQ(DB_rasterband_delete_tiles(ctx_.get(), &big, &one, 1, 0), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(list(), "-5:0:0:1 5:0:0:1 5:0:0:2 5:0:0:3 5:0:1:1");
}

TEST_F(RasterTilePg, MissingArgumentsAndImpossibleBands)
{
    const VX_RASBANDINFO b = band(1);
    const VXS_raster_rect area{0, 0, 0, 0};
    EXPECT_EQ(DB_rasterband_delete_tiles(ctx_.get(), nullptr, &area, 1, 1), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_delete_tiles(ctx_.get(), &b, nullptr, 1, 1), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_save_pyramid(ctx_.get(), nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_delete_pyramid(nullptr, &b, 1), VX_INVALID_POINTER);
    VX_RASBANDINFO flat = band(1);
    flat.block_width = 0;
    tiles("5:1:0:0");
    EXPECT_EQ(DB_rasterband_save_pyramid(ctx_.get(), &flat), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_rasterband_delete_pyramid(ctx_.get(), &flat, 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(list(), "5:1:0:0");
}

}  // namespace
