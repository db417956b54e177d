/*
 * db/interface/dbview_io.h
 *    From dbview_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Views over business tables (with the layer or raster column they show)
 *    and the optimizer statistics of a table and of the tables the system keeps for it.
 */
#ifndef DB_INTERFACE_DBVIEW_IO_H
#define DB_INTERFACE_DBVIEW_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* CREATE VIEW view [(view columns)] AS SELECT columns FROM tables [WHERE clause]. The outputs
 * (which the caller passes as 0 and empty) report the layer's spatial column and the raster
 * column the view shows, under their view names. -238 the view exists; -133, -247 (the view
 * is dropped again); -162, -322. */
ZYLSQLSRVR81_API int DB_table_create_view(DB_CONTEXT* ctx, const char* view, int16_t view_count,
                                          int16_t count, char** view_columns, char** columns,
                                          const VX_SQL_CONSTRUCT* construct, int32_t* layer_id,
                                          char* spatial_column, int32_t* rastercolumn_id,
                                          char* raster_column);
/* -239 when there is no such view. */
ZYLSQLSRVR81_API int DB_view_drop(DB_CONTEXT* ctx, const char* view);
/* index: null or empty none, "ALL" (any case) all indexes, else one index. mask: 2 adds,
 * 4 deletes, 8 (the multiversion test only), 0x10 feature and spatial-index tables, 0x20 the
 * table, 0x40 raster band and block tables; 126 everything, missing pieces tolerated. -64,
 * -178 (not multiversioned), -20, -226, -66 options. */
ZYLSQLSRVR81_API int DB_table_update_dbms_stats(DB_CONTEXT* ctx, const char* table,
                                                const char* index, const char* options,
                                                int32_t mask);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBVIEW_IO_H */
