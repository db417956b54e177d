/*
 * bench/ora_layers_bench.cpp
 *    Layers of the second library against the first library and PostGIS:
 *      - OraLayers_CreateDrop: a LONG RAW layer's tables made with their keys and indexes
 *        (DB_layer_create_tables) and dropped again (DB_layer_drop_tables), one layer
 *        definition kept, against the first library doing the same;
 *      - OraLayers_Envelope/<peer>: the envelope of a layer of 1,000,000 features from its
 *        feature table (DB_layer_calculate_envelope without the grid), against the first
 *        library's over the same table, against PostGIS ST_Extent over the same shapes as
 *        LineStrings, and against ST_EstimatedExtent, which reads the table's statistics;
 *      - OraLayers_GridEnvelope/<peer>: the same layer's quick envelope from its grid index
 *        (one cell per feature, level 1: 1,000,000 rows in 100 columns of cells), against the
 *        first library's from the same cells and against ST_EstimatedExtent; the label shows
 *        the scans of our level statement's plan.
 *
 * NOTES
 *    Needs a PostgreSQL server with PostGIS in the environment (PGHOST, PGPORT, PGUSER,
 *    PGPASSWORD, PGDATABASE), as the other database benchmarks do:
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=OraLayers
 *    Both libraries are loaded from the build home with dlopen (RTLD_LOCAL) and called through
 *    dlsym, each on an instance of its own made anew at the first use (zylb_lay1, zylb_lay2,
 *    with the home's dbtune file), by a context with a layer cache as a server opens one.
 *    Layer tables live in the schema of the benchmark's login, which owns the business tables.
 *    Each library's creation side has a layer row of its own (9301, 9302) written by its
 *    definition calls; while the second library's definitions answer -1008, its row is
 *    written with plain SQL as a stored definition leaves it. A round makes and drops the
 *    tables five times on each side; the label shows the indexes each side's tables get.
 *
 *    The envelope's layer (id 9201) is one feature table read by both libraries: F9201 with
 *    the feature table's columns, filled by COPY with lines of three points on a 1000 x 1000
 *    grid (a 24-byte points value each); the PostGIS table zylb_envp_pgis holds the same lines.
 *    Both tables are vacuumed and analyzed before timing. The plans of our statement and of
 *    ST_Extent's are read with EXPLAIN and shown in the label: both are sequential scans of
 *    their tables (parallel or not, as the planner chooses for either), and a pair whose plan
 *    is not is refused. Pairs run in interleaved rounds; figures are medians and the ratios
 *    (goals: creation and drop within 1.2 times the first library's time; the envelope at
 *    least as fast as ST_Extent).
 */
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_db.h"
#include "bench/bench_libs.h"
#include "bench/bench_login_layer.h"
#include "bench/interleave.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_config_table.h"
#include "db/interface/dblayer_io.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kFeatures = 1000000;
constexpr int32_t kEnvelopeLayer = 9201;
constexpr int32_t kFirstCreateLayer = 9301, kSecondCreateLayer = 9302;
using zylbench::kLongRaw;
const char* const kFirstSchema = "zylb_lay1";
const char* const kSecondSchema = "zylb_lay2";

using zylbench::DbLibrary;
using zylbench::exec;
using zylbench::plain_connection;
using zylbench::take_call;
using zylbench::text_of;

/* The layer calls of one library, taken from its own copy. */
struct LayerCalls {
    decltype(&DB_layer_calculate_envelope) envelope = nullptr;
    decltype(&DB_layer_create_tables) create = nullptr;
    decltype(&DB_layer_drop_tables) drop = nullptr;
    decltype(&DB_layer_verify_table) verify_table = nullptr;
    decltype(&DB_layer_verify) verify = nullptr;
    decltype(&DB_sp_layers_def_insert) insert = nullptr;
    decltype(&DB_sp_layers_def_delete) remove = nullptr;
    decltype(&DB_instance_dbtune_table_create) dbtune = nullptr;
    decltype(&DB_instance_import_dbtune) import = nullptr;
    bool ok = false;
};

LayerCalls layer_calls(const DbLibrary& l)
{
    LayerCalls c;
    void* h = l.handle;
    c.ok = h != nullptr && take_call(h, "DB_layer_calculate_envelope", &c.envelope) &&
           take_call(h, "DB_layer_create_tables", &c.create) &&
           take_call(h, "DB_layer_drop_tables", &c.drop) &&
           take_call(h, "DB_layer_verify_table", &c.verify_table) &&
           take_call(h, "DB_layer_verify", &c.verify) &&
           take_call(h, "DB_sp_layers_def_insert", &c.insert) &&
           take_call(h, "DB_sp_layers_def_delete", &c.remove) &&
           take_call(h, "DB_instance_dbtune_table_create", &c.dbtune) &&
           take_call(h, "DB_instance_import_dbtune", &c.import);
    return c;
}

std::string xerr(const DbLibrary& l, DB_CONTEXT* ctx)
{
    return ctx != nullptr ? l.xerr(ctx).err_msg1 : "no context";
}

/* A layer record of owner.table, LONG RAW, one grid level; its reference is the caller's. */
LAYER layer_record(int32_t id, const char* table, COORDREF* ref)
{
    return zylbench::login_layer(id, table, VX_EFLAG_LINE | VX_EFLAG_SIMPLE_LINE,
                                 VX_ENVELOPE{0, 0, 100100, 100100}, ref);
}

/* A context of l on schema with a layer cache of 40 layers, as a server opens one; null (the
 * reason printed) when it cannot open. */
DB_CONTEXT* open_with_cache(const DbLibrary& l, const char* schema)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema;
    cb.layers = 40;
    DB_CONTEXT* ctx = nullptr;
    if (l.open == nullptr || l.open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                                    std::getenv("PGPASSWORD"), &cb, &ctx) != 0) {
        std::fprintf(stderr, "%s: no context: %s\n", schema, xerr(l, ctx).c_str());
        if (ctx != nullptr)
            l.close(ctx);
        return nullptr;
    }
    return ctx;
}

/* An instance of library l in schema, made anew as its setup makes one (system tables,
 * procedures, the DBTUNE table with the rows of the home's dbtune file); null when a step
 * fails. */
DB_CONTEXT* instance(const DbLibrary& l, const LayerCalls& calls, const char* schema)
{
    PGconn* c = plain_connection();
    if (l.handle == nullptr || !calls.ok || c == nullptr ||
        !exec(c, std::string("DROP SCHEMA IF EXISTS ") + schema + " CASCADE"))
        return nullptr;
    DB_CONTEXT* x = open_with_cache(l, schema);
    if (x == nullptr || l.system_tables(x, nullptr) != 0 || l.procedures(x) != 0 ||
        calls.dbtune(x, nullptr, nullptr) != 0 || calls.import(x, "dbtune.zyl", nullptr) != 0 ||
        l.commit(x) != 0) {
        std::fprintf(stderr, "%s: instance: %s\n", schema, xerr(l, x).c_str());
        return nullptr;
    }
    return x;
}

/* ---- the envelope's layer ---- */

struct Line {
    double x[3], y[3];
};

Line line_of(int32_t fid)
{
    const double cx = (fid % 1000) * 100.0 + 10, cy = (fid / 1000) * 100.0 + 10;
    return Line{{cx, cx + 30, cx + 60}, {cy, cy + 50, cy + 20}};
}

/* The rows of a COPY in text form, sent in pieces of about 1 MiB. */
template <class F> bool copy_rows(PGconn* c, const std::string& copy, F&& row)
{
    PGresult* r = PQexec(c, copy.c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started) {
        std::fprintf(stderr, "%s: %s", copy.c_str(), PQerrorMessage(c));
        return false;
    }
    std::string buffer;
    bool ok = true;
    for (int32_t fid = 1; fid <= kFeatures && ok; ++fid) {
        row(fid, &buffer);
        if (buffer.size() > (1 << 20) || fid == kFeatures) {
            ok = PQputCopyData(c, buffer.data(), static_cast<int>(buffer.size())) == 1;
            buffer.clear();
        }
    }
    ok = PQputCopyEnd(c, ok ? nullptr : "failed") == 1 && ok;
    r = PQgetResult(c);
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "%s: %s", copy.c_str(), PQerrorMessage(c));
    PQclear(r);
    while ((r = PQgetResult(c)) != nullptr)
        PQclear(r);
    return ok;
}

std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool fill_feature_table(PGconn* c, const std::string& f)
{
    return copy_rows(c,
                     "COPY " + f +
                         " (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len, "
                         "points) FROM STDIN",
                     [](int32_t fid, std::string* out) {
                         const Line l = line_of(fid);
                         const double len = std::hypot(30, 50) + std::hypot(30, 30);
                         *out += std::to_string(fid) + "\t3\t4\t" + number(l.x[0]) + "\t" +
                                 number(l.y[0]) + "\t" + number(l.x[2]) + "\t" + number(l.y[1]) +
                                 "\t0\t" + number(len) + "\t\\\\x";
                         char hex[3];
                         for (int k = 0; k < 24; ++k) {
                             std::snprintf(hex, sizeof hex, "%02x", (fid * 7 + k * 13) & 0xff);
                             *out += hex;
                         }
                         *out += "\n";
                     });
}

bool fill_postgis_table(PGconn* c, const std::string& t)
{
    return copy_rows(c, "COPY " + t + " (fid, geom) FROM STDIN", [](int32_t fid, std::string* out) {
        const Line l = line_of(fid);
        *out += std::to_string(fid) + "\tLINESTRING(";
        for (int k = 0; k < 3; ++k)
            *out += (k > 0 ? "," : "") + number(l.x[k]) + " " + number(l.y[k]);
        *out += ")\n";
    });
}

/* Each line in the grid cell of its first corner, cells of 1000 coordinate units (the layer's
 * gsize1), values in system units. */
bool fill_grid_table(PGconn* c, const std::string& t)
{
    return copy_rows(c, "COPY " + t + " (sp_fid, gx, gy, eminx, eminy, emaxx, emaxy) FROM STDIN",
                     [](int32_t fid, std::string* out) {
                         const Line l = line_of(fid);
                         const auto sys = [](double v) {
                             return std::to_string(static_cast<int64_t>(v * 1000));
                         };
                         *out += std::to_string(fid) + "\t" +
                                 std::to_string(static_cast<int32_t>(l.x[0] / 1000)) + "\t" +
                                 std::to_string(static_cast<int32_t>(l.y[0] / 1000)) + "\t" +
                                 sys(l.x[0]) + "\t" + sys(l.y[0]) + "\t" + sys(l.x[2]) + "\t" +
                                 sys(l.y[1]) + "\n";
                     });
}

/* The envelope pair's state, made once: both instances, the layer's row in the first
 * library's (its envelope names the feature table through its layer cache), the feature
 * table and the PostGIS table filled. */
struct EnvelopeSetup {
    DB_CONTEXT* first = nullptr;
    DB_CONTEXT* second = nullptr;
    LayerCalls first_calls, second_calls;
    COORDREF* ref = nullptr;
    LAYER layer{};
    std::string feature, postgis, spix;
    std::string error;
};

const EnvelopeSetup& envelope_setup()
{
    static const EnvelopeSetup s = [] {
        EnvelopeSetup e;
        PGconn* c = plain_connection();
        e.first_calls = layer_calls(zylbench::first_library());
        e.second_calls = layer_calls(zylbench::second_library());
        if (c == nullptr || !e.first_calls.ok || !e.second_calls.ok) {
            e.error = "no server or a library missing";
            return e;
        }
        const std::string o = zylbench::login_schema();
        e.feature = o + ".f" + std::to_string(kEnvelopeLayer);
        e.postgis = o + ".zylb_envp_pgis";
        e.spix = o + ".s" + std::to_string(kEnvelopeLayer);
        if (!exec(c, "CREATE EXTENSION IF NOT EXISTS postgis; CREATE SCHEMA IF NOT EXISTS " + o +
                         "; DROP TABLE IF EXISTS " + e.feature + ", " + e.postgis + ", " + e.spix +
                         ", " + o + ".zylb_envp_roads; CREATE TABLE " + o +
                         ".zylb_envp_roads (name varchar(20), shape integer)")) {
            e.error = "no PostGIS or no owner schema";
            return e;
        }
        e.first = instance(zylbench::first_library(), e.first_calls, kFirstSchema);
        e.second = instance(zylbench::second_library(), e.second_calls, kSecondSchema);
        e.ref = zylbench::millimetre_ref();
        if (e.first == nullptr || e.second == nullptr || e.ref == nullptr) {
            e.error = "no instance";
            return e;
        }
        e.layer = layer_record(kEnvelopeLayer, "zylb_envp_roads", e.ref);
        LAYER row = e.layer;
        const DbLibrary& first = zylbench::first_library();
        if (e.first_calls.verify_table(e.first, &row) != 0 ||
            e.first_calls.verify(e.first, &row) != 0 || e.first_calls.insert(e.first, &row) != 0 ||
            first.commit(e.first) != 0) {
            e.error = "first library's layer row: " + xerr(first, e.first);
            return e;
        }
        /* the feature table as layer creation makes it, without its secondary indexes */
        if (!exec(c, "CREATE TABLE " + e.feature +
                         " (fid integer NOT NULL, numofpts integer NOT NULL, entity smallint NOT "
                         "NULL, eminx double precision NOT NULL, eminy double precision NOT NULL, "
                         "emaxx double precision NOT NULL, emaxy double precision NOT NULL, eminz "
                         "double precision, emaxz double precision, min_measure double precision, "
                         "max_measure double precision, area double precision NOT NULL, len "
                         "double precision NOT NULL, points bytea, CONSTRAINT f" +
                         std::to_string(kEnvelopeLayer) + "_uk1 UNIQUE (fid)); CREATE TABLE " +
                         e.postgis +
                         " (fid integer PRIMARY KEY, geom geometry(LineString, 0) NOT NULL); "
                         "CREATE TABLE " +
                         e.spix +
                         " (sp_fid integer NOT NULL, gx integer NOT NULL, gy integer NOT NULL, "
                         "eminx integer NOT NULL, eminy integer NOT NULL, emaxx integer NOT NULL, "
                         "emaxy integer NOT NULL)") ||
            !fill_feature_table(c, e.feature) || !fill_postgis_table(c, e.postgis) ||
            !fill_grid_table(c, e.spix) ||
            !exec(c, "CREATE UNIQUE INDEX s" + std::to_string(kEnvelopeLayer) + "_ix1 ON " +
                         e.spix + " (gx, gy, emaxx, emaxy, eminx, eminy, sp_fid)") ||
            !zylbench::vacuum_analyze(c, {e.feature, e.postgis, e.spix})) {
            e.error = "tables not filled";
            return e;
        }
        return e;
    }();
    return s;
}

/* The plan kind of a query: its scan nodes as EXPLAIN names them, joined by "+" (e.g.
 * "Parallel Seq Scan"); empty when EXPLAIN fails. */
std::string plan_of(PGconn* c, const std::string& query)
{
    PGresult* r = PQexec(c, ("EXPLAIN " + query).c_str());
    std::string plan;
    for (int i = 0; PQresultStatus(r) == PGRES_TUPLES_OK && i < PQntuples(r); ++i) {
        const std::string line = PQgetvalue(r, i, 0);
        const size_t end = line.find(" Scan");
        if (end == std::string::npos)
            continue;
        const size_t begin = line.find_first_not_of(" ->");
        plan += (plan.empty() ? "" : "+") + line.substr(begin, end + 5 - begin);
    }
    PQclear(r);
    return plan;
}

bool sequential(const std::string& plan)
{
    return plan == "Seq Scan" || plan == "Parallel Seq Scan";
}

/* The extent of every line. */
VX_ENVELOPE lines_extent()
{
    VX_ENVELOPE e{1e300, 1e300, -1e300, -1e300};
    for (int32_t fid = 1; fid <= kFeatures; ++fid) {
        const Line l = line_of(fid);
        for (int k = 0; k < 3; ++k) {
            e.minx = std::min(e.minx, l.x[k]);
            e.miny = std::min(e.miny, l.y[k]);
            e.maxx = std::max(e.maxx, l.x[k]);
            e.maxy = std::max(e.maxy, l.y[k]);
        }
    }
    return e;
}

/* One envelope of a library; false when it fails or is not the lines' extent. */
bool library_envelope(const LayerCalls& calls, DB_CONTEXT* ctx, const LAYER& layer)
{
    static const VX_ENVELOPE expected = lines_extent();
    VX_ENVELOPE e{};
    double zmin = 0, zmax = 0;
    if (calls.envelope(ctx, &layer, nullptr, nullptr, 0, &e, &zmin, &zmax) != 0)
        return false;
    return e.minx == expected.minx && e.miny == expected.miny && e.maxx == expected.maxx &&
           e.maxy == expected.maxy;
}

/* One ST_Extent (or ST_EstimatedExtent) read; false when it fails or is empty. */
bool postgis_extent(PGconn* c, const std::string& query)
{
    return !text_of(c, query).empty();
}

enum class Peer { kFirst, kStExtent, kStEstimatedExtent };

void BM_OraLayers_Envelope(benchmark::State& state)
{
    const EnvelopeSetup& s = envelope_setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    PGconn* c = plain_connection();
    const Peer peer = static_cast<Peer>(state.range(0));
    /* the statement the second library runs for a whole layer's envelope */
    const std::string a = "shape";
    const std::string ours_sql = "SELECT MIN(" + a + ".eminx), MIN(" + a + ".eminy), MAX(" + a +
                                 ".emaxx), MAX(" + a + ".emaxy), MIN(" + a + ".eminz), MAX(" + a +
                                 ".emaxz) FROM " + s.feature + " " + a;
    const std::string extent_sql = "SELECT ST_Extent(geom)::text FROM " + s.postgis;
    const std::string estimated_sql = "SELECT ST_EstimatedExtent('" + zylbench::login_schema() +
                                      "', 'zylb_envp_pgis', 'geom')::text";
    const std::string ours_plan = plan_of(c, ours_sql);
    std::string label = "ours: " + ours_plan;
    if (!sequential(ours_plan)) {
        state.SkipWithError(
            ("our envelope is not one scan of the feature table: " + ours_plan).c_str());
        return;
    }
    bench::Side ours = [&](int64_t n) {
        for (int64_t i = 0; i < n; ++i)
            if (!library_envelope(s.second_calls, s.second, s.layer))
                return false;
        return true;
    };
    bench::Side other;
    switch (peer) {
    case Peer::kFirst:
        label += ", first library";
        other = [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                if (!library_envelope(s.first_calls, s.first, s.layer))
                    return false;
            return true;
        };
        break;
    case Peer::kStExtent: {
        const std::string plan = plan_of(c, extent_sql);
        if (!sequential(plan)) {
            state.SkipWithError(("ST_Extent is not one scan of its table: " + plan).c_str());
            return;
        }
        label += ", ST_Extent: " + plan;
        other = [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                if (!postgis_extent(c, extent_sql))
                    return false;
            return true;
        };
        break;
    }
    case Peer::kStEstimatedExtent:
        label += ", ST_EstimatedExtent: " + text_of(c, estimated_sql);
        other = [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                if (!postgis_extent(c, estimated_sql))
                    return false;
            return true;
        };
        break;
    }
    state.SetLabel(label);
    bench::interleaved(state, 1, ours, other);
}
BENCHMARK(BM_OraLayers_Envelope)
    ->ArgName("peer")
    ->Arg(static_cast<int>(Peer::kFirst))
    ->Arg(static_cast<int>(Peer::kStExtent))
    ->Arg(static_cast<int>(Peer::kStEstimatedExtent))
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* The quick envelope of the whole layer from its grid cells, against the first library's from
 * the same cells and against ST_EstimatedExtent, each giving a box that holds every feature
 * without reading the features. */
void BM_OraLayers_GridEnvelope(benchmark::State& state)
{
    const EnvelopeSetup& s = envelope_setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    PGconn* c = plain_connection();
    /* the statement the second library runs for level 1: a walk over the index's gx values */
    const std::string& t = s.spix;
    const std::string level1 =
        "WITH RECURSIVE xs(gx, n) AS (SELECT min(a.gx), 1 FROM " + t + " a WHERE a.gx < 16777216 "
        "UNION ALL SELECT (SELECT min(b.gx) FROM " + t + " b WHERE b.gx > xs.gx AND b.gx < "
        "16777216), xs.n + 1 FROM xs WHERE xs.gx IS NOT NULL AND xs.n < 1000) SELECT min(gx), "
        "min((SELECT min(c.gy) FROM " + t + " c WHERE c.gx = xs.gx)), max(gx), max((SELECT "
        "max(c.gy) FROM " + t + " c WHERE c.gx = xs.gx)), count(*) FILTER (WHERE gx IS NULL) "
        "FROM xs";
    const std::string estimated_sql = "SELECT ST_EstimatedExtent('" + zylbench::login_schema() +
                                      "', 'zylb_envp_pgis', 'geom')::text";
    const auto grid = [&](const LayerCalls& calls, DB_CONTEXT* ctx) {
        return [&calls, ctx, &s](int64_t n) {
            static const VX_ENVELOPE expected = lines_extent();
            for (int64_t i = 0; i < n; ++i) {
                VX_ENVELOPE e{};
                double zmin = 0, zmax = 0;
                if (calls.envelope(ctx, &s.layer, nullptr, nullptr, 1, &e, &zmin, &zmax) != 0 ||
                    e.minx > expected.minx || e.maxx < expected.maxx || e.miny > expected.miny ||
                    e.maxy < expected.maxy)
                    return false;
            }
            return true;
        };
    };
    std::string label = "ours: " + plan_of(c, level1);
    bench::Side other;
    if (state.range(0) == 0) {
        label += ", first library";
        other = grid(s.first_calls, s.first);
    } else {
        label += ", ST_EstimatedExtent";
        other = [&](int64_t n) {
            for (int64_t i = 0; i < n; ++i)
                if (!postgis_extent(c, estimated_sql))
                    return false;
            return true;
        };
    }
    state.SetLabel(label);
    bench::interleaved(state, 1, grid(s.second_calls, s.second), other);
}
BENCHMARK(BM_OraLayers_GridEnvelope)
    ->ArgName("peer")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/* ---- creation and drop ---- */

/* One library's side of the creation pair: its instance (the envelope's), a business table of
 * its own and the layer's definition row. */
struct CreateSide {
    const DbLibrary* library = nullptr;
    const LayerCalls* calls = nullptr;
    DB_CONTEXT* ctx = nullptr;
    int32_t layer_id = 0;
    std::string error;
};

/* The layer's row as a stored definition leaves it, written with plain SQL into the layers
 * table of the instance in schema, with its spatial reference (srid 1). */
bool stored_definition(const char* schema, const LAYER& layer)
{
    PGconn* c = plain_connection();
    const std::string a = schema;
    const std::string id = std::to_string(layer.layer_id);
    const std::string flags = std::to_string(static_cast<int32_t>(layer.eflags));
    const char* values[] = {id.c_str(), layer.owner, layer.table_name, layer.spatial_column,
                            flags.c_str()};
    if (!exec(c, "INSERT INTO " + a +
                     ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
                     "munits, srtext) SELECT 1, 0, 0, 1000, 0, 1, 0, 1, 'UNKNOWN' WHERE NOT EXISTS "
                     "(SELECT 1 FROM " +
                     a + ".spatial_references WHERE srid = 1)"))
        return false;
    const std::string sql = "INSERT INTO " + a +
                            ".layers (layer_id, owner, table_name, spatial_column, eflags, "
                            "layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, "
                            "layer_config, srid, base_layer_id) VALUES ($1::integer, $2, $3, $4, "
                            "$5::integer, 0, 1000, 0, 0, 0, 0, 100100, 100100, 0, 'DEFAULTS', 1, "
                            "0)";
    PGresult* r = PQexecParams(c, sql.c_str(), 5, nullptr, values, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "%s", PQresultErrorMessage(r));
    PQclear(r);
    return ok;
}

CreateSide create_side(const DbLibrary& l, const LayerCalls& calls, DB_CONTEXT* ctx,
                       const char* schema, int32_t layer_id, COORDREF* ref)
{
    CreateSide side{&l, &calls, ctx, layer_id, ""};
    PGconn* c = plain_connection();
    const std::string table = "zylb_lay_roads" + std::to_string(layer_id);
    if (!exec(c, "DROP TABLE IF EXISTS " + zylbench::login_schema() + "." + table +
                     " CASCADE; DROP TABLE IF "
                     "EXISTS " +
                     zylbench::login_schema() + ".f" + std::to_string(layer_id) + ", " +
                     zylbench::login_schema() + ".s" + std::to_string(layer_id) +
                     " CASCADE; CREATE TABLE " + zylbench::login_schema() + "." + table +
                     " (name varchar(20), shape integer)")) {
        side.error = "no business table";
        return side;
    }
    LAYER layer = layer_record(layer_id, table.c_str(), ref);
    int rc = calls.verify_table(ctx, &layer);
    if (rc == 0)
        rc = calls.verify(ctx, &layer);
    if (rc == 0)
        rc = calls.insert(ctx, &layer);
    if (rc == 0)
        rc = l.commit(ctx);
    else if (rc == -1008)
        rc = stored_definition(schema, layer) ? 0 : -1; /* the definitions' step not there yet */
    if (rc != 0)
        side.error = "layer row: " + xerr(l, ctx);
    return side;
}

bool create_and_drop(const CreateSide& s, int64_t n)
{
    const std::string table = "ZYLB_LAY_ROADS" + std::to_string(s.layer_id);
    for (int64_t i = 0; i < n; ++i) {
        if (s.calls->create(s.ctx, s.layer_id, table.c_str(), kLongRaw, 0, 0, "DEFAULTS") != 0 ||
            s.calls->drop(s.ctx, s.layer_id) != 0) {
            std::fprintf(stderr, "layer %d: %s\n", s.layer_id, xerr(*s.library, s.ctx).c_str());
            return false;
        }
    }
    return true;
}

/* The indexes of the side's layer tables once made ("F<k> S<m>"), the tables dropped again;
 * "failed" when the creation or the drop fails. */
std::string made(const CreateSide& s)
{
    const std::string table = "ZYLB_LAY_ROADS" + std::to_string(s.layer_id);
    if (const int rc =
            s.calls->create(s.ctx, s.layer_id, table.c_str(), kLongRaw, 0, 0, "DEFAULTS");
        rc != 0)
        return "failed (" + std::to_string(rc) + "): " + xerr(*s.library, s.ctx);
    PGconn* c = plain_connection();
    const std::string id = std::to_string(s.layer_id);
    const std::string count = "SELECT count(*) FROM pg_indexes WHERE schemaname = '" +
                              zylbench::login_schema() + "' AND tablename = '";
    const std::string out = "F" + text_of(c, count + "f" + id + "'") + " S" +
                            text_of(c, count + "s" + id + "'") + " indexes";
    if (const int rc = s.calls->drop(s.ctx, s.layer_id); rc != 0)
        return "failed drop (" + std::to_string(rc) + "): " + xerr(*s.library, s.ctx);
    return out;
}

void BM_OraLayers_CreateDrop(benchmark::State& state)
{
    const EnvelopeSetup& e = envelope_setup();
    if (e.first == nullptr || e.second == nullptr || e.ref == nullptr) {
        state.SkipWithError(e.error.c_str());
        return;
    }
    static const CreateSide first = create_side(zylbench::first_library(), e.first_calls, e.first,
                                                kFirstSchema, kFirstCreateLayer, e.ref);
    static const CreateSide second =
        create_side(zylbench::second_library(), e.second_calls, e.second, kSecondSchema,
                    kSecondCreateLayer, e.ref);
    if (!first.error.empty() || !second.error.empty()) {
        state.SkipWithError((first.error + " / " + second.error).c_str());
        return;
    }
    /* what each side makes: its tables' indexes, shown in the label */
    const std::string label = "first: " + made(first) + "; ours: " + made(second);
    if (label.find("failed") != std::string::npos) {
        state.SkipWithError(label.c_str());
        return;
    }
    state.SetLabel(label);
    bench::interleaved(
        state, 5, [&](int64_t n) { return create_and_drop(second, n); },
        [&](int64_t n) { return create_and_drop(first, n); });
    for (const char* side : {"ours", "peer"}) {
        const double us = state.counters[std::string(side) + "_us"];
        state.counters[std::string(side) + "_per_s"] = us > 0 ? 1e6 / us : 0;
    }
}
BENCHMARK(BM_OraLayers_CreateDrop)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
