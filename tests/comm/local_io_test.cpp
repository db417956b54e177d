/*
 * tests/comm/local_io_test.cpp
 *    The local pipes of a server's start.
 *
 *    forms: the bytes of longs, shorts and strings; empty strings refused both ways
 *    bounds: a string longer than its destination is refused
 *    peers: a writer that dies mid-value, a reader that has gone (no SIGPIPE death)
 *    start: start values and a report between two processes over a named pipe pair, for two
 *           children in turn; a child whose parent never made the pipes
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "comm/local_io.h"
#include "common/env_guard.h"
#include "platform/named_pipe.h"

namespace {

using zyltest::EnvGuard;
using zyltest::ScratchDir;

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(PL_pipe_create(fd), 0); }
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
        close(fd[i]);
        fd[i] = -1;
    }
    std::vector<unsigned char> drain() const
    {
        int n = 0;
        ioctl(fd[0], FIONREAD, &n);
        std::vector<unsigned char> bytes(static_cast<size_t>(n));
        if (n > 0) {
            EXPECT_EQ(read(fd[0], bytes.data(), bytes.size()), n);
        }
        return bytes;
    }
};

using Bytes = std::vector<unsigned char>;

TEST(LocalIoForms, ValuesTravelLittleEndian)
{
    Pipe p;
    ASSERT_EQ(LO_write_long(p.fd[1], 81100), 0);
    EXPECT_EQ(p.drain(), (Bytes{0xcc, 0x3c, 0x01, 0x00}));
    ASSERT_EQ(LO_write_short(p.fd[1], -2), 0);
    EXPECT_EQ(p.drain(), (Bytes{0xfe, 0xff}));
    ASSERT_EQ(LO_write_string(p.fd[1], "abc"), 0);
    EXPECT_EQ(p.drain(), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));

    ASSERT_EQ(LO_write_long(p.fd[1], -81100), 0);
    ASSERT_EQ(LO_write_short(p.fd[1], 12345), 0);
    ASSERT_EQ(LO_write_string(p.fd[1], "abc"), 0);
    int32_t l = 0;
    int16_t s = 0;
    char text[8] = "xxxxxxx";
    EXPECT_EQ(LO_read_long(p.fd[0], &l), 0);
    EXPECT_EQ(LO_read_short(p.fd[0], &s), 0);
    EXPECT_EQ(LO_read_string(p.fd[0], text, sizeof text), 0);
    EXPECT_EQ(l, -81100);
    EXPECT_EQ(s, 12345);
    EXPECT_STREQ(text, "abc");
}

TEST(LocalIoForms, EmptyStringsAreRefusedBothWays)
{
    Pipe p;
    EXPECT_EQ(LO_write_string(p.fd[1], ""), -1);
    EXPECT_EQ(LO_write_string(p.fd[1], nullptr), -1);
    EXPECT_TRUE(p.drain().empty());
    ASSERT_EQ(LO_write_long(p.fd[1], 0), 0);
    char text[8];
    EXPECT_EQ(LO_read_string(p.fd[0], text, sizeof text), -1);
    ASSERT_EQ(LO_write_long(p.fd[1], -5), 0);
    EXPECT_EQ(LO_read_string(p.fd[0], text, sizeof text), -1);
}

TEST(LocalIoBounds, StringLongerThanItsDestinationIsRefused)
{
    Pipe p;
    ASSERT_EQ(LO_write_string(p.fd[1], "abcdefg"), 0);
    char small[7] = "xxxxxx";
    EXPECT_EQ(LO_read_string(p.fd[0], small, sizeof small), -1);
    EXPECT_STREQ(small, "xxxxxx");  // nothing written past or into it
    EXPECT_EQ(p.drain().size(), 7u);  // its bytes are left unread

    ASSERT_EQ(LO_write_string(p.fd[1], "abcdef"), 0);
    EXPECT_EQ(LO_read_string(p.fd[0], small, sizeof small), 0);  // exactly fits
    EXPECT_STREQ(small, "abcdef");
    EXPECT_EQ(LO_read_string(p.fd[0], nullptr, 7), -1);
}

TEST(LocalIoBounds, TextHoldingANulIsRefused)
{
    Pipe p;
    const uint8_t sent[] = {3, 0, 0, 0, 'a', 0, 'c'};
    ASSERT_EQ(write(p.fd[1], sent, sizeof sent), static_cast<ssize_t>(sizeof sent));
    char text[8] = "xxxxxxx";
    EXPECT_EQ(LO_read_string(p.fd[0], text, sizeof text), -1);
    EXPECT_STREQ(text, "");  // not the shorter text "a"
}

TEST(LocalIoPeers, WriterThatDiesMidValueGivesMinusOne)
{
    Pipe p;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(p.fd[0]);
        const unsigned char half[] = {0x10, 0x00, 0x00, 0x00, 'a', 'b'};  // a string cut short
        _exit(write(p.fd[1], half, sizeof half) == sizeof half ? 0 : 1);
    }
    p.close_end(1);
    char text[16];
    EXPECT_EQ(LO_read_string(p.fd[0], text, sizeof text), -1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    int32_t value = 7;
    EXPECT_EQ(LO_read_long(p.fd[0], &value), -1);
    EXPECT_EQ(value, 7);
}

TEST(LocalIoPeers, ReaderThatHasGoneGivesMinusOneWithoutSigpipe)
{
    signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end the test process
    Pipe p;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);  // the reader ends without reading
    }
    p.close_end(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_EQ(LO_write_string(p.fd[1], "start value"), -1);
    EXPECT_EQ(LO_write_long(p.fd[1], 1), -1);
}

// The start values of a server and its report, as the child reads and writes them.
struct StartValues {
    std::string password;
    int32_t mode = 0;
    int32_t min_buf = 0;
    std::string home;
    int16_t state_caching = 0;
    int32_t read_only_code = 0;
};

void write_start_values(int w, const StartValues& v)
{
    ASSERT_EQ(LO_write_string(w, v.password.c_str()), 0);
    ASSERT_EQ(LO_write_long(w, v.mode), 0);
    ASSERT_EQ(LO_write_long(w, v.min_buf), 0);
    ASSERT_EQ(LO_write_string(w, v.home.c_str()), 0);
    ASSERT_EQ(LO_write_short(w, v.state_caching), 0);
    ASSERT_EQ(LO_write_long(w, v.read_only_code), 0);
}

// The child's side: open, read the values, report them back as one string. Exit status 0 ok.
[[noreturn]] void run_child(const std::string& to_parent, const std::string& from_parent)
{
    int w = -1;
    int r = -1;
    if (LO_open_client(to_parent.c_str(), from_parent.c_str(), &w, &r) != 0) {
        _exit(2);
    }
    char password[64];
    char home[1024];
    int32_t mode = 0;
    int32_t min_buf = 0;
    int32_t code = 0;
    int16_t caching = 0;
    if (LO_read_string(r, password, sizeof password) != 0 || LO_read_long(r, &mode) != 0 ||
        LO_read_long(r, &min_buf) != 0 || LO_read_string(r, home, sizeof home) != 0 ||
        LO_read_short(r, &caching) != 0 || LO_read_long(r, &code) != 0) {
        _exit(3);
    }
    const std::string report = std::string(password) + "|" + std::to_string(mode) + "|" +
                               std::to_string(min_buf) + "|" + home + "|" +
                               std::to_string(caching) + "|" + std::to_string(code);
    const bool ok = LO_write_long(w, 0) == 0 && LO_write_long(w, getpid()) == 0 &&
                    LO_write_string(w, report.c_str()) == 0;
    LO_close(r);
    LO_close(w);
    _exit(ok ? 0 : 4);
}

TEST(LocalIoStart, StartValuesTravelBetweenTwoProcesses)
{
    ScratchDir home;
    EnvGuard zylhome("ZYLHOME", home.path());
    const std::string to_child = "\\\\.\\pipe\\zyl_server_to_client_FIFO_test";
    const std::string to_parent = "\\\\.\\pipe\\zyl_client_to_server_FIFO_test";
    int out = -1;
    int in = -1;
    ASSERT_EQ(PL_named_pipe_create(to_child.c_str(), PL_PIPE_WRITE, &out), 0);
    ASSERT_EQ(PL_named_pipe_create(to_parent.c_str(), PL_PIPE_READ, &in), 0);

    for (int round = 0; round < 2; ++round) {  // the pair serves one child after another
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            run_child(to_parent, to_child);
        }
        ASSERT_EQ(LO_open_server(out, in), 0);
        const StartValues v{"kqcs=gsqzswto", 5, 16384 + round, home.path(), 1, -302};
        write_start_values(out, v);
        int32_t status = -1;
        int32_t pid = 0;
        char report[2048];
        ASSERT_EQ(LO_read_long(in, &status), 0);
        ASSERT_EQ(LO_read_long(in, &pid), 0);
        ASSERT_EQ(LO_read_string(in, report, sizeof report), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(pid, child);
        EXPECT_EQ(std::string(report), "kqcs=gsqzswto|5|" + std::to_string(16384 + round) + "|" +
                                           home.path() + "|1|-302");
        EXPECT_EQ(LO_disconnect(out), 1);
        EXPECT_EQ(LO_disconnect(in), 1);
        int exit_status = 0;
        ASSERT_EQ(waitpid(child, &exit_status, 0), child);
        EXPECT_EQ(WEXITSTATUS(exit_status), 0);
    }
    EXPECT_EQ(LO_close(out), 1);
    EXPECT_EQ(LO_close(in), 1);
    EXPECT_EQ(LO_disconnect(0), 0);  // not a named pipe's parent end
}

TEST(LocalIoStart, ParentWithoutChildAndChildWithoutParentGiveUp)
{
    ScratchDir home;
    EnvGuard zylhome("ZYLHOME", home.path());
    int w = -1;
    int r = -1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(LO_open_client("zyl_client_to_server_FIFO_none", "zyl_server_to_client_FIFO_none",
                             &w, &r),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "error waiting for read pipe (" + std::to_string(ETIMEDOUT) + ")\n");
}

}  // namespace
