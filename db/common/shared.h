/*
 * db/common/shared.h
 *    What both database libraries' shared server state keeps in a server's handle the same
 *    way: the cached registrations with their row-id ranges, the connection's own state locks
 *    and the change stamps.
 *
 * INTERFACE ROUTINES
 *    SM_REGISTRATION_ENTRY, SM_STATE_LOCK_ENTRY, SM_STAMP
 *    sm_procstats_interval                    - ZYLPROCSTATS read
 *    sm_procstats_write_due                   - the statistics rule of SM_pinfo_update
 *    sm_state_lock_take, sm_state_lock_give_back, sm_state_lock_list_free
 *                                             - the connection's own state-lock list
 *    sm_rowid_range_join, sm_rowid_range_take - a registration's held row-id range
 *    sm_stamp_refresh                         - a change stamp read at most once a second
 *    sm_layer_lock_print, sm_state_lock_print, sm_table_lock_print, sm_object_lock_print
 *                                             - the texts of the four lock printers
 *    sm_locks_visit, sm_locks_display         - the scans of a lock table over a DBS_SCAN slot
 *    sm_object_lock_condition                 - the condition of an object-lock example
 *    SM_LOCK_CALLS, SM_LOCK_HANDLE            - a library's DBS_ lock calls and a handle's part
 *    sm_layer_lock_add ... sm_object_locks_display_used
 *                                             - the SM_ lock calls over them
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
    int32_t fragments_clear;    /* 1: no fragment of the registration can wait, since the last
                                 * refill's test found none and no notice came (the second
                                 * library's) */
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

/* SM_pinfo_update's rule: with an interval of -1 nothing is written; otherwise a write is due
 * once interval seconds have passed since *last_write (then set to now), so that a close,
 * which sets both to 0, always writes. 1 when due, else 0. */
int sm_procstats_write_due(int32_t interval, int32_t* last_write, int32_t now);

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

/* A library's DBS_ lock calls (both declare them with these signatures), and live_holders: the
 * condition on a lock row's zyl_id that its connection is alive. */
struct SM_LOCK_CALLS {
    int (*add_layer)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                     ENVELOPE area);
    int (*modify_layer)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t lock_type,
                        ENVELOPE area);
    int (*delete_layer)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t layer_id, int32_t autolock);
    int (*delete_layers_of)(DB_CONTEXT* ctx, int32_t zyl_id);
    int (*add_state)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t lock_type);
    int (*delete_state)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t state_id, int32_t autolock);
    int (*add_table)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id, int32_t lock_type);
    int (*delete_table)(DB_CONTEXT* ctx, int32_t zyl_id, int32_t registration_id);
    int (*delete_tables_of)(DB_CONTEXT* ctx, int32_t zyl_id);
    int (*add_object)(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t lock_type);
    int (*delete_object)(DB_CONTEXT* ctx, const SM_OBJECT_LOCK* lock, int32_t autolock);
    int (*delete_objects_of)(DB_CONTEXT* ctx, int32_t zyl_id);
    SmLockSelect<SM_LAYER_LOCK> select_layers;
    SmLockSelect<SM_STATE_LOCK> select_states;
    SmLockSelect<SM_TABLE_LOCK> select_tables;
    SmLockSelect<SM_OBJECT_LOCK> select_objects;
    std::string (*live_holders)(DB_CONTEXT* ctx);
};

/* What the lock calls use of a server's handle: its context and connection id, its four scan
 * slots and its own state-lock list. calls null: no handle. */
struct SM_LOCK_HANDLE {
    const SM_LOCK_CALLS* calls;
    DB_CONTEXT* ctx;
    int32_t zyl_id;
    DBS_SCAN** layer_scan;
    DBS_SCAN** state_scan;
    DBS_SCAN** table_scan;
    DBS_SCAN** object_scan;
    SM_STATE_LOCK_ENTRY** state_list;
};

/* The SM_ lock calls both libraries make alike, for the handle's connection: each answers -65
 * without a handle (or a callback where one is needed), else the DBS_ call's result or the
 * scan's. They throw what the calls throw: the library's SM_ call runs them in its guard. */
int sm_layer_lock_add(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t lock_type, ENVELOPE area);
int sm_layer_lock_modify(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t lock_type,
                         ENVELOPE area);
int sm_layer_lock_delete(const SM_LOCK_HANDLE& h, int32_t layer_id, int32_t autolock);
int sm_layer_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id);
int sm_layer_locks_find(const SM_LOCK_HANDLE& h, int32_t layer_id,
                        int32_t (*callback)(void* data, SM_LAYER_LOCK* lock), void* data);
int sm_layer_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_LAYER_LOCK* lock));
/* Over the handle's state-lock list (sm_state_lock_take / _give_back). */
int sm_state_lock_add(const SM_LOCK_HANDLE& h, int32_t state_id, int32_t lock_type);
int sm_state_lock_delete(const SM_LOCK_HANDLE& h, int32_t state_id, int32_t autolock);
int sm_state_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_STATE_LOCK* lock));
int sm_table_lock_add(const SM_LOCK_HANDLE& h, int32_t registration_id, int32_t lock_type);
int sm_table_lock_delete(const SM_LOCK_HANDLE& h, int32_t registration_id);
int sm_table_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id);
int sm_table_locks_find(const SM_LOCK_HANDLE& h, int32_t registration_id,
                        int32_t (*callback)(void* data, SM_TABLE_LOCK* lock), void* data);
int sm_table_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_TABLE_LOCK* lock));
/* The lock's ids with the handle's connection id. */
int sm_object_lock_add(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* lock, int32_t lock_type);
int sm_object_lock_delete(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* lock, int32_t autolock);
int sm_object_locks_delete_user(const SM_LOCK_HANDLE& h, int32_t zyl_id);
/* Only the locks of live connections: a lock of a connection that is gone is as good as gone,
 * and the next conflicting request purges it. -65 also without an example. */
int sm_object_locks_find(const SM_LOCK_HANDLE& h, const SM_OBJECT_LOCK* example,
                         int32_t (*callback)(void* data, SM_OBJECT_LOCK* lock), void* data);
int sm_object_locks_display_used(const SM_LOCK_HANDLE& h, int32_t (*visit)(SM_OBJECT_LOCK* lock));

#endif /* DB_COMMON_SHARED_H */
