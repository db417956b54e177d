/*
 * client/zylxio.h
 *    The export-file handle: the one writer and reader of ZYLX files (".zyx"), which carry one
 *    layer outside the database: its description, coordinate reference, column definitions and
 *    rows. The export-file streams of the client reach a file only through this handle.
 *
 * INTERFACE ROUTINES
 *    VXS_zylxfile_alloc, VXS_zylxfile_close       - a new handle; close the file, free the handle
 *    VXS_zylxfile_set_layerinfo, _get_layerinfo   - the layer record the file describes
 *    VXS_zylxfile_set_column_defs, _get_column_defs - the file's column definitions
 *    VXS_zylxfile_create, VXS_zylxfile_write_preamble - a new file and everything before its rows
 *    VXS_zylxfile_open, VXS_zylxfile_read_preamble - an existing file and everything before its rows
 *    VXS_zylxfile_alloc_row_buffers                - the value buffers of a row
 *    VXS_zylxfile_bind_write_columns, _write_stream_row - rows from a stream's column set
 *    VXS_zylxfile_bind_read_columns, _read_stream_row   - rows into a stream's column set
 *    VXS_zylxfile_path_exists, VXS_zylxfile_resolve_name - file names
 *
 * NOTES
 *    File layout (offsets in bytes; everything after the header is XDR, big-endian, in units of
 *    four bytes):
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   magic "ZYLX"
 *         4      1   major, minor, patch (a negative patch reads as 0), variant code (signed)
 *         8      -   layer record (xdr_LAYER_30 for majors 2 and 3, xdr_LAYER for 4)
 *                    coordinate reference (xdr_COORDREF_30, xdr_COORDREF)
 *                    column definitions: short count; per column name (at most 31 bytes), int
 *                    type 1..8, int size (36 for a date), short decimal digits, int nulls
 *                    rows to the end of the file: count indicator bytes (1 NULL, 2 value) as
 *                    padded opaque data, then the value of each non-NULL column
 *    The writer writes 3.0.2 of variant 10 (Final); the reader takes 3.0.x and 2.1.x.
 *
 *    The file is outside input: the reader bounds every count before it allocates or loops and
 *    refuses a file that breaks a bound with -156 in the preamble and -1 in a row: 0 to 2048
 *    columns (a file of 0 columns holds no rows), names of at most 31 bytes, types 1 to 8,
 *    string sizes of 0 to ZYLX_MAX_STRING_SIZE, blob counts of 0 to what is left of the file
 *    and the handle's maximum blob size, compressed features of at most XDR_MAX_FEATURE_BYTES
 *    whose own length and point count agree with the row, coordinate-system texts of at most
 *    1024 characters reaching PROJ only through the guarded conversion, indicator bytes 1 or 2,
 *    and date fields within what a broken-down time holds (seconds 0-60, minutes 0-59, hours
 *    0-23, day 1-31, month 0-11, years since 1900 that 1900 can be added to, weekday 0-6, day
 *    of year 0-365; any daylight-saving flag).
 *
 *    Each row is encoded whole into memory and written only once it encoded, so a refused row
 *    (-1) leaves the file as it was. Encoded rows wait in the handle's block for writes of
 *    256 KiB: the file holds them all once it is closed. A new file is made by one exclusive create (mode 0666 less
 *    the umask): a name that exists, as a file or a symbolic link, is refused with -1. Close
 *    checks the flush and the close of the file: a write the medium refused answers -1.
 *
 *    The first-row flag and the annotation-field setting of the 3.0.0 retry belong to the
 *    handle, so files and threads never share them. After any failed open the caller still
 *    closes the handle with VXS_zylxfile_close, which accepts a handle that never opened.
 */
#ifndef CLIENT_ZYLXIO_H
#define CLIENT_ZYLXIO_H

#include <rpc/xdr.h>
#include <stdint.h>
#include <stdio.h>

#include "vx_layer.h"
#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define ZYLX_TAG_VALID "ZyX"
#define ZYLX_TAG_FREED "xEr"
#define ZYLX_MAGIC "ZYLX"
#define ZYLX_EXTENSION "zyx"
#define ZYLX_HEADER_SIZE 8
#define ZYLX_MAX_COLUMNS 2048
#define ZYLX_MAX_NAME 31          /* bytes of a column name; the field holds the terminator */
#define ZYLX_MAX_ANNO_TEXT 255    /* bytes of a shape's annotation text */
/* The largest string column a file may declare: the largest a server may announce to a stream
   (the rows of a file go into stream buffers of size + 1 bytes). */
#define ZYLX_MAX_STRING_SIZE (16 * 1024 * 1024)
/* The blob bound of a handle no connection has given its own (the instance default). */
#define ZYLX_DEFAULT_MAX_BLOB_SIZE 1000000
#define ZYLX_DATE_FILE_SIZE 36
#define ZYLX_RELEASE "8.1.1"
#define ZYLX_WRITE_VERSION "3.0.2"
#define ZYLX_VARIANT_FINAL 10

/* Modes of the handle's file. */
#define ZYLX_MODE_NONE 0
#define ZYLX_MODE_ENCODE 1
#define ZYLX_MODE_DECODE 2

typedef struct ExportFileHandle {
    char tag[4];
    char* name;                /* heap copy; null for standard input or output */
    FILE* file;
    int32_t standard;          /* the file is standard input or output: never closed */
    int32_t mode;              /* ZYLX_MODE_... */
    XDR xdr;                   /* decode mode: over the file */
    int32_t xdr_open;
    signed char header[ZYLX_HEADER_SIZE];
    LAYER layer;               /* with its own coordinate reference */
    VX_SHAPE shape;            /* receives the shape of each row read */
    int16_t num_columns;
    VX_COLUMN_DEF* columns;
    void** values;             /* value buffer of each column for the current row */
    int16_t* indicators;       /* 1 NULL, 2 value */
    void** owned;              /* the value buffers the handle allocated (freed at close) */
    int16_t* read_map;         /* per file column: the stream column receiving it, -1 none */
    int16_t* write_map;        /* per file column: the stream column giving it, -1 none */
    int32_t first_row;         /* on until this handle's first row was read */
    int32_t annotation_field;  /* shape values of a 3.0.0 file carry the annotation field */
    int32_t max_blob_size;     /* the largest blob a row may carry */
    int64_t file_size;         /* bytes of an opened regular file, -1 when unknown */
    /* encode mode: whole rows waiting for one large write (out_used of out_capacity bytes) */
    unsigned char* out;
    uint32_t out_used, out_capacity;
    /* decode mode, the rows: bytes of the file from offset in_offset, read from in_start up
       to in_end of in_capacity (the preamble is decoded by the XDR stream before it) */
    unsigned char* in;
    uint32_t in_start, in_end, in_capacity;
    int64_t in_offset;
} ExportFileHandle;

ZYL_BEGIN_DECLS

/* ---- the format (zylxxdr.cpp) ---------------------------------------------------------------- */

/* The name of a variant code ("Final", ...), "Invalid_variant_code" for any other code. */
ZYL81_API const char* VXS_zylx_variant_name(int32_t code);
/* The header bytes: magic, major, minor, patch, variant. */
void zylx_fill_header(signed char* header, int32_t major, int32_t minor, int32_t patch,
                      int32_t variant);
/* 0, or -156 (magic or variant invalid, or a version below 8 that is not read), -282 (a
   version of major 8 or above). */
int32_t zylx_check_header(const signed char* header);
/* Layer record and coordinate reference in the layouts of the header's major version; the
   coordinate reference's text is the caller's (encode) or resized by the filter (decode).
   0, -66 (major other than 2, 3, 4), -1 (an item failed). */
int32_t zylx_code_layer(XDR* xdrs, const signed char* header, LAYER* layer);
/* The column definitions. Encode: count and each definition (a date column with size 36).
   Decode: *defs allocated (-999), every bound of the header notes checked (-156), the size of
   a date column 0 and double digits 38/38 made 9. 0, -1. */
int32_t zylx_encode_columns(XDR* xdrs, int16_t count, const VX_COLUMN_DEF* defs);
int32_t zylx_decode_columns(XDR* xdrs, int16_t* count, VX_COLUMN_DEF** defs);

/* The bytes of one row over the handle's columns, values and indicators, every item checked:
   0, -1 (an item cannot be encoded), -53 (bad type). */
int32_t zylx_row_size(const ExportFileHandle* h, uint32_t* size);
/* Encodes the row zylx_row_size checked into out (exactly *size bytes, the bytes libtirpc's
   filters write for the same items). */
void zylx_fill_row(const ExportFileHandle* h, unsigned char* out, uint32_t size);
/* One row from the file's buffered rows into the handle's buffers (no retry; the shape left
   compressed). with_annotation: the shape values carry the annotation field. 0, -4 (no
   indicator bytes: the end of the rows), -1, -13. */
int32_t zylx_decode_row(ExportFileHandle* h, int32_t with_annotation);
/* The file offset of the next row byte, and a move back to such an offset (0, or -1 when the
   file cannot seek there). The first call of either starts the buffered rows at the file's
   position after the preamble. */
int64_t zylx_row_position(ExportFileHandle* h);
int32_t zylx_row_seek(ExportFileHandle* h, int64_t offset);
/* Drops the buffered rows (at a new open or preamble, and at close). */
void zylx_rows_reset(ExportFileHandle* h);

/* ---- the handle (zylxio.cpp) ----------------------------------------------------------------- */

ZYL81_API int32_t VXS_zylxfile_alloc(ExportFileHandle** handle);
ZYL81_API int32_t VXS_zylxfile_set_layerinfo(ExportFileHandle* handle, VX_LAYERINFO layer);
ZYL81_API int32_t VXS_zylxfile_get_layerinfo(ExportFileHandle* handle, VX_LAYERINFO layer);
ZYL81_API int32_t VXS_zylxfile_set_column_defs(ExportFileHandle* handle, int16_t count,
                                               const VX_COLUMN_DEF* defs);
/* A copy the caller frees with free(). */
ZYL81_API int32_t VXS_zylxfile_get_column_defs(ExportFileHandle* handle, int16_t* count,
                                               VX_COLUMN_DEF** defs);
/* version "major.minor[.patch]" at most the release 8.1 (-25); "-" is standard output; any
   other name is created exclusively (-1 when it exists, -79 when it cannot be made). */
ZYL81_API int32_t VXS_zylxfile_create(ExportFileHandle* handle, const char* name,
                                      const char* version, int32_t variant);
ZYL81_API int32_t VXS_zylxfile_write_preamble(ExportFileHandle* handle);
/* version[3] (major, minor, patch) and *variant out. -65, -66, -280, -13, -79, -156, -282. */
ZYL81_API int32_t VXS_zylxfile_open(ExportFileHandle* handle, const char* name, int32_t* version,
                                    int32_t* variant);
ZYL81_API int32_t VXS_zylxfile_read_preamble(ExportFileHandle* handle);
ZYL81_API int32_t VXS_zylxfile_alloc_row_buffers(ExportFileHandle* handle);
/* The stream's column set: count definitions, value pointers and indicators. */
ZYL81_API int32_t VXS_zylxfile_bind_write_columns(ExportFileHandle* handle, int16_t count,
                                                  const VX_COLUMN_DEF* defs, void** values,
                                                  int16_t* indicators);
ZYL81_API int32_t VXS_zylxfile_write_stream_row(ExportFileHandle* handle, int16_t count,
                                                void** values, int16_t* indicators);
ZYL81_API int32_t VXS_zylxfile_bind_read_columns(ExportFileHandle* handle, int16_t count,
                                                 const VX_COLUMN_DEF* defs);
/* The next row; the stream's value pointers are set to the handle's buffers. -4 at the end. */
ZYL81_API int32_t VXS_zylxfile_read_stream_row(ExportFileHandle* handle, int16_t count,
                                               void** values, int16_t* indicators);
/* Closes the file (flush and close checked: -1 when either failed) and frees the handle; a
   handle that never opened a file is freed all the same. -65 for a handle without its tag. */
ZYL81_API int32_t VXS_zylxfile_close(ExportFileHandle* handle);
ZYL81_API int32_t VXS_zylxfile_path_exists(const char* path);
/* chosen receives the name to open (room for strlen(name) + 5 bytes). 1 when a file exists. */
ZYL81_API int32_t VXS_zylxfile_resolve_name(const char* name, char* chosen);

ZYL_END_DECLS

#endif /* CLIENT_ZYLXIO_H */
