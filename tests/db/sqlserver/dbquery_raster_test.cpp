/*
 * tests/db/sqlserver/dbquery_raster_test.cpp
 *    The statement of a stream's tile query, without a database.
 *
 *    constraint: the band test (none, equality, IN), the tile area (equalities and ranges),
 *                the order of the interleave kinds, no constraint at all
 *    arguments:  the calls refuse a stream without what they need
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dbquery_raster.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

const char* const kHead =
    "SELECT blk.rasterband_id, rrd_factor, row_nbr, col_nbr, band_types, "
    "block_width*block_height, block_data FROM db.o.ZYL_bnd_7 bnd, db.o.ZYL_blk_7 blk WHERE "
    "blk.rasterband_id = bnd.rasterband_id AND raster_id = ? ";

VX_RASCONSTRAINT constraint(int32_t bands, int32_t* numbers, int32_t area, int32_t interleave)
{
    VX_RASCONSTRAINT c{};
    c.level_of_detail = 2;
    c.num_bands = bands;
    c.band_numbers = numbers;
    c.area_flag = area;
    c.interleave = interleave;
    return c;
}

TEST(RasterQueryText, BandTestsAreaAndOrder)
{
    int32_t one[] = {3};
    int32_t three[] = {1, 4, 2};
    struct Case {
        const char* what;
        VX_RASCONSTRAINT c;
        int32_t min_column, min_row, max_column, max_row;
        std::string tail;
    } cases[] = {
        {"no band, no area, by row", constraint(0, nullptr, 0, 0), 0, 0, 0, 0,
         "AND rrd_factor = ?  ORDER BY row_nbr, col_nbr, sequence_nbr"},
        {"one band: equality", constraint(1, one, 0, 0), 0, 0, 0, 0,
         "AND sequence_nbr = 3 AND rrd_factor = ?  ORDER BY row_nbr, col_nbr, sequence_nbr"},
        {"several bands: IN, by band", constraint(3, three, 0, 1), 0, 0, 0, 0,
         "AND (sequence_nbr IN (1, 4, 2)) AND rrd_factor = ?  ORDER BY sequence_nbr, row_nbr, "
         "col_nbr"},
        {"area of ranges", constraint(0, nullptr, 1, 0), 2, 5, 9, 7,
         "AND rrd_factor = ?  AND (row_nbr >= 5 AND row_nbr <= 7 AND col_nbr >= 2 AND "
         "col_nbr <= 9) ORDER BY row_nbr, col_nbr, sequence_nbr"},
        {"area of one row and one column", constraint(1, one, 1, 2), 4, 6, 4, 6,
         "AND sequence_nbr = 3 AND rrd_factor = ?  AND (row_nbr = 6 AND col_nbr = 4) ORDER BY "
         "sequence_nbr, row_nbr, col_nbr"},
        {"area without its flag", constraint(0, nullptr, 0, 0), 4, 6, 4, 6,
         "AND rrd_factor = ?  ORDER BY row_nbr, col_nbr, sequence_nbr"},
    };
    for (Case& c : cases) {
        c.c.min_column = c.min_column;
        c.c.min_row = c.min_row;
        c.c.max_column = c.max_column;
        c.c.max_row = c.max_row;
        EXPECT_EQ(db_raster_query_text("db.o.ZYL_bnd_7", "db.o.ZYL_blk_7", &c.c), kHead + c.tail)
            << c.what;
    }
    EXPECT_EQ(db_raster_query_text("db.o.ZYL_bnd_7", "db.o.ZYL_blk_7", nullptr),
              std::string(kHead) + "AND rrd_factor = ?  ORDER BY row_nbr, col_nbr, sequence_nbr");
}

TEST(RasterQueryArguments, NullsAndAStreamWithoutRasterColumn)
{
    RASTER_TILE tile{};
    unsigned char* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(DB_stream_init_raster_query(nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_fetch_tile(nullptr, 1, &tile), VX_INVALID_POINTER);
    EXPECT_EQ(DB_stream_fetch_pixel_data(nullptr, 1, 0, 0, 0, &data, &length),
              VX_INVALID_POINTER);
    DB_STREAM stream{};
    EXPECT_EQ(DB_stream_fetch_tile(&stream, 1, &tile), VX_INVALID_POINTER);
}

}  // namespace
