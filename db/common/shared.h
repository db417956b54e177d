/*
 * db/common/shared.h
 *    What both database libraries' shared server state keeps in a server's handle the same
 *    way: the cached registrations with their row-id ranges, the connection's own state locks
 *    and the change stamps.
 *
 * INTERFACE ROUTINES
 *    SM_REGISTRATION_ENTRY, SM_STATE_LOCK_ENTRY, SM_STAMP
 *
 * NOTES
 *    Each library's SM_SERVER holds these records in its own layout; the functions over them
 *    take the list heads and fields, never the handle.
 */
#ifndef DB_COMMON_SHARED_H
#define DB_COMMON_SHARED_H

#include <cstdint>

#include "zyl_records.h"

/* One cached registration (newest first), with the row ids it holds for this handle. */
typedef struct SM_REGISTRATION_ENTRY {
    REGISTRATION registration;
    int32_t range_held;         /* 1 when next_rowid / ids_left hold a range */
    uint32_t next_rowid;
    uint32_t ids_left;
    int32_t increment;          /* of the registration's row-id sequence; 0 until needed (the
                                 * second library's) */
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

#endif /* DB_COMMON_SHARED_H */
