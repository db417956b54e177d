/*
 * db/oracle/dbsdo.h
 *    Normalized layers (storage kind 0x800000): their four tables <t>_SDOLAYER, <t>_SDODIM,
 *    <t>_SDOGEOM and <t>_SDOINDEX, made, dropped, verified and re-indexed (dbsdo_tables.cpp),
 *    and what the other modules read of them: the layer row, the dimensions, the widening of
 *    the dimension bounds, the rebuild of the tile index, extents and envelopes, the delete by
 *    entity (dbsdo.cpp).
 *
 * INTERFACE ROUTINES
 *    db_sdo_tables_of_layer, db_sdo_tables_named - the checked names of the four tables
 *    db_sdo_CreateLayerTables        - the four tables of a new layer, in one transaction
 *    S_create_sdolayer_table, S_create_sdodim_table, S_create_sdogeom_table,
 *    S_create_sdoindex_table         - one table each (with its indexes unless told not to)
 *    db_sdo_create_window_tables     - the four TEMPORARY tables of a session's query windows
 *    db_sdo_drop_layer_table, db_sdo_drop_dim_table, db_sdo_drop_geom_table,
 *    db_sdo_drop_index_table         - one table dropped
 *    DB_SDO_disable_geom_index, DB_SDO_disable_index_indices - the indexes dropped (load-only)
 *    db_sdo_enable_geom_index, db_sdo_enable_index_indices   - and made again
 *    db_verify_normalized_layers     - -19 when a table carries the four tables
 *    db_sdo_fit_coordref_to_extent   - a layer's reference fitted to its coordinates
 *    db_sdo_GetSDOLAYERInfo, db_sdo_load_layer_info, db_sdo_GetDimensionInfo,
 *    db_sdo_layer_tiling             - the layer row, the dimension rows, the tiling
 *    db_sdo_tiling_statements, db_sdo_tiling_of_rows - the tiling's reads sent by the caller
 *    DB_update_sdodim_table (db/interface/dbgetid.h), db_sdo_widen_dim_bounds,
 *    db_sdo_update_dim_bounds        - the bounds widened to what a stream wrote
 *    DB_SDO_PopulateIndex, S_sdo_CheckDimTabInfo, db_sdo_populate_index_fixed - the tiles
 *                                      rebuilt from the _SDOGEOM rows
 *    db_sdo_calculate_envelope, db_sdo_envelope_get_by_fids, db_sdo_envelope_get_by_logfile,
 *    S_CalcMinMaxExtent, db_sdo_build_extent_from_where - extents of the ordinate columns
 *    db_sdo_delete_feat_by_entity    - shapes of given element types removed
 *
 * NOTES
 *    Columns (PostgreSQL types for the second DBMS's NUMBER and RAW): _SDOLAYER sdo_ordcnt
 *    int4, sdo_level int4, verify_geometry varchar(20); _SDODIM sdo_dimnum int4, sdo_lb,
 *    sdo_ub, sdo_tolerance float8, sdo_dimname varchar(30), all NOT NULL; _SDOGEOM sdo_gid,
 *    sdo_eseq, sdo_etype, sdo_seq int4 NOT NULL, then per pair k sdo_xk, sdo_yk (z_k for 3D
 *    layers, m_k for measured ones) float8 DEFAULT NULL; _SDOINDEX sdo_gid int4, sdo_code
 *    bytea. Indexes <t>_geom_ (sdo_gid, sdo_eseq, sdo_seq, sdo_etype), <t>_gidx_ (sdo_code,
 *    sdo_gid), <t>_codex_ (sdo_gid).
 *
 *    Every name reaches SQL as a checked identifier (-322), every value as a bound parameter.
 *    A creation is one transaction (unless the caller holds one): a failure leaves none of the
 *    four tables, where the second DBMS's piecewise DDL left an _SDOINDEX behind.
 */
#ifndef DB_ORACLE_DBSDO_H
#define DB_ORACLE_DBSDO_H

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbsdo_tile.h"

struct DB_LAYER_STORAGE_CONFIG;

/* The four tables of one normalized layer (or of a session's window layer) and their indexes.
 * Table names are owner-qualified, lower case (bare for temporary tables); index names bare
 * (an index lives in its table's schema), with `index_schema` the prefix a DROP needs. */
struct DbSdoTables {
    std::string layer, dim, geom, index;
    std::string geom_index, gidx, codex;
    std::string index_schema; /* "owner." or empty */
    bool temporary = false;
};

/* The tables of a normalized layer record. 0, -65, -196 (another kind), -322. */
int db_sdo_tables_of_layer(DB_CONTEXT* ctx, const LAYER* layer, DbSdoTables* out);
/* The tables of <owner>.<table> (owner null or empty: unqualified), temporary or not. 0, -65,
 * -322 (a part or a table or index name that is no identifier). */
int db_sdo_tables_named(DB_CONTEXT* ctx, const char* owner, const char* table, bool temporary,
                        DbSdoTables* out);

/* A value bound by name in a row statement. */
struct DbSdoValue {
    const char* name;
    enum { kInt, kDouble, kText } kind;
    int32_t i = 0;
    double d = 0;
    std::string s;
};
/* One row statement with its values bound; a failure recorded in the connection. 0 or its
 * code. */
int db_sdo_execute_bound(DB_CONTEXT* ctx, const std::string& sql, std::vector<DbSdoValue>& values);

/* ---- creation (dbsdo_tables.cpp) ---- */

/* What a new layer's tables are made with, from its DBTUNE keyword (config null: not found). */
struct DbSdoLayerSpec {
    int32_t ordcnt = 16;  /* SDO_ORDCNT; pairs = ordcnt / 2 */
    int32_t level = 2;    /* SDO_LEVEL */
    bool verify = false;  /* SDO_VERIFY >= 1 */
    double xlb = 0, xub = 0, ylb = 0, yub = 0, tolerance = 0;
};
/* The layer's table settings from its keyword's record: -164 when a dimension bound or the
 * tolerance is missing (recorded in the connection), -165 an ordinate count outside 2 .. 798
 * or bounds not lb < ub, -317 a level outside the tiler's range. */
int db_sdo_layer_spec(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config, DbSdoLayerSpec* out);

/* The four tables of layer (and their indexes unless no_index), in one transaction, the
 * keyword's storage clauses appended. features and points (the expected counts) choose only a
 * size tier, which PostgreSQL's DDL does not use. 0; -164, -165, -317 before any statement;
 * -322; the failing statement's code (nothing left made). */
int db_sdo_CreateLayerTables(DB_CONTEXT* ctx, const LAYER* layer, const char* table,
                             int32_t features, int32_t points,
                             const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index);

int S_create_sdogeom_table(DB_CONTEXT* ctx, const DbSdoTables& t, int32_t ordcnt, uint32_t eflags,
                           const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index);
int S_create_sdolayer_table(DB_CONTEXT* ctx, const DbSdoTables& t, int32_t ordcnt, int32_t level,
                            bool verify);
int S_create_sdodim_table(DB_CONTEXT* ctx, const DbSdoTables& t, const DbSdoLayerSpec& spec);
int S_create_sdoindex_table(DB_CONTEXT* ctx, const DbSdoTables& t,
                            const DB_LAYER_STORAGE_CONFIG* config, int32_t no_index);

/* The four TEMPORARY tables <name>_SDOLAYER ... of the session's query windows over the
 * stream's normalized layer: made when missing (kept for the session), their _SDOLAYER and
 * _SDODIM rows set to the layer's level and dimensions with 250 ordinates a row; config gets
 * the layer's dimension values. Nothing committed: temporary tables are the session's own.
 * 0; -65; -322; the layer readers' codes; the failing statement's code. */
int db_sdo_create_window_tables(DB_STREAM* stream, const char* name,
                                DB_LAYER_STORAGE_CONFIG* config);

/* Drops: 0, -37 (no such table), a DBMS error. The layer id names a cached layer's tables
 * (else table is the text before the suffix). */
int db_sdo_drop_layer_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table);
int db_sdo_drop_dim_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table);
int db_sdo_drop_geom_table(DB_CONTEXT* ctx, const LAYER* layer, const char* table);
int db_sdo_drop_index_table(DB_CONTEXT* ctx, const LAYER* layer, const char* table);

/* The indexes of table's _SDOGEOM / _SDOINDEX dropped (a missing index is success, so load-only
 * mode may be asked twice), and made again with the keyword's clauses. 0, -322, -1 (a failed
 * drop, its number the connection's native code), a failing creation's code. */
int DB_SDO_disable_geom_index(DB_CONTEXT* ctx, const char* table);
int DB_SDO_disable_index_indices(DB_CONTEXT* ctx, const char* table);
int db_sdo_enable_geom_index(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                             const DB_LAYER_STORAGE_CONFIG* config);
int db_sdo_enable_index_indices(DB_CONTEXT* ctx, int32_t layer_id, const char* table,
                                const DB_LAYER_STORAGE_CONFIG* config);

/* -19 when the layer's table carries all four tables, 0 when one is missing, -51 on another
 * failure (recorded). The layer's eflags stay as they are (the external-kind bit 0x8000000 that
 * the second DBMS's form added would make the layer read as two kinds at once). */
int db_verify_normalized_layers(DB_CONTEXT* ctx, LAYER* layer);

/* The layer's reference and envelope from its tables' dimension rows (the X and Y bounds). */
int db_sdo_layer_set_coordref_from_dims(DB_CONTEXT* ctx, LAYER* layer);
/* The layer's reference and envelope fitted to the extent of its _SDOGEOM coordinates. */
int db_sdo_fit_coordref_to_extent(DB_CONTEXT* ctx, LAYER* layer);

/* ---- readers, index rebuild, extents (dbsdo.cpp) ---- */

/* The _SDOLAYER row of `sdolayer` (a checked name). 0, -51 (no row, or a failure recorded). */
int db_sdo_GetSDOLAYERInfo(DB_CONTEXT* ctx, const LAYER* layer, const char* sdolayer,
                           int32_t* ordcnt, int32_t* level, int32_t* verify);
/* The stream layer's row, read once per stream and layer into stream->sdo_info. */
int db_sdo_load_layer_info(DB_STREAM* stream);
/* The first two _SDODIM rows of `sdodim` into stream->sdo_info.dims. 0, -51, -212 (fewer than
 * two rows, recorded in the stream). */
int db_sdo_GetDimensionInfo(DB_STREAM* stream, const char* sdodim);
/* The tiling of a layer: the X bounds of the row of dimension 1, the Y bounds of dimension 2
 * (whatever the order of the rows), the level of its _SDOLAYER row; checked by the tiler.
 * With `verify`, whether the layer's shapes are verified when read (1: its VERIFY_GEOMETRY
 * is TRUE, or its tables were adopted; 0 otherwise), from the same _SDOLAYER read.
 * 0; -212 (the dimension rows are not one X and one Y row); the readers' codes; the tiler's. */
int db_sdo_layer_tiling(DB_CONTEXT* ctx, const LAYER* layer, DB_SDO_TILING* out,
                        int32_t* ordcnt, int32_t* verify = nullptr);
/* The two statements of db_sdo_layer_tiling's reads (its _SDOLAYER row, then its _SDODIM
 * rows; results in text form) into out, for a caller that sends them in a round trip of its
 * own. 0 or the tables' code. */
int db_sdo_tiling_statements(DB_CONTEXT* ctx, const LAYER* layer, std::vector<std::string>* out);
/* The tiling, SDO_ORDCNT and verification from the results of those statements, as
 * db_sdo_layer_tiling reads them. Its codes. */
int db_sdo_tiling_of_rows(const LAYER* layer, const PGresult* layer_rows, const PGresult* dim_rows,
                          DB_SDO_TILING* out, int32_t* ordcnt, int32_t* verify);

/* Widens bounds (x lower, x upper, y lower, y upper) to written (minx, miny, maxx, maxy);
 * *x_changed / *y_changed say which axis moved. */
void db_sdo_widen_dim_bounds(const VX_ENVELOPE& written, double bounds[4], bool* x_changed,
                             bool* y_changed);
/* The _SDODIM bounds of the normalized layer of table (looked up as the stream's layer, the
 * user the default owner) widened to written: each axis that moved updated. 0 when nothing
 * moved; the look-up's, the readers' or the update's code. */
int db_sdo_update_dims_to(DB_STREAM* stream, const char* table, const VX_ENVELOPE& written);
/* The envelope a stream's normalized writes covered (its sdo_written_bounds: minx, miny, maxx,
 * maxy in coordinate units): 1 with *out set when something was written, else 0. */
int db_sdo_stream_written_bounds(const DB_STREAM* stream, VX_ENVELOPE* out);
/* Writes the bounds of dimension dimnum into `sdodim`. 0 or the statement's code. */
int db_sdo_update_dim_bounds(DB_CONTEXT* ctx, const char* sdodim, int32_t dimnum, double lower,
                             double upper);

/* The layer's _SDOINDEX emptied and filled again from its _SDOGEOM rows by our tiler, in one
 * transaction (unless the caller holds one). 0, -1 (a failed statement, its number the
 * connection's native code), -51, -212, the tiler's codes. */
int DB_SDO_PopulateIndex(DB_CONTEXT* ctx, int32_t layer_id, const char* table);
int S_sdo_CheckDimTabInfo(DB_CONTEXT* ctx, int32_t layer_id, const char* table);
/* The tiles of the layer named `table` (owner.table or table) at `level` rebuilt; with
 * `synchronous` only... every feature's tiles are rewritten either way. 0 or -1. */
int db_sdo_populate_index_fixed(DB_CONTEXT* ctx, const char* table, int32_t level,
                                int32_t synchronous);

/* A filter that reads some table at a state (null: none) counts the features of the rows the
 * state shows. */
int db_sdo_calculate_envelope(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* sql,
                              VX_ENVELOPE* extent, double* min_z, double* max_z,
                              const STATE_FILTER* filter = nullptr);
int db_sdo_envelope_get_by_fids(DB_CONTEXT* ctx, const LAYER* layer, int32_t n,
                                const int32_t* fids, const VX_SQL_CONSTRUCT* sql,
                                VX_ENVELOPE* envelope, double* min_z, double* max_z);
int db_sdo_envelope_get_by_logfile(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* sql,
                                   const LOGFILE* logfile, VX_ENVELOPE* envelope, double* min_z,
                                   double* max_z, const STATE_FILTER* filter = nullptr);

/* Shapes of the entity mask's element types (1 nil, 2 point, 4/8 line, 0x10 area) set NULL in
 * the business table and their _SDOGEOM and _SDOINDEX rows deleted, in one transaction. 0,
 * -51. */
int db_sdo_delete_feat_by_entity(DB_CONTEXT* ctx, const LAYER* layer, int32_t entity_mask);

#endif
