/*
 * tests/client/clnt_handles_test.cpp
 *    Handles without a server: a freed connection is refused with -92 without its record being
 *    read (the sanitizer build runs this), -5 once no connection is left, and the policies'
 *    locks on one record.
 */
#include <gtest/gtest.h>

#include <thread>

#include "client/clnt.h"
#include "vx_codes.h"
#include "vx_connection.h"

namespace {

VX_CONNECTION listed_record()
{
    VX_CONNECTION c = connection_allocate();
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(connection_list_add(c), 0);
    return c;
}

TEST(ClientHandles, AFreedRecordIsRefusedWithoutBeingRead)
{
    VX_CONNECTION kept = listed_record();
    VX_CONNECTION freed = listed_record();
    VX_connection_free(freed); // no channel: nothing is sent
    VX_RELEASE r{};
    EXPECT_EQ(VX_connection_get_release(freed, &r), VX_BAD_CONNECTION);
    EXPECT_EQ(VX_connection_set_concurrency(freed, VX_LOCK_POLICY), VX_BAD_CONNECTION);
    VX_connection_free(freed);
    EXPECT_EQ(VX_connection_get_release(kept, &r), 0);
    VX_connection_free(kept);
    EXPECT_EQ(VX_connection_get_release(kept, &r), VX_ZYL_NOT_STARTED);
    EXPECT_EQ(VX_connection_get_release(nullptr, &r), VX_BAD_CONNECTION);
}

TEST(ClientHandles, PoliciesLockTheRecordAndNestedCallsKeepTheirLock)
{
    VX_CONNECTION c = listed_record();
    ASSERT_EQ(VX_connection_set_concurrency(c, VX_TRYLOCK_POLICY), 0);
    ASSERT_EQ(VXS_connection_ok(c), 0); // held, as inside a public call
    ASSERT_EQ(VXS_connection_ok(c), 0); // a public call made while holding it
    int32_t other = 1;
    std::thread([&] { other = VXS_connection_ok(c); }).join();
    EXPECT_EQ(other, VX_CONNECTION_IN_USE);
    EXPECT_EQ(VX_connection_set_concurrency(c, VX_LOCK_POLICY), VX_CONNECTION_IN_USE)
        << "the lock cannot go while a nested call holds it";
    VXS_concurrency_unlock(c);
    VXS_concurrency_unlock(c);
    std::thread([&] {
        other = VXS_connection_ok(c);
        VXS_concurrency_unlock(c);
    }).join();
    EXPECT_EQ(other, 0);
    ASSERT_EQ(VX_connection_set_concurrency(c, VX_ONE_THREAD_POLICY), 0);
    std::thread([&] { other = VXS_connection_ok(c); }).join();
    EXPECT_EQ(other, VX_CONNECTION_LOCKED);
    VX_connection_free(c);
}

}  // namespace
