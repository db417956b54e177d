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
#include "common/strm_buf.h"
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
    /* Settings of a server that makes streams: blobs up to 1 MiB, 3 pooled streams, release
       8.1.1. */
    void speak_streams()
    {
        c_->max_blob_size = 1 << 20;
        c_->stream_pool_size = 3;
        c_->release.release = 81100;
    }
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
 * row threshold 0, raster buffers of raster_size bytes. */
inline std::vector<uint8_t> stream_create_reply(int32_t kind, int32_t raster_size = 4096)
{
    return sent_through_socket([kind, raster_size](int fd) {
        CHANLSYS* ch = CH_create(kind, 0, &fd);
        for (const int32_t v : {1, 0, 16384, 0, raster_size})
            CH_write_long(ch, v);
        CH_flush(ch);
        CH_destroy(ch);
    });
}

/* The columns of the table T that the raster targets query: A (integer) and IMG (raster). */
inline void raster_table_columns(VX_COLUMN_DEF (&defs)[2])
{
    std::memset(defs, 0, sizeof defs);
    std::strcpy(defs[0].column_name, "A");
    defs[0].zyl_type = VX_INTEGER_TYPE;
    defs[0].size = 4;
    std::strcpy(defs[1].column_name, "IMG");
    defs[1].zyl_type = VX_RASTER_TYPE;
    defs[1].size = 4;
    for (VX_COLUMN_DEF& d : defs) {
        d.nulls_allowed = 1;
        d.row_id_type = 3;
    }
}

/* Writes the server's replies to a layer query of (A, IMG) on T and to its execute and first
 * fetch: the query's code, its columns, the raster column id 77, the execute's code and one
 * last stream buffer whose row (3, raster 8) the fetch reads. */
inline void write_raster_row_replies(CHANLSYS* ch, int32_t kind)
{
    VX_COLUMN_DEF defs[2];
    raster_table_columns(defs);
    int32_t value = 3;
    VX_RASTERATTR raster{};
    raster.first_word = 8;
    int16_t indicators[2] = {2, 2};
    void* values[2] = {&value, &raster};
    int32_t eflags[2] = {0, 0};
    STREAM_ROW row{};
    row.num_columns = 2;
    row.columns = defs;
    row.indicators = indicators;
    row.values = values;
    row.eflags = eflags;
    CH_write_long(ch, 0);
    CH_write_column_def(ch, 2, defs);
    CH_write_long(ch, 77); /* the raster column id */
    CH_write_long(ch, 0);  /* execute */
    STREAM_BUFFER* b = nullptr;
    check(SB_init(SB_WRITE, 0, 16384, 0, kind == CH_XDR ? SB_ENCODING_XDR : 0, &b) == 0,
          "a stream buffer");
    check(SB_put_row(&row, 0, b) == 0 && SB_set_last_buffer(b) == 0 && SB_send_buffer(ch, b) == 0,
          "the row's stream buffer");
    SB_free(b);
}

/* The layer query of (A, IMG) on T that write_raster_row_replies answers, executed and its
 * row fetched: 0, else the first failure. */
inline int32_t query_raster_row(VX_STREAM s)
{
    const char* columns[] = {"A", "IMG"};
    VX_SQL_CONSTRUCT* construct = nullptr;
    check(VX_sql_construct_alloc(1, &construct) == 0, "a construct");
    std::strcpy(construct->tables[0], "T");
    int32_t rc = VX_stream_query(s, 2, columns, construct);
    VX_sql_construct_free(construct);
    if (rc == 0)
        rc = VX_stream_execute(s);
    return rc == 0 ? VX_stream_fetch(s) : rc;
}

}  // namespace zylfuzz

#endif /* TESTS_FUZZ_CL_FUZZ_CONNECTION_H */
