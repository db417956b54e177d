/*
 * include/zyl_ssa.h
 *    The interface of a server-side plug-in: a shared library that the server loads by name
 *    from the "ssa" directory of its home directory and calls through seven entry points, on
 *    the owning server thread, for one stream.
 *
 * INTERFACE ROUTINES (exported by the plug-in, looked up by these names)
 *    SSA_init             - every invocation: the inputs, the stream's columns and settings
 *    SSA_describe         - after SSA_init when the stream has no columns: the plug-in's own
 *    SSA_exec             - each row handed to the plug-in (written rows, rows of a query)
 *    SSA_fetch            - each row asked of the plug-in (-4: none now)
 *    SSA_close            - the stream closed (free flag 0) or freed (1)
 *    SSA_free_description - gives back the definitions that SSA_describe made
 *    SSA_get_last_error   - the text of the last failure
 *
 * NOTES
 *    Results: SSA_SUCCESS, SSA_NO_ROW where a row is expected (SSA_exec: more input wanted;
 *    SSA_fetch: no row now), any other value a failure of the plug-in (the client gets -188,
 *    the value as the native code and SSA_get_last_error's text in the stream's error).
 *
 *    Values: values[i] points at column i's value, by its type: 1 int16_t, 2 int32_t, 3 float,
 *    4 double, 5 a terminated text of the column's size + 1 bytes, 6 VX_BLOB_INFO, 7 struct tm,
 *    8 a shape (VX_SHAPE), active and uncompressed when handed in; indicators[i]: 1 NULL,
 *    2 present. In SSA_fetch the plug-in writes into the same storage (a blob's buffer holds at
 *    most 60000 bytes) and sets the indicators; a shape is filled in place (for example with
 *    VX_shape_duplicate) and keeps the output coordinate reference unless the plug-in sets
 *    another one.
 *
 *    The loop-back connection: a VX_CONNECTION whose commands the server runs on a thread of
 *    its own while the plug-in is inside one of its entry points; the plug-in may call any
 *    VX_ function on it there, also from threads it started, as long as the entry point has
 *    not returned. A call made outside every entry point gets -10 and nothing runs. A plug-in
 *    never frees the connection: the server does, after SSA_close.
 *
 *    The message buffer of SSA_get_last_error holds SSA_ERROR_MESSAGE_SIZE bytes; the server
 *    keeps at most that many, terminated.
 */
#ifndef ZYL_SSA_H
#define ZYL_SSA_H

#include <stdint.h>

#include "vx_connection.h"
#include "zyl_records.h"

#define SSA_SUCCESS 0
#define SSA_NO_ROW (-4)
#define SSA_ERROR_MESSAGE_SIZE 512

/* Plug-in kinds of command 126. */
#define SSA_QUERY_KIND 1 /* the plug-in produces rows that the client fetches */
#define SSA_WRITE_KIND 2 /* the plug-in consumes rows that the client writes */

/* What SSA_init learns of the stream and its connection. */
typedef struct SSA_STREAM_INFO {
    VX_STREAM_SPEC stream_spec;  /* the connection's current stream specification */
    int32_t auto_logfile_id;     /* the stream's automatic logfile, -1 none */
    int32_t log_only;
    int32_t row_locking;         /* the database stream's row-locking flags */
    VX_FILTER* filters;          /* the stream's spatial filters (the server's; read only) */
    int16_t num_filters;
    int32_t write_mode;          /* 1 buffered writes */
    int32_t state_id;
    int32_t difference_state_id;
    int32_t difference_type;
} SSA_STREAM_INFO;

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*SSA_INIT_FUNC)(int32_t* context, VX_CONNECTION loopback, int32_t num_inputs,
                                 const VX_INPUT_DESC* inputs, void** input_values,
                                 int16_t num_columns, const VX_COLUMN_DEF* columns,
                                 const SSA_STREAM_INFO* info, VX_COORDREF output_coordref);
typedef int32_t (*SSA_DESCRIBE_FUNC)(int32_t context, VX_CONNECTION loopback,
                                     int16_t* num_columns, VX_COLUMN_DEF** columns);
typedef int32_t (*SSA_EXEC_FUNC)(int32_t context, VX_CONNECTION loopback, void** values,
                                 int16_t* indicators, int32_t end_of_input);
typedef int32_t (*SSA_FETCH_FUNC)(int32_t context, VX_CONNECTION loopback, void** values,
                                  int16_t* indicators);
typedef int32_t (*SSA_CLOSE_FUNC)(int32_t context, VX_CONNECTION loopback, int32_t free_stream);
typedef int32_t (*SSA_FREE_DESCRIPTION_FUNC)(VX_COLUMN_DEF* columns);
typedef int32_t (*SSA_GET_LAST_ERROR_FUNC)(char* message);

#ifdef __cplusplus
}
#endif

#endif /* ZYL_SSA_H */
