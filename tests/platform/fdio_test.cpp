/*
 * tests/platform/fdio_test.cpp
 *    Whole transfers on descriptors.
 *
 *    reads: a value that arrives in pieces, an end of file before the value is complete
 *    writes: a reader that has gone gives -1 with EPIPE and no SIGPIPE
 *    offsets: positioned reads and writes
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "platform/fdio.h"
#include "support/test_pipe.h"

namespace {

using zyltest::Pipe;

TEST(FdIo, ReadWaitsForAValueThatArrivesInPieces)
{
    Pipe p;
    std::thread writer([&] {
        for (char c : std::string("abcdef")) {
            ASSERT_EQ(write(p.fd[1], &c, 1), 1);
            usleep(1000);
        }
    });
    char got[6];
    EXPECT_EQ(PL_read_full(p.fd[0], got, sizeof got), 0);
    writer.join();
    EXPECT_EQ(std::string(got, 6), "abcdef");
}

TEST(FdIo, EndOfFileBeforeTheValueIsAFailure)
{
    Pipe p;
    ASSERT_EQ(write(p.fd[1], "ab", 2), 2);
    p.close_end(1);
    char got[4];
    EXPECT_EQ(PL_read_full(p.fd[0], got, sizeof got), -1);
    EXPECT_EQ(errno, 0);
}

TEST(FdIo, WriteToAVanishedReaderFailsWithoutSigpipe)
{
    Pipe p;
    p.close_end(0);
    EXPECT_EQ(PL_write_full(p.fd[1], "abc", 3), -1);
    EXPECT_EQ(errno, EPIPE);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // none left pending either
}

TEST(FdIo, PositionedTransfers)
{
    char path[] = "/tmp/fdio_testXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    EXPECT_EQ(PL_pwrite_full(fd, "xyz", 3, 10), 0);
    char got[3];
    EXPECT_EQ(PL_pread_full(fd, got, 3, 10), 0);
    EXPECT_EQ(std::string(got, 3), "xyz");
    EXPECT_EQ(PL_pread_full(fd, got, 3, 12), -1);  // only one byte there
    close(fd);
}

}  // namespace
