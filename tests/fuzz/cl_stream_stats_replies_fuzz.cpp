/*
 * tests/fuzz/cl_stream_stats_replies_fuzz.cpp
 *    The client's readers of the replies to the statistics of a stream's query: the envelope
 *    and Z range (VX_stream_calculate_layer_extent, command 190), the layer statistics
 *    (VX_stream_calculate_layer_statistics, 191) and the column statistics with a distinct
 *    list (VX_stream_calculate_table_statistics, 189).
 *
 *    Input: a selector of the channel kind (even: native socket, odd: XDR), a count k (at most
 *    6), k call selectors, then the server's bytes after the fixed reply to command 44 that
 *    makes the stream; the calls run one after the other on that stream. Every statistics
 *    record handed out is freed, also after a read that failed part-way.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/clnt.h"
#include "client/clstream.h"
#include "tests/fuzz/cl_fuzz_connection.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx.h"

namespace {

void extent(VX_STREAM s, const VX_QUERYINFO* q)
{
    VX_ENVELOPE e{};
    double minz = 0, maxz = 0;
    VX_stream_calculate_layer_extent(s, q, &e, &minz, &maxz);
}

void layer_statistics(VX_STREAM s, const VX_QUERYINFO* q)
{
    VX_LAYER_STATS stats{};
    VX_stream_calculate_layer_statistics(s, q, &stats);
}

void column_statistics(VX_STREAM s, const VX_QUERYINFO* q, uint8_t selector)
{
    VX_STATS* stats = nullptr;
    const int32_t mask = selector % 0x3f + 1;
    /* a read that fails part-way leaves what it read in the record, for the caller to free */
    VX_stream_calculate_table_statistics(s, "N", mask, q, 0, &stats);
    VX_table_free_stats(stats);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const int32_t kind = in.byte() % 2 == 0 ? CH_SOCKET : CH_XDR;
    const std::vector<uint8_t> calls = in.selectors(6);
    std::vector<uint8_t> bytes = zylfuzz::stream_create_reply(kind);
    bytes.insert(bytes.end(), in.data(), in.data() + in.size());
    zylfuzz::PeerSocket peer(bytes.data(), bytes.size());
    zylfuzz::ClientConnection open(kind, peer);
    VX_CONNECTION c = open.get();
    c->stream_pool_size = 3;
    c->release.release = 81100;
    VX_STREAM s = nullptr;
    zylfuzz::check(VX_stream_create(c, &s) == 0, "a stream");
    const zylfuzz::TableQuery query("T");
    for (const uint8_t call : calls) {
        switch (call % 3) {
        case 0: extent(s, query.q); break;
        case 1: layer_statistics(s, query.q); break;
        default: column_statistics(s, query.q, call / 3); break;
        }
    }
    return 0;
}
