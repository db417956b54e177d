/*
 * db/common/dbattr_io.cpp
 *    The accumulators of column statistics.
 *
 * INTERFACE ROUTINES
 *    See dbattr_io.h.
 */
#include "db/common/dbattr_io.h"

#include <cstdlib>
#include <cstring>

void db_stats_free_list(VX_STATS_DISTINCT* list)
{
    if (list == nullptr)
        return;
    if (list->value_type == VX_STRING_TYPE)
        for (int32_t k = 0; k < list->num_values; k += kDbStatsListGrowth)
            std::free(list->values[k].value.sval);
    std::free(list->values);
    std::free(list);
}

int db_stats_grow_value_list(int32_t type, int32_t width, int32_t* capacity,
                             VX_STATS_VALUE** values)
{
    const int32_t grown = *capacity + kDbStatsListGrowth;
    auto* more = static_cast<VX_STATS_VALUE*>(
        std::realloc(*values, sizeof(VX_STATS_VALUE) * static_cast<size_t>(grown)));
    if (more == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memset(more + *capacity, 0, sizeof(VX_STATS_VALUE) * kDbStatsListGrowth);
    *values = more;
    if (type == VX_STRING_TYPE) {
        const size_t each = static_cast<size_t>(width) + 1;
        char* block = static_cast<char*>(std::calloc(kDbStatsListGrowth, each));
        if (block == nullptr)
            return VX_OUT_OF_SVMEM;
        for (int32_t k = 0; k < kDbStatsListGrowth; ++k)
            more[*capacity + k].value.sval = block + each * static_cast<size_t>(k);
    }
    *capacity = grown;
    return 0;
}
