/*
 * platform/fdio.cpp
 *    Whole transfers on file descriptors, with EINTR retried, short transfers continued and
 *    SIGPIPE kept from the process.
 *
 * INTERFACE ROUTINES
 *    PL_read_full, PL_write_full, PL_pread_full, PL_pwrite_full
 *
 * NOTES
 *    The SIGPIPE handling is the one libraries use when they cannot own the process's signal
 *    dispositions: block the signal in this thread, write, and when the write failed with EPIPE
 *    and no SIGPIPE was pending before, consume the one the write left pending.
 */
#include "platform/fdio.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

// Blocks SIGPIPE in the calling thread for its lifetime and swallows one raised meanwhile.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask_);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    void write_failed(int error) { raised_ = raised_ || error == EPIPE; }

    ~SigpipeGuard()
    {
        const int saved = errno;
        if (raised_ && !was_pending_) {
            sigset_t pipe_only;
            sigemptyset(&pipe_only);
            sigaddset(&pipe_only, SIGPIPE);
            const timespec no_wait{0, 0};
            while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        errno = saved;
    }

private:
    sigset_t old_mask_{};
    bool was_pending_ = false;
    bool raised_ = false;
};

template <typename Transfer>
int transfer_all(size_t n, Transfer transfer)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = transfer(done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            errno = 0;  // end of file (reads) or a device that takes nothing (writes)
            return -1;
        }
        done += static_cast<size_t>(got);
    }
    return 0;
}

}  // namespace

int PL_read_full(int fd, void* buffer, size_t n)
{
    auto* bytes = static_cast<char*>(buffer);
    return transfer_all(n, [&](size_t done) { return read(fd, bytes + done, n - done); });
}

int PL_write_full(int fd, const void* buffer, size_t n)
{
    const auto* bytes = static_cast<const char*>(buffer);
    SigpipeGuard guard;
    return transfer_all(n, [&](size_t done) {
        const ssize_t put = write(fd, bytes + done, n - done);
        if (put < 0) {
            guard.write_failed(errno);
        }
        return put;
    });
}

int PL_pread_full(int fd, void* buffer, size_t n, off_t offset)
{
    auto* bytes = static_cast<char*>(buffer);
    return transfer_all(n, [&](size_t done) {
        return pread(fd, bytes + done, n - done, offset + static_cast<off_t>(done));
    });
}

int PL_pwrite_full(int fd, const void* buffer, size_t n, off_t offset)
{
    const auto* bytes = static_cast<const char*>(buffer);
    return transfer_all(n, [&](size_t done) {
        return pwrite(fd, bytes + done, n - done, offset + static_cast<off_t>(done));
    });
}
