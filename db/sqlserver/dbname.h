/*
 * db/sqlserver/dbname.h
 *    Names of the database objects of an instance: builders, parsers of the names clients
 *    give (over the scanner of db/common/dbname.h) and matchers.
 *
 * INTERFACE ROUTINES
 *    System objects: db_layers_table_name and the other system-table builders,
 *        db_admin_object_name, db_get_primary_oid_procedure_name, db_logfiles_table_name,
 *        db_logfile_data_table_name
 *    Layer and raster tables: db_feature_table_name, db_spatial_index_table_name,
 *        db_layer_feature_table_name, db_layer_business_table_name,
 *        DB_get_qualify_table_name, db_rastercolumn_block_table_name, db_raster_table_name,
 *        db_rasterband_table_name, db_raster_aux_table_name, db_raster_block_table_name
 *    Registered tables: db_adds_table_name, db_deletes_table_name, db_equivalence_table_name,
 *        db_versioned_tables, db_checked_versioned_tables,
 *        db_adds_index_name, db_rowid_unique_index_name, db_imv_trigger_name,
 *        db_get_ids_procedure_name, db_return_ids_procedure_name, db_id_generator_table_name
 *    Joiners: db_three_part_name, DB_table_make_name
 *    Parsers: DB_table_parse_name, db_table_parse_name_with_default, DB_column_parse_name,
 *        db_column_parse_name_with_default, db_column_parse_name_with_options,
 *        db_split_table_name, db_split_column_name, DB_version_parse_name
 *    Matchers: db_table_name_matches, db_column_name_matches, db_table_name_equal
 *    db_check_name; the scanner and db_escape_quotes: db/common/dbname.h
 *
 * NOTES
 *    An instance is one PostgreSQL database; its system tables and procedures live in the
 *    admin schema ("zyl" when the connection's is empty), each user's tables in the schema of
 *    the user. Where the names of the system objects carry the database, the builders write the
 *    instance's database (the connection's current database, in double quotes when it is no
 *    plain lower-case name); builders without a connection write two-part names, which name the
 *    same objects.
 *
 *    Builders write into the caller's buffer and never fail; buffers hold DB_NAME_TEXT_SIZE
 *    bytes. Their parts come from stored records or from parsed, checked names.
 *
 *    Parsers check every part they produce before it can reach SQL text: a part must be a
 *    regular identifier (DB_check_identifier: a letter or underscore, then letters, digits,
 *    underscores and dollar signs; not a reserved word of PostgreSQL), not empty, owners,
 *    databases and columns at most 31 characters, tables at most 63 bytes (which PostgreSQL
 *    would otherwise cut silently):
 *    VX_INVALID_IDENTIFIER (-322) otherwise, and a database part that is not the instance's own
 *    gives VX_INVALID_DATABASE (-162). A refused name leaves every output empty. The database
 *    part may also be written in double quotes, as the builders write it: it must then equal
 *    the instance's database letter for letter (and may hold any characters); other parts in
 *    quotes are refused. The column "*" passes where the caller asks for it
 *    (DB_NAME_STAR_COLUMN: the column lists of a query). Parts are
 *    upper-cased (the server counts as case-insensitive); names are written unquoted, so
 *    PostgreSQL folds them to lower case, and compared without case.
 */
#ifndef DB_SQLSERVER_DBNAME_H
#define DB_SQLSERVER_DBNAME_H

#include <cstdint>
#include <string>

#include "db/common/dbname.h"
#include "db/interface/dbname.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

/* 0 when name is one regular identifier (DB_check_identifier) of 1 to max_length characters,
 * else VX_INVALID_IDENTIFIER. */
int db_check_name(DB_CONTEXT* ctx, const char* name, size_t max_length);

/* System tables: <database>.<admin schema>.ZYL_<table>. */
void db_layers_table_name(DB_CONTEXT* ctx, char* buffer);
void db_geometry_columns_table_name(DB_CONTEXT* ctx, char* buffer);
void db_spatial_references_table_name(DB_CONTEXT* ctx, char* buffer);
void db_metadata_table_name(DB_CONTEXT* ctx, char* buffer);
void db_locators_table_name(DB_CONTEXT* ctx, char* buffer);
void db_raster_columns_table_name(DB_CONTEXT* ctx, char* buffer);
void db_table_registry_table_name(DB_CONTEXT* ctx, char* buffer);
void db_mvtables_modified_table_name(DB_CONTEXT* ctx, char* buffer);
void db_states_table_name(DB_CONTEXT* ctx, char* buffer);
void db_state_lineages_table_name(DB_CONTEXT* ctx, char* buffer);
void db_version_table_name(DB_CONTEXT* ctx, char* buffer);
void db_versions_table_name(DB_CONTEXT* ctx, char* buffer);
void db_dbtune_table_name(DB_CONTEXT* ctx, char* buffer);
void db_object_ids_table_name(DB_CONTEXT* ctx, char* buffer);
void db_process_information_table_name(DB_CONTEXT* ctx, char* buffer);
void db_layer_locks_table_name(DB_CONTEXT* ctx, char* buffer);
void db_state_locks_table_name(DB_CONTEXT* ctx, char* buffer);
void db_table_locks_table_name(DB_CONTEXT* ctx, char* buffer);
void db_object_locks_table_name(DB_CONTEXT* ctx, char* buffer);
void db_tables_modified_table_name(DB_CONTEXT* ctx, char* buffer);
void db_compress_log_table_name(DB_CONTEXT* ctx, char* buffer);
void db_old_version_table_name(DB_CONTEXT* ctx, char* buffer);
void db_old_layers_table_name(DB_CONTEXT* ctx, char* buffer);
/* Without a connection: the bare "ZYL_get_primary_oid". */
void db_get_primary_oid_procedure_name(DB_CONTEXT* ctx, char* buffer);
/* parts 1: <database>.<admin>.<name>; any other value: <admin>.<name>. */
void db_admin_object_name(DB_CONTEXT* ctx, const char* name, int32_t parts, char* buffer);

/* Logfile tables of a user: <owner>.ZYL_logfiles, <owner>.ZYL_logfile_data. */
void db_logfiles_table_name(const char* owner, char* buffer);
void db_logfile_data_table_name(const char* owner, char* buffer);

/* Layer tables of a layer id, looked up in the layer cache: <database>.<owner>.f<n> and
 * .s<n>; the bare f<n> and s<n> when the layer cannot be read. */
void db_feature_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char* buffer);
void db_spatial_index_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                                 char* buffer);

/* Layer tables from a layer record. */
void db_layer_feature_table_name(const LAYER* layer, char* buffer, int32_t qualified);
void db_layer_business_table_name(const LAYER* layer, char* buffer);
void db_rastercolumn_block_table_name(const VX_RASCOLINFO* column, char* buffer);
/* Tables of raster column n, read with DB_rastercolumn_get_info_by_id: <database>.<owner>.
 * ZYL_ras_<n>, ZYL_bnd_<n>, ZYL_aux_<n>, ZYL_blk_<n> with the database (the current one when
 * the definition has none) and owner of its business table; the bare name when the raster
 * column cannot be read. A definition the current user may not select still names its tables.
 * db_raster_table_name, db_rasterband_table_name, db_raster_aux_table_name and
 * db_raster_block_table_name are declared in db/common/dbname.h. */
/* The database and owner of raster column id, just read (DB_rastercolumn_get_info_by_id),
 * name its tables until db_forget_raster_names: the main session's transaction ended, or a
 * raster column definition was written. */
void db_note_raster_names(DB_CONTEXT* ctx, int32_t id, const VX_RASCOLINFO* column);
void db_forget_raster_names(DB_CONTEXT* ctx);

/* Tables of registered table n. A registration found through the connection's callback gives
 * its database and owner; otherwise the arguments do. */
void db_adds_table_name(DB_CONTEXT* ctx, int32_t registration_id, const char* database,
                        const char* owner, char* buffer);
void db_deletes_table_name(DB_CONTEXT* ctx, int32_t registration_id, const char* database,
                           const char* owner, char* buffer);
void db_equivalence_table_name(DB_CONTEXT* ctx, int32_t registration_id, const char* database,
                               const char* owner, char* buffer);
/* The tables a versioned table's statements write: the business table (owner.table) and its
 * adds and deletes tables, named as above. */
struct DbVersionedTables {
    std::string business, adds, deletes;
};
/* Names reg's tables into *out without checking reg's names (the caller checked them). */
void db_versioned_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, DbVersionedTables* out);
/* Names reg's tables into *out once its names pass db_registration_check_names; that check's
 * code (and *out untouched) otherwise. */
int db_checked_versioned_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                DbVersionedTables* out);
void db_adds_index_name(const char* index, char* buffer);
void db_rowid_unique_index_name(int32_t registration_id, const char* owner, char* buffer);
/* kind 0 insert, 1 delete, 2 update; any other kind leaves the buffer as it was. */
void db_imv_trigger_name(int32_t registration_id, int32_t kind, char* buffer);
void db_get_ids_procedure_name(const char* database, const char* owner, int32_t registration_id,
                               char* buffer);
void db_return_ids_procedure_name(const char* database, const char* owner,
                                  int32_t registration_id, char* buffer);
void db_id_generator_table_name(int32_t registration_id, const char* database, const char* owner,
                                char* buffer);

void db_three_part_name(const char* database, const char* owner, const char* table,
                        char* buffer);

/* Parser options: the column part may be "*"; a database part may name another database
 * (matching only: the part is still checked, and no SQL names it); a one-part table name
 * without a default owner keeps an empty owner (matching any owner). */
#define DB_NAME_STAR_COLUMN 1
#define DB_NAME_ANY_DATABASE 2
#define DB_NAME_ANY_OWNER 4

/* The parts of a parsed name. */
struct DB_SPLIT_NAME {
    char database[32];
    char owner[32];
    char table[160];
    char column[32];
};

/* Splits [database.][owner.]table (outputs of 32, 32 and 160 bytes; database may be null).
 * 0, VX_INVALID_IDENTIFIER, VX_INVALID_DATABASE or VX_INVALID_POINTER. */
int db_table_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     char* database, char* owner, char* table);
/* Splits [[[database.]owner.]table.]column (column output of 32 bytes). */
int db_column_parse_name_with_default(DB_CONTEXT* ctx, const char* name,
                                      const char* default_owner, char* database, char* owner,
                                      char* table, char* column);
int db_table_parse_name_with_options(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     int32_t options, char* database, char* owner, char* table);
int db_column_parse_name_with_options(DB_CONTEXT* ctx, const char* name,
                                      const char* default_owner, int32_t options,
                                      char* database, char* owner, char* table, char* column);
/* The parsers above into one record, for matching names against stored ones (tables with
 * DB_NAME_ANY_DATABASE and DB_NAME_ANY_OWNER, columns with DB_NAME_STAR_COLUMN and
 * DB_NAME_ANY_DATABASE); a refused name leaves the record empty. */
int db_split_table_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                        DB_SPLIT_NAME* out);
int db_split_column_name(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                         DB_SPLIT_NAME* out);
/* Owners and tables equal, and databases equal where both have one or both have none (one
 * side only: not equal); without case. */
bool db_table_name_equal(const char* owner1, const char* table1, const char* database1,
                         const char* owner2, const char* table2, const char* database2);
int db_table_name_matches(DB_CONTEXT* ctx, const char* name, const char* database,
                          const char* owner, const char* table);
int db_column_name_matches(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                           const char* database, const char* owner, const char* table,
                           const char* column);

#endif /* DB_SQLSERVER_DBNAME_H */
