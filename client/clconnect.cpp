/*
 * client/clconnect.cpp
 *    Connection creation: the arguments and their environment defaults, the "zyl:" instance
 *    strings, the listener road (both requests, the older-generation retry, the channel by
 *    connection mode), the in-process road, the handshake, and the accessors of the record.
 *
 * INTERFACE ROUTINES
 *    VX_connection_create, VX_connection_get_release, VX_connection_get_server_name,
 *    VX_connection_get_instance_name
 *
 * NOTES
 *    Values longer than the record's 32-character fields, and more items than a "zyl:" string
 *    may carry, are refused with -66 (never cut). The password stays in the record only while
 *    the connect needs it and is wiped afterwards; the listener gets it scrambled.
 *
 *    Operating-system login: when the first reply offers the pipe login (kind 5 and a pipe
 *    suffix after "^") and the caller gives no user, the user is sent as "\name\" with the
 *    name of this process's account, and the client then connects to the listener's login
 *    pipes (local sockets, platform/login_pipe.h) so that the listener learns its account from
 *    the kernel; the name sent is only a label. Without the offer an empty user is sent as
 *    "null=user".
 */
#include <arpa/inet.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/clconnect.h"
#include "client/cldirect.h"
#include "client/clnt.h"
#include "comm/conn.h"
#include "comm/local_io.h"
#include "comm/shm_io.h"
#include "common/codepage.h"
#include "common/zylcrypt.h"
#include "platform/login_pipe.h"
#include "vx_codes.h"

namespace {

constexpr const char* kEmptyPassword = "kqcs=gsqzswto";
constexpr const char* kNullUser = "null=user";
constexpr int kModeHanded = 1, kModeOwnSocket = 2, kModeOwnSocketPort = 3, kModeShared = 4;

bool starts_with_zyl(const char* text)
{
    return text != nullptr && strncasecmp(text, "zyl:", 4) == 0;
}

// The items of the instance string into the record, NAME=VALUE ones into the environment.
int32_t keep_items(VX_CONNECTION c, const std::vector<std::string>& items)
{
    for (const std::string& item : items) {
        char* copy = strdup(item.c_str());
        if (copy == nullptr)
            return VX_OUT_OF_CLMEM;
        c->env_items[c->env_count++] = copy;
    }
    clconnect_put_items(items);
    return 0;
}

int32_t parse_instance_string(VX_CONNECTION c, const char* text, ClconnectInstance* out)
{
    const int32_t rc = clconnect_parse_instance(text, clconnect_connection_rules(), out);
    return rc != 0 ? rc : keep_items(c, out->items);
}

const char* env_or_empty(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

bool given(const char* text)
{
    return text != nullptr && text[0] != '\0';
}

// Copies text into a 32-character field; -66 when it does not fit.
int32_t set_field(char* field, const std::string& text)
{
    if (text.size() >= VX_NAME_LENGTH)
        return VX_INVALID_PARAM_VALUE;
    std::snprintf(field, VX_NAME_LENGTH, "%s", text.c_str());
    return 0;
}

std::string make_connection_id()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long ticks = now.tv_sec * 1000L + now.tv_nsec / 1000000L;
    return std::to_string(getpid()) + "_" + std::to_string(static_cast<long>(syscall(SYS_gettid))) +
           "_" + std::to_string(ticks);
}

// ---- the listener road --------------------------------------------------------------------------

struct ListenerRoad {
    VX_CONNECTION c;
    VX_ERROR* error;
    std::string host;        // this host's name
    std::string database;
    std::string instance;
    std::string id;          // the connection id, or the no-shared-memory text
    int socket = -1;
    open_res reply{};
    std::string os_user;     // the user sent for a pipe login ("\name\"), else empty
    std::string pipe_suffix; // the login pipes' suffix of that login
};

req4io connect_request(const ListenerRoad& road, const std::string& database,
                       const char* password_slot, int32_t release)
{
    req4io r{};
    r.request_id = VXS_CONNECT_REQUEST;
    std::snprintf(r.platform, sizeof r.platform, "%s", "Linux");
    std::snprintf(r.client_host, sizeof r.client_host, "%s", road.host.c_str());
    std::snprintf(r.database, sizeof r.database, "%s", database.c_str());
    const char* user = road.c->user[0] != '\0' ? road.c->user
                       : !road.os_user.empty() ? road.os_user.c_str()
                                               : kNullUser;
    std::snprintf(r.user_info.user, sizeof r.user_info.user, "%s", user);
    std::snprintf(r.user_info.password, sizeof r.user_info.password, "%s", password_slot);
    r.client_release = release;
    return r;
}

// The database with the character set named by the first reply and the language.
// The database text with the client's code page: the one the listener's variable names, else
// the code page of the client's own locale, so that the server never takes a client's texts
// for its own code page's.
std::string database_with_charset(const std::string& database, const char* variable)
{
    std::string name(variable);
    name = name.substr(0, name.find('^'));
    const char* charset = name.empty() ? nullptr : std::getenv(name.c_str());
    CODEPAGE own{};
    if (!given(charset) && CODEPAGE_get(&own, 1) == 0 && own.name[0] != '\0')
        charset = own.name;
    const char* language = std::getenv("ZYL_LANG");
    const bool has_cs = given(charset), has_lang = given(language);
    if (has_cs && has_lang)
        return database + ";" + charset + ";" + language;
    if (has_cs)
        return database + ";" + charset;
    if (has_lang)
        return database + ";;" + language;
    return database;
}

} // namespace

std::string clconnect_offered_pipe_login(const char* message)
{
    const char* caret = std::strchr(message, '^');
    int kind = 0;
    char suffix[32] = "";
    if (caret == nullptr || std::sscanf(caret + 1, "%d %31s", &kind, suffix) != 2 || kind != 5)
        return "";
    return suffix;
}

namespace {

// "\name\" of this process's account, or "" when it has no name.
std::string os_login_user()
{
    passwd pw{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return "";
    return std::string("\\") + found->pw_name + "\\";
}

// Whether the login pipe of name is there before deadline; false as soon as the listener has
// closed the pipe the client holds (fd).
bool wait_for_login_pipe(const std::string& name, int fd, int timeout_ms)
{
    constexpr int kTurnMs = 5;
    for (int waited = 0; waited < timeout_ms; waited += kTurnMs) {
        if (PL_login_pipe_exists(name.c_str()) == 1)
            return true;
        pollfd p{fd, POLLRDHUP, 0};
        if (poll(&p, 1, kTurnMs) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            return false;
    }
    return false;
}

} // namespace

int32_t clconnect_pipe_login(const std::string& suffix)
{
    constexpr int kWaitMs = 15000, kPauseMs = 1000;
    const std::string out = "\\\\.\\pipe\\zyl_server_to_client_IMP_" + suffix;
    const std::string in = "\\\\.\\pipe\\zyl_client_to_server_IMP_" + suffix;
    int fd = -1;
    if (PL_login_pipe_open(out.c_str(), 3 * kWaitMs + 2 * kPauseMs, &fd) != 0)
        return -1;
    const bool ready = wait_for_login_pipe(in, fd, 5 * kWaitMs + 4 * kPauseMs);
    int32_t result = -1;
    const bool read = LO_read_long(fd, &result) == 0;
    PL_login_pipe_close(fd);
    return ready && read ? result : -1;
}

namespace {

int32_t listener_handshake(ListenerRoad* road, int32_t release)
{
    req4io first = connect_request(*road, road->database, road->id.c_str(), release);
    if (VXS_send_xdr_request(road->socket, &first) != 0)
        return VX_NETWORK_IO_ERROR;
    int32_t rc = VXS_retrieve_xdr_result(road->socket, &road->reply);
    if (rc != 0)
        return rc;
    if (road->reply.status != 0)
        return road->reply.status;
    const std::string database = database_with_charset(road->database, road->reply.message1);
    road->pipe_suffix =
        road->c->user[0] == '\0' ? clconnect_offered_pipe_login(road->reply.message1) : "";
    road->os_user = road->pipe_suffix.empty() ? "" : os_login_user();
    if (!road->pipe_suffix.empty() && road->os_user.empty())
        return VX_BAD_LOGIN_USER;
    char scrambled[VXS_REQUEST_STRING_MAX + 1] = "";
    const char* password = road->c->password[0] != '\0' ? road->c->password : kEmptyPassword;
    if (VXS_string_mem2net(password, scrambled) <= 0)
        return VX_INVALID_PARAM_VALUE;
    req4io second = connect_request(*road, database, scrambled, release);
    rc = VXS_send_xdr_request(road->socket, &second);
    explicit_bzero(scrambled, sizeof scrambled);
    explicit_bzero(second.user_info.password, sizeof second.user_info.password);
    return rc == 0 ? 0 : VX_NETWORK_IO_ERROR;
}

void close_socket(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// The reply carries the server's port as a plain number, of which the low 16 bits count; the
// address is built from it in network order.
int connect_port(const std::string& server, int32_t port)
{
    sockaddr_in address{};
    int32_t length = 0;
    const int32_t network_port = htons(static_cast<uint16_t>(port & 0xffff));
    if (VXS_make_inet_socket_addr(network_port, server.c_str(), &address, &length) != 0)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::fprintf(stderr, "%s: errno = %d\n", "SOCKET", errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), static_cast<socklen_t>(length)) != 0) {
        std::fprintf(stderr, "%s: errno = %d\n", "CLNT CAN'T CONNECT TO SRVR", errno);
        close(fd);
        return -1;
    }
    return fd;
}

int32_t connect_via_listener(ListenerRoad* road)
{
    VX_CONNECTION c = road->c;
    int32_t rc = VXS_connect_to_portmgr(c->server, road->instance.c_str(), &road->socket);
    if (rc != 0)
        return rc;
    rc = listener_handshake(road, VXS_CLIENT_RELEASE);
    if (rc == VX_UNSUPPORTED_BY_SERVER) {
        close_socket(&road->socket);
        rc = VXS_connect_to_portmgr(c->server, road->instance.c_str(), &road->socket);
        if (rc != 0)
            return rc;
        rc = listener_handshake(road, VXS_OLDER_CLIENT_RELEASE);
        c->older_protocol = 1;
    }
    if (rc != 0) {
        close_socket(&road->socket);
        return rc;
    }
    const bool logged_in =
        road->pipe_suffix.empty() || clconnect_pipe_login(road->pipe_suffix) == 0;
    if (VXS_retrieve_xdr_result(road->socket, &road->reply) != 0) {
        close_socket(&road->socket);
        return logged_in ? VX_NETWORK_IO_ERROR : VX_BAD_LOGIN_USER;
    }
    road->error->zyl_error = road->reply.error_code;
    road->error->ext_error = road->reply.extended_error;
    std::snprintf(road->error->err_msg1, sizeof road->error->err_msg1, "%s", road->reply.message1);
    std::snprintf(road->error->err_msg2, sizeof road->error->err_msg2, "%s", road->reply.message2);
    if (!logged_in) {
        close_socket(&road->socket);
        road->error->zyl_error = VX_BAD_LOGIN_USER;
        return VX_BAD_LOGIN_USER;
    }
    if (road->reply.status != 0) {
        close_socket(&road->socket);
        road->error->zyl_error = road->reply.status;
        return road->reply.status;
    }
    c->server_pid = road->reply.server_pid;
    c->use_xdr = road->reply.use_xdr;
    switch (road->reply.connection_mode) {
    case kModeHanded:
        c->socket = road->socket;
        road->socket = -1;
        return 0;
    case kModeOwnSocket:
    case kModeOwnSocketPort:
        close_socket(&road->socket);
        c->socket = connect_port(c->server, road->reply.port);
        if (c->socket < 0) {
            road->error->zyl_error = VX_NETWORK_IO_ERROR;
            return VX_NETWORK_IO_ERROR;
        }
        return 0;
    case kModeShared:
        close_socket(&road->socket); // the server has its own end; the listener's is spent
        return 0;
    default:
        close_socket(&road->socket);
        return 0; // the handshake read then fails with -10
    }
}

struct Arguments {
    std::string server, database, instance, user, password;
};

int32_t resolve_arguments(VX_CONNECTION c, const char* server, const char* instance,
                          const char* database, const char* user, const char* password,
                          const std::string& host, ClconnectInstance* is, Arguments* a)
{
    if (starts_with_zyl(instance)) {
        if (const int32_t rc = parse_instance_string(c, instance, is))
            return rc;
    }
    a->server = !is->server.empty() ? is->server
                : given(server)     ? server
                : given(std::getenv("ZYLSERVER")) ? env_or_empty("ZYLSERVER")
                                                  : host;
    const std::string db_arg = given(database) ? database : env_or_empty("ZYLDATABASE");
    if (strcasecmp(is->dbms.c_str(), "sqlserver") == 0)
        a->database = is->database.empty() ? db_arg : is->database + "^" + db_arg;
    else
        a->database = !is->database.empty() ? is->database : db_arg;
    if (!is->instance.empty())
        a->instance = is->instance;
    else if (given(instance) && !is->given)
        a->instance = instance;
    else if (is->direct)
        a->instance = std::string(instance, 4) + is->dbms;
    else
        a->instance = given(std::getenv("ZYLINSTANCE")) ? env_or_empty("ZYLINSTANCE")
                                                         : VXS_DEFAULT_INSTANCE;
    a->user = given(user) ? user : env_or_empty("ZYLUSER");
    a->password = given(password) ? password : env_or_empty("ZYLPASSWORD");
    if (is->direct && strcasestr(is->dbms.c_str(), "oracle") != nullptr) {
        const size_t at = a->password.find('@');
        if (at != std::string::npos) {
            setenv("LOCAL", a->password.substr(at + 1).c_str(), 1);
            a->password.erase(at);
        }
    }
    if (a->instance.size() >= VX_NAME_LENGTH)
        a->instance.resize(VX_NAME_LENGTH - 1);
    int32_t rc = set_field(c->server, a->server);
    if (rc == 0)
        rc = set_field(c->instance, a->instance);
    if (rc == 0)
        rc = set_field(c->user, a->user);
    if (rc == 0)
        rc = set_field(c->password, a->password);
    explicit_bzero(a->password.data(), a->password.size());
    return rc;
}

// Everything after the record is made; the record is destroyed by the caller on failure.
int32_t create(VX_CONNECTION c, const char* server, const char* instance, const char* database,
               const char* user, const char* password, VX_ERROR* error)
{
    char host[256] = "";
    if (gethostname(host, sizeof host - 1) != 0)
        return VX_NETWORK_IO_ERROR;
    ClconnectInstance is;
    Arguments a;
    int32_t rc = resolve_arguments(c, server, instance, database, user, password, host, &is, &a);
    if (rc != 0)
        return rc;
    const std::string id = make_connection_id();
    SHM_HANDLE* shm = nullptr;
    if (is.direct) {
        c->channel = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
        if (c->channel == nullptr)
            return VX_OUT_OF_CLMEM;
        rc = prepare_inprocess_server(c, c->instance, a.database.c_str(), is.dbms.c_str(), error,
                                      id.c_str());
    } else {
        const bool local = strcasecmp(c->server, host) == 0;
        if (local && SHM_client_init(&shm, id.c_str()) != 0)
            return VX_OPERATION_FAILED;
        ListenerRoad road{c, error, host, a.database, a.instance,
                          local ? id : std::string(VXS_NO_SHARED_MEMORY)};
        rc = connect_via_listener(&road);
        if (rc == 0) {
            const bool shared = road.reply.connection_mode == kModeShared;
            c->channel = CH_create(shared ? CH_SHARED_MEMORY : road.reply.use_xdr ? CH_XDR : CH_SOCKET,
                                   c->older_protocol, shared ? nullptr : &c->socket);
            if (c->channel == nullptr)
                rc = VX_OUT_OF_CLMEM;
            else if (shared && (shm == nullptr || CH_reset_shared_chanl_io(shm, c->channel,
                                                                            c->server_pid) != 0))
                rc = VX_OPERATION_FAILED;
            else if (shared)
                shm = nullptr; // owned by the channel now
        }
    }
    SHM_destroy(shm);
    explicit_bzero(c->password, sizeof c->password);
    if (rc != 0)
        return rc;
    if ((rc = clnt_read_handshake(c)) != 0)
        return rc;
    return connection_list_add(c);
}

} // namespace

// ---- the handshake ------------------------------------------------------------------------------

int32_t clnt_read_handshake(VX_CONNECTION c)
{
    if (CH_read_release(c->channel, &c->release) != 0) {
        std::fprintf(stderr, "Error Reading Release Info %d\n", VX_NETWORK_IO_ERROR);
        return VX_NETWORK_IO_ERROR;
    }
    if (CH_read_long(c->channel, &c->max_blob_size) != 0) {
        std::fprintf(stderr, "Error Reading max_blob_size %d\n", VX_NETWORK_IO_ERROR);
        return VX_NETWORK_IO_ERROR;
    }
    if (!c->older_protocol && CH_read_long(c->channel, &c->stream_pool_size) != 0) {
        std::fprintf(stderr, "Error Reading pool_size %d\n", VX_NETWORK_IO_ERROR);
        return VX_NETWORK_IO_ERROR;
    }
    return 0;
}


int32_t zyl_impl_connection_create(const char* server, const char* instance, const char* database,
                             const char* user, const char* password, VX_ERROR* error,
                             VX_CONNECTION* connection)
{
    if (error == nullptr || connection == nullptr) {
        if (error != nullptr)
            error->zyl_error = VX_INVALID_POINTER;
        return VX_INVALID_POINTER;
    }
    *connection = nullptr;
    if (user != nullptr && std::strchr(user, ' ') != nullptr) {
        error->zyl_error = VX_BAD_LOGIN_USER;
        return VX_BAD_LOGIN_USER;
    }
    std::memset(error, 0, sizeof *error);
    VX_CONNECTION c = connection_allocate();
    if (c == nullptr) {
        error->zyl_error = VX_OUT_OF_CLMEM;
        return VX_OUT_OF_CLMEM;
    }
    const int32_t rc = create(c, server, instance, database, user, password, error);
    if (rc != 0) {
        if (error->zyl_error == 0)
            error->zyl_error = rc;
        connection_destroy(c);
        return rc;
    }
    *connection = c;
    return 0;
}

int32_t zyl_impl_connection_get_release(VX_CONNECTION c, VX_RELEASE* release)
{
    if (release == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    *release = c->release;
    return VXS_connection_return(c, 0);
}

namespace {

// Copies one of the record's 32-character names under the connection's lock.
int32_t copy_name(VX_CONNECTION c, char* name, const char* (*field)(VX_CONNECTION))
{
    if (name == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = VXS_connection_ok(c);
    if (rc != 0)
        return rc;
    std::snprintf(name, VX_NAME_LENGTH, "%s", field(c));
    return VXS_connection_return(c, 0);
}

} // namespace

int32_t zyl_impl_connection_get_server_name(VX_CONNECTION c, char* name)
{
    return copy_name(c, name, [](VX_CONNECTION r) -> const char* { return r->server; });
}

int32_t zyl_impl_connection_get_instance_name(VX_CONNECTION c, char* name)
{
    return copy_name(c, name, [](VX_CONNECTION r) -> const char* { return r->instance; });
}
