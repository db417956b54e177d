/*
 * client/clptab.h
 *    The point table (VX_PTABLE, declared in vx_memtables.h) and the concurrency policy that
 *    point and shape tables share.
 *
 * INTERFACE ROUTINES
 *    VX_ptable_...            - the public functions (vx_memtables.h)
 *    cltab_acquire            - a table call's entry step under its policy
 *    cltab_release            - the exit step
 *    cltab_set_policy         - a new policy for a table its caller has acquired
 *    cltab_destroy            - releases and destroys the lock of a table being freed
 *    clptab_grid              - the grid of a point table (for tests)
 *
 * NOTES
 *    The policy locks are the client's mutex records and thread locks (clutil: recursive,
 *    robust pthread mutexes): policy 1 a thread lock its setter holds, policy 2 a mutex record
 *    made tryable, policy 3 a plain one; a lock whose holder ended switches the table to
 *    policy 0. `depth` counts the calls of the table running now (a callback's calls nest), so
 *    that neither the policy nor the table goes away under a call still running.
 */
#ifndef CLIENT_CLPTAB_H
#define CLIENT_CLPTAB_H

#include <stdint.h>

#include "client/clutil.h"
#include "vx_memtables.h"

struct CLTAB_POLICY {
    int32_t concurrency;          /* VX_UNPROTECTED_POLICY ... VX_LOCK_POLICY */
    VXS_THREAD_LOCK* thread_lock; /* policy 1 */
    VXS_MUTEX* mutex;             /* policies 2 and 3 */
    int32_t depth;                /* calls of the table running */
};

/* 0 with the table held (its depth counted); locked_code when another thread owns a one-thread
   table, busy_code when a try-lock table is busy, or the lock's own failure. */
int32_t cltab_acquire(CLTAB_POLICY* policy, int32_t locked_code, int32_t busy_code);
/* Ends a call that cltab_acquire let in. */
void cltab_release(CLTAB_POLICY* policy);
/* Held table: releases it and changes its policy under the set-concurrency mutex. 0, -66 a policy
   outside 0 to 3, busy_code inside a callback of the table, or the new lock's failure (the table
   then stays at policy 0). */
int32_t cltab_set_policy(CLTAB_POLICY* policy, int32_t new_policy, int32_t busy_code);
/* Held table: false (and released) while a callback of the table runs; otherwise releases it,
   destroys its lock and answers true. */
bool cltab_destroy(CLTAB_POLICY* policy);

/* The grid size and the cell width and height of a valid point table. 0, -65, -1. */
int32_t clptab_grid(VX_PTABLE table, int32_t* n, int32_t* cell_width, int32_t* cell_height);

#endif /* CLIENT_CLPTAB_H */
