/*
 * db/interface/dbattr_io.h
 *    From dbattr_io.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: Column statistics over the rows of a query, and nulling a layer's
 *    spatial column.
 */
#ifndef DB_INTERFACE_DBATTR_IO_H
#define DB_INTERFACE_DBATTR_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* 0, -1003 (the distinct list cut at max), -38, -103, -104, or an error. */
ZYLSQLSRVR81_API int DB_table_calculate_stats(DB_CONTEXT* ctx, const char* column, int32_t flags,
                                              const VX_SQL_CONSTRUCT* construct, int32_t max,
                                              int32_t* width, VX_STATS* stats);
ZYLSQLSRVR81_API int DB_table_calculate_stats_by_logfile(DB_CONTEXT* ctx, const char* column,
                                                         int32_t flags,
                                                         const VX_SQL_CONSTRUCT* construct,
                                                         const STATE_FILTER* filter,
                                                         const LOGFILE* logfile, int32_t max,
                                                         int32_t* width, VX_STATS* stats);
/* condition: an extra condition of the caller's SQL, or null. reg: the table's registration
 * (its adds table is nulled too when multiversioned), or null. */
ZYLSQLSRVR81_API int DB_layer_null_spatial_column(DB_CONTEXT* ctx, const LAYER* layer,
                                                  const REGISTRATION* reg,
                                                  const char* condition);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBATTR_IO_H */
