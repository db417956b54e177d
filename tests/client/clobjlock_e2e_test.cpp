/*
 * tests/client/clobjlock_e2e_test.cpp
 *    Object locks through direct connect and zylport (native and XDR channels,
 *    shared memory, modes 2 and 3), on both database libraries (the second: direct and native).
 *
 *    record:   a new record reports application 1 and mode 99; mode 2 is -66 before anything
 *              is sent; a freed record -293
 *    locks:    shared beside shared, exclusive against shared (-49) between two connections;
 *              unlock of a lock not held -48; a second lock changes this connection's mode
 *    listing:  by example (a zero matches any), the holder's user and its server's pid; a
 *              null example lists application 1; a listing without room (-13, then in step)
 *    killed:   a server killed while it holds locks: its locks neither conflict nor appear
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "client/clversion.h"
#include "tests/client/clcatalogue_e2e_fixture.h"

namespace {

using namespace cate2e;

/* The locks an example lists, as (owner, pid, mode) of each. */
struct Listed {
    int32_t rc = 0;
    int32_t count = 0;
    VX_OBJECTLOCKINFO** list = nullptr;
    Listed(VX_CONNECTION c, VX_OBJECTLOCKINFO* example)
    {
        rc = VX_objectlock_get_list(c, example, &list, &count);
    }
    ~Listed() { VX_objectlock_free_list(count, list); }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
};

std::string process_name(int32_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

class ObjectLockRoads : public CatalogueRoads {};

TEST_P(ObjectLockRoads, RecordsAndModes)
{
    cltest::ObjectLockInfo l(7, 0, 0);
    int32_t value = -1;
    VX_OBJECTLOCKINFO* fresh = nullptr;
    ASSERT_EQ(VX_objectlockinfo_create(&fresh), 0);
    ASSERT_EQ(VX_objectlockinfo_get_application_id(fresh, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(VX_objectlockinfo_get_lock_mode(fresh, &value), 0);
    EXPECT_EQ(value, VX_OBJECTLOCK_NO_LOCK_SET);
    VX_objectlockinfo_free(fresh);
    EXPECT_EQ(VX_objectlock_lock(c_, fresh, 0), VX_OBJECTLOCKINFO_NOT_INIT);
    EXPECT_EQ(VX_objectlock_lock(c_, l.p, VX_OBJECTLOCK_EXCLUSIVE_AUTOLOCK),
              VX_INVALID_PARAM_VALUE);
    ASSERT_EQ(VX_objectlockinfo_set_object_type(l.p, -5), 0);
    ASSERT_EQ(VX_objectlockinfo_get_object_type(l.p, &value), 0);
    EXPECT_EQ(value, -5);
    /* the connection is still in step */
    EXPECT_EQ(VX_objectlock_free_lock(c_, l.p), VX_NO_LOCKS);
}

TEST_P(ObjectLockRoads, SharedExclusiveAndTheListing)
{
    const int32_t app = road_base() + 1;
    Conn other(roads_->open(GetParam()));
    ASSERT_NE(other.c, nullptr);
    cltest::ObjectLockInfo a(app, 3, 10), b(app, 3, 11);
    ASSERT_EQ(VX_objectlock_lock(c_, a.p, VX_OBJECTLOCK_SHARED_LOCK), 0);
    EXPECT_EQ(VX_objectlock_lock(other, a.p, VX_OBJECTLOCK_SHARED_LOCK), 0);
    EXPECT_EQ(VX_objectlock_lock(other, a.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), VX_LOCK_CONFLICT);
    ASSERT_EQ(VX_objectlock_lock(c_, b.p, VX_OBJECTLOCK_SHARED_LOCK), 0);
    ASSERT_EQ(VX_objectlock_lock(c_, b.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
    EXPECT_EQ(VX_objectlock_lock(other, b.p, VX_OBJECTLOCK_SHARED_LOCK), VX_LOCK_CONFLICT);
    EXPECT_EQ(VX_objectlock_free_lock(other, b.p), VX_NO_LOCKS);

    cltest::ObjectLockInfo example(app, 0, 0);
    {
        Listed all(c_, example.p);
        ASSERT_EQ(all.rc, 0);
        ASSERT_EQ(all.count, 3); /* a twice, b once */
        int exclusive = 0;
        for (int32_t i = 0; i < all.count; ++i) {
            char owner[32];
            int32_t pid = 0, mode = 0;
            ASSERT_EQ(VX_objectlockinfo_get_owner(all.list[i], owner, &pid), 0);
            EXPECT_STREQ(owner, "ZYLTEST");
            EXPECT_EQ(pid == getpid() || process_name(pid) == library().worker, true) << pid;
            VX_objectlockinfo_get_lock_mode(all.list[i], &mode);
            exclusive += mode == VX_OBJECTLOCK_EXCLUSIVE_LOCK;
        }
        EXPECT_EQ(exclusive, 1);
    }
    VX_objectlockinfo_set_object_id(example.p, 11);
    {
        Listed one(c_, example.p);
        EXPECT_EQ(one.count, 1);
    }
    {
        Listed defaults(c_, nullptr); /* application 1: none of this suite's */
        ASSERT_EQ(defaults.rc, 0);
        EXPECT_EQ(defaults.count, 0);
    }
    VXS_list_alloc_fail(1);
    {
        Listed none(c_, example.p);
        EXPECT_EQ(none.rc, VX_OUT_OF_CLMEM);
    }
    EXPECT_EQ(VX_objectlock_free_lock(c_, a.p), 0);
    EXPECT_EQ(VX_objectlock_free_lock(c_, a.p), VX_NO_LOCKS);
    EXPECT_EQ(VX_objectlock_free_lock(c_, b.p), 0);
    EXPECT_EQ(VX_objectlock_free_lock(other, a.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, ObjectLockRoads,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries,
                                                            cltest::all_roads())),
                         road_name);

class ObjectLockKilled : public CatalogueRoads {};

TEST_P(ObjectLockKilled, AKilledServersLocksAreGone)
{
    Conn doomed(roads_->open("native"));
    ASSERT_NE(doomed.c, nullptr);
    cltest::ObjectLockInfo a(4711, 2, 1);
    ASSERT_EQ(VX_objectlock_lock(doomed, a.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK), 0);
    cltest::ObjectLockInfo example(4711, 0, 0);
    int32_t pid = 0;
    {
        Listed held(c_, example.p);
        ASSERT_EQ(held.count, 1);
        char owner[32];
        VX_objectlockinfo_get_owner(held.list[0], owner, &pid);
    }
    ASSERT_EQ(process_name(pid), library().worker);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    /* its database sessions end with it; wait until its lock stops counting */
    ASSERT_TRUE(svrclient::wait_until([&] {
        return VX_objectlock_lock(c_, a.p, VX_OBJECTLOCK_EXCLUSIVE_LOCK) == 0;
    }));
    Listed after(c_, example.p);
    ASSERT_EQ(after.rc, 0);
    ASSERT_EQ(after.count, 1);
    char owner[32];
    int32_t holder = 0;
    VX_objectlockinfo_get_owner(after.list[0], owner, &holder);
    EXPECT_NE(holder, pid);
    EXPECT_EQ(VX_objectlock_free_lock(c_, a.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, ObjectLockKilled,
                         testing::ValuesIn(cltest::roads_on(cltest::kBothLibraries, {"native"})),
                         road_name);

}  // namespace
