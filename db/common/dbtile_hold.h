/*
 * db/common/dbtile_hold.h
 *    A stream's tile INSERT, its tiles one by one or held and sent together: the work both
 *    libraries' DB_execute_insert_tile, DB_stream_hold_tiles and DB_stream_send_tiles share.
 *
 * INTERFACE ROUTINES
 *    db_tile_insert_sets   - readies a prepared tile INSERT for a hold's parameter sets
 *    db_tile_insert        - one tile set on the INSERT, sent now or held
 *    db_tile_hold_begin    - what is held sent, then the inserts that follow held
 *    db_tile_hold_send     - what is held sent, and the hold ended
 *
 * NOTES
 *    A tile is sent at once unless a hold is on. A hold is on from db_tile_hold_begin to
 *    db_tile_hold_send; it is never on inside a user transaction (whose commit every so many
 *    operations counts each tile) nor with the lever "held_tiles" off, so its tiles' work is the same as one by one with fewer round
 *    trips: the held tiles go as one pipeline of the INSERT's parameter sets, and they go
 *    before the commit after each MiB of tiles (the commit follows the same tile as before), and
 *    whenever kTileHoldSets are held. The caller sends what it holds before anything else reads
 *    or writes the block table on the session (the server holds the tiles of one received
 *    raster buffer, and sends them before a mosaic's read of a stored tile).
 *
 *    A failed tile, sent alone or in a pipeline, gives the code its INSERT gives; the tiles
 *    held with it are dropped, and the library's undo runs (the caller's transaction rolled
 *    back, as one by one). The failed tile's place among the tiles of the hold is kept for
 *    db_tile_hold_send and logged with its key.
 */
#ifndef DB_COMMON_DBTILE_HOLD_H
#define DB_COMMON_DBTILE_HOLD_H

#include <cstdint>
#include <functional>

class DbCursor;
struct DB_CONTEXT;

/* Tiles held at most before they are sent: a raster buffer of 1 MiB holds 63 tiles of
 * 128 x 128 bytes. */
constexpr int32_t kTileHoldSets = 128;

/* The hold of a stream's tile INSERT; zero (calloc'd) is "no hold". */
struct DB_TILE_HOLD {
    int32_t holding;       /* a hold is on */
    int32_t pending;       /* tiles set on the INSERT and not yet sent */
    int64_t pending_bytes; /* their bytes */
    int32_t sent;          /* tiles of this hold sent before the pending ones */
    int32_t failed_at;     /* 1 + the failed tile's place among the hold's tiles, 0 none */
    int32_t tiles[kTileHoldSets][5]; /* the pending tiles' band id, level, row, column and
                                      * length */
};

/* A stream's count of tile bytes written since its last commit and the count's threshold. */
struct DbTileCommit {
    int32_t* bytes;
    int32_t threshold;
};

/* The library's undo of a failed tile, after the held ones are dropped. */
using DbTileUndo = std::function<void()>;

/* Readies the prepared INSERT of (band id, level, row, column, block) for held tiles. */
int db_tile_insert_sets(DbCursor& insert);

/* The tile of key (band id, level, row, column) whose block holds a 4-byte length word and
 * then length bytes: the length word written, the tile sent (with what is held) or held,
 * and the commit after each commit.threshold bytes outside a user transaction (inside one,
 * the transaction's own commit control after each tile). 0 or the first failure. */
int db_tile_insert(DB_CONTEXT* ctx, DbCursor& insert, DB_TILE_HOLD& hold,
                   const DbTileCommit& commit, const int32_t key[4], unsigned char* block,
                   int32_t length, const DbTileUndo& undo);

/* Sends what is held (insert may be null when nothing is), then holds the tiles that follow
 * unless a user transaction is open. 0 or the failure of what was held. */
int db_tile_hold_begin(DB_CONTEXT* ctx, DbCursor* insert, DB_TILE_HOLD& hold,
                       const DbTileCommit& commit, const DbTileUndo& undo);

/* Sends what is held and ends the hold: 0 or the failure. *failed (may be null): the place
 * (from 0) among the tiles inserted since db_tile_hold_begin of the one that failed, in this
 * send or in a tile's own, -1 when none did or the hold was not on. */
int db_tile_hold_send(DbCursor* insert, DB_TILE_HOLD& hold, const DbTileCommit& commit,
                      int32_t* failed, const DbTileUndo& undo);

#endif /* DB_COMMON_DBTILE_HOLD_H */
