/*
 * db/oracle/dbrowlock_reginfo.cpp
 *    The registration a stream's row locks belong to: whether the registration allows row
 *    locks, and its binding to the stream, which every query of a registered table makes
 *    before its set-up (the set-up refuses a row-locking query when the binding found no row
 *    locks allowed).
 *
 * NOTES
 *    The lock table's name and the row-query column are made by the row-lock statements
 *    themselves, which come with the row locks; until then the binding clears them, so that
 *    nothing reads a name of an earlier registration.
 */
#include <cstring>

#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"

namespace {

/* The registration's object flags that row locks need (the row-id column, kept by the
 * system, and row locking itself). */
constexpr int32_t kRowidColumn = 0x1;
constexpr int32_t kSystemRowids = 0x2;
constexpr int32_t kRowLocking = 0x20;

} // namespace

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    int32_t rc = 0;
    if (reg == nullptr)
        rc = VX_INVALID_POINTER;
    else if (reg->registration_id <= 0)
        rc = VX_INVALID_REGISTRATION_ID;
    else if ((reg->object_flags & kRowLocking) == 0)
        rc = VX_ROWLOCKING_NOT_ENABLED;
    else if ((reg->object_flags & kRowidColumn) == 0)
        rc = VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    else if ((reg->object_flags & kSystemRowids) == 0)
        rc = VX_NO_ZYL_ROW_ID_COLUMN;
    if (code != nullptr)
        *code = rc;
    return rc == 0 ? 1 : 0;
}

int DB_row_lock_set_reginfo(DB_STREAM* s, const REGISTRATION* reg)
{
    if (s == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    if (reg->registration_id <= 0)
        return VX_INVALID_REGISTRATION_ID;
    s->row_lock.registration = *reg;
    int32_t ignored = 0;
    s->row_locking = DB_row_lock_is_enable(reg, &ignored);
    s->row_lock.lock_table[0] = '\0';
    s->row_lock.query_column[0] = '\0';
    s->row_lock_ready = 0;
    return 0;
}
