/*
 * tests/common/subprograms_test.cpp
 *    Child server processes.
 *
 *    start and stop: a child gets its nine arguments intact (blanks, quotes, ";"), reads its
 *        start values over the start pipes, is stopped through its stop semaphore, runs its
 *        clean-up and is reported ended with 0; no semaphore name is left behind
 *    forced stop: reported with 99
 *    reports: none until the monitor is resumed after a start
 *    groups: the 64th child opens a second group, which goes when that child ends
 *    descriptors: a child inherits only the descriptor marked for its start
 *    stop handling: a stop waits for work held off with SubPrograms_StopHandling, nudging it
 *        all the while (SubPrograms_SetStopNudge)
 *    pipe login: the account is the kernel's record of the process that connected to the
 *        login pipe, which reads the result while the second pipe is there; a user between
 *        backslashes starts a child under that account
 *    other accounts: a child of another account gets start pipes of its own, given to it, while
 *        the shared ones stay ours; they go with the next start
 *    refusals: unknown children, no monitor, starts as another account, a pipe login whose
 *        pipe another holds
 *
 *    The children are this test program itself, started with ZYLTEST_SUBPROGRAM_ROLE naming
 *    what it does instead of running the tests (see run_child).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/local_io.h"
#include "common/env_guard.h"
#include "common/subprograms.h"
#include "platform/login_pipe.h"
#include "platform/process.h"

namespace {

// ---- the child side ---------------------------------------------------------------------------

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

void append_marker(const char* text)
{
    if (const char* path = std::getenv("ZYLTEST_MARKER")) {
        std::ofstream(path, std::ios::app) << text << "\n";
    }
}

void child_cleanup()
{
    append_marker("cleanup");
}

std::atomic<bool> nudge_called{false};
std::atomic<bool> nudged{false};

// The nudge of a "nudged" child: ends its held-off work, as a cancel ends a waiting statement.
// Its marker is written before the work may see the nudge, so "nudge" always precedes "work".
void child_nudge()
{
    if (!nudge_called.exchange(true)) {
        append_marker("nudge");
        nudged = true;
    }
}

// Held-off work that lasts until the stop's nudge ends it (at most 20 s).
void work_until_nudged()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!nudged && std::chrono::steady_clock::now() < end) {
        usleep(5000);
    }
}

// A server's side: reports its arguments and open descriptors to the parent over the start
// pipes, installs the stop watcher and waits to be stopped. "guarded" then holds off a stop for
// half a second of work, "nudged" for work that only the stop's nudge ends.
[[noreturn]] void serve(const std::vector<std::string>& args, const std::string& fds,
                        const std::string& role)
{
    int to_parent = -1, from_parent = -1;
    if (args.size() != 9 ||
        LO_open_client(args[7].c_str(), args[8].c_str(), &to_parent, &from_parent) != 0) {
        std::_Exit(20);
    }
    char start_value[256];
    if (LO_read_string(from_parent, start_value, sizeof start_value) != 0) {
        std::_Exit(21);
    }
    LO_write_long(to_parent, static_cast<int32_t>(args.size()));
    for (size_t i = 1; i < args.size(); ++i) {
        LO_write_string(to_parent, args[i].c_str());
    }
    LO_write_string(to_parent, fds.c_str());
    LO_write_string(to_parent, start_value);
    if (role == "nudged") {
        SubPrograms_SetStopNudge(child_nudge, 50);
    }
    LO_write_long(to_parent, SubPrograms_OnStop(child_cleanup, args[6].c_str()));
    if (role == "guarded" || role == "nudged") {
        SubPrograms_StopHandling(0);
        LO_write_long(to_parent, 1);
        if (role == "guarded") {
            usleep(500000);
        } else {
            work_until_nudged();
        }
        append_marker("work");
        SubPrograms_StopHandling(1);
    }
    LO_close(to_parent);
    LO_close(from_parent);
    for (;;) {
        pause();
    }
}

// The child's work, chosen by ZYLTEST_SUBPROGRAM_ROLE:
//   serve     serve() above          guarded, nudged   serve() holding off a stop
//   exit      ends with code 5       sleep             becomes /bin/sleep (a small process)
[[noreturn]] void run_child(const std::string& role)
{
    std::string fds;
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            fds += std::to_string(fd) + " ";
        }
    }
    if (role == "exit") {
        std::_Exit(5);
    }
    if (role == "sleep") {
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        std::_Exit(30);
    }
    serve(own_arguments(), fds.empty() ? "none" : fds, role);
}

[[maybe_unused]] const bool child_done = [] {
    if (const char* role = std::getenv("ZYLTEST_SUBPROGRAM_ROLE")) {
        run_child(role);
    }
    return false;
}();

// ---- the listener side ------------------------------------------------------------------------

using zyltest::EnvGuard;
using zyltest::ScratchDir;
using Clock = std::chrono::steady_clock;

std::mutex ends_lock;
std::condition_variable ends_changed;
std::map<int32_t, int32_t> ends;  // process id -> exit code, as the death callback saw them

void record_end(int32_t pid, int32_t code)
{
    std::lock_guard<std::mutex> lock(ends_lock);
    ends[pid] = code;
    ends_changed.notify_all();
}

// The reported exit code of pid, waiting up to ms for it; -1000 when none came.
int32_t end_of(int32_t pid, int ms = 10000)
{
    std::unique_lock<std::mutex> lock(ends_lock);
    if (!ends_changed.wait_for(lock, std::chrono::milliseconds(ms),
                               [pid] { return ends.count(pid) != 0; })) {
        return -1000;
    }
    return ends[pid];
}

std::string self_path()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::string read_string(int fd)
{
    char text[512] = "";
    EXPECT_EQ(LO_read_string(fd, text, sizeof text), 0);
    return text;
}

class SubPrograms : public testing::Test {
protected:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> lock(ends_lock);
            ends.clear();
        }
        ASSERT_EQ(SubPrograms_Initialize(nullptr, name_.c_str(), record_end), 0);
    }
    void TearDown() override { SubPrograms_End(); }

    // Starts this program in role with the five texts a listener passes.
    int32_t start(const char* role, const char* host = "client host")
    {
        EnvGuard r("ZYLTEST_SUBPROGRAM_ROLE", role);
        return SubPrograms_StartProgram(1, 0, self_.c_str(), &inbound_, &outbound_, "inst",
                                        host, "db;\"cp\";it's", "user; rm -rf /",
                                        "NO_shared_memory_chanl_io", nullptr);
    }

    // The parent's half of a "serve" child's start: the start value, then its report.
    std::vector<std::string> exchange(const char* start_value)
    {
        EXPECT_EQ(LO_open_server(outbound_, inbound_), 0);
        EXPECT_EQ(LO_write_string(outbound_, start_value), 0);
        int32_t count = 0;
        EXPECT_EQ(LO_read_long(inbound_, &count), 0);
        std::vector<std::string> report;
        for (int32_t i = 0; i < count + 1; ++i) {  // arguments 1 to 8, descriptors, value
            report.push_back(read_string(inbound_));
        }
        int32_t on_stop = -99;
        EXPECT_EQ(LO_read_long(inbound_, &on_stop), 0);
        EXPECT_EQ(on_stop, 0);
        return report;
    }
    void disconnect()
    {
        LO_disconnect(outbound_);
        LO_disconnect(inbound_);
    }

    ScratchDir home_;
    EnvGuard zylhome_{"ZYLHOME", home_.path()};
    std::string marker_ = home_ / "marker";
    EnvGuard marker_env_{"ZYLTEST_MARKER", marker_};
    std::string name_ = "sp" + std::to_string(getpid());
    std::string self_ = self_path();
    int inbound_ = -1;
    int outbound_ = -1;
};

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool semaphore_exists(int32_t sequence)
{
    struct stat st {};
    const std::string file = "/dev/shm/sem.ZYL_stop_semaphore_" + std::to_string(getpid()) +
                             "_" + std::to_string(sequence);
    return stat(file.c_str(), &st) == 0;
}

TEST_F(SubPrograms, AChildGetsItsArgumentsAndStartValuesAndStopsThroughItsSemaphore)
{
    const int32_t pid = start("serve");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(SubPrograms_ProgramAlive(pid), 1);
    const std::vector<std::string> report = exchange("start value 1");
    const std::string sem = "ZYL_stop_semaphore_" + std::to_string(getpid()) + "_1";
    const std::vector<std::string> expected = {
        "inst", "client host", "db;\"cp\";it's", "user; rm -rf /", "NO_shared_memory_chanl_io",
        sem, "\\\\.\\pipe\\zyl_client_to_server_FIFO_" + name_,
        "\\\\.\\pipe\\zyl_server_to_client_FIFO_" + name_,
        "none",           // no descriptor but the standard ones
        "start value 1"};
    EXPECT_EQ(report, expected);
    disconnect();
    EXPECT_FALSE(semaphore_exists(1));  // the child dropped the name once it had opened it

    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_StopProgram(pid), 0);
    EXPECT_EQ(end_of(pid), 0);
    EXPECT_EQ(read_file(marker_), "cleanup\n");
    EXPECT_EQ(SubPrograms_ProgramAlive(pid), 0);
    EXPECT_EQ(SubPrograms_StopProgram(pid), -3);
    EXPECT_EQ(SubPrograms_TerminateProgram(pid), -3);
}

TEST_F(SubPrograms, AForcedStopIsReportedAs99AndEndsWaitForTheResume)
{
    const int32_t sleeper = start("sleep");
    const int32_t quitter = start("exit");
    ASSERT_GT(sleeper, 0);
    ASSERT_GT(quitter, 0);
    EXPECT_EQ(end_of(quitter, 1500), -1000);  // paused since the start
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(end_of(quitter), 5);
    EXPECT_EQ(SubPrograms_TerminateProgram(sleeper), 0);
    EXPECT_EQ(end_of(sleeper), SUBPROGRAMS_FORCED_STOP_CODE);
    EXPECT_FALSE(semaphore_exists(1));
    EXPECT_FALSE(semaphore_exists(2));
}

TEST_F(SubPrograms, The64thChildOpensASecondGroup)
{
    std::vector<int32_t> pids;
    for (int i = 0; i < 63; ++i) {
        pids.push_back(start("sleep"));
        ASSERT_GT(pids.back(), 0);
    }
    EXPECT_EQ(zyl::subprograms_group_count(), 1);
    pids.push_back(start("sleep"));
    EXPECT_EQ(zyl::subprograms_group_count(), 2);
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_TerminateProgram(pids.back()), 0);
    EXPECT_EQ(end_of(pids.back()), SUBPROGRAMS_FORCED_STOP_CODE);
    EXPECT_EQ(zyl::subprograms_group_count(), 1);
    // An end in the first group moves the rest up; every child is still seen.
    EXPECT_EQ(SubPrograms_TerminateProgram(pids.front()), 0);
    EXPECT_EQ(end_of(pids.front()), SUBPROGRAMS_FORCED_STOP_CODE);
    for (size_t i = 1; i + 1 < pids.size(); ++i) {
        EXPECT_EQ(SubPrograms_TerminateProgram(pids[i]), 0);
    }
    for (size_t i = 1; i + 1 < pids.size(); ++i) {
        EXPECT_EQ(end_of(pids[i]), SUBPROGRAMS_FORCED_STOP_CODE) << i;
    }
}

TEST_F(SubPrograms, AChildInheritsOnlyTheDescriptorMarkedForIt)
{
    const int socket_stand_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(PL_process_inherit(socket_stand_in), 0);
    const int32_t pid = start("serve");
    ASSERT_GT(pid, 0);
    const std::vector<std::string> report = exchange("x");
    ASSERT_EQ(report.size(), 10u);
    EXPECT_EQ(report[8], std::to_string(socket_stand_in) + " ");
    disconnect();
    close(socket_stand_in);
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_StopProgram(pid), 0);
    EXPECT_EQ(end_of(pid), 0);
}

TEST_F(SubPrograms, AStopWaitsForHeldOffWork)
{
    const int32_t pid = start("guarded");
    ASSERT_GT(pid, 0);
    exchange("x");
    int32_t held = 0;
    ASSERT_EQ(LO_read_long(inbound_, &held), 0);  // the child now works with a stop held off
    disconnect();
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_StopProgram(pid), 0);
    EXPECT_EQ(end_of(pid), 0);
    EXPECT_EQ(read_file(marker_), "work\ncleanup\n");
}

TEST_F(SubPrograms, AStopWaitingForHeldOffWorkNudgesItAndFollowsItsEnd)
{
    const int32_t pid = start("nudged");
    ASSERT_GT(pid, 0);
    exchange("x");
    int32_t held = 0;
    ASSERT_EQ(LO_read_long(inbound_, &held), 0);
    disconnect();
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_StopProgram(pid), 0);
    EXPECT_EQ(end_of(pid), 0);  // within 10 s: the work alone would last 20 s
    EXPECT_EQ(read_file(marker_), "nudge\nwork\ncleanup\n");
}

// The owner of a start pipe's FIFO in the home's run folder; -1 when there is none.
long fifo_owner(const std::string& home, const std::string& pipe)
{
    struct stat st {};
    return stat((home + "/tmp/" + pipe).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)
               ? static_cast<long>(st.st_uid)
               : -1;
}

TEST_F(SubPrograms, AChildOfAnotherAccountGetsStartPipesOfItsOwnAndTheSharedOnesStayOurs)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "a start as another account needs root";
    }
    PL_ACCOUNT nobody{};
    char name[64];
    ASSERT_EQ(PL_account_of_uid(65534, name, sizeof name, &nobody), 0);
    /* the account's child reaches the run folder */
    ASSERT_EQ(chmod(home_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((home_ / "tmp").c_str(), 0755), 0);
    const SUBPROGRAMS_LOGIN login{0, nobody.uid, nobody.gid};
    const std::string shared_in = "zyl_client_to_server_FIFO_" + name_;
    const std::string shared_out = "zyl_server_to_client_FIFO_" + name_;
    int32_t pid = 0;
    {
        EnvGuard r("ZYLTEST_SUBPROGRAM_ROLE", "serve");
        pid = SubPrograms_StartProgramAsLogin(1, 0, self_.c_str(), &inbound_, &outbound_, &login,
                                              "inst", "host", "db", "\\nobody\\",
                                              "NO_shared_memory_chanl_io", nullptr);
    }
    ASSERT_GT(pid, 0);
    const std::vector<std::string> report = exchange("for nobody");
    ASSERT_EQ(report.size(), 10u);
    EXPECT_EQ(report[6], "\\\\.\\pipe\\" + shared_in + ".1");
    EXPECT_EQ(report[7], "\\\\.\\pipe\\" + shared_out + ".1");
    EXPECT_EQ(report[9], "for nobody") << "the child of the account read its start value";
    EXPECT_EQ(fifo_owner(home_.path(), shared_in + ".1"), static_cast<long>(nobody.uid));
    EXPECT_EQ(fifo_owner(home_.path(), shared_out + ".1"), static_cast<long>(nobody.uid));
    EXPECT_EQ(fifo_owner(home_.path(), shared_in), static_cast<long>(geteuid()))
        << "no other account may open the shared start pipes";
    EXPECT_EQ(fifo_owner(home_.path(), shared_out), static_cast<long>(geteuid()));
    disconnect();

    const int32_t next = start("serve"); /* a child of ours: the shared pipes again */
    ASSERT_GT(next, 0);
    EXPECT_EQ(fifo_owner(home_.path(), shared_in + ".1"), -1) << "the account's pipes are gone";
    EXPECT_EQ(fifo_owner(home_.path(), shared_out + ".1"), -1);
    EXPECT_EQ(exchange("ours")[9], "ours");
    disconnect();
    SubPrograms_DeathHandling(1);
    for (const int32_t p : {pid, next}) {
        EXPECT_EQ(SubPrograms_StopProgram(p), 0);
        EXPECT_EQ(end_of(p), 0);
    }
}

TEST(SubProgramsPipeLogon, TheAccountIsTheKernelsRecordOfTheProcessThatConnected)
{
    const std::string suffix = "spl" + std::to_string(getpid());
    SUBPROGRAMS_LOGIN login{};
    int32_t rc = 1;
    std::thread listener([&] { rc = SubPrograms_PipeLogon(suffix.c_str(), &login); });
    int fd = -1;
    ASSERT_EQ(
        PL_login_pipe_open(("\\\\.\\pipe\\zyl_server_to_client_IMP_" + suffix).c_str(), 10000, &fd),
        0);
    const std::string second = "zyl_client_to_server_IMP_" + suffix;
    int32_t result = -7;
    ASSERT_EQ(LO_read_long(fd, &result), 0);
    EXPECT_EQ(PL_login_pipe_exists(second.c_str()), 1) << "the second pipe is there until we go";
    PL_login_pipe_close(fd);
    listener.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(login.pid, getpid());
    EXPECT_EQ(login.uid, geteuid());
    EXPECT_EQ(login.gid, getegid());
    EXPECT_EQ(PL_login_pipe_exists(second.c_str()), 0) << "both pipes go with the login";
    EXPECT_EQ(SubPrograms_PipeLogon("", &login), -1);
    EXPECT_EQ(SubPrograms_PipeLogon(suffix.c_str(), nullptr), -1);
}

TEST_F(SubPrograms, AUserBetweenBackslashesStartsAChildUnderTheAccountOfThePipeLogin)
{
    /* the client of the login pipes of the name given at initialisation is this process: the
       name between the backslashes counts for nothing, the child runs as we do */
    std::thread client([&] {
        int fd = -1;
        ASSERT_EQ(PL_login_pipe_open(("zyl_server_to_client_IMP_" + name_).c_str(), 10000, &fd),
                  0);
        int32_t result = -7;
        EXPECT_EQ(LO_read_long(fd, &result), 0);
        EXPECT_EQ(result, 0);
        PL_login_pipe_close(fd);
    });
    int32_t pid = 0;
    {
        EnvGuard r("ZYLTEST_SUBPROGRAM_ROLE", "serve");
        pid = SubPrograms_StartProgramAsUser(1, 0, self_.c_str(), &inbound_, &outbound_,
                                             "\\root\\", "", "inst", "host", "db", "\\root\\",
                                             "NO_shared_memory_chanl_io", nullptr);
    }
    client.join();
    ASSERT_GT(pid, 0);
    const std::vector<std::string> report = exchange("as the login");
    EXPECT_EQ(report.back(), "as the login");
    EXPECT_EQ(report[6], "\\\\.\\pipe\\zyl_client_to_server_FIFO_" + name_)
        << "a child of our own account starts on the shared pipes";
    disconnect();
    SubPrograms_DeathHandling(1);
    EXPECT_EQ(SubPrograms_StopProgram(pid), 0);
    EXPECT_EQ(end_of(pid), 0);
}

TEST_F(SubPrograms, RefusalsOfUnknownChildrenAndOfOtherAccounts)
{
    EXPECT_EQ(SubPrograms_StopProgram(999999), -3);
    EXPECT_EQ(SubPrograms_TerminateProgram(999999), -3);
    EXPECT_EQ(SubPrograms_ProgramAlive(999999), 0);
    EXPECT_EQ(SubPrograms_StartProgram(1, 1, self_.c_str(), &inbound_, &outbound_, nullptr), -66);
    EXPECT_EQ(SubPrograms_StartProgram(1, 0, "/nonexistent/zylwork", &inbound_, &outbound_,
                                       "a", nullptr),
              -2);
    EXPECT_FALSE(semaphore_exists(1));

    auto as_user = [&](const char* user, const char* password) {
        return SubPrograms_StartProgramAsUser(1, 0, self_.c_str(), &inbound_, &outbound_, user,
                                              password, "inst", nullptr);
    };
    {
        // a pipe login whose pipe another holds fails at once, whatever name it is given
        int held = -1;
        ASSERT_EQ(PL_login_pipe_create(("zyl_server_to_client_IMP_" + name_).c_str(), &held), 0);
        EXPECT_EQ(as_user("\\someone\\", "x"), -1);
        PL_login_pipe_close(held);
    }
    EXPECT_EQ(as_user("otherhost\\nobody", "x"), -9);
    EXPECT_EQ(as_user("nobody", "not its password"), -9);
    EXPECT_EQ(as_user(".\\no-such-account-here", "x"), -9);

    SubPrograms_End();
    EXPECT_EQ(SubPrograms_StartProgram(1, 0, self_.c_str(), &inbound_, &outbound_, nullptr), -4);
    EXPECT_EQ(SubPrograms_StopProgram(1), -1);
    EXPECT_EQ(SubPrograms_ProgramAlive(1), 1);  // nothing is known before initialisation
}

}  // namespace
