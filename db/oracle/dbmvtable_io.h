/*
 * db/oracle/dbmvtable_io.h
 *    Versioning of registered tables in the second library: the adds, deletes and equivalence
 *    tables made and dropped as one transaction with their copies, grants and the layer's and
 *    raster column's triggers, the modified-table marks, and the multiversioned view.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_multiversion, DB_registered_table_mark_modified,
 *    DB_registered_table_create_imv_view, DB_registered_table_delete_imv_view
 *    (db/interface/dbmvtable_io.h)
 *    S_grant_all_privileges_to_zyl          - the administrator's row privileges on a table
 *    S_registered_table_clear_modified_flags - a registration's modified marks removed
 *    db_table_copy_check_constraints        - the CHECK constraints of a table copied
 *    db_mvtable_one_transaction             - work of several statements made one transaction
 *                                             (declared in db/common/dbmvtable_sql.h)
 *    db_mvtable_set_step_hook, db_mvtable_step_point - failure injection (tests), declared in
 *                                                    db/common/dbmvtable_steps.h
 *
 * NOTES
 *    Versioning on checks what refuses it (-166 a normalized layer, -299 a load-only layer,
 *    -195 a unique index other than the row-id and shape indexes) before any statement, then
 *    makes everything in one transaction (the caller's when it holds one): a failure leaves no
 *    delta table, no grant and no trigger change behind. The adds table's columns, their
 *    types, NOT NULL and defaults are read from pg_attribute and pg_attrdef of the business
 *    table in the owner's schema; the row-id column becomes NOT NULL.
 *
 *    The administrator is the login that owns the admin schema (the admin schema's name when
 *    that is not known); a connection that is that login grants nothing to itself.
 *
 *    The multiversioned view shows the state of the session's version: the session setting
 *    zyl.context holds only its "owner.name" (none: the administrator's DEFAULT), and
 *    version_util.current_state and current_version_writable read the version, its state and
 *    the login's access again at every use, so no session can forge them. Its INSTEAD OF
 *    triggers (v<n>_insert, _delete, _update in the owner's schema) hide an earlier state's row
 *    version by a deletes row (an update writes the new version to the adds table), change the
 *    current state's own in place, take new row ids from version_user_ddl.next_row_id, refuse
 *    a row another user has locked ("Row <id> locked by <user>") and mark the table modified.
 *    The view carries the table's column defaults, so an insert that leaves a column out gets
 *    its default as on the table. The view and its triggers are one transaction.
 */
#ifndef DB_ORACLE_DBMVTABLE_IO_H
#define DB_ORACLE_DBMVTABLE_IO_H

#include <cstdint>
#include <functional>

#include "db/common/dbmvtable_sql.h"
#include "db/common/dbmvtable_steps.h"
#include "db/interface/dbmvtable_io.h"

/* GRANT SELECT, DELETE, UPDATE, INSERT on table to the administrator. 0 (also when the
 * connection is the administrator), or the grant's failure. */
int S_grant_all_privileges_to_zyl(DB_CONTEXT* ctx, const char* table);
/* Removes the registration's rows of mvtables_modified (registry_util). 0 or the package's
 * code. */
int S_registered_table_clear_modified_flags(DB_CONTEXT* ctx, int32_t registration_id);
/* Adds every CHECK constraint of source to target ([owner.]table names, checked). */
int db_table_copy_check_constraints(DB_CONTEXT* ctx, const char* source, const char* target);

#endif /* DB_ORACLE_DBMVTABLE_IO_H */
