/*
 * db/sqlserver/dbtable_io.h
 *    Business tables of the users: creation from column definitions with a storage clause,
 *    columns added and dropped, emptying, dropping (with the id generator of a registered
 *    table), renaming, CHECK constraints copied between tables, attribute indexes, and the
 *    grants of a table copied to the objects made for it.
 *
 * INTERFACE ROUTINES
 *    DB_table_create, S_get_native_type, DB_table_add_column, DB_table_drop_column,
 *    DB_table_truncate, DB_table_drop, DB_table_rename
 *    db_table_copy_check_constraints, db_table_get_check_constraints,
 *    db_table_add_check_constraint
 *    DB_table_create_index, DB_table_create_indexes, DB_table_describe_indexes,
 *    DB_table_drop_index, DB_table_get_name_from_index_name, db_table_copy_indexes
 *    db_table_copy_grants
 *
 * NOTES
 *    Every name a caller gives is split and checked (db_table_parse_name_with_default with the
 *    current user as default owner, DB_check_identifier on each part, column names and every
 *    name of a column list at most 31 characters) before any statement is built: -322 for a
 *    name that is no identifier, -162 for another database. Names are written unquoted
 *    (PostgreSQL folds them to lower case).
 *
 *    Index definitions handed out by DB_table_describe_indexes are in the block form of the
 *    channel (SO_alloc_index_columns); the caller frees them with SO_free_index_defs.
 */
#ifndef DB_SQLSERVER_DBTABLE_IO_H
#define DB_SQLSERVER_DBTABLE_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dbtable_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define DB_NATIVE_TYPE_SIZE 48 /* bytes of the text of S_get_native_type */

/* The checked parts of a table name of a business-table operation. */
struct DbTableName {
    char database[32] = "";
    char owner[32] = "";
    char table[160] = "";
    std::string qualified() const { return std::string(owner) + "." + table; }
};

/* Splits [database.][owner.]table with the current user as default owner (the parts checked
 * and upper-cased as db_table_parse_name_with_default does): 0, -322, -162, or the failure to
 * read the current user. */
int db_split_user_table(DB_CONTEXT* ctx, const char* name, DbTableName* out);

/* Grants on owner.table held by other users, repeated on each of the count objects: the
 * privileges of mask (execute_mask non-zero: EXECUTE to every holder of one of those bits).
 * widen: UPDATE implies INSERT and DELETE. */
int db_table_copy_grants(DB_CONTEXT* ctx, const char* owner, const char* table, int32_t count,
                         const char** objects, int32_t widen, int32_t execute_mask);

/* The CHECK constraints of table: new arrays of *count names and clauses (the expression of
 * each, in parentheses); the caller frees every element and both arrays (free). -37 no such
 * table. NOT NULL columns are no CHECK constraints. */
int db_table_get_check_constraints(DB_CONTEXT* ctx, const char* table, int32_t* count,
                                   char*** names, char*** clauses);
/* ALTER TABLE table ADD CHECK (clause); the DBMS names the constraint. */
int db_table_add_check_constraint(DB_CONTEXT* ctx, const char* table, const char* clause);
/* Adds every CHECK constraint of source to target; the first failure is returned. */
int db_table_copy_check_constraints(DB_CONTEXT* ctx, const char* source, const char* target);

/* Creates the indexes of source on target (an adds table), none unique, named by
 * db_adds_index_name: indexes named in skip (count_skip names of 160 bytes) are left out; a
 * unique index not named in allowed_unique gives -195 before any index is made; an index
 * whose new name is used already is reported on standard error and skipped. */
int db_table_copy_indexes(DB_CONTEXT* ctx, const char* source, const char* target,
                          const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                          const char (*allowed_unique)[DB_INDEX_TABLE_NAME_SIZE],
                          int32_t count_unique, const char* keyword, int32_t kind);

ZYL_BEGIN_DECLS
/* The PostgreSQL type of a column definition, with a leading blank, into text
 * (DB_NATIVE_TYPE_SIZE bytes): " SMALLINT", " INTEGER", " REAL", " NUMERIC(p,s)",
 * " FLOAT(53)", " VARCHAR(n)", " BYTEA" (blob), " TIMESTAMP" (date). -56 a size or scale that
 * the type does not take, -53 a type outside 1..7. */
ZYLSQLSRVR81_API int S_get_native_type(const VX_COLUMN_DEF* column, char* text);

ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBTABLE_IO_H */
