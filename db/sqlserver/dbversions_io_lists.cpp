/*
 * db/sqlserver/dbversions_io_lists.cpp
 *    This library's part of the lineage and state-list texts (db/common/dbversions_io_lists.h):
 *    its lineage decoding, its state-lineages table, the context's state-list logfile and the
 *    fixed length from which a list goes into it.
 *
 * INTERFACE ROUTINES
 *    db_state_lineage_ids, db_state_lineages_table, db_state_list_slot,
 *    db_state_lineage_placeholder, db_state_list_logfile_min
 */
#include "db/common/dbversions_io_lists.h"

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/dbversions_io_int.h"

bool db_state_lineage_ids(const STATE& state, std::vector<int32_t>* ids)
{
    return dbversions::lineage_of(state, ids);
}

std::string db_state_lineages_table(DB_CONTEXT* ctx)
{
    char table[DB_NAME_TEXT_SIZE];
    db_state_lineages_table_name(ctx, table);
    return table;
}

DB_STATE_LIST_SLOT db_state_list_slot(DB_CONTEXT* ctx)
{
    return {&ctx->state_list_logfile, &ctx->state_list_logfile_exists};
}

const char* db_state_lineage_placeholder()
{
    return "?"; /* bound once per occurrence, in text order */
}

int32_t db_state_list_logfile_min()
{
    return DB_STATE_LIST_LOGFILE_MIN;
}
