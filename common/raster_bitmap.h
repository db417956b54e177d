/*
 * common/raster_bitmap.h
 *    Raster mask bitmaps: which cells of a tile or band hold data, and their stored form.
 *
 * INTERFACE ROUTINES
 *    VXS_raster_bitmap_create       - a bitmap over new or caller-supplied data
 *    VXS_raster_bitmap_destroy      - free the record (and the data on request)
 *    VXS_raster_bitmap_reset        - every cell set or clear
 *    VXS_raster_bitmap_test         - whether one cell is set
 *    VXS_raster_bitmap_set          - set or clear one cell
 *    VXS_raster_bitmap_set_range    - set or clear an inclusive rectangle of cells
 *    VXS_raster_bitmap_copy         - copy one bitmap into another at an offset, clipped
 *    VXS_raster_bitmap_is_full      - every cell set
 *    VXS_raster_bitmap_is_empty     - no cell set
 *    VXS_raster_bitmap_set_buffer   - bind the bitmap to other data
 *    VXS_raster_bitmap_serialize    - the stored form in a new buffer
 *    VXS_raster_bitmap_deserialize  - a new bitmap from the stored form
 *    VXS_raster_bitmap_get_serialized_length - size of the stored form for a width and height
 *
 * NOTES
 *    Cell (x, y) is bit i = x + y * width, in byte i / 8 under mask 0x80 >> (i % 8): the most
 *    significant bit first. Padding bits past the bit count belong to nobody and are never read
 *    by the tests for full and empty.
 *
 *    Stored form, 20 + byte count bytes, header little-endian:
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   bit count (width * height)
 *         4      4   byte count ((bits + 7) / 8)
 *         8      4   width
 *        12      4   height
 *        16      4   reserved, written as 0, not read
 *        20      n   the data bytes
 *
 *    Ownership: the data of a bitmap made without a caller's buffer comes from malloc and is
 *    freed by VXS_raster_bitmap_destroy with its free-data switch set (free). A caller's buffer
 *    stays the caller's. The bitmap never holds more than INT32_MAX bits.
 */
#ifndef COMMON_RASTER_BITMAP_H
#define COMMON_RASTER_BITMAP_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct VXS_raster_bitmap {
    int32_t num_bits;    /* width * height */
    int32_t num_bytes;   /* (num_bits + 7) / 8 */
    int32_t width;       /* cells across */
    int32_t height;      /* cells down */
    unsigned char* data; /* num_bytes bytes, borrowed or owned (see NOTES) */
} VXS_raster_bitmap;

/* An inclusive rectangle of cells: first and last column, first and last row. */
typedef struct VXS_raster_rect {
    int32_t minx;
    int32_t miny;
    int32_t maxx;
    int32_t maxy;
} VXS_raster_rect;

/*
 * A new bitmap of width x height cells, or null when a size is negative, the bit count does
 * not fit 32 bits, or memory runs out. With buffer (which must hold (w * h + 7) / 8 bytes) the
 * bitmap uses it, filled with 0xFF (value set) or 0 when fill is set; without, it allocates
 * data filled by value. Free with VXS_raster_bitmap_destroy.
 */
ZYLSHARED_API VXS_raster_bitmap* VXS_raster_bitmap_create(int32_t width, int32_t height,
                                                          unsigned char* buffer, int32_t fill,
                                                          int32_t value);
/* Frees the record, and its data with free_data set; a null bitmap is ignored. */
ZYLSHARED_API void VXS_raster_bitmap_destroy(VXS_raster_bitmap* bitmap, int32_t free_data);
/* Every byte 0xFF (value set) or 0; 0, or -65 without bitmap. */
ZYLSHARED_API int32_t VXS_raster_bitmap_reset(VXS_raster_bitmap* bitmap, int32_t value);
/* 1 when cell (x, y) is set; 0 when clear, outside the bitmap, or without bitmap. */
ZYLSHARED_API int32_t VXS_raster_bitmap_test(const VXS_raster_bitmap* bitmap, int32_t x,
                                             int32_t y);
/* Sets (value not 0) or clears cell (x, y); -1 when x + y * width is not within the bit count,
 * -65 without bitmap. */
ZYLSHARED_API int32_t VXS_raster_bitmap_set(VXS_raster_bitmap* bitmap, int32_t x, int32_t y,
                                            int32_t value);
/* Sets or clears every cell of rect, clipped to the bitmap; 0, or -65 for a null argument. */
ZYLSHARED_API int32_t VXS_raster_bitmap_set_range(VXS_raster_bitmap* bitmap,
                                                  const VXS_raster_rect* rect, int32_t value);
/* Copies each cell (x, y) of source to (x + x_offset, y + y_offset) of target, skipping what
 * falls outside target; 0, or -65 for a null argument. */
ZYLSHARED_API int32_t VXS_raster_bitmap_copy(VXS_raster_bitmap* target,
                                             const VXS_raster_bitmap* source, int32_t x_offset,
                                             int32_t y_offset);
/* 1 when every cell is set (is_full) or none is (is_empty), else 0 (also without bitmap). */
ZYLSHARED_API int32_t VXS_raster_bitmap_is_full(const VXS_raster_bitmap* bitmap);
ZYLSHARED_API int32_t VXS_raster_bitmap_is_empty(const VXS_raster_bitmap* bitmap);
/* Binds the bitmap to buffer (borrowed) when it holds at least the byte count; otherwise
 * "VXS_raster_bitmap_set_buffer() failed.\n" on standard error and -1. The old data is not
 * freed. */
ZYLSHARED_API int32_t VXS_raster_bitmap_set_buffer(VXS_raster_bitmap* bitmap,
                                                   unsigned char* buffer, int32_t buffer_size);
/* The stored form in a new buffer (caller frees with free) and its length; -65 for a null
 * argument, -999 without memory. */
ZYLSHARED_API int32_t VXS_raster_bitmap_serialize(const VXS_raster_bitmap* bitmap,
                                                  unsigned char** bytes, int32_t* length);
/* A new bitmap from the stored form, or null when the stored width or height differs from the
 * given ones, the header's counts disagree with them, the length is not byte count + 20, or
 * memory runs out. */
ZYLSHARED_API VXS_raster_bitmap* VXS_raster_bitmap_deserialize(const unsigned char* bytes,
                                                               int32_t length, int32_t width,
                                                               int32_t height);
/* (width * height + 7) / 8 + 20; 0 when either is 0 or below or the bit count does not fit
 * 32 bits. */
ZYLSHARED_API int32_t VXS_raster_bitmap_get_serialized_length(int32_t width, int32_t height);

ZYL_END_DECLS

#endif /* COMMON_RASTER_BITMAP_H */
