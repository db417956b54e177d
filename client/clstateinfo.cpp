/*
 * client/clstateinfo.cpp
 *    The state-information object VX_STATEINFO: life cycle, accessors and the lineage over the
 *    local STATE record.
 *
 * INTERFACE ROUTINES
 *    VX_stateinfo_create, VX_stateinfo_free, VX_stateinfo_duplicate, VX_stateinfo_get_id,
 *    VX_stateinfo_get_owner, VX_stateinfo_get_creation_time, VX_stateinfo_get_closing_time,
 *    VX_stateinfo_is_open, VX_stateinfo_get_parent, VX_stateinfo_get_lineage,
 *    VX_stateinfo_free_lineage, VX_state_free_info_list, clstateinfo_initialize,
 *    clstateinfo_is_live, clstateinfo_restamp, clstateinfo_lineage_size
 *
 * NOTES
 *    Checks in one order: an open connection (-5), a live handle (-173), the pointers (-65).
 *    A failure leaves the record unchanged.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/clnt.h"
#include "client/clversion.h"
#include "comm/buffer_alloc.h"
#include "comm/reentrant.h"
#include "common/comp_ftr.h"
#include "vx_codes.h"

namespace {

// The tag fills four bytes, terminator included, and clstateinfo_is_live compares all four. The
// freed tag differs from the live one in its first byte, so a record stamped with it no longer
// passes that comparison.
constexpr char kLiveTag[4] = {'S', 't', 'A', '\0'};
constexpr char kFreedTag[4] = {'a', 'T', 's', '\0'};

// A null handle gives VX_STATEINFO_NOT_INIT here, not VX_INVALID_POINTER, because
// clstateinfo_is_live treats null as not live. The connection is tested first, so without one the
// record is not read at all.
int32_t check(const STATE* s)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return clstateinfo_is_live(s) ? 0 : VX_STATEINFO_NOT_INIT;
}

int32_t check_out(const STATE* s, const void* out)
{
    const int32_t rc = check(s);
    if (rc != 0)
        return rc;
    return out == nullptr ? VX_INVALID_POINTER : 0;
}

// The lineage ids decoded into ids (lineage_length of them).
void decode_lineage(const STATE* s, int32_t* ids)
{
    // The buffer starts with a byte count, which is decoded just to step over it; the ids follow.
    // If the decoder returns null the loop stops, and the remaining entries keep what the caller
    // put there. Both callers pass a calloc array, so those entries read as 0.
    const unsigned char* p = s->lineage;
    int32_t bytes = 0;
    p = VXS_decode_varLONG(p, &bytes);
    for (int32_t i = 0; i < s->lineage_length && p != nullptr; ++i)
        p = VXS_decode_varLONG(p, &ids[i]);
}

// The stored 32-bit seconds are widened to time_t before conversion. A time that VXS_localtime
// cannot convert becomes VX_INVALID_PARAM_VALUE.
int32_t local_time(uint32_t seconds, struct tm* out)
{
    const time_t t = static_cast<time_t>(seconds);
    return VXS_localtime(&t, out) != nullptr ? 0 : VX_INVALID_PARAM_VALUE;
}

} // namespace

// Overwrites the whole record without freeing anything, so it must not be used on a record that
// still owns a lineage. The zeroed fields already mean something: closing_time 0 reads as open,
// and a null lineage reads as no lineage.
void clstateinfo_initialize(STATE* state)
{
    std::memset(state, 0, sizeof *state);
    std::memcpy(state->tag, kLiveTag, sizeof kLiveTag);
    state->state_id = -1;
}

bool clstateinfo_is_live(const STATE* state)
{
    return state != nullptr && std::memcmp(state->tag, kLiveTag, sizeof kLiveTag) == 0;
}

// Writes the tag alone and keeps the other fields, unlike clstateinfo_initialize. The pointer must
// not be null.
void clstateinfo_restamp(STATE* state)
{
    std::memcpy(state->tag, kLiveTag, sizeof kLiveTag);
}

// Returns the size of the whole encoded buffer: the length prefix plus the bytes it announces. If
// the prefix takes 1 byte and holds 5, the result is 6. A null buffer, an undecodable prefix or a
// negative count gives 0, which the duplicate routine takes as nothing to copy.
uint32_t clstateinfo_lineage_size(const uint8_t* lineage)
{
    if (lineage == nullptr)
        return 0;
    int32_t bytes = 0;
    const unsigned char* after = VXS_decode_varLONG(lineage, &bytes);
    if (after == nullptr || bytes < 0)
        return 0;
    return static_cast<uint32_t>(after - lineage) + static_cast<uint32_t>(bytes);
}

int32_t zyl_impl_stateinfo_create(VX_STATEINFO* state)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (state == nullptr)
        return VX_INVALID_POINTER;
    // The caller's handle is written after the allocation has succeeded, so a failure leaves it as
    // it was.
    auto* s = static_cast<STATE*>(std::malloc(sizeof(STATE)));
    if (s == nullptr)
        return VX_OUT_OF_SVMEM;
    clstateinfo_initialize(s);
    *state = s;
    return 0;
}

// Makes no connection check, so a record can be released after the last connection has gone. The
// lineage is owned by the record and goes with it.
void zyl_impl_stateinfo_free(VX_STATEINFO state)
{
    if (state == nullptr)
        return;
    std::memcpy(state->tag, kFreedTag, sizeof kFreedTag);
    std::free(state->lineage);
    std::free(state);
}

int32_t zyl_impl_stateinfo_duplicate(VX_STATEINFO src_state, VX_STATEINFO tgt_state)
{
    int32_t rc = check(src_state);
    if (rc == 0 && !clstateinfo_is_live(tgt_state))
        rc = VX_STATEINFO_NOT_INIT;
    if (rc != 0)
        return rc;
    // The copy is made before the target is touched, so running out of memory leaves the target
    // intact. With size 0 the copy stays null and the target ends up without a lineage buffer.
    uint8_t* copy = nullptr;
    const uint32_t size = clstateinfo_lineage_size(src_state->lineage);
    if (size > 0) {
        if ((copy = static_cast<uint8_t*>(std::malloc(size))) == nullptr)
            return VX_OUT_OF_CLMEM;
        std::memcpy(copy, src_state->lineage, size);
    }
    // The source may be the target: its buffer goes only after it was copied.
    uint8_t* old = tgt_state->lineage;
    *tgt_state = *src_state;
    // The structure assignment has just copied the source's lineage pointer. Without this line
    // both records would own one buffer and it would be freed twice.
    tgt_state->lineage = copy;
    std::free(old);
    return 0;
}

int32_t zyl_impl_stateinfo_get_id(VX_STATEINFO state, int32_t* state_id)
{
    const int32_t rc = check_out(state, state_id);
    if (rc == 0)
        *state_id = state->state_id;
    return rc;
}

int32_t zyl_impl_stateinfo_get_owner(VX_STATEINFO state, char* owner)
{
    const int32_t rc = check_out(state, owner);
    if (rc != 0)
        return rc;
    std::memcpy(owner, state->owner, sizeof state->owner);
    // The last byte is overwritten, so the result is terminated even if the stored field is full.
    // The caller's buffer must be as large as the owner field.
    owner[sizeof state->owner - 1] = '\0';
    return 0;
}

int32_t zyl_impl_stateinfo_get_creation_time(VX_STATEINFO state, struct tm* created_time)
{
    const int32_t rc = check_out(state, created_time);
    return rc != 0 ? rc : local_time(state->creation_time, created_time);
}

int32_t zyl_impl_stateinfo_get_closing_time(VX_STATEINFO state, struct tm* closing_time)
{
    const int32_t rc = check_out(state, closing_time);
    if (rc != 0)
        return rc;
    // A closing time of 0 marks an open state, and the caller gets an all-zero tm instead of a
    // converted epoch date.
    if (state->closing_time == 0) {
        std::memset(closing_time, 0, sizeof *closing_time);
        return 0;
    }
    return local_time(state->closing_time, closing_time);
}

// The answer and the error share the return value: 1 is open, 0 is closed, and a negative value is
// a failed check. Callers must not treat any nonzero value as open.
int32_t zyl_impl_stateinfo_is_open(VX_STATEINFO state)
{
    const int32_t rc = check(state);
    if (rc != 0)
        return rc;
    return state->closing_time == 0 ? 1 : 0;
}

int32_t zyl_impl_stateinfo_get_parent(VX_STATEINFO state, int32_t* parent_id)
{
    const int32_t rc = check_out(state, parent_id);
    if (rc != 0)
        return rc;
    // The parent is the last id of the lineage: with a length of 3 it is ids[2]. An empty lineage
    // therefore has no parent, and the length must be tested before it is used as an index.
    if (state->lineage_length <= 0 || state->lineage == nullptr)
        return VX_STATE_NOT_FOUND;
    int32_t* ids = static_cast<int32_t*>(std::calloc(state->lineage_length, sizeof(int32_t)));
    if (ids == nullptr)
        return VX_OUT_OF_CLMEM;
    decode_lineage(state, ids);
    *parent_id = ids[state->lineage_length - 1];
    std::free(ids);
    return 0;
}

int32_t zyl_impl_stateinfo_get_lineage(VX_STATEINFO state, int32_t** lineage, int32_t* count)
{
    // Both outputs are checked before either is cleared. After that an empty lineage is a success
    // with null and 0, and a failed allocation leaves the same pair behind.
    int32_t rc = check_out(state, lineage);
    if (rc == 0 && count == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc != 0)
        return rc;
    *lineage = nullptr;
    *count = 0;
    if (state->lineage == nullptr || state->lineage_length <= 0)
        return 0;
    int32_t* ids = static_cast<int32_t*>(std::calloc(state->lineage_length, sizeof(int32_t)));
    if (ids == nullptr)
        return VX_OUT_OF_CLMEM;
    // The array passes to the caller, who gives it back through the free-lineage routine together
    // with its count; with a count of 0 that routine frees nothing.
    decode_lineage(state, ids);
    *lineage = ids;
    *count = state->lineage_length;
    return 0;
}

void zyl_impl_stateinfo_free_lineage(int32_t count, int32_t* lineage)
{
    if (count > 0 && lineage != nullptr)
        std::free(lineage);
}

void zyl_impl_state_free_info_list(int32_t count, VX_STATEINFO* state_list)
{
    if (count <= 0 || state_list == nullptr)
        return;
    // Only the lineages are separate allocations here. The records are not freed one by one, since
    // the single buffer released below is sized for the pointers and the records together.
    for (int32_t i = 0; i < count; ++i) {
        if (clstateinfo_is_live(state_list[i])) {
            std::free(state_list[i]->lineage);
            state_list[i]->lineage = nullptr;
        }
    }
    // The slot count is rounded up to an even number: a count of 3 gives 4 slots, and 4 stays 4.
    // Each slot stands for one pointer plus one STATE.
    const uint32_t slots = static_cast<uint32_t>(count + (count & 1));
    VXS_buffer_free(state_list, slots * static_cast<uint32_t>(sizeof(STATE*) + sizeof(STATE)));
}
