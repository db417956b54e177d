/*
 * bench/chanl_bench.cpp
 *    The channel against the plain sockets under it: throughput of 1 MB blocks over loopback TCP
 *    against a plain TCP pair, and in process against a plain socketpair. The round trip of a
 *    command to a real server is measured in server_bench.cpp.
 *
 *    Each pair runs in interleaved rounds (bench/interleave.h): 21 rounds of 64 blocks a side;
 *    ours_us and peer_us are each side's median. The channel's peer is a thread that takes the
 *    blocks until it reads the stop code.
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
#include "bench/interleave.h"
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

/* Client side of the plain exchanges: `ops` round trips, or `ops` blocks and one round trip so
 * that the peer has taken the last block. */
bool plain_roundtrips(int fd, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i) {
        int32_t request[2] = {kRequest, int32_t(i)};
        int32_t answer = 0;
        if (CH_writen(fd, request, 8) != 8 || CH_readn(fd, &answer, 4) != 4 || answer != i + 1)
            return false;
    }
    return true;
}

bool plain_blocks(int fd, const std::vector<uint8_t>& block, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i) {
        int32_t header[2] = {0, kBlock};
        if (CH_writen(fd, header, 8) != 8 || CH_writen(fd, block.data(), kBlock) != kBlock)
            return false;
    }
    return plain_roundtrips(fd, 1);
}

void plain_stop(int fd)
{
    int32_t stop[2] = {kStop, 0};
    CH_writen(fd, stop, 8);
}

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

bool channel_roundtrips(CHANLSYS* ch, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i) {
        int32_t answer = 0;
        if (CH_write_command(ch, kRequest) != 0 || CH_write_long(ch, int32_t(i)) != 0 || CH_flush(ch) != 0 ||
            CH_read_long(ch, &answer) != 0 || answer != i + 1)
            return false;
    }
    return true;
}

bool channel_blocks(CHANLSYS* ch, const std::vector<uint8_t>& block, int64_t ops)
{
    for (int64_t i = 0; i < ops; ++i) {
        if (CH_write_command(ch, 0) != 0 || CH_write_long(ch, kBlock) != 0 ||
            CH_write_block(ch, block.data(), kBlock) != 0 || CH_flush(ch) != 0)
            return false;
    }
    return channel_roundtrips(ch, 1);
}

void channel_stop(CHANLSYS* ch)
{
    CH_write_command(ch, kStop);
    CH_flush(ch);
}

/* Our channel (over TCP, or in process) and a plain pair (TCP, or a socketpair), both peers
 * answering on threads for the whole run. */
class Pair {
public:
    Pair(bool tcp)
    {
        if (tcp) {
            tcp_pair(plain_);
            tcp_pair(ours_);
            client_ = CH_create(CH_SOCKET, 0, &ours_.a);
            server_ = CH_create(CH_SOCKET, 0, &ours_.b);
        } else {
            unix_pair(plain_);
            client_ = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
            server_ = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
            CH_CMEM_readjust_chanlsys(client_, server_);
        }
        plain_peer_ = std::thread(plain_peer, plain_.b);
        channel_peer_ = std::thread(channel_peer, server_);
    }
    ~Pair()
    {
        plain_stop(plain_.a);
        channel_stop(client_);
        plain_peer_.join();
        channel_peer_.join();
        CH_destroy(client_);
        CH_destroy(server_);
    }
    CHANLSYS* channel() const { return client_; }
    int plain() const { return plain_.a; }

private:
    SocketPair plain_, ours_;
    CHANLSYS* client_ = nullptr;
    CHANLSYS* server_ = nullptr;
    std::thread plain_peer_, channel_peer_;
};

void block_pair(benchmark::State& state, bool tcp)
{
    Pair p(tcp);
    std::vector<uint8_t> block(kBlock, 7);
    bench::interleaved(
        state, 64, [&](int64_t n) { return channel_blocks(p.channel(), block, n); },
        [&](int64_t n) { return plain_blocks(p.plain(), block, n); }, kBlock);
}

void BM_channel_vs_plain_tcp_1mb_blocks(benchmark::State& state) { block_pair(state, true); }
void BM_channel_in_process_vs_socketpair_1mb_blocks(benchmark::State& state) { block_pair(state, false); }

BENCHMARK(BM_channel_vs_plain_tcp_1mb_blocks)->Iterations(21)->UseRealTime();
BENCHMARK(BM_channel_in_process_vs_socketpair_1mb_blocks)->Iterations(21)->UseRealTime();

}  // namespace
