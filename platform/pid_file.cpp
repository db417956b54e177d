/*
 * platform/pid_file.cpp
 *    Pid files under a POSIX record lock.
 *
 * INTERFACE ROUTINES
 *    PL_pid_file_hold, PL_pid_file_holder, PL_pid_file_release
 *
 * NOTES
 *    A holder that gives up removes the file before it drops the lock. A taker that locks a
 *    file therefore checks afterwards that the path still names the file it locked; if the
 *    file was removed in between, it starts over on the new file, so two processes can never
 *    both believe they hold the pid file.
 *
 *    POSIX record locks belong to the process, and closing any descriptor of the file drops
 *    them; so the files this process holds are remembered, and a question about one of them is
 *    answered without opening it.
 */
#include "platform/pid_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio.h"

namespace {

int fail(int error)
{
    errno = error;
    return -1;
}

struct flock whole_file(short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

using FileId = std::pair<dev_t, ino_t>;

// The pid files this process holds; a forked child holds none of its parent's.
struct Held {
    std::mutex lock;
    std::set<FileId> files;
    pid_t owner = 0;  // the process that filled files
};

Held& held()
{
    static Held* h = new Held;  // usable before main and until the very end
    return *h;
}

// The held set of this process (lock taken), emptied first in a child.
std::set<FileId>& held_files()
{
    Held& h = held();
    if (h.owner != getpid()) {
        h.files.clear();
        h.owner = getpid();
    }
    return h.files;
}

bool id_of_path(const char* path, FileId* id)
{
    struct stat st {};
    if (stat(path, &st) != 0) {
        return false;
    }
    *id = {st.st_dev, st.st_ino};
    return true;
}

bool id_of_fd(int fd, FileId* id)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    *id = {st.st_dev, st.st_ino};
    return true;
}

bool held_here(const char* path)
{
    FileId id;
    std::lock_guard<std::mutex> lock(held().lock);
    return id_of_path(path, &id) && held_files().count(id) != 0;
}

// The pid of the process holding a lock on fd, or 0.
int holder_of(int fd, pid_t* pid)
{
    struct flock lock = whole_file(F_WRLCK);
    if (fcntl(fd, F_GETLK, &lock) != 0) {
        return -1;
    }
    *pid = lock.l_type == F_UNLCK ? 0 : lock.l_pid;
    return 0;
}

// Whether path still names the file open on fd.
bool same_file(const char* path, int fd)
{
    FileId a, b;
    return id_of_path(path, &a) && id_of_fd(fd, &b) && a == b;
}

int write_pid(int fd)
{
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd, 0) != 0) {
        return -1;
    }
    return PL_pwrite_full(fd, text, static_cast<size_t>(n), 0);
}

}  // namespace

int PL_pid_file_hold(const char* path, int* fd, pid_t* holder)
{
    if (path == nullptr || *path == '\0' || fd == nullptr) {
        return fail(EINVAL);
    }
    if (held_here(path)) {
        if (holder != nullptr) {
            *holder = getpid();
        }
        return 1;  // opening it again would drop our own lock
    }
    for (;;) {
        const int f = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (f < 0) {
            return -1;
        }
        struct flock lock = whole_file(F_WRLCK);
        if (fcntl(f, F_SETLK, &lock) != 0) {
            const int error = errno;
            pid_t other = 0;
            if ((error == EAGAIN || error == EACCES) && holder != nullptr) {
                holder_of(f, &other);
                *holder = other;
            }
            close(f);
            return error == EAGAIN || error == EACCES ? 1 : fail(error);
        }
        if (!same_file(path, f)) {
            close(f);  // its holder removed it while we waited: take the new one
            continue;
        }
        if (write_pid(f) != 0) {
            const int error = errno;
            unlink(path);
            close(f);
            return fail(error);
        }
        FileId id;
        id_of_fd(f, &id);
        {
            std::lock_guard<std::mutex> lock(held().lock);
            held_files().insert(id);
        }
        *fd = f;
        return 0;
    }
}

int PL_pid_file_holder(const char* path, pid_t* pid)
{
    if (path == nullptr || pid == nullptr) {
        return fail(EINVAL);
    }
    if (held_here(path)) {
        *pid = getpid();
        return 1;
    }
    const int f = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f < 0) {
        if (errno == ENOENT) {
            *pid = 0;
            return 0;
        }
        return -1;
    }
    pid_t holder = 0;
    const int rc = holder_of(f, &holder);
    const int error = errno;
    close(f);  // we hold no lock on it, so closing drops nothing of ours
    if (rc != 0) {
        return fail(error);
    }
    *pid = holder;
    return holder != 0 ? 1 : 0;
}

int PL_pid_file_release(const char* path, int fd)
{
    if (path == nullptr || fd < 0) {
        return fail(EINVAL);
    }
    const int rc = same_file(path, fd) ? unlink(path) : 0;
    const int error = errno;
    FileId id;
    if (id_of_fd(fd, &id)) {
        std::lock_guard<std::mutex> lock(held().lock);
        held_files().erase(id);
    }
    close(fd);
    return rc == 0 ? 0 : fail(error);
}
