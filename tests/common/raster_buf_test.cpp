/*
 * tests/common/raster_buf_test.cpp
 *    The raster transfer buffer, within one process.
 *
 *    layout:    header words and byte order of stored tiles, 16-bit pixels big-endian, 8- and
 *               4-bit never reordered, bytes beyond the pixels copied
 *    put/get:   tiles with and without deflate round trip, several per buffer, until -3001;
 *               tiles that need no decoding lent where they lie, the others left to be decoded
 *    refusals:  -3001 counting the header, -316 both ways, -246, -66, zero-length tiles, pixel
 *               counts beyond the data, a caller's area too small, corrupt deflate data
 *    channel:   8- and 16-bit tiles with masks, zlib on and off, over a loopback TCP socket
 *               and in process between two threads, arrive byte-equal; a buffer's bytes on a
 *               socket are its values one by one, though its tiles leave as one piece; the
 *               status travels; received counts and lengths that do not fit the block are
 *               refused (-10)
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/raster_buf.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Puts tiles into a transfer buffer and takes them out again, first within one buffer and then
// through a channel between two threads. A tile is stored as seven 4-byte header words followed by
// its data, and tiles come out in the order they went in. Putting with encoding swaps 16-bit
// pixels and deflates where the pixel type says so; getting with decoding undoes both, and the
// tests switch these off to see the stored bytes. Refused tiles must leave the buffer as it was,
// so several tests count the tiles after a failure.
constexpr int32_t u4 = 32;
constexpr int32_t u8 = 64;
constexpr int32_t s16 = 129;

// Packs the depth code into the upper 16 bits and the compression kind from bit 10 up: u8 with
// kind 1 gives 0x400000 + 0x400 = 0x400400. Kind 0 is stored plain, kind 1 is deflated, and kind 2
// serves below as one that is refused.
int32_t pixel_type(int32_t code, int32_t compression)
{
    return code << 16 | compression << 10;
}

// RB_free takes the address of a pointer and sets it to null; here that is the deleter's own copy.
struct BufferFree {
    void operator()(RASTER_BUFFER* b) const { RB_free(&b); }
};
using Buffer = std::unique_ptr<RASTER_BUFFER, BufferFree>;

// If RB_init fails, the expectation is recorded and an empty owner is returned, for which no
// deleter runs.
Buffer make_buffer(int32_t size)
{
    RASTER_BUFFER* b = nullptr;
    EXPECT_EQ(RB_init(&b, size), 0);
    return Buffer(b);
}

// The tile points into data without copying it, so data must stay alive and unresized while the
// tile is in use. num_pixels is passed separately from the length because a tile may carry bytes
// after its pixels. The fixed factor, row and column are the values that later checks look for;
// the negative column shows that the sign survives.
VX_RASTILEINFO tile_of(Bytes& data, int32_t type, int32_t num_pixels, int32_t band = 7)
{
    VX_RASTILEINFO t{};
    t.rasterband_id = band;
    t.pixel_type = type;
    t.rrd_factor = 2;
    t.row_nbr = 11;
    t.col_nbr = -3;
    t.pixels = data.data();
    t.data_length = static_cast<int32_t>(data.size());
    t.num_pixels = num_pixels;
    return t;
}

/* The next tile as stored in the buffer (no decoding). */
Bytes stored_bytes(RASTER_BUFFER* b, VX_RASTILEINFO* out = nullptr)
{
    // An area as large as the whole buffer can take whichever tile comes next. The get is made
    // without decoding and removes the tile, so a second call returns the one after it.
    Bytes area(size_t(RB_get_buffer_size(b)));
    VX_RASTILEINFO t{};
    t.pixels = area.data();
    EXPECT_EQ(RB_get_tile(b, &t, 0, static_cast<int32_t>(area.size())), 0);
    area.resize(size_t(t.data_length));
    if (out != nullptr)
        *out = t;
    return area;
}

/* A gradient with a little noise, as a camera or a DEM gives. */
Bytes gradient(size_t bytes, unsigned seed)
{
    Bytes v(bytes);
    unsigned noise = seed;
    for (size_t i = 0; i < bytes; ++i) {
        // The generator's unsigned arithmetic wraps by definition, so the same seed gives the same
        // bytes in each run. The top three bits add noise of 0 to 7 to a ramp that rises by one
        // every 97 bytes: smooth enough for deflate to shrink, but not constant.
        noise = noise * 1103515245u + 12345u;
        v[i] = static_cast<unsigned char>(i / 97 + (noise >> 29));
    }
    return v;
}

TEST(RasterBuf, SixteenBitPixelsTravelHighByteFirstAndHeaderFieldsArrive)
{
    Buffer b = make_buffer(4096);
    const int16_t pixels[2] = {0x0102, 0x0304};
    Bytes data(4);
    std::memcpy(data.data(), pixels, 4);
    VX_RASTILEINFO t = tile_of(data, pixel_type(s16, 0), 2);
    ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    // Swapping must happen in the buffer's copy, because callers may still need their pixels in
    // host order.
    EXPECT_EQ(data, Bytes(reinterpret_cast<const unsigned char*>(pixels),
                          reinterpret_cast<const unsigned char*>(pixels) + 4))
        << "the caller's data is not changed";
    EXPECT_EQ(RB_get_num_tiles(b.get()), 1);
    EXPECT_EQ(Bytes(b->block, b->block + 4), (Bytes{4, 0, 0, 0})) << "length word, host order";
    VX_RASTILEINFO got{};
    // 0x0102 and 0x0304 are stored as 1, 2, 3, 4, high byte first, whereas a little-endian host
    // holds them as 2, 1, 4, 3.
    EXPECT_EQ(stored_bytes(b.get(), &got), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(got.rasterband_id, 7);
    EXPECT_EQ(got.pixel_type, pixel_type(s16, 0));
    EXPECT_EQ(got.num_pixels, 2);
    EXPECT_EQ(got.rrd_factor, 2);
    EXPECT_EQ(got.row_nbr, 11);
    EXPECT_EQ(got.col_nbr, -3);
    // -3002 says that no tile is left; it ends a reading loop and is not a fault of the data.
    EXPECT_EQ(RB_get_tile(b.get(), &got, 0, 4), -3002);
    EXPECT_EQ(RB_is_empty(b.get()), 1);
}

TEST(RasterBuf, EightAndFourBitTilesAreNeverReordered)
{
    for (const int32_t code : {u8, u4}) {
        Buffer b = make_buffer(4096);
        Bytes data{1, 2, 3, 4, 5, 6};
        // The same 6 bytes are 6 pixels of 8 bits or 12 of 4 bits.
        VX_RASTILEINFO t = tile_of(data, pixel_type(code, 0), code == u8 ? 6 : 12);
        ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
        EXPECT_EQ(stored_bytes(b.get()), data) << code;
    }
}

TEST(RasterBuf, BytesBeyondThePixelsAreCopiedUnchanged)
{
    /* 1000 bytes, 400 16-bit pixels: 800 bytes reordered, the last 200 (a mask) as they are. */
    Buffer b = make_buffer(4096);
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 3);
    VX_RASTILEINFO t = tile_of(data, pixel_type(s16, 0), 400);
    ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    const Bytes stored = stored_bytes(b.get());
    ASSERT_EQ(stored.size(), 1000u);
    // i ^ 1 is the other byte of the same pair: stored byte 0 is data byte 1, and stored byte 1 is
    // data byte 0.
    for (size_t i = 0; i < 800; ++i)
        ASSERT_EQ(stored[i], data[i ^ 1]) << i;
    // The swap is bounded by the pixel count and not by the data length; a mask swapped along with
    // the pixels would come out with its bytes exchanged.
    EXPECT_TRUE(std::equal(stored.begin() + 800, stored.end(), data.begin() + 800));
}

// bytes_per_pixel must agree with the depth code, because the test sizes its data from it;
// compression is the kind handed to pixel_type.
struct Case {
    int32_t code;
    int32_t bytes_per_pixel;
    int32_t compression;
};

class RasterBufRoundTrip : public testing::TestWithParam<Case> {};

// Three tiles share one buffer, and the middle one carries a mask of one bit per pixel, 4096 / 8 =
// 512 bytes. The unequal lengths make sure that each tile is found by the length of the one before
// it.
TEST_P(RasterBufRoundTrip, TilesComeBackAsTheyWentIn)
{
    const Case c = GetParam();
    const int32_t pixels = 64 * 64;
    const int32_t mask = pixels / 8;
    Buffer b = make_buffer(64 * 1024);
    std::vector<Bytes> sent;
    for (unsigned i = 0; i < 3; ++i)
        sent.push_back(gradient(size_t(pixels * c.bytes_per_pixel + (i == 1 ? mask : 0)), i));
    for (Bytes& d : sent) {
        VX_RASTILEINFO t = tile_of(d, pixel_type(c.code, c.compression), pixels);
        ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    }
    if (c.compression == 1) {
        // end_pos counts the three headers as well, so the deflated tiles must save more than
        // these cost.
        EXPECT_LT(b->end_pos, int32_t(sent[0].size() * 3)) << "deflate made the tiles smaller";
    }
    for (const Bytes& d : sent) {
        // The area is larger than the tile, so the true size has to come from data_length.
        Bytes area(d.size() + 100);
        VX_RASTILEINFO t{};
        t.pixels = area.data();
        ASSERT_EQ(RB_get_tile(b.get(), &t, 1, static_cast<int32_t>(area.size())), 0);
        ASSERT_EQ(t.data_length, static_cast<int32_t>(d.size()));
        area.resize(d.size());
        EXPECT_EQ(area, d);
    }
    EXPECT_EQ(RB_is_empty(b.get()), 1);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndZlib, RasterBufRoundTrip,
                         testing::Values(Case{u8, 1, 0}, Case{u8, 1, 1}, Case{s16, 2, 0},
                                         Case{s16, 2, 1}, Case{256, 4, 1}));

TEST(RasterBuf, FullBufferCountsTheHeaderAndKeepsWhatItHolds)
{
    Buffer b = make_buffer(128);
    Bytes fits(100, 1); /* 100 + 28 = 128 */
    Bytes too_big(101, 2);
    VX_RASTILEINFO big = tile_of(too_big, pixel_type(u8, 0), 101);
    // 101 + 28 = 129 bytes, one more than the buffer has. The refusal must take up no space, or
    // the exact fit that follows would fail.
    EXPECT_EQ(RB_put_tile(b.get(), &big, 1), -3001) << "fits only without its header";
    VX_RASTILEINFO t = tile_of(fits, pixel_type(u8, 0), 100);
    ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    Bytes one(1, 3);
    VX_RASTILEINFO small = tile_of(one, pixel_type(u8, 0), 1);
    // Even one byte needs 29 with its header.
    EXPECT_EQ(RB_put_tile(b.get(), &small, 1), -3001);
    EXPECT_EQ(RB_get_num_tiles(b.get()), 1);
    EXPECT_EQ(stored_bytes(b.get()), fits);
}

TEST(RasterBuf, DeflateReservesItsWorstCase)
{
    /* 100 bytes deflated reserve int(101 + 12.5) = 113 + 28 = 141 bytes. */
    Bytes data(100, 9);
    VX_RASTILEINFO t = tile_of(data, pixel_type(u8, 1), 100);
    // The space is checked against the worst case before deflating, so the tile is refused in 140
    // bytes although 100 equal bytes would shrink to far fewer. In exchange, a tile that is
    // accepted cannot run out of room halfway.
    EXPECT_EQ(RB_put_tile(make_buffer(140).get(), &t, 1), -3001);
    EXPECT_EQ(RB_put_tile(make_buffer(141).get(), &t, 1), 0);
    EXPECT_EQ(RB_put_tile(make_buffer(128).get(), &t, 0), 0) << "without encoding: as it is";
}

TEST(RasterBuf, ResetEmptiesTheBufferForTheNextRound)
{
    Buffer b = make_buffer(256);
    Bytes data(50, 4);
    VX_RASTILEINFO t = tile_of(data, pixel_type(u8, 0), 50);
    int puts = 0;
    // Each tile takes 50 + 28 = 78 bytes: three make 234 of 256, and a fourth would need 312.
    while (RB_put_tile(b.get(), &t, 1) == 0)
        ++puts;
    EXPECT_EQ(puts, 3);
    RB_set_last(b.get());
    RB_set_error(b.get(), -51);
    EXPECT_EQ(RB_is_last(b.get()), 1);
    EXPECT_EQ(RB_get_error(b.get()), -51);
    // A reset clears the last flag and the status along with the tiles; left over, they would
    // travel with the next buffer and end the receiver's loop early or report an old error.
    ASSERT_EQ(RB_reset(b.get()), 0);
    EXPECT_EQ(RB_is_last(b.get()), 0);
    EXPECT_EQ(RB_get_error(b.get()), 0);
    EXPECT_EQ(RB_is_empty(b.get()), 1);
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), 0);
}

TEST(RasterBuf, RefusedTilesLeaveTheBufferAsItWas)
{
    Buffer b = make_buffer(4096);
    Bytes data(16, 1);
    // Compression kind 2 is refused with -316 as soon as encoding is asked for, with a message on
    // stderr that is captured to keep it out of the test's output.
    VX_RASTILEINFO t = tile_of(data, pixel_type(u8, 2), 16);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), -316);
    testing::internal::GetCapturedStderr();
    // The last argument makes the band id 0, which is refused with -246.
    t = tile_of(data, pixel_type(u8, 0), 16, 0);
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), -246);
    t = tile_of(data, pixel_type(u8, 0), 16);
    t.data_length = -1;
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), -66);
    // A zero length is accepted and ignored: the call returns 0, but the count at the end shows
    // that no tile was added.
    t.data_length = 0;
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    t = tile_of(data, pixel_type(u8, 0), 16);
    t.pixels = nullptr;
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), -65);
    EXPECT_EQ(RB_get_num_tiles(b.get()), 0);
}

TEST(RasterBuf, PixelCountBeyondTheDataLengthIsRefused)
{
    /* 16-bit pixels: 9 pixels would read 18 bytes out of 16. */
    Buffer b = make_buffer(4096);
    Bytes data(16, 1);
    VX_RASTILEINFO t = tile_of(data, pixel_type(s16, 0), 9);
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), -295);
    // 8 pixels of 2 bytes fill the 16 bytes exactly, the largest count allowed.
    t.num_pixels = 8;
    EXPECT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    /* A 4-bit tile of 33 pixels needs 17 bytes. */
    t = tile_of(data, pixel_type(u4, 0), 33);
    // An odd number of 4-bit pixels rounds up to a whole byte. The count is checked here although
    // encoding is off.
    EXPECT_EQ(RB_put_tile(b.get(), &t, 0), -295);
    EXPECT_EQ(RB_get_num_tiles(b.get()), 1);
}

TEST(RasterBuf, UnknownCompressionIsRefusedWhenGetting)
{
    Buffer b = make_buffer(4096);
    Bytes data(16, 1);
    Bytes area(64);
    VX_RASTILEINFO got{};
    got.pixels = area.data();
    /* A kind-2 tile as a peer could send it: its pixel-type word changed in the block. */
    VX_RASTILEINFO t = tile_of(data, pixel_type(u8, 0), 16);
    // Stored without encoding, so that the put does not look at the compression itself and the
    // block can be changed afterwards.
    ASSERT_EQ(RB_put_tile(b.get(), &t, 0), 0);
    const int32_t kind2 = pixel_type(u8, 2);
    // The pixel type is the third header word, after the length and the band, so it lies at byte 8
    // of the block.
    std::memcpy(b->block + 8, &kind2, 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RB_get_tile(b.get(), &got, 1, 64), -316);
    testing::internal::GetCapturedStderr();
    // The refused get left the tile in place, which is why this second one still finds it.
    EXPECT_EQ(RB_get_tile(b.get(), &got, 0, 64), 0) << "undecoded, the bytes come as they are";
}

// A tile whose stored bytes are its pixels is lent where it lies in the block, header
// fields and all; one that must be decoded (deflated, or 16-bit pixels stored high byte
// first) is refused with 1 and stays for RB_get_tile, which then decodes it; a tile next to a
// lent one comes whole; a length word beyond the block's tiles is refused.
TEST(RasterBuf, TilesThatNeedNoDecodingAreLentInPlace)
{
    Buffer b = make_buffer(1 << 16);
    Bytes plain = gradient(1000, 3), deep = gradient(800, 4), packed = gradient(3000, 5),
          nibbles = gradient(500, 6);
    // The bands number the four tiles so that the loop can tell which may be lent: plain 8-bit and
    // 4-bit ones. The order mixes lent and decoded tiles, so each way of reading has to leave the
    // position right for the other.
    VX_RASTILEINFO in[] = {tile_of(plain, pixel_type(u8, 0), 1000, 1),
                           tile_of(deep, pixel_type(s16, 0), 400, 2),
                           tile_of(packed, pixel_type(u8, 1), 3000, 3),
                           tile_of(nibbles, pixel_type(u4, 0), 1000, 4)};
    for (VX_RASTILEINFO& t : in)
        ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
    const Bytes* data[] = {&plain, &deep, &packed, &nibbles};
    for (size_t i = 0; i < 4; ++i) {
        const bool lends = in[i].rasterband_id == 1 || in[i].rasterband_id == 4;
        VX_RASTILEINFO got{};
        // A result of 1 is not an error: the tile was not taken, and the caller has to get it with
        // decoding. If lending had moved on, the get below would return the next tile.
        const int32_t rc = RB_lend_tile(b.get(), &got);
        ASSERT_EQ(rc, lends ? 0 : 1) << "band " << in[i].rasterband_id;
        Bytes area(4096);
        if (!lends) {
            got.pixels = area.data();
            ASSERT_EQ(RB_get_tile(b.get(), &got, 1, 4096), 0);
        } else {
            // A lent tile's pixels belong to the buffer and may be read only while the block still
            // holds them; nothing is copied and the caller has nothing to free.
            EXPECT_GE(got.pixels, b->block);
            EXPECT_LT(got.pixels, b->block + b->end_pos) << "inside the block, not copied";
        }
        EXPECT_EQ(Bytes(got.pixels, got.pixels + got.data_length), *data[i]);
        EXPECT_EQ(got.rasterband_id, in[i].rasterband_id);
        EXPECT_EQ(got.pixel_type, in[i].pixel_type);
        EXPECT_EQ(got.num_pixels, in[i].num_pixels);
        EXPECT_EQ(got.rrd_factor, 2);
        EXPECT_EQ(got.row_nbr, 11);
        EXPECT_EQ(got.col_nbr, -3);
    }
    VX_RASTILEINFO none{};
    EXPECT_EQ(RB_lend_tile(b.get(), &none), -3002);
    EXPECT_EQ(RB_lend_tile(nullptr, &none), -65);
    EXPECT_EQ(RB_lend_tile(b.get(), nullptr), -65);

    RB_reset(b.get());
    VX_RASTILEINFO t = tile_of(plain, pixel_type(u8, 0), 1000, 1);
    ASSERT_EQ(RB_put_tile(b.get(), &t, 0), 0);
    const int32_t beyond = 1001;
    // The first word of the block is the tile's length. 1001 is one more than the data stored, so
    // lending it would reach past the end of the tiles.
    std::memcpy(b->block, &beyond, 4);
    EXPECT_EQ(RB_lend_tile(b.get(), &none), -295);
    EXPECT_EQ(none.data_length, 0);
    EXPECT_EQ(RB_get_num_tiles(b.get()), 1) << "the refused tile stays";
}

TEST(RasterBuf, CallerAreaTooSmallIsRefusedAndTheTileStays)
{
    Buffer b = make_buffer(8192);
    for (const int32_t compression : {0, 1}) {
        Bytes data = gradient(1000, 5);
        VX_RASTILEINFO t = tile_of(data, pixel_type(s16, compression), 500);
        ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
        Bytes area(999);
        VX_RASTILEINFO got{};
        got.pixels = area.data();
        // Only the sign is checked, for the plain and the deflated tile alike; the exact code for
        // an undecoded 8-bit tile is checked further down.
        EXPECT_LT(RB_get_tile(b.get(), &got, 1, 999), 0);
        // A length of 0 keeps a caller who overlooks the code from using a half-filled area.
        EXPECT_EQ(got.data_length, 0);
        EXPECT_EQ(RB_get_num_tiles(b.get()), 1);
        area.resize(1000);
        got.pixels = area.data();
        // An area of exactly the tile's size is enough. This get also empties the buffer, so the
        // second round starts with its own tile in front.
        ASSERT_EQ(RB_get_tile(b.get(), &got, 1, 1000), 0);
        EXPECT_EQ(area, data);
    }
    Bytes data(300, 1);
    VX_RASTILEINFO t = tile_of(data, pixel_type(u8, 0), 300);
    ASSERT_EQ(RB_put_tile(b.get(), &t, 0), 0);
    Bytes area(299);
    VX_RASTILEINFO got{};
    got.pixels = area.data();
    // The first refusal leaves the tile for the second call, which shows the same code with
    // decoding on.
    EXPECT_EQ(RB_get_tile(b.get(), &got, 0, 299), -294);
    EXPECT_EQ(RB_get_tile(b.get(), &got, 1, 299), -294);
}

TEST(RasterBuf, CorruptDeflateDataIsAFailureNotAnEmptyTile)
{
    Buffer b = make_buffer(8192);
    for (const int32_t code : {u8, s16}) {
        // The damaged tile of the first round is still in the buffer, since a failed get does not
        // remove it.
        RB_reset(b.get());
        Bytes data = gradient(2048, 6);
        VX_RASTILEINFO t = tile_of(data, pixel_type(code, 1), code == u8 ? 2048 : 1024);
        ASSERT_EQ(RB_put_tile(b.get(), &t, 1), 0);
        // The compressed data starts after the 28 header bytes; flipping bits of its bytes 10 and
        // 11 damages the deflate stream while the tile's header stays valid.
        b->block[28 + 10] ^= 0xFF;
        b->block[28 + 11] ^= 0x3C;
        Bytes area(4096);
        VX_RASTILEINFO got{};
        got.pixels = area.data();
        // Both depths are tried because 16-bit pixels must also be swapped after inflating;
        // neither way may hide the failure.
        EXPECT_EQ(RB_get_tile(b.get(), &got, 1, 4096), -295) << code;
        EXPECT_EQ(got.data_length, 0);
        EXPECT_EQ(RB_get_num_tiles(b.get()), 1);
    }
}

TEST(RasterBuf, InitAndFreeHandleBadArguments)
{
    RASTER_BUFFER* b = nullptr;
    EXPECT_EQ(RB_init(&b, 0), -66);
    EXPECT_EQ(RB_init(nullptr, 10), -65);
    // After the failed init b is still null, and freeing that, or a null address, must do nothing.
    RB_free(&b);
    RB_free(nullptr);
    ASSERT_EQ(RB_init(&b, 10), 0);
    EXPECT_EQ(RB_get_buffer_size(b), 10);
    EXPECT_EQ(b->block, nullptr) << "the block is made on first use";
    RB_free(&b);
    // The pointer is cleared through its address, so a second free would find null.
    EXPECT_EQ(b, nullptr);
}

/* Two connected ends of a native socket channel on 127.0.0.1 (or, asked for, of an in-process
   channel), each used by one thread. */
class LoopbackChannel {
public:
    explicit LoopbackChannel(bool in_process = false)
    {
        if (in_process) {
            sender_ = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
            receiver_ = CH_create(CH_COORDINATED_MEMORY, 0, nullptr);
            EXPECT_NE(sender_, nullptr);
            EXPECT_NE(receiver_, nullptr);
            // The two in-process ends are created separately and joined here, so both must exist
            // first.
            CH_CMEM_readjust_chanlsys(sender_, receiver_);
            return;
        }
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // The port in addr is 0, so the system picks a free one, and parallel test runs do not
        // collide; getsockname then puts the chosen port into addr for the connect.
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        client_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        // Connecting before accepting works on a single thread because the listening socket's
        // backlog completes the connection.
        EXPECT_EQ(connect(client_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        server_fd_ = accept(listener, nullptr, nullptr);
        // The accepted connection does not depend on the listener.
        close(listener);
        sender_ = CH_create(CH_SOCKET, 0, &client_fd_);
        receiver_ = CH_create(CH_SOCKET, 0, &server_fd_);
        EXPECT_NE(sender_, nullptr);
        EXPECT_NE(receiver_, nullptr);
    }
    ~LoopbackChannel()
    {
        // The channels go before the sockets they use. In process both descriptors are still -1
        // and nothing is closed.
        CH_destroy(sender_);
        CH_destroy(receiver_);
        if (client_fd_ >= 0)
            close(client_fd_);
        if (server_fd_ >= 0)
            close(server_fd_);
    }

    /* The receiving socket itself, for reading the bytes as they travel. */
    int receiver_socket() const { return server_fd_; }

    /* Ends the sending side: the receiver then sees the end of its input. */
    void close_sender()
    {
        CH_destroy(sender_);
        // Cleared so that the destructor does not destroy the same channel again. The socket is
        // only shut down here; its descriptor stays open for the destructor to close.
        sender_ = nullptr;
        shutdown(client_fd_, SHUT_RDWR);
    }

    /* Runs send on a thread of its own with the sending end, receive here with the other. */
    void exchange(const std::function<void(CHANLSYS*)>& send,
                  const std::function<void(CHANLSYS*)>& receive)
    {
        // The ends need a thread each: a transfer larger than the socket can hold blocks the
        // sender until somebody reads. The join comes before the return, so the references that
        // both functions capture outlive the thread.
        std::thread sender([&] { send(sender_); });
        receive(receiver_);
        sender.join();
    }

private:
    int client_fd_ = -1;
    int server_fd_ = -1;
    CHANLSYS* sender_ = nullptr;
    CHANLSYS* receiver_ = nullptr;
};

// The round-trip case with the choice of transport added.
struct ChannelCase {
    int32_t code;
    int32_t bytes_per_pixel;
    int32_t compression;
    bool in_process;
};

class RasterBufChannel : public testing::TestWithParam<ChannelCase> {};

/* The sender's loop: put until -3001, send, reset, put that tile again; the last buffer is
 * marked. */
void send_tiles(CHANLSYS* channel, std::vector<VX_RASTILEINFO>& tiles, int32_t block)
{
    // One buffer is used for all rounds. A tile refused with -3001 has not been stored, so it is
    // put again after the send and the reset; an empty buffer must take it, or the assertion stops
    // the loop.
    Buffer b = make_buffer(block);
    for (VX_RASTILEINFO& t : tiles) {
        int32_t rc = RB_put_tile(b.get(), &t, 1);
        if (rc == -3001) {
            ASSERT_EQ(RB_send_buffer(b.get(), channel), 0);
            RB_reset(b.get());
            rc = RB_put_tile(b.get(), &t, 1);
        }
        ASSERT_EQ(rc, 0);
    }
    // The flag travels with the buffer, so it is set before the final send. That buffer still
    // holds the tiles put since the last reset.
    RB_set_last(b.get());
    ASSERT_EQ(RB_send_buffer(b.get(), channel), 0);
}

/* The receiver's loop: receive, get until -3002, until the last buffer. */
std::vector<VX_RASTILEINFO> receive_tiles(CHANLSYS* channel, std::vector<Bytes>& areas,
                                          int32_t block, int* buffers)
{
    // The block has the sender's size, since a received buffer that does not fit is refused.
    Buffer b = make_buffer(block);
    std::vector<VX_RASTILEINFO> got;
    *buffers = 0;
    do {
        RB_reset(b.get());
        // A failed receive ends the loop with the tiles collected so far; the caller notices it by
        // the count.
        if (RB_receive_buffer(b.get(), channel) != 0)
            break;
        ++*buffers;
        for (;;) {
            // Every tile gets an area of its own, because the returned tiles point into them.
            // Growing the outer vector moves the inner ones without moving their bytes, so the
            // earlier pointers stay valid. The last area of each buffer remains unused.
            areas.emplace_back(size_t(block));
            VX_RASTILEINFO t{};
            t.pixels = areas.back().data();
            const int32_t rc = RB_get_tile(b.get(), &t, 1, block);
            if (rc == -3002)
                break;
            EXPECT_EQ(rc, 0);
            // A refused tile stays in the buffer, so going on would meet the same tile forever.
            if (rc != 0)
                return got;
            got.push_back(t);
        }
    } while (!RB_is_last(b.get()));
    return got;
}

TEST_P(RasterBufChannel, TilesArriveByteEqualOverALoopbackSocketAndInProcess)
{
    const ChannelCase c = GetParam();
    constexpr int32_t side = 128;
    /* several tiles of over 16 KiB a buffer: in process the buffer's tiles are one large
       piece, which the reader takes tile by tile */
    constexpr int32_t block = 160 * 1024;
    constexpr int32_t kTiles = 40; /* more than one buffer's worth, deflated too */
    std::vector<Bytes> data;
    std::vector<VX_RASTILEINFO> sent;
    for (int32_t i = 0; i < kTiles; ++i) {
        /* Every third tile carries a mask after its pixels. */
        const size_t mask = i % 3 == 0 ? side * side / 8 : 0;
        // The seed differs from tile to tile, so two tiles that changed places would not compare
        // equal.
        data.push_back(gradient(size_t(side * side * c.bytes_per_pixel) + mask, unsigned(i)));
    }
    for (int32_t i = 0; i < kTiles; ++i) {
        // Band, row and column are derived from the index, so a header attached to the wrong data
        // is noticed: tile 5 has band 4, row 1, column 1.
        VX_RASTILEINFO t = tile_of(data[size_t(i)], pixel_type(c.code, c.compression),
                                   side * side, 3 + i % 2);
        t.row_nbr = i / 4;
        t.col_nbr = i % 4;
        sent.push_back(t);
    }
    LoopbackChannel link(c.in_process);
    std::vector<Bytes> areas;
    std::vector<VX_RASTILEINFO> got;
    int buffers = 0;
    // Results are collected on this thread and the sender's thread only uses sent, so no locking
    // is needed; they are compared after the join.
    link.exchange([&](CHANLSYS* ch) { send_tiles(ch, sent, block); },
                  [&](CHANLSYS* ch) { got = receive_tiles(ch, areas, block, &buffers); });
    // Stops here on a difference, since the loop below indexes both vectors by the same number.
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_GT(buffers, 1) << "the tiles need more than one buffer";
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].rasterband_id, sent[i].rasterband_id);
        EXPECT_EQ(got[i].pixel_type, sent[i].pixel_type);
        EXPECT_EQ(got[i].num_pixels, sent[i].num_pixels);
        EXPECT_EQ(got[i].rrd_factor, sent[i].rrd_factor);
        EXPECT_EQ(got[i].row_nbr, sent[i].row_nbr);
        EXPECT_EQ(got[i].col_nbr, sent[i].col_nbr);
        ASSERT_EQ(got[i].data_length, sent[i].data_length) << i;
        EXPECT_EQ(Bytes(got[i].pixels, got[i].pixels + got[i].data_length), data[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndZlib, RasterBufChannel,
                         testing::Values(ChannelCase{u8, 1, 0, false}, ChannelCase{u8, 1, 1, false},
                                         ChannelCase{s16, 2, 0, false}, ChannelCase{s16, 2, 1, false},
                                         ChannelCase{u8, 1, 0, true}, ChannelCase{u8, 1, 1, true},
                                         ChannelCase{s16, 2, 0, true}, ChannelCase{s16, 2, 1, true}));

// Writes the low byte first whatever the host's order is. The cast to unsigned makes the shifts
// well defined for negative values: -3 becomes FD FF FF FF.
void append_long(Bytes* wire, int32_t value)
{
    for (int k = 0; k < 4; ++k)
        wire->push_back(static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * k)));
}

/* The buffer as the channel carries it value by value: status, last flag, count, then each
   tile's seven longs (little-endian) and its data. */
Bytes wire_of(const std::vector<VX_RASTILEINFO>& tiles, int32_t status, int32_t last)
{
    // The expected bytes are put together without the buffer's own code, so a change of format on
    // both sides at once cannot pass unnoticed. The size is 12 bytes, and 28 plus the data length
    // for each tile.
    Bytes wire;
    append_long(&wire, status);
    append_long(&wire, last);
    append_long(&wire, static_cast<int32_t>(tiles.size()));
    for (const VX_RASTILEINFO& t : tiles) {
        for (const int32_t w : {t.data_length, t.rasterband_id, t.pixel_type, t.num_pixels,
                                t.rrd_factor, t.row_nbr, t.col_nbr})
            append_long(&wire, w);
        wire.insert(wire.end(), t.pixels, t.pixels + t.data_length);
    }
    return wire;
}

TEST(RasterBufChannel, TilesLeaveASocketAsTheirLongsAndDataValueByValue)
{
    /* tiles of 18,432 bytes (a 128 x 128 8-bit tile with its mask), one short one between */
    std::vector<Bytes> data;
    std::vector<VX_RASTILEINFO> tiles;
    // The short tile in the middle makes the lengths uneven, so a reader or writer that assumed
    // equal tiles would lose its place after it.
    for (int32_t i = 0; i < 5; ++i)
        data.push_back(gradient(i == 2 ? 300 : 128 * 128 + 2048, unsigned(i) + 1));
    for (int32_t i = 0; i < 5; ++i) {
        VX_RASTILEINFO t = tile_of(data[size_t(i)], pixel_type(u8, 0), i == 2 ? 300 : 128 * 128, 9 + i);
        t.row_nbr = i;
        t.col_nbr = 40 - i;
        tiles.push_back(t);
    }
    const Bytes expected = wire_of(tiles, 0, 1);
    LoopbackChannel link;
    // Room for one byte more than expected, so that a surplus byte would be read and counted.
    Bytes got(expected.size() + 1, 0);
    link.exchange(
        [&](CHANLSYS* ch) {
            Buffer out = make_buffer(128 * 1024);
            for (VX_RASTILEINFO& t : tiles)
                ASSERT_EQ(RB_put_tile(out.get(), &t, 1), 0);
            RB_set_last(out.get());
            EXPECT_EQ(RB_send_buffer(out.get(), ch), 0);
            // The read below asks for that extra byte, so it can end only when the sending side is
            // closed.
            link.close_sender();
        },
        [&](CHANLSYS*) {
            // Reads from the socket itself and not through the receiving channel, so the bytes are
            // seen as they travel.
            const int32_t n = CH_readn(link.receiver_socket(), got.data(),
                                       static_cast<int32_t>(got.size()));
            EXPECT_EQ(n, static_cast<int32_t>(expected.size())) << "nothing more follows";
            // Cut to what arrived, so that the comparison shows missing bytes; a failed read
            // counts as none.
            got.resize(size_t(n > 0 ? n : 0));
        });
    EXPECT_EQ(got, expected);
}

TEST(RasterBufChannel, StatusSentInPlaceOfTilesArrives)
{
    LoopbackChannel link;
    Buffer in = make_buffer(1024);
    link.exchange(
        [](CHANLSYS* ch) {
            Buffer out = make_buffer(1024);
            RB_set_error(out.get(), -51);
            RB_set_last(out.get());
            EXPECT_EQ(RB_send_buffer(out.get(), ch), 0);
        },
        [&](CHANLSYS* ch) { EXPECT_EQ(RB_receive_buffer(in.get(), ch), 0); });
    EXPECT_EQ(RB_get_error(in.get()), -51);
    EXPECT_EQ(RB_is_last(in.get()), 1);
    EXPECT_EQ(RB_is_empty(in.get()), 1);
}

/* What a peer sends by hand: longs, then data bytes, then more longs. */
struct PeerBytes {
    const char* what;
    // Status, last flag and tile count, then the seven header words of the first tile if there is
    // one.
    std::vector<int32_t> head;
    int32_t data_bytes;
    // Follows the data bytes, for example the header of a second tile.
    std::vector<int32_t> tail;
};

// Writes to the channel without a buffer, so it can send counts and lengths that RB_put_tile would
// never store.
void send_by_hand(CHANLSYS* ch, const PeerBytes& p)
{
    for (const int32_t w : p.head)
        CH_write_long(ch, w);
    const Bytes data(size_t(p.data_bytes), 0xAB);
    if (p.data_bytes > 0)
        CH_write_block(ch, data.data(), p.data_bytes);
    for (const int32_t w : p.tail)
        CH_write_long(ch, w);
    // Without the flush the values could stay in the channel while the receiver waits for them.
    CH_flush(ch);
}

TEST(RasterBufChannel, ReceivedCountsAndLengthsThatDoNotFitTheBlockAreRefused)
{
    // Space is counted with the headers: 1000 tiles would need 28,000 bytes for these alone. In
    // the last case the first tile takes 200 + 28 = 228 of the 256 bytes and the second header the
    // remaining 28, so its 10 data bytes have no room.
    const int32_t type = pixel_type(u8, 0);
    /* The receiver's block is 256 bytes. */
    const PeerBytes cases[] = {
        {"negative count", {0, 1, -1}, 0, {}},
        {"count beyond the block", {0, 1, 1000}, 0, {}},
        {"tile longer than the block", {0, 1, 1, 1000, 1, type, 1000, 0, 0, 0}, 0, {}},
        {"negative length", {0, 1, 1, -4, 1, type, 4, 0, 0, 0}, 0, {}},
        {"second tile beyond the rest",
         {0, 1, 2, 200, 1, type, 200, 0, 0, 0},
         200,
         {10, 1, type, 10, 0, 0, 1}},
    };
    for (const PeerBytes& c : cases) {
        // Each case has its own connection, so nothing that a refused one leaves unread can reach
        // the next.
        LoopbackChannel link;
        Buffer in = make_buffer(256);
        link.exchange([&](CHANLSYS* ch) { send_by_hand(ch, c); },
                      [&](CHANLSYS* ch) { EXPECT_EQ(RB_receive_buffer(in.get(), ch), -10) << c.what; });
        // In the last case the first tile arrived whole, yet it is dropped too: a refused buffer
        // offers no tiles at all.
        EXPECT_EQ(RB_get_num_tiles(in.get()), 0) << c.what;
        Bytes area(256);
        VX_RASTILEINFO t{};
        t.pixels = area.data();
        EXPECT_EQ(RB_get_tile(in.get(), &t, 0, 256), -3002) << c.what;
    }
}

TEST(RasterBufChannel, PeerClosingInsideABufferGivesMinus10)
{
    LoopbackChannel link;
    Buffer in = make_buffer(256);
    // The header promises 100 bytes and 50 follow. The tile would fit the block, so the size
    // checks pass and the failure comes from the end of the input.
    const PeerBytes cut{"cut", {0, 1, 1, 100, 1, pixel_type(u8, 0), 100, 0, 0, 0}, 50, {}};
    link.exchange(
        [&](CHANLSYS* ch) {
            send_by_hand(ch, cut);
            // Closing comes after the flush, so the receiver gets the 50 bytes first and then the
            // end, in the middle of the tile.
            link.close_sender();
        },
        [&](CHANLSYS* ch) { EXPECT_EQ(RB_receive_buffer(in.get(), ch), -10); });
    // The half-received tile is not counted.
    EXPECT_EQ(RB_get_num_tiles(in.get()), 0);
}

}  // namespace
