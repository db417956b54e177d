/*
 * db/interface/dbrasterband_io.h
 *    From dbrasterband_io.h, what the server and the tools call and the records and constants
 *    they pass or read. The module: Raster bands: their definition rows in the band table
 *    ZYL_bnd_<n> read into and written from VX_RASBANDINFO records, scans and counts of a raster
 *    column's bands, and the band's auxiliary objects in ZYL_aux_<n> (bitmap mask, serialized
 *    statistics, colour map).
 */
#ifndef DB_INTERFACE_DBRASTERBAND_IO_H
#define DB_INTERFACE_DBRASTERBAND_IO_H

#include <cstdint>

#include "common/raster_bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* Inserts the band row of band (cdate and mdate the current time; the record's values are not
 * used; an empty name is stored as NULL). Committed. -65 without band; -322; a mapped DBMS
 * error, rolled back (a band id or sequence number in use: native 2627 in the extended
 * error record). */
ZYLSQLSRVR81_API int DB_rasterband_def_insert(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);
/* Rewrites every column of the band row band->rasterband_id except rasterband_id and cdate
 * (mdate the current time). Committed. 0 also when no row has that id. -65; -322; a mapped
 * DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_def_update(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);
/* Deletes every tile of the band (all levels, committed by that step), then its auxiliary
 * objects and its row, committed. A tile failure rolls back and is returned; a failure of
 * either row delete rolls back and gives -51. -65 without band; -322. */
ZYLSQLSRVR81_API int DB_rasterband_def_delete(DB_CONTEXT* ctx, const VX_RASBANDINFO* band);
/* The band row rasterband_id of raster column rastercolumn_id into *out (see NOTES).
 * -4 when there is no such band; -65 without out; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                  int32_t rastercolumn_id,
                                                  int32_t rasterband_id, VX_RASBANDINFO* out);
/* Starts a scan of the bands of raster raster_id (every band of the raster column when
 * raster_id is 0 or less), in rasterband_id order, and reads the first into *out. A scan
 * already open on the connection is reset first. -4 when there is none (the scan is then
 * over); -65; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_first(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                         int32_t raster_id, VX_RASBANDINFO* out);
/* The next band of the open scan into *out; -4 at the end (the scan cursor is reset and the
 * privilege cache released) and on every call without an open scan; -65; a mapped DBMS
 * error. */
ZYLSQLSRVR81_API int DB_rasterband_next(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                        VX_RASBANDINFO* out);
/* *count: the bands of raster raster_id, or of the whole raster column when raster_id is 0
 * or less. -65 without count; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_get_count(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                             int32_t raster_id, int32_t* count);

/* With bitmap: stores its serialized form as the band's mask (type 1), inserted or updated;
 * without (null): deletes the mask. Committed. -12 memory; -232 a duplicate key (native 2627);
 * -65 without band; -322; a mapped DBMS error. The bitmap stays the caller's. */
ZYLSQLSRVR81_API int DB_rasterband_set_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                                   const VXS_raster_bitmap* bitmap);
/* The band's mask: *bitmap a new bitmap of the band's base-level tile grid (*columns x *rows,
 * written in any case when the grid is valid), or null when the band has none (result 0).
 * The caller frees it with VXS_raster_bitmap_destroy(bitmap, 1). -304 when the grid is empty
 * or the stored form does not rebuild to that grid; -12 memory; -65 for a null argument;
 * -322; a mapped DBMS error. On failure *bitmap is null. */
ZYLSQLSRVR81_API int DB_rasterband_get_bitmap_mask(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                                   VXS_raster_bitmap** bitmap, int32_t* columns,
                                                   int32_t* rows);
/* Stores band->statistics (a VXS_rasterband_stats, the band's) serialized as type 2;
 * committed only when commit is set. -65 without band or statistics; -12 memory; then as
 * DB_rasterband_set_serialized_object. */
ZYLSQLSRVR81_API int DB_rasterband_set_stats(DB_CONTEXT* ctx, const VX_RASBANDINFO* band,
                                             int32_t commit);
/* Stores length bytes as the object of the type (2 statistics, 3 colour map) of band
 * rasterband_id, updated when present, else inserted; committed only when commit is set.
 * -66 for another type or a length of 0 or less; -65 without bytes; -232 a duplicate key
 * (native 2627); -322; a mapped DBMS error (rolled back). */
ZYLSQLSRVR81_API int DB_rasterband_set_serialized_object(DB_CONTEXT* ctx,
                                                         int32_t rastercolumn_id,
                                                         int32_t rasterband_id, int32_t type,
                                                         const unsigned char* bytes,
                                                         int32_t length, int32_t commit);
/* The stored object of the type (2 or 3) of band rasterband_id: *bytes a new buffer of
 * *length bytes (caller frees with free), or null with *length 0 when none is stored (result
 * 0). -66 for another type; -65 for a null output; -12 memory; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rasterband_get_serialized_object(DB_CONTEXT* ctx,
                                                         int32_t rastercolumn_id,
                                                         int32_t rasterband_id, int32_t type,
                                                         unsigned char** bytes,
                                                         int32_t* length);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBRASTERBAND_IO_H */
