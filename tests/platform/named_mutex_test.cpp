/*
 * tests/platform/named_mutex_test.cpp
 *    Named mutexes between processes.
 *
 *    life: create, open, lock, unlock, close; opening a mutex nobody made fails; bad names
 *    exclusion: two handles of one process exclude each other; a killed holder releases it
 *    files: the file may be opened by other accounts but written by none; links are refused
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/env_guard.h"
#include "platform/named_mutex.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

constexpr const char* mutex_name = "ZYL_8.1.1_test_portmgr_shared_mutex";

// Members are initialised in declaration order, so home has to stay above zylhome, whose
// initialiser uses home.path(). The mutex name is fixed; the tests keep apart only because each
// fixture object has its own scratch home.
class NamedMutex : public ::testing::Test {
protected:
    ScratchDir home;
    EnvGuard zylhome{"ZYLHOME", home.path()};

    std::string file() const { return home / ("tmp/" + std::string(mutex_name)); }

    // Whether a fresh descriptor of the file can take the lock now (and gives it back).
    bool is_free() const
    {
        // flock locks belong to the open file description. A new open gets its own, so this probe
        // conflicts even with a lock held elsewhere in this same process.
        const int fd = open(file().c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // LOCK_NB makes a held lock an immediate failure instead of a wait. If the open failed,
        // flock on -1 fails too and the answer is false.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        // No other descriptor shares this description, so closing it drops a lock the probe just
        // took.
        close(fd);
        return free;
    }
};

TEST_F(NamedMutex, CreateOpenLockUnlockClose)
{
    PL_NAMED_MUTEX* made = nullptr;
    ASSERT_EQ(PL_named_mutex_create(mutex_name, &made), 0);
    ASSERT_NE(made, nullptr);
    PL_NAMED_MUTEX* opened = nullptr;
    ASSERT_EQ(PL_named_mutex_open(mutex_name, &opened), 0);

    EXPECT_EQ(PL_named_mutex_unlock(opened), -1);  // not held by this handle
    EXPECT_EQ(PL_named_mutex_lock(opened), 0);
    EXPECT_FALSE(is_free());
    EXPECT_EQ(PL_named_mutex_unlock(opened), 0);
    EXPECT_TRUE(is_free());
    // A bare flock with LOCK_UN succeeds on an unlocked file, so this -1 asks for more than the
    // plain system call reports.
    EXPECT_EQ(PL_named_mutex_unlock(opened), -1);

    EXPECT_EQ(PL_named_mutex_lock(made), 0);
    PL_named_mutex_close(made);  // closing a holder releases it
    EXPECT_TRUE(is_free());
    PL_named_mutex_close(opened);
    PL_named_mutex_close(nullptr);
}

TEST_F(NamedMutex, SecondCreateUsesTheExistingMutex)
{
    PL_NAMED_MUTEX* first = nullptr;
    PL_NAMED_MUTEX* second = nullptr;
    ASSERT_EQ(PL_named_mutex_create(mutex_name, &first), 0);
    ASSERT_EQ(PL_named_mutex_lock(first), 0);
    ASSERT_EQ(PL_named_mutex_create(mutex_name, &second), 0);
    // The probe opens by path: had the second create put a new file there, it would lock that one
    // and report free.
    EXPECT_FALSE(is_free());  // the second create did not replace the locked file
    PL_named_mutex_close(first);
    PL_named_mutex_close(second);
}

TEST_F(NamedMutex, OpenOfAMissingMutexFails)
{
    // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
    // failed open clears the result.
    PL_NAMED_MUTEX* m = reinterpret_cast<PL_NAMED_MUTEX*>(&m);
    EXPECT_EQ(PL_named_mutex_open(mutex_name, &m), -1);
    EXPECT_EQ(m, nullptr);
    // Success here also shows that the failed open did not make the directory. The next open then
    // misses only the file.
    ASSERT_EQ(mkdir((home / "tmp").c_str(), 0755), 0);
    EXPECT_EQ(PL_named_mutex_open(mutex_name, &m), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(NamedMutex, BadNamesAndArgumentsAreRefused)
{
    PL_NAMED_MUTEX* m = nullptr;
    for (const char* name : {"", ".", "..", "a/b", "/abs"}) {
        EXPECT_EQ(PL_named_mutex_create(name, &m), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    EXPECT_EQ(PL_named_mutex_create(nullptr, &m), -1);
    EXPECT_EQ(PL_named_mutex_create(mutex_name, nullptr), -1);
    EXPECT_EQ(PL_named_mutex_lock(nullptr), -1);
    EXPECT_EQ(PL_named_mutex_unlock(nullptr), -1);
}

TEST_F(NamedMutex, FileIsReadableByAllAndWritableByItsOwnerOnly)
{
    // With this mask a plain creation with 0644 would end up as 0600, so the exact mode below
    // shows that the umask does not decide it. The mask is process-wide and is put back before an
    // assertion can leave the test.
    const mode_t old_mask = umask(077);
    PL_NAMED_MUTEX* m = nullptr;
    const int rc = PL_named_mutex_create(mutex_name, &m);
    umask(old_mask);
    ASSERT_EQ(rc, 0);
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    PL_named_mutex_close(m);
}

TEST_F(NamedMutex, LinksAndWritableRunDirectoriesAreRefused)
{
    ASSERT_EQ(mkdir((home / "tmp").c_str(), 0755), 0);
    const std::string target = home.write("elsewhere", "");
    ASSERT_EQ(symlink(target.c_str(), file().c_str()), 0);
    PL_NAMED_MUTEX* m = nullptr;
    EXPECT_EQ(PL_named_mutex_create(mutex_name, &m), -1);
    EXPECT_EQ(PL_named_mutex_open(mutex_name, &m), -1);
    // With the link gone, the refusal below can only come from the directory's mode.
    ASSERT_EQ(unlink(file().c_str()), 0);

    // chmod ignores the umask, whereas mkdir with 0777 would usually lose the write bits for
    // others.
    ASSERT_EQ(chmod((home / "tmp").c_str(), 0777), 0);
    EXPECT_EQ(PL_named_mutex_create(mutex_name, &m), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(NamedMutex, TwoHandlesExcludeEachOther)
{
    PL_NAMED_MUTEX* a = nullptr;
    PL_NAMED_MUTEX* b = nullptr;
    ASSERT_EQ(PL_named_mutex_create(mutex_name, &a), 0);
    ASSERT_EQ(PL_named_mutex_open(mutex_name, &b), 0);
    ASSERT_EQ(PL_named_mutex_lock(a), 0);

    std::atomic<bool> b_has_it{false};
    std::thread waiter([&] {
        EXPECT_EQ(PL_named_mutex_lock(b), 0);
        b_has_it = true;
    });
    // Gives the waiter time to reach the lock. A slow start only leaves the flag false, so it
    // cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(b_has_it.load());  // still waiting while a holds it
    // Must come before the join, since the waiter is blocked until a lets go.
    EXPECT_EQ(PL_named_mutex_unlock(a), 0);
    waiter.join();
    EXPECT_TRUE(b_has_it.load());
    // The lock belongs to handle b, not to the thread that took it, so it outlives the thread.
    EXPECT_FALSE(is_free());
    PL_named_mutex_close(b);
    PL_named_mutex_close(a);
}

TEST_F(NamedMutex, KilledHolderReleasesIt)
{
    PL_NAMED_MUTEX* m = nullptr;
    ASSERT_EQ(PL_named_mutex_create(mutex_name, &m), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PL_NAMED_MUTEX* own = nullptr;  // its own handle: the inherited one shares our lock
        const char ok = PL_named_mutex_open(mutex_name, &own) == 0 && PL_named_mutex_lock(own) == 0;
        (void)!write(ready[1], &ok, 1);
        // The child must not return from here, or it would carry on with the test program's
        // remaining tests.
        for (;;) {
            pause();
        }
    }
    // Leaves the child as the only writer, so if it dies early the read returns 0 instead of
    // blocking for ever.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 1);
    EXPECT_FALSE(is_free());

    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // SIGKILL takes effect asynchronously. Once the child is reaped its descriptors are closed, so
    // the probe below cannot run too early.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(is_free());
    EXPECT_EQ(PL_named_mutex_lock(m), 0);
    PL_named_mutex_close(m);
}

}  // namespace
