/*
 * db/common/dbraster_step.h
 *    Raster steps that must be whole: one transaction around a step, and the test hook that
 *    fails a step part way.
 *
 * INTERFACE ROUTINES
 *    db_raster_step           - runs a step as one transaction
 *    db_raster_set_step_hook  - installs (or removes) the step hook (tests)
 *    db_raster_step_point     - a point of a step where the hook may fail it
 *
 * NOTES
 *    Outside a user transaction a step holds the connection's commits and ends them once:
 *    committed when the step succeeds, rolled back otherwise, so a step never leaves part of
 *    its work behind. Inside a user transaction (or commits already held) it rides with the
 *    caller's transaction, whose end decides; a step that fails inside a user transaction
 *    rolls that transaction back (as its failed statements do), so that no part of it can
 *    be committed by the user afterwards.
 *
 *    Points name the step ("save_pyramid", "restore_pyramid", "undo_load", "truncate",
 *    "leave_load_mode"; the server's "row_write" between a raster's load and its row write,
 *    through DB_raster_step_point; "send_tiles" before each send of held tiles, counting the
 *    tiles sent with it) and count its units (tiles, positions) or its stages.
 *
 *    Both database libraries run their steps through this one wrapper and name their points
 *    alike, so one hook and one ZYL_RASTER_STEP_KILL serve both.
 *
 *    For tests of whole processes (a zylwork killed part way through a step): without a
 *    hook, the environment variable ZYL_RASTER_STEP_KILL="<step>:<count>", read once per
 *    process, ends the process with SIGKILL at that step's point of that count or later.
 */
#ifndef DB_COMMON_DBRASTER_STEP_H
#define DB_COMMON_DBRASTER_STEP_H

#include <cstdint>
#include <functional>

struct DB_CONTEXT;

/* Told of every point; a non-zero return fails the step there with that code. */
typedef int (*DB_RASTER_STEP_HOOK)(const char* step, int32_t count);

int db_raster_step(DB_CONTEXT* ctx, const std::function<int()>& step);
/* Process-wide; null removes the hook. */
void db_raster_set_step_hook(DB_RASTER_STEP_HOOK hook);
/* 0, or the hook's code for this point. */
int db_raster_step_point(const char* step, int32_t count);

/* ---- the library's part ----
 * Whether a step owns the connection's commits (no user transaction open, no commits held),
 * and the end of the held commits after the step's code, which keeps the step's failure and
 * its error record (the hold itself is the interface's DB_trans_hold_commits). */
bool db_trans_step_owns_commits(const DB_CONTEXT* ctx);
int db_trans_end_held_after(DB_CONTEXT* ctx, int rc);
/* Whether a user transaction is open. */
int db_trans_user_active(DB_CONTEXT* ctx);

#endif /* DB_COMMON_DBRASTER_STEP_H */
