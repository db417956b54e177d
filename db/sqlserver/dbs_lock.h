/*
 * db/sqlserver/dbs_lock.h
 *    Lock rows of the shared server state: layer, state, table and object locks, written by the
 *    instance's lock procedures (conflict test and insert in one transaction) and read back by
 *    scans into lock records.
 *
 * INTERFACE ROUTINES
 *    DBS_add_layer_lock, DBS_modify_layer_lock, DBS_delete_layer_lock,
 *    DBS_delete_layer_locks_by_zyl_id, DBS_add_state_lock, DBS_delete_state_lock,
 *    DBS_delete_state_locks_by_zyl_id, DBS_add_table_lock, DBS_delete_table_lock,
 *    DBS_delete_table_locks_by_zyl_id, DBS_add_object_lock, DBS_delete_object_lock,
 *    DBS_delete_object_locks_by_zyl_id
 *    DBS_select_layer_locks, DBS_select_state_locks, DBS_select_table_locks,
 *    DBS_select_object_locks                        - scans (1 first, 2 next, 3 close)
 *    DBS_scan_close                                 - frees a scan holder
 *
 * NOTES
 *    All calls run on the connection's shared session (autocommit), so a lock row is visible to
 *    every server as soon as the call returns. -49 a conflicting lock of another connection,
 *    -48 no such lock to delete, -66 a lock type the kind does not have (nothing is called).
 *
 *    The lock scans read on the main session in batches of 100 rows; the position is a holder
 *    made by operation 1 (an open one there is closed first) and freed by the end of the scan,
 *    a failure or operation 3, so a position is either empty or holds an open scan.
 */
#ifndef DB_SQLSERVER_DBS_LOCK_H
#define DB_SQLSERVER_DBS_LOCK_H

#include <cstdint>

#include "db/interface/dbs_lock.h"
#include "geom/qmgeom.h"
#include "zyl_export.h"

struct DB_CONTEXT;

/* The position of an open scan: kept by the caller, made by operation 1, freed at the end of
 * the scan, on a failure and by operation 3. */
struct DBS_SCAN;

int DBS_add_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                       ENVELOPE area);
int DBS_modify_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                          ENVELOPE area);
int DBS_delete_layer_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t autolock);
int DBS_delete_layer_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);
int DBS_add_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t lock_type);
int DBS_delete_state_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t autolock);
int DBS_delete_state_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);
int DBS_add_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id,
                       int32_t lock_type);
int DBS_delete_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id);
int DBS_delete_table_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);
int DBS_add_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t lock_type);
int DBS_delete_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t autolock);
int DBS_delete_object_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);

/* condition: a condition built by the caller from integers ("layer_id = 7"), or null. 0 and the
 * row in *out; -4 at the end (the scan is closed); -14 for operation 2 without an open scan;
 * -12. */
int DBS_select_layer_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_LAYER_LOCK* out, DBS_SCAN** position);
int DBS_select_state_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_STATE_LOCK* out, DBS_SCAN** position);
int DBS_select_table_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_TABLE_LOCK* out, DBS_SCAN** position);
int DBS_select_object_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                            SM_OBJECT_LOCK* out, DBS_SCAN** position);
/* Closes and frees the scan in *position (none: nothing); clears it. */
void DBS_scan_close(DBS_SCAN** position);

#endif /* DB_SQLSERVER_DBS_LOCK_H */
