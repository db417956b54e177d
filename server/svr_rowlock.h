/*
 * server/svr_rowlock.h
 *    Row locks of registered tables: the workers behind commands 160 to 164 and the removal
 *    of a user's locks, with the entry points of the five commands.
 *
 * INTERFACE ROUTINES
 *    S_rowlock_add             - locks rows by id for the connection's user (all or nothing)
 *    S_rowlock_remove          - unlocks rows by id (what was removed stays removed)
 *    S_rowlock_get             - the locks of a table, of every user or of one
 *    S_rowlock_free_list       - frees what S_rowlock_get handed out
 *    S_rowlock_set_stream      - a stream's row-locking flags
 *    S_rowlock_remove_by_query - removes a user's locks (of a selection)
 *    SV_rowlock_add, SV_rowlock_remove, SV_rowlock_get, SV_rowlock_get_by_user,
 *    SV_rowlock_set_stream     - entry points of commands 160 to 164 (svr_entrypts_rowlock.cpp)
 *
 * NOTES
 *    The workers check the table's registration (a view -251; row locks allowed: -224, -186,
 *    -169) and the caller's privileges (add UPDATE or INSERT, remove UPDATE or DELETE, list
 *    SELECT; else -25), then work on a scratch database stream of their own. A state id on a
 *    table that is not multiversioned is -178; a multiversioned table needs a state id
 *    (-181): the state is held by a shared autolock while the worker runs, must be the
 *    caller's to change (-25), without children (-175), and its lineage reaches the database
 *    layer.
 */
#ifndef SERVER_SVR_ROWLOCK_H
#define SERVER_SVR_ROWLOCK_H

#include <cstdint>

#include "server/svr_buf.h"
#include "server/svr_main.h"

/* *failed: the row id the database layer names with a failure, else 0. The ids are sorted
 * and their repeats dropped (count shrinks). */
int32_t S_rowlock_add(SVR_CONNECTION* conn, const char* table, int32_t* count, int32_t* ids,
                      int32_t state_id, int32_t* failed);
int32_t S_rowlock_remove(SVR_CONNECTION* conn, const char* table, int32_t count,
                         const int32_t* ids, int32_t state_id, int32_t* failed);
/* user empty: every user's locks with their names; else that user's ids alone (*names
 * null). *multiversion 1 for a multiversioned table. */
int32_t S_rowlock_get(SVR_CONNECTION* conn, const char* table, const char* user,
                      int32_t* count, int32_t** ids, char*** names, int32_t* multiversion);
void S_rowlock_free_list(int32_t* ids, char** names);
int32_t S_rowlock_set_stream(SVR_STREAM* stream, int32_t mask);
/* No read-only check (the caller made it). item and from as DB_row_lock_remove_by_query. */
int32_t S_rowlock_remove_by_query(SVR_CONNECTION* conn, const char* table, int32_t state_id,
                                  const char* user, const char* item, const char* from,
                                  const char* where);

int32_t SV_rowlock_add(SVR_CONNECTION* conn);
int32_t SV_rowlock_remove(SVR_CONNECTION* conn);
int32_t SV_rowlock_get(SVR_CONNECTION* conn);
int32_t SV_rowlock_get_by_user(SVR_CONNECTION* conn);
int32_t SV_rowlock_set_stream(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_ROWLOCK_H */
