/*
 * platform/unique_fd.h
 *    A descriptor owned by a scope: closed when the owner goes, unless released first.
 */
#ifndef PLATFORM_UNIQUE_FD_H
#define PLATFORM_UNIQUE_FD_H

#ifdef __cplusplus
#include <unistd.h>

namespace zyl {

struct UniqueFd {
    int fd = -1;
    UniqueFd() = default;
    explicit UniqueFd(int f) : fd(f) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    // Closes the descriptor held (if any).
    void reset()
    {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    // Hands the descriptor over; the owner then holds none.
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

}  // namespace zyl
#endif

#endif /* PLATFORM_UNIQUE_FD_H */
