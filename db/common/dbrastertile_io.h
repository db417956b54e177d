/*
 * db/common/dbrastertile_io.h
 *    What both database libraries' tile bookkeeping shares: how many tiles one statement
 *    handles, and the statements of a pyramid save or restore, a level deletion and the end of
 *    a tile load over an area, run on the connection's default cursor.
 *
 * INTERFACE ROUTINES
 *    db_rasterband_tiles_per_batch   - tiles handled per statement (about 1 MiB)
 *    db_rasterband_pyramid_levels    - L, the band's number of pyramid levels
 *    db_rasterband_first_pyramid_level - 1, or 2 when level 1 is not stored
 *    db_tiles_flip_pyramid           - negates the band id of a band's pyramid tiles
 *    db_tiles_delete_levels          - deletes a band's tiles of a range of levels
 *    db_tiles_end_load               - ends a tile load over an area of the base level
 *    db_block_storage_statement      - the storage of a new block table's tiles
 *
 * NOTES
 *    A tile row is (rasterband_id, rrd_factor, row_nbr, col_nbr, block_data); a negated
 *    rasterband_id marks a hidden (replaced or saved) tile. table is the band's block table,
 *    built and checked by the library.
 *
 *    The statements are row-data statements (no savepoint): a failure leaves the transaction
 *    aborted, so it is rolled back (DB_trans_user_rollback) before its code is returned. No
 *    commit of their own: the library runs each call as one raster step (dbraster_step.h).
 *    Step points: "save_pyramid" / "restore_pyramid" counted by tiles before each row's
 *    statement, "undo_load" by positions.
 */
#ifndef DB_COMMON_DBRASTERTILE_IO_H
#define DB_COMMON_DBRASTERTILE_IO_H

#include <cstdint>
#include <string>

#include "common/raster_bitmap.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* T = floor(1048576 / S), at least 1, with S the estimated tile bytes of band:
 * floor((bw * bh * P + 7) / 8) + floor((bw * bh + 7) / 8), P = pixel depth in bits / 8. */
int32_t db_rasterband_tiles_per_batch(const VX_RASBANDINFO* band);
int32_t db_rasterband_pyramid_levels(const VX_RASBANDINFO* band);
int32_t db_rasterband_first_pyramid_level(const VX_RASBANDINFO* band);

/* sign +1 saves (hides) the pyramid, -1 restores it: one UPDATE per row of each pyramid
 * level. 0 at once when there is no such level; -66 for a band without a tile grid. */
int db_tiles_flip_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, const char* table,
                          int32_t sign);
/* Deletes the tiles of levels first to last whose band id is id (nothing when first > last). */
int db_tiles_delete_levels(DB_CONTEXT* ctx, const char* table, int32_t id, int32_t first,
                           int32_t last);
/* The end of a tile load over area (inclusive; base level):
 *   replaced, keep:   the replaced (hidden) tiles of the area are deleted;
 *   replaced, undo:   at each position holding a replaced tile the new tile is deleted, then
 *                     the replaced tiles get their id back;
 *   not replaced, keep: nothing;
 *   not replaced, undo: the new tiles of the area are deleted.
 * Range deletions climb by db_rasterband_tiles_per_batch columns a statement. */
int db_tiles_end_load(DB_CONTEXT* ctx, const VX_RASBANDINFO* band, const char* table,
                      const VXS_raster_rect& area, bool replaced, bool keep);

/* The ALTER TABLE that keeps a new block table's tiles out of line as they come, without
 * PostgreSQL's own compression (storage EXTERNAL): a tile is deflated already or pixels that
 * compress little, so the attempt on every tile costs the load and saves nothing. */
std::string db_block_storage_statement(const std::string& table);

#endif /* DB_COMMON_DBRASTERTILE_IO_H */
