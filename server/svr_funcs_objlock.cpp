/*
 * server/svr_funcs_objlock.cpp
 *    The object-lock workers (see svr_funcs_objlock.h).
 *
 * INTERFACE ROUTINES
 *    S_objectlock_lock, S_objectlock_free_lock, S_objectlock_get_list, S_objectlock_list_free
 */
#include "server/svr_funcs_objlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/interface/shared.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kSystemApplication = 999;
constexpr int32_t kVersionObject = 1;

SM_OBJECT_LOCK shared_lock(const SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO& l)
{
    SM_OBJECT_LOCK s{};
    s.zyl_id = conn->pinfo_id;
    s.object_id = l.object_id;
    s.object_type = l.object_type;
    s.application_id = l.application;
    return s;
}

struct Collected {
    SVR_CONNECTION* conn;
    std::vector<VX_OBJECTLOCKINFO> locks;
};

int32_t collect_object_lock(void* data, SM_OBJECT_LOCK* lock)
{
    auto* c = static_cast<Collected*>(data);
    const SM_PINFO* holder = SM_pinfo_find(c->conn->shared, lock->zyl_id);
    if (holder == nullptr)
        return 0; /* its holder is gone, and so is the lock */
    VX_OBJECTLOCKINFO out{};
    std::memcpy(out.tag, "ObL", 4);
    out.pid = holder->server_id;
    std::snprintf(out.owner, sizeof out.owner, "%.31s", holder->owner);
    out.object_id = lock->object_id;
    out.object_type = lock->object_type;
    out.application = lock->application_id;
    out.lock_type = lock->lock_type;
    try {
        c->locks.push_back(out);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    return 0;
}

}  // namespace

int32_t S_objectlock_lock(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* lock, int16_t mode)
{
    if (mode != 0 && mode != 1)
        return VX_INVALID_PARAM_VALUE;
    if (lock->application == kSystemApplication && lock->object_type == kVersionObject)
        return VX_INVALID_PARAM_VALUE;
    const SM_OBJECT_LOCK s = shared_lock(conn, *lock);
    return SM_object_lock_add(conn->shared, &s, mode);
}

int32_t S_objectlock_free_lock(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* lock,
                               int32_t autolock)
{
    const SM_OBJECT_LOCK s = shared_lock(conn, *lock);
    return SM_object_lock_delete(conn->shared, &s, autolock);
}

int32_t S_objectlock_get_list(SVR_CONNECTION* conn, const VX_OBJECTLOCKINFO* example,
                              VX_OBJECTLOCKINFO** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    SM_OBJECT_LOCK e = shared_lock(conn, *example);
    e.zyl_id = 0;
    Collected c{conn, {}};
    const int32_t known = SM_shared_info(conn->shared, 19);
    if (known <= 0)
        return 0;
    try {
        c.locks.reserve(static_cast<size_t>(known));
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
    const int32_t rc =
        SM_object_locks_find_by_example(conn->shared, &e, 0, collect_object_lock, &c);
    if (rc != 0)
        return rc;
    if (c.locks.empty())
        return 0;
    auto* out = static_cast<VX_OBJECTLOCKINFO*>(
        std::malloc(c.locks.size() * sizeof(VX_OBJECTLOCKINFO)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(out, c.locks.data(), c.locks.size() * sizeof(VX_OBJECTLOCKINFO));
    *list = out;
    *count = static_cast<int32_t>(c.locks.size());
    return 0;
}

void S_objectlock_list_free(int32_t count, VX_OBJECTLOCKINFO* list)
{
    if (count > 0 && list != nullptr)
        std::free(list);
}
