/*
 * client/clraster.h
 *    The client's raster tiles: the tile loader that sends the pixels of a written row's raster
 *    value behind the row, and the stream's internal tile queries of a fetched raster.
 *
 * INTERFACE ROUTINES
 *    raster_tile_loader          - the raster exchange of a row just sent (60, 62, 63)
 *    raster_loader_next_tiles    - the next row of tiles cut from the callback's scan lines
 *    raster_loader_get_scanlines - one block of scan lines (and mask) from the callback
 *    raster_loader_get_tiles     - one batch of ready-made tiles from the callback
 *    raster_copy_bits            - pixels of any supported depth from one bit position to another
 *    raster_copy_mask_bits       - mask bits (one per pixel) likewise
 *    stream_query_raster_tile    - start a tile query of the fetched row's raster (149)
 *    stream_fetch_raster_tile    - the next tile in iteration order (147 as needed)
 *    stream_get_next_raster_tile - the next tile in arrival order (147 as needed)
 *    stream_get_raster           - the fetched row's raster value as a program record
 *    stream_get_last_raster_id   - the raster id of the last row an insert stream loaded
 *    stream_raster_query_free    - the tile query's state, when the query data goes
 *
 * NOTES
 *    None of these is exported: the row sender and the raster calls of the library use them.
 *
 *    Bits of pixels below 8 bits deep, and of masks, are packed most significant bit first:
 *    pixel p of a tile or scan line starts at bit p * depth of its area. A tile's data is its
 *    pixel section, (tile width * tile height * depth + 7) / 8 bytes, followed by its mask
 *    section, (tile width * tile height + 7) / 8 bytes, when a mask is sent (1 = cell holds
 *    data). Tiles are cut in the band's block size.
 *
 *    The exchange after a row with a raster value, as the loader runs it (long = 32 bits):
 *      client: long raster column id, the raster record, the data block when its length > 0
 *      server: long code; unless it is not 0 or nothing is to be loaded: long band count and
 *              the band list
 *      client: raster buffers, the last one marked last; before every buffer but the first
 *              one long acknowledgement is read: 0 go on; -51 the server failed storing
 *              tiles, the row's final code follows; any other value is the row's final code
 *              (the server stopped); a failure of the client's own is sent as the status of a
 *              final buffer, after the acknowledgement of the buffer before it was read
 *      server: the row's final code, read by the row sender (dropped when the loader failed)
 *
 *    Ownership: the loader borrows the row's raster value and the program's callback data for
 *    the length of one call and frees everything it made on every way out. A tile query keeps
 *    its state in the stream until the stream's query data goes; a tile handed to the program
 *    with a null data area points into the stream's raster buffer (a tile that needed no
 *    decoding) or its tile scratch block, valid until the next tile call of the stream.
 */
#ifndef CLIENT_CLRASTER_H
#define CLIENT_CLRASTER_H

#include <stdint.h>

#include "client/clstream.h"
#include "common/raster_bitmap.h"
#include "common/raster_buf.h"
#include "zyl_records.h"

/* The state of one load: what the callback delivered, the strip of one row of tiles, and the
   placement of the image in the raster's tile grid. */
typedef struct RASTER_LOADER {
    VX_RASTERATTR* attr;          /* the row's raster value; borrowed */
    const VX_RASBANDINFO* bands;  /* the server's band list; borrowed */
    int32_t band_count;
    int32_t band_index;           /* band of the tile row being cut */
    unsigned char* data;          /* the callback's current block; the program's */
    int32_t data_length;
    unsigned char* mask;          /* its mask bits, or null */
    int32_t mask_length;
    int32_t source_line;          /* scan lines of the block already used */
    int32_t source_lines;         /* scan lines in the block; 0: none pending */
    int32_t exhausted;            /* the callback said no more data */
    int32_t mask_expected;        /* -1 not known yet, 0 no mask, 1 every block has one */
    unsigned char* strip;         /* tiles_across tiles of bytes_per_tile bytes */
    int32_t strip_size;
    RASTER_TILE* tiles;           /* tiles_across records */
    int32_t depth;                /* bits per pixel */
    int32_t line_bytes;           /* bytes of one scan line */
    int32_t scanline;             /* image line of the band to be cut next */
    int32_t tile_row;             /* tile row of the band to be cut next */
    int32_t image_width, image_height;
    int32_t tile_width, tile_height;
    int32_t tiles_across, tiles_down;
    int32_t partial_width;        /* pixels of the last tile column covered, 0 all */
    int32_t partial_height;       /* lines of the last tile row covered, 0 all */
    int32_t offset_x, offset_y;   /* pixel offsets of the image inside its first tile */
    int32_t tile_offset_col;      /* tile offsets of the image inside the raster */
    int32_t tile_offset_row;
    int32_t bytes_per_tile, data_bytes_per_tile, mask_bytes_per_tile;
    int32_t tiles_delivered;      /* tile mode: tiles the callback delivered so far */
    VXS_raster_bitmap* bitmap;    /* tile_width x tile_height bits over one tile's mask */
} RASTER_LOADER;

/* Runs the raster exchange of the row just sent in immediate mode (the first raster column
   whose value is present). 0 (the row's final code is still to be read), the server's code
   for the record, -1 callback or format failures, -66 a band that does not match the record,
   -233 no band, -294 a tile larger than the raster buffer, -295 fewer or more tiles than the
   raster has, -303 a mosaic that cannot be placed, the server's code in place of an
   acknowledgement, -13, -10. *final_code_read (may be null) is set to 1 when the long that
   came in place of an acknowledgement was the row's final code (the code returned): the row
   sender then reads nothing more; after any other failure but -10 one long is still due. */
int32_t raster_tile_loader(VX_STREAM stream, int32_t* final_code_read = nullptr);

/* Cuts the next row of tiles into the strip and fills *count tile records (0: no more data,
   or every band done). 0, or -1 from the callback and the copies. */
int32_t raster_loader_next_tiles(RASTER_LOADER* loader, int32_t* count);

/* Asks the callback for the next block of scan lines. 0 (loader->exhausted set when it
   delivered none), or -1 with its message (debug output). */
int32_t raster_loader_get_scanlines(RASTER_LOADER* loader);

/* Asks the callback for ready-made tiles into the tile records. 0 with *count tiles (0: no
   more), -1 for a callback failure, more tiles than tiles across or a level other than 0. */
int32_t raster_loader_get_tiles(RASTER_LOADER* loader, int32_t* count);

/* Copies count pixels of depth bits from pixel source_pixel of source to pixel target_pixel of
   target. 0, or -1 for a depth that is neither 1 to 7 nor a multiple of 8 ("Unsupported pixel
   depth: %d.\n" on standard error). */
int32_t raster_copy_bits(unsigned char* target, int64_t target_pixel, const unsigned char* source,
                         int64_t source_pixel, int32_t count, int32_t depth);

/* Copies count mask bits from bit source_bit of source to bit target_bit of target. */
void raster_copy_mask_bits(unsigned char* target, int64_t target_bit, const unsigned char* source,
                           int64_t source_bit, int32_t count);

/* Starts a tile query of the fetched row's raster. constraint null: every band at level 0, the
   whole tile range, band-interleaved. 0, -113 not fetching, -1004 NULL raster, -229 no raster
   column or no raster id, -58 a tile window outside the raster's tiles, the server's code,
   -13, -10. The constraint stays the caller's. */
int32_t stream_query_raster_tile(VX_STREAM stream, const VX_RASCONSTRAINT* constraint);

/* The next tile position of the query (interleave 0: band, then column, then row; 2: column,
   then row, then band); a position the server sent no tile for gets a tile of length 0.
   tile->pixels: the program's area of tile->data_length bytes, or null to borrow the stream's
   bytes (the raster buffer's or the scratch block's). 0, -4 after the last position, -113 no
   tile query, -107 a layer query, -65, -294 the tile does not fit the area, a buffer's status,
   -13, -10. */
int32_t stream_fetch_raster_tile(VX_STREAM stream, RASTER_TILE* tile);

/* As stream_fetch_raster_tile, but the tiles as they arrive; -4 when the last buffer is used
   up. */
int32_t stream_get_next_raster_tile(VX_STREAM stream, RASTER_TILE* tile);

/* The checks of VX_stream_get_<type> for type 9, then the program's record reset and given
   the row's raster id, the stream's raster column id and the connection. */
int32_t stream_get_raster(VX_STREAM stream, int16_t column, VX_RASTERATTR* rasterattr);

/* -65 null out pointer, -113 not in STREAM_INITIALIZE or STREAM_EXECUTE or no raster loaded
   yet, -128 not an insert, -296 no raster column. */
int32_t stream_get_last_raster_id(VX_STREAM stream, int32_t* raster_id);

/* Frees the stream's tile query state; the stream's query data goes. */
void stream_raster_query_free(VX_STREAM stream);

#endif /* CLIENT_CLRASTER_H */
