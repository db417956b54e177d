/*
 * db/interface/dblayer_io.h
 *    From dblayer_io.h, what the server and the tools call and the records and constants they
 *    pass or read. The module: Layer storage: the feature and spatial-index tables of a layer
 *    with their keys and indexes, the layer's definition rows and spatial references, the
 *    triggers and spatial column of its business table, its I/O modes, checks and statistics.
 */
#ifndef DB_INTERFACE_DBLAYER_IO_H
#define DB_INTERFACE_DBLAYER_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Triggers disabled, keys and indexes dropped (each result ignored). -211 an external
 * normalized layer; -162 another database. */
ZYLSQLSRVR81_API int DB_layer_set_load_only_mode(DB_CONTEXT* ctx, const LAYER* layer,
                                                 const REGISTRATION* reg);
/* Triggers enabled, loaded rows checked against the keys, the spatial index rebuilt (with a
 * grid index), keys and indexes created. -211, -162; the key check's failure. */
ZYLSQLSRVR81_API int DB_layer_set_normal_io_mode(DB_CONTEXT* ctx, const LAYER* layer,
                                                 const REGISTRATION* reg);
/* Checks a new layer's business table and column; *layer's table name becomes the bare name
 * and an empty database the current one. -96, -322, -162, -161, -114, -26, -33. */
ZYLSQLSRVR81_API int DB_layer_verify_table(DB_CONTEXT* ctx, LAYER* layer);
/* Sets binary storage when none is given and 0x40000000 without an active grid index. */
ZYLSQLSRVR81_API int DB_layer_verify(DB_CONTEXT* ctx, LAYER* layer);
/* 0 no index or valid grid sizes; -196 not binary; -318 another index kind; -33. */
ZYLSQLSRVR81_API int DB_layer_verify_spatial_index_parameters(const LAYER* layer);
/* -210 a normalized layer. */
ZYLSQLSRVR81_API int DB_layer_get_stats(DB_CONTEXT* ctx, int32_t layer_id,
                                        VX_LAYER_STATS* stats);
ZYLSQLSRVR81_API int DB_layer_get_stats_by_logfile(DB_CONTEXT* ctx, int32_t layer_id,
                                                   const VX_SQL_CONSTRUCT* construct,
                                                   const STATE_FILTER* filter,
                                                   const LOGFILE* logfile,
                                                   VX_LAYER_STATS* stats);

/* -196 storage other than binary. */
ZYLSQLSRVR81_API int DB_layer_create_user_trigger(DB_CONTEXT* ctx, const LAYER* layer);
/* Missing triggers are no failure; another failure gives -51 with its code as native number. */
ZYLSQLSRVR81_API int DB_layer_drop_user_trigger(DB_CONTEXT* ctx, int32_t layer_id);
/* Spatially enables the layer's column (added as INTEGER when missing): triggers (disabled in
 * load-only mode) and the spatial-column index (not in load-only mode). -129 the column holds
 * values; -25 the table is missing. reg may be null. For an external layer (0x8000000) whose
 * registration names no row-id column (flag 1 clear), the table's own row-id column is put
 * into *reg with flag 1: the single integer NOT NULL column of its primary key, else of its
 * one unique index of that kind (none chosen when there is no such column). */
ZYLSQLSRVR81_API int DB_layer_alter_user_table(DB_CONTEXT* ctx, const LAYER* layer,
                                               REGISTRATION* reg);
/* Empties the layer's tables and nulls its spatial column; committed. */
ZYLSQLSRVR81_API int DB_layer_truncate(DB_CONTEXT* ctx, int32_t layer_id,
                                       const REGISTRATION* reg);
/* Nulls the spatial column of the shapes of the entity types of mask (layer entity bits). */
ZYLSQLSRVR81_API int DB_layer_delete_feat_by_entity(DB_CONTEXT* ctx, int32_t layer_id,
                                                    int32_t mask);
/* The privileges of mask on the business, feature and spatial-index tables (INSERT or UPDATE
 * also give SELECT, UPDATE also INSERT and DELETE on the layer's own tables) and EXECUTE on
 * the table's id procedures. -322 a user name that is no identifier; -162 another database. */
ZYLSQLSRVR81_API int DB_layer_grant_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask,
                                           int32_t grant_option, const char* user);
ZYLSQLSRVR81_API int DB_layer_revoke_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask,
                                            const char* user);
/* SELECT on the business table to (grant 1) or from (grant 0) the admin schema's user. */
ZYLSQLSRVR81_API int DB_layer_grant_zyl_privileges(DB_CONTEXT* ctx, const LAYER* layer,
                                                   int32_t grant);

/* The layers and geometry-columns rows of a layer (its srid found or allocated); an empty
 * database name of *layer becomes the current database. -86 empty table name; -19 the layer
 * id exists. */
ZYLSQLSRVR81_API int DB_sp_layers_def_insert(DB_CONTEXT* ctx, LAYER* layer);
ZYLSQLSRVR81_API int DB_sp_layers_def_delete(DB_CONTEXT* ctx, int32_t layer_id);
/* Rewrites the layers row; the layer's own spatial reference gets its text, a shared one is
 * left alone and the layer gets another srid. */
ZYLSQLSRVR81_API int DB_sp_layers_def_update(DB_CONTEXT* ctx, const LAYER* layer);
/* Widens the stored envelope to include the given one (no commit). */
ZYLSQLSRVR81_API int DB_sp_layers_def_update_extent(DB_CONTEXT* ctx, int32_t layer_id,
                                                    double minx, double miny, double maxx,
                                                    double maxy);
/* -62 when another layer row holds the name. */
ZYLSQLSRVR81_API int DB_sp_layers_def_change_table_name(DB_CONTEXT* ctx, int32_t layer_id,
                                                        const char* table);
ZYLSQLSRVR81_API int DB_layers_def_insert(...);
ZYLSQLSRVR81_API int DB_layers_def_delete(...);
ZYLSQLSRVR81_API int DB_layers_def_update(...);
ZYLSQLSRVR81_API int DB_layers_def_change_table_name(...);
ZYLSQLSRVR81_API int DB_layer_delete_sqltype_metadata(DB_CONTEXT* ctx, LAYER* layer);
/* The tables with a geometry-object column that the geometry metadata names and that are no
 * layer yet, adopted as external layers (eflags 0x20): at most *count metadata rows examined
 * (skipped ones too), one entry filled per adopted row, *count set to the entries filled. Entry
 * i: layers[i] complete, its coordref linked to coordrefs[i] (a live handle of the caller's,
 * filled here; the caller frees it, not the layer), and texts[i] the coordinate-system text
 * ("UNKNOWN" without a srid). A library without geometry-object columns finds none: 0, count 0.
 * 0; -65; -12; -51; a step's failure. */
ZYLSQLSRVR81_API int DB_layer_discover_spatial_tables(DB_CONTEXT* ctx, LAYER* layers,
                                                      VX_COORDREF* coordrefs, char (*texts)[1024],
                                                      int32_t* count);
/* Writes the definition rows of a layer made for a table the database already holds (eflags
 * 0x20) together with its table's registration, in one transaction: a new registration with
 * registration_id when reg holds none (registration_id 0), else reg's own gains the layer
 * flag. reg is completed as stored (names, description and keyword from the layer, flag 4,
 * date, minimum id 1 of a new one). 0; -86 blank table name; -19 the layer, or a layer of the
 * registered table, exists; the definition or registry write's failure (nothing kept). */
ZYLSQLSRVR81_API int DB_layer_register_spatial_table(DB_CONTEXT* ctx, LAYER* layer,
                                                     REGISTRATION* reg, int32_t registration_id);

/* Both tables with keys and indexes (none in load-only mode) and the business table's grants.
 * 0; -87 keyword unknown; -196 normalized storage; a failing statement's code (nothing left
 * behind). */
ZYLSQLSRVR81_API int DB_layer_create_tables(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                                            uint32_t eflags, int32_t features, int32_t points,
                                            const char* keyword);
/* Drops both tables (each drop's failure ignored) and forgets the cached layer. */
ZYLSQLSRVR81_API int DB_layer_drop_tables(DB_CONTEXT* ctx, int32_t layer_id);
ZYLSQLSRVR81_API int DB_layer_enable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id);
ZYLSQLSRVR81_API int DB_layer_disable_feat_indices(DB_CONTEXT* ctx, int32_t layer_id);
/* -51 for any failing statement (its error stays in the record). */
ZYLSQLSRVR81_API int DB_layer_enable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id);
ZYLSQLSRVR81_API int DB_layer_disable_spix_indices(DB_CONTEXT* ctx, int32_t layer_id);
/* -63 when the index exists. */
ZYLSQLSRVR81_API int DB_layer_enable_attr_indices(DB_CONTEXT* ctx, const LAYER* layer);
ZYLSQLSRVR81_API int DB_layer_disable_attr_indices(DB_CONTEXT* ctx, int32_t layer_id);
ZYLSQLSRVR81_API int DB_layer_enable_adds_indices(DB_CONTEXT* ctx, const LAYER* layer,
                                                  int32_t registration_id);
ZYLSQLSRVR81_API int DB_layer_disable_adds_indices(DB_CONTEXT* ctx, int32_t layer_id,
                                                   int32_t registration_id);
/* 0 also when the column exists; -162 a layer in another database. */
ZYLSQLSRVR81_API int DB_layer_add_anno_column(DB_CONTEXT* ctx, int32_t layer_id);
ZYLSQLSRVR81_API int DB_layer_create_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view,
                                           uint32_t eflags, int32_t base_layer_id);
/* Missing views (-239) are no failure; the cached layer is forgotten when both are gone. */
ZYLSQLSRVR81_API int DB_layer_drop_views(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                                         uint32_t eflags);
/* -160 always. */
ZYLSQLSRVR81_API int DB_layer_delete_anno_column(...);
/* The largest feature id of the layer's feature table into *max; 0 when it is empty.
 * 0; -65 for a null argument; -20 unknown layer; -196 a layer whose storage is not binary;
 * -322 a stored name that is no identifier; -37 a missing feature table; a mapped DBMS error. */
ZYLSQLSRVR81_API int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLAYER_IO_H */
