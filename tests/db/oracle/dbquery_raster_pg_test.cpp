/*
 * tests/db/oracle/dbquery_raster_pg_test.cpp
 *    Tile queries of the second library on an instance in admin schema zyl_rqry; raster
 *    column 5 on the test role's parcels: raster 1 with bands 11, 12, 13 (sequence numbers 1
 *    to 3), raster 2 with band 21, all of blocks 8 x 4 of 8-bit pixels (largest block 4 + 32
 *    + 4 = 40 bytes), tiles at levels 0 and 1 in 2 rows and 3 columns whose bytes name their
 *    key, written at pg level.
 *
 *    tile query: bands, levels, areas and orders of the constraint, the level-0 offsets;
 *                batches of two tiles over five, the end reported once the buffered tiles are
 *                out, another raster restarting the iteration; a window of one batch read
 *                with its execution, one wider through the cursor; a read past its first
 *                batch with long and short blocks on both sides of its FETCHes, with the same
 *                stream's tile read and another stream's tile query between its tiles, and
 *                across the commit of a transaction whose tile it reads
 *    blocks:     a block of exactly the largest size (pixels and mask) and one byte longer,
 *                one far longer, one shorter than its length word, one below 4 bytes
 *    set-up:     no raster column, no bands, impossible block sizes, a raster buffer smaller
 *                than one row, null arguments, a fetch without a prepared query, a failed
 *                fetch that leaves the query to be prepared again
 *    tile read:  stored tiles across levels and positions, missing ones, the connection's own
 *                uncommitted tile
 *    bands:      a raster's bands in id order; a band added since sizes the next tile query
 *    query:      the set-up of a query naming the raster column (bare, qualified, "*") gives
 *                the stream its raster column, whose tiles then come as the server asks for
 *                them; other names, or a table registered without one, leave none
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbquery_raster.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbstream.h"
#include "support/db_owners.h"
#include "support/raster_tiles.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_raster_fixture.h"
#include "vx_codes.h"

namespace {

constexpr char kAdmin[] = "zyl_rqry";
constexpr int32_t kId = oratest::kRasterColumnId;
constexpr int32_t kEightBit = 8 << 19;

using zyltest::block_hex;
using zyltest::describe_tile;
using zyltest::raster_constraint;
using zyltest::Stream;
using Tiles = std::vector<std::string>;

/* The server's registration look-up: every table registered with the object flags the
 * server connection points at. */
int32_t registered_with(void* server, const char* table, REGISTRATION* out)
{
    *out = REGISTRATION{};
    out->registration_id = 2;
    out->object_flags = *static_cast<int32_t*>(server);
    std::snprintf(out->table_name, sizeof out->table_name, "%s", table);
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    return 0;
}

class OraRasterQuery : public oratest::RasterColumnSuite<kAdmin> {
  protected:
    void SetUp() override
    {
        RasterColumnSuite::SetUp();
        ASSERT_NO_FATAL_FAILURE(create(column()));
        for (const int32_t raster : {1, 2}) {
            VX_RASTERINFO r{};
            r.raster_id = raster;
            r.rastercolumn_id = kId;
            ASSERT_EQ(DB_raster_def_insert(ctx(), &r), 0) << DB_instance_get_xerr(ctx()).err_msg1;
        }
        for (const auto& [id, raster, seq] : {std::tuple{11, 1, 1}, std::tuple{12, 1, 2},
                                              std::tuple{13, 1, 3}, std::tuple{21, 2, 1}}) {
            const VX_RASBANDINFO b = band(id, raster, seq, 8, 4);
            ASSERT_EQ(DB_rasterband_def_insert(ctx(), &b), 0)
                << DB_instance_get_xerr(ctx()).err_msg1;
        }
        ASSERT_EQ(db_commit(ctx()), 0);
        std::string values;
        for (const int band : {11, 12, 13, 21})
            for (const int level : {0, 1})
                for (const int row : {0, 1})
                    for (const int col : {0, 1, 2}) {
                        std::string payload = "t";
                        for (const int v : {band, level, row, col})
                            payload += std::to_string(v);
                        values +=
                            (values.empty() ? "" : ", ") +
                            tile_row(band, level, row, col,
                                     block_hex(payload, static_cast<uint32_t>(payload.size())));
                    }
        sql("INSERT INTO " + blocks() + " VALUES " + values);
    }
    static VX_RASBANDINFO band(int32_t id, int32_t raster, int32_t seq, int32_t bw, int32_t bh)
    {
        VX_RASBANDINFO b{};
        b.rasterband_id = id;
        b.raster_id = raster;
        b.sequence_nbr = seq;
        b.rastercolumn_id = kId;
        b.band_width = 24;
        b.band_height = 8;
        b.block_width = bw;
        b.block_height = bh;
        b.band_types = kEightBit;
        b.extent = {0.0, 0.0, 23.0, 7.0};
        b.block_origin_x = 0.0;
        b.block_origin_y = 7.0;
        return b;
    }
    std::string blocks() const { return schema_ + ".zyl_blk_5"; }
    static std::string tile_row(int band, int level, int row, int col, const std::string& hex)
    {
        std::string out = "("; /* appended: g++ -O3 misreads a prepend */
        for (const int v : {band, level, row, col})
            out.append(std::to_string(v)).append(", ");
        return out.append("'").append(hex).append("')");
    }
    /* A user transaction of the connection, open, holding the tile "mine" of band 11 at level
     * 0, row 2, column 0. */
    void write_own_tile()
    {
        ASSERT_EQ(DB_trans_user_start(ctx()), 0);
        ASSERT_EQ(db_execute_immediate(ctx(),
                                       ("INSERT INTO " + blocks() + " VALUES " +
                                        tile_row(11, 0, 2, 0, block_hex("mine", 4)))
                                           .c_str(),
                                       0, DB_EXEC_DEFAULT),
                  0);
    }
    void add_tile(int band, int level, int row, int col, const std::string& hex)
    {
        sql("INSERT INTO " + blocks() + " VALUES " + tile_row(band, level, row, col, hex));
    }

    Stream stream(int32_t buffer_size = 65536, int32_t column_id = kId)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 100;
        spec.raster_buffer_size = buffer_size;
        DB_STREAM* s = nullptr;
        EXPECT_EQ(DB_stream_init(&s, ctx(), owner_.c_str(), "tiles", spec), 0);
        EXPECT_EQ(DB_stream_set_rastercolumn_id(s, column_id), 0);
        return Stream(s);
    }
    /* Every tile of the raster up to the end, described. */
    static Tiles all_tiles(DB_STREAM* s, int32_t raster_id)
    {
        Tiles seen;
        RASTER_TILE t{};
        int rc = 0;
        while ((rc = DB_stream_fetch_tile(s, raster_id, &t)) == 0) {
            EXPECT_EQ(t.num_pixels, 32);
            EXPECT_EQ(t.pixel_type, kEightBit);
            seen.push_back(describe_tile(t));
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << DB_stream_get_xerr(s).err_msg1;
        return seen;
    }
    /* The stored tile as its bytes, "-" when none is stored, "rc=<code>" on a failure. */
    static std::string pixels(DB_STREAM* s, int32_t band, int32_t level, int32_t row, int32_t col)
    {
        unsigned char* data = reinterpret_cast<unsigned char*>(1);
        int32_t length = -1;
        const int rc = DB_stream_fetch_pixel_data(s, band, level, row, col, &data, &length);
        if (rc != 0) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(length, 0);
            return "rc=" + std::to_string(rc);
        }
        if (data == nullptr) {
            EXPECT_EQ(length, 0);
            return "-";
        }
        return std::string(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    }
};

TEST_F(OraRasterQuery, TilesUnderTheConstraint)
{
    struct Case {
        const char* what;
        int32_t level;
        std::vector<int32_t> bands;
        int32_t area;
        VXS_raster_rect window; /* min column, min row, max column, max row */
        int32_t interleave, column_offset, row_offset;
        Tiles expected;
    } cases[] = {
        {"one band, one tile", 0, {2}, 1, {1, 0, 1, 0}, 0, 0, 0, {"12:0:0:1:t12001"}},
        {"two bands of a row, by position",
         1,
         {3, 1},
         1,
         {0, 1, 2, 1},
         0,
         0,
         0,
         {"11:1:1:0:t11110", "13:1:1:0:t13110", "11:1:1:1:t11111", "13:1:1:1:t13111",
          "11:1:1:2:t11112", "13:1:1:2:t13112"}},
        {"two bands of a column, by band",
         0,
         {1, 2},
         1,
         {2, 0, 2, 1},
         1,
         0,
         0,
         {"11:0:0:2:t11002", "11:0:1:2:t11012", "12:0:0:2:t12002", "12:0:1:2:t12012"}},
        {"every band of one tile",
         0,
         {},
         1,
         {1, 1, 1, 1},
         0,
         0,
         0,
         {"11:0:1:1:t11011", "12:0:1:1:t12011", "13:0:1:1:t13011"}},
        {"level 0 moved by the offsets",
         0,
         {3},
         1,
         {1, 0, 2, 0},
         0,
         5,
         -2,
         {"13:0:2:-4:t13001", "13:0:2:-3:t13002"}},
        {"level 1 as stored", 1, {3}, 1, {2, 1, 2, 1}, 0, 5, -2, {"13:1:1:2:t13112"}},
        {"a level without tiles", 2, {1}, 0, {}, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        Stream s = stream();
        ASSERT_EQ(DB_stream_set_raster_constraint(
                      s.get(), raster_constraint(c.level, c.bands, c.area, c.window, c.interleave),
                      c.column_offset, c.row_offset),
                  0);
        ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0)
            << c.what << ": " << DB_stream_get_xerr(s.get()).err_msg1;
        EXPECT_EQ(all_tiles(s.get(), 1), c.expected) << c.what;
    }

    /* without a constraint: every band's level 0, by row, column, band */
    Stream plain = stream();
    ASSERT_EQ(DB_stream_init_raster_query(plain.get()), 0);
    const Tiles every = all_tiles(plain.get(), 1);
    ASSERT_EQ(every.size(), 18u);
    EXPECT_EQ(every[0], "11:0:0:0:t11000");
    EXPECT_EQ(every[1], "12:0:0:0:t12000");
    EXPECT_EQ(every[17], "13:0:1:2:t13012");
}

TEST_F(OraRasterQuery, BatchesEndOnceTheBufferedTilesAreOutAndAnotherRasterRestarts)
{
    sql("DELETE FROM " + blocks() +
        " WHERE rasterband_id = 11 AND rrd_factor = 0 AND row_nbr = 1 "
        "AND col_nbr = 2");
    /* one row: 40 bytes of block and 24 of integers; a raster buffer of 128 takes two a batch */
    Stream s = stream(128);
    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(), raster_constraint(0, {1}), 0, 0), 0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0) << DB_stream_get_xerr(s.get()).err_msg1;
    const Tiles five = {"11:0:0:0:t11000", "11:0:0:1:t11001", "11:0:0:2:t11002", "11:0:1:0:t11010",
                        "11:0:1:1:t11011"};
    EXPECT_EQ(all_tiles(s.get(), 1), five);
    RASTER_TILE t{};
    /* the same raster stays finished; another raster id starts from that raster's first
     * tile, part way through an iteration too */
    EXPECT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), VX_STREAM_FINISHED);
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 2, &t), 0);
    EXPECT_EQ(describe_tile(t), "21:0:0:0:t21000");
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), 0);
    EXPECT_EQ(describe_tile(t), "11:0:0:0:t11000");
    ASSERT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), 0);
    EXPECT_EQ(describe_tile(t), "11:0:0:1:t11001");
    EXPECT_EQ(all_tiles(s.get(), 2).size(), 6u);
    EXPECT_EQ(all_tiles(s.get(), 1), five);
    EXPECT_TRUE(all_tiles(s.get(), 3).empty());

    /* the query prepared again starts over as well */
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1), five);

    /* a window that fits one batch is read whole with its execution, again for each raster
     * asked for; one tile wider, it goes through the cursor two tiles a batch */
    const Tiles two = {"11:0:0:0:t11000", "11:0:0:1:t11001"};
    Stream w = stream(128);
    ASSERT_EQ(DB_stream_set_raster_constraint(w.get(), raster_constraint(0, {1}, 1, {0, 0, 1, 0}),
                                              0, 0),
              0);
    ASSERT_EQ(DB_stream_init_raster_query(w.get()), 0) << DB_stream_get_xerr(w.get()).err_msg1;
    EXPECT_EQ(all_tiles(w.get(), 1), two);
    EXPECT_EQ(DB_stream_fetch_tile(w.get(), 1, &t), VX_STREAM_FINISHED);
    ASSERT_EQ(DB_stream_fetch_tile(w.get(), 2, &t), 0);
    EXPECT_EQ(describe_tile(t), "21:0:0:0:t21000");
    EXPECT_EQ(all_tiles(w.get(), 1), two);
    ASSERT_EQ(DB_stream_set_raster_constraint(w.get(), raster_constraint(0, {1}, 1, {0, 0, 2, 0}),
                                              0, 0),
              0);
    ASSERT_EQ(DB_stream_init_raster_query(w.get()), 0);
    EXPECT_EQ(all_tiles(w.get(), 1),
              (Tiles{"11:0:0:0:t11000", "11:0:0:1:t11001", "11:0:0:2:t11002"}));
}

TEST_F(OraRasterQuery, BlocksAreHandedOutWholeOrRefused)
{
    const std::string exact(36, 'e'); /* 32 bytes of pixels and 4 of mask: the largest block */
    const std::string longer(37, 'l');
    const std::string big(5000, 'x');
    add_tile(11, 3, 0, 0, block_hex(exact, 36));
    add_tile(11, 3, 0, 1, block_hex(longer, 37));
    add_tile(11, 3, 0, 2, block_hex(big, 5000));
    add_tile(11, 4, 0, 0, block_hex("abc", 4));
    add_tile(11, 4, 0, 1, "\\x0100");

    Stream s = stream(128); /* two tiles a batch: the long ones sit beside short ones */
    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(), raster_constraint(3, {1}), 0, 0), 0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1),
              (Tiles{"11:3:0:0:" + exact, "11:3:0:1:" + longer, "11:3:0:2:" + big}));

    for (const int32_t col : {0, 1}) {
        ASSERT_EQ(DB_stream_set_raster_constraint(
                      s.get(), raster_constraint(4, {1}, 1, {col, 0, col, 0}), 0, 0),
                  0);
        ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
        RASTER_TILE t{};
        EXPECT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), VX_OPERATION_FAILED) << col;
    }

    Stream reads = stream();
    EXPECT_EQ(pixels(reads.get(), 11, 3, 0, 0), exact);
    EXPECT_EQ(pixels(reads.get(), 11, 3, 0, 1), longer);
    EXPECT_EQ(pixels(reads.get(), 11, 3, 0, 2), big);
    EXPECT_EQ(pixels(reads.get(), 11, 4, 0, 0), "rc=-1");
    EXPECT_EQ(pixels(reads.get(), 11, 4, 0, 1), "rc=-1");
    EXPECT_EQ(pixels(reads.get(), 11, 0, 0, 0), "t11000"); /* the stream reads on after them */
}

/* Tile descriptions of raster 1's level 0 without a constraint: by row, column, band; extra
 * tiles of band 11 in a row 2 after them. */
Tiles level_zero_tiles(const std::vector<std::string>& row_two = {})
{
    Tiles every;
    for (const int row : {0, 1})
        for (const int col : {0, 1, 2})
            for (const int band : {11, 12, 13}) {
                const std::string key = std::to_string(band) + ":0:" + std::to_string(row) + ":" +
                                        std::to_string(col);
                every.push_back(key + ":t" + std::to_string(band) + "0" + std::to_string(row) +
                                std::to_string(col));
            }
    for (size_t col = 0; col < row_two.size(); ++col)
        every.push_back("11:0:2:" + std::to_string(col) + ":" + row_two[col]);
    return every;
}

/* The next n tiles of the raster, described; "rc=<code>" where a fetch did not give one. */
Tiles next_tiles(DB_STREAM* s, int32_t raster_id, size_t n)
{
    Tiles seen;
    RASTER_TILE t{};
    while (seen.size() < n) {
        const int rc = DB_stream_fetch_tile(s, raster_id, &t);
        seen.push_back(rc == 0 ? describe_tile(t) : "rc=" + std::to_string(rc));
        if (rc != 0)
            break;
    }
    return seen;
}

TEST_F(OraRasterQuery, AReadPastItsFirstBatchKeepsItsTilesAcrossOtherStatements)
{
    /* blocks of the largest size, far longer, shorter and empty on both sides of the first
     * batch's end (two tiles) and of the FETCHes read ahead after it */
    const std::vector<std::string> payloads = {std::string(36, 'a'), std::string(20000, 'b'), "c",
                                               std::string(5000, 'd'), "", std::string(37, 'e'),
                                               std::string(36, 'f')};
    Tiles blocks_expected;
    for (size_t col = 0; col < payloads.size(); ++col) {
        add_tile(11, 5, 0, static_cast<int>(col),
                 block_hex(payloads[col], static_cast<uint32_t>(payloads[col].size())));
        blocks_expected.push_back("11:5:0:" + std::to_string(col) + ":" + payloads[col]);
    }
    Stream s = stream(128);
    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(), raster_constraint(5, {1}), 0, 0), 0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0) << DB_stream_get_xerr(s.get()).err_msg1;
    EXPECT_EQ(all_tiles(s.get(), 1), blocks_expected);

    /* between its tiles: the same stream's tile read, another stream's whole tile query and
     * band read; then the rest in order */
    const Tiles every = level_zero_tiles();
    Stream plain = stream(128);
    Stream other = stream(128);
    ASSERT_EQ(DB_stream_init_raster_query(plain.get()), 0);
    ASSERT_EQ(DB_stream_init_raster_query(other.get()), 0);
    Tiles seen = next_tiles(plain.get(), 1, 3);
    EXPECT_EQ(pixels(plain.get(), 12, 1, 1, 2), "t12112");
    EXPECT_EQ(all_tiles(other.get(), 1), every);
    const Tiles interleaved = next_tiles(plain.get(), 1, 4);
    seen.insert(seen.end(), interleaved.begin(), interleaved.end());
    EXPECT_EQ(next_tiles(other.get(), 2, 2), (Tiles{"21:0:0:0:t21000", "21:0:0:1:t21001"}));
    VX_RASBANDINFO* bands = nullptr;
    int32_t count = 0;
    ASSERT_EQ(DB_stream_get_raster_bands(other.get(), 1, &bands, &count), 0);
    EXPECT_EQ(count, 3);
    std::free(bands);
    const Tiles rest = next_tiles(plain.get(), 1, every.size() - seen.size());
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, every);
    RASTER_TILE t{};
    EXPECT_EQ(DB_stream_fetch_tile(plain.get(), 1, &t), VX_STREAM_FINISHED);
    EXPECT_EQ(next_tiles(other.get(), 2, 5).back(), "rc=" + std::to_string(VX_STREAM_FINISHED));

    /* a read while the connection's transaction holds a tile it wrote, on across its commit */
    ASSERT_NO_FATAL_FAILURE(write_own_tile());
    Stream mine = stream(128);
    ASSERT_EQ(DB_stream_init_raster_query(mine.get()), 0);
    Tiles read = next_tiles(mine.get(), 1, 5);
    ASSERT_EQ(DB_trans_user_commit(ctx()), 0);
    const Tiles after = next_tiles(mine.get(), 1, 14);
    read.insert(read.end(), after.begin(), after.end());
    EXPECT_EQ(read, level_zero_tiles({"mine"}));
    EXPECT_EQ(DB_stream_fetch_tile(mine.get(), 1, &t), VX_STREAM_FINISHED);
}

TEST_F(OraRasterQuery, SetUpFailures)
{
    Stream small = stream(63);
    EXPECT_EQ(DB_stream_init_raster_query(small.get()), VX_RASTER_BUFFER_TOO_SMALL);
    Stream exact = stream(64);
    ASSERT_EQ(DB_stream_init_raster_query(exact.get()), 0);
    EXPECT_EQ(all_tiles(exact.get(), 2).size(), 6u);

    Stream none = stream(65536, 0);
    EXPECT_EQ(DB_stream_init_raster_query(none.get()), VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_EQ(pixels(none.get(), 11, 0, 0, 0), "rc=" + std::to_string(VX_RASTER_COLUMN_NOT_FOUND));
    VX_RASBANDINFO* bands = nullptr;
    int32_t count = 0;
    EXPECT_EQ(DB_stream_get_raster_bands(none.get(), 1, &bands, &count),
              VX_RASTER_COLUMN_NOT_FOUND);

    RASTER_TILE t{};
    unsigned char* data = nullptr;
    int32_t length = 0;
    Stream s = stream();
    EXPECT_EQ(DB_stream_init_raster_query(nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_fetch_tile(s.get(), 1, &t), VX_INVALID_POINTER); /* nothing prepared */
    EXPECT_EQ(DB_stream_fetch_tile(s.get(), 1, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_fetch_pixel_data(s.get(), 11, 0, 0, 0, nullptr, &length),
              VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_fetch_pixel_data(nullptr, 11, 0, 0, 0, &data, &length), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_get_raster_bands(s.get(), 1, nullptr, &count), VX_INVALID_POINTER);
    VX_RASCONSTRAINT* broken = raster_constraint(0, {});
    broken->num_bands = 2; /* and no numbers */
    ASSERT_EQ(DB_stream_set_raster_constraint(s.get(), broken, 0, 0), 0);
    EXPECT_EQ(DB_stream_init_raster_query(s.get()), VX_INVALID_POINTER);

    /* a failed execution frees the tile query: the stream asks to be set up again */
    Stream failing = stream();
    ASSERT_EQ(DB_stream_init_raster_query(failing.get()), 0);
    sql("ALTER TABLE " + blocks() + " RENAME TO zyl_blk_5_away");
    const int failed = DB_stream_fetch_tile(failing.get(), 1, &t);
    EXPECT_LT(failed, 0);
    EXPECT_NE(failed, VX_STREAM_FINISHED);
    EXPECT_EQ(DB_stream_get_xerr(failing.get()).zyl_error, failed);
    EXPECT_EQ(DB_stream_fetch_tile(failing.get(), 1, &t), VX_INVALID_POINTER);
    sql("ALTER TABLE " + schema_ + ".zyl_blk_5_away RENAME TO zyl_blk_5");
    ASSERT_EQ(DB_stream_init_raster_query(failing.get()), 0);
    EXPECT_EQ(all_tiles(failing.get(), 1).size(), 18u);

    sql("UPDATE " + schema_ + ".zyl_bnd_5 SET block_width = 0");
    Stream zero = stream();
    EXPECT_EQ(DB_stream_init_raster_query(zero.get()), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(pixels(zero.get(), 11, 0, 0, 0), "rc=" + std::to_string(VX_INVALID_PARAM_VALUE));

    sql("DELETE FROM " + schema_ + ".zyl_bnd_5");
    Stream empty = stream();
    EXPECT_EQ(DB_stream_init_raster_query(empty.get()), VX_RASTER_BAND_NOT_FOUND);
}

TEST_F(OraRasterQuery, SingleTilesAcrossLevelsAndPositions)
{
    Stream s = stream();
    struct Case {
        int32_t band, level, row, col;
        const char* bytes; /* "-": none stored */
    } cases[] = {{12, 1, 1, 2, "t12112"}, {21, 0, 0, 0, "t21000"}, {12, 0, 1, 1, "t12011"},
                 {13, 0, 0, 2, "t13002"}, {12, 2, 0, 0, "-"},      {99, 0, 0, 0, "-"},
                 {11, 0, 2, 0, "-"},      {11, 0, -1, 0, "-"}};
    for (const Case& c : cases)
        EXPECT_EQ(pixels(s.get(), c.band, c.level, c.row, c.col), c.bytes)
            << c.band << ":" << c.level << ":" << c.row << ":" << c.col;

    /* a tile the connection wrote and has not committed */
    ASSERT_NO_FATAL_FAILURE(write_own_tile());
    EXPECT_EQ(pixels(s.get(), 11, 0, 2, 0), "mine");
    ASSERT_EQ(DB_trans_user_rollback(ctx()), 0);
    EXPECT_EQ(pixels(s.get(), 11, 0, 2, 0), "-");
}

TEST_F(OraRasterQuery, BandsOfARasterAndTheSizeOfTheNextTileQuery)
{
    Stream s = stream(64);
    VX_RASBANDINFO* bands = nullptr;
    int32_t count = -1;
    ASSERT_EQ(DB_stream_get_raster_bands(s.get(), 1, &bands, &count), 0);
    ASSERT_EQ(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(bands[i].rasterband_id, 11 + i);
        EXPECT_EQ(bands[i].sequence_nbr, 1 + i);
        EXPECT_EQ(bands[i].block_width, 8);
        EXPECT_EQ(bands[i].rastercolumn_id, kId);
    }
    std::free(bands);
    ASSERT_EQ(DB_stream_get_raster_bands(s.get(), 3, &bands, &count), 0);
    EXPECT_EQ(bands, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
    EXPECT_EQ(all_tiles(s.get(), 1).size(), 18u);

    /* another connection adds a band of 16 x 16 blocks: the next step's band read makes the
     * tile query size its rows by it, though raster 1's blocks are as small as before */
    const std::string bnd = schema_ + ".zyl_bnd_5";
    sql("INSERT INTO " + bnd +
        " (rasterband_id, sequence_nbr, raster_id, name, band_flags, "
        "band_width, band_height, band_types, block_width, block_height, block_origin_x, "
        "block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate) SELECT 31, 2, 2, name, "
        "band_flags, band_width, band_height, band_types, 16, 16, block_origin_x, "
        "block_origin_y, eminx, eminy, emaxx, emaxy, cdate, mdate FROM " +
        bnd + " WHERE rasterband_id = 21");
    ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0); /* the size read before stays */
    ASSERT_EQ(DB_stream_get_raster_bands(s.get(), 1, &bands, &count), 0);
    std::free(bands);
    const uint64_t before = pq_round_trips(); /* the band read brought the maxima */
    EXPECT_EQ(DB_stream_init_raster_query(s.get()), VX_RASTER_BUFFER_TOO_SMALL);
    EXPECT_EQ(pq_round_trips() - before, 0u);
    Stream roomy = stream(4 + 256 + 32 + 24);
    ASSERT_EQ(DB_stream_init_raster_query(roomy.get()), 0);
    EXPECT_EQ(all_tiles(roomy.get(), 1).size(), 18u);
}

TEST_F(OraRasterQuery, AQueryNamingTheRasterColumnGivesTheStreamItsTiles)
{
    int32_t flags = 0x40 | 1; /* a raster column, row ids */
    ctx()->callbacks.server_connection = &flags;
    ctx()->callbacks.registration_find_by_name = registered_with;
    struct Case {
        std::vector<std::string> columns;
        int32_t flags, expected;
    } cases[] = {
        {{"ID", "RASTER"}, 0x41, kId},
        {{"*"}, 0x41, kId},
        {{"PARCELS.RASTER"}, 0x41, kId},
        {{owner_ + ".PARCELS.RASTER", "NAME"}, 0x41, kId},
        {{"ID", "NAME"}, 0x41, 0},
        {{"ID", "RASTER"}, 0x01, 0}, /* registered without a raster column */
    };
    for (const Case& c : cases) {
        flags = c.flags;
        oratest::Query query(c.columns, {"PARCELS"});
        Stream s = stream(65536, 99); /* the set-up replaces what was set before */
        ASSERT_EQ(DB_stream_init_query_layer(s.get(), &query.info, nullptr, nullptr, nullptr), 0)
            << c.columns[0] << ": " << DB_stream_get_xerr(s.get()).err_msg1;
        int32_t id = -1;
        ASSERT_EQ(DB_stream_get_rastercolumn_id(s.get(), &id), 0);
        EXPECT_EQ(id, c.expected) << c.columns[0] << " flags " << c.flags;
        if (c.expected == 0)
            continue;
        EXPECT_STREQ(s->raster.raster_column, "RASTER");
        /* the server's tile query on the stream: bands, constraint, tiles */
        VX_RASBANDINFO* bands = nullptr;
        int32_t count = 0;
        ASSERT_EQ(DB_stream_get_raster_bands(s.get(), 2, &bands, &count), 0);
        EXPECT_EQ(count, 1);
        std::free(bands);
        ASSERT_EQ(DB_stream_set_raster_constraint(s.get(),
                                                  raster_constraint(1, {1}, 1, {2, 0, 2, 1}), 0, 0),
                  0);
        ASSERT_EQ(DB_stream_init_raster_query(s.get()), 0);
        EXPECT_EQ(all_tiles(s.get(), 2), (Tiles{"21:1:0:2:t21102", "21:1:1:2:t21112"}));
    }
    ctx()->callbacks.server_connection = nullptr;
    ctx()->callbacks.registration_find_by_name = nullptr;
}

} // namespace
