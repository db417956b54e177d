/*
 * server/svr_fetch.h
 *    Execution of a server stream's query and the buffered fetch of its rows: the read-ahead
 *    fill of the row buffer, rows too large for a buffer sent out of band, blob values in
 *    segments, and the fetch of a single row by its id.
 *
 * INTERFACE ROUTINES
 *    S_stream_execute             - executes the query, answers, fills the first buffer
 *    S_stream_next_buffer         - sends the filled buffer and fills the next one at once
 *    S_stream_put_blob_segments   - the blob values of the current row into the buffer
 *    S_stream_send_blob           - a blob value straight on the channel (command 51)
 *    S_stream_write_out_of_band_row - the row held in the column set on the channel
 *    S_stream_fetch_row           - one row by table and row id (command 57)
 *    S_stream_send_fetched_row    - that row out of band
 *    SV_execute_sql, SV_execute_spatial_query, SV_next_buffer, SV_send_blob, SV_fetch_row
 *                                 - entry points of commands 50, 54, 52, 51, 57
 *    S_stream_log_query_ids       - the ids of a query's rows into a new temporary logfile
 *    S_stream_run_logged_query    - a query set up and run with its ids logged
 *    S_stream_fetch_all_rows      - every row fetched, so that its id is logged
 *    svr_fetch_set_fill_hook      - a function told of every fill (tests)
 *    svr_fetch_set_logged_row_hook - a function told of every row a logged query fetched (tests)
 *
 * NOTES
 *    The first fill after the execution stops at the buffer's thresholds (fill size, rows), so
 *    that it reaches the client quickly; later fills run while the client decodes the buffer
 *    before and stop at the thresholds only once its next request is waiting.
 *    A fill error is stored as the next buffer's status (the details stay in the stream's
 *    extended error); after a buffer with an error status nothing is filled any more.
 *    Blob values are read in segments of at most 60000 bytes, each in place of the one before.
 */
#ifndef SERVER_SVR_FETCH_H
#define SERVER_SVR_FETCH_H

#include <stdint.h>

#include "server/svr_buf.h"

/* Called at the end of every fill with the stream, whether it was the first after the
 * execution, and the fill's result (0 more rows follow, -4 the last rows, else the error). */
typedef void (*SVR_FILL_HOOK)(const SVR_STREAM* stream, int32_t first_fill, int32_t result);

int32_t S_stream_execute(CHANLSYS* channel, SVR_STREAM* stream);

/* Runs the stream's query over construct (and its filters, logfile and layer) into a new
   temporary logfile of table (empty: the construct's first table), holding row ids or, for a
   table without an integer row id, the layer's feature ids; its name into name (226 bytes).
   The logfile is deleted again on any failure. 0 or the code. */
int32_t S_stream_log_query_ids(SVR_STREAM* stream, const char* table,
                               VX_SQL_CONSTRUCT* construct, LOGFILE* logfile, LAYER* layer,
                               char* name);
int32_t S_stream_run_logged_query(SVR_STREAM* stream, int32_t column_count, char** columns,
                                  VX_SQL_CONSTRUCT* construct, LOGFILE* logfile, LAYER* layer,
                                  int32_t descriptor);
/* -4 at the end of the rows is success; another failure is the row buffer's status. */
int32_t S_stream_fetch_all_rows(SVR_STREAM* stream);
int32_t S_stream_next_buffer(CHANLSYS* channel, SVR_STREAM* stream);
int32_t S_stream_put_blob_segments(SVR_STREAM* stream);
int32_t S_stream_send_blob(SVR_STREAM* stream, CHANLSYS* channel, int16_t column);
int32_t S_stream_write_out_of_band_row(CHANLSYS* channel, STREAM_ROW* row);
int32_t S_stream_fetch_row(CHANLSYS* channel, SVR_STREAM* stream, const char* table,
                           int32_t row_id, int16_t count, char** columns);
int32_t S_stream_send_fetched_row(CHANLSYS* channel, SVR_STREAM* stream);

int32_t SV_execute_sql(SVR_CONNECTION* conn);
int32_t SV_execute_spatial_query(SVR_CONNECTION* conn);
int32_t SV_next_buffer(SVR_CONNECTION* conn);
int32_t SV_send_blob(SVR_CONNECTION* conn);
int32_t SV_fetch_row(SVR_CONNECTION* conn);

/* Called after each row S_stream_fetch_all_rows fetched (and logged); a result other than 0
 * ends the fetch as that row's failure would. */
typedef int32_t (*SVR_LOGGED_ROW_HOOK)(const SVR_STREAM* stream);

/* Process-wide; null removes the hook. */
void svr_fetch_set_fill_hook(SVR_FILL_HOOK hook);
void svr_fetch_set_logged_row_hook(SVR_LOGGED_ROW_HOOK hook);

#endif /* SERVER_SVR_FETCH_H */
