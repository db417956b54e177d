/*
 * db/interface/dbget_layer.h
 *    From dbget_layer.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Layer definitions: rows of the layers table joined to their
 *    spatial references, read into LAYER records with coordinate references; the current user's
 *    privileges on a layer; the srid of an equal spatial reference; a layer's envelope widened by
 *    a stream's writes; the view layers of a base layer.
 */
#ifndef DB_INTERFACE_DBGET_LAYER_H
#define DB_INTERFACE_DBGET_LAYER_H

#include <libpq-fe.h>
#include <cstdint>

#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
/* A new scan's first layer; -4 without layers; -25 (record filled) without SELECT on its
 * business table. */
ZYLSQLSRVR81_API int DB_layer_first(DB_CONTEXT* ctx, LAYER* layer);
/* The next layer; -4 after the last one and when no scan is open. */
ZYLSQLSRVR81_API int DB_layer_next(DB_CONTEXT* ctx, LAYER* layer);
/* out: the stream's layer with its envelope widened by the stream's edit envelope (out shares
 * the cache entry's coordinate reference). 0, or -1 when there is nothing to widen. */
ZYLSQLSRVR81_API int DB_layer_update_extent(DB_STREAM* stream, LAYER* out);
/* *ids: a new array (caller frees) of the layers on the base layer. 0, -12, a mapped error. */
ZYLSQLSRVR81_API int DB_view_layer_get_ids(DB_CONTEXT* ctx, int32_t base_layer_id,
                                           int32_t* count, int32_t** ids);
ZYL_END_DECLS

ZYL_BEGIN_DECLS
/* Copies the rows of the old layers table source into the current one (database "unknown"
 * until the conversion finds it, the envelope widened by the layer's features), then converts
 * what release 3 left. source naming the current layers table (its parts compared without
 * case, as every name): the conversion of the per-layer tables only. -78 when a row cannot be
 * inserted (no row of the copy stays, nothing is converted); -322 for a source that is no
 * identifier; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_layers_table_migrate(DB_CONTEXT* ctx, const char* source);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBGET_LAYER_H */
