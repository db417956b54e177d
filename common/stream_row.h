/*
 * common/stream_row.h
 *    STREAM_ROW: one row as the stream transfer buffer packs and unpacks it, in parallel arrays
 *    over the stream's columns.
 *
 * NOTES
 *    The column definitions and the arrays belong to whoever made the row; value_storage holds
 *    buffers the row owns, one per column (made by the out-of-band row code). indicators[i]:
 *    1 NULL, 2 value present, 3 (shape columns, fetch) the same shape as the previous row.
 *    Values by column type: 1 int16; 2 int32; 3 float; 4 double; 5 NUL-terminated text;
 *    6 VX_BLOB_INFO; 7 the nine-int32 calendar-time record; 8 the shape record with its
 *    compressed buffer; 9 the raster attribute record (VX_RASTERATTR).
 */
#ifndef COMMON_STREAM_ROW_H
#define COMMON_STREAM_ROW_H

#include <stdint.h>

#include "zyl_records.h"

typedef struct STREAM_ROW {
    int16_t num_columns;          /* n */
    VX_COLUMN_DEF* columns;       /* n definitions; their zyl_type selects the encoding */
    int16_t* indicators;          /* n indicators */
    void** values;                /* n values to send, or where received values are */
    void** value_storage;         /* n buffers owned by the row, or NULL */
    int16_t num_masks;            /* spatial masks per row: 0 unless the stream asked for them */
    int32_t* masks;               /* num_masks masks, one per spatial filter */
    int32_t* eflags;              /* n entity flags: the layer's eflags of each shape column */
} STREAM_ROW;

#endif /* COMMON_STREAM_ROW_H */
