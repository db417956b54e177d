/*
 * bench/ssa_pg_bench.cpp
 *    Server-side plug-ins against the paths they stand beside.
 *
 *    BM_SsaProducerVsTable   rows per second of the example producer (ZYLB_SSA_ROWS rows of an
 *                            integer, a double and a point, default 1,000,000) fetched by a
 *                            client by direct connect and through zylport over loopback TCP,
 *                            against the same rows (with their points) queried from a point
 *                            layer through the same server, every value read and every shape
 *                            decoded on both sides; goal: plug-in / layer at least 1.0 (no
 *                            database stands behind the plug-in). Interleaved rounds
 *                            (ZYLB_ROUNDS, default 3), medians.
 *    BM_SsaFilterVsQuery     rows per second of that layer's query through the example filter
 *                            set to pass every row ("NAME=*"), against the same query
 *                            unfiltered, by direct connect and over TCP; goal: filtered /
 *                            unfiltered at least 0.8.
 *    BM_SsaLoopbackRoundTrip nanoseconds of a round trip of command 0 on a plug-in's loop-back
 *                            connection (timed inside the plug-in) against the same round trip
 *                            on the in-process channel of a direct connect; argument: busy
 *                            threads beside it (0, twice the cores); goal: loop-back / in-process
 *                            at most 1.2.
 *
 *    Needs the PostgreSQL server in the environment (see bench/README.md).
 */
#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_db.h"
#include "bench/client_bench.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "ssabench";
constexpr const char* kInstance = "ssabench_zyl";

int env_int(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

int32_t rows_wanted()
{
    return env_int("ZYLB_SSA_ROWS", 1000000);
}

constexpr const char* kLayer = "SSAB_PTS";

// The layer of the producer's rows: ID, VAL, NAME and the point SHAPE of row i, loaded through
// the client as a program loads it (buffered inserts).
bool load_layer(VX_CONNECTION c)
{
    VX_table_delete(c, kLayer); // an earlier run's table, with its layer
    VX_COLUMN_DEF cols[3] = {};
    const char* names[] = {"ID", "VAL", "NAME"};
    const int32_t types[] = {VX_INTEGER_TYPE, VX_DOUBLE_TYPE, VX_STRING_TYPE};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(cols[i].column_name, sizeof cols[i].column_name, "%s", names[i]);
        cols[i].zyl_type = types[i];
        cols[i].nulls_allowed = 1;
    }
    cols[2].size = 8;
    VX_COORDREF ref = nullptr;
    VX_LAYERINFO layer = nullptr;
    VX_SHAPE shape = nullptr;
    VX_STREAM s = nullptr;
    int32_t rc = VX_table_create(c, kLayer, 3, cols, nullptr);
    if (rc == 0 && (rc = VX_coordref_create(&ref)) == 0)
        rc = VX_coordref_set_xy(ref, 0.0, 0.0, 1000.0);
    if (rc == 0 && (rc = VX_layerinfo_create(ref, &layer)) == 0)
        rc = VX_layerinfo_set_spatial_column(layer, kLayer, "SHAPE");
    if (rc == 0)
        rc = VX_layerinfo_set_shape_types(layer, VX_EFLAG_POINT);
    if (rc == 0)
        rc = VX_layerinfo_set_grid_sizes(layer, 50.0, 0, 0);
    if (rc == 0)
        rc = VX_layer_create(c, layer, rows_wanted(), 1);
    if (rc == 0 && (rc = VX_shape_create(ref, &shape)) == 0 && (rc = VX_stream_create(c, &s)) == 0) {
        const char* columns[] = {"ID", "VAL", "NAME", "SHAPE"};
        rc = VX_stream_insert_table(s, kLayer, 4, columns);
        if (rc == 0)
            rc = VX_stream_set_write_mode(s, 1);
        for (int32_t i = 0; rc == 0 && i < rows_wanted(); ++i) {
            const double val = i * 0.5;
            const VX_POINT p{static_cast<double>(i % 1000 + 1), static_cast<double>(i / 1000 + 1)};
            if ((rc = VX_shape_generate_point(1, &p, nullptr, nullptr, shape)) == 0 &&
                (rc = VX_stream_set_integer(s, 1, &i)) == 0 &&
                (rc = VX_stream_set_double(s, 2, &val)) == 0 &&
                (rc = VX_stream_set_string(s, 3, "feature")) == 0 &&
                (rc = VX_stream_set_shape(s, 4, shape)) == 0)
                rc = VX_stream_execute(s);
        }
        if (rc == 0)
            rc = VX_stream_flush_buffered_writes(s);
        if (rc == 0)
            rc = VX_connection_commit_transaction(c);
    }
    if (rc != 0)
        std::fprintf(stderr, "layer %s: %d\n", kLayer, rc);
    VX_stream_free(s);
    VX_shape_free(shape);
    VX_layerinfo_free(layer);
    VX_coordref_free(ref);
    return rc == 0;
}

// The instance and the layer of the same rows as the producer's, made once per run.
bool prepare()
{
    static int ready = -1;
    if (ready >= 0)
        return ready == 1;
    ready = 0;
    if (!zylbench::have_server())
        return false;
    PGconn* c = zylbench::plain_connection();
    if (c == nullptr)
        return false;
    bool ok = zylbench::exec(c, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE") &&
              zylbench::make_instance(kSchema, kInstance) && zylbench::import_keywords(kSchema);
    if (ok) {
        VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
        ok = direct != nullptr && load_layer(direct);
        VX_connection_free(direct);
    }
    ok = ok && zylbench::vacuum_analyze(c, {std::string(zylbench::env("PGUSER")) + ".ssab_pts"});
    PQfinish(c);
    ready = ok ? 1 : 0;
    return ok;
}

int64_t fetch_all(VX_STREAM s, bool shapes, VX_SHAPE shape)
{
    if (VX_stream_execute(s) != 0)
        return -1;
    int64_t rows = 0;
    int32_t id = 0, rc = 0;
    double val = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        if (VX_stream_get_integer(s, 1, &id) != 0 || VX_stream_get_double(s, 2, &val) != 0 ||
            (shapes && VX_stream_get_shape(s, 3, shape) != 0))
            return -1;
        ++rows;
    }
    return rc == VX_STREAM_FINISHED ? rows : -1;
}

int64_t produced(VX_CONNECTION c)
{
    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    if (VX_stream_create(c, &s) != 0 || VX_shape_create(nullptr, &shape) != 0)
        return -1;
    int32_t n = rows_wanted();
    VX_INPUT_DESC desc{VX_INTEGER_TYPE, 4};
    void* values[] = {&n};
    const int64_t rows = VX_stream_invoke_ssa(s, 1, 1, &desc, values, "produce") == 0
                             ? fetch_all(s, true, shape)
                             : -1;
    VX_shape_free(shape);
    VX_stream_free(s);
    return rows;
}

// The layer's rows queried through the server, every value read and every shape decoded;
// with_name adds the NAME column, which filter (the example filter set to pass every row) reads.
int64_t queried(VX_CONNECTION c, bool with_name = false, bool filter = false)
{
    VX_STREAM s = nullptr;
    VX_SHAPE shape = nullptr;
    if (VX_stream_create(c, &s) != 0 || VX_shape_create(nullptr, &shape) != 0)
        return -1;
    const char* columns[] = {"ID", "VAL", "SHAPE", "NAME"};
    VX_SQL_CONSTRUCT construct{};
    char slot[64] = "SSAB_PTS";
    char* tables[] = {slot};
    construct.num_tables = 1;
    construct.tables = tables;
    int64_t rows = VX_stream_query(s, with_name ? 4 : 3, columns, &construct) == 0 ? 0 : -1;
    if (rows == 0 && filter && VX_stream_set_ssa_filter(s, "filter", "NAME=*") != 0)
        rows = -1;
    if (rows == 0)
        rows = fetch_all(s, true, shape);
    VX_shape_free(shape);
    VX_stream_free(s);
    return rows;
}

template <typename F> double per_second(F run)
{
    const auto start = std::chrono::steady_clock::now();
    const int64_t rows = run();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return rows > 0 ? static_cast<double>(rows) / d.count() : 0;
}

// Rows per second of our side against the peer on both roads, in interleaved rounds; the
// counters "<ours>_direct_per_s" and the like, and the ratios "direct_<ours>_over_<peer>".
void rows_pair(benchmark::State& state, const std::string& ours, const std::string& peer,
               const std::function<int64_t(VX_CONNECTION)>& our_side,
               const std::function<int64_t(VX_CONNECTION)>& peer_side)
{
    if (!prepare()) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    const auto port = zylbench::start_zylport(kInstance, kSchema);
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    VX_CONNECTION tcp = port != nullptr ? zylbench::zyl_connect(kSchema, false, port->port()) : nullptr;
    if (direct == nullptr || tcp == nullptr) {
        state.SkipWithError("a connection failed");
        return;
    }
    std::vector<double> o_direct, p_direct, o_tcp, p_tcp;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 3); ++round) {
            o_direct.push_back(per_second([&] { return our_side(direct); }));
            p_direct.push_back(per_second([&] { return peer_side(direct); }));
            p_tcp.push_back(per_second([&] { return peer_side(tcp); }));
            o_tcp.push_back(per_second([&] { return our_side(tcp); }));
        }
    }
    using zylbench::median;
    state.counters["rows"] = rows_wanted();
    state.counters[ours + "_direct_per_s"] = median(o_direct);
    state.counters[peer + "_direct_per_s"] = median(p_direct);
    state.counters[ours + "_tcp_per_s"] = median(o_tcp);
    state.counters[peer + "_tcp_per_s"] = median(p_tcp);
    state.counters["direct_" + ours + "_over_" + peer] =
        median(o_direct) / std::max(median(p_direct), 1.0);
    state.counters["tcp_" + ours + "_over_" + peer] = median(o_tcp) / std::max(median(p_tcp), 1.0);
    VX_connection_free(direct);
    VX_connection_free(tcp);
}

void BM_SsaProducerVsTable(benchmark::State& state)
{
    rows_pair(state, "ssa", "layer", produced, [](VX_CONNECTION c) { return queried(c); });
}
BENCHMARK(BM_SsaProducerVsTable)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_SsaFilterVsQuery(benchmark::State& state)
{
    rows_pair(
        state, "filtered", "query", [](VX_CONNECTION c) { return queried(c, true, true); },
        [](VX_CONNECTION c) { return queried(c, true); });
}
BENCHMARK(BM_SsaFilterVsQuery)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Nanoseconds of one round trip of command 0 on the connection's own channel.
double channel_round_trip(VX_CONNECTION c, int32_t trips)
{
    CHANLSYS* ch = c->channel;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t k = 0; k < trips; ++k) {
        int32_t code = -1;
        if (VXS_srvr_command(ch, 0) != 0 || CH_flush(ch) != 0 || CH_read_long(ch, &code) != 0 ||
            code != 0)
            return -1;
    }
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
    return d.count() / trips;
}

double loopback_round_trip(VX_CONNECTION c, int32_t trips)
{
    VX_STREAM s = nullptr;
    if (VX_stream_create(c, &s) != 0)
        return -1;
    VX_INPUT_DESC desc{VX_INTEGER_TYPE, 4};
    void* values[] = {&trips};
    double ns = -1;
    if (VX_stream_invoke_ssa(s, 1, 1, &desc, values, "ssabench_ping") == 0 &&
        VX_stream_execute(s) == 0 && VX_stream_fetch(s) == 0)
        VX_stream_get_double(s, 1, &ns);
    VX_stream_free(s);
    return ns;
}

void BM_SsaLoopbackRoundTrip(benchmark::State& state)
{
    if (!prepare()) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    VX_CONNECTION direct = zylbench::zyl_connect(kSchema, true, 0);
    if (direct == nullptr) {
        state.SkipWithError("a connection failed");
        return;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int64_t i = 0; i < state.range(0); ++i)
        busy.emplace_back([&stop] {
            volatile uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });
    const int32_t trips = env_int("ZYLB_TRIPS", 20000);
    std::vector<double> loop, channel;
    for (auto _ : state) {
        for (int round = 0; round < env_int("ZYLB_ROUNDS", 5); ++round) {
            loop.push_back(loopback_round_trip(direct, trips));
            channel.push_back(channel_round_trip(direct, trips));
        }
    }
    stop = true;
    for (std::thread& t : busy)
        t.join();
    using zylbench::median;
    state.counters["loopback_ns"] = median(loop);
    state.counters["in_process_ns"] = median(channel);
    state.counters["loopback_over_in_process"] = median(loop) / std::max(median(channel), 1e-9);
    VX_connection_free(direct);
}
BENCHMARK(BM_SsaLoopbackRoundTrip)
    ->Arg(0)
    ->Arg(2 * static_cast<int64_t>(std::thread::hardware_concurrency()))
    ->ArgName("busy_threads")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
