/*
 * db/oracle/dbspix_io_rebuild.cpp
 *    The rebuild of a layer's grid index table from its feature table, and the statistics of
 *    the index by level.
 *
 * INTERFACE ROUTINES
 *    See dbspix_io.h.
 *
 * NOTES
 *    The rebuild is one transaction: the table emptied and its indexes dropped, the features
 *    read ORDER BY fid in batches of 250 through one cursor, their index rows written in binary
 *    COPYs of about 10,000 rows. Nothing restarts a read (a restart without an order skipped or repeated
 *    features), and nothing is committed before the end, so a failure leaves no half-built
 *    index: the transaction is rolled back, and the table emptied again without its indexes.
 *    Under held commits or a user transaction the caller's transaction is the rebuild's.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbcopy.h"
#include "db/common/dbpq.h"
#include "db/common/dbpqvalue.h"
#include "db/common/dbspix_cells.h"
#include "db/interface/dbinit.h"
#include "db/interface/dbtrans_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kRebuildBatch = 250;
/* Index rows of one COPY: the rows of many fetched batches travel together, as the first
 * library's rebuild sends them, since a COPY per batch of 250 features costs a statement and a
 * round trip each. */
constexpr int64_t kCopyRows = 10000;
constexpr int32_t kProgressEvery = 500;
constexpr int32_t kStatsBatch = 250;
constexpr int32_t kNoIndex = -1;
constexpr int32_t kSpixColumns = 7;

/* One fetched batch of feature rows. */
struct FeatureBatch {
    int32_t fid[kRebuildBatch];
    double env[4][kRebuildBatch];
};

/* TRUNCATE of the index table, its indexes dropped: 0, -20 (no table), -51. The error
 * recorded before it is kept on success. */
int empty_index_table(DB_CONTEXT* ctx, int32_t layer_id, const std::string& spix)
{
    const VX_ERROR kept = ctx->error;
    int rc = db_execute_immediate(ctx, ("TRUNCATE TABLE " + spix).c_str(), 0, DB_EXEC_DEFAULT);
    if (rc != 0) {
        const int32_t native = ctx->error.ext_error;
        db_debug("S_delete_all_spix_recs(%d) Error (%d)\n", layer_id, native);
        return native == DB_ORA_TABLE_NOT_FOUND ? VX_LAYER_NOT_FOUND : VX_DBMS_ERROR;
    }
    rc = DB_layer_disable_spix_indices(ctx, layer_id);
    if (rc == 0)
        ctx->error = kept;
    return rc;
}

/* The index rows of one fetched batch appended to *input; *rows counts them. 0; -60; a mapped
 * units error. */
int batch_rows(const LAYER& layer, const int32_t grid[3], const FeatureBatch& b, int32_t count,
               std::string* input, int64_t* rows)
{
    for (int32_t i = 0; i < count; ++i) {
        int32_t e[4];
        int rc =
            db_spix_envelope(layer.coordref, b.env[0][i], b.env[1][i], b.env[2][i], b.env[3][i], e);
        if (rc != 0)
            return rc;
        if (e[0] > e[2])
            continue; /* an empty envelope has no cells */
        int32_t level = 0;
        DB_SPIX_RANGE r{};
        rc = db_spix_feature_cells(grid, e, &level, &r);
        if (rc != 0)
            return rc;
        for (int32_t x = r.x1; x <= r.x2; ++x)
            for (int32_t y = r.y1; y <= r.y2; ++y) {
                const int32_t v[kSpixColumns] = {b.fid[i], x, y, e[0], e[1], e[2], e[3]};
                db_copy_begin_row(input, kSpixColumns);
                for (int32_t k = 0; k < kSpixColumns; ++k) {
                    const size_t at = db_copy_begin_field(input);
                    pq_append_int(kOidInt4, v[k], input);
                    db_copy_end_field(input, at);
                }
                ++*rows;
            }
    }
    return 0;
}

/* One COPY of a batch's rows into the index table. 0 or -51 (recorded). */
int copy_rows(DB_CONTEXT* ctx, const std::string& copy, std::string* input)
{
    db_copy_end(input);
    DB_ORACLE_ERROR rec{};
    DbPqSession* session = db_ctx_session(ctx);
    int failed = -1;
    if (session != nullptr && pq_copy_in_all(session, {copy}, {input}, &failed, &rec) == 0)
        return 0;
    if (session == nullptr)
        rec.native = DB_ORA_CONNECTION_LOST;
    db_debug("S_execute_insert Execute Error (%d)\n", rec.native);
    db_ctx_set_dbms_error(ctx, rec);
    return VX_DBMS_ERROR;
}

int define_batch(DB_SDA* q, FeatureBatch* b)
{
    int rc = db_sda_define_array_by_pos(q, 1, b->fid, sizeof b->fid[0], DB_ORA_INTEGER, nullptr,
                                        nullptr, sizeof b->fid[0], nullptr);
    for (int32_t k = 0; rc == 0 && k < 4; ++k)
        rc = db_sda_define_array_by_pos(q, k + 2, b->env[k], sizeof(double), DB_ORA_FLOAT, nullptr,
                                        nullptr, sizeof(double), nullptr);
    return rc;
}

/* Reads the features in fid order and writes their index rows; *done counts the features. */
int write_index(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& names, int32_t quiet,
                int32_t* done)
{
    int32_t grid[3];
    int rc = db_spix_grid_sizes(&layer, grid);
    if (rc != 0)
        return rc;
    ScopedSda q(ctx, 0, 5);
    const std::string select =
        "SELECT fid, eminx, eminy, emaxx, emaxy FROM " + names.feature + " ORDER BY fid";
    auto batch = std::make_unique<FeatureBatch>();
    rc = db_sda_prepare_stmt(q.get(), select.c_str());
    if (rc == 0 && define_batch(q.get(), batch.get()) != 0) {
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        rc = VX_DBMS_ERROR;
    }
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), kRebuildBatch, DB_EXEC_PLAIN);
    const std::string copy =
        db_copy_statement(names.spix, "sp_fid, gx, gy, eminx, eminy, emaxx, emaxy");
    int32_t counted = 0;
    std::string input;
    int64_t rows = 0; /* index rows in input, not yet sent */
    while (rc == 0 || rc == DB_ORA_NO_DATA) {
        const bool last = rc == DB_ORA_NO_DATA;
        const int32_t total = db_sda_get_row_count(q.get());
        const int32_t count = total - counted;
        counted = total;
        if (rows == 0) {
            input.clear();
            db_copy_begin(&input);
        }
        int brc = batch_rows(layer, grid, *batch, count, &input, &rows);
        const bool flush = last || count == 0 || rows >= kCopyRows;
        if (brc == 0 && flush && rows > 0) {
            brc = copy_rows(ctx, copy, &input);
            rows = 0;
        }
        if (brc != 0) {
            if (brc == VX_GRID_TOO_SMALL) {
                db_debug("Error (%d), Spatial Index grid size is too small\n", brc);
                db_debug("Inserting Spatial Index Records for layer %d\n", layer.layer_id);
            } else {
                db_debug("Error (%d), Inserting Spatial Index Records for layer %d\n", brc,
                         layer.layer_id);
            }
            return brc;
        }
        *done = total;
        if (quiet == 0 && count > 0 && total % kProgressEvery == 0)
            std::printf("Generated Spatial Index for %d feature(s)\n", total);
        if (last || count == 0)
            return 0;
        rc = db_sda_fetch(q.get(), kRebuildBatch);
    }
    if (rc < 0)
        return rc; /* a failed prepare or execution, recorded */
    db_debug("DB_layer_generate_spix Fetch Error (%d)\n", rc);
    db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
    return VX_DBMS_ERROR;
}

/* ANALYZE of the feature and index tables in one statement: the planner costs the grid search
 * on the rows just written. */
int analyze_tables(DB_CONTEXT* ctx, const DbLayerNames& names)
{
    const std::string sql = "ANALYZE " + names.feature + ", " + names.spix;
    return db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT);
}

int rebuild(DB_CONTEXT* ctx, const LAYER& layer, const DbLayerNames& names, int32_t quiet,
            int32_t* done)
{
    int rc = empty_index_table(ctx, layer.layer_id, names.spix);
    if (rc != 0)
        return rc;
    int32_t kind = 0;
    double v1 = 0, v2 = 0, v3 = 0;
    rc = VXS_layerinfo_get_spatial_index(&layer, &kind, &v1, &v2, &v3, 0);
    if (rc != 0 || kind == kNoIndex)
        return rc;
    rc = write_index(ctx, layer, names, quiet, done);
    return rc != 0 ? rc : analyze_tables(ctx, names);
}

} // namespace

ZYL_BEGIN_DECLS

int DB_layer_generate_spix(DB_CONTEXT* ctx, const LAYER* layer, int32_t quiet)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& names) -> int {
        db_ctx_clear_error(ctx);
        if (quiet == 0)
            std::printf("Removing Old Spatial Index Records . . .\n");
        const bool held = db_commits_held(ctx);
        const bool user = db_trans_user_active(ctx) != 0;
        int32_t done = 0;
        int rc = 0;
        {
            HoldCommits hold(ctx);
            rc = rebuild(ctx, *layer, names, quiet, &done);
        }
        if (rc == 0) {
            if (!held && !user && db_oci_commit(ctx) != 0) {
                db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
                db_debug("Error (%d), Performing commit\n", VX_DBMS_ERROR);
                rc = VX_DBMS_ERROR;
            }
        }
        if (rc != 0) {
            /* the caller that holds the commits rolls its whole operation back */
            if (held)
                return rc;
            DbKeptError keep(ctx);
            if (user)
                DB_trans_user_rollback(ctx);
            else
                db_rollback(ctx);
            if (empty_index_table(ctx, layer->layer_id, names.spix) == 0)
                db_oci_commit(ctx);
            else
                db_rollback(ctx);
            return rc;
        }
        if (quiet == 0)
            std::printf("Generated Spatial Index for %d feature(s)\n", done);
        return 0;
    });
}

int DB_layer_sp_stats(DB_CONTEXT* ctx, const LAYER* layer, VX_SI_STATS* stats)
{
    if (ctx == nullptr || layer == nullptr || stats == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& names) -> int {
        std::memset(stats, 0, sizeof *stats);
        int32_t grid[3];
        int rc = db_spix_grid_sizes(layer, grid);
        if (rc != 0)
            return rc;
        ScopedSda q(ctx, 0, 6);
        std::vector<int32_t> cols(6 * kStatsBatch);
        rc = db_sda_prepare_stmt(
            q.get(), ("SELECT gx,gy,eminx,eminy,emaxx,emaxy FROM " + names.spix + " ORDER BY gx,gy")
                         .c_str());
        for (int32_t k = 0; rc == 0 && k < 6; ++k)
            if (db_sda_define_array_by_pos(q.get(), k + 1, &cols[k * kStatsBatch], 4,
                                           DB_ORA_INTEGER, nullptr, nullptr, 4, nullptr) != 0) {
                db_debug("DB_layer_sp_stats Error (%d)\n", q->last_code);
                db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
                return VX_DBMS_ERROR;
            }
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), kStatsBatch, DB_EXEC_PLAIN);
        bool have_cell = false;
        int32_t cell_gx = 0, cell_gy = 0, cell_rows = 0, counted = 0;
        const auto close_cell = [&]() {
            VX_GRID_STATS& g = stats->grids[db_spix_level_of(cell_gx) - 1];
            if (cell_rows > g.maxFPG)
                g.maxFPG = cell_rows;
        };
        while (rc == 0 || rc == DB_ORA_NO_DATA) {
            const bool last = rc == DB_ORA_NO_DATA;
            const int32_t total = db_sda_get_row_count(q.get());
            for (int32_t i = 0; i < total - counted; ++i) {
                int32_t v[6];
                for (int32_t k = 0; k < 6; ++k)
                    v[k] = cols[static_cast<size_t>(k * kStatsBatch + i)];
                const int32_t level = db_spix_level_of(v[0]);
                VX_GRID_STATS& g = stats->grids[level - 1];
                if (!have_cell || v[0] != cell_gx || v[1] != cell_gy) {
                    if (have_cell)
                        close_cell();
                    have_cell = true;
                    cell_gx = v[0];
                    cell_gy = v[1];
                    cell_rows = 0;
                    g.gridCells += 1;
                }
                ++cell_rows;
                g.indexRecords += 1;
                const int32_t e[4] = {v[2], v[3], v[4], v[5]};
                int64_t cells = 0;
                if (grid[level - 1] > 0 && db_grid_first_cell(v[0], v[1], e, grid[level - 1],
                                                              db_grid_level_offset(level), &cells))
                    db_grid_count_feature(cells, &g);
            }
            const bool more = total - counted == kStatsBatch;
            counted = total;
            if (last || !more) {
                rc = 0;
                break;
            }
            rc = db_sda_fetch(q.get(), kStatsBatch);
        }
        if (rc < 0)
            return rc; /* a failed prepare or execution, recorded */
        if (rc != 0) {
            db_debug("DB_layer_sp_stats(%d) Fetch Error (%d)\n", layer->layer_id, rc);
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
            return VX_DBMS_ERROR;
        }
        if (have_cell)
            close_cell();
        std::snprintf(stats->table, sizeof stats->table, "%s", names.business.c_str());
        std::snprintf(stats->column, sizeof stats->column, "%s", layer->spatial_column);
        stats->nGrids = 1 + (layer->gsize2 != 0.0 ? 1 : 0) + (layer->gsize3 != 0.0 ? 1 : 0);
        return 0;
    });
}

ZYL_END_DECLS
