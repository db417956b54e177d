/*
 * db/sqlserver/dblayer_io.h
 *    Layer storage: the feature and spatial-index tables of a layer with their keys and indexes,
 *    the layer's definition rows and spatial references, the triggers and spatial column of its
 *    business table, its I/O modes, checks and statistics.
 *
 * INTERFACE ROUTINES
 *    Tables, keys and indexes (dblayer_io.cpp):
 *    db_layer_get_storage_type - the storage kind of a layer, from its eflags
 *    DB_layer_create_tables, DB_layer_drop_tables, S_create_feat_table, S_create_spix_table,
 *    S_drop_feat_table, S_drop_spix_table, S_create_procedures, S_drop_procedures,
 *    db_layer_drop_tables_hook
 *    DB_layer_enable_feat_indices, DB_layer_disable_feat_indices, DB_layer_enable_spix_indices,
 *    DB_layer_disable_spix_indices, DB_layer_enable_attr_indices, DB_layer_disable_attr_indices,
 *    DB_layer_enable_adds_indices, DB_layer_disable_adds_indices
 *    S_drop_primary_constraint, S_drop_spix_primary_constraint, S_drop_foreign_constraint
 *    DB_layer_add_anno_column, DB_layer_delete_anno_column, DB_layer_get_max_fid
 *    DB_layer_create_views, DB_layer_drop_views, S_create_layer_views - the views of a layer
 *    defined on a view of a base layer's business table
 *    db_layer_in_current_database - whether a layer lives in the connection's database
 *
 *    Definition rows and spatial references (dblayer_io_rows.cpp):
 *    DB_sp_layers_def_insert, DB_sp_layers_def_delete, DB_sp_layers_def_update,
 *    DB_sp_layers_def_update_extent, DB_sp_layers_def_change_table_name, db_find_srid,
 *    db_layer_def_read_names; DB_layers_def_insert, DB_layers_def_delete, DB_layers_def_update,
 *    DB_layers_def_change_table_name (obsolete: -1); DB_layer_register_spatial_table;
 *    DB_layer_delete_sqltype_metadata, DB_layer_discover_spatial_tables (nothing to do: 0)
 *
 * NOTES
 *    Storage kinds (eflags, mask 0x7800000): the first of 0x1000000 binary (the feature table
 *    f<n> and spatial-index table s<n> of this module), 0x800000 normalized, 0x2000000
 *    well-known binary, 0x4000000 SQL type that is set; -196 when none is. Layers are read
 *    through the layer cache (DB_layer_get_info).
 *
 *    Tables: f<n> (fid, numofpts, entity, envelope, Z and measure ranges, area, len, points as
 *    bytea, anno_text for annotation layers) and s<n> (sp_fid, gx, gy, envelope in system
 *    units, all integer) in the business table's schema. Keys f<n>_pk (fid) and s<n>_pk (gx, gy,
 *    eminx, eminy, emaxx, emaxy, sp_fid); indexes f<n>_area_ix2, f<n>_len_ix3, s<n>_ix2
 *    (sp_fid), a<n>_ix1 on the business table's spatial column and its adds-table copy. The
 *    DBTUNE clauses of the layer's keyword follow each statement; the DBMS keeps no clustered
 *    indexes, so the cluster switches are not written, and text-in-row sizes need no statement
 *    (long values move out of the row by themselves). Every name built from a stored layer row
 *    is checked before it reaches SQL text (-322).
 *
 *    Triggers: sp_col_ins_<n> (after each INSERT statement) refuses a spatial-column value that
 *    then occurs twice; sc_del_casc_<n> (after each deleted row or row whose spatial column an
 *    UPDATE names) deletes the shape of a deleted or nulled value and checks a new value. Each
 *    runs the PL/pgSQL function of its own name in the business table's owner's schema; drop,
 *    disable and enable name the business table. Multiversioned tables carry none.
 */
#ifndef DB_SQLSERVER_DBLAYER_IO_H
#define DB_SQLSERVER_DBLAYER_IO_H

#include <cstdint>
#include <string>

#include "db/interface/dblayer_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_STREAM;
struct DB_LAYER_STORAGE_CONFIG;

#define DB_STORAGE_BINARY 0x1000000
#define DB_STORAGE_NORMALIZED 0x800000
#define DB_STORAGE_WKB 0x2000000
#define DB_STORAGE_SQL_TYPE 0x4000000

/* Native number of adding a column that a table has already. */
#define DB_NATIVE_COLUMN_EXISTS 2705

/* The storage kind of layer_id into *kind (one of the four bits above, or -196 when the layer
 * has none). 0; -65 for a null argument; the layer look-up's error (-20 unknown layer). */
int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id,
                              int32_t* kind);
bool db_layer_in_current_database(DB_CONTEXT* ctx, const LAYER* layer);

int S_create_feat_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table, int32_t features,
                        int32_t points, const DB_LAYER_STORAGE_CONFIG* config, uint32_t eflags,
                        int32_t load_only);
int S_create_spix_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                        const DB_LAYER_STORAGE_CONFIG* config, int32_t load_only);
int S_create_procedures(DB_CONTEXT* ctx, int32_t layer_id, const char* table);
int S_drop_procedures(DB_CONTEXT* ctx, int32_t layer_id);
int db_layer_drop_tables_hook(DB_CONTEXT* ctx, int32_t layer_id);
int S_drop_feat_table(DB_CONTEXT* ctx, int32_t layer_id);
int S_drop_spix_table(DB_CONTEXT* ctx, int32_t layer_id);
/* 0 also when the key or its table is missing; another failure rolls back. */
int S_drop_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id);
int S_drop_spix_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id);
/* The statement's result as it is (-64 or -37 for a missing key or table). */
int S_drop_foreign_constraint(DB_CONTEXT* ctx, int32_t layer_id);

/* The views f<n> and s<n> of layer n over the base layer's tables, with the view's grants. */
int S_create_layer_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view,
                         int32_t base_layer_id);

/* The srid of a spatial reference equal to coordref, or a new one (committed). */
int db_find_srid(DB_CONTEXT* ctx, const COORDREF* coordref, int32_t* srid);
/* As db_find_srid; a new row also takes the description, authority name and srid of names
 * (may be null: left empty). *found is 1 when an equal reference was there, 0 when inserted. */
int db_find_or_insert_srid(DB_CONTEXT* ctx, const COORDREF* coordref, const VX_SPATIALREF* names,
                           int32_t* srid, int32_t* found);
/* database, owner, column: 32 bytes; table: 160. -4 when the layer has no row. */
int db_layer_def_read_names(DB_CONTEXT* ctx, int32_t layer_id, char* database, char* owner,
                            char* table, char* column);

/* Both triggers of the layer (sp_col_ins_<n> first); the first failure is returned. */
int db_disable_user_triggers(DB_CONTEXT* ctx, int32_t layer_id);
int db_enable_user_triggers(DB_CONTEXT* ctx, int32_t layer_id);
int db_disable_user_trigger(DB_CONTEXT* ctx, const char* prefix, int32_t layer_id);
/* The layer's triggers that its business table lacks (DB_layer_create_user_trigger's). */
int db_layer_create_missing_user_triggers(DB_CONTEXT* ctx, const LAYER* layer);
int db_enable_user_trigger(DB_CONTEXT* ctx, const char* prefix, int32_t layer_id);
/* Empties the spatial-index table, then the feature table. */
int db_layer_truncate_all(DB_CONTEXT* ctx, int32_t layer_id);
int db_registry_spatial_column_hook(DB_CONTEXT* ctx, REGISTRATION* reg, int32_t layer_id,
                                    const char* column);
/* Feature and spatial-index rows whose fid no business row (nor adds row of registration_id
 * when not 0) holds; with a logfile only the fids the logfile lists. */
int db_layer_delete_orphan_shapes(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id,
                                  const LOGFILE* logfile);

/* R<registration id>_ZYL_ROWID_UK of the registered table; -64 counts as done. */
int db_drop_rowid_index(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* -63 when it exists; a missing row-id column (-38) gives 0. */
int db_create_rowid_index(DB_CONTEXT* ctx, const REGISTRATION* reg);
/* Adds and drops again the feature table's key and the business table's foreign key: fails on
 * a duplicate or a dangling feature id. */
int db_layer_check_keys(DB_CONTEXT* ctx, const LAYER* layer);
/* The feature table's key f<n>_pk with the layer's storage clause, as a normal-mode layer has
 * it; an existing key counts as done. A duplicate fid fails (rolled back, f<n>_pk named in the
 * error text). */
int db_layer_add_feature_key(DB_CONTEXT* ctx, int32_t layer_id);
/* The business table's spatial-column index a<n>_ix1 (DB_layer_enable_attr_indices), with
 * the registered row-id column rowid_column (null or empty: none) INCLUDEd beside its key
 * column. -63 when it exists. */
int db_layer_enable_shape_index(DB_CONTEXT* ctx, const LAYER* layer, const char* rowid_column);
/* The feature table's area and length indexes; the first failing statement's code. */
int db_layer_add_feature_indexes(DB_CONTEXT* ctx, int32_t layer_id);
int S_add_primary_constraint(DB_CONTEXT* ctx, const LAYER* layer);
int S_add_foreign_constraint(DB_CONTEXT* ctx, const LAYER* layer);
/* The statement of the layer's statistics; construct, filter and logfile may be null. At a
 * state the business table is read through its versioned read (a difference kind too). */
int db_layer_stats_sql(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                       const STATE_FILTER* filter, const LOGFILE* logfile, std::string* out);
int db_layer_compute_stats(DB_CONTEXT* ctx, int32_t layer_id, const VX_SQL_CONSTRUCT* construct,
                           const STATE_FILTER* filter, const LOGFILE* logfile,
                           VX_LAYER_STATS* stats);

#endif /* DB_SQLSERVER_DBLAYER_IO_H */
