/*
 * db/interface/dbinstance_tables.h
 *    From dbinstance_tables.h, what the server and the tools call and the records and constants
 *    they pass or read. The module: The system tables of an instance: their definitions in
 *    PostgreSQL types with the storage clauses of the DATA_DICTIONARY keyword, and the statements
 *    that the table creators, probes and upgrades run.
 */
#ifndef DB_INTERFACE_DBINSTANCE_TABLES_H
#define DB_INTERFACE_DBINSTANCE_TABLES_H

#include <cstdint>

#include "common/bitmap.h"
#include "include/zyl_export.h"
#include "include/zyl_records.h"

struct DB_CONTEXT;

#define DB_STORAGE_CLAUSE_SIZE 2048

typedef struct DB_SYSTEM_TABLE_STORAGE {
    int16_t score;                                         /* >= 100: keyword found */
    char b_storage[DB_STORAGE_CLAUSE_SIZE];                /* first-group tables */
    char b_index_user[DB_STORAGE_CLAUSE_SIZE];             /* first-group keys */
    char b_index_rowid[DB_STORAGE_CLAUSE_SIZE];
    char states_table[DB_STORAGE_CLAUSE_SIZE];
    char states_index[DB_STORAGE_CLAUSE_SIZE];
    char state_lineages_table[DB_STORAGE_CLAUSE_SIZE];
    char state_lineages_index[DB_STORAGE_CLAUSE_SIZE];
    char versions_table[DB_STORAGE_CLAUSE_SIZE];
    char versions_index[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_table[DB_STORAGE_CLAUSE_SIZE];
    char mvtables_modified_index[DB_STORAGE_CLAUSE_SIZE];
} DB_SYSTEM_TABLE_STORAGE;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_instance_release_table_create(DB_CONTEXT* ctx, const VX_RELEASE* release,
                                                      const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_layers_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_spatial_ref_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_geocol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_metadata_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_rascol_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_registry_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_zyllocators_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_versions_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_states_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_modified_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
ZYLSQLSRVR81_API int DB_instance_lineages_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage);
/* Replaces the function of the states table's lineage delete trigger with this release's
 * (an upgrade step; the trigger stays). 0, -65 without a context, or the statement's failure. */
ZYLSQLSRVR81_API int DB_instance_lineage_trigger_update(DB_CONTEXT* ctx);

ZYLSQLSRVR81_API int DB_instance_layers_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_spatial_ref_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_geocol_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_metadata_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_rascol_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_registry_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_zyllocators_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_versions_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_states_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_modified_table_exists(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_lineages_table_exists(DB_CONTEXT* ctx);

ZYLSQLSRVR81_API int DB_instance_get_release(DB_CONTEXT* ctx, VX_RELEASE* release);
ZYLSQLSRVR81_API int DB_instance_update_release(DB_CONTEXT* ctx, int32_t old_release,
                                                const VX_RELEASE* release);
ZYLSQLSRVR81_API int DB_instance_release_table_drop(DB_CONTEXT* ctx);

ZYLSQLSRVR81_API int DB_instance_get_layer_count(DB_CONTEXT* ctx, int32_t* count);
ZYLSQLSRVR81_API int DB_instance_get_rascol_count(DB_CONTEXT* ctx, int32_t* count);
ZYLSQLSRVR81_API int DB_instance_get_state_count(DB_CONTEXT* ctx, int32_t* count);
ZYLSQLSRVR81_API int DB_instance_get_metadata_count_by_table(DB_CONTEXT* ctx, const char* object,
                                                             int32_t* count);
ZYLSQLSRVR81_API int DB_instance_get_max_metadata_id(DB_CONTEXT* ctx, int32_t* max);
ZYLSQLSRVR81_API int DB_instance_get_max_version_id(DB_CONTEXT* ctx, int32_t* max);
ZYLSQLSRVR81_API int DB_instance_get_max_state_id(DB_CONTEXT* ctx, int32_t* max);
ZYLSQLSRVR81_API int DB_instance_get_max_locator_id(DB_CONTEXT* ctx, int32_t* max);

/* Moves each layer's storage flag (db_upgraded_layer_eflags), without commit; a failure rolls
 * the update transaction back. */
ZYLSQLSRVR81_API int DB_instance_layers_table_upgrade(DB_CONTEXT* ctx);

/* A row "IN PROGRESS" of this server (own process-information callback) in the compress log,
 * created when missing; its id is kept for the connection until the finish. */
ZYLSQLSRVR81_API int DB_instance_compress_log_start(DB_CONTEXT* ctx, int32_t direct_connect);
/* Ends the connection's started compress with status (20 characters kept) and the state
 * count; -14 when none was started. The connection's extended error is kept as it was. */
ZYLSQLSRVR81_API int DB_instance_compress_log_finish(DB_CONTEXT* ctx, const char* status);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBINSTANCE_TABLES_H */
