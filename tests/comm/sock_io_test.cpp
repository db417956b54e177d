/*
 * tests/comm/sock_io_test.cpp
 *    Plan:
 *      SocketStream.send*    - the 4096-byte send area: exact fills go out at once, larger
 *                              values go out in place (with the pending bytes), small ones
 *                              wait for a fill or a flush
 *      SocketStreamWrites    - pending bytes and a value beyond the room leave as one write
 *      SocketStream.receive* - the 8192-byte receive area: one receive fills what the peer sent,
 *                              large reads go straight to the caller, reads flush output first
 *      SocketStream.peer*    - a peer that closes mid-value gives -1 (and no SIGPIPE)
 *      SocketStream.unbuffered - a stream without areas moves every value directly
 *    All over a socketpair; the peer end is read and written with plain recv/send.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

#include "comm/sock_io.h"

namespace {

struct StreamFree {
    void operator()(SO_STREAM* s) const noexcept { SO_destroy(s); }
};
using Stream = std::unique_ptr<SO_STREAM, StreamFree>;

class SocketStream : public testing::Test {
protected:
    int fds[2] = {-1, -1};
    Stream stream;

    void SetUp() override
    {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        stream.reset(SO_create(&fds[0], 4096, 8192));
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override
    {
        stream.reset();
        close_peer();
        if (fds[0] >= 0)
            close(fds[0]);
    }
    void close_peer()
    {
        if (fds[1] >= 0)
            close(fds[1]);
        fds[1] = -1;
    }
    /* Bytes the peer can read right now, without waiting. */
    size_t peer_available()
    {
        std::vector<uint8_t> sink(1 << 16);
        size_t total = 0;
        for (;;) {
            ssize_t r = recv(fds[1], sink.data(), sink.size(), MSG_DONTWAIT);
            if (r <= 0)
                return total;
            total += size_t(r);
        }
    }
    int32_t pending() const { return int32_t(stream->send_end - stream->send_area); }
    int32_t buffered() const { return int32_t(stream->fill_end - stream->read_position); }
    void peer_send(const std::vector<uint8_t>& bytes)
    {
        ASSERT_EQ(send(fds[1], bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
};

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

TEST_F(SocketStream, sendAreasAreRoundedAndReceiveComesFirstInOneBlock)
{
    Stream odd(SO_create(&fds[0], 4093, 8190));
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->send_size, 4096);
    EXPECT_EQ(odd->receive_size, 8192);
    EXPECT_EQ(odd->send_area, odd->receive_area + 8192);
}

TEST_F(SocketStream, sendExactly4096BytesIntoAnEmptyAreaGoesOutAtOnce)
{
    auto data = counting(4096);
    EXPECT_EQ(SO_write_bytes(stream.get(), data.data(), 4096), 4096);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(peer_available(), 4096u);
}

TEST_F(SocketStream, send4097BytesIntoAnEmptyAreaGoesOutInPlace)
{
    auto data = counting(4097);
    EXPECT_EQ(SO_write_bytes(stream.get(), data.data(), 4097), 4097);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(peer_available(), 4097u);
}

TEST_F(SocketStream, sendSmallValuesWaitForAFillOrAFlush)
{
    auto data = counting(4090);
    ASSERT_EQ(SO_write_bytes(stream.get(), data.data(), 4090), 4090);
    ASSERT_EQ(SO_write_bytes(stream.get(), data.data(), 6), 6);
    EXPECT_EQ(peer_available(), 4096u) << "the filled area goes out";
    ASSERT_EQ(SO_write_bytes(stream.get(), data.data(), 4), 4);
    EXPECT_EQ(peer_available(), 0u);
    EXPECT_EQ(SO_flush(stream.get()), 0);
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(peer_available(), 4u);
}

// Every write that leaves takes the area's pending bytes with it: a header and its block go out
// as one piece. A packet socket shows each write as a packet of its own.
TEST(SocketStreamWrites, pendingBytesAndAValueBeyondTheRoomLeaveAsOneWrite)
{
    struct Case {
        size_t held, value;
        std::vector<size_t> packets; /* what the peer receives, the flush included */
    };
    const Case cases[] = {
        {4090, 10, {4100}},     /* past the room by a few bytes */
        {22, 6000, {6022}},     /* a buffer's header, then its block */
        {22, 50000, {50022}},   /* a block far beyond the area */
        {0, 5000, {5000}},      /* an empty area: the value alone */
        {100, 3996, {4096}},    /* an exact fill */
        {100, 50, {150}},       /* within the room: one write at the flush */
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        const int buffer_size = 1 << 20;
        setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
        Stream stream(SO_create(&fds[0], 4096, 8192));
        ASSERT_NE(stream, nullptr);
        const auto head = counting(c.held);
        std::vector<uint8_t> value(c.value);
        for (size_t i = 0; i < c.value; ++i)
            value[i] = uint8_t(i * 7 + 3);
        if (c.held > 0) {
            ASSERT_EQ(SO_write_bytes(stream.get(), head.data(), int32_t(c.held)), int32_t(c.held));
        }
        ASSERT_EQ(SO_write_bytes(stream.get(), value.data(), int32_t(c.value)), int32_t(c.value));
        ASSERT_EQ(SO_flush(stream.get()), 0);
        std::vector<size_t> packets;
        std::vector<uint8_t> got, packet(1 << 17);
        for (ssize_t r; (r = recv(fds[1], packet.data(), packet.size(), MSG_DONTWAIT)) > 0;) {
            packets.push_back(size_t(r));
            got.insert(got.end(), packet.begin(), packet.begin() + r);
        }
        std::vector<uint8_t> expected = head;
        expected.insert(expected.end(), value.begin(), value.end());
        EXPECT_EQ(packets, c.packets) << c.held << " held, " << c.value << " written";
        EXPECT_TRUE(got == expected) << c.held << " held, " << c.value << " written";
        stream.reset();
        close(fds[0]);
        close(fds[1]);
    }
}

TEST_F(SocketStream, sendLargeValuesBehindPendingBytesArriveWholeAndInOrder)
{
    /* Behind a small value: a value just above the area, and one far above what the socket
       takes at once (the send goes on where the socket stopped, inside either piece). */
    for (const size_t large : {size_t{4097}, size_t{3} << 20}) {
        const auto head = counting(10);
        std::vector<uint8_t> value(large);
        for (size_t i = 0; i < large; ++i)
            value[i] = uint8_t(i * 7 + 3);
        std::vector<uint8_t> got;
        std::thread reader([&] {
            std::vector<uint8_t> chunk(1 << 16);
            while (got.size() < head.size() + large) {
                const ssize_t r = recv(fds[1], chunk.data(), chunk.size(), 0);
                if (r <= 0)
                    return;
                got.insert(got.end(), chunk.begin(), chunk.begin() + r);
            }
        });
        ASSERT_EQ(SO_write_bytes(stream.get(), head.data(), 10), 10);
        EXPECT_EQ(SO_write_bytes(stream.get(), value.data(), int32_t(large)), int32_t(large));
        EXPECT_EQ(SO_flush(stream.get()), 0);
        reader.join();
        std::vector<uint8_t> expected = head;
        expected.insert(expected.end(), value.begin(), value.end());
        EXPECT_TRUE(got == expected) << large << " bytes";
    }
}

TEST_F(SocketStream, receiveOfFourBytesTakesWhatOneReceiveDelivers)
{
    auto data = counting(100);
    peer_send(data);
    uint8_t four[4];
    ASSERT_EQ(SO_read_bytes(stream.get(), four, 4), 4);
    EXPECT_EQ(buffered(), 96);
    close_peer(); /* later reads are served from the area */
    uint8_t rest[96];
    ASSERT_EQ(SO_read_bytes(stream.get(), rest, 96), 96);
    EXPECT_EQ(rest[95], 99);
    EXPECT_EQ(stream->read_position, stream->receive_area); /* an empty area starts over */
}

TEST_F(SocketStream, receiveOf20000With100BufferedCopiesThenReadsDirectly)
{
    auto data = counting(20004);
    peer_send(std::vector<uint8_t>(data.begin(), data.begin() + 104));
    uint8_t four[4];
    ASSERT_EQ(SO_read_bytes(stream.get(), four, 4), 4);
    ASSERT_EQ(buffered(), 100);
    peer_send(std::vector<uint8_t>(data.begin() + 104, data.end()));
    std::vector<uint8_t> big(20000);
    ASSERT_EQ(SO_read_bytes(stream.get(), big.data(), 20000), 20000);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 4));
    EXPECT_EQ(buffered(), 0);
}

TEST_F(SocketStream, receiveFirstSendsWhatEarlierWritesLeftPending)
{
    ASSERT_EQ(SO_write_bytes(stream.get(), "ping", 4), 4);
    EXPECT_EQ(peer_available(), 0u);
    peer_send({1, 2});
    uint8_t two[2];
    ASSERT_EQ(SO_read_bytes(stream.get(), two, 2), 2);
    EXPECT_EQ(peer_available(), 4u);
}

TEST_F(SocketStream, receiveDataWaitingCountsBufferedBytes)
{
    EXPECT_EQ(SO_data_waiting(stream.get()), 0);
    peer_send({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(SO_data_waiting(stream.get()), 1);
    uint8_t four[4];
    ASSERT_EQ(SO_read_bytes(stream.get(), four, 4), 4);
    /* The socket itself is empty now; the area still holds four bytes. */
    EXPECT_EQ(SO_data_waiting(stream.get()), 1);
    ASSERT_EQ(SO_read_bytes(stream.get(), four, 4), 4);
    EXPECT_EQ(SO_data_waiting(stream.get()), 0);
}

TEST_F(SocketStream, peerClosingAfterTwoOfFourBytesFailsTheRead)
{
    peer_send({1, 2});
    close_peer();
    uint8_t four[4];
    EXPECT_EQ(SO_read_bytes(stream.get(), four, 4), -1);
}

TEST_F(SocketStream, peerGoneMakesTheFlushFailAndKeepsTheBytes)
{
    close_peer();
    ASSERT_EQ(SO_write_bytes(stream.get(), "abc", 3), 3);
    EXPECT_EQ(SO_flush(stream.get()), -1); /* EPIPE, not SIGPIPE */
    EXPECT_EQ(pending(), 3);
}

TEST_F(SocketStream, destroySendsPendingBytesAndLeavesTheSocketOpen)
{
    ASSERT_EQ(SO_write_bytes(stream.get(), "abc", 3), 3);
    stream.reset();
    EXPECT_EQ(peer_available(), 3u);
    EXPECT_EQ(send(fds[0], "x", 1, 0), 1);
}

TEST_F(SocketStream, unbufferedStreamMovesEveryValueDirectly)
{
    Stream raw(SO_create(&fds[0], 0, 0));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->send_area, nullptr);
    ASSERT_EQ(SO_write_bytes(raw.get(), "ab", 2), 2);
    EXPECT_EQ(peer_available(), 2u);
    peer_send({9, 8, 7});
    uint8_t one;
    ASSERT_EQ(SO_read_bytes(raw.get(), &one, 1), 1);
    EXPECT_EQ(one, 9);
    uint8_t two[2];
    ASSERT_EQ(SO_read_bytes(raw.get(), two, 2), 2);
    EXPECT_EQ(two[1], 7);
}

}  // namespace
