/*
 * db/common/dbmvtable_steps.h
 *    Steps of versioning a table that both database libraries take alike: the failure points
 *    a test may set before each step, and the multiversioned view made with its three
 *    triggers in order.
 *
 * INTERFACE ROUTINES
 *    DB_MVTABLE_STEP_HOOK, db_mvtable_set_step_hook, db_mvtable_step_point - failure injection
 *    DbMvTriggerText, db_mv_create_view - the view's statements, then each trigger's
 *
 * NOTES
 *    The hook is process-wide (each library holds its own). A failing step records "injected
 *    at <step>" and the hook's code in the connection's error record (db_log_error).
 */
#ifndef DB_COMMON_DBMVTABLE_STEPS_H
#define DB_COMMON_DBMVTABLE_STEPS_H

#include <functional>
#include <string>
#include <vector>

#include "zyl_records.h"

struct DB_CONTEXT;

/* Told of every step of a switch ("deletes", "adds", "equivalence", "copy_grants",
 * "grant_business", "layer_triggers", "layer_grants", "raster_triggers", "raster_grants",
 * "raster_restore", "drop_tables", "clear_marks", "drop_view", "layer_restore"), of each
 * trigger of the view ("insert", "delete", "update") and of the merge's copy
 * ("copy_changes_<n>"); a non-zero return fails the step with that code. */
typedef int (*DB_MVTABLE_STEP_HOOK)(const char* step);
/* Process-wide; null removes the hook. */
void db_mvtable_set_step_hook(DB_MVTABLE_STEP_HOOK hook);
/* 0, or the hook's code for this step (recorded in the connection's error record). */
int db_mvtable_step_point(DB_CONTEXT* ctx, const char* step);

/* One trigger of the multiversioned view: its kind, its function and the trigger itself. */
struct DbMvTriggerText {
    const char* kind;
    std::string function, trigger;
};

/* The view of reg (its statements in order), then each trigger after its step point, through
 * run in the caller's transaction; the first failure is printed with what it made, and
 * returned. */
int db_mv_create_view(DB_CONTEXT* ctx, const REGISTRATION* reg,
                      const std::vector<std::string>& view,
                      const std::vector<DbMvTriggerText>& triggers,
                      const std::function<int(const std::string&)>& run);

#endif /* DB_COMMON_DBMVTABLE_STEPS_H */
