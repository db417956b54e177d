/*
 * db/common/dbs_lock_codes.h
 *    The letters both database libraries write into a lock row for a lock type, and the lock
 *    type they read back from them.
 *
 * INTERFACE ROUTINES
 *    SM_LOCK_CODE
 *    sm_layer_lock_code, sm_state_lock_code, sm_object_lock_code - a type's letters
 *    sm_lock_flag                                                - "Y" / "N" of a flag
 *    sm_layer_lock_type, sm_state_lock_type, sm_table_lock_type, sm_object_lock_type
 *                                                                - the type of a row's letters
 *
 * NOTES
 *    Row encodings (lock type -> autolock, lock_type, area):
 *      layer   0 N S -   1 N E -   2 N S area   3 N E area   4 Y E area
 *      state   0 N -     1 N X     2 N S        3 N E        4 Y S        5 Y E
 *      table   1 S       2 E
 *      object  0 N S     1 N E     2 Y E
 *    A lock on a whole layer writes NULL into its four area columns and reads back with the
 *    empty area kSmEmptyAreaMin, kSmEmptyAreaMin, 0, 0. A letter read from NULL is '\0'.
 */
#ifndef DB_COMMON_DBS_LOCK_CODES_H
#define DB_COMMON_DBS_LOCK_CODES_H

#include <cstdint>

/* The minx and miny of a whole-layer lock read back. */
constexpr uint32_t kSmEmptyAreaMin = 2147483647;

/* The two letters of a lock row. */
struct SM_LOCK_CODE {
    const char* autolock;
    const char* lock_type;
};

/* The letters of type: true, or false for a type the kind does not have. */
bool sm_layer_lock_code(int32_t type, SM_LOCK_CODE* code);
bool sm_state_lock_code(int32_t type, SM_LOCK_CODE* code);
bool sm_object_lock_code(int32_t type, SM_LOCK_CODE* code);
/* "Y" for a non-zero flag, else "N". */
const char* sm_lock_flag(int32_t flag);

/* The lock type of a row's autolock and lock_type letters (area: the row has one). */
int32_t sm_layer_lock_type(char autolock, char lock_type, bool area);
int32_t sm_state_lock_type(char autolock, char lock_type);
int32_t sm_table_lock_type(char lock_type);
int32_t sm_object_lock_type(char autolock, char lock_type);

#endif /* DB_COMMON_DBS_LOCK_CODES_H */
