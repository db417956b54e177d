/*
 * bench/interleave.h
 *    Pairs of benchmarks timed in interleaved rounds: round after round, our path and its peer
 *    each run the same number of operations, in alternating order, so that both see the same
 *    load of a shared machine; each side's figure is the median over the rounds.
 */
#ifndef BENCH_INTERLEAVE_H
#define BENCH_INTERLEAVE_H

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

// One side of a pair: runs `ops` operations, false when one failed.
using Side = std::function<bool(int64_t ops)>;

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Which clock a pair reads: wall time for exchanges with another thread or process, the
// thread's CPU time for work on one thread (on a loaded machine the wall time of such work
// mostly counts the time other programs held the core).
enum class Clock { wall, thread_cpu };

inline double seconds(Clock c)
{
    if (c == Clock::wall)
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the rounds of the pair (set the round count with ->Iterations(n)); reports the median
// seconds per operation of each side in microseconds ("ours_us", "peer_us"), their ratios, and,
// with `bytes_per_op`, each side's median throughput in GB/s.
inline void interleaved(benchmark::State& state, int64_t ops, const Side& ours, const Side& peer,
                        double bytes_per_op = 0, Clock clock = Clock::wall)
{
    std::vector<double> mine, theirs;
    auto timed = [&](const Side& side, std::vector<double>& out) {
        double start = seconds(clock);
        bool ok = side(ops);
        out.push_back((seconds(clock) - start) / double(ops));
        return ok;
    };
    bool ours_first = true;
    for (auto _ : state) {
        bool ok = ours_first ? timed(ours, mine) && timed(peer, theirs) : timed(peer, theirs) && timed(ours, mine);
        if (!ok) {
            state.SkipWithError("exchange failed");
            break;
        }
        ours_first = !ours_first;
    }
    double a = median(mine), b = median(theirs);
    state.counters["ours_us"] = a * 1e6;
    state.counters["peer_us"] = b * 1e6;
    state.counters["ours_over_peer"] = b > 0 ? a / b : 0;
    state.counters["peer_over_ours"] = a > 0 ? b / a : 0;
    if (bytes_per_op > 0 && a > 0 && b > 0) {
        state.counters["ours_GBps"] = bytes_per_op / a / 1e9;
        state.counters["peer_GBps"] = bytes_per_op / b / 1e9;
    }
}

}  // namespace bench

#endif /* BENCH_INTERLEAVE_H */
