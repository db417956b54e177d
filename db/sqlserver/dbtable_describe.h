/*
 * db/sqlserver/dbtable_describe.h
 *    Descriptions of business tables (their columns as the interface sees them, with the
 *    row-id, shape and raster columns marked) and the listing of the tables a user may use.
 *
 * INTERFACE ROUTINES
 *    DB_table_describe, db_table_describe_spatial_columns, db_table_describe_raster_column,
 *    DB_table_list, db_table_list_is_system_table, db_table_list_is_internal_name,
 *    db_table_list_has_zyl_prefix
 *
 * NOTES
 *    Columns are read from pg_attribute (dropped columns skipped) and their types mapped as the
 *    cursor's description maps them (db_map_pg_type, db_map_dbms_to_zyl_type); nulls_allowed
 *    from attnotnull; names upper-cased. A table of another database is refused (-162): a
 *    connection cannot switch databases on PostgreSQL.
 *
 *    The listing reads pg_class of every schema but PostgreSQL's own; in privilege mode a
 *    table's mask is 30 for the user's own tables, else the privileges the current user holds
 *    on it (grants to the user, its roles and PUBLIC: has_table_privilege); rows are keyed on
 *    owner and table.
 *
 *    Ownership: *defs (DB_table_describe) is one malloc'd array that the caller frees; the
 *    listing's *names is a malloc'd array of *count malloc'd strings of DB_TABLE_LIST_NAME_SIZE
 *    bytes, freed by the caller (each string, then the array).
 */
#ifndef DB_SQLSERVER_DBTABLE_DESCRIBE_H
#define DB_SQLSERVER_DBTABLE_DESCRIBE_H

#include <cstdint>

#include "db/interface/dbtable_describe.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define DB_TABLE_LIST_NAME_SIZE 226

/* Marks the integer column holding the spatial column of the table's layer as a shape
 * column (type 8); 0 when there is none. */
int db_table_describe_spatial_columns(DB_CONTEXT* ctx, int16_t count, VX_COLUMN_DEF* defs,
                                      const char* table);
/* Marks the table's raster column (type 9); the look-up's failure (-226 none) is returned. */
int db_table_describe_raster_column(DB_CONTEXT* ctx, int16_t count, VX_COLUMN_DEF* defs,
                                    const char* table);
/* 1 for the tables the listing hides, else 0. */
int db_table_list_is_system_table(DB_CONTEXT* ctx, const char* owner, const char* table);
int db_table_list_is_internal_name(const char* table);
int db_table_list_has_zyl_prefix(const char* table);

#endif /* DB_SQLSERVER_DBTABLE_DESCRIBE_H */
