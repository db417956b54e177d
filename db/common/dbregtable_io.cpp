/*
 * db/common/dbregtable_io.cpp
 *    The part of registered-table maintenance both database libraries keep alike (see
 *    dbregtable_io.h).
 */
#include "db/common/dbregtable_io.h"

#include "vx_codes.h"

int DB_registration_get_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                         const char* qualified_name, char*** names, int32_t* count)
{
    if (ctx == nullptr || reg == nullptr || qualified_name == nullptr || names == nullptr ||
        count == nullptr)
        return VX_INVALID_POINTER;
    *names = nullptr;
    *count = 0;
    DbWordList list; /* freed unless the whole list is handed over */
    int rc = db_registration_check_names(ctx, reg);
    if (rc == 0)
        rc = db_registration_dependent_tables(ctx, reg, qualified_name, &list);
    if (rc == 0)
        list.take(count, names);
    return rc;
}
