/*
 * db/sqlserver/dbs_init.h
 *    Creation of the shared server state in the database: the system id generators, the lock,
 *    process-information and tables_modified tables, and the purge of the rows of connections
 *    that no longer exist.
 *
 * INTERFACE ROUTINES
 *    db_shared_generators_create - the missing generators of kinds 5 to 12, each starting one
 *                                  above the largest id in use (1 for an empty table), and
 *                                  EXECUTE on ZYL_get_primary_oid for the instance role
 *    db_shared_tables_create     - the four lock tables, process_information and
 *                                  tables_modified (one change-stamp row each for layers,
 *                                  table_registry and states), where missing
 *    db_purge_processes          - runs ZYL_purge_processes on the shared session: the rows of
 *                                  connections that are gone, and those of its own backend
 *    db_shared_state_create      - all three in order, then the commit (SM_master_create's
 *                                  database steps)
 *
 * NOTES
 *    The context must be open as the instance's administrator. Everything made is permanent:
 *    a second call makes nothing and only purges. A tables_modified that does not hold exactly
 *    its three rows is made again, its stamps starting from now. Tables take the storage of
 *    the DATA_DICTIONARY keyword (B_INDEX_USER after each key, else a fill factor of 75;
 *    B_STORAGE after the table) and SELECT for the instance role, never PUBLIC.
 *
 *    Failures print their messages on standard error as the listener's log expects and are
 *    returned (db_purge_processes prints nothing: db_shared_state_create reports its failure);
 *    nothing made before a failure is undone.
 */
#ifndef DB_SQLSERVER_DBS_INIT_H
#define DB_SQLSERVER_DBS_INIT_H

struct DB_CONTEXT;

int db_shared_generators_create(DB_CONTEXT* ctx);
int db_shared_tables_create(DB_CONTEXT* ctx);
int db_purge_processes(DB_CONTEXT* ctx);
int db_shared_state_create(DB_CONTEXT* ctx);

#endif /* DB_SQLSERVER_DBS_INIT_H */
