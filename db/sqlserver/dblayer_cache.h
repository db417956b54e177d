/*
 * db/sqlserver/dblayer_cache.h
 *    The connection's layer-information cache: LAYER records read from the layers table, handed
 *    out as long as their change stamp is the layer's current one, read again otherwise; and the
 *    layer behind the spatial column of a query.
 *
 * INTERFACE ROUTINES
 *    The cache itself and DB_layer_get_info, DB_layer_view_get_info,
 *    DB_layer_get_info_by_table_name: db/common/dblayer_cache.h
 *    This library's part of it: db_ctx_get_layer_cache, db_layer_change_stamp,
 *    db_layer_read_by_id, db_layer_read_by_names, db_layer_cache_same_name,
 *    db_layer_cache_upper, db_layer_cache_split_table, db_layer_cache_set_stream_layer
 *    db_layer_find_query_layer        - the layer whose spatial column a query's columns name
 *    db_layer_cache_match_query_layer, db_layer_match_table_names,
 *    db_stream_find_spatial_table_index, db_stream_set_spatial_table_index
 *
 * NOTES
 *    LAYER_CACHE lives inside the DB_CONTEXT (layer_cache).
 *
 *    Change stamps come from the layer last-modified callback of the connection's callbacks;
 *    without one the stamp is the current time in seconds, so an entry is read again once the
 *    clock moved on.
 *
 *    Names: entries are matched by name without case (the server's sort order is
 *    case-insensitive); the layers statements bind names as parameters.
 */
#ifndef DB_SQLSERVER_DBLAYER_CACHE_H
#define DB_SQLSERVER_DBLAYER_CACHE_H

#include <cstdint>

#include "db/common/dblayer_cache.h"
#include "db/interface/dblayer_cache.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* ---- the layer of a query ---- */

/* The layer whose spatial column the columns name becomes the stream's current layer (or
 * none). 0; -133 when they name spatial columns of two layers; -25, -12, a mapped error. */
int db_layer_find_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                              char** columns, int32_t table_count, char** tables);
/* -900 every table has a cached layer, -901 some table has none, -133, or an error. */
int db_layer_cache_match_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                                     char** columns, int32_t table_count, char** tables);
int db_layer_match_table_names(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                               int32_t table_count, char** tables, int16_t* counter);
void db_stream_find_spatial_table_index(DB_STREAM* stream, int32_t table_count, char** tables);
void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index);

#endif /* DB_SQLSERVER_DBLAYER_CACHE_H */
