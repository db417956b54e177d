/*
 * db/sqlserver/sql_gen.h
 *    This library's part of the versioned read SQL (db/common/sql_gen.h): the names of a
 *    multiversioned table's versioning tables and of a filter's logfile table, the forms a
 *    statement may write a table in, and the exported constraint append.
 *
 * INTERFACE ROUTINES
 *    db_versioning_tables, db_filter_logfile_data_table, db_table_reference_forms,
 *    db_versioned_same_column - see db/common/sql_gen.h
 *    DB_sql_append_constraint  - a user clause appended on a caller's buffer
 */
#ifndef DB_SQLSERVER_SQL_GEN_H
#define DB_SQLSERVER_SQL_GEN_H

#include "db/common/sql_gen.h"
#include "zyl_export.h"

ZYL_BEGIN_DECLS
/* db_sql_append_constraint on a NUL-terminated statement whose buffer the caller sized for
 * the clause too (its length + 6 more bytes). 0; -65 a null statement. */
ZYLSQLSRVR81_API int DB_sql_append_constraint(char* statement, const char* clause);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_SQL_GEN_H */
