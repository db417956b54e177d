/*
 * client/clstate.cpp
 *    The client's state commands: close, create, lock, open, unlock, read one state and the
 *    list of states, and the list reads and allocation hook the version commands share.
 *
 * INTERFACE ROUTINES
 *    VX_state_close, VX_state_create, VX_state_lock, VX_state_open, VX_state_free_lock,
 *    VX_state_get_info, VX_state_get_info_list, VX_state_merge, clversion_alloc_allowed,
 *    clversion_list_alloc, VXS_list_alloc_fail,
 *    VX_state_delete, VX_state_delete_range, VX_state_trim_tree, VX_state_compress_tree
 *
 * NOTES
 *    A state read into the caller's record replaces its contents; the lineage it held is freed
 *    only once the new record was read whole. A list block that cannot be had (-13) does not
 *    leave the list on the channel: it is read into a scratch list, whose lineages are freed,
 *    so the next command finds the channel in step.
 */
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "client/clnt.h"
#include "client/clversion.h"
#include "comm/buffer_alloc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

enum : int32_t {
    kStateClose = 106,
    kStateCreate = 108,
    kStateLock = 111,
    kStateMerge = 112,
    kStateOpen = 113,
    kStateUnlock = 115,
    kStateGet = 116,
    kStateGetList = 117,
};

enum : int32_t {
    kStateCompressTree = 107,
    kStateDelete = 109,
    kStateDeleteLayer = 110,
    kStateTrimTree = 114,
};

// Bounds a count that comes off the channel before it sizes any memory. At 1000000 records the
// 32-bit block size in read_state_list cannot wrap as long as a pointer and a STATE together take
// no more than 4294 bytes.
constexpr int32_t kMaxListRecords = 1000000;

// How many of the coming list allocations are still to be refused; 0 refuses none. It is shared by
// the whole process, hence atomic.
std::atomic<int32_t> g_list_alloc_failures{0};

// Turns the channel's 0-for-success into a bool, so that a chain of writes joined by && stops at
// the first one that fails.
bool ok(int32_t write_result)
{
    return write_result == 0;
}

// A command whose only argument is a state id above 0.
int32_t state_id_command(VX_CONNECTION c, int32_t code, int32_t state_id,
                         int32_t extra = -1)
{
    // Only a failed begin returns directly. After a successful one, each path, a local refusal
    // included, leaves through VXS_connection_return.
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // Checked before the exchange, so a refused id puts nothing on the channel.
    if (state_id <= 0)
        rc = VX_INVALID_STATE_ID;
    else
        rc = clnt_exchange(c, code, [&](CHANLSYS* ch) {
            // A negative extra means there is no second argument: close, open, unlock and delete
            // send the id alone, while lock passes its lock mode here.
            return ok(CH_write_long(ch, state_id)) && (extra < 0 || ok(CH_write_long(ch, extra)));
        });
    return VXS_connection_return(c, rc);
}

// The state of a reply (after its code 0) into the caller's record.
int32_t read_state(VX_CONNECTION c, int32_t rc, STATE* out)
{
    // Callers pass the result of clnt_exchange straight in, so a failed command leaves the
    // caller's record untouched.
    if (rc != 0)
        return rc;
    // Read into a local record first: if the read breaks off, the caller's record and its lineage
    // are still whole.
    STATE got;
    clstateinfo_initialize(&got);
    if (CH_read_state(c->channel, &got) != 0)
        return VX_NETWORK_IO_ERROR;
    clstateinfo_restamp(&got);
    // Saved before the assignment overwrites the pointer. The assignment hands the new lineage
    // over to the caller's record, so got must not free it.
    uint8_t* old = out->lineage;
    *out = got;
    std::free(old);
    return 0;
}

// Keeps a lack of memory apart from other read failures, which all count as a broken channel.
int32_t list_read_code(int32_t r)
{
    if (r == VXS_OUT_OF_MEMORY)
        return VX_OUT_OF_CLMEM;
    return r == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

// Reads a list of n states past: nothing is kept, every lineage read is freed.
int32_t drain_states(CHANLSYS* ch, int32_t n)
{
    std::vector<STATE> scratch;
    try {
        scratch.assign(static_cast<size_t>(n), STATE{});
    } catch (const std::bad_alloc&) {
        // Without scratch records the list stays unread on the channel, so this is reported as a
        // network error and not as a lack of memory.
        return VX_NETWORK_IO_ERROR;
    }
    int32_t listed = 0;
    const int32_t r = CH_read_state_list(ch, scratch.data(), n, &listed);
    for (int32_t i = 0; r == 0 && i < listed; ++i)
        std::free(scratch[static_cast<size_t>(i)].lineage);
    // A complete drain still returns the out-of-memory code, because the caller gets no list; a
    // failed read or a differing count means the channel is out of step.
    return r == 0 && listed == n ? VX_OUT_OF_CLMEM : VX_NETWORK_IO_ERROR;
}

// Builds the list in one block, the handle array first and the records it points to behind it. The
// caller's list and count are set only at the very end, so a failure leaves them as they were.
int32_t read_state_list(CHANLSYS* ch, VX_STATEINFO** list, int32_t* count)
{
    int32_t n = 0;
    if (CH_read_long(ch, &n) != 0 || n > kMaxListRecords)
        return VX_NETWORK_IO_ERROR;
    // An empty list is a success without a block; the caller has already set its outputs to null
    // and 0.
    if (n <= 0)
        return 0;
    // Rounded up to an even number, so the records start after an even count of pointers: 5 states
    // take 6 slots, 4 take 4.
    const uint32_t slots = static_cast<uint32_t>(n + (n & 1));
    const uint32_t size = slots * static_cast<uint32_t>(sizeof(STATE*) + sizeof(STATE));
    void* block = clversion_list_alloc(size);
    if (block == nullptr)
        return drain_states(ch, n);
    auto* handles = static_cast<STATE**>(block);
    auto* records = reinterpret_cast<STATE*>(handles + slots);
    // The padding slot is initialized as well, so no handle in the block points to an unset
    // record.
    for (uint32_t i = 0; i < slots; ++i) {
        clstateinfo_initialize(&records[i]);
        handles[i] = &records[i];
    }
    int32_t listed = 0;
    int32_t rc = list_read_code(CH_read_state_list(ch, records, n, &listed));
    // A list shorter than announced is refused whole. The lineages are separate allocations,
    // reachable only through the records, and so must go before the block.
    if (rc == 0 && listed != n) {
        for (int32_t i = 0; i < listed; ++i)
            std::free(records[i].lineage);
        rc = VX_NETWORK_IO_ERROR;
    }
    if (rc != 0) {
        VXS_buffer_free(block, size);
        return rc;
    }
    for (int32_t i = 0; i < n; ++i)
        clstateinfo_restamp(&records[i]);
    *list = handles;
    *count = n;
    return 0;
}

} // namespace

// Uses up one pending refusal per call: after VXS_list_alloc_fail(2) two calls return false and
// the third true. A failed exchange reloads left, so threads racing here each take their own
// refusal and the counter never drops below 0.
bool clversion_alloc_allowed()
{
    int32_t left = g_list_alloc_failures.load();
    while (left > 0)
        if (g_list_alloc_failures.compare_exchange_weak(left, left - 1))
            return false;
    return true;
}

// A refusal looks to the caller just like exhausted memory, which makes the drain path of
// read_state_list reachable on demand.
void* clversion_list_alloc(uint32_t size)
{
    return clversion_alloc_allowed() ? VXS_buffer_alloc(size) : nullptr;
}

// Replaces the pending count instead of adding to it; a count of 0 or less clears it.
void VXS_list_alloc_fail(int32_t count)
{
    g_list_alloc_failures.store(count > 0 ? count : 0);
}

int32_t zyl_impl_state_close(VX_CONNECTION c, int32_t state_id)
{
    return state_id_command(c, kStateClose, state_id);
}

int32_t zyl_impl_state_open(VX_CONNECTION c, int32_t state_id)
{
    return state_id_command(c, kStateOpen, state_id);
}

int32_t zyl_impl_state_lock(VX_CONNECTION c, int32_t state_id)
{
    return state_id_command(c, kStateLock, state_id, VX_STATE_SHARED_LOCK);
}

int32_t zyl_impl_state_free_lock(VX_CONNECTION c, int32_t state_id)
{
    return state_id_command(c, kStateUnlock, state_id);
}

int32_t zyl_impl_state_create(VX_CONNECTION c, VX_STATEINFO state, int32_t parent_state_id,
                        VX_STATEINFO result_state)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // Parent 0 is accepted here, though state_id_command refuses 0.
    if (!clstateinfo_is_live(state))
        rc = VX_STATEINFO_NOT_INIT;
    else if (parent_state_id < 0)
        rc = VX_INVALID_STATE_ID;
    else if (!clstateinfo_is_live(result_state))
        rc = VX_STATEINFO_NOT_INIT;
    else
        rc = read_state(c, clnt_exchange(c, kStateCreate, [&](CHANLSYS* ch) {
                            // The state is written during the exchange, before read_state replaces
                            // result_state, so both may be the same record.
                            return ok(CH_write_long(ch, parent_state_id)) &&
                                   ok(CH_write_state(ch, state));
                        }),
                        result_state);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_state_get_info(VX_CONNECTION c, int32_t state_id, VX_STATEINFO state)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // State 0 can be read, while opening, closing, locking or deleting it is refused.
    if (!clstateinfo_is_live(state))
        rc = VX_STATEINFO_NOT_INIT;
    else if (state_id < 0)
        rc = VX_INVALID_STATE_ID;
    else
        rc = read_state(c, clnt_exchange(c, kStateGet, [&](CHANLSYS* ch) {
                            return ok(CH_write_long(ch, state_id));
                        }),
                        state);
    return VXS_connection_return(c, rc);
}

int32_t zyl_impl_state_get_info_list(VX_CONNECTION c, const char* where_clause,
                               VX_STATEINFO** state_list, int32_t* count)
{
    // The pointer check travels as the second argument; the writes through both pointers below
    // rely on begin failing when it is 0.
    int32_t rc = clnt_call_begin(c, state_list != nullptr && count != nullptr);
    if (rc != 0)
        return rc;
    *state_list = nullptr;
    *count = 0;
    rc = clnt_exchange(c, kStateGetList, [&](CHANLSYS* ch) {
        return ok(CH_write_dynamic_string(ch, where_clause));
    });
    // The records follow the reply code on the channel, so they are read before the call is closed
    // by VXS_connection_return.
    if (rc == 0)
        rc = read_state_list(c->channel, state_list, count);
    return VXS_connection_return(c, rc);
}

/* ---- the state merge ---- */

int32_t zyl_impl_state_merge(VX_CONNECTION c, int32_t parent_state_id, int32_t changes_state_id,
                       VX_STATEINFO merged_state)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The order decides the code: -1 and -1 give VX_INVALID_STATE_ID, 0 and 0 give VX_SAME_STATE.
    if (parent_state_id < 0 || changes_state_id < 0)
        rc = VX_INVALID_STATE_ID;
    else if (parent_state_id == changes_state_id)
        rc = VX_SAME_STATE;
    else if (!clstateinfo_is_live(merged_state))
        rc = VX_STATEINFO_NOT_INIT;
    else
        rc = read_state(c, clnt_exchange(c, kStateMerge, [&](CHANLSYS* ch) {
                            return ok(CH_write_long(ch, parent_state_id)) &&
                                   ok(CH_write_long(ch, changes_state_id));
                        }),
                        merged_state);
    return VXS_connection_return(c, rc);
}

/* ---- state removals ---- */

namespace {

// A command of two state ids, refused locally with bad_ids when the check fails.
int32_t two_state_command(VX_CONNECTION c, int32_t code, int32_t low, int32_t high,
                          int32_t bad_ids)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The caller worked out bad_ids beforehand, but it is reported only after begin succeeded, so
    // a connection error takes precedence over bad ids.
    if (bad_ids != 0)
        rc = bad_ids;
    else
        rc = clnt_exchange(c, code, [&](CHANLSYS* ch) {
            return ok(CH_write_long(ch, low)) && ok(CH_write_long(ch, high));
        });
    return VXS_connection_return(c, rc);
}

} // namespace

int32_t zyl_impl_state_delete(VX_CONNECTION c, int32_t state_id)
{
    return state_id_command(c, kStateDelete, state_id);
}

int32_t zyl_impl_state_delete_range(VX_CONNECTION c, int32_t low_state_id, int32_t high_state_id)
{
    // Both ends must be above 0, and a range of one state, such as 5 to 5, is allowed.
    const bool valid = low_state_id > 0 && high_state_id > 0 && high_state_id >= low_state_id;
    return two_state_command(c, kStateDeleteLayer, low_state_id, high_state_id,
                             valid ? 0 : VX_INVALID_STATE_ID);
}

int32_t zyl_impl_state_trim_tree(VX_CONNECTION c, int32_t low_state_id, int32_t high_state_id)
{
    int32_t bad = 0;
    // Unlike in a range delete, low may be 0 and equal ids are refused. This test comes first, so
    // 0 and 0 give VX_INVALID_STATE_ID, while 5 and 5 give VX_SAME_STATE.
    if (low_state_id < 0 || high_state_id <= 0)
        bad = VX_INVALID_STATE_ID;
    else if (low_state_id == high_state_id)
        bad = VX_SAME_STATE;
    return two_state_command(c, kStateTrimTree, low_state_id, high_state_id, bad);
}

int32_t zyl_impl_state_compress_tree(VX_CONNECTION c)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    // The command has no arguments, so the writer just reports success.
    rc = clnt_exchange(c, kStateCompressTree, [](CHANLSYS*) { return true; });
    return VXS_connection_return(c, rc);
}
