/*
 * tests/common/htopen_test.cpp
 *    Hash file tables: sizing, files, keeping and reopening.
 *
 *    sizing: slots, records per page, pages and cache entries of a new table; htparams
 *    files: new files are private; a temporary table's file goes with htclose
 *    keeping: a table larger than its page cache, written back, kept and reopened intact;
 *             a header naming another file makes a new table; an inconsistent header refuses;
 *             a header with other key or record lengths than the caller's refuses and a
 *             fetch never writes past the caller's record
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/env_guard.h"
#include "common/htable_int.h"
#include "common/htclose.h"
#include "common/htopen.h"
#include "common/htsearch.h"

namespace {

using zyltest::ScratchDir;

// Restores the default settings after a test that changes them.
struct DefaultParams {
    ~DefaultParams() { htparams(0, 0); }
};

struct Record {
    char key[4];
    int32_t value;
};

Record record_of(int32_t i)
{
    Record r{};
    std::memcpy(r.key, &i, sizeof r.key);
    r.value = i * 7 + 1;
    return r;
}

TEST(HtOpenSizing, SmallTableForCodePageIndex)
{
    ScratchDir dir;
    HTABLE* t = htopen((dir / "t").c_str(), 0, 4, 6, 180);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->slots, 1103);
    EXPECT_EQ(t->records_per_page, 170);
    EXPECT_EQ(t->pages, 7);
    EXPECT_EQ(t->cache_count, 7);
    EXPECT_EQ(htclose(t), 0);
    EXPECT_NE(access((dir / "t").c_str(), F_OK), 0);  // not kept: deleted
}

TEST(HtOpenSizing, ParamsSetPageSizeAndCacheAndReportThePrevious)
{
    DefaultParams restore;
    EXPECT_EQ(htparams(4, 512), 31 * 1024);
    EXPECT_EQ(htparams(0, -1), 4 * 512);
    ScratchDir dir;
    htparams(2, 100);
    HTABLE* t = htopen((dir / "t").c_str(), 0, 4, 200, 180);  // records above the page size
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->records_per_page, 1);
    EXPECT_EQ(t->pages, 1103);
    EXPECT_EQ(t->cache_count, 2);
    htclose(t);
}

TEST(HtOpenSizing, RefusesBadArgumentsAndHugeTables)
{
    ScratchDir dir;
    const std::string path = dir / "t";
    EXPECT_EQ(htopen(nullptr, 0, 4, 6, 10), nullptr);
    EXPECT_EQ(htopen(path.c_str(), 0, 0, 6, 10), nullptr);
    EXPECT_EQ(htopen(path.c_str(), 0, 8, 6, 10), nullptr);
    EXPECT_EQ(htopen(path.c_str(), 0, 4, 6, -1), nullptr);
    EXPECT_EQ(htopen(std::string(128, 'x').c_str(), 0, 4, 6, 10), nullptr);
    EXPECT_EQ(htopen(path.c_str(), 0, 4, 1000, 3000000), nullptr);  // over 2 GB of pages
    EXPECT_EQ(htopen((dir / "missing").c_str(), HT_EXISTING, 4, 6, 10), nullptr);
}

TEST(HtOpenFiles, NewFileIsPrivateAndNeverFollowsALink)
{
    ScratchDir dir;
    HTABLE* t = htopen((dir / "t").c_str(), HT_KEEP, 4, 6, 10);
    ASSERT_NE(t, nullptr);
    struct stat st {};
    ASSERT_EQ(stat((dir / "t").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    htclose(t);
    ASSERT_EQ(symlink((dir / "t").c_str(), (dir / "link").c_str()), 0);
    EXPECT_EQ(htopen((dir / "link").c_str(), 0, 4, 6, 10), nullptr);
}

TEST(HtOpenFiles, TemporaryTableIsPrivateAndDeletedOnClose)
{
    ScratchDir dir;
    HTABLE* t = htopen_temporary(dir.path().c_str(), 0, 4, 6, 180);
    ASSERT_NE(t, nullptr);
    const std::string path = t->file_name;
    EXPECT_EQ(path.rfind(dir / "zyl", 0), 0u);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Record r = record_of(5);
    EXPECT_GT(htsearch(t, &r, HT_INSERT), 0);
    EXPECT_EQ(htclose(t), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_EQ(htopen_temporary((dir / "no-such-dir").c_str(), 0, 4, 6, 10), nullptr);
}

TEST(HtOpenKeeping, TableLargerThanItsCacheIsWrittenBackAndReopened)
{
    DefaultParams restore;
    htparams(2, 0);
    ScratchDir dir;
    const std::string path = dir / "kept";
    constexpr int32_t count = 1500;
    HTABLE* t = htopen(path.c_str(), HT_KEEP, 4, sizeof(Record), 2000);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cache_count, 2);
    ASSERT_EQ(t->pages, 17);  // 2111 slots, 128 records per page
    for (int32_t i = 0; i < count; ++i) {
        Record r = record_of(i);
        ASSERT_GT(htsearch(t, &r, HT_INSERT), 0) << i;
    }
    for (int32_t i = 0; i < count; i += 97) {  // pages come back from the file
        Record r = record_of(i);
        r.value = 0;
        ASSERT_GT(htsearch(t, &r, HT_FETCH), 0) << i;
        EXPECT_EQ(r.value, i * 7 + 1);
    }
    ASSERT_EQ(htclose(t), 0);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 184 + 17 * 128 * (8 + 1));  // every page, also those never written

    t = htopen(path.c_str(), HT_EXISTING | HT_KEEP, 4, sizeof(Record), 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->slots, 2111);
    for (int32_t i = 0; i < count; ++i) {
        Record r = record_of(i);
        r.value = 0;
        ASSERT_GT(htsearch(t, &r, HT_FETCH), 0) << i;
        ASSERT_EQ(r.value, i * 7 + 1);
    }
    Record absent = record_of(count + 3);
    EXPECT_EQ(htsearch(t, &absent, HT_TEST), 0);
    EXPECT_EQ(htclose(t), 0);
}

TEST(HtOpenKeeping, HeaderNamingAnotherFileMakesANewTable)
{
    ScratchDir dir;
    HTABLE* t = htopen((dir / "a").c_str(), HT_KEEP, 4, sizeof(Record), 10);
    ASSERT_NE(t, nullptr);
    Record r = record_of(1);
    ASSERT_GT(htsearch(t, &r, HT_INSERT), 0);
    ASSERT_EQ(htclose(t), 0);
    ASSERT_EQ(rename((dir / "a").c_str(), (dir / "b").c_str()), 0);

    t = htopen((dir / "b").c_str(), HT_EXISTING, 4, 6, 180);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->record_length, 6);
    EXPECT_EQ(t->slots, 1103);
    char key[6] = {1, 0, 0, 0};
    EXPECT_EQ(htsearch(t, key, HT_TEST), 0);
    htclose(t);
}

TEST(HtOpenKeeping, InconsistentHeaderRefusesTheOpenAndKeepsTheFile)
{
    ScratchDir dir;
    const std::string path = dir / "a";
    HTABLE* t = htopen(path.c_str(), HT_KEEP, 4, sizeof(Record), 10);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(htclose(t), 0);
    ASSERT_EQ(truncate(path.c_str(), 200), 0);  // pages cut off
    EXPECT_EQ(htopen(path.c_str(), HT_EXISTING, 4, sizeof(Record), 10), nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 200);
}

TEST(HtOpenKeeping, OtherKeyOrRecordLengthsRefuseTheOpenAndKeepTheFile)
{
    ScratchDir dir;
    const std::string path = dir / "a";
    struct Wide {
        char key[4];
        char payload[60];
    };
    HTABLE* t = htopen(path.c_str(), HT_KEEP, 4, sizeof(Wide), 10);
    ASSERT_NE(t, nullptr);
    Wide w{};
    std::memcpy(w.key, "abcd", 4);
    std::memset(w.payload, 'x', sizeof w.payload);
    ASSERT_GT(htsearch(t, &w, HT_INSERT), 0);
    ASSERT_EQ(htclose(t), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    struct Case {
        int32_t key_length;
        int32_t record_length;
    };
    for (const Case c : {Case{4, 8}, Case{2, 64}, Case{8, 64}, Case{4, 100}}) {
        errno = 0;
        // A fetch through an 8-byte record of a table of 64-byte records would write 56 bytes
        // past it: the open is refused instead.
        HTABLE* other = htopen(path.c_str(), HT_EXISTING | HT_KEEP, c.key_length,
                               c.record_length, 10);
        EXPECT_EQ(other, nullptr) << c.key_length << "/" << c.record_length;
        EXPECT_EQ(errno, EINVAL);
        if (other != nullptr) {
            htclose(other);
        }
    }
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    t = htopen(path.c_str(), HT_EXISTING, 4, sizeof(Wide), 10);
    ASSERT_NE(t, nullptr);  // the caller's own lengths still open it, with its record
    Wide got{};
    std::memcpy(got.key, "abcd", 4);
    ASSERT_GT(htsearch(t, &got, HT_FETCH), 0);
    EXPECT_EQ(std::memcmp(got.payload, w.payload, sizeof w.payload), 0);
    htclose(t);
}

}  // namespace
