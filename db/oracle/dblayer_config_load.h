/*
 * db/oracle/dblayer_config_load.h
 *    Loading a dbtune file into the DBTUNE table: the clauses of the older single-value
 *    parameters, the rows of one section, the loader of a whole file and the import around it.
 *
 * INTERFACE ROUTINES
 *    db_dbtune_layer_clauses, db_dbtune_logfile_clauses - the clause texts that the older
 *                                 tablespace and free-space values of a section make
 *    S_insert_dbtuneTab_data    - the rows of one section
 *    db_copy_dbtune_FileToTable - the loader: every section, then the missing built-ins
 *    DB_instance_load_dbtune_table, DB_instance_import_dbtune (dblayer_config_table.h of the
 *                                 interface)
 *
 * NOTES
 *    Older parameters become stored clauses: a tablespace word (F_TBLSP, INDEX_TABLESPACE, ...)
 *    a TABLESPACE, a free-space percentage p (F_PCTFRE, ...) the fill factor 100 - p (at least
 *    10, PostgreSQL's least). Extent sizes, transaction slots and the used-space percentage
 *    have no counterpart and make no clause. The spatial index's parameter list keeps its
 *    "TABLESPACE = t, INITIAL = n, ..." text: it is data for the index creator.
 *
 *    Every clause row is checked by the shared grammar before it is inserted (-66); every row
 *    goes through dbtune_util.insert_dbtune, the administrator's only (-25).
 *
 *    Transactions: a load is one transaction of the connection, committed after the last row
 *    and rolled back at a failure. A file that cannot be found changes nothing and leaves the
 *    caller's transaction alone (-287); only a table that was just created gets the built-in
 *    rows then, committed, as an installation needs them.
 */
#ifndef DB_ORACLE_DBLAYER_CONFIG_LOAD_H
#define DB_ORACLE_DBLAYER_CONFIG_LOAD_H

#include <string>

#include "db/interface/dblayer_config_table.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_config_defaults.h"

struct DBTUNE_LAYER_CLAUSES {
    std::string feature_table, feature_indexes, business_table, business_indexes;
    std::string spatial_table, spatial_index_1, spatial_index_2;
    std::string sdo_parameters; /* the spatial index's parameter list */
};

struct DBTUNE_LOGFILE_CLAUSES {
    std::string logfile_table, data_table, data_index_1, data_index_2;
};

void db_dbtune_layer_clauses(const DB_LAYER_STORAGE_CONFIG* layer, DBTUNE_LAYER_CLAUSES* out);
void db_dbtune_logfile_clauses(const DB_LOGFILE_STORAGE_CONFIG* logfile,
                               DBTUNE_LOGFILE_CLAUSES* out);

/* Writes the rows of one section (keyword) in the caller's transaction, setting the flags of
 * the built-in rows it supplies. 0 (list emptied); -66 a clause the grammar refuses; or the
 * failing insert's code with *row filled (the list then stays). */
int S_insert_dbtuneTab_data(DB_CONTEXT* ctx, const char* keyword, DBTUNE_ROWS* list,
                            const DB_LAYER_STORAGE_CONFIG* layer,
                            const DB_LOGFILE_STORAGE_CONFIG* logfile,
                            const DB_RASTER_STORAGE_CONFIG* raster, DB_DBTUNE_ROW* row,
                            DBTUNE_DEFAULT_FLAGS* flags);

/* The loader (see NOTES). 0; -287; -66; -25; -51; -12. */
int db_copy_dbtune_FileToTable(DB_CONTEXT* ctx, const char* file, DB_DBTUNE_ROW* row,
                               int32_t table_existed);

#endif /* DB_ORACLE_DBLAYER_CONFIG_LOAD_H */
