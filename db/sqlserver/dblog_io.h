/*
 * db/sqlserver/dblog_io.h
 *    Logfiles: named sets of row ids or feature ids of one database user, kept in the user's
 *    tables ZYL_logfiles (one row per logfile) and ZYL_logfile_data (one row per id).
 *
 * INTERFACE ROUTINES
 *    DB_log_init, DB_log_end             - start and end logfile handling of a connection
 *    DB_log_system_tables_exist/_create  - the user's two logfile tables
 *    DB_log_make_name, DB_log_grant_access, DB_log_revoke_access
 *    db_log_split_name, db_log_fresh_data_id, db_log_may_change and the rest of the library's
 *        part of the open logfiles (db/common/dblogopen_io.h) and of the header rows and whole
 *        logfiles (db/common/dblog_rows.h: DB_log_create ... DB_log_combine)
 *
 * NOTES
 *    The tables live in the schema of their owner (<owner>.ZYL_logfiles); logfile names are
 *    [database.][owner.]name, the last "\" (else "|", ",", ":", ";", "!" or blank) read as
 *    the "." before the name; the parts are checked identifiers, upper-cased. Names are bound
 *    as parameters, never written into statement text.
 *
 *    Session tag: the tag of the temporary logfiles (flags 2 or 4) a connection makes. It is
 *    held as a session advisory lock (class DB_LOCK_CLASS_LOGFILE) on the main session while
 *    logfile handling is started, and no two live connections hold the same tag: the stale
 *    clean-up of DB_log_init deletes temporary logfiles only when no live session holds their
 *    tag, so a live connection's temporary logfiles are never deleted by another. The clean-up
 *    runs before a tag is taken, so a tag freed by a dead connection adopts none of its
 *    logfiles.
 *
 *    logfile_id and every data id come from the identity sequence of ZYL_logfiles, so a data id
 *    is never shared by two logfiles. Statements run in the connection's current transaction
 *    without a commit of their own, except table creation and upgrade, which commit.
 */
#ifndef DB_SQLSERVER_DBLOG_IO_H
#define DB_SQLSERVER_DBLOG_IO_H

#include <cstdint>

#include "db/common/dblogopen_io.h"
#include "db/interface/dblog_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* db_log_split_name, db_log_read, db_log_fresh_data_id, db_log_may_change,
 * db_log_check_started and the rest of the open logfiles' part: db/common/dblogopen_io.h. */

#endif /* DB_SQLSERVER_DBLOG_IO_H */
