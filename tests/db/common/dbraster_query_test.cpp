/*
 * tests/db/common/dbraster_query_test.cpp
 *    What both libraries' tile queries share, without a database.
 *
 *    block size: pixel depths of 1 to 32 bits with one mask bit a pixel, sizes no band can
 *                have, a block that leaves no room for the row overhead within 32 bits
 *    payload:    the length word read and checked against what is stored, written back
 *    text:       the second library's placeholders and its stored-length column
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/common/dbraster_query.h"
#include "vx_codes.h"

namespace {

TEST(RasterBlockSize, PixelsAndMaskBehindTheLengthWord)
{
    struct Case {
        int32_t width, height, types, overhead;
        int rc;
        int32_t bytes;
    } cases[] = {
        {256, 256, 8 << 19, 24, 0, 65536 + 8192 + 4}, /* 2 a fetch in 2 x 100000 bytes */
        {8, 4, 8 << 19, 24, 0, 4 + 32 + 4},
        {3, 3, 1 << 19, 0, 0, 4 + 2 + 2},
        {128, 128, 32 << 19 | 0x1234, 24, 0, 4 + 65536 + 2048}, /* low bits: not the depth */
        {0, 4, 8 << 19, 24, VX_INVALID_PARAM_VALUE, 0},
        {8, -1, 8 << 19, 24, VX_INVALID_PARAM_VALUE, 0},
        {8, 4, -1, 24, VX_INVALID_PARAM_VALUE, 0},
        {46341, 46341, 8 << 19, 24, VX_INVALID_PARAM_VALUE, 0}, /* beyond 32 bits */
    };
    for (const Case& c : cases) {
        int32_t bytes = 0;
        EXPECT_EQ(db_raster_block_size(c.width, c.height, c.types, c.overhead, &bytes), c.rc)
            << c.width << "x" << c.height;
        if (c.rc == 0) {
            EXPECT_EQ(bytes, c.bytes) << c.width << "x" << c.height;
        }
    }
    EXPECT_EQ(200000 / (65536 + 8192 + 4 + 24), 2);
}

TEST(RasterBlockPayload, TheLengthWordMustFitWhatIsStored)
{
    std::vector<unsigned char> block(4 + 5, 'p');
    db_raster_block_set_length(block.data(), 5);
    EXPECT_EQ(std::vector<unsigned char>(block.begin(), block.begin() + 4),
              (std::vector<unsigned char>{5, 0, 0, 0}));
    const unsigned char* data = nullptr;
    int32_t length = -1;
    ASSERT_EQ(db_raster_block_payload(block.data(), block.size(), &data, &length), 0);
    EXPECT_EQ(data, block.data() + 4);
    EXPECT_EQ(length, 5);
    ASSERT_EQ(db_raster_block_payload(block.data(), 4, &data, &length), VX_OPERATION_FAILED);
    db_raster_block_set_length(block.data(), 3); /* fewer than stored: the rest is padding */
    ASSERT_EQ(db_raster_block_payload(block.data(), block.size(), &data, &length), 0);
    EXPECT_EQ(length, 3);
    db_raster_block_set_length(block.data(), -1); /* 0xffffffff */
    EXPECT_EQ(db_raster_block_payload(block.data(), block.size(), &data, &length),
              VX_OPERATION_FAILED);
    EXPECT_EQ(db_raster_block_payload(block.data(), 3, &data, &length), VX_OPERATION_FAILED);
    EXPECT_EQ(db_raster_block_payload(nullptr, 0, &data, &length), VX_OPERATION_FAILED);
}

TEST(RasterTileQueryText, BandsRowsAndAColumnWithNamedPlaceholders)
{
    int32_t bands[] = {2, 5};
    VX_RASCONSTRAINT c{};
    c.num_bands = 2;
    c.band_numbers = bands;
    c.area_flag = 1;
    c.min_row = 0;
    c.max_row = 3;
    c.min_column = c.max_column = 7;
    EXPECT_EQ(db_raster_tile_query_text("O.ZYL_BND_5", "O.ZYL_BLK_5", &c, ":raster_id",
                                        ":rrd_factor", ", octet_length(block_data)"),
              "SELECT blk.rasterband_id, rrd_factor, row_nbr, col_nbr, band_types, "
              "block_width*block_height, block_data, octet_length(block_data) FROM O.ZYL_BND_5 "
              "bnd, O.ZYL_BLK_5 blk WHERE blk.rasterband_id = bnd.rasterband_id AND raster_id = "
              ":raster_id AND (sequence_nbr IN (2, 5)) AND rrd_factor = :rrd_factor  AND (row_nbr "
              ">= 0 AND row_nbr <= 3 AND col_nbr = 7) ORDER BY row_nbr, col_nbr, sequence_nbr");
}

} // namespace
