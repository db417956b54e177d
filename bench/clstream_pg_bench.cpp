/*
 * bench/clstream_pg_bench.cpp
 *    A client program's box queries against PostGIS on the same cluster, on the same features:
 *    a layer of points and a layer of 50-vertex polygons (ZYLB_FEATURES each, default
 *    1,000,000), and their copy in a PostGIS schema of its own. ZYLB_ROUNDS sets the rounds of
 *    the box query (default 5).
 *
 *    BM_ClientBoxQueryVsPostgis   features per second of a box returning 10 % of a layer:
 *                                 ours by direct connect and through zylport over loopback TCP
 *                                 (VX_stream_query with an envelope filter, every row fetched,
 *                                 its id read and its shape decoded into a shape object);
 *                                 PostGIS through libpq over the Unix socket and over TCP (a
 *                                 binary cursor of id and ST_AsBinary, FETCH 10000, every WKB
 *                                 read into a GEOS geometry); beside them the database's
 *                                 share of ours (floor: the statement our search sends, run
 *                                 through libpq, nothing decoded), the most our query can
 *                                 reach; interleaved rounds, medians; the ratios of ours to
 *                                 PostGIS and to the floor, and of the floor to PostGIS
 *    BM_ClientBoxQueryLevers      the same box by direct connect with each of the road's
 *                                 speed-ups (the search cursor's read-ahead) off in turn,
 *                                 against all on
 *    BM_ClientConcurrentSmallBoxes 1, 2, 4 and 8 client programs (processes of their own) at
 *                                 once, each with its connection through zylport running
 *                                 small-box queries (about 10 features), against as many
 *                                 libpq TCP connections (one per program) running the same
 *                                 queries on PostGIS: queries per second of all together, and
 *                                 the growth over one program (zyl_growth, pg_growth)
 *
 *    Needs the PostgreSQL server in the environment (see bench/README.md), PostGIS in it, and
 *    ZYLHOME at the build's home (build/home).
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <geos_c.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/clbench_client.h"
#include "bench/client_bench.h"
#include "client/clstream.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbregistry_io.h"
#include "db/sqlserver/dbsrch_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx.h"

namespace {

using zylbench::exec;
using zylbench::median;
using zylbench::pg_connect;

constexpr const char* kSchema = "clbench";
constexpr const char* kInstance = "clbench_zyl";
constexpr const char* kCopy = "clbench_pgis";
constexpr int32_t kPointLayer = 9951;
constexpr int32_t kPolygonLayer = 9952;
constexpr int32_t kVertices = 50;      // 49 corners and the closing point
constexpr int32_t kRadius = 300;       // system units
constexpr double kUnits = 1000.0;      // system units per coordinate unit
constexpr double kGrid = 10.0;         // the layers' grid size in coordinate units
// Rounds of each side of the box query: 5 unless ZYLB_ROUNDS says otherwise.
int rounds()
{
    const int n = std::atoi(zylbench::env("ZYLB_ROUNDS"));
    return n > 0 ? n : 5;
}

int features()
{
    const int n = std::atoi(zylbench::env("ZYLB_FEATURES"));
    return n > 0 ? n : 1000000;
}

// The centre of feature id in system units (the same formula as the PostGIS copy's SQL).
POINT centre(int64_t id)
{
    return POINT{static_cast<int32_t>(id * 7919 % 99991 * 10),
                 static_cast<int32_t>(id * 104729 % 99989 * 10)};
}

int32_t fid_range(void* server, int32_t, int32_t count)
{
    auto* next = static_cast<int32_t*>(server);
    return count == 1 ? (*next)++ : *next;
}

int32_t no_autolock(void*, int32_t, double, double, double, double, int32_t)
{
    return 0;
}

// Feature id's shape in system units: its point, or a 49-gon around it.
void make_shape(FEATURE_STRUCT* s, int32_t id, bool polygon)
{
    const POINT c = centre(id);
    const int32_t n = polygon ? kVertices : 1;
    QmsShapeAllocate(s, n, 0, 0);
    if (!polygon) {
        s->points[0] = c;
        s->entity = QM_ENTITY_POINT;
    } else {
        for (int32_t k = 0; k < kVertices - 1; ++k) {
            const double a = 2 * M_PI * k / (kVertices - 1);
            s->points[k] = POINT{c.x + static_cast<int32_t>(std::lround(kRadius * std::cos(a))),
                                 c.y + static_cast<int32_t>(std::lround(kRadius * std::sin(a)))};
        }
        s->points[kVertices - 1] = s->points[0];
        s->entity = QM_ENTITY_AREA;
    }
    s->numofpts = n;
    QmsNvelop(s);
    VXS_comp_feature_alloc(s, n, 0, 0);
    VXS_feature_compress(s, 0);
}

// One layer written through the database layer's buffered insert, as the server's does.
bool load_layer(DB_CONTEXT* ctx, int32_t layer_id, const char* table, bool polygon, int n)
{
    const int rc = dbtest::create_worker_layer(ctx, layer_id, table, kGrid, 0.0, kUnits,
                                               polygon ? VX_EFLAG_AREA : VX_EFLAG_POINT);
    if (rc != 0) {
        std::fprintf(stderr, "layer %d: %d %s\n", layer_id, rc, DB_instance_get_xerr(ctx).err_msg1);
        return false;
    }
    DB_STREAM* s = nullptr;
    VX_STREAM_SPEC spec{};
    spec.max_array_size = 250;
    spec.attribute_bytes = 1000000;
    spec.shape_point_bytes = 1000000;
    if (DB_stream_init(&s, ctx, "ZYLTEST", "1_1", spec) != 0) {
        std::fprintf(stderr, "no database stream\n");
        return false;
    }
    // Layers are registered tables: the servers find a layer through its table's registration.
    REGISTRATION reg{};
    std::memcpy(reg.tag, "ReG", 4);
    reg.registration_id = layer_id - 9900;
    reg.object_flags = 4;
    reg.registration_date = static_cast<int32_t>(std::time(nullptr));
    reg.minimum_id = 1;
    std::snprintf(reg.owner, sizeof reg.owner, "ZYLTEST");
    std::snprintf(reg.table_name, sizeof reg.table_name, "%s", table);
    std::snprintf(reg.config_keyword, sizeof reg.config_keyword, "DEFAULTS");
    if (DB_database_get_current(ctx, reg.database_name) != 0 ||
        DB_sp_registry_def_insert(ctx, &reg) != 0) {
        std::fprintf(stderr, "registration %s: %s\n", table, DB_instance_get_xerr(ctx).err_msg1);
        return false;
    }
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0}, {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    bool ok = DB_stream_init_insert_table(s, table, &reg, 0, 2, columns, no_autolock) == 0 &&
              DB_stream_init_array_insert(s, 2, defs, 1) == 0;
    FEATURE_STRUCT* shape = nullptr;
    QmShapeCreate(nullptr, &shape);
    for (int32_t id = 1; ok && id <= n; ++id) {
        make_shape(shape, id, polygon);
        int16_t ind[2] = {2, 2};
        void* values[2] = {&id, shape};
        ok = DB_stream_execute_insert_table(s, ind, values, 1, 0) == 0;
    }
    ok = ok && DB_stream_flush_buffered_inserts(s) == 0 && db_commit(ctx) == 0;
    if (!ok)
        std::fprintf(stderr, "load %d: %s\n", layer_id, DB_instance_get_xerr(ctx).err_msg1);
    QmShapeFree(shape);
    DB_stream_free(s);
    std::free(s);
    return ok;
}

// The PostGIS copy of both layers, from the same formulas, with GiST indexes.
bool make_postgis_copy(PGconn* c, int n)
{
    const std::string x = "(g::bigint * 7919 % 99991 * 10)", y = "(g::bigint * 104729 % 99989 * 10)";
    const std::string count = std::to_string(n);
    return exec(c, std::string("CREATE EXTENSION IF NOT EXISTS postgis; DROP SCHEMA IF EXISTS ") + kCopy +
                       " CASCADE; CREATE SCHEMA " + kCopy) &&
           exec(c, std::string("CREATE TABLE ") + kCopy + ".pts AS SELECT g AS id, ST_Point(" + x +
                       " / 1000.0, " + y + " / 1000.0) AS geom FROM generate_series(1, " + count +
                       ") g") &&
           exec(c, std::string("CREATE TABLE ") + kCopy + ".polys AS SELECT g AS id, "
                       "ST_MakePolygon(ST_MakeLine(ARRAY(SELECT ST_Point((" + x +
                       " + round(300 * cos(2 * pi() * (k % 49) / 49))) / 1000.0, (" + y +
                       " + round(300 * sin(2 * pi() * (k % 49) / 49))) / 1000.0) FROM "
                       "generate_series(0, 49) k ORDER BY k))) AS geom FROM generate_series(1, " +
                       count + ") g") &&
           exec(c, std::string("CREATE INDEX ON ") + kCopy + ".pts USING gist (geom); CREATE INDEX ON " +
                       kCopy + ".polys USING gist (geom); ANALYZE " + kCopy + ".pts; ANALYZE " +
                       kCopy + ".polys");
}

// Instance, layers and copy, made once per run.
bool prepare_data()
{
    static int ready = 0;
    if (ready != 0)
        return ready > 0;
    ready = -1;
    if (!zylbench::have_server())
        return false;
    PGconn* fresh = pg_connect(false);
    const bool dropped = fresh != nullptr && exec(fresh, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    PQfinish(fresh);
    if (!dropped || !zylbench::make_instance(kSchema, kInstance)) {
        std::fprintf(stderr, "no server or no instance\n");
        return false;
    }
    PGconn* c = pg_connect(false);
    if (c == nullptr)
        return false;
    const int n = features();
    bool ok = exec(c, "CREATE SCHEMA IF NOT EXISTS zyltest; DROP TABLE IF EXISTS zyltest.clb_pts, "
                      "zyltest.clb_polys, zyltest.f9951, zyltest.s9951, zyltest.f9952, "
                      "zyltest.s9952 CASCADE; CREATE TABLE zyltest.clb_pts (id integer, shape "
                      "integer); CREATE TABLE zyltest.clb_polys (id integer, shape integer);"
                      "INSERT INTO clbench.zyl_dbtune SELECT 'DEFAULTS', 'S_STORAGE', "
                      "'WITH (fillfactor = 90)' WHERE NOT EXISTS (SELECT 1 FROM "
                      "clbench.zyl_dbtune WHERE keyword = 'DEFAULTS' AND parameter_name = "
                      "'S_STORAGE')");
    ok = ok && make_postgis_copy(c, n);
    if (!ok)
        std::fprintf(stderr, "the PostGIS copy failed\n");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = fid_range;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = zylbench::login();
    const int32_t opened = ok ? DB_instance_open(l.database.c_str(), l.user.c_str(),
                                                 l.password.c_str(), &cb, &ctx) : -1;
    if (opened != 0)
        std::fprintf(stderr, "the instance does not open: %d\n", opened);
    ok = ok && opened == 0;
    ok = ok && load_layer(ctx, kPointLayer, "CLB_PTS", false, n);
    next = 1;
    ok = ok && load_layer(ctx, kPolygonLayer, "CLB_POLYS", true, n);
    DB_instance_close(ctx);
    /* both sides vacuumed before the clock, as a loaded layer would be by the time it is read */
    ok = ok && zylbench::vacuum_analyze(c, {"zyltest.clb_pts", "zyltest.f9951", "zyltest.s9951",
                                            "zyltest.clb_polys", "zyltest.f9952", "zyltest.s9952",
                                            std::string(kCopy) + ".pts",
                                            std::string(kCopy) + ".polys"});
    PQfinish(c);
    ready = ok ? 1 : -1;
    return ok;
}

// The database's share of our box query: the very statement our search sends for the window
// (built by the database layer's statement builder, its parameters bound), run through plain
// libpq by a binary cursor with FETCH 10000, every value touched but nothing decoded. Our client
// cannot be faster than this, so it bounds what our query can reach against PostGIS.
int64_t floor_box_query(PGconn* c, bool polygons, double x0, double y0, double x1, double y1)
{
    const std::string layer = std::to_string(polygons ? kPolygonLayer : kPointLayer);
    const ENVELOPE window{static_cast<int32_t>(std::lround(x0 * kUnits)),
                          static_cast<int32_t>(std::lround(y0 * kUnits)),
                          static_cast<int32_t>(std::lround(x1 * kUnits)),
                          static_cast<int32_t>(std::lround(y1 * kUnits))};
    const ENVELOPE extent{0, 0, 1000000, 1000000}; // the features' centres, in system units
    const int32_t grid[3] = {static_cast<int32_t>(kGrid * kUnits), 0, 0};
    DB_SEARCH_CELLS cells{};
    if (db_grid_search_cells(window, grid, &cells) != 0)
        return -1;
    DB_SEARCH_SQL q{};
    q.kind = polygons ? 4 : 7;
    q.spix_table = "zyltest.s" + layer;
    q.feature_table = "zyltest.f" + layer;
    q.spatial_column = "SHAPE";
    q.business_table = polygons ? "zyltest.clb_polys" : "zyltest.clb_pts";
    q.attributes = "ID, SHAPE";
    q.from_tables = q.business_table;
    q.form = db_search_choose_form(q.kind, cells, window, extent, false);
    int32_t values[DB_SEARCH_MAX_PARAMETERS] = {};
    db_search_parameters(cells, 0, window, values);
    const int count = db_search_parameter_count(q.form);
    std::vector<std::string> texts;
    std::vector<const char*> params;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::to_string(values[i]));
    for (const std::string& t : texts)
        params.push_back(t.c_str());
    const std::string sql = "DECLARE c BINARY CURSOR FOR " + db_search_statement(q);
    if (!exec(c, "BEGIN"))
        return -1;
    PGresult* declared = PQexecParams(c, sql.c_str(), count, nullptr, params.data(), nullptr,
                                      nullptr, 0);
    const bool ok = PQresultStatus(declared) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "floor: %s", PQerrorMessage(c));
    PQclear(declared);
    if (!ok)
        return -1;
    unsigned long touched = 0;
    const int64_t rows = zylbench::pg_cursor_rows(c, [&](const PGresult* r) {
        for (int i = 0; i < PQntuples(r); ++i)
            for (int j = 0; j < PQnfields(r); ++j)
                touched += static_cast<unsigned char>(PQgetvalue(r, i, j)[0]) +
                           static_cast<unsigned long>(PQgetlength(r, i, j));
        return true;
    });
    benchmark::DoNotOptimize(touched);
    return rows >= 0 && exec(c, "COMMIT") ? rows : -1;
}

template <typename F> double per_second(int64_t* rows, F run)
{
    const auto start = std::chrono::steady_clock::now();
    *rows = run();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return *rows > 0 ? static_cast<double>(*rows) / d.count() : 0;
}

void BM_ClientBoxQueryVsPostgis(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION tcp = port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    PGconn* pg_unix = pg_connect(false);
    PGconn* pg_tcp = pg_connect(true);
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos);
    if (direct == nullptr || tcp == nullptr || pg_unix == nullptr || pg_tcp == nullptr) {
        state.SkipWithError("a connection failed");
        return;
    }
    const double side = std::sqrt(0.1) * 1000.0; // a tenth of the layer's area
    const char* ours = polygons ? "CLB_POLYS" : "CLB_PTS";
    const std::string theirs = std::string(kCopy) + (polygons ? ".polys" : ".pts");
    std::vector<double> r_direct, r_tcp, r_pg_unix, r_pg_tcp, r_floor;
    int64_t rows = 0, pg_rows = 0, floor_rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            r_direct.push_back(per_second(&rows, [&] { return zylbench::zyl_box_query(direct, ours, 0, 0, side, side); }));
            r_pg_unix.push_back(per_second(&pg_rows, [&] {
                return zylbench::pg_box_query(pg_unix, geos, reader, theirs.c_str(), 0, 0, side, side);
            }));
            r_tcp.push_back(per_second(&rows, [&] { return zylbench::zyl_box_query(tcp, ours, 0, 0, side, side); }));
            r_pg_tcp.push_back(per_second(&pg_rows, [&] {
                return zylbench::pg_box_query(pg_tcp, geos, reader, theirs.c_str(), 0, 0, side, side);
            }));
            r_floor.push_back(per_second(&floor_rows, [&] {
                return floor_box_query(pg_unix, polygons, 0, 0, side, side);
            }));
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["pg_rows"] = static_cast<double>(pg_rows);
    state.counters["direct_per_s"] = median(r_direct);
    state.counters["tcp_per_s"] = median(r_tcp);
    state.counters["pg_unix_per_s"] = median(r_pg_unix);
    state.counters["pg_tcp_per_s"] = median(r_pg_tcp);
    state.counters["direct_over_pg"] = median(r_direct) / std::max(median(r_pg_unix), 1.0);
    state.counters["tcp_over_pg"] = median(r_tcp) / std::max(median(r_pg_tcp), 1.0);
    state.counters["floor_rows"] = static_cast<double>(floor_rows);
    state.counters["floor_per_s"] = median(r_floor);
    state.counters["floor_over_pg"] = median(r_floor) / std::max(median(r_pg_unix), 1.0);
    state.counters["direct_over_floor"] = median(r_direct) / std::max(median(r_floor), 1.0);
    state.counters["tcp_over_floor"] = median(r_tcp) / std::max(median(r_floor), 1.0);
    GEOSWKBReader_destroy_r(geos, reader);
    GEOS_finish_r(geos);
    PQfinish(pg_unix);
    PQfinish(pg_tcp);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}
BENCHMARK(BM_ClientBoxQueryVsPostgis)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

// Each speed-up of the box query's road by direct connect, measured alone: all on, then each
// off in turn (ZYLLEVERSOFF, read by the in-process server's cursors at each FETCH; one
// connection per side, for speed-ups read when a connection is made); interleaved (the order
// turns each round), medians.
void BM_ClientBoxQueryLevers(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    struct Side {
        const char* name;
        const char* off; /* ZYLLEVERSOFF */
        VX_CONNECTION c = nullptr;
        std::vector<double> per_s;
    } sides[] = {{"all", ""}, {"no_read_ahead", "read_ahead"}};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    for (Side& side : sides) {
        setenv("ZYLLEVERSOFF", side.off, 1);
        side.c = zylbench::zyl_connect(kSchema, true, 0);
        if (side.c == nullptr) {
            state.SkipWithError("a connection failed");
            return;
        }
    }
    const double box = std::sqrt(0.1) * 1000.0;
    const char* ours = polygons ? "CLB_POLYS" : "CLB_PTS";
    int64_t rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < kSides; ++k) {
                Side& side = sides[(k + round) % kSides];
                setenv("ZYLLEVERSOFF", side.off, 1); /* the connections' threads are idle */
                side.per_s.push_back(per_second(&rows, [&] {
                    return zylbench::zyl_box_query(side.c, ours, 0, 0, box, box);
                }));
            }
        }
    }
    unsetenv("ZYLLEVERSOFF");
    state.counters["rows"] = static_cast<double>(rows);
    for (int k = 0; k < kSides; ++k) {
        state.counters[std::string(sides[k].name) + "_per_s"] = median(sides[k].per_s);
        state.counters[std::string(sides[k].name) + "_spread"] = zylbench::spread(sides[k].per_s);
        if (k > 0)
            state.counters["all_over_" + std::string(sides[k].name)] =
                median(sides[0].per_s) / std::max(median(sides[k].per_s), 1.0);
        VX_connection_free(sides[k].c);
    }
}
BENCHMARK(BM_ClientBoxQueryLevers)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

// The client programs of the concurrency benchmark: bench/clbench_client, each a process of its
// own with one connection per side, told through its standard input which side to run for how
// long (bench/clbench_client.h).
struct ClientPrograms {
    struct Program {
        pid_t pid = -1;
        int orders = -1;
        int reports = -1;
    };
    std::vector<Program> programs;

    ClientPrograms(int count, double side, int port)
    {
        char self[4096] = "";
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0)
            return;
        std::string program(self, static_cast<size_t>(n));
        program = program.substr(0, program.rfind('/') + 1) + "clbench_client";
        for (int w = 0; w < count; ++w) {
            int to[2], from[2];
            if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0)
                return;
            std::vector<std::string> args = {program, kSchema, std::to_string(port),
                                             std::string(kCopy) + ".polys", "CLB_POLYS",
                                             std::to_string(w), std::to_string(side)};
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(to[0], STDIN_FILENO);
                dup2(from[1], STDOUT_FILENO);
                svrclient::exec_program(args);
            }
            close(to[0]);
            close(from[1]);
            programs.push_back(Program{pid, to[1], from[0]});
        }
    }
    ~ClientPrograms()
    {
        const zylbench::Order quit{zylbench::Side::kQuit, 0};
        for (const Program& p : programs) {
            if (write(p.orders, &quit, sizeof quit) < 0)
                kill(p.pid, SIGTERM);
            close(p.orders);
            close(p.reports);
            waitpid(p.pid, nullptr, 0);
        }
    }

    // Queries per second of all programs together on one side; 0 when one failed.
    double run(zylbench::Side side, double seconds)
    {
        const zylbench::Order order{side, seconds};
        for (const Program& p : programs)
            if (write(p.orders, &order, sizeof order) != static_cast<ssize_t>(sizeof order))
                return 0;
        double per_second = 0;
        for (const Program& p : programs) {
            zylbench::Report r{};
            if (read(p.reports, &r, sizeof r) != static_cast<ssize_t>(sizeof r) || r.queries < 0 ||
                r.seconds <= 0)
                return 0;
            per_second += static_cast<double>(r.queries) / r.seconds;
        }
        return per_second;
    }
};

void BM_ClientConcurrentSmallBoxes(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features()); // about 10 features
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    if (port == nullptr) {
        state.SkipWithError("no zylport");
        return;
    }
    ClientPrograms programs(clients, side, port->port());
    // A first short run connects every program on both sides.
    if (static_cast<int>(programs.programs.size()) != clients ||
        programs.run(zylbench::Side::kZylport, 0.2) <= 0 ||
        programs.run(zylbench::Side::kPostgis, 0.2) <= 0) {
        state.SkipWithError("a client program failed");
        return;
    }
    std::vector<double> r_ours, r_theirs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            r_ours.push_back(programs.run(zylbench::Side::kZylport, 2.0));
            r_theirs.push_back(programs.run(zylbench::Side::kPostgis, 2.0));
        }
    }
    static double ours_alone = 0, theirs_alone = 0; // the figures of one client program
    if (clients == 1) {
        ours_alone = median(r_ours);
        theirs_alone = median(r_theirs);
    }
    state.counters["zylport_qps"] = median(r_ours);
    state.counters["pg_qps"] = median(r_theirs);
    state.counters["zyl_over_pg"] = median(r_ours) / std::max(median(r_theirs), 1.0);
    if (ours_alone > 0 && theirs_alone > 0) {
        state.counters["zyl_growth"] = median(r_ours) / ours_alone;
        state.counters["pg_growth"] = median(r_theirs) / theirs_alone;
    }
}
BENCHMARK(BM_ClientConcurrentSmallBoxes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->ArgName("clients")
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
