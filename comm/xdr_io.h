/*
 * comm/xdr_io.h
 *    The XDR socket transport: an XDR record stream over a connected TCP socket, one value per
 *    record, and one read and one write operation for every value a channel of kind CH_XDR
 *    carries.
 *
 * INTERFACE ROUTINES
 *    XDR_create, XDR_destroy              - record stream over a socket (the socket is not owned)
 *    XDR_set_read_mode, XDR_set_write_mode - the direction of any XDR stream
 *    XDR_flush                            - ends the record being written and sends it
 *    XDR_data_waiting                     - whether the socket has unread input (no wait)
 *    XDR_socket_recv, XDR_socket_send     - the record stream's socket callbacks
 *    XDR_write_<type>, XDR_read_<type>    - the typed operations, below
 *
 * NOTES
 *    Records. Every record is sent as fragments behind a 4-byte header (top bit: last fragment,
 *    low 31 bits: the fragment's length); the values 1 and 2 written and flushed are
 *    80 00 00 04 00 00 00 01 80 00 00 04 00 00 00 02. A write ends the record of the previous
 *    value (without forcing it out) and starts a new one; a read first sends what is pending,
 *    and after a successful decode skips the rest of its record, so a reader that decodes less
 *    than was written stays in step. A blob is one record: all its segments and its padding.
 *
 *    Modes. A stream is created decoding and turns to encoding at the first write; a read,
 *    XDR_flush or XDR_destroy with flush sends the pending record and turns it to decoding. The
 *    last value written is held until then: a request that ends with a write needs a flush.
 *
 *    Results: 0 success; -1 a transfer or coding failure (also a value that does not fit the
 *    caller's capacity or exceeds a limit of comm/zyl_xdr.h); -999 no memory for what a reader
 *    allocates; -12 from the construct reader; -259 for a null query information given to its
 *    reader. A read that fails does not skip: the stream stands inside the record and the
 *    connection is to be treated as broken.
 *
 *    Ownership: what a reader allocates belongs to the caller (or to the record it is stored in)
 *    and is freed with free(), except where a routine says otherwise. A read that fails hands
 *    nothing out, even when its value had decoded and only the record's end was missing: what
 *    it allocated is freed and its references are null again.
 */
#ifndef COMM_XDR_IO_H
#define COMM_XDR_IO_H

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "comm/zyl_xdr.h"
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

/* The public pair of a socket stream (the stream's x_public points at it). */
typedef struct XDR_SOCKET_INFO {
    int32_t socket;  /* the connected socket, for XDR_data_waiting */
    int32_t in_blob; /* 1 while the segments of a blob go into the current record */
} XDR_SOCKET_INFO;

/* A socket stream: the dependency's record stream and its pair. */
typedef struct XDR_STREAM {
    XDR xdr;
    XDR_SOCKET_INFO info;
} XDR_STREAM;

/* ---- life and modes ------------------------------------------------------------------------ */

/* A record stream over *socket with send and receive areas of about the given sizes (the
   dependency rounds them), decoding, positioned before the first record (nothing read yet).
   *socket must live as long as the stream. Null when memory runs out. The caller frees it with
   XDR_destroy. */
ZYLSHARED_API XDR_STREAM* XDR_create(const int* socket, int32_t send_size, int32_t receive_size);
/* With flush set, XDR_flush first; then frees the areas and the stream. The socket stays open.
   Null is ignored. */
ZYLSHARED_API void XDR_destroy(XDR_STREAM* stream, int32_t flush);
/* Set the operation of any XDR stream to decode or encode; nothing else changes. */
ZYLSHARED_API void XDR_set_read_mode(XDR* xdrs);
ZYLSHARED_API void XDR_set_write_mode(XDR* xdrs);
/* Encoding: ends the current record, sends it now and turns to decoding (also when the send
   fails: -1). Decoding: 0, nothing done. */
ZYLSHARED_API int32_t XDR_flush(XDR_STREAM* stream);
/* 1 when the socket is readable, 0 when not, -1 on error; bytes already in the receive area
   are not counted. */
ZYLSHARED_API int32_t XDR_data_waiting(XDR_STREAM* stream);

/* The callbacks: socket_ref points at the socket. recv once (repeated on EINTR): the byte
   count, or -1 on failure or when the peer closed. send everything: n, or -1. */
ZYLSHARED_API int XDR_socket_recv(void* socket_ref, void* buffer, int n);
ZYLSHARED_API int XDR_socket_send(void* socket_ref, void* bytes, int n);

/* ---- numbers, arrays, texts ---------------------------------------------------------------- */

ZYLSHARED_API int32_t XDR_write_long(XDR_STREAM* stream, int32_t value);
ZYLSHARED_API int32_t XDR_read_long(XDR_STREAM* stream, int32_t* value);
ZYLSHARED_API int32_t XDR_write_ulong(XDR_STREAM* stream, uint32_t value);
ZYLSHARED_API int32_t XDR_read_ulong(XDR_STREAM* stream, uint32_t* value);
ZYLSHARED_API int32_t XDR_write_short(XDR_STREAM* stream, int16_t value);
ZYLSHARED_API int32_t XDR_read_short(XDR_STREAM* stream, int16_t* value);
ZYLSHARED_API int32_t XDR_write_float(XDR_STREAM* stream, float value);
ZYLSHARED_API int32_t XDR_read_float(XDR_STREAM* stream, float* value);
ZYLSHARED_API int32_t XDR_write_lfloat(XDR_STREAM* stream, double value);
ZYLSHARED_API int32_t XDR_read_lfloat(XDR_STREAM* stream, double* value);

/* xdr_array of doubles, at most the caller's count; the reader decodes into the caller's
   array of count doubles. */
ZYLSHARED_API int32_t XDR_write_lfloat_array(XDR_STREAM* stream, const double* values,
                                             int32_t count);
ZYLSHARED_API int32_t XDR_read_lfloat_array(XDR_STREAM* stream, double* values, int32_t count);
/* xdr_array of int32 feature ids, at most 32000; the reader refuses more than its count. */
ZYLSHARED_API int32_t XDR_write_fid_array(XDR_STREAM* stream, const int32_t* ids, int32_t count);
ZYLSHARED_API int32_t XDR_read_fid_array(XDR_STREAM* stream, int32_t* ids, int32_t count);
/* Count as a short, then that many shorts; the reader refuses a count above capacity. */
ZYLSHARED_API int32_t XDR_write_short_array(XDR_STREAM* stream, int16_t count,
                                            const int16_t* values);
ZYLSHARED_API int32_t XDR_read_short_array(XDR_STREAM* stream, int16_t capacity, int16_t* count,
                                           int16_t* values);

/* A string of at most 4096 characters; the writer needs a text. The reader writes into buffer
   (capacity bytes) and refuses a text that does not fit with its terminator. */
ZYLSHARED_API int32_t XDR_write_string(XDR_STREAM* stream, const char* text);
ZYLSHARED_API int32_t XDR_read_string(XDR_STREAM* stream, char* buffer, int32_t capacity);
/* Length L (text length + 1; 0 for null or empty), then, when L > 0, the string. The reader
   allocates L zero bytes (caller frees with free(); -999) and refuses L above
   XDR_MAX_DYNAMIC_STRING; L = 0 gives null. */
ZYLSHARED_API int32_t XDR_write_dynamic_string(XDR_STREAM* stream, const char* text);
ZYLSHARED_API int32_t XDR_read_dynamic_string(XDR_STREAM* stream, char** text);
/* The same reader with a smaller bound: L above limit (at most XDR_MAX_DYNAMIC_STRING) is
   refused before anything is allocated, for a peer not yet known. */
ZYLSHARED_API int32_t XDR_read_bounded_dynamic_string(XDR_STREAM* stream, char** text,
                                                      int32_t limit);
/* The nine fields of a broken-down time; the reader clears the caller's record first. */
ZYLSHARED_API int32_t XDR_write_date(XDR_STREAM* stream, const struct tm* date);
ZYLSHARED_API int32_t XDR_read_date(XDR_STREAM* stream, struct tm* date);
/* n raw bytes and zero padding to a multiple of 4; no length. */
ZYLSHARED_API int32_t XDR_write_block(XDR_STREAM* stream, const void* bytes, int32_t n);
ZYLSHARED_API int32_t XDR_read_block(XDR_STREAM* stream, void* bytes, int32_t n);

/* Blob framing: a blob is one record of segments (int32 length, int32 last flag, the bytes
   unpadded) and, at its end, zero bytes that bring the total to a multiple of 4. The segment
   reader refuses a length below 0 or above capacity; without a length argument it reads
   nothing and returns 0. The end with flush set ends the record and sends it. */
ZYLSHARED_API int32_t XDR_write_blob_seg(XDR_STREAM* stream, const void* data, int32_t length,
                                         int32_t last);
ZYLSHARED_API int32_t XDR_read_blob_seg(XDR_STREAM* stream, void* buffer, int32_t capacity,
                                        int32_t* length, int32_t* last);
ZYLSHARED_API int32_t XDR_write_blob_end(XDR_STREAM* stream, int32_t total_length, int32_t flush);
ZYLSHARED_API int32_t XDR_read_blob_end(XDR_STREAM* stream, int32_t total_length, int32_t flush);

/* ---- small records --------------------------------------------------------------------------- */

ZYLSHARED_API int32_t XDR_write_envp(XDR_STREAM* stream, const ENVELOPE* envelope);
ZYLSHARED_API int32_t XDR_read_envp(XDR_STREAM* stream, ENVELOPE* envelope);
ZYLSHARED_API int32_t XDR_write_pt3d(XDR_STREAM* stream, const POINT3D* point);
ZYLSHARED_API int32_t XDR_read_pt3d(XDR_STREAM* stream, POINT3D* point);
/* One form for both generations (the description follows the major). */
ZYLSHARED_API int32_t XDR_write_release(XDR_STREAM* stream, const VX_RELEASE* release);
ZYLSHARED_API int32_t XDR_read_release(XDR_STREAM* stream, VX_RELEASE* release);

/* ---- coordinate references, layers, shapes --------------------------------------------------- */

/* The coordinate reference with its description; the reader decodes into the caller's object
   (its activity word and coordinate system stay). The older read sets the spatial reference id
   to 0. */
ZYLSHARED_API int32_t XDR_write_coordref(XDR_STREAM* stream, const COORDREF* coordref);
ZYLSHARED_API int32_t XDR_read_coordref(XDR_STREAM* stream, COORDREF* coordref);
ZYLSHARED_API int32_t XDR_write_coordref_30(XDR_STREAM* stream, const COORDREF* coordref);
ZYLSHARED_API int32_t XDR_read_coordref_30(XDR_STREAM* stream, COORDREF* coordref);
/* The layer, then its coordinate reference, in one record; the reference goes into the object
   the record holds, or into a new one (a geometry failure mapped). The older forms leave the
   layer mask, the base layer id and the reference's spatial reference id as the caller's record
   had them. */
ZYLSHARED_API int32_t XDR_write_layer(XDR_STREAM* stream, const LAYER* layer);
ZYLSHARED_API int32_t XDR_read_layer(XDR_STREAM* stream, LAYER* layer);
ZYLSHARED_API int32_t XDR_write_layer_30(XDR_STREAM* stream, const LAYER* layer);
ZYLSHARED_API int32_t XDR_read_layer_30(XDR_STREAM* stream, LAYER* layer);
/* xdr_array of the layers (at most 5000), then each layer's coordinate reference in order. */
ZYLSHARED_API int32_t XDR_write_layer_list(XDR_STREAM* stream, const LAYER* layers, int32_t count);
ZYLSHARED_API int32_t XDR_read_layer_list(XDR_STREAM* stream, LAYER* layers, int32_t capacity,
                                          int32_t* count);
ZYLSHARED_API int32_t XDR_write_layer_list_30(XDR_STREAM* stream, const LAYER* layers,
                                              int32_t count);
ZYLSHARED_API int32_t XDR_read_layer_list_30(XDR_STREAM* stream, LAYER* layers, int32_t capacity,
                                             int32_t* count);
/* A shape's fixed part and its points, Z values and measures. The reader makes the shape the
   library's active shape and keeps its coordinate reference. With allocate set it gives the
   shape new arrays for the points that arrive (and Z values and measures when they come),
   freeing the arrays the shape had; with it clear the shape's own arrays receive them (room for
   the points, else -1). A failure frees what the read allocated and leaves the shape's fields
   as they were; -999 without memory. */
ZYLSHARED_API int32_t XDR_writef(XDR_STREAM* stream, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t XDR_readf(XDR_STREAM* stream, FEATURE_STRUCT* shape, int32_t allocate);

/* ---- catalogue records and their lists --------------------------------------------------------
 * A list is an xdr_array: uint32 count, then the records. List readers decode into the caller's
 * array, refuse a count above capacity or above the list's maximum, and store the count on
 * success. */

ZYLSHARED_API int32_t XDR_write_registration(XDR_STREAM* stream, const REGISTRATION* record);
ZYLSHARED_API int32_t XDR_read_registration(XDR_STREAM* stream, REGISTRATION* record);
ZYLSHARED_API int32_t XDR_write_registration_list(XDR_STREAM* stream, const REGISTRATION* records,
                                                  int32_t count);
ZYLSHARED_API int32_t XDR_read_registration_list(XDR_STREAM* stream, REGISTRATION* records,
                                                 int32_t capacity, int32_t* count);

/* States: xdr_array of the records (one state is a list of one), then per state its lineage as
   int32 length N (the leading varLONG's value plus its own size; 0 without lineage) and, when
   N > 0, N bytes. The reader gives each state a new lineage (owned by the record; null for
   N <= 0), refuses one that is not its leading count plus that many bytes holding
   lineage_length ids (or more than XDR_MAX_LINEAGE_BYTES), and on failure frees the lineages it
   allocated. The receiver's old lineages are replaced, not freed. */
ZYLSHARED_API int32_t XDR_write_state(XDR_STREAM* stream, const STATE* record);
ZYLSHARED_API int32_t XDR_read_state(XDR_STREAM* stream, STATE* record);
ZYLSHARED_API int32_t XDR_write_state_list(XDR_STREAM* stream, const STATE* records, int32_t count);
ZYLSHARED_API int32_t XDR_read_state_list(XDR_STREAM* stream, STATE* records, int32_t capacity,
                                          int32_t* count);

/* One version is a list of one; the single read refuses another count. */
ZYLSHARED_API int32_t XDR_write_version(XDR_STREAM* stream, const VERSION* record);
ZYLSHARED_API int32_t XDR_read_version(XDR_STREAM* stream, VERSION* record);
ZYLSHARED_API int32_t XDR_write_version_list(XDR_STREAM* stream, const VERSION* records,
                                             int32_t count);
ZYLSHARED_API int32_t XDR_read_version_list(XDR_STREAM* stream, VERSION* records, int32_t capacity,
                                            int32_t* count);

ZYLSHARED_API int32_t XDR_write_logfile(XDR_STREAM* stream, const LOGFILE* record);
ZYLSHARED_API int32_t XDR_read_logfile(XDR_STREAM* stream, LOGFILE* record);
ZYLSHARED_API int32_t XDR_write_logfile_list(XDR_STREAM* stream, const LOGFILE* records,
                                             int32_t count);
ZYLSHARED_API int32_t XDR_read_logfile_list(XDR_STREAM* stream, LOGFILE* records, int32_t capacity,
                                            int32_t* count);

/* Each record with its coordinate reference, which goes into the object the record holds or
   into a new one. */
ZYLSHARED_API int32_t XDR_write_spatialref(XDR_STREAM* stream, const VX_SPATIALREF* record);
ZYLSHARED_API int32_t XDR_read_spatialref(XDR_STREAM* stream, VX_SPATIALREF* record);
ZYLSHARED_API int32_t XDR_write_spatialref_list(XDR_STREAM* stream, const VX_SPATIALREF* records,
                                                int32_t count);
ZYLSHARED_API int32_t XDR_read_spatialref_list(XDR_STREAM* stream, VX_SPATIALREF* records,
                                               int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t XDR_write_metadata(XDR_STREAM* stream, const VX_METADATA* record);
ZYLSHARED_API int32_t XDR_read_metadata(XDR_STREAM* stream, VX_METADATA* record);
ZYLSHARED_API int32_t XDR_write_metadata_list(XDR_STREAM* stream, const VX_METADATA* records,
                                              int32_t count);
ZYLSHARED_API int32_t XDR_read_metadata_list(XDR_STREAM* stream, VX_METADATA* records,
                                             int32_t capacity, int32_t* count);

/* Locators: int32 count (one locator: count 1), then per locator its fields, its properties'
   names (at most 32 characters) and values (at most 255). The reader gives each locator with
   properties two blocks (num_properties pointers, then 33-byte name slots or 256-byte value
   slots; owned by the record, freed with free()); a locator without properties gets null in
   both. At most XDR_MAX_LOCATOR_PROPERTIES properties. On failure the blocks read so far are
   freed and nulled. The receiver's old blocks are replaced, not freed. */
ZYLSHARED_API int32_t XDR_write_locator(XDR_STREAM* stream, const VX_LOCATORINFO* record);
ZYLSHARED_API int32_t XDR_read_locator(XDR_STREAM* stream, VX_LOCATORINFO* record);
ZYLSHARED_API int32_t XDR_write_locator_list(XDR_STREAM* stream, const VX_LOCATORINFO* records,
                                             int32_t count);
ZYLSHARED_API int32_t XDR_read_locator_list(XDR_STREAM* stream, VX_LOCATORINFO* records,
                                            int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t XDR_write_object_lock(XDR_STREAM* stream, const VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t XDR_read_object_lock(XDR_STREAM* stream, VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t XDR_write_object_lock_list(XDR_STREAM* stream,
                                                 const VX_OBJECTLOCKINFO* records, int32_t count);
ZYLSHARED_API int32_t XDR_read_object_lock_list(XDR_STREAM* stream, VX_OBJECTLOCKINFO* records,
                                                int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t XDR_write_vx_layer_locks_list(XDR_STREAM* stream,
                                                    const VX_LAYER_LOCKS* records, int32_t count);
ZYLSHARED_API int32_t XDR_read_vx_layer_locks_list(XDR_STREAM* stream, VX_LAYER_LOCKS* records,
                                                   int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t XDR_write_vx_table_lock_list(XDR_STREAM* stream, const VX_TABLE_LOCK* records,
                                                   int32_t count);
ZYLSHARED_API int32_t XDR_read_vx_table_lock_list(XDR_STREAM* stream, VX_TABLE_LOCK* records,
                                                  int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t XDR_write_vx_version_lock_list(XDR_STREAM* stream,
                                                     const VX_VERSION_LOCK* records, int32_t count);
ZYLSHARED_API int32_t XDR_read_vx_version_lock_list(XDR_STREAM* stream, VX_VERSION_LOCK* records,
                                                    int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t XDR_write_vx_layer_stats(XDR_STREAM* stream, const VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t XDR_read_vx_layer_stats(XDR_STREAM* stream, VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t XDR_write_vx_si_stats(XDR_STREAM* stream, const VX_SI_STATS* stats);
ZYLSHARED_API int32_t XDR_read_vx_si_stats(XDR_STREAM* stream, VX_SI_STATS* stats);

/* Raster columns: the record, then a presence word (1 when it holds a coordinate reference) and
   the reference; a list: the xdr_array of records, then each record's word and reference. The
   reader gives a record without an object a new one (the geometry code mapped on failure) for a
   reference that comes, and frees the record's object (null) when none comes. */
ZYLSHARED_API int32_t XDR_write_rastercolumn(XDR_STREAM* stream, const VX_RASCOLINFO* record);
ZYLSHARED_API int32_t XDR_read_rastercolumn(XDR_STREAM* stream, VX_RASCOLINFO* record);
ZYLSHARED_API int32_t XDR_write_rastercolumn_list(XDR_STREAM* stream, const VX_RASCOLINFO* records,
                                                  int32_t count);
ZYLSHARED_API int32_t XDR_read_rastercolumn_list(XDR_STREAM* stream, VX_RASCOLINFO* records,
                                                 int32_t capacity, int32_t* count);

/* ---- raster records ------------------------------------------------------------------------ */

/* The reader nulls the statistics, colour map and mask references (their owner frees them). */
ZYLSHARED_API int32_t XDR_write_rasterband(XDR_STREAM* stream, const VX_RASBANDINFO* record);
ZYLSHARED_API int32_t XDR_read_rasterband(XDR_STREAM* stream, VX_RASBANDINFO* record);
ZYLSHARED_API int32_t XDR_write_rasterband_list(XDR_STREAM* stream, const VX_RASBANDINFO* records,
                                                int32_t count);
ZYLSHARED_API int32_t XDR_read_rasterband_list(XDR_STREAM* stream, VX_RASBANDINFO* records,
                                               int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t XDR_write_raster(XDR_STREAM* stream, const VX_RASTERINFO* record);
ZYLSHARED_API int32_t XDR_read_raster(XDR_STREAM* stream, VX_RASTERINFO* record);
ZYLSHARED_API int32_t XDR_write_rasterattr(XDR_STREAM* stream, const VX_RASTERATTR* record);
ZYLSHARED_API int32_t XDR_read_rasterattr(XDR_STREAM* stream, VX_RASTERATTR* record);
/* Level, band count k, k band numbers, area flag, the window when the flag is set, the last
   word. The reader allocates the constraint (zero-filled) and its k band numbers (at most
   XDR_MAX_RASTER_BANDS); -999; the caller frees both (VXS_rasconstraint_free). */
ZYLSHARED_API int32_t XDR_write_rasconstraint(XDR_STREAM* stream,
                                              const VX_RASCONSTRAINT* constraint);
ZYLSHARED_API int32_t XDR_read_rasconstraint(XDR_STREAM* stream, VX_RASCONSTRAINT** constraint);

/* ---- descriptions -------------------------------------------------------------------------- */

/* Short count, then per column its name, type, size, decimal digits, nulls flag and row-id type
   (older generation: the name as 32 character ints and no row-id type, read back as 3). The
   reader allocates the array (null for a count <= 0; -999); the caller frees it with free(). */
ZYLSHARED_API int32_t XDR_write_column_def(XDR_STREAM* stream, int16_t count,
                                           const VX_COLUMN_DEF* columns);
ZYLSHARED_API int32_t XDR_read_column_def(XDR_STREAM* stream, int16_t* count,
                                          VX_COLUMN_DEF** columns);
ZYLSHARED_API int32_t XDR_write_column_def_30(XDR_STREAM* stream, int16_t count,
                                              const VX_COLUMN_DEF* columns);
ZYLSHARED_API int32_t XDR_read_column_def_30(XDR_STREAM* stream, int16_t* count,
                                             VX_COLUMN_DEF** columns);
/* Short count, then type and size per input; allocated as the column definitions. */
ZYLSHARED_API int32_t XDR_write_input_desc(XDR_STREAM* stream, int16_t count,
                                           const VX_INPUT_DESC* descriptions);
ZYLSHARED_API int32_t XDR_read_input_desc(XDR_STREAM* stream, int16_t* count,
                                          VX_INPUT_DESC** descriptions);
/* Short count; per definition the short number of columns m, per column its name (at most 32
   characters) and ascending flag, then the index name and the unique flag. The reader allocates
   the array and per definition one block of m name pointers and 33-byte slots and one array of
   m flags; the caller frees them with XDR_free_index_defs. */
ZYLSHARED_API int32_t XDR_write_index_def(XDR_STREAM* stream, int16_t count,
                                          const VX_INDEX_DEF* definitions);
ZYLSHARED_API int32_t XDR_read_index_def(XDR_STREAM* stream, int16_t* count,
                                         VX_INDEX_DEF** definitions);
ZYLSHARED_API void XDR_free_index_defs(int16_t count, VX_INDEX_DEF* definitions);
/* num_tables, the names, then the where clause's length (text length + 1, 0 for none) and its
   bytes (older generation: one int per character). A null construct travels as an empty one.
   The reader fills the caller's record: one block of table pointers and 194-byte slots (at most
   XDR_MAX_TABLES names of at most 160 characters) and the where clause (at most
   XDR_MAX_DYNAMIC_STRING bytes), each freed with free(); -12 without memory. On failure what it
   allocated is freed and nulled. */
ZYLSHARED_API int32_t XDR_write_construct(XDR_STREAM* stream, const VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t XDR_read_construct(XDR_STREAM* stream, VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t XDR_write_construct_30(XDR_STREAM* stream, const VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t XDR_read_construct_30(XDR_STREAM* stream, VX_SQL_CONSTRUCT* construct);

/* Query information: the column names (at most 258 characters each), the construct (table
   names of at most 226 characters), query type, by clause, hints (at most 1023 characters),
   logfile name and entity mask; texts with their length (text length + 1, 0 for none). A null
   record or construct travels as an empty one. The reader refuses a null record (-259) and
   fills the record: name blocks (VXS_allocate_string_array, whose code it returns), a new
   construct (-1 without memory), the texts (-12); at most XDR_MAX_QUERY_COLUMNS columns,
   XDR_MAX_TABLES tables and XDR_MAX_HINTS hints. Everything is freed with free(); on failure
   what the read allocated is freed and nulled. */
ZYLSHARED_API int32_t XDR_write_query_info(XDR_STREAM* stream, const VX_QUERYINFO* query_info);
ZYLSHARED_API int32_t XDR_read_query_info(XDR_STREAM* stream, VX_QUERYINFO* query_info);

/* Filters: short count; per filter table, column, kind; a shape filter's shape (fixed part and
   points), then its coordinate reference as a record of its own (older generation: the older
   reference), and what follows in a new record; an id filter's row id and table; then method,
   truth and, for method SM_CBM, the pattern text (at most 255 characters). Any other kind
   fails (-1). The reader allocates one block of count filters followed by count 256-byte
   pattern slots, and per shape filter a shape record with new arrays and a new coordinate
   reference; the caller frees them with XDR_free_filter_array. */
ZYLSHARED_API int32_t XDR_write_filter_array(XDR_STREAM* stream, int16_t count,
                                             const VX_FILTER* filters);
ZYLSHARED_API int32_t XDR_read_filter_array(XDR_STREAM* stream, int16_t* count,
                                            VX_FILTER** filters);
ZYLSHARED_API int32_t XDR_write_filter_array_30(XDR_STREAM* stream, int16_t count,
                                                const VX_FILTER* filters);
ZYLSHARED_API int32_t XDR_read_filter_array_30(XDR_STREAM* stream, int16_t* count,
                                               VX_FILTER** filters);
/* Frees the shapes of the shape filters and the block; null is ignored. */
ZYLSHARED_API void XDR_free_filter_array(int16_t count, VX_FILTER* filters);

/* A shape as stored: fid, numofpts, entity, the compressed buffer's length (0, or 8 and more)
   and bytes, and the annotation text when the shape has an annotation record and the buffer
   its annotation flag. The reader grows the shape's buffer when it is missing or too small
   (-999; at most XDR_MAX_FEATURE_BYTES), reads the text (at most 255 characters) into the
   shape's annotation record, or empties that text when the buffer has no annotation. */
ZYLSHARED_API int32_t XDR_write_compressed_feature(XDR_STREAM* stream, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t XDR_read_compressed_feature(XDR_STREAM* stream, FEATURE_STRUCT* shape);

/* ---- listener records ---------------------------------------------------------------------- */

/* The older reads leave the fields their layout lacks untouched. */
ZYLSHARED_API int32_t XDR_write_vx_instance_config(XDR_STREAM* stream,
                                                   const VX_INSTANCE_CONFIG* config);
ZYLSHARED_API int32_t XDR_read_vx_instance_config(XDR_STREAM* stream, VX_INSTANCE_CONFIG* config);
ZYLSHARED_API int32_t XDR_read_vx_instance_config_801(XDR_STREAM* stream,
                                                      VX_INSTANCE_CONFIG* config);
ZYLSHARED_API int32_t XDR_read_vx_instance_config_30(XDR_STREAM* stream,
                                                     VX_INSTANCE_CONFIG* config);
ZYLSHARED_API int32_t XDR_write_vx_instance_status(XDR_STREAM* stream,
                                                   const VX_INSTANCE_STATUS* status);
ZYLSHARED_API int32_t XDR_read_vx_instance_status(XDR_STREAM* stream, VX_INSTANCE_STATUS* status);
ZYLSHARED_API int32_t XDR_write_vx_instance_stats(XDR_STREAM* stream,
                                                  const VX_INSTANCE_STATS* stats);
ZYLSHARED_API int32_t XDR_read_vx_instance_stats(XDR_STREAM* stream, VX_INSTANCE_STATS* stats);
ZYLSHARED_API int32_t XDR_write_vx_instance_user(XDR_STREAM* stream, const VX_INSTANCE_USER* user);
ZYLSHARED_API int32_t XDR_read_vx_instance_user(XDR_STREAM* stream, VX_INSTANCE_USER* user);
ZYLSHARED_API int32_t XDR_write_vx_instance_lock(XDR_STREAM* stream, const VX_INSTANCE_LOCK* lock);
ZYLSHARED_API int32_t XDR_read_vx_instance_lock(XDR_STREAM* stream, VX_INSTANCE_LOCK* lock);
ZYLSHARED_API int32_t XDR_write_vx_instance_state_lock(XDR_STREAM* stream,
                                                       const VX_INSTANCE_STATE_LOCK* lock);
ZYLSHARED_API int32_t XDR_read_vx_instance_state_lock(XDR_STREAM* stream,
                                                      VX_INSTANCE_STATE_LOCK* lock);
ZYLSHARED_API int32_t XDR_write_vx_instance_table_lock(XDR_STREAM* stream,
                                                       const VX_INSTANCE_TABLE_LOCK* lock);
ZYLSHARED_API int32_t XDR_read_vx_instance_table_lock(XDR_STREAM* stream,
                                                      VX_INSTANCE_TABLE_LOCK* lock);
ZYLSHARED_API int32_t XDR_write_vx_instance_version_lock(XDR_STREAM* stream,
                                                         const VX_INSTANCE_VERSION_LOCK* lock);
ZYLSHARED_API int32_t XDR_read_vx_instance_version_lock(XDR_STREAM* stream,
                                                        VX_INSTANCE_VERSION_LOCK* lock);
ZYLSHARED_API int32_t XDR_write_message(XDR_STREAM* stream, const MESSAGE* message);
ZYLSHARED_API int32_t XDR_read_message(XDR_STREAM* stream, MESSAGE* message);
ZYLSHARED_API int32_t XDR_write_request(XDR_STREAM* stream, const REQUEST* request);
ZYLSHARED_API int32_t XDR_read_request(XDR_STREAM* stream, REQUEST* request);

ZYL_END_DECLS

#ifdef __cplusplus
#include <utility>

/* ---- the XDR kind in the channel's switch ---------------------------------------------------
 * The channel calls every transport through one operation written against the raw family
 * (SO_write_long(p, value) ...). An XDR end takes the place of the raw port: these overloads,
 * found for it by argument-dependent lookup, carry each call to the XDR operation of the same
 * value. The older generation differs on XDR only where the raw family does not: the release is
 * read in one form, and constructs send their where clause as characters. */
namespace xdr_channel {

struct XdrEnd {
    XDR_STREAM* stream;
    int32_t older_protocol;
};

#define ZYL_XDR_AS_RAW(raw_name, xdr_name)                                                         \
    template <typename... Args> int32_t raw_name(XdrEnd end, Args&&... args)                       \
    {                                                                                              \
        return xdr_name(end.stream, std::forward<Args>(args)...);                                  \
    }

ZYL_XDR_AS_RAW(SO_read_blob_end, XDR_read_blob_end)
ZYL_XDR_AS_RAW(SO_read_blob_seg, XDR_read_blob_seg)
ZYL_XDR_AS_RAW(SO_read_block, XDR_read_block)
ZYL_XDR_AS_RAW(SO_read_column_def, XDR_read_column_def)
ZYL_XDR_AS_RAW(SO_read_column_def_30, XDR_read_column_def_30)
ZYL_XDR_AS_RAW(SO_read_compressed_feature, XDR_read_compressed_feature)
ZYL_XDR_AS_RAW(SO_read_coordref, XDR_read_coordref)
ZYL_XDR_AS_RAW(SO_read_coordref_30, XDR_read_coordref_30)
ZYL_XDR_AS_RAW(SO_read_date, XDR_read_date)
ZYL_XDR_AS_RAW(SO_read_dynamic_string, XDR_read_dynamic_string)
ZYL_XDR_AS_RAW(SO_read_envp, XDR_read_envp)
ZYL_XDR_AS_RAW(SO_read_fid_array, XDR_read_fid_array)
ZYL_XDR_AS_RAW(SO_read_filter_array, XDR_read_filter_array)
ZYL_XDR_AS_RAW(SO_read_filter_array_30, XDR_read_filter_array_30)
ZYL_XDR_AS_RAW(SO_read_float, XDR_read_float)
ZYL_XDR_AS_RAW(SO_read_index_def, XDR_read_index_def)
ZYL_XDR_AS_RAW(SO_read_input_desc, XDR_read_input_desc)
ZYL_XDR_AS_RAW(SO_read_layer, XDR_read_layer)
ZYL_XDR_AS_RAW(SO_read_layer_30, XDR_read_layer_30)
ZYL_XDR_AS_RAW(SO_read_layer_list, XDR_read_layer_list)
ZYL_XDR_AS_RAW(SO_read_layer_list_30, XDR_read_layer_list_30)
ZYL_XDR_AS_RAW(SO_read_lfloat, XDR_read_lfloat)
ZYL_XDR_AS_RAW(SO_read_lfloat_array, XDR_read_lfloat_array)
ZYL_XDR_AS_RAW(SO_read_locator, XDR_read_locator)
ZYL_XDR_AS_RAW(SO_read_locator_list, XDR_read_locator_list)
ZYL_XDR_AS_RAW(SO_read_logfile, XDR_read_logfile)
ZYL_XDR_AS_RAW(SO_read_logfile_list, XDR_read_logfile_list)
ZYL_XDR_AS_RAW(SO_read_long, XDR_read_long)
ZYL_XDR_AS_RAW(SO_read_metadata, XDR_read_metadata)
ZYL_XDR_AS_RAW(SO_read_metadata_list, XDR_read_metadata_list)
ZYL_XDR_AS_RAW(SO_read_object_lock, XDR_read_object_lock)
ZYL_XDR_AS_RAW(SO_read_object_lock_list, XDR_read_object_lock_list)
ZYL_XDR_AS_RAW(SO_read_pt3d, XDR_read_pt3d)
ZYL_XDR_AS_RAW(SO_read_query_info, XDR_read_query_info)
ZYL_XDR_AS_RAW(SO_read_rasconstraint, XDR_read_rasconstraint)
ZYL_XDR_AS_RAW(SO_read_raster, XDR_read_raster)
ZYL_XDR_AS_RAW(SO_read_rasterattr, XDR_read_rasterattr)
ZYL_XDR_AS_RAW(SO_read_rasterband, XDR_read_rasterband)
ZYL_XDR_AS_RAW(SO_read_rasterband_list, XDR_read_rasterband_list)
ZYL_XDR_AS_RAW(SO_read_rastercolumn, XDR_read_rastercolumn)
ZYL_XDR_AS_RAW(SO_read_rastercolumn_list, XDR_read_rastercolumn_list)
ZYL_XDR_AS_RAW(SO_read_registration, XDR_read_registration)
ZYL_XDR_AS_RAW(SO_read_registration_list, XDR_read_registration_list)
ZYL_XDR_AS_RAW(SO_read_release, XDR_read_release)
ZYL_XDR_AS_RAW(SO_read_short, XDR_read_short)
ZYL_XDR_AS_RAW(SO_read_short_array, XDR_read_short_array)
ZYL_XDR_AS_RAW(SO_read_spatialref, XDR_read_spatialref)
ZYL_XDR_AS_RAW(SO_read_spatialref_list, XDR_read_spatialref_list)
ZYL_XDR_AS_RAW(SO_read_state, XDR_read_state)
ZYL_XDR_AS_RAW(SO_read_state_list, XDR_read_state_list)
ZYL_XDR_AS_RAW(SO_read_string, XDR_read_string)
ZYL_XDR_AS_RAW(SO_read_ulong, XDR_read_ulong)
ZYL_XDR_AS_RAW(SO_read_version, XDR_read_version)
ZYL_XDR_AS_RAW(SO_read_version_list, XDR_read_version_list)
ZYL_XDR_AS_RAW(SO_read_vx_layer_locks_list, XDR_read_vx_layer_locks_list)
ZYL_XDR_AS_RAW(SO_read_vx_layer_stats, XDR_read_vx_layer_stats)
ZYL_XDR_AS_RAW(SO_read_vx_si_stats, XDR_read_vx_si_stats)
ZYL_XDR_AS_RAW(SO_read_vx_table_lock_list, XDR_read_vx_table_lock_list)
ZYL_XDR_AS_RAW(SO_read_vx_version_lock_list, XDR_read_vx_version_lock_list)
ZYL_XDR_AS_RAW(SO_readf, XDR_readf)
ZYL_XDR_AS_RAW(SO_write_blob_end, XDR_write_blob_end)
ZYL_XDR_AS_RAW(SO_write_blob_seg, XDR_write_blob_seg)
ZYL_XDR_AS_RAW(SO_write_block, XDR_write_block)
ZYL_XDR_AS_RAW(SO_write_column_def, XDR_write_column_def)
ZYL_XDR_AS_RAW(SO_write_column_def_30, XDR_write_column_def_30)
ZYL_XDR_AS_RAW(SO_write_compressed_feature, XDR_write_compressed_feature)
ZYL_XDR_AS_RAW(SO_write_coordref, XDR_write_coordref)
ZYL_XDR_AS_RAW(SO_write_coordref_30, XDR_write_coordref_30)
ZYL_XDR_AS_RAW(SO_write_date, XDR_write_date)
ZYL_XDR_AS_RAW(SO_write_dynamic_string, XDR_write_dynamic_string)
ZYL_XDR_AS_RAW(SO_write_envp, XDR_write_envp)
ZYL_XDR_AS_RAW(SO_write_fid_array, XDR_write_fid_array)
ZYL_XDR_AS_RAW(SO_write_filter_array, XDR_write_filter_array)
ZYL_XDR_AS_RAW(SO_write_filter_array_30, XDR_write_filter_array_30)
ZYL_XDR_AS_RAW(SO_write_float, XDR_write_float)
ZYL_XDR_AS_RAW(SO_write_index_def, XDR_write_index_def)
ZYL_XDR_AS_RAW(SO_write_input_desc, XDR_write_input_desc)
ZYL_XDR_AS_RAW(SO_write_layer, XDR_write_layer)
ZYL_XDR_AS_RAW(SO_write_layer_30, XDR_write_layer_30)
ZYL_XDR_AS_RAW(SO_write_layer_list, XDR_write_layer_list)
ZYL_XDR_AS_RAW(SO_write_layer_list_30, XDR_write_layer_list_30)
ZYL_XDR_AS_RAW(SO_write_lfloat, XDR_write_lfloat)
ZYL_XDR_AS_RAW(SO_write_lfloat_array, XDR_write_lfloat_array)
ZYL_XDR_AS_RAW(SO_write_locator, XDR_write_locator)
ZYL_XDR_AS_RAW(SO_write_locator_list, XDR_write_locator_list)
ZYL_XDR_AS_RAW(SO_write_logfile, XDR_write_logfile)
ZYL_XDR_AS_RAW(SO_write_logfile_list, XDR_write_logfile_list)
ZYL_XDR_AS_RAW(SO_write_long, XDR_write_long)
ZYL_XDR_AS_RAW(SO_write_metadata, XDR_write_metadata)
ZYL_XDR_AS_RAW(SO_write_metadata_list, XDR_write_metadata_list)
ZYL_XDR_AS_RAW(SO_write_object_lock, XDR_write_object_lock)
ZYL_XDR_AS_RAW(SO_write_object_lock_list, XDR_write_object_lock_list)
ZYL_XDR_AS_RAW(SO_write_pt3d, XDR_write_pt3d)
ZYL_XDR_AS_RAW(SO_write_query_info, XDR_write_query_info)
ZYL_XDR_AS_RAW(SO_write_rasconstraint, XDR_write_rasconstraint)
ZYL_XDR_AS_RAW(SO_write_raster, XDR_write_raster)
ZYL_XDR_AS_RAW(SO_write_rasterattr, XDR_write_rasterattr)
ZYL_XDR_AS_RAW(SO_write_rasterband, XDR_write_rasterband)
ZYL_XDR_AS_RAW(SO_write_rasterband_list, XDR_write_rasterband_list)
ZYL_XDR_AS_RAW(SO_write_rastercolumn, XDR_write_rastercolumn)
ZYL_XDR_AS_RAW(SO_write_rastercolumn_list, XDR_write_rastercolumn_list)
ZYL_XDR_AS_RAW(SO_write_registration, XDR_write_registration)
ZYL_XDR_AS_RAW(SO_write_registration_list, XDR_write_registration_list)
ZYL_XDR_AS_RAW(SO_write_release, XDR_write_release)
ZYL_XDR_AS_RAW(SO_write_short, XDR_write_short)
ZYL_XDR_AS_RAW(SO_write_short_array, XDR_write_short_array)
ZYL_XDR_AS_RAW(SO_write_spatialref, XDR_write_spatialref)
ZYL_XDR_AS_RAW(SO_write_spatialref_list, XDR_write_spatialref_list)
ZYL_XDR_AS_RAW(SO_write_state, XDR_write_state)
ZYL_XDR_AS_RAW(SO_write_state_list, XDR_write_state_list)
ZYL_XDR_AS_RAW(SO_write_string, XDR_write_string)
ZYL_XDR_AS_RAW(SO_write_ulong, XDR_write_ulong)
ZYL_XDR_AS_RAW(SO_write_version, XDR_write_version)
ZYL_XDR_AS_RAW(SO_write_version_list, XDR_write_version_list)
ZYL_XDR_AS_RAW(SO_write_vx_layer_locks_list, XDR_write_vx_layer_locks_list)
ZYL_XDR_AS_RAW(SO_write_vx_layer_stats, XDR_write_vx_layer_stats)
ZYL_XDR_AS_RAW(SO_write_vx_si_stats, XDR_write_vx_si_stats)
ZYL_XDR_AS_RAW(SO_write_vx_table_lock_list, XDR_write_vx_table_lock_list)
ZYL_XDR_AS_RAW(SO_write_vx_version_lock_list, XDR_write_vx_version_lock_list)
ZYL_XDR_AS_RAW(SO_writef, XDR_writef)

#undef ZYL_XDR_AS_RAW

inline int32_t SO_read_release_30(XdrEnd end, VX_RELEASE* release)
{
    return XDR_read_release(end.stream, release);
}

inline int32_t SO_write_construct(XdrEnd end, const VX_SQL_CONSTRUCT* construct)
{
    return end.older_protocol != 0 ? XDR_write_construct_30(end.stream, construct)
                                   : XDR_write_construct(end.stream, construct);
}

inline int32_t SO_read_construct(XdrEnd end, VX_SQL_CONSTRUCT* construct)
{
    return end.older_protocol != 0 ? XDR_read_construct_30(end.stream, construct)
                                   : XDR_read_construct(end.stream, construct);
}

} // namespace xdr_channel
#endif /* __cplusplus */

#endif /* COMM_XDR_IO_H */
