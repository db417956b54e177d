/*
 * tests/fuzz/cl_fuzz_connection.h
 *    The client targets' connection: a record open on the reader's socket as a connect leaves
 *    it (the channel of the chosen kind, on the connection list), taken off the list and
 *    destroyed at the end of the run; run_calls, the run of a target that makes calls on it;
 *    TableQuery, the query information of the stream statistics calls.
 */
#ifndef TESTS_FUZZ_CL_FUZZ_CONNECTION_H
#define TESTS_FUZZ_CL_FUZZ_CONNECTION_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace zylfuzz {

class ClientConnection {
public:
    ClientConnection(int32_t kind, const PeerSocket& peer) : c_(connection_allocate())
    {
        check(c_ != nullptr, "a connection record");
        c_->use_xdr = kind == CH_XDR;
        c_->channel = CH_create(kind, 0, peer.fd_ref());
        check(c_->channel != nullptr && connection_list_add(c_) == 0, "an open connection");
    }
    ~ClientConnection()
    {
        connection_list_remove(c_);
        connection_destroy(c_); // frees stream records without any command
    }
    ClientConnection(const ClientConnection&) = delete;
    ClientConnection& operator=(const ClientConnection&) = delete;
    VX_CONNECTION get() const { return c_; }
    VX_CONNECTION operator->() const { return c_; }

private:
    VX_CONNECTION c_;
};

/* The run of a target that makes calls on one connection: a selector of the channel kind
   (even: native socket, odd: XDR), a count k (at most max_calls) and k call selectors, then the
   server's bytes; call(connection, selector) runs each call. The connection speaks as a
   server of release 8.1.1 on this database library. */
template <class Call>
void run_calls(const uint8_t* data, size_t size, size_t max_calls, Call&& call)
{
    Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(max_calls);
    PeerSocket peer(in.data(), in.size());
    ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    c->release.major = 8;
    c->release.release = 81100;
    std::strcpy(c->release.desc, "fuzz (SQL Server on PostgreSQL)");
    for (const uint8_t selector : calls)
        call(c, selector);
}

/* A query information of one table, as the stream statistics calls check their query. */
struct TableQuery {
    VX_QUERYINFO* q = nullptr;
    explicit TableQuery(const char* table)
    {
        check(VX_queryinfo_create(&q) == 0, "a query information");
        const char* tables[] = {table};
        check(VX_queryinfo_set_tables(q, 1, tables, nullptr) == 0, "its table");
    }
    ~TableQuery() { VX_queryinfo_free(q); }
    TableQuery(const TableQuery&) = delete;
    TableQuery& operator=(const TableQuery&) = delete;
};

/* The reply to command 44 that makes a client's stream: id 1, fill threshold 0, size 16384,
 * row threshold 0, raster 4096. */
inline std::vector<uint8_t> stream_create_reply(int32_t kind)
{
    return sent_through_socket([kind](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        for (const int32_t v : {1, 0, 16384, 0, 4096})
            CH_write_long(ch, v);
        CH_flush(ch);
        CH_destroy(ch);
    });
}

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_CL_FUZZ_CONNECTION_H */
