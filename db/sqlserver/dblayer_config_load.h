/*
 * db/sqlserver/dblayer_config_load.h
 *    The dbtune file as a whole: the load that turns every keyword of a file into DBTUNE rows
 *    (then completes the built-in keywords), and the export that writes the table's rows back
 *    in the file's form.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_load_keywords      - rows of every keyword of an open file, then the defaults
 *    db_dbtune_load_all_defaults  - the 148 built-in rows (no file)
 *    DbtuneExportWriter           - the text of the export, row by row
 *
 * NOTES
 *    Export form: "##KEYWORD\n", then per row "NAME\tVALUE\n" (the value in double quotes for
 *    the string-valued names; no line for a NULL value), "END\n\n" before the next keyword line
 *    and "END\n" after the last keyword. With rows ordered by keyword and parameter name, a
 *    file in this form loads and exports back byte for byte. An empty table exports as
 *    "##DEFAULTS\n\nEND\n".
 *
 *    A keyword that has no UI_TEXT row gets an empty one (never the three NETWORK_DEFAULTS
 *    keywords), decided keyword by keyword.
 */
#ifndef DB_SQLSERVER_DBLAYER_CONFIG_LOAD_H
#define DB_SQLSERVER_DBLAYER_CONFIG_LOAD_H

#include <cstdio>
#include <string>

#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_params.h"

/* Reads every keyword of file (opened for reading, at its start) and writes its rows into sink
 * (in the load's order), gaps of older names filled from defaults_layer (the file's DEFAULTS)
 * and defaults_logfile (its LOGFILE_DEFAULTS); after the last keyword the missing rows of the
 * built-in keywords follow, the warnings naming source. 0, or the first failure: -66 (a line or
 * value the format does not allow, or a value that is no storage clause, row filled), -12, or
 * the sink's code. */
int db_dbtune_load_keywords(FILE* file, const char* source,
                            const DB_LAYER_STORAGE_CONFIG* defaults_layer,
                            const DB_LOGFILE_STORAGE_CONFIG* defaults_logfile,
                            DB_DBTUNE_ROW* row, const DbtuneRowSink& sink);

/* All rows of the six built-in keywords with every candidate clustered: 0 or the sink's code. */
int db_dbtune_load_all_defaults(const char* source, const DbtuneRowSink& sink);

/* The export text: row() for each row in table order, then finish(). */
class DbtuneExportWriter {
public:
    /* Appends what row adds to the file. */
    void row(const DbtuneTableRow& row, std::string* out);
    /* Appends the end of the file. */
    void finish(std::string* out);

private:
    bool first_ = true;
    std::string previous_;
};

#endif /* DB_SQLSERVER_DBLAYER_CONFIG_LOAD_H */
