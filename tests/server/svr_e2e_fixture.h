/*
 * tests/server/svr_e2e_fixture.h
 *    What the server's end-to-end tests share: a private instance in an admin schema of its own,
 *    a zylport process on 127.0.0.1 with its log lines, a raw-protocol client of the listener
 *    road (modes 1 to 4), a direct-connect server on a thread (mode 5), and the commands.
 *
 * NOTES
 *    Every wait is for a condition with a bound. The instance is made through the database
 *    library as the setup program makes it (tables, procedures, shared state).
 */
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/conn.h"
#include "comm/shm_io.h"
#include "common/zylcrypt.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/shared.h"
#include "server/svr_comm.h"
#include "server/svr_main.h"
#include "support/pg_handles.h"
#include "support/pgtest_env.h"

namespace svre2e {

using namespace std::chrono_literals;

// ---- the instance ---------------------------------------------------------------------------

inline void run_sql(const std::string& sql)
{
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    ASSERT_EQ(PQstatus(c.get()), CONNECTION_OK) << PQerrorMessage(c.get());
    PQclear(PQexec(c.get(), "SET client_min_messages = warning"));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    ASSERT_TRUE(PQresultStatus(r.get()) == PGRES_COMMAND_OK) << PQerrorMessage(c.get());
}

// Tables, procedures, storage configuration and shared state of an instance in schema, as the setup program makes
// them (service names the instance mutex).
inline void create_instance(const std::string& schema, const std::string& service)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    /* the user's own tables (its logfile tables) live in the schema of its name */
    run_sql("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA IF NOT EXISTS " + s.user);
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = schema.c_str();
    DB_CONTEXT* ctx = nullptr;
    ASSERT_EQ(DB_instance_open(s.database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &ctx),
              0);
    ASSERT_EQ(DB_instance_system_tables_create(ctx, nullptr), 0);
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx), 0);
    ASSERT_EQ(DB_instance_dbtune_table_create(ctx, nullptr, nullptr), 0);
    SM_SERVER* master = nullptr;
    ASSERT_EQ(SM_master_create(ctx, service.c_str(), "", 0, 0, 0, 0, 0, 0, 0, 0, "", &master), 0);
    SM_master_destroy(master);
    DB_instance_close(ctx);
}

inline std::string home_dir()
{
    const char* h = std::getenv("ZYLHOME");
    return h != nullptr ? h : ZYL_BUILD_HOME_DIR;
}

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

inline int free_port()
{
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

// A zylport process; its standard output is collected line by line.
class Zylport {
public:
    Zylport(const std::string& instance, const std::string& schema,
            const std::vector<std::string>& extra = {})
        : port_(free_port())
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        std::vector<std::string> args = {home_dir() + "/bin/zylport", "-i", instance, "-p",
                                         std::to_string(port_), "-a", "127.0.0.1", "-s", schema,
                                         "-u", s.user, "-d", s.database};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            setenv("ZYL_DBA_PASSWORD", s.password.c_str(), 1);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
        EXPECT_TRUE(wait_for_line("listening on port")) << "zylport did not start";
    }
    Zylport(const Zylport&) = delete;
    Zylport& operator=(const Zylport&) = delete;
    ~Zylport()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        reader_.join();
    }
    int port() const { return port_; }
    bool wait_for_line(const std::string& part, std::chrono::milliseconds bound = 20s)
    {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, bound, [&] { return has_line(part); });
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
    }
    int port_;
    pid_t pid_ = -1;
    bool ended_ = false;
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
inline void connect_via_listener(int port, Session* s, const std::string& password,
                                 bool offer_shm = false, const std::string& user = "")
{
    const zyltest::PgSettings& pg = zyltest::pg_settings();
    const std::string login = user.empty() ? pg.user : user;
    std::string id = VXS_NO_SHARED_MEMORY;
    if (offer_shm) {
        id = connection_id();
        ASSERT_EQ(SHM_client_init(&s->shm, id.c_str()), 0);
    }
    s->fd = connect_tcp(port);
    ASSERT_GE(s->fd, 0);
    req4io first = request("", login, id);
    ASSERT_EQ(VXS_send_xdr_request(s->fd, &first), 0);
    ASSERT_EQ(VXS_retrieve_xdr_result(s->fd, &s->reply), 0);
    s->status = s->reply.status;
    if (s->status != 0)
        return;
    EXPECT_STREQ(s->reply.message1, "ZYL_SQLCHARSET");
    std::vector<char> scrambled(password.size() + 16);
    ASSERT_GT(VXS_string_mem2net(password.empty() ? SVR_EMPTY_PASSWORD : password.c_str(),
                                 scrambled.data()), 0);
    req4io second = request(pg.database, login, scrambled.data());
    ASSERT_EQ(VXS_send_xdr_request(s->fd, &second), 0);
    ASSERT_EQ(VXS_retrieve_xdr_result(s->fd, &s->reply), 0);
    s->status = s->reply.status;
    if (s->status != 0)
        return;
    const int mode = s->reply.connection_mode;
    if (mode == SVR_MODE_OWN_SOCKET || mode == SVR_MODE_OWN_SOCKET_PORT) {
        close(s->fd);
        s->fd = connect_tcp(s->reply.port);
        ASSERT_GE(s->fd, 0);
    }
    if (mode == SVR_MODE_SHARED_MEMORY) {
        s->channel = CH_create(CH_SHARED_MEMORY, 0, nullptr);
        ASSERT_NE(s->channel, nullptr);
        ASSERT_EQ(CH_reset_shared_chanl_io(s->shm, s->channel, s->reply.server_pid), 0);
    } else {
        s->channel = CH_create(s->reply.use_xdr ? CH_XDR : CH_SOCKET, 0, &s->fd);
        ASSERT_NE(s->channel, nullptr);
    }
    ASSERT_EQ(CH_read_release(s->channel, &s->release), 0);
    ASSERT_EQ(CH_read_long(s->channel, &s->max_blob_size), 0);
    ASSERT_EQ(CH_read_long(s->channel, &s->pool_size), 0);
}

// ---- commands -----------------------------------------------------------------------------------

inline int32_t send_command(CHANLSYS* ch, int32_t code, const std::vector<int32_t>& args = {})
{
    int32_t rc = CH_write_command(ch, code);
    for (int32_t a : args)
        rc = rc != 0 ? rc : CH_write_long(ch, a);
    return rc != 0 ? rc : CH_flush(ch);
}

inline int32_t read_long(CHANLSYS* ch)
{
    int32_t v = -12345;
    EXPECT_EQ(CH_read_long(ch, &v), 0);
    return v;
}

// Command 44: the new id (or the failure code) and the four sizes.
inline int32_t create_stream(CHANLSYS* ch, int32_t sizes[4] = nullptr)
{
    EXPECT_EQ(send_command(ch, 44), 0);
    const int32_t id = read_long(ch);
    int32_t scratch[4];
    int32_t* out = sizes != nullptr ? sizes : scratch;
    if (id > 0)
        for (int i = 0; i < 4; ++i)
            out[i] = read_long(ch);
    return id;
}

inline int32_t call(CHANLSYS* ch, int32_t code, const std::vector<int32_t>& args = {})
{
    EXPECT_EQ(send_command(ch, code, args), 0);
    return read_long(ch);
}

// ---- a direct-connect server on a thread -------------------------------------------------------

// Start values as a direct connect sends them, from zylport.defs' defaults.
inline SVR_START_PARAMS direct_values(const std::string& password, const std::string& schema)
{
    SVR_START_PARAMS p{};
    std::snprintf(p.password, sizeof p.password, "%s", password.c_str());
    p.mode = SVR_MODE_IN_PROCESS;
    p.min_buf_size = 16384;
    p.max_buf_size = 32768;
    p.min_buf_objects = 200;
    p.timeout = 10;
    std::snprintf(p.home, sizeof p.home, "%s", home_dir().c_str());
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
    explicit DirectServer(const std::string& user, const std::string& instance = "null=instance")
    {
        EXPECT_EQ(pipe2(to_server_, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(to_client_, O_CLOEXEC), 0);
        client = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
        texts_ = {"zylwork", instance, "127.0.0.1", zyltest::pg_settings().database, user,
                  VXS_NO_SHARED_MEMORY, SVR_THREAD_MARKER, std::to_string(to_client_[1]),
                  std::to_string(to_server_[0])};
        for (std::string& t : texts_)
            argv_.push_back(t.data());
        args_ = SVR_MAIN_ARGS{static_cast<int32_t>(argv_.size()), argv_.data(), client};
        thread_ = std::thread([this] {
            status_ = S_zylwork_main(&args_);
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
    void handshake(VX_RELEASE* release, int32_t* blob, int32_t* pool)
    {
        ASSERT_EQ(CH_read_release(client, release), 0);
        ASSERT_EQ(CH_read_long(client, blob), 0);
        ASSERT_EQ(CH_read_long(client, pool), 0);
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

}  // namespace svre2e
