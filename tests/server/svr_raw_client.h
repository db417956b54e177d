/*
 * tests/server/svr_raw_client.h
 *    A raw-protocol client of the server, shared by the end-to-end tests and the benchmarks: a
 *    zylport process on 127.0.0.1 with its log lines, the listener road (modes 1 to 4), a
 *    direct-connect server on a thread (mode 5), and command exchanges.
 *
 * NOTES
 *    Every wait is for a condition with a bound. Nothing here asserts: failures come back as
 *    results, so that tests and benchmarks judge them.
 */
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/conn.h"
#include "comm/shm_io.h"
#include "common/zylcrypt.h"
#include "server/svr_comm.h"
#include "server/svr_main.h"

namespace svrclient {

using namespace std::chrono_literals;

// The database login of servers and of the listener's administrator.
struct Login {
    std::string user;
    std::string password;
    std::string database;
};

// ---- waiting --------------------------------------------------------------------------------

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = 20s)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// ---- zylport ----------------------------------------------------------------------------------

// Whether port of 127.0.0.1 can be listened on now.
inline bool port_free(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// Whether this process now holds port for itself among the test programs of this run: a lock
// file of the port in the private cluster's folder (else in the temporary folder), held until
// the process ends, so that two entries running side by side never choose the same port in the
// moment between choosing it and their listener's bind.
inline bool reserve_port(int port)
{
    const char* cluster = std::getenv("ZYLPG_DIR");
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = cluster != nullptr && *cluster != '\0'
                                ? std::string(cluster) + "/ports"
                                : std::string(tmp != nullptr ? tmp : "/tmp") + "/zyltest-ports";
    mkdir(dir.c_str(), 0777);
    const std::string file = dir + "/" + std::to_string(port);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return true; // no folder to lock in: the bind check alone
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true; // (fd stays open: the lock lasts as long as the process)
}

// A port for a test's listener. Taken below the kernel's range of ephemeral ports, which every
// outgoing connection (each database session of the tests running beside this one) draws its
// source port from: a port the kernel picked for us would soon be such a source port again.
inline int free_port()
{
    int low = 32768;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d", &low) != 1)
            low = 32768;
        std::fclose(f);
    }
    constexpr int kFirst = 10000;
    if (low > kFirst + 1000) {
        thread_local std::mt19937 draw(std::random_device{}());
        std::uniform_int_distribution<int> pick(kFirst, low - 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int port = pick(draw);
            if (port_free(port) && reserve_port(port))
                return port;
        }
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    close(fd);
    return ntohs(a.sin_port);
}

// In a forked child: runs the program args[0] with its arguments; never returns.
[[noreturn]] inline void exec_program(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The account a started process takes (a start as another account needs root).
struct Account {
    uid_t uid;
    gid_t gid;
};

// A zylport process; its standard output is collected line by line. With an account it runs
// as that account, without supplementary groups. With a service port it is not told a port:
// it must find that one as its instance's (in the services file of its home). The program is
// the home's listener of a database library (zylport, zylportora8i).
class Zylport {
public:
    Zylport(const std::string& home, const std::string& instance, const std::string& schema,
            const Login& login, const std::vector<std::string>& extra = {},
            const Account* account = nullptr, int service_port = 0,
            const std::string& program = "zylport")
        : port_(service_port > 0 ? service_port : free_port())
    {
        std::vector<std::string> args = {home + "/bin/" + program, "-i", instance, "-a",
                                         "127.0.0.1", "-s", schema, "-u", login.user, "-d",
                                         login.database};
        if (service_port <= 0) {
            args.push_back("-p");
            args.push_back(std::to_string(port_));
        }
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        const Account as = account != nullptr ? *account : Account{getuid(), getgid()};
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            setenv("ZYL_DBA_PASSWORD", login.password.c_str(), 1);
            if (account != nullptr &&
                (setgroups(0, nullptr) != 0 || setgid(as.gid) != 0 || setuid(as.uid) != 0))
                _exit(126);
            exec_program(args);
        }
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
        started_ = wait_for_line("listening on port");
    }
    Zylport(const Zylport&) = delete;
    Zylport& operator=(const Zylport&) = delete;
    ~Zylport()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
    }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool started() const { return started_; }
    bool wait_for_line(const std::string& part, std::chrono::milliseconds bound = 20s)
    {
        std::unique_lock<std::mutex> hold(lock_);
        // A listener that ended (its output closed) writes no more lines: no need to wait on.
        changed_.wait_for(hold, bound, [&] { return has_line(part) || output_closed_; });
        return has_line(part);
    }
    // The exit status the listener logged for a server process, or -1 when none in time.
    int server_status(int32_t pid)
    {
        const std::string key = "server " + std::to_string(pid) + " ended with ";
        if (!wait_for_line(key))
            return -1;
        std::lock_guard<std::mutex> hold(lock_);
        for (const std::string& l : lines_)
            if (l.find(key) != std::string::npos)
                return std::stoi(l.substr(l.find(key) + key.size()));
        return -1;
    }
    // Waits for the process to end; its exit status, or -1.
    int wait_end(std::chrono::milliseconds bound = 20s)
    {
        int status = 0;
        const bool done = wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
        ended_ = done;
        return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    bool has_line(const std::string& part) const
    {
        for (const std::string& l : lines_)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    void read_lines(int fd)
    {
        std::string partial;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> hold(lock_);
            partial.append(buffer, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
            changed_.notify_all();
        }
        close(fd);
        std::lock_guard<std::mutex> hold(lock_);
        output_closed_ = true;
        changed_.notify_all();
    }
    int port_;
    pid_t pid_ = -1;
    bool ended_ = false;
    bool started_ = false;
    bool output_closed_ = false;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// ---- the raw client ---------------------------------------------------------------------------

struct Session {
    int32_t status = -1;       // of the final reply (or the first, when it failed)
    open_res reply{};
    int fd = -1;
    SHM_HANDLE* shm = nullptr; // owned by the channel once attached
    CHANLSYS* channel = nullptr;
    VX_RELEASE release{};
    int32_t max_blob_size = 0;
    int32_t pool_size = 0;
    ~Session()
    {
        CH_destroy(channel);
        if (channel == nullptr)
            SHM_destroy(shm);
        if (fd >= 0)
            close(fd);
    }
};

inline req4io request(const std::string& database, const std::string& user,
                      const std::string& password_slot)
{
    req4io r{};
    r.request_id = VXS_CONNECT_REQUEST;
    std::snprintf(r.platform, sizeof r.platform, "%s", "Linux");
    std::snprintf(r.client_host, sizeof r.client_host, "%s", "127.0.0.1");
    std::snprintf(r.database, sizeof r.database, "%s", database.c_str());
    std::snprintf(r.user_info.user, sizeof r.user_info.user, "%s", user.c_str());
    std::snprintf(r.user_info.password, sizeof r.user_info.password, "%s", password_slot.c_str());
    r.client_release = VXS_CLIENT_RELEASE;
    return r;
}

inline int connect_tcp(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline std::string connection_id()
{
    static int counter = 0;
    return std::to_string(getpid()) + "_" + std::to_string(gettid()) + "_" +
           std::to_string(++counter) + "_" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
}

// The listener road: both requests, the final reply, the channel by mode, the handshake.
// 0 when the client is served (or the listener refused it: s->status); else the number of the
// step that failed.
inline int connect_via_listener(int port, Session* s, const Login& login_of,
                                bool offer_shm = false)
{
    const std::string& login = login_of.user;
    const std::string& password = login_of.password;
    std::string id = VXS_NO_SHARED_MEMORY;
    if (offer_shm) {
        id = connection_id();
        if ((SHM_client_init(&s->shm, id.c_str())) != 0)
        return 1;
    }
    s->fd = connect_tcp(port);
    if (s->fd < 0)
        return 90;
    req4io first = request("", login, id);
    if ((VXS_send_xdr_request(s->fd, &first)) != 0)
        return 2;
    if ((VXS_retrieve_xdr_result(s->fd, &s->reply)) != 0)
        return 3;
    s->status = s->reply.status;
    if (s->status != 0)
        return 0;
    std::vector<char> scrambled(password.size() + 16);
    if ((VXS_string_mem2net(password.empty() ? SVR_EMPTY_PASSWORD : password.c_str(),
                                 scrambled.data())) <= 0)
        return 10;
    req4io second = request(login_of.database, login, scrambled.data());
    if ((VXS_send_xdr_request(s->fd, &second)) != 0)
        return 4;
    if ((VXS_retrieve_xdr_result(s->fd, &s->reply)) != 0)
        return 5;
    s->status = s->reply.status;
    if (s->status != 0)
        return 0;
    const int mode = s->reply.connection_mode;
    if (mode == SVR_MODE_OWN_SOCKET || mode == SVR_MODE_OWN_SOCKET_PORT) {
        close(s->fd);
        s->fd = connect_tcp(s->reply.port);
        if (s->fd < 0)
        return 90;
    }
    if (mode == SVR_MODE_SHARED_MEMORY) {
        s->channel = CH_create(CH_SHARED_MEMORY, 0, nullptr);
        if (s->channel == nullptr)
        return 91;
        if ((CH_reset_shared_chanl_io(s->shm, s->channel, s->reply.server_pid)) != 0)
        return 6;
    } else {
        s->channel = CH_create(s->reply.use_xdr ? CH_XDR : CH_SOCKET, 0, &s->fd);
        if (s->channel == nullptr)
        return 91;
    }
    if ((CH_read_release(s->channel, &s->release)) != 0)
        return 7;
    if ((CH_read_long(s->channel, &s->max_blob_size)) != 0)
        return 8;
    if ((CH_read_long(s->channel, &s->pool_size)) != 0)
        return 9;
    return 0;
}

// ---- commands -----------------------------------------------------------------------------------

inline int32_t send_command(CHANLSYS* ch, int32_t code, const std::vector<int32_t>& args = {})
{
    int32_t rc = CH_write_command(ch, code);
    for (int32_t a : args)
        rc = rc != 0 ? rc : CH_write_long(ch, a);
    return rc != 0 ? rc : CH_flush(ch);
}

// ---- a direct-connect server on a thread -------------------------------------------------------

// Start values as a direct connect sends them, from zylport.defs' defaults.
inline SVR_START_PARAMS direct_values(const std::string& password, const std::string& schema,
                                      const std::string& home)
{
    SVR_START_PARAMS p{};
    std::snprintf(p.password, sizeof p.password, "%s", password.c_str());
    p.mode = SVR_MODE_IN_PROCESS;
    p.min_buf_size = 16384;
    p.max_buf_size = 32768;
    p.min_buf_objects = 200;
    p.timeout = 10;
    std::snprintf(p.home, sizeof p.home, "%s", home.c_str());
    std::snprintf(p.logs, sizeof p.logs, "%s", "UNUSED");
    std::snprintf(p.tmp, sizeof p.tmp, "%s", "/tmp");
    p.max_blob_size = 1000000;
    p.blob_mem = 1000000;
    p.raster_buf_size = 102400;
    p.autocommit = 1000;
    p.max_distinct = 512;
    p.layers = 500;
    p.max_streams = 25;
    p.stream_pool_size = 3;
    p.shape_points_buf_size = 400000;
    p.attribute_buf_size = 50000;
    p.blob_buf_size = 30000;
    p.max_array_size = 100;
    p.max_array_bytes = 550000;
    p.client_pid = getpid();
    std::snprintf(p.admin_schema, sizeof p.admin_schema, "%s", schema.c_str());
    p.read_only_code = -302;
    return p;
}

// A server of this process on a thread of its own, as the client library starts one.
class DirectServer {
public:
    using Entry = int32_t (*)(SVR_MAIN_ARGS*);
    DirectServer(Entry entry, const Login& login, const std::string& instance = "null=instance")
    {
        if (pipe2(to_server_, O_CLOEXEC) != 0 || pipe2(to_client_, O_CLOEXEC) != 0)
            return;
        client = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
        texts_ = {"zylwork", instance, "127.0.0.1", login.database, login.user,
                  VXS_NO_SHARED_MEMORY, SVR_THREAD_MARKER, std::to_string(to_client_[1]),
                  std::to_string(to_server_[0])};
        for (std::string& t : texts_)
            argv_.push_back(t.data());
        args_ = SVR_MAIN_ARGS{static_cast<int32_t>(argv_.size()), argv_.data(), client};
        thread_ = std::thread([this, entry] {
            status_ = entry(&args_);
            done_ = true;
        });
    }
    DirectServer(const DirectServer&) = delete;
    DirectServer& operator=(const DirectServer&) = delete;
    ~DirectServer()
    {
        if (thread_.joinable()) {
            CH_destroy(client); /* a server still serving reads a closed channel and ends */
            client = nullptr;
            close_parent_ends();
            thread_.join();
        }
        CH_destroy(client);
    }
    int write_end() const { return to_server_[1]; }
    int read_end() const { return to_client_[0]; }
    void close_parent_ends()
    {
        for (int* fd : {&to_server_[1], &to_client_[0]})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }
    // The thread's exit status once it has ended, or -1 when it does not end in time.
    int status(std::chrono::milliseconds bound = 20s)
    {
        if (!wait_until([this] { return done_.load(); }, bound))
            return -1;
        thread_.join();
        return status_;
    }
    // 0 when the release record and the two longs arrived.
    int32_t handshake(VX_RELEASE* release, int32_t* blob, int32_t* pool)
    {
        if (CH_read_release(client, release) != 0 || CH_read_long(client, blob) != 0)
            return -1;
        return CH_read_long(client, pool);
    }
    // Sends the start values and takes the report and the handshake: true when the server
    // started and is ready for commands.
    bool start(const SVR_START_PARAMS& values)
    {
        if (svr_write_start_values(write_end(), &values, 1) != 0)
            return false;
        SVR_REPORT report{};
        if (svr_read_report(read_end(), &report) != 0 || report.status != 0)
            return false;
        VX_RELEASE release{};
        int32_t blob = 0, pool = 0;
        return handshake(&release, &blob, &pool) == 0;
    }
    CHANLSYS* client = nullptr;

private:
    int to_server_[2] = {-1, -1};
    int to_client_[2] = {-1, -1};
    std::vector<std::string> texts_;
    std::vector<char*> argv_;
    SVR_MAIN_ARGS args_{};
    std::thread thread_;
    std::atomic<bool> done_{false};
    int status_ = -1;
};

}  // namespace svrclient
