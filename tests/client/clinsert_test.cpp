/*
 * tests/client/clinsert_test.cpp
 *    The checks of a raster value before its row is sent, as a table of cases.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "client/clinsert.h"
#include "vx_codes.h"

namespace {

int32_t no_data(void*, void**, int32_t* length, void**, int32_t*)
{
    *length = 0;
    return 0;
}

/* A value with pixels that passes: 64 x 64 tiles of a 100 x 80 one-band image. */
VX_RASTERATTR loadable()
{
    VX_RASTERATTR r{};
    r.first_word = 1;
    r.block_width = r.block_height = 64;
    r.image_width = 100;
    r.image_height = 80;
    r.pixel_type = 1;
    r.band_count = 1;
    r.data_callback = no_data;
    return r;
}

TEST(RasterValueCheck, EveryRuleAsACase)
{
    uint8_t colormap[4] = {};
    const struct {
        const char* what;
        void (*change)(VX_RASTERATTR*);
        int32_t single_row_update;
        int32_t code;
    } cases[] = {
        {"loadable", [](VX_RASTERATTR*) {}, 0, 0},
        {"no first word", [](VX_RASTERATTR* r) { r->first_word = 0; }, 0, VX_INVALID_COLUMN_VALUE},
        {"no callback", [](VX_RASTERATTR* r) { r->data_callback = nullptr; }, 0,
         VX_INVALID_COLUMN_VALUE},
        {"tile width 0", [](VX_RASTERATTR* r) { r->block_width = 0; }, 0, VX_INVALID_COLUMN_VALUE},
        {"tiles 0 with mosaicking", [](VX_RASTERATTR* r) {
             r->block_width = r->block_height = 0;
             r->mosaic = 1;
         }, 0, 0},
        {"image height 0", [](VX_RASTERATTR* r) { r->image_height = 0; }, 0,
         VX_INVALID_COLUMN_VALUE},
        {"pixel type 0", [](VX_RASTERATTR* r) { r->pixel_type = 0; }, 0, VX_INVALID_COLUMN_VALUE},
        {"no band", [](VX_RASTERATTR* r) { r->band_count = 0; }, 0, VX_INVALID_COLUMN_VALUE},
        {"data block without address", [](VX_RASTERATTR* r) { r->colormap_length = 4; }, 0,
         VX_INVALID_COLUMN_VALUE},
        {"a raster named by an update", [](VX_RASTERATTR* r) {
             *r = VX_RASTERATTR{};
             r->first_word = 1;
             r->update_switch = 1;
         }, 1, 0},
        {"an update that names it with sizes", [](VX_RASTERATTR* r) {
             r->data_callback = nullptr;
             r->update_switch = 1;
         }, 1, VX_INVALID_COLUMN_VALUE},
        {"the update switch of an insert", [](VX_RASTERATTR* r) {
             r->data_callback = nullptr;
             r->update_switch = 1;
         }, 0, VX_INVALID_COLUMN_VALUE},
    };
    for (const auto& c : cases) {
        VX_RASTERATTR r = loadable();
        c.change(&r);
        EXPECT_EQ(stream_check_raster_value(&r, c.single_row_update), c.code) << c.what;
    }
    /* a data block goes with one band only */
    VX_RASTERATTR r = loadable();
    r.colormap_length = 4;
    r.colormap_data = colormap;
    EXPECT_EQ(stream_check_raster_value(&r, 0), 0);
    r.band_count = 3;
    EXPECT_EQ(stream_check_raster_value(&r, 0), VX_INVALID_COLUMN_VALUE);
}

}  // namespace
