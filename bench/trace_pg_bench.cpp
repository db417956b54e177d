/*
 * bench/trace_pg_bench.cpp
 *    What the trace wrappers cost: the exported wrappers beside the same loops on the
 *    implementations (zyl_impl_, linked from the client's static archive), with tracing off,
 *    and the cost of tracing itself.
 *
 *    BM_TraceAccessorWrapperVsImplementation  10 million VX_layerinfo_get_id calls (ours: the
 *                              wrapper; peer: the implementation); thread CPU time, interleaved
 *                              rounds, medians; added_ns is the nanoseconds a wrapper adds
 *    BM_TraceFetchWrapperVsImplementation     a 100,000-row query through zylport, every row
 *                              fetched and its two columns read (VX_stream_fetch and the column
 *                              getters); ours the wrappers, peer the implementations
 *    BM_TraceFetchTracedVsOff  the same fetch loop with tracing in mode V to a local file (ours)
 *                              and off (peer); no goal, the price of a trace
 *
 *    Needs the PostgreSQL server in the environment (see bench/README.md) for the fetch pairs.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/client_bench.h"
#include "bench/interleave.h"
#include "client/clnt.h"
#include "trace_impl.h"
#include "vx.h"

namespace {

constexpr const char* kSchema = "trbench";
constexpr const char* kInstance = "trbench_zyl";
constexpr const char* kTable = "trbench_rows";
constexpr int32_t kRows = 100000;

void BM_TraceAccessorWrapperVsImplementation(benchmark::State& state)
{
    int token = 0;
    connection_list_add(&token);
    VX_LAYERINFO layer = nullptr;
    if (VX_layerinfo_create(nullptr, &layer) != 0) {
        state.SkipWithError("no layer information object");
        connection_list_remove(&token);
        return;
    }
    constexpr int64_t kCalls = 10000000;
    int32_t id = 0;
    const bench::Side wrapper = [&](int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            VX_layerinfo_get_id(layer, &id);
            benchmark::DoNotOptimize(id);
        }
        return true;
    };
    const bench::Side implementation = [&](int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            zyl_impl_layerinfo_get_id(layer, &id);
            benchmark::DoNotOptimize(id);
        }
        return true;
    };
    bench::interleaved(state, kCalls, wrapper, implementation, 0, bench::Clock::thread_cpu);
    state.counters["added_ns"] = (state.counters["ours_us"] - state.counters["peer_us"]) * 1e3;
    VX_layerinfo_free(layer);
    connection_list_remove(&token);
}
BENCHMARK(BM_TraceAccessorWrapperVsImplementation)->Iterations(7)->Unit(benchmark::kMillisecond);

// The 100,000 rows, loaded once per run through the given connection.
bool load_rows(VX_CONNECTION c)
{
    VX_table_delete(c, kTable);
    VX_COLUMN_DEF cols[2] = {};
    std::snprintf(cols[0].column_name, sizeof cols[0].column_name, "%s", "num");
    cols[0].zyl_type = VX_INTEGER_TYPE;
    std::snprintf(cols[1].column_name, sizeof cols[1].column_name, "%s", "label");
    cols[1].zyl_type = VX_STRING_TYPE;
    cols[1].size = 24;
    for (VX_COLUMN_DEF& col : cols) {
        col.nulls_allowed = 1;
        col.row_id_type = VX_REGISTRATION_ROW_ID_COLUMN_TYPE_NONE;
    }
    VX_STREAM s = nullptr;
    const char* columns[] = {"num", "label"};
    bool ok = VX_table_create(c, kTable, 2, cols, nullptr) == 0 &&
              VX_connection_set_transaction_autocommit(c, 0) == 0 &&
              VX_connection_start_transaction(c) == 0 && VX_stream_create(c, &s) == 0 &&
              VX_stream_insert_table(s, kTable, 2, columns) == 0 &&
              VX_stream_set_write_mode(s, 1) == 0;
    for (int32_t i = 0; ok && i < kRows; ++i) {
        const std::string label = "row " + std::to_string(i);
        ok = VX_stream_set_integer(s, 1, &i) == 0 && VX_stream_set_string(s, 2, label.c_str()) == 0 &&
             VX_stream_execute(s) == 0;
    }
    ok = ok && VX_connection_commit_transaction(c) == 0;
    VX_stream_free(s);
    return ok;
}

struct FetchSetup {
    std::unique_ptr<svrclient::Zylport> port;
    VX_CONNECTION c = nullptr;
    bool ready = false;
};

FetchSetup& fetch_setup()
{
    static FetchSetup setup;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (!zylbench::have_server() || !zylbench::make_instance(kSchema, kInstance) ||
            !zylbench::import_keywords(kSchema))
            return setup;
        setup.port = zylbench::start_zylport(kInstance, kSchema);
        setup.c = setup.port != nullptr ? zylbench::zyl_connect(kSchema, false, setup.port->port())
                                        : nullptr;
        setup.ready = setup.c != nullptr && load_rows(setup.c);
    }
    return setup;
}

// One query of every row, each fetched and read, through the wrappers or the implementations.
template <bool kWrapped> bool fetch_all(VX_CONNECTION c)
{
    VX_STREAM s = nullptr;
    const char* columns[] = {"num", "label"};
    char* tables[] = {const_cast<char*>(kTable)};
    VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    if (VX_stream_create(c, &s) != 0)
        return false;
    bool ok = VX_stream_query(s, 2, columns, &construct) == 0 && VX_stream_execute(s) == 0;
    int32_t rows = 0;
    for (;;) {
        const int32_t rc = kWrapped ? VX_stream_fetch(s) : zyl_impl_stream_fetch(s);
        if (rc != 0)
            break;
        int32_t num = 0;
        char label[32];
        if (kWrapped)
            ok = ok && VX_stream_get_integer(s, 1, &num) == 0 && VX_stream_get_string(s, 2, label) == 0;
        else
            ok = ok && zyl_impl_stream_get_integer(s, 1, &num) == 0 &&
                 zyl_impl_stream_get_string(s, 2, label) == 0;
        benchmark::DoNotOptimize(num);
        ++rows;
    }
    VX_stream_free(s);
    return ok && rows == kRows;
}

void BM_TraceFetchWrapperVsImplementation(benchmark::State& state)
{
    FetchSetup& setup = fetch_setup();
    if (!setup.ready) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    bench::interleaved(
        state, 1, [&](int64_t) { return fetch_all<true>(setup.c); },
        [&](int64_t) { return fetch_all<false>(setup.c); });
}
BENCHMARK(BM_TraceFetchWrapperVsImplementation)->Iterations(11)->Unit(benchmark::kMillisecond);

void BM_TraceFetchTracedVsOff(benchmark::State& state)
{
    FetchSetup& setup = fetch_setup();
    if (!setup.ready) {
        state.SkipWithError("no PostgreSQL server or instance (see bench/README.md)");
        return;
    }
    const std::string path = "/tmp/zyl_trace_bench_" + std::to_string(getpid());
    bench::interleaved(
        state, 1,
        [&](int64_t) {
            VX_trace_on(path.c_str(), VX_TRACE_API_VERBOSE);
            const bool ok = fetch_all<true>(setup.c);
            VX_trace_off();
            unlink(path.c_str());
            return ok;
        },
        [&](int64_t) { return fetch_all<true>(setup.c); });
}
BENCHMARK(BM_TraceFetchTracedVsOff)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
