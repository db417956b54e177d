/*
 * db/interface/dbquery_io.h
 *    From dbquery_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Query execution and the fetch of rows on a database stream: free
 *    SQL prepared and described, the execution of a layer query (with or without the grid
 *    search), rows read in batches into the caller's DB_ROW with the exact spatial tests, blob
 *    segments.
 */
#ifndef DB_INTERFACE_DBQUERY_IO_H
#define DB_INTERFACE_DBQUERY_IO_H

#include <cstdint>

#include "db/interface/dbsrch_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

typedef struct LAYER LAYER;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_stream_prepare_sql(DB_STREAM* stream, const char* text);
/* *defs: the stream's definitions; *layers (when asked for): a new array of *count layer
 * pointers (the caller frees it). 0; -112 without result columns; -12. */
ZYLSQLSRVR81_API int DB_stream_describe_sql(DB_STREAM* stream, const REGISTRATION* registration,
                                            int16_t* count, VX_COLUMN_DEF** defs,
                                            LAYER*** layers);
ZYLSQLSRVR81_API int DB_stream_execute_query(DB_STREAM* stream, int32_t logfile_descriptor,
                                             int32_t log_only, void** values);
/* 0 a row, -4 at the end. indicators: 1 NULL, 2 value, 3 (shape column) the same shape as
 * in the row before. masks (one int32 per filter, or null): the filters' masks of the row. */
ZYLSQLSRVR81_API int DB_stream_fetch_row(DB_STREAM* stream, int32_t log, void** values,
                                         int16_t* indicators, int32_t* masks, int32_t* row_id);
ZYLSQLSRVR81_API int DB_stream_get_blob_segment(DB_STREAM* stream, int32_t column, int32_t size,
                                                int32_t* length, void* buffer);
ZYLSQLSRVR81_API void DB_reset_search_query(DB_STREAM* stream);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBQUERY_IO_H */
