/*
 * db/interface/dblayer_cache.h
 *    From dblayer_cache.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: The connection's layer-information cache: LAYER records read from
 *    the layers table, handed out as long as their change stamp is the layer's current one, read
 *    again otherwise; and the layer behind the spatial column of a query.
 */
#ifndef DB_INTERFACE_DBLAYER_CACHE_H
#define DB_INTERFACE_DBLAYER_CACHE_H

#include <cstdint>

#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;
struct DB_STREAM;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                                       LAYER** out);
ZYLSQLSRVR81_API int DB_layer_view_get_info(DB_CONTEXT* ctx, DB_STREAM* stream,
                                            int32_t layer_id, LAYER* layer);
ZYLSQLSRVR81_API int DB_layer_get_info_by_table_name(DB_CONTEXT* ctx, DB_STREAM* stream,
                                                     const char* table, const char* column,
                                                     const char* default_owner, LAYER** out);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLAYER_CACHE_H */
