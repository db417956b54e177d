/*
 * include/vx_connection.h
 *    Connections to a server: creation through the instance's listener or in process, freeing,
 *    concurrency policies, result texts and extended errors, transactions and server facts.
 *
 * INTERFACE ROUTINES
 *    VX_connection_create, VX_connection_free, VX_connection_set_concurrency
 *    VX_connection_get_release, VX_connection_get_server_name, VX_connection_get_instance_name
 *    VX_error_get_string, VX_connection_get_error_string, VX_connection_get_ext_error
 *    VX_connection_start_transaction, VX_connection_commit_transaction,
 *    VX_connection_rollback_transaction, VX_connection_set_transaction_autocommit
 *    VX_connection_get_server_time, VX_connection_get_dbms_info, VX_connection_get_sql_info,
 *    VX_connection_get_keyword_info, VX_connection_get_user_name, VX_connection_get_zyldba_name,
 *    VX_connection_get_admin_database, VX_connection_get_database,
 *    VX_connection_set_application_ids, VX_connection_import_dbtune, VX_connection_export_dbtune
 *    VX_database_list, VX_database_free_list, VX_database_use
 *
 * NOTES
 *    Results are 0 or a result code (vx_codes.h); VX_connection_free returns nothing and
 *    VX_connection_get_server_time returns the server's clock. A freed handle gives -92 (the
 *    library keeps a registry of live handles and never reads a freed record).
 *
 *    An instance argument "zyl:<dbms>:<database>[;NAME=VALUE...]" connects in process: the
 *    client library loads the server library from ZYLHOME/lib and runs the server on a thread.
 *    "zyl:<server>:<instance>[/<database>][;NAME=VALUE...]" names a listener. NAME=VALUE items
 *    go into the process environment; items naming ZYLHOME, PATH or LD_* are refused (-66).
 *    ZYL_ADMIN_SCHEMA names the admin schema of a direct connect (default "zyl").
 */
#ifndef VX_CONNECTION_H
#define VX_CONNECTION_H

#include <stdint.h>
#include <time.h>

#include "zyl_export.h"
#include "zyl_records.h" /* VX_RELEASE, VX_ERROR */

/* Concurrency policies. */
#define VX_UNPROTECTED_POLICY 0
#define VX_ONE_THREAD_POLICY  1
#define VX_TRYLOCK_POLICY     2
#define VX_LOCK_POLICY        3

#define VX_NAME_LENGTH 32

struct VX_CONNECTION_STRUCT;
typedef struct VX_CONNECTION_STRUCT* VX_CONNECTION;

ZYL_BEGIN_DECLS

/* Connects and puts the new handle into *connection (NULL on failure), freed with
   VX_connection_free. instance "zyl:sqlserver:" runs the server in this process on the database of
   the call (items ";NAME=VALUE" may follow); "zyl:HOST:INSTANCE[/DATABASE]", or an instance name
   (its TCP service, "port:N" or a port number) with server naming the host, goes through that
   host's listener zylport, by shared memory when the host is this one. Empty or NULL arguments
   take ZYLSERVER (else this host), ZYLDATABASE, ZYLINSTANCE (a listener's instance only, never a
   "zyl:" text), ZYLUSER and ZYLPASSWORD. *error (required) receives the code and messages of a
   failure. -65 NULL error or connection, -9 a blank in the user name, -66 or -269 a malformed
   "zyl:" text, -102 an instance without a service, -101 no listener answers, -98 the database
   refused the login, -10 the server could not be reached. */
ZYL81_API int32_t VX_connection_create(const char* server, const char* instance,
                                       const char* database, const char* user,
                                       const char* password, VX_ERROR* error,
                                       VX_CONNECTION* connection);
/* Sends the rows still buffered by insert and update streams, ends the server (or its thread) and
   frees the handle with its streams. A freed or NULL handle is left alone. */
ZYL81_API void VX_connection_free(VX_CONNECTION connection);
/* Sets how the connection guards itself against threads: VX_UNPROTECTED_POLICY (the program
   serialises), VX_ONE_THREAD_POLICY (only the calling thread; others get -110), VX_TRYLOCK_POLICY
   (a call while another thread's runs gets -111) or VX_LOCK_POLICY (calls wait for each other).
   -66 another value. */
ZYL81_API int32_t VX_connection_set_concurrency(VX_CONNECTION connection, int32_t policy);
/* The server's release (major, minor, bug, text and number, 81100 for 8.1.1) into *release. -65
   NULL release. */
ZYL81_API int32_t VX_connection_get_release(VX_CONNECTION connection, VX_RELEASE* release);
/* The name of the server host the connection uses into name (VX_NAME_LENGTH bytes). -65 NULL
   name. */
ZYL81_API int32_t VX_connection_get_server_name(VX_CONNECTION connection, char* name);
/* The instance name the connection uses into name (VX_NAME_LENGTH bytes; "zyl:sqlserver" in
   process). -65 NULL name. */
ZYL81_API int32_t VX_connection_get_instance_name(VX_CONNECTION connection, char* name);

/* The text of a result code into text (at least 512 bytes). 0, or -66 for a code without one. */
ZYL81_API int32_t VX_error_get_string(int32_t code, char* text);
/* The text in the language named by ZYL_LANG (unset: VX_error_get_string); -1011 with the local
   text when the server has no messages in that language. */
ZYL81_API int32_t VX_connection_get_error_string(VX_CONNECTION connection, int32_t code,
                                                 char* text);
/* The server's extended error record of the connection's last failure. */
ZYL81_API int32_t VX_connection_get_ext_error(VX_CONNECTION connection, VX_ERROR* error);

/* Starts a user transaction: the writes that follow wait for VX_connection_commit_transaction or
   VX_connection_rollback_transaction, except that row inserts and updates still commit every
   AUTOCOMMIT rows (zylport.defs, 1000; VX_connection_set_transaction_autocommit with 0 keeps the
   whole transaction open). -68 a transaction is open already. */
ZYL81_API int32_t VX_connection_start_transaction(VX_CONNECTION connection);
/* Sends the rows still buffered by the connection's insert and update streams, then commits; a
   failed send commits nothing and gives its code. */
ZYL81_API int32_t VX_connection_commit_transaction(VX_CONNECTION connection);
/* Drops the rows still buffered by the connection's streams and rolls the user transaction
   back. */
ZYL81_API int32_t VX_connection_rollback_transaction(VX_CONNECTION connection);
/* Sets the number of row writes after which the server commits (inside a user transaction too); 0
   turns the automatic commits off. -66 a negative interval. */
ZYL81_API int32_t VX_connection_set_transaction_autocommit(VX_CONNECTION connection,
                                                          int32_t interval);
/* The server's clock in seconds since 1970, or a negative result code. */
ZYL81_API time_t VX_connection_get_server_time(VX_CONNECTION connection);
/* The kind of DBMS behind the server (5 for this one, on PostgreSQL) into *dbms_id and its
   property flags into *properties. -65. */
ZYL81_API int32_t VX_connection_get_dbms_info(VX_CONNECTION connection, int32_t* dbms_id,
                                              int32_t* properties);

/* Function name of index function_index (32 characters); -1009 outside the list, -1008 when the
   DBMS lacks the function ("NONE"). */
ZYL81_API int32_t VX_connection_get_sql_info(VX_CONNECTION connection, int32_t function_index,
                                             char* name);
/* A fresh array of fresh 32-character keywords, freed with VX_connection_free_keyword_info. */
ZYL81_API int32_t VX_connection_get_keyword_info(VX_CONNECTION connection, int32_t* count,
                                                 char*** keywords);
ZYL81_API void VX_connection_free_keyword_info(int32_t count, char** keywords);
/* The database user of the connection into name (VX_NAME_LENGTH bytes). -65. */
ZYL81_API int32_t VX_connection_get_user_name(VX_CONNECTION connection, char* name);
/* The owner of the instance's system tables (the admin schema, "zyl" by default) into name
   (VX_NAME_LENGTH bytes). -65. */
ZYL81_API int32_t VX_connection_get_zyldba_name(VX_CONNECTION connection, char* name);
/* The instance's administrative database into admin_database (VX_NAME_LENGTH bytes; empty where
   the DBMS has none). -65. */
ZYL81_API int32_t VX_connection_get_admin_database(VX_CONNECTION connection, char* admin_database);
/* The connection's current database into database (VX_NAME_LENGTH bytes). -65. */
ZYL81_API int32_t VX_connection_get_database(VX_CONNECTION connection, char* database);
/* Every id must be 1001 (-501). */
ZYL81_API int32_t VX_connection_set_application_ids(VX_CONNECTION connection,
                                                   const int32_t* ids, int32_t count);
/* The DBTUNE table replaced by a file of the server's ZYLHOME/etc (a plain file name), or
   written to one; the instance's administrator only (-25). After a failed import entry names
   the entry at which it failed (it starts empty). */
ZYL81_API int32_t VX_connection_import_dbtune(VX_CONNECTION connection, const char* file,
                                              VX_DBTUNE_ENTRY* entry);
/* Writes the DBTUNE table into file, a plain file name in the server's ZYLHOME/etc; the instance's
   administrator only (-25). -66 a name of 512 characters or more, -88 a server older than 8.1. */
ZYL81_API int32_t VX_connection_export_dbtune(VX_CONNECTION connection, const char* file);

/* The databases the server offers into *count and *names (the current one first), a new list freed
   with VX_database_free_list. -65. */
ZYL81_API int32_t VX_database_list(VX_CONNECTION connection, int32_t* count, char*** names);
/* Frees a list of VX_database_list (each name, then the array); NULL does nothing. */
ZYL81_API void VX_database_free_list(int32_t count, char** names);
/* Switches the connection to another database of the server and forgets the cached layer list.
   -162 a database the instance does not serve, -65 NULL database. */
ZYL81_API int32_t VX_database_use(VX_CONNECTION connection, const char* database);

ZYL_END_DECLS

#endif /* VX_CONNECTION_H */
