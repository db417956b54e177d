/*
 * server/svr_insert.h
 *    The server's writes through streams: the write column set, rows and blobs received from
 *    the client (blobs above the connection's in-memory limit pass through private temporary
 *    files), inserts one by one and buffered, deletes of a row, by id list and by where
 *    clause, the write mode and the flush of buffered writes.
 *
 * INTERFACE ROUTINES
 *    S_stream_set_write_columns - gives a write stream its column set
 *    S_read_write_row           - reads the one row of an unbuffered write
 *    S_feature_verify           - uncompresses, verifies (when marked) and completes a shape
 *    S_read_direct_blobs        - reads the blobs sent directly behind a row
 *    S_free_blob_values         - frees the blob data of a column set
 *    S_cleanup_blob_files       - closes and deletes the temporary files of a blob read
 *    S_drain_row_buffer         - reads and drops the rest of a received row buffer
 *    S_stream_insert_table, S_stream_execute_insert, S_execute_insert_row,
 *    S_execute_insert_buffer, S_autolock_callback, S_end_carried_autolock - inserts
 *    S_stream_update_table, execute_update_table - updates by where clause (61, 62)
 *    S_stream_set_row - the update of one given row (64, executed by 62)
 *    S_stream_update_row, S_stream_update_ordered, execute_update_row,
 *    S_execute_update_row_buffer - updates by row id (65, 204; 63 one row or a buffer)
 *                               (svr_insert_update.cpp)
 *    S_stream_delete_row, S_stream_delete_by_id_list, S_stream_delete_from_table - deletes
 *    S_stream_copy_state_rows, S_stream_restore_rows, S_stream_equivalence_rows,
 *    S_stream_unequivalence_rows - rows between a stream's states
 *    S_stream_set_write_mode, S_stream_flush_buffered_writes
 *    S_stream_init_layer_fids, S_layer_max_fid - feature-id generators of a writer's layers
 *    svr_write_allowed, svr_write_failed - the user transaction's failure mark
 *    S_write_raster_column_id, S_rasters_replaced_by_null, S_delete_replaced_rasters,
 *    S_read_and_insert_raster, S_raster_auto_pyramid_levels, S_raster_write_read,
 *    S_raster_write_put_back, S_raster_write_clean_up, S_raster_write_free,
 *    S_clear_buffered_raster_value - the raster column of written rows, its tiles and their
 *                               undo (svr_insert_raster.cpp)
 *    S_raster_build_pyramids    - the pyramid of a written raster (svr_insert_pyramid.cpp)
 *
 * NOTES
 *    A blob announced with a negative length or above MAXBLOBSIZE is read and dropped, and the
 *    row fails with -80. Blobs above BLOBMEM are read through files made by mkstemp (0600); every
 *    exit of S_read_direct_blobs closes and deletes them. A blob whose bytes do not add up to
 *    its announced length fails the row with -10 after it was read.
 *
 *    Deletes (of a row, by ids, by where clause) commit at once outside a user transaction, so
 *    an acknowledged delete survives the loss of the client.
 *
 *    Inside a user transaction a failed row write marks the transaction failed: later writes
 *    answer -51 without writing until the rollback, and the commit answers -51 and commits
 *    nothing (svr_connection.cpp).
 *
 *    Execute commands of a stream that no matching set-up prepared answer -128.
 *
 *    Raster columns: a write set-up answers the raster column's id after the column set (a
 *    long whenever the set has a raster column, 0 when the column was not found). An unbuffered
 *    row with a raster value is followed by its raster (S_read_and_insert_raster), stored
 *    before the row is written; when the row write fails the raster is put back as it was (an
 *    insert's new raster deleted). A buffered row's raster value names no raster: no tiles
 *    are read in buffered mode. Tiles go only to the bands of the raster being written and
 *    only to the stream's raster column. An update that sets the raster column to NULL
 *    deletes the rasters the rows held (every row of an update by where clause), once the
 *    update succeeded.
 */
#ifndef SERVER_SVR_INSERT_H
#define SERVER_SVR_INSERT_H

#include <stdint.h>

#include <vector>

#include "common/raster_bitmap.h"
#include "server/svr_buf.h"
#include "zyl_records.h"

/* Set-up kinds of SVR_STREAM.write_setup. */
enum {
    SVR_SETUP_NONE = 0,
    SVR_SETUP_INSERT = 1,       /* command 59: executed by 60 */
    SVR_SETUP_UPDATE_TABLE = 2, /* commands 61, 64: executed by 62 */
    SVR_SETUP_UPDATE_ROW = 3,   /* commands 65, 204: executed by 63, flushed by 68 */
};

int32_t S_stream_set_write_columns(SVR_STREAM* stream, const char* table, int16_t count,
                                   char** columns, int32_t last_is_row_id);
int32_t S_read_write_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t* blobs_read);
int32_t S_feature_verify(FEATURE_STRUCT* shape);
/* -999 when memory runs out (callers answer -12). */
int32_t S_read_direct_blobs(CHANLSYS* channel, SVR_STREAM* stream, int16_t first);
int32_t S_free_blob_values(STREAM_ROW* row);
void S_cleanup_blob_files(int* fds, char** paths, int32_t* lengths, int32_t count);
int32_t S_drain_row_buffer(CHANLSYS* channel, SVR_STREAM* stream);

int32_t S_stream_insert_table(SVR_STREAM* stream, const char* table, int16_t count,
                              char** columns);
int32_t S_stream_execute_insert(CHANLSYS* channel, SVR_STREAM* stream);
/* raster_switch 1: a raster value's tiles follow the row on channel and are read. */
int32_t S_execute_insert_row(CHANLSYS* channel, SVR_STREAM* stream, int32_t blobs_read,
                             int32_t raster_switch);
int32_t S_execute_insert_buffer(CHANLSYS* channel, SVR_STREAM* stream, int32_t final);
/* Releases the autolock a stream's buffer left held for its next buffer (the client's next
   command was already waiting), if any: before any command but that stream's next buffer. A
   failed release becomes that stream's pending code. */
void S_end_carried_autolock(SVR_CONNECTION* conn);
int32_t S_autolock_callback(void* server, int32_t layer_id, double minx, double miny,
                            double maxx, double maxy, int32_t add);

/* Update by where clause (command 61) and its rows (command 62). */
int32_t S_stream_update_table(SVR_STREAM* stream, const char* table, int16_t count,
                              char** columns, const char* where);
int32_t execute_update_table(CHANLSYS* channel, SVR_STREAM* stream);
/* Update of the row row_id (command 64); its one row comes with command 62. */
int32_t S_stream_set_row(SVR_STREAM* stream, const char* table, int32_t row_id, int16_t count,
                         char** columns);
/* Update by row id (commands 65, 204; the last of count names is an empty slot of at least
   32 bytes that receives the addressing column) and its rows (command 63), one by one or, in
   write mode 1, a received buffer at a time (the outcome is the next pending code). The ids
   of 204 order only a versioned update. */
int32_t S_stream_update_row(SVR_STREAM* stream, const char* table, int16_t count,
                            char** columns);
int32_t S_stream_update_ordered(SVR_STREAM* stream, const char* table, const int32_t* ids,
                                int32_t id_count, int16_t count, char** columns);
int32_t execute_update_row(CHANLSYS* channel, SVR_STREAM* stream);
int32_t S_execute_update_row_buffer(CHANLSYS* channel, SVR_STREAM* stream, int32_t final);

int32_t S_stream_delete_row(SVR_STREAM* stream, const char* table, int32_t row_id);
int32_t S_stream_delete_by_id_list(SVR_STREAM* stream, const char* table, const int32_t* ids,
                                   int32_t count);
int32_t S_stream_delete_from_table(SVR_STREAM* stream, const char* table, const char* where);

/* Rows of a multiversioned table between the stream's states (commands 118, 120, 123, 124):
   the listed rows copied from the difference state into the state, restored to what the
   state's ancestors left, or their equivalences added or removed (inverse: both ways; nothing
   unless ZYLEQUIVS is set). -178 not multiversioned; -25 without delete privilege; -187
   without a state (or a difference state). Committed outside a user transaction, rolled back
   on failure. */
int32_t S_stream_copy_state_rows(SVR_STREAM* stream, const char* table, const int32_t* ids,
                                 int32_t count);
int32_t S_stream_restore_rows(SVR_STREAM* stream, const char* table, const int32_t* ids,
                              int32_t count);
int32_t S_stream_equivalence_rows(SVR_STREAM* stream, const char* table, const int32_t* ids,
                                  int32_t count, int16_t inverse);
int32_t S_stream_unequivalence_rows(SVR_STREAM* stream, const char* table, const int32_t* ids,
                                    int32_t count, int16_t inverse);

int32_t S_stream_set_write_mode(SVR_STREAM* stream, int32_t mode);
int32_t S_stream_flush_buffered_writes(CHANLSYS* channel, SVR_STREAM* stream);

int32_t S_stream_init_layer_fids(SVR_CONNECTION* conn, SVR_STREAM* stream);
int32_t S_layer_max_fid(void* stream, int32_t layer_id);

/* 0 when the connection may write; -51 while its user transaction is marked failed. */
int32_t svr_write_allowed(const SVR_CONNECTION* conn);
/* Marks the user transaction failed after a failed row write (outside one: nothing). */
void svr_write_failed(SVR_CONNECTION* conn, int32_t code);

/* ---- the raster column of written rows (svr_insert_raster.cpp) ---- */

/* The long of a write set-up's answer when the column set has a raster column. 0 or -10. */
int32_t S_write_raster_column_id(CHANLSYS* channel, const SVR_STREAM* stream);
/* Reads the raster of the row being written from the channel and stores it (svr_insert_raster.cpp):
 * the raster column id, the attribute record and its colour map, then the raster's tiles in
 * raster buffers, merged into the stored raster for a mosaic, then the pyramid. On an update
 * (the stream's set-up is not an insert) addressing_column names the row's addressing column
 * (null: the row's raster is not looked up) and by_id says whether the row id is the row's last
 * value (DB_stream_query_raster_id). The raster column id and raster id are set as soon as the
 * raster exists, also on a failure, for the caller's undo. The outputs from previous_bands on
 * may be null (an insert); previous_bands (free with S_rasterband_list_free) and
 * previous_mask (VXS_raster_bitmap_destroy with its data) become the caller's. block_range:
 * first column, first row, last column, last row of the new image's blocks (mosaic). The
 * result code, which the function has already written to the client where the exchange
 * wants it. */
int32_t S_read_and_insert_raster(CHANLSYS* channel, SVR_STREAM* stream, int32_t* rastercolumn_id,
                                 int32_t* raster_id, VX_RASBANDINFO** previous_bands,
                                 int32_t* previous_count, int32_t* mosaic,
                                 const char* addressing_column, int32_t by_id,
                                 int32_t* block_range, int32_t* overlap,
                                 VXS_raster_bitmap** previous_mask, int32_t* rebuild);
/* Builds pyramid levels 1 to attr->pyramid_levels of the bands from their stored tiles, through
 * the stream's database stream (svr_insert_pyramid.cpp). tile_buffer: tile_buffer_size bytes,
 * at least a full tile and 4. 0; -66 levels or method other than the record's; -12; the
 * first database or encoding failure (tiles stored before it stay in the transaction). */
int32_t S_raster_build_pyramids(SVR_STREAM* stream, const VX_RASBANDINFO* bands,
                                int32_t band_count, const VX_RASTERATTR* attr,
                                unsigned char* tile_buffer, int32_t tile_buffer_size);
/* The pyramid levels chosen for an image of width x height pixels when the client asks the
 * server to choose (pyramid_levels -1). 0, or -65 without output. */
int32_t S_raster_auto_pyramid_levels(int32_t width, int32_t height, int32_t* levels);
/* What the raster of one row write changed, for its undo. */
struct SVR_RASTER_WRITE {
    int32_t loaded;              /* S_raster_write_read ran */
    int32_t rastercolumn_id;
    int32_t raster_id;
    VX_RASBANDINFO* previous;    /* the raster's bands before the write; owned */
    int32_t previous_count;
    int32_t mosaic;              /* existing tiles were merged and replaced */
    int32_t block_range[4];      /* the new image's blocks (mosaic) */
    int32_t overlap;             /* the new image meets the stored raster (mosaic) */
    VXS_raster_bitmap* previous_mask; /* the block mask before the mosaic; owned */
    int32_t rebuild;             /* only the pyramid was rebuilt */
    int32_t created;             /* the raster was made by the write */
};
/* S_read_and_insert_raster into *write (set in any case; free with S_raster_write_free or one
 * of the two below). The loader's result. */
int32_t S_raster_write_read(CHANLSYS* channel, SVR_STREAM* stream, const char* addressing_column,
                            int32_t by_id, SVR_RASTER_WRITE* write);
/* After a failed row write (failure its code): the raster put back as it was (a raster the
 * write made is deleted); a failure of that only prints "<what> transaction rollback (<code>)".
 * Frees what *write holds. */
void S_raster_write_put_back(SVR_STREAM* stream, SVR_RASTER_WRITE* write, int32_t failure,
                             const char* what);
/* After a successful row write: what the write replaced is deleted (the previous bands, the
 * replaced tiles, the saved pyramid); a failure only prints "<what> transaction commit
 * (<code>)". Frees what *write holds. */
void S_raster_write_clean_up(SVR_STREAM* stream, SVR_RASTER_WRITE* write, const char* what);
void S_raster_write_free(SVR_RASTER_WRITE* write);
/* A buffered row carries no raster (its tiles are never read): its raster value names none,
 * whatever an earlier row left in the value's storage. */
void S_clear_buffered_raster_value(SVR_STREAM* stream);
/* The rasters an update row replaces by NULL (none when the row's raster value is not NULL):
 * by_id 1, the one row whose id is the row's last value (through the table's row-addressing
 * column); by_id 0, every row the update's where clause changes. A failure is recorded in the
 * stream's error and returned. */
int32_t S_rasters_replaced_by_null(SVR_STREAM* stream, int32_t by_id, std::vector<int32_t>* ids);
/* Deletes those rasters after the update succeeded; a failure only prints "<what> transaction
 * commit (<code>)". */
void S_delete_replaced_rasters(SVR_STREAM* stream, const std::vector<int32_t>& ids,
                               const char* what);

#endif /* SERVER_SVR_INSERT_H */
