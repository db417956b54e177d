/*
 * server/svr_main.h
 *    The server's start-up: its argument record, the start values read from the parent, the
 *    connection record, the process-wide list of connection records and the end of a server.
 *
 * INTERFACE ROUTINES
 *    S_zylwork_main        - start a server and serve its client until it ends
 *    S_exit                - end the server (the process, or in direct connect the thread)
 *    svr_stop_held_off     - hold off a stop of a listener's server, or allow it again
 *    svr_read_start_values - read the start values from the parent's pipe
 *    svr_split_database    - cut the language off the database specification
 *    svr_log, svr_flush_log - the connection's error log
 *
 * NOTES
 *    Exit statuses: 0 normal end, 1 argument count, 2 parent pipes / start value / report / a
 *    broken client while a return code is written, 3 instance, 4 shared state, 5 no memory, 6
 *    client channel, 7 logfiles, 8 handshake, 10 registration cache, 16 message catalogue.
 *
 *    A server of its own process ends the process with its status (exit). A direct-connect
 *    server (argument 6 is the thread marker) never ends or reconfigures its host process: it
 *    leaves the host's signals, locale and working directory alone, writes "zyl.errlog" through
 *    a stream of its own (the host's standard error is never reopened), and S_zylwork_main
 *    returns its exit status to the thread that called it, which ends with it.
 *
 *    Connection list: records are linked at the head under one lock (direct-connect servers of
 *    one process start concurrently) and leave it when their server ends (S_exit). At the
 *    process's end the records of direct-connect servers still running stay as they are: their
 *    threads still wait in their channels (freeing a record or closing its database side then
 *    would run under them, and could wait on a backend while the process ends); their database
 *    sessions end with the process, which rolls back what they left open.
 *
 *    A stop of a listener's server (its stop semaphore) is held off from the start until the
 *    command loop waits for a command, and again from each command's arrival until its reply is
 *    out; the stop watcher, which runs on a thread of its own, thus never meets the main thread
 *    in the database or in a reply. It rolls back the open transaction and closes the database
 *    side while the main thread waits for a command, leaves the channel that wait reads and the
 *    records to the end of the process, and ends it with 0. A command that runs long when the
 *    stop comes has its statements cancelled every SVR_STOP_NUDGE_MS until it ends.
 */
#ifndef SERVER_SVR_MAIN_H
#define SERVER_SVR_MAIN_H

#include <stdint.h>
#include <stdio.h>

#include "comm/chanl_io.h"
#include "comm/local_io.h"
#include "comm/read_config.h"
#include "common/codepage.h"
#include "common/read_msg.h"
#include "vx_codes.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct SM_SERVER;
struct SM_PINFO;
struct SVR_STREAM;
struct SVR_REGISTRY_CACHE;

#define SVR_ARGUMENT_COUNT 9
#define SVR_THREAD_MARKER "This_is_a_threaded_zylwork"
#define SVR_NULL_INSTANCE "null=instance"
#define SVR_NULL_USER "null=user"
#define SVR_EMPTY_PASSWORD "kqcs=gsqzswto"
#define SVR_RELEASE_TEXT "8.1.1"
#define SVR_RELEASE_NUMBER 81100
#define SVR_NAME_SIZE 64
#define SVR_PATH_SIZE 1024
#define SVR_TEXT_SIZE 512 /* password, database specification, admin schema */
#define SVR_ERRLOG_NAME "zyl.errlog"
#define SVR_DIRECT_EXTRA_VALUES 8
#define SVR_STOP_NUDGE_MS 2000 /* a stop waits this long for a command before cancelling it */

/* Exit statuses. */
enum {
    SVR_EXIT_NORMAL = 0,
    SVR_EXIT_ARGUMENTS = 1,
    SVR_EXIT_PARENT = 2,
    SVR_EXIT_INSTANCE = 3,
    SVR_EXIT_SHARED_STATE = 4,
    SVR_EXIT_MEMORY = 5,
    SVR_EXIT_CLIENT = 6,
    SVR_EXIT_LOGFILES = 7,
    SVR_EXIT_HANDSHAKE = 8,
    SVR_EXIT_REGISTRY = 10,
    SVR_EXIT_CATALOGUE = 16,
};

/* Connection modes (start value 2). */
enum {
    SVR_MODE_HANDED_SOCKET = 1,
    SVR_MODE_OWN_SOCKET = 2,
    SVR_MODE_OWN_SOCKET_PORT = 3,
    SVR_MODE_SHARED_MEMORY = 4,
    SVR_MODE_IN_PROCESS = 5,
};

/* The argument record of S_zylwork_main. */
typedef struct SVR_MAIN_ARGS {
    int32_t argc;        /* must be 9 */
    char** argv;         /* program, instance, client host, database, user, shared-memory id,
                            stop semaphore or thread marker, pipe to the parent, pipe from it */
    CHANLSYS* client_channel; /* the client's end of an in-process channel, else null */
} SVR_MAIN_ARGS;

/* The start values, in the order the parent writes them (number 7 does not exist). */
typedef struct SVR_START_PARAMS {
    char password[SVR_TEXT_SIZE];      /* 1 */
    int32_t mode;                      /* 2 */
    int32_t channel_kind;              /* 3 */
    int32_t min_buf_size;              /* 4 */
    int32_t max_buf_size;              /* 5 */
    int32_t min_buf_objects;           /* 6 */
    int32_t timeout;                   /* 8 */
    char home[SVR_PATH_SIZE];          /* 9 */
    char logs[SVR_PATH_SIZE];          /* 10 */
    char tmp[SVR_PATH_SIZE];           /* 11 */
    int32_t max_blob_size;             /* 12 */
    int32_t blob_mem;                  /* 13 */
    int32_t raster_buf_size;           /* 14 */
    int32_t autocommit;                /* 15 */
    int32_t max_distinct;              /* 16 */
    int32_t layers;                    /* 17 */
    int32_t max_streams;               /* 18 */
    int32_t stream_pool_size;          /* 19 */
    int32_t shape_points_buf_size;     /* 20 */
    int32_t attribute_buf_size;        /* 21 */
    int32_t blob_buf_size;             /* 22 */
    int32_t max_array_size;            /* 23 */
    int32_t max_array_bytes;           /* 24 */
    int32_t client_pid;                /* 25 */
    int32_t socket;                    /* 26 */
    char admin_schema[SVR_TEXT_SIZE];  /* 27 */
    int16_t state_caching;             /* 28 */
    int16_t read_only;                 /* 29 */
    int32_t read_only_code;            /* 30 */
    int32_t direct_values[SVR_DIRECT_EXTRA_VALUES]; /* direct connect only; not used */
} SVR_START_PARAMS;

/* The one area autolock that buffered inserts keep for all the writes of a received buffer,
 * and that a buffer followed at once by the same stream's next leaves held for that buffer. */
typedef struct SVR_AUTOLOCK {
    int32_t kept;                      /* a received insert buffer is running: its batches'
                                          autolock is this one */
    int32_t layer;                     /* the layer of the lock held (0: none) */
    ENVELOPE area;                     /* its area */
    int32_t carried;                   /* the lock came from the buffer before and the running
                                          buffer has not written yet */
    struct SVR_STREAM* carrier;        /* between two buffers: the stream whose next buffer
                                          followed at once and takes the lock over (null: no
                                          buffer's lock is held between commands) */
    int32_t ahead_layer;               /* the running buffer's rows were read ahead on this
                                          layer (0: not, or its first write took them) */
    ENVELOPE ahead_area;               /* the area they reach, joined to that first write's */
} SVR_AUTOLOCK;

/* The server's record of one client connection (zeroed when made). */
typedef struct SVR_CONNECTION {
    int32_t pinfo_id;                  /* connection id from the shared state */
    int32_t client_pid;
    int client_socket;                 /* modes 1 to 3; -1 otherwise */
    char client_host[SVR_NAME_SIZE];
    char user_name[SVR_NAME_SIZE];
    char instance_name[SVR_NAME_SIZE];
    int32_t mode;
    int32_t channel_kind;
    int32_t layers;
    int32_t timeout;
    int32_t max_blob_size;
    int32_t blob_mem;
    int32_t autocommit;
    int32_t max_distinct;
    char home[SVR_PATH_SIZE];
    char logs[SVR_PATH_SIZE];
    char tmp[SVR_PATH_SIZE];
    VX_RELEASE release;
    VX_STREAM_SPEC spec;               /* current: defaults of new streams (command 47) */
    VX_STREAM_SPEC startup_spec;       /* upper bounds of command 47 */
    int32_t open_streams;
    int32_t next_stream_id;
    int32_t max_streams;
    int32_t max_array_bytes;
    struct SVR_STREAM* streams;        /* in creation order */
    CODEPAGE_HANDLE codepage;
    char converted_user[SVR_NAME_SIZE];
    struct SM_SERVER* shared;
    struct SM_PINFO* pinfo;            /* kept by the shared-state handle */
    struct SVR_REGISTRY_CACHE* registry;
    int32_t state_caching;
    int32_t direct_connect;
    int32_t in_client_process;
    MESSAGE_CATALOG catalog;
    int32_t* application_ids;
    int32_t application_id_count;
    int32_t user_transaction;
    VX_ERROR error;
    int32_t instance_open;
    int32_t command;
    CHANLSYS* channel;
    struct DB_CONTEXT* ctx;
    struct SVR_CONNECTION* next;
    int32_t read_only;
    int32_t read_only_code;
    /* this server's own */
    FILE* errlog;                      /* the error log; null: standard error */
    int32_t ending;                    /* set when the command loop must stop */
    int32_t stop_watched;              /* a stop watcher waits: stops are held off except
                                          while the loop waits for a command */
    int32_t exit_status;               /* the status the server ends with */
    int32_t temp_error;                /* system error number of a failed temporary file */
    int32_t user_transaction_failed;   /* a row write of the user transaction failed */
    SVR_AUTOLOCK autolock;             /* the area autolock a buffered insert keeps */
    char admin_schema[SVR_TEXT_SIZE];
    int32_t loopback;                  /* a plug-in thread's record (svr_ssa.h): its end closes
                                          nothing of the owner's */
} SVR_CONNECTION;

ZYL_BEGIN_DECLS
/* Starts the server and serves its client. A server of its own process ends the process; a
   direct-connect server returns its exit status (see NOTES). */
ZYLWORKSQL81_API int32_t S_zylwork_main(SVR_MAIN_ARGS* args);
ZYL_END_DECLS

/* Ends the server of conn with status: the record is freed (its error log closed); a server in
   its client's process then returns the status (its thread ends with it), any other ends the
   process. */
int32_t S_exit(SVR_CONNECTION* conn, int32_t status);
/* held nonzero: from here on a stop waits (a listener's server only, see NOTES); 0: a stop may
   come now. */
void svr_stop_held_off(const SVR_CONNECTION* conn, int32_t held);

/* Reads the start values in their order; on a failure prints "ERROR READING PARAM %d\n" with
   the value's number and returns -1 (params then partly filled). direct: read the eight
   further values of a direct connect. */
int32_t svr_read_start_values(SVR_CONNECTION* conn, int read_handle, int32_t direct,
                              SVR_START_PARAMS* params);

/* The parent's side: writes the start values in their order (the eight further values when
   direct). 0; -1 when a write fails. Header-only, so that the listener writes the same order
   that the server reads without linking the server library. */
static inline int32_t svr_write_start_values(int h, const SVR_START_PARAMS* p, int32_t direct)
{
    const char* password = p->password[0] != '\0' ? p->password : SVR_EMPTY_PASSWORD;
    const int32_t longs_a[] = {p->mode, p->channel_kind, p->min_buf_size, p->max_buf_size,
                               p->min_buf_objects, p->timeout};
    const int32_t longs_b[] = {p->max_blob_size, p->blob_mem, p->raster_buf_size, p->autocommit,
                               p->max_distinct, p->layers, p->max_streams, p->stream_pool_size,
                               p->shape_points_buf_size, p->attribute_buf_size,
                               p->blob_buf_size, p->max_array_size, p->max_array_bytes,
                               p->client_pid, p->socket};
    int32_t rc = LO_write_string(h, password);
    for (size_t i = 0; rc == 0 && i < sizeof longs_a / sizeof longs_a[0]; ++i)
        rc = LO_write_long(h, longs_a[i]);
    if (rc == 0)
        rc = LO_write_string(h, p->home);
    if (rc == 0)
        rc = LO_write_string(h, p->logs);
    if (rc == 0)
        rc = LO_write_string(h, p->tmp);
    for (size_t i = 0; rc == 0 && i < sizeof longs_b / sizeof longs_b[0]; ++i)
        rc = LO_write_long(h, longs_b[i]);
    if (rc == 0)
        rc = LO_write_string(h, p->admin_schema);
    if (rc == 0)
        rc = LO_write_short(h, p->state_caching);
    if (rc == 0)
        rc = LO_write_short(h, p->read_only);
    if (rc == 0)
        rc = LO_write_long(h, p->read_only_code);
    for (int i = 0; rc == 0 && direct && i < SVR_DIRECT_EXTRA_VALUES; ++i)
        rc = LO_write_long(h, p->direct_values[i]);
    return rc;
}

/* The parent's side: the start values that come from the instance's settings (the caller sets
   password, mode, channel kind, client pid, socket and admin schema). Header-only, like the
   writer. */
static inline void svr_start_values_from_settings(const SERVER_CONFIG* c, SVR_START_PARAMS* p)
{
    p->min_buf_size = c->min_buf_size;
    p->max_buf_size = c->max_buf_size;
    p->min_buf_objects = c->min_buf_objects;
    p->timeout = c->child_timeout;
    snprintf(p->home, sizeof p->home, "%s", c->home_path);
    snprintf(p->logs, sizeof p->logs, "%s", c->log_path[0] != '\0' ? c->log_path : "UNUSED");
    snprintf(p->tmp, sizeof p->tmp, "%s", c->tmp_path);
    p->max_blob_size = c->max_blob_size;
    p->blob_mem = c->blob_mem;
    p->raster_buf_size = c->raster_buf_size;
    p->autocommit = c->autocommit;
    p->max_distinct = c->max_distinct;
    p->layers = c->max_layers;
    p->max_streams = c->max_streams;
    p->stream_pool_size = c->stream_pool_size;
    p->shape_points_buf_size = c->shape_points_buf_size;
    p->attribute_buf_size = c->attribute_buf_size;
    p->blob_buf_size = c->blob_buf_size;
    p->max_array_size = c->max_array_size;
    p->max_array_bytes = c->max_array_bytes;
    p->state_caching = (int16_t)(c->state_caching != 0);
    p->read_only = (int16_t)(c->read_only != 0);
    p->read_only_code = VX_INSTANCE_READ_ONLY;
}

/* Cuts the language off the database specification spec (in place) into language (size
   bytes). */
void svr_split_database(char* spec, char* language, size_t size);

/* The connection's error log (standard error until the log is open). */
void svr_log(const SVR_CONNECTION* conn, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void svr_flush_log(const SVR_CONNECTION* conn);

/* The head of the connection list (the newest record), or null. */
SVR_CONNECTION* svr_connection_list_head(void);

#endif /* SERVER_SVR_MAIN_H */
