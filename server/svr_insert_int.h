/*
 * server/svr_insert_int.h
 *    What the write workers of svr_insert share: registration flags and privileges, error
 *    copies, rollback, the write counter, the area autolocks, the start of a write
 *    transaction and the rows of execute commands and of received buffers.
 *
 * INTERFACE ROUTINES
 *    svr_write_no_memory, svr_write_copy_stream_error, svr_write_copy_connection_error,
 *    svr_write_rollback, svr_write_hold_for_raster, svr_write_end_raster_hold,
 *    svr_write_in_raster_hold,
 *    svr_write_before_row, svr_write_row_locked, svr_write_row_lock_conflict,
 *    svr_write_row_lock_inserted_row, svr_write_row_lock_updated_rows, svr_write_count, svr_write_app_reserved, svr_write_check_table,
 *    svr_write_columns_after, svr_write_autolocked_layer, svr_write_keeping_autolock,
 *    svr_write_delete_autolock, svr_write_lock_area, svr_write_start, svr_read_execute_row,
 *    svr_prepare_buffered_row, svr_plugin_rows, svr_texts_to_storage - svr_insert.cpp
 *    S_raster_tile_geometry, S_raster_tile_of_offset, S_raster_copy_pixel,
 *    S_raster_merge_tile, S_resample_nearest, S_resample_bilinear, S_resample_bicubic,
 *    S_raster_pixel_reader, S_raster_pixel_writer, S_raster_fetch_source_tiles,
 *    S_raster_build_pyramid_levels, S_raster_stream_tile_store - tile geometry, merge,
 *                                    resampling and the pyramid levels through a tile store
 *                                    (svr_insert_pyramid.cpp)
 *    S_raster_check_received_tile, S_raster_receive_tiles - the tile exchange of a load and
 *                                    its checks of each tile (svr_insert_raster.cpp)
 */
#ifndef SERVER_SVR_INSERT_INT_H
#define SERVER_SVR_INSERT_INT_H

#include <stdint.h>

#include <functional>

#include "common/pixel_io.h"
#include "common/raster_bitmap.h"
#include "common/raster_buf.h"
#include "common/zip.h"
#include "server/svr_buf.h"
#include "zyl_records.h"

constexpr int32_t kSystemRowIds = 0x2;
constexpr int32_t kLayer = 0x4;
constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kRowLocks = 0x20;
constexpr int32_t kView = 0x80;
constexpr int32_t kApplicationEdits = 0x400;
constexpr int32_t kSelectPrivilege = 2;
constexpr int32_t kUpdate = 4;
constexpr int32_t kInsert = 8;
constexpr int32_t kDelete = 0x10;
constexpr int32_t kLockInserted = 0x2; /* row-locking flags of a stream */
constexpr int32_t kLockUpdated = 0x4;
constexpr int32_t kUnlockUpdated = 0x10;

/* The database layer's -999 as the client's -12; other codes as they are. */
int32_t svr_write_no_memory(int32_t rc);
/* The database stream's (or the connection's) extended error into the stream's record. */
void svr_write_copy_stream_error(SVR_STREAM* stream);
void svr_write_copy_connection_error(SVR_STREAM* stream);
/* Rolls the write transaction back (inside a user transaction: nothing). */
void svr_write_rollback(SVR_STREAM* stream);
/* A row write whose raster value is read and stored first is one transaction outside a user
   transaction: the raster's bands, tiles, pyramid and block masks commit with the row or not
   at all (the loader's own steps ride with it), so a server that dies between them leaves
   nothing of the load. svr_write_hold_for_raster holds the connection's commits when the row
   carries a raster value and no user transaction is open (*held), a failure copied into the
   stream's record; svr_write_end_raster_hold ends the hold: committed when rc is 0 (a failed
   commit becomes the code), rolled back otherwise (rc returned). After a held write failed
   the rollback has put the raster back: there is nothing left to undo. */
int32_t svr_write_hold_for_raster(SVR_STREAM* stream, bool* held);
int32_t svr_write_end_raster_hold(SVR_STREAM* stream, bool held, int32_t rc);
/* A row write inside the raster hold: the hold taken when rc is 0 and hold is asked, then
   write(rc) (its steps skip themselves after a failure, its tidying runs whatever rc), then
   the hold ended. The result's put_back() tells whether the caller, after its rollback, still
   has a stored raster to undo: a failed write that was not held. */
struct SVR_HELD_WRITE {
    int32_t rc;
    bool held;
    bool put_back() const { return rc != 0 && !held; }
};
template <typename Write>
SVR_HELD_WRITE svr_write_in_raster_hold(SVR_STREAM* stream, int32_t rc, bool hold, Write&& write)
{
    bool held = false;
    if (rc == 0 && hold)
        rc = svr_write_hold_for_raster(stream, &held);
    rc = write(rc);
    return {svr_write_end_raster_hold(stream, held, rc), held};
}
/* The point between a raster write and its row write, where a test may stop the server
   (ZYL_RASTER_STEP_KILL="row_write:1") when a raster was stored: 0 or the test hook's code. */
int32_t svr_write_before_row(bool raster_stored);
/* Row locks of writes: whether the stream's registration keeps row locks; a write's test of
 * its rows (by where clause, or by ids when ids is given) for other users' locks (0, -49, or a
 * failure with the stream's error copied); the inserted row locked when the stream's flags ask
 * it (0x2); an update's rows locked (0x4) or unlocked (0x10) in the update's transaction. */
bool svr_write_row_locked(const REGISTRATION& reg);
int32_t svr_write_row_lock_conflict(SVR_STREAM* stream, const char* where, const int32_t* ids,
                                    int32_t count);
int32_t svr_write_row_lock_inserted_row(SVR_STREAM* stream);
int32_t svr_write_row_lock_updated_rows(SVR_STREAM* stream, const char* where,
                                        const int32_t* ids, int32_t count);
/* One written row into the process information of the shared state. */
void svr_write_count(SVR_STREAM* stream);
/* A table whose edits are reserved to its application, for a connection without ids. */
bool svr_write_app_reserved(const SVR_STREAM* stream);
/* The checks of a write on a registered table: not a view (-251), the privilege held (-25),
   not reserved to an application (-289). */
int32_t svr_write_check_table(const SVR_STREAM* stream, int32_t privilege);
/* A registered multiversioned table: its writes go to the stream's state. */
bool svr_write_versioned(const REGISTRATION& reg);
/* The stream's states locked and its state checked for writing: -187 none set (or state 0),
   -25 closed or another user's, -191 locked by another connection (nothing held then). */
int32_t svr_write_lock_state(SVR_STREAM* stream);
/* A write of table in the stream's state: the state locked and checked (svr_write_lock_state),
   the stream's version filter of the table under where (write form), the table marked
   modified in the state. On a failure nothing stays locked or set. */
int32_t svr_write_in_state(SVR_STREAM* stream, const char* table, const char* where);
/* Records once per state and stream (bitmap) that the state modified the multiversioned table
   reg; nothing for another table or state 0. */
int32_t S_mark_mvtable_modified(SVR_CONNECTION* conn, const REGISTRATION* reg,
                                const STATE* state, VXS_Bitmap** bitmap);
/* A registered layer without versions or row locks: its writes take area autolocks. */
bool svr_write_autolocked_layer(const REGISTRATION& reg);
/* Deletes the connection's autolock on layer_id (0: none was taken). */
void svr_write_delete_autolock(SVR_STREAM* stream, int32_t layer_id);
/* Runs worker on a received buffer with one autolock kept for all its writes (taken by the
   first, grown as later ones reach outside it, released at the end); a failed release becomes
   the code when the worker succeeded. With may_carry, a buffer that is not the last and ended
   well while its client's next command is already waiting leaves its autolock held for the
   stream's next buffer: its first write keeps it where it covers that write, else moves it
   to that write's area; any other command releases it first (S_end_carried_autolock). */
int32_t svr_write_keeping_autolock(CHANLSYS* channel, SVR_STREAM* stream, int32_t final,
                                   int32_t (*worker)(CHANLSYS*, SVR_STREAM*, int32_t),
                                   bool may_carry);
/* Adds an area autolock on layer_id for a non-empty area; *locked the layer locked. */
int32_t svr_write_lock_area(SVR_STREAM* stream, int32_t layer_id, const ENVELOPE& area,
                            int32_t* locked);
/* After the database layer prepared a write (prepared: its code), the stream's write column
   set of the columns; a failure's details in the stream's error record (-999 as -12). */
int32_t svr_write_columns_after(SVR_STREAM* stream, int32_t prepared, const char* table,
                                int16_t count, char** columns);
/* Starts the write transaction; its failure copied into the stream's record and returned. */
int32_t svr_write_start(SVR_STREAM* stream);
/* The row of an execute command; a row that cannot be read is freed and its code returned. */
int32_t svr_read_execute_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t* blobs_read);
/* One row of a received buffer made ready: shapes verified, blobs taken from the buffer or
   read from the channel behind it. A failure clears *batch_ok and waits in zyl_error; a blob
   clears *array (the rest of the batch goes row by row). */
void svr_prepare_buffered_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t* blobs_read,
                              int32_t* batch_ok, int32_t* array);
/* The row in hand handed to the stream's plug-in and each row the plug-in gives for it passed
   to each (first 1 for the first of them): 0 when the plug-in has no more rows, else the first
   failure of each or of the plug-in (-12, -188 with its text in the stream's error record). */
int32_t svr_plugin_rows(SVR_STREAM* stream, const std::function<int32_t(int32_t first)>& each);
/* The text values of a row read from a received buffer moved into their columns' storage, so
   that a plug-in rewriting a text writes inside the column's width, not into the buffer. */
void svr_texts_to_storage(STREAM_ROW* row);


/* ---- pyramids and the tile arithmetic of the tile loader (svr_insert_pyramid.cpp) ----
 *
 * A decoded tile is a pixel section of P bytes, optionally followed by a tile mask of M bytes
 * (one bit per pixel, most significant bit first, 1 = data). A window slot holds a full tile
 * (P + M bytes); an empty slot is a null pointer and all its pixels are NoData. Windows are
 * row-major: slot b * n + a for window column a and row b, n = 2 for nearest neighbour and
 * bilinear, 4 for bicubic.
 *
 * The pyramid builder reads and writes tiles through SVR_TILE_STORE, so that the database
 * stream of a write (S_raster_build_pyramids, svr_insert.h) and an in-memory store serve it
 * alike. Tiles handed to the store's insert have 4 free bytes in front of their data, as
 * DB_execute_insert_tile wants.
 */

/* The tile layout of a band (its first band stands for a whole band list). */
struct SVR_TILE_GEOMETRY {
    int32_t block_width;
    int32_t block_height;
    int32_t pixel_type;    /* pixel type code (band_types >> 16) */
    int32_t depth;         /* bits per pixel */
    int32_t pixel_bytes;   /* P */
    int32_t mask_bytes;    /* M */
    int32_t tile_bytes;    /* S = P + M */
    int32_t first_column;  /* c0: level-0 block of the band's first pixel */
    int32_t first_row;     /* r0 */
    int32_t offset_x;      /* ox: the first pixel's place inside its block */
    int32_t offset_y;      /* oy */
};

/* Where the pyramid builder reads and stores tiles. fetch: the stored (encoded) tile bytes,
 * valid until the next fetch, length 0 when none; insert: buffer holds 4 free bytes and then
 * length bytes of encoded tile data. hold and send (null: each insert stores at once): hold
 * sends what is held and holds the inserts that follow, send sends what is held and ends the
 * hold; no fetch may come while tiles are held. All return 0 or a result code (a held tile's
 * failure the code its insert gives). */
struct SVR_TILE_STORE {
    void* context;
    int32_t (*fetch)(void* context, int32_t rasterband_id, int32_t level, int32_t row,
                     int32_t column, unsigned char** data, int32_t* length);
    int32_t (*insert)(void* context, int32_t rasterband_id, int32_t row, int32_t column,
                      int32_t level, unsigned char* buffer, int32_t length);
    int32_t (*hold)(void* context);
    int32_t (*send)(void* context);
};

/* The resamplers' shared form. */
typedef int32_t (*SVR_RESAMPLER)(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                                 unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                                 VXS_raster_bitmap* output_mask, int32_t* all_valid,
                                 int32_t pixel_bytes, int32_t mask_bytes,
                                 VXS_PIXEL_READER reader, VXS_PIXEL_WRITER writer);

/* The tile store of a write's database stream (its block table). */
SVR_TILE_STORE S_raster_stream_tile_store(SVR_STREAM* stream);

/* A received tile's record against its band: level 0 (pyramids are built here), the band's
   pixel type (bits 16-31 of the tile's word) and a place inside the band's tiles. 0, or -295. */
int32_t S_raster_check_received_tile(const VX_RASBANDINFO* band, const RASTER_TILE* tile);

/* The tile exchange of a load once its band list went out: raster buffers received from
   channel into buffer until the client's last, each but the last answered with 0; every tile
   checked (-246 a band not among bands, -295 as S_raster_check_received_tile, -294 longer than
   a tile of its band) and put into store. *status: the client's status of the last buffer
   received (the exchange stops at a non-zero one). 0 or the first failure (-10 a broken
   channel). The load of a row write runs it on the write's bands and stream. */
int32_t S_raster_receive_tiles(CHANLSYS* channel, RASTER_BUFFER* buffer,
                               const VX_RASBANDINFO* bands, int32_t count,
                               const SVR_TILE_STORE& store, int32_t* status);

/* The band's tile layout; -66 for a block size below 1, a pixel type outside the table, or
 * a tile whose bytes do not fit 32 bits. */
int32_t S_raster_tile_geometry(const VX_RASBANDINFO* band, SVR_TILE_GEOMETRY* out);

/* Rounds dx / cell_x and dy / cell_y half away from zero and divides by the block size,
 * rounding down (negative offsets too). 0; -65 for a null output, -66 for a block size or
 * cell size of 0 or below. */
int32_t S_raster_tile_of_offset(double dx, double dy, int32_t block_width, int32_t block_height,
                                double cell_x, double cell_y, int32_t* column, int32_t* row);

/* Pixel index of source into target, for pixel_count pixels of depth bits. 0; -1 for an
 * index outside the tile or a depth above 7 that is not a multiple of 8 ("Unsupported pixel
 * depth: %d.\n" on standard error). Pixels of under 8 bits are copied bit for bit (set and
 * cleared alike). */
int32_t S_raster_copy_pixel(unsigned char* target, const unsigned char* source, int32_t index,
                            int32_t depth, int32_t pixel_count);

/* Fills the NoData pixels of the decoded received tile from the decoded stored tile. The
 * bitmap slots are made on first use and rebound later (the caller destroys them, without
 * data). The received length may shrink to P when its mask fills. 0; -1 for a tile length
 * neither P nor P + M; -304 when a bitmap cannot be made or bound. */
int32_t S_raster_merge_tile(const unsigned char* stored, int32_t stored_length,
                            RASTER_TILE* received, int32_t block_width, int32_t block_height,
                            VXS_raster_bitmap** stored_bitmap,
                            VXS_raster_bitmap** received_bitmap, int32_t depth,
                            int32_t pixel_bytes, int32_t mask_bytes);

int32_t S_resample_nearest(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                           unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                           VXS_raster_bitmap* output_mask, int32_t* all_valid,
                           int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                           VXS_PIXEL_WRITER writer);
int32_t S_resample_bilinear(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                            unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                            VXS_raster_bitmap* output_mask, int32_t* all_valid,
                            int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                            VXS_PIXEL_WRITER writer);
int32_t S_resample_bicubic(int32_t block_width, int32_t block_height, RASTER_TILE* output,
                           unsigned char* const* slots, VXS_raster_bitmap* const* bitmaps,
                           VXS_raster_bitmap* output_mask, int32_t* all_valid,
                           int32_t pixel_bytes, int32_t mask_bytes, VXS_PIXEL_READER reader,
                           VXS_PIXEL_WRITER writer);

/* The reader and writer of a pixel type code; null for a code outside the table. */
VXS_PIXEL_READER S_raster_pixel_reader(int32_t pixel_type);
VXS_PIXEL_WRITER S_raster_pixel_writer(int32_t pixel_type);

/* The scratch of one pyramid build: zlib scratch and streams (null without compression). */
struct SVR_PYRAMID_SCRATCH {
    unsigned char* zlib;
    int32_t zlib_size;
    VXS_ZIP_STREAM* inflater;
    VXS_ZIP_STREAM* deflater;
};

/* Fills the window of output tile (column, row) of level from level - 1 of band. area holds
 * 4 (methods 1, 2) or 16 (method 3) tiles of S bytes; slots receives the tile pointers (null
 * for empty slots). For method 3 moving right along a row (column > 0) the previous call's
 * slots are kept and shifted. 0 or the first error. */
int32_t S_raster_fetch_source_tiles(const SVR_TILE_STORE& store, const VX_RASBANDINFO& band,
                                    const SVR_TILE_GEOMETRY& geometry, int32_t tiles_across,
                                    int32_t tiles_down, int32_t column, int32_t row,
                                    int32_t level, unsigned char* area, unsigned char** slots,
                                    int32_t method, SVR_PYRAMID_SCRATCH* scratch);

/* Levels 1 to the record's pyramid_levels of every band of the list, through store. The tile
 * buffer (tile_buffer_size bytes, at least S + 4) receives each output tile 4 bytes in. 0 at
 * once for fewer than 1 level or band; -66 when the first band's levels or method disagree
 * with the record or its method is 0; -12 without memory; the first error of the store or
 * of the encoding. */
int32_t S_raster_build_pyramid_levels(const SVR_TILE_STORE& store, const VX_RASBANDINFO* bands,
                                      int32_t band_count, const VX_RASTERATTR* attr,
                                      unsigned char* tile_buffer, int32_t tile_buffer_size);

#endif /* SERVER_SVR_INSERT_INT_H */
