/*
 * db/oracle/dbsdo.cpp
 *    What the normalized-layer modules read of a layer's _SDOLAYER and _SDODIM tables, the
 *    dimension bounds widened to what a stream wrote, the tile index rebuilt from the _SDOGEOM
 *    rows, extents and envelopes of the ordinate columns, and the delete by entity (see
 *    dbsdo.h).
 *
 * NOTES
 *    The tile rebuild is our own code (the second DBMS's administration package does not exist
 *    here): the _SDOGEOM rows are read in batches of whole features, ordered by feature,
 *    element and row, each feature's elements tiled by the layer's tiler, and the tiles of a
 *    batch written by one binary COPY, all in one transaction with the emptying of the index:
 *    a failure leaves the index as it was.
 *
 *    A row after the first of an element repeats the previous row's last point as its first
 *    (the writer's rule), so the reader drops that first point.
 */
#include "db/oracle/dbsdo.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbcopy.h"
#include "db/common/dbenvelope.h"
#include "db/common/dbident.h"
#include "db/common/dbpq.h"
#include "db/interface/dbget_layer.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbenvp_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Counted in distinct features, not rows: populate_batch limits the distinct gids. With 1200
// features the loop in populate reads 500, 500 and 200, then a fourth, empty batch that tells it
// to stop.
constexpr int32_t kPopulateBatch = 500; /* features a batch */
// Starting value of an extent scan, positive for the minima and negative for the maxima, so the
// first pair read replaces all four. A scan that finds nothing leaves minx above maxx, which
// envelope_of tests for.
constexpr double kExtentMin = 2147483647.0;

/* A text query on the connection's session; a failure recorded in the connection. */
int query_text(DB_CONTEXT* ctx, const std::string& sql, PgResult* result)
{
    DbPqSession* s = db_ctx_session(ctx);
    // With no session there is no DBMS error to record, so the connection's error stays as it was
    // and only the return code tells of the failure.
    if (s == nullptr)
        return VX_DBMS_ERROR;
    DB_DBMS_ERROR rec{};
    PqOptions opt;
    opt.may_write = false;
    const int rc = pq_exec_text(s, sql.c_str(), opt, result, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    return rc;
}

// libpq gives an empty string for a NULL field, which real_at and int_at would turn into 0. Test a
// column that can be NULL with is_null before reading it as a number.
bool is_null(const PGresult* r, int row, int col) { return PQgetisnull(r, row, col) != 0; }
double real_at(const PGresult* r, int row, int col) { return std::strtod(PQgetvalue(r, row, col), nullptr); }
int32_t int_at(const PGresult* r, int row, int col)
{
    return static_cast<int32_t>(std::strtol(PQgetvalue(r, row, col), nullptr, 10));
}

/* The dimension rows of a table: exactly two, fetch order kept. -212 otherwise. */
struct DimRows {
    // The arrays share one index, the fetch order, which need not be the dimension order. Use
    // row_of to find the row of dimension 1 or 2 rather than assuming index 0 is x.
    int32_t dimnum[2] = {};
    double lb[2] = {}, ub[2] = {}, tolerance[2] = {};
    std::string name[2];
};

// LIMIT 3 is enough to tell a table of exactly two rows from a larger one without reading it all:
// any table with three or more rows gives a count of 3, which parse_dims refuses.
std::string dims_sql(const std::string& sdodim, bool with_names)
{
    return "SELECT sdo_dimnum, sdo_lb, sdo_ub, sdo_tolerance" +
           std::string(with_names ? ", sdo_dimname" : "") + " FROM " + sdodim + " LIMIT 3";
}

/* The rows of dims_sql's result r. 0 or -212. */
int parse_dims(const PGresult* r, bool with_names, DimRows* out, const char* who)
{
    const int rows = PQntuples(r);
    if (rows != 2) {
        db_debug("%s: WRONG NO OF ROWS FOUND in NORM. DIM TAB. (%d).\n", who, rows);
        return VX_NORM_DIM_VALUE_NOT_FOUND;
    }
    for (int i = 0; i < 2; ++i) {
        // Only the four numeric columns must be filled. A NULL name is accepted and comes out as
        // an empty string.
        for (int c = 0; c < 4; ++c)
            if (is_null(r, i, c))
                return VX_NORM_DIM_VALUE_NOT_FOUND;
        out->dimnum[i] = int_at(r, i, 0);
        out->lb[i] = real_at(r, i, 1);
        out->ub[i] = real_at(r, i, 2);
        out->tolerance[i] = real_at(r, i, 3);
        if (with_names)
            out->name[i] = PQgetvalue(r, i, 4);
    }
    return 0;
}

// Only a missing table keeps its own code, so callers can tell it apart. Other query failures
// become VX_DBMS_ERROR, and a wrong row count or a NULL comes back as VX_NORM_DIM_VALUE_NOT_FOUND
// from parse_dims.
int read_dims(DB_CONTEXT* ctx, const std::string& sdodim, bool with_names, DimRows* out,
              const char* who)
{
    PgResult r;
    const int rc = query_text(ctx, dims_sql(sdodim, with_names), &r);
    if (rc != 0)
        return rc == VX_TABLE_NOT_FOUND ? rc : VX_DBMS_ERROR;
    return parse_dims(r.get(), with_names, out, who);
}

/* The row of dimension `dimnum` among the two, -1 when it is not there exactly once. */
int row_of(const DimRows& d, int32_t dimnum)
{
    // Both tests are needed to catch duplicates: with dimension numbers 1 and 1, a search for 1
    // fails in either branch and gives -1, as does a search for 2.
    if (d.dimnum[0] == dimnum && d.dimnum[1] != dimnum)
        return 0;
    if (d.dimnum[1] == dimnum && d.dimnum[0] != dimnum)
        return 1;
    return -1;
}

// The verify column is left out of the select when it is not wanted, because an adopted table does
// not have it and naming it would fail the whole statement. parse_layer_row must be given the same
// with_verify, since it reads the column by position.
std::string layer_sql(const std::string& sdolayer, bool with_verify)
{
    return "SELECT sdo_ordcnt, sdo_level" + std::string(with_verify ? ", verify_geometry" : "") +
           " FROM " + sdolayer + " LIMIT 1";
}

/* The row of layer_sql's result r. 0 or -51. */
int parse_layer_row(const PGresult* r, bool with_verify, int32_t* ordcnt, int32_t* level,
                    int32_t* verify)
{
    // LIMIT 1 in layer_sql means a row count other than one can only be an empty table.
    if (PQntuples(r) != 1 || is_null(r, 0, 0) || is_null(r, 0, 1))
        return VX_DBMS_ERROR;
    *ordcnt = int_at(r, 0, 0);
    *level = int_at(r, 0, 1);
    *verify = 0;
    // Only the first four characters count and case is ignored, so "true" and a blank-padded "TRUE
    // " both give 1. A NULL or any other text gives 0.
    if (with_verify && !is_null(r, 0, 2))
        *verify = strncasecmp(PQgetvalue(r, 0, 2), "TRUE", 4) == 0 ? 1 : 0;
    return 0;
}

// Unlike read_dims, this folds a missing table into VX_DBMS_ERROR too; the detail stays in the
// connection's error record.
int layer_row(DB_CONTEXT* ctx, const std::string& sdolayer, bool with_verify, int32_t* ordcnt,
              int32_t* level, int32_t* verify)
{
    PgResult r;
    if (query_text(ctx, layer_sql(sdolayer, with_verify), &r) != 0) {
        db_debug("db_sdo_GetLayerInfo() OCI Execute Error (%d).\n", ctx->error.ext_error);
        return VX_DBMS_ERROR;
    }
    return parse_layer_row(r.get(), with_verify, ordcnt, level, verify);
}

constexpr uint32_t kExternalBit = VX_EFLAG_STORAGE_EXTERNAL;

/* The tiling from the results of layer_sql and dims_sql: the bounds by dimension number, the
 * level of the row; with `verify`, the row's VERIFY_GEOMETRY. */
int tiling_of_rows(const PGresult* layer_rows, const PGresult* dim_rows, DB_SDO_TILING* out,
                   int32_t* ordcnt, int32_t* verify)
{
    int32_t level = 0, verified = 0, count = 0;
    // The null test on `verify` must match the choice made when the statement was built, because
    // it decides whether a third column is expected in the layer row.
    int rc = parse_layer_row(layer_rows, verify != nullptr, &count, &level, &verified);
    DimRows d;
    if (rc == 0)
        rc = parse_dims(dim_rows, false, &d, "S_sdo_CheckDimTabInfo ()");
    if (rc != 0)
        return rc;
    // The bounds go by dimension number, not by row order. If the rows come as (2, 0 to 50) and
    // (1, 10 to 90), x is row 1 and y is row 0, and the tiling gets 10, 90, 0, 50.
    const int x = row_of(d, 1), y = row_of(d, 2);
    if (x < 0 || y < 0)
        return VX_NORM_DIM_VALUE_NOT_FOUND;
    *out = DB_SDO_TILING{d.lb[x], d.ub[x], d.lb[y], d.ub[y], level};
    if (ordcnt != nullptr)
        *ordcnt = count;
    if (verify != nullptr)
        *verify = verified;
    // The outputs are already filled when the check runs, so a caller must look at the return code
    // before using them.
    return db_sdo_tiling_check(*out);
}

/* The tiling of four named tables (tiling_of_rows), with `verify` the row's VERIFY_GEOMETRY
 * read in the same statement. */
int tiling_of(DB_CONTEXT* ctx, const DbSdoTables& t, DB_SDO_TILING* out, int32_t* ordcnt,
              int32_t* verify = nullptr)
{
    // Both queries are run before either result is parsed, which lets tiling_of_rows serve callers
    // that fetched the same two results by other means, through db_sdo_tiling_of_rows.
    PgResult layer_rows, dim_rows;
    if (query_text(ctx, layer_sql(t.layer, verify != nullptr), &layer_rows) != 0) {
        db_debug("db_sdo_GetLayerInfo() OCI Execute Error (%d).\n", ctx->error.ext_error);
        return VX_DBMS_ERROR;
    }
    if (const int rc = query_text(ctx, dims_sql(t.dim, false), &dim_rows); rc != 0)
        return rc == VX_TABLE_NOT_FOUND ? rc : VX_DBMS_ERROR;
    return tiling_of_rows(layer_rows.get(), dim_rows.get(), out, ordcnt, verify);
}

/* ---- the tile rebuild ---- */

/* One feature's elements as read: its kind and its paths. */
struct FeatureRows {
    // The gid and the element number remembered here let add_row and populate_batch notice where a
    // new element or a new feature begins. The -1 in eseq differs from any element number counted
    // from 0, so the first row opens a path.
    int32_t gid = 0;
    DB_SDO_PATHS paths;
    int32_t eseq = -1;
};

// Type 0 and unknown types give QM_ENTITY_NIL. tile_feature skips that kind, so such a feature
// gets no rows in the index.
int32_t kind_of_etype(int32_t etype)
{
    switch (etype) {
    case 1:
        return QM_ENTITY_POINT;
    case 2:
        return QM_ENTITY_LINE;
    case 3:
        return QM_ENTITY_AREA;
    default:
        return QM_ENTITY_NIL;
    }
}

void append_int4(std::string* out, int32_t v)
{
    // Binary COPY wants integers with the most significant byte first, whatever the machine's own
    // order. The value 258 is written as the bytes 0, 0, 1, 2. Going through the unsigned type
    // keeps the shifts well defined for negative ids.
    const uint32_t u = static_cast<uint32_t>(v);
    const char b[4] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16),
                       static_cast<char>(u >> 8), static_cast<char>(u)};
    out->append(b, 4);
}

/* The tiles of one feature as COPY rows (gid, code). */
int tile_feature(const DB_SDO_TILING& t, const FeatureRows& f, std::string* copy, int64_t* rows)
{
    if (f.paths.kind == QM_ENTITY_NIL || f.paths.points.empty())
        return 0;
    std::vector<unsigned char> codes;
    int32_t count = 0;
    const int rc = db_sdo_tile_paths(t, f.paths, &codes, &count);
    if (rc != 0)
        return rc;
    // The codes of a feature lie end to end in one buffer, each of the same size for the tiling's
    // level, so code i starts at byte i * size. The level must be the one the codes were made
    // with.
    const size_t size = db_sdo_tile_code_size(t.level);
    for (int32_t i = 0; i < count; ++i) {
        db_copy_begin_row(copy, 2);
        // A binary COPY field is preceded by its length, which is known only once the bytes are
        // appended. Each begin must therefore be paired with an end that gets the same position
        // back, before the next field starts.
        size_t at = db_copy_begin_field(copy);
        append_int4(copy, f.gid);
        db_copy_end_field(copy, at);
        at = db_copy_begin_field(copy);
        copy->append(reinterpret_cast<const char*>(codes.data()) + static_cast<size_t>(i) * size,
                     size);
        db_copy_end_field(copy, at);
    }
    *rows += count;
    return 0;
}

/* Adds one _SDOGEOM row (gid, eseq, etype, seq, then x/y pairs) to the feature. */
void add_row(const PGresult* r, int row, int32_t pairs, FeatureRows* f)
{
    const int32_t eseq = int_at(r, row, 1);
    const int32_t seq = int_at(r, row, 3);
    // The first row with a known type fixes the kind of the whole feature, and later rows do not
    // change it.
    if (f->paths.kind == QM_ENTITY_NIL)
        f->paths.kind = kind_of_etype(int_at(r, row, 2));
    if (eseq != f->eseq) {
        // A path start is an index into the shared point list, so it has to be stored before the
        // first point of the element is appended.
        f->paths.starts.push_back(f->paths.points.size());
        f->eseq = eseq;
    }
    for (int32_t k = 0; k < pairs; ++k) {
        const int cx = 4 + 2 * k, cy = cx + 1;
        // A row holds up to `pairs` points filled from the left, so the first NULL ordinate ends
        // it.
        if (is_null(r, row, cx) || is_null(r, row, cy))
            break;
        // Example with four pairs a row: row 0 holds P1 to P4 and row 1 holds P4, P5, P6 and a
        // NULL. Dropping the first pair of row 1 gives P1 to P6. Without this, P4 would appear
        // twice in the path.
        if (k == 0 && seq > 0)
            continue; /* the previous row's last point, repeated */
        f->paths.points.push_back({real_at(r, row, cx), real_at(r, row, cy)});
    }
}

/* One batch of whole features after `after` (by gid) as COPY rows; *last the batch's last gid,
 * *done when no feature was left. */
int populate_batch(DB_CONTEXT* ctx, const DbSdoTables& t, const DB_SDO_TILING& tiling,
                   int32_t pairs, int64_t after, int64_t* last, bool* done, std::string* copy,
                   int64_t* rows)
{
    std::string cols = "sdo_gid, sdo_eseq, sdo_etype, sdo_seq";
    for (int32_t k = 1; k <= pairs; ++k)
        cols += ", sdo_x" + std::to_string(k) + ", sdo_y" + std::to_string(k);
    const std::string gid = std::to_string(after);
    // The inner select takes the lowest kPopulateBatch distinct gids above `after`, and their
    // maximum becomes the upper bound, so a feature's rows are never split between batches. When
    // no gid is left the maximum is NULL, the comparison is not true for any row, and the result
    // is empty. The ORDER BY is what add_row depends on to join the rows of an element.
    const std::string sql = "SELECT " + cols + " FROM " + t.geom + " WHERE sdo_gid > " + gid +
                            " AND sdo_gid <= (SELECT max(g) FROM (SELECT DISTINCT sdo_gid g FROM " +
                            t.geom + " WHERE sdo_gid > " + gid + " ORDER BY 1 LIMIT " +
                            std::to_string(kPopulateBatch) +
                            ") q) ORDER BY sdo_gid, sdo_eseq, sdo_seq";
    PgResult r;
    int rc = query_text(ctx, sql, &r);
    if (rc != 0)
        return rc;
    const int n = PQntuples(r.get());
    *done = n == 0;
    FeatureRows f;
    for (int i = 0; i < n && rc == 0; ++i) {
        const int32_t g = int_at(r.get(), i, 0);
        // A change of gid means the previous feature is complete: it is tiled, then replaced by a
        // fresh FeatureRows so that its paths and kind do not leak into the next one.
        if (i > 0 && g != f.gid) {
            rc = tile_feature(tiling, f, copy, rows);
            f = FeatureRows{};
        }
        f.gid = g;
        add_row(r.get(), i, pairs, &f);
        *last = g;
    }
    // The last feature has no following row to trigger its tiling, so it is done after the loop.
    if (rc == 0 && n > 0)
        rc = tile_feature(tiling, f, copy, rows);
    return rc;
}

int copy_tiles(DB_CONTEXT* ctx, const DbSdoTables& t, std::string* copy)
{
    // The buffer is a complete COPY stream: the trailer is added here, and after sending, the
    // buffer is emptied and given a new header so the next batch can append rows at once.
    db_copy_end(copy);
    DB_DBMS_ERROR rec{};
    const int rc = pq_copy_in(db_ctx_session(ctx), db_copy_statement(t.index, "sdo_gid, sdo_code"),
                              *copy, nullptr, &rec);
    if (rc != 0)
        db_ctx_set_dbms_error(ctx, rec);
    copy->clear();
    db_copy_begin(copy);
    return rc;
}

/* The index emptied and refilled, inside the caller's transaction. */
int populate(DB_CONTEXT* ctx, const DbSdoTables& t, const DB_SDO_TILING& tiling, int32_t ordcnt)
{
    int rc = db_execute_immediate(ctx, ("DELETE FROM " + t.index).c_str(), 0, DB_EXEC_DEFAULT);
    if (rc != 0) {
        db_debug("DB_SDO_PopulateIndex ExImmed Error (%d)\n", ctx->error.ext_error);
        return -1;
    }
    std::string copy;
    db_copy_begin(&copy);
    // One below the smallest 32-bit id, so that the strict "greater than" in populate_batch leaves
    // out no gid. It needs 64 bits, as the value does not fit in an int32_t.
    int64_t after = int64_t{INT32_MIN} - 1, rows = 0;
    for (bool done = false; !done && rc == 0;) {
        int64_t last = after;
        int64_t before = rows;
        rc = populate_batch(ctx, t, tiling, ordcnt / 2, after, &last, &done, &copy, &rows);
        // A batch can hold features and still give no tiles, for instance when all are of kind
        // QM_ENTITY_NIL. The buffer then holds just its header, nothing is sent, and the loop goes
        // on, because the end is signalled by `done` and not by the tile count.
        if (rc == 0 && rows > before)
            rc = copy_tiles(ctx, t, &copy);
        after = last;
    }
    return rc;
}

/* The business table's spatial column, the condition on the element types of the mask. */
std::string etype_condition(int32_t mask)
{
    // Each mask bit maps to a stored element type, with 4 and 8 sharing type 2. Mask 0x12 collects
    // 1 and 3 and, read backwards, gives "sdo_etype = 3 OR sdo_etype = 1". A mask with none of
    // these bits gives an empty string, which the caller must treat as nothing to do. The text has
    // no parentheses, so wrap it before joining it to another condition with AND.
    std::vector<int32_t> types;
    if ((mask & 1) != 0)
        types.push_back(0);
    if ((mask & 2) != 0)
        types.push_back(1);
    if ((mask & (4 | 8)) != 0)
        types.push_back(2);
    if ((mask & 0x10) != 0)
        types.push_back(3);
    std::string c;
    for (auto it = types.rbegin(); it != types.rend(); ++it)
        c += (c.empty() ? "" : " OR ") + std::string("sdo_etype = ") + std::to_string(*it);
    return c;
}

/* The extent of the ordinate pairs of a select over the layer's rows: the pairs scanned in
 * order, stopping at the first whose minimum is NULL. */
int min_max_extent(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                   const LOGFILE* logfile, const STATE_FILTER* filter, const int32_t* fids,
                   int32_t count, VX_ENVELOPE* out)
{
    DbSdoTables t;
    int rc = db_sdo_tables_of_layer(ctx, layer, &t);
    int32_t ordcnt = 0, level = 0, verify = 0;
    if (rc == 0)
        rc = layer_row(ctx, t.layer, false, &ordcnt, &level, &verify);
    if (rc != 0)
        return rc;
    const int32_t pairs = ordcnt / 2;
    // Each pair yields four columns in the order min x, max x, min y, max y, so pair k (from 0)
    // starts at column 4 * k in the reading loop below. With two pairs the columns are 0 to 3 and
    // 4 to 7. The two places must change together.
    auto select = [pairs](const std::string& a) {
        std::string s;
        for (int32_t k = 1; k <= pairs; ++k) {
            const std::string n = std::to_string(k);
            s += std::string(k > 1 ? ", " : "") + "MIN(" + a + ".sdo_x" + n + "), MAX(" + a +
                 ".sdo_x" + n + "), MIN(" + a + ".sdo_y" + n + "), MAX(" + a + ".sdo_y" + n + ")";
        }
        return s;
    };
    std::string sql;
    bool where = false;
    if ((rc = db_layer_rows_sql(ctx, layer, construct, filter, logfile, select, &sql, &where)) != 0)
        return rc;
    // `where` tells whether the statement already has a condition, which decides the joining word.
    // The closing parenthesis is written with the last id, so `count` must be at least 1;
    // db_sdo_envelope_get_by_fids refuses less.
    if (fids != nullptr) {
        sql += std::string(where ? " AND " : " WHERE ") + db_ascii_lower(layer->spatial_column) +
               ".sdo_gid IN (";
        for (int32_t i = 0; i < count; ++i)
            sql += std::to_string(fids[i]) + (i + 1 < count ? "," : ")");
    }
    PgResult r;
    if ((rc = query_text(ctx, sql, &r)) != 0) {
        db_debug("db_sdo_GetLayerInfo() OCI Execute/Fetch Error (%d).\n", ctx->error.ext_error);
        return VX_DBMS_ERROR;
    }
    // Aggregates without grouping return one row even when no shape matches, with all columns
    // NULL. That case passes this test and ends in the inverted starting box.
    if (PQntuples(r.get()) != 1)
        return VX_DBMS_ERROR;
    VX_ENVELOPE e{kExtentMin, kExtentMin, -kExtentMin, -kExtentMin};
    for (int32_t k = 0; k < pairs; ++k) {
        const int c = 4 * k;
        // MIN is NULL only when no selected row has a value in that column. Since rows are filled
        // from the left, the later pairs are empty as well.
        if (is_null(r.get(), 0, c))
            break;
        e.minx = std::min(e.minx, real_at(r.get(), 0, c));
        e.maxx = std::max(e.maxx, real_at(r.get(), 0, c + 1));
        if (!is_null(r.get(), 0, c + 2)) {
            e.miny = std::min(e.miny, real_at(r.get(), 0, c + 2));
            e.maxy = std::max(e.maxy, real_at(r.get(), 0, c + 3));
        }
    }
    *out = e;
    return 0;
}

// `started` sets what an empty result means to the caller. When true, the outputs are first set by
// db_envelope_start and stay so if no shape is found; when false, the caller receives the inverted
// box, with minx above maxx. The envelope is built in a local, so a failed query does not leave
// half a result in `out`.
int envelope_of(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* construct,
                const LOGFILE* logfile, const STATE_FILTER* filter, const int32_t* fids,
                int32_t count, VX_ENVELOPE* out, double* min_z, double* max_z, bool started)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    if (started)
        db_envelope_start(out, min_z, max_z);
    return db_guard([&]() -> int {
        VX_ENVELOPE e{};
        const int rc = min_max_extent(ctx, layer, construct, logfile, filter, fids, count, &e);
        if (rc != 0)
            return rc;
        if (e.minx <= e.maxx)
            *out = e;
        else if (!started)
            *out = e;
        // Only x and y are read from the ordinate columns, so the z range is reported as 0 to 0.
        // Both pointers may be null.
        if (min_z != nullptr)
            *min_z = 0;
        if (max_z != nullptr)
            *max_z = 0;
        return 0;
    });
}

} // namespace

// A null layer counts as not external, so the verify column is then read. For an external layer it
// is not asked for and `verify` comes back 0, whereas db_sdo_layer_tiling answers 1 for the same
// layer.
int db_sdo_GetSDOLAYERInfo(DB_CONTEXT* ctx, const LAYER* layer, const char* sdolayer,
                           int32_t* ordcnt, int32_t* level, int32_t* verify)
{
    if (ctx == nullptr || sdolayer == nullptr || ordcnt == nullptr || level == nullptr ||
        verify == nullptr)
        return VX_INVALID_POINTER;
    *verify = 0;
    const bool external = layer != nullptr && (layer->eflags & kExternalBit) != 0;
    return db_guard([&]() -> int {
        return layer_row(ctx, sdolayer, !external, ordcnt, level, verify);
    });
}

int db_sdo_load_layer_info(DB_STREAM* stream)
{
    if (stream == nullptr || stream->context == nullptr || stream->layer == nullptr)
        return VX_INVALID_POINTER;
    DB_SDO_LAYER_INFO& info = stream->sdo_info;
    // The values are cached on the stream by layer id, so repeated calls for one layer run no
    // query. A change made to the layer's row in the meantime is not seen until `loaded` is
    // cleared or the layer changes.
    if (info.loaded != 0 && info.layer_id == stream->layer->layer_id)
        return 0;
    // The mark is cleared before the read and set as the last step. A failure halfway, with some
    // fields already overwritten, is therefore not taken for a valid cache entry.
    info.loaded = 0;
    return db_guard([&]() -> int {
        DbSdoTables t;
        int rc = db_sdo_tables_of_layer(stream->context, stream->layer, &t);
        if (rc == 0)
            rc = db_sdo_GetSDOLAYERInfo(stream->context, stream->layer, t.layer.c_str(),
                                        &info.ordcnt, &info.level, &info.verify_geometry);
        if (rc != 0) {
            db_stream_copy_ctx_error(stream->context, stream);
            return rc;
        }
        info.layer_id = stream->layer->layer_id;
        info.loaded = 1;
        return 0;
    });
}

int db_sdo_GetDimensionInfo(DB_STREAM* stream, const char* sdodim)
{
    if (stream == nullptr || stream->context == nullptr || sdodim == nullptr)
        return VX_INVALID_POINTER;
    const bool external = stream->layer != nullptr && (stream->layer->eflags & kExternalBit) != 0;
    return db_guard([&]() -> int {
        DimRows d;
        const int rc = read_dims(stream->context, sdodim, !external, &d,
                                 "db_sdo_GetDimensionInfo ()");
        if (rc != 0) {
            db_stream_copy_ctx_error(stream->context, stream);
            // parse_dims returns its code without recording it in the connection, so the code is
            // put into the stream here, after the copy, which could otherwise overwrite it.
            stream->error.zyl_error = rc;
            return rc;
        }
        auto& dims = stream->sdo_info.dims;
        // The stream keeps the rows in fetch order, so a reader must look at dimnum to know which
        // is x; db_sdo_update_dims_to does so.
        for (int i = 0; i < 2; ++i) {
            dims.dimnum[i] = d.dimnum[i];
            dims.lb[i] = d.lb[i];
            dims.ub[i] = d.ub[i];
            dims.tolerance[i] = d.tolerance[i];
            // External tables are read without the name column, so the names come from the
            // numbers. If the first row is dimension 2, row 0 is named "Y" and row 1 "X";
            // otherwise row 0 is "X" and row 1 "Y".
            const std::string name =
                external ? ((i == 0) == (d.dimnum[0] != 2) ? "X" : "Y") : d.name[i];
            std::snprintf(dims.dimname[i], sizeof dims.dimname[i], "%s", name.c_str());
        }
        return 0;
    });
}

namespace {

/* Tables adopted from elsewhere have no VERIFY_GEOMETRY, and nothing says their rows were
 * checked when written: their shapes are always verified. */
bool adopted(const LAYER* layer)
{
    return (layer->eflags & kExternalBit) != 0;
}

} // namespace

int db_sdo_layer_tiling(DB_CONTEXT* ctx, const LAYER* layer, DB_SDO_TILING* out, int32_t* ordcnt,
                        int32_t* verify)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    // The default of 1 stays for an adopted layer, because tiling_of is then given a null pointer,
    // which both drops the column from the select and leaves this value alone.
    if (verify != nullptr)
        *verify = 1;
    return db_guard([&]() -> int {
        DbSdoTables t;
        const int rc = db_sdo_tables_of_layer(ctx, layer, &t);
        return rc != 0 ? rc : tiling_of(ctx, t, out, ordcnt, adopted(layer) ? nullptr : verify);
    });
}

// Gives the two statements for a caller that runs them itself, first the layer row and then the
// dimension rows. Their results go to db_sdo_tiling_of_rows with the same layer, since the layer
// decides whether the first result has a third column.
int db_sdo_tiling_statements(DB_CONTEXT* ctx, const LAYER* layer, std::vector<std::string>* out)
{
    if (ctx == nullptr || layer == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbSdoTables t;
        const int rc = db_sdo_tables_of_layer(ctx, layer, &t);
        if (rc == 0)
            *out = {layer_sql(t.layer, !adopted(layer)), dims_sql(t.dim, false)};
        return rc;
    });
}

int db_sdo_tiling_of_rows(const LAYER* layer, const PGresult* layer_rows, const PGresult* dim_rows,
                          DB_SDO_TILING* out, int32_t* ordcnt, int32_t* verify)
{
    if (layer == nullptr || layer_rows == nullptr || dim_rows == nullptr || out == nullptr ||
        verify == nullptr)
        return VX_INVALID_POINTER;
    *verify = 1;
    return tiling_of_rows(layer_rows, dim_rows, out, ordcnt, adopted(layer) ? nullptr : verify);
}

// The bounds are ordered lower x, upper x, lower y, upper y, and they only ever grow. With bounds
// 0, 100, 0, 50 and a written extent of x 10 to 120 and y 5 to 40, just the upper x moves, to 120,
// and only x_changed is set.
void db_sdo_widen_dim_bounds(const VX_ENVELOPE& written, double bounds[4], bool* x_changed,
                             bool* y_changed)
{
    *x_changed = *y_changed = false;
    if (written.minx > written.maxx || written.miny > written.maxy)
        return; /* nothing written */
    if (written.minx < bounds[0]) {
        bounds[0] = written.minx;
        *x_changed = true;
    }
    if (written.maxx > bounds[1]) {
        bounds[1] = written.maxx;
        *x_changed = true;
    }
    if (written.miny < bounds[2]) {
        bounds[2] = written.miny;
        *y_changed = true;
    }
    if (written.maxy > bounds[3]) {
        bounds[3] = written.maxy;
        *y_changed = true;
    }
}

int db_sdo_update_dim_bounds(DB_CONTEXT* ctx, const char* sdodim, int32_t dimnum, double lower,
                             double upper)
{
    if (ctx == nullptr || sdodim == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // The numbers travel as bound values, so the bounds are not turned into decimal text here.
        // The table name cannot be bound and becomes part of the statement, so it must already be
        // a proper, qualified name.
        std::vector<DbSdoValue> values{{":lb", DbSdoValue::kDouble, 0, lower, {}},
                                       {":ub", DbSdoValue::kDouble, 0, upper, {}},
                                       {":d", DbSdoValue::kInt, dimnum, 0, {}}};
        return db_sdo_execute_bound(
            ctx,
            std::string("UPDATE ") + sdodim + " SET sdo_lb = :lb, sdo_ub = :ub WHERE sdo_dimnum = :d",
            values);
    });
}

int db_sdo_update_dims_to(DB_STREAM* stream, const char* table, const VX_ENVELOPE& written)
{
    if (stream == nullptr || stream->context == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    DB_CONTEXT* ctx = stream->context;
    DB_stream_clear_xerr(stream);
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info_by_table_name(ctx, stream, table, nullptr, ctx->user_name,
                                                 &layer);
        if (rc != 0)
            return rc;
        if (layer == nullptr)
            return VX_LAYER_NOT_FOUND;
        // The stream is pointed at the layer found by name, and it stays there after the call.
        // This has to come before db_sdo_GetDimensionInfo, which takes from stream->layer whether
        // the name column can be read.
        stream->layer = layer;
        DbSdoTables t;
        if ((rc = db_sdo_tables_of_layer(ctx, layer, &t)) != 0 ||
            (rc = db_sdo_GetDimensionInfo(stream, t.dim.c_str())) != 0)
            return rc;
        const auto& d = stream->sdo_info.dims;
        // The rows are in fetch order. When the first is dimension 2, x becomes 1 and y becomes 0,
        // and the four bounds are picked up crosswise.
        const int x = d.dimnum[0] == 1 ? 0 : 1, y = 1 - x;
        double bounds[4] = {d.lb[x], d.ub[x], d.lb[y], d.ub[y]};
        bool x_changed = false, y_changed = false;
        db_sdo_widen_dim_bounds(written, bounds, &x_changed, &y_changed);
        // Only an axis that really grew is written, so a stream inside the known bounds updates no
        // row. The axes are separate statements, and a failure on x returns before y is tried.
        if (x_changed && (rc = db_sdo_update_dim_bounds(ctx, t.dim.c_str(), 1, bounds[0],
                                                        bounds[1])) != 0)
            return rc;
        if (y_changed)
            rc = db_sdo_update_dim_bounds(ctx, t.dim.c_str(), 2, bounds[2], bounds[3]);
        return rc;
    });
}

// Returns 1 or 0 as a yes or no, not an error code. The four numbers are min x, min y, max x, max
// y, and a minimum above its maximum means nothing was written; `out` is then left alone.
int db_sdo_stream_written_bounds(const DB_STREAM* stream, VX_ENVELOPE* out)
{
    if (stream == nullptr || out == nullptr)
        return 0;
    const double* b = stream->sdo_written_bounds;
    if (b[0] > b[2] || b[1] > b[3])
        return 0;
    *out = VX_ENVELOPE{b[0], b[1], b[2], b[3]};
    return 1;
}

int DB_update_sdodim_table(DB_STREAM* stream, const char* table)
{
    if (stream == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    VX_ENVELOPE written{};
    // An inverted box makes db_sdo_widen_dim_bounds return at once. The call still goes through,
    // so the layer lookup happens and its errors are reported even when nothing was written.
    if (db_sdo_stream_written_bounds(stream, &written) == 0)
        written = VX_ENVELOPE{1, 1, 0, 0}; /* nothing to widen by: the bounds stay */
    return db_sdo_update_dims_to(stream, table, written);
}

// The layer id alone picks the tables; `table` has no effect. The test covers the presence of
// exactly two complete rows, not whether they are numbered 1 and 2, which tiling_of checks.
int S_sdo_CheckDimTabInfo(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        DbSdoTables t;
        int rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer);
        if (rc == 0 && layer == nullptr)
            rc = VX_LAYER_NOT_FOUND;
        if (rc == 0)
            rc = db_sdo_tables_of_layer(ctx, layer, &t);
        DimRows d;
        if (rc == 0)
            rc = read_dims(ctx, t.dim, true, &d, "S_sdo_CheckDimTabInfo ()");
        (void)table;
        return rc;
    });
}

int db_sdo_populate_index_fixed(DB_CONTEXT* ctx, const char* table, int32_t level,
                                int32_t /*synchronous*/)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char owner[DB_NAME_TEXT_SIZE] = "", bare[DB_NAME_TEXT_SIZE] = "";
        DbSdoTables t;
        int rc = db_table_parse_name_with_default(ctx, table, ctx->user_name, nullptr, owner, bare);
        if (rc == 0)
            rc = db_sdo_tables_named(ctx, owner, bare, false, &t);
        DB_SDO_TILING tiling{};
        int32_t ordcnt = 0;
        if (rc == 0)
            rc = tiling_of(ctx, t, &tiling, &ordcnt);
        if (rc != 0)
            return rc;
        // The level passed in replaces the stored one, so the tiling is checked a second time.
        // tiling_of has already checked the stored level, which must therefore be valid too.
        tiling.level = level;
        if ((rc = db_sdo_tiling_check(tiling)) != 0)
            return rc;
        // Who owns the transaction has to be asked before the first write and kept for
        // db_layer_end_transaction, which needs the state as it was on entry.
        const bool owned = db_layer_owns_transaction(ctx);
        {
            // The block ends the hold before db_layer_end_transaction runs. The emptying of the
            // index and all the COPY batches fall inside it, so that they end as one unit.
            HoldCommits hold(ctx);
            rc = populate(ctx, t, tiling, ordcnt);
        }
        rc = db_layer_end_transaction(ctx, owned, rc);
        if (rc != 0 && rc != VX_OUT_OF_SVMEM && rc != VX_INVALID_SHAPE)
            db_debug("DB_SDO_PopulateIndex ExImmed Error (%d)\n", ctx->error.ext_error);
        return rc;
    });
}

int DB_SDO_PopulateIndex(DB_CONTEXT* ctx, int32_t layer_id, const char* table)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = DB_layer_get_info(ctx, nullptr, layer_id, &layer);
        if (rc == 0 && layer == nullptr)
            rc = VX_LAYER_NOT_FOUND;
        DbSdoTables t;
        if (rc == 0)
            rc = db_sdo_tables_of_layer(ctx, layer, &t);
        int32_t ordcnt = 0, level = 0, verify = 0;
        if (rc == 0)
            rc = layer_row(ctx, t.layer, false, &ordcnt, &level, &verify);
        // The dimension rows are checked before the rebuild starts, so a bad table is reported
        // while the index is still untouched.
        if (rc == 0)
            rc = S_sdo_CheckDimTabInfo(ctx, layer_id, table);
        if (rc != 0)
            return rc;
        // The name is qualified with the layer's owner because db_sdo_populate_index_fixed falls
        // back to the connected user for a bare name, which would be wrong for another user's
        // layer.
        const std::string name = std::string(layer->owner) + "." + layer->table_name;
        return db_sdo_populate_index_fixed(ctx, name.c_str(), level, 0);
    });
}

// When no shape matches, the extent comes back inverted, 2147483647 for the minima and -2147483647
// for the maxima, so the caller must test minx against maxx.
int db_sdo_calculate_envelope(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* sql,
                              VX_ENVELOPE* extent, double* min_z, double* max_z,
                              const STATE_FILTER* filter)
{
    return envelope_of(ctx, layer, sql, nullptr, filter, nullptr, 0, extent, min_z, max_z, false);
}

int db_sdo_envelope_get_by_fids(DB_CONTEXT* ctx, const LAYER* layer, int32_t n,
                                const int32_t* fids, const VX_SQL_CONSTRUCT* sql,
                                VX_ENVELOPE* envelope, double* min_z, double* max_z)
{
    if (fids == nullptr)
        return VX_INVALID_POINTER;
    if (n < 1)
        return VX_INVALID_PARAM_VALUE;
    return envelope_of(ctx, layer, sql, nullptr, nullptr, fids, n, envelope, min_z, max_z, true);
}

int db_sdo_envelope_get_by_logfile(DB_CONTEXT* ctx, const LAYER* layer, const VX_SQL_CONSTRUCT* sql,
                                   const LOGFILE* logfile, VX_ENVELOPE* envelope, double* min_z,
                                   double* max_z, const STATE_FILTER* filter)
{
    if (logfile == nullptr)
        return VX_INVALID_POINTER;
    return envelope_of(ctx, layer, sql, logfile, filter, nullptr, 0, envelope, min_z, max_z, true);
}

int db_sdo_delete_feat_by_entity(DB_CONTEXT* ctx, const LAYER* layer, int32_t entity_mask)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        const std::string condition = etype_condition(entity_mask);
        if (condition.empty())
            return 0;
        DbLayerNames n;
        DbSdoTables t;
        int rc = db_layer_names(ctx, layer, &n);
        if (rc == 0)
            rc = db_sdo_tables_of_layer(ctx, layer, &t);
        if (rc != 0)
            return rc;
        // A feature is chosen if any of its rows matches, and then loses all of them: with mask
        // 0x10, a feature holding elements of types 2 and 3 is removed whole.
        const std::string gids = "(SELECT sdo_gid FROM " + t.geom + " WHERE " + condition + ")";
        /* the shapes go with their rows and tiles: rows left behind would still be found by a
         * search and fetched for a feature whose column says it has no shape */
        const std::string statements[] = {
            "UPDATE " + n.business + " SET " + n.column + " = NULL WHERE " + n.column + " IN " + gids,
            "DELETE FROM " + t.index + " WHERE sdo_gid IN " + gids,
            "DELETE FROM " + t.geom + " WHERE sdo_gid IN " + gids};
        const bool owned = db_layer_owns_transaction(ctx);
        {
            HoldCommits hold(ctx);
            for (const std::string& s : statements) {
                if (rc != 0)
                    break;
                rc = db_execute_immediate(ctx, s.c_str(), 0, DB_EXEC_DEFAULT);
                // A statement that touches no row is not a failure, for example when the index has
                // no tiles for these features, and the remaining statements must still run.
                if (rc == DB_ORA_NO_DATA)
                    rc = 0;
            }
        }
        rc = db_layer_end_transaction(ctx, owned, rc);
        // Every failure past the name lookups is reported as VX_DBMS_ERROR, whatever code the
        // statement or the end of the transaction gave.
        return rc != 0 ? VX_DBMS_ERROR : 0;
    });
}
