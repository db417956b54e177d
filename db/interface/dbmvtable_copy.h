/*
 * db/interface/dbmvtable_copy.h
 *    From dbmvtable_copy.h, what the server and the tools call. The module: Rows that move between
 *    states of a multiversioned table: the copy of a branch's changes into a merged state, and
 *    the snapshot a merge reads in, and the copy, restore and equivalences of rows of an id
 *    list.
 */
#ifndef DB_INTERFACE_DBMVTABLE_COPY_H
#define DB_INTERFACE_DBMVTABLE_COPY_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Commits what the main session holds and starts its next transaction at REPEATABLE READ, so
 * that every statement up to the caller's commit or rollback reads one snapshot. -68 inside a
 * user transaction; the failure of the commit or of the start. */
ZYLSQLSRVR81_API int DB_trans_begin_repeatable_read(DB_CONTEXT* ctx);
/* Copies into target_state the changes of the states of changes (a state-list text): their
 * surviving versions become versions of target_state, and every row they deleted or replaced
 * is deleted at target_state in the version that lineage (the target's lineage as a list
 * text) sees. With ZYLEQUIVS set the copies are recorded as equivalent to their sources. The
 * statements run without the implicit savepoint and commit nothing: a failure leaves the
 * transaction aborted, for the caller to roll back. 0; -65; -322; the mapped DBMS failure. */
ZYLSQLSRVR81_API int DB_registered_table_copy_changes(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t target_state,
                                                      const char* changes,
                                                      const char* lineage);

/* The row operations of an id list (count ids; the lineages as list texts), on the main
 * session in the caller's transaction, committing nothing: a failure is returned for the
 * caller to roll back. Row ids the lineages do not see are left alone.
 * Makes the listed rows in to_state what from_state shows of them. */
ZYLSQLSRVR81_API int DB_registered_table_copy_state_rows(DB_CONTEXT* ctx,
                                                         const REGISTRATION* reg,
                                                         int32_t from_state,
                                                         const char* from_lineage,
                                                         int32_t to_state,
                                                         const char* to_lineage,
                                                         const int32_t* ids, int32_t count);
/* Removes what state itself did to the listed rows (its versions, its deletions, their
 * equivalences), so that they show again as its ancestors left them. */
ZYLSQLSRVR81_API int DB_registered_table_restore_rows(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                      int32_t state, const int32_t* ids,
                                                      int32_t count);
/* With ZYLEQUIVS set: the versions state_a sees of the listed rows are recorded as seen from
 * state_b too (both: and the reverse); without it nothing happens (0). */
ZYLSQLSRVR81_API int DB_registered_table_equivalence_rows(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          int32_t state_a,
                                                          const char* lineage_a,
                                                          int32_t state_b,
                                                          const char* lineage_b,
                                                          const int32_t* ids, int32_t count,
                                                          int32_t both);
/* Removes the records DB_registered_table_equivalence_rows makes. */
ZYLSQLSRVR81_API int DB_registered_table_unequivalence_rows(DB_CONTEXT* ctx,
                                                            const REGISTRATION* reg,
                                                            int32_t state_a,
                                                            const char* lineage_a,
                                                            int32_t state_b,
                                                            const char* lineage_b,
                                                            const int32_t* ids, int32_t count,
                                                            int32_t both);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBMVTABLE_COPY_H */
