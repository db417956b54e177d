/*
 * db/oracle/dbtrans_io.h
 *    Transactions of the second database library: the second DBMS opens a transaction with
 *    its first statement, so starting one means committing the one open; a user transaction
 *    suspends those commits until it ends, except the automatic commits of the autocommit
 *    interval; and the commit hold of the first library.
 *
 * INTERFACE ROUTINES
 *    DB_trans_def_start, DB_trans_defwr_start, DB_trans_def_commit, DB_trans_updt_start,
 *    DB_trans_updt_commit, DB_trans_updt_rollback, DB_trans_user_start, DB_trans_user_commit,
 *    DB_trans_user_rollback, DB_trans_auto_commit_control, DB_trans_release_requests,
 *    DB_trans_set_autocommit, DB_trans_set_rollback_notifier, DB_trans_hold_commits,
 *    DB_trans_end_held (db/interface/dbtrans_io.h)
 *    db_trans_user_active       - the user transaction flag
 *    db_trans_autocommit_due    - whether an operation completes an autocommit interval
 *    db_trans_end_held_after    - ends held commits after an operation's code
 *
 * NOTES
 *    The session runs every statement inside a transaction block, opened lazily with the
 *    first statement after a commit or rollback, so a commit and the next start cost one
 *    round trip. A commit of a transaction that a row-data failure left aborted is a failure
 *    (-51, number 25402) and never a success. A failed commit or rollback is recorded in the
 *    connection's extended error record and gives -51; DB_trans_release_requests gives -51
 *    and records nothing.
 *
 *    DB_trans_set_rollback_notifier changes nothing: the notifier is always the callbacks'.
 */
#ifndef DB_ORACLE_DBTRANS_IO_H
#define DB_ORACLE_DBTRANS_IO_H

#include <cstdint>

#include "db/interface/dbtrans_io.h"

int db_trans_user_active(DB_CONTEXT* ctx);
/* Interval not above 0: 0. Otherwise the counter is increased; at the interval it restarts
 * and the result is 1. The user transaction flag is not read. */
int db_trans_autocommit_due(DB_CONTEXT* ctx);
/* Ends held commits after an operation's code rc: committed when rc is 0, else rolled back
 * with the failure's error record kept; rc, or the commit's failure. */
int db_trans_end_held_after(DB_CONTEXT* ctx, int rc);

#endif /* DB_ORACLE_DBTRANS_IO_H */
