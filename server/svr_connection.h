/*
 * server/svr_connection.h
 *    The connection record's life with the database: instance open with the record of limits
 *    and callbacks, attachment to the shared server state, the connection's transactions, its
 *    extended error record, logfile handling and its close at shut-down.
 *
 * INTERFACE ROUTINES
 *    S_instance_open                - open the instance and start the default transaction
 *    S_attach_shared_memory         - the shared-state handle and the process information
 *    S_connection_close             - the work of command 23
 *    svr_close_database_side        - the database half of it (a stop's clean-up)
 *    S_connection_get_error, S_connection_clear_error
 *    S_connection_start_transaction, S_connection_commit_transaction,
 *    S_connection_rollback_transaction, S_connection_set_autocommit
 *    svr_logfile_tables_ready       - the user's logfile tables (created when missing)
 *    svr_logfiles_start             - start logfile handling
 *
 * NOTES
 *    The database specification is "name", "name;codepage" or "server^name;codepage". The
 *    server text (the data source of the database layer) is the part before "^", else empty,
 *    so that a plain database name is never taken for a host; the database opened is the name
 *    without the code page, which reaches the database layer through the code-page handle.
 *    The second library reads its database from the server text alone (its DBMS named a
 *    database by a connect string, else connected to its default one): a name that is a libpq
 *    conninfo is the server text there, and a plain name leaves the default.
 */
#ifndef SERVER_SVR_CONNECTION_H
#define SERVER_SVR_CONNECTION_H

#include <stdint.h>

#include "server/svr_main.h"

int32_t S_instance_open(SVR_CONNECTION* conn, const char* user, const char* password,
                        const char* database_spec, const char* admin_schema);
int32_t S_attach_shared_memory(SVR_CONNECTION* conn);
/* Releases the database side, the channel and the caches; the record stays. Safe to call
   again. 0. */
int32_t S_connection_close(SVR_CONNECTION* conn);
/* Releases the database side alone (logfiles, streams, shared-state handle, instance): what a
   stop closes while the channel is still read. Safe to call again. */
void svr_close_database_side(SVR_CONNECTION* conn);
void S_connection_get_error(VX_ERROR* out, const SVR_CONNECTION* conn);
void S_connection_clear_error(SVR_CONNECTION* conn);
int32_t S_connection_start_transaction(SVR_CONNECTION* conn);
int32_t S_connection_commit_transaction(SVR_CONNECTION* conn);
int32_t S_connection_rollback_transaction(SVR_CONNECTION* conn);
int32_t S_connection_set_autocommit(SVR_CONNECTION* conn, int32_t interval);
/* Rolls back the open transaction: the user transaction when one is open, else the update
   transaction (the end of the command loop). */
void svr_rollback_open_transaction(SVR_CONNECTION* conn);

int32_t svr_logfile_tables_ready(SVR_CONNECTION* conn);
int32_t svr_logfiles_start(SVR_CONNECTION* conn);

#endif /* SERVER_SVR_CONNECTION_H */
