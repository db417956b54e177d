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

} // namespace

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
