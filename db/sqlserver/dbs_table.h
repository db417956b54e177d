/*
 * db/sqlserver/dbs_table.h
 *    Change stamps of watched system tables: the time_last_modified rows of the tables_modified
 *    table (layers, table_registry, states), through which servers notice each other's changes.
 *
 * INTERFACE ROUTINES
 *    db_table_last_modified_get, db_table_last_modified_set, db_table_last_modified_set_in
 */
#ifndef DB_SQLSERVER_DBS_TABLE_H
#define DB_SQLSERVER_DBS_TABLE_H

#include <cstdint>

struct DB_CONTEXT;

/* table: the qualified name of a system table (db_layers_table_name, ...). The stored time in
 * seconds since 1970 (local time). -37 when the owner is not the administrator or there is no
 * row. */
int db_table_last_modified_get(DB_CONTEXT* ctx, const char* table, int32_t* time);
/* Stores time (never staying or going back: the procedure moves it on by a second at least). */
int db_table_last_modified_set(DB_CONTEXT* ctx, const char* table, int32_t time);
/* The same on the main session, inside its transaction: the other servers see the stamp when
 * that transaction commits, and not before. With a compress's kept writes it travels with the
 * COMMIT. */
int db_table_last_modified_set_in(DB_CONTEXT* ctx, const char* table, int32_t time);

#endif /* DB_SQLSERVER_DBS_TABLE_H */
