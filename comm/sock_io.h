/*
 * comm/sock_io.h
 *    The native socket transport: a buffered socket stream, and the typed operations that write
 *    and read every value and record in its 32-bit little-endian memory image over a byte layer.
 *
 * INTERFACE ROUTINES
 *    SO_create, SO_destroy          - buffered stream over a connected socket (not owned)
 *    SO_flush, SO_data_waiting      - send held output; test for unread input without waiting
 *    SO_write_bytes, SO_read_bytes  - the buffered byte layer
 *    SO_stream_port                 - the byte layer of a stream as an SO_PORT
 *    SO_write_<type>, SO_read_<type> - one writer and one reader per transmitted type, over any
 *                                     SO_PORT (the in-process and shared-memory transports use
 *                                     the same family through their own byte layers)
 *
 * NOTES
 *    Result codes of the family: 0 success; -1 a short or failed transfer, or a value from the
 *    peer that does not fit the caller's capacity (the rest of the value stays unread and the
 *    connection is to be treated as broken); -999 no memory for what a reader allocates; -12 for
 *    the construct reader and the texts of the query-information reader; -259 for a null query
 *    information given to its reader.
 *
 *    Pieces: each value is written and read in the same pieces, in the same order, so that a
 *    transport whose every read must match one write (the in-process hand-over) carries it; a
 *    piece of 0 bytes is never handed to the byte layer.
 *
 *    Ownership: what a reader allocates belongs to the caller (or to the record it is stored in)
 *    and is freed with free(), except where a routine says otherwise. Readers of records keep the
 *    receiver's own pointer fields and tags where the record's layout says so.
 */
#ifndef COMM_SOCK_IO_H
#define COMM_SOCK_IO_H

#include <stdint.h>
#include <time.h>

#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

/* A byte layer under the typed family. write_bytes and read_bytes return the number of bytes
   moved (n on success; fewer, 0 or negative on failure). */
typedef struct SO_PORT {
    void* handle;
    int32_t (*write_bytes)(void* handle, const void* bytes, int32_t n);
    int32_t (*read_bytes)(void* handle, void* destination, int32_t n);
    int32_t byte_stream; /* 1 when a value may be read in other pieces than it was written */
} SO_PORT;

/* Buffered socket stream of a native channel. */
typedef struct SO_STREAM {
    int socket;              /* not owned */
    uint8_t* receive_area;
    int32_t receive_size;
    uint8_t* read_position;
    uint8_t* fill_end;
    uint8_t* send_area;
    int32_t send_size;
    uint8_t* write_position;
    uint8_t* send_end;       /* always equal to write_position */
} SO_STREAM;

/* Areas: sizes rounded up to multiples of 8, taken in one block (receive area first); a size of
   0 means no areas at all (every transfer goes straight to the socket). Null without memory. */
ZYLSHARED_API SO_STREAM* SO_create(const int* socket, int32_t send_size, int32_t receive_size);
/* Sends pending bytes (result ignored), frees the areas and the stream; the socket stays open. */
ZYLSHARED_API void SO_destroy(SO_STREAM* stream);
/* 0 when every pending byte went out (the area is then empty), -1 otherwise (bytes kept). */
ZYLSHARED_API int32_t SO_flush(SO_STREAM* stream);
/* 1 when unread bytes are buffered or the socket is readable, 0 when not, -1 when poll fails. */
ZYLSHARED_API int32_t SO_data_waiting(SO_STREAM* stream);
/* n on success, -1 on a send failure. */
ZYLSHARED_API int32_t SO_write_bytes(SO_STREAM* stream, const void* bytes, int32_t n);
/* n on success, -1 when the peer closed or the socket failed first. Flushes pending output. */
ZYLSHARED_API int32_t SO_read_bytes(SO_STREAM* stream, void* destination, int32_t n);
/* The byte layer of a stream; valid as long as the stream. */
ZYLSHARED_API SO_PORT SO_stream_port(SO_STREAM* stream);

/* ---- numbers, arrays, texts ---------------------------------------------------------------- */

ZYLSHARED_API int32_t SO_write_long(const SO_PORT* port, int32_t value);
ZYLSHARED_API int32_t SO_read_long(const SO_PORT* port, int32_t* value);
ZYLSHARED_API int32_t SO_write_ulong(const SO_PORT* port, uint32_t value);
ZYLSHARED_API int32_t SO_read_ulong(const SO_PORT* port, uint32_t* value);
ZYLSHARED_API int32_t SO_write_short(const SO_PORT* port, int16_t value);
ZYLSHARED_API int32_t SO_read_short(const SO_PORT* port, int16_t* value);
ZYLSHARED_API int32_t SO_write_float(const SO_PORT* port, float value);
ZYLSHARED_API int32_t SO_read_float(const SO_PORT* port, float* value);
ZYLSHARED_API int32_t SO_write_lfloat(const SO_PORT* port, double value);
ZYLSHARED_API int32_t SO_read_lfloat(const SO_PORT* port, double* value);

/* count values, no count on the wire. */
ZYLSHARED_API int32_t SO_write_lfloat_array(const SO_PORT* port, const double* values,
                                            int32_t count);
ZYLSHARED_API int32_t SO_read_lfloat_array(const SO_PORT* port, double* values, int32_t count);
ZYLSHARED_API int32_t SO_write_fid_array(const SO_PORT* port, const int32_t* ids, int32_t count);
ZYLSHARED_API int32_t SO_read_fid_array(const SO_PORT* port, int32_t* ids, int32_t count);

/* int16 count, then the values. The reader refuses a count above capacity (-1). */
ZYLSHARED_API int32_t SO_write_short_array(const SO_PORT* port, int16_t count,
                                           const int16_t* values);
ZYLSHARED_API int32_t SO_read_short_array(const SO_PORT* port, int16_t capacity, int16_t* count,
                                          int16_t* values);

/* Bounded string: int32 length (0, or text length + 1), then the text and its NUL. The reader
   writes into buffer, which holds capacity bytes, refuses a longer value (-1) and terminates the
   text within the received length. */
ZYLSHARED_API int32_t SO_write_string(const SO_PORT* port, const char* text);
ZYLSHARED_API int32_t SO_read_string(const SO_PORT* port, char* buffer, int32_t capacity);

/* Dynamic string: as the bounded string, null allowed. The reader allocates (caller frees with
   free()); length 0 gives null; a length above SO_MAX_TEXT_LENGTH is refused (-1). */
#define SO_MAX_TEXT_LENGTH (16 * 1024 * 1024)
ZYLSHARED_API int32_t SO_write_dynamic_string(const SO_PORT* port, const char* text);
ZYLSHARED_API int32_t SO_read_dynamic_string(const SO_PORT* port, char** text);

/* Date: the nine int32 fields of the broken-down time, seconds first. */
ZYLSHARED_API int32_t SO_write_date(const SO_PORT* port, const struct tm* date);
ZYLSHARED_API int32_t SO_read_date(const SO_PORT* port, struct tm* date);

/* Exactly n raw bytes. */
ZYLSHARED_API int32_t SO_write_block(const SO_PORT* port, const void* bytes, int32_t n);
ZYLSHARED_API int32_t SO_read_block(const SO_PORT* port, void* bytes, int32_t n);

/* Blob segment: int32 length, int32 last-segment flag, then the bytes. The reader refuses a
   length above capacity or below 0 (-1). */
ZYLSHARED_API int32_t SO_write_blob_seg(const SO_PORT* port, const void* data, int32_t length,
                                        int32_t last);
ZYLSHARED_API int32_t SO_read_blob_seg(const SO_PORT* port, void* buffer, int32_t capacity,
                                       int32_t* length, int32_t* last);
/* Nothing travels: 0. */
ZYLSHARED_API int32_t SO_write_blob_end(const SO_PORT* port, int32_t total_length, int32_t flush);
ZYLSHARED_API int32_t SO_read_blob_end(const SO_PORT* port, int32_t total_length, int32_t flush);

/* ---- small records ------------------------------------------------------------------------- */

ZYLSHARED_API int32_t SO_write_envp(const SO_PORT* port, const ENVELOPE* envelope);
ZYLSHARED_API int32_t SO_read_envp(const SO_PORT* port, ENVELOPE* envelope);
ZYLSHARED_API int32_t SO_write_pt3d(const SO_PORT* port, const POINT3D* point);
ZYLSHARED_API int32_t SO_read_pt3d(const SO_PORT* port, POINT3D* point);
/* 112-byte record; the older generation's 80-byte form is read only (last 32 bytes of desc kept). */
ZYLSHARED_API int32_t SO_write_release(const SO_PORT* port, const VX_RELEASE* release);
ZYLSHARED_API int32_t SO_read_release(const SO_PORT* port, VX_RELEASE* release);
ZYLSHARED_API int32_t SO_read_release_30(const SO_PORT* port, VX_RELEASE* release);

/* ---- catalogue records and their lists ------------------------------------------------------
 * A list is an int32 count, then the records. List readers store the count first and refuse a
 * count above capacity (-1) or below 0; the records go into the caller's array. */

ZYLSHARED_API int32_t SO_write_registration(const SO_PORT* port, const REGISTRATION* record);
ZYLSHARED_API int32_t SO_read_registration(const SO_PORT* port, REGISTRATION* record);
ZYLSHARED_API int32_t SO_write_registration_list(const SO_PORT* port, const REGISTRATION* records,
                                                 int32_t count);
ZYLSHARED_API int32_t SO_read_registration_list(const SO_PORT* port, REGISTRATION* records,
                                                int32_t capacity, int32_t* count);

/* States: all fixed records first, then each lineage as int32 length N and N bytes. The reader
   allocates each lineage (owned by its record; null for N <= 0) and on failure frees those it
   allocated. The receiver's old lineage buffers are replaced, not freed. */
ZYLSHARED_API int32_t SO_write_state(const SO_PORT* port, const STATE* record);
ZYLSHARED_API int32_t SO_read_state(const SO_PORT* port, STATE* record);
ZYLSHARED_API int32_t SO_write_state_list(const SO_PORT* port, const STATE* records,
                                          int32_t count);
ZYLSHARED_API int32_t SO_read_state_list(const SO_PORT* port, STATE* records, int32_t capacity,
                                         int32_t* count);

ZYLSHARED_API int32_t SO_write_version(const SO_PORT* port, const VERSION* record);
ZYLSHARED_API int32_t SO_read_version(const SO_PORT* port, VERSION* record);
ZYLSHARED_API int32_t SO_write_version_list(const SO_PORT* port, const VERSION* records,
                                            int32_t count);
ZYLSHARED_API int32_t SO_read_version_list(const SO_PORT* port, VERSION* records,
                                           int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t SO_write_logfile(const SO_PORT* port, const LOGFILE* record);
ZYLSHARED_API int32_t SO_read_logfile(const SO_PORT* port, LOGFILE* record);
ZYLSHARED_API int32_t SO_write_logfile_list(const SO_PORT* port, const LOGFILE* records,
                                            int32_t count);
ZYLSHARED_API int32_t SO_read_logfile_list(const SO_PORT* port, LOGFILE* records,
                                           int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t SO_write_metadata(const SO_PORT* port, const VX_METADATA* record);
ZYLSHARED_API int32_t SO_read_metadata(const SO_PORT* port, VX_METADATA* record);
ZYLSHARED_API int32_t SO_write_metadata_list(const SO_PORT* port, const VX_METADATA* records,
                                             int32_t count);
ZYLSHARED_API int32_t SO_read_metadata_list(const SO_PORT* port, VX_METADATA* records,
                                            int32_t capacity, int32_t* count);

/* Locators: all fixed records first, then per locator and property its name and value. The
   reader gives each locator with properties two blocks (pointers, then 33-byte name slots or
   256-byte value slots; owned by the record, freed with free()); at most SO_MAX_LOCATOR_PROPERTIES
   properties. On failure the blocks read so far are freed and nulled. The receiver's old blocks
   are replaced, not freed. */
#define SO_MAX_LOCATOR_PROPERTIES 4096
ZYLSHARED_API int32_t SO_write_locator(const SO_PORT* port, const VX_LOCATORINFO* record);
ZYLSHARED_API int32_t SO_read_locator(const SO_PORT* port, VX_LOCATORINFO* record);
ZYLSHARED_API int32_t SO_write_locator_list(const SO_PORT* port, const VX_LOCATORINFO* records,
                                            int32_t count);
ZYLSHARED_API int32_t SO_read_locator_list(const SO_PORT* port, VX_LOCATORINFO* records,
                                           int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t SO_write_object_lock(const SO_PORT* port, const VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t SO_read_object_lock(const SO_PORT* port, VX_OBJECTLOCKINFO* record);
ZYLSHARED_API int32_t SO_write_object_lock_list(const SO_PORT* port,
                                                const VX_OBJECTLOCKINFO* records, int32_t count);
ZYLSHARED_API int32_t SO_read_object_lock_list(const SO_PORT* port, VX_OBJECTLOCKINFO* records,
                                               int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t SO_write_vx_layer_locks_list(const SO_PORT* port,
                                                   const VX_LAYER_LOCKS* records, int32_t count);
ZYLSHARED_API int32_t SO_read_vx_layer_locks_list(const SO_PORT* port, VX_LAYER_LOCKS* records,
                                                  int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t SO_write_vx_table_lock_list(const SO_PORT* port,
                                                  const VX_TABLE_LOCK* records, int32_t count);
ZYLSHARED_API int32_t SO_read_vx_table_lock_list(const SO_PORT* port, VX_TABLE_LOCK* records,
                                                 int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t SO_write_vx_version_lock_list(const SO_PORT* port,
                                                    const VX_VERSION_LOCK* records,
                                                    int32_t count);
ZYLSHARED_API int32_t SO_read_vx_version_lock_list(const SO_PORT* port, VX_VERSION_LOCK* records,
                                                   int32_t capacity, int32_t* count);

ZYLSHARED_API int32_t SO_write_vx_layer_stats(const SO_PORT* port, const VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t SO_read_vx_layer_stats(const SO_PORT* port, VX_LAYER_STATS* stats);
ZYLSHARED_API int32_t SO_write_vx_si_stats(const SO_PORT* port, const VX_SI_STATS* stats);
ZYLSHARED_API int32_t SO_read_vx_si_stats(const SO_PORT* port, VX_SI_STATS* stats);

/* ---- raster records ------------------------------------------------------------------------ */

/* The reader keeps its tag and nulls the statistics, colour map and mask pointers (it does not
   free them: they travel separately and their owner frees them). */
ZYLSHARED_API int32_t SO_write_rasterband(const SO_PORT* port, const VX_RASBANDINFO* record);
ZYLSHARED_API int32_t SO_read_rasterband(const SO_PORT* port, VX_RASBANDINFO* record);
ZYLSHARED_API int32_t SO_write_rasterband_list(const SO_PORT* port,
                                               const VX_RASBANDINFO* records, int32_t count);
ZYLSHARED_API int32_t SO_read_rasterband_list(const SO_PORT* port, VX_RASBANDINFO* records,
                                              int32_t capacity, int32_t* count);
ZYLSHARED_API int32_t SO_write_raster(const SO_PORT* port, const VX_RASTERINFO* record);
ZYLSHARED_API int32_t SO_read_raster(const SO_PORT* port, VX_RASTERINFO* record);
/* The whole 160-byte record; the reader keeps its own pointer fields (callback, user data,
   colour map, connection, band list), since none of the sender's addresses means anything here. */
ZYLSHARED_API int32_t SO_write_rasterattr(const SO_PORT* port, const VX_RASTERATTR* record);
ZYLSHARED_API int32_t SO_read_rasterattr(const SO_PORT* port, VX_RASTERATTR* record);
/* 40-byte record, then the band numbers. The reader allocates the constraint and at most
   SO_MAX_RASTER_BANDS band numbers; the caller frees both (VXS_rasconstraint_free). */
#define SO_MAX_RASTER_BANDS 20000
ZYLSHARED_API int32_t SO_write_rasconstraint(const SO_PORT* port,
                                             const VX_RASCONSTRAINT* constraint);
ZYLSHARED_API int32_t SO_read_rasconstraint(const SO_PORT* port, VX_RASCONSTRAINT** constraint);

/* ---- descriptions -------------------------------------------------------------------------- */

/* int16 count, then the 52-byte columns (older generation: 48 bytes, row_id_type read as 3). The
   reader allocates the array (null for a count <= 0); the caller frees it with free(). */
ZYLSHARED_API int32_t SO_write_column_def(const SO_PORT* port, int16_t count,
                                          const VX_COLUMN_DEF* columns);
ZYLSHARED_API int32_t SO_read_column_def(const SO_PORT* port, int16_t* count,
                                         VX_COLUMN_DEF** columns);
ZYLSHARED_API int32_t SO_write_column_def_30(const SO_PORT* port, int16_t count,
                                             const VX_COLUMN_DEF* columns);
ZYLSHARED_API int32_t SO_read_column_def_30(const SO_PORT* port, int16_t* count,
                                            VX_COLUMN_DEF** columns);

/* int16 count, then the 8-byte descriptions; the reader allocates as for column definitions. */
ZYLSHARED_API int32_t SO_write_input_desc(const SO_PORT* port, int16_t count,
                                          const VX_INPUT_DESC* descriptions);
ZYLSHARED_API int32_t SO_read_input_desc(const SO_PORT* port, int16_t* count,
                                         VX_INPUT_DESC** descriptions);

/* int16 count; per definition int16 number of columns, per column its name and int32 ascending
   flag, then the index name and the int32 unique flag. The reader allocates the array and per
   definition one block of name pointers and 33-byte slots and one array of flags (the block
   form, SO_alloc_index_columns); the caller frees them with SO_free_index_defs. A negative
   number of columns is refused (-1). */
ZYLSHARED_API int32_t SO_write_index_def(const SO_PORT* port, int16_t count,
                                         const VX_INDEX_DEF* definitions);
ZYLSHARED_API int32_t SO_read_index_def(const SO_PORT* port, int16_t* count,
                                        VX_INDEX_DEF** definitions);
/* The block form of an index definition's columns, which every reader of definitions (the
   channel, the database layer's description) allocates and SO_free_index_defs frees: one block
   of count name pointers followed by count slots of SO_INDEX_COLUMN_SLOT bytes (zeroed), and
   one array of count ascending flags. Sets num_columns to count (0 and null arrays for count
   0 or less). 0, or VXS_OUT_OF_MEMORY with nothing allocated. */
#define SO_INDEX_COLUMN_SLOT 33
ZYLSHARED_API int32_t SO_alloc_index_columns(VX_INDEX_DEF* definition, int16_t count);
/* Frees count definitions allocated in the block form and the array itself; accepts null. */
ZYLSHARED_API void SO_free_index_defs(int16_t count, VX_INDEX_DEF* definitions);

/* int32 number of tables, each name as a string, then the where clause as int32 length (0 for
   none) and its bytes. A null construct is sent as an empty one. The reader fills the caller's
   record: one block of pointers and 194-byte name slots (at most SO_MAX_CONSTRUCT_TABLES) and
   the where clause (at most SO_MAX_TEXT_LENGTH), each freed with free(); -12 without memory. */
#define SO_MAX_CONSTRUCT_TABLES 4096
ZYLSHARED_API int32_t SO_write_construct(const SO_PORT* port, const VX_SQL_CONSTRUCT* construct);
ZYLSHARED_API int32_t SO_read_construct(const SO_PORT* port, VX_SQL_CONSTRUCT* construct);

/* Query information: columns, construct, query type, by clause, hints, logfile, entity types.
   The reader refuses null (-259); it allocates the column names (259-byte slots) and hints
   (1024-byte slots), at most SO_MAX_QUERY_NAMES of each, as blocks of pointers and slots, the
   construct record (-1 without memory), and the by clause and logfile texts (-12 without
   memory). Everything it allocates is freed with free(). */
#define SO_MAX_QUERY_NAMES 4096
ZYLSHARED_API int32_t SO_write_query_info(const SO_PORT* port, const VX_QUERYINFO* query_info);
ZYLSHARED_API int32_t SO_read_query_info(const SO_PORT* port, VX_QUERYINFO* query_info);
/* Frees what SO_read_query_info allocated (not the record) and nulls its pointers. */
ZYLSHARED_API void SO_free_query_info(VX_QUERYINFO* query_info);

/* ---- geometry: coordinate references, shapes and the records that hold them ----------------- */

/* Coordinate reference: the 128-byte record (older generation: its first 120 bytes, read with
   srid 0), then its description text as a dynamic string of at most QM_DESCRIPTION_MAX
   characters. The reader keeps the receiver's activity word and coordinate system, frees the old
   text and stores the new one in a buffer of QM_DESCRIPTION_MAX + 1 bytes (null for none). */
ZYLSHARED_API int32_t SO_write_coordref(const SO_PORT* port, const COORDREF* coordref);
ZYLSHARED_API int32_t SO_read_coordref(const SO_PORT* port, COORDREF* coordref);
ZYLSHARED_API int32_t SO_write_coordref_30(const SO_PORT* port, const COORDREF* coordref);
ZYLSHARED_API int32_t SO_read_coordref_30(const SO_PORT* port, COORDREF* coordref);

/* Shape: the 96-byte fixed part, then numofpts points (two int32 each), then the Z values and the
   measures when the shape has them. The reader keeps the receiver's activity word, the words at
   84..91 and its coordinate reference. allocate = 1: new malloc'd arrays (Z and measures only
   when the sender had them; the record's old array pointers are replaced, not freed, and
   `allocated` becomes numofpts), at most SO_MAX_SHAPE_POINTS points, freed again on failure.
   allocate = 0: into the receiver's own arrays, whose room `allocated` must hold numofpts
   (else -1); values the receiver has no array for are dropped, an array the sender sent nothing
   for is zero-filled. With numofpts 0 the receiver's pointers are kept in both modes. */
#define SO_MAX_SHAPE_POINTS (1 << 24)
ZYLSHARED_API int32_t SO_writef(const SO_PORT* port, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t SO_readf(const SO_PORT* port, FEATURE_STRUCT* shape, int32_t allocate);

/* Compressed feature: fid, numofpts, entity (12 bytes), int32 length of the shape's
   COMPRESSED_FEATURE, its bytes, then the annotation text when the buffer announces an
   annotation (the writer sends its annotation record's text, "" without one). The reader keeps
   the buffer when its capacity suffices, else grows it (at most SO_MAX_COMPRESSED_FEATURE bytes;
   -999 without memory); the text goes into the receiver's annotation record (dropped without
   one), and a buffer without annotation empties that record's text. */
#define SO_MAX_COMPRESSED_FEATURE (64 * 1024 * 1024)
ZYLSHARED_API int32_t SO_write_compressed_feature(const SO_PORT* port, const FEATURE_STRUCT* shape);
ZYLSHARED_API int32_t SO_read_compressed_feature(const SO_PORT* port, FEATURE_STRUCT* shape);

/* Layer: the 456-byte record (older generation: 448 bytes, read with layer_mask and
   base_layer_id 0), then its coordinate reference in the same generation's form. The reader keeps
   its tag and its coordinate-reference object (making one when the record has none). */
ZYLSHARED_API int32_t SO_write_layer(const SO_PORT* port, const LAYER* record);
ZYLSHARED_API int32_t SO_read_layer(const SO_PORT* port, LAYER* record);
ZYLSHARED_API int32_t SO_write_layer_30(const SO_PORT* port, const LAYER* record);
ZYLSHARED_API int32_t SO_read_layer_30(const SO_PORT* port, LAYER* record);
ZYLSHARED_API int32_t SO_write_layer_list(const SO_PORT* port, const LAYER* records,
                                          int32_t count);
ZYLSHARED_API int32_t SO_read_layer_list(const SO_PORT* port, LAYER* records, int32_t capacity,
                                         int32_t* count);
ZYLSHARED_API int32_t SO_write_layer_list_30(const SO_PORT* port, const LAYER* records,
                                             int32_t count);
ZYLSHARED_API int32_t SO_read_layer_list_30(const SO_PORT* port, LAYER* records,
                                            int32_t capacity, int32_t* count);

/* Spatial reference: the 336-byte record, then its coordinate reference; as for layers. */
ZYLSHARED_API int32_t SO_write_spatialref(const SO_PORT* port, const VX_SPATIALREF* record);
ZYLSHARED_API int32_t SO_read_spatialref(const SO_PORT* port, VX_SPATIALREF* record);
ZYLSHARED_API int32_t SO_write_spatialref_list(const SO_PORT* port, const VX_SPATIALREF* records,
                                               int32_t count);
ZYLSHARED_API int32_t SO_read_spatialref_list(const SO_PORT* port, VX_SPATIALREF* records,
                                              int32_t capacity, int32_t* count);

/* Raster column: the 384-byte record, then its coordinate reference only when the record has
   one. The reader keeps its tag; when a reference follows it reads it into its own object (or a
   new one: -999 when that cannot be made); when none follows it frees its own object. */
ZYLSHARED_API int32_t SO_write_rastercolumn(const SO_PORT* port, const VX_RASCOLINFO* record);
ZYLSHARED_API int32_t SO_read_rastercolumn(const SO_PORT* port, VX_RASCOLINFO* record);
ZYLSHARED_API int32_t SO_write_rastercolumn_list(const SO_PORT* port,
                                                 const VX_RASCOLINFO* records, int32_t count);
ZYLSHARED_API int32_t SO_read_rastercolumn_list(const SO_PORT* port, VX_RASCOLINFO* records,
                                                int32_t capacity, int32_t* count);

/* Filters: int16 count; each 512-byte record, an SM_CBM filter's pattern text right behind its
   record; then each shape filter's shape and its coordinate reference. Older generation:
   504-byte records, no pattern texts, older coordinate references. The reader allocates one
   block of the records followed by a 256-byte text slot per record (the pattern fields point
   into it) and per shape filter a live shape read in allocate mode with a new coordinate
   reference. The caller frees each filter shape with QmShapeFree, then the block with free().
   On failure everything read is freed and *filters is null. */
ZYLSHARED_API int32_t SO_write_filter_array(const SO_PORT* port, int16_t count,
                                            const VX_FILTER* filters);
ZYLSHARED_API int32_t SO_read_filter_array(const SO_PORT* port, int16_t* count,
                                           VX_FILTER** filters);
ZYLSHARED_API int32_t SO_write_filter_array_30(const SO_PORT* port, int16_t count,
                                               const VX_FILTER* filters);
ZYLSHARED_API int32_t SO_read_filter_array_30(const SO_PORT* port, int16_t* count,
                                              VX_FILTER** filters);

ZYL_END_DECLS

#endif /* COMM_SOCK_IO_H */
