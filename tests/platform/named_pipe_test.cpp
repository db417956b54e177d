/*
 * tests/platform/named_pipe_test.cpp
 *    FIFOs standing in for named pipes.
 *
 *    run directory: private, made when missing, refused when others may write to it
 *    names: the "\\.\pipe\" prefix, names that would leave the directory
 *    waits: both ends give up at their time-out; a server end serves one client after another
 *    stand-in: an unconnected server end fails reads and writes
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/env_guard.h"
#include "platform/named_pipe.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

class NamedPipe : public testing::Test {
protected:
    ScratchDir home_;
    EnvGuard zylhome_{"ZYLHOME", home_.path()};
};

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST_F(NamedPipe, RunDirectoryIsPrivateAndMadeWhenMissing)
{
    char dir[PATH_MAX];
    ASSERT_EQ(PL_pipe_run_directory(dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), home_ / "tmp");
    EXPECT_EQ(mode_of(dir), 0700u);

    ASSERT_EQ(chmod(dir, 0777), 0);
    EXPECT_EQ(PL_pipe_run_directory(dir, sizeof dir), -1);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(NamedPipe, WithoutHomeTheDirectoryIsAPrivateOneOfTmpdir)
{
    ScratchDir tmp;
    EnvGuard no_home("ZYLHOME", std::nullopt);
    EnvGuard tmpdir("TMPDIR", tmp.path());
    char dir[PATH_MAX];
    ASSERT_EQ(PL_pipe_run_directory(dir, sizeof dir), 0);
    EXPECT_EQ(std::string(dir), tmp / ("zyl-" + std::to_string(geteuid())));
    EXPECT_EQ(mode_of(dir), 0700u);
    ASSERT_EQ(chmod(dir, 0750), 0);  // a shared directory must be ours alone
    EXPECT_EQ(PL_pipe_run_directory(dir, sizeof dir), -1);
}

TEST_F(NamedPipe, FifoIsPrivateAndNamesStayInTheDirectory)
{
    int handle = -1;
    ASSERT_EQ(PL_named_pipe_create("\\\\.\\pipe\\zyl_test_FIFO_a", PL_PIPE_WRITE, &handle), 0);
    EXPECT_EQ(mode_of(home_ / "tmp/zyl_test_FIFO_a"), 0600u);
    EXPECT_EQ(PL_named_pipe_destroy(handle), 0);
    EXPECT_NE(access((home_ / "tmp/zyl_test_FIFO_a").c_str(), F_OK), 0);
    for (const char* bad : {"../escape", "a/b", "..", ""}) {
        EXPECT_EQ(PL_named_pipe_create(bad, PL_PIPE_READ, &handle), -1) << bad;
        EXPECT_EQ(errno, EINVAL);
    }
}

TEST_F(NamedPipe, WaitsRunOutAtTheirTimeOut)
{
    for (int direction : {PL_PIPE_READ, PL_PIPE_WRITE}) {
        int handle = -1;
        ASSERT_EQ(PL_named_pipe_create("wait", direction, &handle), 0);
        EXPECT_EQ(PL_named_pipe_connect(handle, 50), -1);
        EXPECT_EQ(errno, ETIMEDOUT);
        int fd = -1;
        EXPECT_EQ(PL_named_pipe_open("wait", direction, 50, &fd), -1);  // nobody at the other end
        EXPECT_EQ(errno, ETIMEDOUT);
        PL_named_pipe_destroy(handle);
    }
    int fd = -1;
    EXPECT_EQ(PL_named_pipe_open("never_made", PL_PIPE_READ, 50, &fd), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(NamedPipe, ServerEndServesOneClientAfterAnother)
{
    int server = -1;
    ASSERT_EQ(PL_named_pipe_create("serve", PL_PIPE_WRITE, &server), 0);
    for (char c : std::string("xy")) {
        int client = -1;
        std::thread child([&] { ASSERT_EQ(PL_named_pipe_open("serve", PL_PIPE_READ, 5000, &client), 0); });
        ASSERT_EQ(PL_named_pipe_connect(server, 5000), 0);
        child.join();
        EXPECT_EQ(PL_named_pipe_connect(server, 0), 0);  // connected already
        ASSERT_EQ(write(server, &c, 1), 1);
        ASSERT_EQ(PL_named_pipe_disconnect(server), 0);
        char got = 0;
        EXPECT_EQ(read(client, &got, 1), 1);  // written before the disconnect: still there
        EXPECT_EQ(got, c);
        EXPECT_EQ(read(client, &got, 1), 0);  // then the end of the pipe
        close(client);
    }
    PL_pipe_close(server);
}

TEST_F(NamedPipe, UnconnectedServerEndFailsReadsAndWrites)
{
    int server = -1;
    ASSERT_EQ(PL_named_pipe_create("idle", PL_PIPE_WRITE, &server), 0);
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(server, "x", 1), -1);
    signal(SIGPIPE, SIG_DFL);
    char c;
    EXPECT_EQ(read(server, &c, 1), -1);
    PL_named_pipe_destroy(server);
    EXPECT_EQ(PL_named_pipe_connect(server, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
