/*
 * db/sqlserver/dbs_init.h
 *    Creation of the shared server state in the database: the system id generators, the lock,
 *    process-information and tables_modified tables, and the purge of the rows of connections
 *    that no longer exist.
 *
 * INTERFACE ROUTINES
 *    db_shared_generators_create - the generators of kinds 5 to 12, each starting above the ids
 *                                  in use, and EXECUTE on ZYL_get_primary_oid
 *    db_shared_tables_create     - the five lock and process tables and tables_modified
 *    db_purge_processes          - runs ZYL_purge_processes on the shared session
 *    db_shared_state_create      - all three in order, then the commit (SM_master_create's
 *                                  database steps)
 *
 * NOTES
 *    Failures print their messages on standard error as the listener's log expects and are
 *    returned; nothing made before a failure is undone.
 */
#ifndef DB_SQLSERVER_DBS_INIT_H
#define DB_SQLSERVER_DBS_INIT_H

struct DB_CONTEXT;

int db_shared_generators_create(DB_CONTEXT* ctx);
int db_shared_tables_create(DB_CONTEXT* ctx);
int db_purge_processes(DB_CONTEXT* ctx);
int db_shared_state_create(DB_CONTEXT* ctx);

#endif /* DB_SQLSERVER_DBS_INIT_H */
