/*
 * db/sqlserver/dbspix_io.cpp
 *    The grid spatial index: cells of envelopes, the rebuild of a layer's spatial-index table
 *    and its statistics.
 *
 * INTERFACE ROUTINES
 *    See dbspix_io.h.
 */
#include "db/sqlserver/dbspix_io.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbspix_cells.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

using namespace dblayer;

constexpr int32_t kBatch = 250;
/* Index rows a stream holds before it writes them: those of a whole batch of features (a
 * feature covers several cells), so that they travel with the batch's feature and business rows
 * in its one round trip instead of in COPYs of their own before it. */
constexpr int32_t kStreamRows = 4 * kBatch;
/* The rebuild reads features and writes index rows in larger batches than a stream: each COPY
 * and each FETCH is a round trip, and a rebuild commits every kCommitEvery features anyway. */
constexpr int32_t kRebuildFetch = 1000;
constexpr int32_t kRebuildRows = 10000;
constexpr int32_t kProgressEvery = 500;
constexpr int32_t kCommitEvery = 10000;
constexpr int32_t kCommitRows = 2500;
constexpr int32_t kStatsBatch = 100;
constexpr int32_t kNoIndex = -1;

/* One system-unit value (db_grid_to_system); -2021 mapped when it leaves the 32-bit range. */
int to_system(double origin, double units, double value, int32_t* out)
{
    return db_grid_to_system(origin, units, value, out) ? 0 : VXS_map_shape_error_to_zyl(-2021);
}

/* Writes the index rows of the features of one rebuild. */
class SpixWriter {
public:
    SpixWriter(DB_CONTEXT* ctx, const std::string& table) : ctx_(ctx), table_(table) {}

    int open()
    {
        static const DB_PARAM_TYPE kTypes[7] = {{VX_INTEGER_TYPE, 0}, {VX_INTEGER_TYPE, 0},
                                                {VX_INTEGER_TYPE, 0}, {VX_INTEGER_TYPE, 0},
                                                {VX_INTEGER_TYPE, 0}, {VX_INTEGER_TYPE, 0},
                                                {VX_INTEGER_TYPE, 0}};
        int rc = c_.m_Open(ctx_, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c_.m_SetParamSetCount(kRebuildRows);
        if (rc == 0)
            rc = c_.m_ParseWithParams(
                ctx_, nullptr,
                ("INSERT INTO " + table_ +
                 " (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) VALUES (?, ?, ?, ?, ?, ?, ?)")
                    .c_str(),
                7, kTypes, 0);
        if (rc == 0)
            c_.m_CopyWhenBatched(); /* a full batch goes out as one binary COPY */
        return rc;
    }

    int add(int32_t fid, const int32_t e[4], const DB_SPIX_CELLS& cells)
    {
        for (int32_t x = cells.x1; x <= cells.x2; ++x) {
            for (int32_t y = cells.y1; y <= cells.y2; ++y) {
                int rc = c_.m_NextParamSet();
                const int32_t values[7] = {fid, x, y, e[0], e[1], e[2], e[3]};
                for (int32_t k = 0; rc == 0 && k < 7; ++k)
                    rc = c_.m_SetInt(k + 1, DBSTATUS_S_OK, values[k]);
                if (rc != 0)
                    return rc;
                ++rows_;
            }
        }
        return 0;
    }

    int flush() { return c_.m_ExecuteOne(); }
    int64_t rows() const { return rows_; }
    void close() { c_.m_Close(); }

private:
    DB_CONTEXT* ctx_;
    std::string table_;
    DbCursor c_;
    int64_t rows_ = 0;
};

/* Fresh statistics let the planner cost the grid search on the rebuilt rows. */
int analyze_tables(DB_CONTEXT* ctx, const std::string& feature, const std::string& spix)
{
    run(ctx, "ANALYZE " + feature, 0, 3);
    run(ctx, "ANALYZE " + spix, 0, 3);
    return 0;
}

int empty_index_table(DB_CONTEXT* ctx, int32_t layer_id, const std::string& table)
{
    const int rc = DB_table_truncate(ctx, table.c_str());
    if (rc != 0)
        db_debug("S_delete_all_spix_recs(%d) Error (%d)\n", layer_id, ctx->error.ext_error);
    return rc == VX_TABLE_NOT_FOUND ? VX_LAYER_NOT_FOUND : rc;
}

/* A number as SQL text that reads back as the same double. */
std::string exact(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

/* The cell number on grid g (system units) of a feature column in coordinate units, as
 * to_system and db_grid_feature_range compute it. */
std::string cell_of(const char* column, double origin, double units, int32_t g)
{
    return std::string("trunc(trunc((") + column + " - " + exact(origin) + ") * " + exact(units) +
           " + 0.5) / " + std::to_string(g) + ")";
}

/* Rewrites the feature table in the order of each feature's first cell on the first grid
 * level (its envelope's lower corner), then fid, so that the features of a box lie on few
 * pages instead of spread over the whole table. CLUSTER over a transient index of that order
 * rewrites the rows and rebuilds the table's other indexes in one statement; each statement
 * commits, as the rebuild's DDL does. A point layer's search reads its points from the grid
 * index alone, so its feature table is left as it is. */
int write_features_in_cell_order(DB_CONTEXT* ctx, const LAYER& layer, const std::string& feature)
{
    if (VXS_lever_off("cell_order") != 0 || (layer.eflags & DB_SEARCH_NON_POINT_EFLAGS) == 0)
        return 0;
    int32_t grid[3];
    int rc = db_spix_grid_sizes(&layer, grid);
    if (rc != 0 || grid[0] <= 0)
        return rc;
    const COORDREF* ref = layer.coordref;
    const double fx = ref != nullptr ? ref->falsex : 0.0, fy = ref != nullptr ? ref->falsey : 0.0;
    const double units = ref != nullptr ? ref->xyunits : 1.0;
    const std::string name = std::string("f").append(std::to_string(layer.layer_id)) + "_cell_ix";
    const size_t dot = feature.rfind('.');
    const std::string index = dot == std::string::npos ? name : feature.substr(0, dot + 1) + name;
    run(ctx, "DROP INDEX IF EXISTS " + index, 0, 3); /* left by a rebuild cut short */
    rc = run(ctx,
             "CREATE INDEX " + name + " ON " + feature + " (" +
                 cell_of("eminx", fx, units, grid[0]) + ", " +
                 cell_of("eminy", fy, units, grid[0]) + ", fid)",
             1, 3);
    if (rc == 0)
        rc = run(ctx, "CLUSTER " + feature + " USING " + name, 1, 3);
    const int dropped = run(ctx, "DROP INDEX IF EXISTS " + index, 1, 3);
    return rc != 0 ? rc : dropped;
}

/* Reads the feature rows and writes their index rows; *done counts the features read. */
int write_index(DB_CONTEXT* ctx, const LAYER& layer, const std::string& feature,
                const std::string& spix, int32_t quiet, int32_t* done)
{
    int32_t grid[3];
    int rc = db_spix_grid_sizes(&layer, grid);
    if (rc != 0)
        return rc;
    DbCursor read;
    rc = read.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = read.m_Parse(ctx, nullptr,
                          ("SELECT fid, eminx, eminy, emaxx, emaxy from " + feature).c_str(),
                          DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = read.m_ExecuteArray(kRebuildFetch);
    if (rc == VX_STREAM_FINISHED)
        return 0;
    SpixWriter writer(ctx, spix);
    if (rc == 0)
        rc = writer.open();
    while (rc == 0) {
        if (*done % kBatch == 0 && *done % kProgressEvery == 0 && *done > 0 && quiet == 0)
            std::printf("Generated Spatial Index for %d feature(s)\n", *done);
        int32_t fid = 0, ind = 0;
        double v[4];
        read.m_GetInt(1, &ind, &fid);
        for (int32_t k = 0; k < 4; ++k)
            read.m_GetDouble(k + 2, &ind, &v[k]);
        int32_t e[4];
        rc = db_spix_envelope(layer.coordref, v[0], v[1], v[2], v[3], e);
        if (rc == 0 && e[2] >= e[0]) {
            DB_SPIX_CELLS cells;
            rc = db_spix_cells(e, grid, &cells);
            if (rc == 0)
                rc = writer.add(fid, e, cells);
        }
        if (rc != 0) {
            if (rc == VX_GRID_TOO_SMALL) {
                db_debug("Error (%d), Spatial Index grid size is too small\n", rc);
                db_debug("Inserting Spatial Index Records for layer %d\n", layer.layer_id);
            } else {
                db_debug("Error (%d), Inserting Spatial Index Records for layer %d\n", rc,
                         layer.layer_id);
            }
            break;
        }
        ++*done;
        if (*done % kCommitEvery == 0) {
            rc = writer.flush();
            if (rc == 0)
                rc = db_commit(ctx);
            if (rc != 0) {
                db_debug("Error (%d), Performing incremental commit\n", rc);
                break;
            }
        }
        rc = read.m_Fetch();
    }
    read.m_Close();
    if (rc == VX_STREAM_FINISHED) {
        rc = writer.flush();
        if (rc == 0 && writer.rows() >= kCommitRows)
            rc = db_commit(ctx);
    }
    writer.close();
    return rc;
}

}  // namespace

int db_spix_grid_sizes(const LAYER* layer, int32_t grid[3])
{
    const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
    const double units = layer->coordref != nullptr ? layer->coordref->xyunits : 1.0;
    for (int k = 0; k < 3; ++k) {
        grid[k] = 0;
        if (sizes[k] == 0.0 || (k > 0 && grid[k - 1] == 0))
            continue;
        const int32_t g = QmsValueToSystem(0.0, units, sizes[k], &grid[k]);
        if (g != 0)
            return VXS_map_shape_error_to_zyl(g);
    }
    return 0;
}

int db_spix_envelope(const COORDREF* coordref, double minx, double miny, double maxx,
                     double maxy, int32_t out[4])
{
    const double fx = coordref != nullptr ? coordref->falsex : 0.0;
    const double fy = coordref != nullptr ? coordref->falsey : 0.0;
    const double units = coordref != nullptr ? coordref->xyunits : 1.0;
    int rc = to_system(fx, units, minx, &out[0]);
    if (rc == 0)
        rc = to_system(fy, units, miny, &out[1]);
    if (rc == 0)
        rc = to_system(fx, units, maxx, &out[2]);
    if (rc == 0)
        rc = to_system(fy, units, maxy, &out[3]);
    return rc;
}

int db_spix_cells(const int32_t envelope[4], const int32_t grid[3], DB_SPIX_CELLS* out)
{
    DbGridRange r;
    const int rc = db_grid_feature_range(envelope, grid, &r);
    if (rc != 0)
        return rc;
    const int64_t offset = db_grid_level_offset(r.level);
    /* cells whose number with the offset leaves 32 bits cannot be stored in gx and gy */
    const int64_t lowest = std::min(r.x1, r.y1) + offset, highest = std::max(r.x2, r.y2) + offset;
    if (lowest < INT32_MIN || highest > INT32_MAX)
        return VX_GRID_TOO_SMALL;
    *out = DB_SPIX_CELLS{r.level, static_cast<int32_t>(r.x1 + offset),
                         static_cast<int32_t>(r.x2 + offset), static_cast<int32_t>(r.y1 + offset),
                         static_cast<int32_t>(r.y2 + offset)};
    return 0;
}

int32_t db_spix_level_of(int32_t gx)
{
    return gx < DB_SPIX_LEVEL2_OFFSET ? 1 : gx < DB_SPIX_LEVEL3_OFFSET ? 2 : 3;
}

namespace {

constexpr int32_t kSpixColumnsCount = 7;
const DB_PARAM_TYPE kIntParam = {VX_INTEGER_TYPE, 0};

DbCursor** stream_cursor(DB_STREAM* stream, int32_t slot)
{
    return &stream->cursors[slot];
}

}  // namespace

int db_prepare_insert_spix(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr || stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        DB_CONTEXT* ctx = stream->context;
        stream->spix_pending = 0;
        stream->spix_envelope = ENVELOPE{INT32_MAX, INT32_MAX, 0, 0};
        const std::string sql = "INSERT INTO " + spix_table(ctx, stream->current_layer->layer_id) +
                                " (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy)     VALUES ( ?, ?, "
                                "?, ?, ?, ?, ? )";
        DbCursor** c = stream_cursor(stream, DB_STREAM_SPIX_INSERT_CURSOR);
        db_close_cursor(c);
        int rc = db_open_cursor(ctx, stream, c);
        if (rc == 0)
            rc = (*c)->m_SetParamSetCount(kStreamRows);
        const std::vector<DB_PARAM_TYPE> types(kSpixColumnsCount, kIntParam);
        if (rc == 0)
            rc = (*c)->m_ParseWithParams(ctx, stream, sql.c_str(), kSpixColumnsCount,
                                         types.data(), 0);
        if (rc == 0)
            (*c)->m_CopyWhenBatched();
        return rc;
    });
}

int db_add_spix_rows(DB_STREAM* stream, const FEATURE_STRUCT* shape)
{
    if (stream == nullptr || shape == nullptr || stream->current_layer == nullptr ||
        stream->cursors[DB_STREAM_SPIX_INSERT_CURSOR] == nullptr)
        return VX_INVALID_POINTER;
    int32_t grid[3];
    int rc = db_spix_grid_sizes(stream->current_layer, grid);
    if (rc != 0)
        return rc;
    const ENVELOPE& env = shape->envelope;
    const int32_t e[4] = {env.minx, env.miny, env.maxx, env.maxy};
    DB_SPIX_CELLS cells;
    rc = db_spix_cells(e, grid, &cells);
    if (rc != 0)
        return rc;
    DbCursor* c = stream->cursors[DB_STREAM_SPIX_INSERT_CURSOR];
    for (int32_t x = cells.x1; x <= cells.x2; ++x) {
        for (int32_t y = cells.y1; y <= cells.y2; ++y) {
            rc = c->m_NextParamSet();
            const int32_t values[kSpixColumnsCount] = {shape->fid, x, y, e[0], e[1], e[2], e[3]};
            for (int32_t k = 0; rc == 0 && k < kSpixColumnsCount; ++k)
                rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, values[k]);
            if (rc != 0)
                return rc;
            /* every full batch went out with the set that followed it */
            if (++stream->spix_pending > kStreamRows) {
                stream->spix_pending = 1;
                stream->spix_written = 1;
            }
        }
    }
    ENVELOPE& acc = stream->spix_envelope;
    acc.minx = std::min(acc.minx, e[0]);
    acc.miny = std::min(acc.miny, e[1]);
    acc.maxx = std::max(acc.maxx, e[2]);
    acc.maxy = std::max(acc.maxy, e[3]);
    return 0;
}

int db_execute_insert_spix(DB_STREAM* stream)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    DbCursor* c = stream->cursors[DB_STREAM_SPIX_INSERT_CURSOR];
    if (c == nullptr || stream->spix_pending == 0)
        return 0;
    const int rc = c->m_ExecuteOne();
    if (rc != 0) {
        DB_trans_user_rollback(stream->context);
        db_debug("db_execute_insert_spix Execute Error (%d)\n", stream->error.ext_error);
        return rc;
    }
    stream->spix_pending = 0;
    stream->spix_written = 1;
    return 0;
}

int db_prepare_delete_spix(DB_STREAM* stream, int32_t count)
{
    if (stream == nullptr || stream->context == nullptr || stream->current_layer == nullptr)
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    return layer_guard([&]() -> int {
        DB_CONTEXT* ctx = stream->context;
        std::string sql = "DELETE FROM " + spix_table(ctx, stream->current_layer->layer_id) +
                          " WHERE sp_fid in ( ?";
        for (int32_t k = 1; k < count; ++k)
            sql += ", ?";
        sql += ")";
        DbCursor** c = stream_cursor(stream, DB_STREAM_SPIX_DELETE_CURSOR);
        db_close_cursor(c);
        int rc = db_open_cursor(ctx, stream, c);
        const std::vector<DB_PARAM_TYPE> types(static_cast<size_t>(count), kIntParam);
        if (rc == 0)
            rc = (*c)->m_ParseWithParams(ctx, stream, sql.c_str(), count, types.data(), 0);
        return rc;
    });
}

int db_execute_delete_spix(DB_STREAM* stream, int32_t count, const int32_t* fids)
{
    if (stream == nullptr || fids == nullptr)
        return VX_INVALID_POINTER;
    DbCursor* c = stream->cursors[DB_STREAM_SPIX_DELETE_CURSOR];
    if (c == nullptr)
        return VX_INVALID_POINTER;
    int rc = 0;
    for (int32_t k = 0; rc == 0 && k < count; ++k)
        rc = c->m_SetInt(k + 1, DBSTATUS_S_OK, fids[k]);
    if (rc == 0)
        rc = c->m_ExecuteOne();
    if (rc != 0)
        db_debug("db_execute_delete_spix Execute Error (%d)\n", stream->error.ext_error);
    return rc;
}

ZYL_BEGIN_DECLS

int DB_layer_generate_spix(DB_CONTEXT* ctx, const LAYER* layer, int32_t quiet)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string feature = feature_table(ctx, layer->layer_id);
        const std::string spix = spix_table(ctx, layer->layer_id);
        if (quiet == 0)
            std::printf("Removing Old Spatial Index Records . . .\n");
        int rc = empty_index_table(ctx, layer->layer_id, spix);
        if (rc != 0)
            return rc;
        rc = DB_layer_disable_spix_indices(ctx, layer->layer_id);
        if (rc == 0)
            rc = db_commit(ctx);
        if (rc != 0) {
            db_debug("Error (%d), committing spix delete and drop index\n", rc);
            return rc;
        }
        int32_t kind = 0;
        double v1 = 0, v2 = 0, v3 = 0;
        rc = VXS_layerinfo_get_spatial_index(layer, &kind, &v1, &v2, &v3, 0);
        if (rc != 0)
            return rc;
        if (kind == kNoIndex)
            return analyze_tables(ctx, feature, spix);
        rc = write_features_in_cell_order(ctx, *layer, feature);
        if (rc != 0)
            return rc;
        int32_t done = 0;
        rc = write_index(ctx, *layer, feature, spix, quiet, &done);
        if (rc == 0) {
            rc = db_commit(ctx);
            if (rc != 0)
                db_debug("Error (%d), Performing commit\n", rc);
        }
        if (rc != 0) {
            const VX_ERROR saved = ctx->error;
            db_rollback(ctx);
            empty_index_table(ctx, layer->layer_id, spix);
            db_commit(ctx);
            ctx->error = saved;
            return rc;
        }
        if (quiet == 0)
            std::printf("Generated Spatial Index for %d feature(s)\n", done);
        return analyze_tables(ctx, feature, spix);
    });
}

int DB_layer_sp_stats(DB_CONTEXT* ctx, const LAYER* layer, VX_SI_STATS* stats)
{
    if (ctx == nullptr || layer == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        std::memset(stats, 0, sizeof *stats);
        int32_t grid[3];
        int rc = db_spix_grid_sizes(layer, grid);
        if (rc != 0)
            return rc;
        const std::string spix = spix_table(ctx, layer->layer_id);
        DbCursor c;
        rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_Parse(
                ctx, nullptr,
                ("SELECT gx,gy,eminx,eminy,emaxx,emaxy FROM " + spix + " ORDER BY gx,gy").c_str(),
                DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ExecuteArray(kStatsBatch);
        bool have_cell = false;
        int32_t cell_gx = 0, cell_gy = 0, cell_rows = 0;
        auto close_cell = [&]() {
            VX_GRID_STATS& g = stats->grids[db_spix_level_of(cell_gx) - 1];
            if (cell_rows > g.maxFPG)
                g.maxFPG = cell_rows;
        };
        while (rc == 0) {
            int32_t v[6], ind = 0;
            for (int32_t k = 0; k < 6; ++k)
                c.m_GetInt(k + 1, &ind, &v[k]);
            if (!have_cell || v[0] != cell_gx || v[1] != cell_gy) {
                if (have_cell)
                    close_cell();
                have_cell = true;
                cell_gx = v[0];
                cell_gy = v[1];
                cell_rows = 0;
                stats->grids[db_spix_level_of(cell_gx) - 1].gridCells += 1;
            }
            ++cell_rows;
            const int32_t level = db_spix_level_of(v[0]);
            VX_GRID_STATS& g = stats->grids[level - 1];
            g.indexRecords += 1;
            const int32_t size = grid[level - 1];
            const int32_t e[4] = {v[2], v[3], v[4], v[5]};
            int64_t cells = 0;
            if (size > 0 &&
                db_grid_first_cell(v[0], v[1], e, size, db_grid_level_offset(level), &cells))
                db_grid_count_feature(cells, &g);
            rc = c.m_Fetch();
        }
        c.m_Close();
        if (rc != VX_STREAM_FINISHED)
            return rc;
        if (have_cell)
            close_cell();
        char business[DB_NAME_TEXT_SIZE];
        db_layer_business_table_name(layer, business);
        copy_cut(stats->table, sizeof stats->table, business);
        copy_cut(stats->column, sizeof stats->column, layer->spatial_column);
        stats->nGrids = 1 + (layer->gsize2 != 0.0 ? 1 : 0) + (layer->gsize3 != 0.0 ? 1 : 0);
        return 0;
    });
}

ZYL_END_DECLS
