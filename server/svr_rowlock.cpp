/*
 * server/svr_rowlock.cpp
 *    The row-lock workers (see svr_rowlock.h).
 *
 * INTERFACE ROUTINES
 *    S_rowlock_add, S_rowlock_remove, S_rowlock_get, S_rowlock_free_list,
 *    S_rowlock_set_stream, S_rowlock_remove_by_query
 *
 * NOTES
 *    Adds run in the default write transaction and are all or nothing: a failure rolls it
 *    back. Removals commit what they removed, also after a failure. Inside a user transaction
 *    the transaction calls leave the user's transaction alone. Listing starts no transaction.
 */
#include "server/svr_rowlock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/interface/dbrowlock_io.h"
#include "db/interface/dbstream.h"
#include "db/interface/dbtrans_io.h"
#include "db/interface/dbversions_io.h"
#include "db/interface/shared.h"
#include "server/svr_registry.h"
#include "server/svr_versions.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversion = 0x8;
constexpr int32_t kView = 0x80;
constexpr int32_t kSelect = 0x2;
constexpr int32_t kUpdateOrInsert = 0x4 | 0x8;
constexpr int32_t kUpdateOrDelete = 0x4 | 0x10;
constexpr int32_t kAddMode = 0x101;
constexpr int32_t kRemoveMode = 0x008;
constexpr int32_t kListMode = 0x060;
constexpr int32_t kListBatch = 250;
constexpr const char* kEveryLock = "1 = 1";

void copy_stream_error(SVR_CONNECTION* conn, DB_STREAM* db)
{
    conn->error = DB_stream_get_xerr(db);
    if (conn->error.zyl_error == 0)
        conn->error = DB_instance_get_xerr(conn->ctx);
}

// A database stream of the worker's own, named as the connection's streams are, set up for
// the row locks of reg in mode with batches of batch ids; rc() is the first failure.
class ScratchStream {
public:
    ScratchStream(SVR_CONNECTION* conn, const REGISTRATION& reg, int32_t batch, int32_t mode)
    {
        char name[32];
        std::snprintf(name, sizeof name, "%d_%d", static_cast<int>(conn->pinfo_id),
                      static_cast<int>(conn->next_stream_id));
        rc_ = DB_stream_init(&db_, conn->ctx, conn->user_name, name, conn->spec);
        if (rc_ == 0 && (rc_ = DB_row_lock_init(db_, &reg, 0, 0, batch, mode)) != 0)
            copy_stream_error(conn, db_);
    }
    ScratchStream(const ScratchStream&) = delete;
    ScratchStream& operator=(const ScratchStream&) = delete;
    ~ScratchStream()
    {
        if (db_ == nullptr)
            return;
        DB_stream_close(db_, 1, 1);
        DB_stream_free(db_);
        std::free(db_);
    }
    int32_t rc() const { return rc_; }
    DB_STREAM* db() const { return db_; }

private:
    DB_STREAM* db_ = nullptr;
    int32_t rc_ = 0;
};

// The registration of a row-lock command and its checks: a view, the privileges, row locks.
int32_t checked_registration(SVR_CONNECTION* conn, const char* table, int32_t needed,
                             bool column_test, REGISTRATION* reg)
{
    int32_t rc = S_registration_get_info(conn->registry, table, reg);
    if (rc != 0)
        return rc;
    if ((reg->object_flags & kView) != 0)
        return VX_NOT_ON_VIEW;
    if ((reg->privileges & needed) == 0)
        return VX_NO_PERMISSIONS;
    if (column_test && reg->rowid_column[0] == '\0')
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    int32_t code = 0;
    return DB_row_lock_is_enable(reg, &code) ? 0 : code;
}

// The state a change of a multiversioned table's row locks works in: held by a shared state
// autolock, read, changeable by the caller and without children, for the worker's life.
constexpr int32_t kAutoSharedStateLock = 4; /* "Auto Shared State" */

class LockState {
public:
    explicit LockState(SVR_CONNECTION* conn) : conn_(conn) {}
    ~LockState()
    {
        std::free(state_.lineage);
        std::free(lineage_);
        if (locked_)
            SM_state_lock_delete(conn_->shared, state_.state_id, 1);
    }
    LockState(const LockState&) = delete;
    LockState& operator=(const LockState&) = delete;

    // The state of a multiversioned table, or none for another.
    int32_t check(const REGISTRATION& reg, int32_t state_id)
    {
        if ((reg.object_flags & kMultiversion) == 0)
            return state_id >= 0 ? VX_TABLE_NOT_MULTIVERSION : 0;
        if (state_id < 0)
            return VX_INVALID_STATE_ID;
        int32_t rc = SM_state_lock_add(conn_->shared, state_id, kAutoSharedStateLock);
        if (rc != 0)
            return rc == VX_LOCK_CONFLICT ? VX_STATE_IN_USE : rc;
        locked_ = true;
        state_.state_id = state_id;
        if ((rc = DB_state_get_by_id(conn_->ctx, state_id, &state_)) != 0) {
            conn_->error = DB_instance_get_xerr(conn_->ctx);
            return rc;
        }
        if (!S_state_check_access(conn_, &state_, 0))
            return VX_NO_PERMISSIONS;
        int32_t children = 0;
        if ((rc = DB_state_has_children(conn_->ctx, state_id, &children)) != 0)
            return rc;
        if (children != 0)
            return VX_STATE_HAS_CHILDREN;
        return S_state_lineage_string(conn_, &state_, reg.registration_id, &lineage_, 0);
    }
    const char* lineage() const { return lineage_; }

private:
    SVR_CONNECTION* conn_;
    STATE state_{};
    char* lineage_ = nullptr;
    bool locked_ = false;
};

// Ascending, without repeats; the new count.
int32_t sort_unique(int32_t count, int32_t* ids)
{
    std::sort(ids, ids + count);
    return static_cast<int32_t>(std::unique(ids, ids + count) - ids);
}

using LockWork = int (*)(DB_STREAM*, int32_t, const int32_t*, int32_t, const char*, int32_t*);

// Steps 4 to 7 of an add or removal on a scratch stream; commit_anyway keeps a removal's work.
int32_t write_locks(SVR_CONNECTION* conn, const REGISTRATION& reg, int32_t mode, int32_t count,
                    const int32_t* ids, int32_t state_id, const char* lineage, int32_t* failed,
                    LockWork work, bool commit_anyway)
{
    ScratchStream scratch(conn, reg, count, mode);
    if (scratch.rc() != 0)
        return scratch.rc();
    DB_STREAM* db = scratch.db();
    int32_t rc = DB_trans_defwr_start(conn->ctx);
    const bool worked = rc == 0;
    if (worked)
        rc = work(db, count, ids, state_id, lineage, failed);
    if (rc == 0 || (worked && commit_anyway)) {
        const int32_t done = DB_trans_def_commit(conn->ctx);
        if (done == 0) {
            if (rc != 0)
                copy_stream_error(conn, db);
            return rc;
        }
        if (rc == 0)
            rc = done;
    }
    DB_trans_updt_rollback(conn->ctx);
    copy_stream_error(conn, db);
    return rc;
}

// Steps 1 to 3 of an add or removal: the read-only check, the registration, the state.
int32_t begin_lock_write(SVR_CONNECTION* conn, const char* table, int32_t needed,
                         bool column_test, int32_t state_id, int32_t* failed, REGISTRATION* reg,
                         LockState* state)
{
    *failed = 0;
    if (conn->read_only)
        return conn->read_only_code;
    const int32_t rc = checked_registration(conn, table, needed, column_test, reg);
    return rc != 0 ? rc : state->check(*reg, state_id);
}

}  // namespace

int32_t S_rowlock_add(SVR_CONNECTION* conn, const char* table, int32_t* count, int32_t* ids,
                      int32_t state_id, int32_t* failed)
{
    REGISTRATION reg{};
    LockState state(conn);
    const int32_t rc =
        begin_lock_write(conn, table, kUpdateOrInsert, true, state_id, failed, &reg, &state);
    if (rc != 0)
        return rc;
    if (*count > 1)
        *count = sort_unique(*count, ids);
    return write_locks(conn, reg, kAddMode, *count, ids, state_id, state.lineage(), failed,
                       DB_row_lock_add, false);
}

int32_t S_rowlock_remove(SVR_CONNECTION* conn, const char* table, int32_t count,
                         const int32_t* ids, int32_t state_id, int32_t* failed)
{
    REGISTRATION reg{};
    LockState state(conn);
    const int32_t rc = begin_lock_write(conn, table, kUpdateOrDelete, false, state_id, failed,
                                        &reg, &state);
    return rc != 0 ? rc
                   : write_locks(conn, reg, kRemoveMode, count, ids, state_id, state.lineage(),
                                 failed, DB_row_lock_remove_by_ids, true);
}

int32_t S_rowlock_get(SVR_CONNECTION* conn, const char* table, const char* user,
                      int32_t* count, int32_t** ids, char*** names, int32_t* multiversion)
{
    *count = 0;
    *ids = nullptr;
    *names = nullptr;
    *multiversion = 0;
    REGISTRATION reg{};
    int32_t rc = checked_registration(conn, table, kSelect, false, &reg);
    if (rc != 0)
        return rc;
    *multiversion = (reg.object_flags & kMultiversion) != 0 ? 1 : 0;
    ScratchStream scratch(conn, reg, kListBatch, kListMode);
    if (scratch.rc() != 0)
        return scratch.rc();
    DB_STREAM* db = scratch.db();
    rc = user != nullptr && user[0] != '\0'
             ? DB_row_lock_get_by_user(db, user, count, ids, nullptr)
             : DB_row_lock_get_where(db, kEveryLock, 1, 1, count, ids, names);
    if (rc != 0)
        copy_stream_error(conn, db);
    return rc;
}

void S_rowlock_free_list(int32_t* ids, char** names)
{
    std::free(ids);
    if (names != nullptr)
        std::free(names[0]); /* the block of name slots the pointers aim into */
    std::free(names);
}

int32_t S_rowlock_set_stream(SVR_STREAM* s, int32_t mask)
{
    DB_STREAM* db = s->db_stream;
    int32_t flag = 0;
    const int32_t rc = DB_stream_set_rowlocking(db, mask, &flag);
    if (rc == 0)
        s->rowlock_flag = flag;
    int32_t code = 0;
    const REGISTRATION* bound = DB_stream_get_row_lock_registration(db);
    if (!DB_row_lock_is_enable(bound, &code))
        return rc;
    const int32_t init = DB_row_lock_init(db, bound, 1, -1, 0, mask);
    if (init != 0)
        s->error = DB_stream_get_xerr(db);
    return init;
}

int32_t S_rowlock_remove_by_query(SVR_CONNECTION* conn, const char* table, int32_t state_id,
                                  const char* user, const char* item, const char* from,
                                  const char* where)
{
    REGISTRATION reg{};
    LockState state(conn);
    int32_t rc = checked_registration(conn, table, kUpdateOrDelete, false, &reg);
    if (rc == 0 && (reg.object_flags & kMultiversion) != 0 && state_id >= 0)
        rc = state.check(reg, state_id);
    if (rc != 0)
        return rc;
    ScratchStream scratch(conn, reg, 0, kRemoveMode);
    if (scratch.rc() != 0)
        return scratch.rc();
    DB_STREAM* db = scratch.db();
    rc = DB_trans_defwr_start(conn->ctx);
    if (rc == 0)
        rc = DB_row_lock_remove_by_query(db, user, state_id, state.lineage(), item, from, where);
    const int32_t done = rc == 0 ? DB_trans_def_commit(conn->ctx) : 0;
    if (rc == 0)
        rc = done;
    if (rc != 0) {
        DB_trans_updt_rollback(conn->ctx);
        copy_stream_error(conn, db);
    }
    return rc;
}
