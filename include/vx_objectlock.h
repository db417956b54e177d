/*
 * include/vx_objectlock.h
 *    Object locks: cooperating applications reserve objects of their own kinds (an application
 *    id, an object type and an object id) across all connections of an instance; a lock ends
 *    with its connection.
 *
 * INTERFACE ROUTINES
 *    VX_objectlockinfo_create, VX_objectlockinfo_free, VX_objectlockinfo_duplicate,
 *    VX_objectlockinfo_get_object_id, VX_objectlockinfo_get_object_type,
 *    VX_objectlockinfo_get_application_id, VX_objectlockinfo_get_lock_mode,
 *    VX_objectlockinfo_get_owner, VX_objectlockinfo_set_object_id,
 *    VX_objectlockinfo_set_object_type, VX_objectlockinfo_set_application_id
 *    VX_objectlock_lock, VX_objectlock_free_lock, VX_objectlock_get_list
 *
 * NOTES
 *    The record functions but free need an open connection in the process (-5). Modes: 0
 *    shared, 1 exclusive (what a client takes), 2 an exclusive lock the server takes for an
 *    operation, 99 a record describing no lock. A conflicting lock of another connection is
 *    -49; unlocking an object not locked is -48. Application 999 with object type 1 is the
 *    system's own (version locks) and cannot be locked by a client (-66). Lists are freed
 *    with VX_objectlock_free_list (vx_instance.h).
 */
#ifndef VX_OBJECTLOCK_H
#define VX_OBJECTLOCK_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_instance.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define VX_OBJECTLOCK_SHARED_LOCK 0
#define VX_OBJECTLOCK_EXCLUSIVE_LOCK 1
#define VX_OBJECTLOCK_EXCLUSIVE_AUTOLOCK 2
#define VX_OBJECTLOCK_NO_LOCK_SET 99

ZYL_BEGIN_DECLS

/* A new record (application 1, mode 99) into *objectlock, freed with VX_objectlockinfo_free.
   -65, -5, -12. */
ZYL81_API int32_t VX_objectlockinfo_create(VX_OBJECTLOCKINFO** objectlock);
/* Frees the record; null does nothing. */
ZYL81_API void VX_objectlockinfo_free(VX_OBJECTLOCKINFO* objectlock);
/* Copies the whole source over the target. -5, -293 either invalid. */
ZYL81_API int32_t VX_objectlockinfo_duplicate(VX_OBJECTLOCKINFO* src_objectlock,
                                              VX_OBJECTLOCKINFO* tgt_objectlock);
/* The object id into *object_id. -5, -293, -65. */
ZYL81_API int32_t VX_objectlockinfo_get_object_id(VX_OBJECTLOCKINFO* objectlock,
                                                  int32_t* object_id);
/* The object type into *object_type. -5, -293, -65. */
ZYL81_API int32_t VX_objectlockinfo_get_object_type(VX_OBJECTLOCKINFO* objectlock,
                                                    int32_t* object_type);
/* The application id into *application_id. -5, -293, -65. */
ZYL81_API int32_t VX_objectlockinfo_get_application_id(VX_OBJECTLOCKINFO* objectlock,
                                                       int32_t* application_id);
/* The lock mode into *lock_mode. -5, -293, -65. */
ZYL81_API int32_t VX_objectlockinfo_get_lock_mode(VX_OBJECTLOCKINFO* objectlock,
                                                  int32_t* lock_mode);
/* The holder's database user into owner (at least 32 characters) and the process id of its
   server into *svrpid (0 in a record of no listed lock). -5, -293, -65. */
ZYL81_API int32_t VX_objectlockinfo_get_owner(VX_OBJECTLOCKINFO* objectlock, char* owner,
                                              int32_t* svrpid);
/* Any value. -5, -293. */
ZYL81_API int32_t VX_objectlockinfo_set_object_id(VX_OBJECTLOCKINFO* objectlock,
                                                  int32_t object_id);
/* Any value. -5, -293. */
ZYL81_API int32_t VX_objectlockinfo_set_object_type(VX_OBJECTLOCKINFO* objectlock,
                                                    int32_t object_type);
/* Any value. -5, -293. */
ZYL81_API int32_t VX_objectlockinfo_set_application_id(VX_OBJECTLOCKINFO* objectlock,
                                                       int32_t application_id);

/* Locks the record's object for this connection in lock_mode (0 or 1, else -66); a second
   lock of this connection on the object changes its mode. -293, -49. */
ZYL81_API int32_t VX_objectlock_lock(VX_CONNECTION handle, VX_OBJECTLOCKINFO* objectlock,
                                     int32_t lock_mode);
/* Releases this connection's lock on the record's object. -293, -48 none. */
ZYL81_API int32_t VX_objectlock_free_lock(VX_CONNECTION handle, VX_OBJECTLOCKINFO* objectlock);
/* The locks of every connection whose object id, type and application equal the example's
   non-zero values (null example: application 1) into *lock_list and *count; a count of 0
   leaves *lock_list as it is. -65, -293, -10 a broken reply, -13. */
ZYL81_API int32_t VX_objectlock_get_list(VX_CONNECTION handle, VX_OBJECTLOCKINFO* example,
                                         VX_OBJECTLOCKINFO*** lock_list, int32_t* count);

ZYL_END_DECLS

#endif /* VX_OBJECTLOCK_H */
