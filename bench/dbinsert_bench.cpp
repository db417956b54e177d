/*
 * bench/dbinsert_bench.cpp
 *    Stream inserts of features (business, feature and grid-index rows through the buffered
 *    insert path) against PostGIS on the same cluster: a binary COPY of WKB into a table with a
 *    GiST index, and multi-row prepared INSERTs of 100 rows into the same kind of table.
 *
 * NOTES
 *    Needs the private cluster in the environment with PostGIS created in the database (as
 *    scripts/pgtest does):
 *        scripts/pgtest start FILE && set -a && . FILE && set +a
 *        build-release/bench/zyl_bench --benchmark_filter=FeatureInsert
 *    Data: ZYLB_FEATURES features (default 1,000,000) from a fixed seed, points or 50-vertex
 *    polygons in a 100 km square, made and encoded before the clock (our compressed shapes,
 *    PostGIS's WKB). Each round empties the tables and loads every feature once per side, in
 *    alternating order (interleave.h); each side's figure is the median of the rounds.
 *        Normal:   ours in normal I/O mode (index rows written with each batch) against COPY
 *                  (Arg 0) or multi-row INSERTs (Arg 1) into a table with its GiST index;
 *        LoadOnly: ours in load-only mode then the switch to normal I/O mode (index rebuilt)
 *                  against COPY into a table without index, then CREATE INDEX.
 *    Feature ids come from a counter in the bench (the server hands out blocks of them from the
 *    shared state; that cost is measured by dbs_generator_bench). The schema zylb_ins holds the
 *    instance's tables; the layers (made as the tests make them, owner ZYLTEST: the private
 *    cluster's role) and the PostGIS tables are in that role's schema.
 */
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_db.h"
#include "bench/interleave.h"
#include "common/comp_ftr.h"
#include "db/sqlserver/dbcopy.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/shared.h"
#include "geom/qmgeom.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"

namespace {

constexpr double kUnits = 1000.0; /* system units per metre */
constexpr int kPolygonVertices = 50;
constexpr int kRowsPerInsert = 100;
constexpr int32_t kPointLayer = 7701, kPolygonLayer = 7702;

int32_t feature_count()
{
    const char* v = std::getenv("ZYLB_FEATURES");
    const long n = v != nullptr ? std::strtol(v, nullptr, 10) : 1000000;
    return static_cast<int32_t>(n > 0 ? n : 1000000);
}

/* One feature in both encodings. */
struct Feature {
    FEATURE_STRUCT shape{};   /* header only: data points into Data::compressed */
    std::string wkb;
};

struct Data {
    std::vector<Feature> features;
    std::vector<std::unique_ptr<unsigned char[]>> compressed;
};

void put_u32(std::string* s, uint32_t v)
{
    s->append(reinterpret_cast<const char*>(&v), 4); /* WKB in the machine's order (NDR here) */
}

void put_f64(std::string* s, double v)
{
    s->append(reinterpret_cast<const char*>(&v), 8);
}

std::string wkb_of(const std::vector<POINT>& pts, bool polygon)
{
    std::string w(1, '\1');
    put_u32(&w, polygon ? 3 : 1);
    if (polygon) {
        put_u32(&w, 1);
        put_u32(&w, static_cast<uint32_t>(pts.size()));
    }
    for (const POINT& p : pts) {
        put_f64(&w, p.x / kUnits);
        put_f64(&w, p.y / kUnits);
    }
    return w;
}

/* Points, or closed 50-vertex rings of 5 to 50 m radius, from seed 42. */
const Data& data(bool polygons)
{
    static Data sets[2];
    Data& d = sets[polygons ? 1 : 0];
    if (!d.features.empty())
        return d;
    std::mt19937 rng(42);
    std::uniform_int_distribution<int32_t> where(100000, 99900000);
    std::uniform_real_distribution<double> radius(5.0, 50.0);
    const int32_t n = feature_count();
    d.features.resize(static_cast<size_t>(n));
    FEATURE_STRUCT* tmp = nullptr;
    QmShapeCreate(nullptr, &tmp);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cx = where(rng), cy = where(rng);
        std::vector<POINT> pts;
        if (!polygons) {
            pts.push_back(POINT{cx, cy});
        } else {
            const double r = radius(rng) * kUnits;
            for (int k = 0; k < kPolygonVertices - 1; ++k) {
                const double a = -2 * M_PI * k / (kPolygonVertices - 1);
                pts.push_back(POINT{cx + static_cast<int32_t>(r * std::cos(a)),
                                    cy + static_cast<int32_t>(r * std::sin(a))});
            }
            pts.push_back(pts.front());
        }
        QmsShapeAllocate(tmp, static_cast<int32_t>(pts.size()), 0, 0);
        tmp->numofpts = static_cast<int32_t>(pts.size());
        tmp->entity = polygons ? QM_ENTITY_AREA : QM_ENTITY_POINT;
        std::memcpy(tmp->points, pts.data(), pts.size() * sizeof(POINT));
        VXS_calc_notransmit_fields(tmp);
        VXS_feature_compress(tmp, 0);
        const int32_t size = VXS_get_compressed_buffer_size(tmp);
        auto bytes = std::make_unique<unsigned char[]>(static_cast<size_t>(size));
        std::memcpy(bytes.get(), tmp->data, static_cast<size_t>(size));
        Feature& f = d.features[static_cast<size_t>(i)];
        f.shape = *tmp;
        f.shape.points = nullptr;
        f.shape.z = f.shape.measures = nullptr;
        f.shape.allocated = 0;
        f.shape.coordref = nullptr;
        f.shape.anno = nullptr;
        f.shape.cad = nullptr;
        f.shape.data = bytes.get();
        f.shape.data_capacity = size;
        f.wkb = wkb_of(pts, polygons);
        d.compressed.push_back(std::move(bytes));
    }
    QmShapeFree(tmp);
    return d;
}

struct Fids {
    int32_t next = 1;
    SM_SERVER* shared = nullptr; /* the area autolocks of the batches, when set */
};

/* The server's area autolock of a batch through the shared state: taken before the batch's
 * feature rows, released after them. */
int32_t area_autolock(void* server, int32_t layer_id, double minx, double miny, double maxx,
                      double maxy, int32_t add)
{
    auto* f = static_cast<Fids*>(server);
    if (f->shared == nullptr)
        return 0;
    if (!add)
        return SM_autolock_delete(f->shared, layer_id);
    const ENVELOPE area{static_cast<int32_t>(minx), static_cast<int32_t>(miny),
                        static_cast<int32_t>(maxx), static_cast<int32_t>(maxy)};
    return SM_autolock_add(f->shared, layer_id, area);
}

int32_t next_fid(void* server, int32_t, int32_t count)
{
    auto* f = static_cast<Fids*>(server);
    return count == 1 ? f->next++ : f->next;
}

struct CloseContext {
    void operator()(DB_CONTEXT* c) const noexcept { DB_instance_close(c); }
};
using Context = std::unique_ptr<DB_CONTEXT, CloseContext>;
struct Finish {
    void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, Finish>;

using zylbench::exec;

Context open_context(Fids* fids)
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = "zylb_ins";
    cb.layers = 10;
    cb.server_connection = fids;
    cb.layer_get_fid_range = next_fid;
    DB_CONTEXT* c = nullptr;
    if (DB_instance_open(std::getenv("PGDATABASE"), std::getenv("PGUSER"),
                         std::getenv("PGPASSWORD"), &cb, &c) != 0) {
        std::fprintf(stderr, "open: %s\n", DB_instance_get_xerr(c).err_msg1);
        DB_instance_close(c);
        return nullptr;
    }
    return Context(c);
}

int create_layer(DB_CONTEXT* ctx, int32_t id, const char* table, double grid)
{
    const int rc = dbtest::create_worker_layer(ctx, id, table, grid, 0.0, kUnits);
    if (rc != 0)
        std::fprintf(stderr, "layer %d: %d %s\n", id, rc, DB_instance_get_xerr(ctx).err_msg1);
    return rc;
}

/* The instance, both layers and the PostGIS tables, made once. */
bool setup()
{
    static const bool ready = [] {
        if (std::getenv("PGHOST") == nullptr || std::getenv("PGUSER") == nullptr)
            return false;
        Conn c(PQconnectdb(""));
        if (PQstatus(c.get()) != CONNECTION_OK)
            return false;
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
        const std::string user = PQuser(c.get());
        bool ok = exec(c.get(), "DROP SCHEMA IF EXISTS zylb_ins CASCADE; CREATE SCHEMA zylb_ins;"
                               "CREATE SCHEMA IF NOT EXISTS " + user + ";"
                               "DROP TABLE IF EXISTS bpoints, bpolys, f7701, s7701, f7702, "
                               "s7702, gis_points, gis_polys CASCADE;"
                               "CREATE TABLE zylb_ins.zyl_dbtune (keyword varchar(32), "
                               "parameter_name varchar(32), config_string varchar(2048));"
                               "INSERT INTO zylb_ins.zyl_dbtune VALUES ('DEFAULTS', "
                               "'S_STORAGE', 'WITH (fillfactor = 90)');"
                               "CREATE TABLE bpoints (id integer, name varchar(8), shape integer);"
                               "CREATE TABLE bpolys (id integer, name varchar(8), shape integer)");
        PGresult* r = PQexec(c.get(), "SELECT extnamespace::regnamespace::text FROM pg_extension "
                                      "WHERE extname = 'postgis'");
        ok = ok && PQntuples(r) == 1;
        const std::string gis = ok ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        for (const char* t : {"gis_points", "gis_polys"})
            ok = ok && exec(c.get(), std::string("CREATE TABLE ") + t + " (id integer, name "
                                    "varchar(8), geom " + gis + ".geometry)");
        if (!ok)
            return false;
        Fids fids;
        Context ctx = open_context(&fids);
        ok = ctx != nullptr && DB_instance_system_tables_create(ctx.get(), nullptr) == 0 &&
             DB_instance_stored_procedures_create(ctx.get()) == 0 &&
             create_layer(ctx.get(), kPointLayer, "BPOINTS", 1000.0) == 0 &&
             create_layer(ctx.get(), kPolygonLayer, "BPOLYS", 1000.0) == 0;
        if (ok && std::getenv("ZYLHOME") == nullptr)
            setenv("ZYLHOME", ZYL_BENCH_HOME_DIR, 1); /* the instance mutex lives in its tmp */
        SM_SERVER* master = nullptr;
        ok = ok && SM_master_create(ctx.get(), "zylbins", "", 0, 0, 0, 0, 0, 0, 0, 0, "",
                                    &master) == 0;
        SM_master_destroy(master);
        return ok;
    }();
    return ready;
}

/* Our side: one stream loads every feature through the buffered insert path. */
struct Ours {
    Fids fids;
    Context ctx;
    Conn admin;
    DB_STREAM* stream = nullptr;
    bool polygons;
    bool load_only;
    VX_COLUMN_DEF defs[3] = {{"ID", VX_INTEGER_TYPE, 4, 0, 1, 0},
                             {"NAME", VX_STRING_TYPE, 8, 0, 1, 0},
                             {"SHAPE", VX_SHAPE_TYPE, 4, 0, 1, 0}};

    Ours(bool polys, bool load, bool autolocks = false)
        : ctx(open_context(&fids)), admin(PQconnectdb("")), polygons(polys), load_only(load)
    {
        if (autolocks && ctx != nullptr &&
            SM_server_open(ctx.get(), "zylbins", "", 1, nullptr, &fids.shared) == 0)
            SM_pinfo_add(fids.shared, SM_shared_info(fids.shared, 28));
    }
    ~Ours()
    {
        if (stream != nullptr) {
            DB_stream_free(stream);
            std::free(stream);
        }
        SM_server_close(fids.shared);
    }
    const char* table() const { return polygons ? "BPOLYS" : "BPOINTS"; }
    int32_t layer_id() const { return polygons ? kPolygonLayer : kPointLayer; }

    bool open()
    {
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 1000;
        spec.attribute_bytes = 1 << 20;
        REGISTRATION reg{};
        reg.registration_id = 1;
        reg.object_flags = 4;
        char c0[] = "ID", c1[] = "NAME", c2[] = "SHAPE";
        char* columns[] = {c0, c1, c2};
        int rc = ctx != nullptr ? DB_stream_init(&stream, ctx.get(), std::getenv("PGUSER"), "1_1",
                                                 spec)
                                : -1;
        if (rc == 0)
            rc = DB_stream_init_insert_table(stream, table(), &reg, 0, 3, columns, area_autolock);
        if (rc != 0)
            std::fprintf(stderr, "init insert: %d\n", rc);
        if (rc == 0)
            rc = DB_stream_init_array_insert(stream, 3, defs, 1);
        if (rc != 0)
            std::fprintf(stderr, "stream: %d %p %s\n", rc, static_cast<void*>(stream),
                         stream != nullptr ? DB_stream_get_xerr(stream).err_msg1 : "");
        return rc == 0;
    }

    bool empty_tables()
    {
        const std::string n = std::to_string(layer_id());
        return exec(admin.get(), std::string("TRUNCATE ") + table() + ", f" + n + ", s" + n);
    }

    bool load(int64_t count)
    {
        const Data& d = data(polygons);
        if (!empty_tables())
            return false;
        if (stream == nullptr && !open())
            return false;
        LAYER* layer = nullptr;
        REGISTRATION none{};
        int rc = DB_layer_get_info(ctx.get(), nullptr, layer_id(), &layer);
        if (rc == 0 && load_only)
            rc = DB_layer_set_load_only_mode(ctx.get(), layer, &none);
        if (rc != 0) {
            std::fprintf(stderr, "layer: %d %s\n", rc, DB_instance_get_xerr(ctx.get()).err_msg1);
            return false;
        }
        char name[] = "feature";
        for (int64_t i = 0; i < count; ++i) {
            int32_t id = static_cast<int32_t>(i);
            int16_t ind[3] = {2, 2, 2};
            void* values[3] = {&id, name,
                               const_cast<FEATURE_STRUCT*>(&d.features[static_cast<size_t>(i)].shape)};
            if (DB_stream_execute_insert_table(stream, ind, values, 1, 0) != 0) {
                std::fprintf(stderr, "insert: %s\n", DB_stream_get_xerr(stream).err_msg1);
                return false;
            }
        }
        rc = DB_stream_flush_buffered_inserts(stream);
        if (rc == 0)
            rc = db_commit(ctx.get());
        if (rc == 0 && load_only)
            rc = DB_layer_set_normal_io_mode(ctx.get(), layer, &none);
        if (rc != 0)
            std::fprintf(stderr, "end: %d %s %s\n", rc, DB_stream_get_xerr(stream).err_msg1,
                         DB_instance_get_xerr(ctx.get()).err_msg1);
        return rc == 0;
    }
};

/* The PostGIS side: COPY of WKB, or multi-row INSERTs, into a table with or without index. */
struct Peer {
    Conn c;
    bool polygons;
    std::string table;

    explicit Peer(bool polys) : c(PQconnectdb("")), polygons(polys),
                                table(polys ? "gis_polys" : "gis_points")
    {
        PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    }

    bool reset(bool with_index)
    {
        return exec(c.get(), "DROP INDEX IF EXISTS " + table + "_gix; TRUNCATE " + table) &&
               (!with_index || make_index());
    }
    bool make_index()
    {
        return exec(c.get(), "CREATE INDEX " + table + "_gix ON " + table + " USING gist (geom)");
    }

    bool copy(int64_t count)
    {
        const Data& d = data(polygons);
        std::string buf;
        db_copy_begin(&buf);
        static const char kName[] = "feature";
        for (int64_t i = 0; i < count; ++i) {
            const int32_t be = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(i)));
            const std::string& w = d.features[static_cast<size_t>(i)].wkb;
            const char* v[3] = {reinterpret_cast<const char*>(&be), kName, w.data()};
            const int l[3] = {4, 7, static_cast<int>(w.size())};
            db_copy_add_row(&buf, 3, v, l);
        }
        db_copy_end(&buf);
        PGresult* r = PQexec(c.get(), ("COPY " + table + " (id, name, geom) FROM STDIN (FORMAT "
                                       "binary)").c_str());
        const bool started = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!started || PQputCopyData(c.get(), buf.data(), static_cast<int>(buf.size())) != 1 ||
            PQputCopyEnd(c.get(), nullptr) != 1)
            return false;
        r = PQgetResult(c.get());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            std::fprintf(stderr, "COPY: %s", PQerrorMessage(c.get()));
        PQclear(r);
        while ((r = PQgetResult(c.get())) != nullptr)
            PQclear(r);
        return ok;
    }

    /* INSERT ... VALUES of 100 rows, prepared once, binary parameters, one transaction. */
    bool inserts(int64_t count)
    {
        const Data& d = data(polygons);
        static bool prepared[2] = {false, false};
        const std::string name = "ins_" + table;
        if (!prepared[polygons ? 1 : 0]) {
            std::string sql = "INSERT INTO " + table + " (id, name, geom) VALUES ";
            for (int k = 0; k < kRowsPerInsert; ++k)
                sql += (k > 0 ? ", ($" : "($") + std::to_string(3 * k + 1) + "::integer, $" +
                       std::to_string(3 * k + 2) + "::varchar, $" + std::to_string(3 * k + 3) +
                       ")";
            PGresult* r = PQprepare(c.get(), name.c_str(), sql.c_str(), 0, nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                return false;
            prepared[polygons ? 1 : 0] = true;
        }
        if (!exec(c.get(), "BEGIN"))
            return false;
        std::vector<const char*> v(3 * kRowsPerInsert);
        std::vector<int> l(3 * kRowsPerInsert), f(3 * kRowsPerInsert, 1);
        std::vector<int32_t> ids(kRowsPerInsert);
        for (int64_t first = 0; first + kRowsPerInsert <= count; first += kRowsPerInsert) {
            for (int k = 0; k < kRowsPerInsert; ++k) {
                const size_t i = static_cast<size_t>(first + k);
                ids[static_cast<size_t>(k)] =
                    static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(i)));
                v[3 * k] = reinterpret_cast<const char*>(&ids[static_cast<size_t>(k)]);
                l[3 * k] = 4;
                v[3 * k + 1] = "feature";
                l[3 * k + 1] = 7;
                v[3 * k + 2] = d.features[i].wkb.data();
                l[3 * k + 2] = static_cast<int>(d.features[i].wkb.size());
            }
            PGresult* r = PQexecPrepared(c.get(), name.c_str(), 3 * kRowsPerInsert, v.data(),
                                         l.data(), f.data(), 0);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok) {
                std::fprintf(stderr, "INSERT: %s", PQerrorMessage(c.get()));
                exec(c.get(), "ROLLBACK");
                return false;
            }
        }
        return exec(c.get(), "COMMIT");
    }
};

/* Arg 0: points, 1: polygons; Arg 1 of the peer: 0 COPY, 1 multi-row INSERTs; Arg 2: 1 with
 * a real area autolock of the shared state around each batch. */
void BM_FeatureInsertNormal(benchmark::State& state)
{
    if (!setup()) {
        state.SkipWithError("no PostgreSQL server with PostGIS in the environment");
        return;
    }
    const bool polygons = state.range(0) != 0, by_insert = state.range(1) != 0;
    const int64_t n = feature_count();
    data(polygons);
    Ours ours(polygons, false, state.range(2) != 0);
    Peer peer(polygons);
    bench::interleaved(
        state, n, [&](int64_t ops) { return ours.load(ops); },
        [&](int64_t ops) {
            return peer.reset(true) && (by_insert ? peer.inserts(ops) : peer.copy(ops));
        });
    state.counters["ours_features_per_s"] = 1e6 / state.counters["ours_us"];
    state.counters["peer_features_per_s"] = 1e6 / state.counters["peer_us"];
}
BENCHMARK(BM_FeatureInsertNormal)
    ->Args({0, 0, 0})->Args({0, 1, 0})->Args({1, 0, 0})->Args({1, 1, 0})
    ->Args({0, 0, 1})->Args({1, 0, 1})
    ->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Load-only mode and the switch to normal against COPY then CREATE INDEX. */
void BM_FeatureInsertLoadOnly(benchmark::State& state)
{
    if (!setup()) {
        state.SkipWithError("no PostgreSQL server with PostGIS in the environment");
        return;
    }
    const bool polygons = state.range(0) != 0;
    const int64_t n = feature_count();
    data(polygons);
    Ours ours(polygons, true);
    Peer peer(polygons);
    bench::interleaved(
        state, n, [&](int64_t ops) { return ours.load(ops); },
        [&](int64_t ops) { return peer.reset(false) && peer.copy(ops) && peer.make_index(); });
    state.counters["ours_features_per_s"] = 1e6 / state.counters["ours_us"];
    state.counters["peer_features_per_s"] = 1e6 / state.counters["peer_us"];
}
BENCHMARK(BM_FeatureInsertLoadOnly)
    ->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
