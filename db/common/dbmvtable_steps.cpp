/*
 * db/common/dbmvtable_steps.cpp
 *    Failure points of the versioning steps, and the multiversioned view made step by step.
 *
 * INTERFACE ROUTINES
 *    See dbmvtable_steps.h.
 */
#include "db/common/dbmvtable_steps.h"

#include <atomic>
#include <cstdio>

#include "db/common/dblog_rows.h"
#include "db/common/dbmvtable_sql.h"

namespace {

// Runs the statements of a multiversioned view and its triggers through the caller's function,
// stopping at the first non-zero code, and lets a hook fail chosen steps. The hook is atomic, so
// one thread may set it while others pass step points.
std::atomic<DB_MVTABLE_STEP_HOOK> g_hook{nullptr};

} // namespace

void db_mvtable_set_step_hook(DB_MVTABLE_STEP_HOOK hook)
{
    g_hook.store(hook);
}

int db_mvtable_step_point(DB_CONTEXT* ctx, const char* step)
{
    // Loaded once, so a hook removed between the null test and the call cannot lead to a call
    // through null.
    const DB_MVTABLE_STEP_HOOK hook = g_hook.load();
    const int rc = hook != nullptr ? hook(step) : 0;
    // Without a ctx the hook's code is still returned, only not recorded.
    if (rc != 0 && ctx != nullptr) {
        db_ctx_clear_error(ctx);
        VX_ERROR* error = db_log_error(ctx);
        error->zyl_error = rc;
        std::snprintf(error->err_msg1, sizeof error->err_msg1, "injected at %s", step);
    }
    return rc;
}

int db_mv_create_view(DB_CONTEXT* ctx, const REGISTRATION* reg,
                      const std::vector<std::string>& view,
                      const std::vector<DbMvTriggerText>& triggers,
                      const std::function<int(const std::string&)>& run)
{
    int code = 0;
    for (size_t k = 0; code == 0 && k < view.size(); ++k)
        code = run(view[k]);
    if (code != 0) {
        db_debug("Unable to create IMV view %s for table %s.%s", reg->imv_view_name, reg->owner,
                 reg->table_name);
        return code;
    }
    for (const DbMvTriggerText& t : triggers) {
        // A failure injected at "delete", given second, leaves the insert trigger's statements
        // already run; undoing them is up to the caller's transaction.
        if ((code = db_mvtable_step_point(ctx, t.kind)) == 0)
            code = run(t.function);
        // CREATE TRIGGER needs its function to exist, hence this order.
        if (code == 0)
            code = run(t.trigger);
        if (code != 0) {
            db_debug("Unable to create IMV %s trigger for view %s for table %s.%s", t.kind,
                     reg->imv_view_name, reg->owner, reg->table_name);
            return code;
        }
    }
    return 0;
}
