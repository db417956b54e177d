/*
 * db/interface/dblayer_config.h
 *    From dblayer_config.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Storage configuration records of one DBTUNE keyword and the
 *    keyword readers that fill them from the DBTUNE table: layer tables, logfile tables, raster
 *    tables and system tables.
 */
#ifndef DB_INTERFACE_DBLAYER_CONFIG_H
#define DB_INTERFACE_DBLAYER_CONFIG_H

#include <cstdint>

#include "db/interface/dbinstance_tables.h"
#include "include/zyl_export.h"

struct DB_CONTEXT;

#define DB_DBTUNE_KEYWORD_SIZE 32 /* keyword and parameter name columns: VARCHAR(32) */
#define DB_DBTUNE_VALUE_SIZE 2048 /* config_string column: VARCHAR(2048) */

/* The row whose insert failed, for the caller of an import, a load or a migration, which
 * clears it before the call. Each field is copied without a terminator when it fills it. */
typedef struct DB_DBTUNE_ROW {
    char keyword[DB_DBTUNE_KEYWORD_SIZE];
    char parameter_name[DB_DBTUNE_KEYWORD_SIZE];
    char config_string[DB_DBTUNE_VALUE_SIZE];
} DB_DBTUNE_ROW;

ZYL_BEGIN_DECLS
/* System-table storage of keyword (normally "DATA_DICTIONARY"): from the DBTUNE table when it
 * exists (gaps from DEFAULTS), else from the dbtune file. 0 (score 0 and empty clauses when the
 * keyword was not found), -65, or the reader's error with out left clear. */
ZYLSQLSRVR81_API int DB_read_system_tab_storage_config(DB_CONTEXT* ctx, const char* keyword,
                                                       const char* file,
                                                       DB_SYSTEM_TABLE_STORAGE* out);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLAYER_CONFIG_H */
