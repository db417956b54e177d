/*
 * db/sqlserver/dbmvtable_io.h
 *    Multiversioned tables: switching a registered table's versioning on and off (its adds,
 *    deletes and equivalence tables with keys, indexes, constraints and grants), the marks of
 *    the tables a state modified, and the drop of the multiversioned view.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_multiversion      - versioning on (on != 0) or off for a registration
 *    DB_registered_table_mark_modified     - records that a state modified the table
 *    DB_registered_table_create_imv_view   - the multiversioned view and its triggers
 *    DB_registered_table_delete_imv_view   - drops the multiversioned view of the table
 *    S_grant_all_privileges_to_zyl         - SELECT, DELETE, UPDATE, INSERT to the admin user
 *    S_registered_table_clear_modified_flags - removes every mark of a registration
 *    db_create_deletes_table, db_create_adds_table, db_create_equivalence_table
 *    db_mvtable_set_step_hook, db_mvtable_step_point - failure injection (tests), declared in
 *                                                    db/common/dbmvtable_steps.h
 *
 * NOTES
 *    Tables of registration n: a<n> (every business column, then ZYL_STATE_ID), d<n>
 *    (ZYL_STATE_ID, ZYL_DELETES_ROW_ID, DELETED_AT) and, while ZYLEQUIVS is set, e<n>. They
 *    are made in the schema of the registration's owner, also when an administrator switches
 *    the table; the owner is then granted the four row privileges on them.
 *
 *    A raster column's business table keeps no raster triggers while the table is versioned
 *    (as when the column is made on a versioned table): the adds table carries the raster
 *    column as any other, a version copied from its base row names the base row's raster, and
 *    a replaced raster goes only when no row version holds it. Turning versioning off deletes
 *    the rasters that only adds rows held and makes the triggers again.
 *
 *    A switch is one transaction of the main session: outside a user transaction the commits
 *    its steps ask for are held, and the end commits the whole or rolls it back, so a failure
 *    leaves nothing behind; the error record is that of the first failure. Inside a user
 *    transaction the switch rides with it. The server keeps no clustered indexes: the
 *    *_CLUSTER_* switches of the keyword change nothing, its index clauses are appended.
 *
 *    The modified mark is one prepared statement kept on the context (kept_mvmodified_insert)
 *    on the main session, so it belongs to the writer's transaction; a pair that exists
 *    already is no error (the procedure inserts with ON CONFLICT DO NOTHING).
 */
#ifndef DB_SQLSERVER_DBMVTABLE_IO_H
#define DB_SQLSERVER_DBMVTABLE_IO_H

#include <cstdint>

#include "db/common/dbmvtable_steps.h"
#include "db/interface/dbmvtable_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* GRANT SELECT,DELETE,UPDATE,INSERT ON object TO the admin user (no grant option). */
int S_grant_all_privileges_to_zyl(DB_CONTEXT* ctx, const char* object);
/* Removes every modified mark of the registration (committed unless the commits are held). */
int S_registered_table_clear_modified_flags(DB_CONTEXT* ctx, int32_t registration_id);
ZYL_END_DECLS

/* Create one versioning table each (with keys, indexes and the admin user's grant). Nothing
 * commits while the switch holds the commits. 0, -87 an unknown keyword, or the mapped
 * failure. */
int db_create_deletes_table(DB_CONTEXT* ctx, const REGISTRATION* reg);
int db_create_adds_table(DB_CONTEXT* ctx, const REGISTRATION* reg);
int db_create_equivalence_table(DB_CONTEXT* ctx, const REGISTRATION* reg);


#endif /* DB_SQLSERVER_DBMVTABLE_IO_H */
