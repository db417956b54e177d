/*
 * db/common/dbrastertile_io.cpp
 *    The tile batch size of both database libraries.
 *
 * INTERFACE ROUTINES
 *    See dbrastertile_io.h.
 */
#include "db/common/dbrastertile_io.h"

#include "common/comp_pixels.h"

namespace {

constexpr int64_t kBatchBytes = 1048576;

}  // namespace

int32_t db_rasterband_tiles_per_batch(const VX_RASBANDINFO* band)
{
    const int64_t pixels = static_cast<int64_t>(band->block_width > 0 ? band->block_width : 1) *
                           (band->block_height > 0 ? band->block_height : 1);
    const int64_t depth = zyl_raster::pixel_depth(band->band_types); /* bits a pixel */
    const int64_t bytes = (pixels * depth + 7) / 8 + (pixels + 7) / 8;
    const int64_t tiles = kBatchBytes / bytes;
    return tiles < 1 ? 1 : static_cast<int32_t>(tiles);
}
