/*
 * tests/comm/intercept_io_channel_test.cpp
 *    Tests of the traffic log as channels write it.
 *
 *    InterceptExchange.*  a short request and reply between a client and a server channel, with
 *                         ZYLINTERCEPTLOC set: each side's log against its golden file under
 *                         tests/data/intercept/ (the same for every kind but the description line)
 *    InterceptChannel.*   a log that cannot be opened leaves a working channel and the message on
 *                         standard output; a closed channel leaves its log complete
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "comm/chanl_io.h"
#include "comm/intercept_io.h"
#include "comm/intercept_io_fixture.h"
#include "comm/zyllist_golden.h"
#include "common/env_guard.h"
#include "common/shape_fixture.h"
#include "geom/qmgeom.h"

using zyltest::EnvGuard;
using zyltest::ScratchDir;

namespace {

struct ChannelFree {
    void operator()(CHANLSYS* c) const noexcept { CH_destroy(c); }
};
using Channel = std::unique_ptr<CHANLSYS, ChannelFree>;

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;
    ~SocketPair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
};

/* The two ends of a channel of one kind; the client's end is created first. */
struct Ends {
    SocketPair sockets;
    Channel client;
    Channel server;

    explicit Ends(int32_t kind)
    {
        client.reset(CH_create(kind, 0, &sockets.fd[0]));
        server.reset(CH_create(kind, 0, &sockets.fd[1]));
        if (kind == CH_COORDINATED_MEMORY && client && server)
            CH_CMEM_readjust_chanlsys(client.get(), server.get());
    }
};

template <size_t N>
void put(char (&field)[N], const char* text)
{
    std::snprintf(field, N, "%s", text);
}

constexpr int32_t kDate = 1000000000;  // Sun Sep  9 01:46:40 2001 UTC

/* The client's request: a query on a stream, with its where clause, a filter envelope, a blob
 * and a shape. */
void client_request(CHANLSYS* ch)
{
    auto shape = zyltest::make_shape(QM_ENTITY_LINE, {{0, 0}, {30, 40}, {60, 0}});
    shape->fid = 77;
    const ENVELOPE envelope{0, 0, 60, 40};
    const char blob[] = "hello";
    EXPECT_EQ(CH_write_command(ch, 53), 0);
    EXPECT_EQ(CH_write_long(ch, 3), 0);
    EXPECT_EQ(CH_write_string(ch, "gis.roads"), 0);
    EXPECT_EQ(CH_write_dynamic_string(ch, "name LIKE 'Main%'"), 0);
    EXPECT_EQ(CH_write_lfloat(ch, 2.5), 0);
    EXPECT_EQ(CH_write_envp(ch, &envelope), 0);
    EXPECT_EQ(CH_write_blob_seg(ch, blob, 5, 1), 0);
    EXPECT_EQ(CH_write_blob_end(ch, 5, 1), 0);
    EXPECT_EQ(CH_writef(ch, shape.get()), 0);
    EXPECT_EQ(CH_flush(ch), 0);
}

void server_request(CHANLSYS* ch)
{
    int32_t code = 0, stream = 0;
    char table[64];
    char* where = nullptr;
    double tolerance = 0;
    ENVELOPE envelope{};
    char blob[16];
    int32_t length = 0, last = 0;
    FEATURE_STRUCT shape{};
    EXPECT_EQ(CH_read_command(ch, &code), 0);
    EXPECT_EQ(CH_read_long(ch, &stream), 0);
    EXPECT_EQ(CH_read_string(ch, table, sizeof table), 0);
    EXPECT_EQ(CH_read_dynamic_string(ch, &where), 0);
    EXPECT_EQ(CH_read_lfloat(ch, &tolerance), 0);
    EXPECT_EQ(CH_read_envp(ch, &envelope), 0);
    EXPECT_EQ(CH_read_blob_seg(ch, blob, sizeof blob, &length, &last), 0);
    EXPECT_EQ(CH_read_blob_end(ch, length, 1), 0);
    EXPECT_EQ(CH_readf(ch, &shape, 1), 0);
    EXPECT_EQ(code, 53);
    EXPECT_STREQ(where, "name LIKE 'Main%'");
    EXPECT_EQ(shape.numofpts, 3);
    free(where);
    free(shape.points);
    free(shape.z);
    free(shape.measures);
}

/* The server's reply: the result code, the layer and the release. */
void server_reply(CHANLSYS* ch)
{
    COORDREF* coordref = nullptr;
    EXPECT_EQ(QmCoordRefCreate(&coordref), 0);
    EXPECT_EQ(QmCoordRefSetXY(coordref, 0, 0, 100), 0);
    LAYER layer{};
    put(layer.tag, "LaY");
    layer.layer_id = 4;
    put(layer.description, "Roads");
    layer.gsize1 = 250;
    layer.eflags = 0x4 | 0x8 | 0x1000000;
    put(layer.owner, "gis");
    put(layer.table_name, "roads");
    put(layer.spatial_column, "shape");
    layer.cdate = kDate;
    layer.privileges = 2;
    put(layer.layer_config, "DEFAULTS");
    layer.envelope = VX_ENVELOPE{0, 0, 60, 40};
    layer.coordref = coordref;
    VX_RELEASE release{8, 1, 1, "", 81100};
    put(release.desc, "8.1.1");
    EXPECT_EQ(CH_write_long(ch, 0), 0);
    EXPECT_EQ(CH_write_layer(ch, &layer), 0);
    EXPECT_EQ(CH_write_release(ch, &release), 0);
    EXPECT_EQ(CH_flush(ch), 0);
    QmCoordRefFree(coordref);
}

void client_reply(CHANLSYS* ch)
{
    int32_t result = -1;
    LAYER layer{};
    VX_RELEASE release{};
    EXPECT_EQ(CH_read_long(ch, &result), 0);
    EXPECT_EQ(CH_read_layer(ch, &layer), 0);
    EXPECT_EQ(CH_read_release(ch, &release), 0);
    EXPECT_EQ(layer.layer_id, 4);
    QmCoordRefFree(layer.coordref);
}

std::string log_of(const ScratchDir& dir, const char* name)
{
    return zyltest::normalised_log(zyltest::read_file(dir / name));
}

/* The golden text of a log of another kind: only its description line differs. */
std::string as_socket_log(std::string text, int32_t kind)
{
    static const char* const kinds[] = {"SOCKET", "XDR", "COORDINATED MEMORY", "SHARED MEMORY"};
    const std::string line = std::string("\tCommunication type ") + kinds[kind] + "\n";
    const size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), "\tCommunication type SOCKET\n");
    return text;
}

class InterceptExchange : public testing::TestWithParam<int32_t> {};

}  // namespace

TEST_P(InterceptExchange, EachSideLogsWhatItWritesAndReads)
{
    const int32_t kind = GetParam();
    ScratchDir dir;
    {
        EnvGuard location("ZYLINTERCEPTLOC", dir / "net");
        EnvGuard mode("ZYLINTERCEPT", std::nullopt);
        Ends ends(kind);
        ASSERT_NE(ends.client, nullptr);
        ASSERT_NE(ends.server, nullptr);
        std::thread server([&] {
            server_request(ends.server.get());
            server_reply(ends.server.get());
        });
        client_request(ends.client.get());
        client_reply(ends.client.get());
        server.join();
    }
    // The client's channel was created first: net.001 is its log, net.002 the server's.
    zyltest::expect_golden("intercept/exchange_client.txt", as_socket_log(log_of(dir, "net.001"), kind));
    zyltest::expect_golden("intercept/exchange_server.txt", as_socket_log(log_of(dir, "net.002"), kind));
}

std::string kind_name(const testing::TestParamInfo<int32_t>& info)
{
    static const char* const names[] = {"Socket", "Xdr", "InProcess", "SharedMemory"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterceptExchange, testing::Values(CH_SOCKET, CH_XDR, CH_COORDINATED_MEMORY),
                         kind_name);

TEST(InterceptChannel, UnopenableLogLeavesAWorkingChannelAndTheMessage)
{
    ScratchDir dir;
    struct Case {
        std::string location;
        std::string out;
        std::string err;
    } cases[] = {
        {dir / "absent/net", "ERROR OPENING INTERCEPT FILE . ABORT INTERCEPTION !\n", (dir / "absent") + " not found.\n"},
        {"/proc/net_zyl_log", "ERROR OPENING INTERCEPT FILE /proc/net_zyl_log.001. ABORT INTERCEPTION !\n",
         "FOPEN INTERCEPT: errno = \\d+\nINTERCEPT FILE: /proc/net_zyl_log.001\n"},
    };
    for (const Case& c : cases) {
        EnvGuard location("ZYLINTERCEPTLOC", c.location);
        SocketPair sockets;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Channel writer(CH_create(CH_SOCKET, 0, &sockets.fd[0]));
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(std::regex_match(err, std::regex(c.err))) << err;
        EXPECT_EQ(writer->log_file, nullptr);
        EXPECT_EQ(writer->log_mode, 0);

        // The channel works without its log.
        EnvGuard off("ZYLINTERCEPTLOC", std::nullopt);
        Channel reader(CH_create(CH_SOCKET, 0, &sockets.fd[1]));
        ASSERT_EQ(CH_write_long(writer.get(), 99), 0);
        ASSERT_EQ(CH_flush(writer.get()), 0);
        int32_t value = 0;
        ASSERT_EQ(CH_read_long(reader.get(), &value), 0);
        EXPECT_EQ(value, 99);
    }
}

TEST(InterceptChannel, FailedOpeningLeavesTheSwitchesItsLettersSet)
{
    ScratchDir dir;
    EnvGuard mode("ZYLINTERCEPT", "CRWT");
    FILE* kept = nullptr;
    INTERCEPT_MODE kept_mode = 0;
    char path[INTERCEPT_PATH_SIZE];
    {
        EnvGuard location("ZYLINTERCEPTLOC", dir / "net");
        ASSERT_EQ(INTERCEPT_open(&kept, &kept_mode, path), 0);
    }
    {
        EnvGuard location("ZYLINTERCEPTLOC", dir / "absent/net");
        SocketPair sockets;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Channel unlogged(CH_create(CH_SOCKET, 0, &sockets.fd[0]));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(unlogged, nullptr);
        EXPECT_EQ(unlogged->log_file, nullptr);
    }
    // Only the closing of a log turns the time stamps off, not a failed opening.
    int32_t value = 1;
    INTERCEPT_log_entry(kept, "W", INTERCEPT_LONG, &value, 0);
    INTERCEPT_close(&kept);
    EXPECT_TRUE(std::regex_search(zyltest::read_file(path), std::regex("\n\\[W \\d\\d:\\d\\d:\\d\\d\\] Long:")));
}

TEST(InterceptChannel, ModeCAloneRecordsOnlyCommands)
{
    ScratchDir dir;
    {
        EnvGuard location("ZYLINTERCEPTLOC", dir / "net");
        EnvGuard mode("ZYLINTERCEPT", "c");
        Ends ends(CH_SOCKET);
        ASSERT_EQ(CH_write_command(ends.client.get(), 23), 0);
        ASSERT_EQ(CH_write_long(ends.client.get(), 5), 0);
        ASSERT_EQ(CH_flush(ends.client.get()), 0);
        int32_t code = 0, value = 0;
        ASSERT_EQ(CH_read_command(ends.server.get(), &code), 0);
        ASSERT_EQ(CH_read_long(ends.server.get(), &value), 0);
    }
    const std::string head = "File:  <log>\nMode:  Command Name\nTime:  <time>\n" + std::string(74, '-') +
                             "\n\nAdditional Information:\n\tCommunication type SOCKET\n" + std::string(74, '-') +
                             "\n \n========================================\n";
    EXPECT_EQ(log_of(dir, "net.001"), head + "[W] Command:      Shutdown\n");
    EXPECT_EQ(log_of(dir, "net.002"), head + "[R] Command:      Shutdown\n");
}
