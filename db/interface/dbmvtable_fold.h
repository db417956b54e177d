/*
 * db/interface/dbmvtable_fold.h
 *    From dbmvtable_fold.h, what the server and the tools call. The module: state-tree changes
 *    applied to one multiversioned table (removal of states' rows, the foldings of a trim).
 */
#ifndef DB_INTERFACE_DBMVTABLE_FOLD_H
#define DB_INTERFACE_DBMVTABLE_FOLD_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Removes every adds row the state owns and every deletes (and equivalence) row that names it,
 * with a layer's shapes no row holds any more. 0; -65; -322 a bad stored name; the failure. */
ZYLSQLSRVR81_API int DB_registered_table_remove_state(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t state_id);
/* The rows of the states of ids (count of them) leave every table of regs (nregs of them), as
 * DB_registered_table_remove_state_list removes them, and the states go as
 * DB_sp_states_def_delete deletes them: one round trip where no table is a layer's (a layer's
 * table gathers its shapes first). One transaction with the caller's; the first failure is
 * returned. 0; -65; -322; the failure. */
ZYLSQLSRVR81_API int DB_registered_tables_remove_states(DB_CONTEXT* ctx,
                                                        const REGISTRATION* regs, int32_t nregs,
                                                        const int32_t* ids, int32_t count);
/* The same for the states of list (the text between the parentheses of IN). */
ZYLSQLSRVR81_API int DB_registered_table_remove_state_list(DB_CONTEXT* ctx,
                                                           const REGISTRATION* reg,
                                                           const char* list);
/* Makes the view of state_id the base table: the surviving versions of lineage (the state's
 * lineage from 0 on, the state included) replace or join the business rows, the trimmed
 * states and the state itself lose their rows, and deletions made below the state of versions
 * that moved name state 0. ancestor is handed to the view builder only. */
ZYLSQLSRVR81_API int DB_registered_table_make_state_base(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                         int32_t state_id, int32_t ancestor,
                                                         const char* lineage,
                                                         const char* trimmed);
/* Moves the versions of lineage (from the ancestor on, the kept state included) that survive
 * it to the kept state, and the deletions made in lineage to the kept state; the rows of the
 * trimmed states go. */
ZYLSQLSRVR81_API int DB_registered_table_trim_states(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     int32_t kept_state_id, int32_t ancestor,
                                                     const char* lineage, const char* trimmed);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBMVTABLE_FOLD_H */
