/*
 * db/common/dbtable_copy.h
 *    What an adds table takes over from its business table in both database libraries: the
 *    business table's indexes, recreated under the adds names, and the catalogue query of its
 *    CHECK constraints.
 *
 * INTERFACE ROUTINES
 *    db_copy_table_indexes    - the indexes of one table recreated on another
 *    db_copy_table_indexes_check - whether the copy would refuse a unique index
 *    db_check_constraints_query  - the CHECK constraints of a table, by its oid
 *
 * NOTES
 *    The indexes are read and made through the library's own DB_table_describe_indexes and
 *    DB_table_create_index, so each library's checks and storage clauses hold. The caller runs
 *    these inside its guard (a lack of memory throws).
 *
 *    PostgreSQL keeps NOT NULL in the column (attnotnull), never as a CHECK constraint, so
 *    every CHECK constraint is a rule of the table's own and is copied whole: a real check that
 *    only looks like a NOT NULL (a column compared with IS NOT NULL among other terms, or a
 *    quoted name that happens to make a short text) stays a check.
 */
#ifndef DB_COMMON_DBTABLE_COPY_H
#define DB_COMMON_DBTABLE_COPY_H

#include <cstdint>
#include <string>

#include "db/interface/dbtable_io.h"

/* The library's name of an index's copy on an adds table (its dbname.h). */
void db_adds_index_name(const char* index, char* buffer);

/* Creates the indexes of source on target, none unique, named by db_adds_index_name: indexes
 * named in skip (count_skip names) are left out; a unique index not named in allowed_unique
 * gives -195 before any index is made; an index whose new name is used already is reported on
 * standard error and passed over. kind is DB_table_create_index's table kind. */
int db_copy_table_indexes(DB_CONTEXT* ctx, const char* source, const char* target,
                          const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                          const char (*allowed_unique)[DB_INDEX_TABLE_NAME_SIZE],
                          int32_t count_unique, const char* keyword, int32_t kind);

/* -195 when source has a unique index that is neither in skip nor in allowed_unique, else 0 or
 * the description's failure: the refusal of db_copy_table_indexes, before anything is made. */
int db_copy_table_indexes_check(DB_CONTEXT* ctx, const char* source,
                                const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                                const char (*allowed_unique)[DB_INDEX_TABLE_NAME_SIZE],
                                int32_t count_unique);

/* The query of rows (name, "(" condition ")") of the CHECK constraints of the table whose oid
 * is the expression table_oid (a placeholder of the caller's statement layer), by name. */
std::string db_check_constraints_query(const char* table_oid);

#endif /* DB_COMMON_DBTABLE_COPY_H */
