/*
 * tests/fuzz/cl_sequence_fuzz.cpp
 *    The client's readers one after the other on one connection, each reading its own reply:
 *    connection facts, name lists, the extended error, layers, tables, registrations, row
 *    locks and a stream's creation, query set-up and fetch, and the envelope and the layer
 *    statistics of a stream's query (commands 190 and 191). A broken reply must leave the
 *    connection closed: the next call answers -10 at once and reads nothing of what arrives
 *    after it (never a read out of step).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    8), then for each of the k calls its selector, a 16-bit length n and the n bytes of the
 *    server's reply. Each reply is sent just before its call, on a socket that does not wait:
 *    a read past the reply fails at once. After a call that answers -10 a well-formed reply of
 *    command 125 is sent and VX_connection_get_dbms_info must answer -10 without taking a byte
 *    of it; the run ends there. Everything handed out is freed.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

constexpr int kMaxCalls = 8;
constexpr int kMaxRows = 16;

/* A connection on a socket whose server side this target writes, reply by reply. */
class LiveConnection {
public:
    explicit LiveConnection(int32_t kind) : c_(connection_allocate())
    {
        int fds[2];
        zylfuzz::check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
        server_ = fds[0];
        zylfuzz::check(fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0 &&
                           fcntl(server_, F_SETFL, O_NONBLOCK) == 0,
                       "sockets that do not wait");
        zylfuzz::check(c_ != nullptr, "a connection record");
        c_->socket = fds[1];
        c_->use_xdr = kind == CH_XDR;
        c_->channel = CH_create(kind, 0, &c_->socket);
        zylfuzz::check(c_->channel != nullptr && connection_list_add(c_) == 0,
                       "an open connection");
        c_->release.major = 8;
        c_->release.release = 81100;
        std::strcpy(c_->release.desc, "fuzz (SQL Server on PostgreSQL)");
    }
    ~LiveConnection()
    {
        connection_list_remove(c_);
        connection_destroy(c_); /* closes the client's socket */
        close(server_);
    }
    LiveConnection(const LiveConnection&) = delete;
    LiveConnection& operator=(const LiveConnection&) = delete;
    VX_CONNECTION get() const { return c_; }

    /* The server's reply, after dropping what the client sent so far. */
    void reply(const uint8_t* bytes, size_t n)
    {
        uint8_t chunk[4096];
        while (recv(server_, chunk, sizeof chunk, 0) > 0) {
        }
        for (size_t done = 0; done < n;) {
            const ssize_t w = send(server_, bytes + done, n - done, MSG_NOSIGNAL);
            zylfuzz::check(w > 0, "send a reply");
            done += static_cast<size_t>(w);
        }
    }
    /* The bytes sent to the client that it has not taken from its socket. */
    int unread() const
    {
        int n = 0;
        zylfuzz::check(ioctl(c_->socket, FIONREAD, &n) == 0, "the client's unread bytes");
        return n;
    }

private:
    VX_CONNECTION c_;
    int server_ = -1;
};

/* The reply to command 125 on a channel of kind: code 0, DBMS id 4, properties 0. */
std::vector<uint8_t> dbms_reply(int32_t kind)
{
    return zylfuzz::sent_through_socket([kind](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        for (const int32_t v : {0, 4, 0})
            CH_write_long(ch, v);
        CH_flush(ch);
        CH_destroy(ch);
    });
}

int32_t dbms_info(VX_CONNECTION c)
{
    int32_t id = 0, properties = 0;
    return VX_connection_get_dbms_info(c, &id, &properties);
}

int32_t database_list(VX_CONNECTION c)
{
    int32_t n = 0;
    char** names = nullptr;
    const int32_t rc = VX_database_list(c, &n, &names);
    if (rc == 0)
        VX_database_free_list(n, names);
    return rc;
}

int32_t keywords(VX_CONNECTION c)
{
    int32_t n = 0;
    char** words = nullptr;
    const int32_t rc = VX_connection_get_keyword_info(c, &n, &words);
    if (rc == 0)
        VX_connection_free_keyword_info(n, words);
    return rc;
}

int32_t ext_error(VX_CONNECTION c)
{
    c->error.zyl_error = VX_DBMS_ERROR; /* a failure the server is asked about */
    VX_ERROR e;
    return VX_connection_get_ext_error(c, &e);
}

int32_t layer_list(VX_CONNECTION c)
{
    VX_LAYERINFO* list = nullptr;
    int32_t n = 0;
    const int32_t rc = VX_layer_get_info_list(c, &list, &n);
    if (rc == 0)
        VX_layer_free_info_list(n, list);
    return rc;
}

int32_t layer(VX_CONNECTION c)
{
    VX_LAYERINFO info = nullptr;
    zylfuzz::check(VX_layerinfo_create(nullptr, &info) == 0, "a layer record");
    const int32_t rc = VX_layer_get_info(c, "t", "shape", info);
    VX_layerinfo_free(info);
    return rc;
}

int32_t describe(VX_CONNECTION c)
{
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    const int32_t rc = VX_table_describe(c, "t", &n, &defs);
    if (rc == 0)
        VX_table_free_descriptions(defs);
    return rc;
}

int32_t table_list(VX_CONNECTION c)
{
    int32_t n = 0;
    char** names = nullptr;
    const int32_t rc = VX_table_list(c, VX_SELECT_PRIVILEGE, &n, &names);
    if (rc == 0)
        VX_table_free_list(n, names);
    return rc;
}

int32_t registration(VX_CONNECTION c)
{
    VX_REGINFO r = nullptr;
    zylfuzz::check(VX_reginfo_create(&r) == 0, "a registration record");
    const int32_t rc = VX_registration_get_info(c, "t", r);
    VX_reginfo_free(r);
    return rc;
}

int32_t registration_list(VX_CONNECTION c)
{
    VX_REGINFO* regs = nullptr;
    int32_t n = 0;
    const int32_t rc = VX_registration_get_info_list(c, &regs, &n);
    if (rc == 0)
        VX_registration_free_info_list(n, regs);
    return rc;
}

int32_t row_locks(VX_CONNECTION c)
{
    int32_t n = 0;
    int32_t* ids = nullptr;
    char** users = nullptr;
    const int32_t rc = VX_table_get_rowlocks(c, "t", &n, &ids, &users);
    if (rc == 0)
        VX_table_free_rowlocks_list(n, ids, users);
    return rc;
}

int32_t layer_statistics(VX_CONNECTION c)
{
    VX_LAYER_STATS stats;
    return VX_layer_get_statistics(c, "t", "shape", &stats);
}

int32_t commit(VX_CONNECTION c)
{
    return VX_connection_commit_transaction(c);
}

/* The stream calls share the connection's one stream, made by the first of them. */
int32_t stream_create(VX_CONNECTION c, VX_STREAM* s)
{
    if (*s != nullptr)
        VX_stream_free(*s);
    *s = nullptr;
    return VX_stream_create(c, s);
}

int32_t stream_query(VX_STREAM s)
{
    VX_SQL_CONSTRUCT* sqlc = nullptr;
    zylfuzz::check(VX_sql_construct_alloc(1, &sqlc) == 0, "a construct");
    std::strcpy(sqlc->tables[0], "t");
    const char* columns[] = {"id", "name", "shape"};
    const int32_t rc = VX_stream_query(s, 3, columns, sqlc);
    VX_sql_construct_free(sqlc);
    return rc;
}

int32_t stream_fetch(VX_STREAM s)
{
    int32_t rc = VX_stream_execute(s);
    for (int i = 0; rc == 0 && i < kMaxRows; ++i) {
        rc = VX_stream_fetch(s);
        int32_t id = 0;
        if (rc == 0)
            VX_stream_get_integer(s, 1, &id);
    }
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

int32_t stream_extent(VX_STREAM s)
{
    const zylfuzz::TableQuery query("t");
    VX_ENVELOPE e{};
    double minz = 0, maxz = 0;
    return VX_stream_calculate_layer_extent(s, query.q, &e, &minz, &maxz);
}

int32_t stream_layer_statistics(VX_STREAM s)
{
    const zylfuzz::TableQuery query("t");
    VX_LAYER_STATS stats{};
    return VX_stream_calculate_layer_statistics(s, query.q, &stats);
}

int32_t run_call(VX_CONNECTION c, VX_STREAM* s, uint8_t selector)
{
    if (selector % 18 >= 14 && *s == nullptr)
        return stream_create(c, s); /* the stream calls need one */
    switch (selector % 18) {
    case 0: return dbms_info(c);
    case 1: return database_list(c);
    case 2: return keywords(c);
    case 3: return ext_error(c);
    case 4: return layer_list(c);
    case 5: return layer(c);
    case 6: return describe(c);
    case 7: return table_list(c);
    case 8: return registration(c);
    case 9: return registration_list(c);
    case 10: return row_locks(c);
    case 11: return layer_statistics(c);
    case 12: return commit(c);
    case 13: return stream_create(c, s);
    case 14: return stream_query(*s);
    case 15: return stream_fetch(*s);
    case 16: return stream_extent(*s);
    default: return stream_layer_statistics(*s);
    }
}

/* After a broken reply: a good reply arrives, and the next call must not take it. */
void check_closed(LiveConnection& live, int32_t kind)
{
    const std::vector<uint8_t> good = dbms_reply(kind);
    const int before = live.unread();
    live.reply(good.data(), good.size());
    zylfuzz::check(dbms_info(live.get()) == VX_NETWORK_IO_ERROR,
                   "the call after a broken reply answers -10");
    zylfuzz::check(live.unread() == before + static_cast<int>(good.size()),
                   "the call after a broken reply reads nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const int calls = in.byte() % kMaxCalls + 1;
    LiveConnection live(kind);
    VX_STREAM stream = nullptr;
    size_t sent = 0; /* all replies together stay inside the socket's buffer */
    for (int i = 0; i < calls; ++i) {
        const uint8_t selector = in.byte();
        size_t n = static_cast<size_t>(in.byte()) << 8;
        n |= in.byte();
        n = std::min({n, in.size(), zylfuzz::max_peer_bytes - sent});
        sent += n;
        live.reply(in.data(), n);
        for (size_t k = 0; k < n; ++k)
            in.byte();
        if (run_call(live.get(), &stream, selector) == VX_NETWORK_IO_ERROR) {
            check_closed(live, kind);
            break;
        }
    }
    if (stream != nullptr)
        VX_stream_free(stream);
    return 0;
}
