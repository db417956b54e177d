/*
 * bench/chanl_bench.cpp
 *    The channel against the plain sockets under it: throughput of 1 MB blocks over loopback TCP
 *    and in process, with the plain sockets' round trips and blocks as limits. The round trip of
 *    a command to a real server is measured in server_bench.cpp.
 *
 *    The peer of each benchmark is a thread that answers until it reads the stop code.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/bench_pairs.h"
#include "comm/chanl_io.h"

namespace {

constexpr int32_t kRequest = 53;
constexpr int32_t kStop = 23;
constexpr int32_t kBlock = 1 << 20;

using zylbench::SocketPair;
using zylbench::tcp_pair;
using zylbench::unix_pair;

/* ---- plain sockets ------------------------------------------------------------------------- */

/* Answers each 8-byte request with 4 bytes, or takes 1 MB blocks after a 4-byte header. */
void plain_peer(int fd)
{
    std::vector<uint8_t> block(kBlock);
    for (;;) {
        int32_t request[2];
        if (CH_readn(fd, request, 8) != 8 || request[0] == kStop)
            return;
        if (request[0] == kRequest) {
            int32_t answer = request[1] + 1;
            CH_writen(fd, &answer, 4);
        } else if (CH_readn(fd, block.data(), kBlock) != kBlock) {
            return;
        }
    }
}

void plain_roundtrip(benchmark::State& state, SocketPair& p)
{
    std::thread peer(plain_peer, p.b);
    int32_t n = 0;
    for (auto _ : state) {
        int32_t request[2] = {kRequest, n};
        CH_writen(p.a, request, 8);
        int32_t answer = 0;
        CH_readn(p.a, &answer, 4);
        benchmark::DoNotOptimize(n = answer);
    }
    int32_t stop[2] = {kStop, 0};
    CH_writen(p.a, stop, 8);
    peer.join();
}

void plain_blocks(benchmark::State& state, SocketPair& p)
{
    std::thread peer(plain_peer, p.b);
    std::vector<uint8_t> block(kBlock, 7);
    for (auto _ : state) {
        int32_t header[2] = {0, kBlock};
        CH_writen(p.a, header, 8);
        CH_writen(p.a, block.data(), kBlock);
    }
    int32_t stop[2] = {kStop, 0};
    CH_writen(p.a, stop, 8);
    peer.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void BM_plain_tcp_roundtrip(benchmark::State& state)
{
    SocketPair p;
    tcp_pair(p);
    plain_roundtrip(state, p);
}
BENCHMARK(BM_plain_tcp_roundtrip)->UseRealTime();

void BM_plain_socketpair_roundtrip(benchmark::State& state)
{
    SocketPair p;
    unix_pair(p);
    plain_roundtrip(state, p);
}
BENCHMARK(BM_plain_socketpair_roundtrip)->UseRealTime();

void BM_plain_tcp_1mb_blocks(benchmark::State& state)
{
    SocketPair p;
    tcp_pair(p);
    plain_blocks(state, p);
}
BENCHMARK(BM_plain_tcp_1mb_blocks)->UseRealTime();

void BM_plain_socketpair_1mb_blocks(benchmark::State& state)
{
    SocketPair p;
    unix_pair(p);
    plain_blocks(state, p);
}
BENCHMARK(BM_plain_socketpair_1mb_blocks)->UseRealTime();

/* ---- channels ------------------------------------------------------------------------------ */

/* The same exchanges through the typed operations. */
void channel_peer(CHANLSYS* ch)
{
    std::vector<uint8_t> block(kBlock);
    for (;;) {
        int32_t code = 0, value = 0;
        if (CH_read_command(ch, &code) != 0 || code == kStop || CH_read_long(ch, &value) != 0)
            return;
        if (code == kRequest) {
            CH_write_long(ch, value + 1);
            CH_flush(ch);
        } else if (CH_read_block(ch, block.data(), kBlock) != 0) {
            return;
        }
    }
}

void channel_blocks(benchmark::State& state, CHANLSYS* client, CHANLSYS* server)
{
    std::thread peer(channel_peer, server);
    std::vector<uint8_t> block(kBlock, 7);
    for (auto _ : state) {
        CH_write_command(client, 0);
        CH_write_long(client, kBlock);
        CH_write_block(client, block.data(), kBlock);
        CH_flush(client);
    }
    CH_write_command(client, kStop);
    CH_flush(client);
    peer.join();
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
}

void BM_channel_tcp_1mb_blocks(benchmark::State& state)
{
    SocketPair p;
    tcp_pair(p);
    CHANLSYS* client = CH_create(CH_SOCKET, 0, &p.a);
    CHANLSYS* server = CH_create(CH_SOCKET, 0, &p.b);
    channel_blocks(state, client, server);
    CH_destroy(client);
    CH_destroy(server);
}
BENCHMARK(BM_channel_tcp_1mb_blocks)->UseRealTime();

void in_process(CHANLSYS*& client, CHANLSYS*& server)
{
    client = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
    server = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
    CH_CMEM_readjust_chanlsys(client, server);
}

void BM_channel_in_process_1mb_blocks(benchmark::State& state)
{
    CHANLSYS *client, *server;
    in_process(client, server);
    channel_blocks(state, client, server);
    CH_destroy(client);
    CH_destroy(server);
}
BENCHMARK(BM_channel_in_process_1mb_blocks)->UseRealTime();

}  // namespace
