/*
 * db/sqlserver/dbqualname.h
 *    Splitting of qualified table and column names as the stream and layer look-ups need them.
 *
 * INTERFACE ROUTINES
 *    db_split_table_name   - [database.][owner.]table into its parts, with defaults
 *    db_split_column_name  - [[[database.]owner.]table.]column into its parts
 *    db_table_name_equal   - owner, table and database of two split names
 *
 * NOTES
 *    Parts are cut to 31 characters (database, owner, column) and 159 (table) and upper-cased
 *    unless the server's sort order is case sensitive (db_upper_name). A table name without an
 *    owner takes the default owner, one without a database the connection's current database;
 *    the same holds for a column name with a table part. An unqualified column has no table,
 *    owner or database. Names compare without case (the server's sort order is
 *    case-insensitive).
 */
#ifndef DB_SQLSERVER_DBQUALNAME_H
#define DB_SQLSERVER_DBQUALNAME_H

#include <cstdint>

struct DB_CONTEXT;

struct DB_SPLIT_NAME {
    char database[32];
    char owner[32];
    char table[160];
    char column[32];
};

void db_split_table_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                         DB_SPLIT_NAME* out);
void db_split_column_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                          DB_SPLIT_NAME* out);
/* Owners and tables equal, and databases equal where both have one or both have none (one
 * side only: not equal); without case. */
bool db_table_name_equal(const char* owner1, const char* table1, const char* database1,
                         const char* owner2, const char* table2, const char* database2);

#endif /* DB_SQLSERVER_DBQUALNAME_H */
