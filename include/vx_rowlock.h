/*
 * include/vx_rowlock.h
 *    Row locks of registered tables: rows reserved by row id for the connection's database
 *    user, and a stream's row-locking flags.
 *
 * INTERFACE ROUTINES
 *    VX_table_add_rowlocks, VX_table_remove_rowlocks, VX_table_get_rowlocks,
 *    VX_table_get_rowlocks_by_user, VX_table_free_rowlocks_list, VX_stream_set_rowlocking
 *
 * NOTES
 *    A row lock belongs to the database user who took it: every connection of that user may
 *    change or unlock the row, any other user gets -49 for its lock, update or delete. The
 *    table must be registered with row locks (-224) and a row-id column kept by the system.
 *    state_ID is -1 (any negative number) for a table that is not multiversioned.
 *
 *    Lists belong to the caller and are freed with VX_table_free_rowlocks_list: the ids, and
 *    for VX_table_get_rowlocks the names, one block of num_locks pointers followed by their
 *    slots of VX_ROWLOCK_USER_SIZE characters (a longer name is cut to fit its slot).
 *
 *    Row-locking flags (VX_stream_set_rowlocking, on an inactive stream, for its next query
 *    or write): 0x001 lock the rows a query fetches, 0x002 the rows an insert writes, 0x004
 *    the rows an update writes; 0x008 unlock the rows a query fetches, 0x010 the rows an
 *    update writes; a query returns only rows locked by this user 0x020, by other users
 *    0x040, by nobody 0x080; 0x100 lock only (with 0x001 or 0x008). The flags are added to
 *    those the stream has until it is closed with a reset.
 */
#ifndef VX_ROWLOCK_H
#define VX_ROWLOCK_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_stream.h"
#include "zyl_export.h"

#define VX_ROWLOCK_USER_SIZE 32

#define VX_ROWLOCK_LOCK_FETCHED 0x001
#define VX_ROWLOCK_LOCK_INSERTED 0x002
#define VX_ROWLOCK_LOCK_UPDATED 0x004
#define VX_ROWLOCK_UNLOCK_FETCHED 0x008
#define VX_ROWLOCK_UNLOCK_UPDATED 0x010
#define VX_ROWLOCK_FILTER_MINE 0x020
#define VX_ROWLOCK_FILTER_OTHERS 0x040
#define VX_ROWLOCK_FILTER_UNLOCKED 0x080
#define VX_ROWLOCK_LOCK_ONLY 0x100

ZYL_BEGIN_DECLS
/* All or nothing; on a failure *failed_rowID is the row id the server names (else 0). */
ZYL81_API int32_t VX_table_add_rowlocks(VX_CONNECTION connection, const char* table,
                                        int32_t num_locks, const int32_t* row_ID,
                                        int32_t state_ID, int32_t* failed_rowID);
/* What was unlocked before a failure stays unlocked. */
ZYL81_API int32_t VX_table_remove_rowlocks(VX_CONNECTION connection, const char* table,
                                           int32_t num_locks, const int32_t* row_ID,
                                           int32_t state_ID, int32_t* failed_rowID);
/* Every user's locks in row-id order, with the user holding each. */
ZYL81_API int32_t VX_table_get_rowlocks(VX_CONNECTION connection, const char* table,
                                        int32_t* num_locks, int32_t** row_id,
                                        char*** user_name);
/* The row ids that user_name has locked in table into *num_locks and *row_id (both out; free them
   with VX_table_free_rowlocks_list). */
ZYL81_API int32_t VX_table_get_rowlocks_by_user(VX_CONNECTION connection, const char* table,
                                                const char* user_name, int32_t* num_locks,
                                                int32_t** row_id);
/* Frees the lists of VX_table_get_rowlocks (row_id and user_name) and
   VX_table_get_rowlocks_by_user (user_name null). */
ZYL81_API void VX_table_free_rowlocks_list(int32_t num_locks, int32_t* row_id,
                                           char** user_name);
/* Sets the row-locking flags of the stream's next query or write (VX_ROWLOCK_ bits, see NOTES);
   the stream must be new or closed with a reset (-113). Flags that contradict each other give
   -241. */
ZYL81_API int32_t VX_stream_set_rowlocking(VX_STREAM stream, int32_t rowlock_actions);
ZYL_END_DECLS

#endif /* VX_ROWLOCK_H */
