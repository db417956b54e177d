/*
 * common/strm_buf.h
 *    The stream transfer buffer: many rows of one column list packed into one block, sent over a
 *    channel in one go and unpacked row by row on the other side, natively or in XDR.
 *
 * INTERFACE ROUTINES
 *    SB_init, SB_free, SB_reset, SB_set_type   - life, reuse and direction of a buffer
 *    SB_is_empty, SB_is_last, SB_is_out_of_band,
 *    SB_get_object_count, SB_get_bytes_used, SB_get_partial_blob_column_id - its state
 *    SB_set_last_buffer, SB_set_error           - marks of a write buffer
 *    SB_row_size                                - the bound that decides whether a row fits
 *    SB_put_row, SB_put_blob, SB_put_coordref   - writing rows, blob pieces, reference entries
 *    SB_get_row, SB_get_blob, SB_get_coordref   - reading them back
 *    SB_rewind                                  - reading a received block again from its start
 *    SB_send_buffer, SB_receive_buffer          - the buffer on a channel
 *
 * NOTES
 *    Block, row after row (native: little-endian, packed, no alignment; XDR: 4-byte units,
 *    big-endian):
 *      indicators    one per column: native int16, XDR short (4 bytes)
 *      masks         one int32 per spatial mask of the row
 *      values        per column with indicator 2, in column order, blobs excepted:
 *                      smallint int16 (XDR short); integer and raster int32; float; double;
 *                      string  int32 length (characters + 1, 0 for none), then native the text
 *                              and its NUL, XDR an XDR string of the text;
 *                      date    native 36 bytes (nine int32), XDR nine ints;
 *                      shape   uint32 fid, int32 numofpts, int16 entity (XDR u_long, long,
 *                              short); the annotation text like a string when the shape has an
 *                              annotation record; int32 byte count of the compressed buffer and
 *                              its bytes (XDR opaque)
 *      blobs         per blob column with indicator 2: int32 length, the bytes (XDR padded
 *                    to 4); the last one may be cut at the end of the buffer
 *    A coordinate-reference entry may precede a row: int32 flags (the layer's eflags; bit
 *    0x10000000: a reference follows), the reference (native the 128-byte 32-bit image, XDR
 *    xdr_COORDREF), then its description like a string.
 *
 *    On the channel: long status; when 0: long bytes used, long row count, short partial blob
 *    column, long last-buffer flag, long out-of-band flag, and, unless out of band, the used
 *    bytes of the block.
 *
 *    Reading native values: numbers, dates and raster words are copied into the row's value
 *    storage (the block is packed, so nothing is read through a cast pointer); strings stay in
 *    place in the block, their value pointers valid until the buffer is reset or received anew;
 *    shapes and blobs are copied. XDR values are decoded into the value storage. Every read is
 *    bounded by the bytes received: a malformed buffer gives -10 and is not read past its end.
 *
 *    Ownership: the buffer owns its block (a transfer block, comm/buffer_alloc.h) and frees it
 *    in SB_free. The row's arrays and value storage belong to the caller (common/rowtrans.h).
 */
#ifndef COMMON_STRM_BUF_H
#define COMMON_STRM_BUF_H

#include <stdint.h>

#include "comm/chanl_io.h"
#include "common/stream_row.h"
#include "geom/qmgeom.h"
#include "zyl_records.h" /* VX_BLOB_INFO */
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

typedef struct STREAM_BUFFER STREAM_BUFFER;

#define SB_READ             1          /* direction: rows are read from the buffer */
#define SB_WRITE            2          /* direction: rows are put into the buffer */
#define SB_ENCODING_XDR     1          /* encoding: XDR; anything else is native */
#define SB_LAST_PIECE       3          /* piece kind of the last piece of a blob value */
#define SB_COORDREF_FOLLOWS 0x10000000 /* flag of a reference entry: a reference follows */

/* A new buffer (block not yet allocated) into *buffer; the caller frees it with SB_free.
   -66 for a negative threshold or capacity, a capacity below the fill threshold, a direction
   other than SB_READ and SB_WRITE, or a missing out pointer; -999 without memory. */
ZYLSHARED_API int32_t SB_init(int16_t direction, int32_t fill_threshold, int32_t capacity,
                              int32_t row_threshold, int32_t encoding, STREAM_BUFFER** buffer);
/* Releases the block, the XDR stream, the blob table and the record; null is ignored. */
ZYLSHARED_API void SB_free(STREAM_BUFFER* buffer);
/* Empties the buffer for reuse (status, counts and flags 0, no partial blob column). */
ZYLSHARED_API int32_t SB_reset(STREAM_BUFFER* buffer);
/* Turns an empty buffer to the other direction (resetting it); the same direction does
   nothing. -66, -1 when the buffer holds bytes, -999. */
ZYLSHARED_API int32_t SB_set_type(STREAM_BUFFER* buffer, int16_t direction);

ZYLSHARED_API int32_t SB_is_empty(const STREAM_BUFFER* buffer);
ZYLSHARED_API int32_t SB_is_last(const STREAM_BUFFER* buffer);
ZYLSHARED_API int32_t SB_is_out_of_band(const STREAM_BUFFER* buffer);
ZYLSHARED_API int32_t SB_get_object_count(const STREAM_BUFFER* buffer);
ZYLSHARED_API int32_t SB_get_bytes_used(const STREAM_BUFFER* buffer);
ZYLSHARED_API int16_t SB_get_partial_blob_column_id(const STREAM_BUFFER* buffer);
/* -66 without buffer, -3006 unless a write buffer. */
ZYLSHARED_API int32_t SB_set_last_buffer(STREAM_BUFFER* buffer);
ZYLSHARED_API int32_t SB_set_error(STREAM_BUFFER* buffer, int32_t code);
/* 1 when code is the failure of one fetched row alone, 0 otherwise: its shape could not be read
   (-27, or a code of the geometry library, -2001 to -2999, such as a coordinate outside the
   layer's reference). The server then sends the rows before it, the code as a buffer's status
   of its own, and goes on with the rows after it; the client's next fetch asks for them. */
ZYLSHARED_API int32_t SB_is_row_failure(int32_t code);

/* Bytes a row may take (encoding 1 XDR, else native): indicators 2 (XDR 4) each, 4 per mask,
   per column with indicator 2: smallint 2 (4), integer, float and raster 4, double 8, string
   4 + (length + 5 with a value) (+ 4), blob 0, date 36 (40), shape the compressed byte count +
   14 (+ 20) and, with an annotation record, its text length + 5 (+ 11). -1 with a message for a
   column type outside 1 to 9; -66 for a malformed row. */
ZYLSHARED_API int32_t SB_row_size(const STREAM_ROW* row, int32_t encoding);

/* Appends a row: 0; -3004 when the row has a blob column (its values follow through
   SB_put_blob); -3001 the buffer is full (nothing added); -3003 the row does not fit an empty
   buffer (the out-of-band flag is set); with the threshold switch, -3001 also once the buffer
   holds more than the fill threshold or the row threshold's rows; -3006 not a write buffer;
   -66 bad arguments (an indicator other than 1, 2 or, for shapes, 3; a value missing; more than
   256 columns in XDR); -1 an unknown column type; -10 an encoding failure; -999. */
ZYLSHARED_API int32_t SB_put_row(const STREAM_ROW* row, int32_t threshold_switch,
                                 STREAM_BUFFER* buffer);
/* Appends a piece of the current row's blob value of column `column` (kind SB_LAST_PIECE ends
   the value). 0; -3001 when the piece does not fit (an open value is closed with the pieces
   already in, and stays the partial blob column); -3006; -66 (negative length, missing data, a
   piece of another column while one is open); -10; -999. */
ZYLSHARED_API int32_t SB_put_blob(int32_t length, const void* data, int16_t column,
                                  int32_t piece_kind, STREAM_BUFFER* buffer);
/* Appends a coordinate-reference entry for the row that follows: flags, and with
   SB_COORDREF_FOLLOWS the reference and its description. 0, -3001, -3003, -3006, -66, -10. */
ZYLSHARED_API int32_t SB_put_coordref(const STREAM_ROW* row, int32_t flags,
                                      const COORDREF* coordref, int32_t threshold_switch,
                                      STREAM_BUFFER* buffer);

/* Reads the next row into row (see NOTES for where the values go). 0; -4 no row left and this
   was the last buffer; -3002 no row left, more buffers follow; -3003 the row travels out of
   band; -3006 not a read buffer; -66 bad arguments or a row whose value storage is missing;
   -1 an unknown column type; -10 a malformed buffer; -999. */
ZYLSHARED_API int32_t SB_get_row(STREAM_BUFFER* buffer, STREAM_ROW* row);
/* Puts the read position of a received buffer back at its first row, so that its rows can be
   read again (a reader that looks at every row before it handles them). 0; -3006 not a read
   buffer; -66 NULL; -10 the XDR stream could not be positioned. */
ZYLSHARED_API int32_t SB_rewind(STREAM_BUFFER* buffer);
/* Copies the current row's blob value of column into blob: its length, and its bytes into
   blob_buffer (allocated with the length when null; the row's own value storage is grown when
   too small; a caller's own buffer must hold the value). 0; -3005 the value is not or not
   wholly in this buffer (length 0, or the part that came); -1004 NULL; -114 not a blob column;
   -3006; -66; -10; -999. */
ZYLSHARED_API int32_t SB_get_blob(STREAM_BUFFER* buffer, const STREAM_ROW* row, int16_t column,
                                  VX_BLOB_INFO* blob);
/* Reads a coordinate-reference entry: flags into *flags and, with SB_COORDREF_FOLLOWS, the
   reference into coordref (its activity word and coordinate system stay) with its description
   in a buffer of at least 1024 bytes (-13). -4, -3002, -3003, -3006, -66, -10 as for rows. */
ZYLSHARED_API int32_t SB_get_coordref(int32_t* flags, COORDREF* coordref, STREAM_BUFFER* buffer);

/* Sends the buffer (status alone when it is not 0), then flushes, unless it is out of band:
   the out-of-band row that follows ends with its own flush. -66; -10 on any channel failure. */
ZYLSHARED_API int32_t SB_send_buffer(CHANLSYS* channel, STREAM_BUFFER* buffer);
/* Resets the buffer and receives one: the received status when it is not 0 (no rows); -10 on
   a channel failure, or for counts that do not fit the buffer (bytes used beyond its capacity,
   negative counts, a partial blob column below -1), which are then not read on; -66;
   -3006 unless a read buffer; -999. */
ZYLSHARED_API int32_t SB_receive_buffer(CHANLSYS* channel, STREAM_BUFFER* buffer);

ZYL_END_DECLS

#endif /* COMMON_STRM_BUF_H */
