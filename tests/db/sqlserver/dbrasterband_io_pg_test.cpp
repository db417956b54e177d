/*
 * tests/db/sqlserver/dbrasterband_io_pg_test.cpp
 *    Raster bands, rasters and the auxiliary objects of bands, on an instance in the schema
 *    rdp_rbnd with the test role's raster column 9611 and its four tables.
 *
 *    bands:      insert and read back every field, update, a duplicate refused and rolled
 *                back, a user transaction's commit, no such band; scans of a raster and of
 *                the raster column; counts
 *    deletion:   a band with its tiles of every level and its auxiliary objects; a raster with
 *                its bands and tiles, its bands' auxiliary objects left
 *    rasters:    insert and read back, NULL description, no such raster
 *    masks:      insert then update of the same mask, read back on the band's tile grid, none
 *                stored, delete with null, a stored form of another grid
 *    objects:    type and argument checks, insert then update, statistics longer than the
 *                first piece read whole, a write without its commit flag left to the caller
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/raster_bitmap.h"
#include "common/rasterband_stats.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrasterband_io.h"
#include "db/sqlserver/dbrastertile_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/raster_tables_fixture.h"
#include "vx_codes.h"

namespace {

const char* const kSchema = "rdp_rbnd";
// The number is also written out in the three table names below and in zyl_ras_9611 in
// RasterRowsReadBack, so all of them have to change together.
constexpr int kColumn = 9611;
const std::string kBands = "zyltest.zyl_bnd_9611";
const std::string kAux = "zyltest.zyl_aux_9611";
const std::string kBlocks = "zyltest.zyl_blk_9611";

// Lets a unique_ptr release bitmaps that VXS_raster_bitmap_create or DB_rasterband_get_bitmap_mask
// hands over, also when a failed ASSERT leaves a test early.
struct BitmapDeleter {
    void operator()(VXS_raster_bitmap* b) const noexcept { VXS_raster_bitmap_destroy(b, 1); }
};
using Bitmap = std::unique_ptr<VXS_raster_bitmap, BitmapDeleter>;

// The instance and the raster column's tables are made once for the suite, and each test opens its
// own context on them. Many tests count whole tables without a filter, so they rely on starting
// with no bands, tiles or auxiliary rows from the test before.
class RasterBandPg : public rastertest::RasterTables {
protected:
    static void SetUpTestSuite() { create(kSchema, kColumn); }
    static void TearDownTestSuite() { destroy(kSchema, kColumn); }
    void SetUp() override { open(kSchema, kColumn); }

    // A band of 100 x 50 pixels in 32 x 32 tiles, which makes a grid of 4 columns and 2 rows. The
    // name follows the sequence number, not the id: band 11 with sequence 2 reads back as "band
    // 2".
    VX_RASBANDINFO band(int32_t id, int32_t raster, int32_t sequence)
    {
        return rastertest::band(kColumn, id, raster, sequence, 100, 50, 32, 32);
    }
    // ASSERT_EQ returns from this helper only. After a failed insert the test is marked as failed,
    // but the calling test still runs on.
    void insert(const VX_RASBANDINFO& b)
    {
        ASSERT_EQ(DB_rasterband_def_insert(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    }
    /* a tile of every key given, one byte of data */
    static void tiles(const std::string& values)
    {
        // Each key is a parenthesised array, because the text goes straight into VALUES as rows of
        // one column k. The array is then unpacked into band, level, row and column:
        // (ARRAY[51,0,1,3]) becomes the tile of band 51 at level 0, row 1, column 3.
        run("INSERT INTO " + kBlocks + " SELECT k[1], k[2], k[3], k[4], '\\x01' FROM (VALUES " +
            values + ") v(k)");
    }
};

TEST_F(RasterBandPg, InsertReadsBackEveryField)
{
    VX_RASBANDINFO b = band(11, 3, 2);
    // Both halves of the word carry bits: 131072 from the shift plus 32768 makes 163840, so a path
    // that kept just 16 bits would fail the comparison below.
    b.band_flags = (2 << 16) | 0x8000;
    b.band_types = (16 << 16) | 5;
    // The fractions are sums of powers of two and so exact in binary, which allows EXPECT_EQ on
    // doubles. The four values differ, so swapped columns would show.
    b.extent = {1.5, -2.25, 300.75, 400.125};
    b.block_origin_x = -7.5;
    b.block_origin_y = 401.0;
    b.cdate = b.mdate = 12; /* not used */
    // The clock is read in whole seconds on both sides of the insert, and the stored creation time
    // must lie between the two readings. The 12 set above would fall below the first.
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    insert(b);
    const int32_t after = static_cast<int32_t>(std::time(nullptr));

    VX_RASBANDINFO r{};
    // The pointer plays a stale value from an earlier use of the record. It points to the stack,
    // so an attempt to free it would be an error, and leaving it in place would fail the null
    // check below.
    r.statistics = &r; /* not freed, overwritten */
    ASSERT_EQ(DB_rasterband_get_info_by_id(ctx_.get(), nullptr, kColumn, 11, &r), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(r.rasterband_id, 11);
    EXPECT_EQ(r.sequence_nbr, 2);
    EXPECT_EQ(r.raster_id, 3);
    EXPECT_EQ(r.rastercolumn_id, kColumn);
    EXPECT_EQ(r.band_flags, b.band_flags);
    EXPECT_EQ(r.band_types, b.band_types);
    EXPECT_EQ(r.band_width, 100);
    EXPECT_EQ(r.band_height, 50);
    EXPECT_EQ(r.block_width, 32);
    EXPECT_EQ(r.block_height, 32);
    EXPECT_EQ(r.block_origin_x, -7.5);
    EXPECT_EQ(r.block_origin_y, 401.0);
    EXPECT_EQ(r.extent.minx, 1.5);
    EXPECT_EQ(r.extent.miny, -2.25);
    EXPECT_EQ(r.extent.maxx, 300.75);
    EXPECT_EQ(r.extent.maxy, 400.125);
    EXPECT_STREQ(r.name, "band 2");
    EXPECT_GE(r.cdate, before);
    EXPECT_LE(r.cdate, after);
    EXPECT_EQ(r.mdate, r.cdate);
    EXPECT_EQ(r.statistics, nullptr);
    EXPECT_EQ(r.colormap, nullptr);
    /* committed: another connection sees it */
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands + " WHERE rasterband_id = 11"), 1);
}

TEST_F(RasterBandPg, AnEmptyNameIsStoredAsNull)
{
    VX_RASBANDINFO b = band(12, 3, 1);
    // The record alone cannot show this rule, since NULL is read back as an empty string; hence
    // the count on the row itself.
    b.name[0] = '\0';
    insert(b);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands + " WHERE name IS NULL"), 1);
    VX_RASBANDINFO r{};
    ASSERT_EQ(DB_rasterband_get_info_by_id(ctx_.get(), nullptr, kColumn, 12, &r), 0);
    EXPECT_STREQ(r.name, "");
}

TEST_F(RasterBandPg, UpdateRewritesTheRowButItsIdAndCreationTime)
{
    insert(band(13, 3, 1));
    // Both times are moved far into the past first. Without this, an update within the same second
    // as the insert could leave mdate looking unchanged.
    run("UPDATE " + kBands + " SET cdate = 5, mdate = 5 WHERE rasterband_id = 13");
    // The id is the one field that stays, as the update finds its row by it; raster and sequence
    // both move, from 3 and 1 to 4 and 7.
    VX_RASBANDINFO b = band(13, 4, 7);
    b.band_flags = 3 << 16;
    b.band_width = 640;
    b.block_origin_y = 9.5;
    std::strcpy(b.name, "renamed");
    ASSERT_EQ(DB_rasterband_def_update(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    VX_RASBANDINFO r{};
    ASSERT_EQ(DB_rasterband_get_info_by_id(ctx_.get(), nullptr, kColumn, 13, &r), 0);
    EXPECT_EQ(r.raster_id, 4);
    EXPECT_EQ(r.sequence_nbr, 7);
    EXPECT_EQ(r.band_flags, 3 << 16);
    EXPECT_EQ(r.band_width, 640);
    EXPECT_EQ(r.block_origin_y, 9.5);
    EXPECT_STREQ(r.name, "renamed");
    EXPECT_EQ(r.cdate, 5);
    EXPECT_GT(r.mdate, 5);
}

TEST_F(RasterBandPg, ADuplicateBandIsRefusedAndLeavesTheConnectionUsable)
{
    insert(band(14, 3, 1));
    // A new id, but sequence 1 of raster 3 already belongs to band 14, so the pair of raster and
    // sequence alone causes the refusal.
    const VX_RASBANDINFO same_sequence = band(15, 3, 1);
    EXPECT_NE(DB_rasterband_def_insert(ctx_.get(), &same_sequence), 0);
    EXPECT_EQ(ctx_->error.ext_error, 2627);
    // The opposite case: raster 4 has no band yet, so only the id 14 collides.
    const VX_RASBANDINFO same_id = band(14, 4, 1);
    EXPECT_NE(DB_rasterband_def_insert(ctx_.get(), &same_id), 0);
    // PostgreSQL rejects further statements in a failed transaction, so this insert succeeds only
    // if both refusals were rolled back. Bands 14 and 16 make the count of 2.
    insert(band(16, 3, 2));
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands), 2);
}

TEST_F(RasterBandPg, InsideAUserTransactionItsCommitDecides)
{
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    insert(band(17, 3, 1));
    // The count runs on another connection, so 0 means that the insert did not commit on its own
    // while the user's transaction was open.
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands), 0);
    ASSERT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands), 1);
    /* a failed write aborts the transaction: the user's earlier work goes with it */
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    insert(band(18, 3, 2));
    // Sequence 3 is free in raster 3; the id 17, committed above, is what makes this a duplicate.
    const VX_RASBANDINFO duplicate = band(17, 3, 3);
    EXPECT_NE(DB_rasterband_def_insert(ctx_.get(), &duplicate), 0);
    // The commit reports success although the transaction is already gone. Its return code
    // therefore does not tell whether the earlier work was kept: band 18 is missing from the list
    // below.
    EXPECT_EQ(DB_trans_user_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(rasterband_id::text, ',') FROM " + kBands), "17");
    // With the user transaction ended, an insert commits by itself again, so bands 17 and 19 are
    // both visible.
    insert(band(19, 3, 4));
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands), 2);
}

TEST_F(RasterBandPg, NoSuchBand)
{
    VX_RASBANDINFO r{};
    // A missing band gives the code that also ends a scan, unlike a missing raster, which gives
    // VX_RASTER_NOT_FOUND.
    EXPECT_EQ(DB_rasterband_get_info_by_id(ctx_.get(), nullptr, kColumn, 99, &r),
              VX_STREAM_FINISHED);
    EXPECT_EQ(DB_rasterband_get_info_by_id(ctx_.get(), nullptr, kColumn, 99, nullptr),
              VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_def_insert(ctx_.get(), nullptr), VX_INVALID_POINTER);
}

TEST_F(RasterBandPg, ScansOfARasterAndOfTheRasterColumn)
{
    // The ids of raster 5 are inserted as 31, 22, 27 with sequences 1, 2, 3, while the scans
    // expect 22, 27, 31. This tells an order by id from one by sequence or by insertion.
    for (const auto& [id, raster, seq] : {std::tuple{31, 5, 1}, std::tuple{22, 5, 2},
                                          std::tuple{40, 6, 1}, std::tuple{27, 5, 3}})
        insert(band(id, raster, seq));
    // Raster 5 limits the scan to its own three bands; 0 and -1 both mean the whole raster column.
    // Raster 8 has no bands, so its scan ends at the first call.
    struct Case {
        int32_t raster;
        std::vector<int32_t> ids;
    } cases[] = {{5, {22, 27, 31}}, {0, {22, 27, 31, 40}}, {-1, {22, 27, 31, 40}}, {8, {}}};
    for (const Case& c : cases) {
        std::vector<int32_t> seen;
        VX_RASBANDINFO r{};
        int rc = DB_rasterband_first(ctx_.get(), kColumn, c.raster, &r);
        while (rc == 0) {
            EXPECT_EQ(r.rastercolumn_id, kColumn);
            // In a scan of the whole raster column the raster id changes from row to row, so it
            // can be compared only when one raster was asked for.
            if (c.raster > 0) {
                EXPECT_EQ(r.raster_id, c.raster);
            }
            seen.push_back(r.rasterband_id);
            rc = DB_rasterband_next(ctx_.get(), kColumn, &r);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << "raster " << c.raster;
        EXPECT_EQ(seen, c.ids) << "raster " << c.raster;
        /* the scan is over */
        EXPECT_EQ(DB_rasterband_next(ctx_.get(), kColumn, &r), VX_STREAM_FINISHED);
        // Starting from -1 shows that the count was really written, also for raster 8, where it
        // has to become 0.
        int32_t n = -1;
        ASSERT_EQ(DB_rasterband_get_count(ctx_.get(), kColumn, c.raster, &n), 0);
        EXPECT_EQ(n, static_cast<int32_t>(c.ids.size())) << "raster " << c.raster;
    }
}

TEST_F(RasterBandPg, ANewScanStartsOverAnOpenOne)
{
    insert(band(1, 5, 1));
    insert(band(2, 5, 2));
    VX_RASBANDINFO r{};
    ASSERT_EQ(DB_rasterband_first(ctx_.get(), kColumn, 5, &r), 0);
    // The first scan still has band 2 to deliver. The new one must drop it and begin again at band
    // 1, without an error about a scan in progress.
    ASSERT_EQ(DB_rasterband_first(ctx_.get(), kColumn, 5, &r), 0);
    EXPECT_EQ(r.rasterband_id, 1);
    ASSERT_EQ(DB_rasterband_next(ctx_.get(), kColumn, &r), 0);
    EXPECT_EQ(r.rasterband_id, 2);
    EXPECT_EQ(DB_rasterband_next(ctx_.get(), kColumn, &r), VX_STREAM_FINISHED);
}

TEST_F(RasterBandPg, DeletingABandTakesItsTilesOfEveryLevelAndItsObjects)
{
    VX_RASBANDINFO b = band(51, 5, 1);
    b.band_flags = 2 << 16;
    insert(b);
    insert(band(52, 5, 2));
    // Band 51 has four tiles on levels 0 to 2; the negated id -51 and band 52 have one each, and
    // those two must survive.
    tiles("(ARRAY[51,0,0,0]), (ARRAY[51,0,1,3]), (ARRAY[51,1,0,1]), (ARRAY[51,2,0,0]), "
          "(ARRAY[-51,0,0,0]), (ARRAY[52,0,0,0])");
    run("INSERT INTO " + kAux + " VALUES (51, 1, '\\x00'), (51, 2, '\\x00'), (52, 2, '\\x00')");
    ASSERT_EQ(DB_rasterband_def_delete(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(count("SELECT count(*) FROM " + kBands + " WHERE rasterband_id = 51"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux + " WHERE rasterband_id = 51"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBlocks + " WHERE rasterband_id = 51"), 0);
    /* the other band, and a replaced tile that a load still holds, stay */
    EXPECT_EQ(value("SELECT string_agg(rasterband_id::text, ',' ORDER BY rasterband_id) FROM " +
                    kBlocks),
              "-51,52");
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 1);
}

TEST_F(RasterBandPg, DeletingABandTakesTilesItsCurrentGeometryNoLongerCovers)
{
    /* stored before mosaics grew the band and a rebuild cut its levels: now one level of one
     * tile, but tiles far right and below at level 0 and at levels 2 to 5 */
    VX_RASBANDINFO b = band(51, 5, 1);
    b.band_flags = 1 << 16;
    insert(b);
    // Level 0 of a 100 x 50 band spans columns 0 to 3 and rows 0 to 1. A delete that walked this
    // grid would miss column 40, row 30 and levels 2 and 5, so the tiles have to be found by band
    // id. Band 52 has a tile at the same position as one of band 51, and it must stay.
    tiles("(ARRAY[51,0,0,0]), (ARRAY[51,0,0,40]), (ARRAY[51,0,30,2]), (ARRAY[51,1,0,9]), "
          "(ARRAY[51,2,0,0]), (ARRAY[51,5,3,3]), (ARRAY[52,0,0,40])");
    ASSERT_EQ(DB_rasterband_def_delete(ctx_.get(), &b), 0) << ctx_->error.err_msg1;
    EXPECT_EQ(count("SELECT count(*) FROM " + kBlocks + " WHERE rasterband_id = 51"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBlocks), 1);
}

TEST_F(RasterBandPg, DeletingARasterLeavesItsBandsObjects)
{
    insert(band(61, 5, 1));
    insert(band(62, 5, 2));
    insert(band(63, 6, 1));
    tiles("(ARRAY[61,0,0,0]), (ARRAY[62,3,0,0]), (ARRAY[63,0,0,0])");
    run("INSERT INTO " + kAux + " VALUES (61, 1, '\\x00'), (63, 2, '\\x00')");
    // The initialiser goes by member order: after the first member come raster_id, rastercolumn_id
    // and description. The two ids are both integers, so swapping them in the struct would still
    // compile. The row is added after its bands, which do not need it to exist.
    const VX_RASTERINFO raster{{}, 5, kColumn, ""};
    ASSERT_EQ(DB_raster_def_insert(ctx_.get(), &raster), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_raster_def_delete(ctx_.get(), kColumn, 5), 0) << ctx_->error.err_msg1;
    VX_RASTERINFO r{};
    EXPECT_EQ(DB_raster_get_info_by_id(ctx_.get(), nullptr, kColumn, 5, &r), VX_RASTER_NOT_FOUND);
    EXPECT_EQ(value("SELECT string_agg(rasterband_id::text, ',') FROM " + kBands), "63");
    EXPECT_EQ(value("SELECT string_agg(rasterband_id::text, ',') FROM " + kBlocks), "63");
    // Band 61 is gone but its object remains, beside that of band 63. Deleting a raster thus
    // differs from calling DB_rasterband_def_delete for its bands, which removes their objects
    // too.
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 2);
}

TEST_F(RasterBandPg, RasterRowsReadBack)
{
    const VX_RASTERINFO described{{'x', 'y', 'z', 0}, 7, kColumn, "a raster"};
    const VX_RASTERINFO bare{{}, 8, kColumn, ""};
    ASSERT_EQ(DB_raster_def_insert(ctx_.get(), &described), 0) << ctx_->error.err_msg1;
    ASSERT_EQ(DB_raster_def_insert(ctx_.get(), &bare), 0);
    EXPECT_EQ(count("SELECT count(*) FROM zyltest.zyl_ras_9611 WHERE raster_id = 8 AND "
                    "description IS NULL AND raster_flags IS NULL"),
              1);
    VX_RASTERINFO r{};
    ASSERT_EQ(DB_raster_get_info_by_id(ctx_.get(), nullptr, kColumn, 7, &r), 0);
    EXPECT_EQ(r.raster_id, 7);
    EXPECT_EQ(r.rastercolumn_id, kColumn);
    EXPECT_STREQ(r.description, "a raster");
    // The record still holds "a raster" from the look-up of raster 7, so the empty text below
    // shows that a NULL description overwrites the old one.
    ASSERT_EQ(DB_raster_get_info_by_id(ctx_.get(), nullptr, kColumn, 8, &r), 0);
    EXPECT_STREQ(r.description, "");
    EXPECT_NE(DB_raster_def_insert(ctx_.get(), &bare), 0); /* the same id again */
    EXPECT_EQ(DB_raster_get_info_by_id(ctx_.get(), nullptr, kColumn, 9, &r), VX_RASTER_NOT_FOUND);
    int32_t max = 0;
    ASSERT_EQ(DB_raster_get_max_id(ctx_.get(), kColumn, &max), 0);
    // The refused second insert of raster 8 has left the connection usable and the largest id as
    // it was.
    EXPECT_EQ(max, 8);
}

TEST_F(RasterBandPg, AMaskIsInsertedThenUpdatedAndReadOnTheTileGrid)
{
    /* 100 x 50 pixels in 32 x 32 tiles: 4 x 2 tiles */
    const VX_RASBANDINFO b = band(71, 5, 1);
    insert(b);
    Bitmap first(VXS_raster_bitmap_create(4, 2, nullptr, 0, 0));
    ASSERT_EQ(VXS_raster_bitmap_set(first.get(), 1, 0, 1), 0);
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx_.get(), &b, first.get()), 0)
        << ctx_->error.err_msg1;
    // The second mask marks a different tile from the first: column 3, row 1 instead of column 1,
    // row 0. Reading back the one set and the other clear shows that the stored mask was replaced,
    // not merged.
    Bitmap second(VXS_raster_bitmap_create(4, 2, nullptr, 0, 0));
    ASSERT_EQ(VXS_raster_bitmap_set(second.get(), 3, 1, 1), 0);
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx_.get(), &b, second.get()), 0)
        << ctx_->error.err_msg1;
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux + " WHERE rasterband_id = 71 AND type = 1"),
              1);

    VXS_raster_bitmap* read = nullptr;
    int32_t columns = 0, rows = 0;
    ASSERT_EQ(DB_rasterband_get_bitmap_mask(ctx_.get(), &b, &read, &columns, &rows), 0)
        << ctx_->error.err_msg1;
    // The caller owns the bitmap it gets back. It is wrapped before the next ASSERT can return, so
    // it is released on every path.
    Bitmap mask(read);
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(rows, 2);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(VXS_raster_bitmap_test(mask.get(), 3, 1), 1);
    EXPECT_EQ(VXS_raster_bitmap_test(mask.get(), 1, 0), 0);

    /* null deletes it; then there is none */
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx_.get(), &b, nullptr), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 0);
    // The bitmap still belongs to mask. The call must set the pointer to null without freeing what
    // it points to, or mask would release it a second time.
    read = &*mask; /* overwritten */
    ASSERT_EQ(DB_rasterband_get_bitmap_mask(ctx_.get(), &b, &read, &columns, &rows), 0);
    EXPECT_EQ(read, nullptr);
}

TEST_F(RasterBandPg, AMaskOfAnotherGridDoesNotRebuild)
{
    VX_RASBANDINFO b = band(72, 5, 1);
    insert(b);
    Bitmap small(VXS_raster_bitmap_create(4, 2, nullptr, 0, 1));
    ASSERT_EQ(DB_rasterband_set_bitmap_mask(ctx_.get(), &b, small.get()), 0);
    /* the band now lies 30 pixels right of its origin: 130 pixels make 5 columns */
    b.extent.minx += 30;
    // Only the extent moves; block_origin_x stays, and the grid is counted from there. The stored
    // mask of 4 x 2 tiles then no longer matches.
    b.extent.maxx += 30;
    VXS_raster_bitmap* read = nullptr;
    int32_t columns = 0, rows = 0;
    EXPECT_EQ(DB_rasterband_get_bitmap_mask(ctx_.get(), &b, &read, &columns, &rows),
              VX_INVALID_RASTER_BITMAP);
    EXPECT_EQ(read, nullptr);
    // The grid size is filled in even though the mask is refused: 130 / 32 is a little over 4,
    // rounded up to 5.
    EXPECT_EQ(columns, 5);
    /* a band of no size has no grid */
    b.band_width = 0;
    EXPECT_EQ(DB_rasterband_get_bitmap_mask(ctx_.get(), &b, &read, &columns, &rows),
              VX_INVALID_RASTER_BITMAP);
}

TEST_F(RasterBandPg, SerializedObjectChecks)
{
    // The first four bytes give the total length, 8, so the object is well formed and each write
    // below is refused for its type, pointer or length alone.
    const unsigned char bytes[8] = {0, 0, 0, 8, 1, 2, 3, 4};
    unsigned char* out = nullptr;
    int32_t length = 0;
    // Type 1 is the number under which masks are stored; it is refused here, as they have their
    // own calls. Type 4 is refused as well, while 2 and 3 are accepted, so their rows test a null
    // pointer and a zero length.
    const struct {
        int32_t type;
        const unsigned char* bytes;
        int32_t length;
        int code;
    } writes[] = {{1, bytes, 8, VX_INVALID_PARAM_VALUE}, {4, bytes, 8, VX_INVALID_PARAM_VALUE},
                  {2, nullptr, 8, VX_INVALID_POINTER}, {3, bytes, 0, VX_INVALID_PARAM_VALUE}};
    for (const auto& w : writes)
        EXPECT_EQ(DB_rasterband_set_serialized_object(ctx_.get(), kColumn, 81, w.type, w.bytes,
                                                      w.length, 1),
                  w.code)
            << w.type;
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 81, 1, &out, &length),
              VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 81, 2, nullptr, &length),
              VX_INVALID_POINTER);
    EXPECT_EQ(DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 81, 3, &out, nullptr),
              VX_INVALID_POINTER);
    /* none stored */
    length = 5;
    // Having no object is a success with a null pointer and length 0, so callers must check the
    // pointer and not just the code. The 5 set before shows that the length is reset.
    ASSERT_EQ(DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 81, 3, &out, &length), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 0);
}

TEST_F(RasterBandPg, ObjectsAreInsertedThenUpdatedAndReadWhole)
{
    for (const int32_t type : {2, 3}) {
        // The first size inserts the row and the other three update it with ever longer objects.
        // The neighbours 4164 and 4165 and the much longer 20000 would show bytes lost where
        // pieces of a read are joined.
        for (const int32_t size : {12, 4164, 4165, 20000}) {
            std::vector<unsigned char> object(static_cast<size_t>(size));
            // Byte i is i * 7 + type, modulo 256. Byte 10 is 72 for type 2 and 73 for type 3, so
            // reading the other type's object would fail the comparison.
            for (size_t i = 0; i < object.size(); ++i)
                object[i] = static_cast<unsigned char>(i * 7 + static_cast<size_t>(type));
            object[0] = object[1] = 0; /* the leading big-endian total length */
            // Two bytes are enough for sizes below 65536: 4165 is 0x1045 and gives 0x10 and 0x45.
            object[2] = static_cast<unsigned char>(size >> 8);
            object[3] = static_cast<unsigned char>(size & 0xff);
            ASSERT_EQ(DB_rasterband_set_serialized_object(ctx_.get(), kColumn, 82, type,
                                                          object.data(), size, 1),
                      0)
                << ctx_->error.err_msg1;
            unsigned char* out = nullptr;
            int32_t length = 0;
            ASSERT_EQ(
                DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 82, type, &out, &length),
                0);
            // The buffer comes from the C allocator and belongs to the caller, hence std::free as
            // the deleter. Each pass of the loop releases its own.
            std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
            ASSERT_EQ(length, size) << "type " << type;
            EXPECT_EQ(std::memcmp(out, object.data(), object.size()), 0)
                << "type " << type << " size " << size;
        }
    }
    // Eight writes leave two rows, one for each type. Band 82 has no row in the band table, so
    // objects can be stored without one.
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 2);
}

TEST_F(RasterBandPg, StatisticsRoundTripAndTheCommitFlag)
{
    // The record points to an array on the stack, which stays the test's own;
    // DB_rasterband_set_stats may read it but not free it.
    double values[3] = {1.0, 2.0, 3.0};
    VXS_rasterband_stats stats{0.0, 255.0, 12.5, 3.25, 1, 3, nullptr, values};
    VX_RASBANDINFO b = band(83, 5, 1);
    b.statistics = &stats;
    ASSERT_EQ(DB_rasterband_set_stats(ctx_.get(), &b, 0), 0) << ctx_->error.err_msg1;
    /* not committed yet: another connection does not see it */
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux), 0);
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kAux + " WHERE rasterband_id = 83 AND type = 2"),
              1);
    unsigned char* out = nullptr;
    int32_t length = 0;
    ASSERT_EQ(DB_rasterband_get_serialized_object(ctx_.get(), kColumn, 83, 2, &out, &length), 0);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    // Two separate allocations are released in different ways: the serialized bytes by std::free,
    // the rebuilt record by VXS_rasterband_stats_free.
    VXS_rasterband_stats* back = VXS_rasterband_stats_deserialize(out, length);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->maximum, 255.0);
    EXPECT_EQ(back->mean, 12.5);
    EXPECT_EQ(back->count, 3);
    EXPECT_EQ(back->values[2], 3.0);
    VXS_rasterband_stats_free(back);
    // Null statistics are an error here and do not delete the stored object, unlike a null mask in
    // DB_rasterband_set_bitmap_mask.
    b.statistics = nullptr;
    EXPECT_EQ(DB_rasterband_set_stats(ctx_.get(), &b, 1), VX_INVALID_POINTER);
}

}  // namespace
