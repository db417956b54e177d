/*
 * bench/shm_bench.cpp
 *    The shared-memory channel against the native socket channel over loopback TCP, both
 *    between two processes: round-trip latency of a small request (a command code and a long,
 *    answered by a long) and throughput of 1 MB blocks.
 *
 *    The peer of each benchmark is a forked process that serves its channel end until it reads
 *    the stop code; the benchmark's own process is the client.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/shm_io.h"

namespace {

constexpr int32_t kAsk = 53;      // a long follows; answered with the long plus one
constexpr int32_t kTake = 0;      // a length and a block follow; no answer
constexpr int32_t kQuit = 23;
constexpr int32_t kMegabyte = 1 << 20;

// The peer's loop over its end of the channel.
void serve(CHANLSYS* ch)
{
    std::vector<uint8_t> block(kMegabyte);
    int32_t code = 0;
    while (CH_read_command(ch, &code) == 0 && code != kQuit) {
        int32_t value = 0;
        if (CH_read_long(ch, &value) != 0) {
            return;
        }
        if (code == kAsk) {
            CH_write_long(ch, value + 1);
            CH_flush(ch);
        } else if (value > kMegabyte || CH_read_block(ch, block.data(), value) != 0) {
            return;
        }
    }
}

// A client channel whose peer is a forked process; ends the peer on destruction.
struct PeerProcess {
    CHANLSYS* channel = nullptr;
    pid_t peer = -1;
    int socket = -1;

    ~PeerProcess()
    {
        if (channel != nullptr) {
            CH_write_command(channel, kQuit);
            CH_flush(channel);
            CH_destroy(channel);
        }
        if (socket >= 0) {
            close(socket);
        }
        if (peer > 0) {
            waitpid(peer, nullptr, 0);
        }
    }
};

void start_shm(PeerProcess* p)
{
    const std::string id = std::to_string(getpid()) + "_0_bench";
    SHM_HANDLE* client = nullptr;
    if (SHM_client_init(&client, id.c_str()) != 0) {
        return;
    }
    p->peer = fork();
    if (p->peer == 0) {
        SHM_HANDLE* mine = nullptr;
        CHANLSYS* ch = CH_create(CH_SHARED_MEMORY, 0, nullptr);
        if (SHM_server_init(&mine, id.c_str()) == 0 &&
            CH_reset_shared_chanl_io(mine, ch, getppid()) == 0) {
            serve(ch);
        }
        _exit(0);
    }
    p->channel = CH_create(CH_SHARED_MEMORY, 0, nullptr);
    CH_reset_shared_chanl_io(client, p->channel, p->peer);
}

void start_tcp(PeerProcess* p)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener, reinterpret_cast<sockaddr*>(&addr), len);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    p->peer = fork();
    if (p->peer == 0) {
        int fd = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        CHANLSYS* ch = CH_create(CH_SOCKET, 0, &fd);
        serve(ch);
        _exit(0);
    }
    close(listener);
    p->socket = socket(AF_INET, SOCK_STREAM, 0);
    connect(p->socket, reinterpret_cast<sockaddr*>(&addr), len);
    int one = 1;
    setsockopt(p->socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    p->channel = CH_create(CH_SOCKET, 0, &p->socket);
}

using Start = void (*)(PeerProcess*);

// Starts the peer; false (the benchmark skipped) when there is no channel.
bool started(benchmark::State& state, Start start, PeerProcess* p)
{
    start(p);
    if (p->channel == nullptr) {
        state.SkipWithError("no channel");
        return false;
    }
    return true;
}

void roundtrips(benchmark::State& state, Start start)
{
    PeerProcess p;
    if (!started(state, start, &p)) {
        return;
    }
    int32_t n = 0;
    for (auto _ : state) {
        CH_write_command(p.channel, kAsk);
        CH_write_long(p.channel, n);
        CH_flush(p.channel);
        if (CH_read_long(p.channel, &n) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    benchmark::DoNotOptimize(n);
}

void megabytes(benchmark::State& state, Start start)
{
    PeerProcess p;
    if (!started(state, start, &p)) {
        return;
    }
    std::vector<uint8_t> block(kMegabyte, 7);
    benchmark::IterationCount sent = 0;
    for (auto _ : state) {
        CH_write_command(p.channel, kTake);
        CH_write_long(p.channel, kMegabyte);
        if (CH_write_block(p.channel, block.data(), kMegabyte) != 0 || CH_flush(p.channel) != 0) {
            state.SkipWithError("transfer failed");
            break;
        }
        if (++sent == state.max_iterations) {
            // One more round trip in the last iteration, so that the peer has taken the last
            // block before the clock stops.
            int32_t n = 0;
            CH_write_command(p.channel, kAsk);
            CH_write_long(p.channel, n);
            CH_flush(p.channel);
            CH_read_long(p.channel, &n);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMegabyte);
}

void BM_shm_process_roundtrip(benchmark::State& state) { roundtrips(state, start_shm); }
void BM_tcp_process_roundtrip(benchmark::State& state) { roundtrips(state, start_tcp); }
void BM_shm_process_1mb_blocks(benchmark::State& state) { megabytes(state, start_shm); }
void BM_tcp_process_1mb_blocks(benchmark::State& state) { megabytes(state, start_tcp); }

BENCHMARK(BM_shm_process_roundtrip)->UseRealTime();
BENCHMARK(BM_tcp_process_roundtrip)->UseRealTime();
BENCHMARK(BM_shm_process_1mb_blocks)->UseRealTime();
BENCHMARK(BM_tcp_process_1mb_blocks)->UseRealTime();

}  // namespace
