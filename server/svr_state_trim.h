/*
 * server/svr_state_trim.h
 *    The server's state removals: delete one state, delete a range of states, trim a chain of
 *    states into its high state, and compress the whole tree; with the entry points of their
 *    commands (107 StateCompressTree, 109 StateDelete, 110 StateDeleteLayer, 114 StateTrimTree).
 *
 * INTERFACE ROUTINES
 *    S_state_delete        - one state with its rows in every table it modified
 *    S_state_delete_range  - a chain from a low state down to a high state
 *    S_state_trim_tree     - the changes of low and the states between move into high
 *    S_state_compress_tree - unreachable states deleted, single-child chains trimmed
 *    SV_state_compress_tree, SV_state_delete, SV_state_delete_range, SV_state_trim_tree
 *
 * NOTES
 *    A delete, a range delete and a trim are each one transaction (SvrDefHold): the rows of
 *    every table, the marks, the lineage changes and the states commit together, and any
 *    failure rolls the whole back and is returned; the shared-state steps (the states stamp,
 *    the removal of this server's locks on deleted states) follow the commit. A compress runs
 *    each of its deletes and trims as a transaction of its own, so a failure or a killed
 *    server leaves a smaller tree in which every version sees what it saw before. Inside a
 *    user transaction each of them answers -68 before it changes anything.
 *
 *    Locks: the command's delete, range delete and trim hold exclusive autolocks (kind 5) on
 *    every state they touch until they return; the compress holds the exclusive tree lock
 *    (state -1, kind 1) of the shared state, which conflicts with every state lock and goes
 *    with a dead server, and calls the delete and the trim with checking 0 (no locks, no
 *    ownership or version checks: the compress made them).
 */
#ifndef SERVER_SVR_STATE_TRIM_H
#define SERVER_SVR_STATE_TRIM_H

#include <stdint.h>

#include "server/svr_main.h"

/* 0; the read-only code; -68; -191 locked by another connection; -172 no such state; -25 not
 * the owner or a table without update, insert and delete rights; -175 a closed state with
 * children; -179 a version on it; a table's failure. checking 0: as the compress calls it. */
int32_t S_state_delete(SVR_CONNECTION* conn, int32_t state_id, int32_t checking);
/* 0; -190 low not an ancestor of high; -175, -179, -172 (DB_state_range_delete_ok); -25 not
 * the owner, or a table of the range without insert and delete rights (before anything is
 * removed); a table's failure. */
int32_t S_state_delete_range(SVR_CONNECTION* conn, int32_t low_state_id, int32_t high_state_id);
/* 0; -25 a trim to the base state by anyone but the administrator, states of another user, a
 * table without rights; -179 a version on low or on a removed state; -172 the high state's
 * lineage names a missing state; -190 low not in high's lineage; -191; a table's failure. */
int32_t S_state_trim_tree(SVR_CONNECTION* conn, int32_t low_state_id, int32_t high_state_id,
                          int32_t checking);
/* 0; -25 not the administrator; -192 state locks are held; the first failure. The run is
 * logged in the compress log ("SUCCESS" or "FAILURE %d"). */
int32_t S_state_compress_tree(SVR_CONNECTION* conn);

int32_t SV_state_compress_tree(SVR_CONNECTION* conn);
int32_t SV_state_delete(SVR_CONNECTION* conn);
int32_t SV_state_delete_range(SVR_CONNECTION* conn);
int32_t SV_state_trim_tree(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_STATE_TRIM_H */
