/*
 * db/common/dbs_lock_codes.cpp
 *    The letters of the lock rows for a lock type and back (the table is in dbs_lock_codes.h).
 *
 * INTERFACE ROUTINES
 *    See dbs_lock_codes.h.
 */
#include "db/common/dbs_lock_codes.h"

#include <cstddef>

namespace {

bool code_of(const SM_LOCK_CODE* codes, size_t count, int32_t type, SM_LOCK_CODE* code)
{
    if (type < 0 || static_cast<size_t>(type) >= count)
        return false;
    *code = codes[type];
    return true;
}

} // namespace

bool sm_layer_lock_code(int32_t type, SM_LOCK_CODE* code)
{
    static const SM_LOCK_CODE codes[] = {
        {"N", "S"}, {"N", "E"}, {"N", "S"}, {"N", "E"}, {"Y", "E"}};
    return code_of(codes, sizeof codes / sizeof codes[0], type, code);
}

bool sm_state_lock_code(int32_t type, SM_LOCK_CODE* code)
{
    static const SM_LOCK_CODE codes[] = {{"N", "-"}, {"N", "X"}, {"N", "S"},
                                         {"N", "E"}, {"Y", "S"}, {"Y", "E"}};
    return code_of(codes, sizeof codes / sizeof codes[0], type, code);
}

bool sm_object_lock_code(int32_t type, SM_LOCK_CODE* code)
{
    static const SM_LOCK_CODE codes[] = {{"N", "S"}, {"N", "E"}, {"Y", "E"}};
    return code_of(codes, sizeof codes / sizeof codes[0], type, code);
}

const char* sm_lock_flag(int32_t flag)
{
    return flag != 0 ? "Y" : "N";
}

int32_t sm_layer_lock_type(char autolock, char lock_type, bool area)
{
    if (autolock != 'N')
        return 4;
    return (lock_type == 'E' ? 1 : 0) + (area ? 2 : 0);
}

int32_t sm_state_lock_type(char autolock, char lock_type)
{
    const bool automatic = autolock == 'Y';
    switch (lock_type) {
    case 'X':
        return 1;
    case '-':
        return 0;
    case 'E':
        return automatic ? 5 : 3;
    default:
        return automatic ? 4 : 2;
    }
}

int32_t sm_table_lock_type(char lock_type)
{
    return lock_type == 'E' ? 2 : 1;
}

int32_t sm_object_lock_type(char autolock, char lock_type)
{
    if (lock_type != 'E')
        return 0;
    return autolock == 'Y' ? 2 : 1;
}
