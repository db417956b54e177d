/*
 * bench/clstream_bench.cpp
 *    The client's fetch path end to end over loopback TCP: a layer query of 10,000 rows (id, two
 *    strings, a date, a 50-point polygon) fetched with VX_stream_fetch, every value read with
 *    the getters and each shape decoded into a live shape. The serving side is a thread that
 *    answers commands 53, 54 and 52 as the server does, packing and compressing every row, so
 *    the figure compares with StreamBufferTcp with shape coding (the transfer buffer alone).
 *
 *    ClientFetchTcp/xdr:0|1   rows per second through the client library
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_pairs.h"
#include "client/clnt.h"
#include "client/clstream.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "vx.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kRows = 10000;
constexpr int32_t kBufferSize = 64 * 1024;
// The count includes the closing point, so the polygon has 49 distinct vertices and a 50th equal
// to the first.
constexpr int32_t kPoints = 50;

VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size)
{
    // Value initialisation zeroes the whole struct, so after a copy of at most size - 1 bytes the
    // name still ends in a zero byte.
    VX_COLUMN_DEF c{};
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    c.row_id_type = 3;
    return c;
}

// The order is relied on elsewhere: ServerRow fills value_storage by these positions from 0, and
// the client's getters read the same columns counted from 1.
const std::vector<VX_COLUMN_DEF> kColumns = {
    column("PARCEL_ID", VX_INTEGER_TYPE, 4), column("OWNER", VX_STRING_TYPE, 64),
    column("STREET", VX_STRING_TYPE, 128), column("CHANGED", VX_DATE_TYPE, 36),
    column("SHAPE", VX_SHAPE_TYPE, 0)};

/* The serving side: one row as a server holds it after its database fetch. */
struct ServerRow {
    // The row keeps raw pointers into this vector and eflags, so both must stay unresized while
    // the row is in use. They outlive the destructor's body, where the row's storage is freed.
    std::vector<VX_COLUMN_DEF> columns = kColumns;
    std::vector<int32_t> eflags = std::vector<int32_t>(5, 0x10);
    STREAM_ROW row{};
    ServerRow()
    {
        row.num_columns = 5;
        row.columns = columns.data();
        row.eflags = eflags.data();
        VXS_allocate_row_pointers(&row, 0);
        for (int16_t i = 0; i < 5; ++i)
            row.indicators[i] = 2;
        std::strcpy(static_cast<char*>(row.value_storage[1]), "Marguerite Vandenbroucke");
        std::strcpy(static_cast<char*>(row.value_storage[2]), "1284 Chemin des Vieux Moulins");
        auto* date = static_cast<struct tm*>(row.value_storage[3]);
        date->tm_year = 124;
        date->tm_mday = 17;
        auto* shape = static_cast<FEATURE_STRUCT*>(row.value_storage[4]);
        QmsShapeAllocate(shape, kPoints, 0, 0);
        shape->numofpts = kPoints;
        shape->entity = QM_ENTITY_AREA;
        // The 49 vertices lie on an ellipse around (500000, 700000); i = 0 gives (504000, 700000).
        // The last point is copied from the first rather than computed, so the ring closes
        // exactly, without rounding.
        for (int32_t i = 0; i < kPoints - 1; ++i) {
            const double angle = 2 * M_PI * i / (kPoints - 1);
            shape->points[i] = POINT{500000 + static_cast<int32_t>(4000 * std::cos(angle)),
                                     700000 + static_cast<int32_t>(3000 * std::sin(angle))};
        }
        shape->points[kPoints - 1] = shape->points[0];
        VXS_comp_feature_alloc(shape, kPoints, 0, 0);
    }
    ~ServerRow() { VXS_free_row_pointers(&row); }
    // A copy would hold the same row pointers and free them a second time.
    ServerRow(const ServerRow&) = delete;
    // Gives the one reused row a new id, in the integer column and as the shape's fid. The shape
    // is compressed after the fid changes, and again for each row, so that work is part of what
    // the benchmark measures.
    void set(int32_t id)
    {
        std::memcpy(row.value_storage[0], &id, sizeof id);
        static_cast<FEATURE_STRUCT*>(row.value_storage[4])->fid = id;
        VXS_feature_compress(static_cast<FEATURE_STRUCT*>(row.value_storage[4]), 0);
    }
};

int32_t read_long(CHANLSYS* ch)
{
    int32_t v = 0;
    CH_read_long(ch, &v);
    return v;
}

// Takes the arguments of command 53 off the channel in the order they arrive: a long, a short
// count, that many names, the construct. Their values are not used, but bytes left unread would be
// taken for the next command.
void skip_query_arguments(CHANLSYS* ch)
{
    read_long(ch);
    int16_t n = 0;
    CH_read_short(ch, &n);
    for (int16_t i = 0; i < n; ++i) {
        char* name = nullptr;
        CH_read_dynamic_string(ch, &name);
        free(name);
    }
    VX_SQL_CONSTRUCT construct{};
    CH_read_construct(ch, &construct);
    free(construct.tables);
    free(construct.where);
}

/* Answers one stream's commands until 23: each query's rows are packed as the fetch asks. */
void serve(CHANLSYS* ch, int32_t encoding, const COORDREF* ref)
{
    ServerRow r;
    STREAM_BUFFER* b = nullptr;
    SB_init(SB_WRITE, 0, kBufferSize, 1 << 20, encoding, &b);
    int32_t next_row = 0;
    // True when the buffer refused a row that set() has already prepared; that row opens the next
    // buffer.
    bool row_waiting = false;
    for (;;) {
        int32_t code = -1;
        // A failed read ends the loop just as 23 does, so the thread also finishes when the
        // client's end goes away.
        if (CH_read_command(ch, &code) != 0 || code == 23)
            break;
        switch (code) {
        case 44:
            for (const int32_t v : {1, 0, kBufferSize, 1 << 20, 4096})
                CH_write_long(ch, v);
            break;
        case 45:
        case 54:
            // The argument is read only to clear it from the channel. Going back to row 0 lets the
            // same stream be queried again in the next iteration; otherwise next_row would still
            // be 10000 and no rows would follow.
            read_long(ch);
            CH_write_long(ch, 0);
            next_row = 0;
            row_waiting = false;
            break;
        case 46:
            read_long(ch);
            read_long(ch);
            CH_write_long(ch, 0);
            break;
        case 53:
            skip_query_arguments(ch);
            CH_write_long(ch, 0);
            CH_write_column_def(ch, 5, kColumns.data());
            CH_write_long(ch, 0x10);
            CH_write_coordref(ch, ref);
            break;
        case 52: {
            read_long(ch);
            SB_reset(b);
            while (next_row < kRows) {
                // A waiting row is not prepared again, so each row is compressed once even when it
                // is offered to two buffers.
                if (!row_waiting)
                    r.set(next_row + 1);
                if (SB_put_row(&r.row, 0, b) != 0) {
                    row_waiting = true;
                    break;
                }
                row_waiting = false;
                ++next_row;
            }
            // Tested after the loop because a full buffer also ends it: if row 10000 is refused,
            // next_row is 9999 and the mark waits for the next fetch.
            if (next_row == kRows)
                SB_set_last_buffer(b);
            SB_send_buffer(ch, b);
            break;
        }
        default:
            return;
        }
        // The client waits for each answer before it goes on, so nothing may stay in the channel's
        // buffer.
        CH_flush(ch);
    }
    SB_free(b);
}

void ClientFetchTcp(benchmark::State& state)
{
    const int32_t kind = state.range(0) != 0 ? CH_XDR : CH_SOCKET;
    zylbench::SocketPair tcp;
    zylbench::tcp_pair(tcp);
    COORDREF* ref = nullptr;
    QmCoordRefCreate(&ref);
    ref->xyunits = 1000;
    CHANLSYS* server = CH_create(kind, 0, &tcp.b);
    // The thread uses server and ref by reference, so both must live until the join. The encoding
    // follows the same kind as the client's use_xdr, since both ends have to agree on it.
    std::thread peer([&] { serve(server, kind == CH_XDR ? SB_ENCODING_XDR : 0, ref); });
    VX_CONNECTION c = connection_allocate();
    // The connection's fields are filled by hand, as serve() answers stream commands only and has
    // no login exchange.
    c->channel = CH_create(kind, 0, &tcp.a);
    c->use_xdr = kind == CH_XDR;
    c->stream_pool_size = 3;
    c->max_blob_size = 1 << 20;
    c->release.release = 81100;
    connection_list_add(c);
    VX_STREAM s = nullptr;
    VX_stream_create(c, &s);
    VX_SHAPE shape = nullptr;
    VX_shape_create(ref, &shape);
    VX_SQL_CONSTRUCT* construct = nullptr;
    VX_sql_construct_alloc(1, &construct);
    std::strcpy(construct->tables[0], "PARCELS");
    const char* names[] = {"PARCEL_ID", "OWNER", "STREET", "CHANGED", "SHAPE"};
    int64_t rows = 0;
    for (auto _ : state) {
        if (VX_stream_query(s, 5, names, construct) != 0 || VX_stream_execute(s) != 0) {
            state.SkipWithError("query failed");
            break;
        }
        int32_t id = 0;
        // One byte more than the column sizes of 64 and 128, for the terminator.
        char owner[65], street[129];
        struct tm changed {};
        while (VX_stream_fetch(s) == 0) {
            VX_stream_get_integer(s, 1, &id);
            VX_stream_get_string(s, 2, owner);
            VX_stream_get_string(s, 3, street);
            VX_stream_get_date(s, 4, &changed);
            if (VX_stream_get_shape(s, 5, shape) != 0)
                state.SkipWithError("shape failed");
            ++rows;
        }
        VX_stream_close(s, 1);
    }
    state.SetItemsProcessed(rows);
    VX_sql_construct_free(construct);
    VX_shape_free(shape);
    // This must come before the join: serve() returns on 23 or a failed read, so joining first
    // would wait forever. The server's channel and ref are released only once the thread has
    // ended.
    VX_connection_free(c); // releases the stream, sends 23
    peer.join();
    CH_destroy(server);
    QmCoordRefFree(ref);
}

BENCHMARK(ClientFetchTcp)->Arg(0)->Arg(1)->ArgName("xdr")->Unit(benchmark::kMillisecond);

} // namespace
