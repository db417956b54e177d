/*
 * common/raster_grid.h
 *    The tile grid of a raster band: where its first pixel lies among the tiles, and how many
 *    tile columns and rows each level has.
 *
 * INTERFACE ROUTINES
 *    VXS_rasterband_tile_grid   - pixel and tile offsets and the base level's tile count
 *    VXS_rasterband_level_size  - tile columns and rows of one level
 *
 * NOTES
 *    Both database libraries and the server read and write tiles on this one grid, so it is
 *    computed once. The arithmetic is in 64-bit integers and doubles: a cell size that is not a
 *    positive finite number (a band one pixel wide, an extent of width 0) gives no offset, and
 *    offsets or tile counts beyond 32 bits are refused (-66), so no conversion is undefined.
 *    The client's rounding of a band's size to whole tiles is another value and lives there.
 */
#ifndef COMMON_RASTER_GRID_H
#define COMMON_RASTER_GRID_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

/* The tile grid of a band. */
typedef struct VXS_RASTER_TILE_GRID {
    int32_t pixel_offset_x; /* dx: pixels of the first tile column left of the band */
    int32_t pixel_offset_y; /* dy: pixels of the first tile row above the band */
    int32_t tile_offset_x;  /* tx: the band's first tile column */
    int32_t tile_offset_y;  /* ty: the band's first tile row */
    int32_t columns;        /* tile columns of the base level */
    int32_t rows;           /* tile rows of the base level */
} VXS_RASTER_TILE_GRID;

ZYL_BEGIN_DECLS

/* The tile grid of band (extent, size, tile size and origin). 0; -65 without band or grid;
 * -66 for a band or tile size of 0 or less, or an offset or count beyond 32 bits (the grid is
 * then zero). */
ZYLSHARED_API int VXS_rasterband_tile_grid(const VX_RASBANDINFO* band, VXS_RASTER_TILE_GRID* grid);
/* Tile columns and rows of level (0 base) of a band whose grid is grid: the base level's,
 * or of the size W + dx, H + dy halved level times, each time rounded up. */
ZYLSHARED_API void VXS_rasterband_level_size(const VX_RASBANDINFO* band,
                                             const VXS_RASTER_TILE_GRID* grid, int32_t level,
                                             int32_t* columns, int32_t* rows);

ZYL_END_DECLS

#endif /* COMMON_RASTER_GRID_H */
