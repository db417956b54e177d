/*
 * tests/support/test_pipe.h
 *    A pipe for a test: both ends closed at its end, one end closable early.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

namespace zyltest {

struct Pipe {
    int fd[2] = {-1, -1};  // read end, write end
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe()
    {
        for (int f : fd) {
            if (f >= 0) {
                close(f);
            }
        }
    }
    void close_end(int i)
    {
        if (fd[i] >= 0) {
            close(fd[i]);
            fd[i] = -1;
        }
    }
};

}  // namespace zyltest
