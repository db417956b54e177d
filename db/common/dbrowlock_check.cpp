/*
 * db/common/dbrowlock_check.cpp
 *    Whether a registration allows row locks (see dbrowlock_check.h).
 */
#include "db/common/dbrowlock_check.h"

#include "vx_codes.h"

namespace {

/* The registration's object flags that row locks need (the row-id column, kept by the
 * system, and row locking itself). */
constexpr int32_t kRowidColumn = 0x1;
constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kRowLocking = 0x20;

/* The row-locking flags of a stream. */
constexpr int32_t kAllFlags = 0x1ff;
constexpr int32_t kLockFetched = 0x001;
constexpr int32_t kLockUpdated = 0x004;
constexpr int32_t kUnlockFetched = 0x008;
constexpr int32_t kUnlockUpdated = 0x010;
constexpr int32_t kMine = 0x020;
constexpr int32_t kOthers = 0x040;
constexpr int32_t kUnlocked = 0x080;
constexpr int32_t kLockOnly = 0x100;
constexpr int32_t kSelect = 0x2;
constexpr int32_t kInsert = 0x8;
constexpr int32_t kDelete = 0x10;
constexpr int32_t kWrites = 0x1c; /* UPDATE, INSERT, DELETE */
constexpr int32_t kDefaultBatch = 150;
constexpr int32_t kLargestBatch = 250;

} // namespace

// The order of the tests decides which code the caller sees: object flags 0 report row locking as
// off, though the row-id bits are missing too, and 0x21 gets as far as the last test.
int32_t db_row_lock_refusal(const REGISTRATION* reg)
{
    if (reg == nullptr)
        return VX_INVALID_POINTER;
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    if ((reg->object_flags & kRowLocking) == 0)
        return VX_ROWLOCKING_NOT_ENABLED;
    if ((reg->object_flags & kRowidColumn) == 0)
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    if ((reg->object_flags & kSystemRowids) == 0)
        return VX_NO_ZYL_ROW_ID_COLUMN;
    return 0;
}

int db_row_lock_merge_flags(int32_t current, int32_t f, int32_t* next, int32_t* lock_only)
{
    *next = current;
    *lock_only = 0;
    if ((f & ~kAllFlags) != 0)
        return VX_INVALID_PARAM_VALUE;
    // Tested on f alone, before the merge: the clearing below settles a new bit against an old
    // one, but with both in f the final OR would set both again.
    if (((f & kLockFetched) && (f & kUnlockFetched)) ||
        ((f & kLockUpdated) && (f & kUnlockUpdated)))
        return VX_ROWLOCK_MASK_CONFLICT;
    int32_t n = current;
    // Only the opposite bit is dropped; the other bits of current stay, so filters build up over
    // calls. Current 0x28 with f 0x1 becomes 0x21.
    if (f & kLockFetched)
        n &= ~kUnlockFetched;
    if (f & kUnlockFetched)
        n &= ~kLockFetched;
    if (f & kLockUpdated)
        n &= ~kUnlockUpdated;
    if (f & kUnlockUpdated)
        n &= ~kLockUpdated;
    n |= f;
    const bool fetch_bit = (n & (kLockFetched | kUnlockFetched)) != 0;
    const bool filter_but_mine = (n & (kOthers | kUnlocked)) != 0;
    const bool filter_but_unlocked = (n & (kMine | kOthers)) != 0;
    // Judged on the merged flags, so a bit given earlier can cause the conflict: 0x21 is refused,
    // while 0xa1 passes because 0x80 stands beside 0x20. The refusal returns before *next is
    // changed.
    if ((fetch_bit && (n & kOthers)) ||
        ((n & kLockFetched) && (n & kMine) && !filter_but_mine) ||
        ((n & kUnlockFetched) && (n & kUnlocked) && !filter_but_unlocked))
        return VX_ROWLOCK_MASK_CONFLICT;
    // The bit may come from current, so *lock_only describes the stream's whole state and not just
    // f.
    if ((n & kLockOnly) != 0) {
        if (!fetch_bit)
            return VX_INVALID_PARAM_VALUE;
        *lock_only = 1;
    }
    *next = n;
    return 0;
}

int32_t db_row_lock_batch_size(int32_t asked)
{
    // For example 0 gives 150, 200 stays 200 and 251 gives 250.
    return asked <= 0 ? kDefaultBatch : asked > kLargestBatch ? kLargestBatch : asked;
}

int32_t db_row_lock_table_mask(int32_t mask)
{
    // UPDATE alone (0x4) gives 0x1a, which is SELECT, INSERT and DELETE; SELECT alone stays 0x2.
    // UPDATE itself is never in the result, and a mask with none of the four gives 0.
    int32_t out = (mask & (kSelect | kWrites)) != 0 ? kSelect : 0;
    if ((mask & kWrites) != 0)
        out |= kInsert | kDelete;
    return out;
}
