/*
 * bench/mvwrite_bench.cpp
 *    Writes of a client program in a state of a multiversioned layer against the same writes
 *    on a plain registered layer of the same rows, by direct connect (the instance mvwrite,
 *    two point layers of ZYLB_MV_ROWS rows each, default 20,000).
 *
 *    BM_MvBufferedInsertVsPlain  buffered inserts of a batch of points with an integer:
 *                                ours into the adds table in an open state, the peer into the
 *                                plain layer's business table
 *    BM_MvUpdateByIdVsPlain      buffered updates by row id (UpdateRow) of a batch of rows,
 *                                attribute only (Arg 0) or with new shapes (Arg 1): ours in
 *                                the state (the first round copies base rows into the adds
 *                                table, later ones rewrite the state's own versions in place),
 *                                the peer on the plain layer
 *
 *    Each round writes the same batch on both sides in alternating order and commits; the
 *    figures are medians of microseconds per row ("ours_us", "peer_us") and their ratios
 *    (goals: peer_over_ours at least 0.9 for inserts and 0.5 for updates). Every table is
 *    VACUUM ANALYZEd before the rounds. Needs the PostgreSQL server in the environment (see
 *    bench/README.md) and ZYLHOME at the build's home.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_ora_layers.h"
#include "bench/client_bench.h"
#include "bench/interleave.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "mvwrite";
constexpr const char* kInstance = "mvwrite_zyl";
constexpr const char* kPlain = "MVW_PLAIN";
constexpr const char* kVersioned = "MVW_VERSIONED";
constexpr const char* kSecondSchema = "mvwrite2";
constexpr const char* kSecondPlain = "MVW2_PLAIN";
constexpr const char* kSecondVersioned = "MVW2_VERSIONED";
constexpr int64_t kBatch = 2000;

int32_t rows()
{
    const char* n = std::getenv("ZYLB_MV_ROWS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 20000;
}

// A point at the position of row k on a grid of 1,000 columns, in the coordinate units.
VX_SHAPE point(VX_COORDREF ref, int32_t k, double shift)
{
    VX_SHAPE s = nullptr;
    if (VX_shape_create(ref, &s) != 0)
        return nullptr;
    VX_POINT p{double(k % 1000) + shift, double(k / 1000) + shift};
    if (VX_shape_generate_point(1, &p, nullptr, nullptr, s) != 0) {
        VX_shape_free(s);
        return nullptr;
    }
    return s;
}

// The end of a buffered write: the rest flushed and committed, the stream freed. True when rc
// and both steps are 0.
bool finish(VX_CONNECTION c, VX_STREAM s, int32_t rc, const char* what, const char* table)
{
    if (rc == 0)
        rc = VX_stream_flush_buffered_writes(s);
    if (rc == 0)
        rc = VX_connection_commit_transaction(c);
    if (rc != 0)
        std::fprintf(stderr, "%s %s: %d %s\n", what, table, rc, s != nullptr ? s->error.err_msg1 : "");
    VX_stream_free(s);
    return rc == 0;
}

// count rows (NUM, SHAPE) through buffered inserts of a stream in state (-1: none), committed.
bool insert_points(VX_CONNECTION c, VX_COORDREF ref, const char* table, int32_t state,
                   int32_t first, int64_t count)
{
    VX_STREAM s = nullptr;
    const char* columns[] = {"NUM", "SHAPE"};
    int32_t rc = VX_stream_create(c, &s);
    if (rc == 0 && state >= 0)
        rc = VX_stream_set_state(s, state, -1, 0);
    if (rc == 0)
        rc = VX_stream_insert_table(s, table, 2, columns);
    if (rc == 0)
        rc = VX_stream_set_write_mode(s, 1);
    for (int32_t k = first; rc == 0 && k < first + count; ++k) {
        VX_SHAPE p = point(ref, k, 0.5);
        rc = p == nullptr ? -1 : VX_stream_set_integer(s, 1, &k);
        if (rc == 0)
            rc = VX_stream_set_shape(s, 2, p);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(p);
    }
    return finish(c, s, rc, "insert", table);
}

// Buffered updates by row id of rows 1 .. count: NUM (and a shape moved by shift), committed.
bool update_rows(VX_CONNECTION c, VX_COORDREF ref, const char* table, int32_t state,
                 int64_t count, bool shapes, double shift)
{
    VX_STREAM s = nullptr;
    const char* columns[] = {"NUM", "SHAPE"};
    int32_t row_id = 0;
    int32_t rc = VX_stream_create(c, &s);
    if (rc == 0 && state >= 0)
        rc = VX_stream_set_state(s, state, -1, 0);
    if (rc == 0)
        rc = VX_stream_update_row(s, table, &row_id, shapes ? 2 : 1, columns);
    if (rc == 0)
        rc = VX_stream_set_write_mode(s, 1);
    for (int32_t k = 1; rc == 0 && k <= count; ++k) {
        row_id = k;
        const int32_t num = -k;
        rc = VX_stream_set_integer(s, 1, &num);
        VX_SHAPE p = shapes ? point(ref, k, shift) : nullptr;
        if (rc == 0 && shapes)
            rc = p == nullptr ? -1 : VX_stream_set_shape(s, 2, p);
        if (rc == 0)
            rc = VX_stream_execute(s);
        VX_shape_free(p);
    }
    return finish(c, s, rc, "update", table);
}

// A table (NUM) with a point layer SHAPE, rows 1 .. rows() loaded; multiversioned when asked.
bool make_layer(VX_CONNECTION c, VX_COORDREF ref, const char* table, bool versioned)
{
    VX_table_delete(c, table);
    VX_COLUMN_DEF col{};
    std::snprintf(col.column_name, sizeof col.column_name, "NUM");
    col.zyl_type = VX_INTEGER_TYPE;
    col.nulls_allowed = 1;
    int32_t rc = VX_table_create(c, table, 1, &col, nullptr);
    VX_LAYERINFO layer = nullptr;
    if (rc == 0)
        rc = VX_layerinfo_create(ref, &layer);
    if (rc == 0)
        rc = VX_layerinfo_set_spatial_column(layer, table, "SHAPE");
    if (rc == 0)
        rc = VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT | VX_EFLAG_NIL);
    if (rc == 0)
        rc = VX_layerinfo_set_grid_sizes(layer, 100.0, 0, 0);
    if (rc == 0)
        rc = VX_layer_create(c, layer, rows(), 1);
    VX_layerinfo_free(layer);
    if (rc == 0 && !insert_points(c, ref, table, -1, 1, rows()))
        rc = -1;
    VX_REGINFO r = nullptr;
    if (rc == 0)
        rc = VX_reginfo_create(&r);
    if (rc == 0)
        rc = VX_registration_get_info(c, table, r);
    if (rc == 0)
        rc = VX_reginfo_set_rowid_column(r, "OBJECTID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL);
    if (rc == 0 && versioned)
        rc = VX_reginfo_set_multiversion(r, 1);
    if (rc == 0)
        rc = VX_registration_alter(c, r);
    VX_reginfo_free(r);
    if (rc != 0)
        std::fprintf(stderr, "layer %s: %d\n", table, rc);
    return rc == 0;
}

// An open child of the base state, owned by the connection's user; -1 on a failure.
int32_t open_state(VX_CONNECTION c)
{
    VX_STATEINFO in = nullptr, out = nullptr;
    int32_t id = -1;
    if (VX_stateinfo_create(&in) == 0 && VX_stateinfo_create(&out) == 0 &&
        VX_state_create(c, in, 0, out) == 0)
        VX_stateinfo_get_id(out, &id);
    VX_stateinfo_free(in);
    VX_stateinfo_free(out);
    return id;
}

// One library's side: its instance, its plain and multiversioned layers, the open state.
struct Setup {
    VX_CONNECTION c = nullptr;
    VX_COORDREF ref = nullptr;
    int32_t state = -1;
    bool ok = false;
    const char* plain = kPlain;
    const char* versioned = kVersioned;
};

// The login's schema, where both libraries keep the login's tables: a fresh cluster has none.
bool login_schema()
{
    PGconn* pg = zylbench::have_server() ? zylbench::pg_connect(false) : nullptr;
    const bool ok = pg != nullptr &&
                    zylbench::exec(pg, std::string("CREATE SCHEMA IF NOT EXISTS ") +
                                           zylbench::env("PGUSER"));
    PQfinish(pg);
    return ok;
}

// The layers, their analysis and the state on an instance by direct connect to library.
Setup connect_and_load(const char* schema, const char* library, const char* plain,
                       const char* versioned)
{
    Setup r;
    r.plain = plain;
    r.versioned = versioned;
    r.c = zylbench::zyl_connect(schema, true, 0, library);
    if (r.c == nullptr || VX_coordref_create(&r.ref) != 0 ||
        VX_coordref_set_xy(r.ref, 0.0, 0.0, 1000.0) != 0)
        return r;
    r.ok = make_layer(r.c, r.ref, plain, false) && make_layer(r.c, r.ref, versioned, true);
    r.state = r.ok ? open_state(r.c) : -1;
    PGconn* pg = zylbench::pg_connect(false);
    const std::string owner = std::string(zylbench::env("PGUSER")) + ".";
    r.ok = r.ok && r.state > 0 && pg != nullptr &&
           zylbench::vacuum_analyze(pg, {owner + zylbench::lower(plain),
                                         owner + zylbench::lower(versioned)});
    PQfinish(pg);
    return r;
}

// The first library's instance, both layers and the state, once per run.
Setup& setup()
{
    static Setup s = [] {
        if (!login_schema() || !zylbench::make_instance(kSchema, kInstance) ||
            !zylbench::import_keywords(kSchema))
            return Setup{};
        return connect_and_load(kSchema, zylbench::kFirstLibrary, kPlain, kVersioned);
    }();
    return s;
}

// The same on an instance of the second library, made by its own calls; its layers' and
// registrations' ids start far above the first library's.
Setup& second_setup()
{
    static Setup s = [] {
        if (!login_schema() || !zylbench::ora_client_instance(kSecondSchema, 71000))
            return Setup{};
        return connect_and_load(kSecondSchema, zylbench::kSecondLibrary, kSecondPlain,
                                kSecondVersioned);
    }();
    return s;
}

void BM_MvBufferedInsertVsPlain(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no PostgreSQL server, instance, layer or state (see bench/README.md)");
        return;
    }
    int32_t next = rows() + 1, next_plain = rows() + 1;
    bench::interleaved(
        state, kBatch,
        [&](int64_t n) {
            const bool ok = insert_points(s.c, s.ref, kVersioned, s.state, next, n);
            next += static_cast<int32_t>(n);
            return ok;
        },
        [&](int64_t n) {
            const bool ok = insert_points(s.c, s.ref, kPlain, -1, next_plain, n);
            next_plain += static_cast<int32_t>(n);
            return ok;
        });
}
BENCHMARK(BM_MvBufferedInsertVsPlain)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MvUpdateByIdVsPlain(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.ok) {
        state.SkipWithError("no PostgreSQL server, instance, layer or state (see bench/README.md)");
        return;
    }
    const bool shapes = state.range(0) != 0;
    double shift = 0.25;
    bench::interleaved(
        state, kBatch,
        [&](int64_t n) {
            shift = shift > 0.5 ? 0.25 : shift + 0.125;
            return update_rows(s.c, s.ref, kVersioned, s.state, n, shapes, shift);
        },
        [&](int64_t n) { return update_rows(s.c, s.ref, kPlain, -1, n, shapes, shift); });
}
BENCHMARK(BM_MvUpdateByIdVsPlain)->Arg(0)->Arg(1)->ArgName("shapes")->Iterations(6)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- the second library beside the first ----

// Seconds a write took, negative when it failed.
double timed(const std::function<bool()>& write)
{
    const auto start = std::chrono::steady_clock::now();
    return write() ? zylbench::since(start) : -1;
}

// The four sides of a second-against-first pair in rounds of turning order, each side's
// median microseconds per row: both libraries' writes in the state and on the plain layer.
// The figures: second_over_first (of the state's times; goal at most 1/0.9) and each
// library's own plain_over_state (the first library's goal beside its pair above).
void four_sides(benchmark::State& state, const std::function<bool(Setup&, bool)>& write)
{
    Setup& first = setup();
    Setup& second = second_setup();
    if (!first.ok || !second.ok) {
        state.SkipWithError("no PostgreSQL server, instance of either library, layer or state");
        return;
    }
    /* an untimed round first: the state's first updates copy base rows, later ones do not */
    for (Setup* s : {&first, &second})
        for (bool versioned : {true, false})
            if (!write(*s, versioned)) {
                state.SkipWithError("a write failed");
                return;
            }
    const std::vector<double> t = zylbench::rounds(
        state, {[&] { return timed([&] { return write(first, true); }); },
                [&] { return timed([&] { return write(first, false); }); },
                [&] { return timed([&] { return write(second, true); }); },
                [&] { return timed([&] { return write(second, false); }); }});
    if (t.empty()) {
        state.SkipWithError("a write failed");
        return;
    }
    const double per_row = 1e6 / double(kBatch);
    state.counters["first_us"] = t[0] * per_row;
    state.counters["first_plain_us"] = t[1] * per_row;
    state.counters["second_us"] = t[2] * per_row;
    state.counters["second_plain_us"] = t[3] * per_row;
    state.counters["second_over_first"] = t[2] / t[0];
    state.counters["second_plain_over_first_plain"] = t[3] / t[1];
    state.counters["first_plain_over_state"] = t[1] / t[0];
    state.counters["second_plain_over_state"] = t[3] / t[2];
}

void BM_MvBufferedInsertSecondVsFirst(benchmark::State& state)
{
    int32_t next[2][2] = {{rows() + 1, rows() + 1}, {rows() + 1, rows() + 1}};
    four_sides(state, [&](Setup& s, bool versioned) {
        int32_t& at = next[&s == &setup() ? 0 : 1][versioned ? 0 : 1];
        const bool ok = insert_points(s.c, s.ref, versioned ? s.versioned : s.plain,
                                      versioned ? s.state : -1, at, kBatch);
        at += static_cast<int32_t>(kBatch);
        return ok;
    });
}
BENCHMARK(BM_MvBufferedInsertSecondVsFirst)->Iterations(6)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_MvUpdateByIdSecondVsFirst(benchmark::State& state)
{
    const bool shapes = state.range(0) != 0;
    double shifts[2][2] = {{0.25, 0.25}, {0.25, 0.25}};
    four_sides(state, [&](Setup& s, bool versioned) {
        double& shift = shifts[&s == &setup() ? 0 : 1][versioned ? 0 : 1];
        shift = shift > 0.5 ? 0.25 : shift + 0.125;
        return update_rows(s.c, s.ref, versioned ? s.versioned : s.plain,
                           versioned ? s.state : -1, kBatch, shapes, shift);
    });
}
BENCHMARK(BM_MvUpdateByIdSecondVsFirst)->Arg(0)->Arg(1)->ArgName("shapes")->Iterations(6)
    ->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
