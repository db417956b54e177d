/*
 * db/oracle/dbname.h
 *    Names of the database objects of an instance: builders, parsers of the names clients give
 *    (over the scanner of db/common/dbname.h) and matchers.
 *
 * INTERFACE ROUTINES
 *    System tables: db_layers_table_name, db_geometry_columns_table_name,
 *        db_metadata_table_name, db_locators_table_name, db_raster_columns_table_name,
 *        db_spatial_references_table_name, db_version_table_name
 *    Layers: db_layer_business_table_name, DB_get_qualify_table_name,
 *        db_layer_feature_table_name, db_feature_table_name, db_spatial_index_table_name,
 *        db_sdo_layer_table_name, db_sdo_dim_table_name, db_spatial_column_index_name
 *    Registered tables: db_adds_table_name, db_deletes_table_name, db_equivalence_table_name,
 *        db_row_lock_table_name, db_adds_rowid_index_name, db_rowid_unique_index_name,
 *        db_deletes_index_name, db_adds_index_name,
 *        db_imv_trigger_name
 *    Rasters: db_raster_table_name, db_rasterband_table_name, db_raster_aux_table_name,
 *        db_raster_block_table_name, db_raster_table_names, db_rastercolumn_block_table_name,
 *        db_raster_block_index_name
 *    Joiners: DB_table_make_name, db_three_part_name
 *    Parsers: db_table_parse_name_with_default, DB_table_parse_name,
 *        db_column_parse_name_with_default, DB_column_parse_name, DB_version_parse_name
 *    Matchers: db_table_name_matches, db_column_name_matches
 *    The scanner and db_escape_quotes: db/common/dbname.h
 *
 * NOTES
 *    Names have two parts, owner.object: an instance is one PostgreSQL database, so the
 *    database argument of the interface is ignored and the parsers give it empty. System
 *    tables live in the admin schema, every other object in the schema of the owner of its
 *    business table.
 *
 *    Builders write into the caller's buffer of DB_NAME_TEXT_SIZE bytes and never fail; their
 *    parts come from stored records or from parsed, checked names. They write upper case (as
 *    catalogue rows name objects); names stand unquoted in SQL, where PostgreSQL folds them to
 *    lower case.
 *
 *    Parsers check every part they give before it can reach SQL text: a part is one regular
 *    identifier (DB_check_identifier), not empty, not quoted; owners and columns at most 31
 *    characters, tables at most 63 bytes (PostgreSQL would cut a longer one silently).
 *    VX_INVALID_IDENTIFIER (-322) otherwise, with every output empty: a name of more parts
 *    than the parser reads is refused too (its owner would not be one identifier). Owners,
 *    tables and columns are upper-cased through the connection's code page; a version name
 *    keeps its case (it is a value, at most 63 bytes).
 */
#ifndef DB_ORACLE_DBNAME_H
#define DB_ORACLE_DBNAME_H

#include <cstdint>

#include "db/common/dbname.h"
#include "db/interface/dbname.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;

/* System tables of the admin schema: <ADMIN>.LAYERS, ... (spatial_references in lower case,
 * as the catalogue writes it). */
void db_layers_table_name(DB_CONTEXT* ctx, char* buffer);
void db_geometry_columns_table_name(DB_CONTEXT* ctx, char* buffer);
void db_metadata_table_name(DB_CONTEXT* ctx, char* buffer);
void db_locators_table_name(DB_CONTEXT* ctx, char* buffer);
void db_raster_columns_table_name(DB_CONTEXT* ctx, char* buffer);
void db_spatial_references_table_name(DB_CONTEXT* ctx, char* buffer);
/* The release table: <ADMIN>.VERSION. */
void db_version_table_name(DB_CONTEXT* ctx, char* buffer);

/* owner.table of the layer's business table. */
void db_layer_business_table_name(const LAYER* layer, char* buffer);
/* A normalized layer: owner.table_SDOGEOM qualified, empty unqualified; any other layer
 * owner.Fn qualified, Fn unqualified; no record: empty. */
void db_layer_feature_table_name(const LAYER* layer, char* buffer, int32_t qualified);
/* The qualified feature table of layer n (read through the layer cache); Fn for a layer that
 * cannot be read. */
void db_feature_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, char* buffer);
/* owner.Sn (LONG RAW, WKB, geometry object in the feature table, BLOB), owner.table_SDOINDEX
 * (normalized), empty (geometry object in the business table); Sn for an unknown layer. */
void db_spatial_index_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                                 char* buffer);
/* owner.table_SDOLAYER / _SDODIM; table + _SDOLAYER / _SDODIM for an unknown layer. */
void db_sdo_layer_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                             const char* table, char* buffer);
void db_sdo_dim_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, const char* table,
                           char* buffer);
/* [owner.]An_IX1 (owner null or empty: unqualified). */
void db_spatial_column_index_name(int32_t layer_id, const char* owner, char* buffer);

/* Tables and indexes of registered table n, [owner.] when an owner is given. */
void db_adds_table_name(int32_t registration_id, const char* owner, char* buffer);
void db_deletes_table_name(int32_t registration_id, const char* owner, char* buffer);
void db_equivalence_table_name(int32_t registration_id, const char* owner, char* buffer);
void db_row_lock_table_name(int32_t registration_id, const char* owner, char* buffer);
void db_adds_rowid_index_name(int32_t registration_id, const char* owner, char* buffer);
void db_rowid_unique_index_name(int32_t registration_id, const char* owner, char* buffer);
/* [owner.]Dn_IDX2, the deletes table's DELETED_AT index. */
void db_deletes_index_name(int32_t registration_id, const char* owner, char* buffer);
/* The first 28 characters of index followed by _a; empty for an empty name. */
void db_adds_index_name(const char* index, char* buffer);
/* kind 0 Vn_INSERT, 1 Vn_DELETE, 2 Vn_UPDATE; any other kind leaves the buffer as it was. */
void db_imv_trigger_name(int32_t registration_id, int32_t kind, char* buffer);

/* Tables of raster column n, read with DB_rastercolumn_get_info_by_id: owner.ZYL_RAS_n,
 * ZYL_BND_n, ZYL_AUX_n, ZYL_BLK_n; unqualified when the raster column cannot be read
 * (db_raster_table_name, db_rasterband_table_name, db_raster_aux_table_name,
 * db_raster_block_table_name, declared in db/common/dbname.h). */
/* The four tables of raster column n from one look-up of it (a null buffer is not written),
 * named as the calls above name them. */
void db_raster_table_names(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t rastercolumn_id,
                           char* rasters, char* bands, char* aux, char* blocks);
/* The raster column a look-up by id read (0 or -25) names its tables from then on, until
 * db_forget_raster_names: the main session's transaction ended, or a definition changed. */
void db_note_raster_names(DB_CONTEXT* ctx, int32_t rastercolumn_id, const VX_RASCOLINFO* column);
void db_forget_raster_names(DB_CONTEXT* ctx);
/* owner.ZYL_BLK_n of the record. */
void db_rastercolumn_block_table_name(const VX_RASCOLINFO* column, char* buffer);
/* ZYL_BLK_n_UK, never qualified. */
void db_raster_block_index_name(int32_t rastercolumn_id, char* buffer);

/* owner.table. */
void db_three_part_name(const char* owner, const char* table, char* buffer);

/* Splits [owner.]table (outputs of 32 and 160 bytes; database, emptied, may be null); the
 * owner of a one-part name is default_owner. 0, VX_INVALID_IDENTIFIER or VX_INVALID_POINTER. */
int db_table_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                     char* database, char* owner, char* table);
/* Splits [[owner.]table.]column (column output of 32 bytes): a bare column has an empty owner
 * and table, a two-part name default_owner as its owner. */
int db_column_parse_name_with_default(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                                      char* database, char* owner, char* table, char* column);
/* 1 when name, parsed with the connection's user as default owner, names owner.table (given
 * in upper case), else 0. */
int db_table_name_matches(DB_CONTEXT* ctx, const char* name, const char* owner, const char* table);
/* 1 when name's column is column and it has no table part or names owner.table; else 0. */
int db_column_name_matches(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                           const char* database, const char* owner, const char* table,
                           const char* column);

#endif /* DB_ORACLE_DBNAME_H */
