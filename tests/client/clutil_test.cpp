/*
 * tests/client/clutil_test.cpp
 *    Console password entry on a pseudo terminal: the keys up to the line end, the length
 *    bound, and Ctrl-C, each leaving the terminal's echo on again.
 */
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "client/clutil.h"

namespace {

struct Entry {
    int exit_status = -1;
    int32_t taken = -2;
    std::string text;
    bool echo_after = false;
};

// Runs VXS_get_password in a child whose standard input is a pseudo terminal fed keys.
Entry enter(const std::string& keys, int32_t length)
{
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int result[2];
    EXPECT_EQ(pipe(result), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        char buffer[64] = "";
        const int32_t taken = VXS_get_password(buffer, length);
        std::string out = std::to_string(taken) + " " + buffer;
        (void)!write(result[1], out.data(), out.size());
        _exit(0);
    }
    close(result[1]);
    // The keys go in once the child has switched the terminal's line handling off, so that
    // Ctrl-C reaches it as a key (bounded wait for that condition).
    for (int i = 0; i < 20000; ++i) {
        struct termios mode{};
        tcgetattr(slave, &mode);
        if ((mode.c_lflag & ISIG) == 0)
            break;
        usleep(100);
    }
    (void)!write(master, keys.data(), keys.size());
    Entry e;
    char text[128] = "";
    const ssize_t n = read(result[0], text, sizeof text - 1);
    int status = 0;
    waitpid(pid, &status, 0);
    e.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (n > 0) {
        text[n] = '\0';
        char* space = std::strchr(text, ' ');
        e.taken = std::atoi(text);
        e.text = space != nullptr ? space + 1 : "";
    }
    struct termios mode{};
    tcgetattr(slave, &mode);
    e.echo_after = (mode.c_lflag & ECHO) != 0;
    close(result[0]);
    close(master);
    close(slave);
    return e;
}

TEST(ClientPassword, KeysUpToTheLineEndWithoutEchoAndTheModeComesBack)
{
    const Entry e = enter("s3cret\n", 32);
    EXPECT_EQ(e.exit_status, 0);
    EXPECT_EQ(e.taken, 7);
    EXPECT_EQ(e.text, "s3cret");
    EXPECT_TRUE(e.echo_after);
}

TEST(ClientPassword, TheLengthBoundKeepsOneKeyFewer)
{
    const Entry e = enter("abcdefgh", 4);
    EXPECT_EQ(e.taken, 4);
    EXPECT_EQ(e.text, "abc");
}

TEST(ClientPassword, CtrlCEndsTheProcessWithStatus1AndTheEchoOnAgain)
{
    const Entry e = enter("ab\x03", 32);
    EXPECT_EQ(e.exit_status, 1);
    EXPECT_EQ(e.taken, -2) << "nothing reported: the process ended";
    EXPECT_TRUE(e.echo_after);
}

}  // namespace
