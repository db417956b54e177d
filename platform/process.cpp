/*
 * platform/process.cpp
 *    Child processes from argument vectors, pidfds, reaping by pid, accounts.
 *
 * INTERFACE ROUTINES
 *    PL_process_spawn, PL_process_spawn_daemon, PL_process_open, PL_process_ended,
 *    PL_process_wait, PL_process_signal, PL_process_close, PL_process_inherit,
 *    PL_account_lookup, PL_account_verify
 *
 * NOTES
 *    A start under the caller's identity is a posix_spawn whose file actions hand the marked
 *    descriptors over at their own numbers (a dup2 onto itself clears close-on-exec in the
 *    child) and close everything else above standard error. A start under another account, and
 *    the detached start, need steps posix_spawn lacks, so they fork; between fork and exec the
 *    child calls only async-signal-safe functions, on data prepared before the fork, and tells
 *    a failed exec through a close-on-exec pipe. A child of another account gets the caller's
 *    environment without the caller's credentials (PGPASSWORD, PGPASSFILE, ZYL_DBA_PASSWORD,
 *    ZYLPASSWORD) and with the account's HOME, USER and LOGNAME.
 *
 *    The detached start forks twice: the first child makes a session of its own, starts the
 *    grandchild and ends at once, so the grandchild is nobody's child here. The grandchild
 *    waits until the caller holds its pidfd before it execs, so the pidfd cannot name another
 *    process that reused the pid.
 */
#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <crypt.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <shadow.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/fdio.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace {

constexpr size_t max_inherited = 16;

// The descriptors marked for the next start, ascending.
struct Marks {
    std::mutex lock;
    std::vector<int> fds;
};

Marks& marks()
{
    static Marks* m = new Marks;  // usable before main
    return *m;
}

int fail(int error)
{
    errno = error;
    return -1;
}

// An account's passwd record by one of the reentrant look-ups (getpwnam_r, getpwuid_r), its
// strings in buffer: 0, or -1 with errno (ENOENT: no such account).
template <typename LookUp> int read_passwd(passwd* pw, std::vector<char>* buffer, LookUp look_up)
{
    buffer->assign(16384, '\0');
    passwd* found = nullptr;
    const int rc = look_up(pw, buffer->data(), buffer->size(), &found);
    return rc != 0 || found == nullptr ? fail(rc != 0 ? rc : ENOENT) : 0;
}

int pidfd_open(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

constexpr unsigned close_range_cloexec = 1u << 2;  // CLOSE_RANGE_CLOEXEC

// Marks descriptors first..last close-on-exec (they stay usable until the exec).
void cloexec_range(unsigned first, unsigned last)
{
    syscall(SYS_close_range, first, last, close_range_cloexec);
}

// Takes the marks of the next start.
std::vector<int> take_inherited()
{
    Marks& m = marks();
    std::lock_guard<std::mutex> lock(m.lock);
    std::vector<int> taken;
    taken.swap(m.fds);
    return taken;
}

// posix_spawn file actions: the marked descriptors stay, everything else above 2 is closed.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions()
    {
        if (ok_) {
            posix_spawn_file_actions_destroy(&actions_);
        }
    }

    int keep_only(const std::vector<int>& fds)
    {
        if (!ok_) {
            return ENOMEM;
        }
        int next = 3;  // lowest descriptor not yet dealt with
        for (int fd : fds) {
            for (; next < fd; ++next) {
                if (const int rc = posix_spawn_file_actions_addclose(&actions_, next)) {
                    return rc;
                }
            }
            if (const int rc = posix_spawn_file_actions_adddup2(&actions_, fd, fd)) {
                return rc;
            }
            next = fd + 1;
        }
        return posix_spawn_file_actions_addclosefrom_np(&actions_, next);
    }

    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

// In a forked child: only the marked descriptors above 2 survive the exec; the others stay
// usable until then (the exec report pipe among them).
void keep_only_in_child(const std::vector<int>& fds)
{
    unsigned next = 3;
    for (int fd : fds) {
        if (static_cast<unsigned>(fd) > next) {
            cloexec_range(next, static_cast<unsigned>(fd) - 1);
        }
        fcntl(fd, F_SETFD, 0);
        next = static_cast<unsigned>(fd) + 1;
    }
    cloexec_range(next, UINT_MAX);
}

// In a forked child: takes the account's identity. Async-signal-safe.
int become(const PL_ACCOUNT* account)
{
    if (account == nullptr) {
        return 0;
    }
    if (setgroups(static_cast<size_t>(account->group_count), account->groups) != 0 ||
        setgid(account->gid) != 0 || setuid(account->uid) != 0) {
        return -1;
    }
    return 0;
}

// In a forked child: reports errno on the pipe and ends.
[[noreturn]] void child_fail(int report_fd)
{
    const int error = errno;
    (void)!write(report_fd, &error, sizeof error);
    _exit(127);
}

// Reads the exec report of a forked child: 0 when the pipe closed empty (exec succeeded).
int read_exec_report(int report_fd)
{
    int error = 0;
    ssize_t got;
    do {
        got = read(report_fd, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        return fail(error != 0 ? error : ECHILD);
    }
    return got == 0 ? 0 : -1;
}

using zyl::UniqueFd;

// A pipe whose ends are closed with it (each may be closed before).
struct Pipe {
    UniqueFd ends[2];
    int open()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return -1;
        }
        ends[0].fd = fds[0];
        ends[1].fd = fds[1];
        return 0;
    }
    int read_end() const { return ends[0].fd; }
    int write_end() const { return ends[1].fd; }
    void close_end(int i) { ends[i].reset(); }
};

int waitpid_retry(pid_t pid, int* raw)
{
    pid_t rc;
    do {
        rc = waitpid(pid, raw, 0);
    } while (rc < 0 && errno == EINTR);
    return rc == pid ? 0 : -1;
}

int exit_status(int raw)
{
    if (WIFEXITED(raw)) {
        return WEXITSTATUS(raw);
    }
    return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : 128;
}

int spawn_plain(const char* path, char* const argv[], const std::vector<int>& fds, pid_t* pid)
{
    FileActions actions;
    if (const int rc = actions.keep_only(fds)) {
        return fail(rc);
    }
    if (const int rc = posix_spawn(pid, path, actions.get(), nullptr, argv, environ)) {
        return fail(rc);
    }
    return 0;
}

// The variables that hold or name the caller's own credentials: a child of another account
// must not read them from its environment.
constexpr const char* kCallersCredentials[] = {"PGPASSWORD=", "PGPASSFILE=", "ZYL_DBA_PASSWORD=",
                                               "ZYLPASSWORD="};

bool keeps_variable(const char* entry)
{
    for (const char* name : kCallersCredentials) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) {
            return false;
        }
    }
    for (const char* name : {"HOME=", "USER=", "LOGNAME="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) {
            return false;
        }
    }
    return true;
}

// The environment of a child of another account: the caller's, less its credentials, with
// the account's HOME, USER and LOGNAME (so that the child's own sources, such as a password
// file in its home, are the account's). Built before the fork.
struct AccountEnvironment {
    std::vector<std::string> added;
    std::vector<char*> entries;

    int build(uid_t uid)
    {
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        const int rc = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found);
        if (rc != 0 || found == nullptr) {
            return fail(rc != 0 ? rc : ENOENT);
        }
        added = {std::string("HOME=") + pw.pw_dir, std::string("USER=") + pw.pw_name,
                 std::string("LOGNAME=") + pw.pw_name};
        for (char** e = environ; *e != nullptr; ++e) {
            if (keeps_variable(*e)) {
                entries.push_back(*e);
            }
        }
        for (std::string& a : added) {
            entries.push_back(a.data());
        }
        entries.push_back(nullptr);
        return 0;
    }
};

int spawn_as(const char* path, char* const argv[], const PL_ACCOUNT* account,
             const std::vector<int>& fds, pid_t* pid)
{
    AccountEnvironment env;
    if (env.build(account->uid) != 0) {
        return -1;
    }
    Pipe report;
    if (report.open() != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        keep_only_in_child(fds);  // the report pipe is close-on-exec and so stays until exec
        if (become(account) != 0) {
            child_fail(report.write_end());
        }
        execve(path, argv, env.entries.data());
        child_fail(report.write_end());
    }
    report.close_end(1);
    if (read_exec_report(report.read_end()) != 0) {
        const int error = errno;
        int raw = 0;
        waitpid_retry(child, &raw);
        return fail(error);
    }
    *pid = child;
    return 0;
}

// The grandchild of a detached start: waits for the go, then execs.
[[noreturn]] void run_daemon(const char* path, char* const argv[], char* const envp[],
                             const PL_ACCOUNT* account, int stdin_fd, int null_fd, int go_fd,
                             int report_fd)
{
    char go = 0;
    ssize_t got;
    do {
        got = read(go_fd, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) {
        _exit(127);
    }
    if (dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0) < 0 || dup2(null_fd, 1) < 0 ||
        dup2(null_fd, 2) < 0) {
        child_fail(report_fd);
    }
    keep_only_in_child({});
    if (become(account) != 0) {
        child_fail(report_fd);
    }
    execve(path, argv, envp);
    child_fail(report_fd);
}

}  // namespace

int PL_process_spawn(const char* path, char* const argv[], const PL_ACCOUNT* account,
                     PL_PROCESS* process)
{
    if (path == nullptr || argv == nullptr || argv[0] == nullptr || process == nullptr) {
        return fail(EINVAL);
    }
    if (account != nullptr && !PL_account_change_allowed()) {
        return fail(EPERM);
    }
    const std::vector<int> fds = take_inherited();
    pid_t pid = -1;
    const int rc = account == nullptr ? spawn_plain(path, argv, fds, &pid)
                                      : spawn_as(path, argv, account, fds, &pid);
    if (rc != 0) {
        return -1;
    }
    const int pidfd = pidfd_open(pid);  // the child cannot be reaped yet, so pid is still it
    if (pidfd < 0) {
        const int error = errno;
        kill(pid, SIGKILL);
        int raw = 0;
        waitpid_retry(pid, &raw);
        return fail(error);
    }
    process->pid = pid;
    process->pidfd = pidfd;
    return 0;
}

int PL_process_spawn_daemon(const char* path, char* const argv[], char* const envp[],
                            int stdin_fd, const PL_ACCOUNT* account, PL_PROCESS* process)
{
    if (path == nullptr || argv == nullptr || argv[0] == nullptr || process == nullptr) {
        return fail(EINVAL);
    }
    if (account != nullptr && !PL_account_change_allowed()) {
        return fail(EPERM);
    }
    char* const* env = envp != nullptr ? envp : environ;
    Pipe info, go;  // info: the grandchild's pid, then an exec failure; go: the release
    const UniqueFd null_fd(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.fd < 0 || info.open() != 0 || go.open() != 0) {
        return -1;
    }
    const pid_t first = fork();
    if (first < 0) {
        return -1;
    }
    if (first == 0) {
        setsid();
        const pid_t second = fork();
        if (second == 0) {
            run_daemon(path, argv, env, account, stdin_fd, null_fd.fd, go.read_end(), info.write_end());
        }
        (void)!write(info.write_end(), &second, sizeof second);
        _exit(second > 0 ? 0 : 1);
    }
    info.close_end(1);
    go.close_end(0);
    int raw = 0;
    waitpid_retry(first, &raw);
    pid_t daemon = -1;
    if (PL_read_full(info.read_end(), &daemon, sizeof daemon) != 0 || daemon <= 0) {
        return fail(ECHILD);
    }
    const int pidfd = pidfd_open(daemon);  // it waits for the go, so the pid is still it
    const char release = 1;
    if (pidfd < 0 || PL_write_full(go.write_end(), &release, 1) != 0) {
        const int error = errno;
        if (pidfd >= 0) {
            close(pidfd);
        }
        return fail(error);
    }
    go.close_end(1);
    if (read_exec_report(info.read_end()) != 0) {
        const int error = errno;
        close(pidfd);
        return fail(error);
    }
    process->pid = daemon;
    process->pidfd = pidfd;
    return 0;
}

int PL_process_open(pid_t pid, PL_PROCESS* process)
{
    if (process == nullptr || pid <= 0) {
        return fail(pid <= 0 ? ESRCH : EINVAL);
    }
    const int pidfd = pidfd_open(pid);
    if (pidfd < 0) {
        return -1;
    }
    process->pid = pid;
    process->pidfd = pidfd;
    return 0;
}

int PL_process_ended(const PL_PROCESS* process)
{
    if (process == nullptr || process->pidfd < 0) {
        return fail(EBADF);
    }
    struct pollfd p = {process->pidfd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

int PL_process_wait(const PL_PROCESS* process, int timeout_ms, int* status)
{
    if (process == nullptr || process->pidfd < 0 || status == nullptr) {
        return fail(EINVAL);
    }
    struct pollfd p = {process->pidfd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        return -1;
    }
    if (rc == 0) {
        return 1;
    }
    int raw = 0;
    if (waitpid_retry(process->pid, &raw) != 0) {
        return -1;
    }
    *status = exit_status(raw);
    return 0;
}

int PL_process_signal(const PL_PROCESS* process, int signal)
{
    if (process == nullptr || process->pidfd < 0) {
        return fail(EBADF);
    }
    return static_cast<int>(syscall(SYS_pidfd_send_signal, process->pidfd, signal, nullptr, 0));
}

void PL_process_close(PL_PROCESS* process)
{
    if (process != nullptr && process->pidfd >= 0) {
        close(process->pidfd);
        process->pidfd = -1;
    }
}

int PL_process_inherit(int fd)
{
    if (fd < 3 || fcntl(fd, F_GETFD) < 0) {
        return fail(EBADF);
    }
    Marks& m = marks();
    std::lock_guard<std::mutex> lock(m.lock);
    if (std::find(m.fds.begin(), m.fds.end(), fd) != m.fds.end()) {
        return 0;
    }
    if (m.fds.size() >= max_inherited) {
        return fail(EMFILE);
    }
    m.fds.insert(std::upper_bound(m.fds.begin(), m.fds.end(), fd), fd);
    return 0;
}

int PL_account_lookup(const char* name, PL_ACCOUNT* account)
{
    if (name == nullptr || *name == '\0' || account == nullptr) {
        return fail(EINVAL);
    }
    struct passwd pw {};
    std::vector<char> buffer;
    if (read_passwd(&pw, &buffer, [&](passwd* out, char* buf, size_t size, passwd** found) {
            return getpwnam_r(name, out, buf, size, found);
        }) != 0) {
        return -1;
    }
    int count = PL_ACCOUNT_MAX_GROUPS;
    if (getgrouplist(name, pw.pw_gid, account->groups, &count) < 0) {
        return fail(E2BIG);
    }
    account->uid = pw.pw_uid;
    account->gid = pw.pw_gid;
    account->group_count = count;
    return 0;
}

int PL_account_of_uid(uid_t uid, char* name, size_t size, PL_ACCOUNT* account)
{
    if (name == nullptr || account == nullptr) {
        return fail(EINVAL);
    }
    struct passwd pw {};
    std::vector<char> buffer;
    if (read_passwd(&pw, &buffer, [&](passwd* out, char* buf, size_t size, passwd** found) {
            return getpwuid_r(uid, out, buf, size, found);
        }) != 0) {
        return -1;
    }
    if (std::strlen(pw.pw_name) >= size) {
        return fail(ERANGE);
    }
    std::strcpy(name, pw.pw_name);
    return PL_account_lookup(name, account);
}

int PL_account_change_allowed(void)
{
    if (geteuid() == 0) {
        return 1;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return 0;
    }
    const auto effective = [&](int cap) {
        return (data[cap / 32].effective & (1u << (cap % 32))) != 0;
    };
    return effective(CAP_SETUID) && effective(CAP_SETGID) ? 1 : 0;
}

int PL_account_verify(const char* name, const char* password)
{
    if (name == nullptr || *name == '\0' || password == nullptr) {
        return fail(EINVAL);
    }
    struct spwd sp {};
    struct spwd* found = nullptr;
    std::vector<char> buffer(16384);
    getspnam_r(name, &sp, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
        PL_ACCOUNT ignored {};
        // A known account without a readable shadow entry: we may not check it.
        return fail(PL_account_lookup(name, &ignored) != 0 ? ENOENT : EPERM);
    }
    const char* hash = sp.sp_pwdp;
    if (hash == nullptr || hash[0] == '\0' || hash[0] == '!' || hash[0] == '*') {
        explicit_bzero(buffer.data(), buffer.size());
        return fail(EACCES);  // no password, or a locked account: never a match
    }
    auto data = std::make_unique<crypt_data>();
    const char* computed = crypt_r(password, hash, data.get());
    const bool match = computed != nullptr && computed[0] != '*' &&
                       std::strlen(computed) == std::strlen(hash) &&
                       std::memcmp(computed, hash, std::strlen(hash)) == 0;
    explicit_bzero(data.get(), sizeof(crypt_data));
    explicit_bzero(buffer.data(), buffer.size());
    return match ? 0 : fail(EACCES);
}
