/*
 * db/sqlserver/dblayer_config_migrate.h
 *    Older DBTUNE parameter names and their successors: the rows a file load writes for one
 *    keyword, and the conversion of a DBTUNE table that still holds earlier names.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_emit_row             - one row into a sink, its value in the stored form
 *    db_dbtune_fill_failed_row      - copies a row into a DB_DBTUNE_ROW
 *    db_dbtune_write_keyword        - the rows of one keyword of a file into a sink
 *    DbtuneMigration                - the conversion of the table's rows, keyword by keyword
 *    DB_dbtune_table_migrate        - the conversion of the DBTUNE table, then its defaults
 *
 * NOTES
 *    Successors. The earlier generation numbered a table's indexes (F_INDEX_1, S_IX2_CLUSTER,
 *    ...); the oldest gave single words (F_STORE, A_IX_FILL, ...), turned into clauses by
 *    db_dbtune_old_layer_clauses and db_dbtune_old_logfile_clauses. A file load writes each of
 *    the 39 successor parameters from its own value, else from its earlier name, else from the
 *    oldest words' clause. A migration deletes every earlier-name row of the table and inserts
 *    the successors a keyword lacks; a NULL or empty old value is dropped with its row and
 *    gives no successor. Oldest-generation names in a table are left alone.
 *
 *    Every value written passes db_dbtune_translate_value: a value that is not a storage
 *    clause stops the load or migration with -66 and the row in DB_DBTUNE_ROW.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_MIGRATE_H
#define DB_SQLSERVER_DBLAYER_CONFIG_MIGRATE_H

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "db/interface/dblayer_config_migrate.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_defaults.h"
#include "db/sqlserver/dblayer_config_file.h"
#include "db/sqlserver/dblayer_config_params.h"

/* Deletes one row of the DBTUNE table (keyword, parameter name as stored): 0 or the failure. */
using DbtuneDeleteSink = std::function<int(const char* keyword, const char* name)>;

/* Copies keyword (32), name (32) and value (2048) into row, each without a terminator when it
 * fills its field. Nothing for a null row. */
void db_dbtune_fill_failed_row(DB_DBTUNE_ROW* row, const char* keyword, const char* name,
                               const char* value);

/* The value brought to the stored form (translation warnings printed), then sink. -66 with
 * row filled when the value is not a storage clause; else the sink's result. */
int db_dbtune_emit_row(const DbtuneRowSink& sink, const char* keyword, const char* name,
                       const char* value, DB_DBTUNE_ROW* row);

/* The rows of one file keyword: its plain parameters in file order, then the successors, under
 * the keyword upper-cased. Marks presence and candidates of a built-in keyword. Empties the list
 * on success. 0 or the first failure (-66, -12 or the sink's). */
int db_dbtune_write_keyword(const char* keyword, DBTUNE_PARAM_LIST* list,
                            const DbtuneRecords& records, DB_DBTUNE_ROW* row,
                            DB_DBTUNE_PRESENCE* presence, const DbtuneRowSink& sink);

/* The migration of the table's rows, fed in the order of their keyword. */
class DbtuneMigration {
public:
    DbtuneMigration(DbtuneRowSink insert, DbtuneDeleteSink remove, DB_DBTUNE_ROW* row);
    ~DbtuneMigration();
    DbtuneMigration(const DbtuneMigration&) = delete;
    DbtuneMigration& operator=(const DbtuneMigration&) = delete;

    /* One row; a new keyword finishes the one before. 0 or the first failure. */
    int add(const DbtuneTableRow& row);
    /* Finishes the last keyword and inserts the missing defaults (source "ZYL_dbtune").
     * Nothing when no row was added. 0 or the first failure. */
    int finish();

private:
    int finish_keyword();
    int convert_keyword();
    void start_keyword(const std::string& keyword);
    DbtuneRecords records();

    DbtuneRowSink insert_;
    DbtuneDeleteSink remove_;
    DB_DBTUNE_ROW* row_;
    bool started_ = false;
    std::string keyword_;
    std::set<std::string> params_;             /* upper-case names the keyword has rows of */
    std::map<std::string, std::string> stored_;/* upper-case name -> name as stored */
    std::unique_ptr<DB_LAYER_STORAGE_CONFIG> layer_;
    std::unique_ptr<DB_LOGFILE_STORAGE_CONFIG> logfile_;
    std::unique_ptr<DB_RASTER_STORAGE_CONFIG> raster_;
    DB_DBTUNE_PRESENCE presence_{};
    int complete_[DB_DBTUNE_BUILTIN_COUNT] = {};
};

/* ---- on the DBTUNE table ---- */

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_MIGRATE_H */
