/*
 * platform/named_mutex.cpp
 *    Named mutexes between processes as flock(2) locks on files in the run directory.
 *
 * INTERFACE ROUTINES
 *    PL_named_mutex_create, PL_named_mutex_open, PL_named_mutex_lock, PL_named_mutex_unlock,
 *    PL_named_mutex_close
 *
 * NOTES
 *    The servers of an instance may run under other accounts than the listener that makes the
 *    mutex, so the file is made with mode 0644 and opened read-only: flock needs no write
 *    right, and a read-only file cannot be truncated or filled by those who merely open it.
 *    Only its owner may change it. The run directory is ZYLHOME/tmp; it must be a real
 *    directory (not a link) that neither group nor others may write to, so nobody else can
 *    put a file or a link of the mutex's name in it. Without ZYLHOME the directory is the
 *    per-account private one of the named pipes, which only serves processes of one account.
 *
 *    The file is never removed: a taker that opened a file which was then unlinked and made
 *    again would lock a file nobody else sees. A left-over file is harmless; the kernel drops
 *    its locks when the holder dies.
 */
#include "platform/named_mutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/named_pipe.h"
#include "platform/unique_fd.h"

struct PL_NAMED_MUTEX {
    int fd = -1;
    bool held = false;
};

namespace {

constexpr mode_t mutex_file_mode = 0644;
constexpr mode_t run_dir_mode = 0755;

int fail(int error)
{
    errno = error;
    return -1;
}

bool valid_name(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    const std::string n = name;
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos;
}

// A directory that is no link and that neither group nor others may write to.
int check_shared_dir(const std::string& dir)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        return -1;
    }
    if (!S_ISDIR(st.st_mode) || (st.st_mode & 022) != 0) {
        return fail(EPERM);
    }
    return 0;
}

// The run directory: ZYLHOME/tmp (made by its creator when missing), else the private one.
int run_directory(bool make, std::string* dir)
{
    const char* home = std::getenv("ZYLHOME");
    if (home == nullptr || *home == '\0') {
        char buf[4096];
        if (PL_pipe_run_directory(buf, sizeof buf) != 0) {
            return -1;
        }
        *dir = buf;
        return 0;
    }
    *dir = std::string(home) + "/tmp";
    if (make && mkdir(dir->c_str(), run_dir_mode) != 0 && errno != EEXIST) {
        return -1;
    }
    return check_shared_dir(*dir);
}

// A regular file that neither group nor others may write to.
int check_mutex_file(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return -1;
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 022) != 0) {
        return fail(EPERM);
    }
    return 0;
}

int open_mutex(const char* name, bool make, PL_NAMED_MUTEX** out)
{
    if (out == nullptr) {
        return fail(EINVAL);
    }
    *out = nullptr;
    if (!valid_name(name)) {
        return fail(EINVAL);
    }
    std::string dir;
    if (run_directory(make, &dir) != 0) {
        return -1;
    }
    const std::string path = dir + "/" + name;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (make ? O_CREAT : 0);
    zyl::UniqueFd fd;
    do {
        fd.fd = open(path.c_str(), flags, mutex_file_mode);
    } while (fd.fd < 0 && errno == EINTR);
    if (fd.fd < 0) {
        return -1;
    }
    if (make) {
        // The umask may have narrowed the mode; the servers of other accounts must open it.
        struct stat st {};
        if (fstat(fd.fd, &st) == 0 && st.st_uid == geteuid() &&
            (st.st_mode & 07777) != mutex_file_mode && fchmod(fd.fd, mutex_file_mode) != 0) {
            return -1;
        }
    }
    if (check_mutex_file(fd.fd) != 0) {
        return -1;
    }
    auto* mutex = new (std::nothrow) PL_NAMED_MUTEX;
    if (mutex == nullptr) {
        return fail(ENOMEM);
    }
    mutex->fd = fd.release();
    *out = mutex;
    return 0;
}

int flock_retrying(int fd, int operation)
{
    int rc;
    do {
        rc = flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

int PL_named_mutex_create(const char* name, PL_NAMED_MUTEX** out)
{
    return open_mutex(name, true, out);
}

int PL_named_mutex_open(const char* name, PL_NAMED_MUTEX** out)
{
    return open_mutex(name, false, out);
}

int PL_named_mutex_lock(PL_NAMED_MUTEX* mutex)
{
    if (mutex == nullptr || mutex->fd < 0) {
        return fail(EINVAL);
    }
    if (flock_retrying(mutex->fd, LOCK_EX) != 0) {
        return -1;
    }
    mutex->held = true;
    return 0;
}

int PL_named_mutex_unlock(PL_NAMED_MUTEX* mutex)
{
    if (mutex == nullptr || mutex->fd < 0) {
        return fail(EINVAL);
    }
    if (!mutex->held) {
        return fail(EPERM);
    }
    if (flock_retrying(mutex->fd, LOCK_UN) != 0) {
        return -1;
    }
    mutex->held = false;
    return 0;
}

void PL_named_mutex_close(PL_NAMED_MUTEX* mutex)
{
    if (mutex == nullptr) {
        return;
    }
    if (mutex->fd >= 0) {
        close(mutex->fd);  // drops a lock this handle holds
    }
    delete mutex;
}
