/*
 * client/clobjlock.cpp
 *    The client's object-lock calls (commands 196 to 198).
 *
 * INTERFACE ROUTINES
 *    VX_objectlock_lock, VX_objectlock_free_lock, VX_objectlock_get_list
 *
 * NOTES
 *    A listing is one block of VX_objectlock_free_list's layout (clinstan); a count of 0 or
 *    less leaves the caller's list as it is, a count above the bound is a broken reply (-10),
 *    and a list whose block cannot be had is read past (-13).
 */
#include <cstring>

#include "client/clinstan.h"
#include "client/cllist.h"
#include "client/clnt.h"
#include "client/clobjlock.h"
#include "comm/buffer_alloc.h"
#include "comm/chanl_io.h"
#include "vx_codes.h"
#include "vx_objectlock.h"

namespace {

enum : int32_t {
    kLock = 196,
    kUnlock = 197,
    kGetList = 198,
};

// The listing after a return code of 0.
int32_t read_list(CHANLSYS* ch, VX_OBJECTLOCKINFO*** lock_list, int32_t* count)
{
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0 || n > CLLOG_MAX_LIST_COUNT)
        return VX_NETWORK_IO_ERROR;
    *count = n;
    if (n <= 0)
        return 0;
    VX_OBJECTLOCKINFO** list =
        clversion_alloc_allowed() ? clinstan_new_object_lock_list(n) : nullptr;
    if (list == nullptr) {
        *count = 0;
        const int32_t dropped = cllist_drop<VX_OBJECTLOCKINFO>(
            ch, n, [](CHANLSYS* c, VX_OBJECTLOCKINFO* l) { return CH_read_object_lock(c, l); },
            [](VX_OBJECTLOCKINFO*) {});
        return dropped != 0 ? dropped : VX_OUT_OF_CLMEM;
    }
    const int32_t slots = (n + 1) / 2 * 2;
    for (int32_t i = 0; i < slots; ++i)
        clobjlock_initialize(list[i]);
    int32_t listed = 0;
    const int32_t rc = CH_read_object_lock_list(ch, list[0], n, &listed);
    if (rc != 0 || listed != n) {
        VX_objectlock_free_list(n, list);
        *count = 0;
        return rc == -999 ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
    }
    for (int32_t i = 0; i < n; ++i)
        std::memcpy(list[i]->tag, "ObL", 4);
    *lock_list = list;
    return 0;
}

}  // namespace

int32_t zyl_impl_objectlock_lock(VX_CONNECTION handle, VX_OBJECTLOCKINFO* objectlock, int32_t lock_mode)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if (!clobjlock_is_valid(objectlock))
        rc = VX_OBJECTLOCKINFO_NOT_INIT;
    else if (lock_mode != VX_OBJECTLOCK_SHARED_LOCK && lock_mode != VX_OBJECTLOCK_EXCLUSIVE_LOCK)
        rc = VX_INVALID_PARAM_VALUE;
    else
        rc = clnt_exchange(handle, kLock, [&](CHANLSYS* ch) {
            return CH_write_object_lock(ch, objectlock) == 0 &&
                   CH_write_short(ch, static_cast<int16_t>(lock_mode)) == 0;
        });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_objectlock_free_lock(VX_CONNECTION handle, VX_OBJECTLOCKINFO* objectlock)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if (!clobjlock_is_valid(objectlock))
        rc = VX_OBJECTLOCKINFO_NOT_INIT;
    else
        rc = clnt_exchange(handle, kUnlock,
                           [&](CHANLSYS* ch) { return CH_write_object_lock(ch, objectlock) == 0; });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_objectlock_get_list(VX_CONNECTION handle, VX_OBJECTLOCKINFO* example,
                               VX_OBJECTLOCKINFO*** lock_list, int32_t* count)
{
    int32_t rc = clnt_call_begin(handle, lock_list != nullptr && count != nullptr);
    if (rc != 0)
        return rc;
    VX_OBJECTLOCKINFO initial{};
    clobjlock_initialize(&initial);
    if (example != nullptr && !clobjlock_is_valid(example))
        rc = VX_OBJECTLOCKINFO_NOT_INIT;
    else
        rc = clnt_exchange(handle, kGetList, [&](CHANLSYS* ch) {
            return CH_write_object_lock(ch, example != nullptr ? example : &initial) == 0;
        });
    if (rc == 0)
        rc = read_list(handle->channel, lock_list, count);
    return VXS_connection_return(handle, rc);
}
