/*
 * db/oracle/dbstate_filter.cpp
 *    Whether a state filter makes a statement read some table at a state (see
 *    dbstate_filter.h).
 */
#include "db/oracle/dbstate_filter.h"

bool db_filter_reads_versions(const STATE_FILTER* filter)
{
    if (filter == nullptr || filter->kind == 0)
        return false;
    for (int32_t i = 0; i < filter->num_entries && filter->entries != nullptr; ++i)
        if (filter->entries[i].registration_id != 0)
            return true;
    return false;
}
