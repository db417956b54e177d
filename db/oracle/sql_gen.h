/*
 * db/oracle/sql_gen.h
 *    This library's part of the versioned read SQL (db/common/sql_gen.h): the names of a
 *    multiversioned table's versioning tables (A<n>, D<n>, E<n> in the owner's schema) and of
 *    a filter's logfile data table, its column-name rule, and the constraint append on a
 *    caller's buffer.
 *
 * INTERFACE ROUTINES
 *    db_versioning_tables, db_filter_logfile_data_table, db_versioned_same_column - see
 *    db/common/sql_gen.h
 *    DB_sql_append_constraint - a user clause appended on a caller's buffer
 *
 * NOTES
 *    DB_sql_append_constraint keeps the exported form of the first library's call (buffer,
 *    clause), but this library exports the interface alone: it is one of its own calls. The
 *    builders use the bounded form, db_sql_append_constraint (-250 when full).
 */
#ifndef DB_ORACLE_SQL_GEN_H
#define DB_ORACLE_SQL_GEN_H

#include "db/common/sql_gen.h"

/* db_sql_append_constraint on a NUL-terminated statement whose buffer the caller sized for
 * the clause too (its length + 6 more bytes). 0; -65 a null statement. */
int DB_sql_append_constraint(char* statement, const char* clause);

#endif /* DB_ORACLE_SQL_GEN_H */
