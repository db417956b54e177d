/*
 * tests/platform/shared_memory_test.cpp
 *    Named shared areas, mutexes and events between processes.
 *
 *    areas: exclusive, owner-only, zero-filled, shared between processes, refused when short
 *    mutex: excludes across processes; a holder that dies leaves it abandoned, not locked
 *    events: auto-reset, one waiter per set, setting twice is setting once, time-outs,
 *            a set in another process releases a wait
 *    names: bad names; open before initialisation
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/shared_memory.h"

namespace {

std::string unique_name(const char* what)
{
    return std::string("zyltest_shm_") + what + "_" + std::to_string(getpid());
}

// Removes a name at the end of a test, so that nothing is left in /dev/shm.
struct Unlink {
    std::string name;
    ~Unlink() { PL_shm_unlink(name.c_str()); }
};

int wait_child(pid_t child)
{
    int raw = 0;
    EXPECT_EQ(waitpid(child, &raw, 0), child);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(SharedMemory, AreasAreExclusiveOwnerOnlyAndShared)
{
    const Unlink u{unique_name("area")};
    PL_SHM area {};
    ASSERT_EQ(PL_shm_create(u.name.c_str(), 100004, &area), 0);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + u.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 100004);
    EXPECT_EQ(static_cast<unsigned char*>(area.base)[100003], 0);

    PL_SHM second {};
    EXPECT_EQ(PL_shm_create(u.name.c_str(), 16, &second), -1);
    EXPECT_EQ(errno, EEXIST);

    const pid_t child = fork();
    if (child == 0) {
        PL_SHM mine {};
        if (PL_shm_open(u.name.c_str(), 100004, &mine) != 0 || mine.size != 100004) {
            _exit(2);
        }
        std::memcpy(static_cast<char*>(mine.base) + 4, "hello", 5);
        _exit(0);
    }
    EXPECT_EQ(wait_child(child), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(area.base) + 4, "hello", 5), 0);

    EXPECT_EQ(PL_shm_open(u.name.c_str(), 200000, &second), -1);  // shorter than asked for
    EXPECT_EQ(errno, EINVAL);
    PL_shm_close(&area);
    EXPECT_EQ(PL_shm_unlink(u.name.c_str()), 0);
    EXPECT_EQ(PL_shm_open(u.name.c_str(), 0, &second), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST(SharedMemory, TheMutexExcludesAcrossProcessesAndIsAbandonedByADeadHolder)
{
    const Unlink u{unique_name("mutex")};
    PL_SHM_MUTEX* mutex = nullptr;
    ASSERT_EQ(PL_shm_mutex_create(u.name.c_str(), &mutex), 0);
    ASSERT_EQ(PL_shm_mutex_lock(mutex, -1), 0);

    const pid_t waiter = fork();
    if (waiter == 0) {
        PL_SHM_MUTEX* mine = nullptr;
        if (PL_shm_mutex_open(u.name.c_str(), &mine) != 0) {
            _exit(2);
        }
        if (PL_shm_mutex_lock(mine, 20) != 1) {  // held by the parent
            _exit(3);
        }
        _exit(0);
    }
    EXPECT_EQ(wait_child(waiter), 0);
    ASSERT_EQ(PL_shm_mutex_unlock(mutex), 0);

    const pid_t holder = fork();
    if (holder == 0) {
        PL_SHM_MUTEX* mine = nullptr;
        if (PL_shm_mutex_open(u.name.c_str(), &mine) != 0 || PL_shm_mutex_lock(mine, -1) != 0) {
            _exit(2);
        }
        _exit(0);  // dies holding it
    }
    EXPECT_EQ(wait_child(holder), 0);
    EXPECT_EQ(PL_shm_mutex_lock(mutex, 1000), -1);
    EXPECT_EQ(errno, EOWNERDEAD);
    EXPECT_EQ(PL_shm_mutex_lock(mutex, 1000), 0);  // usable again for an orderly close
    EXPECT_EQ(PL_shm_mutex_unlock(mutex), 0);
    PL_shm_mutex_close(mutex);
}

TEST(SharedMemory, EventsResetWhenTakenAndReleaseOneWaiterPerSet)
{
    const Unlink u{unique_name("event")};
    PL_SHM_EVENT* event = nullptr;
    ASSERT_EQ(PL_shm_event_create(u.name.c_str(), 1, &event), 0);
    EXPECT_EQ(PL_shm_event_wait(event, 0), 0);  // created signalled
    EXPECT_EQ(PL_shm_event_wait(event, 20), 1); // reset by the wait

    EXPECT_EQ(PL_shm_event_set(event), 0);
    EXPECT_EQ(PL_shm_event_set(event), 0);       // a second set changes nothing
    EXPECT_EQ(PL_shm_event_wait(event, 0), 0);
    EXPECT_EQ(PL_shm_event_wait(event, 0), 1);

    // Two sleeping waiters, one set: exactly one goes on.
    PL_SHM_EVENT* other = nullptr;
    ASSERT_EQ(PL_shm_event_open(u.name.c_str(), &other), 0);
    std::atomic<int> released{0};
    auto wait_once = [&](PL_SHM_EVENT* e) {
        if (PL_shm_event_wait(e, 300) == 0) {
            ++released;
        }
    };
    std::thread a(wait_once, event), b(wait_once, other);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PL_shm_event_set(other), 0);
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 1);
    PL_shm_event_close(other);
    PL_shm_event_close(event);
}

TEST(SharedMemory, ASetInAnotherProcessReleasesAWait)
{
    const Unlink u{unique_name("cross")};
    PL_SHM_EVENT* event = nullptr;
    ASSERT_EQ(PL_shm_event_create(u.name.c_str(), 0, &event), 0);
    const pid_t child = fork();
    if (child == 0) {
        PL_SHM_EVENT* mine = nullptr;
        usleep(50000);
        if (PL_shm_event_open(u.name.c_str(), &mine) != 0 || PL_shm_event_set(mine) != 0) {
            _exit(2);
        }
        _exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PL_shm_event_wait(event, 10000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(wait_child(child), 0);
    PL_shm_event_close(event);
}

TEST(SharedMemory, BadNamesAndUninitialisedObjectsAreRefused)
{
    PL_SHM area {};
    for (const char* bad : {"", "a/b", "/x"}) {
        EXPECT_EQ(PL_shm_create(bad, 16, &area), -1) << bad;
        EXPECT_EQ(errno, EINVAL);
    }
    const Unlink u{unique_name("raw")};
    EXPECT_EQ(PL_shm_create(u.name.c_str(), 0, &area), -1);
    ASSERT_EQ(PL_shm_create(u.name.c_str(), 4096, &area), 0);  // zeros: no event, no mutex yet
    PL_SHM_EVENT* event = nullptr;
    PL_SHM_MUTEX* mutex = nullptr;
    EXPECT_EQ(PL_shm_event_open(u.name.c_str(), &event), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(PL_shm_mutex_open(u.name.c_str(), &mutex), -1);
    EXPECT_EQ(errno, EAGAIN);
    PL_shm_close(&area);
    EXPECT_EQ(PL_shm_mutex_create(u.name.c_str(), &mutex), -1);  // exists
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
