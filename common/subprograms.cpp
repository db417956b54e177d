/*
 * common/subprograms.cpp
 *    Child server processes: start, monitor, stop and forced stop on the listener's side; the
 *    stop-semaphore watcher on the server's side.
 *
 * INTERFACE ROUTINES
 *    SubPrograms_Initialize, SubPrograms_StartProgram, SubPrograms_StartProgramAsUser,
 *    SubPrograms_PipeLogon, SubPrograms_StartProgramAsLogin,
 *    SubPrograms_StopProgram, SubPrograms_TerminateProgram, SubPrograms_ProgramAlive,
 *    SubPrograms_DeathHandling, SubPrograms_SaveDeathHandling, SubPrograms_End,
 *    SubPrograms_OnStop, SubPrograms_StopHandling, SubPrograms_SetStopNudge,
 *    SubPrograms_ThreadExit, SubPrograms_ApiError, zyl::subprograms_group_count
 *
 * NOTES
 *    Listener side, one control per process (never freed, so that a monitor thread that is
 *    still running at exit touches nothing freed):
 *      children   in order of start; child i waits in slot 1 + i % 63 of group i / 63, so the
 *                 groups are always packed as after the shifts a removal would make
 *      lock       recursive; guards the children, taken by the monitor while it handles an end
 *      state      1 paused, 2 watching, 3 ending, with the flag that the monitor has stopped
 *                 watching (a pause returns only once it is set) under a mutex of its own
 *      wake       an eventfd in slot 0 of every group; a write makes the monitor look at state
 *    The monitor takes a snapshot of one group's pidfds under the lock and polls them without
 *    it; only the monitor and SubPrograms_End (after the monitor has gone) close pidfds.
 *
 *    A generation number tells a monitor thread whose control was ended (and perhaps set up
 *    again) from within the death callback that it is no longer wanted.
 */
#include "common/subprograms.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <strings.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/local_io.h"
#include "platform/login_pipe.h"
#include "platform/named_pipe.h"
#include "platform/named_sem.h"
#include "platform/process.h"

namespace {

constexpr int state_paused = 1;
constexpr int state_watching = 2;
constexpr int state_ending = 3;
constexpr int children_per_group = SUBPROGRAMS_GROUP_SLOTS - 1;
constexpr int cycle_ms = 1000;

constexpr const char* pipe_prefix = "\\\\.\\pipe\\";

struct Child {
    PL_PROCESS process{-1, -1};
    PL_SEM semaphore = nullptr;
    std::string semaphore_name;
    bool terminated = false;
};

struct Control {
    std::recursive_mutex lock;
    std::vector<Child> children;
    SUBPROGRAMS_DEATH_CALLBACK callback = nullptr;

    std::mutex state_mutex;
    std::condition_variable state_changed;
    int state = state_ending;
    bool monitor_paused = false;
    bool monitor_done = true;
    std::thread::id monitor_id;
    unsigned generation = 0;

    int wake = -1;
    bool initialised = false;
    std::atomic<int> sequence{0};
    int inbound = -1;   // the pipe the listener reads
    int outbound = -1;  // the pipe the listener writes
    std::string inbound_name;
    std::string outbound_name;
    std::string name; // given to SubPrograms_Initialize: the pipe login's suffix
    /* The start pipes of the last start under another account: that child's alone (see
       own_start_pipes), destroyed at the next start or at the end. */
    int own_inbound = -1;
    int own_outbound = -1;
};

Control& control()
{
    static Control* c = new Control;  // see NOTES: never freed
    return *c;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    return text;
}

void api_error(int line, const char* call, int error)
{
    SubPrograms_ApiError(__FILE__, line, call, error);
}

bool on_monitor_thread(const Control& c)
{
    return std::this_thread::get_id() == c.monitor_id;
}

void wake_monitor(const Control& c)
{
    const uint64_t one = 1;
    (void)!write(c.wake, &one, sizeof one);
}

bool monitor_running(Control& c)
{
    std::lock_guard<std::mutex> s(c.state_mutex);
    return c.initialised && c.state != state_ending;
}

int group_count(const Control& c)
{
    const int n = static_cast<int>(c.children.size());
    return n == 0 ? 1 : (n + children_per_group - 1) / children_per_group;
}

// ---- ends of children ---------------------------------------------------------------------------

void close_child(Child* child)
{
    PL_named_sem_close(child->semaphore);
    PL_named_sem_unlink(child->semaphore_name.c_str());
    PL_process_close(&child->process);
}

// The exit code to report for an ended child (reaped here).
int32_t reap(Child* child)
{
    int status = 0;
    if (PL_process_wait(&child->process, 0, &status) != 0) {
        return -1;  // reaped by somebody else: the code is lost
    }
    if (child->terminated && status == 128 + SIGKILL) {
        return SUBPROGRAMS_FORCED_STOP_CODE;
    }
    return status;
}

// The death callback for a child taken out of the list; its handles are closed afterwards. The
// semaphore's name goes first, so that none is left once the end is known.
void report_end(Control& c, Child child, int32_t code)
{
    PL_named_sem_unlink(child.semaphore_name.c_str());
    if (c.callback != nullptr) {
        c.callback(static_cast<int32_t>(child.process.pid), code);
    }
    close_child(&child);
}

void handle_end(Control& c, int pidfd)
{
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    const auto it = std::find_if(c.children.begin(), c.children.end(),
                                 [pidfd](const Child& ch) { return ch.process.pidfd == pidfd; });
    if (it == c.children.end()) {
        return;
    }
    Child child = *it;
    c.children.erase(it);  // later children move up: the groups stay packed
    const int32_t code = reap(&child);
    report_end(c, child, code);
}

// ---- the monitor ------------------------------------------------------------------------------

bool still_watching(Control& c, unsigned generation)
{
    std::lock_guard<std::mutex> s(c.state_mutex);
    return c.state == state_watching && c.generation == generation;
}

// Waits once on each group in turn; returns early when the state changes.
void watch_groups(Control& c, unsigned generation)
{
    int groups = 1;
    {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        groups = group_count(c);
    }
    for (int g = 0; g < groups; ++g) {
        std::vector<pollfd> slots{{c.wake, POLLIN, 0}};
        {
            std::lock_guard<std::recursive_mutex> guard(c.lock);
            const size_t first = static_cast<size_t>(g) * children_per_group;
            for (size_t i = first; i < c.children.size() && i < first + children_per_group; ++i) {
                slots.push_back({c.children[i].process.pidfd, POLLIN, 0});
            }
        }
        const int rc = poll(slots.data(), slots.size(), cycle_ms / groups);
        if (rc > 0 && (slots[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!read(c.wake, &count, sizeof count);
            return;
        }
        for (size_t i = 1; rc > 0 && i < slots.size(); ++i) {
            if (slots[i].revents != 0) {
                handle_end(c, slots[i].fd);
                if (!still_watching(c, generation)) {
                    return;
                }
            }
        }
    }
}

void monitor_main(unsigned generation)
{
    Control& c = control();
    for (;;) {
        {
            std::unique_lock<std::mutex> s(c.state_mutex);
            if (c.state == state_ending || c.generation != generation) {
                break;
            }
            if (c.state == state_paused) {
                c.monitor_paused = true;
                c.state_changed.notify_all();
                c.state_changed.wait(s, [&] {
                    return c.state != state_paused || c.generation != generation;
                });
                c.monitor_paused = false;
                continue;
            }
        }
        watch_groups(c, generation);
    }
    std::lock_guard<std::mutex> s(c.state_mutex);
    if (c.generation == generation) {
        c.monitor_done = true;
        c.state_changed.notify_all();
    }
}

// Pauses the monitor; unless called on it, returns once it has stopped watching.
void pause_monitor(Control& c)
{
    std::unique_lock<std::mutex> s(c.state_mutex);
    if (!c.initialised || c.state != state_watching) {
        return;
    }
    c.state = state_paused;
    wake_monitor(c);
    if (!on_monitor_thread(c)) {
        c.state_changed.wait(s, [&] {
            return c.monitor_paused || c.state != state_paused || c.monitor_done;
        });
    }
}

void resume_monitor(Control& c)
{
    std::lock_guard<std::mutex> s(c.state_mutex);
    if (c.initialised && c.state == state_paused) {
        c.state = state_watching;
        c.state_changed.notify_all();
    }
}

// ---- starts -----------------------------------------------------------------------------------

struct StartRequest {
    int32_t outside_monitor = 1;
    const char* program = nullptr;
    std::vector<std::string> texts;
    const PL_ACCOUNT* account = nullptr;
    int* inbound = nullptr; // the start pipes handed back: another account's start has its own
    int* outbound = nullptr;
};

int32_t collect_texts(va_list ap, std::vector<std::string>* texts)
{
    for (const char* t = va_arg(ap, const char*); t != nullptr; t = va_arg(ap, const char*)) {
        if (texts->size() >= SUBPROGRAMS_MAX_TEXTS) {
            return -66;
        }
        texts->emplace_back(t);
    }
    return 0;
}

// The argument vector of a child: program, texts, semaphore, then the two pipe names.
std::vector<std::string> child_arguments(const StartRequest& r, const std::string& semaphore,
                                         const std::string pipes[2])
{
    std::vector<std::string> args;
    args.emplace_back(r.program);
    args.insert(args.end(), r.texts.begin(), r.texts.end());
    args.push_back(semaphore);
    args.push_back(pipes[0]);
    args.push_back(pipes[1]);
    return args;
}

int spawn_child(const std::vector<std::string>& args, const PL_ACCOUNT* account,
                PL_PROCESS* process)
{
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return PL_process_spawn(args[0].c_str(), argv.data(), account, process);
}

void destroy_own_start_pipes(Control& c)
{
    for (int* end : {&c.own_inbound, &c.own_outbound}) {
        if (*end >= 0) {
            PL_named_pipe_destroy(*end);
            *end = -1;
        }
    }
}

// A pair of start pipes for one child of another account, given to that account, into *pipes
// (inbound and outbound names and handles). The shared pair stays ours: an account that could
// open it once would keep its descriptors and read the start values of later children. The
// caller is done with the last start's pipes before it starts the next (a single pair of start
// pipes asks that of it anyway), so every start removes the last pair first.
int own_start_pipes(Control& c, int seq, const PL_ACCOUNT& account, std::string names[2])
{
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    names[0] = format("%s.%d", c.inbound_name.c_str(), seq);
    names[1] = format("%s.%d", c.outbound_name.c_str(), seq);
    if (PL_named_pipe_create(names[0].c_str(), PL_PIPE_READ, &c.own_inbound) != 0 ||
        PL_named_pipe_create(names[1].c_str(), PL_PIPE_WRITE, &c.own_outbound) != 0 ||
        PL_named_pipe_give(c.own_inbound, account.uid, account.gid) != 0 ||
        PL_named_pipe_give(c.own_outbound, account.uid, account.gid) != 0) {
        const int error = errno;
        destroy_own_start_pipes(c);
        errno = error;
        return -1;
    }
    return 0;
}

// The common part of both starts; failure codes of the kind of start come from the caller.
int32_t start_child(const StartRequest& r, int32_t semaphore_failure, int32_t process_failure)
{
    Control& c = control();
    {
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        destroy_own_start_pipes(c);
    }
    const int seq = c.sequence.fetch_add(1) + 1;
    Child child;
    child.semaphore_name = format("ZYL_stop_semaphore_%d_%d", static_cast<int>(getpid()), seq);
    if (PL_named_sem_create(child.semaphore_name.c_str(), 0, &child.semaphore) != 0) {
        api_error(__LINE__, "CreateSemaphore", errno);
        return semaphore_failure;
    }
    if (r.account != nullptr &&
        PL_named_sem_give(child.semaphore_name.c_str(), r.account->uid, r.account->gid) != 0) {
        api_error(__LINE__, "SetSecurityInfo", errno);
        close_child(&child);
        return semaphore_failure;
    }
    std::string pipes[2] = {c.inbound_name, c.outbound_name};
    if (r.account != nullptr && own_start_pipes(c, seq, *r.account, pipes) != 0) {
        api_error(__LINE__, "SetSecurityInfo", errno);
        close_child(&child);
        return semaphore_failure;
    }
    if (spawn_child(child_arguments(r, child.semaphore_name, pipes), r.account, &child.process) !=
        0) {
        api_error(__LINE__, "CreateProcess", errno);
        close_child(&child);
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        destroy_own_start_pipes(c);
        return process_failure;
    }
    if (r.account != nullptr && r.inbound != nullptr && r.outbound != nullptr) {
        *r.inbound = c.own_inbound;
        *r.outbound = c.own_outbound;
    }
    if (r.outside_monitor) {
        pause_monitor(c);
    }
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    c.children.push_back(child);
    return static_cast<int32_t>(child.process.pid);
}

// Checks shared by both starts and hands out the start pipes. 0 or the failure code.
int32_t check_start(int32_t pipe_index, const char* program, int* inbound, int* outbound)
{
    Control& c = control();
    if (!monitor_running(c)) {
        return -4;
    }
    if (pipe_index != 0 || program == nullptr || *program == '\0' || inbound == nullptr ||
        outbound == nullptr) {
        return -66;
    }
    *inbound = c.inbound;
    *outbound = c.outbound;
    return 0;
}

// The account of a user name: "name" or "domain\name" with a domain of this host.
int32_t account_of(const char* user, std::string* name)
{
    const char* slash = std::strchr(user, '\\');
    if (slash == nullptr) {
        *name = user;
        return 0;
    }
    const std::string domain(user, static_cast<size_t>(slash - user));
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    if (!domain.empty() && domain != "." && strcasecmp(domain.c_str(), host) != 0) {
        return -9;  // an account of another host
    }
    *name = slash + 1;
    return name->empty() ? -9 : 0;
}

// ---- the pipe login ------------------------------------------------------------------------

constexpr const char* login_out_format = "%szyl_server_to_client_IMP_%s";
constexpr const char* login_in_format = "%szyl_client_to_server_IMP_%s";

struct LoginEnd {
    int fd = -1;
    LoginEnd() = default;
    LoginEnd(const LoginEnd&) = delete;
    LoginEnd& operator=(const LoginEnd&) = delete;
    ~LoginEnd() { PL_login_pipe_close(fd); }
};

// Waits up to timeout_ms until the client has closed its end (it has read what it needed).
void wait_for_hangup(int client, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char scratch[16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{client, POLLIN | POLLRDHUP, 0};
        const int n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0 ||
            read(client, scratch, sizeof scratch) <= 0) {
            return;
        }
    }
}

// The account of a login, as a child takes it: null for our own (a plain start).
int32_t login_account(const SUBPROGRAMS_LOGIN& login, PL_ACCOUNT* account, bool* own)
{
    char name[256];
    if (PL_account_of_uid(static_cast<uid_t>(login.uid), name, sizeof name, account) != 0) {
        return -9;
    }
    *own = account->uid == geteuid();
    return *own || PL_account_change_allowed() ? 0 : -9;
}

int32_t start_as_login(int32_t outside_monitor, const char* program, int* inbound, int* outbound,
                       const SUBPROGRAMS_LOGIN& login, va_list ap)
{
    PL_ACCOUNT account{};
    bool own = false;
    if (const int32_t rc = login_account(login, &account, &own)) {
        return rc;
    }
    StartRequest r;
    r.outside_monitor = outside_monitor;
    r.program = program;
    r.account = own ? nullptr : &account;
    r.inbound = inbound;
    r.outbound = outbound;
    if (const int32_t rc = collect_texts(ap, &r.texts)) {
        return rc;
    }
    return start_child(r, -15, -9);
}

// ---- the child side -------------------------------------------------------------------------

struct StopGuard {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    SUBPROGRAMS_CLEANUP nudge = nullptr;
    int nudge_interval_ms = 0;
};

StopGuard& stop_guard()
{
    static StopGuard* g = new StopGuard;  // used by the watcher until the process ends
    return *g;
}

[[noreturn]] void stop_watcher(PL_SEM semaphore, SUBPROGRAMS_CLEANUP cleanup)
{
    while (PL_named_sem_wait(semaphore, -1) != 0) {
        api_error(__LINE__, "WaitForSingleObject", errno);
        sleep(1);
    }
    StopGuard& g = stop_guard();
    {
        std::unique_lock<std::mutex> lock(g.m);
        const auto work_done = [&] { return !g.held; };
        while (g.nudge != nullptr &&
               !g.cv.wait_for(lock, std::chrono::milliseconds(g.nudge_interval_ms), work_done)) {
            const SUBPROGRAMS_CLEANUP nudge = g.nudge;
            lock.unlock();  // the held-off work may end meanwhile
            nudge();
            lock.lock();
        }
        g.cv.wait(lock, work_done);
        g.held = true;  // kept: no protected work starts while the process ends
    }
    PL_named_sem_post(semaphore);
    PL_named_sem_close(semaphore);
    if (cleanup != nullptr) {
        cleanup();
    }
    std::fflush(nullptr);
    _exit(0);
}

}  // namespace

int zyl::subprograms_group_count()
{
    Control& c = control();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return group_count(c);
}

int32_t SubPrograms_Initialize(void* /*unused*/, const char* name,
                               SUBPROGRAMS_DEATH_CALLBACK death_callback)
{
    Control& c = control();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (c.initialised) {
        return 0;
    }
    if (name == nullptr) {
        return -1;
    }
    c.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (c.wake < 0) {
        api_error(__LINE__, "CreateEvent", errno);
        return -1;
    }
    c.outbound_name = format("%szyl_server_to_client_FIFO_%s", pipe_prefix, name);
    c.inbound_name = format("%szyl_client_to_server_FIFO_%s", pipe_prefix, name);
    if (PL_named_pipe_create(c.outbound_name.c_str(), PL_PIPE_WRITE, &c.outbound) != 0 ||
        PL_named_pipe_create(c.inbound_name.c_str(), PL_PIPE_READ, &c.inbound) != 0) {
        api_error(__LINE__, "CreateNamedPipe", errno);
        if (c.outbound >= 0) {
            PL_named_pipe_destroy(c.outbound);
        }
        c.outbound = c.inbound = -1;
        close(c.wake);
        c.wake = -1;
        return -1;
    }
    c.callback = death_callback;
    c.name = name;
    c.children.clear();
    c.sequence = 0;
    unsigned generation = 0;
    {
        std::lock_guard<std::mutex> s(c.state_mutex);
        generation = ++c.generation;
        c.state = state_watching;
        c.monitor_paused = false;
        c.monitor_done = false;
        c.initialised = true;
    }
    try {
        std::thread monitor(monitor_main, generation);
        c.monitor_id = monitor.get_id();
        monitor.detach();  // its end is awaited through monitor_done
    } catch (const std::exception&) {
        api_error(__LINE__, "CreateThread", errno);
        std::lock_guard<std::mutex> s(c.state_mutex);
        c.state = state_ending;
        c.monitor_done = true;
        return -2;
    }
    return 0;
}

int32_t SubPrograms_StartProgram(int32_t outside_monitor, int32_t pipe_index,
                                 const char* program, int* inbound, int* outbound, ...)
{
    if (const int32_t rc = check_start(pipe_index, program, inbound, outbound)) {
        return rc;
    }
    StartRequest r;
    r.outside_monitor = outside_monitor;
    r.program = program;
    va_list ap;
    va_start(ap, outbound);
    const int32_t rc = collect_texts(ap, &r.texts);
    va_end(ap);
    if (rc != 0) {
        return rc;
    }
    return start_child(r, -2, -2);
}

int32_t SubPrograms_StartProgramAsUser(int32_t outside_monitor, int32_t pipe_index,
                                       const char* program, int* inbound, int* outbound,
                                       const char* user, const char* password, ...)
{
    if (const int32_t rc = check_start(pipe_index, program, inbound, outbound)) {
        return rc;
    }
    if (user == nullptr || *user == '\0' || password == nullptr) {
        return -66;
    }
    const size_t length = std::strlen(user);
    if (length >= 2 && user[0] == '\\' && user[length - 1] == '\\') {
        SUBPROGRAMS_LOGIN login{};
        if (SubPrograms_PipeLogon(control().name.c_str(), &login) != 0) {
            return -1;
        }
        va_list ap;
        va_start(ap, password);
        const int32_t rc = start_as_login(outside_monitor, program, inbound, outbound, login, ap);
        va_end(ap);
        return rc;
    }
    std::string name;
    if (account_of(user, &name) != 0 || geteuid() != 0) {
        return -9;
    }
    PL_ACCOUNT account{};
    if (PL_account_lookup(name.c_str(), &account) != 0 ||
        PL_account_verify(name.c_str(), password) != 0) {
        return -9;
    }
    StartRequest r;
    r.outside_monitor = outside_monitor;
    r.program = program;
    r.account = &account;
    r.inbound = inbound;
    r.outbound = outbound;
    va_list ap;
    va_start(ap, password);
    const int32_t rc = collect_texts(ap, &r.texts);
    va_end(ap);
    if (rc != 0) {
        return rc;
    }
    return start_child(r, -15, -9);
}

int32_t SubPrograms_PipeLogon(const char* suffix, SUBPROGRAMS_LOGIN* login)
{
    if (suffix == nullptr || *suffix == '\0' || login == nullptr) {
        return -1;
    }
    LoginEnd outbound, inbound, client;
    const std::string out_name = format(login_out_format, pipe_prefix, suffix);
    if (PL_login_pipe_create(out_name.c_str(), &outbound.fd) != 0) {
        api_error(__LINE__, "CreateNamedPipe", errno);
        return -1;
    }
    PL_LOGIN_PEER peer{};
    if (PL_login_pipe_accept(outbound.fd, SUBPROGRAMS_LOGIN_WAIT_MS, &client.fd, &peer) != 0) {
        return -1; // no client came
    }
    const std::string in_name = format(login_in_format, pipe_prefix, suffix);
    if (PL_login_pipe_create(in_name.c_str(), &inbound.fd) != 0) {
        api_error(__LINE__, "CreateNamedPipe", errno);
        return -1;
    }
    *login = SUBPROGRAMS_LOGIN{static_cast<int32_t>(peer.pid), static_cast<uint32_t>(peer.uid),
                               static_cast<uint32_t>(peer.gid)};
    const int32_t result = 0;
    if (LO_write_long(client.fd, result) != 0) {
        return -1;
    }
    wait_for_hangup(client.fd, SUBPROGRAMS_LOGIN_WAIT_MS);
    return result;
}

int32_t SubPrograms_StartProgramAsLogin(int32_t outside_monitor, int32_t pipe_index,
                                        const char* program, int* inbound, int* outbound,
                                        const SUBPROGRAMS_LOGIN* login, ...)
{
    if (const int32_t rc = check_start(pipe_index, program, inbound, outbound)) {
        return rc;
    }
    if (login == nullptr) {
        return -66;
    }
    va_list ap;
    va_start(ap, login);
    const int32_t rc = start_as_login(outside_monitor, program, inbound, outbound, *login, ap);
    va_end(ap);
    return rc;
}

int32_t SubPrograms_StopProgram(int32_t process_id)
{
    Control& c = control();
    if (!monitor_running(c)) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    for (const Child& child : c.children) {
        if (child.process.pid == process_id) {
            if (PL_named_sem_post(child.semaphore) != 0) {
                api_error(__LINE__, "ReleaseSemaphore", errno);
            }
            return 0;
        }
    }
    return -3;
}

int32_t SubPrograms_TerminateProgram(int32_t process_id)
{
    Control& c = control();
    if (!monitor_running(c)) {
        return -1;
    }
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    for (Child& child : c.children) {
        if (child.process.pid == process_id) {
            child.terminated = true;
            if (PL_process_signal(&child.process, SIGKILL) != 0 && errno != ESRCH) {
                api_error(__LINE__, "TerminateProcess", errno);
            }
            return 0;
        }
    }
    return -3;
}

int32_t SubPrograms_ProgramAlive(int32_t process_id)
{
    Control& c = control();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    if (!c.initialised) {
        return 1;
    }
    for (const Child& child : c.children) {
        if (child.process.pid == process_id) {
            return 1;
        }
    }
    return 0;
}

int32_t SubPrograms_DeathHandling(int32_t on)
{
    Control& c = control();
    if (on != 0) {
        resume_monitor(c);
    } else {
        pause_monitor(c);
    }
    return 0;
}

void SubPrograms_SaveDeathHandling(void) {}

void SubPrograms_End(void)
{
    Control& c = control();
    {
        std::unique_lock<std::mutex> s(c.state_mutex);
        if (!c.initialised) {
            return;
        }
        c.state = state_ending;
        wake_monitor(c);
        c.state_changed.notify_all();
        if (!on_monitor_thread(c)) {
            c.state_changed.wait(s, [&] { return c.monitor_done; });
        }
    }
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    std::vector<Child> left;
    left.swap(c.children);
    for (Child& child : left) {
        const int32_t code = PL_process_ended(&child.process) == 1
                                 ? reap(&child)
                                 : SUBPROGRAMS_STILL_RUNNING_CODE;
        report_end(c, child, code);
    }
    PL_named_pipe_destroy(c.outbound);
    PL_named_pipe_destroy(c.inbound);
    c.outbound = c.inbound = -1;
    destroy_own_start_pipes(c);
    close(c.wake);  // a monitor ended from its own callback no longer polls after it
    c.wake = -1;
    c.sequence = 0;
    std::lock_guard<std::mutex> s(c.state_mutex);
    c.initialised = false;
}

int32_t SubPrograms_OnStop(SUBPROGRAMS_CLEANUP cleanup, const char* name)
{
    if (name == nullptr) {
        return -65;
    }
    PL_SEM semaphore = nullptr;
    if (PL_named_sem_open(name, &semaphore) != 0) {
        api_error(__LINE__, "OpenSemaphore", errno);
        return -1;
    }
    PL_named_sem_unlink(name);  // our handle is all that needs it from now on
    try {
        std::thread(stop_watcher, semaphore, cleanup).detach();
    } catch (const std::exception&) {
        api_error(__LINE__, "CreateThread", errno);
        PL_named_sem_close(semaphore);
        return -1;
    }
    return 0;
}

void SubPrograms_StopHandling(int32_t allow)
{
    StopGuard& g = stop_guard();
    std::unique_lock<std::mutex> lock(g.m);
    if (allow == 0) {
        g.cv.wait(lock, [&] { return !g.held; });
        g.held = true;
    } else {
        g.held = false;
        g.cv.notify_all();
    }
}

void SubPrograms_SetStopNudge(SUBPROGRAMS_CLEANUP nudge, int32_t interval_ms)
{
    StopGuard& g = stop_guard();
    std::lock_guard<std::mutex> lock(g.m);
    g.nudge = interval_ms > 0 ? nudge : nullptr;
    g.nudge_interval_ms = interval_ms;
}

void SubPrograms_ThreadExit(int32_t code)
{
    pthread_exit(reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

void SubPrograms_ApiError(const char* module, int32_t line, const char* call, int32_t error)
{
    char text[256];
    const char* message = strerror_r(error, text, sizeof text);
    std::fprintf(stderr, "%s: Error %d from %s on line %d:\n%s\n", module != nullptr ? module : "",
                 static_cast<int>(error), call != nullptr ? call : "", static_cast<int>(line),
                 message);
}
