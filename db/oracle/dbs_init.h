/*
 * db/oracle/dbs_init.h
 *    The database objects the shared server state rests on: its four stored packages, its
 *    tables in the admin schema, the rights its users need, and the clean-ups of dead
 *    connections and of the start-up tokens.
 *
 * INTERFACE ROUTINES
 *    db_shared_packages           - the four packages (pinfo_util, lock_util, version_user_ddl,
 *                                   sdo_util), in install order
 *    S_package_get_release        - the release an installed package reports (0: none)
 *    DBS_packages_check_release   - every row's found release; marks after the first outdated
 *    DBS_packages_install         - loads the outdated packages, recompiles the marked ones
 *    DBS_plsql_file_execute       - one package source file run as one unit
 *    DBS_layer_locks_table_create, DBS_state_locks_table_create,
 *    DBS_table_locks_table_create, DBS_object_locks_table_create, DBS_pinfo_table_create,
 *    DBS_tables_modified_table_create, DBS_startup_tokens_table_create
 *                                 - one table of the shared state with its grant
 *    DBS_system_privileges_check  - the rights the shared state's users need
 *    DBS_startup_pipe_cleanup     - one start token taken and settled
 *    DBS_dead_connections_purge   - every connection whose liveness lock is free logged off
 *    DBS_cleanup_trigger_check, DBS_cleanup_trigger_create - the logoff trigger's place
 *
 * NOTES
 *    The tables live in the admin schema (<admin>.layer_locks, ...), are written only through
 *    the packages (SECURITY DEFINER functions of the administrator) or, for the change stamps
 *    and the start-up tokens, by the shared session itself, and are read by the instance's
 *    users' role (db_instance_role_name), which gets SELECT (and on zyl_tables_modified UPDATE,
 *    on startup_tokens INSERT, DELETE and UPDATE of its token, which a take's FOR UPDATE asks
 *    for), never PUBLIC. DATE columns are timestamp(0) holding
 *    UTC. A creator runs its CREATE, then its rows and its grant, each committing as DDL does;
 *    the first failure is returned and a table already made stays.
 *
 *    Liveness: a connection is alive while a backend other than the asking one holds its
 *    liveness lock (db_server_key_sql); the purge reads that for every process row in one
 *    statement over pg_locks and logs the others off through pinfo_util.logoff, on the shared
 *    session. A purge on a connection's own shared session so logs that connection off too,
 *    as a logoff trigger does the connections of the session that ends: call it before the
 *    session registers or after its row is gone.
 *
 *    PostgreSQL 15 has no logoff trigger: the trigger's work, the purge of the connections whose
 *    lock is free, runs at every server's open and close and at conflicting lock requests
 *    instead, so the trigger check answers "present" and the creation makes nothing.
 */
#ifndef DB_ORACLE_DBS_INIT_H
#define DB_ORACLE_DBS_INIT_H

#include <cstddef>
#include <cstdint>

#include "db/interface/dbinstance_tables.h"
#include "db/oracle/dbinit_packages.h"

struct DB_CONTEXT;

#define DB_SHARED_PACKAGE_COUNT 4

/* Internal results of the trigger check and the privilege check. */
enum : int32_t {
    DBS_TRIGGER_MISSING = -402,
    DBS_TRIGGER_DISABLED = -403,
    DBS_NO_SYSTEM_PRIVILEGE = -404,
};

/* The name of a right the privilege check found missing: a function's signature or a table's
 * qualified name. */
#define DBS_PRIVILEGE_NAME_SIZE 96

extern DB_STORED_PACKAGE db_shared_packages[DB_SHARED_PACKAGE_COUNT];

/* ---- packages ---- */

/* The release of package (one of the table's names); 0 when it is not installed. */
uint16_t S_package_get_release(DB_CONTEXT* ctx, const char* package);
/* 0 when every package is current; -1 when one is older than expected (the later rows are
 * then marked for recompilation). */
int DBS_packages_check_release(DB_CONTEXT* ctx);
/* After DBS_packages_check_release: 0; -95 without ZYLHOME; -79, -12 or -51 of a source file
 * (the package dropped); -88 when a loaded package reports another release; -51 when its grant
 * or a recompilation fails. Messages on standard error. */
int DBS_packages_install(DB_CONTEXT* ctx);
/* One source file (its "@ADMIN@" the admin schema, a last "/" after a line end cut) run as one
 * unit: 0; -79 missing or not read whole; -12; else the failing statement's code. */
int DBS_plsql_file_execute(DB_CONTEXT* ctx, const char* path);

/* ---- tables: storage is the DATA_DICTIONARY record (null or a score below 100: no clauses);
 * 0 or the first failing statement's code ---- */

int DBS_layer_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
int DBS_state_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
int DBS_table_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
int DBS_object_locks_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
/* process_information with its key process_pk (B_INDEX_USER) on zyl_id. */
int DBS_pinfo_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
/* zyl_tables_modified with its three rows 'LAYERS', 'TABLE_REGISTRY', 'STATES' stamped now. */
int DBS_tables_modified_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
/* startup_tokens (token varchar(64) NOT NULL), the start-up pipe's replacement. */
int DBS_startup_tokens_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);

/* ---- rights and clean-ups ---- */

/* Whether the login may use the shared state: EXECUTE on the advisory-lock functions, then
 * SELECT, INSERT, DELETE and UPDATE of a column on <admin>.startup_tokens and, when it exists,
 * <admin>.rowid_fragments (read on the shared session, as the rights are now). 0; -404 with the
 * first missing one's name in name (name_size bytes, cut to fit); -51 when the check fails (the
 * error in the connection); -65. */
int DBS_system_privileges_check(DB_CONTEXT* ctx, char* name, size_t name_size);
/* Takes at most one start token, without waiting for one that another session is taking, and
 * hands it to pinfo_util.cleanup, all in one statement of the shared session: 0, or the
 * package call's code with "Error PL/SQL block to clean up hanging entries " first. */
int DBS_startup_pipe_cleanup(DB_CONTEXT* ctx);
/* Logs off every process row whose liveness lock no backend but the caller's holds, in one
 * statement of the shared session: 0, or the code with "Error in PL/SQL block to clean up
 * leftover entries " first. */
int DBS_dead_connections_purge(DB_CONTEXT* ctx);
/* 0: PostgreSQL has no logoff trigger, so there is none to miss (NOTES). */
int DBS_cleanup_trigger_check(DB_CONTEXT* ctx);
/* 0 and nothing made (NOTES); -65 without a context. */
int DBS_cleanup_trigger_create(DB_CONTEXT* ctx);

#endif /* DB_ORACLE_DBS_INIT_H */
