/*
 * tests/common/merge_test.cpp
 *    External merge sort.
 *
 *    sorting:  in memory without files; through files with several passes; fan-in above 10;
 *              ties keep their order everywhere
 *    files:    temporary files are close-on-exec and none is left behind on any path
 *    failures: short source, failing writer, missing directory, memory below one record,
 *              bad arguments
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/merge.h"

namespace {

namespace fs = std::filesystem;

struct Record {
    int32_t key;
    int32_t seq; /* position in the input, to see that ties keep their order */
};

// Compares instead of subtracting, which could overflow for keys far apart. Equal keys give 0
// without a look at seq, so the order of ties has to come from the sort itself.
int compare_keys(const void* a, const void* b)
{
    const auto* x = static_cast<const Record*>(a);
    const auto* y = static_cast<const Record*>(b);
    return x->key < y->key ? -1 : x->key > y->key ? 1 : 0;
}

// The cursor in next survives a call of the sort, so a test that reads the same source again must
// set it back to 0.
struct Source {
    std::vector<Record> records;
    size_t next = 0;
    // Smaller than the runs of most tests, so the sort has to call the reader repeatedly: a run of
    // 64 records takes at least ten calls.
    int32_t chunk = 7;       /* the reader hands out at most this many at a time */
    size_t stop_at = SIZE_MAX; /* pretends the input ends here */
    int reads = 0;
};

int32_t read_source(void* handle, void* buffer, int32_t count)
{
    auto* s = static_cast<Source*>(handle);
    ++s->reads;
    const size_t end = std::min(s->records.size(), s->stop_at);
    // Tells a real end from a premature one. With all records handed out the result is 0; stopped
    // at 250 of 300 it is -1, a read error.
    if (s->next >= end)
        return s->next == s->records.size() ? 0 : -1;
    // Takes the smallest of the caller's room, the chunk and what is left, so neither the buffer
    // nor the vector is overrun.
    const size_t n = std::min({size_t(count), size_t(s->chunk), end - s->next});
    std::memcpy(buffer, &s->records[s->next], n * sizeof(Record));
    s->next += n;
    return static_cast<int32_t>(n);
}

// Collects the output. A nonzero fail_with makes each write fail with that value, and the two file
// fields are filled at the first write.
struct Sink {
    std::vector<Record> records;
    int calls = 0;
    int32_t fail_with = 0;
    int open_sort_files = 0;
    bool all_close_on_exec = true;
};

/* Descriptors of this process that name a deleted SORT file: the sort's temporary files. */
void inspect_temp_files(Sink& sink)
{
    sink.open_sort_files = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // Linux still gives the old path of a deleted file as the link's target, so the name can
        // be matched. Entries whose link can't be read are skipped.
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (ec || target.find("/SORT") == std::string::npos)
            continue;
        ++sink.open_sort_files;
        // The entry's file name is the descriptor number itself, so /proc/self/fd/5 gives 5.
        const int fd = std::stoi(entry.path().filename().string());
        if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            sink.all_close_on_exec = false;
    }
}

int32_t write_sink(void* handle, const void* buffer, int32_t count)
{
    auto* s = static_cast<Sink*>(handle);
    // Looks during the first write, while the sort is still running and its files are open. This
    // comes before the failure below, so failing writers are inspected too.
    if (s->calls++ == 0)
        inspect_temp_files(*s);
    if (s->fail_with != 0)
        return s->fail_with;
    const auto* r = static_cast<const Record*>(buffer);
    s->records.insert(s->records.end(), r, r + count);
    return 0;
}

// The fixed seed gives the same input on every run. Keys lie in 0 to distinct - 1, so more records
// than distinct keys guarantee ties; distinct must be above 0.
std::vector<Record> keys_with_ties(size_t n, int32_t distinct, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Record> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = Record{static_cast<int32_t>(rng() % unsigned(distinct)), static_cast<int32_t>(i)};
    return v;
}

void expect_stably_sorted(const std::vector<Record>& in, const std::vector<Record>& out)
{
    // The sizes must match before the loop indexes both vectors. A failed ASSERT here leaves only
    // this helper, not the calling test.
    ASSERT_EQ(out.size(), in.size());
    std::vector<Record> want = in;
    std::stable_sort(want.begin(), want.end(),
                     [](const Record& a, const Record& b) { return a.key < b.key; });
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(out[i].key, want[i].key) << i;
        ASSERT_EQ(out[i].seq, want[i].seq) << "tie out of order at " << i;
    }
}

class MergeSort : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the string must be writable and dir is
        // taken from it afterwards.
        std::string pattern = (fs::temp_directory_path() / "merge_testXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        // Has to come before remove_all, which would hide leftovers. It runs after each test, so
        // the failing sorts are checked for cleanup as well.
        EXPECT_TRUE(fs::is_empty(dir)) << "a temporary file was left behind";
        fs::remove_all(dir);
    }

    // Takes both memory sizes in records and passes them in bytes. The count passed is the full
    // vector size even when stop_at ends the input sooner.
    int32_t sort(int32_t run_records, int32_t merge_records, int32_t fan_in)
    {
        return VXS_MergeSort(compare_keys, dir.c_str(), &source, read_source, &sink, write_sink,
                             sizeof(Record), static_cast<int32_t>(source.records.size()),
                             run_records * int32_t(sizeof(Record)),
                             merge_records * int32_t(sizeof(Record)), fan_in);
    }

    fs::path dir;
    Source source;
    Sink sink;
};

TEST_F(MergeSort, EverythingInMemoryMakesNoFileAndWritesOnce)
{
    source.records = keys_with_ties(500, 10, 1);
    // Run memory holds exactly all 500 records, so no merge takes place and merge memory of 0 is
    // accepted.
    ASSERT_EQ(sort(500, 0, 2), 0);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(sink.open_sort_files, 0);
    expect_stably_sorted(source.records, sink.records);
}

TEST_F(MergeSort, DataLargerThanRunMemoryKeepsTiesInOrderOverSeveralPasses)
{
    /* 100 runs of 64, fan-in 3: five passes through the files. */
    source.records = keys_with_ties(6400, 13, 2);
    // The runs shrink from 100 to 34, 12, 4, 2 and 1. Merge memory of 8 records gives each of the
    // four buffers two.
    ASSERT_EQ(sort(64, 8, 3), 0);
    EXPECT_EQ(sink.open_sort_files, 2);
    EXPECT_TRUE(sink.all_close_on_exec);
    expect_stably_sorted(source.records, sink.records);
}

TEST_F(MergeSort, FanInAbove10CountsAs10AndMoreRunsThanTheFanInMerge)
{
    /* 37 runs (the last one short): with fan-in 25 taken as 10 that is two passes. */
    source.records = keys_with_ties(37 * 50 - 11, 1000, 3);
    // 1839 records make 36 full runs and one of 39, merged from 37 to 4 to 1. The 22 records of
    // merge memory give 11 buffers two each; 26 buffers would get less than one.
    ASSERT_EQ(sort(50, 22, 25), 0);
    expect_stably_sorted(source.records, sink.records);
}

TEST_F(MergeSort, AllKeysEqualComeOutInInputOrder)
{
    // One distinct key makes every key 0, so the output order depends on stability alone.
    source.records = keys_with_ties(1000, 1, 4);
    ASSERT_EQ(sort(30, 12, 4), 0);
    for (size_t i = 0; i < sink.records.size(); ++i)
        ASSERT_EQ(sink.records[i].seq, static_cast<int32_t>(i));
}

TEST_F(MergeSort, SourceEndingEarlyGivesMinus3)
{
    source.records = keys_with_ties(300, 5, 5);
    source.stop_at = 250;
    // Two runs of 100 are complete and the third breaks off after 50 records. The second call has
    // room for the whole input in memory and must report the same error.
    EXPECT_EQ(sort(100, 30, 2), -3);
    source.next = 0;
    EXPECT_EQ(sort(1000, 30, 2), -3);
}

TEST_F(MergeSort, FailingWriterResultIsReturned)
{
    source.records = keys_with_ties(300, 5, 6);
    sink.fail_with = -77;
    // The writer's own code must come back unchanged; -77 differs from the sort's codes tested
    // here. Runs of 100 for 300 records make this failure happen with files in use.
    EXPECT_EQ(sort(100, 30, 2), -77);
}

TEST_F(MergeSort, RunMemoryBelowOneRecordIsRefusedBeforeReading)
{
    source.records = keys_with_ties(10, 5, 7);
    EXPECT_EQ(VXS_MergeSort(compare_keys, dir.c_str(), &source, read_source, &sink, write_sink,
                            sizeof(Record), 10, sizeof(Record) - 1, 1000, 2),
              -2);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(VXS_MergeSort(compare_keys, dir.c_str(), &source, read_source, &sink, write_sink,
                            0, 10, 1000, 1000, 2),
              -2);
    /* Merge memory of 3 records split into fan-in + 1 = 3 buffers works; 2 does not. */
    EXPECT_EQ(sort(4, 2, 2), -2);
    EXPECT_EQ(source.reads, 0);
    // The refused calls read nothing, so the source still starts at its first record. Ten records
    // in runs of 4 make three runs, merged with one-record buffers.
    EXPECT_EQ(sort(4, 3, 2), 0);
    expect_stably_sorted(source.records, sink.records);
}

TEST_F(MergeSort, MissingDirectoryAndBadArgumentsAreRefused)
{
    source.records = keys_with_ties(100, 5, 8);
    const auto n = static_cast<int32_t>(source.records.size());
    const std::string missing = (dir / "absent").string();
    // 80 bytes hold 10 of the 100 records, so the sort needs files and can't create them in a
    // directory that doesn't exist.
    EXPECT_EQ(VXS_MergeSort(compare_keys, missing.c_str(), &source, read_source, &sink,
                            write_sink, sizeof(Record), n, 80, 80, 2),
              -1);
    EXPECT_EQ(VXS_MergeSort(compare_keys, nullptr, &source, read_source, &sink, write_sink,
                            sizeof(Record), n, 80, 80, 2),
              -65);
    EXPECT_EQ(VXS_MergeSort(nullptr, dir.c_str(), &source, read_source, &sink, write_sink,
                            sizeof(Record), n, 80, 80, 2),
              -65);
    EXPECT_EQ(VXS_MergeSort(compare_keys, dir.c_str(), &source, read_source, &sink, write_sink,
                            sizeof(Record), -1, 80, 80, 2),
              -66);
    // A fan-in of 1 would never reduce the number of runs, so 2 is the smallest accepted here.
    EXPECT_EQ(VXS_MergeSort(compare_keys, dir.c_str(), &source, read_source, &sink, write_sink,
                            sizeof(Record), n, 80, 80, 1),
              -66);
    // Covers all the calls above: each was refused before the reader was used, the missing
    // directory included.
    EXPECT_EQ(source.reads, 0);
}

}  // namespace
