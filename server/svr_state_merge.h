/*
 * server/svr_state_merge.h
 *    The state merge: a new open child of a closed parent state that holds the parent line's
 *    rows with another state's branch of changes applied, every table in one transaction.
 *
 * INTERFACE ROUTINES
 *    S_state_merge - merges the changes state's branch into a new child of the parent
 *
 * NOTES
 *    Conflicts follow the copy of changes (db/sqlserver/dbmvtable_copy.h): the changes branch
 *    wins. The merged state's insert, every table's copy and every modified mark are one
 *    transaction read at REPEATABLE READ under the held commits; any failure rolls it all back
 *    and is returned, so no merged state is left. The states stamp follows the commit. The
 *    parent and the changes state are held by shared autolocks (kind 4) for the whole merge.
 */
#ifndef SERVER_SVR_STATE_MERGE_H
#define SERVER_SVR_STATE_MERGE_H

#include <stdint.h>

#include "server/svr_main.h"
#include "zyl_records.h"

/* 0 with *merged the new state as stored (the caller frees its lineage); the read-only code;
 * -68 inside a user transaction; -191 a state being changed; -172 no such state; -176 an
 * open parent; -25 a changed table without insert or delete privilege; -12; or the first
 * failure of the copy or of a mark, whose extended error is the connection's. */
int32_t S_state_merge(SVR_CONNECTION* conn, int32_t parent_state_id, int32_t changes_state_id,
                      STATE* merged);

#endif /* SERVER_SVR_STATE_MERGE_H */
