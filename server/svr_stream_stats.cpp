/*
 * server/svr_stream_stats.cpp
 *    Figures over the rows a stream's query selects (commands 189, 190, 191): the one choice
 *    of path shared by the three workers, the direct database calls and the logged path
 *    through a temporary logfile.
 *
 * INTERFACE ROUTINES
 *    S_stream_calculate_layer_extent, S_stream_calculate_layer_statistics,
 *    S_stream_calculate_table_statistics (see svr_stream_stats.h)
 *
 * NOTES
 *    The path depends on the stream's spatial filters alone. The database layer's direct
 *    calls know nothing of spatial filters, so a filtered stream, with or without masks, is
 *    computed over the ids its own fetch selects (the fetch makes the filters' exact tests).
 */
#include "server/svr_stream_stats.h"

#include <cerrno>
#include <cstdio>
#include <functional>

#include "db/interface/dbenvelope.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dblog_io.h"
#include "db/interface/dbattr_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtrans_io.h"
#include "server/svr_buf.h"
#include "server/svr_fetch.h"
#include "server/svr_funcs_layer_int.h"
#include "server/svr_funcs_table.h"
#include "server/svr_sql.h"
#include "vx_codes.h"

namespace {

/* Computes the figures over layer (null when the worker needs none) and logfile (null: the
 * query's rows themselves), the rows read through construct: the query's, or null when the
 * logfile holds just the rows the query selected from its layer's table alone (its where
 * clause was applied when they were logged, and a join with another table could repeat them);
 * 0, -1003 or the database's code. */
using Figures = std::function<int32_t(const LAYER* layer, const LOGFILE* logfile,
                                      const VX_SQL_CONSTRUCT* construct)>;

int32_t stream_db_error(SVR_STREAM* s, int32_t rc)
{
    s->error = DB_instance_get_xerr(s->conn->ctx);
    return rc;
}

int32_t stream_code(SVR_STREAM* s, int32_t rc, int32_t native)
{
    s->error = VX_ERROR{};
    s->error.zyl_error = rc;
    s->error.ext_error = native;
    return rc;
}

bool failed(int32_t rc)
{
    return rc != 0 && rc != VX_TOO_MANY_DISTINCTS;
}

// The one layer among the construct's tables (-20 none, -133 more than one). *out is the
// layer cache's record, valid while the connection's cache keeps it.
int32_t layer_of_query(SVR_STREAM* s, const VX_SQL_CONSTRUCT* construct, LAYER** out)
{
    *out = nullptr;
    for (int32_t i = 0; i < construct->num_tables; ++i) {
        LAYER* layer = nullptr;
        const int32_t rc = DB_layer_get_info_by_table_name(s->conn->ctx, s->db_stream,
                                                           construct->tables[i], nullptr,
                                                           nullptr, &layer);
        if (rc == VX_LAYER_NOT_FOUND)
            continue;
        if (rc != 0)
            return stream_db_error(s, rc);
        if (*out != nullptr)
            return stream_code(s, VX_MULTIPLE_SPATIAL_COLUMNS, 0);
        *out = layer;
    }
    return *out != nullptr ? 0 : stream_code(s, VX_LAYER_NOT_FOUND, 0);
}

// The figures over the ids the stream's query puts into a temporary logfile, which is
// deleted again whatever happens.
int32_t over_logged_ids(SVR_STREAM* s, const VX_QUERYINFO* query, LOGFILE* named,
                        const LAYER* layer, const Figures& figures)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    char table[sizeof layer->table_name + sizeof layer->owner + 1];
    std::snprintf(table, sizeof table, "%s.%s", layer->owner, layer->table_name);
    char name[sizeof(LOGFILE{}.logfile_name)] = "";
    LAYER* run_layer = const_cast<LAYER*>(layer);
    int32_t rc = S_stream_log_query_ids(s, table, query->construct, named, run_layer, name);
    if (rc != 0)
        return rc;
    LOGFILE temporary{};
    rc = DB_log_get_by_name(ctx, name, &temporary);
    // the layer was found among the tables: one table is the layer's
    const bool layer_alone = query->construct->num_tables == 1;
    if (rc == 0)
        rc = figures(layer, &temporary, layer_alone ? nullptr : query->construct);
    if (failed(rc))
        stream_db_error(s, rc);
    DB_log_delete(ctx, name);
    return rc;
}

// The steps the three workers share: the transaction, the layer (needed on both paths, or
// on the logged path only), the named logfile, the path, the commit.
int32_t over_query(SVR_STREAM* s, const VX_QUERYINFO* query, bool layer_always,
                   const Figures& figures)
{
    SVR_CONNECTION* conn = s->conn;
    int32_t rc = DB_trans_def_start(conn->ctx);
    if (rc != 0)
        return stream_db_error(s, rc);
    LAYER* layer = nullptr;
    if (layer_always && (rc = layer_of_query(s, query->construct, &layer)) != 0)
        return rc;
    LOGFILE named{};
    const bool has_logfile = query->logfile != nullptr && query->logfile[0] != '\0';
    if (has_logfile && (rc = DB_log_get_by_name(conn->ctx, query->logfile, &named)) != 0)
        return stream_code(s, rc, errno);
    LOGFILE* logfile = has_logfile ? &named : nullptr;
    // the rows the stream's state shows
    if ((rc = S_stream_set_version_filter(s, query->construct, query->columns,
                                          query->num_columns, 0)) != 0)
        return stream_db_error(s, rc);
    if (s->num_filters > 0) {
        // Only the fetch makes the filters' exact tests: the selected ids go through a logfile.
        if (layer == nullptr && (rc = layer_of_query(s, query->construct, &layer)) != 0)
            return rc;
        rc = over_logged_ids(s, query, logfile, layer, figures);
    } else if (failed(rc = figures(layer, logfile, query->construct))) {
        stream_db_error(s, rc);
    }
    if (failed(rc)) {
        /* the temporary logfile's delete is in the transaction: it ends here, else the logfile
         * stays for every other connection until this one's next command */
        DB_trans_def_commit(conn->ctx);
        return rc;
    }
    const int32_t commit = DB_trans_def_commit(conn->ctx);
    return commit != 0 ? svr_copy_db_error(conn, commit) : rc;
}

} // namespace

int32_t S_stream_calculate_layer_extent(SVR_STREAM* s, const VX_QUERYINFO* query,
                                        VX_ENVELOPE* envelope, double* minz, double* maxz)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    return over_query(s, query, true,
                      [&](const LAYER* layer, const LOGFILE* logfile,
                          const VX_SQL_CONSTRUCT* construct) {
                          if (logfile != nullptr)
                              return DB_envelope_get_by_logfile(ctx, layer, logfile, construct,
                                                                &s->version_filter, envelope,
                                                                minz, maxz);
                          return DB_layer_calculate_envelope(ctx, layer, construct,
                                                             &s->version_filter, 0, envelope,
                                                             minz, maxz);
                      });
}

int32_t S_stream_calculate_layer_statistics(SVR_STREAM* s, const VX_QUERYINFO* query,
                                            VX_LAYER_STATS* stats)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    return over_query(s, query, true,
                      [&](const LAYER* layer, const LOGFILE* logfile,
                          const VX_SQL_CONSTRUCT* construct) {
                          return DB_layer_get_stats_by_logfile(ctx, layer->layer_id, construct,
                                                               &s->version_filter, logfile,
                                                               stats);
                      });
}

int32_t S_stream_calculate_table_statistics(SVR_STREAM* s, const char* column, int32_t flags,
                                            const VX_QUERYINFO* query, int32_t max_distinct,
                                            int32_t* width, VX_STATS* stats)
{
    DB_CONTEXT* ctx = s->conn->ctx;
    const int32_t max = svr_distinct_cap(s->conn, max_distinct);
    // the column is read from the query's own tables, whatever the logfile holds
    return over_query(s, query, false, [&](const LAYER*, const LOGFILE* logfile,
                                           const VX_SQL_CONSTRUCT*) {
        return DB_table_calculate_stats_by_logfile(ctx, column, flags, query->construct,
                                                   &s->version_filter, logfile, max, width,
                                                   stats);
    });
}
