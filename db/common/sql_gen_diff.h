/*
 * db/common/sql_gen_diff.h
 *    Difference reads of a multiversioned table: the derived tables of filter kinds 4 to 9,
 *    which read the rows one state changed in one way while the other state changed them in
 *    another, in the version the first state sees.
 *
 * INTERFACE ROUTINES
 *    db_make_difference_filter - the derived table of one entry for kinds 4 to 9 (called by
 *                                db_make_version_filter, which sets up the text buffer)
 *
 * NOTES
 *    Kinds and the rows they read (L1, L2 the lineages of the first and second state, O1, O2
 *    the parts of each after the states both share):
 *      4 S_make_nochange_update_filter   the first state left unchanged, the second updated
 *      5 S_make_nochange_delete_filter   the first state left unchanged, the second deleted
 *      6 S_make_update_nochange_filter   the first state updated, the second left unchanged
 *      7 S_make_update_update_filter     both states updated
 *      8 S_make_update_delete_filter     the first state updated, the second deleted
 *      9 S_make_versioned_insert_filter  the first state inserted
 *    The filter carries L1 (lineage), L2 (second_lineage), whether each is a sub-select of the
 *    lineages table (as its builder said) and the own parts; kinds 6 to 9 need
 *    O1 and kinds 4, 5, 7 and 8 need O2 (the server reads kind 10 instead when one is
 *    missing). With ZYLEQUIVS set (read at every build) a row version that the other lineage
 *    recorded as equivalent is no difference.
 *
 *    Kind 4's rows of a version written in a state both lineages share: the version the first
 *    state sees, left unchanged in O1, whose row id has a version written in O2 that L2 keeps,
 *    while L2 removed the row id (the second state updated it). Those are tested through the
 *    second state's version, as the base rows are; the first state's version itself belongs
 *    to the shared part, so it is never among O2's states nor kept by L2 once updated there.
 *
 *    Every append is checked; the first failure ends the build with its code (-250 a bounded
 *    buffer too small, -12 out of memory). The lineage count is the number of places where L1
 *    is written.
 */
#ifndef DB_COMMON_SQL_GEN_DIFF_H
#define DB_COMMON_SQL_GEN_DIFF_H

#include <cstdint>

#include "db/common/sql_string.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Builds entry's difference read into text (the buffer db_make_version_filter set up) and
 * adds the number of writes of L1 to *lineage_count. 0, -250, -12; -65 when a lineage text
 * the kind needs is missing; -1008 for a kind outside 4 to 9. */
int db_make_difference_filter(DB_CONTEXT* ctx, const STATE_FILTER* filter,
                              const char* base_table, int32_t entry, SQL_STRING* text,
                              int32_t* lineage_count);

#endif /* DB_COMMON_SQL_GEN_DIFF_H */
