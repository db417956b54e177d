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
 *    S_stream_check_layer_in_use - whether a stream of the connection reads a layer
 *    S_stream_free_filters - the stream's spatial filters with their shapes
 *
 * NOTES
 *    Ids are 1, 2, 3 ... per connection in creation order and never reused; new records go to
 *    the end of the list. The fields of write, raster and plug-in work join the record with
 *    those paths; the layer-extent update of a closing writer comes with the write path.
 *    The column set is a STREAM_ROW: its indicators and values are the stream's DB_ROW, its
 *    value_storage the buffers that VXS_allocate_row_pointers made and frees.
 */
#ifndef SERVER_SVR_BUF_H
#define SERVER_SVR_BUF_H

#include <stdint.h>

#include "common/bitmap.h"
#include "common/raster_buf.h"
#include "common/stream_row.h"
#include "common/strm_buf.h"
#include "db/interface/dbstream.h"
#include "common/stream_row.h"
#include "server/svr_main.h"

struct SVR_SSA;

typedef struct SVR_STREAM {
    int32_t id;
    /* query set-up: filters and what their analysis found */
    ENVELOPE search_envelope;    /* system units; empty: INT32_MAX, INT32_MAX, 0, 0 */
    int32_t empty_result;        /* the filters prove that no row can qualify */
    int16_t num_filters;
    VX_FILTER* filters;          /* owned; the database stream borrows them */
    int32_t mask_switch;         /* one result per spatial filter with every row */
    DB_STREAM* db_stream;
    /* the column set: the stream's DB_ROW with its masks and per-column entity flags */
    STREAM_ROW row;
    int32_t pending_row;         /* the row last handled is not put again by the next fill */
    int32_t fill_error;          /* the failure a fill stored as the buffer's status, 0 none */
    int32_t row_failure;         /* a row's failure (SB_is_row_failure) met by a fill after
                                    the rows it put: the next buffer's status, 0 none */
    STREAM_BUFFER* row_buffer;
    int32_t fill_bytes, fill_rows; /* the buffer's fill thresholds: below both a waiting
                                      request does not end a fill, so it is not looked for */
    RASTER_BUFFER* raster_buffer;
    int32_t query_log;           /* -1 none */
    LOGFILE query_logfile;       /* the record of the query logfile while one is open */
    int32_t auto_log;            /* -1 none */
    int32_t log_only;
    int32_t lock_only;
    SVR_CONNECTION* conn;
    struct SVR_STREAM* next;
    int32_t write_mode;          /* 1 buffered */
    VX_ERROR error;
    LAYER** column_layers;       /* per column: the layer of its shape column, or null */
    /* the states (svr_stream_state.h) */
    int32_t difference_type;     /* 0 plain; 1 to 6 the difference queries */
    int32_t default_pending;     /* both slots follow the DEFAULT version, not yet read: the
                                    first use of a state reads it (S_stream_resolve_default) */
    int32_t state_set;
    STATE state;                 /* its lineage owned by the stream */
    int32_t state_stamp;         /* the states table's stamp the copy was loaded at */
    VXS_Bitmap* state_bitmap;    /* lineage of the state, rebuilt after a rollback */
    int32_t state_lock_held;
    int32_t state_refresh;       /* 1 follows DEFAULT, to load; 0 follows DEFAULT, loaded; 2 own */
    int32_t difference_set;
    STATE difference;
    int32_t difference_stamp;
    int32_t difference_loaded;   /* cleared when the slot is loaded */
    int32_t difference_lock_held;
    int32_t difference_refresh;
    REGISTRATION registration;   /* of the last query's single table; id 0 none */
    STATE_FILTER version_filter; /* the database stream keeps a pointer to it */
    int32_t operation_mode;      /* 3 query; 1 insert, 2 update */
    int32_t query_set;
    int32_t rowid_block_current, rowid_block_large, rowid_block_small;
    int32_t rowlock_flag;        /* the last accepted row-locking flags held 0x100 */
    int32_t write_setup;         /* the write set-up that prepared the stream (SVR_SETUP_...),
                                    0 none: its execute commands answer -128 otherwise */
    /* tile queries (svr_fetch_raster.h) */
    RASTER_TILE raster_tile;     /* the tile fetched last, held while its data pointer is set;
                                    the data is the database stream's */
    int32_t raster_id;           /* the raster of the tile query (command 149) */
    struct SVR_SSA* ssa;         /* the plug-in part (svr_ssa.h), null before an invocation */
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
/* -21 when a column of a stream of conn belongs to the layer, else 0. */
int32_t S_stream_check_layer_in_use(SVR_CONNECTION* conn, int32_t layer_id);
/* Frees the stream's filters with their shapes and forgets them. */
void S_stream_free_filters(SVR_STREAM* stream);
/* Frees a filter array as the channel's reader made it: each shape filter's shape, the block. */
void svr_free_filter_array(int16_t count, VX_FILTER* filters);
/* Frees the column set (value storage, definitions, masks, entity flags, layer pointers). */
void svr_stream_free_columns(SVR_STREAM* stream);

#endif /* SERVER_SVR_BUF_H */
