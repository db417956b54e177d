/*
 * db/common/dbrasterband_io.cpp
 *    Stored band objects as both database libraries hand them out.
 *
 * INTERFACE ROUTINES
 *    See dbrasterband_io.h.
 */
#include "db/common/dbrasterband_io.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "vx_codes.h"

int db_rasterband_mask_from_stored(const unsigned char* bytes, int32_t length,
                                   const VXS_RASTER_TILE_GRID& grid, VXS_raster_bitmap** out)
{
    *out = nullptr;
    // The length is compared before anything is rebuilt, so bytes stored for a grid of another
    // serialized length never reach the deserializer.
    const int32_t expected = VXS_raster_bitmap_get_serialized_length(grid.columns, grid.rows);
    if (expected <= 0 || length != expected)
        return VX_INVALID_RASTER_BITMAP;
    *out = VXS_raster_bitmap_deserialize(bytes, length, grid.columns, grid.rows);
    return *out != nullptr ? 0 : VX_INVALID_RASTER_BITMAP;
}

int db_rasterband_object_copy(const unsigned char* data, size_t size, unsigned char** bytes,
                              int32_t* length)
{
    // The length goes out as int32_t, so sizes above 2147483647 are refused. Zero is refused too,
    // since malloc(0) may return null and would pass for a memory shortage.
    if (size == 0 || size > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return VX_INVALID_PARAM_VALUE;
    auto* buffer = static_cast<unsigned char*>(std::malloc(size));
    if (buffer == nullptr)
        return VX_OUT_OF_SVMEM;
    // The outputs are set only after this point; on a failure the caller's variables keep their
    // old values.
    std::memcpy(buffer, data, size);
    *bytes = buffer;
    *length = static_cast<int32_t>(size);
    return 0;
}

int db_rasterband_object_check(int32_t type, bool has_value, int32_t length)
{
    // A tile mask is refused here as well. The type is tested first, so a wrong type with no value
    // reports the type.
    if (type != DB_RASTER_AUX_STATS && type != DB_RASTER_AUX_COLORMAP)
        return VX_INVALID_PARAM_VALUE;
    if (!has_value)
        return VX_INVALID_POINTER;
    return length > 0 ? 0 : VX_INVALID_PARAM_VALUE;
}
