/*
 * db/common/dbattr_io.h
 *    The accumulators of column statistics: the distinct values of a column read in order,
 *    each with the number of its rows, in the list a client is handed.
 *
 * INTERFACE ROUTINES
 *    db_stats_add_value       - counts one value of the ordered rows
 *    db_stats_grow_value_list - room for more entries (and their strings)
 *    db_stats_free_list       - frees a list the accumulators made
 *
 * NOTES
 *    The list grows by kDbStatsListGrowth entries at a time. For a string column each growth
 *    also allocates one block holding the strings of its entries (width + 1 bytes each), so the
 *    list is freed by freeing the first string of every growth, then the entries.
 */
#ifndef DB_COMMON_DBATTR_IO_H
#define DB_COMMON_DBATTR_IO_H

#include <cstdint>

#include "vx_codes.h"
#include "zyl_records.h"

constexpr int32_t kDbStatsListGrowth = 50;

/* Grows *values (of *capacity entries, new ones zeroed) by kDbStatsListGrowth. 0; -12. */
int db_stats_grow_value_list(int32_t type, int32_t width, int32_t* capacity,
                             VX_STATS_VALUE** values);
/* Frees a list made by the accumulators (its values and string blocks); null is allowed. */
void db_stats_free_list(VX_STATS_DISTINCT* list);

/* Counts a value of rows read in order: a value equal to the last one adds to its entry,
 * another opens an entry (-1003 beyond max when max > 0). equal compares with the last entry;
 * store fills the new one. 0; -1003; -12. */
template <class Equal, class Store>
int db_stats_add_value(VX_STATS_DISTINCT* list, int32_t type, int32_t width, int32_t max,
                       int32_t* capacity, Equal equal, Store store)
{
    if (list->num_values > 0 && equal(list->values[list->num_values - 1])) {
        list->values[list->num_values - 1].occurrences += 1;
        return 0;
    }
    if (max > 0 && list->num_values >= max)
        return VX_TOO_MANY_DISTINCTS;
    if (list->num_values >= *capacity) {
        const int rc = db_stats_grow_value_list(type, width, capacity, &list->values);
        if (rc != 0)
            return rc;
    }
    VX_STATS_VALUE& e = list->values[list->num_values];
    store(e);
    e.occurrences = 1;
    list->num_values += 1;
    return 0;
}

#endif /* DB_COMMON_DBATTR_IO_H */
