/*
 * bench/strm_buf_bench.cpp
 *    Rows of a realistic query result through the stream transfer buffer: an integer id, two
 *    strings, a date and a polygon of 50 points (a compressed feature), natively and in XDR.
 *
 *    StreamBufferPack/<encoding>/<coding>    rows put into 64 KiB buffers (reset when full)
 *    StreamBufferUnpack/<encoding>/<coding>  rows read back from received buffers (receive not
 *                                            timed)
 *    StreamBufferTcp/<kind>/<coding>         end to end: a server thread packs and sends buffers
 *                                            over a loopback TCP channel, the client receives
 *                                            and unpacks them
 *    coding 0: the shape is compressed once before timing, so the rows carry ready bytes;
 *    coding 1: as a server sending fresh rows does, the sender compresses each row's shape before
 *    it puts the row and the receiver decompresses each shape it gets.
 *    Counters: rows per second (items_per_second) and bytes per row in the buffer.
 *
 *    Run: build/bench/zyl_bench --benchmark_filter=StreamBuffer (build in Release for figures).
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/bench_pairs.h"
#include "comm/chanl_io.h"
#include "common/comp_ftr.h"
#include "common/rowtrans.h"
#include "common/strm_buf.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_signals.h"

namespace {

constexpr int32_t buffer_size = 64 * 1024;
constexpr int32_t polygon_points = 50;

VX_COLUMN_DEF column(const char* name, int32_t type, int32_t size)
{
    VX_COLUMN_DEF c{};
    std::strncpy(c.column_name, name, sizeof c.column_name - 1);
    c.zyl_type = type;
    c.size = size;
    c.nulls_allowed = 1;
    return c;
}

/* One row of the result: id, name, street, date of change, parcel outline. */
struct ResultRow {
    std::vector<VX_COLUMN_DEF> columns = {
        column("PARCEL_ID", VX_INTEGER_TYPE, 4), column("OWNER", VX_STRING_TYPE, 64),
        column("STREET", VX_STRING_TYPE, 128), column("CHANGED", VX_DATE_TYPE, 36),
        column("SHAPE", VX_SHAPE_TYPE, 0)};
    std::vector<int32_t> eflags = std::vector<int32_t>(5, VX_EFLAG_AREA);
    STREAM_ROW row{};

    ResultRow()
    {
        row.num_columns = static_cast<int16_t>(columns.size());
        row.columns = columns.data();
        row.eflags = eflags.data();
        VXS_allocate_row_pointers(&row, 0);
        for (int16_t i = 0; i < row.num_columns; ++i) {
            row.indicators[i] = VX_INDICATOR_VALUE;
        }
    }
    ~ResultRow() { VXS_free_row_pointers(&row); }
    ResultRow(const ResultRow&) = delete;

    /* The values of a row as a server holds them after its fetch. */
    void fill(int32_t id)
    {
        std::memcpy(row.value_storage[0], &id, sizeof id);
        std::strcpy(static_cast<char*>(row.value_storage[1]), "Marguerite Vandenbroucke");
        std::strcpy(static_cast<char*>(row.value_storage[2]), "1284 Chemin des Vieux Moulins");
        auto* date = static_cast<struct tm*>(row.value_storage[3]);
        date->tm_year = 124;
        date->tm_mon = 5;
        date->tm_mday = 17;
        date->tm_hour = 9;
        auto* shape = static_cast<FEATURE_STRUCT*>(row.value_storage[4]);
        QmsShapeAllocate(shape, polygon_points, 0, 0);
        shape->numofpts = polygon_points;
        shape->entity = QM_ENTITY_AREA;
        shape->fid = id;
        for (int32_t i = 0; i < polygon_points - 1; ++i) { /* a closed ring around a centre */
            const double angle = 2 * M_PI * i / (polygon_points - 1);
            shape->points[i] = POINT{500000 + static_cast<int32_t>(4000 * std::cos(angle)),
                                     700000 + static_cast<int32_t>(3000 * std::sin(angle))};
        }
        shape->points[polygon_points - 1] = shape->points[0];
        VXS_comp_feature_alloc(shape, polygon_points, 0, 0);
        VXS_feature_compress(shape, 0);
    }

    FEATURE_STRUCT* shape() { return static_cast<FEATURE_STRUCT*>(row.value_storage[4]); }

    /* The row's shape compressed again, as for a freshly fetched row; false on failure. */
    bool encode() { return VXS_feature_compress(shape(), 0) == VX_SUCCESS; }

    /* The received shape decompressed into its points; false on failure. */
    bool decode()
    {
        FEATURE_STRUCT* s = shape();
        return VXS_feature_uncompress_received(1, s, VXS_get_compressed_buffer_size(s)) == VX_SUCCESS;
    }
};

STREAM_BUFFER* new_buffer(int16_t direction, int32_t encoding)
{
    STREAM_BUFFER* b = nullptr;
    SB_init(direction, 0, buffer_size, 1 << 20, encoding, &b);
    return b;
}

/* Puts rows until the buffer is full; the number of rows it took. */
int32_t fill_buffer(STREAM_BUFFER* b, ResultRow& r)
{
    SB_reset(b);
    int32_t rows = 0;
    while (SB_put_row(&r.row, 0, b) == VX_SUCCESS) {
        ++rows;
    }
    return rows;
}

void StreamBufferPack(benchmark::State& state)
{
    const auto encoding = static_cast<int32_t>(state.range(0));
    const bool coding = state.range(1) != 0;
    ResultRow r;
    r.fill(42);
    STREAM_BUFFER* b = new_buffer(SB_WRITE, encoding);
    int64_t rows = 0;
    for (auto _ : state) {
        if (coding && !r.encode()) state.SkipWithError("encode failed");
        if (SB_put_row(&r.row, 0, b) != VX_SUCCESS) { /* full: as if sent */
            SB_reset(b);
            SB_put_row(&r.row, 0, b);
        }
        ++rows;
    }
    state.SetItemsProcessed(rows);
    const int32_t per_buffer = fill_buffer(b, r);
    state.counters["bytes_per_row"] =
        per_buffer > 0 ? double(SB_get_bytes_used(b)) / per_buffer : 0;
    state.counters["rows_per_buffer"] = per_buffer;
    SB_free(b);
}

void StreamBufferUnpack(benchmark::State& state)
{
    const auto encoding = static_cast<int32_t>(state.range(0));
    const bool coding = state.range(1) != 0;
    const int32_t kind = encoding == SB_ENCODING_XDR ? CH_XDR : CH_SOCKET;
    zylbench::SocketPair sockets;
    zylbench::unix_pair(sockets);
    CHANLSYS* sender = CH_create(kind, 0, &sockets.a);
    CHANLSYS* receiver = CH_create(kind, 0, &sockets.b);
    ResultRow out;
    out.fill(42);
    STREAM_BUFFER* wb = new_buffer(SB_WRITE, encoding);
    const int32_t rows_per_buffer = fill_buffer(wb, out);
    STREAM_BUFFER* rb = new_buffer(SB_READ, encoding);
    ResultRow in;
    int64_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SB_send_buffer(sender, wb);
        SB_receive_buffer(receiver, rb);
        state.ResumeTiming();
        while (SB_get_row(rb, &in.row) == VX_SUCCESS) {
            if (coding && !in.decode()) state.SkipWithError("decode failed");
            ++rows;
        }
    }
    state.SetItemsProcessed(rows);
    state.counters["bytes_per_row"] = double(SB_get_bytes_used(wb)) / rows_per_buffer;
    SB_free(rb);
    SB_free(wb);
    CH_destroy(receiver);
    CH_destroy(sender);
}

/* Per iteration the server sends a result of `rows` rows in full buffers, the last one marked;
   the client reads every row. */
void StreamBufferTcp(benchmark::State& state)
{
    const int32_t kind = static_cast<int32_t>(state.range(0));
    const int32_t encoding = kind == CH_XDR ? SB_ENCODING_XDR : 0;
    const bool coding = state.range(1) != 0;
    constexpr int32_t rows_per_result = 10000;
    zylbench::SocketPair tcp;
    zylbench::tcp_pair(tcp);
    CHANLSYS* server = CH_create(kind, 0, &tcp.b);
    CHANLSYS* client = CH_create(kind, 0, &tcp.a);
    STREAM_BUFFER* rb = new_buffer(SB_READ, encoding);
    ResultRow in;
    int64_t rows = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        std::thread sender([&] {
            ResultRow out;
            out.fill(7);
            STREAM_BUFFER* wb = new_buffer(SB_WRITE, encoding);
            for (int32_t sent = 0; sent < rows_per_result;) {
                if (coding) out.encode();  // a full buffer puts the same row again: encoded again
                const int32_t code = SB_put_row(&out.row, 0, wb);
                if (code == VX_SUCCESS) {
                    ++sent;
                    continue;
                }
                SB_send_buffer(server, wb);
                SB_reset(wb);
            }
            SB_set_last_buffer(wb);
            SB_send_buffer(server, wb);
            SB_free(wb);
        });
        for (;;) {
            if (SB_receive_buffer(client, rb) != VX_SUCCESS) {
                state.SkipWithError("receive failed");
                break;
            }
            bytes += SB_get_bytes_used(rb);
            int32_t code;
            while ((code = SB_get_row(rb, &in.row)) == VX_SUCCESS) {
                if (coding && !in.decode()) state.SkipWithError("decode failed");
                ++rows;
            }
            if (code != VXS_BUFFER_NEXT) {
                break;
            }
        }
        sender.join();
    }
    state.SetItemsProcessed(rows);
    state.SetBytesProcessed(bytes);
    state.counters["bytes_per_row"] = rows > 0 ? double(bytes) / double(rows) : 0;
    SB_free(rb);
    CH_destroy(client);
    CH_destroy(server);
}

void encodings(benchmark::internal::Benchmark* b, int64_t native, int64_t xdr)
{
    for (int64_t coding : {0, 1})
        for (int64_t e : {native, xdr}) b->Args({e, coding});
    b->ArgNames({"xdr", "coding"});
}

BENCHMARK(StreamBufferPack)->Apply([](benchmark::internal::Benchmark* b) { encodings(b, 0, SB_ENCODING_XDR); });
BENCHMARK(StreamBufferUnpack)->Apply([](benchmark::internal::Benchmark* b) { encodings(b, 0, SB_ENCODING_XDR); });
BENCHMARK(StreamBufferTcp)
    ->Apply([](benchmark::internal::Benchmark* b) { encodings(b, CH_SOCKET, CH_XDR); })
    ->UseRealTime();

}  // namespace
