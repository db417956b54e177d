/*
 * platform/named_pipe.cpp
 *    Named pipes as FIFOs in a private run directory, and anonymous pipes.
 *
 * INTERFACE ROUTINES
 *    PL_pipe_run_directory, PL_named_pipe_create, PL_named_pipe_give, PL_named_pipe_connect,
 *    PL_named_pipe_disconnect, PL_named_pipe_destroy, PL_named_pipe_open, PL_pipe_create,
 *    PL_pipe_close
 *
 * NOTES
 *    Opening a FIFO end waits for the other end: a writer can test for a reader (a
 *    non-blocking open fails with ENXIO until one exists), a reader cannot test for a writer.
 *    So a writer retries non-blocking opens until the deadline, and a reader opens blocking on a
 *    helper thread; when the deadline passes first, the waiting thread releases the helper by
 *    opening the FIFO for writing itself, closes what the helper got, and reports ETIMEDOUT.
 *
 *    Server ends are kept in a table by descriptor. The descriptor of a server end holds, while
 *    no client is connected, the write end of a pipe whose read end is closed: writes fail with
 *    EPIPE and reads with EBADF, so nothing is lost silently.
 */
#include "platform/named_pipe.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* pipe_prefix = "\\\\.\\pipe\\";
constexpr auto retry_pause = std::chrono::milliseconds(5);

struct ServerEnd {
    std::string path;
    int direction;
    bool connected = false;
};

std::mutex table_lock;
std::map<int, ServerEnd> server_ends;

int fail(int error)
{
    errno = error;
    return -1;
}

// A private directory that we (or root, whose listener starts children of other accounts
// there) own and nobody else may write to.
int check_private(const std::string& dir, bool strict)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        return -1;
    }
    const mode_t others = strict ? 077 : 022;
    const bool owner = st.st_uid == geteuid() || st.st_uid == 0;
    if (!S_ISDIR(st.st_mode) || !owner || (st.st_mode & others) != 0) {
        return fail(EPERM);
    }
    return 0;
}

int run_directory(std::string* dir)
{
    const char* home = std::getenv("ZYLHOME");
    bool strict = false;
    if (home != nullptr && *home != '\0') {
        *dir = std::string(home) + "/tmp";
    } else {
        const char* base = std::getenv("TMPDIR");
        *dir = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zyl-" +
               std::to_string(geteuid());
        strict = true;
    }
    if (mkdir(dir->c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    return check_private(*dir, strict);
}

// The FIFO path of a pipe name ("\\.\pipe\NAME" or NAME).
int pipe_path(const char* name, std::string* path)
{
    if (name == nullptr) {
        return fail(EINVAL);
    }
    std::string n = name;
    if (n.rfind(pipe_prefix, 0) == 0) {
        n.erase(0, std::strlen(pipe_prefix));
    }
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos) {
        return fail(EINVAL);
    }
    std::string dir;
    if (run_directory(&dir) != 0) {
        return -1;
    }
    *path = dir + "/" + n;
    return 0;
}

// The FIFO path of a server end into *path; with remove, the end leaves the table. 0; -1
// (EBADF) for a handle that is no server end.
int server_end_path(int handle, bool remove, std::string* path)
{
    std::lock_guard<std::mutex> lock(table_lock);
    const auto it = server_ends.find(handle);
    if (it == server_ends.end()) {
        return fail(EBADF);
    }
    *path = it->second.path;
    if (remove) {
        server_ends.erase(it);
    }
    return 0;
}

// The write end of a pipe with no reader: the stand-in of an unconnected server end.
int dead_end()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    close(fds[0]);
    return fds[1];
}

bool is_fifo(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opens the write end once a reader has the FIFO open; waits for the FIFO to appear, too.
int open_writer(const std::string& path, Clock::time_point deadline)
{
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            const int flags = fcntl(fd, F_GETFL);
            if (!is_fifo(fd) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                close(fd);
                return fail(EINVAL);
            }
            return fd;
        }
        if (errno != ENXIO && errno != ENOENT && errno != EINTR) {
            return -1;
        }
        if (Clock::now() >= deadline) {
            return fail(ETIMEDOUT);
        }
        std::this_thread::sleep_for(retry_pause);
    }
}

// The state a reader's helper thread shares with the thread that waits for it.
struct ReaderWait {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool cancelled = false;
    int fd = -1;
    int error = 0;
};

void reader_helper(const std::string& path, ReaderWait* w)
{
    int fd = -1;
    int error = 0;
    for (;;) {
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);  // blocks until a writer
        error = errno;
        if (fd >= 0 || (error != ENOENT && error != EINTR)) {
            break;
        }
        std::unique_lock<std::mutex> lock(w->m);
        if (w->cv.wait_for(lock, retry_pause, [w] { return w->cancelled; })) {
            break;
        }
    }
    std::lock_guard<std::mutex> lock(w->m);
    w->fd = fd;
    w->error = error;
    w->done = true;
    w->cv.notify_all();
}

int open_reader(const std::string& path, Clock::time_point deadline)
{
    ReaderWait w;
    std::thread helper(reader_helper, path, &w);
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.cv.wait_until(lock, deadline, [&w] { return w.done; })) {
        w.cancelled = true;
        w.cv.notify_all();
        // Release a helper blocked in open() by being the writer it waits for.
        while (!w.done) {
            lock.unlock();
            const int release = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
            lock.lock();
            w.cv.wait_for(lock, retry_pause, [&w] { return w.done; });
            if (release >= 0) {
                close(release);
            }
        }
        lock.unlock();
        helper.join();
        if (w.fd >= 0) {
            close(w.fd);
        }
        return fail(ETIMEDOUT);
    }
    lock.unlock();
    helper.join();
    if (w.fd < 0) {
        return fail(w.error);
    }
    if (!is_fifo(w.fd)) {
        close(w.fd);
        return fail(EINVAL);
    }
    return w.fd;
}

int open_end(const std::string& path, int direction, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    return direction == PL_PIPE_WRITE ? open_writer(path, deadline) : open_reader(path, deadline);
}

// Puts fd in place of a server end's descriptor; fd is closed.
int replace_descriptor(int handle, int fd)
{
    const int rc = dup3(fd, handle, O_CLOEXEC);
    const int error = errno;
    close(fd);
    return rc < 0 ? fail(error) : 0;
}

}  // namespace

int PL_pipe_run_directory(char* dir, size_t size)
{
    std::string d;
    if (dir == nullptr || run_directory(&d) != 0) {
        return dir == nullptr ? fail(EINVAL) : -1;
    }
    if (d.size() >= size) {
        return fail(ENAMETOOLONG);
    }
    std::memcpy(dir, d.c_str(), d.size() + 1);
    return 0;
}

int PL_named_pipe_create(const char* name, int direction, int* handle)
{
    std::string path;
    if (handle == nullptr || (direction != PL_PIPE_READ && direction != PL_PIPE_WRITE)) {
        return fail(EINVAL);
    }
    if (pipe_path(name, &path) != 0) {
        return -1;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0) {
        return -1;  // a stale pipe of a listener that ended
    }
    if (mkfifo(path.c_str(), 0600) != 0) {
        return -1;
    }
    const int fd = dead_end();
    if (fd < 0) {
        const int error = errno;
        unlink(path.c_str());
        return fail(error);
    }
    std::lock_guard<std::mutex> lock(table_lock);
    server_ends[fd] = ServerEnd{path, direction, false};
    *handle = fd;
    return 0;
}

int PL_named_pipe_give(int handle, uid_t uid, gid_t gid)
{
    std::string path;
    if (server_end_path(handle, false, &path) != 0) {
        return -1;
    }
    return lchown(path.c_str(), uid, gid);
}

int PL_named_pipe_connect(int handle, int timeout_ms)
{
    std::string path;
    int direction = 0;
    {
        std::lock_guard<std::mutex> lock(table_lock);
        const auto it = server_ends.find(handle);
        if (it == server_ends.end()) {
            return fail(EBADF);
        }
        if (it->second.connected) {
            return 0;
        }
        path = it->second.path;
        direction = it->second.direction;
    }
    const int fd = open_end(path, direction, timeout_ms);
    if (fd < 0) {
        return -1;
    }
    if (replace_descriptor(handle, fd) != 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(table_lock);
    server_ends[handle].connected = true;
    return 0;
}

int PL_named_pipe_disconnect(int handle)
{
    std::lock_guard<std::mutex> lock(table_lock);
    const auto it = server_ends.find(handle);
    if (it == server_ends.end()) {
        return fail(EBADF);
    }
    if (!it->second.connected) {
        return 0;
    }
    const int stand_in = dead_end();
    if (stand_in < 0 || replace_descriptor(handle, stand_in) != 0) {
        return -1;
    }
    it->second.connected = false;
    return 0;
}

int PL_named_pipe_destroy(int handle)
{
    std::string path;
    if (server_end_path(handle, true, &path) != 0) {
        return -1;
    }
    close(handle);
    unlink(path.c_str());
    return 0;
}

int PL_named_pipe_open(const char* name, int direction, int timeout_ms, int* fd)
{
    std::string path;
    if (fd == nullptr || (direction != PL_PIPE_READ && direction != PL_PIPE_WRITE)) {
        return fail(EINVAL);
    }
    if (pipe_path(name, &path) != 0) {
        return -1;
    }
    const int opened = open_end(path, direction, timeout_ms);
    if (opened < 0) {
        return -1;
    }
    *fd = opened;
    return 0;
}

int PL_pipe_create(int fds[2])
{
    if (fds == nullptr) {
        return fail(EINVAL);
    }
    return pipe2(fds, O_CLOEXEC);
}

int PL_pipe_close(int handle)
{
    {
        std::lock_guard<std::mutex> lock(table_lock);
        if (server_ends.count(handle) == 0) {
            return close(handle);
        }
    }
    return PL_named_pipe_destroy(handle);
}
