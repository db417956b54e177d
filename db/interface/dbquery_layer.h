/*
 * db/interface/dbquery_layer.h
 *    From dbquery_layer.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: The layer query set-up: which layer a query reads, the user's
 *    rights on it, and the one statement built from the caller's columns, tables, where clause
 *    and by clause (select list, select list with the feature columns, FROM part, WHERE part),
 *    prepared on the stream's query cursor; the parts the grid search joins.
 */
#ifndef DB_INTERFACE_DBQUERY_LAYER_H
#define DB_INTERFACE_DBQUERY_LAYER_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;
typedef struct LAYER LAYER;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_stream_init_query_layer(DB_STREAM* stream, const VX_QUERYINFO* queryinfo,
                                                STATE_FILTER* state, const LOGFILE* logfile,
                                                LAYER* layer);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBQUERY_LAYER_H */
