/*
 * tests/common/htsearch_test.cpp
 *    Hash file searches: every mode, duplicate chains, replacement and full tables.
 *
 *    insert: a key twice without and with HT_REPLACE
 *    duplicates: a chain over a gap, its slot byte in the kept file, fetch then next duplicate
 *    modes: test, read, read by slot number (not on records shorter than a slot number), bad
 *           arguments
 *    full: a table with every slot used
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/env_guard.h"
#include "common/htclose.h"
#include "common/htopen.h"
#include "common/htsearch.h"

namespace {

using zyltest::ScratchDir;

// Records of 4-byte keys and a 2-byte payload, as the code-page index uses them.
struct Rec {
    char bytes[6];
};

Rec rec(const char* key, const char* payload)
{
    Rec r{};
    std::memcpy(r.bytes, key, 4);
    std::memcpy(r.bytes + 4, payload, 2);
    return r;
}

int32_t hash_of(const std::string& key, int32_t slots)
{
    int64_t h = 0;
    for (unsigned char c : key) {
        h = (h * 256 + c) % slots;
    }
    return static_cast<int32_t>(h);
}

// Three further keys that hash to the same slot as `key` in a table of 1103 slots.
std::vector<std::string> colliding_keys(const std::string& key)
{
    std::vector<std::string> found;
    const int32_t target = hash_of(key, 1103);
    char k[16] = {};
    for (int i = 0; found.size() < 3; ++i) {
        std::snprintf(k, sizeof k, "%04d", i);
        if (key != k && hash_of(k, 1103) == target) {
            found.emplace_back(k);
        }
    }
    return found;
}

class HtSearch : public testing::Test {
protected:
    void open(int32_t flags, int32_t expected = 180)
    {
        table_ = htopen(path_.c_str(), flags, 4, 6, expected);
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override { htclose(table_); }

    int32_t insert(const char* key, const char* payload)
    {
        Rec r = rec(key, payload);
        return htsearch(table_, &r, HT_INSERT);
    }

    // Searches the key in `mode` and gives the payload copied back.
    std::string search(const char* key, int32_t mode, int32_t* result)
    {
        Rec r = rec(key, "..");
        *result = htsearch(table_, &r, mode);
        return std::string(r.bytes + 4, 2);
    }

    ScratchDir dir_;
    std::string path_ = dir_ / "table";
    HTABLE* table_ = nullptr;
};

TEST_F(HtSearch, KeyInsertedTwiceKeepsTheFirstRecord)
{
    open(0);
    const int32_t slot = insert("abcd", "01");
    EXPECT_GT(slot, 0);
    EXPECT_EQ(insert("abcd", "02"), 0);
    int32_t result = 0;
    EXPECT_EQ(search("abcd", HT_FETCH, &result), "01");
    EXPECT_EQ(result, slot);
}

TEST_F(HtSearch, ReplaceFlagOverwritesTheRecord)
{
    open(HT_REPLACE);
    const int32_t slot = insert("abcd", "01");
    EXPECT_EQ(insert("abcd", "02"), slot);
    int32_t result = 0;
    EXPECT_EQ(search("abcd", HT_FETCH, &result), "02");
}

TEST_F(HtSearch, DuplicatesAreChainedAcrossAGap)
{
    open(HT_DUPLICATES | HT_KEEP);
    const std::vector<std::string> others = colliding_keys("KEY1");
    const int32_t first = insert("KEY1", "A1");
    ASSERT_GT(first, 0);
    EXPECT_EQ(insert(others[0].c_str(), "x1"), first + 1);
    EXPECT_EQ(insert(others[1].c_str(), "x2"), first + 2);
    EXPECT_EQ(insert("KEY1", "A2"), first + 3);

    int32_t result = 0;
    EXPECT_EQ(search("KEY1", HT_FETCH, &result), "A1");
    EXPECT_EQ(result, first);
    Rec r = rec("KEY1", "..");
    EXPECT_EQ(htsearch(table_, &r, HT_NEXT_DUPLICATE), 0);  // the last of its key
    EXPECT_EQ(std::string(r.bytes + 4, 2), "A2");
    EXPECT_EQ(htsearch(table_, &r, HT_NEXT_DUPLICATE), -2);

    // The slot byte of the first record says "the next one lies three slots on".
    ASSERT_EQ(htclose(table_), 0);
    table_ = nullptr;
    FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const int32_t s = first - 1;
    const long page = s / 170;
    std::fseek(f, 184 + page * 170 * 7 + 170 * 6 + s % 170, SEEK_SET);
    EXPECT_EQ(std::fgetc(f), 4);
    std::fclose(f);
}

TEST_F(HtSearch, NextDuplicateWalksALongerChain)
{
    open(HT_DUPLICATES);
    ASSERT_GT(insert("KEY1", "A1"), 0);
    ASSERT_GT(insert("KEY1", "A2"), 0);
    ASSERT_GT(insert("KEY1", "A3"), 0);
    int32_t result = 0;
    EXPECT_EQ(search("KEY1", HT_FETCH, &result), "A1");
    Rec r = rec("KEY1", "..");
    EXPECT_GT(htsearch(table_, &r, HT_NEXT_DUPLICATE), 0);
    EXPECT_EQ(std::string(r.bytes + 4, 2), "A2");
    EXPECT_EQ(htsearch(table_, &r, HT_NEXT_DUPLICATE), 0);
    EXPECT_EQ(std::string(r.bytes + 4, 2), "A3");
}

TEST_F(HtSearch, TestReadAndReadBySlot)
{
    open(0);
    const int32_t slot = insert("abcd", "01");
    int32_t result = 0;
    search("abcd", HT_TEST, &result);
    EXPECT_EQ(result, slot);
    search("zzzz", HT_TEST, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(search("abcd", HT_READ, &result), "01");
    EXPECT_EQ(result, 0);

    Rec r{};
    const int32_t wanted = slot - 1;
    std::memcpy(r.bytes, &wanted, sizeof wanted);
    EXPECT_EQ(htsearch(table_, &r, HT_READ_SLOT), slot);
    EXPECT_EQ(std::string(r.bytes, 6), std::string("abcd01", 6));
    const int32_t outside = 1103;
    std::memcpy(r.bytes, &outside, sizeof outside);
    EXPECT_EQ(htsearch(table_, &r, HT_READ_SLOT), -1);

    EXPECT_EQ(htsearch(table_, nullptr, HT_TEST), -65);
    EXPECT_EQ(htsearch(nullptr, &r, HT_TEST), -65);
    EXPECT_EQ(htsearch(table_, &r, 6), -66);
}

TEST(HtSearchShortRecords, ReadBySlotNeedsRoomForTheSlotNumber)
{
    zyltest::ScratchDir dir;
    HTABLE* t = htopen((dir / "short").c_str(), 0, 1, 2, 10);
    ASSERT_NE(t, nullptr);
    char record[2] = {'k', 'v'};
    ASSERT_GT(htsearch(t, record, HT_INSERT), 0);
    EXPECT_EQ(htsearch(t, record, HT_READ_SLOT), -66);  // it would read 4 bytes of a 2-byte record
    EXPECT_EQ(record[1], 'v');
    htclose(t);
}

TEST_F(HtSearch, FullTableRefusesInsertsAndEndsSearches)
{
    open(0, 0);  // 101 slots
    char key[16];
    for (int i = 0; i < 101; ++i) {
        std::snprintf(key, sizeof key, "%04d", i);
        ASSERT_GT(insert(key, "ok"), 0) << i;
    }
    EXPECT_EQ(insert("9999", "no"), -1);
    int32_t result = 0;
    search("9999", HT_TEST, &result);
    EXPECT_EQ(result, -1);
}

}  // namespace
