/*
 * db/oracle/dblayer_io.cpp
 *    The storage kind of a layer, the checked names of its objects and the size tier of its
 *    expected features.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h.
 */
#include "db/oracle/dblayer_io.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

/* The kinds in the order they are tested; the geometry object in the feature table only
 * without the bit of the business table's own column. */
struct KindTest {
    uint32_t bit;
    uint32_t unless;
};
constexpr KindTest kKindOrder[] = {
    {VX_EFLAG_STORAGE_BINARY, 0}, {VX_EFLAG_STORAGE_NORMALIZED, 0},
    {VX_EFLAG_STORAGE_WKB, 0},    {VX_EFLAG_STORAGE_SQL, VX_EFLAG_STORAGE_EXTERNAL},
    {VX_EFLAG_STORAGE_LOB, 0},    {VX_EFLAG_STORAGE_EXTERNAL, 0},
};

/* The lower-case form of one stored name part, or false when it is no identifier. */
bool checked_part(DB_CONTEXT* ctx, const char* part, std::string* out)
{
    /* one part: the identifier check takes qualified names too */
    if (part == nullptr || part[0] == '\0' || std::strchr(part, '.') != nullptr ||
        DB_check_identifier(ctx, part) != 0)
        return false;
    *out = db_ascii_lower(part);
    return true;
}

} // namespace

int32_t db_layer_storage_kind(uint32_t eflags)
{
    for (const KindTest& t : kKindOrder)
        if ((eflags & t.bit) != 0 && (eflags & t.unless) == 0)
            return static_cast<int32_t>(t.bit);
    return VX_INVALID_STORAGE_TYPE;
}

int db_layer_get_storage_type(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, int32_t* kind)
{
    if (ctx == nullptr || kind == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = stream != nullptr ? db_stream_get_layer_info(stream) : nullptr;
    if (layer == nullptr || layer->layer_id != layer_id) {
        layer = nullptr;
        const int rc = DB_layer_get_info(ctx, stream, layer_id, &layer);
        if (rc != 0)
            return rc;
        if (layer == nullptr)
            return VX_LAYER_NOT_FOUND;
    }
    *kind = db_layer_storage_kind(layer->eflags);
    return 0;
}

namespace {

/* Layers whose names a connection keeps before it starts again. */
constexpr size_t kKeptLayerNames = 512;

int make_layer_names(DB_CONTEXT* ctx, const LAYER* layer, DbLayerNames* out)
{
    DbLayerNames n;
    n.layer_id = layer->layer_id;
    n.kind = db_layer_storage_kind(layer->eflags);
    if (!checked_part(ctx, layer->owner, &n.owner) ||
        !checked_part(ctx, layer->table_name, &n.table) ||
        !checked_part(ctx, layer->spatial_column, &n.column)) {
        *out = DbLayerNames{};
        return VX_INVALID_IDENTIFIER;
    }
    const std::string id = std::to_string(layer->layer_id);
    n.business = n.owner + "." + n.table;
    if (n.kind == DB_STORAGE_NORMALIZED) {
        /* the four tables are named after the business table: each must still be one
         * identifier (PostgreSQL would cut a longer name silently) */
        n.feature_bare = n.table + "_sdogeom";
        n.spix_bare = n.table + "_sdoindex";
        for (const std::string& t : {n.feature_bare, n.spix_bare, n.table + "_sdolayer"})
            if (DB_check_identifier(ctx, t.c_str()) != 0) {
                *out = DbLayerNames{};
                return VX_INVALID_IDENTIFIER;
            }
        n.sdo_layer = n.owner + "." + n.table + "_sdolayer";
        n.sdo_dim = n.owner + "." + n.table + "_sdodim";
    } else if (n.kind != DB_STORAGE_EXTERNAL) {
        n.feature_bare = "f" + id;
        /* the geometry object of the SQL kind is indexed in F<n> itself */
        if (n.kind != DB_STORAGE_SQL)
            n.spix_bare = "s" + id;
    }
    if (!n.feature_bare.empty())
        n.feature = n.owner + "." + n.feature_bare;
    if (!n.spix_bare.empty())
        n.spix = n.owner + "." + n.spix_bare;
    *out = std::move(n);
    return 0;
}

bool made_from(const DB_CONTEXT::KeptLayerNames& kept, const LAYER* layer)
{
    return kept.kind == db_layer_storage_kind(layer->eflags) && kept.owner == layer->owner &&
           kept.table == layer->table_name && kept.column == layer->spatial_column;
}

} // namespace

int db_layer_names(DB_CONTEXT* ctx, const LAYER* layer, DbLayerNames* out)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        /* a search names its layer's tables at every query: the checks of the same record's
         * names give the same result on a connection, whose code page stays */
        const bool keep = VXS_lever_off("name_cache") == 0;
        auto& memo = ctx->layer_names;
        if (const auto found = memo.find(layer->layer_id);
            keep && found != memo.end() && made_from(found->second, layer)) {
            *out = found->second.names;
            return 0;
        }
        const int rc = make_layer_names(ctx, layer, out);
        if (rc != 0 || !keep)
            return rc;
        if (memo.size() >= kKeptLayerNames)
            memo.clear();
        DB_CONTEXT::KeptLayerNames& kept = memo[layer->layer_id];
        kept.owner = layer->owner;
        kept.table = layer->table_name;
        kept.column = layer->spatial_column;
        kept.kind = out->kind;
        kept.names = *out;
        return 0;
    });
}

int db_layer_names_of(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, DbLayerNames* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    LAYER* layer = nullptr;
    const int rc = DB_layer_get_info(ctx, stream, layer_id, &layer);
    if (rc != 0)
        return rc;
    if (layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    return db_layer_names(ctx, layer, out);
}

int db_cached_layer(DB_CONTEXT* ctx, int32_t layer_id, DbCachedLayer* out)
{
    int rc = DB_layer_get_info(ctx, nullptr, layer_id, &out->layer);
    if (rc == 0 && out->layer == nullptr)
        rc = VX_LAYER_NOT_FOUND;
    return rc != 0 ? rc : db_layer_names(ctx, out->layer, &out->names);
}

std::string db_layer_index_name(int32_t layer_id, const char* which)
{
    const std::string id = std::to_string(layer_id);
    const std::string w = which != nullptr ? which : "";
    if (w == "uk1" || w == "area_ix2" || w == "len_ix3" || w == "pk")
        return "f" + id + "_" + w;
    if (w == "ix1" || w == "ix2")
        return "s" + id + "_" + w;
    if (w == "shape")
        return "a" + id + "_ix1";
    if (w == "adds_shape")
        return "a" + id + "_ix1_a";
    return std::string();
}

DbLayerSizePlan db_layer_size_plan(int32_t features, int32_t points)
{
    DbLayerSizePlan p;
    if (features <= 0)
        return p;
    const int64_t n = features;
    const int64_t pts = points > 0 ? points : 0;
    /* 8 p n passes even 64 bits for the largest counts: such a table is of the top tier */
    int64_t table = 0;
    if (__builtin_mul_overflow(8 * pts, n, &table) ||
        __builtin_add_overflow(table, 155 * n, &table))
        table = INT64_MAX;
    const int64_t index = 12 * n;
    /* each fractional factor is applied in double precision and truncated toward zero */
    auto times = [](int64_t v, double f) {
        return static_cast<int64_t>(static_cast<double>(v) * f);
    };
    double tf = 1.5, ixf = 1.5;
    if (table <= 1048576) {
        p.tier = 1;
    } else if (table <= 10485760) {
        p.tier = 2;
    } else if (table <= 104857600) {
        p.tier = 3;
        tf = ixf = 1.2;
    } else {
        p.tier = 4;
        ixf = 1.15;
    }
    p.table_initial = p.tier == 4 ? 104857600 : times(table, tf);
    p.table_next = times(p.table_initial, p.tier == 4 ? 0.15 : 0.25);
    p.index_initial = times(index, ixf);
    p.index_next = times(p.index_initial, 0.25);

    const int64_t rows = times(n, 1.6);
    const double factors[5][3] = {
        {1.0, 0.0, 0.0}, {1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}, {1.2, 1.2, 1.5}, {1.15, 1.15, 1.15}};
    const double* f = factors[p.tier];
    p.spix_initial = times(100 * rows, f[0]);
    p.spix_ix1_initial = times(14 * rows, f[1]);
    p.spix_ix2_initial = times(12 * rows, f[2]);
    p.spix_next = times(p.spix_initial, 0.25);
    p.spix_ix1_next = times(p.spix_ix1_initial, 0.25);
    p.spix_ix2_next = times(p.spix_ix2_initial, 0.25);
    return p;
}

DbLayerConfig::DbLayerConfig() : rec(new DB_LAYER_STORAGE_CONFIG()) {}

DbLayerConfig::~DbLayerConfig()
{
    delete rec;
}

int16_t DbLayerConfig::score() const
{
    return rec->score;
}

int db_layer_read_config(DB_CONTEXT* ctx, const char* keyword, DbLayerConfig* config)
{
    if (keyword == nullptr || keyword[0] == '\0')
        return 0;
    return db_read_layer_config_keyword(ctx, config->rec, keyword);
}

DbKeptError::DbKeptError(DB_CONTEXT* c) : ctx(c), kept(c->error) {}

DbKeptError::~DbKeptError()
{
    ctx->error = kept;
}

bool db_layer_owns_transaction(DB_CONTEXT* ctx)
{
    return !db_commits_held(ctx) && db_trans_user_active(ctx) == 0;
}

int db_layer_end_transaction(DB_CONTEXT* ctx, bool owned, int rc)
{
    if (!owned)
        return rc;
    if (rc == 0) {
        if (db_oci_commit(ctx) != 0) {
            db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
            return VX_DBMS_ERROR;
        }
        return 0;
    }
    DbKeptError keep(ctx);
    db_rollback(ctx);
    return rc;
}
