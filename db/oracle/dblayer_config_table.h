/*
 * db/oracle/dblayer_config_table.h
 *    The DBTUNE table of an instance: its test and creation, its export to a dbtune file, the
 *    system tables' storage read from it (or from the file before it exists), and the one row
 *    insert that every write of it goes through.
 *
 * INTERFACE ROUTINES
 *    DB_instance_dbtune_table_exists   - 0 when the table is there, -37 when not
 *    DB_instance_dbtune_table_create   - the table, its key, and SELECT for the users' role
 *    DB_instance_export_dbtune         - db_copy_dbtune_TableToFile
 *    db_copy_dbtune_TableToFile        - the table into <ZYLHOME>/etc/<file>
 *    DB_read_system_tab_storage_config - DATA_DICTIONARY (or another keyword) as system storage
 *    db_dbtune_prepare_insert          - the package call of one row insert, prepared
 *    db_dbtune_insert_row              - one row through dbtune_util.insert_dbtune
 *    db_dbtune_generation, db_dbtune_changed - the count of this process's DBTUNE writes
 *    db_dbtune_end_work                - the commit or rollback that ends a load or migration
 *
 * NOTES
 *    The table is <admin>.dbtune (keyword varchar(32), parameter_name varchar(32),
 *    config_string varchar(2048), unique (keyword, parameter_name) as dbtune_uk). Only the
 *    users' role may read it; it is written only through the package dbtune_util, whose
 *    functions refuse anyone but the administrator (-25).
 *
 *    The storage clauses of its DDL pass the shared grammar first: a clause that is not one
 *    gives -66 before any statement is sent.
 *
 *    The export writes the rows ordered by keyword and name, "##KEYWORD", its lines and "END",
 *    sections parted by an empty line; a value is quoted or bare as the file format says, and
 *    its backslashes, double quotes, '#' and control characters are escaped (see
 *    dblayer_config_file.h), so a re-import gives the same rows. The file is written beside the
 *    old one and renamed over it once complete.
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_TABLE_H
#define DB_ORACLE_DBLAYER_CONFIG_TABLE_H

#include <cstdint>

#include "db/interface/dblayer_config_table.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dblayer_config.h"

int db_copy_dbtune_TableToFile(DB_CONTEXT* ctx, const char* file);

/* Prepares "SELECT <admin>_dbtune_util.insert_dbtune(:key, :param_name, :config_str)" on sda
 * (initialised here; the caller frees it). 0 or the prepare's code. */
/* A count that moves with every DBTUNE write of this process (a row inserted, the table
 * emptied): what a reader keeps of a keyword stays current while the count is the one it read
 * the keyword at. */
uint64_t db_dbtune_generation();
void db_dbtune_changed();

int db_dbtune_prepare_insert(DB_CONTEXT* ctx, DB_SDA* sda);

/* Inserts one row through the prepared call: keyword and name upper-cased, the value as given.
 * 0; or a negative code with the connection's error record filled and the row copied into
 * *row (when not null): the package's refusal (-25 for a user who is not the administrator),
 * -51 for any other failure (a duplicate row: native -1, the key's violation), -66 for a text
 * longer than its column. */
int db_dbtune_insert_row(DB_CONTEXT* ctx, DB_SDA* sda, const char* keyword, const char* name,
                         const char* value, DB_DBTUNE_ROW* row);

/* Commits (or rolls back) the work of a load or a migration, unless the caller holds commits
 * (an installation), which then ends the transaction itself. */
void db_dbtune_end_work(DB_CONTEXT* ctx, bool commit);

#endif /* DB_ORACLE_DBLAYER_CONFIG_TABLE_H */
