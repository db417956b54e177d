/*
 * bench/raster_bench.cpp
 *    Raster tiles through the raster transfer buffer against plain zlib.
 *
 *    Tiles: 128 x 128 pixels, a gradient plus small noise, 8-bit and 16-bit (argument: depth).
 *      BM_raster_put_deflate   RB_put_tile with the encode switch (reorder, deflate)
 *      BM_raster_get_inflate   RB_get_tile with the decode switch (inflate, reorder)
 *      BM_zlib_deflate         deflate of the same tiles, default level, on one z_stream made
 *                              before the clock starts and reset per tile (as our path keeps its
 *                              stream; compress2 would make a fresh 270 KB state per tile)
 *      BM_zlib_inflate         inflate of those, on one z_stream reset per tile
 *      BM_raster_loopback_deflate  put (encode), send, receive, get (decode) of all tiles over
 *                              a native socket channel on 127.0.0.1, sender and receiver on two
 *                              threads, 1 MiB buffers
 *      BM_zlib_loopback        deflate, length and bytes over the same channel, inflate; both
 *                              z_streams made once, outside the sender thread
 *    Items per second are tiles per second; "ratio" is stored bytes / raw bytes.
 */
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "comm/chanl_io.h"
#include "common/raster_buf.h"
#include "vx_signals.h"

namespace {

constexpr int32_t tile_side = 128;
constexpr int32_t tile_count = 32;
constexpr int32_t block_size = 1 << 20;

using Bytes = std::vector<unsigned char>;

int32_t pixel_type(int32_t depth)
{
    return (depth == 8 ? 64 : 128) << 16 | 1 << 10;
}

/* Tile t: value = x + y + 4 t plus noise of +-2, in host order. */
std::vector<Bytes> make_tiles(int32_t depth)
{
    std::vector<Bytes> tiles;
    uint32_t noise = 12345;
    for (int32_t t = 0; t < tile_count; ++t) {
        Bytes tile(size_t(tile_side * tile_side * depth / 8));
        for (int32_t i = 0; i < tile_side * tile_side; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const int32_t v = i % tile_side + i / tile_side + 4 * t + int32_t(noise >> 30) - 2;
            if (depth == 8) {
                tile[size_t(i)] = static_cast<unsigned char>(v);
            } else {
                const auto w = static_cast<uint16_t>(v * 37);
                std::memcpy(&tile[size_t(i) * 2], &w, 2);
            }
        }
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

VX_RASTILEINFO tile_record(Bytes& data, int32_t depth, int32_t n)
{
    VX_RASTILEINFO t{};
    t.rasterband_id = 1;
    t.pixel_type = pixel_type(depth);
    t.row_nbr = n / 8;
    t.col_nbr = n % 8;
    t.pixels = data.data();
    t.data_length = static_cast<int32_t>(data.size());
    t.num_pixels = tile_side * tile_side;
    return t;
}

/* Puts every tile into buffer (reset first); false when one does not fit. */
bool put_all(RASTER_BUFFER* buffer, std::vector<Bytes>& tiles, int32_t depth)
{
    RB_reset(buffer);
    for (int32_t n = 0; n < tile_count; ++n) {
        VX_RASTILEINFO t = tile_record(tiles[size_t(n)], depth, n);
        if (RB_put_tile(buffer, &t, 1) != 0)
            return false;
    }
    return true;
}

/* One deflate or inflate state for a whole run, reset per tile. */
class Zstream {
public:
    explicit Zstream(bool deflating) : deflating_(deflating)
    {
        ok_ = (deflating ? deflateInit(&z_, Z_DEFAULT_COMPRESSION) : inflateInit(&z_)) == Z_OK;
    }
    ~Zstream()
    {
        if (ok_) deflating_ ? deflateEnd(&z_) : inflateEnd(&z_);
    }
    Zstream(const Zstream&) = delete;
    Zstream& operator=(const Zstream&) = delete;

    /* Whole input to output; the bytes written, or 0 on failure. */
    size_t run(const unsigned char* in, size_t in_size, unsigned char* out, size_t out_size)
    {
        if (!ok_ || (deflating_ ? deflateReset(&z_) : inflateReset(&z_)) != Z_OK) return 0;
        z_.next_in = const_cast<unsigned char*>(in);
        z_.avail_in = uInt(in_size);
        z_.next_out = out;
        z_.avail_out = uInt(out_size);
        const int rc = deflating_ ? deflate(&z_, Z_FINISH) : inflate(&z_, Z_FINISH);
        return rc == Z_STREAM_END ? out_size - z_.avail_out : 0;
    }

private:
    z_stream z_{};
    bool deflating_;
    bool ok_ = false;
};

double raw_bytes(const std::vector<Bytes>& tiles)
{
    double n = 0;
    for (const Bytes& t : tiles)
        n += double(t.size());
    return n;
}

void BM_raster_put_deflate(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    std::vector<Bytes> tiles = make_tiles(depth);
    RASTER_BUFFER* buffer = nullptr;
    RB_init(&buffer, block_size);
    for (auto _ : state)
        if (!put_all(buffer, tiles, depth))
            state.SkipWithError("put failed");
    state.counters["ratio"] = (buffer->end_pos - 28.0 * tile_count) / raw_bytes(tiles);
    state.SetItemsProcessed(state.iterations() * tile_count);
    RB_free(&buffer);
}
BENCHMARK(BM_raster_put_deflate)->Arg(8)->Arg(16);

void BM_raster_get_inflate(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    std::vector<Bytes> tiles = make_tiles(depth);
    RASTER_BUFFER* buffer = nullptr;
    RB_init(&buffer, block_size);
    put_all(buffer, tiles, depth);
    Bytes area(tiles[0].size());
    for (auto _ : state) {
        buffer->read_pos = 0; /* read the same tiles again */
        buffer->num_tiles = tile_count;
        for (int32_t n = 0; n < tile_count; ++n) {
            VX_RASTILEINFO t{};
            t.pixels = area.data();
            if (RB_get_tile(buffer, &t, 1, static_cast<int32_t>(area.size())) != 0)
                state.SkipWithError("get failed");
        }
        benchmark::DoNotOptimize(area.data());
    }
    state.SetItemsProcessed(state.iterations() * tile_count);
    RB_free(&buffer);
}
BENCHMARK(BM_raster_get_inflate)->Arg(8)->Arg(16);

void BM_zlib_deflate(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    const std::vector<Bytes> tiles = make_tiles(depth);
    Bytes out(compressBound(uLong(tiles[0].size())));
    Zstream z(true);
    double packed = 0;
    for (auto _ : state) {
        packed = 0;
        for (const Bytes& t : tiles) {
            const size_t n = z.run(t.data(), t.size(), out.data(), out.size());
            if (n == 0)
                state.SkipWithError("deflate failed");
            packed += double(n);
        }
    }
    state.counters["ratio"] = packed / raw_bytes(tiles);
    state.SetItemsProcessed(state.iterations() * tile_count);
}
BENCHMARK(BM_zlib_deflate)->Arg(8)->Arg(16);

void BM_zlib_inflate(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    const std::vector<Bytes> tiles = make_tiles(depth);
    std::vector<Bytes> packed;
    for (const Bytes& t : tiles) {
        Bytes out(compressBound(uLong(t.size())));
        uLongf n = out.size();
        compress2(out.data(), &n, t.data(), t.size(), Z_DEFAULT_COMPRESSION);
        out.resize(n);
        packed.push_back(std::move(out));
    }
    Bytes area(tiles[0].size());
    Zstream z(false);
    for (auto _ : state)
        for (const Bytes& p : packed) {
            if (z.run(p.data(), p.size(), area.data(), area.size()) != area.size())
                state.SkipWithError("inflate failed");
        }
    state.SetItemsProcessed(state.iterations() * tile_count);
}
BENCHMARK(BM_zlib_inflate)->Arg(8)->Arg(16);

/* Two connected native socket channel ends on 127.0.0.1. */
class Loopback {
public:
    Loopback()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        a_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        connect(a_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        b_fd_ = accept(listener, nullptr, nullptr);
        close(listener);
        sender = CH_create(CH_SOCKET, 0, &a_fd_);
        receiver = CH_create(CH_SOCKET, 0, &b_fd_);
    }
    ~Loopback()
    {
        CH_destroy(sender);
        CH_destroy(receiver);
        close(a_fd_);
        close(b_fd_);
    }
    bool ok() const { return sender != nullptr && receiver != nullptr; }

    CHANLSYS* sender = nullptr;
    CHANLSYS* receiver = nullptr;

private:
    int a_fd_ = -1;
    int b_fd_ = -1;
};

/* Sender side of one round: put until full, send, reset, put again; the last buffer marked. */
bool send_all(RASTER_BUFFER* buffer, CHANLSYS* channel, std::vector<Bytes>& tiles, int32_t depth)
{
    RB_reset(buffer);
    for (int32_t n = 0; n < tile_count; ++n) {
        VX_RASTILEINFO t = tile_record(tiles[size_t(n)], depth, n);
        int32_t rc = RB_put_tile(buffer, &t, 1);
        if (rc == VXS_BUFFER_FULL) {
            if (RB_send_buffer(buffer, channel) != 0)
                return false;
            RB_reset(buffer);
            rc = RB_put_tile(buffer, &t, 1);
        }
        if (rc != 0)
            return false;
    }
    RB_set_last(buffer);
    return RB_send_buffer(buffer, channel) == 0;
}

/* Receiver side of one round: the number of tiles got, -1 on failure. */
int32_t receive_all(RASTER_BUFFER* buffer, CHANLSYS* channel, Bytes& area)
{
    int32_t got = 0;
    do {
        RB_reset(buffer);
        if (RB_receive_buffer(buffer, channel) != 0)
            return -1;
        for (;;) {
            VX_RASTILEINFO t{};
            t.pixels = area.data();
            const int32_t rc = RB_get_tile(buffer, &t, 1, static_cast<int32_t>(area.size()));
            if (rc == VXS_BUFFER_NEXT)
                break;
            if (rc != 0)
                return -1;
            ++got;
        }
    } while (!RB_is_last(buffer));
    return got;
}

void BM_raster_loopback_deflate(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    std::vector<Bytes> tiles = make_tiles(depth);
    Loopback link;
    RASTER_BUFFER* out = nullptr;
    RASTER_BUFFER* in = nullptr;
    RB_init(&out, block_size);
    RB_init(&in, block_size);
    Bytes area(tiles[0].size());
    for (auto _ : state) {
        bool sent = false;
        std::thread sender([&] { sent = send_all(out, link.sender, tiles, depth); });
        const int32_t got = receive_all(in, link.receiver, area);
        sender.join();
        if (!link.ok() || !sent || got != tile_count)
            state.SkipWithError("loopback transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * tile_count);
    RB_free(&out);
    RB_free(&in);
}
BENCHMARK(BM_raster_loopback_deflate)->Arg(8)->Arg(16)->UseRealTime();

void BM_zlib_loopback(benchmark::State& state)
{
    const auto depth = static_cast<int32_t>(state.range(0));
    const std::vector<Bytes> tiles = make_tiles(depth);
    Loopback link;
    Bytes packed(compressBound(uLong(tiles[0].size())));
    Bytes received(packed.size());
    Bytes area(tiles[0].size());
    Zstream deflater(true), inflater(false);
    for (auto _ : state) {
        bool sent = true;
        std::thread sender([&] {
            for (const Bytes& t : tiles) {
                const size_t n = deflater.run(t.data(), t.size(), packed.data(), packed.size());
                sent = sent && n > 0;
                sent = sent && CH_write_long(link.sender, int32_t(n)) == 0
                       && CH_write_block(link.sender, packed.data(), int32_t(n)) == 0;
            }
            sent = sent && CH_flush(link.sender) == 0;
        });
        bool ok = true;
        for (int32_t i = 0; i < tile_count && ok; ++i) {
            int32_t n = 0;
            ok = CH_read_long(link.receiver, &n) == 0 && n > 0 && n <= int32_t(received.size())
                 && CH_read_block(link.receiver, received.data(), n) == 0;
            ok = ok && inflater.run(received.data(), size_t(n), area.data(), area.size()) == area.size();
        }
        sender.join();
        if (!link.ok() || !sent || !ok)
            state.SkipWithError("loopback transfer failed");
    }
    state.SetItemsProcessed(state.iterations() * tile_count);
}
BENCHMARK(BM_zlib_loopback)->Arg(8)->Arg(16)->UseRealTime();

}  // namespace
