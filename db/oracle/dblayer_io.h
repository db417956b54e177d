/*
 * db/oracle/dblayer_io.h
 *    Layer storage of the second library: the storage kind a layer's eflags give, the checked
 *    names of a layer's tables and indexes, and the library-internal calls of the layer-table
 *    modules (dblayer_io_*.cpp). The exported calls are declared in db/interface/dblayer_io.h.
 *
 * INTERFACE ROUTINES
 *    db_layer_storage_kind, db_layer_get_storage_type - the storage kind of eflags / of a layer
 *    db_layer_names, db_layer_names_of - the checked, owner-qualified names of a layer's objects
 *    db_cached_layer, db_with_cached_layer, db_layer_with_names - a layer's record and names
 *        for a call's body, inside the guard
 *    db_layer_size_plan          - the size tier of a layer's expected features (64 bits)
 *    Creation (dblayer_io_create.cpp): S_create_feat_table, S_create_spix_table,
 *        S_drop_feat_table, S_drop_spix_table
 *    Indexes (dblayer_io_indexes.cpp): db_drop_primary_constraint,
 *        db_layer_enable_feat_value_indices
 *    Removal (dblayer_io_remove.cpp): S_lock_layer_tables, db_layer_entity_condition
 *    Views and rows (dblayer_io_views.cpp): S_create_layer_views, db_layer_get_table_names,
 *        db_layer_delete_orphan_shapes
 *
 * NOTES
 *    Storage kinds are bits of eflags, tested in this order, the first that is set deciding:
 *    0x1000000 LONG RAW, 0x800000 normalized, 0x2000000 (no points column), 0x4000000 without
 *    0x8000000 the geometry object in the feature table, 0x10000000 LOB, 0x8000000 the
 *    business table's own geometry-object column; none gives -196. LONG RAW and LOB both keep
 *    the compressed shape in the bytea column points of F<n>, with the grid index table S<n>;
 *    the kind bit chooses the branches (pieces, locator steps) that the client sees.
 *
 *    Names: every object of a layer lives in the schema of its business table's owner and is
 *    always named owner-qualified, in lower case: owner.f<n>, owner.s<n> (also when an
 *    administrator makes them for another owner), owner.<table>_sdogeom ... for normalized
 *    layers. Each part is checked (DB_check_identifier) before a name is built, so no
 *    statement is ever built from a stored name that is no identifier (-322). Index names
 *    stand without owner in CREATE INDEX (PostgreSQL puts an index in its table's schema) and
 *    with the owner in DROP INDEX.
 */
#ifndef DB_ORACLE_DBLAYER_IO_H
#define DB_ORACLE_DBLAYER_IO_H

#include <cstdint>
#include <string>

#include "db/common/dblayer_io.h"
#include "db/interface/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_constants.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;
struct DB_LAYER_STORAGE_CONFIG;

/* The storage kinds, as the layer's eflags hold them. */
enum : int32_t {
    DB_STORAGE_LONG_RAW = VX_EFLAG_STORAGE_BINARY,       /* 0x1000000 */
    DB_STORAGE_NORMALIZED = VX_EFLAG_STORAGE_NORMALIZED, /* 0x800000 */
    DB_STORAGE_NO_POINTS = VX_EFLAG_STORAGE_WKB,         /* 0x2000000: no points column */
    DB_STORAGE_SQL = VX_EFLAG_STORAGE_SQL,               /* 0x4000000 */
    DB_STORAGE_LOB = VX_EFLAG_STORAGE_LOB,               /* 0x10000000 */
    DB_STORAGE_EXTERNAL = VX_EFLAG_STORAGE_EXTERNAL,     /* 0x8000000 */
};

/* The storage kind of eflags (one of the six above), or -196 when none is set. */
int32_t db_layer_storage_kind(uint32_t eflags);

/* The storage kind of layer_id into *kind (-196 when it has none): the stream's current layer
 * when it is that layer, else the layer cache's record. 0; -65; the look-up's error (-20). */
int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, int32_t* kind);

/* The checked names of a layer's objects, all lower case. Qualified names are owner.name;
 * index names are bare (CREATE INDEX) unless they say otherwise. */
struct DbLayerNames {
    int32_t layer_id = 0;
    int32_t kind = 0;         /* db_layer_storage_kind of the layer's eflags */
    std::string owner;        /* the business table's owner: the schema of every object */
    std::string table;        /* the business table, bare */
    std::string column;       /* the spatial column */
    std::string business;     /* owner.table */
    std::string feature;      /* owner.f<n>; normalized: owner.<table>_sdogeom; external: empty */
    std::string spix;         /* owner.s<n>; normalized: owner.<table>_sdoindex; external and
                               * an SQL-kind layer made for a business table: empty */
    std::string sdo_layer;    /* normalized only: owner.<table>_sdolayer */
    std::string sdo_dim;      /* normalized only: owner.<table>_sdodim */
    std::string feature_bare; /* f<n> (or <table>_sdogeom) */
    std::string spix_bare;    /* s<n> (or <table>_sdoindex) */
};

/* Fills *out from layer's record. 0; -65 a null argument; -322 an owner, table or column that is
 * no identifier (out then cleared). */
int db_layer_names(DB_CONTEXT* ctx, const LAYER* layer, DbLayerNames* out);
/* The same for the cached layer layer_id (DB_layer_get_info). 0, -65, -20, -322, the look-up's
 * error. */
int db_layer_names_of(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, DbLayerNames* out);
/* A cached layer's record (DB_layer_get_info, no stream) and the names of its objects. */
struct DbCachedLayer {
    LAYER* layer = nullptr;
    DbLayerNames names;
};
/* Fills *out for layer layer_id. 0, -20, -322, the look-up's error. */
int db_cached_layer(DB_CONTEXT* ctx, int32_t layer_id, DbCachedLayer* out);
/* Runs body on the cached layer layer_id inside the guard; a failure of db_cached_layer is the
 * result, body not run. */
template <class Body> int db_with_cached_layer(DB_CONTEXT* ctx, int32_t layer_id, Body&& body)
{
    return db_guard([&]() -> int {
        DbCachedLayer l;
        const int rc = db_cached_layer(ctx, layer_id, &l);
        return rc != 0 ? rc : body(l);
    });
}
/* Runs body on the names of layer's objects inside the guard; a failure to name them is the
 * result, body not run. */
template <class Body> int db_layer_with_names(DB_CONTEXT* ctx, const LAYER* layer, Body&& body)
{
    return db_guard([&]() -> int {
        DbLayerNames n;
        const int rc = db_layer_names(ctx, layer, &n);
        return rc != 0 ? rc : body(n);
    });
}

/* Index and key names of layer n, bare and lower case: f<n>_uk1, f<n>_area_ix2, f<n>_len_ix3,
 * s<n>_ix1, s<n>_ix2, a<n>_ix1 (the business table's spatial column), a<n>_ix1_a (its adds-table
 * copy), f<n>_pk (the feature table's primary key). */
std::string db_layer_index_name(int32_t layer_id, const char* which);

/* The business table's unique index A<n>_IX1 on its spatial column (DB_layer_enable_attr_indices
 * with reg null), with reg's row-id column INCLUDEd when it names one (a table without that
 * column gets the index alone; the lever "rowid_include" off leaves it out). */
int db_layer_enable_business_index(DB_CONTEXT* ctx, const LAYER* layer, const REGISTRATION* reg);

/* The sizes the expected features of a layer would take: the tier (1 to 4; 0 when features is
 * not above 0) and the byte counts, all in 64 bits so that no count wraps. PostgreSQL has no
 * extent storage, so the counts choose only the tier; the DBTUNE clauses decide the DDL. */
struct DbLayerSizePlan {
    int16_t tier = 0;
    int64_t table_initial = 0, table_next = 0, index_initial = 0, index_next = 0;
    int64_t spix_initial = 0, spix_next = 0, spix_ix1_initial = 0, spix_ix1_next = 0,
            spix_ix2_initial = 0, spix_ix2_next = 0;
};
DbLayerSizePlan db_layer_size_plan(int32_t features, int32_t points);

/* ---- what the layer-table modules share (dblayer_io.cpp) ---- */

/* A keyword's storage record (about 90 KB, so on the heap); score 0 without a keyword. */
struct DbLayerConfig {
    DbLayerConfig();
    ~DbLayerConfig();
    DbLayerConfig(const DbLayerConfig&) = delete;
    DbLayerConfig& operator=(const DbLayerConfig&) = delete;
    DB_LAYER_STORAGE_CONFIG* rec;
    int16_t score() const;
};
/* Reads keyword (null or empty: nothing, score 0). 0 or the reader's error. */
int db_layer_read_config(DB_CONTEXT* ctx, const char* keyword, DbLayerConfig* config);

/* Keeps the connection's extended error record while a clean-up step runs. */
struct DbKeptError {
    DB_CONTEXT* ctx;
    VX_ERROR kept;
    explicit DbKeptError(DB_CONTEXT* c);
    ~DbKeptError();
    DbKeptError(const DbKeptError&) = delete;
    DbKeptError& operator=(const DbKeptError&) = delete;
};

/* Whether the layer operation owns the connection's transaction: no held commits and no user
 * transaction. Only then does it commit or roll back itself. */
bool db_layer_owns_transaction(DB_CONTEXT* ctx);
/* Ends an operation that ran under held commits: committed when rc is 0 (a failed commit gives
 * -51, recorded), else rolled back with the failure's error record kept. Nothing when the
 * operation does not own the transaction. rc or the commit's failure. */
int db_layer_end_transaction(DB_CONTEXT* ctx, bool owned, int rc);

/* ---- creation (dblayer_io_create.cpp) ---- */

/* F<n> of the cached layer with its key and indexes (none when load_only) and the business
 * table's grants; *tier gets the size tier. 0; -196 (no points column for the kind); -322; the
 * failing statement's code (the table then dropped, the first failure's error record kept). */
int S_create_feat_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table, int32_t features,
                        int32_t points, const DB_LAYER_STORAGE_CONFIG* config, uint32_t eflags,
                        int16_t* tier, int32_t load_only);
/* S<n> in the owner's schema with its indexes (none when load_only) and the grants. */
int S_create_spix_table(DB_CONTEXT* ctx, int32_t layer_id, const char* table, int32_t features,
                        const DB_LAYER_STORAGE_CONFIG* config, int32_t load_only, int16_t tier);
/* DB_table_drop of F<n> / S<n>: its result (-37 when missing). */
int S_drop_feat_table(DB_CONTEXT* ctx, int32_t layer_id);
int S_drop_spix_table(DB_CONTEXT* ctx, int32_t layer_id);

/* ---- indexes (dblayer_io_indexes.cpp) ---- */

/* Drops f<n>_pk of the feature table: 0, 2441 when the table has no primary key, or -51 (rolled
 * back, the key's name appended to the error text). */
int db_drop_primary_constraint(DB_CONTEXT* ctx, int32_t layer_id);

/* DB_layer_enable_feat_indices without f<n>_uk1: the feature table's area and length indexes
 * after the switch made the fid key. */
int db_layer_enable_feat_value_indices(DB_CONTEXT* ctx, int32_t layer_id);

/* ---- removal (dblayer_io_remove.cpp) ---- */

/* LOCK TABLE of the feature and spatial-index tables IN ACCESS EXCLUSIVE MODE NOWAIT, then of
 * the business table IN EXCLUSIVE MODE NOWAIT, in the connection's transaction. 0 (missing tables
 * pass); -21 when another connection holds one (the transaction then rolled back); -51. */
int S_lock_layer_tables(DB_CONTEXT* ctx, int32_t layer_id);

/* db_layer_entity_condition: db/common/dblayer_io.h. */

/* ---- views and rows (dblayer_io_views.cpp) ---- */

/* The views f<n> and s<n> of the view layer over the base layer's tables, with the view table's
 * grants; nothing left behind on failure. */
int S_create_layer_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view,
                         int32_t base_layer_id);
/* The layers row's database (empty for NULL), owner, table and spatial column, each cut to its
 * size. 0; -51 when the layer has no row or the read fails (recorded). */
int db_layer_get_table_names(DB_CONTEXT* ctx, int32_t layer_id, char* database,
                             size_t database_size, char* owner, size_t owner_size, char* table,
                             size_t table_size, char* column, size_t column_size);
/* Deletes the feature and spatial-index rows whose fid no business row (nor, with a
 * registration id, adds row) holds; with a logfile only among the fids it lists. No commit of
 * its own. 0; -37; -25; -51. An external layer: 0. */
int db_layer_delete_orphan_shapes(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id,
                                  const LOGFILE* logfile);

#endif /* DB_ORACLE_DBLAYER_IO_H */
