/*
 * client/clnt.h
 *    The client's connection record, the process-wide list of open connections (which is also
 *    the registry of live handles), the concurrency policies and the form every call that
 *    sends a command follows.
 *
 * INTERFACE ROUTINES
 *    VXS_any_connections     - 0 when the process has an open connection, else -5
 *    connection_list_add     - puts an opened connection on the list
 *    connection_list_remove  - takes a closing connection off the list
 *    connection_is_live      - whether a handle is on the list (its record may be read)
 *    connection_allocate     - a zero-filled, tagged record
 *    connection_destroy      - releases everything a record holds and frees it
 *    concurrency_acquire     - the policy's entry step
 *    VXS_concurrency_unlock  - the policy's exit step
 *    VXS_connection_ok       - validate a handle and take its lock
 *    VXS_connection_return   - record a failure and release the lock (-10 closes the channel)
 *    VXS_clear_connection_error, VXS_srvr_command, VXS_connection_get_chanlsys
 *    clnt_exchange           - one command: code, arguments, reply code
 *    VXS_connections_free_all - every connection destroyed without a command
 *    VX_connection_free, VX_connection_set_concurrency
 *
 * NOTES
 *    A handle is looked up on the list before its tag is read, so a freed connection gives -92
 *    without any read of freed memory. The policy locks are recursive, robust pthread mutexes:
 *    a public function may call another while holding its connection's lock, and a lock whose
 *    holder ended falls back to policy 0. Policy 1 keeps a robust mutex locked by its owner
 *    thread: another thread's try gives EBUSY while the owner lives and EOWNERDEAD once it ended.
 *
 *    A call that ends with -10 (a failed read or write, or a reply that cannot be a server's)
 *    leaves the connection's channel broken (CH_set_broken): the rest of that exchange is never
 *    read as a later call's reply, every later call answers -10 at once, and freeing the
 *    connection still works.
 */
#ifndef CLIENT_CLNT_H
#define CLIENT_CLNT_H

#include <pthread.h>
#include <stdint.h>

#include <mutex>

#include "comm/chanl_io.h"
#include "vx_codes.h"
#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define CLNT_TAG_VALID "Vor"
#define CLNT_TAG_FREED "!!!"
#define CLNT_MAX_ENV_ITEMS 20
#define CLNT_TEXT_SIZE 512

struct CLNT_DIRECT_SERVER; /* the server thread of a direct connect (cldirect) */
struct VX_STREAM_STRUCT;   /* a stream of the connection (clstream) */
struct CLNT_SSA_GATE;      /* a plug-in's loop-back connection: its gate (clssa) */

typedef struct CLNT_POLICY_LOCK {
    pthread_mutex_t mutex;
    pthread_t owner; /* policy 1: the owning thread */
} CLNT_POLICY_LOCK;

struct VX_CONNECTION_STRUCT {
    char tag[4];
    int socket;                  /* listener modes 1 to 3; -1 otherwise */
    int32_t server_pid;
    int32_t use_xdr;
    CHANLSYS* channel;
    char server[VX_NAME_LENGTH];
    char instance[VX_NAME_LENGTH];
    char user[VX_NAME_LENGTH];
    char password[VX_NAME_LENGTH]; /* only during the connect; wiped afterwards */
    VX_RELEASE release;
    int32_t concurrency;
    CLNT_POLICY_LOCK* lock;      /* policies 1 to 3 */
    int32_t lock_depth;          /* policies 2 and 3: times the holder took the lock */
    int32_t max_blob_size;
    int32_t older_protocol;
    VX_ERROR error;
    int32_t stream_pool_size;
    int32_t function_count;      /* cache of VX_connection_get_sql_info */
    char (*functions)[VX_NAME_LENGTH];
    int32_t keyword_count;       /* cache of VX_connection_get_keyword_info */
    char (*keywords)[VX_NAME_LENGTH];
    int32_t env_count;
    char* env_items[CLNT_MAX_ENV_ITEMS];
    struct CLNT_DIRECT_SERVER* direct; /* direct connect: the server thread, joined at free */
    struct VX_STREAM_STRUCT* streams;  /* the stream list in creation order, pooled ones too */
    int32_t qualify_rules;       /* 0 until known (clattr); VX_QUALIFY_* bits */
    char qualify_separators[4];  /* database, owner and column separators; blank: none */
    int32_t layer_stamp;         /* layer-list cache: layers table stamp at the last fetch */
    int32_t layer_count;
    LAYER** layer_list;          /* one allocation of handles and records (cllayer) */
    int32_t attr_naming_mode;    /* shape-attribute naming; 1 column.attribute */
    int32_t attr_template_count;
    char** attr_templates;       /* per attribute code, a format with one %s, or empty */
    struct CLNT_SSA_GATE* ssa_gate; /* loop-back connections of plug-ins only */
};

ZYL_BEGIN_DECLS

/* 0 when the process has at least one open connection, -5 when it has none. */
ZYL81_API int32_t VXS_any_connections(void);
/* Converts the binary storage of a layer's spatial column, or of a table's binary columns, to
   kind 1 or 2. -65 null names and -66 another kind, both before anything is sent. */
ZYL81_API int32_t VXS_convert_binary_layer(VX_CONNECTION connection, const char* table,
                                           const char* column, int32_t kind);
ZYL81_API int32_t VXS_convert_binary_table(VX_CONNECTION connection, const char* table,
                                           int32_t kind);
ZYL81_API int32_t VXS_connection_ok(VX_CONNECTION connection);
ZYL81_API int32_t VXS_connection_return(VX_CONNECTION connection, int32_t code);
ZYL81_API void VXS_clear_connection_error(VX_CONNECTION connection);
/* The exit of a call that leaves the connection's error record as it is: a -10 breaks the
   channel, the lock is released; returns code. */
int32_t clnt_release(VX_CONNECTION connection, int32_t code);
/* Empties an extended error record: no code, empty texts. Every call clears its records, so
   only what readers look at is written, not the whole record. */
void clnt_clear_error(VX_ERROR* error);
ZYL81_API void VXS_concurrency_unlock(VX_CONNECTION connection);
/* Writes a command code: -10 for a code outside 0..217, -88 when the older generation lacks
   it (nothing written), else the write's result. */
ZYL81_API int32_t VXS_srvr_command(CHANLSYS* channel, int32_t code);
ZYL81_API int32_t VXS_connection_get_chanlsys(VX_CONNECTION connection, CHANLSYS** channel);
/* Destroys every listed connection and empties the list; no command is sent. (The library's
   unload does the same, except that it leaves direct connections to their server threads.) */
ZYL81_API void VXS_connections_free_all(void);

ZYL_END_DECLS

/* Puts `connection` (borrowed; not NULL) at the head of the list. 0, -65 NULL, -13 no memory. A
 * handle already on the list is not added twice. */
int32_t connection_list_add(const void* connection);
/* Takes `connection` off the list; a handle not on it changes nothing. 0. */
int32_t connection_list_remove(const void* connection);
/* 1 when `connection` is on the list. */
int connection_is_live(const void* connection);

/* A zero-filled record tagged "Vor" (socket -1), or NULL without memory. */
VX_CONNECTION connection_allocate(void);
/* Tags the record "!!!", destroys channel, socket, lock, server thread and items, and frees it.
   NULL: nothing. The record must be off the list. */
void connection_destroy(VX_CONNECTION connection);
int32_t concurrency_acquire(VX_CONNECTION connection);

/* The name rule of a table argument: -65 null; -37 empty, only blanks or limit characters or
   more. 0 otherwise. */
int32_t clnt_check_table_name(const char* table, size_t limit);
/* The common tail of a command: the 32-bit reply code, -10 when it cannot be read. */
int32_t clnt_read_code(CHANLSYS* channel);
/* The common start of a call: validate and lock, clear the error record, and refuse -65 when
   pointers_ok is 0. 0 with the lock held; otherwise the code, with nothing held. */
int32_t clnt_call_begin(VX_CONNECTION connection, int pointers_ok);
/* The reply of commands 0 and 2 (clerror): the server's code and, when it is not 0, the native
   code and two messages; when it is 0 the caller's own record. An empty first message gets the
   code's text. 0 or -10. */
int32_t clnt_read_error_reply(CHANLSYS* channel, const VX_ERROR* own, VX_ERROR* out);
/* Writes command `code` (no arguments) and reads its reply code. */
int32_t clnt_command_code(CHANLSYS* channel, int32_t code);
/* Reads a name list after its reply code: a long count, then count dynamic strings, into a new
   array of new names (freed name by name, then the array). -10 for a failed read or a count
   out of bounds, -13 without memory; nothing is handed out then. */
int32_t clnt_read_name_list(CHANLSYS* channel, int32_t* count, char*** names);
/* Sends command `code` with no arguments and reads its reply code. */
int32_t clnt_simple_command(VX_CONNECTION connection, int32_t code);
/* The server's handshake into the record: release, largest value, stream pool size (not from
   an older server). 0 or -10. */
int32_t clnt_read_handshake(VX_CONNECTION connection);
/* Sends command `code`, lets write(channel) put the arguments (false: a failed write, -10), and
   reads the reply code. */
template <class Write>
int32_t clnt_exchange(VX_CONNECTION connection, int32_t code, Write&& write)
{
    const int32_t rc = VXS_srvr_command(connection->channel, code);
    if (rc != 0)
        return rc;
    if (!write(connection->channel))
        return VX_NETWORK_IO_ERROR;
    return clnt_read_code(connection->channel);
}
/* The six doubles of an envelope reply after its code 0 (commands 35, 36, 190): *e, and the Z
   range into minz and maxz unless null (read and dropped then). 0 or -10. */
int32_t cllayer_read_extent(CHANLSYS* channel, VX_ENVELOPE* e, double* minz, double* maxz);
/* Empties the layer-list cache (stamp 0); with templates also frees the naming templates. */
void cllayer_free_caches(VX_CONNECTION connection, int templates);

/* The one mutex that serialises policy changes of connections and client tables. */
std::mutex& clnt_set_concurrency_mutex();

#endif /* CLIENT_CLNT_H */
