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

#include "db/common/dbrowlock_check.h"
#include "db/interface/dbrowlock_io.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"

int32_t DB_row_lock_is_enable(const REGISTRATION* reg, int32_t* code)
{
    const int32_t rc = db_row_lock_refusal(reg);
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
