/*
 * db/interface/dbraster_io.h
 *    From dbraster_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Raster columns: their definition rows read into VX_RASCOLINFO
 *    records with the current user's privileges, and the largest raster and raster band ids of a
 *    raster column.
 */
#ifndef DB_INTERFACE_DBRASTER_IO_H
#define DB_INTERFACE_DBRASTER_IO_H

#include <libpq-fe.h>
#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* table: [database.][owner.]table (owner defaults to owner); column may be null or empty (then
 * exactly one raster column of the table may exist). -65 for an empty table or owner or no
 * output; -322 for a name that is no identifier; -162 for another database; -226 when there is
 * no such raster column; -247 when no column is named and the table has several; -25 without
 * select privilege (the record is filled all the same); -12; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_name(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                      const char* table, const char* column,
                                                      const char* owner, VX_RASCOLINFO* out);
/* -65 without output; -226 when there is no raster column of that id; -25 without select
 * privilege (the record is filled all the same); -12; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                    int32_t id, VX_RASCOLINFO* out);
/* MAX(raster_id) of the raster table ZYL_ras_<n>, MAX(rasterband_id) of the band table
 * ZYL_bnd_<n>; 0 for an empty table. -65 without output; -37 when the table does not exist
 * (also for an unknown raster column); -322 a stored name that is no identifier; a mapped DBMS
 * error. */
ZYLSQLSRVR81_API int DB_raster_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max);
ZYLSQLSRVR81_API int DB_rasterband_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                              int32_t* max);
/* Inserts the raster row of raster (raster_id, description; an empty description is stored
 * as NULL; raster_flags NULL: a live raster) into ZYL_ras_<raster->rastercolumn_id>.
 * Committed. -65 without raster; -322; a mapped DBMS error (rolled back). */
ZYLSQLSRVR81_API int DB_raster_def_insert(DB_CONTEXT* ctx, const VX_RASTERINFO* raster);
/* The raster row raster_id of raster column rastercolumn_id into *out (rastercolumn_id set to
 * the id asked for; description empty when NULL). -235 when there is no such raster; -65
 * without out; -322; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_raster_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                              int32_t rastercolumn_id, int32_t raster_id,
                                              VX_RASTERINFO* out);
/* Deletes raster raster_id of the raster column: the tiles of its bands (every level), its
 * bands, its row; the auxiliary objects of the bands stay. Committed, unless a user
 * transaction is open (its commit decides). A failure rolls the transaction back and is
 * returned (-322 for a stored name that is no identifier, a mapped DBMS error). */
ZYLSQLSRVR81_API int DB_raster_def_delete(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                          int32_t raster_id);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBRASTER_IO_H */
