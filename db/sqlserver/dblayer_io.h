/*
 * db/sqlserver/dblayer_io.h
 *    Layer tables: the feature and spatial-index tables of a layer.
 *
 * INTERFACE ROUTINES
 *    db_layer_get_storage_type - the storage kind of a layer, from its eflags
 *    DB_layer_get_max_fid      - the largest feature id of a layer's feature table
 *
 * NOTES
 *    Storage kinds (eflags, mask 0x7800000): the first of 0x1000000 binary (the feature table
 *    f<n> and spatial-index table s<n> of this module), 0x800000 normalized, 0x2000000
 *    well-known binary, 0x4000000 SQL type that is set; -196 when none is. Layers are read
 *    through the layer cache (DB_layer_get_info).
 */
#ifndef DB_SQLSERVER_DBLAYER_IO_H
#define DB_SQLSERVER_DBLAYER_IO_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;
struct DB_STREAM;

#define DB_STORAGE_BINARY 0x1000000
#define DB_STORAGE_NORMALIZED 0x800000
#define DB_STORAGE_WKB 0x2000000
#define DB_STORAGE_SQL_TYPE 0x4000000

/* The storage kind of layer_id into *kind (one of the four bits above, or -196 when the layer
 * has none). 0; -65 for a null argument; the layer look-up's error (-20 unknown layer). */
int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                              int32_t* kind);

ZYL_BEGIN_DECLS
/* The largest feature id of the layer's feature table into *max; 0 when it is empty.
 * 0; -65 for a null argument; -20 unknown layer; -196 a layer whose storage is not binary;
 * -322 a stored name that is no identifier; -37 a missing feature table; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBLAYER_IO_H */
