/*
 * bench/clstream_pg_bench.cpp
 *    A client program's box queries against PostGIS on the same cluster, on the same features:
 *    a layer of points and a layer of 50-vertex polygons (ZYLB_FEATURES each, default
 *    1,000,000), and their copy in a PostGIS schema of its own. ZYLB_ROUNDS sets the rounds of
 *    the box query (default 5). ZYLB_REUSE=1 takes the layers and the copy an earlier run with
 *    the same ZYLB_FEATURES left (both vacuumed again) instead of loading them anew.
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
 *    BM_ClientExportVsCopy        rows per second of a whole layer written to a ".zyx" file by a
 *                                 client by direct connect (a layer query's bound values handed
 *                                 to a file insert stream), against a binary COPY of the PostGIS
 *                                 copy's id and WKB into a file through libpq over the Unix
 *                                 socket; the two files' sizes; interleaved rounds, medians
 *    BM_ClientImportVsCopy        rows per second of that file read through a file query stream
 *                                 and loaded into a new layer by buffered inserts (committed),
 *                                 against COPY FROM of the COPY file into a PostGIS table with
 *                                 its GiST index; the targets are made before the clock
 *    BM_ClientBoxQueryLevers      the same box by direct connect with each of the road's
 *                                 speed-ups (the search cursor's read-ahead, its first batch
 *                                 without a cursor, the FETCH ahead read while rows are worked
 *                                 on) off in turn, against all on
 *    BM_ClientBoxQueryLayoutLevers the same box by direct connect and its floor on each layer
 *                                 as loaded (load-only mode, then normal I/O mode: features in
 *                                 cell order, the row id INCLUDEd in the spatial-column index)
 *                                 against a twin loaded with both left off
 *    BM_ClientAlternatingBoxesLevers small boxes and boxes of a tenth of the layer in turn on
 *                                 one connection by direct connect, the first-batch form chosen
 *                                 by the rows seen per window area against by the query's
 *                                 last result alone
 *    BM_ClientConcurrentSmallBoxes 1, 2, 4 and 8 client programs (processes of their own) at
 *                                 once, each with its connection through zylport running
 *                                 small-box queries (about 10 features), against as many
 *                                 libpq TCP connections (one per program) running the same
 *                                 queries on PostGIS: queries per second of all together, and
 *                                 the growth over one program (zyl_growth, pg_growth); the
 *                                 processor time per query of the client programs, zylport's
 *                                 servers and the cluster's backends on each side
 *    BM_ClientSmallBoxSteps       the steps of one small-box query timed one by one (ours
 *                                 through zylport: commands 53, 55, 54, the fetches, 46;
 *                                 PostGIS: BEGIN, DECLARE, the FETCHes, COMMIT), medians
 *
 *    BM_ClientBoxQuerySecondVsFirst the box of BM_ClientBoxQueryVsPostgis on the second library's
 *                                 copies of both layers (the same rows in its LONG RAW, kind 0,
 *                                 or LOB, kind 1, layers, bench_ora_layers.h), by direct connect
 *                                 and through zylportora8i, in the same rounds as the first
 *                                 library's roads, PostGIS and the floor (the same tables'
 *                                 layout, so the same floor; beside it the same statement on
 *                                 the second library's own tables, second_floor):
 *                                 second_*_vs_first_* (goal at least 0.9), second_*_over_floor
 *                                 and second_*_over_own_floor (goal at least 0.95)
 *    BM_ClientConcurrentSmallBoxesSecond the programs of BM_ClientConcurrentSmallBoxes through
 *                                 zylportora8i on the second library's polygons of a kind, in
 *                                 rounds with as many through zylport and on PostGIS
 *    BM_ClientSmallBoxStepsSecond the steps of BM_ClientSmallBoxSteps on the second library's
 *                                 polygons of a kind against the first library's, by direct
 *                                 connect or through the listeners, in turning rounds
 *
 *    BM_ClientBoxQueryObjectsVsPostgis the box of a tenth (rows per second) and small boxes
 *                                 (200 a round, about 10 features each, queries per second) on
 *                                 the second library's layers of geometry objects: the external
 *                                 kind (CLB_PTS_SDO, CLB_POLYS_SDO: the objects in the business
 *                                 table's own column, one table as PostGIS has; loaded by a
 *                                 client from the same features) by direct connect and through
 *                                 zylportora8i, against PostGIS at its best on both roads and
 *                                 the external kind's floor (its search's statement through
 *                                 libpq, binary cursor, nothing decoded); for the polygons also
 *                                 the SQL kind (objects in F<n>.points joined to the business
 *                                 table) against the LONG RAW kind, on both roads; every side
 *                                 must return the same rows (goals: external over PostGIS at
 *                                 least 1.3 polygons, 0.9 points; SQL kind over LONG RAW at
 *                                 least 1.0); on both layers also the normalized kind
 *                                 (CLB_PTS_NRM, CLB_POLYS_NRM, loaded by a client, tiles at
 *                                 SDO_LEVEL 8) asked for the shapes meeting the box (SM_AI)
 *                                 against the LONG RAW kind asked the same on both roads (goals:
 *                                 at least 0.5 for a tenth of the polygons, 1.0 small boxes)
 *    BM_ClientConcurrentSmallBoxesObjects 1 and 8 client programs running small boxes on the
 *                                 external layers through zylportora8i against as many on
 *                                 PostGIS (goal at least 0.8 of its queries per second)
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
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ora_layers.h"
#include "bench/clbench_client.h"
#include "bench/client_bench.h"
#include "bench/peer_readers.h"
#include "bench/proc_times.h"
#include "client/clstream.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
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
    return zylbench::env_count("ZYLB_ROUNDS", 5);
}

int features()
{
    return zylbench::env_count("ZYLB_FEATURES", 1000000);
}

// The centre of feature id in system units (the same formula as the PostGIS copy's SQL).
POINT centre(int64_t id)
{
    return POINT{zylbench::centre_x(id), zylbench::centre_y(id)};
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

// The layer records cached in the loading context stay as they are (the load-only mark among
// them) while the clock's second moves on during a load.
int32_t unchanging_layers(void*, int32_t)
{
    return 1;
}

// One layer written through the database layer's buffered insert, as the server's does, in
// load-only mode and then switched to normal I/O mode, as a large load is made; its
// registration names the row-id column ID.
bool load_layer(DB_CONTEXT* ctx, int32_t layer_id, const char* table, bool polygon, int n)
{
    int rc = dbtest::create_worker_layer(ctx, layer_id, table, kGrid, 0.0, kUnits,
                                         polygon ? VX_EFLAG_AREA : VX_EFLAG_POINT, "", "ID");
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
    std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "ID");
    if (DB_database_get_current(ctx, reg.database_name) != 0 ||
        DB_sp_registry_def_insert(ctx, &reg) != 0) {
        std::fprintf(stderr, "registration %s: %s\n", table, DB_instance_get_xerr(ctx).err_msg1);
        return false;
    }
    char c0[] = "ID", c1[] = "SHAPE";
    char* columns[] = {c0, c1};
    VX_COLUMN_DEF defs[2] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0}, {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};
    LAYER* layer = nullptr;
    rc = DB_layer_get_info(ctx, s, layer_id, &layer);
    if (rc == 0)
        rc = DB_layer_set_load_only_mode(ctx, layer, &reg);
    if (rc != 0) {
        std::fprintf(stderr, "load-only %s: %d %s\n", table, rc,
                     DB_instance_get_xerr(ctx).err_msg1);
        return false;
    }
    layer->eflags |= VX_EFLAG_LOAD_ONLY; /* the layer record as the server marks it */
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
    layer->eflags &= ~static_cast<uint32_t>(VX_EFLAG_LOAD_ONLY);
    const auto start = std::chrono::steady_clock::now();
    ok = ok && DB_layer_set_normal_io_mode(ctx, layer, &reg) == 0;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "%s: %d features loaded, the switch to normal I/O mode %.1f s\n", table, n,
                 d.count());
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
    const std::string x = zylbench::sql_centre_x("g"), y = zylbench::sql_centre_y("g");
    const std::string count = std::to_string(n);
    return exec(c, std::string("CREATE EXTENSION IF NOT EXISTS postgis; DROP SCHEMA IF EXISTS ") + kCopy +
                       " CASCADE; CREATE SCHEMA " + kCopy) &&
           exec(c, std::string("CREATE TABLE ") + kCopy + ".pts AS SELECT g AS id, ST_Point(" + x +
                       " / 1000.0, " + y + " / 1000.0) AS geom FROM generate_series(1, " + count +
                       ") g") &&
           exec(c, std::string("CREATE TABLE ") + kCopy + ".polys AS SELECT g AS id, " +
                       zylbench::sql_polygon("g") + " AS geom FROM generate_series(1, " + count +
                       ") g") &&
           exec(c, std::string("CREATE INDEX ON ") + kCopy + ".pts USING gist (geom); CREATE INDEX ON " +
                       kCopy + ".polys USING gist (geom); ANALYZE " + kCopy + ".pts; ANALYZE " +
                       kCopy + ".polys");
}

constexpr const char* kLoadedTables[] = {"zyltest.clb_pts", "zyltest.f9951", "zyltest.s9951",
                                         "zyltest.clb_polys", "zyltest.f9952", "zyltest.s9952",
                                         "clbench_pgis.pts", "clbench_pgis.polys"};

// Whether an earlier run left both layers and their copy whole (ZYLB_REUSE=1 asks to take
// them rather than load them again: a load of 1,000,000 features a layer takes minutes).
bool earlier_data_fits(int n)
{
    if (std::atoi(zylbench::env("ZYLB_REUSE")) != 1)
        return false;
    PGconn* c = pg_connect(false);
    if (c == nullptr)
        return false;
    const std::string count = std::to_string(n);
    bool fits = true;
    for (const char* t : {"zyltest.clb_pts", "zyltest.clb_polys", "clbench_pgis.pts",
                          "clbench_pgis.polys"})
        fits = fits && zylbench::text_of(c, std::string("SELECT count(*) FROM ") + t) == count;
    PQfinish(c);
    return fits;
}

// Instance, layers and copy, made once per run (or taken from an earlier run, see above); both
// sides vacuumed before the clock.
bool prepare_data()
{
    static int ready = 0;
    if (ready != 0)
        return ready > 0;
    ready = -1;
    if (!zylbench::have_server())
        return false;
    const std::vector<std::string> loaded(std::begin(kLoadedTables), std::end(kLoadedTables));
    if (earlier_data_fits(features())) {
        PGconn* c = pg_connect(false);
        const bool ok = c != nullptr && zylbench::vacuum_analyze(c, loaded);
        PQfinish(c);
        ready = ok ? 1 : -1;
        return ok;
    }
    PGconn* fresh = pg_connect(false);
    const bool dropped = fresh != nullptr && exec(fresh, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    PQfinish(fresh);
    /* the storage keywords as the setup program loads them, as the second library's instance
     * has them: both libraries' layers with their own defaults */
    if (!dropped || !zylbench::make_instance(kSchema, kInstance) ||
        !zylbench::import_keywords(kSchema)) {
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
                      "integer); CREATE TABLE zyltest.clb_polys (id integer, shape integer)");
    ok = ok && make_postgis_copy(c, n);
    if (!ok)
        std::fprintf(stderr, "the PostGIS copy failed\n");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = fid_range;
    cb.layer_time_last_modified = unchanging_layers;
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
    ok = ok && zylbench::vacuum_analyze(c, loaded);
    PQfinish(c);
    ready = ok ? 1 : -1;
    return ok;
}

// The database's share of our box query: the very statement our search sends for the window
// (built by the database layer's statement builder, its parameters bound), run through plain
// libpq by a binary cursor with FETCH 10000, every value touched but nothing decoded. Our client
// cannot be faster than this, so it bounds what our query can reach against PostGIS.
int64_t floor_box_query(PGconn* c, bool polygons, double x0, double y0, double x1, double y1,
                        int32_t layer_id = 0, const char* business = nullptr)
{
    const std::string layer = std::to_string(layer_id != 0 ? layer_id
                                             : polygons    ? kPolygonLayer
                                                           : kPointLayer);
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
    q.business_table = business != nullptr ? business
                       : polygons          ? "zyltest.clb_polys"
                                           : "zyltest.clb_pts";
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
    const std::string declare = "DECLARE c BINARY CURSOR FOR " +
                                zylbench::pg_box_select(theirs.c_str(), 0, 0, side, side);
    std::string plan, default_plan;
    std::string fault = zylbench::pg_peer_plan_fault(pg_unix, declare, theirs.c_str(),
                                                     zylbench::PeerCursor::kAllRows, &plan);
    if (!zylbench::on_socket(pg_unix))
        fault = "the Unix side is not on a socket: PGHOST (or ZYLPG_DIR) a socket folder";
    /* the peer's default cursor beside the rest when asked, to show what it costs */
    const bool with_default = std::atoi(zylbench::env("ZYLB_PG_DEFAULT_CURSOR")) == 1;
    if (with_default)
        default_plan = zylbench::pg_plan_scan(pg_unix, declare, zylbench::PeerCursor::kDefault);
    state.SetLabel("peer plan: " + plan + (with_default ? ", default cursor: " + default_plan : ""));
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
    std::vector<double> r_direct, r_tcp, r_pg_unix, r_pg_tcp, r_floor, r_pg_default;
    int64_t rows = 0, pg_rows = 0, floor_rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds() && fault.empty(); ++round) {
            if (with_default)
                r_pg_default.push_back(per_second(&pg_rows, [&] {
                    return zylbench::pg_box_query(pg_unix, geos, reader, theirs.c_str(), 0, 0, side,
                                                  side, nullptr, zylbench::PeerCursor::kDefault);
                }));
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
    if (with_default) {
        state.counters["pg_default_per_s"] = median(r_pg_default);
        state.counters["direct_over_pg_default"] = median(r_direct) / std::max(median(r_pg_default), 1.0);
    }
    GEOSWKBReader_destroy_r(geos, reader);
    GEOS_finish_r(geos);
    PQfinish(pg_unix);
    PQfinish(pg_tcp);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}
BENCHMARK(BM_ClientBoxQueryVsPostgis)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

// Every row of a layer through a client query into a ".zyx" file (the stream's bound values
// handed to a file insert stream, the file closed), by direct connect. Without write the rows
// are only fetched (the file made and closed empty): the query's share of the export.
int64_t zyl_export(VX_CONNECTION c, const char* table, const std::string& path, bool write = true)
{
    unlink(path.c_str());
    VX_STREAM q = nullptr, out = nullptr;
    VX_FILEINFO f = nullptr;
    VX_LAYERINFO layer = nullptr;
    const char* columns[] = {"ID", "SHAPE"};
    VX_SQL_CONSTRUCT construct{};
    char slot[260];
    std::snprintf(slot, sizeof slot, "%s", table);
    char* tables[1] = {slot};
    construct.num_tables = 1;
    construct.tables = tables;
    int64_t rows = -1;
    int32_t id = 0;
    int16_t ind[2] = {0, 0};
    VX_SHAPE shape = nullptr;
    VX_COLUMN_DEF defs[2];
    if (VX_stream_create(c, &q) == 0 && VX_stream_create(c, &out) == 0 &&
        VX_stream_query(q, 2, columns, &construct) == 0 && VX_shape_create(q->coordrefs[1], &shape) == 0 &&
        VX_stream_describe_column(q, 1, &defs[0]) == 0 && VX_stream_describe_column(q, 2, &defs[1]) == 0 &&
        VX_layerinfo_create(nullptr, &layer) == 0 && VX_layer_get_info(c, table, "SHAPE", layer) == 0 &&
        VX_fileinfo_create(&f) == 0 && VX_fileinfo_set_name(f, path.c_str()) == 0 &&
        VX_fileinfo_set_type(f, VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, "") == 0 &&
        VX_fileinfo_set_layerinfo(f, layer) == 0 && VX_file_create(f, 2, defs) == 0 &&
        VX_stream_bind_output_column(q, 1, &id, &ind[0]) == 0 &&
        VX_stream_bind_output_column(q, 2, shape, &ind[1]) == 0 && VX_stream_execute(q) == 0) {
        const char* names[] = {defs[0].column_name, defs[1].column_name};
        if (VX_stream_insert_into_file(out, f, 2, names) == 0 &&
            VX_stream_bind_input_column(out, 1, &id, &ind[0]) == 0 &&
            VX_stream_bind_input_column(out, 2, shape, &ind[1]) == 0) {
            rows = 0;
            int32_t rc = 0;
            while ((rc = VX_stream_fetch(q)) == 0 && (!write || VX_stream_execute(out) == 0))
                ++rows;
            if (rc != VX_STREAM_FINISHED)
                rows = -1;
        }
    }
    if (f != nullptr && VX_file_close(f) != 0)
        rows = -1;
    VX_fileinfo_free(f);
    VX_layerinfo_free(layer);
    VX_shape_free(shape);
    VX_stream_free(out);
    VX_stream_free(q);
    return rows;
}

// The same rows of the PostGIS copy as a binary COPY into a file through libpq.
int64_t pg_copy_export(PGconn* c, const char* table, const std::string& path)
{
    const std::string sql = std::string("COPY (SELECT id, ST_AsBinary(geom) FROM ") + table +
                            ") TO STDOUT (FORMAT binary)";
    PGresult* r = PQexec(c, sql.c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_OUT;
    PQclear(r);
    if (!started)
        return -1;
    FILE* out = std::fopen(path.c_str(), "wb");
    char* buffer = nullptr;
    int n = 0;
    int64_t rows = 0;
    while ((n = PQgetCopyData(c, &buffer, 0)) > 0) {
        std::fwrite(buffer, 1, static_cast<size_t>(n), out);
        PQfreemem(buffer);
        ++rows;
    }
    std::fclose(out);
    PQclear(PQgetResult(c));
    return n == -1 ? rows - 1 : -1; /* the last message is the trailer */
}

long file_bytes(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fclose(f);
    return n;
}

// Our side against the COPY side, interleaved for rounds() rounds, each round's targets made
// first (before the clock; false ends the run with an error); the rows, the rates' medians and
// their ratio as counters. `part` runs one step of our side alone in the same rounds (its
// rate "part_per_s"), after part_ready (before the clock; it writes nothing a target holds).
template <typename Targets, typename Ours, typename Copy, typename Ready, typename Part>
void against_copy(benchmark::State& state, Targets targets, Ours ours, Copy copy, Ready part_ready,
                  Part part)
{
    std::vector<double> r_ours, r_pg, r_part;
    int64_t rows = 0, pg_rows = 0, part_rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            if (!targets()) {
                state.SkipWithError("the targets of a round could not be made");
                break;
            }
            r_ours.push_back(per_second(&rows, ours));
            r_pg.push_back(per_second(&pg_rows, copy));
            if (!part_ready()) {
                state.SkipWithError("the targets of a round could not be made");
                break;
            }
            r_part.push_back(per_second(&part_rows, part));
        }
    }
    state.counters["part_per_s"] = median(r_part);
    state.counters["part_over_ours"] = median(r_part) / std::max(median(r_ours), 1.0);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["pg_rows"] = static_cast<double>(pg_rows);
    state.counters["ours_per_s"] = median(r_ours);
    state.counters["copy_per_s"] = median(r_pg);
    state.counters["ours_over_copy"] = median(r_ours) / std::max(median(r_pg), 1.0);
}

// What the export and import benchmarks stand on: the data, a direct connection, libpq, and a
// directory of their own with the two files' names; all of it goes at the end of the run.
struct FileGround {
    VX_CONNECTION direct = nullptr;
    PGconn* pg = nullptr;
    std::string base, zyx, copy;
    const char* failure = nullptr;

    explicit FileGround(const std::string& prefix)
    {
        if (!prepare_data()) {
            failure = "no PostgreSQL server, PostGIS or instance (see bench/README.md)";
            return;
        }
        direct = zylbench::zyl_connect(kSchema, true, 0);
        pg = pg_connect(false);
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        if (direct == nullptr || pg == nullptr || mkdtemp(pattern.data()) == nullptr) {
            failure = "a connection or the directory failed";
            return;
        }
        base = pattern;
        zyx = base + "/layer.zyx";
        copy = base + "/layer.copy";
    }
    ~FileGround()
    {
        if (!base.empty()) {
            unlink(zyx.c_str());
            unlink(copy.c_str());
            rmdir(base.c_str());
        }
        if (pg != nullptr)
            PQfinish(pg);
        if (direct != nullptr)
            VX_connection_free(direct);
    }
    FileGround(const FileGround&) = delete;
    FileGround& operator=(const FileGround&) = delete;
};

void BM_ClientExportVsCopy(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    FileGround g("clexport_bench");
    if (g.failure != nullptr) {
        state.SkipWithError(g.failure);
        return;
    }
    const char* ours = polygons ? "CLB_POLYS" : "CLB_PTS";
    const std::string theirs = std::string(kCopy) + (polygons ? ".polys" : ".pts");
    against_copy(
        state, [] { return true; }, [&] { return zyl_export(g.direct, ours, g.zyx); },
        [&] { return pg_copy_export(g.pg, theirs.c_str(), g.copy); }, [] { return true; },
        [&] { return zyl_export(g.direct, ours, g.zyx + ".fetched", false); });
    unlink((g.zyx + ".fetched").c_str());
    state.counters["zyx_bytes"] = static_cast<double>(file_bytes(g.zyx));
    state.counters["copy_bytes"] = static_cast<double>(file_bytes(g.copy));
}
BENCHMARK(BM_ClientExportVsCopy)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)->Unit(benchmark::kMillisecond);

// A table with a layer like the file's, for the import (made before the clock; 0 or a code).
int32_t make_import_layer(VX_CONNECTION c, const char* table, VX_FILEINFO f)
{
    VX_table_delete(c, table);
    VX_COLUMN_DEF id{};
    std::snprintf(id.column_name, sizeof id.column_name, "ID");
    id.zyl_type = VX_INTEGER_TYPE;
    id.nulls_allowed = 1;
    id.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    int32_t rc = VX_table_create(c, table, 1, &id, nullptr);
    VX_LAYERINFO layer = nullptr;
    if (rc == 0 && (rc = VX_layerinfo_create(nullptr, &layer)) == 0 &&
        (rc = VX_fileinfo_get_layerinfo(f, layer)) == 0 &&
        (rc = VX_layerinfo_set_spatial_column(layer, table, "SHAPE")) == 0)
        rc = VX_layer_create(c, layer, features(), 50);
    VX_layerinfo_free(layer);
    return rc;
}

// The file's rows through a file query stream into the layer by buffered inserts, committed.
// Without write the rows are only read from the file: the file's share of the import.
int64_t zyl_import(VX_CONNECTION c, const char* table, VX_FILEINFO f, bool write = true)
{
    VX_STREAM in = nullptr, load = nullptr;
    VX_LAYERINFO layer = nullptr;
    VX_COORDREF ref = nullptr;
    VX_SHAPE shape = nullptr;
    int32_t id = 0;
    int16_t ind[2] = {0, 0};
    const char* names[] = {"ID", "SHAPE"};
    int64_t rows = -1;
    if (VX_layerinfo_create(nullptr, &layer) == 0 && VX_fileinfo_get_layerinfo(f, layer) == 0 &&
        VX_coordref_create(&ref) == 0 && VX_layerinfo_get_coordref(layer, ref) == 0 &&
        VX_shape_create(ref, &shape) == 0 && VX_stream_create(c, &in) == 0 &&
        VX_stream_create(c, &load) == 0 && VX_stream_query_from_file(in, f, 2, names) == 0 &&
        VX_stream_bind_output_column(in, 1, &id, &ind[0]) == 0 &&
        VX_stream_bind_output_column(in, 2, shape, &ind[1]) == 0 && VX_stream_execute(in) == 0 &&
        VX_connection_start_transaction(c) == 0 && VX_stream_insert_table(load, table, 2, names) == 0 &&
        VX_stream_set_write_mode(load, 1) == 0 && VX_stream_bind_input_column(load, 1, &id, &ind[0]) == 0 &&
        VX_stream_bind_input_column(load, 2, shape, &ind[1]) == 0) {
        rows = 0;
        int32_t rc = 0;
        while ((rc = VX_stream_fetch(in)) == 0 && (!write || VX_stream_execute(load) == 0))
            ++rows;
        if (rc != VX_STREAM_FINISHED || VX_stream_flush_buffered_writes(load) != 0 ||
            VX_connection_commit_transaction(c) != 0)
            rows = -1;
    }
    VX_stream_free(load);
    VX_stream_free(in);
    VX_shape_free(shape);
    VX_coordref_free(ref);
    VX_layerinfo_free(layer);
    return rows;
}

// The COPY file into a fresh PostGIS table with its GiST index (the table made before the
// clock): COPY FROM STDIN of the file's bytes.
bool make_copy_table(PGconn* c, const std::string& table)
{
    return exec(c, "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                       " (id integer, geom geometry); CREATE INDEX ON " + table + " USING gist (geom)");
}

int64_t pg_copy_import(PGconn* c, const std::string& table, const std::string& path)
{
    PGresult* r = PQexec(c, ("COPY " + table + " FROM STDIN (FORMAT binary)").c_str());
    const bool started = PQresultStatus(r) == PGRES_COPY_IN;
    PQclear(r);
    if (!started)
        return -1;
    FILE* in = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    size_t n = 0;
    bool ok = in != nullptr;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = PQputCopyData(c, buffer.data(), static_cast<int>(n)) == 1;
    if (in != nullptr)
        std::fclose(in);
    ok = PQputCopyEnd(c, ok ? nullptr : "read failed") == 1 && ok;
    r = PQgetResult(c);
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    const int64_t rows = ok ? std::atoll(PQcmdTuples(r)) : -1;
    PQclear(r);
    PQclear(PQgetResult(c));
    return rows;
}

void BM_ClientImportVsCopy(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    FileGround g("climport_bench");
    if (g.failure != nullptr) {
        state.SkipWithError(g.failure);
        return;
    }
    const char* source = polygons ? "CLB_POLYS" : "CLB_PTS";
    const char* target = polygons ? "CLB_IMPORT_POLYS" : "CLB_IMPORT_PTS";
    const std::string theirs = std::string(kCopy) + (polygons ? ".polys" : ".pts");
    const std::string their_target = std::string(kCopy) + ".imported";
    VX_FILEINFO f = nullptr;
    if (zyl_export(g.direct, source, g.zyx) <= 0 || pg_copy_export(g.pg, theirs.c_str(), g.copy) <= 0 ||
        VX_fileinfo_create(&f) != 0 || VX_fileinfo_set_name(f, g.zyx.c_str()) != 0 ||
        VX_fileinfo_set_type(f, VX_FILEINFO_OBJECT_TYPE_EXPORT_FMT, "") != 0 || VX_file_open(f) != 0) {
        VX_fileinfo_free(f);
        state.SkipWithError("the files could not be written or opened");
        return;
    }
    const auto targets = [&] {
        VX_file_close(f);
        return VX_file_open(f) == 0 && make_import_layer(g.direct, target, f) == 0 &&
               make_copy_table(g.pg, their_target);
    };
    against_copy(
        state, targets, [&] { return zyl_import(g.direct, target, f); },
        [&] { return pg_copy_import(g.pg, their_target, g.copy); },
        [&] {
            VX_file_close(f);
            return VX_file_open(f) == 0;
        },
        [&] { return zyl_import(g.direct, target, f, false); });
    VX_file_close(f);
    VX_fileinfo_free(f);
    VX_table_delete(g.direct, target);
    exec(g.pg, "DROP TABLE IF EXISTS " + their_target);
}
BENCHMARK(BM_ClientImportVsCopy)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)->Unit(benchmark::kMillisecond);

// One side of a levers benchmark: its speed-ups left off (ZYLLEVERSOFF), its connection by
// direct connect, its rates.
struct LeverSide {
    const char* name;
    const char* off;
    VX_CONNECTION c = nullptr;
    std::vector<double> per_s;
};

// Each side's connection, made with its levers off (for speed-ups read when a connection is
// made); false, the benchmark skipped, when one fails (those made are freed).
template <size_t N> bool connect_sides(benchmark::State& state, LeverSide (&sides)[N])
{
    for (LeverSide& side : sides) {
        zylbench::set_levers_off(side.off);
        side.c = zylbench::zyl_connect(kSchema, true, 0);
        if (side.c == nullptr) {
            state.SkipWithError("a connection failed");
            for (LeverSide& made : sides) {
                VX_connection_free(made.c);
                made.c = nullptr;
            }
            return false;
        }
    }
    return true;
}

// Each speed-up of the box query's road by direct connect, measured alone: all on, then each
// off in turn (zylbench::set_levers_off, asked by the in-process server's cursors at each
// query; one connection per side, for speed-ups read when a connection is made); interleaved
// (the order turns each round), medians.
void BM_ClientBoxQueryLevers(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    LeverSide sides[] = {{"all", ""},
                         {"no_read_ahead", "read_ahead"},
                         {"no_first_batch", "first_batch"},
                         {"no_take_input", "take_input"}};
    constexpr int kSides = sizeof sides / sizeof sides[0];
    if (!connect_sides(state, sides))
        return;
    const double box = std::sqrt(0.1) * 1000.0;
    const char* ours = polygons ? "CLB_POLYS" : "CLB_PTS";
    int64_t rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < kSides; ++k) {
                LeverSide& side = sides[(k + round) % kSides];
                zylbench::set_levers_off(side.off);
                side.per_s.push_back(per_second(&rows, [&] {
                    return zylbench::zyl_box_query(side.c, ours, 0, 0, box, box);
                }));
            }
        }
    }
    zylbench::set_levers_off("");
    state.counters["rows"] = static_cast<double>(rows);
    zylbench::lever_counters(state, sides);
    for (LeverSide& side : sides)
        VX_connection_free(side.c);
}
BENCHMARK(BM_ClientBoxQueryLevers)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kSecond);

constexpr int32_t kPointFidLayer = 9953;
constexpr int32_t kPolygonFidLayer = 9954;

// Twins of both layers, loaded the same way with the feature table left in fid order and the
// spatial-column index on its key alone (ZYLLEVERSOFF cell_order,rowid_include during their
// load), made once per run and vacuumed.
bool prepare_fid_order_twins()
{
    static int ready = 0;
    if (ready != 0)
        return ready > 0;
    ready = -1;
    if (!prepare_data())
        return false;
    PGconn* c = pg_connect(false);
    if (c == nullptr)
        return false;
    const std::vector<std::string> twins = {"zyltest.clb_pts_fid", "zyltest.f9953",
                                            "zyltest.s9953",       "zyltest.clb_polys_fid",
                                            "zyltest.f9954",       "zyltest.s9954"};
    /* an earlier run's twins, when ZYLB_REUSE=1 took its layers too */
    bool fits = std::atoi(zylbench::env("ZYLB_REUSE")) == 1;
    for (const char* t : {"zyltest.clb_pts_fid", "zyltest.clb_polys_fid"})
        fits = fits && zylbench::text_of(c, std::string("SELECT count(*) FROM ") + t) ==
                           std::to_string(features());
    if (fits) {
        const bool ok = zylbench::vacuum_analyze(c, twins);
        PQfinish(c);
        ready = ok ? 1 : -1;
        return ok;
    }
    bool ok = exec(c, "DROP TABLE IF EXISTS zyltest.clb_pts_fid, zyltest.clb_polys_fid, "
                      "zyltest.f9953, zyltest.s9953, zyltest.f9954, zyltest.s9954 CASCADE; "
                      "CREATE TABLE zyltest.clb_pts_fid (id integer, shape integer); "
                      "CREATE TABLE zyltest.clb_polys_fid (id integer, shape integer)");
    int32_t next = 1;
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = kSchema;
    cb.layers = 10;
    cb.server_connection = &next;
    cb.layer_get_fid_range = fid_range;
    cb.layer_time_last_modified = unchanging_layers;
    DB_CONTEXT* ctx = nullptr;
    const svrclient::Login l = zylbench::login();
    ok = ok &&
         DB_instance_open(l.database.c_str(), l.user.c_str(), l.password.c_str(), &cb, &ctx) == 0;
    zylbench::set_levers_off("cell_order,rowid_include");
    ok = ok && load_layer(ctx, kPointFidLayer, "CLB_PTS_FID", false, features());
    next = 1;
    ok = ok && load_layer(ctx, kPolygonFidLayer, "CLB_POLYS_FID", true, features());
    zylbench::set_levers_off("");
    if (ctx != nullptr)
        DB_instance_close(ctx);
    ok = ok && zylbench::vacuum_analyze(c, twins);
    PQfinish(c);
    ready = ok ? 1 : -1;
    return ok;
}

// The layout levers of a layer returned to normal I/O mode, in one run: the box of a tenth of
// the layer by direct connect and its floor on the layer as loaded (features in cell order, the
// row id INCLUDEd in the spatial-column index) and on its twin in fid order with the key alone;
// interleaved rounds (the order turns each round), medians and the middle half's spread.
void BM_ClientBoxQueryLayoutLevers(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_fid_order_twins()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    PGconn* pg = pg_connect(false);
    if (direct == nullptr || pg == nullptr) {
        state.SkipWithError("a connection failed");
        return;
    }
    const double box = std::sqrt(0.1) * 1000.0;
    struct Side {
        const char* name;
        bool floor;
        const char* layer;
        int32_t layer_id;
        const char* business;
        std::vector<double> per_s;
    } sides[] = {
        {"cells", false, polygons ? "CLB_POLYS" : "CLB_PTS", 0, nullptr, {}},
        {"fids", false, polygons ? "CLB_POLYS_FID" : "CLB_PTS_FID", 0, nullptr, {}},
        {"floor_cells",
         true,
         nullptr,
         polygons ? kPolygonLayer : kPointLayer,
         polygons ? "zyltest.clb_polys" : "zyltest.clb_pts",
         {}},
        {"floor_fids",
         true,
         nullptr,
         polygons ? kPolygonFidLayer : kPointFidLayer,
         polygons ? "zyltest.clb_polys_fid" : "zyltest.clb_pts_fid",
         {}},
    };
    constexpr int kSides = sizeof sides / sizeof sides[0];
    int64_t rows = 0;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < kSides; ++k) {
                Side& side = sides[(k + round) % kSides];
                side.per_s.push_back(per_second(&rows, [&] {
                    return side.floor ? floor_box_query(pg, polygons, 0, 0, box, box, side.layer_id,
                                                        side.business)
                                      : zylbench::zyl_box_query(direct, side.layer, 0, 0, box, box);
                }));
            }
        }
    }
    state.counters["rows"] = static_cast<double>(rows);
    for (const Side& side : sides) {
        state.counters[std::string(side.name) + "_per_s"] = median(side.per_s);
        state.counters[std::string(side.name) + "_spread"] = zylbench::spread(side.per_s);
    }
    state.counters["cells_over_fids"] =
        median(sides[0].per_s) / std::max(median(sides[1].per_s), 1.0);
    state.counters["floor_cells_over_fids"] =
        median(sides[2].per_s) / std::max(median(sides[3].per_s), 1.0);
    PQfinish(pg);
    VX_connection_free(direct);
}
BENCHMARK(BM_ClientBoxQueryLayoutLevers)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("polygons")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A session alternating small boxes (about 10 features) and boxes of a tenth of the layer, by
// direct connect: with the first-batch form chosen from the rows the session saw per window
// area (all), and from the query's last result alone (ZYLLEVERSOFF window_choice: each large
// box after a small one runs its statement twice, as its first batch and as the cursor); rows
// per second of three pairs of boxes, interleaved (the order turns each round), medians.
void BM_ClientAlternatingBoxesLevers(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    LeverSide sides[] = {{"all", ""}, {"no_window_choice", "window_choice"}};
    if (!connect_sides(state, sides))
        return;
    const double large = std::sqrt(0.1) * 1000.0, small = std::sqrt(10.0 * 1e6 / features());
    const char* ours = polygons ? "CLB_POLYS" : "CLB_PTS";
    constexpr int kPairs = 3;
    for (auto _ : state) {
        for (int round = 0; round < rounds(); ++round) {
            for (int k = 0; k < 2; ++k) {
                LeverSide& side = sides[(k + round) % 2];
                zylbench::set_levers_off(side.off);
                int64_t rows = 0;
                const double per_s = per_second(&rows, [&] {
                    int64_t all = 0;
                    for (int pair = 0; pair < kPairs; ++pair) {
                        double x = 0, y = 0;
                        zylbench::small_box(round * kPairs + pair, 0, &x, &y);
                        const int64_t a = zylbench::zyl_box_query(side.c, ours, x, y, x + small, y + small);
                        const int64_t b = zylbench::zyl_box_query(side.c, ours, 0, 0, large, large);
                        if (a < 0 || b < 0)
                            return static_cast<int64_t>(-1);
                        all += a + b;
                    }
                    return all;
                });
                side.per_s.push_back(per_s);
            }
        }
    }
    zylbench::set_levers_off("");
    zylbench::lever_counters(state, sides);
    for (LeverSide& side : sides)
        VX_connection_free(side.c);
}
BENCHMARK(BM_ClientAlternatingBoxesLevers)->Arg(0)->Arg(1)->ArgName("polygons")->Iterations(1)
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

    ClientPrograms(int count, double side, int port, const char* table = "CLB_POLYS",
                   const std::string& peer = std::string(kCopy) + ".polys")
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
            std::vector<std::string> args = {program, kSchema,           std::to_string(port), peer,
                                             table,   std::to_string(w), std::to_string(side)};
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

    // Queries per second of all programs together on one side; 0 when one failed. *queries
    // gets the queries they ran.
    double run(zylbench::Side side, double seconds, int64_t* queries = nullptr)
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
            if (queries != nullptr)
                *queries += r.queries;
        }
        return per_second;
    }

    std::vector<pid_t> pids() const
    {
        std::vector<pid_t> out;
        for (const Program& p : programs)
            out.push_back(p.pid);
        return out;
    }
};

// Processor time of the client programs, of the listener's servers and of the cluster's
// backends, summed over the rounds of one side: where a query's time goes when the machine is
// saturated and the processor time per query bounds the rate.
struct SideTimes {
    zylbench::ProcessTimes before;
    double clients = 0, servers = 0, backends = 0;
    int64_t queries = 0;

    void start(const std::vector<pid_t>& clients_of, pid_t listener, pid_t postmaster)
    {
        before = zylbench::process_times(clients_of, listener, postmaster);
    }
    void stop(const std::vector<pid_t>& clients_of, pid_t listener, pid_t postmaster)
    {
        const zylbench::ProcessTimes now =
            zylbench::process_times(clients_of, listener, postmaster);
        clients += now.clients - before.clients;
        servers += now.children - before.children;
        backends += now.backends - before.backends;
    }
    void report(benchmark::State& state, const char* prefix) const
    {
        if (queries <= 0)
            return;
        const double n = static_cast<double>(queries);
        const std::string p(prefix);
        state.counters[p + "_client_us"] = clients * 1e6 / n;
        if (servers > 0)
            state.counters[p + "_zylwork_us"] = servers * 1e6 / n;
        state.counters[p + "_backend_us"] = backends * 1e6 / n;
    }
};

// The peer's plan of a small box of `side` on the polygons, checked before a small-box
// benchmark: false, the benchmark skipped, on a sequential scan of the indexed copy; the plan
// kind is the benchmark's label.
bool small_box_peer_planned(benchmark::State& state, double side)
{
    PGconn* c = pg_connect(true);
    const std::string theirs = std::string(kCopy) + ".polys";
    double x = 0, y = 0;
    zylbench::small_box(0, 0, &x, &y);
    const std::string declare = "DECLARE c BINARY CURSOR FOR " +
                                zylbench::pg_box_select(theirs.c_str(), x, y, x + side, y + side);
    std::string plan;
    const std::string fault = c == nullptr ? std::string("no libpq connection")
                                           : zylbench::pg_peer_plan_fault(
                                                 c, declare, theirs.c_str(),
                                                 zylbench::PeerCursor::kAllRows, &plan);
    PQfinish(c);
    state.SetLabel("peer plan: " + plan);
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
    return fault.empty();
}

void BM_ClientConcurrentSmallBoxes(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features()); // about 10 features
    if (!small_box_peer_planned(state, side))
        return;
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
    const std::vector<pid_t> clients_of = programs.pids();
    const pid_t listener = port->pid(), postmaster = zylbench::postmaster_pid();
    SideTimes t_ours, t_theirs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            t_ours.start(clients_of, listener, postmaster);
            r_ours.push_back(programs.run(zylbench::Side::kZylport, 2.0, &t_ours.queries));
            t_ours.stop(clients_of, listener, postmaster);
            t_theirs.start(clients_of, listener, postmaster);
            r_theirs.push_back(programs.run(zylbench::Side::kPostgis, 2.0, &t_theirs.queries));
            t_theirs.stop(clients_of, listener, postmaster);
        }
    }
    if (postmaster > 0) {
        t_ours.report(state, "zyl");
        t_theirs.report(state, "pg");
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

// The steps of one small-box query timed one by one, one client through zylport over TCP and
// one libpq TCP connection: the median of each step in microseconds, rounds of 200 queries a
// side in alternation. Where the small-box ratio stands is read off these steps.
// The microseconds of each of a query's n steps and of the whole, from its clock's marks.
void take_steps(const zylbench::StepClock& clock, std::vector<double>* steps, size_t n,
                std::vector<double>* total)
{
    if (clock.marks.size() != n + 1)
        return;
    auto us = [](auto a, auto b) {
        return std::chrono::duration<double, std::micro>(b - a).count();
    };
    for (size_t k = 0; k < n; ++k)
        steps[k].push_back(us(clock.marks[k], clock.marks[k + 1]));
    total->push_back(us(clock.marks.front(), clock.marks.back()));
}

void BM_ClientSmallBoxSteps(benchmark::State& state)
{
    if (!prepare_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instance (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features());
    if (!small_box_peer_planned(state, side))
        return;
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    VX_CONNECTION tcp = port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    PGconn* pg = pg_connect(true);
    GEOSContextHandle_t geos = GEOS_init_r();
    GEOSWKBReader* reader = GEOSWKBReader_create_r(geos);
    if (tcp == nullptr || pg == nullptr) {
        state.SkipWithError("a connection failed");
        return;
    }
    const std::string theirs = std::string(kCopy) + ".polys";
    const char* ours_steps[] = {"zyl_53_us", "zyl_55_us", "zyl_54_us", "zyl_52_us", "zyl_46_us"};
    const char* their_steps[] = {"pg_begin_us", "pg_declare_us", "pg_fetch_us", "pg_commit_us"};
    std::vector<double> ours[5], theirs_t[4], ours_total, theirs_total;
    const auto take = take_steps;
    bool failed = false;
    for (auto _ : state) {
        for (int round = 0; round < rounds() && !failed; ++round) {
            for (int i = 0; i < 200 && !failed; ++i) {
                double x = 0, y = 0;
                zylbench::small_box(round * 200 + i, 0, &x, &y);
                zylbench::StepClock clock;
                failed = zylbench::zyl_box_query(tcp, "CLB_POLYS", x, y, x + side, y + side, &clock) < 0;
                take(clock, ours, 5, &ours_total);
            }
            for (int i = 0; i < 200 && !failed; ++i) {
                double x = 0, y = 0;
                zylbench::small_box(round * 200 + i, 0, &x, &y);
                zylbench::StepClock clock;
                failed = zylbench::pg_box_query(pg, geos, reader, theirs.c_str(), x, y, x + side,
                                                y + side, &clock) < 0;
                take(clock, theirs_t, 4, &theirs_total);
            }
        }
    }
    if (failed)
        state.SkipWithError("a query failed");
    for (int k = 0; k < 5; ++k)
        state.counters[ours_steps[k]] = median(ours[k]);
    for (int k = 0; k < 4; ++k)
        state.counters[their_steps[k]] = median(theirs_t[k]);
    state.counters["zyl_total_us"] = median(ours_total);
    state.counters["pg_total_us"] = median(theirs_total);
    GEOSWKBReader_destroy_r(geos, reader);
    GEOS_finish_r(geos);
    PQfinish(pg);
    VX_connection_free(tcp);
}
BENCHMARK(BM_ClientSmallBoxSteps)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// ---- the second library as a side -----------------------------------------------------------

constexpr const char* kOraSchema = "clbench_ora";

int32_t ora_layer_id(bool polygons, int32_t kind)
{
    return 9961 + 10 * kind + (polygons ? 1 : 0);
}

// The business table of the second library's copy, as a client names it.
std::string ora_table(bool polygons, int32_t kind)
{
    return zylbench::upper(zylbench::ora_table(ora_layer_id(polygons, kind)));
}

// The second library's instance (its service named as its schema) with copies of both layers
// in both kinds, made once per run after the first library's.
bool prepare_ora_data()
{
    static int ready = 0;
    if (ready != 0)
        return ready > 0;
    ready = -1;
    if (!prepare_data())
        return false;
    setenv("ZYLHOME", zylbench::home().c_str(), 0);
    DB_CONTEXT* ctx = zylbench::ora_instance(kOraSchema);
    bool ok = ctx != nullptr;
    for (bool polygons : {false, true}) {
        const std::string n = std::to_string(polygons ? kPolygonLayer : kPointLayer);
        zylbench::OraLayerSource src;
        src.business = polygons ? "zyltest.clb_polys" : "zyltest.clb_pts";
        src.feature = "zyltest.f" + n;
        src.spix = "zyltest.s" + n;
        src.columns = "id";
        src.column_types = "id integer";
        src.rowid_column = "ID"; /* as the first library's layers' registrations */
        src.entities = polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT;
        src.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
        src.grid = kGrid;
        src.xyunits = kUnits;
        for (int32_t kind = 0; ok && kind < 2; ++kind)
            ok = zylbench::ora_copy_layer(ctx, kOraSchema, ora_layer_id(polygons, kind),
                                          kind == 0 ? zylbench::kLongRaw : zylbench::kLob, src);
    }
    ready = ok ? 1 : -1;
    return ok;
}

VX_CONNECTION ora_direct()
{
    return zylbench::zyl_connect(kOraSchema, true, 0, zylbench::kSecondLibrary);
}

// The second library's listener on its instance.
std::unique_ptr<svrclient::Zylport> start_ora_zylport()
{
    return zylbench::start_zylport(kOraSchema, kOraSchema, "zylportora8i");
}

void BM_ClientBoxQuerySecondVsFirst(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    const int32_t kind = static_cast<int32_t>(state.range(1));
    if (!prepare_ora_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instances (see bench/README.md)");
        return;
    }
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    const auto ora_port = start_ora_zylport();
    VX_CONNECTION first_direct = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION first_tcp =
        port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    VX_CONNECTION second_direct = ora_direct();
    VX_CONNECTION second_tcp =
        ora_port != nullptr ? zylbench::zyl_connect(kOraSchema, false, ora_port->port()) : nullptr;
    const zylbench::PeerReaders peers;
    /* named references, not a structured binding: lambdas below capture them */
    PGconn* const pg_unix = peers.unix_conn;
    PGconn* const pg_tcp = peers.tcp_conn;
    const GEOSContextHandle_t geos = peers.geos;
    GEOSWKBReader* const reader = peers.reader;
    const double side = std::sqrt(0.1) * 1000.0; // a tenth of the layer's area
    const char* first = polygons ? "CLB_POLYS" : "CLB_PTS";
    const std::string second = ora_table(polygons, kind);
    const std::string second_business =
        "zyltest." + zylbench::ora_table(ora_layer_id(polygons, kind));
    const std::string theirs = std::string(kCopy) + (polygons ? ".polys" : ".pts");
    std::string plan, fault;
    if (first_direct == nullptr || first_tcp == nullptr || second_direct == nullptr ||
        second_tcp == nullptr || pg_unix == nullptr || pg_tcp == nullptr)
        fault = "a connection failed";
    else
        fault = zylbench::pg_peer_plan_fault(
            pg_unix,
            "DECLARE c BINARY CURSOR FOR " +
                zylbench::pg_box_select(theirs.c_str(), 0, 0, side, side),
            theirs.c_str(), zylbench::PeerCursor::kAllRows, &plan);
    state.SetLabel(std::string(kind == 0 ? "LONG RAW" : "LOB") + ", peer plan: " + plan);
    // the sides, in the order of their counters
    const char* names[] = {"second_direct", "second_tcp", "first_direct", "first_tcp",
                           "pg_unix",       "pg_tcp",     "floor",        "second_floor"};
    constexpr int kSides = 8;
    int64_t rows[kSides] = {};
    const std::function<int64_t()> sides[kSides] = {
        [&] { return zylbench::zyl_box_query(second_direct, second.c_str(), 0, 0, side, side); },
        [&] { return zylbench::zyl_box_query(second_tcp, second.c_str(), 0, 0, side, side); },
        [&] { return zylbench::zyl_box_query(first_direct, first, 0, 0, side, side); },
        [&] { return zylbench::zyl_box_query(first_tcp, first, 0, 0, side, side); },
        [&] {
            return zylbench::pg_box_query(pg_unix, geos, reader, theirs.c_str(), 0, 0, side, side);
        },
        [&] {
            return zylbench::pg_box_query(pg_tcp, geos, reader, theirs.c_str(), 0, 0, side, side);
        },
        [&] { return floor_box_query(pg_unix, polygons, 0, 0, side, side); },
        /* the same statement on the second library's own tables (its storage clauses) */
        [&] {
            return floor_box_query(pg_unix, polygons, 0, 0, side, side,
                                   ora_layer_id(polygons, kind), second_business.c_str());
        }};
    std::vector<double> rates[kSides];
    for (auto _ : state) {
        for (int round = 0; round < rounds() && fault.empty(); ++round)
            for (int k = 0; k < kSides && fault.empty(); ++k) {
                const int i = (round + k) % kSides;
                rates[i].push_back(per_second(&rows[i], sides[i]));
                if (rows[i] <= 0)
                    fault = std::string(names[i]) + " failed";
            }
    }
    if (fault.empty() && (rows[0] != rows[2] || rows[7] != rows[6]))
        fault = "the libraries return different rows";
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
    double m[kSides];
    for (int k = 0; k < kSides; ++k) {
        m[k] = median(rates[k]);
        state.counters[std::string(names[k]) + "_per_s"] = m[k];
    }
    state.counters["rows"] = static_cast<double>(rows[0]);
    const auto ratio = [](double a, double b) { return a / std::max(b, 1.0); };
    state.counters["second_direct_vs_first_direct"] = ratio(m[0], m[2]);
    state.counters["second_tcp_vs_first_tcp"] = ratio(m[1], m[3]);
    state.counters["second_direct_over_floor"] = ratio(m[0], m[6]);
    state.counters["second_tcp_over_floor"] = ratio(m[1], m[6]);
    state.counters["second_direct_over_own_floor"] = ratio(m[0], m[7]);
    state.counters["second_tcp_over_own_floor"] = ratio(m[1], m[7]);
    state.counters["first_direct_over_floor"] = ratio(m[2], m[6]);
    state.counters["second_direct_over_pg"] = ratio(m[0], m[4]);
    state.counters["second_tcp_over_pg"] = ratio(m[1], m[5]);
    state.counters["first_direct_over_pg"] = ratio(m[2], m[4]);
    state.counters["first_tcp_over_pg"] = ratio(m[3], m[5]);
    for (VX_CONNECTION c : {first_direct, first_tcp, second_direct, second_tcp})
        if (c != nullptr)
            VX_connection_free(c);
}
BENCHMARK(BM_ClientBoxQuerySecondVsFirst)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"polygons", "kind"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

void BM_ClientConcurrentSmallBoxesSecond(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const int32_t kind = static_cast<int32_t>(state.range(1));
    if (!prepare_ora_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instances (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features()); // about 10 features
    if (!small_box_peer_planned(state, side))
        return;
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    const auto ora_port = start_ora_zylport();
    if (port == nullptr || ora_port == nullptr) {
        state.SkipWithError("no zylport or zylportora8i");
        return;
    }
    const std::string second = ora_table(true, kind);
    ClientPrograms firsts(clients, side, port->port());
    ClientPrograms seconds(clients, side, ora_port->port(), second.c_str());
    // A first short run connects every program on every side.
    if (static_cast<int>(firsts.programs.size()) != clients ||
        static_cast<int>(seconds.programs.size()) != clients ||
        seconds.run(zylbench::Side::kZylport, 0.2) <= 0 ||
        firsts.run(zylbench::Side::kZylport, 0.2) <= 0 ||
        firsts.run(zylbench::Side::kPostgis, 0.2) <= 0) {
        state.SkipWithError("a client program failed");
        return;
    }
    std::vector<double> r_second, r_first, r_pg;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const std::function<void()> sides[3] = {
                [&] { r_second.push_back(seconds.run(zylbench::Side::kZylport, 2.0)); },
                [&] { r_first.push_back(firsts.run(zylbench::Side::kZylport, 2.0)); },
                [&] { r_pg.push_back(firsts.run(zylbench::Side::kPostgis, 2.0)); }};
            for (int k = 0; k < 3; ++k)
                sides[(round + k) % 3]();
        }
    }
    state.counters["second_qps"] = median(r_second);
    state.counters["first_qps"] = median(r_first);
    state.counters["pg_qps"] = median(r_pg);
    state.counters["second_vs_first"] = median(r_second) / std::max(median(r_first), 1.0);
    state.counters["second_over_pg"] = median(r_second) / std::max(median(r_pg), 1.0);
    state.counters["first_over_pg"] = median(r_first) / std::max(median(r_pg), 1.0);
    state.SetLabel(kind == 0 ? "LONG RAW" : "LOB");
}
BENCHMARK(BM_ClientConcurrentSmallBoxesSecond)
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->ArgNames({"clients", "kind"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The steps of BM_ClientSmallBoxSteps on the second library's polygons of a kind against the
// first library's, by direct connect (tcp:0) or through the listeners (tcp:1), 200 queries a
// side in each round, the sides' order turning: each step's median of both and the second's
// over the first's.
void BM_ClientSmallBoxStepsSecond(benchmark::State& state)
{
    const int32_t kind = static_cast<int32_t>(state.range(0));
    const bool tcp = state.range(1) != 0;
    if (!prepare_ora_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instances (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features()); // about 10 features
    const auto port = tcp ? zylbench::start_zylport(kInstance, kSchema) : nullptr;
    const auto ora_port = tcp ? start_ora_zylport() : nullptr;
    VX_CONNECTION first =
        tcp ? (port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr)
            : zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION second =
        tcp ? (ora_port != nullptr ? zylbench::zyl_connect(kOraSchema, false, ora_port->port())
                                   : nullptr)
            : ora_direct();
    if (first == nullptr || second == nullptr) {
        state.SkipWithError("a connection failed");
        for (VX_CONNECTION c : {first, second})
            if (c != nullptr)
                VX_connection_free(c);
        return;
    }
    const std::string tables[2] = {ora_table(true, kind), "CLB_POLYS"};
    const VX_CONNECTION connections[2] = {second, first};
    const char* names[2] = {"second", "first"};
    const char* steps[] = {"53", "55", "54", "52", "46"};
    std::vector<double> t[2][5], total[2];
    int64_t rows[2] = {};
    bool failed = false;
    const auto run = [&](int s, int round, int count, bool timed) {
        for (int i = 0; i < count && !failed; ++i) {
            double x = 0, y = 0;
            zylbench::small_box(round * 200 + i, 0, &x, &y);
            zylbench::StepClock clock;
            const int64_t n = zylbench::zyl_box_query(connections[s], tables[s].c_str(), x, y,
                                                      x + side, y + side, &clock);
            failed = n < 0;
            if (timed) {
                rows[s] += n;
                take_steps(clock, t[s], 5, &total[s]);
            }
        }
    };
    for (int s = 0; s < 2; ++s)
        run(s, 0, 20, false); /* both sides' statements warm */
    for (auto _ : state)
        for (int round = 0; round < rounds() && !failed; ++round)
            for (int k = 0; k < 2; ++k)
                run((round + k) % 2, round, 200, true);
    if (failed)
        state.SkipWithError("a query failed");
    else if (rows[0] != rows[1])
        state.SkipWithError("the libraries return different rows");
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 5; ++k)
            state.counters[std::string(names[s]) + "_" + steps[k] + "_us"] = median(t[s][k]);
        state.counters[std::string(names[s]) + "_total_us"] = median(total[s]);
    }
    state.counters["second_over_first"] = median(total[0]) / std::max(median(total[1]), 1e-9);
    state.counters["rows_per_query"] =
        static_cast<double>(rows[0]) / std::max<size_t>(total[0].size(), 1);
    state.SetLabel(kind == 0 ? "LONG RAW" : "LOB");
    VX_connection_free(first);
    VX_connection_free(second);
}
BENCHMARK(BM_ClientSmallBoxStepsSecond)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"kind", "tcp"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// ---- the second library's geometry objects ------------------------------------------------

constexpr const char* kObjectKeyword = "OBJECTS";
constexpr int32_t kSqlObjectKind = 2; /* ora_layer_id's kind of the SQL geometry-object copy */
constexpr int kSmallBoxes = 200;      /* small boxes of a round, each at its own place */

// The external kind's business table (objects in its own column SHAPE, key ID), as a client
// names it and qualified in the login's schema.
const char* object_table(bool polygons)
{
    return polygons ? "CLB_POLYS_SDO" : "CLB_PTS_SDO";
}

std::string object_business(bool polygons)
{
    return zylbench::login_schema() + "." + (polygons ? "clb_polys_sdo" : "clb_pts_sdo");
}

// The normalized kind's copies of the same features: the shapes in <table>_SDOGEOM rows, their
// tiles in <table>_SDOINDEX, the business table holding the feature ids.
constexpr const char* kNormalizedKeyword = "NORMALIZED";
/* The tiling: 1,024 coordinate units a side over the layer's 0 .. 1,000 and the polygons'
 * 0.3 beyond it, tiles of 4 units at level 8: a polygon (0.6 across) in 1 to 4 tiles, about
 * 1.6 features a tile at 100,000 features, a small box (about 10 features) 9 to 16 tiles. */
constexpr int32_t kNormalizedLevel = 8;
constexpr double kNormalizedLow = -12.0, kNormalizedHigh = 1012.0;

const char* normalized_table(bool polygons)
{
    return polygons ? "CLB_POLYS_NRM" : "CLB_PTS_NRM";
}

// A layer of one of the second library's kinds loaded by a client from the features: its
// table as a client names it, the creation keyword and the storage kind that keyword makes.
struct ClientLayer {
    const char* table;
    const char* keyword;
    int32_t kind;
    std::string business() const
    {
        std::string t = table;
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return std::tolower(ch); });
        return zylbench::login_schema() + "." + t;
    }
};

ClientLayer object_layer(bool polygons)
{
    return {object_table(polygons), kObjectKeyword, VX_EFLAG_STORAGE_EXTERNAL};
}

ClientLayer normalized_layer(bool polygons)
{
    return {normalized_table(polygons), kNormalizedKeyword, VX_EFLAG_STORAGE_NORMALIZED};
}

// Every feature of the first library's layers (ids 1 to n, the same shapes) loaded by a client
// by direct connect into a new external layer of the second library: a table (ID the primary
// key, the layer's row-id column) whose layer the keyword of geometry objects makes, filled by
// buffered inserts.
bool load_client_layer(VX_CONNECTION c, const ClientLayer& kind, bool polygons, int n)
{
    const char* table = kind.table;
    const std::string business = kind.business();
    PGconn* pg = zylbench::plain_connection();
    /* an earlier run's table with its layer; what its delete leaves (the delete of an
     * external layer keeps its business table) goes by plain SQL */
    const int32_t deleted = VX_table_delete(c, table);
    const std::string admin = kOraSchema, name = std::string("'") + table + "'";
    if (!exec(pg, "DELETE FROM " + admin + ".layers WHERE upper(table_name) = " + name +
                      "; DELETE FROM " + admin + ".geometry_columns WHERE upper(f_table_name) = " +
                      name + "; DELETE FROM " + admin +
                      ".sdo_geom_metadata_table WHERE upper(table_name) = " + name +
                      "; DELETE FROM " + admin + ".table_registry WHERE upper(table_name) = " +
                      name + "; DROP TABLE IF EXISTS " + business + ", " + business +
                      "_sdolayer, " + business + "_sdodim, " + business + "_sdogeom, " + business +
                      "_sdoindex"))
        std::fprintf(stderr, "%s: the earlier table's delete gave %d\n", table, deleted);
    VX_COLUMN_DEF cols[1] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "ID");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    VX_COORDREF ref = nullptr;
    VX_LAYERINFO layer = nullptr;
    const char* step = "VX_table_create";
    int32_t rc = VX_table_create(c, table, 1, cols, nullptr);
    if (rc == 0 && !exec(pg, "ALTER TABLE " + business + " ADD PRIMARY KEY (id)"))
        rc = -1;
    if (rc == 0)
        step = "VX_coordref_create", rc = VX_coordref_create(&ref);
    if (rc == 0)
        step = "VX_coordref_set_xy", rc = VX_coordref_set_xy(ref, -1000.0, -1000.0, kUnits); /* corners lie below 0 */
    if (rc == 0)
        step = "VX_layerinfo_create", rc = VX_layerinfo_create(ref, &layer);
    if (rc == 0)
        step = "VX_layerinfo_set_spatial_column", rc = VX_layerinfo_set_spatial_column(layer, table, "SHAPE");
    if (rc == 0)
        step = "VX_layerinfo_set_shape_types", rc = VX_layerinfo_set_shape_types(layer, polygons ? VX_EFLAG_AREA : VX_EFLAG_POINT);
    if (rc == 0)
        step = "VX_layerinfo_set_grid_sizes", rc = VX_layerinfo_set_grid_sizes(layer, kGrid, 0, 0);
    if (rc == 0)
        step = "VX_layerinfo_set_creation_keyword", rc = VX_layerinfo_set_creation_keyword(layer, kind.keyword);
    if (rc == 0)
        step = "VX_layer_create", rc = VX_layer_create(c, layer, n, polygons ? kVertices : 1);
    VX_layerinfo_free(layer);
    const char* columns[] = {"ID", "SHAPE"};
    VX_STREAM st = nullptr;
    VX_SHAPE shape = nullptr;
    FEATURE_STRUCT* f = nullptr;
    if (rc == 0)
        step = "VX_stream_create", rc = VX_stream_create(c, &st);
    if (rc == 0)
        step = "VX_stream_insert_table", rc = VX_stream_insert_table(st, table, 2, columns);
    if (rc == 0)
        step = "VX_stream_set_write_mode", rc = VX_stream_set_write_mode(st, 1);
    if (rc == 0)
        step = "VX_shape_create", rc = VX_shape_create(ref, &shape);
    if (rc == 0)
        step = "QmShapeCreate", rc = QmShapeCreate(nullptr, &f);
    std::vector<VX_POINT> points;
    for (int32_t id = 1; rc == 0 && id <= n; ++id) {
        make_shape(f, id, polygons);
        points.clear();
        for (int32_t k = 0; k < f->numofpts; ++k)
            points.push_back(VX_POINT{f->points[k].x / kUnits, f->points[k].y / kUnits});
        const int32_t count = static_cast<int32_t>(points.size());
        rc = polygons ? VX_shape_generate_polygon(count, 1, nullptr, points.data(), nullptr,
                                                  nullptr, shape)
                      : VX_shape_generate_point(count, points.data(), nullptr, nullptr, shape);
        if (rc == 0)
            rc = VX_stream_set_integer(st, 1, &id);
        if (rc == 0)
            rc = VX_stream_set_shape(st, 2, shape);
        if (rc == 0)
            rc = VX_stream_execute(st);
    }
    if (rc == 0)
        step = "VX_stream_flush_buffered_writes", rc = VX_stream_flush_buffered_writes(st);
    if (rc == 0)
        step = "VX_connection_commit_transaction", rc = VX_connection_commit_transaction(c);
    if (rc != 0) {
        VX_ERROR e{};
        if (st != nullptr)
            VX_stream_get_ext_error(st, &e);
        std::fprintf(stderr, "objects of %s: %s %d %s\n", table, step, rc, e.err_msg1);
    }
    QmShapeFree(f);
    VX_shape_free(shape);
    VX_stream_free(st);
    VX_coordref_free(ref);
    return rc == 0;
}

// Whether the layer on the table is of its kind and holds n features (an earlier run's, taken
// as they are).
bool client_layer_made(VX_CONNECTION c, const ClientLayer& kind, int n)
{
    VX_LAYERINFO info = nullptr;
    int32_t made = 0;
    if (VX_layerinfo_create(nullptr, &info) == 0 &&
        VX_layer_get_info(c, kind.table, "SHAPE", info) == 0)
        VX_layerinfo_get_storage_type(info, &made);
    VX_layerinfo_free(info);
    return made == kind.kind &&
           zylbench::text_of(zylbench::plain_connection(), "SELECT count(*) FROM " + kind.business()) ==
               std::to_string(n);
}

// The keyword of the normalized layers: their tiling and dimension bounds.
std::string normalized_keyword_rows(const std::string& dbtune)
{
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"GEOMETRY_STORAGE", "NORMALIZED"},
        {"SDO_LB_1", std::to_string(kNormalizedLow)},
        {"SDO_UB_1", std::to_string(kNormalizedHigh)},
        {"SDO_LB_2", std::to_string(kNormalizedLow)},
        {"SDO_UB_2", std::to_string(kNormalizedHigh)},
        {"SDO_TOLERANCE_1", "0.0005"},
        {"SDO_TOLERANCE_2", "0.0005"},
        {"SDO_LEVEL", std::to_string(kNormalizedLevel)}};
    std::string sql = "DELETE FROM " + dbtune + " WHERE keyword = '" + kNormalizedKeyword + "'";
    for (const auto& row : rows)
        sql += "; INSERT INTO " + dbtune + " (keyword, parameter_name, config_string) VALUES ('" +
               kNormalizedKeyword + "', '" + row.first + "', '" + row.second + "')";
    return sql;
}

// The second library's geometry-object layers beside its binary copies, made once per run:
// the external kind of both layers (loaded by a client, or taken from an earlier run with as
// many features), the SQL kind of the polygons (the LONG RAW copy's feature rows with the
// external layer's objects as their points), all vacuumed and analyzed.
bool prepare_object_data()
{
    static int ready = 0;
    if (ready != 0)
        return ready > 0;
    ready = -1;
    if (!prepare_ora_data())
        return false;
    PGconn* pg = zylbench::plain_connection();
    const std::string dbtune = std::string(kOraSchema) + ".dbtune";
    bool ok = exec(pg, "DELETE FROM " + dbtune + " WHERE keyword = '" + kObjectKeyword +
                           "'; INSERT INTO " + dbtune +
                           " (keyword, parameter_name, config_string) VALUES ('" + kObjectKeyword +
                           "', 'GEOMETRY_STORAGE', 'SDO_GEOMETRY')") &&
              exec(pg, normalized_keyword_rows(dbtune));
    VX_CONNECTION c = ok ? ora_direct() : nullptr;
    ok = c != nullptr;
    const int n = features();
    for (bool polygons : {false, true})
        for (const ClientLayer& kind : {object_layer(polygons), normalized_layer(polygons)}) {
            if (ok && !client_layer_made(c, kind, n)) {
                const auto start = std::chrono::steady_clock::now();
                ok = load_client_layer(c, kind, polygons, n);
                const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
                std::fprintf(stderr, "%s: %d features loaded in %.1f s\n", kind.table, n, d.count());
            }
            const std::string b = kind.business();
            std::vector<std::string> tables = {b};
            if (kind.kind == VX_EFLAG_STORAGE_NORMALIZED)
                tables.insert(tables.end(), {b + "_sdogeom", b + "_sdoindex"});
            ok = ok && zylbench::vacuum_analyze(pg, tables);
        }
    if (c != nullptr)
        VX_connection_free(c);
    DB_CONTEXT* ctx = ok ? zylbench::ora_instance(kOraSchema) : nullptr;
    zylbench::OraLayerSource src;
    src.business = "zyltest.clb_polys";
    src.feature = "zyltest.f" + std::to_string(kPolygonLayer);
    src.columns = "id";
    src.column_types = "id integer";
    src.entities = VX_EFLAG_AREA;
    src.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
    src.grid = kGrid;
    src.xyunits = kUnits;
    src.objects = object_business(true);
    src.false_origin = -1000.0; /* as the external layers': corners lie below 0 */
    ok = ctx != nullptr &&
         zylbench::ora_copy_layer(ctx, kOraSchema, ora_layer_id(true, kSqlObjectKind),
                                  VX_EFLAG_STORAGE_SQL, src);
    ready = ok ? 1 : -1;
    return ok;
}

// The database's share of a box query of an external layer: the statement the second
// library's search sends for the window (the row-id and packed-object columns, the box of
// each object tested against the window through their GiST index), run through plain libpq
// by a binary cursor with FETCH 10000, every value touched, nothing decoded.
int64_t object_floor_query(PGconn* c, bool polygons, double x0, double y0, double x1, double y1)
{
    const std::string admin = kOraSchema, table = object_business(polygons);
    const std::string sql = "DECLARE c BINARY CURSOR FOR SELECT ID, " + admin +
                            ".sdo_pack(SHAPE) AS SHAPE FROM " + table + " WHERE " + admin +
                            ".sdo_box(" + table + ".SHAPE) && $1::box";
    char box[128];
    std::snprintf(box, sizeof box, "(%.17g,%.17g),(%.17g,%.17g)", x1, y1, x0, y0);
    const char* params[1] = {box};
    if (!exec(c, "BEGIN"))
        return -1;
    PGresult* declared = PQexecParams(c, sql.c_str(), 1, nullptr, params, nullptr, nullptr, 0);
    const bool ok = PQresultStatus(declared) == PGRES_COMMAND_OK;
    if (!ok)
        std::fprintf(stderr, "objects' floor: %s", PQerrorMessage(c));
    PQclear(declared);
    if (!ok) {
        exec(c, "ROLLBACK");
        return -1;
    }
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

// The windows of a round: one box of a tenth of the layer, or kSmallBoxes small boxes (about
// 10 features each) at places that turn with the round. The vertices lie on system units
// (thousandths); a window's edges lie between them (0.6 of a unit above its lower corner's
// unit, 0.4 above its upper one), so that every side, whether it rounds the window to system
// units or not, takes the same vertices as inside.
struct Windows {
    bool small = false;
    double side = 0; /* whole system units */

    template <typename Query> int64_t at(double x, double y, Query query) const
    {
        return query(x + 0.0006, y + 0.0006, x + side + 0.0004, y + side + 0.0004);
    }

    template <typename Query> int64_t run(int round, Query query) const
    {
        if (!small)
            return at(0.0, 0.0, query);
        int64_t rows = 0;
        for (int i = 0; i < kSmallBoxes; ++i) {
            double x = 0, y = 0;
            zylbench::small_box(static_cast<int64_t>(round) * kSmallBoxes + i, 0, &x, &y);
            const int64_t n = at(x, y, query);
            if (n < 0)
                return -1;
            rows += n;
        }
        return rows;
    }
};

// Arg 0: points or polygons; Arg 1: a box of a tenth of the layer (rows per second) or small
// boxes (queries per second).
void BM_ClientBoxQueryObjectsVsPostgis(benchmark::State& state)
{
    const bool polygons = state.range(0) != 0;
    Windows w;
    w.small = state.range(1) != 0;
    w.side = std::floor(1000.0 *
                        (w.small ? std::sqrt(10.0 * 1e6 / features()) : std::sqrt(0.1) * 1000.0)) /
             1000.0;
    if (!prepare_object_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instances (see bench/README.md)");
        return;
    }
    const auto ora_port = start_ora_zylport();
    VX_CONNECTION direct = ora_direct();
    VX_CONNECTION tcp =
        ora_port != nullptr ? zylbench::zyl_connect(kOraSchema, false, ora_port->port()) : nullptr;
    const zylbench::PeerReaders peers;
    /* named references, not a structured binding: lambdas below capture them */
    PGconn* const pg_unix = peers.unix_conn;
    PGconn* const pg_tcp = peers.tcp_conn;
    const GEOSContextHandle_t geos = peers.geos;
    GEOSWKBReader* const reader = peers.reader;
    const std::string theirs = std::string(kCopy) + (polygons ? ".polys" : ".pts");
    const char* objects = object_table(polygons);
    const char* normalized = normalized_table(polygons);
    const std::string sql_kind = ora_table(true, kSqlObjectKind), long_raw = ora_table(polygons, 0);
    std::string plan, fault;
    if (direct == nullptr || tcp == nullptr || pg_unix == nullptr || pg_tcp == nullptr) {
        fault = "a connection failed";
    } else {
        double x = 0, y = 0;
        if (w.small)
            zylbench::small_box(0, 0, &x, &y);
        fault = zylbench::pg_peer_plan_fault(
            pg_unix,
            "DECLARE c BINARY CURSOR FOR " +
                zylbench::pg_box_select(theirs.c_str(), x, y, x + w.side, y + w.side),
            theirs.c_str(), zylbench::PeerCursor::kAllRows, &plan);
    }
    if (fault.empty() && !zylbench::on_socket(pg_unix))
        fault = "the Unix side is not on a socket: PGHOST (or ZYLPG_DIR) a socket folder";
    state.SetLabel("peer plan: " + plan);
    auto ours = [&](VX_CONNECTION c, const char* table, int32_t method = SM_ENVP) {
        return [&w, c, table, method](int round) {
            return w.run(round, [&](double x0, double y0, double x1, double y1) {
                return zylbench::zyl_box_query(c, table, x0, y0, x1, y1, nullptr, method);
            });
        };
    };
    auto peer = [&](PGconn* c) {
        return [&, c](int round) {
            return w.run(round, [&](double x0, double y0, double x1, double y1) {
                return zylbench::pg_box_query(c, geos, reader, theirs.c_str(), x0, y0, x1, y1);
            });
        };
    };
    struct Side {
        std::string name;
        std::function<int64_t(int)> run;
        std::vector<double> rates;
        int64_t rows = 0;
        bool intersect = false; /* the shapes meeting the box, not their envelopes */
    };
    std::vector<Side> sides = {
        {"objects_direct", ours(direct, objects), {}, 0},
        {"objects_tcp", ours(tcp, objects), {}, 0},
        {"pg_unix", peer(pg_unix), {}, 0},
        {"pg_tcp", peer(pg_tcp), {}, 0},
        {"floor",
         [&](int round) {
             return w.run(round, [&](double x0, double y0, double x1, double y1) {
                 return object_floor_query(pg_unix, polygons, x0, y0, x1, y1);
             });
         },
         {},
         0},
        {"long_raw_direct", ours(direct, long_raw.c_str()), {}, 0},
        {"long_raw_tcp", ours(tcp, long_raw.c_str()), {}, 0},
        /* the normalized kind's tiles are the shapes', so only a relation of the shapes
         * narrows its search (an envelope box reads the whole layer): its sides and the grid
         * kind's beside them ask for the shapes that meet the box */
        {"normalized_direct", ours(direct, normalized, SM_AI), {}, 0, true},
        {"normalized_tcp", ours(tcp, normalized, SM_AI), {}, 0, true},
        {"long_raw_ai_direct", ours(direct, long_raw.c_str(), SM_AI), {}, 0, true},
        {"long_raw_ai_tcp", ours(tcp, long_raw.c_str(), SM_AI), {}, 0, true}};
    if (polygons) {
        sides.push_back({"sql_direct", ours(direct, sql_kind.c_str()), {}, 0});
        sides.push_back({"sql_tcp", ours(tcp, sql_kind.c_str()), {}, 0});
    }
    const size_t n = sides.size();
    for (auto _ : state) {
        for (int round = 0; round < rounds() && fault.empty(); ++round)
            for (size_t k = 0; k < n && fault.empty(); ++k) {
                Side& side = sides[(static_cast<size_t>(round) + k) % n];
                const auto start = std::chrono::steady_clock::now();
                side.rows = side.run(round);
                const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
                const double done = w.small ? kSmallBoxes : static_cast<double>(side.rows);
                side.rates.push_back(side.rows > 0 ? done / d.count() : 0);
                if (side.rows <= 0)
                    fault = side.name + " failed";
            }
    }
    /* the same features on every side of a relation: the last round's rows of each */
    bool same = true;
    std::string counts;
    const Side& first_ai = *std::find_if(sides.begin(), sides.end(), [](const Side& x) { return x.intersect; });
    for (const Side& side : sides) {
        same = same && side.rows == (side.intersect ? first_ai : sides[0]).rows;
        counts += (counts.empty() ? "" : ", ") + side.name + " " + std::to_string(side.rows);
    }
    if (fault.empty() && !same)
        fault = "the sides returned different rows: " + counts;
    if (!fault.empty())
        state.SkipWithError(fault.c_str());
    std::map<std::string, double> m;
    for (const Side& side : sides) {
        m[side.name] = median(side.rates);
        state.counters[side.name + (w.small ? "_qps" : "_per_s")] = m[side.name];
    }
    state.counters["rows"] = static_cast<double>(sides[0].rows);
    state.counters["rows_ai"] = static_cast<double>(first_ai.rows);
    const auto ratio = [&](const char* a, const char* b) {
        state.counters[std::string(a) + "_over_" + b] = m[a] / std::max(m[b], 1.0);
    };
    ratio("objects_direct", "pg_unix");
    ratio("objects_tcp", "pg_tcp");
    ratio("objects_direct", "floor");
    ratio("objects_tcp", "floor");
    ratio("floor", "pg_unix");
    ratio("normalized_direct", "long_raw_ai_direct");
    ratio("normalized_tcp", "long_raw_ai_tcp");
    if (polygons) {
        ratio("sql_direct", "long_raw_direct");
        ratio("sql_tcp", "long_raw_tcp");
    }
    for (VX_CONNECTION c : {direct, tcp})
        if (c != nullptr)
            VX_connection_free(c);
}
BENCHMARK(BM_ClientBoxQueryObjectsVsPostgis)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"polygons", "small"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// 1 and 8 client programs running small boxes (about 10 features) on an external layer through
// zylportora8i, against as many libpq TCP connections running them on PostGIS, in rounds of
// both sides in turn: queries per second of all together.
void BM_ClientConcurrentSmallBoxesObjects(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    const bool polygons = state.range(1) != 0;
    if (!prepare_object_data()) {
        state.SkipWithError("no PostgreSQL server, PostGIS or instances (see bench/README.md)");
        return;
    }
    const double side = std::sqrt(10.0 * 1e6 / features());
    const auto ora_port = start_ora_zylport();
    if (ora_port == nullptr) {
        state.SkipWithError("no zylportora8i");
        return;
    }
    ClientPrograms programs(clients, side, ora_port->port(), object_table(polygons),
                            std::string(kCopy) + (polygons ? ".polys" : ".pts"));
    if (static_cast<int>(programs.programs.size()) != clients ||
        programs.run(zylbench::Side::kZylport, 0.2) <= 0 ||
        programs.run(zylbench::Side::kPostgis, 0.2) <= 0) {
        state.SkipWithError("a client program failed");
        return;
    }
    std::vector<double> r_ours, r_theirs;
    const std::vector<pid_t> clients_of = programs.pids();
    const pid_t listener = ora_port->pid(), postmaster = zylbench::postmaster_pid();
    SideTimes t_ours, t_theirs;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            const bool peer_first = round % 2 == 1;
            auto theirs = [&] {
                t_theirs.start(clients_of, listener, postmaster);
                r_theirs.push_back(programs.run(zylbench::Side::kPostgis, 2.0, &t_theirs.queries));
                t_theirs.stop(clients_of, listener, postmaster);
            };
            if (peer_first)
                theirs();
            t_ours.start(clients_of, listener, postmaster);
            r_ours.push_back(programs.run(zylbench::Side::kZylport, 2.0, &t_ours.queries));
            t_ours.stop(clients_of, listener, postmaster);
            if (!peer_first)
                theirs();
        }
    }
    if (postmaster > 0) {
        t_ours.report(state, "zyl");
        t_theirs.report(state, "pg");
    }
    state.counters["objects_qps"] = median(r_ours);
    state.counters["pg_qps"] = median(r_theirs);
    state.counters["objects_over_pg"] = median(r_ours) / std::max(median(r_theirs), 1.0);
}
BENCHMARK(BM_ClientConcurrentSmallBoxesObjects)
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->ArgNames({"clients", "polygons"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
