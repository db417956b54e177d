/*
 * tests/db/sqlserver/dbquery_raster_pg_test.cpp
 *    Tile queries of a stream on an instance in the schema rdp_rqry with the test role's
 *    raster column 9631: raster 1 with bands 11, 12, 13 (sequence numbers 1 to 3), raster 2
 *    with band 21, tiles at levels 0 and 1 whose bytes name their key.
 *
 *    tile query: bands, levels, areas and orders of the constraint, the level-0 tile
 *                offsets, replaced tiles never read, another raster restarting the iteration
 *    set-up:     no raster column, no bands, a raster buffer smaller than one block
 *    band read:  a raster's bands with the whole column's largest block, read without a
 *                transaction block, and a band another connection added seen at the next step
 *    tile read:  a stored tile, a missing one, a block longer than the largest estimate, a
 *                block shorter than its length word
 *    a load:     tiles the connection wrote and has not committed, and the tile they replace,
 *                read back by the single-tile read and the tile query
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/raster_bitmap.h"
#include "db/common/dbpq.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbquery_raster.h"
#include "db/sqlserver/dbrasterband_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "support/db_owners.h"
#include "support/raster_tiles.h"
#include "tests/db/sqlserver/raster_tables_fixture.h"
#include "vx_codes.h"

namespace {

const char* const kSchema = "rdp_rqry";
constexpr int kColumn = 9631;
const std::string kBlocks = "zyltest.zyl_blk_9631";

using zyltest::Stream;
using zyltest::block_hex;
using zyltest::describe_tile;
using zyltest::raster_constraint;

class RasterQueryPg : public rastertest::RasterTables {
protected:
    static void SetUpTestSuite() { create(kSchema, kColumn); }
    static void TearDownTestSuite() { destroy(kSchema, kColumn); }
    void SetUp() override
    {
        open(kSchema, kColumn);
        std::string bands;
        for (const auto& [id, raster, seq] : {std::tuple{11, 1, 1}, std::tuple{12, 1, 2},
                                              std::tuple{13, 1, 3}, std::tuple{21, 2, 1}}) {
            const VX_RASBANDINFO b =
                rastertest::band(kColumn, id, raster, seq, 64, 64, 8, 4, 8);
            bands += std::string(bands.empty() ? "" : ", ") + "(" + std::to_string(id) + ", " +
                     std::to_string(seq) + ", " + std::to_string(raster) + ", NULL, 0, 64, 64, " +
                     std::to_string(b.band_types) + ", 8, 4, 0, 63, 0, 0, 63, 63, 1, 1)";
        }
        run("INSERT INTO zyltest.zyl_bnd_9631 (rasterband_id, sequence_nbr, raster_id, name, "
            "band_flags, band_width, band_height, band_types, block_width, block_height, "
            "block_origin_x, block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate) VALUES " +
            bands);
        std::string values;
        for (const int band : {11, 12, 13, 21})
            for (const int level : {0, 1})
                for (const int row : {0, 1})
                    for (const int col : {0, 1, 2})
                        add_tile(&values, band, level, row, col);
        add_tile(&values, -12, 0, 1, 1); /* replaced by a load */
        run("INSERT INTO " + kBlocks + " VALUES " + values);
    }
    static void add_tile(std::string* values, int band, int level, int row, int col)
    {
        const std::string payload = std::string("t").append(std::to_string(band)) +
                                    std::to_string(level) + std::to_string(row) +
                                    std::to_string(col);
        *values += std::string(values->empty() ? "" : ", ") + "(" + std::to_string(band) + ", " +
                   std::to_string(level) + ", " + std::to_string(row) + ", " +
                   std::to_string(col) + ", '" +
                   block_hex(payload, static_cast<uint32_t>(payload.size())) + "')";
    }

    Stream stream(int32_t buffer_size = 65536)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.raster_buffer_size = buffer_size;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx_.get(), "ZYLTEST", "1_2", spec), 0);
        EXPECT_EQ(DB_stream_set_rastercolumn_id(s, kColumn), 0);
        return Stream(s);
    }
    /* Every tile of the raster, described. */
    static std::vector<std::string> all_tiles(DB_STREAM* s, int32_t raster_id)
    {
        std::vector<std::string> seen;
        RASTER_TILE t{};
        int rc = 0;
        while ((rc = DB_stream_fetch_tile(s, raster_id, &t)) == 0) {
            EXPECT_EQ(t.num_pixels, 32);
            EXPECT_EQ(t.pixel_type, 64 << 16);
            seen.push_back(describe_tile(t));
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << DB_stream_get_xerr(s).err_msg1;
        return seen;
    }
};

using Tiles = std::vector<std::string>;

TEST_F(RasterQueryPg, TilesUnderTheConstraint)
{
    struct Case {
        const char* what;
        int32_t level;
        std::vector<int32_t> bands;
        int32_t area;
        VXS_raster_rect window;
        int32_t interleave, offset_x, offset_y;
        Tiles expected;
    } cases[] = {
        {"one band, one tile area", 0, {2}, 1, {1, 0, 1, 0}, 0, 0, 0, {"12:0:0:1:t12001"}},
        {"two bands of a row, by position", 1, {3, 1}, 1, {0, 1, 2, 1}, 0, 0, 0,
         {"11:1:1:0:t11110", "13:1:1:0:t13110", "11:1:1:1:t11111", "13:1:1:1:t13111",
          "11:1:1:2:t11112", "13:1:1:2:t13112"}},
        {"two bands of a column, by band", 0, {1, 2}, 1, {2, 0, 2, 1}, 1, 0, 0,
         {"11:0:0:2:t11002", "11:0:1:2:t11012", "12:0:0:2:t12002", "12:0:1:2:t12012"}},
        {"every band, a replaced tile not read", 0, {}, 1, {1, 1, 1, 1}, 0, 0, 0,
         {"11:0:1:1:t11011", "12:0:1:1:t12011", "13:0:1:1:t13011"}},
        {"level 0 moved by the offsets", 0, {3}, 1, {1, 0, 2, 0}, 0, 5, -2,
         {"13:0:2:-4:t13001", "13:0:2:-3:t13002"}},
        {"level 1 not moved", 1, {3}, 1, {2, 1, 2, 1}, 0, 5, -2, {"13:1:1:2:t13112"}},
    };
    for (const Case& c : cases) {
        Stream s = stream();
        ASSERT_EQ(DB_stream_set_raster_constraint(
                      s.get(), raster_constraint(c.level, c.bands, c.area, c.window, c.interleave),
                      c.offset_x, c.offset_y),
                  0);
        ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0)
            << c.what << ": " << DB_stream_get_xerr(s.get()).err_msg1;
        EXPECT_EQ(all_tiles(s.get(), 1), c.expected) << c.what;
    }
}

TEST_F(RasterQueryPg, AnotherRasterRestartsTheIteration)
{
    Stream s = stream();
    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(),
                                              raster_constraint(0, {1}, 1, {0, 0, 2, 0}, 0),
                                              0, 0),
              0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    RASTER_TILE t{};
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), 0);
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), 0);
    EXPECT_EQ(describe_tile(t), "11:0:0:1:t11001");
    EXPECT_EQ(all_tiles(s.get(), 2), (Tiles{"21:0:0:0:t21000", "21:0:0:1:t21001",
                                            "21:0:0:2:t21002"}));
    /* after the last tile the same raster stays finished; asking for raster 1 starts over */
    EXPECT_EQ(DB_stream_fetch_tile(s.get(), 2, &t), VX_STREAM_FINISHED);
    EXPECT_EQ(all_tiles(s.get(), 1).size(), 3u);
    /* a raster without tiles */
    EXPECT_TRUE(all_tiles(s.get(), 3).empty());
    /* the query prepared again starts over as well */
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1).size(), 3u);
}

TEST_F(RasterQueryPg, SetUpFailures)
{
    /* largest block: 4 + 8 * 4 + 4 = 40 bytes, with 24 more per tile */
    Stream small = stream(63);
    EXPECT_EQ(DB_stream_init_raster_query(small.get()), VX_RASTER_BUFFER_TOO_SMALL);
    Stream exact = stream(64);
    EXPECT_EQ(DB_stream_init_raster_query(exact.get()), 0);
    EXPECT_EQ(all_tiles(exact.get(), 2).size(), 6u); /* one tile a batch */

    Stream none = stream();
    ASSERT_EQ(DB_stream_set_rastercolumn_id(none.get(), 0), 0);
    EXPECT_EQ(DB_stream_init_raster_query(none.get()), VX_RASTER_COLUMN_NOT_FOUND);
    unsigned char* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(DB_stream_fetch_pixel_data(none.get(), 11, 0, 0, 0, &data, &length),
              VX_RASTER_COLUMN_NOT_FOUND);

    run("DELETE FROM zyltest.zyl_bnd_9631"); /* the context holds a share lock on it */
    Stream empty = stream();
    EXPECT_EQ(DB_stream_init_raster_query(empty.get()), VX_RASTER_BAND_NOT_FOUND);
}

/* The band's key fields as "id:seq:raster:w x h:bw x bh:types:name". */
std::string describe(const VX_RASBANDINFO& b)
{
    return std::to_string(b.rasterband_id) + ":" + std::to_string(b.sequence_nbr) + ":" +
           std::to_string(b.raster_id) + ":" + std::to_string(b.band_width) + "x" +
           std::to_string(b.band_height) + ":" + std::to_string(b.block_width) + "x" +
           std::to_string(b.block_height) + ":" + std::to_string(b.band_types) + ":" +
           std::to_string(b.extent.maxx) + ":" + std::to_string(b.rastercolumn_id) + ":" +
           b.name;
}

/* The bands of raster_id read for a tile query of s, described ("" on a failure). */
std::vector<std::string> stream_bands(DB_STREAM* s, int32_t raster_id)
{
    VX_RASBANDINFO* bands = nullptr;
    int32_t count = -1;
    const int rc = DB_stream_get_raster_bands(s, raster_id, &bands, &count);
    EXPECT_EQ(rc, 0) << DB_stream_get_xerr(s).err_msg1;
    std::vector<std::string> seen;
    for (int32_t i = 0; i < count; ++i)
        seen.push_back(describe(bands[i]));
    EXPECT_EQ(bands == nullptr, count == 0);
    std::free(bands);
    return seen;
}

TEST_F(RasterQueryPg, BandsOfARasterComeWithTheWholeColumnsLargestBlock)
{
    std::vector<std::string> scanned;
    VX_RASBANDINFO b{};
    for (int rc = DB_rasterband_first(ctx_.get(), kColumn, 1, &b); rc == 0;
         rc = DB_rasterband_next(ctx_.get(), kColumn, &b))
        scanned.push_back(describe(b));
    ASSERT_EQ(scanned.size(), 3u);

    Stream s = stream(64); /* the largest block of the set-up and no byte more */
    EXPECT_EQ(stream_bands(s.get(), 1), scanned);
    EXPECT_TRUE(stream_bands(s.get(), 3).empty());
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1).size(), 18u);
    s.reset();

    /* with the statements prepared, a step of the next transaction costs the raster column's
       look-up and the band read; the tile query takes the largest block they brought, and
       the commit finds nothing to close */
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    Stream next = stream(64);
    const uint64_t before = pq_round_trips();
    EXPECT_EQ(stream_bands(next.get(), 1), scanned);
    ASSERT_EQ(DB_stream_init_raster_query(next.get()), 0);
    ASSERT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(pq_round_trips() - before, 2u);
    EXPECT_EQ(all_tiles(next.get(), 1).size(), 18u);

    /* another connection adds a band of 16 x 16 blocks to raster 3: the next step of the same
       stream sizes its tiles by it, though raster 1's blocks are as small as before */
    const VX_RASBANDINFO big = rastertest::band(kColumn, 31, 3, 1, 64, 64, 16, 16, 8);
    run("INSERT INTO zyltest.zyl_bnd_9631 (rasterband_id, sequence_nbr, raster_id, name, "
        "band_flags, band_width, band_height, band_types, block_width, block_height, "
        "block_origin_x, block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate) VALUES "
        "(31, 1, 3, NULL, 0, 64, 64, " + std::to_string(big.band_types) +
        ", 16, 16, 0, 63, 0, 0, 63, 63, 1, 1)");
    EXPECT_EQ(stream_bands(next.get(), 1), scanned);
    EXPECT_EQ(DB_stream_init_raster_query(next.get()), VX_RASTER_BUFFER_TOO_SMALL);
    Stream wide = stream(4 + 256 + 32 + 24);
    EXPECT_EQ(stream_bands(wide.get(), 3).size(), 1u);
    ASSERT_EQ(DB_stream_init_raster_query(wide.get()), 0);
    EXPECT_EQ(all_tiles(wide.get(), 1).size(), 18u);

    Stream none = stream();
    ASSERT_EQ(DB_stream_set_rastercolumn_id(none.get(), 0), 0);
    VX_RASBANDINFO* bands = nullptr;
    int32_t count = 0;
    EXPECT_EQ(DB_stream_get_raster_bands(none.get(), 1, &bands, &count),
              VX_RASTER_COLUMN_NOT_FOUND);
}

TEST_F(RasterQueryPg, SingleTileReads)
{
    Stream s = stream();
    unsigned char* data = nullptr;
    int32_t length = -1;
    struct Case {
        int32_t band, level, row, col;
        std::string bytes; /* empty: no tile */
    } cases[] = {
        {12, 1, 1, 2, "t12112"}, {21, 0, 0, 0, "t21000"}, {12, 0, 1, 1, "t12011"},
        {-12, 0, 1, 1, "t-12011"}, {12, 2, 0, 0, ""}, {99, 0, 0, 0, ""}};
    for (const Case& c : cases) {
        ASSERT_EQ(DB_stream_fetch_pixel_data(s.get(), c.band, c.level, c.row, c.col, &data,
                                             &length),
                  0)
            << DB_stream_get_xerr(s.get()).err_msg1;
        if (c.bytes.empty()) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0);
        } else {
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)),
                      c.bytes);
        }
    }
}

TEST_F(RasterQueryPg, BlocksLongerThanTheEstimateOrShorterThanTheirLength)
{
    const std::string big(5000, 'x');
    run("INSERT INTO " + kBlocks + " VALUES (11, 3, 0, 0, '" + block_hex(big, 5000) +
        "'), (11, 3, 0, 1, '" + block_hex("abc", 4) + "'), (11, 3, 0, 2, '\\x0100')");
    Stream s = stream();
    unsigned char* data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(DB_stream_fetch_pixel_data(s.get(), 11, 3, 0, 0, &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), big);
    for (const int32_t col : {1, 2}) {
        EXPECT_EQ(DB_stream_fetch_pixel_data(s.get(), 11, 3, 0, col, &data, &length),
                  VX_OPERATION_FAILED);
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0);
    }

    ASSERT_EQ(
        DB_stream_set_raster_constraint(s.get(), raster_constraint(3, {1}, 0, {}, 0), 0, 0), 0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    RASTER_TILE t{};
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), 0);
    EXPECT_EQ(t.data_length, 5000);
    EXPECT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), VX_OPERATION_FAILED);
}

TEST_F(RasterQueryPg, ALoadReadsTheTilesItsTransactionWrote)
{
    Stream s = stream();
    ASSERT_EQ(DB_trans_user_start(ctx_.get()), 0);
    ASSERT_EQ(db_stream_prepare_tile_insert(s.get()), 0) << DB_stream_get_xerr(s.get()).err_msg1;
    /* a new tile where none was, and one that replaces the stored tile (11, 0, 1, 2) */
    unsigned char fresh[9] = {0, 0, 0, 0, 'n', 'e', 'w', '3', '3'};
    ASSERT_EQ(DB_execute_insert_tile(s.get(), 11, 3, 3, 0, fresh, 5), 0)
        << DB_stream_get_xerr(s.get()).err_msg1;
    ASSERT_EQ(DB_stream_save_conflict_tile(s.get(), 11, 0, 1, 2), 0);
    unsigned char replacing[7] = {0, 0, 0, 0, 'n', '1', '2'};
    ASSERT_EQ(DB_execute_insert_tile(s.get(), 11, 1, 2, 0, replacing, 3), 0);
    EXPECT_EQ(count("SELECT count(*) FROM " + kBlocks + " WHERE rrd_factor = 0 AND row_nbr = 3"),
              0); /* nothing committed */

    unsigned char* data = nullptr;
    int32_t length = 0;
    ASSERT_EQ(DB_stream_fetch_pixel_data(s.get(), 11, 0, 3, 3, &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), "new33");
    ASSERT_EQ(DB_stream_fetch_pixel_data(s.get(), 11, 0, 1, 2, &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), "n12");
    ASSERT_EQ(DB_stream_fetch_pixel_data(s.get(), -11, 0, 1, 2, &data, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length)), "t11012");

    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(),
                                              raster_constraint(0, {1}, 1, {2, 1, 3, 3}, 0),
                                              0, 0),
              0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1), (Tiles{"11:0:1:2:n12", "11:0:3:3:new33"}));
    ASSERT_EQ(DB_trans_user_rollback(ctx_.get()), 0);
}

}  // namespace
