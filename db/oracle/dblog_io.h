/*
 * db/oracle/dblog_io.h
 *    Logfiles of the second library: the current user's logfile tables, their indexes and id
 *    sequence, checked and created with the DBTUNE clauses of LOGFILE_<user>; the grants of one
 *    user's logfile objects to another; the start and end of a connection's logfile handling
 *    with its session tag. The header rows, their listing and the operations on whole logfiles
 *    (db/common/dblog_rows.h) and the open logfiles (db/common/dblogopen_io.h) are the shared
 *    foundation's, over this module's part of them.
 *
 * INTERFACE ROUTINES
 *    DB_log_system_tables_exist, DB_log_system_tables_create - the user's objects
 *    DB_log_grant_access, DB_log_revoke_access                - SELECT for another user
 *    DB_log_init, DB_log_end                                  - the session tag, the sweep of
 *                                                               dead sessions' temporary
 *                                                               logfiles, the end's flush
 *    DB_log_make_name                                         - a temporary logfile's name
 *    db_log_state_free                                        - the context's close
 *    db_log_session_tag                                       - the tag DB_log_init took
 *
 * NOTES
 *    The objects live in the schema of their owner (the second DBMS's own schema of a user):
 *    zyl_logfiles, zyl_logfile_data with the unique zyl_logfile_data_idx1 (logfile_data_id,
 *    zyl_row_id) and zyl_logfile_data_idx2 (zyl_row_id), and the sequence zyl_logfile_lid_gen
 *    that gives every logfile id and data id, each readable by PUBLIC. Logfile names are
 *    [owner.]name, the last "\" (else "|", ",", ":", ";", "!" or blank) read as the "."; the
 *    parts are upper-cased identifiers and an owner must be a plain one (it names a schema in
 *    statement text), else -322. Names are bound, never written into statement text. The
 *    statements run on the connection's main session, in its transaction.
 *
 *    The session tag, (connection id mod 10000) * 10000 + (start time mod 10000) of the
 *    server's own process record (else the process id and the time), is held by the main
 *    session as an advisory lock of the logfile class while logfile handling runs, as the first
 *    library holds it: a tag another live session holds is passed over for the next. A start
 *    deletes the user's temporary logfiles (flags 2 or 4) whose tag no live session holds,
 *    before it takes its own; the end writes out every open logfile's buffered ids (a
 *    persistent logfile keeps them), then deletes its own temporary logfiles and the user's
 *    orphaned ids.
 */
#ifndef DB_ORACLE_DBLOG_IO_H
#define DB_ORACLE_DBLOG_IO_H

#include <cstdint>

#include "db/common/dblog_rows.h"
#include "db/interface/dblog_io.h"

struct DB_CONTEXT;

/* Frees the context's logfile state (DB_instance_close). */
void db_log_state_free(DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBLOG_IO_H */
