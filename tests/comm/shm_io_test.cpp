/*
 * tests/comm/shm_io_test.cpp
 *    The shared-memory transport and its channel kind.
 *
 *    set-up: a second client of a live id (-1), a server without a client (-12), owner-only
 *            objects, names gone once the server has them and after every close
 *    pieces: 250000 bytes cross in pieces of 100000; 8 bytes read against two written 4-byte
 *            pieces; reads smaller than a piece take it in parts; data waiting only while a
 *            piece is pending; two channels in one process keep their own read positions
 *    processes: two processes exchange every typed value over CH_SHARED_MEMORY channels
 *    peer death: a killed server or client makes the other side's wait fail within 10 s, and
 *            nothing is left in /dev/shm
 *    broken peer: a length word outside the area fails the read
 *    channel: CH_reset_shared_chanl_io refuses a null handle and channels of other kinds
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/shm_io.h"
#include "platform/shared_memory.h"
#include "tests/comm/chanl_values.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string new_id()
{
    static int counter = 0;
    return std::to_string(getpid()) + "_1_" + std::to_string(++counter);
}

// The files of /dev/shm whose names end with the connection id.
std::vector<std::string> objects_of(const std::string& id)
{
    std::vector<std::string> found;
    DIR* dir = opendir("/dev/shm");
    if (dir == nullptr) {
        return found;
    }
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > id.size() && name.compare(name.size() - id.size(), id.size(), id) == 0 &&
            name.find("ZYL_") == 0) {
            found.push_back(name);
        }
    }
    closedir(dir);
    return found;
}

struct ChannelFree {
    void operator()(CHANLSYS* c) const noexcept { CH_destroy(c); }
};
using Channel = std::unique_ptr<CHANLSYS, ChannelFree>;

// A shared-memory channel over handle, whose peer is pid.
Channel channel_over(SHM_HANDLE* handle, pid_t peer)
{
    Channel ch(CH_create(CH_SHARED_MEMORY, 0, nullptr));
    EXPECT_NE(ch, nullptr);
    EXPECT_EQ(CH_reset_shared_chanl_io(handle, ch.get(), static_cast<int32_t>(peer)), 0);
    return ch;
}

int exit_status(pid_t child)
{
    int raw = 0;
    EXPECT_EQ(waitpid(child, &raw, 0), child);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Both ends of one id in this process, each with this process as its peer.
struct LocalPair {
    std::string id = new_id();
    SHM_HANDLE* client = nullptr;
    SHM_HANDLE* server = nullptr;
    LocalPair()
    {
        EXPECT_EQ(SHM_client_init(&client, id.c_str()), 0);
        EXPECT_EQ(SHM_server_init(&server, id.c_str()), 0);
        EXPECT_EQ(SHM_set_peer_process(client, getpid()), 0);
        EXPECT_EQ(SHM_set_peer_process(server, getpid()), 0);
    }
    ~LocalPair()
    {
        SHM_destroy(client);
        SHM_destroy(server);
    }
};

TEST(ShmIo, SetUpIsExclusiveAndLeavesNoNames)
{
    const std::string id = new_id();
    SHM_HANDLE* server = nullptr;
    EXPECT_EQ(SHM_server_init(&server, id.c_str()), -12);  // no client made the objects

    SHM_HANDLE* client = nullptr;
    ASSERT_EQ(SHM_client_init(&client, id.c_str()), 0);
    EXPECT_EQ(objects_of(id).size(), 6u);
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/ZYL_chanl_shared_memory_" + id).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, SHM_AREA_SIZE);
    SHM_HANDLE* second = nullptr;
    EXPECT_EQ(SHM_client_init(&second, id.c_str()), -1);  // a live connection has the id
    EXPECT_EQ(objects_of(id).size(), 6u);                  // and keeps its objects

    ASSERT_EQ(SHM_server_init(&server, id.c_str()), 0);
    EXPECT_TRUE(objects_of(id).empty());  // both ends have them: the names are gone
    EXPECT_EQ(SHM_data_waiting(client), 0);
    EXPECT_EQ(SHM_data_waiting(server), 0);
    SHM_destroy(server);
    SHM_destroy(client);

    ASSERT_EQ(SHM_client_init(&client, id.c_str()), 0);  // a client whose server never came
    SHM_destroy(client);
    EXPECT_TRUE(objects_of(id).empty());

    EXPECT_EQ(SHM_client_init(&client, "a/b"), -12);
    EXPECT_EQ(SHM_client_init(&client, std::string(SHM_MAX_ID_LENGTH + 1, '1').c_str()), -12);
    EXPECT_EQ(SHM_client_init(nullptr, id.c_str()), -13);
}

TEST(ShmIo, LargeWritesCrossInPiecesAndReadsMayJoinThem)
{
    LocalPair pair;
    std::vector<unsigned char> sent(250000);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<unsigned char>(i * 31 + 7);
    }
    std::thread writer([&] {
        EXPECT_EQ(SHM_write_bytes(pair.client, sent.data(), 250000), 250000);
        EXPECT_EQ(SHM_write_bytes(pair.client, "abcd", 4), 4);
        EXPECT_EQ(SHM_write_bytes(pair.client, "efgh", 4), 4);
    });
    std::vector<unsigned char> got(250000);
    EXPECT_EQ(SHM_read_bytes(pair.server, got.data(), 250000), 250000);
    EXPECT_EQ(got, sent);
    char eight[8];
    EXPECT_EQ(SHM_read_bytes(pair.server, eight, 8), 8);  // two pieces of 4 in one read
    EXPECT_EQ(std::string(eight, 8), "abcdefgh");
    writer.join();
    EXPECT_EQ(SHM_write_bytes(pair.client, "x", 0), 0);
    EXPECT_EQ(SHM_read_bytes(pair.server, eight, 0), 0);
}

// A reader that takes less than a piece (one record of a list sent whole) finds the rest at
// its next read, and the writer's next piece waits until the rest is taken.
TEST(ShmIo, AReadSmallerThanAPieceLeavesTheRestForTheNextRead)
{
    LocalPair pair;
    std::thread writer([&] {
        EXPECT_EQ(SHM_write_bytes(pair.client, "abcdefghij", 10), 10);
        EXPECT_EQ(SHM_write_bytes(pair.client, "klmn", 4), 4);
    });
    char got[6];
    EXPECT_EQ(SHM_read_bytes(pair.server, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "abcd");
    EXPECT_EQ(SHM_data_waiting(pair.server), 1);
    EXPECT_EQ(SHM_read_bytes(pair.server, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "ef");
    EXPECT_EQ(SHM_read_bytes(pair.server, got, 6), 6); /* the rest, joined to the next piece */
    EXPECT_EQ(std::string(got, 6), "ghijkl");
    EXPECT_EQ(SHM_read_bytes(pair.server, got, 2), 2);
    EXPECT_EQ(std::string(got, 2), "mn");
    writer.join();
    EXPECT_EQ(SHM_data_waiting(pair.server), 0);
}

TEST(ShmIo, DataWaitsOnlyWhileAPieceIsPending)
{
    LocalPair pair;
    std::thread writer([&] { EXPECT_EQ(SHM_write_bytes(pair.server, "ping", 4), 4); });
    int waited = 0;
    while (SHM_data_waiting(pair.client) != 1 && waited++ < 2000) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(SHM_data_waiting(pair.client), 1);
    EXPECT_EQ(SHM_data_waiting(pair.server), 0);  // its own piece is nothing to read for it
    char got[4];
    EXPECT_EQ(SHM_read_bytes(pair.client, got, 4), 4);
    writer.join();
    EXPECT_EQ(SHM_data_waiting(pair.client), 0);
    EXPECT_EQ(SHM_data_waiting(pair.server), 0);
    // The answer: the writer goes on at once; only its peer sees the piece.
    EXPECT_EQ(SHM_write_bytes(pair.client, "pong", 4), 4);
    EXPECT_EQ(SHM_data_waiting(pair.client), 0);
    EXPECT_EQ(SHM_data_waiting(pair.server), 1);
    EXPECT_EQ(SHM_read_bytes(pair.server, got, 4), 4);
    EXPECT_EQ(std::string(got, 4), "pong");
    EXPECT_EQ(SHM_data_waiting(pair.server), 0);
    EXPECT_EQ(SHM_data_waiting(pair.client), 0);
}

TEST(ShmIo, TwoChannelsOfOneProcessKeepTheirOwnReadPositions)
{
    LocalPair a, b;
    std::thread writers([&] {
        EXPECT_EQ(SHM_write_bytes(a.client, "AAAA", 4), 4);
        EXPECT_EQ(SHM_write_bytes(b.client, "BBBBBBBB", 8), 8);
    });
    char got_a[4], got_b[8];
    EXPECT_EQ(SHM_read_bytes(a.server, got_a, 4), 4);
    EXPECT_EQ(SHM_read_bytes(b.server, got_b, 8), 8);
    writers.join();
    EXPECT_EQ(std::string(got_a, 4), "AAAA");
    EXPECT_EQ(std::string(got_b, 8), "BBBBBBBB");
}

TEST(ShmIo, TwoProcessesExchangeEveryTypedValue)
{
    using zyltest::chanl_values::check_all;
    using zyltest::chanl_values::send_all;
    const std::string id = new_id();
    SHM_HANDLE* client = nullptr;
    ASSERT_EQ(SHM_client_init(&client, id.c_str()), 0);
    zyltest::chanl_values::Values v;
    const pid_t server = fork();
    if (server == 0) {
        SHM_HANDLE* mine = nullptr;
        if (SHM_server_init(&mine, id.c_str()) != 0) {
            _exit(2);
        }
        Channel ch = channel_over(mine, getppid());
        check_all(ch.get(), v);
        EXPECT_EQ(send_all(ch.get(), v), 0);
        ch.reset();
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    ASSERT_GT(server, 0);
    Channel ch = channel_over(client, server);
    EXPECT_EQ(send_all(ch.get(), v), 0);
    check_all(ch.get(), v);
    EXPECT_EQ(CH_flush(ch.get()), 0);
    EXPECT_EQ(CH_data_waiting(ch.get()), 0);
    ch.reset();
    EXPECT_EQ(exit_status(server), 0);
    EXPECT_TRUE(objects_of(id).empty());
}

// Runs wait on this process's end while the other process, which only waits to be killed,
// is killed 300 ms in; returns how long the wait took.
Clock::duration fail_after_kill(pid_t other, SHM_HANDLE* mine)
{
    Channel ch = channel_over(mine, other);
    std::thread killer([other] {
        std::this_thread::sleep_for(300ms);
        kill(other, SIGKILL);
    });
    const auto start = Clock::now();
    int32_t value = 0;
    EXPECT_EQ(CH_read_long(ch.get(), &value), -1);
    const auto took = Clock::now() - start;
    killer.join();
    EXPECT_EQ(CH_read_long(ch.get(), &value), -1);  // a forgotten peer fails at once
    EXPECT_EQ(CH_write_long(ch.get(), 1), -1);
    return took;
}

TEST(ShmIo, AKilledServerFailsTheClientsWaitWithinTenSeconds)
{
    const std::string id = new_id();
    SHM_HANDLE* client = nullptr;
    ASSERT_EQ(SHM_client_init(&client, id.c_str()), 0);
    const pid_t server = fork();
    if (server == 0) {
        SHM_HANDLE* mine = nullptr;
        SHM_server_init(&mine, id.c_str());
        for (;;) {
            pause();
        }
    }
    while (!objects_of(id).empty()) {  // until the server has opened everything
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LT(fail_after_kill(server, client), 10s);
    exit_status(server);
    EXPECT_TRUE(objects_of(id).empty());
}

TEST(ShmIo, AKilledClientFailsTheServersWaitWithinTenSeconds)
{
    const std::string id = new_id();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t client = fork();
    if (client == 0) {
        SHM_HANDLE* mine = nullptr;
        const char ok = SHM_client_init(&mine, id.c_str()) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        for (;;) {
            pause();
        }
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    close(ready[0]);
    close(ready[1]);
    SHM_HANDLE* server = nullptr;
    ASSERT_EQ(SHM_server_init(&server, id.c_str()), 0);
    EXPECT_LT(fail_after_kill(client, server), 10s);
    exit_status(client);
    EXPECT_TRUE(objects_of(id).empty());
}

TEST(ShmIo, ALengthWordOutsideTheAreaFailsTheRead)
{
    const std::string id = new_id();
    SHM_HANDLE* client = nullptr;
    ASSERT_EQ(SHM_client_init(&client, id.c_str()), 0);
    PL_SHM area {};
    ASSERT_EQ(PL_shm_open(("ZYL_chanl_shared_memory_" + id).c_str(), SHM_AREA_SIZE, &area), 0);
    const int32_t bad = SHM_DATA_SIZE + 1;
    std::memcpy(area.base, &bad, sizeof bad);
    // The server-data-ready event starts signalled, so the client reads at once.
    char got[16];
    EXPECT_EQ(SHM_read_bytes(client, got, sizeof got), 0);
    PL_shm_close(&area);
    SHM_destroy(client);
}

TEST(ShmIo, TheChannelTakesOnlyAHandleForASharedMemoryChannel)
{
    LocalPair pair;
    Channel socketless(CH_create(CH_SHARED_MEMORY, 0, nullptr));
    ASSERT_NE(socketless, nullptr);
    int32_t value = 0;
    EXPECT_EQ(CH_read_long(socketless.get(), &value), -1);  // nothing attached yet
    EXPECT_EQ(CH_reset_shared_chanl_io(nullptr, socketless.get(), getpid()), -1);
    Channel in_process(CH_create(CH_COORDINATED_MEMORY, 0, nullptr));
    EXPECT_EQ(CH_reset_shared_chanl_io(pair.client, in_process.get(), getpid()), -1);
    socketless.reset();  // frees only the record
}

}  // namespace
