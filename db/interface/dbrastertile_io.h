/*
 * db/interface/dbrastertile_io.h
 *    From dbrastertile_io.h, what the server and the tools call and the records and constants
 *    they pass or read. The module: Raster tiles in bulk: the tile grid of a band, saving,
 *    restoring and deleting a band's pyramid around a rebuild, ending a tile load over an area,
 *    and deleting every tile of a band.
 */
#ifndef DB_INTERFACE_DBRASTERTILE_IO_H
#define DB_INTERFACE_DBRASTERTILE_IO_H

#include <cstdint>

#include "common/raster_bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Negates the band id of every current pyramid tile of band (levels from 1, from 2 with bit
 * 0x4000, to L): saves the pyramid before a rebuild. One transaction: committed once at the
 * end, rolled back whole on a failure (inside a user transaction or held commits it rides
 * with the caller's). 0 also when there is no such level. -65 without band; -66 impossible band sizes;
 * -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_save_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);
/* Gives every saved pyramid tile of band its band id back; as DB_rasterband_save_pyramid. */
ZYLSQLSRVR81_API int DB_rasterband_restore_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);
/* Deletes the band's pyramid tiles: the current ones (positive id) when current is 1, the
 * saved ones (negative id) when it is 0. The base level is never touched. One commit at the
 * end. -65 without band; -66; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_delete_pyramid(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                                  int32_t current);
/* Ends a tile load over area (base level; minx first column, miny first row, maxx last
 * column, maxy last row, inclusive):
 *   replaced 1, keep 1: the replaced tiles of the area are deleted (the load is kept);
 *   replaced 1, keep 0: at each position holding a replaced tile the new tile is deleted,
 *                       then the replaced tiles get their id back (the load is undone);
 *   replaced 0, keep 1: nothing;
 *   replaced 0, keep 0: the new tiles of the area are deleted (the load is undone).
 * One transaction, as DB_rasterband_save_pyramid. -65 without band or area; -66
 * impossible band sizes; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_delete_tiles(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                                const VXS_raster_rect* area, int32_t replaced,
                                                int32_t keep);
/* A point of a raster step where a test may fail it (the step hook) or end the process
 * (ZYL_RASTER_STEP_KILL="<step>:<count>"), for the server's steps around the database
 * layer's: 0, or the hook's code. */
ZYLSQLSRVR81_API int DB_raster_step_point(const char* step, int32_t count);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBRASTERTILE_IO_H */
