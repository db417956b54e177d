/*
 * db/common/dbtile_hold.cpp
 *    A stream's tile INSERT, one by one or held (see dbtile_hold.h).
 *
 * INTERFACE ROUTINES
 *    See dbtile_hold.h.
 */
#include "db/common/dbtile_hold.h"

#include "common/zylmisc.h"
#include "db/common/dbansi.h"
#include "db/common/dbmvtable_sql.h"
#include "db/common/dbraster_query.h"
#include "db/common/dbraster_step.h"
#include "db/interface/dbtrans_io.h"

namespace {

/* place: the failed tile's among the pending, -1 when the failure was no tile's own */
void log_failure(const DB_TILE_HOLD& hold, int32_t place, int32_t pending, int rc)
{
    const int32_t* t = hold.tiles[place >= 0 ? place : 0];
    if (pending > 1 && place >= 0)
        db_debug("DB_execute_insert_tile Error (%d): tile %d of %d sent together (band %d, "
                 "level %d, row %d, column %d)\n",
                 rc, place + 1, pending, t[0], t[1], t[2], t[3]);
    else
        db_debug("DB_execute_insert_tile Error (%d)\n", rc);
}

/* The pending tiles executed, their bytes counted into *bytes (null: not counted). A failure
 * counts only the tiles before the failed one (as one by one), notes the failed tile, drops
 * the rest and runs the undo. */
int send_pending(DbCursor& insert, DB_TILE_HOLD& hold, int32_t* bytes, const DbTileUndo& undo)
{
    const int32_t pending = hold.pending;
    const int64_t pending_bytes = hold.pending_bytes;
    hold.pending = 0;
    hold.pending_bytes = 0;
    /* a held send is a point where a test may fail (or kill) the load, counted in tiles */
    int rc = hold.holding ? db_raster_step_point("send_tiles", hold.sent + pending) : 0;
    if (rc == 0)
        rc = insert.m_ExecuteOne();
    if (rc == 0) {
        if (hold.holding)
            hold.sent += pending;
        if (bytes != nullptr)
            *bytes = static_cast<int32_t>(*bytes + pending_bytes);
        return 0;
    }
    const int32_t set = insert.m_FailedSet();
    const int32_t place = set >= 0 && set < pending ? set : 0;
    for (int32_t i = 0; bytes != nullptr && i < place; ++i)
        *bytes += hold.tiles[i][4];
    if (hold.holding)
        hold.failed_at = hold.sent + place + 1;
    log_failure(hold, set >= 0 && set < pending ? set : -1, pending, rc);
    insert.m_DropParamSets();
    undo();
    return rc;
}

/* The tile set into the next parameter set (the first when none is pending), noted. */
int set_tile(DbCursor& insert, DB_TILE_HOLD& hold, const int32_t key[4], int32_t length,
             const VX_BLOB_INFO& data)
{
    int rc = hold.pending > 0 ? insert.m_NextParamSet() : 0; /* never full: sent at the last */
    for (int32_t k = 0; rc == 0 && k < 4; ++k)
        rc = insert.m_SetInt(k + 1, DBSTATUS_S_OK, key[k]);
    if (rc == 0)
        rc = insert.m_SetBlob(5, DBSTATUS_S_OK, &data);
    if (rc != 0)
        return rc;
    int32_t* noted = hold.tiles[hold.pending];
    for (int32_t k = 0; k < 4; ++k)
        noted[k] = key[k];
    noted[4] = length;
    ++hold.pending;
    hold.pending_bytes += length;
    return 0;
}

}  // namespace

int db_tile_insert_sets(DbCursor& insert)
{
    return insert.m_SetParamSetCount(kTileHoldSets);
}

int db_tile_insert(DB_CONTEXT* ctx, DbCursor& insert, DB_TILE_HOLD& hold,
                   const DbTileCommit& commit, const int32_t key[4], unsigned char* block,
                   int32_t length, const DbTileUndo& undo)
{
    db_raster_block_set_length(block, length);
    const VX_BLOB_INFO data{length + 4, reinterpret_cast<char*>(block)};
    int rc = set_tile(insert, hold, key, length, data);
    if (rc != 0) {
        insert.m_DropParamSets();
        hold.pending = 0;
        hold.pending_bytes = 0;
        undo();
        return rc;
    }
    /* inside a user transaction no hold is on, and its own control counts the tiles */
    const bool user = db_trans_user_active(ctx) != 0;
    const bool commit_due = !user && *commit.bytes + hold.pending_bytes >= commit.threshold;
    if (!hold.holding || commit_due || hold.pending == kTileHoldSets)
        if ((rc = send_pending(insert, hold, user ? nullptr : commit.bytes, undo)) != 0)
            return rc;
    if (!user && !commit_due)
        return 0;
    if (commit_due)
        *commit.bytes = 0;
    return DB_trans_auto_commit_control(ctx);
}

int db_tile_hold_begin(DB_CONTEXT* ctx, DbCursor* insert, DB_TILE_HOLD& hold,
                       const DbTileCommit& commit, const DbTileUndo& undo)
{
    const int rc = db_tile_hold_send(insert, hold, commit, nullptr, undo);
    hold.sent = 0;
    hold.failed_at = 0;
    hold.holding = db_trans_user_active(ctx) == 0 && VXS_lever_off("held_tiles") == 0 ? 1 : 0;
    return rc;
}

int db_tile_hold_send(DbCursor* insert, DB_TILE_HOLD& hold, const DbTileCommit& commit,
                      int32_t* failed, const DbTileUndo& undo)
{
    int rc = 0;
    if (hold.pending > 0 && insert != nullptr)
        rc = send_pending(*insert, hold, commit.bytes, undo);
    hold.pending = 0;
    hold.pending_bytes = 0;
    hold.holding = 0;
    if (failed != nullptr)
        *failed = hold.failed_at - 1;
    return rc;
}
