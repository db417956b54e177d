/*
 * db/oracle/dbregtable_io.h
 *    Registered tables: the row-id column and its unique index, grants and revokes on a
 *    registered table and its companion tables, the emptying of its versioning tables, its
 *    indexes and columns, the tables that belong to a registration, and the locator links and
 *    metadata rows a table's drop removes.
 *
 * INTERFACE ROUTINES
 *    DB_registered_table_add_rowid_column, DB_registered_table_grant_access,
 *    DB_registered_table_revoke_access, DB_registered_table_truncate,
 *    DB_registered_table_create_index, DB_registered_table_drop_index,
 *    DB_registered_table_create_indexes, DB_registered_table_add_column,
 *    DB_registered_table_drop_column, DB_registration_get_dependent_tables,
 *    DB_registered_table_get_locator, DB_registered_table_delete_locator
 *
 * NOTES
 *    Statements name the registered table and its companion tables owner-qualified (the
 *    owner's schema, also when the administrator runs them), with the names of the stored
 *    registration checked first (-322). DDL commits after each statement, as the second DBMS
 *    commits it, unless the caller holds commits or runs its own transaction.
 *
 *    The row-id column: added NULL when missing, its NULL ids numbered by one UPDATE with
 *    row_number() after the largest id in use (never below minimum_id), all of them from
 *    minimum_id when the values held are not unique and positive; then NOT NULL and the unique
 *    index R<n>_zyl_rowid_uk (with the keyword's B_INDEX_ROWID clause), unless a unique index
 *    of that one column exists already (a plain one is replaced). The table is locked against
 *    writes while it is numbered and made NOT NULL, in one transaction. Each step looks at the
 *    table as it is, so a call after any failure goes on from there and ends with every row
 *    numbered; a failure that is not the table's or column's answers the mapped code (-51 with
 *    the DBMS's error recorded) and leaves what it did undone.
 *
 *    A multiversioned registration's grants and revokes reach its adds, deletes (and, with
 *    ZYLEQUIVS, equivalence) tables, a write bringing all three writes there and a revoke
 *    keeping them while the record holds another write; its indexes get adds-table copies
 *    (db_adds_index_name, made and dropped with them); a column change is made on the table
 *    and its adds table, its view made again over it, as one transaction. A table with a
 *    raster column takes its grants through the raster column (its four tables with it), its
 *    raster column is no row-id column (-53), and its four raster tables are among the
 *    registration's tables.
 *
 *    Locator links: the link rows of a table (object type 1) are read here by bound names, row
 *    by row; a link is removed through the metadata module (dbmetadata_io) by its record id.
 */
#ifndef DB_ORACLE_DBREGTABLE_IO_H
#define DB_ORACLE_DBREGTABLE_IO_H

#include "db/interface/dbregtable_io.h"

#endif /* DB_ORACLE_DBREGTABLE_IO_H */
