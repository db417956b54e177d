/*
 * tests/comm/conn_test.cpp
 *    The listener protocol, client and listener side, against a small listener in the test.
 *
 *    framing: the administration request is 36 bytes and its command 4 more; requests round
 *             trip through the listener's reader; a field beyond its bound does not encode
 *    replies: the full form; the older nine-field form (-51 keeps the caller's messages, other
 *             statuses clear them); length 1 gives -88 without reading on; bad lengths
 *    connect exchange: both generations (a refusal of 81100, the retry as 3020 with the older
 *             reply), the database with character set and language, the scrambled password,
 *             the final reply with the mode
 *    connecting: refused at once (-101), unknown service (-102), the default instance's port,
 *             unknown host (-100), ZYLATTEMPTS
 *    administration: every command with its prelude, lists, a negative count, the variables
 *             without secrets, control commands with the right, a wrong, an empty and a stale
 *             password, 603 with its process id, 606 through the remote start's probe; a
 *             password longer than a request's refused unread; on the wire, the prelude's
 *             variable and answer, the control password and the variables as string records
 *             (an answer beyond the caller's field -66, beyond a record's 4096 bytes -10; a
 *             variable too long for a record left out)
 *    hand-over: shared memory only for a client of our own uid; the inheritable socket; the
 *             password check through the database library's functions
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "comm/chanl_io.h"
#include "comm/conn.h"
#include "common/env_guard.h"
#include "common/zylcrypt.h"
#include "platform/process.h"
#include "tests/comm/conn_fake_listener.h"
#include "tests/comm/zyl_xdr_wire.h"

namespace {

using zyltest::AdminStream;
using zyltest::EnvGuard;
using zyltest::FakeListener;

// A connected pair of Unix stream sockets, so one test thread can play both ends of the protocol:
// what goes into a comes out of b. Since nothing runs in parallel, the bytes a call will read have
// to be queued before that call, or it would block. The destructor closes whatever a and b hold at
// that time, which lets a test put a replacement descriptor into a.
struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int fds[2];
        // Close-on-exec keeps both ends out of any child process a test starts. The check is an
        // EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair()
    {
        close(a);
        close(b);
    }
};

// Returns what is queued on fd at this moment, at most 4096 bytes, and never waits for more. The
// sender must therefore have finished before the call. The tests also use an empty result as proof
// that nothing was sent.
std::vector<unsigned char> drain(int fd)
{
    std::vector<unsigned char> bytes(4096);
    const ssize_t n = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
    // With nothing queued recv gives -1, which becomes an empty vector here just like an end of
    // file.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// The buffer starts zeroed and has room for 11 bytes beyond the password, terminator included. The
// scrambled text carries a time, so tests compare what unscramble gets back and not the scrambled
// text itself.
std::string scramble(const char* password)
{
    std::vector<char> out(std::strlen(password) + 11);
    EXPECT_GE(VXS_string_mem2net(password, out.data()), 0);
    return out.data();
}

// The plain password is shorter than its scrambled text, so a buffer of the text's length is
// enough. The time taken out of the text is dropped; the age of a password is tested through the
// control commands.
std::string unscramble(const char* text)
{
    std::vector<char> out(std::strlen(text) + 1);
    uint32_t when = 0;
    EXPECT_GE(VXS_string_net2mem(text, out.data(), &when), 0);
    return out.data();
}

// Sends a nine-field reply, as an older listener does.
void send_old_reply(int fd, open_res reply)
{
    char area[64];
    XDR x;
    xdrmem_create(&x, area, sizeof area, XDR_ENCODE);
    // The memory stream does not write past its 64 bytes but makes the encoder return false, so a
    // reply with longer strings would stop here and not send a cut form.
    ASSERT_TRUE(xdr_open_res_old(&x, &reply));
    const uint32_t length = xdr_getpos(&x);
    // The prefix is the length of the body in network byte order and does not count its own four
    // bytes.
    const uint32_t prefix = htonl(length);
    ASSERT_EQ(CH_writen(fd, &prefix, 4), 4);
    ASSERT_EQ(CH_writen(fd, area, static_cast<int32_t>(length)), static_cast<int32_t>(length));
}

// ---- framing and replies ----------------------------------------------------------------------------

TEST(ConnFraming, AnAdministrationRequestIs36BytesAndItsCommandFourMore)
{
    Pair p;
    // The body has eight words of four bytes: the id, three empty strings, the value, two more
    // empty strings and the release, hence a prefix of 32. An empty string is only its zero length
    // word. The command comes after the counted body, so 4 + 32 + 4 = 40 bytes arrive in all, and
    // a reader has to fetch it separately.
    ASSERT_EQ(VXS_portmgr_command(p.a, VXS_ADMIN_STATUS), 0);
    const std::vector<unsigned char> wire = drain(p.b);
    const std::vector<unsigned char> expected = {
        0, 0, 0, 32,                       // length of the body
        0xff, 0xff, 0xff, 0xff,            // request id -1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // platform, host, database: empty
        0, 0, 0, 0,                        // the 32-bit value
        0, 0, 0, 0, 0, 0, 0, 0,            // user, password: empty
        0, 0x01, 0x3c, 0xcc,               // release 81100
        0, 0, 0x01, 0xf4};                 // command 500, bare
    EXPECT_EQ(wire, expected);
}

TEST(ConnFraming, RequestsRoundTripAndFieldsBeyondTheirBoundDoNotEncode)
{
    Pair p;
    // The zeroed request matters further down: the byte after the 256 characters of client_host is
    // still the terminator from this initialiser.
    req4io sent {};
    sent.request_id = VXS_CONNECT_REQUEST;
    std::strcpy(sent.platform, "Win32");
    std::strcpy(sent.client_host, "client host");
    std::strcpy(sent.database, "db;cp;lang");
    std::strcpy(sent.user_info.user, "u");
    std::strcpy(sent.user_info.password, "1234_5_6");
    sent.client_release = VXS_CLIENT_RELEASE;
    ASSERT_EQ(VXS_send_xdr_request(p.a, &sent), 0);
    req4io got {};
    ASSERT_EQ(VXS_read_xdr_request(p.b, &got), 0);
    EXPECT_EQ(got.request_id, 2);
    EXPECT_STREQ(got.platform, "Win32");
    EXPECT_STREQ(got.database, "db;cp;lang");
    EXPECT_STREQ(got.user_info.password, "1234_5_6");
    EXPECT_EQ(got.client_release, 81100);

    std::memset(sent.client_host, 'h', VXS_REQUEST_STRING_MAX);  // 256: still fits
    ASSERT_EQ(VXS_send_xdr_request(p.a, &sent), 0);
    ASSERT_EQ(VXS_read_xdr_request(p.b, &got), 0);
    EXPECT_EQ(std::strlen(got.client_host), 256u);
    sent.client_host[VXS_REQUEST_STRING_MAX] = 'h';  // unterminated within its field
    // The refused request must leave the stream untouched, because the same pair carries the
    // length checks that follow; a partly sent request would be read as their prefix.
    EXPECT_EQ(VXS_send_xdr_request(p.a, &sent), -66);
    EXPECT_TRUE(drain(p.b).empty());  // nothing was sent

    // The listener refuses a length beyond the request area before reading a body.
    const unsigned char big[4] = {0, 0, 0x04, 0x01};
    // Only the four length bytes are written, 0x0401 = 1025. A reader that went on to wait for a
    // body would block here and never return -66.
    ASSERT_EQ(CH_writen(p.a, big, 4), 4);
    EXPECT_EQ(VXS_read_xdr_request(p.b, &got), -66);
    const unsigned char empty[4] = {0, 0, 0, 0};
    // A length of zero gets the same -66 as one that is too large, so the listener accepts neither
    // end of the range.
    ASSERT_EQ(CH_writen(p.a, empty, 4), 4);
    EXPECT_EQ(VXS_read_xdr_request(p.b, &got), -66);
}

TEST(ConnReplies, FullAndOlderFormsAreRead)
{
    Pair p;
    open_res sent {};
    sent.status = 0;
    sent.server_pid = 4321;
    sent.port = 40000;
    sent.connection_mode = 3;
    sent.use_xdr = 1;
    sent.error_code = 0;
    std::strcpy(sent.message1, "ZYL_SQLCHARSET^5 abc");
    ASSERT_EQ(VXS_send_xdr_result(p.a, &sent), 0);
    open_res got {};
    ASSERT_EQ(VXS_retrieve_xdr_result(p.b, &got), 0);
    EXPECT_EQ(got.server_pid, 4321);
    EXPECT_EQ(got.port, 40000);
    EXPECT_EQ(got.connection_mode, 3);
    EXPECT_EQ(got.use_xdr, 1);
    EXPECT_STREQ(got.message1, "ZYL_SQLCHARSET^5 abc");

    struct Case {
        int32_t status;
        bool keeps;
    };
    // The status of the older reply arrives in error_code, and the caller's own fields decide the
    // rest. With -51, extended_error stays 2627 and the messages stay "kept 1" and "kept 2"; with
    // -7 or 0 they become 0 and empty.
    for (const Case c : {Case{-51, true}, Case{-7, false}, Case{0, false}}) {
        open_res old {};
        old.status = c.status;
        old.connection_mode = 1;
        send_old_reply(p.a, old);
        open_res mine {};
        // The fields are filled in before the read so that a reply that clears them can be told
        // from one that leaves them alone.
        mine.extended_error = 2627;
        std::strcpy(mine.message1, "kept 1");
        std::strcpy(mine.message2, "kept 2");
        ASSERT_EQ(VXS_retrieve_xdr_result(p.b, &mine), 0) << c.status;
        EXPECT_EQ(mine.error_code, c.status);
        EXPECT_EQ(mine.connection_mode, 1);
        EXPECT_EQ(mine.extended_error, c.keeps ? 2627 : 0) << c.status;
        EXPECT_STREQ(mine.message1, c.keeps ? "kept 1" : "") << c.status;
        EXPECT_STREQ(mine.message2, c.keeps ? "kept 2" : "") << c.status;
    }
}

TEST(ConnReplies, LengthOneRefusesTheReleaseAndBadLengthsFail)
{
    Pair p;
    // The refusal is a length prefix of 1 followed by a single byte. The reader decides on the
    // prefix alone and returns -88.
    ASSERT_EQ(VXS_send_xdr_refusal(p.a), 0);
    open_res got {};
    EXPECT_EQ(VXS_retrieve_xdr_result(p.b, &got), -88);
    // Draining also takes that byte off the stream; otherwise it would become the first byte of
    // the next length prefix and shift the cases below.
    EXPECT_EQ(drain(p.b).size(), 1u);  // the one byte was left unread

    const unsigned char too_long[4] = {0, 0, 0x04, 0x2d};  // 1069
    // Only the prefix is sent, so the -10 has to come from the length itself and not from a body
    // that ends early.
    ASSERT_EQ(CH_writen(p.a, too_long, 4), 4);
    EXPECT_EQ(VXS_retrieve_xdr_result(p.b, &got), -10);
    const unsigned char short_body[6] = {0, 0, 0, 40, 0, 0};  // 40 announced, 2 come
    ASSERT_EQ(CH_writen(p.a, short_body, 6), 6);
    // Without the end of file the reader would go on waiting for the other 38 bytes. This case has
    // to stay last, since nothing can be written to p.a after the shutdown.
    shutdown(p.a, SHUT_WR);
    EXPECT_EQ(VXS_retrieve_xdr_result(p.b, &got), -10);
}

// ---- the connect exchange ------------------------------------------------------------------------

// A listener of the current generation that refuses release 81100 when refuse_current, answers
// the older release with the nine-field reply, and otherwise runs both rounds.
struct ConnectListener {
    bool refuse_current;
    req4io first {}, second {};
    int rounds = 0;

    void serve(int fd)
    {
        req4io r {};
        if (VXS_read_xdr_request(fd, &r) != 0) {
            return;
        }
        // A refusal ends the service of this connection, so the client has to connect again for
        // its retry. The refused request is not recorded: first is set further down and holds the
        // request that was accepted.
        if (refuse_current && r.client_release == VXS_CLIENT_RELEASE) {
            VXS_send_xdr_refusal(fd);
            return;
        }
        first = r;
        open_res reply {};
        std::strcpy(reply.message1, "ZYL_SQLCHARSET");
        // Only the first reply depends on the client's release. The final reply goes out in the
        // full form for both generations.
        if (r.client_release == VXS_OLDER_CLIENT_RELEASE) {
            send_old_reply(fd, reply);
        } else {
            VXS_send_xdr_result(fd, &reply);
        }
        if (VXS_read_xdr_request(fd, &second) != 0) {
            return;
        }
        open_res final_reply {};
        final_reply.server_pid = 777;
        final_reply.connection_mode = 4;
        VXS_send_xdr_result(fd, &final_reply);
        // This is set as the last step, so a value of 2 shows that both requests were read and
        // that the final reply was handed to the socket layer.
        rounds = 2;
    }
};

// The client's side of a connect, as the client library runs it.
int32_t connect_exchange(const FakeListener& l, int32_t release, open_res* final_reply)
{
    int fd = -1;
    // A failed connect returns at once, as there is no socket to close yet.
    if (const int32_t rc = VXS_connect_to_portmgr("127.0.0.1", l.instance().c_str(), &fd)) {
        return rc;
    }
    req4io r {};
    r.request_id = VXS_CONNECT_REQUEST;
    std::strcpy(r.platform, "Win32");
    std::strcpy(r.client_host, "myhost");
    std::strcpy(r.database, "db1");
    std::strcpy(r.user_info.user, "alice");
    std::strcpy(r.user_info.password, "4242_1_99");
    r.client_release = release;
    open_res reply {};
    // From here on each step runs only while rc is 0. The first failure is thus the value
    // returned, and the socket is closed on every path after the connect.
    int32_t rc = VXS_send_xdr_request(fd, &r);
    if (rc == 0) {
        rc = VXS_retrieve_xdr_result(fd, &reply);
    }
    if (rc == 0) {
        // The second request reuses the first one and changes two fields: the database becomes
        // "db1;1252;fr", and the password field, which held an id in the first round, now holds
        // the scrambled password. The content of the first reply plays no part, so the character
        // set is fixed here.
        std::snprintf(r.database, sizeof r.database, "%s;%s;%s", "db1", "1252", "fr");
        std::strcpy(r.user_info.password, scramble("alice's pw").c_str());
        rc = VXS_send_xdr_request(fd, &r);
    }
    if (rc == 0) {
        rc = VXS_retrieve_xdr_result(fd, final_reply);
    }
    close(fd);
    return rc;
}

TEST(ConnExchange, BothGenerationsReachTheFinalReply)
{
    for (bool refuse : {false, true}) {
        // The server is declared outside the inner block because it has to outlive the listener's
        // thread, which writes into it.
        ConnectListener server{refuse};
        {
            // The number is how many connections the listener serves. A refusal uses up one
            // connection and the retry needs another, hence 2 in that case.
            FakeListener l([&](int fd) { server.serve(fd); }, refuse ? 2 : 1);
            open_res final_reply {};
            int32_t rc = connect_exchange(l, VXS_CLIENT_RELEASE, &final_reply);
            if (refuse) {
                ASSERT_EQ(rc, -88);  // the reply of length 1: ask again as the older generation
                rc = connect_exchange(l, VXS_OLDER_CLIENT_RELEASE, &final_reply);
            }
            ASSERT_EQ(rc, 0) << refuse;
            EXPECT_EQ(final_reply.connection_mode, 4);
            EXPECT_EQ(final_reply.server_pid, 777);
        }  // the listener's thread has ended: its records are complete
        EXPECT_EQ(server.rounds, 2);
        EXPECT_EQ(server.first.client_release,
                  refuse ? VXS_OLDER_CLIENT_RELEASE : VXS_CLIENT_RELEASE);
        EXPECT_STREQ(server.first.user_info.password, "4242_1_99");  // the shared-memory id
        EXPECT_STREQ(server.second.database, "db1;1252;fr");
        EXPECT_EQ(unscramble(server.second.user_info.password), "alice's pw");
    }
}

TEST(ConnConnect, FailuresOfTheConnectAndTheAttempts)
{
    int fd = -1;
    // A port nobody listens on: refused at once.
    const int unused_port = [] {
        // The probe serves no connection; it only obtains a port number. It is destroyed when the
        // lambda returns, which leaves a known port with no listener behind it.
        FakeListener probe([](int) {}, 0);
        return probe.port();
    }();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VXS_connect_to_portmgr("127.0.0.1", ("port:" + std::to_string(unused_port)).c_str(),
                                     &fd),
              -101);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(VXS_connect_to_portmgr("127.0.0.1", "zyltest_no_such_service", &fd), -102);
    // Names under .invalid are reserved and do not resolve, so the lookup fails whatever network
    // the test runs in.
    EXPECT_EQ(VXS_connect_to_portmgr("no-such-host.invalid", "port:5151", &fd), -100);
    {
        // The variable has to be absent for the null instance below to mean the default instance.
        // The guard limits the change to this block.
        EnvGuard no_instance("ZYLINSTANCE", std::nullopt);
        const int32_t rc = VXS_connect_to_portmgr("127.0.0.1", nullptr, &fd);
        EXPECT_NE(rc, -102);  // the default instance falls back to port 5151
        // Something on the machine may be listening on the default port, so a successful connect
        // is allowed here and its socket has to be closed.
        if (rc == 0) {
            close(fd);
        }
    }
    struct Case {
        const char* value;
        int attempts;
    };
    // Numbers follow the C prefixes, so "0x10" is 16 and "010" is 8. Zero, a negative number and
    // text that is no number give the default of 4.
    for (const Case c : {Case{"0", 4}, Case{"-3", 4}, Case{"text", 4}, Case{"0x10", 16},
                         Case{"010", 8}, Case{"7", 7}}) {
        EnvGuard attempts("ZYLATTEMPTS", c.value);
        EXPECT_EQ(zyl::listener_attempts(), c.attempts) << c.value;
    }
}

// ---- administration ------------------------------------------------------------------------------

constexpr const char* kRightPassword = "the admin pw";

// Gives the same two results as the check against a database, 0 and -93, so the listener's
// handling can be tested without a server. The context is not used.
int32_t fake_check(const char* password, void*)
{
    return std::strcmp(password, kRightPassword) == 0 ? 0 : -93;
}

// A listener answering every administration command with fixed records.
struct AdminListener {
    // The -1 stands for a time limit that is not set, so the default limit on a password's age
    // applies. A test can store a limit here between two commands, when no listener thread is
    // running.
    VXS_ADMIN_AUTH auth{-1, fake_check, nullptr};
    int32_t last_pid = 0;
    std::string charset_answer;

    // Serves one command per connection. A request that cannot be read, or that is not an
    // administration request, gets no answer at all, and the client sees only the connection end.
    void serve(int fd)
    {
        req4io r {};
        int32_t command = -1;
        if (VXS_read_xdr_request(fd, &r) != 0 || r.request_id != VXS_ADMIN_REQUEST ||
            VXS_get_admin_command(fd, &command) != 0) {
            return;
        }
        AdminStream s(fd);
        char value[64] = "";
        // These four commands open with a prelude in which the listener asks for the character set
        // and waits for the answer before it replies. The client has to know the same list, or one
        // side would take the other's record for something else.
        if (command == 500 || command == 501 || command == 502 || command == 506) {
            if (VXS_admin_send_codepage_request(s.stream, "ZYL_SQLCHARSET", value, sizeof value) !=
                0) {
                return;
            }
            charset_answer = value;
        }
        answer(s.stream, command);
    }

    void answer(XDR_STREAM* x, int32_t command)
    {
        switch (command) {
        case 500: {
            VX_INSTANCE_STATUS st {};
            st.release.major = 8;
            st.release.release = 81100;
            st.connections = 3;
            st.system_mode = VX_INSTANCE_ACCEPTING;
            VXS_admin_send_status(x, &st);
            break;
        }
        case 501: {
            VX_INSTANCE_CONFIG c {};
            c.max_connections = 64;
            std::strcpy(c.home_path, "/opt/zyl");
            VXS_admin_send_config(x, &c);
            break;
        }
        case 502: {
            VX_INSTANCE_USER u[2] = {};
            // Only the first user gets a name, and only the process id of the second is checked by
            // the client, so a reader that mixed up the two records would be noticed.
            u[0].svrpid = 11;
            std::strcpy(u[0].username, "ALICE");
            u[1].svrpid = 12;
            VXS_admin_send_users(x, 2, u);
            break;
        }
        case 503: {
            VX_INSTANCE_STATS st {};
            st.pid = 11;
            st.rcount = 9;
            VXS_admin_send_statistics(x, 1, &st);
            break;
        }
        case 504:
            VXS_admin_send_layer_locks(x, -51, nullptr);  // an error instead of a list
            break;
        case 505: {
            VX_INSTANCE_STATE_LOCK l {11, 5, 2};
            VXS_admin_send_state_locks(x, 1, &l);
            break;
        }
        case 506: {
            // Three of the five entries have names that mark a secret. The client must therefore
            // receive only PATH and ZYLHOME, with a count that matches the entries really sent.
            char* env[] = {const_cast<char*>("PATH=/bin"), const_cast<char*>("PGPASSWORD=s3"),
                           const_cast<char*>("ZYLHOME=/opt/zyl"),
                           const_cast<char*>("API_TOKEN=t0"),
                           const_cast<char*>("DB_PWD=p"), nullptr};
            VXS_admin_send_variables(x, env);
            break;
        }
        case 507: {
            VX_INSTANCE_TABLE_LOCK l {11, 7, 1};
            VXS_admin_send_table_locks(x, 1, &l);
            break;
        }
        case 508: {
            VX_OBJECTLOCKINFO l[2] = {};
            l[0].object_id = 100;
            l[1].object_id = 101;
            VXS_admin_send_object_locks(x, 2, l);
            break;
        }
        case 509: {
            VX_INSTANCE_VERSION_LOCK l {11, 3, 2};
            VXS_admin_send_version_locks(x, 1, &l);
            break;
        }
        default:
            // Here the client speaks first: its password, and for 603 a process id, are read and
            // checked before the one result goes back. Command 605 is outside the condition, and
            // so is the ping with command 0, so neither gets a reply.
            if ((command >= 600 && command <= 604) || command == 606) {
                const int32_t rc = VXS_admin_read_control(x, command, &auth, &last_pid);
                VXS_admin_send_result(x, rc == 0 ? 0 : rc);
            }
        }
    }
};

class ConnAdmin : public testing::Test {
protected:
    // Connects, sends command, runs the prelude when wanted (answering charset), then client.
    template <typename Client>
    void run(int32_t command, bool prelude, Client client)
    {
        // Each command gets a listener and a connection of its own. The listener is declared first
        // and so is destroyed last, after the socket is closed; its thread has then ended, and the
        // caller may read server_ as soon as run returns.
        FakeListener l([&](int fd) { server_.serve(fd); });
        int fd = -1;
        ASSERT_EQ(VXS_connect_to_portmgr("127.0.0.1", l.instance().c_str(), &fd), 0);
        {
            // The inner block ends the stream's life while its socket is still open; the
            // descriptor is closed only after that.
            AdminStream s(fd);
            ASSERT_EQ(VXS_portmgr_command(fd, command), 0);
            if (prelude) {
                char variable[64] = "";
                ASSERT_EQ(XDR_read_string(s.stream, variable, sizeof variable), 0);
                EXPECT_STREQ(variable, "ZYL_SQLCHARSET");
                ASSERT_EQ(XDR_write_string(s.stream, "1252"), 0);
                // The listener waits for this answer before it sends its reply. Left in the
                // buffer, it would have both sides waiting for each other.
                ASSERT_EQ(XDR_flush(s.stream), 0);
            }
            client(s.stream);
        }
        close(fd);
    }
    // A control command's dialogue: the scrambled password (and pid for 603), then the result.
    int32_t control(int32_t command, const std::string& scrambled, int32_t pid = 0)
    {
        // A failed assertion in the lambda leaves only the lambda. The starting value 1 is none of
        // the results the tests expect, so a dialogue that broke off cannot pass for a success.
        int32_t result = 1;
        run(command, false, [&](XDR_STREAM* x) {
            ASSERT_EQ(XDR_write_string(x, scrambled.c_str()), 0);
            // The listener reads a process id only for this command, so sending one with another
            // command would leave a record that nobody reads.
            if (command == VXS_ADMIN_STOP_SERVER) {
                ASSERT_EQ(XDR_write_long(x, pid), 0);
            }
            ASSERT_EQ(XDR_flush(x), 0);
            ASSERT_EQ(XDR_read_long(x, &result), 0);
        });
        return result;
    }

    // Kept for the whole test, across several calls of run, so what one command leaves here can be
    // checked after it and a changed limit holds for the next one.
    AdminListener server_;
};

TEST_F(ConnAdmin, StatusConfigurationAndUsersComeAfterTheCharacterSet)
{
    run(500, true, [](XDR_STREAM* x) {
        VX_INSTANCE_STATUS st {};
        ASSERT_EQ(XDR_read_vx_instance_status(x, &st), 0);
        EXPECT_EQ(st.connections, 3);
        EXPECT_EQ(st.system_mode, VX_INSTANCE_ACCEPTING);
        EXPECT_EQ(st.release.release, 81100);
    });
    EXPECT_EQ(server_.charset_answer, "1252");
    run(501, true, [](XDR_STREAM* x) {
        VX_INSTANCE_CONFIG c {};
        ASSERT_EQ(XDR_read_vx_instance_config(x, &c), 0);
        EXPECT_EQ(c.max_connections, 64);
        EXPECT_STREQ(c.home_path, "/opt/zyl");
    });
    run(502, true, [](XDR_STREAM* x) {
        int32_t count = 0;
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(count, 2);
        VX_INSTANCE_USER u {};
        ASSERT_EQ(XDR_read_vx_instance_user(x, &u), 0);
        EXPECT_STREQ(u.username, "ALICE");
        // The list is a count followed by the records one after the other, so reading again into
        // the same variable gives the second user.
        ASSERT_EQ(XDR_read_vx_instance_user(x, &u), 0);
        EXPECT_EQ(u.svrpid, 12);
    });
}

TEST_F(ConnAdmin, ListsAndANegativeCount)
{
    run(503, false, [](XDR_STREAM* x) {
        int32_t count = 0;
        VX_INSTANCE_STATS st {};
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(XDR_read_vx_instance_stats(x, &st), 0);
        EXPECT_EQ(st.rcount, 9);
    });
    run(504, false, [](XDR_STREAM* x) {
        int32_t count = 0;
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        // A negative count is an error code in place of a list. No records follow it, so a client
        // must test the sign before it loops.
        EXPECT_EQ(count, -51);
    });
    run(505, false, [](XDR_STREAM* x) {
        int32_t count = 0;
        VX_INSTANCE_STATE_LOCK l {};
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(XDR_read_vx_instance_state_lock(x, &l), 0);
        EXPECT_EQ(l.state_id, 5);
    });
    run(507, false, [](XDR_STREAM* x) {
        int32_t count = 0;
        VX_INSTANCE_TABLE_LOCK l {};
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(XDR_read_vx_instance_table_lock(x, &l), 0);
        EXPECT_EQ(l.registration_id, 7);
    });
    run(508, false, [](XDR_STREAM* x) {
        int32_t count = 0, got = 0;
        VX_OBJECTLOCKINFO l[4] = {};
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(count, 2);
        // Unlike the other lists, this one is read in a single call that takes the room in the
        // array, 4, and gives back how many entries it filled, 2.
        ASSERT_EQ(XDR_read_object_lock_list(x, l, 4, &got), 0);
        ASSERT_EQ(got, 2);
        EXPECT_EQ(l[1].object_id, 101);
    });
    run(509, false, [](XDR_STREAM* x) {
        int32_t count = 0;
        VX_INSTANCE_VERSION_LOCK l {};
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        ASSERT_EQ(XDR_read_vx_instance_version_lock(x, &l), 0);
        EXPECT_EQ(l.version_id, 3);
    });
}

TEST_F(ConnAdmin, TheVariablesCarryNoSecret)
{
    std::vector<std::string> seen;
    run(506, true, [&](XDR_STREAM* x) {
        int32_t count = 0;
        ASSERT_EQ(XDR_read_long(x, &count), 0);
        for (int32_t i = 0; i < count; ++i) {
            char text[128] = "";
            ASSERT_EQ(XDR_read_string(x, text, sizeof text), 0);
            seen.emplace_back(text);
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"PATH=/bin", "ZYLHOME=/opt/zyl"}));
    // PWD on its own is the working directory and is kept, although DB_PWD above is held back. The
    // next line shows that upper and lower case make no difference.
    EXPECT_FALSE(zyl::secret_variable("PWD=/home/alice"));
    EXPECT_TRUE(zyl::secret_variable("zylpassword=x"));
}

TEST_F(ConnAdmin, ControlCommandsNeedTheAdministratorPassword)
{
    for (int32_t command : {600, 601, 602, 604}) {
        EXPECT_EQ(control(command, scramble(kRightPassword)), 0) << command;
        EXPECT_EQ(control(command, scramble("wrong")), -93) << command;
    }
    EXPECT_EQ(control(603, scramble(kRightPassword), 4711), 0);
    EXPECT_EQ(server_.last_pid, 4711);
    EXPECT_EQ(control(600, ""), -93);  // an empty password is never checked
    EXPECT_EQ(control(600, "not a scrambled text"), -93);
    // A text scrambled one hour in the past. The password in it is right, so the -99 below can
    // only come from its age.
    char stale[64];
    ASSERT_GT(zyl::scramble_password_at(kRightPassword,
                                        static_cast<uint32_t>(std::time(nullptr)) - 3600, stale),
              0);
    EXPECT_EQ(control(600, stale), -99);
    server_.auth.max_time_diff = 7200;  // MAXTIMEDIFF of the instance decides when it is set
    // The very same text is accepted now, because its age of 3600 seconds lies within the new
    // limit of 7200.
    EXPECT_EQ(control(600, stale), 0);
    run(0, false, [](XDR_STREAM*) {});  // the ping: nothing follows
}

// The password is read before anyone is known: a length beyond what a request's longest
// password scrambles to is refused before the listener allocates for it.
TEST_F(ConnAdmin, ControlPasswordLongerThanARequestsIsRefusedUnread)
{
    const std::string longest(VXS_REQUEST_STRING_MAX, 'p');
    // The two results show where the refusal happens. With 256 characters the text is read in full
    // and fails the comparison with -93; with 257 the length alone is refused with -10 and the
    // check is never called.
    EXPECT_EQ(control(600, scramble(longest.c_str())), -93);  // read and checked
    EXPECT_EQ(control(600, scramble((longest + "p").c_str())), -10);
}

// ---- the administration texts on the wire ---------------------------------------------------------

using xdrtest::Bytes;
using xdrtest::single_string;
using xdrtest::string_record;
using xdrtest::Wire;

TEST(ConnAdminWire, ThePreludeSendsTheVariableAndReadsTheAnswerAsStringRecords)
{
    // Two limits apply in turn. The caller's field of 64 holds 63 characters and a terminator, so
    // 64 characters give -66. A string record holds 4096 bytes whatever the capacity, so 4097 give
    // -10 even with room for 8192.
    struct Case {
        std::string answer;
        int32_t capacity;
        int32_t rc;
        std::string value;
    } cases[] = {
        {"1252", 64, 0, "1252"},
        {"none", 64, 0, "none"},
        {"", 64, 0, ""},
        {std::string(63, 'c'), 64, 0, std::string(63, 'c')},
        {std::string(64, 'c'), 64, -66, ""},  // more than the caller's field
        {std::string(4096, 'c'), 8192, 0, std::string(4096, 'c')},
        {std::string(4097, 'c'), 8192, -10, ""},  // more than a string record holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.size());
        Pair p;
        AdminStream s(p.a);
        // The answer is queued before the question is asked, since one thread plays both sides and
        // the call below does not return until it has read an answer.
        ASSERT_TRUE(zyltest::send_bytes(p.b, string_record(c.answer)));
        // The filling makes a missing terminator visible: text stored without one would run on
        // into the x characters. The empty first byte is what a refused answer has to leave
        // behind.
        std::vector<char> value(static_cast<size_t>(c.capacity), 'x');
        value[0] = '\0';
        EXPECT_EQ(VXS_admin_send_codepage_request(s.stream, "ZYL_SQLCHARSET", value.data(),
                                                  c.capacity),
                  c.rc);
        EXPECT_EQ(std::string(value.data()), c.value);
        // The variable's name goes out in every case, also when the answer is refused afterwards.
        EXPECT_EQ(drain(p.b), string_record("ZYL_SQLCHARSET"));
    }
}

struct SeenPassword {
    std::string password;
};

// Accepts any password and copies it into the context, so the test sees the unscrambled text that
// reaches the check without relying on the pointer after the call.
int32_t keep_password(const char* password, void* context)
{
    static_cast<SeenPassword*>(context)->password = password;
    return 0;
}

TEST(ConnAdminWire, TheControlPasswordArrivesAsAStringRecordThe603PidAsALong)
{
    for (int32_t command : {600, 601, 602, 603, 604, 606}) {
        SCOPED_TRACE(command);
        Pair p;
        AdminStream s(p.a);
        Wire sent;
        sent.append(string_record(scramble(kRightPassword)));
        if (command == VXS_ADMIN_STOP_SERVER) {
            // The process id follows the password in a record of its own. For the other commands
            // nothing is sent, and pid has to keep its 0.
            sent.record(Wire().i32(4711));
        }
        ASSERT_TRUE(zyltest::send_bytes(p.b, sent));
        SeenPassword seen;
        const VXS_ADMIN_AUTH auth{-1, keep_password, &seen};
        int32_t pid = 0;
        EXPECT_EQ(VXS_admin_read_control(s.stream, command, &auth, &pid), 0);
        EXPECT_EQ(seen.password, kRightPassword);
        EXPECT_EQ(pid, command == VXS_ADMIN_STOP_SERVER ? 4711 : 0);
    }
}

TEST(ConnAdminWire, ARemoteStartSendsItsPasswordAsAStringRecord)
{
    EnvGuard no_ip_test("ZYLNOIPTEST", "1");  // 127.0.0.2 has no name to look up
    int32_t command = -1;
    Bytes body;
    FakeListener l(
        [&](int fd) {
            req4io r {};
            if (VXS_read_xdr_request(fd, &r) != 0 || VXS_get_admin_command(fd, &command) != 0) {
                return;
            }
            // The body is taken raw from the socket, so the test compares the bytes on the wire
            // and does not rely on the listener's own reader to agree with the writer. It is
            // stored before the reply goes out, so it is complete once the client has its result.
            body = zyltest::read_record(fd);
            zyltest::send_bytes(fd, Wire().record(Wire().i32(0)));
        },
        1, "127.0.0.2");
    EXPECT_EQ(VXS_start_remote_portmgr("127.0.0.2", l.instance().c_str(), kRightPassword), 0);
    EXPECT_EQ(command, VXS_ADMIN_REMOTE_START);
    EXPECT_EQ(unscramble(single_string(body).c_str()), kRightPassword);
}

TEST(ConnAdminWire, TheVariablesAreACountAndStringRecords)
{
    const std::string too_long = "LONG=" + std::string(4092, 'v');  // 4097 bytes
    const std::string longest = "LONGEST=" + std::string(4088, 'v');  // 4096 bytes
    char* env[] = {const_cast<char*>("LANG=C"), const_cast<char*>("PGPASSWORD=s3"),
                   const_cast<char*>("ZYLHOME=/opt/zyl"), const_cast<char*>(too_long.c_str()),
                   nullptr};
    {
        Pair p;
        AdminStream s(p.a);
        ASSERT_EQ(VXS_admin_send_variables(s.stream, env), 0);
        // Of the four entries, the one with a secret name and the one of 4097 bytes are left out.
        // The count covers only what is sent, so it is 2 and a client can loop on it.
        EXPECT_EQ(drain(p.b), Wire()
                                  .record(Wire().i32(2))
                                  .append(string_record("LANG=C"))
                                  .append(string_record("ZYLHOME=/opt/zyl"))
                                  .bytes());
    }
    // The longest entry a string record holds still goes, in fragments of the stream's size.
    char* longest_env[] = {const_cast<char*>(longest.c_str()), nullptr};
    Pair p;
    AdminStream s(p.a);
    ASSERT_EQ(VXS_admin_send_variables(s.stream, longest_env), 0);
    // A stream reads the other end here because the text comes in several fragments. It joins them
    // again, whereas drain would return the fragment headers along with the text and stop at 4096
    // bytes.
    AdminStream reader(p.b);
    int32_t count = 0;
    ASSERT_EQ(XDR_read_long(reader.stream, &count), 0);
    ASSERT_EQ(count, 1);
    // One byte more than the longest entry, for the terminator.
    std::vector<char> text(4097);
    ASSERT_EQ(XDR_read_string(reader.stream, text.data(), static_cast<int32_t>(text.size())), 0);
    EXPECT_EQ(std::string(text.data()), longest);
}

TEST_F(ConnAdmin, ARemoteStartProbesAndSendsItsPassword)
{
    EnvGuard no_ip_test("ZYLNOIPTEST", "1");  // 127.0.0.2 has no name to look up
    FakeListener l([&](int fd) { server_.serve(fd); }, 1, "127.0.0.2");
    EXPECT_EQ(VXS_start_remote_portmgr("127.0.0.2", l.instance().c_str(), kRightPassword), 0);
    // A listener here serves one connection, so the attempt with the wrong password needs a new
    // one. The -93 is the result of fake_check, passed through the listener back to the caller.
    FakeListener wrong([&](int fd) { server_.serve(fd); }, 1, "127.0.0.2");
    EXPECT_EQ(VXS_start_remote_portmgr("127.0.0.2", wrong.instance().c_str(), "wrong"), -93);
    const int unused_port = [] {
        FakeListener probe([](int) {}, 0, "127.0.0.2");
        return probe.port();
    }();
    EXPECT_EQ(VXS_start_remote_portmgr("127.0.0.2", ("port:" + std::to_string(unused_port)).c_str(),
                                       kRightPassword),
              -101);
    EXPECT_EQ(VXS_start_remote_portmgr("127.0.0.2", "zyltest_no_such_service", "x"), -102);
}

// ---- hand-over and the password check ---------------------------------------------------------------

TEST(ConnHandOver, SharedMemoryOnlyForAClientOfOurOwnUid)
{
    FakeListener l(
        [](int fd) {
            // The client is this same process, so both ends of the connection belong to one uid
            // and the answer is 1. The check runs on the listener's thread.
            EXPECT_EQ(VXS_shared_memory_allowed(fd), 1);
        },
        1);
    int fd = -1;
    ASSERT_EQ(VXS_connect_to_portmgr("127.0.0.1", l.instance().c_str(), &fd), 0);
    char byte;
    // Reading 0 bytes means end of file, which comes only after the listener's function has
    // returned. The wait thus makes sure that the check above has run.
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);  // the listener served and closed
    close(fd);
    Pair p;
    EXPECT_EQ(VXS_shared_memory_allowed(p.a), 0);  // no TCP peer to ask about
}

TEST(ConnHandOver, AnInheritableSocketReplacesTheFirstForTheNextChildOnly)
{
    Pair p;
    int handed = p.a;
    const int first = handed;
    ASSERT_EQ(VXS_make_socket_inheritable(&handed), 0);
    EXPECT_NE(handed, first);
    EXPECT_NE(fcntl(handed, F_GETFD) & FD_CLOEXEC, 0);  // no other child may get it
    // The pair takes over the new descriptor, so its destructor closes the one now in use and not
    // the old number.
    p.a = handed;
    // The mark is taken by the next start.
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    PL_PROCESS child {};
    ASSERT_EQ(PL_process_spawn("/bin/true", argv, nullptr, &child), 0);
    int status = -1;
    EXPECT_EQ(PL_process_wait(&child, 10000, &status), 0);
    PL_process_close(&child);
    int bad = -1;
    EXPECT_EQ(VXS_make_socket_inheritable(&bad), -10);
}

// The two callbacks are plain functions without a context argument, so their counts have to be
// kept outside them. The address of opened also serves as a context pointer, which fake_close
// never follows.
int opened = 0, closed = 0;
int fake_open(const char* password, const DB_INSTANCE_CALLBACKS*, DB_CONTEXT** out)
{
    ++opened;
    *out = reinterpret_cast<DB_CONTEXT*>(&opened);  // a context even on failure, as the layer
    return std::strcmp(password, "db pw") == 0 ? 0 : -93;
}
int fake_close(DB_CONTEXT*)
{
    ++closed;
    return 0;
}

TEST(ConnHandOver, ThePasswordCheckLogsInAndOutAgain)
{
    VXS_DBA_LOGIN login{fake_open, fake_close, nullptr};
    EXPECT_EQ(VXS_check_dba_password("db pw", &login), 0);
    EXPECT_EQ(VXS_check_dba_password("other", &login), -93);
    EXPECT_EQ(opened, 2);
    // Both logins are closed, the refused one too: the open function hands out a context even when
    // it fails, and skipping the close after an error would leak it.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(VXS_check_dba_password("", &login), -93);
    EXPECT_EQ(opened, 2);  // an empty password never reaches the database
    // Without a login to check against, the result is -66 and not the -93 of a wrong password, so
    // a caller can tell a missing setup from a refusal.
    EXPECT_EQ(VXS_check_dba_password("db pw", nullptr), -66);
}

}  // namespace
