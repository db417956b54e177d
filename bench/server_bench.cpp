/*
 * bench/server_bench.cpp
 *    Round trips per second of command 0 (GetConnectionError: a code sent, a long answered) to a
 *    real server: through zylport over loopback TCP (mode 1), over shared memory (mode 4) and in
 *    process (mode 5), against the same 4-byte exchange on a raw socket pair in the same run.
 *
 *    The kinds run interleaved, in rounds of kRoundTrips exchanges each; every counter is the
 *    median of the rounds, so that a loaded machine's drift touches all kinds alike. The case
 *    /1 runs the same rounds beside twice as many busy threads as the host has cores (a busy
 *    host: each wait may lose its core), /0 without them.
 *    Needs a PostgreSQL server in the environment (PGHOST, PGPORT, PGUSER, PGPASSWORD,
 *    PGDATABASE), e.g.
 *        scripts/pgtest start /tmp/pg.env && set -a && . /tmp/pg.env && set +a
 *    and ZYLHOME at the build's home (build/home) for zylport, zylwork and the server library.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_instance.h"
#include "bench/bench_pairs.h"

namespace {

using zylbench::login;

constexpr int kRounds = 7;
constexpr int kRoundTrips = 2000;
constexpr const char* kSchema = "zylbench_svr";
constexpr const char* kInstance = "zylbench_svr";

// One round of command-0 exchanges: exchanges per second, or 0 on a failure.
double command0_round(CHANLSYS* ch)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        int32_t code = -1;
        if (svrclient::send_command(ch, 0) != 0 || CH_read_long(ch, &code) != 0 || code != 0)
            return 0;
    }
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return kRoundTrips / d.count();
}

// The raw limit: 4 bytes out, 4 bytes back, on a socket pair with an answering thread.
struct RawPeer {
    zylbench::SocketPair pair;
    std::thread peer;
    explicit RawPeer(bool tcp)
    {
        if (tcp)
            zylbench::tcp_pair(pair);
        else
            zylbench::unix_pair(pair);
        peer = std::thread([fd = pair.b] {
            int32_t v = 0;
            while (read(fd, &v, 4) == 4 && v != 23) {
                const int32_t zero = 0;
                if (write(fd, &zero, 4) != 4)
                    break;
            }
        });
    }
    ~RawPeer()
    {
        const int32_t stop = 23;
        if (write(pair.a, &stop, 4) != 4) {
            /* the peer ends at the closed socket */
        }
        peer.join();
    }
    double round()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRoundTrips; ++i) {
            int32_t v = 0;
            if (write(pair.a, &v, 4) != 4 || read(pair.a, &v, 4) != 4)
                return 0;
        }
        const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
        return kRoundTrips / d.count();
    }
};

// Threads that keep every core busy while they live (a loaded host), stopped by the destructor.
struct BusyThreads {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit BusyThreads(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back([this] {
                volatile uint64_t x = 1;
                while (!stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005u + 1;
            });
    }
    ~BusyThreads()
    {
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_server_command0_round_trips(benchmark::State& state)
{
    if (std::getenv("PGHOST") == nullptr || std::getenv("PGUSER") == nullptr) {
        state.SkipWithError("no PostgreSQL server in the environment (PGHOST, PGUSER, ...)");
        return;
    }
    if (!zylbench::make_instance(kSchema, kInstance)) {
        state.SkipWithError("the instance cannot be made");
        return;
    }
    zylbench::BenchServers servers(kInstance, kSchema);
    svrclient::Session shm;
    if (servers.failure() != nullptr) {
        state.SkipWithError(servers.failure());
        return;
    }
    if (svrclient::connect_via_listener(servers.port().port(), &shm, login(), true) != 0 ||
        shm.status != 0) {
        state.SkipWithError("zylport's shared memory cannot be reached");
        return;
    }
    RawPeer raw_tcp(true), raw_pair(false);
    std::vector<double> r_tcp, r_shm, r_direct, r_raw_tcp, r_raw_pair;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned busy = state.range(0) != 0 ? 2 * cores : 0;
    BusyThreads load(busy);
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            r_raw_pair.push_back(raw_pair.round());
            r_tcp.push_back(command0_round(servers.tcp()));
            r_raw_tcp.push_back(raw_tcp.round());
            r_shm.push_back(command0_round(shm.channel));
            r_direct.push_back(command0_round(servers.direct().client));
        }
    }
    state.counters["tcp_per_s"] = median(r_tcp);
    state.counters["shm_per_s"] = median(r_shm);
    state.counters["in_process_per_s"] = median(r_direct);
    state.counters["raw_tcp_per_s"] = median(r_raw_tcp);
    state.counters["raw_socketpair_per_s"] = median(r_raw_pair);
    state.counters["raw_tcp_over_tcp"] = median(r_raw_tcp) / std::max(median(r_tcp), 1.0);
    state.counters["busy_threads"] = busy;
    svrclient::send_command(servers.tcp(), 23);
    svrclient::send_command(shm.channel, 23);
    svrclient::send_command(servers.direct().client, 23);
    servers.direct().status();
}
BENCHMARK(BM_server_command0_round_trips)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
