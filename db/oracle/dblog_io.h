/*
 * db/oracle/dblog_io.h
 *    Logfiles of the second library, as far as a server's start needs them: the current user's
 *    logfile tables, their indexes and id sequence, checked and created with the DBTUNE clauses
 *    of LOGFILE_<user>; the grants of one user's logfile objects to another; and the start and
 *    end of a connection's logfile handling with its session tag.
 *
 * INTERFACE ROUTINES
 *    DB_log_system_tables_exist, DB_log_system_tables_create - the user's objects
 *    DB_log_grant_access, DB_log_revoke_access                - SELECT for another user
 *    DB_log_init, DB_log_end                                  - the session tag
 *    db_log_state_free                                        - the context's close
 *    db_log_session_tag                                       - the tag DB_log_init took
 *
 * NOTES
 *    The objects live in the schema of the connection's login (the second DBMS's own schema of
 *    a user): zyl_logfiles, zyl_logfile_data with zyl_logfile_data_idx1 (logfile_data_id,
 *    zyl_row_id) and zyl_logfile_data_idx2 (zyl_row_id), and the sequence
 *    zyl_logfile_lid_gen, each readable by PUBLIC. The statements run on the connection's main
 *    session.
 *
 *    The session tag, (connection id mod 10000) * 10000 + (start time mod 10000) of the
 *    server's own process record (else the process id and the time), is held by the main
 *    session as an advisory lock of the logfile class while logfile handling runs, as the first
 *    library holds it: a tag another live session holds is passed over for the next. No logfile
 *    can exist before the logfile step, so the start and the end have nothing to sweep or
 *    flush.
 */
#ifndef DB_ORACLE_DBLOG_IO_H
#define DB_ORACLE_DBLOG_IO_H

#include <cstdint>

#include "db/interface/dblog_io.h"

struct DB_CONTEXT;

/* Frees the context's logfile state (DB_instance_close). */
void db_log_state_free(DB_CONTEXT* ctx);
/* The session tag while logfile handling runs, else 0. */
int32_t db_log_session_tag(const DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBLOG_IO_H */
