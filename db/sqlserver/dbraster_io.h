/*
 * db/sqlserver/dbraster_io.h
 *    Raster columns and the largest raster and raster band ids of a raster column.
 *
 * INTERFACE ROUTINES
 *    DB_rastercolumn_get_info_by_name, DB_rastercolumn_get_info_by_id, DB_raster_get_max_id,
 *    DB_rasterband_get_max_id
 */
#ifndef DB_SQLSERVER_DBRASTER_IO_H
#define DB_SQLSERVER_DBRASTER_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* column may be null (any raster column of the table). -65 for an empty table or owner or no
 * output; -226 when there is no such raster column. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_name(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                      const char* table, const char* column,
                                                      const char* owner, VX_RASCOLINFO* out);
/* -226 when there is no raster column of that id. */
ZYLSQLSRVR81_API int DB_rastercolumn_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                    int32_t id, VX_RASCOLINFO* out);
/* 0 for an empty table. */
ZYLSQLSRVR81_API int DB_raster_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id, int32_t* max);
ZYLSQLSRVR81_API int DB_rasterband_get_max_id(DB_CONTEXT* ctx, int32_t rastercolumn_id,
                                              int32_t* max);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBRASTER_IO_H */
