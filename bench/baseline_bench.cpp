/*
 * bench/baseline_bench.cpp
 *    The cost of the benchmark loop itself, the floor under every other benchmark here.
 */
#include <benchmark/benchmark.h>

#include <cstdint>

static void BM_empty_loop(benchmark::State& state)
{
    std::int64_t n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(++n);
}
BENCHMARK(BM_empty_loop);
