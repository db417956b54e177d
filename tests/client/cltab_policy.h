/*
 * tests/client/cltab_policy.h
 *    The four concurrency policies of point and shape tables, checked with 8 threads: a table
 *    kind supplies a call that holds the table inside its own callback, a quick call, and a call
 *    that changes the table, and the helpers check the codes and that locked calls wait.
 */
#ifndef TESTS_CLIENT_CLTAB_POLICY_H
#define TESTS_CLIENT_CLTAB_POLICY_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cltest {

constexpr int kPolicyThreads = 8;

/* A gate the holding thread waits at inside its callback until the test opens it. */
class Gate {
  public:
    void arrive()
    {
        std::unique_lock<std::mutex> lock(m_);
        inside_ = true;
        cv_.notify_all();
        ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; }));
    }
    void wait_inside()
    {
        std::unique_lock<std::mutex> lock(m_);
        ASSERT_TRUE(cv_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_; }));
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool inside_ = false;
    bool open_ = false;
};

/* Runs call on kPolicyThreads threads at once; their results. */
inline std::vector<int32_t> on_threads(const std::function<int32_t(int)>& call)
{
    std::vector<int32_t> results(kPolicyThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kPolicyThreads; ++i)
        threads.emplace_back([&, i] { results[i] = call(i); });
    for (auto& t : threads)
        t.join();
    return results;
}

/* While one thread holds the table inside its callback (hold(gate) arrives at the gate), every
   other thread's quick call answers `expected`. */
inline void expect_while_held(const std::function<int32_t(Gate&)>& hold,
                              const std::function<int32_t()>& quick, int32_t expected)
{
    Gate gate;
    int32_t held_rc = -999;
    std::thread holder([&] { held_rc = hold(gate); });
    gate.wait_inside();
    for (int32_t rc : on_threads([&](int) { return quick(); }))
        EXPECT_EQ(rc, expected);
    gate.open();
    holder.join();
    EXPECT_GE(held_rc, 0);
}

/* Under the lock policy a call made while another thread holds the table waits for it: it
   ends only after the holder was let go. */
inline void expect_waits(const std::function<int32_t(Gate&)>& hold,
                         const std::function<int32_t()>& quick)
{
    Gate gate;
    std::atomic<bool> released{false};
    std::atomic<bool> waiter_done_early{false};
    std::thread holder([&] { hold(gate); });
    gate.wait_inside();
    std::thread waiter([&] {
        const int32_t rc = quick();
        EXPECT_GE(rc, 0);
        if (!released.load())
            waiter_done_early = true;
    });
    // The waiter cannot finish while the gate is shut; open it from here after the waiter has
    // had the chance to block (the check is on order, not on time).
    std::this_thread::yield();
    released = true;
    gate.open();
    holder.join();
    waiter.join();
    EXPECT_FALSE(waiter_done_early.load());
}

} // namespace cltest

#endif /* TESTS_CLIENT_CLTAB_POLICY_H */
