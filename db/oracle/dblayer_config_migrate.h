/*
 * db/oracle/dblayer_config_migrate.h
 *    Bringing a DBTUNE table of an earlier release to the current parameters: the older index
 *    parameters of each keyword replaced by the current ones it lacks, then every missing
 *    built-in row added.
 *
 * INTERFACE ROUTINES
 *    DB_dbtune_table_migrate          - both steps (db/interface/dblayer_config_migrate.h)
 *    db_migrate_dbtune_tab_indexes    - step 1, committed (rolled back at a failure)
 *    db_migrate_dbtune_keyword_indexes - step 1 for the rows of one keyword
 *    db_migrate_dbtune_defaults       - step 2, committed (rolled back at a failure)
 *
 * NOTES
 *    Old and current names: F_INDEX_1 -> F_INDEX_FID, F_INDEX_AREA, F_INDEX_LEN; S_INDEX_1 ->
 *    S_INDEX_ALL; S_INDEX_2 -> S_INDEX_SP_FID; B_INDEX_1 -> B_INDEX_ROWID, B_INDEX_SHAPE,
 *    B_INDEX_USER; A_INDEX_1 -> A_INDEX_ROWID, A_INDEX_SHAPE, A_INDEX_STATEID, A_INDEX_USER;
 *    A_INDEX_2 -> none; D_INDEX_1 -> D_INDEX_STATE_ROWID (and D_INDEX_DELETED_AT without a
 *    D_INDEX_2); D_INDEX_2 -> D_INDEX_DELETED_AT; SDO_INDEX_1 -> SDO_INDEX_SHAPE; LD_INDEX_1 ->
 *    LF_INDEXES, LD_INDEX_DATA_ID; LD_INDEX_2 -> LD_INDEX_ROWID; RAS_INDEX_1 -> RAS_INDEX_ID;
 *    BND_INDEX_1 -> BND_INDEX_ID; BND_INDEX_2 -> BND_INDEX_COMPOSITE; AUX_INDEX_1 ->
 *    AUX_INDEX_COMPOSITE; BLK_INDEX_1 -> BLK_INDEX_COMPOSITE. Whether a current name is
 *    missing is judged from the rows before the keyword is converted.
 *
 *    Keywords are compared without regard to case: the rows of "defaults" and "DEFAULTS" are
 *    one keyword's, and the old rows of both go, so no old row stays beside the new ones. The
 *    deletes and inserts go through dbtune_util with bound values.
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_MIGRATE_H
#define DB_ORACLE_DBLAYER_CONFIG_MIGRATE_H

#include <string>
#include <vector>

#include "db/interface/dblayer_config_migrate.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_defaults.h"

int db_migrate_dbtune_tab_indexes(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row);
/* rows: the keyword's rows as read. Neither commits nor rolls back. */
int db_migrate_dbtune_keyword_indexes(DB_CONTEXT* ctx, const std::vector<DbtuneRow>& rows,
                                      DB_SDA* insert, const char* keyword, DB_DBTUNE_ROW* row);
int db_migrate_dbtune_defaults(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row, DBTUNE_DEFAULT_FLAGS* flags);

#endif /* DB_ORACLE_DBLAYER_CONFIG_MIGRATE_H */
