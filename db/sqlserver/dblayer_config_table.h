/*
 * db/sqlserver/dblayer_config_table.h
 *    The DBTUNE table of an instance: its creation with its view, the import of a dbtune file
 *    into it and its export to one, and the statements the keyword readers and the migration
 *    run on it.
 *
 * INTERFACE ROUTINES
 *    DB_instance_dbtune_table_exists  - 0 when the table exists (its view made when missing)
 *    DB_instance_dbtune_table_create  - the table with its key, its view and their grants
 *    DB_instance_import_dbtune        - empties the table (creating it) and loads a file
 *    DB_instance_export_dbtune        - writes the table to a file of the etc directory
 *    DB_instance_load_dbtune_table    - loads a file into the table, in one transaction
 *    db_copy_dbtune_TableToFile, db_copy_dbtune_FileToTable - the export and the load
 *    db_dbtune_open_insert            - the insert procedure's call, on the main session
 *    db_dbtune_insert_row             - one row through that call
 *    db_dbtune_insert_sink            - the same as a row sink
 *    db_dbtune_select_keyword         - the rows of a keyword and of its defaults keyword
 *    db_dbtune_scan                   - every row, ordered by keyword and parameter name
 *    db_dbtune_table_exists           - whether the table is there (a catalogue look-up)
 *
 * NOTES
 *    Table "<database>.<admin>.ZYL_dbtune" (keyword VARCHAR(32), parameter_name VARCHAR(32),
 *    config_string VARCHAR(2048) NULL; primary key dbtune_pk on the first two), view
 *    "<admin>.dbtune" over all its columns; SELECT on both goes to the instance role. Rows are
 *    written only through the admin schema's procedure ZYL_dbtune_def_insert (keyword, name and
 *    value bound as parameters) and emptied through ZYL_dbtune_def_truncate.
 *
 *    An import or load runs in the connection's transaction: the emptying, every insert and the
 *    default rows are committed together, and any failure rolls all of them back, so the table
 *    keeps its earlier rows. Inside a user transaction they run under a savepoint of it instead:
 *    a failure rolls back to the savepoint (the user's other work stays) and a success is
 *    committed with the user's transaction, not before. The table's and the view's creation
 *    are committed as they run.
 *    Whether the table and the view exist is asked of the catalogue, so no expected failure
 *    leaves an error behind.
 *
 *    Export order: keyword, then parameter name, both byte by byte (COLLATE "C"), so a file in
 *    the export form loads and exports back unchanged. The export writes a new file beside the
 *    old one and renames it over it: a failed export leaves the old file.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_TABLE_H
#define DB_SQLSERVER_DBLAYER_CONFIG_TABLE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/interface/dblayer_config_table.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_params.h"
#include "include/zyl_export.h"

class DbCursor;

/* Prepares "{ call <database>.<admin>.ZYL_dbtune_def_insert (?, ?, ?) }" on cursor, a cursor
 * of the main session (so the inserts belong to the connection's transaction). 0 or the
 * failure. */
int db_dbtune_open_insert(DB_CONTEXT* ctx, DbCursor* cursor);

/* Inserts one row through the prepared call, the name upper-cased. 0, or the mapped DBMS
 * error with row filled and the four debug lines printed. */
int db_dbtune_insert_row(DbCursor* cursor, const char* keyword, const char* name,
                         const char* value, DB_DBTUNE_ROW* row);

/* db_dbtune_insert_row on cursor as a sink (cursor and row borrowed for the sink's life). */
DbtuneRowSink db_dbtune_insert_sink(DbCursor* cursor, DB_DBTUNE_ROW* row);

/* The rows whose keyword is keyword or defaults_keyword (keyword null: only the latter), with
 * the values bound. 0 (rows possibly empty), -12, or the query's failure. */
int db_dbtune_select_keyword(DB_CONTEXT* ctx, const char* keyword, const char* defaults_keyword,
                             std::vector<DbtuneTableRow>* rows);

/* Calls each for every row of the table in export order, fetching 100 rows per round trip;
 * stops at the first non-zero result of each. 0, that result, or the query's failure. */
int db_dbtune_scan(DB_CONTEXT* ctx, const std::function<int(const DbtuneTableRow&)>& each);
/* Whether the DBTUNE table is there: 0 yes, -37 no, or the look-up's error. A catalogue look-up
 * run as the keyword reads run, outside a transaction while the session has none open. */
int db_dbtune_table_exists(DB_CONTEXT* ctx);

int db_copy_dbtune_TableToFile(DB_CONTEXT* ctx, const char* file);
int db_copy_dbtune_FileToTable(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                               int32_t table_existed);

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_TABLE_H */
