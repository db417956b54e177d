/*
 * db/common/shared.h
 *    What both database libraries' shared server state keeps in a server's handle the same
 *    way: the cached registrations with their row-id ranges, the connection's own state locks
 *    and the change stamps.
 *
 * INTERFACE ROUTINES
 *    SM_REGISTRATION_ENTRY, SM_STATE_LOCK_ENTRY, SM_STAMP
 *    sm_procstats_interval                    - ZYLPROCSTATS read
 *    sm_state_lock_take, sm_state_lock_give_back, sm_state_lock_list_free
 *                                             - the connection's own state-lock list
 *    sm_rowid_range_join, sm_rowid_range_take - a registration's held row-id range
 *    sm_stamp_refresh                         - a change stamp read at most once a second
 *    sm_layer_lock_print, sm_state_lock_print, sm_table_lock_print, sm_object_lock_print
 *                                             - the texts of the four lock printers
 *    sm_locks_visit, sm_locks_display         - the scans of a lock table over a DBS_SCAN slot
 *    sm_object_lock_condition                 - the condition of an object-lock example
 *
 * NOTES
 *    Each library's SM_SERVER holds these records in its own layout; the functions over them
 *    take the list heads and fields, never the handle. The scans call the library's select
 *    function (its DBS_select_*_locks) with the context it is given; they read nothing of it.
 */
#ifndef DB_COMMON_SHARED_H
#define DB_COMMON_SHARED_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "db/interface/dbs_lock.h"
#include "db/interface/shared.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DBS_SCAN;
struct SM_ROWID_RUNS;

/* One cached registration (newest first), with the row ids it holds for this handle. */
typedef struct SM_REGISTRATION_ENTRY {
    REGISTRATION registration;
    int32_t range_held;         /* 1 when next_rowid / ids_left hold a range */
    uint32_t next_rowid;
    uint32_t ids_left;
    int32_t increment;          /* of the registration's row-id sequence; 0 until needed (the
                                 * second library's) */
    int32_t last_draw;          /* blocks the last refill drew; 0 before the first (the
                                 * second library's) */
    struct SM_ROWID_RUNS* runs_ahead; /* runs of ids drawn beyond the held range, handed out
                                       * next (the second library's; null in the first) */
    struct SM_REGISTRATION_ENTRY* next;
} SM_REGISTRATION_ENTRY;

/* One state lock this connection asked for (newest first). lock_type as SM_STATE_LOCK: 0, 2, 4
 * shared, 1, 3, 5 exclusive; 4 and 5 are autolocks. written 1: the row is in state_locks; 0:
 * an autolock that an ordinary lock of the same mode covers, kept only here. */
typedef struct SM_STATE_LOCK_ENTRY {
    int32_t zyl_id;
    int32_t state_id;
    int16_t lock_type;
    int32_t written;
    struct SM_STATE_LOCK_ENTRY* next;
} SM_STATE_LOCK_ENTRY;

/* A change stamp: the last known time_last_modified and the time of its last database read
 * (0: read at the next get). */
typedef struct SM_STAMP {
    int32_t stamp;
    int32_t last_read;
} SM_STAMP;

/* The statistics interval from the text of ZYLPROCSTATS (strtol with base 0: "0x10" is 16):
 * its value when it is -1 or more, else current. NULL: current. */
int32_t sm_procstats_interval(const char* text, int32_t current);

/* SM_state_lock_add and SM_state_lock_delete over the list at *head (the connection zyl_id's):
 * an autolock that an ordinary lock of the same mode on the state covers, or a second autolock
 * of the same mode, is kept in the list only; deleting the ordinary lock writes the pending
 * autolock first. 0, -12, -48 (no lock of that kind in the list: nothing called), or the
 * writer's result; a failed add leaves the list as it was, a failed delete other than -51
 * still removes the entry. */
int sm_state_lock_take(SM_STATE_LOCK_ENTRY** head, int32_t zyl_id, int32_t state_id,
                       int32_t lock_type, const SM_STATE_LOCK_WRITER* writer);
int sm_state_lock_give_back(SM_STATE_LOCK_ENTRY** head, int32_t zyl_id, int32_t state_id,
                            int32_t autolock, const SM_STATE_LOCK_WRITER* writer);
/* Frees every entry of the list at *head and clears it. */
void sm_state_lock_list_free(SM_STATE_LOCK_ENTRY** head);

/* Takes back (first, n) into the entry: held as it is, or joined with the entry's range when
 * one ends where the other begins, or else the entry keeps the higher range. Returns 1 with the
 * range to give back to the generator in *give_first / *give_n, 0 when nothing goes back. */
int sm_rowid_range_join(SM_REGISTRATION_ENTRY* entry, uint32_t first, uint32_t n,
                        uint32_t* give_first, uint32_t* give_n);
/* Hands out up to count ids of the entry's range: 1 with *first and *n (n may be smaller than
 * count, the range then used up), 0 when the entry holds none. */
int sm_rowid_range_take(SM_REGISTRATION_ENTRY* entry, uint32_t count, uint32_t* first, uint32_t* n);

/* A stamp's value at time now: read (through read, which returns 0 and the value or a failure)
 * at most once per second; a value of 0 or a failed read keeps the stamp. Returns 1 when the
 * stamp moved. */
int sm_stamp_refresh(SM_STAMP* stamp, int32_t now, int (*read)(void* data, int32_t* value),
                     void* data);

/* The four lock printers (SM_lock_display and its relatives): one line (index 0: no number),
 * for an area lock with show_area a second line with its area. */
void sm_layer_lock_print(const SM_LAYER_LOCK* lock, FILE* file, int32_t index, int32_t show_area);
void sm_state_lock_print(const SM_STATE_LOCK* lock, FILE* file, int32_t index);
void sm_table_lock_print(const SM_TABLE_LOCK* lock, FILE* file, int32_t index);
void sm_object_lock_print(const SM_OBJECT_LOCK* lock, FILE* file, int32_t index);

/* A library's scan of one lock table (DBS_select_layer_locks, ...): operation 1 first, 2 next,
 * 3 close; 0 with the row, -4 at the end. */
template <class Lock>
using SmLockSelect = int (*)(DB_CONTEXT* ctx, int32_t operation, const char* condition, Lock* out,
                             DBS_SCAN** position);

/* Every row of the scan (condition or null) to callback until it answers non-zero, which ends
 * the scan early and is returned. 0 at the end of the rows, or the scan's failure. */
template <class Lock>
int sm_locks_visit(DB_CONTEXT* ctx, DBS_SCAN** position, SmLockSelect<Lock> select,
                   const char* condition, int32_t (*callback)(void* data, Lock* lock), void* data);

/* Every row of the whole table to visit, or without one printed on stderr (with its area)
 * under heading. Returns the number of rows seen. */
template <class Lock>
int sm_locks_display(DB_CONTEXT* ctx, DBS_SCAN** position, SmLockSelect<Lock> select,
                     const char* heading, int32_t (*visit)(Lock* lock));

/* "OBJECT_ID = 5 AND APPLICATION_ID = 1": the example's non-zero object id, object type and
 * application id joined by " AND "; empty when all three are 0. */
std::string sm_object_lock_condition(const SM_OBJECT_LOCK* example);

#endif /* DB_COMMON_SHARED_H */
