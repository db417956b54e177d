/*
 * db/oracle/dblayer_io_remove.cpp
 *    The end and emptying of a layer's storage: its tables dropped and truncated under
 *    exclusive locks taken without waiting, the views of a view layer dropped, its shapes of
 *    chosen entity types deleted, its largest feature id and the statistics of its features (all
 *    of them, or those a query and a logfile choose).
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h and db/interface/dblayer_io.h.
 *
 * NOTES
 *    Drop and truncate lock the feature and spatial-index tables IN ACCESS EXCLUSIVE MODE
 *    NOWAIT (the lock DROP and TRUNCATE take: a weaker one would let them wait for a reader)
 *    and then the business table IN EXCLUSIVE MODE NOWAIT, so that another connection's use
 *    gives -21 at once, and do all their work in that
 *    one transaction: it commits at the end, and a failing step rolls it back, so a layer is
 *    dropped or emptied whole or not at all, and a drop that fails is reported. A caller that
 *    holds commits or has a user transaction open ends the transaction itself.
 *
 *    Delete by entity nulls the business rows' spatial column and deletes the feature and
 *    spatial-index rows of those shapes itself, in one transaction, so that it works without
 *    the business table's trigger (versioned and load-only layers have none; where the
 *    trigger runs, it finds the rows already gone).
 *
 *    The SQL kind's F<n> goes with its GiST index and the metadata entry of its points; an
 *    external layer's drop takes only what the layer made on the business table (its GiST
 *    index and metadata entry; an adopted table keeps its own), never the column or its rows.
 *
 *    Statistics report 0 for a figure no counted row touched, as the first library does: an
 *    empty layer has the envelope (0, 0, 0, 0) and every minimum and maximum 0, a layer of
 *    points the area and length ranges (0, 0); no start value (the largest or lowest double)
 *    is ever handed out as a value.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dbattr_io.h"
#include "db/interface/dbinit.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbenvp_io.h"
#include "db/oracle/dbfeat.h"
#include "db/oracle/dbfeat_sdo_index.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsdo.h"
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbsdo_layer_extent.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kMultiversioned = 8;

/* LOCK TABLE ... IN <mode> MODE NOWAIT of one table: 0 (also for a missing table), -21 when
 * another connection holds a lock on it, -51. */
int lock_table(DB_CONTEXT* ctx, const std::string& table, const char* mode)
{
    const std::string sql = "LOCK TABLE " + table + " IN " + mode + " MODE NOWAIT";
    const int rc = db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
    if (rc == 0)
        return 0;
    const int32_t native = ctx->error.ext_error;
    if (native == DB_ORA_TABLE_NOT_FOUND || native == DB_ORA_NO_DATA) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    if (native == DB_ORA_RESOURCE_BUSY)
        return VX_LAYER_IN_USE;
    db_debug("S_lock_layer_tables Error(%d).\n", native);
    return VX_DBMS_ERROR;
}

/* A drop of F<n> or S<n>: a table already gone is no failure. */
int drop_table(DB_CONTEXT* ctx, const std::string& table)
{
    if (table.empty())
        return 0;
    const int rc = DB_table_drop(ctx, table.c_str());
    if (rc == VX_TABLE_NOT_FOUND) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    return rc;
}

/* Runs body under held commits and ends the transaction when the call owns it. */
template <class F> int in_one_transaction(DB_CONTEXT* ctx, F&& body)
{
    const bool owned = db_layer_owns_transaction(ctx);
    int rc = 0;
    {
        HoldCommits hold(ctx);
        rc = body();
    }
    return db_layer_end_transaction(ctx, owned, rc);
}

bool has_tables(int32_t kind)
{
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB || kind == DB_STORAGE_NO_POINTS ||
           kind == DB_STORAGE_SQL;
}

/* An external layer's own objects on its business table: the GiST index and the metadata
 * entry, in one transaction (an adopted layer's are its table owner's and stay). */
int drop_external_objects(DB_CONTEXT* ctx, const LAYER& layer)
{
    if ((layer.eflags & VX_EFLAG_SPATIAL_TABLE) != 0)
        return 0;
    return in_one_transaction(ctx, [&]() -> int {
        int rc = db_sqltype_drop_index(ctx, &layer);
        std::string table, column;
        db_sdo_layer_object_table(layer, &table, &column);
        if (rc == 0)
            rc = db_sqltype_delete_sdo_geom_metadata(ctx, layer.owner, table.c_str(),
                                                     column.c_str(), 0);
        return rc;
    });
}

} // namespace

int S_lock_layer_tables(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        int rc = 0;
        /* the layer's own tables are dropped or emptied, which waits for every reader: their
         * lock is the one those statements take, so that a reader refuses now instead */
        const struct {
            const std::string* table;
            const char* mode;
        } locks[] = {{&l.names.feature, "ACCESS EXCLUSIVE"},
                     {&l.names.spix, "ACCESS EXCLUSIVE"},
                     {&l.names.business, "EXCLUSIVE"}};
        for (const auto& k : locks)
            if (!k.table->empty() && (rc = lock_table(ctx, *k.table, k.mode)) != 0)
                break;
        if (rc != 0 && db_layer_owns_transaction(ctx)) {
            /* the locks taken so far go with the transaction, which holds nothing else */
            DbKeptError keep(ctx);
            db_rollback(ctx);
        }
        return rc;
    });
}

int DB_layer_drop_tables(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        const int32_t kind = l.names.kind;
        if (kind == DB_STORAGE_EXTERNAL)
            return drop_external_objects(ctx, *l.layer); /* the shapes stay in their column */
        if (kind == DB_STORAGE_NORMALIZED) {
            /* the four tables in one transaction; a failed drop is reported (the second DBMS's
             * form went on and answered success, leaving tables of a removed layer) */
            const int rc = in_one_transaction(ctx, [&]() -> int {
                int code = S_lock_layer_tables(ctx, layer_id);
                for (const std::string* t :
                     {&l.names.feature, &l.names.spix, &l.names.sdo_layer, &l.names.sdo_dim})
                    if (code == 0)
                        code = drop_table(ctx, *t);
                return code;
            });
            if (rc == 0)
                db_layer_cache_remove(ctx, layer_id);
            return rc;
        }
        if (!has_tables(kind))
            return VX_INVALID_STORAGE_TYPE;
        const int rc = in_one_transaction(ctx, [&]() -> int {
            if (kind == DB_STORAGE_SQL) {
                /* the entry of F<n>.points goes with F<n>; its outcome is not the drop's */
                DbKeptError keep(ctx);
                db_layer_delete_points_metadata(ctx, layer_id, 0);
            }
            int code = S_lock_layer_tables(ctx, layer_id);
            if (code != 0)
                return code;
            code = db_drop_primary_constraint(ctx, layer_id);
            if (code != 0 && code != DB_ORA_TABLE_NOT_EMPTY)
                return code;
            code = drop_table(ctx, l.names.feature);
            return code != 0 ? code : drop_table(ctx, l.names.spix);
        });
        if (rc != 0)
            return rc;
        db_layer_cache_remove(ctx, layer_id);
        return 0;
    });
}

int DB_layer_drop_views(DB_CONTEXT* ctx, int32_t layer_id, const char* /*table*/, uint32_t eflags)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        if (l.names.kind != DB_STORAGE_LONG_RAW && l.names.kind != DB_STORAGE_LOB &&
            l.names.kind != DB_STORAGE_SQL && l.names.kind != DB_STORAGE_NORMALIZED)
            return VX_INVALID_STORAGE_TYPE;
        std::vector<std::string> views = {l.names.feature};
        if ((eflags & VX_EFLAG_STORAGE_SQL) == 0 && !l.names.spix.empty())
            views.push_back(l.names.spix);
        if (l.names.kind == DB_STORAGE_NORMALIZED) {
            views.push_back(l.names.sdo_layer);
            views.push_back(l.names.sdo_dim);
        }
        int result = 0;
        for (const std::string& v : views) {
            const int code = DB_view_drop(ctx, v.c_str());
            if (code != VX_VIEW_NOT_FOUND)
                result = code;
        }
        if (result != 0)
            return result;
        db_ctx_clear_error(ctx);
        db_layer_cache_remove(ctx, layer_id);
        return 0;
    });
}

int DB_layer_truncate(DB_CONTEXT* ctx, int32_t layer_id, const REGISTRATION* reg)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        const int32_t kind = l.names.kind;
        if (kind == DB_STORAGE_EXTERNAL)
            return 0;
        if (!has_tables(kind) && kind != DB_STORAGE_NORMALIZED)
            return VX_INVALID_STORAGE_TYPE;
        const bool versioned = reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
        const bool load_only = (l.layer->eflags & VX_EFLAG_LOAD_ONLY) != 0;
        /* the record is the cache's: the steps below may read the layer again */
        const LAYER layer = *l.layer;
        return in_one_transaction(ctx, [&]() -> int {
            int code = S_lock_layer_tables(ctx, layer_id);
            if (code != 0)
                return code;
            const std::string sql = "TRUNCATE TABLE " +
                                    (l.names.spix.empty() ? std::string() : l.names.spix + ", ") +
                                    l.names.feature;
            if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) != 0)
                return VX_DBMS_ERROR;
            /* a normalized layer's business table has no layer trigger */
            const bool triggers = !versioned && kind != DB_STORAGE_NORMALIZED;
            if (triggers && (code = DB_layer_drop_user_trigger(ctx, layer_id)) != 0)
                return code;
            if ((code = DB_layer_null_spatial_column(ctx, &layer, reg, nullptr)) != 0)
                return code;
            if (triggers && !load_only)
                code = DB_layer_create_user_trigger(ctx, &layer);
            return code;
        });
    });
}

int DB_layer_delete_feat_by_entity(DB_CONTEXT* ctx, int32_t layer_id, int32_t mask)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    if (mask == 0)
        return 0;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        if (l.names.kind == DB_STORAGE_NORMALIZED)
            return db_sdo_delete_feat_by_entity(ctx, l.layer, mask);
        if (!has_tables(l.names.kind))
            return VX_INVALID_STORAGE_TYPE;
        const std::string cond = db_layer_entity_condition(mask);
        if (cond.empty())
            return 0;
        const DbLayerNames& n = l.names;
        const std::string fids = "(SELECT fid FROM " + n.feature + " WHERE " + cond + ")";
        const std::string steps[] = {
            "UPDATE " + n.business + " SET " + n.column + " = NULL   WHERE " + n.column + " IN " +
                fids,
            n.spix.empty() ? std::string() : "DELETE FROM " + n.spix + " WHERE sp_fid IN " + fids,
            "DELETE FROM " + n.feature + " WHERE " + cond,
        };
        const int rc = in_one_transaction(ctx, [&]() -> int {
            for (const std::string& sql : steps)
                if (!sql.empty() && db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT) != 0)
                    return VX_DBMS_ERROR;
            return 0;
        });
        if (rc != 0)
            ctx->error.zyl_error = VX_DBMS_ERROR;
        return rc;
    });
}

int DB_layer_get_max_fid(DB_CONTEXT* ctx, int32_t layer_id, int32_t* max)
{
    if (ctx == nullptr || max == nullptr)
        return VX_INVALID_POINTER;
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        int rc = 0;
        const char* column = nullptr;
        switch (l.names.kind) {
        case DB_STORAGE_LONG_RAW:
        case DB_STORAGE_NO_POINTS:
        case DB_STORAGE_SQL:
        case DB_STORAGE_LOB:
            column = "fid";
            break;
        case DB_STORAGE_NORMALIZED:
            column = "sdo_gid";
            break;
        default:
            return VX_INVALID_STORAGE_TYPE;
        }
        const std::string sql = std::string("SELECT MAX(") + column + ") FROM " + l.names.feature;
        ScopedSda q(ctx, 0, 1);
        int32_t value = 0;
        int16_t indicator = 0;
        rc = db_sda_prepare_stmt(&q.sda, sql.c_str());
        if (rc == 0)
            rc = db_sda_define_by_pos(&q.sda, 1, &value, sizeof value, DB_ORA_INTEGER, &indicator,
                                      nullptr, nullptr);
        if (rc != 0) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q.sda));
            return VX_DBMS_ERROR;
        }
        rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc == 0 || rc == DB_ORA_NO_DATA) {
            *max = rc == 0 && indicator != -1 ? value : 0;
            return 0;
        }
        const DB_ORACLE_ERROR e = db_sda_oci_error(&q.sda);
        db_debug("DB_get_layer_max_fid(%d) OCI Exec/Fet Error(%d)\n", layer_id, e.native);
        db_ctx_set_dbms_error(ctx, e);
        return e.native == DB_ORA_TABLE_NOT_FOUND ? VX_TABLE_NOT_FOUND : VX_DBMS_ERROR;
    });
}

namespace {

/* The statistics of a layer's chosen features in one aggregate query over rows: counts per
 * entity code, fid range, and over the rows of the nine known codes the bounds, point counts,
 * and the area (areas) and length (areas and lines) ranges and sums. */
std::string stats_sql(const std::string& rows)
{
    return "SELECT count(*)::integer, "
           "count(*) FILTER (WHERE entity = 0)::integer, "
           "count(*) FILTER (WHERE entity = 1)::integer, "
           "count(*) FILTER (WHERE entity = 257)::integer, "
           "count(*) FILTER (WHERE entity = 2)::integer, "
           "count(*) FILTER (WHERE entity = 258)::integer, "
           "count(*) FILTER (WHERE entity = 4)::integer, "
           "count(*) FILTER (WHERE entity = 260)::integer, "
           "count(*) FILTER (WHERE entity = 8)::integer, "
           "count(*) FILTER (WHERE entity = 264)::integer, min(fid), max(fid), "
           "min(eminx) FILTER (WHERE k), min(eminy) FILTER (WHERE k), "
           "max(emaxx) FILTER (WHERE k), max(emaxy) FILTER (WHERE k), "
           "min(numofpts) FILTER (WHERE k), max(numofpts) FILTER (WHERE k), "
           "coalesce(sum(numofpts) FILTER (WHERE k), 0)::bigint, "
           "min(area) FILTER (WHERE a), max(area) FILTER (WHERE a), "
           "coalesce(sum(area) FILTER (WHERE a), 0), min(len) FILTER (WHERE a OR l), "
           "max(len) FILTER (WHERE a OR l), coalesce(sum(len) FILTER (WHERE a OR l), 0) "
           "FROM (SELECT r.*, entity IN (0, 1, 257, 2, 258, 4, 260, 8, 264) AS k, "
           "entity IN (8, 264) AS a, entity IN (2, 4, 258, 260) AS l FROM (" +
           rows + ") r) f";
}

/* The feature columns the statistics read, through the feature table's alias. */
std::string stats_columns(const std::string& a)
{
    std::string list;
    for (const char* c :
         {"fid", "entity", "numofpts", "eminx", "eminy", "emaxx", "emaxy", "area", "len"})
        list += (list.empty() ? "" : ", ") + a + "." + c;
    return list;
}

struct StatsRow {
    int32_t counts[10] = {};
    int32_t fid[2] = {};
    double bounds[4] = {};
    int32_t points[2] = {};
    int64_t point_sum = 0;
    double area[3] = {};
    double len[3] = {};
    int16_t null[25] = {};
};

/* Defines the query's 25 columns into row. */
int define_stats(DB_SDA* sda, StatsRow* row)
{
    int rc = 0;
    int32_t pos = 1;
    auto def = [&](void* value, int32_t size, int32_t type) {
        if (rc == 0)
            rc = db_sda_define_by_pos(sda, pos, value, size, type, &row->null[pos - 1], nullptr,
                                      nullptr);
        ++pos;
    };
    for (int32_t& c : row->counts)
        def(&c, 4, DB_ORA_INTEGER);
    for (int32_t& f : row->fid)
        def(&f, 4, DB_ORA_INTEGER);
    for (double& b : row->bounds)
        def(&b, 8, DB_ORA_FLOAT);
    for (int32_t& p : row->points)
        def(&p, 4, DB_ORA_INTEGER);
    def(&row->point_sum, 8, DB_ORA_INTEGER);
    for (double& a : row->area)
        def(&a, 8, DB_ORA_FLOAT);
    for (double& l : row->len)
        def(&l, 8, DB_ORA_FLOAT);
    return rc;
}

/* The record from the query's row. A figure no counted row touched (a NULL aggregate: no
 * feature, or none of its kind) is 0, as the first library reports it, never a start value:
 * an empty layer has the envelope (0, 0, 0, 0), a layer of points the area and length ranges
 * (0, 0). */
void fold_stats(int32_t layer_id, const StatsRow& r, VX_LAYER_STATS* s)
{
    *s = VX_LAYER_STATS{};
    s->layer_id = layer_id;
    s->TotalFeatures = r.counts[0];
    int32_t* const counts[] = {&s->NILs,       &s->POINTs,       &s->MultiPOINTs,       &s->LINEs,
                               &s->MultiLINEs, &s->SIMPLE_LINEs, &s->MultiSIMPLE_LINEs, &s->AREAs,
                               &s->MultiAREAs};
    for (int i = 0; i < 9; ++i)
        *counts[i] = r.counts[i + 1];
    const auto touched = [&](int column) { return r.null[column] != -1; };
    if (touched(12) && touched(13) && touched(14) && touched(15))
        s->bounds = VX_ENVELOPE{r.bounds[0], r.bounds[1], r.bounds[2], r.bounds[3]};
    if (touched(16) && touched(17)) {
        s->minPoints = r.points[0];
        s->maxPoints = r.points[1];
    }
    if (touched(19) && touched(20)) {
        s->minArea = r.area[0];
        s->maxArea = r.area[1];
    }
    if (touched(22) && touched(23)) {
        s->minLength = r.len[0];
        s->maxLength = r.len[1];
    }
    if (s->TotalFeatures == 0)
        return;
    s->minFid = r.fid[0];
    s->maxFid = r.fid[1];
    const double n = s->TotalFeatures;
    s->averagePoints = static_cast<double>(r.point_sum) / n;
    s->averageArea = r.area[2] / n;
    s->averageLength = r.len[2] / n;
}

/* One feature's figures, in coordinate units, as F<n> keeps them. */
struct StatsFeature {
    int32_t fid = 0;
    int32_t entity = 0;
    int32_t points = 0;
    double bounds[4] = {};
    double area = 0;
    double len = 0;
};

/* A feature folded into the figures of stats_sql, by the same rules: every feature counts in
 * the total and the fid range, those of the nine codes in their count, the bounds and the
 * points, areas in the area and both areas and lines in the length. */
void add_stats(StatsRow* r, const StatsFeature& f)
{
    const auto first = [&](int column) {
        const bool was = r->null[column] != 0;
        r->null[column] = 0;
        return was;
    };
    const auto low = [&](int column, auto* v, auto x) { *v = first(column) ? x : std::min(*v, x); };
    const auto high = [&](int column, auto* v, auto x) { *v = first(column) ? x : std::max(*v, x); };
    ++r->counts[0];
    low(10, &r->fid[0], f.fid);
    high(11, &r->fid[1], f.fid);
    static const int32_t kCodes[9] = {0, 1, 257, 2, 258, 4, 260, 8, 264};
    const int32_t* code = std::find(std::begin(kCodes), std::end(kCodes), f.entity);
    if (code == std::end(kCodes))
        return;
    ++r->counts[1 + (code - kCodes)];
    low(12, &r->bounds[0], f.bounds[0]);
    low(13, &r->bounds[1], f.bounds[1]);
    high(14, &r->bounds[2], f.bounds[2]);
    high(15, &r->bounds[3], f.bounds[3]);
    low(16, &r->points[0], f.points);
    high(17, &r->points[1], f.points);
    r->point_sum += f.points;
    const bool area = f.entity == 8 || f.entity == 264;
    const bool line = f.entity == 2 || f.entity == 4 || f.entity == 258 || f.entity == 260;
    if (area) {
        low(19, &r->area[0], f.area);
        high(20, &r->area[1], f.area);
        r->area[2] += f.area;
    }
    if (area || line) {
        low(22, &r->len[0], f.len);
        high(23, &r->len[1], f.len);
        r->len[2] += f.len;
    }
}

/* The figures of a shape read in the layer's reference (its envelope in system units), as the
 * feature row of a binary layer would hold them. */
int stats_feature(const LAYER& layer, int32_t id, const FEATURE_STRUCT& shape, StatsFeature* out)
{
    const COORDREF* cr = layer.coordref;
    out->fid = id;
    out->entity = shape.entity & ~QM_ENTITY_UNVERIFIED; /* a read shape is checked already */
    out->points = shape.numofpts;
    const int32_t xy[4] = {shape.envelope.minx, shape.envelope.miny, shape.envelope.maxx,
                           shape.envelope.maxy};
    for (int i = 0; i < 4; ++i)
        if (const int rc = db_value_to_plane(xy[i], &out->bounds[i], cr, i % 2 == 0 ? 1 : 2);
            rc != 0)
            return rc;
    /* the geometry library gives a shape it made its area and length in coordinate units */
    out->area = shape.area;
    out->len = shape.len;
    return 0;
}

/* The statistics of an external layer: its chosen objects read and folded one by one (the
 * business table keeps no figures of its shapes). */
int external_stats(DB_CONTEXT* ctx, const LAYER& layer, const VX_SQL_CONSTRUCT* construct,
                   const STATE_FILTER* filter, const LOGFILE* logfile, StatsRow* row)
{
    std::fill(std::begin(row->null), std::end(row->null), int16_t{-1});
    return db_sqltype_for_each_object(
        ctx, &layer, construct, logfile,
        [&](int32_t id, const FEATURE_STRUCT& shape) {
            StatsFeature f;
            const int rc = stats_feature(layer, id, shape, &f);
            if (rc == 0)
                add_stats(row, f);
            return rc;
        },
        filter);
}

} // namespace

namespace {

/* The statistics of the features that construct, filter and logfile (each may be null) choose. */
int compute_stats(DB_CONTEXT* ctx, int32_t layer_id, const VX_SQL_CONSTRUCT* construct,
                  const STATE_FILTER* filter, const LOGFILE* logfile, VX_LAYER_STATS* stats)
{
    if (ctx == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_with_cached_layer(ctx, layer_id, [&](const DbCachedLayer& l) -> int {
        if (l.names.kind == DB_STORAGE_NORMALIZED)
            return VX_UNSUPPORTED_OPERATION;
        if (l.names.kind == DB_STORAGE_EXTERNAL) {
            StatsRow row;
            const int rc = external_stats(ctx, *l.layer, construct, filter, logfile, &row);
            if (rc == 0)
                fold_stats(layer_id, row, stats);
            return rc;
        }
        std::string rows;
        bool where = false;
        int rc = db_layer_rows_sql(ctx, l.layer, construct, filter, logfile, stats_columns, &rows,
                                   &where);
        if (rc != 0)
            return rc;
        ScopedSda q(ctx, 0, 25);
        StatsRow row;
        rc = db_sda_prepare_stmt(&q.sda, stats_sql(rows).c_str());
        if (rc == 0)
            rc = define_stats(&q.sda, &row);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc != 0) {
            const DB_ORACLE_ERROR e = db_sda_oci_error(&q.sda);
            db_debug("DB_layer_get_stats() Fetch Error(%d)\n", e.native);
            db_ctx_set_dbms_error(ctx, e);
            /* a caller's condition that is no SQL says so, as the envelopes do */
            return e.native == DB_ORA_SYNTAX ? VX_INVALID_SQL : VX_DBMS_ERROR;
        }
        fold_stats(layer_id, row, stats);
        return 0;
    });
}

} // namespace

int DB_layer_get_stats(DB_CONTEXT* ctx, int32_t layer_id, VX_LAYER_STATS* stats)
{
    return compute_stats(ctx, layer_id, nullptr, nullptr, nullptr, stats);
}

int DB_layer_get_stats_by_logfile(DB_CONTEXT* ctx, int32_t layer_id,
                                  const VX_SQL_CONSTRUCT* construct, const STATE_FILTER* filter,
                                  const LOGFILE* logfile, VX_LAYER_STATS* stats)
{
    return compute_stats(ctx, layer_id, construct, filter, logfile, stats);
}

int DB_layer_delete_sqltype_metadata(DB_CONTEXT* ctx, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string table, column;
        db_sdo_layer_object_table(*layer, &table, &column);
        if (table.empty())
            return VX_INVALID_STORAGE_TYPE;
        return in_one_transaction(ctx, [&]() -> int {
            return db_sqltype_delete_sdo_geom_metadata(ctx, layer->owner, table.c_str(),
                                                       column.c_str(), 0);
        });
    });
}
