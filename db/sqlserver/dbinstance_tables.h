/*
 * db/sqlserver/dbinstance_tables.h
 *    The system tables of an instance: their definitions in PostgreSQL types with the storage
 *    clauses of the DATA_DICTIONARY keyword, and the statements that the table creators,
 *    probes and upgrades run.
 *
 * INTERFACE ROUTINES
 *    db_system_table_ddl        - CREATE TABLE statement of one system table
 *    db_system_table_name       - bare (lower-case) name of a system table, e.g. "zyl_layers"
 *    db_lineage_trigger_sql     - the function and trigger that delete a state's lineage rows
 *
 * NOTES
 *    DB_SYSTEM_TABLE_STORAGE: score (int16; 100 or more when the keyword was found), then eleven
 *    clauses of 2048 characters (NUL-terminated) in the order of the record's fields.
 *    Storage clauses are DBTUNE's stored clauses ("WITH (fillfactor = 80) TABLESPACE ts"),
 *    checked and written for their place (after a key, TABLESPACE becomes USING INDEX
 *    TABLESPACE) by db_storage_clause_build before they reach DDL.
 */
#ifndef DB_SQLSERVER_DBINSTANCE_TABLES_H
#define DB_SQLSERVER_DBINSTANCE_TABLES_H

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbinstance_tables.h"
#include "common/bitmap.h"
#include "db/common/dbpq.h"
#include "db/common/dbsqlform.h"

#include "include/zyl_export.h"
#include "include/zyl_records.h"

enum DbSystemTable {
    DB_SYSTAB_RELEASE,
    DB_SYSTAB_LAYERS,
    DB_SYSTAB_SPATIAL_REFERENCES,
    DB_SYSTAB_GEOMETRY_COLUMNS,
    DB_SYSTAB_METADATA,
    DB_SYSTAB_RASTER_COLUMNS,
    DB_SYSTAB_TABLE_REGISTRY,
    DB_SYSTAB_LOCATORS,
    DB_SYSTAB_VERSIONS,
    DB_SYSTAB_STATES,
    DB_SYSTAB_MVTABLES_MODIFIED,
    DB_SYSTAB_STATE_LINEAGES,
    DB_SYSTAB_COMPRESS_LOG,
    /* the shared server state, made when the listener starts (dbs_init.h) */
    DB_SYSTAB_LAYER_LOCKS,
    DB_SYSTAB_STATE_LOCKS,
    DB_SYSTAB_TABLE_LOCKS,
    DB_SYSTAB_OBJECT_LOCKS,
    DB_SYSTAB_PROCESS_INFORMATION,
    DB_SYSTAB_TABLES_MODIFIED,
    DB_SYSTAB_COUNT
};

/* "zyl_version", "zyl_layers", ...; null for a value outside the enumeration. */
const char* db_system_table_name(DbSystemTable table);

/* CREATE TABLE admin.<table> (...) with the keys and, when storage is given and found, its
 * clauses. storage may be null (the fixed form). 0; -66 for a bad admin name, table or clause. */
int db_system_table_ddl(DbSystemTable table, const char* admin,
                        const DB_SYSTEM_TABLE_STORAGE* storage, std::string* out);

/* Two statements: the trigger function admin.zyl_lineage_delete() and the statement trigger
 * zyl_lineage_delete on the states table. 0 or -66. */
int db_lineage_trigger_sql(const char* admin, std::string* function_sql, std::string* trigger_sql);

/* true when clause is a stored storage clause (of a table or an index). */
bool db_check_storage_clause(const char* clause);

/* ---- statements of the upgrades of older tables ---- */

/* One UPDATE of the layers table that moves each layer's storage flag: 0x1000000 becomes
 * 0x800000, 0x800000 becomes 0x1000000, and a layer with neither gets 0x1000000. 0 or -66. */
int db_layers_eflags_upgrade_sql(const char* admin, std::string* out);
/* The new eflags of one layer under that rule. */
uint32_t db_upgraded_layer_eflags(uint32_t eflags);

/* One statement of the upper-casing of stored names; optional: a missing table is passed
 * over. */
struct DbUpperStep {
    std::string sql;
    bool optional;
};
/* The statements in their order (layers, geometry_columns, table_registry first, then the
 * optional ones). 0 or -66. */
int db_upper_names_sql(const char* admin, std::vector<DbUpperStep>* out);

/* The statements that bring a versions table without version ids to the current form, in
 * order: the two columns, the numbering from 1, the parents' ids, NOT NULL, the key, the wider
 * names. 0 or -66. */
int db_versions_upgrade_sql(const char* admin, std::vector<std::string>* out);

/* The primary key of mvtables_modified, and the DELETE that keeps one row of each
 * (state_id, registration_id) pair. 0 or -66. */
int db_modified_pk_sql(const char* admin, std::string* add_pk, std::string* delete_duplicates);

/* Decodes a lineage stored in an older states row: a varLONG byte count, then count ancestor
 * ids as varLONGs within those bytes. 0; -1 when the value is shorter than it announces, a
 * varLONG is malformed, or count is negative or does not fit the bytes. */
int db_decode_old_lineage(const uint8_t* bytes, size_t length, int32_t count,
                          std::vector<int32_t>* ancestors);

/* Sets bit id - 1 of an id bitmap: 0, or -28 when id lies outside 1..bits. */
int db_bitmap_set_id(VXS_Bitmap* bitmap, int32_t id);


/* ---- creators, probes, upgrades, release row, counts, maxima, bitmaps, compress log ----
 * All take the connection first and return 0 or a result code; statement failures are
 * recorded in the connection's extended error record. While an instance creation holds the
 * commits (db_commits_held), nothing here commits. */

/* The first column of the first row of statement into *out (kept with no row or NULL). */
int db_select_int(DB_CONTEXT* ctx, const char* statement, int32_t* out);
/* What the catalogue says of table (a checked, optionally schema-qualified name) and, when
 * column is not empty, of its column: 0 both there, -37 no table, -38 no such column. A
 * look-up instead of a probe, so that a table not made yet leaves no ERROR in the server's log. */
int db_look_up_table(DB_CONTEXT* ctx, const std::string& table, const char* column);
/* Runs sql on the main session under the implicit savepoint (a failure leaves the transaction
 * usable), with text parameters $1... bound in order (a null pointer is NULL); res (may be null)
 * receives the rows as text. writes: the statement may write. 0, or the mapped failure
 * recorded in the connection. */
int db_query_params(DB_CONTEXT* ctx, const std::string& sql, PgResult* res,
                    const std::vector<const char*>& params = {}, bool writes = false);
/* As db_query_params, through the statement the main session keeps for sql (pq_run_kept): for
 * a statement that repeats with new parameters, parsed once and planned once its generic plan
 * serves. */
int db_query_params_kept(DB_CONTEXT* ctx, const std::string& sql, PgResult* res,
                         const std::vector<const char*>& params, bool writes = false);
/* The rows of sql (a read) with id as its $1 into *res: 0 with at least one row, missing with
 * none, else db_query_params' failure. The by-id readers of the catalogue records use it. */
int db_query_rows_by_id(DB_CONTEXT* ctx, const std::string& sql, int32_t id, int missing,
                        PgResult* res);
/* Creates a system table (db_system_table_ddl with storage, which may be null) and grants
 * SELECT on it to the instance role. */
int db_system_table_create(DB_CONTEXT* ctx, DbSystemTable table,
                           const DB_SYSTEM_TABLE_STORAGE* storage);
/* Upper-cases the names stored by older releases (see db_upper_names_sql), then commits. */
int db_upper_system_table_names(DB_CONTEXT* ctx);

ZYL_BEGIN_DECLS

/* where: a condition on the metadata columns, with or without a leading WHERE; null counts
 * every row. The condition is the caller's SQL and is passed through. */
ZYLSQLSRVR81_API int DB_instance_get_metadata_count(DB_CONTEXT* ctx, const char* where,
                                                    int32_t* count);

/* A new bit set of n bits (n > 0) with bit id - 1 set for each layer (raster column) id;
 * caller frees with VXS_Bitmap_Destroy. -66 for n <= 0, -12, -28 for an id outside 1..n
 * (*bitmap then null), or the DBMS error. */
ZYLSQLSRVR81_API int DB_instance_get_layer_number_bitmap(DB_CONTEXT* ctx, int32_t n,
                                                         VXS_Bitmap** bitmap);
ZYLSQLSRVR81_API int DB_instance_get_rascol_number_bitmap(DB_CONTEXT* ctx, int32_t n,
                                                          VXS_Bitmap** bitmap);


ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBINSTANCE_TABLES_H */
