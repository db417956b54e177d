/*
 * tools/zylport_main.cpp
 *    zylport: the listener of an instance. It creates the shared server state, reads
 *    zylport.defs, answers the listener protocol on the instance's TCP service, starts one
 *    worker per connection (bin/zylwork; a listener of another name the worker of that name,
 *    listener_worker_name) and hands it its start values over the start pipes while it keeps
 *    accepting, and serves the administration commands.
 *
 *    Usage: zylport -h (tools/zylport_start.cpp checks the command line, the home and the
 *    instance before anything starts, and holds the instance for one listener at a time).
 *
 * NOTES
 *    The administrator's password comes from ZYL_DBA_PASSWORD, or for a service from its
 *    standard input, else from libpq's own sources; it opens the listener's database
 *    connection and is kept nowhere else. The control commands' passwords are checked by a
 *    login with the password given, never with libpq's sources.
 *    The start pipes serve one child at a time: starts are serialised, connections are
 *    accepted and answered on threads of their own. In mode 1 the listener holds the instance
 *    mutex from the child's start until its reply to the client is out, so the server's
 *    handshake cannot overtake the reply.
 *    Operating-system login: a client of this host (its TCP socket's owner known to the
 *    kernel) is offered the pipe login in the first reply ("^5 " and login pipes named for this
 *    listener and that connection); a client without a user name then proves its account on
 *    those pipes, and its server runs under the account the kernel names for the pipe's peer,
 *    which must be the owner of the connection's socket too, with an integrated database login.
 *    Any other user name holding a backslash, and a request without a user ("null=user"),
 *    is refused: the server would take it for an integrated login of its own account, that
 *    is the listener's, with the listener's credentials.
 *    When a server ends, the listener removes its process row and the locks of its connection
 *    id from the shared state (a server that closes its handle leaves its row to the listener).
 *    Lists of locks (504, 505, 507, 508) are read from the shared state's lock rows, each with
 *    the process id and user of its connection's process information; version locks (509) are
 *    kept nowhere, so their list is empty.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/conn.h"
#include "comm/local_io.h"
#include "comm/read_config.h"
#include "comm/xdr_io.h"
#include "common/service.h"
#include "common/subprograms.h"
#include "common/zylcrypt.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbs_claim.h"
#include "db/interface/shared.h"
#include "platform/peer_cred.h"
#include "platform/process.h"
#include "server/svr_comm.h"
#include "server/svr_main.h"
#include "tools/zylport_start.h"
#include "vx_codes.h"

extern char** environ;

namespace {

struct Child {
    std::string user;
    std::string host;
    int32_t start_time;
    int32_t xdr;
    bool stop_asked = false;
};

struct Listener {
    ListenerOptions opt;
    SERVER_CONFIG config{};
    std::string password;
    std::string program; /* the worker: bin/zylwork beside bin/zylport */
    DB_CONTEXT* ctx = nullptr;
    SM_SERVER* master = nullptr;
    std::mutex db_lock;    /* the listener's database connection, one thread at a time */
    std::mutex start_lock; /* the start pipes, one child at a time */
    std::mutex children_lock;
    std::map<int32_t, Child> children;
    std::atomic<bool> accepting{true};
    std::atomic<uint32_t> logins{0}; /* numbers the pipe logins offered */
    std::atomic<bool> stopping{false};
    int wake[2] = {-1, -1};
};

Listener* the_listener = nullptr;

// ---- the listener's database login ------------------------------------------------------

const char* database_option(const Listener& l)
{
    return l.opt.database.empty() ? nullptr : l.opt.database.c_str();
}

// The DBMS kind whose database library reads no database name (the second library's): its
// logins go to the data source's database, else to their environment's default one.
constexpr int kEnvironmentDatabaseDbms = 1;

// Makes -d (ZYL_DATABASE, when set, standing for it) the database of this listener's login and
// of the servers it starts, for a database library that takes its database from its
// environment: PGDATABASE, set before any thread runs and inherited by every server, where a
// client's data source may still name another. The other library reads -d from the login.
void settle_default_database(const Listener& l)
{
    if (DB_dbms_get_id() != kEnvironmentDatabaseDbms)
        return;
    const char* chosen = std::getenv("ZYL_DATABASE");
    const std::string database =
        chosen != nullptr && chosen[0] != '\0' ? std::string(chosen) : l.opt.database;
    if (!database.empty())
        setenv("PGDATABASE", database.c_str(), 1);
}

// A login as the administrator with a given password: the control commands' check.
int open_as_administrator(const char* password, const DB_INSTANCE_CALLBACKS* callbacks,
                          DB_CONTEXT** out)
{
    const Listener& l = *the_listener;
    const int rc = DB_instance_open(database_option(l), l.opt.admin_user.c_str(), password,
                                    callbacks, out);
    return rc == VX_BAD_LOGIN_USER ? VX_INVALID_DBA_PASSWORD : rc;
}

// The listener's own login: with its start password, else with libpq's own sources.
int open_own_login(Listener& l, const DB_INSTANCE_CALLBACKS* callbacks)
{
    if (!l.password.empty())
        return open_as_administrator(l.password.c_str(), callbacks, &l.ctx);
    const int rc = DB_instance_open_default_password(database_option(l), l.opt.admin_user.c_str(),
                                                     callbacks, &l.ctx);
    return rc == VX_BAD_LOGIN_USER ? VX_INVALID_DBA_PASSWORD : rc;
}

DB_INSTANCE_CALLBACKS admin_callbacks()
{
    DB_INSTANCE_CALLBACKS cb{};
    cb.admin_schema_name = the_listener->opt.admin_schema.c_str();
    return cb;
}

// ---- children ------------------------------------------------------------------------------

// Removes what an ended server of ours left in the shared state: its process row, which a
// server that closed its handle leaves to the listener, and the locks of its connection id,
// which a server that was killed (or ended before it closed its handle) left too.
void remove_server_rows(Listener& l, int32_t pid)
{
    constexpr int kRowsMax = 16; /* rows of this pid left by earlier runs of the listener too */
    std::lock_guard<std::mutex> hold(l.db_lock);
    for (int n = 0; n < kRowsMax; ++n) {
        const SM_PINFO* row = SM_pinfo_find_by_server(l.master, pid);
        if (row == nullptr)
            return;
        const int32_t id = row->zyl_id;
        SM_locks_delete_user(l.master, id);
        SM_state_locks_delete_user(l.master, id);
        SM_table_locks_delete_user(l.master, id);
        SM_object_locks_delete_user(l.master, id);
        if (SM_pinfo_delete(l.master, id) != 0)
            return;
    }
}

void child_ended(int32_t pid, int32_t status)
{
    std::printf("zylport: server %d ended with %d\n", static_cast<int>(pid),
                static_cast<int>(status));
    std::fflush(stdout);
    if (the_listener == nullptr)
        return;
    {
        std::lock_guard<std::mutex> hold(the_listener->children_lock);
        the_listener->children.erase(pid);
    }
    if (status != SUBPROGRAMS_STILL_RUNNING_CODE) /* one the listener's end leaves running */
        remove_server_rows(*the_listener, pid);
}

/* No child-process call is made under children_lock or db_lock: the monitor reports an end
   (child_ended) holding its own lock, which those calls take. */

// Stops one child (603) or all (pid 0); 0, or -66 when no such child runs.
int32_t stop_servers(Listener& l, int32_t pid)
{
    std::vector<int32_t> asked;
    {
        std::lock_guard<std::mutex> hold(l.children_lock);
        for (auto& c : l.children) {
            if (pid == 0 || c.first == pid) {
                c.second.stop_asked = true;
                asked.push_back(c.first);
            }
        }
    }
    if (pid != 0 && asked.empty())
        return VX_INVALID_PARAM_VALUE;
    int32_t rc = 0;
    for (const int32_t child : asked)
        if (SubPrograms_StopProgram(child) != 0 && pid != 0)
            rc = VX_INVALID_PARAM_VALUE;
    return rc;
}

// Async-signal-safe: the flag and one byte that wakes the accept loop.
void request_stop(Listener& l)
{
    l.stopping = true;
    const char byte = 1;
    if (write(l.wake[1], &byte, 1) < 0) {
        /* the accept loop also looks at the flag at its next turn */
    }
}

// SIGTERM (how a service is stopped) and SIGINT end the listener as command 600 does.
void stop_on_signal(int)
{
    if (the_listener != nullptr)
        request_stop(*the_listener);
}

void catch_stop_signals()
{
    struct sigaction a {};
    a.sa_handler = stop_on_signal;
    sigemptyset(&a.sa_mask);
    sigaction(SIGTERM, &a, nullptr);
    sigaction(SIGINT, &a, nullptr);
}

// ---- the end of the listener --------------------------------------------------------------

/* Once a stop is asked for, new connections are refused and every server is asked to stop,
   also one whose start was under way; the listener goes on answering until all have ended. A
   server that has not ended after kStopBound is killed, and the listener ends at the latest
   kKillBound later. */
constexpr std::chrono::seconds kStopBound{30};
constexpr std::chrono::seconds kKillBound{5};

struct StopProgress {
    bool begun = false;
    bool killed = false;
    std::chrono::steady_clock::time_point since;
};

// The children still running; with mark set, only those not asked to stop yet, now marked.
std::vector<int32_t> running_children(Listener& l, bool mark, bool* none_left)
{
    std::vector<int32_t> pids;
    std::lock_guard<std::mutex> hold(l.children_lock);
    for (auto& c : l.children) {
        if (!mark || !c.second.stop_asked)
            pids.push_back(c.first);
        c.second.stop_asked = c.second.stop_asked || mark;
    }
    *none_left = l.children.empty();
    return pids;
}

// Asks the servers not yet asked to stop; whether none is left.
bool ask_servers_to_stop(Listener& l)
{
    bool none_left = false;
    for (const int32_t pid : running_children(l, true, &none_left))
        SubPrograms_StopProgram(pid);
    return none_left;
}

void kill_servers(Listener& l)
{
    bool none_left = false;
    for (const int32_t pid : running_children(l, false, &none_left)) {
        std::printf("zylport: server %d did not stop, killed\n", static_cast<int>(pid));
        SubPrograms_TerminateProgram(pid);
    }
    std::fflush(stdout);
}

// One turn of a stop; whether the listener may end now.
bool stop_done(Listener& l, StopProgress* p)
{
    const auto now = std::chrono::steady_clock::now();
    if (!p->begun) {
        p->begun = true;
        p->since = now;
        l.accepting = false;
    }
    if (ask_servers_to_stop(l))
        return true;
    if (!p->killed && now - p->since >= kStopBound) {
        kill_servers(l);
        p->killed = true;
        p->since = now;
    }
    return p->killed && now - p->since >= kKillBound;
}

// ---- a connect request -----------------------------------------------------------------

std::string peer_address(int fd)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    char text[INET_ADDRSTRLEN] = "";
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0 && a.sin_family == AF_INET)
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return text;
}

// The client's shared-memory connection id when it offered one ("pid_..." without "/").
std::string offered_channel(const req4io& first)
{
    const std::string id = first.user_info.password;
    if (id.empty() || id == VXS_NO_SHARED_MEMORY || id.size() > 176 ||
        id.find('/') != std::string::npos || std::atoi(id.c_str()) <= 0)
        return "";
    return id;
}

// The mode of a connection. Shared memory joins only a client and a server of one account (the
// client's objects are its own alone): the listener's, or that of a pipe login, which the
// connection's socket has (os_login).
int choose_mode(const Listener& l, int fd, const std::string& channel, bool os_login)
{
    const bool shm = !channel.empty() && (os_login || VXS_shared_memory_allowed(fd) == 1);
    if (l.opt.mode == SVR_MODE_SHARED_MEMORY || l.opt.mode == 0)
        return shm ? SVR_MODE_SHARED_MEMORY : SVR_MODE_HANDED_SOCKET;
    return l.opt.mode;
}

void fill_start_values(const Listener& l, int mode, int fd, const std::string& channel,
                       const char* password, SVR_START_PARAMS* p)
{
    const SERVER_CONFIG& c = l.config;
    std::snprintf(p->password, sizeof p->password, "%s", password);
    p->mode = mode;
    p->channel_kind = l.opt.xdr ? CH_XDR : CH_SOCKET;
    svr_start_values_from_settings(&c, p);
    p->client_pid = channel.empty() ? 0 : std::atoi(channel.c_str());
    p->socket = mode == SVR_MODE_HANDED_SOCKET ? fd : 0;
    std::snprintf(p->admin_schema, sizeof p->admin_schema, "%s", l.opt.admin_schema.c_str());
}

// Whether the child's report begins within a minute (a start waits for the database at most
// its lock time-out and its login).
bool report_arrives(int inbound)
{
    pollfd p{inbound, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, 60000)) < 0 && errno == EINTR) {
    }
    return n > 0;
}

// Reads and drops what the child still writes until it closes its end (or seconds pass).
void wait_for_pipe_end(int inbound, int32_t seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 10);
    char scratch[256];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd p{inbound, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || read(inbound, scratch, sizeof scratch) <= 0)
            return;
    }
}

// What the first reply offered for an operating-system login: the login pipes' suffix (empty:
// none offered) and the account that owns the client's socket.
struct LoginOffer {
    std::string suffix;
    uid_t socket_owner = 0;
};

// The login pipes' names are open to every process of this host: a part that cannot be
// guessed keeps another account from taking a client's names before the listener makes them.
LoginOffer offer_login(Listener& l, int fd)
{
    LoginOffer o;
    uint32_t unguessed = 0;
    if (PL_tcp_peer_uid(fd, &o.socket_owner) == 0 &&
        getrandom(&unguessed, sizeof unguessed, 0) == static_cast<ssize_t>(sizeof unguessed)) {
        char part[16];
        std::snprintf(part, sizeof part, "_%08x", unguessed);
        o.suffix = std::to_string(getpid()) + "_" + std::to_string(++l.logins) + part;
    }
    return o;
}

bool is_os_login(const std::string& user)
{
    return user.size() >= 2 && user.front() == '\\' && user.back() == '\\';
}

// Sends the final reply of a refused start: code and its text.
void refuse_start(int fd, int32_t code, const std::string& text, open_res* reply)
{
    reply->status = reply->error_code = code;
    std::snprintf(reply->message1, sizeof reply->message1, "%.*s", VXS_REPLY_MESSAGE_SIZE - 1,
                  text.c_str());
    VXS_send_xdr_result(fd, reply);
}

// The pipe login of the connection: 0 with *login and the account's name in *name, else the
// refusal's code with its text in *why.
int32_t take_os_login(const LoginOffer& offer, SUBPROGRAMS_LOGIN* login, std::string* name,
                      std::string* why)
{
    if (offer.suffix.empty()) {
        *why = "zylport: an operating-system login is taken only from a client of this host";
        return VX_BAD_LOGIN_USER;
    }
    if (SubPrograms_PipeLogon(offer.suffix.c_str(), login) != 0) {
        *why = "zylport: the pipe login failed: no client proved its account on the login pipes";
        return VX_BAD_LOGIN_USER;
    }
    if (login->uid != offer.socket_owner) {
        *why = "zylport: the pipe login came from another account than the connection";
        return VX_BAD_LOGIN_USER;
    }
    char text[256];
    PL_ACCOUNT account{};
    if (PL_account_of_uid(login->uid, text, sizeof text, &account) != 0) {
        *why = "zylport: uid " + std::to_string(login->uid) + " has no account on this host";
        return VX_BAD_LOGIN_USER;
    }
    *name = text;
    if (login->uid != geteuid() && !PL_account_change_allowed()) {
        *why = "zylport: runs as uid " + std::to_string(geteuid()) +
               " without the right to change accounts, so it cannot start a server as " + *name;
        return VX_BAD_LOGIN_USER;
    }
    return 0;
}

// Starts a child for the request and fills the final reply from its report.
void start_server(Listener& l, int* fd, const req4io& first, const req4io& second,
                  const LoginOffer& offer, open_res* reply)
{
    std::string user = second.user_info.user;
    if (user.empty() || user == SVR_NULL_USER) {
        refuse_start(*fd, VX_BAD_LOGIN_USER,
                     "zylport: no user name: a client names its database user or proves its "
                     "account through the pipe login",
                     reply);
        return;
    }
    SUBPROGRAMS_LOGIN login{};
    const bool os_login = is_os_login(user);
    if (os_login || user.find('\\') != std::string::npos) {
        std::string name, why = "zylport: a user name holding \"\\\" is no login of this system";
        const int32_t rc = os_login ? take_os_login(offer, &login, &name, &why) : VX_BAD_LOGIN_USER;
        if (rc != 0) {
            refuse_start(*fd, rc, why, reply);
            return;
        }
        user = "\\" + name + "\\";
    }
    const std::string channel = offered_channel(first);
    const int mode = choose_mode(l, *fd, channel, os_login);
    const std::string host = peer_address(*fd);
    char password[VXS_REQUEST_STRING_MAX + 1] = "";
    uint32_t stamp = 0;
    if (VXS_string_net2mem(second.user_info.password, password, &stamp) < 0)
        password[0] = '\0';
    SVR_START_PARAMS params{};
    std::lock_guard<std::mutex> hold(l.start_lock);
    const bool handed = mode == SVR_MODE_HANDED_SOCKET;
    if (handed && VXS_make_socket_inheritable(fd) != 0) {
        reply->status = VX_NETWORK_IO_ERROR;
        return;
    }
    fill_start_values(l, mode, *fd, channel, password, &params);
    std::memset(password, 0, sizeof password);
    int inbound = -1, outbound = -1;
    const char* shm = channel.empty() ? VXS_NO_SHARED_MEMORY : channel.c_str();
    const int32_t pid =
        os_login ? SubPrograms_StartProgramAsLogin(1, 0, l.program.c_str(), &inbound, &outbound,
                                                   &login, l.opt.instance.c_str(), host.c_str(),
                                                   second.database, user.c_str(), shm, nullptr)
                 : SubPrograms_StartProgram(1, 0, l.program.c_str(), &inbound, &outbound,
                                            l.opt.instance.c_str(), host.c_str(), second.database,
                                            user.c_str(), shm, nullptr);
    SubPrograms_DeathHandling(1);
    if (pid <= 0) {
        std::memset(params.password, 0, sizeof params.password);
        reply->status = VX_OPERATION_FAILED;
        return;
    }
    SVR_REPORT report{};
    report.status = VX_NETWORK_IO_ERROR;
    if (handed)
        SM_shared_mutex_lock(l.master);
    if (LO_open_server(outbound, inbound) != 0 || svr_write_start_values(outbound, &params, 0) != 0)
        report.status = VX_NETWORK_IO_ERROR;
    else if (!report_arrives(inbound))
        report.status = VX_NETWORK_TIMEOUT;
    else if (svr_read_report(inbound, &report) != 0)
        report.status = report.status == 0 ? VX_NETWORK_IO_ERROR : report.status;
    if (report.status == VX_NETWORK_TIMEOUT)
        SubPrograms_TerminateProgram(pid); /* a server that cannot start must not hold the pipes */
    std::memset(params.password, 0, sizeof params.password);
    reply->status = report.status;
    reply->error_code = report.status;
    reply->server_pid = pid;
    reply->connection_mode = mode;
    reply->use_xdr = l.opt.xdr;
    reply->port = mode == SVR_MODE_OWN_SOCKET ? report.second_port : report.first_port;
    reply->extended_error = report.ext_error;
    /* the reply's fields are shorter than a server's messages: the client gets what fits */
    constexpr int kField = VXS_REPLY_MESSAGE_SIZE - 1;
    std::snprintf(reply->message1, sizeof reply->message1, "%.*s", kField, report.message1);
    std::snprintf(reply->message2, sizeof reply->message2, "%.*s", kField, report.message2);
    /* listed before the client hears of it: a client that asks the status at once counts its
       own connection */
    if (report.status == 0) {
        std::lock_guard<std::mutex> c(l.children_lock);
        l.children[pid] = Child{user, host, static_cast<int32_t>(std::time(nullptr)), l.opt.xdr};
    }
    VXS_send_xdr_result(*fd, reply);
    if (handed)
        SM_shared_mutex_unlock(l.master);
    /* the start pipes are plain FIFOs: a child that still holds them would take the next
       child's start values, so the next start waits until this child has let go */
    wait_for_pipe_end(inbound, l.config.child_timeout);
    LO_disconnect(outbound);
    LO_disconnect(inbound);
    /* an end reported before the child was listed removed nothing: remove it now */
    if (report.status == 0 && !SubPrograms_ProgramAlive(pid)) {
        std::lock_guard<std::mutex> c(l.children_lock);
        l.children.erase(pid);
    }
}

void serve_connect(Listener& l, int* fd, const req4io& first)
{
    open_res reply{};
    if (first.client_release != VXS_CLIENT_RELEASE) {
        VXS_send_xdr_refusal(*fd);
        return;
    }
    if (!l.accepting) {
        reply.status = reply.error_code = VX_NOT_ACCEPTING_CONNECTIONS;
        VXS_send_xdr_result(*fd, &reply);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(l.children_lock);
        if (static_cast<int32_t>(l.children.size()) >= l.config.max_connections) {
            reply.status = reply.error_code = VX_MAX_CONNECTIONS_EXCEEDED;
            VXS_send_xdr_result(*fd, &reply);
            return;
        }
    }
    char variable[32] = "";
    DB_dbms_get_nlsenv(variable);
    const LoginOffer offer = offer_login(l, *fd);
    if (offer.suffix.empty())
        std::snprintf(reply.message1, sizeof reply.message1, "%s", variable);
    else
        std::snprintf(reply.message1, sizeof reply.message1, "%s^%d %s", variable,
                      static_cast<int>(DB_dbms_get_id()), offer.suffix.c_str());
    req4io second{};
    if (VXS_send_xdr_result(*fd, &reply) != 0 || VXS_read_xdr_request(*fd, &second) != 0 ||
        second.request_id != VXS_CONNECT_REQUEST)
        return;
    open_res final_reply{};
    start_server(l, fd, first, second, offer, &final_reply);
}

// ---- administration ----------------------------------------------------------------------

int32_t user_list(Listener& l, VX_INSTANCE_USER* users, int32_t capacity)
{
    std::lock_guard<std::mutex> hold(l.children_lock);
    int32_t n = 0;
    for (const auto& c : l.children) {
        if (n == capacity)
            break;
        VX_INSTANCE_USER& u = users[n++];
        u = VX_INSTANCE_USER{};
        u.svrpid = c.first;
        u.cstime = c.second.start_time;
        u.xdr_needed = c.second.xdr;
        std::snprintf(u.sysname, sizeof u.sysname, "%s", "Linux");
        std::snprintf(u.nodename, sizeof u.nodename, "%s", c.second.host.c_str());
        std::snprintf(u.username, sizeof u.username, "%s", c.second.user.c_str());
    }
    return n;
}

// ---- lock lists (504, 505, 507, 508) ------------------------------------------------------

/* The shared state visits its lock rows through a plain callback: the rows are gathered here,
   on the thread serving the command. */
thread_local std::vector<SM_LAYER_LOCK> visited_layer_locks;
thread_local std::vector<SM_STATE_LOCK> visited_state_locks;
thread_local std::vector<SM_TABLE_LOCK> visited_table_locks;
thread_local std::vector<SM_OBJECT_LOCK> visited_object_locks;

template <class Lock>
int32_t gather(std::vector<Lock>& into, const Lock* lock)
{
    into.push_back(*lock);
    return 0;
}

int32_t visit_layer_lock(SM_LAYER_LOCK* lock) { return gather(visited_layer_locks, lock); }
int32_t visit_state_lock(SM_STATE_LOCK* lock) { return gather(visited_state_locks, lock); }
int32_t visit_table_lock(SM_TABLE_LOCK* lock) { return gather(visited_table_locks, lock); }
int32_t visit_object_lock(SM_OBJECT_LOCK* lock) { return gather(visited_object_locks, lock); }

// The process id and user of a connection id; 0 and "" when its process has gone.
std::pair<int32_t, std::string> process_of(Listener& l, int32_t zyl_id)
{
    const SM_PINFO* p = SM_pinfo_find(l.master, zyl_id);
    return p != nullptr ? std::make_pair(p->server_id, std::string(p->owner))
                        : std::make_pair(0, std::string());
}

// One list: the rows of a kind, read under the database lock, each converted with its
// process, then sent after the lock is released (the monitor's end of a server waits for that
// lock: a client that reads slowly must not hold it); a negative count is the scan's failure.
template <class Out, class Lock, class Scan, class Visit, class Convert, class Send>
void send_locks(Listener& l, XDR_STREAM* x, std::vector<Lock>& rows, Scan scan, Visit visit,
                Convert convert, Send send)
{
    std::vector<Out> out;
    int count = 0;
    {
        std::lock_guard<std::mutex> hold(l.db_lock);
        rows.clear();
        count = scan(l.master, visit);
        for (const Lock& k : rows)
            out.push_back(convert(k, process_of(l, k.zyl_id)));
    }
    send(x, count < 0 ? count : static_cast<int32_t>(out.size()), out.data());
}

using Process = std::pair<int32_t, std::string>;

void send_lock_list(Listener& l, XDR_STREAM* x, int32_t command)
{
    switch (command) {
    case 504:
        send_locks<VX_INSTANCE_LOCK>(
            l, x, visited_layer_locks, SM_locks_display_used, visit_layer_lock,
            [](const SM_LAYER_LOCK& k, const Process& p) {
                return VX_INSTANCE_LOCK{p.first, static_cast<int16_t>(k.layer_id), k.lock_type};
            },
            VXS_admin_send_layer_locks);
        break;
    case 505:
        send_locks<VX_INSTANCE_STATE_LOCK>(
            l, x, visited_state_locks, SM_state_locks_display_used, visit_state_lock,
            [](const SM_STATE_LOCK& k, const Process& p) {
                return VX_INSTANCE_STATE_LOCK{p.first, k.state_id, k.lock_type};
            },
            VXS_admin_send_state_locks);
        break;
    case 507:
        send_locks<VX_INSTANCE_TABLE_LOCK>(
            l, x, visited_table_locks, SM_table_locks_display_used, visit_table_lock,
            [](const SM_TABLE_LOCK& k, const Process& p) {
                return VX_INSTANCE_TABLE_LOCK{p.first, k.registration_id, k.lock_type};
            },
            VXS_admin_send_table_locks);
        break;
    case 508:
        send_locks<VX_OBJECTLOCKINFO>(
            l, x, visited_object_locks, SM_object_locks_display_used, visit_object_lock,
            [](const SM_OBJECT_LOCK& k, const Process& p) {
                VX_OBJECTLOCKINFO info{};
                std::memcpy(info.tag, "ObL", 4);
                info.pid = p.first;
                std::snprintf(info.owner, sizeof info.owner, "%s", p.second.c_str());
                info.object_id = k.object_id;
                info.object_type = k.object_type;
                info.application = k.application_id;
                info.lock_type = k.lock_type;
                return info;
            },
            VXS_admin_send_object_locks);
        break;
    default: /* 509: version locks are kept nowhere */
        VXS_admin_send_version_locks(x, 0, nullptr);
    }
}

// 503: the servers' counters from the shared state's process information.
int32_t statistics_list(Listener& l, VX_INSTANCE_STATS* stats, int32_t capacity)
{
    std::lock_guard<std::mutex> hold(l.db_lock);
    int32_t n = 0;
    SM_PINFO p{};
    int32_t op = DBS_SCAN_FIRST;
    for (; n < capacity && SM_pinfo_scan(l.master, op, &p) == 0; op = DBS_SCAN_NEXT) {
        VX_INSTANCE_STATS& s = stats[n++];
        s = VX_INSTANCE_STATS{p.server_id, p.rcount, p.wcount, p.opcount, p.numlocks,
                              p.fb_partial, p.fb_count, p.fb_fcount, p.fb_kbytes};
    }
    if (n == capacity)
        SM_pinfo_scan(l.master, DBS_SCAN_CLOSE, nullptr); /* the scan ends with its last row */
    return n;
}

void fill_status(Listener& l, VX_INSTANCE_STATUS* st)
{
    VXS_get_release(&st->release);
    std::lock_guard<std::mutex> hold(l.children_lock);
    st->connections = static_cast<int32_t>(l.children.size());
    st->system_mode = l.accepting ? VX_INSTANCE_ACCEPTING : VX_INSTANCE_BLOCKING;
}

void fill_config(Listener& l, VX_INSTANCE_CONFIG* c)
{
    VXS_instance_config_from_settings(&l.config, c);
    c->dbms_id = DB_dbms_get_id();
    std::lock_guard<std::mutex> hold(l.children_lock);
    c->client_count = static_cast<int32_t>(l.children.size());
}

void answer_control(Listener& l, XDR_STREAM* x, int32_t command)
{
    VXS_DBA_LOGIN login{open_as_administrator, DB_instance_close, nullptr};
    const DB_INSTANCE_CALLBACKS cb = admin_callbacks();
    login.callbacks = &cb;
    const VXS_ADMIN_AUTH auth{l.config.max_time_diff, VXS_check_dba_password, &login};
    int32_t pid = 0;
    int32_t rc = VXS_admin_read_control(x, command, &auth, &pid);
    if (rc == 0) {
        switch (command) {
        case 601: l.accepting = false; break;
        case 602: l.accepting = true; break;
        case 603: rc = stop_servers(l, pid); break;
        case 600:
        case 604: rc = stop_servers(l, 0); break;
        default: break; /* 606: the listener runs already */
        }
    }
    // A shutdown refuses new connections from its answer on, not from the stop's first turn:
    // a status asked right after it reads the listener blocking.
    if (rc == 0 && command == 600)
        l.accepting = false;
    VXS_admin_send_result(x, rc);
    if (rc == 0 && command == 600)
        request_stop(l);
}

void serve_admin(Listener& l, int fd)
{
    int32_t command = -1;
    if (VXS_get_admin_command(fd, &command) != 0 || command == VXS_ADMIN_PING)
        return;
    int handle = fd;
    XDR_STREAM* x = XDR_create(&handle, 1024, 2048);
    if (x == nullptr)
        return;
    char charset[64] = "";
    const bool prelude = command == 500 || command == 501 || command == 502 || command == 506;
    if (prelude) {
        char variable[32] = "";
        DB_dbms_get_nlsenv(variable);
        if (VXS_admin_send_codepage_request(x, variable, charset, sizeof charset) != 0) {
            XDR_destroy(x, 1);
            return;
        }
    }
    constexpr int32_t kListMax = 1024;
    switch (command) {
    case 500: {
        VX_INSTANCE_STATUS st{};
        fill_status(l, &st);
        VXS_admin_send_status(x, &st);
        break;
    }
    case 501: {
        VX_INSTANCE_CONFIG c{};
        fill_config(l, &c);
        VXS_admin_send_config(x, &c);
        break;
    }
    case 502: {
        auto* users = new VX_INSTANCE_USER[kListMax];
        VXS_admin_send_users(x, user_list(l, users, kListMax), users);
        delete[] users;
        break;
    }
    case 503: {
        auto* stats = new VX_INSTANCE_STATS[kListMax];
        VXS_admin_send_statistics(x, statistics_list(l, stats, kListMax), stats);
        delete[] stats;
        break;
    }
    case 504:
    case 505:
    case 507:
    case 508:
    case 509: send_lock_list(l, x, command); break;
    case 506: VXS_admin_send_variables(x, environ); break;
    default:
        if ((command >= VXS_ADMIN_CONTROL_FIRST && command <= VXS_ADMIN_CONTROL_LAST) ||
            command == VXS_ADMIN_REMOTE_START)
            answer_control(l, x, command);
    }
    XDR_destroy(x, 1);
}

void serve_client(Listener* l, int fd)
{
    req4io request{};
    if (VXS_read_xdr_request(fd, &request) == 0) {
        if (request.request_id == VXS_ADMIN_REQUEST)
            serve_admin(*l, fd);
        else if (request.request_id == VXS_CONNECT_REQUEST)
            serve_connect(*l, &fd, request);
    }
    close(fd);
}

// ---- start and accept loop -----------------------------------------------------------------

int listen_socket(const ListenerOptions& o)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(o.port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if ((!o.address.empty() && inet_pton(AF_INET, o.address.c_str(), &a.sin_addr) != 1) ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        std::fprintf(stderr, "zylport: cannot listen on port %d: %s\n", o.port,
                     std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

int open_shared_state(Listener& l)
{
    const DB_INSTANCE_CALLBACKS cb = admin_callbacks();
    int rc = open_own_login(l, &cb);
    if (rc != 0) {
        /* one line, though the database's text may hold several (one for each host tried) */
        std::string text = DB_instance_get_xerr(l.ctx).err_msg1;
        std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; },
                        ' ');
        std::fprintf(stderr, "zylport: cannot open the instance (%d): %s\n", rc, text.c_str());
        return rc;
    }
    SM_LISTENER_HOLDER holder{};
    rc = SM_listener_claim(l.ctx, l.opt.instance.c_str(), l.opt.port, &holder);
    if (rc == SM_SHARED_STATE_ACTIVE) {
        std::fprintf(stderr, "%s\n",
                     listener_running_line(l.opt.instance, holder.pid, holder.port).c_str());
        return rc;
    }
    if (rc != 0) {
        std::fprintf(stderr, "zylport: cannot claim the instance in its database (%d)\n", rc);
        return rc;
    }
    const SERVER_CONFIG& c = l.config;
    rc = SM_master_create(l.ctx, l.opt.instance.c_str(), c.tmp_path, c.max_connections,
                          c.max_layer_locks, c.max_state_locks, c.max_table_locks, c.max_layers,
                          c.max_registrations, c.max_raster_columns, c.max_object_locks, "",
                          &l.master);
    if (rc != 0)
        std::fprintf(stderr, "zylport: cannot create the shared server state (%d)\n", rc);
    return rc;
}

// Accepts and answers until a stop has ended every server (see StopProgress).
void accept_loop(Listener& l, int fd)
{
    constexpr int kStopTurnMs = 20;
    StopProgress stop;
    for (;;) {
        if (l.stopping && stop_done(l, &stop))
            break;
        pollfd p[2] = {{fd, POLLIN, 0}, {l.wake[0], POLLIN, 0}};
        if (poll(p, 2, l.stopping ? kStopTurnMs : -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[1].revents != 0) {
            char drained[16];
            if (read(l.wake[0], drained, sizeof drained) < 0) {
                /* the flag is what counts */
            }
        }
        if ((p[0].revents & POLLIN) == 0)
            continue;
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            std::thread(serve_client, &l, client).detach();
    }
}

// The command line, the home, its configuration and the instance, before anything starts: -1
// to go on, else the exit status after the usage (-h, on standard output) or the refusal's
// line (standard error).
int check_start(int argc, char** argv, Listener& l)
{
    std::string why;
    bool usage = false;
    switch (listener_parse_options(argc, argv, &l.opt, &why, &usage)) {
    case ListenerStart::kHelp:
        listener_print_usage(stdout, true);
        return 0;
    case ListenerStart::kVersion: { /* its own name: the listener of either database library */
        const char* slash = std::strrchr(argv[0], '/');
        std::printf("%s %s\n", slash != nullptr ? slash + 1 : argv[0], ZYL_RELEASE_TEXT);
        return 0;
    }
    case ListenerStart::kRefused:
        std::fprintf(stderr, "%s\n", why.c_str());
        if (usage)
            listener_print_usage(stderr, false);
        return 1;
    case ListenerStart::kRun:
        break;
    }
    if (!listener_check_home(&l.opt, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    std::snprintf(l.config.home_path, sizeof l.config.home_path, "%s", l.opt.home.c_str());
    if (read_configuration(&l.config, 0) != 0)
        return 1; /* after its message */
    if (!listener_resolve_instance(&l.opt, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    return -1;
}

// The instance held for this listener from its checks to its end.
struct HeldClaim {
    ListenerClaim claim;
    HeldClaim() = default;
    HeldClaim(const HeldClaim&) = delete;
    HeldClaim& operator=(const HeldClaim&) = delete;
    ~HeldClaim() { listener_claim_release(&claim); }
};

}  // namespace

int main(int argc, char** argv)
{
    static Listener l;
    the_listener = &l;
    catch_stop_signals();
    if (const int status = check_start(argc, argv, l); status >= 0)
        return status;
    HeldClaim held;
    std::string why;
    if (!listener_claim(l.opt, &held.claim, &why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    l.program = l.opt.home + "/bin/" + l.opt.worker;
    settle_default_database(l);
    l.password = listener_password(l.opt);
    if (l.opt.service)
        VXS_ServiceStarted(l.opt.instance.c_str());
    const int opened = open_shared_state(l);
    std::fill(l.password.begin(), l.password.end(), '\0'); /* control commands log in anew */
    l.password.clear();
    if (opened != 0 || pipe2(l.wake, O_CLOEXEC) != 0)
        return 1;
    const int fd = listen_socket(l.opt);
    if (fd < 0 || SubPrograms_Initialize(nullptr, l.opt.instance.c_str(), child_ended) != 0)
        return 1;
    std::printf("zylport: instance %s listening on port %d\n", l.opt.instance.c_str(), l.opt.port);
    std::fflush(stdout);
    accept_loop(l, fd);
    close(fd);
    SubPrograms_End();
    {
        std::lock_guard<std::mutex> hold(l.db_lock);
        SM_master_destroy(l.master);
        DB_instance_close(l.ctx);
    }
    if (l.opt.service)
        VXS_ServiceEnded(l.opt.instance.c_str());
    return 0;
}
