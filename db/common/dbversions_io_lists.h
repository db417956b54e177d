/*
 * db/common/dbversions_io_lists.h
 *    The lineage and state-list texts of versioned reads (DB_state_lineage_string and its
 *    relatives of db/interface/dbversions_io.h), which both database libraries write alike:
 *    what each library gives them.
 *
 * INTERFACE ROUTINES
 *    The library's part: db_state_lineage_ids, db_state_lineages_table, db_state_list_slot,
 *    db_state_lineage_placeholder, db_state_list_logfile_min
 */
#ifndef DB_COMMON_DBVERSIONS_IO_LISTS_H
#define DB_COMMON_DBVERSIONS_IO_LISTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbversions_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* ---- the library's part ---- */

/* The ancestor ids of a state record's lineage, root first; false when it is unreadable. */
bool db_state_lineage_ids(const STATE& state, std::vector<int32_t>* ids);
/* The admin schema's state-lineages table, qualified for statement text. */
std::string db_state_lineages_table(DB_CONTEXT* ctx);
/* Where the connection keeps its one state-list logfile and whether it exists; both null when
 * the slot cannot be had (out of memory). */
struct DB_STATE_LIST_SLOT {
    LOGFILE* logfile;
    int32_t* present;
};
DB_STATE_LIST_SLOT db_state_list_slot(DB_CONTEXT* ctx);
/* The mark a placeholder lineage's caller binds the state id to, as the library's statements
 * write parameters. */
const char* db_state_lineage_placeholder();
/* The number of ids from which a state list goes into the logfile. */
int32_t db_state_list_logfile_min();

#endif /* DB_COMMON_DBVERSIONS_IO_LISTS_H */
