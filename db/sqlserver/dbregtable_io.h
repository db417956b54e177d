/*
 * db/sqlserver/dbregtable_io.h
 *    Registered tables: the row-id column and its unique index, the tables that belong to a
 *    registration, locator links, and the column by which single rows are addressed.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_add_rowid_column     - a NOT NULL integer row-id column, numbered and
 *                                               unique
 *    db_create_rowid_unique_index, db_fill_rowid_column
 *    DB_registration_get_dependent_tables     - the existing tables of a registration
 *    DB_registered_table_get_locator          - the locator ids linked to a table
 *    DB_registered_table_delete_locator       - removes one locator link
 *    DB_registered_table_get_row_query_column - the column that addresses single rows
 *
 * NOTES
 *    Tables are addressed as <owner>.<table> of the registration; every stored name is a
 *    checked identifier before it reaches a statement (-322), and a registration of another
 *    database is refused (-162). The unique index is R<registration id>_ZYL_ROWID_UK in the
 *    table's schema. This server keeps no clustered indexes: the DBTUNE switch B_CLUSTER_ROWID
 *    changes nothing; B_INDEX_ROWID is appended to the index statement.
 *
 *    The rows are numbered by one UPDATE under an exclusive lock of the table, committed as one
 *    transaction: a failure leaves the table as it was.
 */
#ifndef DB_SQLSERVER_DBREGTABLE_IO_H
#define DB_SQLSERVER_DBREGTABLE_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The unique index index (bare name) on the registration's row-id column; an existing index
 * counts as success. 0, -87 an unknown configuration keyword, or the mapped failure. */
int db_create_rowid_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index);
/* Numbers every row of table (owner.table, checked) from start in column; *out 0. Commits. */
int db_fill_rowid_column(DB_CONTEXT* ctx, const char* table, const char* column, int32_t start,
                         int32_t* out);

ZYL_BEGIN_DECLS
/* Makes rowid_column a NOT NULL integer column with unique positive values and the unique
 * index; *numbered is set to 0 when the rows were numbered (left untouched otherwise).
 * 0; -65; -162; -322; -53 for a column of another type, an identity column, the layer's
 * spatial column or the raster column; -87; or the mapped failure. */
ZYLSQLSRVR81_API int DB_registered_table_add_rowid_column(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          int32_t* numbered);
/* *names: a malloc'd array of *count malloc'd bare table names (null and 0 when none); the
 * caller frees each and the array. qualified_name: [database.][owner.]table of the layer. */
ZYLSQLSRVR81_API int DB_registration_get_dependent_tables(DB_CONTEXT* ctx,
                                                          const REGISTRATION* reg,
                                                          const char* qualified_name,
                                                          char*** names, int32_t* count);
/* *ids: a malloc'd array of *count locator ids above 0 (null when none). */
ZYLSQLSRVR81_API int DB_registered_table_get_locator(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                                     int32_t** ids, int32_t* count);
/* *last 1 when the table keeps no link to another locator, else 0. */
ZYLSQLSRVR81_API int DB_registered_table_delete_locator(DB_CONTEXT* ctx,
                                                        const REGISTRATION* reg,
                                                        int32_t locator_id, int32_t* last);
/* column: 33 bytes. 0; -186 when the table has no such column; a failed look-up. */
ZYLSQLSRVR81_API int DB_registered_table_get_row_query_column(DB_CONTEXT* ctx,
                                                              const REGISTRATION* reg,
                                                              char* column);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBREGTABLE_IO_H */
