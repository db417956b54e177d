/*
 * tests/comm/cmem_io_test.cpp
 *    Plan:
 *      InProcess.handover*  - small pieces, a row buffer's among them, are buffered (the
 *                             writer goes on; order kept; a full buffer holds the writer
 *                             back); a large piece's write
 *                             returns only once the partner has copied all of it, which it
 *                             may read in parts; a read of more than
 *                             was handed over copies what there is; data-waiting tells a
 *                             pending hand-over
 *      InProcess.partner*   - destroying the partner wakes a waiting reader or writer with a
 *                             failure instead of a hang; later calls fail at once; bytes
 *                             handed over before the partner went are still read
 *      InProcess.unlinked   - an end without a peer fails at once
 *      InProcess.port*      - the channel's byte layer reads a value whole though its bytes
 *                             came in two pieces, the second after the first was taken
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "comm/cmem_io.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kLarge = 100000; /* above the buffered piece size: handed over in place */
constexpr int32_t kRowBuffer = 32768 + 450; /* buffered: below the in-place size */

class InProcess : public testing::Test {
protected:
    CMEM_HANDLE* a = nullptr;
    CMEM_HANDLE* b = nullptr;

    void SetUp() override
    {
        a = CMEM_create();
        b = CMEM_create();
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        CMEM_link(a, b);
    }
    void TearDown() override
    {
        CMEM_destroy(a);
        CMEM_destroy(b);
    }
    /* Waits (bounded) until the partner has published something on b's side. */
    void await_published()
    {
        for (int i = 0; i < 2000 && CMEM_data_waiting(b) != 1; ++i)
            std::this_thread::sleep_for(1ms);
    }
};

TEST_F(InProcess, handoverLargePieceWriteReturnsOnlyAfterThePartnerCopied)
{
    std::vector<uint8_t> value(kLarge, 0x5a);
    std::atomic<bool> copied{false};
    std::thread writer([&] {
        EXPECT_EQ(CMEM_write_bytes(a, value.data(), kLarge), kLarge);
        EXPECT_TRUE(copied.load());
    });
    await_published();
    std::this_thread::sleep_for(5ms); /* the writer stays blocked meanwhile */
    std::vector<uint8_t> got(kLarge);
    copied = true;
    EXPECT_EQ(CMEM_read_bytes(b, got.data(), kLarge), kLarge);
    writer.join();
    EXPECT_EQ(got, value);
}

TEST_F(InProcess, handoverLargePieceIsReadInPartsAndItsWriterWaitsForTheLast)
{
    /* a raster buffer's tiles as one piece, read a tile's words and data at a time */
    std::vector<uint8_t> value(kLarge);
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::atomic<bool> last_taken{false};
    std::thread writer([&] {
        EXPECT_EQ(CMEM_write_bytes(a, value.data(), kLarge), kLarge);
        EXPECT_TRUE(last_taken.load()) << "the write returned before its last byte was taken";
    });
    const int32_t parts[] = {4, 4, 20, 18432, 28, kLarge - 18488 - 1000, 999};
    std::vector<uint8_t> got(kLarge + 1);
    int32_t at = 0;
    for (const int32_t n : parts) {
        ASSERT_EQ(CMEM_read_bytes(b, got.data() + at, n), n) << "part at " << at;
        at += n;
        EXPECT_EQ(CMEM_data_waiting(b), 1) << "bytes of the piece are left after " << at;
    }
    last_taken = true;
    /* a read beyond the piece's end takes only its last byte */
    EXPECT_EQ(CMEM_read_bytes(b, got.data() + at, 2), 1);
    writer.join();
    got.resize(kLarge);
    EXPECT_EQ(got, value);
    EXPECT_EQ(CMEM_data_waiting(b), 0);
}

TEST_F(InProcess, handoverSmallPiecesAreBufferedInOrder)
{
    /* No reader runs yet: the writer goes on, as on a socket. */
    for (int32_t i = 0; i < 100; ++i)
        ASSERT_EQ(CMEM_write_bytes(a, &i, 4), 4);
    uint16_t small = 0xbeef;
    ASSERT_EQ(CMEM_write_bytes(a, &small, 2), 2);
    /* a row buffer of the largest default size with the row that crossed it: the server goes
       on filling the next while the client has not woken yet */
    std::vector<uint8_t> row_buffer(kRowBuffer);
    for (size_t i = 0; i < row_buffer.size(); ++i)
        row_buffer[i] = static_cast<uint8_t>(i * 13 + i / 256);
    ASSERT_EQ(CMEM_write_bytes(a, row_buffer.data(), kRowBuffer), kRowBuffer);
    EXPECT_EQ(CMEM_data_waiting(b), 1);
    for (int32_t i = 0; i < 100; ++i) {
        int32_t got = -1;
        ASSERT_EQ(CMEM_read_bytes(b, &got, 4), 4);
        EXPECT_EQ(got, i);
    }
    uint16_t got_small = 0;
    EXPECT_EQ(CMEM_read_bytes(b, &got_small, 2), 2);
    EXPECT_EQ(got_small, 0xbeef);
    std::vector<uint8_t> got_buffer(kRowBuffer);
    EXPECT_EQ(CMEM_read_bytes(b, got_buffer.data(), kRowBuffer), kRowBuffer);
    EXPECT_EQ(got_buffer, row_buffer);
    EXPECT_EQ(CMEM_data_waiting(b), 0);
}

TEST_F(InProcess, handoverFullBufferHoldsTheWriterUntilTheReaderTakes)
{
    /* Small and large pieces mixed, more than the buffer holds: all arrive, in order. */
    constexpr int kPieces = 40;
    std::thread writer([&] {
        for (int32_t i = 0; i < kPieces; ++i) {
            std::vector<uint8_t> piece(i % 3 == 0 ? kLarge : 15000, static_cast<uint8_t>(i));
            ASSERT_EQ(CMEM_write_bytes(a, piece.data(), static_cast<int32_t>(piece.size())),
                      static_cast<int32_t>(piece.size()));
        }
    });
    for (int32_t i = 0; i < kPieces; ++i) {
        const size_t size = i % 3 == 0 ? kLarge : 15000;
        std::vector<uint8_t> got(size);
        ASSERT_EQ(CMEM_read_bytes(b, got.data(), static_cast<int32_t>(size)),
                  static_cast<int32_t>(size));
        EXPECT_EQ(got, std::vector<uint8_t>(size, static_cast<uint8_t>(i))) << "piece " << i;
    }
    writer.join();
}

TEST_F(InProcess, handoverReadOfEightAgainstFourPublishedCopiesFour)
{
    std::thread writer([&] {
        int32_t value = 7;
        CMEM_write_bytes(a, &value, 4);
    });
    uint8_t got[8] = {};
    EXPECT_EQ(CMEM_read_bytes(b, got, 8), 4);
    writer.join();
    EXPECT_EQ(got[0], 7);
}

TEST_F(InProcess, handoverDataWaitingIsOneBetweenPublishAndTake)
{
    EXPECT_EQ(CMEM_data_waiting(b), 0);
    std::thread writer([&] {
        int32_t value = 1;
        CMEM_write_bytes(a, &value, 4);
    });
    await_published();
    EXPECT_EQ(CMEM_data_waiting(b), 1);
    EXPECT_EQ(CMEM_data_waiting(a), 0); /* the other direction has nothing */
    int32_t got = 0;
    EXPECT_EQ(CMEM_read_bytes(b, &got, 4), 4);
    writer.join();
    EXPECT_EQ(CMEM_data_waiting(b), 0);
}

TEST_F(InProcess, handoverBothDirectionsAlternate)
{
    std::thread server([&] {
        for (int32_t i = 0; i < 100; ++i) {
            int32_t got = -1;
            ASSERT_EQ(CMEM_read_bytes(a, &got, 4), 4);
            int32_t answer = got * 2;
            ASSERT_EQ(CMEM_write_bytes(a, &answer, 4), 4);
        }
    });
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(CMEM_write_bytes(b, &i, 4), 4);
        int32_t answer = -1;
        ASSERT_EQ(CMEM_read_bytes(b, &answer, 4), 4);
        EXPECT_EQ(answer, 2 * i);
    }
    server.join();
}

TEST_F(InProcess, partnerDestroyedDuringAReadWakesTheReader)
{
    std::atomic<int32_t> result{-5};
    std::thread reader([&] {
        int32_t got = 0;
        result = CMEM_read_bytes(b, &got, 4);
    });
    std::this_thread::sleep_for(20ms);
    CMEM_destroy(a);
    a = nullptr;
    reader.join();
    EXPECT_EQ(result.load(), 0);
    int32_t value = 1;
    EXPECT_EQ(CMEM_write_bytes(b, &value, 4), 0); /* later calls fail at once */
    EXPECT_EQ(CMEM_data_waiting(b), -1);
}

TEST_F(InProcess, partnerDestroyedDuringAWriteWakesTheWriter)
{
    std::atomic<int32_t> result{-5};
    std::vector<uint8_t> value(kLarge, 3);
    std::thread writer([&] { result = CMEM_write_bytes(a, value.data(), kLarge); });
    await_published();
    CMEM_destroy(b);
    b = nullptr;
    writer.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(InProcess, partnerDestroyedAfterWritingLeavesItsBytesReadable)
{
    int32_t value = 23;
    ASSERT_EQ(CMEM_write_bytes(a, &value, 4), 4);
    CMEM_destroy(a);
    a = nullptr;
    int32_t got = 0;
    EXPECT_EQ(CMEM_read_bytes(b, &got, 4), 4);
    EXPECT_EQ(got, 23);
    EXPECT_EQ(CMEM_read_bytes(b, &got, 4), 0);
    EXPECT_EQ(CMEM_data_waiting(b), -1);
}

TEST(InProcessEnd, bytesWrittenJustBeforeTheWriterEndsReachAReaderAlreadyWaiting)
{
    /* a server thread answers its last command and ends at once, while its client waits */
    for (int round = 0; round < 500; ++round) {
        CMEM_HANDLE* writer = CMEM_create();
        CMEM_HANDLE* reader = CMEM_create();
        ASSERT_NE(writer, nullptr);
        ASSERT_NE(reader, nullptr);
        CMEM_link(writer, reader);
        std::atomic<bool> waiting{false};
        std::atomic<int32_t> got{-5};
        int32_t value = 0;
        std::thread client([&] {
            waiting = true;
            got = CMEM_read_bytes(reader, &value, 4);
        });
        while (!waiting)
            std::this_thread::yield();
        const int32_t answer = -128;
        ASSERT_EQ(CMEM_write_bytes(writer, &answer, 4), 4);
        CMEM_destroy(writer);
        client.join();
        ASSERT_EQ(got.load(), 4) << "round " << round;
        EXPECT_EQ(value, -128);
        CMEM_destroy(reader);
    }
}

TEST(InProcessEnd, unlinkedEndFailsAtOnce)
{
    CMEM_HANDLE* end = CMEM_create();
    ASSERT_NE(end, nullptr);
    int32_t value = 0;
    EXPECT_EQ(CMEM_write_bytes(end, &value, 4), 0);
    EXPECT_EQ(CMEM_read_bytes(end, &value, 4), 0);
    EXPECT_EQ(CMEM_data_waiting(end), -1);
    CMEM_destroy(end);
}

TEST_F(InProcess, portReadsAValueWholeThatCameInTwoPieces)
{
    const SO_PORT port_a = CMEM_port(a), port_b = CMEM_port(b);
    std::thread writer([&] {
        const int32_t first = 11, second = 22;
        EXPECT_EQ(port_a.write_bytes(port_a.handle, &first, 4), 4);
        /* the second piece only once the reader has taken the first */
        for (int i = 0; i < 2000 && CMEM_data_waiting(b) != 0; ++i)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(port_a.write_bytes(port_a.handle, &second, 4), 4);
    });
    int32_t got[2] = {};
    EXPECT_EQ(port_b.read_bytes(port_b.handle, got, 8), 8);
    writer.join();
    EXPECT_EQ(got[0], 11);
    EXPECT_EQ(got[1], 22);
}

}  // namespace
