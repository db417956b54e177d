/*
 * bench/dbquery_bench.cpp
 *    Box queries of a layer through the grid search and DB_stream_fetch_row against PostGIS
 *    on the same cluster and the same features (a binary cursor, FETCH 1000, the geometry's
 *    bytes copied out as the fetch copies ours): SM_ENVP against "&&", SM_CP (the shapes
 *    intersect) against "&&" with ST_Intersects; the shape alone (the search kinds 3 and 6)
 *    and with the business table's id (kinds 4 and 7); points and 49-vertex polygons; boxes of
 *    1 %, 10 % and 50 % of the extent and a small box. And the grid search across another
 *    stream's commit: the commit, the fetch after it and the whole read, with and without
 *    the commit. And the second library as a side of the same box queries: its layers of
 *    the LONG RAW and the LOB kind hold copies of the same rows (bench_ora_layers.h), read
 *    through the interface a server calls, in rounds with the first library and PostGIS;
 *    both libraries' sides time the same steps (execution, rows, the stream's free), their
 *    set-ups reported beside.
 *
 * NOTES
 *    Needs a PostgreSQL server with PostGIS in the environment (the private cluster, see
 *    README.md). The features (ZYL_BENCH_QUERY_FEATURES, default 100,000 per layer; fixed
 *    seed) go into the schema zyl_bench_q: business tables b1 (points) and b2 (polygons) with
 *    an index on their spatial column as a layer's business table has, their feature tables
 *    f<n> and grid-index tables s<n> in the layout the feature writes use, and the PostGIS
 *    copies g1 and g2 with a GiST index; all made by COPY on first use, the layer's keys and
 *    index with the first library's DBTUNE defaults (fillfactor 75), the business index with
 *    the id INCLUDEd as a registration naming it as row-id column gives it (the second
 *    library's copies are registered alike). Every run then
 *    VACUUM ANALYZEs all of them with no transaction holding the horizon back, so that both
 *    sides' index-only scans read no heap. Each pair runs 5 interleaved rounds of one query
 *    each (warm cache: one untimed query per side first, 20 in BM_GridSearchSecondVsFirst)
 *    and reports the medians.
 */
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_ora_layers.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbquery_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kExtent = 10000000; /* system units, both axes */
constexpr int32_t kGrid = 20000;
constexpr int32_t kPolygonVertices = 49;
/* The first library's layer indexes as its DBTUNE defaults make them (B_INDEX_SHAPE,
 * F_INDEX_FID, S_INDEX_ALL of the shipped dbtune.zyl and of its built-ins); its tables' clauses
 * are empty there, the server's fill factor. The second library's copies take their own
 * defaults through its layer calls. */
constexpr const char* kFirstIndexClause = "WITH (fillfactor = 75)";

int32_t feature_count()
{
    const char* n = std::getenv("ZYL_BENCH_QUERY_FEATURES");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 100000;
}

PGconn* plain()
{
    return zylbench::plain_connection();
}

bool run(const std::string& sql)
{
    PGresult* r = PQexec(plain(), sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), PQerrorMessage(plain()));
    PQclear(r);
    return ok;
}

struct Copy {
    std::string table, buffer;
    explicit Copy(std::string t) : table(std::move(t)) {}
    bool begin()
    {
        PGresult* r = PQexec(plain(), ("COPY " + table + " FROM STDIN").c_str());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        return ok;
    }
    bool put(const std::string& line)
    {
        buffer += line;
        if (buffer.size() < (1 << 20))
            return true;
        return flush();
    }
    bool flush()
    {
        const bool ok = PQputCopyData(plain(), buffer.data(), static_cast<int>(buffer.size())) == 1;
        buffer.clear();
        return ok;
    }
    bool end()
    {
        if (!flush() || PQputCopyEnd(plain(), nullptr) != 1)
            return false;
        PGresult* r = PQgetResult(plain());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            std::fprintf(stderr, "COPY %s: %s\n", table.c_str(), PQerrorMessage(plain()));
        PQclear(r);
        while ((r = PQgetResult(plain())) != nullptr)
            PQclear(r);
        return ok;
    }
};

std::string hex(const unsigned char* p, int32_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out = "\\\\x";
    for (int32_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

/* The points of feature i of a layer: one point, or a 48-gon (closed: 49 vertices). */
std::vector<POINT> feature_points(bool polygons, std::mt19937& rng)
{
    std::uniform_int_distribution<int32_t> at(0, kExtent - 1);
    const int32_t x = at(rng), y = at(rng);
    if (!polygons)
        return {{x, y}};
    std::uniform_int_distribution<int32_t> radius(200, 6000);
    const double r = radius(rng);
    std::vector<POINT> p;
    for (int32_t k = 0; k < kPolygonVertices - 1; ++k) {
        const double a = 2 * M_PI * k / (kPolygonVertices - 1);
        p.push_back({x + static_cast<int32_t>(std::lround(r * std::cos(a))),
                     y + static_cast<int32_t>(std::lround(r * std::sin(a)))});
    }
    p.push_back(p.front());
    return p;
}

DB_CONTEXT* context()
{
    return zylbench::db_context();
}

/* VACUUM ANALYZE with the library context's transaction (its snapshot, a cursor) ended first. */
bool vacuum_analyze(const std::vector<std::string>& tables)
{
    if (DB_CONTEXT* c = context(); c != nullptr && db_commit(c) != 0)
        return false;
    return zylbench::vacuum_analyze(plain(), tables);
}

/* Layer n (1 points, 2 polygons) and its PostGIS copy, made once. */
bool layer_ready(int32_t n)
{
    static bool ready[3] = {false, false, false};
    if (ready[n])
        return true;
    const int32_t count = feature_count();
    const std::string s = "zyl_bench_q.", id = std::to_string(n);
    /* made with this storage: an earlier run's keys at fillfactor 100 are made again */
    PGresult* r = PQexec(plain(), ("SELECT (SELECT count(*) FROM " + s + "g" + id +
                                   "), (SELECT 'fillfactor=75' = ANY (reloptions) FROM pg_class "
                                   "WHERE oid = to_regclass('" + s + "s" + id + "_pkey'))")
                                      .c_str());
    const bool have = PQresultStatus(r) == PGRES_TUPLES_OK &&
                      std::atoi(PQgetvalue(r, 0, 0)) == count &&
                      std::strcmp(PQgetvalue(r, 0, 1), "t") == 0;
    PQclear(r);
    if (!have) {
        const bool polygons = n == 2;
        if (!run("CREATE SCHEMA IF NOT EXISTS zyl_bench_q") ||
            !run("DROP TABLE IF EXISTS " + s + "b" + id + ", " + s + "f" + id + ", " + s + "s" + id +
                 ", " + s + "g" + id) ||
            !run("CREATE TABLE " + s + "b" + id + " (id integer, shape integer)") ||
            !run("CREATE TABLE " + s + "f" + id +
                 " (fid integer NOT NULL, numofpts integer NOT NULL, entity smallint NOT NULL, "
                 "eminx double precision, eminy double precision, emaxx double precision, emaxy "
                 "double precision, area double precision, len double precision, points bytea)") ||
            !run("CREATE TABLE " + s + "s" + id +
                 " (sp_fid integer NOT NULL, gx integer NOT NULL, gy integer NOT NULL, eminx "
                 "integer NOT NULL, eminy integer NOT NULL, emaxx integer NOT NULL, emaxy integer "
                 "NOT NULL)") ||
            !run("CREATE TABLE " + s + "g" + id + " (fid integer, geom public.geometry)"))
            return false;
        Copy b(s + "b" + id), f(s + "f" + id), sp(s + "s" + id), g(s + "g" + id);
        std::mt19937 rng(static_cast<uint32_t>(2300 + n));
        const int32_t grid[3] = {kGrid, 0, 0};
        auto* shape = static_cast<FEATURE_STRUCT*>(std::calloc(1, sizeof(FEATURE_STRUCT)));
        if (shape == nullptr)
            return false;
        /* one COPY at a time on the connection, after the rows are made */
        std::vector<std::string> wkts;
        std::string fb, sb, bb;
        bool ok = true;
        for (int32_t i = 1; ok && i <= count; ++i) {
            const std::vector<POINT> p = feature_points(polygons, rng);
            ok = VXS_comp_feature_alloc(shape, static_cast<int32_t>(p.size()), 0, 1) == 0;
            shape->numofpts = static_cast<int32_t>(p.size());
            shape->entity = polygons ? QM_ENTITY_AREA : QM_ENTITY_POINT;
            shape->fid = i;
            std::memcpy(shape->points, p.data(), p.size() * sizeof(POINT));
            ok = ok && QmsNvelop(shape) == 0 && VXS_feature_compress(shape, 0) == 0;
            const ENVELOPE& e = shape->envelope;
            const std::string box = std::to_string(e.minx) + "\t" + std::to_string(e.miny) + "\t" +
                                    std::to_string(e.maxx) + "\t" + std::to_string(e.maxy);
            fb += std::to_string(i) + "\t" + std::to_string(shape->numofpts) + "\t" +
                  std::to_string(shape->entity) + "\t" + box + "\t0\t0\t" +
                  hex(shape->data, VXS_get_compressed_buffer_size(shape)) + "\n";
            const int32_t env[4] = {e.minx, e.miny, e.maxx, e.maxy};
            DB_SPIX_CELLS cells;
            ok = ok && db_spix_cells(env, grid, &cells) == 0;
            for (int32_t gx = cells.x1; ok && gx <= cells.x2; ++gx)
                for (int32_t gy = cells.y1; gy <= cells.y2; ++gy)
                    sb += std::to_string(i) + "\t" + std::to_string(gx) + "\t" +
                          std::to_string(gy) + "\t" + box + "\n";
            bb += std::to_string(i) + "\t" + std::to_string(i) + "\n";
            std::string wkt;
            for (size_t k = 0; k < p.size(); ++k)
                wkt += (k ? "," : "") + std::to_string(p[k].x) + " " + std::to_string(p[k].y);
            wkts.push_back(std::to_string(i) + "\t" +
                           (polygons ? "POLYGON((" + wkt + "))" : "POINT(" + wkt + ")") + "\n");
        }
        VXS_comp_feature_free(shape);
        std::free(shape);
        ok = ok && b.begin() && b.put(bb) && b.end() && f.begin() && f.put(fb) && f.end() && sp.begin() &&
             sp.put(sb) && sp.end() && g.begin();
        for (size_t k = 0; ok && k < wkts.size(); ++k)
            ok = g.put(wkts[k]);
        ok = ok && g.end() &&
             run("ALTER TABLE " + s + "f" + id + " ADD PRIMARY KEY (fid) " + kFirstIndexClause) &&
             run("ALTER TABLE " + s + "s" + id +
                 " ADD PRIMARY KEY (gx, gy, eminx, eminy, emaxx, emaxy, sp_fid) " +
                 kFirstIndexClause) &&
             /* as a<n>_ix1 of a layer whose registration names the row-id column id */
             run("CREATE INDEX ON " + s + "b" + id + " (shape) INCLUDE (id) " + kFirstIndexClause) &&
             run("CREATE INDEX ON " + s + "g" + id + " USING gist (geom)");
        if (!ok)
            return false;
    }
    /* every run: a layer made by an earlier run may have been vacuumed while something held
     * the horizon back, or written since */
    if (!vacuum_analyze({s + "b" + id, s + "f" + id, s + "s" + id, s + "g" + id}))
        return false;
    ready[n] = true;
    return true;
}

/* The layer record the stream reads (not from a layers table: the bench has no instance). */
LAYER* layer_record(int32_t n)
{
    static LAYER layers[3];
    LAYER& l = layers[n];
    if (l.layer_id == 0) {
        l.layer_id = n;
        std::snprintf(l.owner, sizeof l.owner, "zyl_bench_q");
        std::snprintf(l.table_name, sizeof l.table_name, "b%d", n);
        std::snprintf(l.spatial_column, sizeof l.spatial_column, "SHAPE");
        l.gsize1 = kGrid;
        l.eflags = VX_EFLAG_STORAGE_BINARY | (n == 1 ? VX_EFLAG_POINT : VX_EFLAG_AREA);
        l.optimal_array_size = 1000000;
        l.envelope = VX_ENVELOPE{0, 0, kExtent, kExtent}; /* the extent of the features */
        if (db_layer_new_coordref(&l.coordref) != 0)
            return nullptr;
        l.coordref->xyunits = 1.0;
        l.coordref->zunits = 1.0;
        l.coordref->munits = 1.0;
    }
    return &l;
}

struct Query {
    DB_STREAM* stream = nullptr;
    FEATURE_STRUCT* shape = nullptr;
    FEATURE_STRUCT* filter = nullptr;
    VX_FILTER f{};

    ~Query()
    {
        if (stream != nullptr) {
            DB_stream_free(stream);
            std::free(stream);
        }
        if (shape != nullptr) {
            VXS_comp_feature_free(shape);
            QmShapeFree(shape);
        }
        if (filter != nullptr)
            QmShapeFree(filter);
    }

    int32_t id = 0;

    /* The box query of layer n with the method, of the shape alone or (with_id) of the
     * business table's id and shape; false when a step failed. */
    bool set_up(int32_t n, const ENVELOPE& box, int32_t method, bool with_id = false)
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 250;
        spec.attribute_bytes = 1000000;
        spec.shape_point_bytes = 1000000;
        if (QmShapeCreate(nullptr, &shape) != 0) /* as the server sets its row's shape up */
            return false;
        if (QmShapeCreate(nullptr, &filter) != 0)
            return false;
        if (shape == nullptr ||
            DB_stream_init(&stream, context(), "zyl_bench_q", "q", spec) != 0)
            return false;
        LAYER* layer = layer_record(n);
        stream->current_layer = layer;
        std::snprintf(stream->target_table, sizeof stream->target_table, "b%d", n);
        std::snprintf(stream->target_owner, sizeof stream->target_owner, "zyl_bench_q");
        std::snprintf(stream->target_column, sizeof stream->target_column, "SHAPE");
        const std::string id = std::to_string(n), b = "zyl_bench_q.b" + id;
        const std::string columns = with_id ? b + ".id, " + b + ".shape" : b + ".shape";
        if (db_stream_prepare_layer_statement(
                stream, ("SELECT " + columns + " FROM " + b).c_str(), 0, 0) != 0)
            return false;
        DB_QUERY_STATE* q = db_stream_query_state(stream);
        if (with_id)
            q->search.attributes = columns;
        q->search.spix_table = "zyl_bench_q.s" + id;
        q->search.feature_table = "zyl_bench_q.f" + id;
        q->search.spatial_column = "SHAPE";
        q->search.business_table = "zyl_bench_q.b" + id;
        q->search.from_tables = q->search.business_table;
        const POINT corners[5] = {{box.minx, box.miny}, {box.maxx, box.miny},
                                  {box.maxx, box.maxy}, {box.minx, box.maxy},
                                  {box.minx, box.miny}};
        if (QmsShapeAllocate(filter, 5, 0, 0) != 0)
            return false;
        filter->numofpts = 5;
        filter->entity = QM_ENTITY_AREA;
        std::memcpy(filter->points, corners, sizeof corners);
        if (QmsNvelop(filter) != 0)
            return false;
        f.filter_type = VX_SHAPE_FILTER;
        f.filter.shape = filter;
        f.method = method;
        f.truth = 1;
        return DB_stream_set_spatial_constraints(stream, 1, &f, box, 0) == 0;
    }

    /* Times of a read across a commit, in seconds. */
    struct CommitTimes {
        double commit = 0;      /* the commit of the other stream */
        double next_fetch = 0;  /* the fetch after it */
    };

    /* Executes and fetches every row; the rows, or -1. commit: 0 none; 1 another stream
     * writes and commits after the first row; 2 it writes before the execution (the
     * connection's transaction holds writes then) and commits after the first row. */
    int64_t read(int commit = 0, CommitTimes* times = nullptr)
    {
        int16_t count = 0;
        VX_COLUMN_DEF* defs = nullptr;
        if (DB_stream_describe_sql(stream, nullptr, &count, &defs, nullptr) != 0 || count < 1 ||
            count > 2)
            return -1;
        const char* write = "UPDATE zyl_bench_q.b1 SET id = id WHERE id = 1";
        /* mode 0: the write stays pending until the timed commit */
        if (commit == 2 && db_execute_immediate(context(), write, 1, 0) != 0)
            return -1;
        void* values[2] = {shape, nullptr};
        if (count == 2) {
            values[0] = &id;
            values[1] = shape;
        }
        int16_t ind[2];
        const int executed = DB_stream_execute_query(stream, -1, 0, values);
        if (executed != 0) {
            std::fprintf(stderr, "execute: %d %s\n", executed, DB_stream_get_xerr(stream).err_msg1);
            return -1;
        }
        using clock = std::chrono::steady_clock;
        auto since = [](clock::time_point t0) {
            return std::chrono::duration<double>(clock::now() - t0).count();
        };
        int64_t rows = 0;
        int32_t fid = 0;
        int rc;
        while ((rc = DB_stream_fetch_row(stream, 0, values, ind, nullptr, &fid)) == 0) {
            benchmark::DoNotOptimize(shape->data[0]);
            if (++rows == 1 && commit != 0) {
                if (commit == 1)
                    db_execute_immediate(context(), write, 1, 0);
                auto t0 = clock::now();
                db_commit(context());
                times->commit = since(t0);
                t0 = clock::now();
                rc = DB_stream_fetch_row(stream, 0, values, ind, nullptr, &fid);
                times->next_fetch = since(t0);
                if (rc != 0)
                    break;
                ++rows;
            }
        }
        if (rc != -4)
            std::fprintf(stderr, "fetch: %d %s\n", rc, DB_stream_get_xerr(stream).err_msg1);
        return rc == -4 ? rows : -1;
    }
};

/* The PostGIS side's cursor on layer n for the box. */
std::string postgis_declare(int32_t n, const ENVELOPE& box, bool exact)
{
    const std::string env = "public.ST_MakeEnvelope(" + std::to_string(box.minx) + "," +
                            std::to_string(box.miny) + "," + std::to_string(box.maxx) + "," +
                            std::to_string(box.maxy) + ")";
    std::string sql = "DECLARE bench_g BINARY CURSOR FOR SELECT fid, geom FROM zyl_bench_q.g" +
                      std::to_string(n) + " WHERE geom && " + env;
    if (exact)
        sql += " AND public.ST_Intersects(geom, " + env + ")";
    return sql;
}

/* The PostGIS side: a binary cursor planned for all its rows, FETCH 1000, every geometry's
 * bytes copied out. */
int64_t postgis_read(int32_t n, const ENVELOPE& box, bool exact)
{
    PGconn* c = plain();
    if (!run(zylbench::pg_begin(zylbench::PeerCursor::kAllRows)) ||
        !run(postgis_declare(n, box, exact)))
        return -1;
    int64_t rows = 0;
    std::vector<char> copy;
    for (;;) {
        PGresult* r = PQexec(c, "FETCH 1000 FROM bench_g");
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            run("ROLLBACK");
            return -1;
        }
        const int k = PQntuples(r);
        for (int i = 0; i < k; ++i) {
            const int len = PQgetlength(r, i, 1);
            copy.resize(static_cast<size_t>(len));
            std::memcpy(copy.data(), PQgetvalue(r, i, 1), static_cast<size_t>(len));
            uint32_t fid;
            std::memcpy(&fid, PQgetvalue(r, i, 0), 4);
            benchmark::DoNotOptimize(ntohl(fid) + copy[0]);
        }
        PQclear(r);
        rows += k;
        if (k < 1000)
            break;
    }
    run("COMMIT");
    return rows;
}

ENVELOPE box_of(int64_t per_mille)
{
    if (per_mille == 0)
        return ENVELOPE{5000000, 5000000, 5030000, 5030000}; /* the small box */
    const double side = kExtent * std::sqrt(per_mille / 1000.0);
    const int32_t lo = static_cast<int32_t>((kExtent - side) / 2);
    const int32_t hi = static_cast<int32_t>(lo + side);
    return ENVELOPE{lo, lo, hi, hi};
}

bool ready(benchmark::State& state, int32_t n)
{
    if (std::getenv("PGHOST") == nullptr || plain() == nullptr || !layer_ready(n) ||
        context() == nullptr) {
        state.SkipWithError("no PostgreSQL server with PostGIS in the environment");
        return false;
    }
    return true;
}

/* range(0): layer (1 points, 2 polygons); range(1): box in per mille of the extent (0 small);
 * range(2): 1 the intersects pair, else the envelope pair; 2 that pair with the business
 * table's id read beside the shape. */
void BM_GridSearchVsPostgis(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    if (!ready(state, n))
        return;
    const ENVELOPE box = box_of(state.range(1));
    const bool exact = state.range(2) == 1, with_id = state.range(2) == 2;
    int64_t ours_rows = -1, peer_rows = -1;
    auto ours = [&](int64_t) {
        Query q;
        if (!q.set_up(n, box, exact ? SM_CP : SM_ENVP, with_id))
            return false;
        ours_rows = q.read();
        return ours_rows >= 0;
    };
    auto peer = [&](int64_t) {
        peer_rows = postgis_read(n, box, exact);
        return peer_rows >= 0;
    };
    std::string plan;
    const std::string table = "zyl_bench_q.g" + std::to_string(n);
    const std::string fault = zylbench::pg_peer_plan_fault(
        plain(), postgis_declare(n, box, exact), table.c_str(), zylbench::PeerCursor::kAllRows, &plan);
    state.SetLabel("peer plan: " + plan);
    if (!fault.empty()) {
        state.SkipWithError(fault.c_str());
        return;
    }
    if (!ours(1) || !peer(1)) { /* warm cache */
        state.SkipWithError("query failed");
        return;
    }
    bench::interleaved(state, 1, ours, peer);
    state.counters["ours_rows"] = static_cast<double>(ours_rows);
    state.counters["peer_rows"] = static_cast<double>(peer_rows);
    const double a = state.counters["ours_us"], b = state.counters["peer_us"];
    state.counters["ours_rows_per_s"] = a > 0 ? ours_rows / (a * 1e-6) : 0;
    state.counters["peer_rows_per_s"] = b > 0 ? peer_rows / (b * 1e-6) : 0;
}
BENCHMARK(BM_GridSearchVsPostgis)
    ->ArgsProduct({{1, 2}, {0, 10, 100, 500}, {0, 1, 2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* The whole extent read through the grid search while another stream of the connection
 * commits after the first row: range(0) 0 no commit, 1 a write and commit after the first row,
 * 2 a write pending at the execution and committed after the first row. The commit and the
 * fetch after it show whether the rest of the result is materialised then. */
void BM_GridSearchAcrossCommit(benchmark::State& state)
{
    if (!ready(state, 1))
        return;
    const int commit = static_cast<int>(state.range(0));
    Query::CommitTimes worst;
    int64_t rows = 0;
    for (auto _ : state) {
        Query q;
        if (!q.set_up(1, ENVELOPE{0, 0, kExtent, kExtent}, SM_ENVP)) {
            state.SkipWithError("set-up failed");
            break;
        }
        Query::CommitTimes t;
        rows = q.read(commit, &t);
        if (rows < 0) {
            state.SkipWithError("query failed");
            break;
        }
        worst.commit = std::max(worst.commit, t.commit);
        worst.next_fetch = std::max(worst.next_fetch, t.next_fetch);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["commit_ms"] = worst.commit * 1e3;
    state.counters["next_fetch_ms"] = worst.next_fetch * 1e3;
}
BENCHMARK(BM_GridSearchAcrossCommit)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* ---- the second library as a side ---- */

constexpr const char* kOraSchema = "zylb_q2";

/* The second library's layer of source layer n (1 points, 2 polygons) and kind (0 LONG RAW,
 * 1 LOB). */
int32_t ora_layer_id(int32_t n, int32_t kind)
{
    return 7750 + kind * 10 + n;
}

/* The second library's context with its copies of layer n, made once; null when a step
 * fails. */
DB_CONTEXT* ora_ready(int32_t n)
{
    static DB_CONTEXT* ctx = zylbench::ora_instance(kOraSchema);
    static bool made[3] = {false, false, false};
    if (ctx == nullptr || made[n])
        return ctx;
    const std::string id = std::to_string(n), s = "zyl_bench_q.";
    zylbench::OraLayerSource src;
    src.business = s + "b" + id;
    src.feature = s + "f" + id;
    src.spix = s + "s" + id;
    src.columns = "id";
    src.column_types = "id integer";
    src.rowid_column = "ID";
    src.entities = n == 1 ? VX_EFLAG_POINT : VX_EFLAG_AREA;
    src.envelope = VX_ENVELOPE{0, 0, kExtent, kExtent};
    src.grid = kGrid;
    src.xyunits = 1.0;
    for (int32_t kind = 0; kind < 2; ++kind)
        if (!zylbench::ora_copy_layer(ctx, kOraSchema, ora_layer_id(n, kind),
                                      kind == 0 ? zylbench::kLongRaw : zylbench::kLob, src))
            return nullptr;
    made[n] = true;
    return ctx;
}

/* range(0): layer (1 points, 2 polygons); range(1): box in per mille (0 small); range(2): the
 * method as BM_GridSearchVsPostgis; range(3): the second library's kind (0 LONG RAW, 1 LOB).
 * Three sides in rounds: the second library, the first, PostGIS; the ratios are throughputs
 * (second_vs_first: the first's time over the second's, goal at least 0.9). */
constexpr int32_t kSecondVsFirstWarmUps = 20;

void BM_GridSearchSecondVsFirst(benchmark::State& state)
{
    const int32_t n = static_cast<int32_t>(state.range(0));
    if (!ready(state, n))
        return;
    DB_CONTEXT* ora = ora_ready(n);
    if (ora == nullptr) {
        state.SkipWithError("the second library's instance or layers cannot be made");
        return;
    }
    const ENVELOPE box = box_of(state.range(1));
    const bool exact = state.range(2) == 1, with_id = state.range(2) == 2;
    const int32_t method = exact ? SM_CP : SM_ENVP;
    const int32_t layer = ora_layer_id(n, static_cast<int32_t>(state.range(3)));
    int64_t second_rows = -1, first_rows = -1, peer_rows = -1;
    std::string error;
    /* Both libraries' sides time the same steps: the execution, every row fetched and the
     * stream's free (its cursor closed). Their set-ups differ (the second library's reads its
     * layer record and keyword as a server's does, the first's takes a record made in
     * memory: this benchmark has no instance of it), so they stay out of the clock and are
     * reported beside it. */
    std::vector<double> second_setup, first_setup;
    using clock = std::chrono::steady_clock;
    const std::vector<std::function<double()>> sides = {
        [&] {
            clock::time_point start = clock::now(), read;
            {
                zylbench::OraBoxQuery q(ora);
                if (!q.set_up(layer, box, method, with_id)) {
                    error = q.error;
                    return -1.0;
                }
                read = clock::now();
                second_setup.push_back(std::chrono::duration<double>(read - start).count());
                second_rows = q.read();
                if (second_rows < 0) {
                    error = q.error;
                    return -1.0;
                }
            }
            return zylbench::since(read);
        },
        [&] {
            clock::time_point start = clock::now(), read;
            {
                Query q;
                if (!q.set_up(n, box, method, with_id))
                    return -1.0;
                read = clock::now();
                first_setup.push_back(std::chrono::duration<double>(read - start).count());
                first_rows = q.read();
                if (first_rows < 0)
                    return -1.0;
            }
            return zylbench::since(read);
        },
        [&] {
            const clock::time_point start = clock::now();
            peer_rows = postgis_read(n, box, exact);
            return peer_rows >= 0 ? zylbench::since(start) : -1.0;
        }};
    /* Several untimed queries a side: each side speeds up over the first runs of a statement
     * on a layer, and the first side's layers are the same in every case while the LOB cases
     * run the second side's statements on its LOB copy anew: with one warm-up those cases set
     * a cold second side against a warm first one. */
    for (int32_t warm = 0; warm < kSecondVsFirstWarmUps; ++warm)
        for (const auto& side : sides)
            if (side() < 0) {
                state.SkipWithError(("query failed: " + error).c_str());
                return;
            }
    const std::vector<double> t = zylbench::rounds(state, sides);
    if (t.size() != 3) {
        state.SkipWithError(("query failed: " + error).c_str());
        return;
    }
    if (second_rows != first_rows)
        state.SkipWithError(("the libraries return different rows: " + std::to_string(second_rows) +
                             " and " + std::to_string(first_rows))
                                .c_str());
    state.counters["second_rows"] = static_cast<double>(second_rows);
    state.counters["first_rows"] = static_cast<double>(first_rows);
    state.counters["peer_rows"] = static_cast<double>(peer_rows);
    state.counters["second_ms"] = t[0] * 1e3;
    state.counters["first_ms"] = t[1] * 1e3;
    state.counters["peer_ms"] = t[2] * 1e3;
    state.counters["second_setup_ms"] = bench::median(second_setup) * 1e3;
    state.counters["first_setup_ms"] = bench::median(first_setup) * 1e3;
    state.counters["second_vs_first"] = t[0] > 0 ? t[1] / t[0] : 0;
    state.counters["second_vs_postgis"] = t[0] > 0 ? t[2] / t[0] : 0;
    state.counters["first_vs_postgis"] = t[1] > 0 ? t[2] / t[1] : 0;
    state.SetLabel(state.range(3) == 0 ? "LONG RAW" : "LOB");
    zylbench::second_library().commit(ora); /* nothing left open to hold a VACUUM back */
}
BENCHMARK(BM_GridSearchSecondVsFirst)
    ->ArgsProduct({{1, 2}, {0, 10, 100, 500}, {0, 1, 2}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
