/*
 * client/clstream.h
 *    The client's stream record and what the stream modules share: validation and return of a
 *    stream call, the local close, the release on both sides, the row's per-query data, the
 *    column description readers and the shape and blob helpers of fetch and write.
 *
 * INTERFACE ROUTINES
 *    VXS_stream_ok, VXS_stream_return       - validate and lock / record and unlock (-10: the
 *                                             channel is broken, as in clnt.h)
 *    stream_close_local, stream_release      - the close and the free on both sides
 *    stream_return_unused_row_ids, stream_pool_count, stream_list_destroy
 *    stream_flush_all_buffered, stream_reset_all_buffered - commit and rollback of a connection
 *    stream_free_query_data                  - the per-query data of the row
 *    stream_read_columns, stream_read_shape_column_refs - column descriptions of replies
 *    stream_allocate_values                  - value buffers with annotation and CAD objects
 *    stream_write_name_list                  - short count and dynamic-string names
 *    stream_map_code                         - -999 becomes -13
 *
 * NOTES
 *    A stream is owned by its connection and lives on the connection's list from its creation
 *    to its release; a pooled stream (pool state 0) stays on the list tagged "Non". The row's
 *    column definitions, masks, entity flags and coordinate references are the stream's; the
 *    indicators, value pointers and value storage come from VXS_allocate_row_pointers.
 */
#ifndef CLIENT_CLSTREAM_H
#define CLIENT_CLSTREAM_H

#include <stdint.h>

#include "client/clnt.h"
#include "common/raster_buf.h"
#include "common/strm_buf.h"
#include "vx_stream.h"
#include "zyl_export.h"

#define CLSTREAM_TAG_VALID "Oui"
#define CLSTREAM_TAG_FREED "Non"

/* Binding states of a column. */
#define CLSTREAM_UNBOUND 0
#define CLSTREAM_VALUE_SET 1
#define CLSTREAM_VARIABLE_BOUND 2

/* Pool states. */
#define CLSTREAM_POOLED 0
#define CLSTREAM_IN_USE 1
#define CLSTREAM_RELEASE_ON_FREE 2

/* The largest string column size a server may announce (its storage is size + 1 bytes). */
#define CLSTREAM_MAX_COLUMN_SIZE (16 * 1024 * 1024)

/* Indicator of a blob already handed to the program. */
#define CLSTREAM_BLOB_TAKEN 4

typedef struct CLSTREAM_BINDING {
    int32_t state;
    void* data;
    int16_t* indicator;
} CLSTREAM_BINDING;

struct VX_STREAM_STRUCT {
    char tag[4];
    int32_t id;
    VX_COORDREF* coordrefs;       /* one per column, only shape columns have one */
    int32_t operation;
    int32_t status;
    STREAM_BUFFER* row_buffer;
    RASTER_BUFFER* raster_buffer;
    int32_t raster_buffer_size;
    int32_t rastercolumn_id;
    int32_t last_raster_id;
    int32_t tile_query;
    struct CLRASTER_QUERY* raster_query; /* the tile query's state (clraster), or null */
    STREAM_ROW row;
    VX_CONNECTION connection;
    struct VX_STREAM_STRUCT* next;
    CLSTREAM_BINDING* bindings;   /* one per column */
    int32_t buffered_write;
    int32_t logfile_only;
    int32_t rowlocking;
    VX_ERROR error;
    int32_t ids_left;
    uint32_t next_id;
    int32_t registration_id;
    int32_t pool_state;
    int32_t ssa_coordrefs;        /* rows carry coordinate references (plug-in streams) */
    int32_t ssa_filter;
    void* export_file;            /* export-file streams; null here */
    VX_COORDREF out_coordref;
    struct kv_object* out_geogtran;
    int16_t* rowid_indicator;     /* update-row streams: the row-id column's indicator */
    int32_t oob_taken;            /* the out-of-band row of the current buffer was read */
};

ZYL_BEGIN_DECLS

/* -65 null handle; -107 not a usable stream; else VXS_connection_ok of its connection. */
ZYL81_API int32_t VXS_stream_ok(VX_STREAM stream);
/* Records a failure in the stream's error record and releases the connection's lock. */
ZYL81_API int32_t VXS_stream_return(VX_STREAM stream, int32_t code);

ZYL_END_DECLS

/* The common start of a stream call: validate and lock, clear the error record. */
int32_t stream_call_begin(VX_STREAM stream);

int32_t stream_close_local(VX_STREAM stream, int32_t reset);
int32_t stream_release(VX_STREAM stream);
int32_t stream_return_unused_row_ids(VX_STREAM stream);
int32_t stream_pool_count(VX_CONNECTION connection);
/* Frees a chain of stream records without any command (the connection record goes). */
void stream_list_destroy(VX_STREAM head);
/* Flushes every buffered insert or update-row stream in STREAM_EXECUTE, in list order: the
   first failure (the rest are not flushed), else 0. */
int32_t stream_flush_all_buffered(VX_CONNECTION connection);
/* Drops the rows still buffered in those streams (they were never sent). */
void stream_reset_all_buffered(VX_CONNECTION connection);
/* Releases every stream of a connection that is being freed: buffered rows flushed, unused row
   ids given back, each freed on both sides. */
void stream_release_all(VX_CONNECTION connection);

/* Frees the column definitions, references, value buffers, entity flags and bindings. */
void stream_free_query_data(VX_STREAM stream);
/* Reads column definitions into the row: 0, -13, -10. Frees the previous query data first. */
int32_t stream_read_columns(VX_STREAM stream);
/* Allocates the entity-flag and reference arrays and reads, per shape column, a long flag word
   and a coordref (with_raster: per raster column a long raster column id). 0, -13, -10. */
int32_t stream_read_shape_column_refs(VX_STREAM stream, int32_t with_raster);
/* Allocates the binding entries, all unbound. 0, -13. */
int32_t stream_allocate_bindings(VX_STREAM stream);
/* Value buffers, each value pointer at its storage; annotation and CAD objects in the shape
   values whose flags ask for them. 0, -13. */
int32_t stream_allocate_values(VX_STREAM stream);
/* Short count, then each name as a dynamic string. 0 or -10. */
int32_t stream_write_name_list(CHANLSYS* channel, int16_t count, const char** names);
/* Checks a column-name list: -65 null, -66 empty. */
int32_t stream_check_names(int32_t count, const char** names);
int32_t stream_map_code(int32_t code);
/* Command 68 without validation (clinsert): pending code, the buffer, the final code. */
int32_t stream_flush_buffered(VX_STREAM stream);
/* Sends the current row of a write stream with command `command` (clinsert). */
int32_t stream_send_rows(VX_STREAM stream, int32_t command);
/* 1 when the stream has buffered rows waiting for a flush. */
int stream_has_buffered_rows(VX_STREAM stream, int with_ssa);
/* The fetched row's bound columns (clfetch). */
int32_t stream_copy_bound_columns(VX_STREAM stream);

#endif /* CLIENT_CLSTREAM_H */
