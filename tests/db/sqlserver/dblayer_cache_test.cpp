/*
 * tests/db/sqlserver/dblayer_cache_test.cpp
 *    The layer cache's structure and stamps without a database: entries are put in place as a
 *    load would leave them, change stamps come from a fake last-modified callback.
 *
 *    blocks:  sizes at build, growth by blocks of 5, free slots and removal
 *    stamps:  valid while the stamp stands, reloaded when it moves
 *    refresh: a stored row refreshes the entry of the same names or id and date
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>

#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "vx_codes.h"

namespace {

std::map<int32_t, int32_t> g_stamps; /* layer id -> change stamp of the fake shared state */

int32_t fake_stamp(void*, int32_t layer_id)
{
    return g_stamps[layer_id];
}

struct CacheFixture : ::testing::Test {
    DB_CONTEXT ctx{};
    void SetUp() override
    {
        g_stamps.clear();
        ctx.callbacks.layer_time_last_modified = fake_stamp;
    }
    void TearDown() override { db_layer_cache_free(&ctx); }
    LAYER_CACHE* cache() { return db_ctx_get_layer_cache(&ctx); }

    /* Entry i as a load leaves it: layer id, names, stamp. */
    void put(int32_t i, int32_t id, const char* table)
    {
        LAYER* e = cache()->items[i];
        e->layer_id = id;
        std::strcpy(e->database_name, "ZYL");
        std::strcpy(e->owner, "ALICE");
        std::snprintf(e->table_name, sizeof e->table_name, "%s", table);
        std::strcpy(e->spatial_column, "SHAPE");
        e->cdate = 1000 + id;
        cache()->stamps[i] = db_layer_change_stamp(&ctx, id);
        if (i >= cache()->used)
            cache()->used = i + 1;
    }
};

TEST_F(CacheFixture, BuildSizesTheItemArray)
{
    ASSERT_EQ(db_layer_cache_init(&ctx, 3), 0);
    EXPECT_EQ(cache()->capacity, 5);
    EXPECT_EQ(cache()->blocks, 1);
    db_layer_cache_free(&ctx);
    ASSERT_EQ(db_layer_cache_init(&ctx, 12), 0);
    EXPECT_EQ(cache()->capacity, 12);
    EXPECT_EQ(cache()->blocks, 1);
    EXPECT_EQ(cache()->used, 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(cache()->items[i], nullptr);
        ASSERT_NE(cache()->items[i]->coordref, nullptr);
        EXPECT_NE(cache()->items[i]->coordref->description, nullptr);
    }
    EXPECT_EQ(cache()->items[5], nullptr);
}

TEST_F(CacheFixture, SixthEntryGrowsByOneBlock)
{
    for (int32_t n : {12, 5}) {
        ASSERT_EQ(db_layer_cache_init(&ctx, n), 0);
        for (int i = 0; i < 5; ++i)
            put(i, i + 1, "T");
        LAYER** items_before = cache()->items;
        int32_t slot = -1;
        ASSERT_EQ(db_layer_cache_free_slot(&ctx, &slot), 0);
        EXPECT_EQ(slot, 5);
        EXPECT_EQ(cache()->blocks, 2);
        EXPECT_EQ(cache()->capacity, n == 12 ? 12 : 10);
        if (n == 12) {
            EXPECT_EQ(cache()->items, items_before); /* not reallocated */
        }
        EXPECT_NE(cache()->items[9], nullptr);
        db_layer_cache_free(&ctx);
    }
}

TEST_F(CacheFixture, RemovedSlotIsReusedAndOnlyTheLastLowersUsed)
{
    ASSERT_EQ(db_layer_cache_init(&ctx, 5), 0);
    put(0, 10, "A");
    put(1, 11, "B");
    put(2, 12, "C");
    ASSERT_EQ(db_layer_cache_remove(&ctx, 11), 0);
    EXPECT_EQ(cache()->used, 3);
    EXPECT_EQ(cache()->items[1]->layer_id, -1);
    EXPECT_EQ(cache()->items[1]->minimum_id, 1);
    EXPECT_EQ(cache()->stamps[1], 0);
    EXPECT_NE(cache()->items[1]->coordref, nullptr);
    int32_t slot = -1;
    ASSERT_EQ(db_layer_cache_free_slot(&ctx, &slot), 0);
    EXPECT_EQ(slot, 1);
    ASSERT_EQ(db_layer_cache_remove(&ctx, 12), 0);
    EXPECT_EQ(cache()->used, 2);
    EXPECT_EQ(db_layer_cache_remove(&ctx, 99), 0);
}

TEST_F(CacheFixture, EntryIsValidWhileItsStampStands)
{
    ASSERT_EQ(db_layer_cache_init(&ctx, 5), 0);
    g_stamps[7] = 100;
    put(0, 7, "ROADS");
    LAYER* out = nullptr;
    EXPECT_EQ(db_layer_cache_lookup(&ctx, nullptr, &out, 7), DB_LAYER_FOUND);
    EXPECT_EQ(out, cache()->items[0]);
    EXPECT_EQ(db_layer_cache_lookup(&ctx, nullptr, &out, 8), DB_LAYER_NOT_CACHED);
    /* another server changed the layer: the entry must be read again (no connection here) */
    g_stamps[7] = 101;
    const int code = db_layer_cache_lookup(&ctx, nullptr, &out, 7);
    EXPECT_NE(code, DB_LAYER_FOUND);
    EXPECT_NE(code, 0);
}

TEST_F(CacheFixture, RefreshTakesEveryValueOfTheRow)
{
    ASSERT_EQ(db_layer_cache_init(&ctx, 5), 0);
    g_stamps[7] = 100;
    put(0, 7, "ROADS");
    LAYER* e = cache()->items[0];
    e->layer_mask = 1;
    e->base_layer_id = 0;
    LAYER row = *e;
    COORDREF cr = *e->coordref;
    char text[] = "EPSG:4326";
    cr.description = text;
    cr.xyunits = 1000.0;
    row.coordref = &cr;
    row.layer_mask = 6;
    row.base_layer_id = 3;
    row.eflags = 0x10;
    g_stamps[7] = 200;
    LAYER* out = nullptr;
    ASSERT_EQ(db_layer_cache_store(&ctx, nullptr, &row, &out, 0), 0);
    ASSERT_EQ(out, e);
    EXPECT_EQ(e->layer_mask, 6);
    EXPECT_EQ(e->base_layer_id, 3);
    EXPECT_EQ(e->eflags, 0x10u);
    EXPECT_EQ(cache()->stamps[0], 200);
    EXPECT_NE(e->coordref, &cr); /* the entry keeps its own reference and text buffer */
    EXPECT_STREQ(e->coordref->description, "EPSG:4326");
    EXPECT_NE(e->coordref->description, text);
    EXPECT_DOUBLE_EQ(e->coordref->xycround, 0.001);
    /* a row of another layer refreshes nothing */
    LAYER other = row;
    other.layer_id = 8;
    std::strcpy(other.table_name, "OTHER");
    ASSERT_EQ(db_layer_cache_store(&ctx, nullptr, &other, &out, 0), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(CacheFixture, ContainsComparesNamesWithoutStamps)
{
    ASSERT_EQ(db_layer_cache_init(&ctx, 5), 0);
    put(0, 7, "ROADS");
    g_stamps[7] = 555; /* stale, but contains does not look */
    EXPECT_EQ(db_layer_cache_contains(&ctx, "ZYL", "ALICE", "ROADS", "shape"), 1);
    EXPECT_EQ(db_layer_cache_contains(&ctx, "", "ALICE", "ROADS", "SHAPE"), 1);
    EXPECT_EQ(db_layer_cache_contains(&ctx, "ZYL", "BOB", "ROADS", "SHAPE"), 0);
    EXPECT_EQ(db_layer_cache_contains(&ctx, "ZYL", "ALICE", "ROADS", "GEOM"), 0);
}

TEST_F(CacheFixture, CacheNeverBuiltRefusesStores)
{
    LAYER row{};
    LAYER* out = reinterpret_cast<LAYER*>(1);
    EXPECT_EQ(db_layer_cache_store(&ctx, nullptr, &row, &out, 1), VX_OPERATION_FAILED);
    EXPECT_EQ(out, nullptr);
    int32_t slot = 0;
    EXPECT_EQ(db_layer_cache_free_slot(&ctx, &slot), VX_OPERATION_FAILED);
}

TEST(LayerChangeStamp, WithoutCallbackItIsTheClock)
{
    DB_CONTEXT ctx{};
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    const int32_t stamp = db_layer_change_stamp(&ctx, 1);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, before + 1);
}

}  // namespace
