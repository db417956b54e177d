/*
 * db/interface/dbtrans_io.h
 *    From dbtrans_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Transactions of a connection's main session: one transaction kept
 *    open, commit and rollback that start the next, user transactions and the autocommit
 *    interval.
 */
#ifndef DB_INTERFACE_DBTRANS_IO_H
#define DB_INTERFACE_DBTRANS_IO_H

#include <cstdint>

#include "zyl_export.h"

struct DB_CONTEXT;

typedef void (*DB_ROLLBACK_NOTIFIER)(void* server);

ZYL_BEGIN_DECLS
/* Makes the following operations one transaction: the work so far is committed, then every
 * commit an operation asks for is held (succeeds without committing) until DB_trans_end_held
 * commits (commit not 0) or rolls back the whole. Inside a user transaction both do nothing
 * (the user's transaction decides). */
ZYLSQLSRVR81_API int DB_trans_hold_commits(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_end_held(DB_CONTEXT* ctx, int32_t commit);
ZYLSQLSRVR81_API int DB_trans_def_start(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_defwr_start(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_def_commit(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_updt_start(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_updt_commit(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_updt_rollback(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_user_start(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_user_commit(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_user_rollback(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_auto_commit_control(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_release_requests(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_trans_set_autocommit(DB_CONTEXT* ctx, int32_t interval);
ZYLSQLSRVR81_API void DB_trans_set_rollback_notifier(DB_CONTEXT* ctx,
                                                     DB_ROLLBACK_NOTIFIER notifier);

/* The index on the lineage ids of the state lineages table (with the STATE_LINEAGES_INDEX
 * clause of DATA_DICTIONARY), made when it is missing; the compress and every versioned read
 * of a long lineage use it. 0; -65; the failure, with a warning. */
ZYLSQLSRVR81_API int DB_instance_lineages_index_create(DB_CONTEXT* ctx);
/* Prepares (mode not 0) or ends (mode 0) a compress of the state tree; always 0. While it is
 * on, the set statements of state deletes and folds and the states stamp written with a
 * commit (SM_states_set_last_modified_in) wait on the main session for its next round trip or
 * its COMMIT, so a step that reads nothing is one round trip. Their failure is the failure of
 * the round trip that carries them, or of the commit, and leaves nothing done. */
ZYLSQLSRVR81_API int DB_trans_set_compress_mode(DB_CONTEXT* ctx, int32_t mode);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBTRANS_IO_H */
