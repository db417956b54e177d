/*
 * db/sqlserver/dbrastertile_io.h
 *    Raster tiles in bulk: the tile grid of a band, saving, restoring and deleting a band's
 *    pyramid around a rebuild, ending a tile load over an area, and deleting every tile of a
 *    band.
 *
 * INTERFACE ROUTINES
 *    DB_rasterband_save_pyramid, DB_rasterband_restore_pyramid
 *                                   - mark the pyramid tiles replaced, or current again
 *    DB_rasterband_delete_pyramid   - delete the current or the saved pyramid tiles
 *    DB_rasterband_delete_tiles     - end a tile load over an area of the base level
 *    db_rasterband_delete_all_tiles - every current tile of a band, every level
 *
 * NOTES
 *    A tile row of ZYL_blk_<n> is (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data);
 *    a negated rasterband_id marks a replaced tile, kept until the load or rebuild ends.
 *    Level 0 is the base level; levels 1 to L (L = band_flags >> 16) the pyramid, each half
 *    the size of the one below, rounded up; band_flags bit 0x4000 says level 1 is not stored.
 *    Base tiles start at the grid's tile offset (tx, ty); pyramid tiles at column and row 0.
 *
 *    Every statement failure is returned at once (mapped, recorded in the connection's
 *    extended error record). Each call is one transaction: it commits once at its end, and a
 *    failure rolls back all of its work (inside a user transaction it rides with that
 *    transaction, and its failure rolls that transaction back).
 */
#ifndef DB_SQLSERVER_DBRASTERTILE_IO_H
#define DB_SQLSERVER_DBRASTERTILE_IO_H

#include <cstdint>

#include "db/interface/dbrastertile_io.h"
#include "common/raster_bitmap.h"
#include "common/raster_grid.h"
#include "db/common/dbrastertile_io.h"
#include "zyl_export.h"
#include "zyl_records.h"


/* Deletes every current tile (positive id) of band, every level and every position (by its
 * id alone, so tiles its geometry no longer covers go too); no commit of its own. */
int db_rasterband_delete_all_tiles(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);

#endif /* DB_SQLSERVER_DBRASTERTILE_IO_H */
