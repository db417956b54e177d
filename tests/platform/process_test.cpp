/*
 * tests/platform/process_test.cpp
 *    Child processes from argument vectors, pidfds and accounts.
 *
 *    spawn: arguments arrive as given (blanks, quotes, ";"), no shell; exit codes and signals
 *    descriptors: only marked descriptors reach the child, at their own numbers
 *    reaping: waiting reaps only the child waited for; other children are left alone
 *    pidfds: a process that ended (zombie included) is seen as ended; open of another process
 *    daemon: a detached start outlives nobody's wait and gets its standard input
 *    accounts: a start as another account (root only); password checks
 *
 *    The children are this test program itself, started with ZYLTEST_PROCESS_ROLE naming what
 *    it does instead of running the tests (see run_role); another account runs a copy of it from
 *    the scratch folder, wherever the build tree lies.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/env_guard.h"
#include "platform/fdio.h"
#include "platform/process.h"

namespace {

// ---- the child side ---------------------------------------------------------------------------

// The child's work, chosen by ZYLTEST_PROCESS_ROLE; its results go to the file ZYLTEST_OUT.
//   args     writes each argument after argv[0] on a line of its own
//   exit     ends with the code argv[1]
//   fds      writes the open descriptors above 2
//   uid      writes its uid
//   stdin    copies its standard input
//   sleep    sleeps for a minute
[[noreturn]] void run_role(const char* role, const std::vector<std::string>& args)
{
    std::vector<int> open_fds;  // looked at before the output file is opened
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            open_fds.push_back(fd);
        }
    }
    const char* out_path = std::getenv("ZYLTEST_OUT");
    std::ofstream out(out_path != nullptr ? out_path : "/dev/null");
    const std::string r = role;
    if (r == "args") {
        for (size_t i = 1; i < args.size(); ++i) {
            out << args[i] << "\n";
        }
    } else if (r == "exit") {
        std::_Exit(args.size() > 1 ? std::atoi(args[1].c_str()) : 0);
    } else if (r == "fds") {
        for (int fd : open_fds) {
            out << fd << "\n";
        }
    } else if (r == "uid") {
        out << getuid() << "\n";
    } else if (r == "stdin") {
        out << std::cin.rdbuf();
    } else if (r == "sleep") {
        sleep(60);
    }
    out.close();
    std::_Exit(0);
}

std::vector<std::string> own_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    std::string a;
    while (std::getline(in, a, '\0')) {
        args.push_back(a);
    }
    return args;
}

// Runs before main: a child started by these tests does its role and ends.
[[maybe_unused]] const bool role_done = [] {
    if (const char* role = std::getenv("ZYLTEST_PROCESS_ROLE")) {
        run_role(role, own_arguments());
    }
    return false;
}();

// ---- the parent side --------------------------------------------------------------------------

using zyltest::EnvGuard;
using zyltest::ScratchDir;

std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Process : public testing::Test {
protected:
    // Starts this program in role with the given arguments; waits for it and returns its status.
    int run(const char* role, std::vector<std::string> args, const PL_ACCOUNT* account = nullptr)
    {
        EnvGuard r("ZYLTEST_PROCESS_ROLE", role);
        EnvGuard o("ZYLTEST_OUT", out_);
        args.insert(args.begin(), program_);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        PL_PROCESS p {};
        EXPECT_EQ(PL_process_spawn(program_.c_str(), argv.data(), account, &p), 0) << errno;
        int status = -1;
        EXPECT_EQ(PL_process_wait(&p, 30000, &status), 0);
        PL_process_close(&p);
        return status;
    }

    PL_PROCESS start(const char* role)
    {
        EnvGuard r("ZYLTEST_PROCESS_ROLE", role);
        char* argv[] = {self_.data(), nullptr};
        PL_PROCESS p {};
        EXPECT_EQ(PL_process_spawn(self_.c_str(), argv, nullptr, &p), 0);
        return p;
    }

    std::string output() const { return read_file(out_); }

    // Lets every account run the children and write their answer: the scratch folder opened to
    // all and a copy of this program in it (the build tree may sit where only its owner enters).
    void open_to_other_accounts()
    {
        ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
        const std::filesystem::path copy = dir_ / "process_test_child";
        ASSERT_TRUE(std::filesystem::copy_file(self_, copy));
        std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
        program_ = copy.string();
    }

    ScratchDir dir_;
    std::string out_ = dir_ / "out";
    std::string self_ = self_path();
    std::string program_ = self_;  // what run starts
};

TEST_F(Process, ArgumentsArriveIntactWithoutAShell)
{
    const std::vector<std::string> args = {"two words", "it's \"quoted\"", "a; rm -rf /tmp/x",
                                           "$(id)", "", "*"};
    EXPECT_EQ(run("args", args), 0);
    std::string expected;
    for (const auto& a : args) {
        expected += a + "\n";
    }
    EXPECT_EQ(output(), expected);
}

TEST_F(Process, ExitCodesAndSignalsAreReported)
{
    EXPECT_EQ(run("exit", {"7"}), 7);
    EXPECT_EQ(run("exit", {"0"}), 0);

    PL_PROCESS p = start("sleep");
    EXPECT_EQ(PL_process_ended(&p), 0);
    int status = 0;
    EXPECT_EQ(PL_process_wait(&p, 50, &status), 1);  // still running
    EXPECT_EQ(PL_process_signal(&p, SIGKILL), 0);
    EXPECT_EQ(PL_process_wait(&p, 30000, &status), 0);
    EXPECT_EQ(status, 128 + SIGKILL);
    PL_process_close(&p);
}

TEST_F(Process, AProgramThatCannotRunFailsTheStart)
{
    char* argv[] = {const_cast<char*>("/nonexistent/program"), nullptr};
    PL_PROCESS p {};
    EXPECT_EQ(PL_process_spawn("/nonexistent/program", argv, nullptr, &p), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(PL_process_spawn(nullptr, argv, nullptr, &p), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Process, OnlyMarkedDescriptorsReachTheChild)
{
    // One close-on-exec descriptor, one left inheritable by "someone else", one marked.
    const int private_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int leaked_fd = open("/dev/null", O_RDONLY);
    const int handed_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handed_fd, 3);
    ASSERT_EQ(PL_process_inherit(handed_fd), 0);
    EXPECT_EQ(run("fds", {}), 0);
    EXPECT_EQ(output(), std::to_string(handed_fd) + "\n");
    EXPECT_NE(fcntl(handed_fd, F_GETFD) & FD_CLOEXEC, 0);  // still close-on-exec here

    EXPECT_EQ(run("fds", {}), 0);  // the mark was for one start only
    EXPECT_EQ(output(), "");
    for (int fd : {private_fd, leaked_fd, handed_fd}) {
        close(fd);
    }
    EXPECT_EQ(PL_process_inherit(1), -1);
    EXPECT_EQ(PL_process_inherit(9999), -1);
}

TEST_F(Process, WaitingReapsOnlyTheChildWaitedFor)
{
    // Another child of the host program, which must stay unreaped.
    const pid_t other = fork();
    if (other == 0) {
        std::_Exit(3);
    }
    ASSERT_GT(other, 0);
    EXPECT_EQ(run("exit", {"5"}), 5);
    int raw = 0;
    ASSERT_EQ(waitpid(other, &raw, 0), other);  // still there for its own parent to reap
    EXPECT_EQ(WEXITSTATUS(raw), 3);
}

TEST_F(Process, AZombieCountsAsEndedAndAnyProcessCanBeOpened)
{
    PL_PROCESS p = start("exit");
    for (int i = 0; i < 500 && PL_process_ended(&p) == 0; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(PL_process_ended(&p), 1);  // not reaped yet: a zombie
    PL_PROCESS opened {};
    ASSERT_EQ(PL_process_open(getppid(), &opened), 0);
    EXPECT_EQ(PL_process_ended(&opened), 0);
    PL_process_close(&opened);
    int status = -1;
    EXPECT_EQ(PL_process_wait(&p, 1000, &status), 0);
    EXPECT_EQ(status, 0);
    PL_process_close(&p);
    EXPECT_EQ(PL_process_open(-1, &opened), -1);
}

TEST_F(Process, ADetachedStartIsNoChildAndGetsItsStandardInput)
{
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(write(in[1], "from the starter\n", 17), 17);
    close(in[1]);
    std::string role = "ZYLTEST_PROCESS_ROLE=stdin";
    std::string out = "ZYLTEST_OUT=" + out_;
    char* envp[] = {role.data(), out.data(), nullptr};
    char* argv[] = {self_.data(), nullptr};
    PL_PROCESS p {};
    ASSERT_EQ(PL_process_spawn_daemon(self_.c_str(), argv, envp, in[0], nullptr, &p), 0);
    close(in[0]);
    for (int i = 0; i < 1000 && PL_process_ended(&p) == 0; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(PL_process_ended(&p), 1);
    EXPECT_EQ(waitpid(p.pid, nullptr, WNOHANG), -1);  // not our child
    EXPECT_EQ(errno, ECHILD);
    PL_process_close(&p);
    EXPECT_EQ(output(), "from the starter\n");

    char* missing[] = {const_cast<char*>("/nonexistent/program"), nullptr};
    EXPECT_EQ(PL_process_spawn_daemon("/nonexistent/program", missing, envp, -1, nullptr, &p), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Process, AStartAsAnotherAccountTakesItsIdentity)
{
    PL_ACCOUNT nobody {};
    ASSERT_EQ(PL_account_lookup("nobody", &nobody), 0);
    EXPECT_EQ(PL_account_lookup("no-such-account-here", &nobody), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(PL_account_lookup("nobody", &nobody), 0);
    if (geteuid() != 0) {
        char* argv[] = {self_.data(), nullptr};
        PL_PROCESS p {};
        EXPECT_EQ(PL_process_spawn(self_.c_str(), argv, &nobody, &p), -1);
        EXPECT_EQ(errno, EPERM);
        return;
    }
    open_to_other_accounts();
    EXPECT_EQ(run("uid", {}, &nobody), 0);
    EXPECT_EQ(output(), std::to_string(nobody.uid) + "\n");
}

TEST_F(Process, PasswordsAreCheckedAgainstTheShadowFile)
{
    // A locked account and an unknown one never match; nothing matches without the file.
    const int expected_error = geteuid() == 0 ? EACCES : EPERM;
    EXPECT_EQ(PL_account_verify("nobody", ""), -1);
    EXPECT_EQ(errno, expected_error);
    EXPECT_EQ(PL_account_verify("nobody", "guess"), -1);
    EXPECT_EQ(errno, expected_error);
    EXPECT_EQ(PL_account_verify("no-such-account-here", "x"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(PL_account_verify(nullptr, "x"), -1);
}

}  // namespace
