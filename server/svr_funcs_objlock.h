/*
 * server/svr_funcs_objlock.h
 *    The object-lock workers behind commands 196 to 198, with the entry points of those
 *    commands (svr_entrypts_catalogue.cpp).
 *
 * INTERFACE ROUTINES
 *    S_objectlock_lock, S_objectlock_free_lock, S_objectlock_get_list, S_objectlock_list_free
 *    SV_objectlock_lock, SV_objectlock_unlock, SV_objectlock_get_list
 *
 * NOTES
 *    Locks live in the shared state, stamped with the connection's id; the workers copy no
 *    extended error and do not consult the read-only setting. A client takes modes 0
 *    (shared) and 1 (exclusive) only; the system's version locks (application 999, object
 *    type 1) are the version workers' alone. The listing gives each lock its holder's user
 *    and server process id, and passes over locks of connections that are gone.
 */
#ifndef SERVER_SVR_FUNCS_OBJLOCK_H
#define SERVER_SVR_FUNCS_OBJLOCK_H

#include <cstdint>

#include "server/svr_main.h"
#include "zyl_records.h"

/* -66 for a mode other than 0 or 1 and for application 999 with object type 1; -49. */
int32_t S_objectlock_lock(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* lock, int16_t mode);
/* -48 when this connection holds no such lock (autolock: 0 the client's locks). */
int32_t S_objectlock_free_lock(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* lock,
                               int32_t autolock);
/* The locks matching the example's non-zero object id, type and application into *list
   (S_objectlock_list_free) and *count; null and 0 for none. */
int32_t S_objectlock_get_list(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* example,
                              VX_OBJECTLOCKINFO** list, int32_t* count);
void S_objectlock_list_free(int32_t count, VX_OBJECTLOCKINFO* list);

int32_t SV_objectlock_lock(SVR_CONNECTION* conn);
int32_t SV_objectlock_unlock(SVR_CONNECTION* conn);
int32_t SV_objectlock_get_list(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_FUNCS_OBJLOCK_H */
