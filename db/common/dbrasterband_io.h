/*
 * db/common/dbrasterband_io.h
 *    What both database libraries' band objects share: a stored tile mask rebuilt on the
 *    band's tile grid, and the copy of a stored object handed to a caller.
 *
 * INTERFACE ROUTINES
 *    db_rasterband_mask_from_stored - the stored bytes of a tile mask as a bitmap of the grid
 *    db_rasterband_object_copy      - a stored object in a buffer the caller frees with free
 *    db_rasterband_object_check     - the type and value checks of the object calls
 *    DB_rasterband_set_stats        - a band's statistics stored through the library's
 *                                     DB_rasterband_set_serialized_object
 *
 * NOTES
 *    A stored value is read whole; its length is the stored value's, never a length word
 *    inside it, so a value that lies about its length is handed out as it is stored and its
 *    reader (statistics, colour map) refuses it.
 */
#ifndef DB_COMMON_DBRASTERBAND_IO_H
#define DB_COMMON_DBRASTERBAND_IO_H

#include <cstddef>
#include <cstdint>

#include "common/raster_bitmap.h"
#include "common/raster_grid.h"

/* Auxiliary object types of the auxiliary table. */
#define DB_RASTER_AUX_MASK 1
#define DB_RASTER_AUX_STATS 2
#define DB_RASTER_AUX_COLORMAP 3

/* *out the mask that bytes (length bytes) store for grid: 0; -304 (and *out null) when the
 * stored form is not the grid's length, width or height, or does not rebuild. */
int db_rasterband_mask_from_stored(const unsigned char* bytes, int32_t length,
                                   const VXS_RASTER_TILE_GRID& grid, VXS_raster_bitmap** out);

/* *bytes a new buffer of the size bytes of data, *length that size: 0; -12. */
int db_rasterband_object_copy(const unsigned char* data, size_t size, unsigned char** bytes,
                              int32_t* length);

/* 0; -66 for a type other than statistics or colour map, or a length below 1 (when a value
 * is given); -65 for a missing value or out-parameter. */
int db_rasterband_object_check(int32_t type, bool has_value, int32_t length);

#endif /* DB_COMMON_DBRASTERBAND_IO_H */
