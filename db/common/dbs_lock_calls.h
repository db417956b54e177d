/*
 * db/common/dbs_lock_calls.h
 *    The DBS_ lock calls both database libraries define, each over its own context: the
 *    writers of the lock rows and the scans that read them back. Each library's dbs_lock.h
 *    includes this and says how its calls run and what else they answer.
 *
 * INTERFACE ROUTINES
 *    DBS_add_layer_lock, DBS_modify_layer_lock, DBS_delete_layer_lock,
 *    DBS_delete_layer_locks_by_zyl_id, DBS_add_state_lock, DBS_delete_state_lock,
 *    DBS_delete_state_locks_by_zyl_id, DBS_add_table_lock, DBS_delete_table_lock,
 *    DBS_delete_table_locks_by_zyl_id, DBS_add_object_lock, DBS_delete_object_lock,
 *    DBS_delete_object_locks_by_zyl_id
 *    DBS_select_layer_locks, DBS_select_state_locks, DBS_select_table_locks,
 *    DBS_select_object_locks                        - scans (1 first, 2 next, 3 close)
 *    DBS_scan_close                                 - frees a scan slot
 *
 * NOTES
 *    -49 a conflicting lock of a live connection, -48 no such lock to delete, -66 a lock type
 *    the kind does not have (nothing is called). A scan slot is either empty or holds an open
 *    scan: operation 1 frees a scan left in it first, and the end of the rows (-4), a failure
 *    and operation 3 free it and clear the slot.
 */
#ifndef DB_COMMON_DBS_LOCK_CALLS_H
#define DB_COMMON_DBS_LOCK_CALLS_H

#include <cstdint>

#include "db/interface/dbs_lock.h"
#include "geom/qmgeom.h"

struct DB_CONTEXT;

/* An open scan of one lock table (the library's dbs_lock.cpp). */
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
int DBS_add_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id, int32_t lock_type);
int DBS_delete_table_lock(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id);
int DBS_delete_table_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);
/* The lock's zyl_id, object_id, object_type and application_id are used. */
int DBS_add_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t lock_type);
int DBS_delete_object_lock(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t autolock);
int DBS_delete_object_locks_by_zyl_id(DB_CONTEXT* ctx, int32_t zyl_id);

/* condition: a condition built by the caller from integers ("layer_id = 7"), or null. 0 and the
 * row in *out; -4 at the end (the scan is freed); -14 for operation 2 without an open scan;
 * -12. */
int DBS_select_layer_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_LAYER_LOCK* out, DBS_SCAN** slot);
int DBS_select_state_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_STATE_LOCK* out, DBS_SCAN** slot);
int DBS_select_table_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                           SM_TABLE_LOCK* out, DBS_SCAN** slot);
int DBS_select_object_locks(DB_CONTEXT* ctx, int32_t operation, const char* condition,
                            SM_OBJECT_LOCK* out, DBS_SCAN** slot);
/* Frees the scan in *slot (none: nothing) and clears the slot. */
void DBS_scan_close(DBS_SCAN** slot);

#endif /* DB_COMMON_DBS_LOCK_CALLS_H */
