/*
 * db/sqlserver/dblayer_io.h
 *    Layer tables: the feature and spatial-index tables of a layer.
 *
 * INTERFACE ROUTINES
 *    DB_layer_get_max_fid
 */
#ifndef DB_SQLSERVER_DBLAYER_IO_H
#define DB_SQLSERVER_DBLAYER_IO_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* The largest feature id of the layer's feature table; 0 when it is empty. */
ZYLSQLSRVR81_API int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBLAYER_IO_H */
