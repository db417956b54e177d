/*
 * common/rowtrans.h
 *    Out-of-band rows: a row too large for an empty stream buffer, and blob values that do not
 *    fit the buffer of their row, sent directly over the channel; and the value storage of a
 *    STREAM_ROW that every stream uses for the values it receives.
 *
 * INTERFACE ROUTINES
 *    VXS_write_out_of_band_row, VXS_read_out_of_band_row - a row with the typed operations
 *    VXS_write_direct_blob, VXS_read_direct_blob         - a blob value in segments
 *    VXS_allocate_row_pointers, VXS_free_row_pointers    - a row's arrays and value storage
 *
 * NOTES
 *    An out-of-band row on the channel: the indicators as a short array (count, then one short
 *    per column); one long per mask; per column with indicator 2 its value (smallint short,
 *    integer long, float, double lfloat, string, date, shape as a compressed feature; blob and
 *    raster columns send nothing, blob values follow as direct blobs); then a flush.
 *
 *    A direct blob: segments of at most 60000 bytes (CH_write_blob_seg), the last one flagged
 *    (a blob of 0 bytes is one empty last segment), then the blob end with the total length and
 *    the flush flag, then a flush.
 *
 *    Value storage, zero-filled, per column type: smallint 2 bytes, integer and float 4, double
 *    8, string the column's size + 1 (1 for a size of 0 or less), blob a VX_BLOB_INFO with a
 *    malloc'd data buffer of the blob size (none when that is 0 or less), date a struct tm,
 *    shape a FEATURE_STRUCT (not live; its arrays, buffer, annotation and CAD data are made as
 *    values arrive), raster a VX_RASTERATTR.
 *
 *    Ownership: VXS_allocate_row_pointers gives the row its indicators, value pointers, storage
 *    pointers and storage; VXS_free_row_pointers frees them all (a shape's arrays, buffer,
 *    annotation, CAD data and reference with it, a blob's data buffer), and nothing else frees
 *    them: the storage blocks and the storage-pointer array carry what they were made for in
 *    front of them, so they are freed whole even after the row's columns changed. The column
 *    definitions and masks stay the caller's. A blob value read without the caller-buffer switch
 * lives in a malloc'd buffer that the read grows.
 */
#ifndef COMMON_ROWTRANS_H
#define COMMON_ROWTRANS_H

#include <stdint.h>

#include "comm/chanl_io.h"
#include "common/stream_row.h"
#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

#define VXS_BLOB_SEGMENT 60000 /* bytes of a direct blob's segments at most */

/* 0; -3004 when a blob column of the row has a value (it follows as a direct blob); -10 on a
   channel failure; -107 for a column type outside 1 to 9 (nothing sent); -66 bad arguments. */
ZYLSHARED_API int32_t VXS_write_out_of_band_row(CHANLSYS* channel, const STREAM_ROW* row);
/* Reads the indicators and masks into the row, then each value with indicator 2 into its value
   pointer; with use_storage 1 each such pointer is first set to the column's storage. A string
   goes into a buffer of the column's size + 1 bytes. 0; -10 (a channel failure, or indicators
   that do not match the row); -107; -66. */
ZYLSHARED_API int32_t VXS_read_out_of_band_row(CHANLSYS* channel, STREAM_ROW* row,
                                               int32_t use_storage);

/* 0 or -10 (-66 without blob or with a negative length). */
ZYLSHARED_API int32_t VXS_write_direct_blob(CHANLSYS* channel, const VX_BLOB_INFO* blob);
/* Receives a direct blob into blob, whose blob_length grows by every segment:
     - in memory (fd -1, discard 0): appended behind the blob_length bytes it already holds;
       without the caller-buffer switch the buffer (malloc'd or null) is grown as segments
       come; with it the caller's buffer must hold the whole value;
     - into the file fd (discard 0): each segment through a buffer of at least 60000 bytes;
       a short write gives -79 after the whole blob was read;
     - discard 1: read and dropped, the length still counting them.
   0, -10, -79, -999; -66 for bad arguments. */
ZYLSHARED_API int32_t VXS_read_direct_blob(CHANLSYS* channel, int32_t caller_buffer,
                                           int32_t discard, int fd, VX_BLOB_INFO* blob);

/* Frees what the row holds, then gives it indicators, value pointers and storage for its
   num_columns columns (each value pointer at its storage). 0; -107 unknown column type; -999
   (what was made so far stays for VXS_free_row_pointers); -66 without row or columns. */
ZYLSHARED_API int32_t VXS_allocate_row_pointers(STREAM_ROW* row, int32_t blob_size);
/* Frees indicators, value pointers and every storage buffer, and nulls the arrays. */
ZYLSHARED_API void VXS_free_row_pointers(STREAM_ROW* row);

ZYL_END_DECLS

#endif /* COMMON_ROWTRANS_H */
