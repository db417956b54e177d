/*
 * db/sqlserver/dbattr_io.h
 *    Column statistics over the rows of a query, and nulling a layer's spatial column.
 *
 * INTERFACE ROUTINES
 *    DB_layer_null_spatial_column - sets the spatial column to NULL in batches, each committed
 *
 * NOTES
 *    The spatial column is nulled 10,000 rows per statement with a commit after each, so a
 *    large table is never changed in one huge transaction; batches committed before a failure
 *    stay committed.
 */
#ifndef DB_SQLSERVER_DBATTR_IO_H
#define DB_SQLSERVER_DBATTR_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_NULL_SPATIAL_BATCH 10000

ZYL_BEGIN_DECLS
/* condition: an extra condition of the caller's SQL, or null. reg: the table's registration
 * (its adds table is nulled too when multiversioned), or null. */
ZYLSQLSRVR81_API int DB_layer_null_spatial_column(DB_CONTEXT* ctx, const LAYER* layer,
                                                  const REGISTRATION* reg,
                                                  const char* condition);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBATTR_IO_H */
