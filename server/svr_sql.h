/*
 * server/svr_sql.h
 *    Query set-up of a server stream: a layer query, a query described by a query-information
 *    record, a query over a logfile's rows and free SQL; spatial filters, the automatic logfile,
 *    the version filter, and the column answer that follows a set-up.
 *
 * INTERFACE ROUTINES
 *    S_stream_query, S_stream_query_logfile, S_stream_init_query - layer query set-up
 *    S_stream_prepare_sql               - free SQL
 *    S_stream_set_spatial_constraints   - spatial filters (command 55)
 *    S_stream_resolve_id_filters        - id filters turned into shape filters
 *    S_stream_set_logfile               - ids of fetched rows into a logfile (command 58)
 *    S_stream_set_version_filter, S_stream_clear_version_filter - the versioned-read record
 *    S_stream_write_column_defs         - column definitions with layer flags and references
 *    SV_prepare_sql, SV_query_layer, SV_set_spatial_constraints, SV_query_logfile,
 *    SV_set_log_file, SV_query_with_info - entry points of commands 49, 53, 55, 56, 58, 214
 *
 * NOTES
 *    Database failures are copied into the stream's extended error and answered; the client
 *    reads the details with command 2. The stream owns its filter array; the database stream
 *    borrows it, so an array is freed only after a newer one was handed over, or at the close.
 *    A multiversioned table is read at the stream's state (filter kind 2): every column of the
 *    table in its versioned read. A difference type 1 to 6 reads filter kinds 4 to 9 between
 *    the state and the difference state (kind 10, no rows, when the rows of the type lie in a
 *    part of a lineage that it lacks). An id filter takes its row's shape at the stream's
 *    state.
 */
#ifndef SERVER_SVR_SQL_H
#define SERVER_SVR_SQL_H

#include <stdint.h>

#include "server/svr_buf.h"

#define SVR_BLOB_SEGMENT 60000

int32_t S_stream_query(SVR_STREAM* stream, VX_QUERYINFO* query);
int32_t S_stream_query_logfile(SVR_STREAM* stream, VX_QUERYINFO* query);
int32_t S_stream_init_query(SVR_STREAM* stream, VX_QUERYINFO* query, LOGFILE* logfile,
                            LAYER* layer);
int32_t S_stream_prepare_sql(SVR_STREAM* stream, const char* sql);
int32_t S_stream_set_spatial_constraints(SVR_STREAM* stream, int16_t search_order,
                                         int16_t count, VX_FILTER* filters);
int32_t S_stream_resolve_id_filters(SVR_STREAM* stream, int16_t count, VX_FILTER* filters);
int32_t S_stream_set_logfile(SVR_STREAM* stream, int32_t descriptor, int32_t log_only);
int32_t S_stream_set_version_filter(SVR_STREAM* stream, const VX_SQL_CONSTRUCT* construct,
                                    char** columns, int32_t column_count, int32_t write_flag);
void S_stream_clear_version_filter(SVR_STREAM* stream);
int32_t S_stream_write_column_defs(CHANLSYS* channel, SVR_STREAM* stream);
/* The column answer without (raster_ids 0) or with the raster column ids: the answer of
 * commands 56 and 57, or S_stream_write_column_defs. 0 or -10. */
int32_t svr_write_column_answer(CHANLSYS* channel, const SVR_STREAM* stream, int32_t raster_ids);
/* Copies the database stream's extended error into the stream's. */
void svr_stream_copy_db_error(SVR_STREAM* stream);
/* Allocates the column set's value storage for the columns described (blob limit 60000),
 * resets the row buffer as a write buffer. 0 or -12. */
int32_t svr_stream_make_row(SVR_STREAM* stream, int16_t count, const VX_COLUMN_DEF* columns);

int32_t SV_prepare_sql(SVR_CONNECTION* conn);
int32_t SV_query_layer(SVR_CONNECTION* conn);
int32_t SV_set_spatial_constraints(SVR_CONNECTION* conn);
int32_t SV_query_logfile(SVR_CONNECTION* conn);
int32_t SV_set_log_file(SVR_CONNECTION* conn);
int32_t SV_query_with_info(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_SQL_H */
