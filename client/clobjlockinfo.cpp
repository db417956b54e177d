/*
 * client/clobjlockinfo.cpp
 *    The object-lock record of the client: create, free, duplicate, getters and setters.
 *
 * INTERFACE ROUTINES
 *    VX_objectlockinfo_create, VX_objectlockinfo_free, VX_objectlockinfo_duplicate,
 *    VX_objectlockinfo_get_object_id, VX_objectlockinfo_get_object_type,
 *    VX_objectlockinfo_get_application_id, VX_objectlockinfo_get_lock_mode,
 *    VX_objectlockinfo_get_owner, VX_objectlockinfo_set_object_id,
 *    VX_objectlockinfo_set_object_type, VX_objectlockinfo_set_application_id
 *    clobjlock_initialize, clobjlock_is_valid
 *
 * NOTES
 *    Every function but free first asks for an open connection in the process (-5), then for
 *    a record tagged "ObL" (-293), then for its output pointers (-65).
 */
#include "client/clobjlock.h"

#include <cstdlib>
#include <cstring>

#include "client/clnt.h"
#include "client/clrecord.h"
#include "vx_codes.h"
#include "vx_objectlock.h"

namespace {

int32_t check(const VX_OBJECTLOCKINFO* l)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return clobjlock_is_valid(l) ? 0 : VX_OBJECTLOCKINFO_NOT_INIT;
}

template <typename Out, typename Get>
int32_t get(VX_OBJECTLOCKINFO* l, Out* out, Get g)
{
    return clrecord_get(check(l), out, g);
}

template <typename Set>
int32_t set(VX_OBJECTLOCKINFO* l, Set s)
{
    const int32_t rc = check(l);
    if (rc == 0)
        s();
    return rc;
}

}  // namespace

void clobjlock_initialize(VX_OBJECTLOCKINFO* l)
{
    *l = VX_OBJECTLOCKINFO{};
    std::memcpy(l->tag, "ObL", 4);
    l->application = 1;
    l->lock_type = VX_OBJECTLOCK_NO_LOCK_SET;
}

bool clobjlock_is_valid(const VX_OBJECTLOCKINFO* l)
{
    return l != nullptr && std::memcmp(l->tag, "ObL", 4) == 0;
}

int32_t zyl_impl_objectlockinfo_create(VX_OBJECTLOCKINFO** objectlock)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (objectlock == nullptr)
        return VX_INVALID_POINTER;
    auto* l = static_cast<VX_OBJECTLOCKINFO*>(std::calloc(1, sizeof(VX_OBJECTLOCKINFO)));
    if (l == nullptr)
        return VX_OUT_OF_SVMEM;
    clobjlock_initialize(l);
    *objectlock = l;
    return 0;
}

void zyl_impl_objectlockinfo_free(VX_OBJECTLOCKINFO* objectlock)
{
    if (objectlock == nullptr)
        return;
    std::memcpy(objectlock->tag, "lBo", 4);
    std::free(objectlock);
}

int32_t zyl_impl_objectlockinfo_duplicate(VX_OBJECTLOCKINFO* src, VX_OBJECTLOCKINFO* tgt)
{
    int32_t rc = check(src);
    if (rc == 0)
        rc = check(tgt);
    if (rc == 0)
        *tgt = *src;
    return rc;
}

int32_t zyl_impl_objectlockinfo_get_object_id(VX_OBJECTLOCKINFO* l, int32_t* object_id)
{
    return get(l, object_id, [&](int32_t* o) { *o = l->object_id; });
}

int32_t zyl_impl_objectlockinfo_get_object_type(VX_OBJECTLOCKINFO* l, int32_t* object_type)
{
    return get(l, object_type, [&](int32_t* o) { *o = l->object_type; });
}

int32_t VX_objectlockinfo_get_application_id(VX_OBJECTLOCKINFO* l, int32_t* application_id)
{
    return get(l, application_id, [&](int32_t* o) { *o = l->application; });
}

int32_t zyl_impl_objectlockinfo_get_lock_mode(VX_OBJECTLOCKINFO* l, int32_t* lock_mode)
{
    return get(l, lock_mode, [&](int32_t* o) { *o = l->lock_type; });
}

int32_t zyl_impl_objectlockinfo_get_owner(VX_OBJECTLOCKINFO* l, char* owner, int32_t* svrpid)
{
    const int32_t rc = check(l);
    if (rc != 0)
        return rc;
    if (owner == nullptr || svrpid == nullptr)
        return VX_INVALID_POINTER;
    std::memcpy(owner, l->owner, sizeof l->owner);
    owner[sizeof l->owner - 1] = '\0';
    *svrpid = l->pid;
    return 0;
}

int32_t zyl_impl_objectlockinfo_set_object_id(VX_OBJECTLOCKINFO* l, int32_t object_id)
{
    return set(l, [&] { l->object_id = object_id; });
}

int32_t zyl_impl_objectlockinfo_set_object_type(VX_OBJECTLOCKINFO* l, int32_t object_type)
{
    return set(l, [&] { l->object_type = object_type; });
}

int32_t VX_objectlockinfo_set_application_id(VX_OBJECTLOCKINFO* l, int32_t application_id)
{
    return set(l, [&] { l->application = application_id; });
}
