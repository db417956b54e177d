/*
 * tests/platform/pid_file_test.cpp
 *    Pid files held by a lock.
 *
 *    holding: one holder at a time; the holder's pid is the kernel's, not the file's text
 *    ends: a holder that dies or releases leaves the file free; no file means no holder
 *    same process: asking about our own pid file keeps our lock
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "common/env_guard.h"
#include "platform/pid_file.h"

namespace {

using zyltest::ScratchDir;

// A child that takes the pid file, tells the parent on a pipe, and waits to be told to go.
struct Holder {
    pid_t pid = -1;
    int release_fd = -1;

    explicit Holder(const std::string& path)
    {
        int ready[2], release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        pid = fork();
        if (pid == 0) {
            close(release[1]);
            int fd = -1;
            const char ok = PL_pid_file_hold(path.c_str(), &fd, nullptr) == 0 ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            char go;
            (void)!read(release[0], &go, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        close(ready[0]);
        release_fd = release[1];
    }
    void end()
    {
        close(release_fd);
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
    }
};

TEST(PidFile, OneHolderAtATimeAndItsPidIsTheKernels)
{
    ScratchDir dir;
    const std::string path = dir / "zylport.pid";
    pid_t pid = -1;
    EXPECT_EQ(PL_pid_file_holder(path.c_str(), &pid), 0);  // no file: nobody
    Holder holder(path);
    std::ofstream(path) << "12345\n";  // what the file says does not matter
    EXPECT_EQ(PL_pid_file_holder(path.c_str(), &pid), 1);
    EXPECT_EQ(pid, holder.pid);
    int fd = -1;
    pid_t other = 0;
    EXPECT_EQ(PL_pid_file_hold(path.c_str(), &fd, &other), 1);
    EXPECT_EQ(other, holder.pid);
    holder.end();  // its end drops the lock, though the file stays
    EXPECT_EQ(PL_pid_file_holder(path.c_str(), &pid), 0);
}

TEST(PidFile, TheHolderAsksWithoutLosingItsLockAndReleasesIt)
{
    ScratchDir dir;
    const std::string path = dir / "svc.pid";
    int fd = -1;
    ASSERT_EQ(PL_pid_file_hold(path.c_str(), &fd, nullptr), 0);
    pid_t pid = -1;
    EXPECT_EQ(PL_pid_file_holder(path.c_str(), &pid), 1);
    EXPECT_EQ(pid, getpid());
    // Still held: a child sees us as the holder.
    const pid_t child = fork();
    if (child == 0) {
        pid_t seen = 0;
        _exit(PL_pid_file_holder(path.c_str(), &seen) == 1 && seen == getppid() ? 0 : 1);
    }
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    std::ifstream in(path);
    long written = 0;
    in >> written;
    EXPECT_EQ(written, static_cast<long>(getpid()));
    EXPECT_EQ(PL_pid_file_release(path.c_str(), fd), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);
    EXPECT_EQ(PL_pid_file_holder(path.c_str(), &pid), 0);
}

}  // namespace
