/*
 * platform/named_sem.cpp
 *    POSIX named semaphores, created exclusively and owner-only.
 *
 * INTERFACE ROUTINES
 *    PL_named_sem_create, PL_named_sem_open, PL_named_sem_give, PL_named_sem_post,
 *    PL_named_sem_wait, PL_named_sem_close, PL_named_sem_unlink
 *
 * NOTES
 *    glibc keeps a named semaphore "/NAME" as the file /dev/shm/sem.NAME; PL_named_sem_give
 *    changes that file's owner, since sem_open gives no descriptor to change it through.
 */
#include "platform/named_sem.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t max_name = 200;

int fail(int error)
{
    errno = error;
    return -1;
}

// "/NAME", or false for a name that is empty, too long or holds a "/".
bool posix_name(const char* name, std::string* out)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) > max_name ||
        std::strchr(name, '/') != nullptr) {
        return false;
    }
    *out = std::string("/") + name;
    return true;
}

}  // namespace

int PL_named_sem_create(const char* name, unsigned initial, PL_SEM* sem)
{
    std::string n;
    if (sem == nullptr || !posix_name(name, &n)) {
        return fail(EINVAL);
    }
    if (sem_unlink(n.c_str()) != 0 && errno != ENOENT) {
        return -1;  // a stale one that we may not remove
    }
    sem_t* s = sem_open(n.c_str(), O_CREAT | O_EXCL, 0600, initial);
    if (s == SEM_FAILED) {
        return -1;
    }
    *sem = s;
    return 0;
}

int PL_named_sem_open(const char* name, PL_SEM* sem)
{
    std::string n;
    if (sem == nullptr || !posix_name(name, &n)) {
        return fail(EINVAL);
    }
    sem_t* s = sem_open(n.c_str(), 0);
    if (s == SEM_FAILED) {
        return -1;
    }
    *sem = s;
    return 0;
}

int PL_named_sem_give(const char* name, uid_t uid, gid_t gid)
{
    std::string n;
    if (!posix_name(name, &n)) {
        return fail(EINVAL);
    }
    const std::string file = "/dev/shm/sem." + n.substr(1);
    return lchown(file.c_str(), uid, gid);
}

int PL_named_sem_post(PL_SEM sem)
{
    return sem == nullptr ? fail(EINVAL) : sem_post(sem);
}

int PL_named_sem_wait(PL_SEM sem, int timeout_ms)
{
    if (sem == nullptr) {
        return fail(EINVAL);
    }
    if (timeout_ms < 0) {
        while (sem_wait(sem) != 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
        return 0;
    }
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT) {
            return 1;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

void PL_named_sem_close(PL_SEM sem)
{
    if (sem != nullptr) {
        sem_close(sem);
    }
}

int PL_named_sem_unlink(const char* name)
{
    std::string n;
    if (!posix_name(name, &n)) {
        return fail(EINVAL);
    }
    if (sem_unlink(n.c_str()) != 0 && errno != ENOENT) {
        return -1;
    }
    return 0;
}
