/*
 * common/raster_buf.h
 *    The raster transfer buffer: a block of many raster tiles, encoded on the way in and
 *    decoded on the way out, sent and received over a channel.
 *
 * INTERFACE ROUTINES
 *    RB_init             - a new empty buffer of a block size
 *    RB_free             - free a buffer with its block, scratch area and zlib streams
 *    RB_reset            - empty the buffer for the next round
 *    RB_is_empty, RB_is_last, RB_get_buffer_size, RB_get_num_tiles, RB_get_error
 *                        - no tiles; last flag; block size; tile count; status
 *    RB_set_last, RB_set_error - mark the last buffer; store the status sent in place of tiles
 *    RB_put_tile         - append a tile (optionally reordered and deflated)
 *    RB_get_tile         - take the next tile (optionally inflated and reordered)
 *    RB_lend_tile        - take the next tile where it lies, when it needs no decoding
 *    RB_send_buffer      - status, last flag, tile count and the tiles to a channel, then flush
 *    RB_receive_buffer   - the same from a channel into the block
 *
 * NOTES
 *    A tile in the block (host order) and on the channel (each word with CH_write_long, the
 *    data with CH_write_block):
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   data length (of the stored, possibly encoded, data)
 *         4      4   rasterband_id
 *         8      4   pixel type (compression in bits 10-15, depth in bits 19-31)
 *        12      4   number of pixels
 *        16      4   rrd_factor (pyramid level)
 *        20      4   row_nbr
 *        24      4   col_nbr
 *        28      n   data
 *    A buffer on the channel: long status, long last flag, long tile count, the tiles, flush.
 *    On a raw channel that logs no writes the tiles leave as one block of the words and data
 *    above (CH_writes_native_images): the same bytes, one send or hand-over for the buffer.
 *
 *    Encoding (put with the encode switch): pixels deeper than 8 bits (a multiple of 8) have
 *    their bytes reversed (big-endian on the channel), bytes beyond number of pixels * size
 *    are copied unchanged; compression kind 1 then deflates the tile. Decoding undoes it.
 *
 *    Calling order: the sender resets, puts tiles until -3001, sends, resets and puts that
 *    tile again; it sets the last flag (or the status) on the final buffer. The receiver resets,
 *    receives, and gets tiles until -3002.
 *
 *    Ownership: the buffer owns its block and scratch area (VXS_buffer_alloc, block size bytes
 *    each, made on first use) and its zlib streams (made on the first compressed put or get).
 *    A tile's pixel data is the caller's and is never kept. One thread at a time.
 */
#ifndef COMMON_RASTER_BUF_H
#define COMMON_RASTER_BUF_H

#include <stdint.h>

#include "comm/chanl_io.h"
#include "common/zip.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS

/* One raster tile as the caller holds it. */
typedef struct VX_RASTILEINFO {
    char tag[4];            /* not used by the buffer */
    int32_t rasterband_id;  /* band of the tile; above 0 */
    int32_t pixel_type;     /* pixel type word of the tile (compression in bits 10-15) */
    int32_t rrd_factor;     /* pyramid level */
    int32_t row_nbr;        /* tile row */
    int32_t col_nbr;        /* tile column */
    unsigned char* pixels;  /* data area; the caller's */
    int32_t data_length;    /* bytes of data (pixel section and any mask) */
    int32_t num_pixels;     /* pixels of the tile (tile width x tile height) */
} VX_RASTILEINFO;

/* The name under which the server and client modules pass a tile. */
typedef VX_RASTILEINFO RASTER_TILE;

typedef struct RASTER_BUFFER {
    int32_t status;           /* 0, or the result code sent in place of tiles */
    int32_t last;             /* 1 on the last buffer */
    int32_t num_tiles;        /* tiles put (sending) or still to get (receiving) */
    int32_t block_size;       /* bytes of the block; above 0 */
    unsigned char* block;     /* block_size bytes, or null until first used; owned */
    int32_t read_pos;         /* offset of the next tile to get */
    int32_t end_pos;          /* bytes of tiles held in the block */
    VXS_ZIP_STREAM* deflater; /* made on the first compressed put; owned */
    VXS_ZIP_STREAM* inflater; /* made on the first compressed get; owned */
    int32_t scratch_size;     /* bytes of scratch: the block size once made */
    unsigned char* scratch;   /* reordered or inflated data between steps; owned */
} RASTER_BUFFER;

/* A new zeroed buffer of block_size bytes in *buffer (free with RB_free); -65 without buffer,
 * -66 for a block size of 0 or below, -999 without memory. */
ZYLSHARED_API int32_t RB_init(RASTER_BUFFER** buffer, int32_t block_size);
/* Frees *buffer with everything it owns and sets *buffer to null; null is ignored. */
ZYLSHARED_API void RB_free(RASTER_BUFFER** buffer);
/* Status, last flag and tile count 0, no tiles held; 0, or -65 without buffer. */
ZYLSHARED_API int32_t RB_reset(RASTER_BUFFER* buffer);

/* The accessors and setters return -65 for a null buffer. */
/* 1 when the buffer holds no tiles, else 0. */
ZYLSHARED_API int32_t RB_is_empty(const RASTER_BUFFER* buffer);
/* The last flag. */
ZYLSHARED_API int32_t RB_is_last(const RASTER_BUFFER* buffer);
/* The block size. */
ZYLSHARED_API int32_t RB_get_buffer_size(const RASTER_BUFFER* buffer);
/* The tile count. */
ZYLSHARED_API int32_t RB_get_num_tiles(const RASTER_BUFFER* buffer);
/* The status. */
ZYLSHARED_API int32_t RB_get_error(const RASTER_BUFFER* buffer);
/* Sets the last flag; 0. */
ZYLSHARED_API int32_t RB_set_last(RASTER_BUFFER* buffer);
/* Sets the status to code; 0. */
ZYLSHARED_API int32_t RB_set_error(RASTER_BUFFER* buffer, int32_t code);

/*
 * Appends tile; with encode the data is reordered and deflated as its pixel type says.
 * 0 (also for a tile of length 0, which adds nothing); -3001 when the tile with its 28 header
 * bytes does not fit the free room (deflating reserves 1.01 * length + 12.5 bytes); -246 for
 * a band id of 0 or below; -66 for a negative length or pixel count; -65 for a null argument;
 * -316 for a compression kind other than 0 and 1; -295 when the pixels do not fit the data
 * length or deflating fails; -999 without memory. On failure the buffer is as before.
 */
ZYLSHARED_API int32_t RB_put_tile(RASTER_BUFFER* buffer, const VX_RASTILEINFO* tile,
                                  int32_t encode);

/*
 * Takes the next tile into tile: its header fields, and its data into tile->pixels, which
 * holds data_size bytes; with decode the data is inflated and reordered. tile->data_length
 * becomes the data's length (0 after a failure). 0; -3002 when no tile is left; -65 for a
 * null argument; -66 for a negative data_size; -294 when the data does not fit data_size;
 * -316 for a compression kind other than 0 and 1 (decode only); -295 when inflating fails or
 * the pixels do not fit the decoded length; -999 without memory. On failure the tile stays in
 * the buffer.
 */
ZYLSHARED_API int32_t RB_get_tile(RASTER_BUFFER* buffer, VX_RASTILEINFO* tile, int32_t decode,
                                  int32_t data_size);

/*
 * Takes the next tile as it lies in the block, when its stored data is its decoded data (not
 * deflated, pixels of at most 8 bits): its header fields, tile->pixels pointing at its data in
 * the block (valid until the buffer is reset or receives again) and tile->data_length. 0; 1
 * when the tile must be decoded (it stays in the buffer for RB_get_tile); -3002 when no tile
 * is left; -65 for a null argument; -295 for a length beyond the block's tiles.
 */
ZYLSHARED_API int32_t RB_lend_tile(RASTER_BUFFER* buffer, VX_RASTILEINFO* tile);

/* Sends status, last flag, tile count and every tile (seven longs and its data), then flushes.
 * 0; -65 for a null argument; -10 when the channel fails. */
ZYLSHARED_API int32_t RB_send_buffer(RASTER_BUFFER* buffer, CHANLSYS* channel);

/*
 * Receives a buffer sent by RB_send_buffer into the block (after RB_reset). 0; -65 for a null
 * argument; -999 without memory; -10 when the channel fails or the peer sends a negative
 * count or length, or tiles that do not fit the block. After a failure the buffer holds no
 * tiles and the channel is out of step.
 */
ZYLSHARED_API int32_t RB_receive_buffer(RASTER_BUFFER* buffer, CHANLSYS* channel);

ZYL_END_DECLS

#endif /* COMMON_RASTER_BUF_H */
