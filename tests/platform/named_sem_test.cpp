/*
 * tests/platform/named_sem_test.cpp
 *    Named semaphores.
 *
 *    creation: exclusive and owner-only; a stale semaphore of the name is replaced
 *    use: post and wait across handles, time-outs, a wait released from another process
 *    names: bad names refused; unlink leaves open handles working
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/named_sem.h"

namespace {

std::string unique_name(const char* what)
{
    return std::string("zyltest_sem_") + what + "_" + std::to_string(getpid());
}

bool exists(const std::string& name)
{
    struct stat st {};
    return stat(("/dev/shm/sem." + name).c_str(), &st) == 0;
}

TEST(NamedSem, CreationIsOwnerOnlyAndReplacesAStaleSemaphore)
{
    const std::string name = unique_name("create");
    PL_SEM stale = nullptr;
    ASSERT_EQ(PL_named_sem_create(name.c_str(), 1, &stale), 0);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/sem." + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    PL_SEM fresh = nullptr;
    ASSERT_EQ(PL_named_sem_create(name.c_str(), 0, &fresh), 0);  // the stale count is gone
    EXPECT_EQ(PL_named_sem_wait(fresh, 0), 1);
    EXPECT_EQ(PL_named_sem_wait(stale, 0), 0);  // the old handle is its own semaphore
    PL_named_sem_close(stale);
    PL_named_sem_close(fresh);
    EXPECT_EQ(PL_named_sem_unlink(name.c_str()), 0);
    EXPECT_FALSE(exists(name));
    EXPECT_EQ(PL_named_sem_unlink(name.c_str()), 0);  // gone already: no failure
}

TEST(NamedSem, APostInOneProcessReleasesAWaitInAnother)
{
    const std::string name = unique_name("post");
    PL_SEM sem = nullptr;
    ASSERT_EQ(PL_named_sem_create(name.c_str(), 0, &sem), 0);
    const pid_t child = fork();
    if (child == 0) {
        PL_SEM mine = nullptr;
        if (PL_named_sem_open(name.c_str(), &mine) != 0) {
            _exit(2);
        }
        _exit(PL_named_sem_post(mine) == 0 ? 0 : 3);
    }
    EXPECT_EQ(PL_named_sem_wait(sem, 10000), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(PL_named_sem_wait(sem, 20), 1);  // nothing left: the time runs out
    EXPECT_EQ(PL_named_sem_unlink(name.c_str()), 0);
    EXPECT_EQ(PL_named_sem_post(sem), 0);  // an unlinked semaphore still works for its holders
    EXPECT_EQ(PL_named_sem_wait(sem, -1), 0);
    PL_named_sem_close(sem);
}

TEST(NamedSem, BadNamesAndMissingSemaphoresAreRefused)
{
    PL_SEM sem = nullptr;
    for (const char* bad : {"", "a/b", "/lead"}) {
        EXPECT_EQ(PL_named_sem_create(bad, 0, &sem), -1) << bad;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(PL_named_sem_create(std::string(201, 'x').c_str(), 0, &sem), -1);
    EXPECT_EQ(PL_named_sem_open(unique_name("missing").c_str(), &sem), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(PL_named_sem_wait(nullptr, 0), -1);
}

}  // namespace
