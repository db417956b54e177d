/*
 * db/sqlserver/dbraster_step.cpp
 *    Raster steps as one transaction, and their test hook.
 *
 * INTERFACE ROUTINES
 *    See dbraster_step.h.
 */
#include "db/sqlserver/dbraster_step.h"

#include <atomic>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbtrans_io.h"

namespace {

std::atomic<DB_RASTER_STEP_HOOK> g_hook{nullptr};

}  // namespace

int db_raster_step(DB_CONTEXT* ctx, const std::function<int()>& step)
{
    const bool own = ctx->commits_held == 0 && ctx->user_transaction == 0;
    int rc = own ? DB_trans_hold_commits(ctx) : 0;
    if (rc != 0)
        return rc;
    rc = step();
    if (!own)
        return rc;
    const VX_ERROR kept = ctx->error;
    const int ended = DB_trans_end_held(ctx, rc == 0 ? 1 : 0);
    if (rc != 0)
        ctx->error = kept;
    return rc != 0 ? rc : ended;
}

void db_raster_set_step_hook(DB_RASTER_STEP_HOOK hook)
{
    g_hook.store(hook);
}

int db_raster_step_point(const char* step, int32_t count)
{
    const DB_RASTER_STEP_HOOK hook = g_hook.load();
    return hook != nullptr ? hook(step, count) : 0;
}
