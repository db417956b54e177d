/*
 * client/clptab.h
 *    The per-table concurrency policy that point tables and shape tables share.
 *
 * INTERFACE ROUTINES
 *    table_lock_acquire  - the common start of a table call: the lock taken by the policy
 *    table_lock_release  - its end, on every path
 *    table_lock_change   - a new policy (the global policy-change mutex held meanwhile)
 *    table_lock_destroy  - the lock object goes, the policy becomes 0
 *
 * NOTES
 *    Policy 1 is a lock its creating thread holds; 2 and 3 are recursive, robust mutexes (the
 *    thread inside may call the table again). A lock found abandoned or failed leaves the table
 *    unprotected (policy 0) and the call goes on.
 */
#ifndef CLIENT_CLPTAB_H
#define CLIENT_CLPTAB_H

#include <stdint.h>

#include "client/clutil.h"
#include "geom/qmgeom.h"

typedef struct TABLE_LOCK {
    int32_t policy;
    VXS_THREAD_LOCK* thread_lock; /* policy 1 */
    VXS_MUTEX* mutex;             /* policies 2 and 3 */
    int32_t depth;                /* calls of the table running now (callbacks' calls nest) */
} TABLE_LOCK;

/* 0 (held), locked_code (another thread owns a one-thread table), busy_code (a try-lock table
   is in use), or the mutex's code. */
int32_t table_lock_acquire(TABLE_LOCK* lock, int32_t locked_code, int32_t busy_code);
void table_lock_release(TABLE_LOCK* lock);
/* Called while acquired: releases, replaces the lock object, 0 or the creation's code (the
   policy is then 0). -66 for a policy outside 0 to 3; busy_code from inside a callback of the
   table, whose outer call still holds the lock (nothing changes). */
int32_t table_lock_change(TABLE_LOCK* lock, int32_t policy, int32_t busy_code);
void table_lock_destroy(TABLE_LOCK* lock);

/* What the trace shows of a point table and a shape table (the records stay private). */
struct VX_PTABLE_STRUCT;
struct VX_STABLE_STRUCT;
struct COORDREF;
void clptab_trace_view(const struct VX_PTABLE_STRUCT* table, int32_t* policy, ENVELOPE* window,
                       const struct COORDREF** coordref);
void clstab_trace_view(const struct VX_STABLE_STRUCT* table, ENVELOPE* extent, int32_t* num_shapes,
                       int32_t* policy, const struct COORDREF** coordref);

#endif /* CLIENT_CLPTAB_H */
