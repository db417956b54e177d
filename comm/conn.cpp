/*
 * comm/conn.cpp
 *    The listener protocol, both ends.
 *
 * INTERFACE ROUTINES
 *    xdr_id_type, xdr_client_user_info, xdr_req4io, xdr_open_res, xdr_open_res_old,
 *    xdr_req4io_ext, VXS_make_inet_socket_addr, VXS_connect_to_portmgr, VXS_send_xdr_request,
 *    VXS_retrieve_xdr_result, VXS_portmgr_command, VXS_ping_portmgr, VXS_start_portmgr,
 *    VXS_start_remote_portmgr, VXS_send_ext_request, VXS_send_text_request,
 *    VXS_read_xdr_request, VXS_send_xdr_result, VXS_send_xdr_refusal, VXS_get_admin_command,
 *    VXS_shared_memory_allowed, VXS_make_socket_inheritable, VXS_admin_send_codepage_request,
 *    VXS_admin_send_status, VXS_admin_send_config, VXS_admin_send_users,
 *    VXS_admin_send_statistics, VXS_admin_send_layer_locks, VXS_admin_send_state_locks,
 *    VXS_admin_send_table_locks, VXS_admin_send_object_locks, VXS_admin_send_version_locks,
 *    VXS_admin_send_variables, VXS_admin_read_control, VXS_admin_send_result,
 *    VXS_check_dba_password, zyl::listener_attempts, zyl::secret_variable
 *
 * NOTES
 *    Framed messages are encoded into (and decoded from) a memory XDR stream over an area of
 *    their bound, so nothing from the peer is read before its length has been checked.
 *
 *    The remote probe (VXS_start_remote_portmgr) sends "Go!" to the listener's port over UDP
 *    between connect attempts; an ICMP port-unreachable report, or the UDP socket's error, for
 *    that port tells that nothing listens there. The raw ICMP socket needs CAP_NET_RAW; without
 *    it the UDP socket's errors alone decide.
 */
#include "comm/conn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>
#include <string>
#include <strings.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/reentrant.h"
#include "comm/zyl_xdr.h"
#include "common/etc_io.h"
#include "common/service.h"
#include "common/zylcrypt.h"
#include "platform/peer_cred.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

namespace {

constexpr int probe_passes = 8;
constexpr int remote_stream_size = 256;

void print_errno(const char* label, int error)
{
    std::fprintf(stderr, "%s: errno = %d\n", label, error);
}

using Socket = zyl::UniqueFd;

bool_t code_string(XDR* xdrs, char* field, u_int size)
{
    return XDR_code_text(xdrs, field, size, VXS_REQUEST_STRING_MAX);
}

// ---- framing --------------------------------------------------------------------------------

// Encodes a record with filter into an area of size bytes and sends it framed.
template <typename Record>
int32_t send_framed(int socket, bool_t (*filter)(XDR*, Record*), const Record* record,
                    u_int size)
{
    std::vector<char> area(size);
    XDR xdrs;
    xdrmem_create(&xdrs, area.data(), size, XDR_ENCODE);
    Record copy = *record;  // the filters take a pointer to a changeable record
    const bool encoded = filter(&xdrs, &copy) != 0;
    const u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    if (!encoded) {
        return -66;
    }
    const uint32_t prefix = htonl(length);
    if (CH_writen(socket, &prefix, 4) != 4 ||
        CH_writen(socket, area.data(), static_cast<int32_t>(length)) !=
            static_cast<int32_t>(length)) {
        return -10;
    }
    return 0;
}

// Reads the 4-byte length of a framed message.
int32_t read_length(int socket, int32_t* length)
{
    uint32_t prefix = 0;
    if (CH_readn(socket, &prefix, 4) != 4) {
        return -10;
    }
    *length = static_cast<int32_t>(ntohl(prefix));
    return 0;
}

int32_t read_body(int socket, std::vector<char>* body, int32_t length)
{
    body->resize(static_cast<size_t>(length));
    return CH_readn(socket, body->data(), length) == length ? 0 : -10;
}

template <typename Record>
bool decode(const std::vector<char>& body, bool_t (*filter)(XDR*, Record*), Record* record)
{
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char*>(body.data()), static_cast<u_int>(body.size()),
                  XDR_DECODE);
    const bool ok = filter(&xdrs, record) != 0;
    xdr_destroy(&xdrs);
    return ok;
}

// ---- connecting ---------------------------------------------------------------------------

bool is_dotted_address(const char* host)
{
    in_addr a {};
    return inet_pton(AF_INET, host, &a) == 1;
}

// The instance name to use and whether it is the built-in default.
std::string instance_name(const char* instance, bool* default_taken)
{
    *default_taken = false;
    if (instance != nullptr && *instance != '\0') {
        return instance;
    }
    const char* env = std::getenv("ZYLINSTANCE");
    if (env != nullptr && *env != '\0') {
        return env;
    }
    *default_taken = true;
    return VXS_DEFAULT_INSTANCE;
}

int32_t service_port(const std::string& instance)
{
    return VXS_instance_port(instance.c_str());
}

// One connect attempt: 0 with *fd; -10 no socket; else the connect's errno (positive).
int32_t try_connect(const sockaddr_in& address, int* fd)
{
    Socket s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) {
        print_errno("SOCKET", errno);
        return -10;
    }
    int rc;
    do {
        rc = connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return errno;
    }
    *fd = s.release();
    return 0;
}

// ---- the remote start -----------------------------------------------------------------------

struct Probe {
    Socket udp;
    Socket icmp;  // -1 when raw sockets may not be made
    uint16_t port = 0;
};

int32_t open_probe(const sockaddr_in& address, Probe* p)
{
    p->port = ntohs(address.sin_port);
    p->udp.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (p->udp.fd < 0) {
        print_errno("SOCKET[UDP]", errno);
        return -10;
    }
    if (connect(p->udp.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        print_errno("CONNECT[UDP]", errno);
        return -10;
    }
    p->icmp.fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (p->icmp.fd >= 0 &&
        connect(p->icmp.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        print_errno("CONNECT[ICMP]", errno);
        return -10;
    }
    return 0;
}

// Whether an ICMP message (with its IP header) reports our UDP port unreachable.
bool port_unreachable(const unsigned char* packet, ssize_t n, uint16_t port)
{
    if (n < static_cast<ssize_t>(sizeof(ip))) {
        return false;
    }
    const size_t outer = (packet[0] & 0x0f) * 4u;
    if (n - static_cast<ssize_t>(outer) < 36 || packet[outer] != ICMP_DEST_UNREACH) {
        return false;
    }
    const unsigned char* quoted = packet + outer + 8;  // the datagram the report is about
    const size_t inner = (quoted[0] & 0x0f) * 4u;
    if (quoted[9] != IPPROTO_UDP || outer + 8 + inner + 4 > static_cast<size_t>(n)) {
        return false;
    }
    uint16_t destination = 0;
    std::memcpy(&destination, quoted + inner + 2, sizeof destination);
    return ntohs(destination) == port;
}

// Waits up to seconds for an answer to "Go!". 1 nothing came (next pass); -101 no listener
// takes the port; -10 a failure.
int32_t await_probe(Probe* p, int seconds)
{
    timeval limit {seconds, 0};
    for (;;) {
        fd_set readable, broken;
        FD_ZERO(&readable);
        FD_ZERO(&broken);
        FD_SET(p->udp.fd, &readable);
        FD_SET(p->udp.fd, &broken);
        if (p->icmp.fd >= 0) {
            FD_SET(p->icmp.fd, &readable);
        }
        const int top = p->icmp.fd > p->udp.fd ? p->icmp.fd : p->udp.fd;
        const int rc = select(top + 1, &readable, nullptr, &broken, &limit);
        if (rc < 0) {
            print_errno("SELECT", errno);
            return -10;
        }
        if (rc == 0) {
            return 1;
        }
        if (p->icmp.fd >= 0 && FD_ISSET(p->icmp.fd, &readable)) {
            unsigned char packet[512];
            const ssize_t n = recv(p->icmp.fd, packet, sizeof packet, 0);
            if (n < 0) {
                return 1;
            }
            if (port_unreachable(packet, n, p->port)) {
                return -101;
            }
            continue;  // another ICMP message: wait on in this pass
        }
        char byte = 0;
        if (recv(p->udp.fd, &byte, 1, 0) >= 0) {
            return 1;
        }
        const int error = errno;
        if (error == ENETUNREACH || error == EADDRNOTAVAIL || error == ECONNRESET ||
            error == ECONNREFUSED || error == EHOSTUNREACH) {
            return -101;
        }
        print_errno("RECV", error);
        return -10;
    }
}

// Passes of connect attempts and probes; 0 with *fd once a listener answers.
int32_t probe_listener(const char* host, const char* instance, const sockaddr_in& address,
                       int* fd)
{
    Probe p;
    if (const int32_t rc = open_probe(address, &p)) {
        return rc;
    }
    int seconds = 0;
    for (int pass = 1; pass <= probe_passes; ++pass) {
        seconds += pass;
        const int32_t rc = VXS_connect_to_portmgr(host, instance, fd);
        if (rc == 0 || rc == -1) {
            return rc;
        }
        if (send(p.udp.fd, "Go!", 4, MSG_NOSIGNAL) != 4) {
            print_errno("SEND", errno);
            return -10;
        }
        const int32_t heard = await_probe(&p, seconds);
        if (heard != 1) {
            return heard;
        }
    }
    return -101;
}

// Command 606 with the scrambled password on a listener connection; the listener's answer.
int32_t remote_start_command(int fd, const char* host, const char* instance,
                             const char* password)
{
    XDR_STREAM* stream = XDR_create(&fd, remote_stream_size, remote_stream_size);
    if (stream == nullptr) {
        return -13;
    }
    int32_t result = 0;
    std::vector<char> scrambled(std::strlen(password) + 11);
    if (VXS_portmgr_command(fd, VXS_ADMIN_REMOTE_START) != 0) {
        result = -10;
    } else if (VXS_string_mem2net(password, scrambled.data()) < 0) {
        result = -13;
    } else if (XDR_write_string(stream, scrambled.data()) != 0 || XDR_flush(stream) != 0) {
        result = -88;
    } else if (XDR_read_long(stream, &result) != 0) {
        // A listener that does not know 606 closes without an answer but answers a ping.
        result = VXS_ping_portmgr(host, instance) == 0 ? -88 : -10;
    }
    explicit_bzero(scrambled.data(), scrambled.size());
    XDR_destroy(stream, 0);
    return result;
}

// ---- the listener's answers -------------------------------------------------------------------

// Sends count and, when it is not negative, each record with write.
template <typename Record>
int32_t send_list(XDR_STREAM* stream, int32_t count, const Record* records,
                  int32_t (*write)(XDR_STREAM*, const Record*))
{
    if (stream == nullptr || (count > 0 && records == nullptr)) {
        return -10;
    }
    if (XDR_write_long(stream, count) != 0) {
        return -10;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (write(stream, &records[i]) != 0) {
            return -10;
        }
    }
    return XDR_flush(stream) == 0 ? 0 : -10;
}

int32_t send_one(XDR_STREAM* stream, int32_t rc)
{
    return rc == 0 && XDR_flush(stream) == 0 ? 0 : -10;
}

// Whether the time of a scrambled password lies within the allowed difference of now.
bool fresh(uint32_t stamp, int32_t max_time_diff)
{
    const long long limit = max_time_diff >= 0 ? max_time_diff : VXS_CONTROL_MAX_AGE;
    const long long difference = static_cast<long long>(std::time(nullptr)) - stamp;
    return difference <= limit && -difference <= limit;
}

// Checks a scrambled password as VXS_admin_read_control says.
int32_t check_scrambled(const char* scrambled, const VXS_ADMIN_AUTH* auth)
{
    if (scrambled == nullptr || *scrambled == '\0') {
        return -93;
    }
    std::vector<char> password(std::strlen(scrambled) + 1);
    uint32_t stamp = 0;
    const int32_t length = VXS_string_net2mem(scrambled, password.data(), &stamp);
    int32_t rc = 0;
    if (length <= 0) {
        rc = length == -999 ? -12 : -93;
    } else if (!fresh(stamp, auth->max_time_diff)) {
        rc = -99;
    } else {
        rc = auth->check != nullptr ? auth->check(password.data(), auth->context) : -93;
    }
    explicit_bzero(password.data(), password.size());
    return rc;
}

}  // namespace

// ---- filters --------------------------------------------------------------------------------------

bool_t xdr_id_type(XDR* xdrs, id_type* id)
{
    return xdr_int(xdrs, id);
}

bool_t xdr_client_user_info(XDR* xdrs, client_user_info* info)
{
    return code_string(xdrs, info->user, sizeof info->user) &&
           code_string(xdrs, info->password, sizeof info->password);
}

bool_t xdr_req4io(XDR* xdrs, req4io* request)
{
    return xdr_id_type(xdrs, &request->request_id) &&
           code_string(xdrs, request->platform, sizeof request->platform) &&
           code_string(xdrs, request->client_host, sizeof request->client_host) &&
           code_string(xdrs, request->database, sizeof request->database) &&
           xdr_int(xdrs, &request->reserved) && xdr_client_user_info(xdrs, &request->user_info) &&
           xdr_int(xdrs, &request->client_release);
}

bool_t xdr_open_res_old(XDR* xdrs, open_res* reply)
{
    return xdr_id_type(xdrs, &reply->status) && xdr_id_type(xdrs, &reply->server_pid) &&
           xdr_id_type(xdrs, &reply->reserved_3) && xdr_id_type(xdrs, &reply->reserved_4) &&
           xdr_int(xdrs, &reply->port) && xdr_int(xdrs, &reply->reserved_6) &&
           xdr_int(xdrs, &reply->reserved_7) && xdr_int(xdrs, &reply->connection_mode) &&
           xdr_int(xdrs, &reply->use_xdr);
}

bool_t xdr_open_res(XDR* xdrs, open_res* reply)
{
    return xdr_open_res_old(xdrs, reply) && xdr_int(xdrs, &reply->error_code) &&
           xdr_int(xdrs, &reply->extended_error) &&
           XDR_code_text(xdrs, reply->message1, sizeof reply->message1, VXS_REPLY_MESSAGE_SIZE) &&
           XDR_code_text(xdrs, reply->message2, sizeof reply->message2, VXS_REPLY_MESSAGE_SIZE);
}

bool_t xdr_req4io_ext(XDR* xdrs, req4io_ext* request)
{
    if (!xdr_id_type(xdrs, &request->request_id)) {
        return FALSE;
    }
    for (auto& s : request->strings) {
        if (!code_string(xdrs, s, sizeof s)) {
            return FALSE;
        }
    }
    return XDR_code_text(xdrs, request->short_string, sizeof request->short_string, 64) &&
           xdr_int(xdrs, &request->pair[1]) && xdr_int(xdrs, &request->pair[0]) &&
           xdr_int(xdrs, &request->value) && xdr_client_user_info(xdrs, &request->user_info) &&
           xdr_int(xdrs, &request->client_release);
}

// ---- client side ------------------------------------------------------------------------------------

int zyl::listener_attempts()
{
    const char* text = std::getenv("ZYLATTEMPTS");
    if (text == nullptr || *text == '\0') {
        return VXS_DEFAULT_ATTEMPTS;
    }
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 0);
    return errno == 0 && end != text && n > 0 && n <= 1000000 ? static_cast<int>(n)
                                                             : VXS_DEFAULT_ATTEMPTS;
}

int32_t VXS_make_inet_socket_addr(int32_t port, const char* host, struct sockaddr_in* address,
                                  int32_t* length)
{
    if (host == nullptr || address == nullptr || length == nullptr) {
        return -65;
    }
    const struct hostent* h = nullptr;
    if (std::getenv("ZYLNOIPTEST") == nullptr && is_dotted_address(host)) {
        in_addr a {};
        inet_pton(AF_INET, host, &a);
        h = VXS_GetHostByAddr(&a, nullptr, nullptr);
    } else {
        h = VXS_GetHostByName(host, nullptr, nullptr);
    }
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr) {
        return -100;
    }
    *address = sockaddr_in {};
    address->sin_family = AF_INET;
    address->sin_port = static_cast<in_port_t>(port);
    std::memcpy(&address->sin_addr, h->h_addr_list[0], sizeof address->sin_addr);
    *length = static_cast<int32_t>(sizeof(sockaddr_in));
    return 0;
}

int32_t VXS_instance_port(const char* instance)
{
    if (instance == nullptr || *instance == '\0') {
        return 0;
    }
    const char* home = std::getenv("ZYLHOME");
    int32_t port = 0;
    if (home != nullptr && *home != '\0' && Etc_service_port(home, instance, "tcp", &port) == 0) {
        return htons(static_cast<uint16_t>(port));
    }
    struct servent built {};
    const struct servent* s = VXS_GetServByName(instance, "tcp", &built, nullptr);
    return s != nullptr ? s->s_port : 0;
}

int32_t VXS_connect_to_portmgr(const char* host, const char* instance, int* socket)
{
    if (host == nullptr || socket == nullptr) {
        return -65;
    }
    bool default_taken = false;
    const std::string name = instance_name(instance, &default_taken);
    const int attempts = zyl::listener_attempts();
    int32_t port = service_port(name);
    if (port == 0) {
        if (!default_taken) {
            return -102;
        }
        port = htons(VXS_DEFAULT_PORT);
    }
    sockaddr_in address {};
    int32_t length = 0;
    if (const int32_t rc = VXS_make_inet_socket_addr(port, host, &address, &length)) {
        return rc;
    }
    int32_t error = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        error = try_connect(address, socket);
        if (error <= 0) {
            return error;  // connected, or no socket (-10)
        }
        if (error == ECONNREFUSED || error == ECONNRESET) {
            return -101;
        }
        if (error != ETIMEDOUT) {
            break;
        }
    }
    print_errno("CONNECT", error);
    return -1;
}

int32_t VXS_send_xdr_request(int socket, const req4io* request)
{
    if (request == nullptr) {
        return -65;
    }
    return send_framed(socket, xdr_req4io, request, VXS_REQUEST_AREA_SIZE);
}

int32_t VXS_retrieve_xdr_result(int socket, open_res* reply)
{
    if (reply == nullptr) {
        return -65;
    }
    int32_t length = 0;
    if (read_length(socket, &length) != 0) {
        return -10;
    }
    if (length == 1) {
        return -88;  // this release is not served; the byte itself is not read
    }
    if (length <= 0 || length > VXS_REPLY_AREA_SIZE) {
        return -10;
    }
    std::vector<char> body;
    if (read_body(socket, &body, length) != 0) {
        return -10;
    }
    open_res full = *reply;
    if (decode(body, xdr_open_res, &full)) {
        *reply = full;
        return 0;
    }
    open_res old = *reply;  // the older reply: the caller's fields beyond its nine stay
    if (!decode(body, xdr_open_res_old, &old)) {
        return -10;
    }
    old.error_code = old.status;
    if (old.status != -51) {
        old.extended_error = 0;
        old.message1[0] = '\0';
        old.message2[0] = '\0';
    }
    *reply = old;
    return 0;
}

int32_t VXS_portmgr_command(int socket, int32_t command)
{
    req4io request {};
    request.request_id = VXS_ADMIN_REQUEST;
    request.client_release = VXS_CLIENT_RELEASE;
    if (VXS_send_xdr_request(socket, &request) != 0) {
        return -10;
    }
    const uint32_t wire = htonl(static_cast<uint32_t>(command));
    return CH_writen(socket, &wire, 4) == 4 ? 0 : -10;
}

int32_t VXS_ping_portmgr(const char* host, const char* instance)
{
    int fd = -1;
    if (const int32_t rc = VXS_connect_to_portmgr(host, instance, &fd)) {
        return rc;
    }
    const int32_t rc = VXS_portmgr_command(fd, VXS_ADMIN_PING);
    close(fd);
    return rc;
}

int32_t VXS_start_portmgr(const char* home, const char* password, const char* service)
{
    std::string dir = home != nullptr ? home : "";
    if (dir.empty()) {
        const char* env = std::getenv("ZYLHOME");
        dir = env != nullptr ? env : "";
    }
    if (service == nullptr || *service == '\0') {
        struct stat st {};
        if (dir.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return -106;
        }
        if (stat((dir + "/bin/zylport").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return -131;
        }
    }
    if (password != nullptr) {
        std::vector<char> scrambled(std::strlen(password) + 11);
        const int32_t rc = VXS_string_mem2net(password, scrambled.data());
        explicit_bzero(scrambled.data(), scrambled.size());
        if (rc < 0) {
            return rc;
        }
    }
    char name[256] = VXS_DEFAULT_INSTANCE;
    if (service != nullptr && *service != '\0') {
        std::snprintf(name, sizeof name, "%s", service);
    } else if (Etc_service_get(dir.c_str(), name, sizeof name) != 0) {
        std::snprintf(name, sizeof name, "%s", VXS_DEFAULT_INSTANCE);
    }
    const int32_t rc = VXS_start_service(nullptr, name, dir.c_str(), password);
    if (rc != 0) {
        std::fprintf(stderr, "Error starting %s service(%d)\n", name, static_cast<int>(rc));
        return -1;
    }
    return 0;
}

int32_t VXS_start_remote_portmgr(const char* host, const char* instance, const char* password)
{
    if (host == nullptr || password == nullptr) {
        return -65;
    }
    bool default_taken = false;
    const std::string name = instance_name(instance, &default_taken);
    const char* shown = name.c_str();
    const int32_t started = VXS_start_service(host, shown, nullptr, password);
    switch (started) {
    case 0:
        return 0;
    case -209:
        return -209;
    case VXS_ERROR_ACCESS_DENIED:
        std::fprintf(stderr, "Error: Access denied when starting %s instance on %s.\n", shown,
                     host);
        return -1;
    case VXS_ERROR_SERVICE_DOES_NOT_EXIST:
        std::fprintf(stderr, "Error: Service %s doesn't exist on %s.\n", shown, host);
        return -1;
    case 1075:  // the service depends on one that does not exist
        std::fprintf(stderr, "Error: Wrong DBMS version for installed Quellix version.\n");
        return -1;
    case VXS_ERROR_SERVER_UNAVAILABLE:
        break;
    default:
        std::fprintf(stderr, "Error starting %s service on %s (%d)\n", shown, host,
                     static_cast<int>(started));
        return -1;
    }
    const int32_t port = service_port(name);
    if (port == 0) {
        return -102;
    }
    sockaddr_in address {};
    int32_t length = 0;
    if (const int32_t rc = VXS_make_inet_socket_addr(port, host, &address, &length)) {
        return rc;
    }
    int fd = -1;
    if (const int32_t rc = probe_listener(host, name.c_str(), address, &fd)) {
        return rc;
    }
    const Socket listener(fd);
    return remote_start_command(fd, host, name.c_str(), password);
}

int32_t VXS_send_ext_request(int socket, const req4io_ext* request)
{
    if (request == nullptr) {
        return -65;
    }
    return send_framed(socket, xdr_req4io_ext, request, VXS_REQUEST_AREA_SIZE);
}

int32_t VXS_send_text_request(int socket, const char* text)
{
    if (text == nullptr) {
        return -65;
    }
    struct Text {
        char* value;
    };
    auto filter = [](XDR* xdrs, Text* t) -> bool_t {
        return xdr_string(xdrs, &t->value, VXS_TEXT_REQUEST_MAX);
    };
    const Text t{const_cast<char*>(text)};
    return send_framed<Text>(socket, filter, &t, VXS_TEXT_REQUEST_MAX + 8);
}

// ---- listener side ------------------------------------------------------------------------------

int32_t VXS_read_xdr_request(int socket, req4io* request)
{
    if (request == nullptr) {
        return -65;
    }
    int32_t length = 0;
    if (read_length(socket, &length) != 0) {
        return -10;
    }
    if (length <= 0 || length > VXS_REQUEST_AREA_SIZE) {
        return -66;
    }
    std::vector<char> body;
    if (read_body(socket, &body, length) != 0) {
        return -10;
    }
    req4io decoded {};
    if (!decode(body, xdr_req4io, &decoded)) {
        return -66;
    }
    *request = decoded;
    return 0;
}

int32_t VXS_send_xdr_result(int socket, const open_res* reply)
{
    if (reply == nullptr) {
        return -65;
    }
    return send_framed(socket, xdr_open_res, reply, VXS_REPLY_AREA_SIZE);
}

int32_t VXS_send_xdr_refusal(int socket)
{
    const unsigned char refusal[5] = {0, 0, 0, 1, 0};
    return CH_writen(socket, refusal, sizeof refusal) == static_cast<int32_t>(sizeof refusal)
               ? 0
               : -10;
}

int32_t VXS_get_admin_command(int socket, int32_t* command)
{
    if (command == nullptr) {
        return -65;
    }
    uint32_t wire = 0;
    if (CH_readn(socket, &wire, 4) != 4) {
        return -10;
    }
    *command = static_cast<int32_t>(ntohl(wire));
    return 0;
}

int32_t VXS_shared_memory_allowed(int socket)
{
    uid_t uid = 0;
    return PL_tcp_peer_uid(socket, &uid) == 0 && uid == geteuid() ? 1 : 0;
}

int32_t VXS_make_socket_inheritable(int* socket)
{
    if (socket == nullptr) {
        return -65;
    }
    const int copy = fcntl(*socket, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return -10;
    }
    if (PL_process_inherit(copy) != 0) {
        close(copy);
        return -10;
    }
    close(*socket);
    *socket = copy;
    return 0;
}

int32_t VXS_admin_send_codepage_request(XDR_STREAM* stream, const char* variable, char* value,
                                        int32_t capacity)
{
    if (stream == nullptr || variable == nullptr || value == nullptr || capacity <= 0) {
        return -10;
    }
    if (XDR_write_string(stream, variable) != 0 || XDR_flush(stream) != 0) {
        return -10;
    }
    char answer[XDR_MAX_STRING + 1] = "";
    if (XDR_read_string(stream, answer, sizeof answer) != 0) {
        return -10;
    }
    const size_t length = std::strlen(answer);
    if (length >= static_cast<size_t>(capacity)) {
        return -66;
    }
    std::memcpy(value, answer, length + 1);
    return 0;
}

int32_t VXS_admin_send_status(XDR_STREAM* stream, const VX_INSTANCE_STATUS* status)
{
    if (stream == nullptr || status == nullptr) {
        return -10;
    }
    return send_one(stream, XDR_write_vx_instance_status(stream, status));
}

int32_t VXS_admin_send_config(XDR_STREAM* stream, const VX_INSTANCE_CONFIG* config)
{
    if (stream == nullptr || config == nullptr) {
        return -10;
    }
    return send_one(stream, XDR_write_vx_instance_config(stream, config));
}

int32_t VXS_admin_send_users(XDR_STREAM* stream, int32_t count, const VX_INSTANCE_USER* users)
{
    return send_list(stream, count, users, XDR_write_vx_instance_user);
}

int32_t VXS_admin_send_statistics(XDR_STREAM* stream, int32_t count,
                                  const VX_INSTANCE_STATS* stats)
{
    return send_list(stream, count, stats, XDR_write_vx_instance_stats);
}

int32_t VXS_admin_send_layer_locks(XDR_STREAM* stream, int32_t count,
                                   const VX_INSTANCE_LOCK* locks)
{
    return send_list(stream, count, locks, XDR_write_vx_instance_lock);
}

int32_t VXS_admin_send_state_locks(XDR_STREAM* stream, int32_t count,
                                   const VX_INSTANCE_STATE_LOCK* locks)
{
    return send_list(stream, count, locks, XDR_write_vx_instance_state_lock);
}

int32_t VXS_admin_send_table_locks(XDR_STREAM* stream, int32_t count,
                                   const VX_INSTANCE_TABLE_LOCK* locks)
{
    return send_list(stream, count, locks, XDR_write_vx_instance_table_lock);
}

int32_t VXS_admin_send_version_locks(XDR_STREAM* stream, int32_t count,
                                     const VX_INSTANCE_VERSION_LOCK* locks)
{
    return send_list(stream, count, locks, XDR_write_vx_instance_version_lock);
}

int32_t VXS_admin_send_object_locks(XDR_STREAM* stream, int32_t count,
                                    const VX_OBJECTLOCKINFO* locks)
{
    if (stream == nullptr || (count > 0 && locks == nullptr)) {
        return -10;
    }
    if (XDR_write_long(stream, count) != 0) {
        return -10;
    }
    if (count >= 0 && XDR_write_object_lock_list(stream, locks, count) != 0) {
        return -10;
    }
    return XDR_flush(stream) == 0 ? 0 : -10;
}

bool zyl::secret_variable(const char* name_and_value)
{
    const char* eq = std::strchr(name_and_value, '=');
    std::string name(name_and_value, eq != nullptr ? static_cast<size_t>(eq - name_and_value)
                                                   : std::strlen(name_and_value));
    for (char& c : name) {
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    for (const char* word : {"PASS", "SECRET", "TOKEN", "KEY", "CREDENTIAL", "AUTH", "COOKIE",
                             "PRIVATE"}) {
        if (name.find(word) != std::string::npos) {
            return true;
        }
    }
    return name.size() > 3 && name.compare(name.size() - 3, 3, "PWD") == 0 && name != "PWD" &&
           name != "OLDPWD";
}

int32_t VXS_admin_send_variables(XDR_STREAM* stream, char* const* environment)
{
    if (stream == nullptr) {
        return -10;
    }
    std::vector<const char*> shown;
    for (char* const* e = environment; e != nullptr && *e != nullptr; ++e) {
        if (!zyl::secret_variable(*e) && std::strlen(*e) <= XDR_MAX_STRING) {
            shown.push_back(*e);
        }
    }
    if (XDR_write_long(stream, static_cast<int32_t>(shown.size())) != 0) {
        return -10;
    }
    for (const char* text : shown) {
        if (XDR_write_string(stream, text) != 0) {
            return -10;
        }
    }
    return XDR_flush(stream) == 0 ? 0 : -10;
}

int32_t VXS_admin_read_control(XDR_STREAM* stream, int32_t command, const VXS_ADMIN_AUTH* auth,
                               int32_t* process_id)
{
    const bool control = command >= VXS_ADMIN_CONTROL_FIRST && command <= VXS_ADMIN_CONTROL_LAST;
    if (stream == nullptr || auth == nullptr || (!control && command != VXS_ADMIN_REMOTE_START)) {
        return -66;
    }
    // Read before the caller is known: bounded by what a password of a request scrambles to.
    char scrambled[VXS_CONTROL_PASSWORD_MAX] = "";
    if (XDR_read_string(stream, scrambled, sizeof scrambled) != 0) {
        return -10;
    }
    int32_t pid = 0;
    int32_t rc = 0;
    if (command == VXS_ADMIN_STOP_SERVER && XDR_read_long(stream, &pid) != 0) {
        rc = -10;
    }
    if (rc == 0) {
        rc = check_scrambled(scrambled, auth);
    }
    explicit_bzero(scrambled, sizeof scrambled);
    if (process_id != nullptr) {
        *process_id = pid;
    }
    return rc;
}

int32_t VXS_admin_send_result(XDR_STREAM* stream, int32_t result)
{
    if (stream == nullptr) {
        return -10;
    }
    return send_one(stream, XDR_write_long(stream, result));
}

int32_t VXS_check_dba_password(const char* password, void* context)
{
    const auto* login = static_cast<const VXS_DBA_LOGIN*>(context);
    if (login == nullptr || login->open_as_dba == nullptr || login->close == nullptr) {
        return -66;
    }
    if (password == nullptr || *password == '\0') {
        return -93;  // an empty password would ask for the operating-system login
    }
    DB_CONTEXT* db = nullptr;
    const int rc = login->open_as_dba(password, login->callbacks, &db);
    if (db != nullptr) {
        login->close(db);
    }
    return rc;
}
