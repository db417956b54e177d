/*
 * server/svr_buf.h
 *    The server's stream records: the twin of each client stream with its database stream,
 *    transfer buffers, extended error and states; the connection's stream list and the stream
 *    specification of command 47.
 *
 * INTERFACE ROUTINES
 *    S_stream_find        - a stream of the connection by id
 *    S_stream_create      - a new stream (command 44)
 *    S_stream_set_spec    - check and store the connection's stream specification (command 47)
 *    stream_close         - close a stream, keep its record (command 46)
 *    stream_free          - close and free a stream (command 45)
 *    S_stream_free_all    - free every stream at shut-down
 *    S_stream_get_error, S_stream_clear_error
 *    S_pinfo_count_buffer - count a row buffer about to be sent
 *
 * NOTES
 *    Ids are 1, 2, 3 ... per connection in creation order and never reused; new records go to
 *    the end of the list. The fields of query, write, raster, state and plug-in work join the
 *    record with those paths; a stream here has no operation mode yet, so the layer-extent
 *    update of a closing writer does not arise.
 */
#ifndef SERVER_SVR_BUF_H
#define SERVER_SVR_BUF_H

#include <stdint.h>

#include "common/bitmap.h"
#include "common/raster_buf.h"
#include "common/stream_row.h"
#include "common/strm_buf.h"
#include "db/sqlserver/dbstream.h"
#include "server/svr_main.h"

typedef struct SVR_STREAM {
    int32_t id;
    DB_STREAM* db_stream;
    int16_t column_count;
    VX_COLUMN_DEF* column_defs;
    STREAM_BUFFER* row_buffer;
    RASTER_BUFFER* raster_buffer;
    int32_t query_log;           /* -1 none */
    int32_t auto_log;            /* -1 none */
    int32_t log_only;
    int32_t lock_only;
    SVR_CONNECTION* conn;
    struct SVR_STREAM* next;
    int32_t write_mode;          /* 1 buffered */
    VX_ERROR error;
    int32_t state_id;            /* the state followed; the DEFAULT version's at creation */
    int32_t state_set;
    int32_t state_refresh;
    VXS_Bitmap* state_bitmap;    /* lineage of the state, rebuilt after a rollback */
    int32_t difference_id;
    int32_t difference_set;
    int32_t difference_refresh;
    int32_t operation_mode;      /* 3 query; 1 insert, 2 update */
    int32_t query_set;
    int32_t pending_row;
    int32_t rowid_block_current, rowid_block_large, rowid_block_small;
    /* the write column set: row.columns is column_defs, row.eflags the columns' layer eflags;
       the row owns its indicators, values and value storage */
    STREAM_ROW row;
    LAYER** layers;              /* per column, the layer of a shape column or null; borrowed
                                    entries of the layer cache, the array owned */
    REGISTRATION registration;   /* of the table of the set-up; id 0 unregistered */
    int32_t write_setup;         /* the write set-up that prepared the stream (SVR_SETUP_...),
                                    0 none: its execute commands answer -128 otherwise */
} SVR_STREAM;

int32_t S_stream_find(int32_t id, SVR_CONNECTION* conn, SVR_STREAM** out);
int32_t S_stream_create(SVR_CONNECTION* conn, SVR_STREAM** out, int32_t encoding);
int32_t S_stream_set_spec(SVR_CONNECTION* conn, VX_STREAM_SPEC spec);
int32_t stream_close(SVR_STREAM* stream, int32_t reset);
int32_t stream_free(SVR_CONNECTION* conn, int32_t id);
void S_stream_free_all(SVR_CONNECTION* conn);
void S_stream_get_error(VX_ERROR* out, const SVR_STREAM* stream);
void S_stream_clear_error(SVR_STREAM* stream);
void S_pinfo_count_buffer(SVR_STREAM* stream);

#endif /* SERVER_SVR_BUF_H */
