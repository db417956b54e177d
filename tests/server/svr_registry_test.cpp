/*
 * tests/server/svr_registry_test.cpp
 *    The registration permission cache in its two forms.
 *
 *    list form: add to the head, find, remove; ids of any sign
 *    array form: ids 1 to capacity only (-219 outside), a re-add clears the slot
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "server/svr_registry.h"
#include "vx_codes.h"

namespace {

// Runs a cache from S_registry_cache_create through add, find, remove and free, with a zeroed
// connection and ids that include zero and a negative.
TEST(SvrRegistryCache, TheListFormTakesAnyIdAndForgetsWhatIsRemoved)
{
    SVR_CONNECTION conn{};
    SVR_REGISTRY_CACHE* cache = nullptr;
    ASSERT_EQ(S_registry_cache_create(&conn, &cache), 0);
    ASSERT_NE(cache->mode, SVR_REGISTRY_ARRAY_MODE);
    for (int32_t id : {5, 0, -3, 9})
        ASSERT_EQ(S_registry_cache_add(cache, id, nullptr), 0);
    // The ids went in as 5, 0, -3, 9, so the last one added must be first.
    EXPECT_EQ(cache->entries->registration_id, 9) << "new entries go to the head";
    ASSERT_NE(S_registry_cache_find(cache, -3), nullptr);
    S_registry_cache_find(cache, 5)->privileges = 7;
    S_registry_cache_remove(cache, 5);
    // 77 was never added; removing it must leave the other entries alone, which the find of 9
    // below checks.
    S_registry_cache_remove(cache, 77);
    EXPECT_EQ(S_registry_cache_find(cache, 5), nullptr);
    EXPECT_NE(S_registry_cache_find(cache, 9), nullptr);
    S_registry_cache_free(cache);
    S_registry_cache_free(nullptr);
}

TEST(SvrRegistryCache, TheArrayFormHoldsIdsUpToItsCapacity)
{
    SVR_REGISTRY_CACHE cache{};
    cache.mode = SVR_REGISTRY_ARRAY_MODE;
    cache.capacity = 4;
    // Zeroed slots matter: id 3 is in range but never added, and its find below must give null.
    cache.entries = static_cast<SVR_REGISTRY_CACHE_ENTRY*>(
        std::calloc(4, sizeof(SVR_REGISTRY_CACHE_ENTRY)));
    // With capacity 4, 0 and -1 fall below the range and 5 is one past its end.
    for (int32_t id : {0, -1, 5})
        EXPECT_EQ(S_registry_cache_add(&cache, id, nullptr), VX_INVALID_REGISTRATION_ID) << id;
    SVR_REGISTRY_CACHE_ENTRY* e = nullptr;
    ASSERT_EQ(S_registry_cache_add(&cache, 4, &e), 0);
    // A nonzero mark, so that the second add of 4 can be seen to clear the slot.
    e->stamp = 12;
    EXPECT_EQ(S_registry_cache_find(&cache, 4), e);
    EXPECT_EQ(S_registry_cache_find(&cache, 3), nullptr);
    ASSERT_EQ(S_registry_cache_add(&cache, 4, &e), 0);
    EXPECT_EQ(e->stamp, 0) << "a new entry's mask is not valid";
    S_registry_cache_remove(&cache, 4);
    EXPECT_EQ(S_registry_cache_find(&cache, 4), nullptr);
    // The cache itself is on the stack; only its slots were allocated.
    std::free(cache.entries);
}

}  // namespace
