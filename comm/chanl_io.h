/*
 * comm/chanl_io.h
 *    The channel: one record over the transports, the command codes, and a typed read and write
 *    operation for every value that travels between client and server.
 *
 * INTERFACE ROUTINES
 *    CH_create, CH_destroy          - a channel of a kind, over a connected socket or in memory
 *    CH_flush, CH_data_waiting      - send held output; test for unread input without waiting
 *    CH_set_broken                  - marks the channel out of step with its peer for good
 *    CH_CMEM_readjust_chanlsys      - links the ends of two in-process channels
 *    CH_reset_shared_chanl_io       - attaches a shared-memory handle and its peer process
 *    CH_is_xdr_type, CH_check_zyl30_protocol - the kind and the older-protocol flag
 *    CH_writes_native_images        - whether a block of host-order words may stand for them
 *    CH_readn, CH_writen            - exact socket receive and send loops
 *    CH_write_command, CH_read_command - command codes, translated for the older generation
 *    CH_command_name                - the name of a command code
 *    CH_write_<type>, CH_read_<type> - the typed operations
 *
 * NOTES
 *    Kinds: CH_SOCKET (native socket, buffered: 4096-byte send area, 8192-byte receive area),
 *    CH_XDR, CH_COORDINATED_MEMORY (in process), CH_SHARED_MEMORY. Every operation switches on
 *    the kind; the raw kinds (socket, in process, shared memory) share the typed family of
 *    sock_io over their byte layers, so all three carry the same 32-bit images. The XDR kind
 *    runs the same operations through the XDR family of xdr_io (one XDR record per value). A
 *    CH_SHARED_MEMORY channel has no transport until CH_reset_shared_chanl_io attaches a handle
 *    of comm/shm_io.h (its operations return -1 before that); the channel then owns the handle.
 *
 *    Results: 0 success; -1 for any transport failure (and for a value from the peer that does
 *    not fit the caller's capacity); -999 when a reader cannot allocate; -12 from the construct
 *    readers and the texts of the query-information reader; -88 from CH_write_command for a
 *    command the older generation lacks. A caller that gets a failure treats the connection as
 *    broken: CH_set_broken marks the channel so, and from then on every operation fails at
 *    once without reading or writing anything, so that no later exchange reads the rest of a
 *    broken one as its own.
 *
 *    Ownership: the channel owns its transport and log and frees them in CH_destroy; it does not
 *    own the socket. What readers allocate is the caller's (see sock_io.h for each type).
 *
 *    Traffic log: writers log their value before sending (also when the send then fails),
 *    readers only after a successful read.
 *
 *    A channel end is used by one thread at a time.
 */
#ifndef COMM_CHANL_IO_H
#define COMM_CHANL_IO_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "comm/sock_io.h"
#include "vx_constants.h"
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

typedef struct CMEM_HANDLE CMEM_HANDLE;
typedef struct SHM_HANDLE SHM_HANDLE;
typedef struct XDR_STREAM XDR_STREAM;

/* One end of a channel. Only the transport field of its kind is used; the others stay null. */
typedef struct CHANLSYS {
    int32_t kind;
    SO_STREAM* socket_stream;  /* CH_SOCKET */
    XDR_STREAM* xdr_stream;    /* CH_XDR */
    CMEM_HANDLE* cmem_end;     /* CH_COORDINATED_MEMORY */
    SHM_HANDLE* shm_handle;    /* CH_SHARED_MEMORY, once attached */
    FILE* log_file;            /* the open traffic log, or null */
    uint16_t log_mode;         /* INTERCEPT_ bits; 0 when not logged */
    int32_t older_protocol;    /* nonzero: the peer speaks the release-3.0 generation */
    SO_PORT raw;               /* byte layer of the raw kinds (handle null when there is none) */
    int32_t broken;            /* nonzero once CH_set_broken ran: every operation fails */
} CHANLSYS;

#define CH_SEND_AREA_SIZE 4096
#define CH_RECEIVE_AREA_SIZE 8192
#define CH_COMMAND_COUNT 218 /* codes 0 to 217 */

/* New channel of kind (0 to 3) over *socket (kinds 0 and 1; null allowed for 2 and 3). Returns
   the channel, or null when memory or the transport cannot be had or the kind is unknown. The
   caller frees it with CH_destroy. */
ZYLSHARED_API CHANLSYS* CH_create(int32_t kind, int32_t older_protocol, const int* socket);
/* Sends pending output, destroys the transport, closes the log, frees the record; null ignored. */
ZYLSHARED_API void CH_destroy(CHANLSYS* channel);
/* 0 when nothing is held back any more, -1 on failure or an unknown kind. */
ZYLSHARED_API int32_t CH_flush(CHANLSYS* channel);
/* 1 when the peer has sent something not yet read, 0 when not, -1 when the test fails. */
ZYLSHARED_API int32_t CH_data_waiting(CHANLSYS* channel);
/* Marks the channel out of step with its peer (a read or write failed, or what was read cannot
   be a reply): every later operation, flush and test returns -1 at once; CH_destroy still
   frees it. Null is ignored. */
ZYLSHARED_API void CH_set_broken(CHANLSYS* channel);
/* Links the in-process ends of two channels; does nothing unless both have one. */
ZYLSHARED_API void CH_CMEM_readjust_chanlsys(CHANLSYS* channel_a, CHANLSYS* channel_b);
/* Attaches shm_handle (SHM_client_init or SHM_server_init) to a CH_SHARED_MEMORY channel, which
   owns it from then on, and opens the peer process whose end fails the transport's waits. 0;
   -1 for a null handle or channel, another kind or a handle attached already (nothing
   attached), or when the peer cannot be opened (the handle stays attached). */
ZYLSHARED_API int32_t CH_reset_shared_chanl_io(SHM_HANDLE* shm_handle, CHANLSYS* channel,
                                               int32_t peer_process_id);
/* 1 for a channel of kind CH_XDR, else 0 (also for null). */
ZYLSHARED_API int32_t CH_is_xdr_type(const CHANLSYS* channel);
/* 1 when a block of 32-bit words in host order (little-endian) written with CH_write_block
   carries the same bytes as those words written one by one with CH_write_long, and the channel
   logs no writes: a raw kind (socket, in process, shared memory) without a traffic log of writes.
   0 for the XDR kind, a logging channel and null. A sender of many values may then write their
   image as one piece; the reader reads them value by value as before. */
ZYLSHARED_API int32_t CH_writes_native_images(const CHANLSYS* channel);
/* The older-protocol flag; 0 for null. */
ZYLSHARED_API int32_t CH_check_zyl30_protocol(const CHANLSYS* channel);

/* Receives exactly n bytes (at most 65535 per receive): n, the count so far when the peer closes
   first, or -1 on a socket error. */
ZYLSHARED_API int32_t CH_readn(int socket, void* buffer, int32_t n);
/* Sends exactly n bytes without raising SIGPIPE: n, the count so far when a send returns 0, or
   -1 on a socket error. */
ZYLSHARED_API int32_t CH_writen(int socket, const void* data, int32_t n);

/* Sends a code; on an older-generation channel the code is translated (-1 with a message for a
   code outside 0..217, -88 for one that generation lacks; nothing sent). */
ZYLSHARED_API int32_t CH_write_command(CHANLSYS* channel, int32_t code);
/* Receives a code into *code (unchanged on failure); no range check. */
ZYLSHARED_API int32_t CH_read_command(CHANLSYS* channel, int32_t* code);
/* Name of a code 0..217, else null. */
ZYLSHARED_API const char* CH_command_name(int32_t code);
/* The release-3.0 code of a current code, or -1 when that generation lacks it or the code is
   outside 0..217. */
ZYLSHARED_API int32_t CH_older_command_code(int32_t code);

/* ---- numbers, arrays, texts ---------------------------------------------------------------- */

ZYLSHARED_API int32_t CH_write_long(CHANLSYS* channel, int32_t value);
ZYLSHARED_API int32_t CH_read_long(CHANLSYS* channel, int32_t* value);
ZYLSHARED_API int32_t CH_write_ulong(CHANLSYS* channel, uint32_t value);
ZYLSHARED_API int32_t CH_read_ulong(CHANLSYS* channel, uint32_t* value);
ZYLSHARED_API int32_t CH_write_short(CHANLSYS* channel, int16_t value);
ZYLSHARED_API int32_t CH_read_short(CHANLSYS* channel, int16_t* value);
ZYLSHARED_API int32_t CH_write_float(CHANLSYS* channel, float value);
ZYLSHARED_API int32_t CH_read_float(CHANLSYS* channel, float* value);
ZYLSHARED_API int32_t CH_write_lfloat(CHANLSYS* channel, double value);
ZYLSHARED_API int32_t CH_read_lfloat(CHANLSYS* channel, double* value);
ZYLSHARED_API int32_t CH_write_lfloat_array(CHANLSYS* channel, const double* values,
                                            int32_t count);
ZYLSHARED_API int32_t CH_read_lfloat_array(CHANLSYS* channel, double* values, int32_t count);
ZYLSHARED_API int32_t CH_write_fid_array(CHANLSYS* channel, const int32_t* ids, int32_t count);
ZYLSHARED_API int32_t CH_read_fid_array(CHANLSYS* channel, int32_t* ids, int32_t count);
ZYLSHARED_API int32_t CH_write_short_array(CHANLSYS* channel, int16_t count,
                                           const int16_t* values);
ZYLSHARED_API int32_t CH_read_short_array(CHANLSYS* channel, int16_t capacity, int16_t* count,
                                          int16_t* values);
ZYLSHARED_API int32_t CH_write_string(CHANLSYS* channel, const char* text);
ZYLSHARED_API int32_t CH_read_string(CHANLSYS* channel, char* buffer, int32_t capacity);
ZYLSHARED_API int32_t CH_write_dynamic_string(CHANLSYS* channel, const char* text);
ZYLSHARED_API int32_t CH_read_dynamic_string(CHANLSYS* channel, char** text);
ZYLSHARED_API int32_t CH_write_date(CHANLSYS* channel, const struct tm* date);
ZYLSHARED_API int32_t CH_read_date(CHANLSYS* channel, struct tm* date);
ZYLSHARED_API int32_t CH_write_block(CHANLSYS* channel, const void* bytes, int32_t n);
ZYLSHARED_API int32_t CH_read_block(CHANLSYS* channel, void* bytes, int32_t n);
ZYLSHARED_API int32_t CH_write_blob_seg(CHANLSYS* channel, const void* data, int32_t length,
                                        int32_t last);
ZYLSHARED_API int32_t CH_read_blob_seg(CHANLSYS* channel, void* buffer, int32_t capacity,
                                       int32_t* length, int32_t* last);
ZYLSHARED_API int32_t CH_write_blob_end(CHANLSYS* channel, int32_t total_length, int32_t flush);
ZYLSHARED_API int32_t CH_read_blob_end(CHANLSYS* channel, int32_t total_length, int32_t flush);

/* ---- records ------------------------------------------------------------------------------- */

ZYLSHARED_API int32_t CH_write_envp(CHANLSYS* channel, const ENVELOPE* envelope);
ZYLSHARED_API int32_t CH_read_envp(CHANLSYS* channel, ENVELOPE* envelope);
ZYLSHARED_API int32_t CH_write_pt3d(CHANLSYS* channel, const POINT3D* point);
ZYLSHARED_API int32_t CH_read_pt3d(CHANLSYS* channel, POINT3D* point);
ZYLSHARED_API int32_t CH_write_release(CHANLSYS* channel, const VX_RELEASE* release);
ZYLSHARED_API int32_t CH_read_release(CHANLSYS* channel, VX_RELEASE* release);

ZYLSHARED_API int32_t CH_write_registration(CHANLSYS* channel, const REGISTRATION* record);
ZYLSHARED_API int32_t CH_read_registration(CHANLSYS* channel, REGISTRATION* record);
ZYLSHARED_API int32_t CH_write_registration_list(CHANLSYS* channel, const REGISTRATION* records,
                                                 int32_t count);
ZYLSHARED_API int32_t CH_read_registration_list(CHANLSYS* channel, REGISTRATION* records,
                                                int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_state(CHANLSYS* channel, const STATE* record);
ZYLSHARED_API int32_t CH_read_state(CHANLSYS* channel, STATE* record);
ZYLSHARED_API int32_t CH_write_state_list(CHANLSYS* channel, const STATE* records, int32_t count);
ZYLSHARED_API int32_t CH_read_state_list(CHANLSYS* channel, STATE* records, int32_t capacity,
                                         int32_t* count);
ZYLSHARED_API int32_t CH_write_version(CHANLSYS* channel, const VERSION* record);
ZYLSHARED_API int32_t CH_read_version(CHANLSYS* channel, VERSION* record);
ZYLSHARED_API int32_t CH_write_version_list(CHANLSYS* channel, const VERSION* records,
                                            int32_t count);
ZYLSHARED_API int32_t CH_read_version_list(CHANLSYS* channel, VERSION* records, int32_t capacity,
                                           int32_t* count);
ZYLSHARED_API int32_t CH_write_logfile(CHANLSYS* channel, const LOGFILE* record);
ZYLSHARED_API int32_t CH_read_logfile(CHANLSYS* channel, LOGFILE* record);
ZYLSHARED_API int32_t CH_write_logfile_list(CHANLSYS* channel, const LOGFILE* records,
                                            int32_t count);
ZYLSHARED_API int32_t CH_read_logfile_list(CHANLSYS* channel, LOGFILE* records, int32_t capacity,
                                           int32_t* count);
ZYLSHARED_API int32_t CH_write_metadata(CHANLSYS* channel, const VX_METADATA* record);
ZYLSHARED_API int32_t CH_read_metadata(CHANLSYS* channel, VX_METADATA* record);
ZYLSHARED_API int32_t CH_write_metadata_list(CHANLSYS* channel, const VX_METADATA* records,
                                             int32_t count);
ZYLSHARED_API int32_t CH_read_metadata_list(CHANLSYS* channel, VX_METADATA* records,
                                            int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_locator(CHANLSYS* channel, const VX_LOCATORINFO* record);
ZYLSHARED_API int32_t CH_read_locator(CHANLSYS* channel, VX_LOCATORINFO* record);
ZYLSHARED_API int32_t CH_write_locator_list(CHANLSYS* channel, const VX_LOCATORINFO* records,
                                            int32_t count);
ZYLSHARED_API int32_t CH_read_locator_list(CHANLSYS* channel, VX_LOCATORINFO* records,
                                           int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_object_lock(CHANLSYS* channel, const VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t CH_read_object_lock(CHANLSYS* channel, VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t CH_write_object_lock_list(CHANLSYS* channel,
                                                const VX_OBJECTLOCKINFO* records, int32_t count);
ZYLSHARED_API int32_t CH_read_object_lock_list(CHANLSYS* channel, VX_OBJECTLOCKINFO* records,
                                               int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_vx_layer_locks_list(CHANLSYS* channel,
                                                   const VX_LAYER_LOCKS* records, int32_t count);
ZYLSHARED_API int32_t CH_read_vx_layer_locks_list(CHANLSYS* channel, VX_LAYER_LOCKS* records,
                                                  int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_vx_table_lock_list(CHANLSYS* channel,
                                                  const VX_TABLE_LOCK* records, int32_t count);
ZYLSHARED_API int32_t CH_read_vx_table_lock_list(CHANLSYS* channel, VX_TABLE_LOCK* records,
                                                 int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_vx_version_lock_list(CHANLSYS* channel,
                                                    const VX_VERSION_LOCK* records,
                                                    int32_t count);
ZYLSHARED_API int32_t CH_read_vx_version_lock_list(CHANLSYS* channel, VX_VERSION_LOCK* records,
                                                   int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_vx_layer_stats(CHANLSYS* channel, const VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t CH_read_vx_layer_stats(CHANLSYS* channel, VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t CH_write_vx_si_stats(CHANLSYS* channel, const VX_SI_STATS* stats);
ZYLSHARED_API int32_t CH_read_vx_si_stats(CHANLSYS* channel, VX_SI_STATS* stats);

ZYLSHARED_API int32_t CH_write_rasterband(CHANLSYS* channel, const VX_RASBANDINFO* record);
ZYLSHARED_API int32_t CH_read_rasterband(CHANLSYS* channel, VX_RASBANDINFO* record);
ZYLSHARED_API int32_t CH_write_rasterband_list(CHANLSYS* channel, const VX_RASBANDINFO* records,
                                               int32_t count);
ZYLSHARED_API int32_t CH_read_rasterband_list(CHANLSYS* channel, VX_RASBANDINFO* records,
                                              int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_raster(CHANLSYS* channel, const VX_RASTERINFO* record);
ZYLSHARED_API int32_t CH_read_raster(CHANLSYS* channel, VX_RASTERINFO* record);
/* Never written to the traffic log. */
ZYLSHARED_API int32_t CH_write_rasterattr(CHANLSYS* channel, const VX_RASTERATTR* record);
ZYLSHARED_API int32_t CH_read_rasterattr(CHANLSYS* channel, VX_RASTERATTR* record);
ZYLSHARED_API int32_t CH_write_rasconstraint(CHANLSYS* channel,
                                             const VX_RASCONSTRAINT* constraint);
ZYLSHARED_API int32_t CH_read_rasconstraint(CHANLSYS* channel, VX_RASCONSTRAINT** constraint);

/* ---- descriptions -------------------------------------------------------------------------- */

/* On an older-generation channel without row_id_type (read back as 3). */
ZYLSHARED_API int32_t CH_write_column_def(CHANLSYS* channel, int16_t count,
                                          const VX_COLUMN_DEF* columns);
ZYLSHARED_API int32_t CH_read_column_def(CHANLSYS* channel, int16_t* count,
                                         VX_COLUMN_DEF** columns);
ZYLSHARED_API int32_t CH_write_input_desc(CHANLSYS* channel, int16_t count,
                                          const VX_INPUT_DESC* descriptions);
ZYLSHARED_API int32_t CH_read_input_desc(CHANLSYS* channel, int16_t* count,
                                         VX_INPUT_DESC** descriptions);
ZYLSHARED_API int32_t CH_write_index_def(CHANLSYS* channel, int16_t count,
                                         const VX_INDEX_DEF* definitions);
ZYLSHARED_API int32_t CH_read_index_def(CHANLSYS* channel, int16_t* count,
                                        VX_INDEX_DEF** definitions);
ZYLSHARED_API int32_t CH_write_construct(CHANLSYS* channel, const VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t CH_read_construct(CHANLSYS* channel, VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t CH_write_query_info(CHANLSYS* channel, const VX_QUERYINFO* query_info);
ZYLSHARED_API int32_t CH_read_query_info(CHANLSYS* channel, VX_QUERYINFO* query_info);

/* ---- geometry ------------------------------------------------------------------------------ */

/* The older generation's forms of the coordinate reference, layers and filters on a channel with
   the older-protocol flag. */
ZYLSHARED_API int32_t CH_write_coordref(CHANLSYS* channel, const COORDREF* coordref);
ZYLSHARED_API int32_t CH_read_coordref(CHANLSYS* channel, COORDREF* coordref);
/* allocate: 1 makes new point arrays, 0 reads into the shape's own (see SO_readf). */
ZYLSHARED_API int32_t CH_writef(CHANLSYS* channel, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t CH_readf(CHANLSYS* channel, FEATURE_STRUCT* shape, int32_t allocate);
ZYLSHARED_API int32_t CH_write_compressed_feature(CHANLSYS* channel, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t CH_read_compressed_feature(CHANLSYS* channel, FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t CH_write_layer(CHANLSYS* channel, const LAYER* record);
ZYLSHARED_API int32_t CH_read_layer(CHANLSYS* channel, LAYER* record);
ZYLSHARED_API int32_t CH_write_layer_list(CHANLSYS* channel, const LAYER* records,
                                          int32_t count);
ZYLSHARED_API int32_t CH_read_layer_list(CHANLSYS* channel, LAYER* records, int32_t capacity,
                                         int32_t* count);
ZYLSHARED_API int32_t CH_write_spatialref(CHANLSYS* channel, const VX_SPATIALREF* record);
ZYLSHARED_API int32_t CH_read_spatialref(CHANLSYS* channel, VX_SPATIALREF* record);
ZYLSHARED_API int32_t CH_write_spatialref_list(CHANLSYS* channel, const VX_SPATIALREF* records,
                                               int32_t count);
ZYLSHARED_API int32_t CH_read_spatialref_list(CHANLSYS* channel, VX_SPATIALREF* records,
                                              int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t CH_write_rastercolumn(CHANLSYS* channel, const VX_RASCOLINFO* record);
ZYLSHARED_API int32_t CH_read_rastercolumn(CHANLSYS* channel, VX_RASCOLINFO* record);
ZYLSHARED_API int32_t CH_write_rastercolumn_list(CHANLSYS* channel,
                                                 const VX_RASCOLINFO* records, int32_t count);
ZYLSHARED_API int32_t CH_read_rastercolumn_list(CHANLSYS* channel, VX_RASCOLINFO* records,
                                                int32_t capacity, int32_t* count);
/* The reader allocates (see SO_read_filter_array for how the caller frees them). */
ZYLSHARED_API int32_t CH_write_filter_array(CHANLSYS* channel, int16_t count,
                                            const VX_FILTER* filters);
ZYLSHARED_API int32_t CH_read_filter_array(CHANLSYS* channel, int16_t* count,
                                           VX_FILTER** filters);

ZYL_END_DECLS

#endif /* COMM_CHANL_IO_H */
