/*
 * db/common/dbraster_step.cpp
 *    Raster steps as one transaction, and their test hook.
 *
 * INTERFACE ROUTINES
 *    See dbraster_step.h.
 */
#include "db/common/dbraster_step.h"
#include "db/interface/dbrastertile_io.h"
#include "db/interface/dbtrans_io.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Atomic so that a hook can be set or removed while another thread is passing a step point.
std::atomic<DB_RASTER_STEP_HOOK> g_hook{nullptr};

/* The point of ZYL_RASTER_STEP_KILL ("<step>:<count>"); count 0 when there is none. */
struct KillPoint {
    std::string step;
    int32_t count = 0;
};

// The split is at the last colon: "save_pyramid:40" gives step "save_pyramid" and count 40. Text
// without a colon, or with no number after it, leaves count 0, which never fires.
KillPoint kill_point_of(const char* text)
{
    KillPoint k;
    const char* colon = text != nullptr ? std::strrchr(text, ':') : nullptr;
    if (colon == nullptr)
        return k;
    k.step.assign(text, static_cast<size_t>(colon - text));
    k.count = static_cast<int32_t>(std::strtol(colon + 1, nullptr, 10));
    return k;
}

}  // namespace

int db_raster_step(DB_CONTEXT* ctx, const std::function<int()>& step)
{
    // Asked before the hold, because held commits change the answer: a step nested in another
    // finds them held and leaves the end to the outer one.
    const bool own = db_trans_step_owns_commits(ctx);
    int rc = own ? DB_trans_hold_commits(ctx) : 0;
    if (rc != 0)
        return rc;
    rc = step();
    if (own)
        return db_trans_end_held_after(ctx, rc);
    if (rc != 0 && db_trans_user_active(ctx) != 0)
        DB_trans_user_rollback(ctx); /* a successful rollback keeps the step's error record */
    return rc;
}

void db_raster_set_step_hook(DB_RASTER_STEP_HOOK hook)
{
    g_hook.store(hook);
}

int db_raster_step_point(const char* step, int32_t count)
{
    // Loaded once, so a hook removed between the test and the call cannot become a null call.
    const DB_RASTER_STEP_HOOK hook = g_hook.load();
    if (hook != nullptr)
        return hook(step, count);
    static const KillPoint kill = kill_point_of(std::getenv("ZYL_RASTER_STEP_KILL"));
    // Counts can skip values, hence >=: with 16 tiles a row, db_tiles_flip_pyramid passes 1, 17,
    // 33, 49, and a count of 40 fires at 49.
    if (kill.count > 0 && count >= kill.count && kill.step == step)
        std::raise(SIGKILL);
    return 0;
}

ZYL_BEGIN_DECLS

int DB_raster_step_point(const char* step, int32_t count)
{
    return step != nullptr ? db_raster_step_point(step, count) : 0;
}

ZYL_END_DECLS
