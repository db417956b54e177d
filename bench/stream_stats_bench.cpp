/*
 * bench/stream_stats_bench.cpp
 *    Figures over a stream's query (commands 190, 191, 189) from a client program by direct
 *    connect, beside PostGIS computing the same aggregates through libpq, on a layer of
 *    ZYLB_STATS_FEATURES (1,000,000) points and one of as many 50-vertex polygons, both from
 *    fixed formulas of the feature id (so that SQL makes the PostGIS copies), VACUUM ANALYZE,
 *    warm cache:
 *      direct   191 and 190 without a filter and with an attribute where clause  vs  the
 *               aggregates (counts, ST_Extent, the Z range, points, areas, lengths) in SQL
 *      logged   191 and 189 with an exact box filter selecting 1% and 10% of the features
 *               vs  the same aggregates over "g && box AND ST_Intersects(g, box)"
 *    Each pair runs interleaved, kRounds rounds; the counters are the median seconds and the
 *    ratios peer time over ours (above 1: ours is faster), against the goals: the direct path
 *    at least 0.9, the logged path at least 0.5 at 10%.
 *    The second library as a side: BM_stream_stats_second_direct/<kind> runs 191, 190 and 189
 *    without a filter and with the where clause on its layers of the LONG RAW (kind 0) or LOB
 *    (kind 1) kind holding copies of the same rows (bench_ora_layers.h), by direct connect to
 *    its own instance, in rounds with the first library and PostGIS (second_vs_first goal at
 *    least 0.9). Its logged path needs its logfiles, a later step.
 *    Needs a PostgreSQL server with PostGIS in the environment (PGHOST, PGPORT, PGUSER,
 *    PGPASSWORD, PGDATABASE; PGHOST a socket directory for the Unix socket) and ZYLHOME at the
 *    build's home; the instance and layers stay for the next run.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/bench_instance.h"
#include "bench/bench_layer.h"
#include "bench/bench_ora_layers.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx.h"

namespace {

using zylbench::env;
using zylbench::login;

// An odd number of rounds lets Pair::median pick a true middle value: with 5 sorted times it takes
// index 2.
constexpr int kRounds = 5;
// The ring has 49 distinct corners plus the repeated first one. The SQL in gis_copy_sql spells
// this out as 49 and generate_series(0, 49), so a change here has to be made there too.
constexpr int32_t kVertices = 50; /* with the closing one */
constexpr const char* kSchema = "zylbench_stats";
constexpr const char* kInstance = "zylbench_stats";

// A test layer as both libraries and the peer address it. The table name is a borrowed pointer, so
// its text must outlive every copy of the struct; ora_layer keeps its names in static strings for
// this reason.
struct Layer {
    const char* table;
    int32_t layer_id;
    int32_t registration_id;
    bool polygons;
};

// The layer ids also name side tables: make_layers drops and vacuums f7601 and s7601 for the
// points, f7602 and s7602 for the polygons. They must stay clear of the ids ora_layer forms (7611,
// 7612, 7621, 7622).
const Layer kPoints{"bs_points", 7601, 761, false};
const Layer kPolygons{"bs_polys", 7602, 762, true};

int32_t feature_count()
{
    // An unset, non-numeric, zero or negative value falls back to 1,000,000. The count is part of
    // the reuse test in make_layers, so a run with another value rebuilds the layers.
    const char* n = std::getenv("ZYLB_STATS_FEATURES");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 1000000;
}

std::string user() { return env("PGUSER"); }

/* The centre of feature id in system units (0 to 1,000,000 on both axes), and the radius of
 * its polygon: formulas SQL computes alike. */
int64_t centre_x(int64_t id) { return 2000 + (id * 7919 + 13) % 996000; }
// Feature 1 has its centre at x = 2000 + 7932 = 9932 and y = 2000 + 104800 = 106800. Centres lie
// between 2000 and 997999, so even the largest polygon stays inside 0 to 1,000,000. The product
// needs 64 bits: at id 1,000,000 it is about 1.05e11. The sequence repeats after 996,000 ids, so
// features 1 and 996001 share a centre.
int64_t centre_y(int64_t id) { return 2000 + (id * 104729 + 71) % 996000; }
// The radius runs from 200 to 1000 system units in steps of 50, which is 0.2 to 1 coordinate unit;
// id 1 gets 250. gis_copy_sql repeats this formula as "200 + i % 17 * 50".
int64_t radius(int64_t id) { return 200 + id % 17 * 50; }

// Two select expressions, taken as x and y by the alias list s(i, x, y, r) in gis_copy_sql. The
// bigint cast is needed because generate_series over integers yields integers, and i * 104729
// passes the 32-bit range from about i = 20,505. Keep the constants equal to those of centre_x and
// centre_y, or the two sides measure different data.
const char* kCentreSql = "2000 + (i::bigint * 7919 + 13) % 996000, 2000 + (i::bigint * 104729 + "
                         "71) % 996000";

std::vector<POINT> shape_points(const Layer& layer, int32_t id)
{
    // Narrowing to 32 bits loses nothing, since both centres are below 1,000,000.
    const auto x = static_cast<int32_t>(centre_x(id)), y = static_cast<int32_t>(centre_y(id));
    if (!layer.polygons)
        return {POINT{x, y}};
    std::vector<POINT> ring;
    const double r = static_cast<double>(radius(id));
    // Corners go counterclockwise from angle 0, each rounded to a whole system unit as round()
    // does in the SQL copy, so both sides store the same vertices. For id 1, with radius 250,
    // corner 0 is (9932 + 250, 106800) = (10182, 106800).
    for (int32_t k = 0; k < kVertices - 1; ++k) {
        const double a = 2 * M_PI * k / (kVertices - 1);
        ring.push_back(POINT{x + static_cast<int32_t>(std::nearbyint(r * std::cos(a))),
                             y + static_cast<int32_t>(std::nearbyint(r * std::sin(a)))});
    }
    // The ring is closed with an exact copy of its first corner; computing the angle 2 * pi
    // instead would depend on rounding. The SQL gets the same effect from k % 49, which is 0 again
    // at k = 49.
    ring.push_back(ring.front());
    return ring;
}

/* The PostGIS copy <table>_gis (id, num, g) in coordinate units, made in SQL from the same
 * formulas, with its GiST index. */
std::string gis_copy_sql(const Layer& layer)
{
    // The copy lives in the schema named after the user, as does the type bs_centre, which
    // make_layers must have created before this SQL runs.
    const std::string t = user() + "." + layer.table + "_gis";
    std::string shape;
    if (!layer.polygons) {
        shape = std::string("ST_MakePoint((c).x / 1000.0, (c).y / 1000.0)");
    } else {
        // The subquery makes 50 points for each feature. ORDER BY k fixes their order in the
        // array, on which the line and so the polygon depend. Division by 1000.0 turns system
        // units into coordinate units, matching the 1000.0 units given to create_layer.
        shape = "ST_MakePolygon(ST_MakeLine(ARRAY(SELECT ST_MakePoint(((c).x + round((c).r * "
                "cos(2 * pi() * (k % 49) / 49))) / 1000.0, ((c).y + round((c).r * sin(2 * pi() "
                "* (k % 49) / 49))) / 1000.0) FROM generate_series(0, 49) k ORDER BY k)))";
    }
    return "DROP TABLE IF EXISTS " + t + "; CREATE TABLE " + t +
           " AS SELECT i AS id, i % 997 AS num, " + shape +
           " AS g FROM (SELECT i, ROW(x, y, r)::" + user() +
           ".bs_centre AS c FROM (SELECT i, " + kCentreSql +
           ", 200 + i % 17 * 50 FROM generate_series(1, " + std::to_string(feature_count()) +
           ") i) s(i, x, y, r)) q; CREATE INDEX ON " + t + " USING gist (g)";
}

// Builds the library's own form of a shape from whole system units. The caller owns the result and
// releases it with QmShapeFree.
FEATURE_STRUCT* stored_shape(const std::vector<POINT>& pts)
{
    FEATURE_STRUCT* s = nullptr;
    if (QmShapeCreate(nullptr, &s) != 0 ||
        QmsShapeAllocate(s, static_cast<int32_t>(pts.size()), 0, 0) != 0)
        return s;
    std::memcpy(s->points, pts.data(), pts.size() * sizeof(POINT));
    s->numofpts = static_cast<int32_t>(pts.size());
    // A single point makes a point shape, anything longer an area, so the entity matches the
    // VX_EFLAG_POINT or VX_EFLAG_AREA with which load_layer registers the layer.
    s->entity = pts.size() > 1 ? QM_ENTITY_AREA : QM_ENTITY_POINT;
    // This call and the next receive nothing but the shape, so points, count and entity have to be
    // filled in before them.
    VXS_calc_notransmit_fields(s);
    VXS_feature_compress(s, 0);
    return s;
}

/* The layer's table (id, num, shape) with its registered layer and features, loaded through
 * the database layer's buffered insert. */
bool load_layer(DB_CONTEXT* ctx, PGconn* c, const Layer& spec)
{
    // Two connections work on this table: c creates it and later fills num, while ctx registers
    // the layer and inserts the rows. Each step runs only if the ones before it succeeded, through
    // the chain on ok.
    const std::string t = user() + "." + spec.table;
    if (!zylbench::exec(c, "CREATE TABLE " + t + " (id integer, num integer, shape integer)"))
        return false;
    REGISTRATION reg{};
    COORDREF* ref = nullptr;
    bool ok = zylbench::create_layer(ctx, spec.layer_id, spec.registration_id, user().c_str(),
                                     spec.table, spec.polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT,
                                     20.0, VX_ENVELOPE{0, 0, 1000, 1000}, 1000.0, &reg, &ref);
    DB_STREAM* s = nullptr;
    const std::string owner = user(); /* the stream borrows its user name */
    VX_STREAM_SPEC sspec{};
    sspec.max_array_size = 250;
    sspec.attribute_bytes = 50000;
    sspec.shape_point_bytes = 400000;
    ok = ok && DB_stream_init(&s, ctx, owner.c_str(), "1_1", sspec) == 0;
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    // The definitions, the column names and the values array in the loop all share one order, ID
    // then SHAPE. The num column is not among them; it is filled by the UPDATE after the load.
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    ok = ok && DB_stream_init_insert_table(s, spec.table, &reg, 0, 2, columns,
                                           zylbench::no_autolock) == 0 &&
         DB_stream_init_array_insert(s, 2, defs, 1) == 0;
    // Ids start at 1, as generate_series does in the SQL copy, so a feature and its copy carry the
    // same id and the same formulas' results. The loop ends at the first row that fails.
    for (int32_t id = 1; ok && id <= feature_count(); ++id) {
        FEATURE_STRUCT* shape = stored_shape(shape_points(spec, id));
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, shape};
        ok = shape != nullptr && DB_stream_execute_insert_table(s, ind, values, 1, 0) == 0;
        QmShapeFree(shape);
    }
    // The flush sends the rows still held in the buffer and must come before the commit, or the
    // last partial batch would not belong to the committed load.
    ok = ok && DB_stream_flush_buffered_inserts(s) == 0 && DB_trans_def_commit(ctx) == 0;
    // Clean-up does not depend on ok, so a failed load releases its stream as well. DB_stream_free
    // is followed by std::free for the structure itself.
    if (s != nullptr) {
        DB_stream_free(s);
        std::free(s);
    }
    QmCoordRefFree(ref);
    // This runs on the other connection, which sees the inserted rows only after the commit above.
    // Its id % 997 equals the num of the SQL copy, so "num < 100" picks the same rows on both
    // sides: 100,309 of 1,000,000.
    return ok && zylbench::exec(c, "UPDATE " + t + " SET num = id % 997") &&
           zylbench::exec(c, gis_copy_sql(spec));
}

// Builds everything once and keeps it for later runs: instance, both layers, their PostGIS copies
// and fresh planner statistics. Returns true at once when an earlier run left the layers with the
// wanted number of features.
bool make_layers(PGconn* c)
{
    // The polygon copy is the last table to be made, after the point layer and the polygon layer,
    // so its row count stands for the whole load. Only the count is compared: after a change to
    // the shape formulas, drop this table to force a rebuild.
    const std::string t = user() + "." + kPolygons.table + "_gis";
    if (zylbench::text_of(c, "SELECT count(*) FROM " + t) == std::to_string(feature_count()))
        return true;
    // Keeps the notices of the DROP ... IF EXISTS statements below out of the output.
    zylbench::exec(c, "SET client_min_messages = warning");
    zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    // The layer tables live in the user's schema, not in kSchema, so dropping that schema does not
    // remove them.
    for (const Layer* l : {&kPoints, &kPolygons})
        zylbench::exec(c, "DROP TABLE IF EXISTS " + user() + "." + l->table + ", " + user() +
                              ".f" + std::to_string(l->layer_id) + ", " + user() + ".s" +
                              std::to_string(l->layer_id) + " CASCADE");
    zylbench::exec(c, "DROP TYPE IF EXISTS " + user() + ".bs_centre CASCADE");
    if (!zylbench::exec(c, "CREATE SCHEMA IF NOT EXISTS " + user()) ||
        !zylbench::exec(c, "CREATE TYPE " + user() + ".bs_centre AS (x bigint, y bigint, r "
                                                     "bigint)") ||
        !zylbench::make_instance(kSchema, kInstance) || !zylbench::import_keywords(kSchema))
        return false;
    // The callbacks hold the address of this counter, so it must live until DB_instance_close. It
    // is set back to 1 between the two loads so that both layers start from the same value.
    int32_t fid = 1;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &fid;
    cb.layer_get_fid_range = zylbench::next_fid;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = login();
    if (DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &ctx) != 0)
        return false;
    bool ok = load_layer(ctx, c, kPoints);
    fid = 1;
    ok = ok && load_layer(ctx, c, kPolygons);
    // Closed whether or not the loads succeeded; ok carries their outcome to the return.
    DB_instance_close(ctx);
    // Eight tables in all: for each layer the business table, its PostGIS copy and its f and s
    // tables. Vacuuming both sides lets neither be timed against unanalyzed tables.
    std::vector<std::string> tables;
    for (const Layer* k : {&kPoints, &kPolygons})
        for (const std::string& name :
             {std::string(k->table), std::string(k->table) + "_gis",
              "f" + std::to_string(k->layer_id), "s" + std::to_string(k->layer_id)})
            tables.push_back(user() + "." + name);
    return ok && zylbench::vacuum_analyze(c, tables);
}

/* ---- ours ---- */

/* A box of coordinate units, as the filter of a stream (an exact intersection). */
struct Box {
    double x0, y0, x1, y1;
};

// In a 1000 by 1000 area a box of side 100 covers 1%, and one of side 316 covers 99,856 of
// 1,000,000, or 9.99%. Polygons that only reach over the edge count too, so their share is
// slightly higher.
const Box kOnePercent{450, 450, 550, 550};
const Box kTenPercent{342, 342, 658, 658};

// One client stream with its query and optional box filter, reused for all rounds of a
// measurement. Every method that runs a command calls ready() first and gives back a count, or -1
// on failure, in the form seconds_of expects. The struct owns its handles.
struct Stream {
    VX_STREAM s = nullptr;
    VX_QUERYINFO* q = nullptr;
    VX_SHAPE shape = nullptr;
    VX_FILTER filter{};
    bool filtered = false;
    // Without a box only the stream and the query are set up. With one, the filter shape is built
    // in the layer's own coordinate reference, which is why the layer's information is read first.
    // None of this falls inside a timed section.
    Stream(VX_CONNECTION c, const Layer& layer, const char* where, const Box* box)
    {
        VX_stream_create(c, &s);
        VX_queryinfo_create(&q);
        const char* tables[] = {layer.table};
        VX_queryinfo_set_tables(q, 1, tables, nullptr);
        if (where != nullptr)
            VX_queryinfo_set_where_clause(q, where);
        if (box == nullptr)
            return;
        VX_LAYERINFO info = nullptr;
        VX_COORDREF ref = nullptr;
        VX_coordref_create(&ref);
        VX_layerinfo_create(nullptr, &info);
        VX_layer_get_info(c, layer.table, "SHAPE", info);
        VX_layerinfo_get_coordref(info, ref);
        VX_layerinfo_free(info);
        VX_shape_create(ref, &shape);
        VX_coordref_free(ref);
        // The ring runs counterclockwise and repeats its first corner, which is why five points
        // are passed for four corners.
        const VX_POINT ring[5] = {
            {box->x0, box->y0}, {box->x1, box->y0}, {box->x1, box->y1}, {box->x0, box->y1},
            {box->x0, box->y0}};
        VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape);
        std::snprintf(filter.table, sizeof filter.table, "%s", layer.table);
        std::strcpy(filter.column, "SHAPE");
        filter.filter_type = VX_SHAPE_FILTER;
        filter.filter.shape = shape;
        // This method plays the part that "&&" with ST_Intersects plays in box_condition. The two
        // must select the same features, or the timings compare different work.
        filter.method = SM_ET_OR_AI;
        filter.truth = 1;
        // Set only once the filter is complete; on the early return above it stays false and
        // ready() passes no filter.
        filtered = true;
    }
    ~Stream()
    {
        VX_stream_free(s);
        VX_queryinfo_free(q);
        VX_shape_free(shape);
    }
    // A copy would free the same handles twice, and its filter would point at the other object's
    // shape.
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    /* the filter again: each command closes the query (the filters stay, set anew here) */
    bool ready()
    {
        return VX_stream_set_spatial_constraints(s, 2, 0, filtered ? 1 : 0,
                                                 filtered ? &filter : nullptr) == 0;
    }
    /* -1 and the stream's message on a failure */
    long failed(int32_t rc)
    {
        VX_ERROR e{};
        VX_stream_get_ext_error(s, &e);
        std::fprintf(stderr, "%d %s\n", rc, e.err_msg1);
        return -1;
    }
    // Command 191. Returns the number of features, which run_three compares between the two
    // libraries.
    long layer_statistics()
    {
        VX_LAYER_STATS st{};
        int32_t rc = ready() ? 0 : -1;
        if (rc == 0 && (rc = VX_stream_calculate_layer_statistics(s, q, &st)) == 0)
            return st.TotalFeatures;
        return failed(rc);
    }
    // Command 190. The envelope and Z range are computed but not handed on; 1 only reports
    // success, so two libraries that both return 1 have not had their extents compared.
    long extent()
    {
        VX_ENVELOPE e{};
        double minz = 0, maxz = 0;
        return ready() && VX_stream_calculate_layer_extent(s, q, &e, &minz, &maxz) == 0 ? 1 : -1;
    }
    long column_statistics(const Layer& layer)
    {
        VX_STATS* st = nullptr;
        // The column is qualified by its table, giving for example "bs_points.NUM".
        const std::string column = std::string(layer.table) + ".NUM";
        // The four statistics asked for are those that column_aggregates selects, so both sides do
        // the same work.
        const int32_t mask = VX_STATS_MIN | VX_STATS_MAX | VX_STATS_AVERAGE | VX_STATS_COUNT;
        const long n = ready() && VX_stream_calculate_table_statistics(s, column.c_str(), mask,
                                                                       q, 0, &st) == 0
                           ? st->count
                           : -1;
        // The count is already copied into n, since st must not be read after this call.
        VX_table_free_stats(st);
        return n;
    }
};

/* ---- the peer: PostGIS through libpq ---- */

std::string box_condition(const Box& b)
{
    char v[200];
    // For kOnePercent this gives ST_MakeEnvelope(450, 450, 550, 550). %g keeps six significant
    // digits, enough for the boxes here but not for coordinates with more.
    std::snprintf(v, sizeof v, "ST_MakeEnvelope(%g, %g, %g, %g)", b.x0, b.y0, b.x1, b.y1);
    return std::string(" WHERE g && ") + v + " AND ST_Intersects(g, " + v + ")";
}

std::string layer_aggregates(const Layer& layer)
{
    // The count comes first because first_number reads only the first column. The rest is there to
    // make the peer compute what command 191 reports. A condition is appended after the table
    // name, so the text must end there.
    return "SELECT count(*), min(id), max(id), ST_Extent(g), min(ST_NPoints(g)), "
           "max(ST_NPoints(g)), avg(ST_NPoints(g)), min(ST_Area(g)), max(ST_Area(g)), "
           "avg(ST_Area(g)), min(ST_Perimeter(g)), max(ST_Perimeter(g)), avg(ST_Perimeter(g)) "
           "FROM " + user() + "." + layer.table + "_gis";
}

std::string extent_aggregates(const Layer& layer)
{
    return "SELECT ST_Extent(g), min(ST_ZMin(g)), max(ST_ZMax(g)) FROM " + user() + "." +
           layer.table + "_gis";
}

std::string column_aggregates(const Layer& layer)
{
    return "SELECT count(num), min(num), max(num), avg(num) FROM " + user() + "." + layer.table +
           "_gis";
}

long first_number(PGconn* c, const std::string& sql)
{
    // PQexec returns once the whole result has arrived, so the measured time covers the complete
    // query. A count is read as it stands; an extent is text such as "BOX(...)", for which atol
    // gives 0, and the return turns this into 1, the value Stream::extent gives.
    PGresult* r = PQexec(c, sql.c_str());
    const long n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                       ? std::atol(PQgetvalue(r, 0, 0))
                       : -1;
    if (n < 0)
        std::fprintf(stderr, "%s\n%s", sql.c_str(), PQerrorMessage(c));
    PQclear(r);
    return n < 1 ? 1 : n; /* an extent's row counts as one */
}

/* ---- the runs ---- */

double seconds_of(const std::function<long()>& work, long* done)
{
    // The steady clock cannot be set back or forward during a run, unlike wall-clock time.
    const auto start = std::chrono::steady_clock::now();
    *done = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pair {
    std::vector<double> ours, peer;
    long ours_done = 0, peer_done = 0;
    // Takes its argument by value, so sorting leaves the caller's times in round order. For 3, 1,
    // 9, 2, 4 it returns 3, and one slow round has no effect. No times give 0.
    static double median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
};

// The shared state of the benchmarks: a libpq connection for the peer and a client connection for
// the first library. A null failure means that both are ready; otherwise it holds the reason,
// which each benchmark reports before doing any work.
struct Setup {
    PGconn* pg = nullptr;
    VX_CONNECTION c = nullptr;
    const char* failure = nullptr;
    Setup()
    {
        if (!zylbench::have_server()) {
            failure = "no PostgreSQL server in the environment (PGHOST, PGUSER, ...)";
            return;
        }
        // The last argument 0 keeps a ZYLHOME that is already in the environment.
        setenv("ZYLHOME", zylbench::home().c_str(), 0);
        // An empty connection string makes libpq take host, port, user, password and database from
        // the PG variables.
        pg = PQconnectdb("");
        if (PQstatus(pg) != CONNECTION_OK || !make_layers(pg)) {
            failure = "the instance or the layers cannot be made";
            return;
        }
        VX_ERROR e{};
        const svrclient::Login l = login();
        const std::string instance = std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema;
        if (VX_connection_create(nullptr, instance.c_str(), l.database.c_str(), l.user.c_str(),
                                 l.password.c_str(), &e, &c) != 0)
            failure = "the server cannot be reached";
    }
    ~Setup()
    {
        if (c != nullptr)
            VX_connection_free(c);
        // libpq wants PQfinish even for a connection that failed to open, so the test is for null
        // and not for the status.
        if (pg != nullptr)
            PQfinish(pg);
    }
};

// Built at the first call and shared from then on, so layers are made or checked once per process.
// A failure is kept as well and is not tried again.
Setup& setup()
{
    static Setup s;
    return s;
}

/* One pair run kRounds times, interleaved, into counters named what. */
void run_pair(benchmark::State& state, const std::string& what, double goal,
              const std::function<long()>& ours, const std::function<long()>& peer)
{
    Pair p;
    for (int round = 0; round < kRounds; ++round) {
        // Both sides run in every round, so a slow spell of the machine tends to fall on both and
        // not on one.
        p.ours.push_back(seconds_of(ours, &p.ours_done));
        p.peer.push_back(seconds_of(peer, &p.peer_done));
    }
    if (p.ours_done < 0 || p.peer_done < 0)
        state.SkipWithError((what + " failed").c_str());
    const double o = Pair::median(p.ours), q = Pair::median(p.peer);
    state.counters[what + "_s"] = o;
    state.counters[what + "_peer_s"] = q;
    // With 2 s for ours and 3 s for the peer the ratio is 1.5. A median of 0 would divide by zero
    // and is reported as ratio 0.
    state.counters[what + "_ratio"] = o > 0 ? q / o : 0;
    // The goal is only reported beside the ratio; nothing here fails when it is missed.
    state.counters[what + "_goal"] = goal;
}

void BM_stream_stats_direct(benchmark::State& state)
{
    Setup& s = setup();
    if (s.failure != nullptr)
        return state.SkipWithError(s.failure);
    for (auto _ : state) {
        for (const Layer* layer : {&kPoints, &kPolygons}) {
            const std::string name = layer->polygons ? "polys" : "points";
            // The cast gives both list elements the type const char*; a bare nullptr beside a
            // string would leave the loop without a common type. Null stands for the run without a
            // condition.
            for (const char* where : {static_cast<const char*>(nullptr), "num < 100"}) {
                const std::string key = name + (where != nullptr ? "_where" : "_all");
                const std::string cond = where != nullptr ? std::string(" WHERE ") + where : "";
                // One stream serves both commands, and it is created outside the timed calls. The
                // same where text goes to the library and, as cond, to the peer.
                Stream stream(s.c, *layer, where, nullptr);
                run_pair(
                    state, "191_" + key, 0.9, [&] { return stream.layer_statistics(); },
                    [&] { return first_number(s.pg, layer_aggregates(*layer) + cond); });
                run_pair(
                    state, "190_" + key, 0.9, [&] { return stream.extent(); },
                    [&] { return first_number(s.pg, extent_aggregates(*layer) + cond); });
            }
        }
    }
}
// One iteration is enough, since run_pair repeats the work itself; more would run all kRounds
// rounds again and overwrite the counters.
BENCHMARK(BM_stream_stats_direct)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_stream_stats_logged(benchmark::State& state)
{
    Setup& s = setup();
    if (s.failure != nullptr)
        return state.SkipWithError(s.failure);
    for (auto _ : state) {
        for (const Layer* layer : {&kPoints, &kPolygons}) {
            for (const Box* box : {&kOnePercent, &kTenPercent}) {
                // The box is recognised by its address, so the loop has to run over pointers to
                // the two constants, not over copies.
                const std::string key = std::string(layer->polygons ? "polys" : "points") +
                                        (box == &kOnePercent ? "_1pct" : "_10pct");
                // Only the 10% box has a goal; the 0 reported for the 1% box means there is none.
                const double goal = box == &kTenPercent ? 0.5 : 0;
                const std::string cond = box_condition(*box);
                Stream stream(s.c, *layer, nullptr, box);
                run_pair(
                    state, "191_" + key, goal, [&] { return stream.layer_statistics(); },
                    [&] { return first_number(s.pg, layer_aggregates(*layer) + cond); });
                run_pair(
                    state, "189_" + key, goal, [&] { return stream.column_statistics(*layer); },
                    [&] { return first_number(s.pg, column_aggregates(*layer) + cond); });
            }
        }
    }
}
BENCHMARK(BM_stream_stats_logged)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

/* ---- the second library as a side ---- */

constexpr const char* kOraSchema = "zylbench_stats2";

/* The second library's copy of layer of kind (0 LONG RAW, 1 LOB). */
Layer ora_layer(const Layer& layer, int32_t kind)
{
    // Layer keeps a bare pointer to its name, so the four possible names, two kinds by two shapes,
    // live here for the rest of the process.
    static std::string names[2][2];
    // Kind 0 gives 7611 for points and 7612 for polygons, kind 1 gives 7621 and 7622.
    const int32_t id = 7600 + 10 * (kind + 1) + (layer.polygons ? 2 : 1);
    std::string& name = names[kind][layer.polygons ? 1 : 0];
    name = zylbench::ora_table(id);
    return Layer{name.c_str(), id, 0, layer.polygons};
}

/* The second library's instance with copies of both layers of both kinds, and a client
 * connection to it by direct connect; failure null when all is ready. */
struct OraSetup {
    VX_CONNECTION c = nullptr;
    const char* failure = nullptr;
    OraSetup()
    {
        // The copies are made from the first library's tables, so those must exist first. Calling
        // setup() in this constructor also completes that static object earlier, and C++ therefore
        // destroys it after this one.
        if (setup().failure != nullptr) {
            failure = setup().failure;
            return;
        }
        DB_CONTEXT* ctx = zylbench::ora_instance(kOraSchema);
        bool ok = ctx != nullptr;
        for (const Layer* l : {&kPoints, &kPolygons}) {
            zylbench::OraLayerSource src;
            src.business = user() + "." + l->table;
            src.feature = user() + ".f" + std::to_string(l->layer_id);
            src.spix = user() + ".s" + std::to_string(l->layer_id);
            src.columns = "id, num";
            src.column_types = "id integer, num integer";
            src.entities = l->polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT;
            // Envelope, grid and units repeat the values load_layer gives to create_layer; keep
            // them equal so that both libraries work on layers laid out alike.
            src.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
            src.grid = 20.0;
            src.xyunits = 1000.0;
            // Each layer is copied twice, once per kind, and the first failure stops all further
            // copies.
            for (int32_t kind = 0; ok && kind < 2; ++kind)
                ok = zylbench::ora_copy_layer(ctx, kOraSchema, ora_layer(*l, kind).layer_id,
                                              kind == 0 ? zylbench::kLongRaw : zylbench::kLob, src);
        }
        if (!ok) {
            failure = "the second library's instance or layers cannot be made";
            return;
        }
        VX_ERROR e{};
        const svrclient::Login l = login();
        const std::string instance = std::string("zyl:oracle:;ZYL_ADMIN_SCHEMA=") + kOraSchema;
        if (VX_connection_create(nullptr, instance.c_str(), l.database.c_str(), l.user.c_str(),
                                 l.password.c_str(), &e, &c) != 0)
            failure = "the second library's server cannot be reached";
    }
    ~OraSetup()
    {
        if (c != nullptr)
            VX_connection_free(c);
    }
};

OraSetup& ora_setup()
{
    static OraSetup s;
    return s;
}

/* One figure on three sides, kRounds rounds, the order turning each round: counters
 * <what>_second_s, _first_s, _peer_s and the throughput ratios. */
void run_three(benchmark::State& state, const std::string& what,
               const std::function<long()> sides[3])
{
    // Index 0 is the second library, 1 the first library and 2 PostGIS; callers must fill sides in
    // this order, since the counter names below rely on it.
    std::vector<double> t[3];
    long done[3] = {0, 0, 0};
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k) {
            // Round 0 runs sides 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1, so no
            // side is always the first to run.
            const int side = (round + k) % 3;
            long n = 0;
            t[side].push_back(seconds_of(sides[side], &n));
            // A failure sticks: once a side has returned -1, a later good round does not replace
            // it.
            done[side] = n < 0 ? n : done[side] < 0 ? done[side] : n;
        }
    if (done[0] < 0 || done[1] < 0 || done[2] < 0)
        state.SkipWithError((what + " failed").c_str());
    // Both libraries hold the same rows, so unequal counts mean that the timings do not describe
    // the same work. The peer's count is not part of this check.
    if (done[0] != done[1])
        state.SkipWithError((what + ": the libraries give different figures").c_str());
    const double a = Pair::median(t[0]), b = Pair::median(t[1]), c = Pair::median(t[2]);
    state.counters[what + "_second_s"] = a;
    state.counters[what + "_first_s"] = b;
    state.counters[what + "_peer_s"] = c;
    // The other side's time is divided by the second library's: 2 s against 3 s for the first
    // gives 1.5, so above 1 the second library is faster.
    state.counters[what + "_second_vs_first"] = a > 0 ? b / a : 0;
    state.counters[what + "_second_vs_peer"] = a > 0 ? c / a : 0;
    state.counters[what + "_first_vs_peer"] = b > 0 ? c / b : 0;
}

void BM_stream_stats_second_direct(benchmark::State& state)
{
    Setup& s = setup();
    // Its failure also covers that of setup(), which its constructor passes on, so one check is
    // enough before s.pg and s.c are used.
    OraSetup& o = ora_setup();
    if (o.failure != nullptr)
        return state.SkipWithError(o.failure);
    const int32_t kind = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        for (const Layer* layer : {&kPoints, &kPolygons}) {
            const Layer second = ora_layer(*layer, kind);
            const std::string name = layer->polygons ? "polys" : "points";
            for (const char* where : {static_cast<const char*>(nullptr), "num < 100"}) {
                const std::string key = name + (where != nullptr ? "_where" : "_all");
                const std::string cond = where != nullptr ? std::string(" WHERE ") + where : "";
                // Here "ours" is the second library and "theirs" the first. Both streams take the
                // same where text, each on its own connection and table.
                Stream theirs(s.c, *layer, where, nullptr), ours(o.c, second, where, nullptr);
                const std::function<long()> stats[3] = {
                    [&] { return ours.layer_statistics(); },
                    [&] { return theirs.layer_statistics(); },
                    [&] { return first_number(s.pg, layer_aggregates(*layer) + cond); }};
                run_three(state, "191_" + key, stats);
                const std::function<long()> extents[3] = {
                    [&] { return ours.extent(); }, [&] { return theirs.extent(); },
                    [&] { return first_number(s.pg, extent_aggregates(*layer) + cond); }};
                run_three(state, "190_" + key, extents);
                // The second library needs its own layer here, because column_statistics puts the
                // table's name in front of the column.
                const std::function<long()> columns[3] = {
                    [&] { return ours.column_statistics(second); },
                    [&] { return theirs.column_statistics(*layer); },
                    [&] { return first_number(s.pg, column_aggregates(*layer) + cond); }};
                run_three(state, "189_" + key, columns);
            }
        }
    }
    state.SetLabel(kind == 0 ? "LONG RAW" : "LOB");
}
// The argument is the kind that ora_layer takes, so the two storage kinds appear as separate
// results, told apart by the label.
BENCHMARK(BM_stream_stats_second_direct)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
