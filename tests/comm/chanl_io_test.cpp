/*
 * tests/comm/chanl_io_test.cpp
 *    Plan:
 *      Channel.create*    - kinds and their transports; what each kind accepts at creation
 *      Channel.kind*      - the kind and older-protocol tests, flush and data waiting per kind
 *      Channel.broken*    - a channel marked broken fails every operation at once
 *      Channel.loops*     - CH_readn and CH_writen on short transfers and closed peers
 *      Command.*          - code names, the older generation's map, -88 and the out-of-range
 *                           message, and that reads check nothing
 *      Log.*              - the traffic-log hooks: writers log before sending (also when the
 *                           send fails), readers only after a successful read, commands by C
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "comm/chanl_io.h"
#include "comm/cmem_io.h"
#include "comm/intercept_io.h"

namespace {

// Exercises single channels and linked pairs of them, from creation to the traffic log. Most tests
// put a channel on each end of a local socket pair, write on one, flush, and read on the other;
// without the flush a short value stays in the writer's send area. In-process channels must first
// be linked to each other, and a value passed between them needs a second thread. Channels do not
// own their sockets, so the descriptors have to outlive them. The log tests attach a temporary
// file to a channel and compare its whole text.
struct ChannelFree {
    void operator()(CHANLSYS* c) const noexcept { CH_destroy(c); }
};
using Channel = std::unique_ptr<CHANLSYS, ChannelFree>;

// Owns both descriptors. Tests declare it before their channels, so the channels are destroyed
// first and the sockets closed afterwards.
struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void close_end(int i)
    {
        close(fd[i]);
        // Keeps the destructor from closing the number again, which by then may belong to another
        // descriptor.
        fd[i] = -1;
    }
};

TEST(Channel, createSocketKindHasTheTwoAreasOverTheCallersSocket)
{
    SocketPair sp;
    Channel ch(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->kind, CH_SOCKET);
    ASSERT_NE(ch->socket_stream, nullptr);
    EXPECT_EQ(ch->socket_stream->send_size, 4096);
    EXPECT_EQ(ch->socket_stream->receive_size, 8192);
    EXPECT_EQ(ch->cmem_end, nullptr);
    EXPECT_EQ(ch->log_file, nullptr); /* no log without ZYLINTERCEPTLOC */
    ch.reset();
    EXPECT_EQ(send(sp.fd[0], "x", 1, MSG_NOSIGNAL), 1); /* destroying leaves the socket open */
}

TEST(Channel, createInProcessKindNeedsNoSocket)
{
    Channel ch(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    ASSERT_NE(ch, nullptr);
    EXPECT_NE(ch->cmem_end, nullptr);
    EXPECT_EQ(ch->socket_stream, nullptr);
}

TEST(Channel, createSharedMemoryKindWithoutHandleFailsEveryValueAndDestroysCleanly)
{
    // Creation succeeds without a handle; the failure shows only when a value is moved or waiting
    // data is asked for.
    Channel ch(CH_create(CH_SHARED_MEMORY, 0, nullptr));
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->shm_handle, nullptr);
    EXPECT_EQ(CH_write_long(ch.get(), 1), -1);
    int32_t v = 0;
    EXPECT_EQ(CH_read_long(ch.get(), &v), -1);
    EXPECT_EQ(CH_data_waiting(ch.get()), -1);
}

TEST(Channel, createRefusesAnUnknownKindAndASocketKindWithoutSocket)
{
    EXPECT_EQ(CH_create(7, 0, nullptr), nullptr);
    EXPECT_EQ(CH_create(-1, 0, nullptr), nullptr);
    // Unlike the shared-memory kind, a socket kind is refused at creation when it is given nothing
    // to work on.
    EXPECT_EQ(CH_create(CH_SOCKET, 0, nullptr), nullptr);
}

TEST(Channel, kindTestsOfNullChannelsAreZero)
{
    EXPECT_EQ(CH_is_xdr_type(nullptr), 0);
    EXPECT_EQ(CH_check_zyl30_protocol(nullptr), 0);
    // The second argument selects the older protocol, whatever the kind of channel.
    Channel ch(CH_create(CH_COORDINATED_MEMORY, 1, nullptr));
    EXPECT_EQ(CH_is_xdr_type(ch.get()), 0);
    EXPECT_EQ(CH_check_zyl30_protocol(ch.get()), 1);
    CH_destroy(nullptr); /* ignored */
}

TEST(Channel, kindInProcessFlushSendsNothingAndReturnsZero)
{
    Channel a(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    Channel b(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    // Once linked, an idle end reports 0 waiting; an unlinked one reports -1.
    CH_CMEM_readjust_chanlsys(a.get(), b.get());
    EXPECT_EQ(CH_flush(a.get()), 0);
    EXPECT_EQ(CH_data_waiting(b.get()), 0);
}

TEST(Channel, kindReadjustDoesNothingUnlessBothHaveAnInProcessEnd)
{
    SocketPair sp;
    Channel sock(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    Channel mem(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    // The socket channel has no in-process end to link to, so mem must stay as it was.
    CH_CMEM_readjust_chanlsys(sock.get(), mem.get());
    CH_CMEM_readjust_chanlsys(mem.get(), nullptr);
    EXPECT_EQ(CH_data_waiting(mem.get()), -1); /* still unlinked */
}

TEST(Channel, kindSocketDataWaitingSeesOnlyFlushedBytes)
{
    SocketPair sp;
    Channel writer(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    Channel reader(CH_create(CH_SOCKET, 0, &sp.fd[1]));
    ASSERT_EQ(CH_write_long(writer.get(), 5), 0);
    EXPECT_EQ(CH_data_waiting(reader.get()), 0); /* held in the send area */
    ASSERT_EQ(CH_flush(writer.get()), 0);
    EXPECT_EQ(CH_data_waiting(reader.get()), 1);
    int32_t v = 0;
    ASSERT_EQ(CH_read_long(reader.get(), &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(CH_data_waiting(reader.get()), 0);
}

TEST(Channel, brokenFailsEveryOperationAtOnceAndReadsNothingMore)
{
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        SocketPair sp;
        Channel writer(CH_create(kind, 0, &sp.fd[0]));
        Channel reader(CH_create(kind, 0, &sp.fd[1]));
        // Both values go out in one flush, so the first read can bring the second into the
        // reader's receive area. That leaves something to withhold once the channel is broken.
        for (const int32_t v : {7, 8})
            ASSERT_EQ(CH_write_long(writer.get(), v), 0);
        ASSERT_EQ(CH_flush(writer.get()), 0);
        int32_t v = 0;
        ASSERT_EQ(CH_read_long(reader.get(), &v), 0); /* the second value is read ahead */
        CH_set_broken(reader.get());
        // Cleared so that neither the 7 already read nor the 8 still held could pass for an
        // untouched variable.
        v = 0;
        EXPECT_EQ(CH_read_long(reader.get(), &v), -1);
        EXPECT_EQ(v, 0) << "nothing of what is left is handed out";
        EXPECT_EQ(CH_read_command(reader.get(), &v), -1);
        EXPECT_EQ(CH_write_long(reader.get(), 9), -1);
        EXPECT_EQ(CH_write_command(reader.get(), 23), -1);
        EXPECT_EQ(CH_flush(reader.get()), -1);
        EXPECT_EQ(CH_data_waiting(reader.get()), -1);
        // Destroyed before the check, so that anything sent during destruction would be seen too.
        reader.reset();
        int n = -1;
        // fd[0] receives what the reader would have sent. The reader's socket is still open, so an
        // empty queue gives -1 here, and MSG_DONTWAIT keeps the call from blocking.
        ASSERT_EQ(recv(sp.fd[0], &n, sizeof n, MSG_DONTWAIT), -1) << "nothing was sent";
    }
    CH_set_broken(nullptr);
}

TEST(Channel, kindBoundedReadsRefuseValuesBeyondTheCapacity)
{
    SocketPair sp;
    Channel writer(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    Channel reader(CH_create(CH_SOCKET, 0, &sp.fd[1]));
    // 17 characters against a buffer of 8: the read fails and writes nothing into the buffer.
    ASSERT_EQ(CH_write_string(writer.get(), "longer than eight"), 0);
    ASSERT_EQ(CH_flush(writer.get()), 0);
    char buffer[8] = "KEEP";
    EXPECT_EQ(CH_read_string(reader.get(), buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "KEEP");
}

TEST(Channel, loopsReadnReturnsTheCountWhenThePeerClosesEarly)
{
    SocketPair sp;
    ASSERT_EQ(CH_writen(sp.fd[1], "abc", 3), 3);
    sp.close_end(1);
    char buffer[10];
    // Ten bytes are asked for and three arrive before the end of the stream. The short count is
    // returned, not an error.
    EXPECT_EQ(CH_readn(sp.fd[0], buffer, 10), 3);
}

TEST(Channel, loopsWritenToAClosedPeerFailsWithoutSignal)
{
    SocketPair sp;
    sp.close_end(1);
    // An ordinary write to a closed peer raises SIGPIPE, which would end the test process.
    EXPECT_EQ(CH_writen(sp.fd[0], "abc", 3), -1);
}

TEST(Command, namesCoverCodesZeroTo217)
{
    EXPECT_STREQ(CH_command_name(0), "GetConnectionError");
    EXPECT_STREQ(CH_command_name(23), "Shutdown");
    EXPECT_STREQ(CH_command_name(149), "StreamQueryRasterTile");
    EXPECT_STREQ(CH_command_name(217), "TableCreateLongIndex");
    EXPECT_EQ(CH_command_name(218), nullptr);
    EXPECT_EQ(CH_command_name(-1), nullptr);
}

TEST(Command, olderMapFollowsItsRuns)
{
    // The pairs sit at the edges of the runs: 2 to 20 move down by one, 21 to 32 stay, 33 to 47
    // move up by one, 49 to 62 stay, and 66 to 76 move down by two. -1 marks a code without an
    // older counterpart.
    const struct {
        int32_t code, older;
    } cases[] = {{0, 0},   {1, -1},  {2, 1},   {20, 19}, {21, 21}, {32, 32}, {33, 34},
                 {47, 48}, {48, -1}, {49, 49}, {62, 62}, {63, -1}, {64, 63}, {65, -1},
                 {66, 64}, {76, 74}, {77, -1}, {217, -1}, {218, -1}, {-3, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(CH_older_command_code(c.code), c.older) << c.code;
    // Codes 1, 48, 63 and 65 have no counterpart, nor do the 141 from 77 to 217, which makes 145.
    int missing = 0;
    for (int32_t code = 0; code < CH_COMMAND_COUNT; ++code)
        missing += CH_older_command_code(code) < 0;
    EXPECT_EQ(missing, 145);
}

// Sends commands from a current or an older channel over the same socket to one peer. Sharing
// works because each channel flushes its command before the other writes.
class CommandOnSocket : public testing::Test {
protected:
    // Declared first, so that it exists before the channels take its descriptors and is closed
    // after they are gone.
    SocketPair sp;
    Channel current{CH_create(CH_SOCKET, 0, &sp.fd[0])};
    Channel older{CH_create(CH_SOCKET, 1, &sp.fd[0])};
    Channel peer{CH_create(CH_SOCKET, 0, &sp.fd[1])};

    int32_t sent_as(CHANLSYS* ch, int32_t code)
    {
        EXPECT_EQ(CH_write_command(ch, code), 0);
        // Without this the command would stay in the send area and the read below would wait
        // forever.
        EXPECT_EQ(CH_flush(ch), 0);
        // A value no test sends, so a read that succeeds without storing a code would show.
        int32_t got = -12345;
        EXPECT_EQ(CH_read_command(peer.get(), &got), 0);
        return got;
    }
};

TEST_F(CommandOnSocket, currentGenerationSendsEveryCodeAsGiven)
{
    EXPECT_EQ(sent_as(current.get(), 217), 217);
    // 300 is beyond the last known code, yet neither the writer of the current generation nor the
    // reader objects.
    EXPECT_EQ(sent_as(current.get(), 300), 300);
}

TEST_F(CommandOnSocket, olderGenerationTranslatesOrRefuses)
{
    EXPECT_EQ(sent_as(older.get(), 21), 21);
    EXPECT_EQ(sent_as(older.get(), 20), 19);
    EXPECT_EQ(sent_as(older.get(), 33), 34);
    EXPECT_EQ(sent_as(older.get(), 47), 48);
    EXPECT_EQ(sent_as(older.get(), 64), 63);
    EXPECT_EQ(sent_as(older.get(), 76), 74);
    // These codes are known but missing from the older map, hence -88. A code outside the table,
    // such as 300 below, gives -1 and a message.
    for (int32_t code : {1, 48, 63, 65, 217})
        EXPECT_EQ(CH_write_command(older.get(), code), -88) << code;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CH_write_command(older.get(), 300), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CH_write_command: unrecognized command code 300!\n");
    // Pushes out anything the refused calls might have left in the send area; otherwise the check
    // below could not notice it.
    ASSERT_EQ(CH_flush(older.get()), 0);
    EXPECT_EQ(CH_data_waiting(peer.get()), 0); /* refused codes sent nothing */
}

TEST_F(CommandOnSocket, readOfAClosedConnectionLeavesTheCodeUnchanged)
{
    // Both channels work on fd[0], so they go before it is closed.
    current.reset();
    older.reset();
    sp.close_end(0);
    int32_t code = 99;
    EXPECT_EQ(CH_read_command(peer.get(), &code), -1);
    EXPECT_EQ(code, 99);
}

/* A channel whose log is a temporary file, as the log module would open it. */
std::string log_text(FILE* f)
{
    fflush(f);
    // A stream that was written to must be repositioned before it can be read.
    rewind(f);
    std::string text;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, f) != nullptr)
        text += buffer;
    return text;
}

TEST(Log, writersLogBeforeSendingReadersOnlyOnSuccess)
{
    SocketPair sp;
    Channel writer(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    Channel reader(CH_create(CH_SOCKET, 0, &sp.fd[1]));
    writer->log_file = tmpfile();
    // Write mode alone also records commands, as the expected text below shows.
    writer->log_mode = INTERCEPT_WRITE;
    reader->log_file = tmpfile();
    reader->log_mode = INTERCEPT_READ | INTERCEPT_COMMAND;
    ASSERT_EQ(CH_write_command(writer.get(), 23), 0);
    ASSERT_EQ(CH_write_long(writer.get(), 42), 0);
    ASSERT_EQ(CH_flush(writer.get()), 0);
    int32_t code = 0, value = 0;
    ASSERT_EQ(CH_read_command(reader.get(), &code), 0);
    ASSERT_EQ(CH_read_long(reader.get(), &value), 0);
    // Each command entry is preceded by a separator line and shows the name of the code, here 23.
    EXPECT_EQ(log_text(reader->log_file), "========================================\n"
                                          "[R] Command:      Shutdown\n"
                                          "[R] Long:         42\n");
    /* The peer goes away: the write is logged although its flush fails; the read is not. */
    reader.reset();
    sp.close_end(1);
    // Succeeds although the peer is gone, because the value only reaches the send area; the flush
    // meets the closed socket.
    ASSERT_EQ(CH_write_long(writer.get(), 7), 0);
    EXPECT_EQ(CH_flush(writer.get()), -1);
    EXPECT_EQ(log_text(writer->log_file), "========================================\n"
                                          "[W] Command:      Shutdown\n"
                                          "[W] Long:         42\n"
                                          "[W] Long:         7\n");
    // A fresh channel on the same socket meets the end of the stream on its first read, so its log
    // stays empty.
    Channel gone(CH_create(CH_SOCKET, 0, &sp.fd[0]));
    gone->log_file = tmpfile();
    gone->log_mode = INTERCEPT_READ;
    EXPECT_EQ(CH_read_long(gone.get(), &value), -1);
    EXPECT_EQ(log_text(gone->log_file), "");
}

TEST(Log, commandModeAloneRecordsCommandsInBothDirectionsAndNoValues)
{
    Channel a(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    Channel b(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    CH_CMEM_readjust_chanlsys(a.get(), b.get());
    a->log_file = tmpfile();
    a->log_mode = INTERCEPT_COMMAND;
    // An in-process write waits until the partner takes the value, so the partner needs its own
    // thread.
    std::thread peer([&] {
        int32_t code = 0, value = 0;
        EXPECT_EQ(CH_read_command(b.get(), &code), 0);
        EXPECT_EQ(CH_read_long(b.get(), &value), 0);
        // An unknown code still travels and is read without error; the log names it as invalid and
        // adds the number.
        EXPECT_EQ(CH_write_command(b.get(), 300), 0);
    });
    ASSERT_EQ(CH_write_command(a.get(), 44), 0);
    ASSERT_EQ(CH_write_long(a.get(), 1), 0);
    int32_t code = 0;
    ASSERT_EQ(CH_read_command(a.get(), &code), 0);
    peer.join();
    EXPECT_EQ(log_text(a->log_file), "========================================\n"
                                     "[W] Command:      CreateStream\n"
                                     "========================================\n"
                                     "[R] Command:      Invalid_Command_Code 300\n");
}

}  // namespace

namespace {

// A channel over TCP sends at once: its socket has TCP_NODELAY (a Unix socket is left alone).
TEST(ChannelCreate, TcpSocketSendsWithoutDelay)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the system picks a free one and getsockname fetches it for the
    // connect.
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // Completes before accept is called, because the listener's backlog holds the connection.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), len), 0);
    const int server = accept(listener, nullptr, nullptr);
    for (const int32_t kind : {CH_SOCKET, CH_XDR}) {
        for (const int fd : {client, server}) {
            int off = 0;
            // Switched off before each creation, since the previous round left it on; only then
            // does the check show that CH_create sets it.
            ASSERT_EQ(setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off), 0);
            CHANLSYS* ch = CH_create(kind, 0, &fd);
            ASSERT_NE(ch, nullptr);
            int on = 0;
            socklen_t size = sizeof on;
            ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
            // The system promises only a nonzero value for an option that is on, not 1.
            EXPECT_NE(on, 0) << "kind " << kind;
            // Leaves the descriptor open, so the next kind can use the same connection.
            CH_destroy(ch);
        }
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    CHANLSYS* local = CH_create(CH_SOCKET, 0, &pair[0]);
    EXPECT_NE(local, nullptr); // the option does not apply and nothing fails
    CH_destroy(local);
    for (const int fd : {client, server, listener, pair[0], pair[1]})
        close(fd);
}

}  // namespace
