/*
 * db/oracle/dbinstance_io.h
 *    Instance open and close of the second database library, the instance lock, passwords,
 *    the administrator rule and the users of a connection.
 *
 * INTERFACE ROUTINES
 *    DB_instance_open, DB_instance_open_default_password, DB_instance_open_as_dba,
 *    DB_instance_close, DB_instance_cancel_statements, DB_instance_lock,
 *    DB_instance_check_password, DB_instance_check_dba_password, DB_instance_user_is_zyl_admin,
 *    DB_instance_get_current_user, DB_instance_get_real_user, DB_instance_get_admin_user,
 *    DB_instance_get_admin_database (db/interface/dbinstance_io.h)
 *    db_client_encoding_of_charset - PostgreSQL's encoding of a client character set
 *    db_connect_retrying           - the open's connect, retried while the server is not there
 *    db_admin_schema_upper         - the admin schema as catalogue rows name it
 *
 * NOTES
 *    An instance is a PostgreSQL database of its own: the data source's (libpq's conventions:
 *    its dbname, else PGDATABASE, else the login's name). The database text of the open is not
 *    used for the database, as the second DBMS connects to its default local one; what follows
 *    its first ";" is the client's character set (NLS_LANG's form, language_territory.charset),
 *    which sets client_encoding of this connection's sessions only, never the process
 *    environment. The character set must be one of the code-page list (the kind-1 column of
 *    locale/codepage/codepage.txt) with a PostgreSQL encoding; any other refuses the open with
 *    -51 before anything connects.
 *
 *    The connect is retried while the server refuses connections (number 1034) or is
 *    starting up (1033, SQLSTATE 57P03): 25 attempts, 3 s apart. A named login uses the
 *    password of the call and never libpq's own sources (a server logs clients in with the
 *    server's environment, whose PGPASSWORD or password file must not stand in for a client's
 *    missing password); only a program's own login asks for them
 *    (DB_instance_open_default_password), and an integrated login (no user name) does.
 *
 *    The admin schema is the start values' (DB_INSTANCE_CALLBACKS.admin_schema_name, a checked
 *    identifier; -322 otherwise), else "zyl". An admin schema that holds the first library's
 *    release table (zyl_version) is an instance of the other kind: the open gives -88, with the
 *    context handed out and its error record naming that kind.
 *
 *    The administrator is the admin schema's name, "ZYL", or the login that owns the admin
 *    schema. The administrator's password is never kept: DB_instance_open_as_dba checks it by
 *    logging in, DB_instance_check_dba_password by a second login.
 *
 *    DB_instance_lock takes "LOCK TABLE <admin>.version IN EXCLUSIVE MODE NOWAIT" under the
 *    statement's savepoint: held until the transaction ends; a refusal (-49 when another
 *    session holds it, -1 without the table, -51) leaves the caller's transaction as it was.
 */
#ifndef DB_ORACLE_DBINSTANCE_IO_H
#define DB_ORACLE_DBINSTANCE_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"

/* The open's connect: attempts and the wait between them while the server is not there. */
constexpr int kDbConnectAttempts = 25;
constexpr int kDbConnectRetryMs = 3000;

/* PostgreSQL's encoding name of a client character set: the text after the last "." of
 * charset (or all of it) as the second DBMS names it, or as the code-page list's own name.
 * 0; -51 with rec filled when it is not in the list, has no PostgreSQL encoding, or the list
 * cannot be read. */
int db_client_encoding_of_charset(const char* charset, std::string* encoding, DB_ORACLE_ERROR* rec);

/* db_connect of the context's settings, again after interval_ms while it fails with 1033 or
 * 1034 (the server starting up, or refusing connections), at
 * most attempts times (none after the last); *made (may be null) the attempts made. */
DB_ORACLE_ERROR db_connect_retrying(DB_CONTEXT* ctx, const char* user, const char* password,
                                    int attempts, int interval_ms, int* made);

/* The admin schema upper-cased into out (DB_CTX_NAME_SIZE bytes; "ZYL" without a context). */
void db_admin_schema_upper(DB_CONTEXT* ctx, char* out);

#endif /* DB_ORACLE_DBINSTANCE_IO_H */
