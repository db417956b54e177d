/*
 * db/sqlserver/dbtrans_io.h
 *    Transactions of a connection's main session: one transaction kept open, commit and
 *    rollback that start the next, user transactions and the autocommit interval.
 *
 * INTERFACE ROUTINES
 *    DB_trans_def_start, DB_trans_defwr_start, DB_trans_def_commit, DB_trans_updt_start,
 *    DB_trans_updt_commit, DB_trans_updt_rollback, DB_trans_user_start, DB_trans_user_commit,
 *    DB_trans_user_rollback, DB_trans_auto_commit_control, DB_trans_release_requests,
 *    DB_trans_set_autocommit, DB_trans_set_rollback_notifier, DB_trans_set_compress_mode,
 *    DB_trans_hold_commits, DB_trans_end_held
 *    db_commit, db_rollback, db_trans_begin, db_trans_end_commit, db_trans_end_abort,
 *    db_trans_end_held_after,
 *    db_trans_autocommit_due, db_trans_user_active, db_trans_is_active, db_trans_get_local
 *
 * NOTES
 *    Transactions run at read committed, PostgreSQL's lowest level. Starting a transaction
 *    marks the main session so that its next statement opens the block (BEGIN travels in the
 *    same round trip), so commit-and-start costs one round trip. Every statement of the access
 *    layer runs under an implicit savepoint, so a failed statement leaves the transaction
 *    usable; the row-data paths (buffered inserts, row updates and deletes) do not, and leave a
 *    failed transaction aborted until it is rolled back. Committing an aborted transaction is a
 *    failure (-51, native 3998), never a success.
 *
 *    All failures are recorded in the connection's extended error record and returned mapped.
 *    A connection without a main session gets -1 from every operation that needs one.
 */
#ifndef DB_SQLSERVER_DBTRANS_IO_H
#define DB_SQLSERVER_DBTRANS_IO_H

#include <cstdint>

#include "db/interface/dbtrans_io.h"
#include "zyl_export.h"

int db_commit(DB_CONTEXT* ctx);
int db_rollback(DB_CONTEXT* ctx);
int db_trans_begin(DB_CONTEXT* ctx);
int db_trans_end_commit(DB_CONTEXT* ctx);
int db_trans_end_abort(DB_CONTEXT* ctx);
/* Ends held commits after an operation's code rc: committed when rc is 0, else rolled back with
 * the failure's error record kept; rc, or the commit's failure. */
int db_trans_end_held_after(DB_CONTEXT* ctx, int rc);
int db_trans_autocommit_due(DB_CONTEXT* ctx);
int db_trans_user_active(DB_CONTEXT* ctx);
int db_trans_is_active(DB_CONTEXT* ctx);
int db_trans_get_local(DB_CONTEXT* ctx);

ZYL_BEGIN_DECLS
/* Prepares (mode not 0) or ends (mode 0) a compress of the state tree. The index on the lineage
 * ids of the state lineages table is kept for good (the instance's creation and upgrade make
 * it): mode 1 makes it only when it is missing, mode 0 drops nothing, since a DROP INDEX would
 * wait behind every open reader of the table and hold back every versioned read behind it.
 * A failure only prints a warning: the compress works without the index. Always 0.
 * (DB_trans_set_compress_mode is declared in db/interface/dbtrans_io.h.) */
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBTRANS_IO_H */
