/*
 * db/oracle/dbrasbnd_io.h
 *    Rasters and raster bands of a raster column: raster rows of ZYL_RAS_<n>, band rows of
 *    ZYL_BND_<n> (insert, update, delete with their tiles and objects, reads, the connection's
 *    scan, counts, highest ids), and a band's objects in ZYL_AUX_<n> (tile mask, statistics,
 *    colour map).
 *
 * INTERFACE ROUTINES
 *    DB_raster_def_insert, DB_raster_def_delete, DB_raster_get_info_by_id, DB_raster_get_max_id
 *    DB_rasterband_def_insert, DB_rasterband_def_update, DB_rasterband_def_delete,
 *    DB_rasterband_get_info_by_id, DB_rasterband_first, DB_rasterband_next,
 *    DB_rasterband_get_count, DB_rasterband_get_max_id
 *    DB_rasterband_set_bitmap_mask, DB_rasterband_get_bitmap_mask, DB_rasterband_set_stats,
 *    DB_rasterband_set_serialized_object, DB_rasterband_get_serialized_object
 *    db_rasterband_scan_release   - the connection's band scan freed (disconnect)
 *    db_rasterband_check_grid     - a band's tile grid, refused before any division
 *
 * NOTES
 *    Table names come from the name builders of dbname.h and are checked (-322) before any
 *    SQL is built; values travel as binds.
 *
 *    A band of width or height below 1, or a block size below 1, is refused with -66 before
 *    its grid is computed (common/raster_grid.h), by every call that computes it.
 *
 *    Deletes of rasters and bands are one transaction each (db_raster_step): their tiles,
 *    objects and rows go together or not at all. A raster's delete takes its bands' objects
 *    too. Their points for the step hook: "delete_band" and "delete_raster", counted by stage
 *    (1 tiles, 2 objects, 3 band rows, 4 the raster row).
 *
 *    The band scan reads its rows at DB_rasterband_first and hands them out one at a time, so
 *    no statement stays open across the caller's commits.
 *
 *    Objects: looked for, then updated or inserted; a concurrent insert of the same (band,
 *    type) fails with the duplicate key, -232. A stored object is read whole; its length is the
 *    stored value's.
 */
#ifndef DB_ORACLE_DBRASBND_IO_H
#define DB_ORACLE_DBRASBND_IO_H

#include <cstdint>

#include "common/raster_grid.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbrasterband_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

void db_rasterband_scan_release(DB_CONTEXT* ctx);
/* 0 with *grid the band's tile grid; -66 for a size or block size below 1 or a grid beyond
 * 32 bits. */
int db_rasterband_check_grid(const VX_RASBANDINFO* band, VXS_RASTER_TILE_GRID* grid);

#endif /* DB_ORACLE_DBRASBND_IO_H */
