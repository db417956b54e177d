/*
 * bench/merge_bench.cpp
 *    The external merge sort against std::stable_sort in memory.
 *
 *    10 million 16-byte records (a 64-bit key with ties, a 64-bit payload):
 *      BM_merge_sort_files   VXS_MergeSort with 16 MiB of run memory (10 runs through the
 *                            temporary files), 8 MiB of merge memory, fan-in 10
 *      BM_merge_sort_memory  VXS_MergeSort with memory for everything (no files)
 *      BM_stable_sort        std::stable_sort of the same records in a vector
 *    Items per second are records sorted per second.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/merge.h"

namespace {

// Times sorts of one fixed set of records, fed to the merge sort through callbacks or copied into
// a vector. The merge sort pulls its input from a Reader cursor and pushes its output into a
// Writer, which keeps only a count and an order check, so no sorted copy is stored. Both are made
// afresh in each iteration, while the input is built once and shared read-only.
struct Record {
    uint64_t key;
    uint64_t payload;
};
static_assert(sizeof(Record) == 16);

constexpr int32_t record_count = 10'000'000;

const std::vector<Record>& input()
{
    // Built on the first call; the callers fetch it before their timing loops, so the building is
    // not timed. The fixed seed gives every run the same records.
    static const std::vector<Record> records = [] {
        std::mt19937_64 rng(42);
        std::vector<Record> v(record_count);
        // Keys fall in 0 to 2,499,999, so each value occurs about four times on average; the
        // payload is the input position.
        for (int32_t i = 0; i < record_count; ++i)
            v[size_t(i)] = Record{rng() % (record_count / 4), uint64_t(i)};
        return v;
    }();
    return records;
}

int compare_records(const void* a, const void* b)
{
    const uint64_t x = static_cast<const Record*>(a)->key;
    const uint64_t y = static_cast<const Record*>(b)->key;
    // Compared rather than subtracted, since a 64-bit difference would not fit the int result.
    return x < y ? -1 : x > y ? 1 : 0;
}

struct Reader {
    const Record* next;
    const Record* end;
};

int32_t read_records(void* handle, void* buffer, int32_t count)
{
    auto* r = static_cast<Reader*>(handle);
    // The last batch may be short: with 3 records left and a count of 100, n is 3, and after that
    // 0.
    const auto n = std::min<ptrdiff_t>(count, r->end - r->next);
    std::memcpy(buffer, r->next, size_t(n) * sizeof(Record));
    r->next += n;
    return static_cast<int32_t>(n);
}

struct Writer {
    uint64_t last_key = 0;
    int64_t count = 0;
    bool ordered = true;
};

int32_t write_records(void* handle, const void* buffer, int32_t count)
{
    auto* w = static_cast<Writer*>(handle);
    const auto* r = static_cast<const Record*>(buffer);
    for (int32_t i = 0; i < count; ++i) {
        // Equal keys pass, and last_key carries the check across batches; its start of 0 lets any
        // first key through.
        w->ordered = w->ordered && r[i].key >= w->last_key;
        w->last_key = r[i].key;
    }
    w->count += count;
    return 0;
}

std::string temp_directory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "merge_benchXXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern then holds the real name.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string(".");
}

void run_merge_sort(benchmark::State& state, int32_t run_memory)
{
    const std::vector<Record>& records = input();
    const std::string dir = temp_directory();
    for (auto _ : state) {
        Reader reader{records.data(), records.data() + records.size()};
        Writer writer;
        const int32_t rc = VXS_MergeSort(compare_records, dir.c_str(), &reader, read_records,
                                         &writer, write_records, sizeof(Record), record_count,
                                         run_memory, 8 << 20, 10);
        if (rc != 0 || writer.count != record_count || !writer.ordered)
            state.SkipWithError("merge sort failed");
    }
    // This removes only an empty directory, so the temporary files must be gone by now.
    std::filesystem::remove(dir);
    state.SetItemsProcessed(state.iterations() * record_count);
}

void BM_merge_sort_files(benchmark::State& state)
{
    run_merge_sort(state, 16 << 20);
}
BENCHMARK(BM_merge_sort_files)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_merge_sort_memory(benchmark::State& state)
{
    // 160,000,000 bytes; the product is 32-bit and would overflow from 134,217,728 records on.
    run_merge_sort(state, record_count * int32_t(sizeof(Record)));
}
BENCHMARK(BM_merge_sort_memory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_stable_sort(benchmark::State& state)
{
    const std::vector<Record>& records = input();
    for (auto _ : state) {
        // Sorting is in place, so each iteration needs a fresh unsorted copy, made off the clock.
        state.PauseTiming();
        std::vector<Record> v = records;
        state.ResumeTiming();
        std::stable_sort(v.begin(), v.end(),
                         [](const Record& a, const Record& b) { return a.key < b.key; });
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * record_count);
}
BENCHMARK(BM_stable_sort)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
