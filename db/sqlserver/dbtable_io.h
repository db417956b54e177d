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

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_NATIVE_TYPE_SIZE 48 /* bytes of the text of S_get_native_type */
#define DB_INDEX_TABLE_NAME_SIZE 160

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
 * unique index not named in allowed_unique gives -195 (indexes made so far stay); an index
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

/* CREATE TABLE in the current user's schema (an owner part of the name is not used) with the
 * table clause of keyword's A_STORAGE (kind 1), D_STORAGE (kind 2) or B_STORAGE (other kinds).
 * keyword null or empty: none. 0; -322 a table part over 32 characters or a bad name; -162;
 * -87 a keyword without rows; -66 a clause that is not a storage clause; -56, -53; -62 the
 * table exists; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_table_create(DB_CONTEXT* ctx, const char* table, int16_t count,
                                     const VX_COLUMN_DEF* columns, const char* keyword,
                                     int32_t kind);
/* Adds a column that takes NULL (-26 for nulls_allowed 0, before any statement). */
ZYLSQLSRVR81_API int DB_table_add_column(DB_CONTEXT* ctx, const char* table,
                                         const VX_COLUMN_DEF* column);
/* -38 no such column, -37 no such table. */
ZYLSQLSRVR81_API int DB_table_drop_column(DB_CONTEXT* ctx, const char* table,
                                          const char* column);
ZYLSQLSRVR81_API int DB_table_truncate(DB_CONTEXT* ctx, const char* table);
/* Drops the table; for a registered table also its generator table i<n> and procedures, but
 * only when the drop succeeded or the table was gone already. -37 when there is no such
 * table. */
ZYLSQLSRVR81_API int DB_table_drop(DB_CONTEXT* ctx, const char* table);
/* Renames within the owner's schema (a new name of another owner: -66). -37 no such table,
 * -62 the new name is used. */
ZYLSQLSRVR81_API int DB_table_rename(DB_CONTEXT* ctx, const char* old_name,
                                     const char* new_name);

/* CREATE [UNIQUE] INDEX name ON table (columns) with the index clause of keyword's
 * B_INDEX_USER (A_INDEX_USER for kind 1). columns: comma-separated names; index: the part after
 * its last full stop is the name (at most 31 characters). ascending is not used. Index names
 * are unique per schema: a name used by any index of the owner gives -63. -87, -162, -322. */
ZYLSQLSRVR81_API int DB_table_create_index(DB_CONTEXT* ctx, const char* table,
                                           const char* columns, int32_t unique,
                                           int32_t ascending, const char* index,
                                           const char* keyword, int32_t kind);
/* Creates the count indexes of defs, all or none: on the first failure the indexes of the call
 * made so far are dropped again and the failure is returned. */
ZYLSQLSRVR81_API int DB_table_create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count,
                                             const VX_INDEX_DEF* defs, const char* keyword,
                                             int32_t kind);
/* The indexes of a table: names (31 characters kept) and key columns upper-cased, uniqueness
 * and order. *defs (count entries, allocated also for none) in the block form; the caller frees
 * it with SO_free_index_defs. -37 no such table. */
ZYLSQLSRVR81_API int DB_table_describe_indexes(DB_CONTEXT* ctx, const char* table,
                                               int16_t* count, VX_INDEX_DEF** defs);
/* Drops an index of the table (committed); -64 when the table has no index of that name (an
 * index of another table of the owner stays). */
ZYLSQLSRVR81_API int DB_table_drop_index(DB_CONTEXT* ctx, const char* table, const char* index);
/* The table (without owner, upper-cased, 160 bytes) of the index of that name in the current
 * user's schema, or of [owner.]index: -64 none; -66 the name is used by more than one table. */
ZYLSQLSRVR81_API int DB_table_get_name_from_index_name(DB_CONTEXT* ctx, const char* index,
                                                       char* table);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBTABLE_IO_H */
