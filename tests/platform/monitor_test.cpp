/*
 * tests/platform/monitor_test.cpp
 *    Plan:
 *      Monitor.events*   - events created signalled, auto-reset on being taken, one event's
 *                          signal never satisfies another
 *      Monitor.wait*     - a waiter releases the mutex and is woken by the other thread
 *      Monitor.close*    - closing wakes a waiter with -1 and fails every later wait
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/monitor.h"

namespace {

struct MonitorFree {
    void operator()(PL_MONITOR* m) const noexcept { PL_monitor_free(m); }
};
using Monitor = std::unique_ptr<PL_MONITOR, MonitorFree>;

TEST(Monitor, eventsCreatedSignalledAreTakenOnceAndReset)
{
    Monitor m(PL_monitor_create(0x1));
    ASSERT_NE(m, nullptr);
    PL_monitor_lock(m.get());
    EXPECT_EQ(PL_monitor_await(m.get(), 0), 0);
    PL_monitor_unlock(m.get());

    /* Event 0 is reset now: a second wait needs a signal from another thread. */
    std::atomic<bool> signalled{false};
    std::thread signaller([&] {
        PL_monitor_lock(m.get());
        signalled = true;
        PL_monitor_signal(m.get(), 0);
        PL_monitor_unlock(m.get());
    });
    PL_monitor_lock(m.get());
    EXPECT_EQ(PL_monitor_await(m.get(), 0), 0);
    EXPECT_TRUE(signalled);
    PL_monitor_unlock(m.get());
    signaller.join();
}

TEST(Monitor, eventsSignalOfOneEventDoesNotWakeAWaitForAnother)
{
    Monitor m(PL_monitor_create(0));
    ASSERT_NE(m, nullptr);
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        PL_monitor_lock(m.get());
        EXPECT_EQ(PL_monitor_await(m.get(), 1), 0);
        EXPECT_EQ(stage.load(), 2); /* woken only by the signal of event 1 */
        PL_monitor_unlock(m.get());
    });
    PL_monitor_lock(m.get());
    stage = 1;
    PL_monitor_signal(m.get(), 0);
    PL_monitor_unlock(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PL_monitor_lock(m.get());
    stage = 2;
    PL_monitor_signal(m.get(), 1);
    PL_monitor_unlock(m.get());
    waiter.join();
}

TEST(Monitor, waitReleasesTheMutexForTheSignallingThread)
{
    Monitor m(PL_monitor_create(0));
    ASSERT_NE(m, nullptr);
    std::thread waiter([&] {
        PL_monitor_lock(m.get());
        EXPECT_EQ(PL_monitor_await(m.get(), 3), 0);
        PL_monitor_unlock(m.get());
    });
    /* Lock succeeds although the waiter took the mutex first (or will): await releases it. */
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PL_monitor_lock(m.get());
    PL_monitor_signal(m.get(), 3);
    PL_monitor_unlock(m.get());
    waiter.join();
}

TEST(Monitor, closeWakesAWaiterAndFailsLaterWaits)
{
    Monitor m(PL_monitor_create(0));
    ASSERT_NE(m, nullptr);
    std::atomic<int32_t> result{1};
    std::thread waiter([&] {
        PL_monitor_lock(m.get());
        result = PL_monitor_await(m.get(), 0);
        PL_monitor_unlock(m.get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PL_monitor_close(m.get());
    waiter.join();
    EXPECT_EQ(result.load(), -1);

    PL_monitor_lock(m.get());
    EXPECT_EQ(PL_monitor_is_closed(m.get()), 1);
    PL_monitor_signal(m.get(), 0); /* a signal after closing opens nothing */
    EXPECT_EQ(PL_monitor_await(m.get(), 0), -1);
    PL_monitor_unlock(m.get());
}

}  // namespace
