/*
 * tests/server/svr_main_e2e_test.cpp
 *    Servers started by zylport on 127.0.0.1 and in process, spoken to in the raw protocol.
 *
 *    modes: 1 to 4 through zylport and 5 in process handshake, make and free streams and end
 *           with command 23 (status 0)
 *    commands: the stream specification, -107 for an unknown stream with the next command
 *              read correctly, transactions, error records, codes 218 and -1
 *    start-up failures: 8 arguments (1), start values cut short (2), a wrong password (3, and
 *              -9 with PostgreSQL's text to the client)
 *    load: 8 simultaneous connects of a user whose logfile tables do not exist yet
 *    administration: status, users and variables from the listener, a wrong administrator
 *              password -93, pause and resume, stop of one server and of all; every text of
 *              the dialogue a string record
 */
#include "tests/server/svr_e2e_fixture.h"

#include "server/svr_entrypts.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "vx_codes.h"

namespace {

using namespace svre2e;

// Checks the server's wire protocol from the client's side, through servers a Zylport listener
// starts or a DirectServer runs in process. The suite shares one instance, while each test brings
// up its own listener, server or program, so pausing or stopping one does not reach the next test.
// A typical case connects, checks the handshake's reply, sends numbered commands over the
// session's channel and finally compares the server's exit status. The administration cases open a
// separate connection per command through Admin, beside the sessions being served.
constexpr const char* kSchema = "svre2e";
constexpr const char* kInstance = "svre2e_zyl";

// The instance is made once for the suite and dropped with its schema after the last test, so
// whatever a test leaves in the tables is still there for those that follow.
class ServerE2e : public testing::Test {
protected:
    static void SetUpTestSuite() { create_instance(kSchema, kInstance); }
    static void TearDownTestSuite() { run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE"); }
    static const std::string& password() { return zyltest::pg_settings().password; }
};

// Streams 1 and 2, the sizes of the handshake's specification, a free, and command 23.
void serve_streams_and_end(CHANLSYS* ch)
{
    // The four sizes hold only while the session has not changed its stream specification; a
    // caller must come here straight after the handshake, with no stream made yet, or the ids 1
    // and 2 would differ too.
    int32_t sizes[4] = {};
    EXPECT_EQ(create_stream(ch, sizes), 1);
    EXPECT_EQ(sizes[0], 16384);
    EXPECT_EQ(sizes[1], 32768);
    EXPECT_EQ(sizes[2], 200);
    EXPECT_EQ(sizes[3], 102400);
    EXPECT_EQ(create_stream(ch), 2);
    EXPECT_EQ(call(ch, 45, {1}), 0);
    EXPECT_EQ(call(ch, 46, {2, 1}), 0);
    // Freeing the same id a second time must report it unknown, which shows that the first 45
    // really removed stream 1.
    EXPECT_EQ(call(ch, 45, {1}), VX_STREAM_NOT_FOUND);
    // Command 23 ends the server, so nothing may be sent on the channel after it; callers go on to
    // check the exit status.
    EXPECT_EQ(send_command(ch, 23), 0);
}

TEST_F(ServerE2e, EveryListenerModeHandshakesServesStreamsAndEndsWithStatus0)
{
    // The listener's options and the client's offer together decide the mode: with no options the
    // answer is 1, but 4 once the client offers shared memory, and -x alone still leaves it at 1.
    struct Case {
        std::vector<std::string> options;
        bool offer_shm;
        int mode;
    } cases[] = {
        {{}, false, 1},
        {{"-x"}, false, 1},
        {{"-m", "2"}, false, 2},
        {{"-m", "3", "-x"}, false, 3},
        {{}, true, 4},
    };
    for (const Case& c : cases) {
        Zylport port(kInstance, kSchema, c.options);
        Session s;
        connect_via_listener(port.port(), &s, password(), c.offer_shm);
        ASSERT_EQ(s.status, 0) << s.reply.message1;
        EXPECT_EQ(s.reply.connection_mode, c.mode);
        EXPECT_EQ(s.release.release, 81100);
        EXPECT_EQ(s.release.major, 8);
        /* one product: the library's name and build, then the DBMS under it, then the date */
        EXPECT_EQ(std::string(s.release.desc).rfind("SQL Server on PostgreSQL  Build 1(PostgreSQL) ", 0),
                  0u)
            << s.release.desc;
        EXPECT_EQ(s.max_blob_size, 1000000);
        EXPECT_EQ(s.pool_size, 3);
        serve_streams_and_end(s.channel);
        EXPECT_EQ(port.server_status(s.reply.server_pid), 0) << "mode " << c.mode;
    }
}

TEST_F(ServerE2e, InProcessTheServerThreadReturnsStatus0AfterCommand23)
{
    DirectServer d;
    const SVR_START_PARAMS values = direct_values(password(), kSchema);
    // The start values go first: the server needs them before it can log in and send the report
    // read below.
    ASSERT_EQ(svr_write_start_values(d.write_end(), &values, 1), 0);
    SVR_REPORT report{};
    ASSERT_EQ(svr_read_report(d.read_end(), &report), 0);
    ASSERT_EQ(report.status, 0) << report.message1;
    EXPECT_EQ(report.first_port, 0);
    // The server is a thread of this process, so the pid it reports is the test's own.
    EXPECT_EQ(report.process_id, getpid());
    VX_RELEASE release{};
    int32_t blob = 0, pool = 0;
    ASSERT_EQ(d.handshake(&release, &blob, &pool), 0);
    EXPECT_EQ(release.release, 81100);
    EXPECT_EQ(pool, 3);
    serve_streams_and_end(d.client);
    EXPECT_EQ(d.status(), 0);
}

TEST_F(ServerE2e, CommandsAnswerInTheirFormsAndAnUnknownStreamKeepsTheChannelInStep)
{
    Zylport port(kInstance, kSchema);
    Session s;
    connect_via_listener(port.port(), &s, password());
    ASSERT_EQ(s.status, 0);
    CHANLSYS* ch = s.channel;
    EXPECT_EQ(call(ch, 0), 0) << "no error: the code alone";
    // An error record is the code, a number and two strings. All of it must be read even for
    // unknown stream 99, or the leftovers would be taken for the answer to the next command; the
    // 46 that follows shows that the channel is still in step.
    EXPECT_EQ(call(ch, 2, {99}), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(read_long(ch), 0);
    char text[600];
    ASSERT_EQ(CH_read_string(ch, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(CH_read_string(ch, text, sizeof text), 0);
    EXPECT_EQ(call(ch, 46, {99, 1}), VX_STREAM_NOT_FOUND);
    EXPECT_EQ(call(ch, 47, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    // The first size may not exceed the second: 40000 against 32768 is refused.
    EXPECT_EQ(call(ch, 47, {40000, 32768, 0, 0, 0, 0, 0, 0, 0, 0}), VX_INVALID_PARAM_VALUE);
    // The fifth value has a ceiling of 50000, so 50001 is one too many.
    EXPECT_EQ(call(ch, 47, {0, 0, 0, 0, 50001, 0, 0, 0, 0, 0}), VX_STREAM_SPEC_EXCEEDED);
    // A zero leaves a value as it stands: the fourth to seventh are sent as 0 and come back below
    // as 100, 50000, 400000 and 30000, which also shows that the two refused specifications
    // changed nothing.
    EXPECT_EQ(call(ch, 47, {1000, 2000, 10, 0, 0, 0, 0, 0, 4, 5000}), 0);
    ASSERT_EQ(send_command(ch, 48), 0);
    const int32_t expected[10] = {1000, 2000, 10, 100, 50000, 400000, 30000, 0, 4, 5000};
    for (int32_t v : expected)
        EXPECT_EQ(read_long(ch), v);
    int32_t sizes[4] = {};
    EXPECT_EQ(create_stream(ch, sizes), 1);
    // Streams made from now on take the new specification, here the 2000 set above instead of
    // 32768.
    EXPECT_EQ(sizes[1], 2000);
    EXPECT_EQ(call(ch, 20), 0);
    // Transactions do not nest: a second 20 is refused, and the channel goes on answering.
    EXPECT_EQ(call(ch, 20), VX_TRANS_IN_PROGRESS);
    EXPECT_EQ(call(ch, 22), 0);
    EXPECT_EQ(call(ch, 21), 0);
    EXPECT_EQ(call(ch, 1, {-10}), VX_NO_LOCALIZED_MESSAGES);
    EXPECT_EQ(call(ch, 2, {1}), 0);
    EXPECT_EQ(send_command(ch, 23), 0);
    EXPECT_EQ(port.server_status(s.reply.server_pid), 0);
}

TEST_F(ServerE2e, UnrecognisedCodesRollBackAndEndWithStatus0)
{
    Zylport port(kInstance, kSchema);
    // Valid codes lie in 0 to 217, so 218 and -1 are the nearest values outside on either side.
    // The loop adds at most one gap from within the table.
    std::vector<int32_t> codes = {218, -1};
    for (int32_t c = 0; c < 218; ++c) /* a code of the table without an entry point, if any */
        if (SV_entry_point(c) == nullptr) {
            codes.push_back(c);
            break;
        }
    for (int32_t code : codes) {
        // Each code needs a fresh session because the server closes the channel on it.
        Session s;
        connect_via_listener(port.port(), &s, password());
        ASSERT_EQ(s.status, 0);
        // A transaction is left open on purpose, so that the server has to end with work pending.
        EXPECT_EQ(call(s.channel, 20), 0);
        // The code is written by hand since no answer comes back to it; the read below is expected
        // to fail.
        ASSERT_EQ(CH_write_long(s.channel, code), 0);
        ASSERT_EQ(CH_flush(s.channel), 0);
        int32_t nothing = 0;
        EXPECT_NE(CH_read_long(s.channel, &nothing), 0) << "the server closed the channel";
        EXPECT_EQ(port.server_status(s.reply.server_pid), 0) << code;
    }
}

TEST_F(ServerE2e, AWrongPasswordIsRefusedWithTheDatabaseTextAndStatus3)
{
    Zylport port(kInstance, kSchema);
    Session s;
    connect_via_listener(port.port(), &s, "not the password");
    EXPECT_EQ(s.status, VX_BAD_LOGIN_USER);
    EXPECT_EQ(s.reply.error_code, VX_BAD_LOGIN_USER);
    EXPECT_NE(std::strstr(s.reply.message1, "password authentication failed"), nullptr)
        << s.reply.message1;
    // The refused login still had a server process of its own, whose pid reaches the client in the
    // reply and whose exit status can therefore be checked.
    EXPECT_EQ(port.server_status(s.reply.server_pid), 3);
}

TEST_F(ServerE2e, EightArgumentsEndWithStatus1)
{
    const std::string program = home_dir() + "/bin/zylwork";
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        // The program's name counts as the first argument, so seven more make eight. If the
        // program cannot be run the child leaves with 127, which cannot be mistaken for the
        // expected 1, and _exit keeps it from running the test program's own exit handlers.
        execl(program.c_str(), program.c_str(), "1", "2", "3", "4", "5", "6", "7", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(ServerE2e, StartValuesCutShortEndWithStatus2AndNameTheValue)
{
    DirectServer d;
    // Only the first two start values are written; closing the parent's ends then gives the server
    // end of file at the third, hence PARAM 3 in its message.
    ASSERT_EQ(LO_write_string(d.write_end(), "secret"), 0);
    ASSERT_EQ(LO_write_long(d.write_end(), SVR_MODE_IN_PROCESS), 0);
    // Capture starts before the ends are closed, since that is what makes the server thread write
    // its message, and is collected only once its status is in.
    testing::internal::CaptureStderr();
    d.close_parent_ends();
    const int status = d.status();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("ERROR READING PARAM 3\n"), std::string::npos) << err;
}

TEST_F(ServerE2e, InProcessAWrongPasswordReportsMinus9AndStatus3)
{
    DirectServer d;
    const SVR_START_PARAMS values = direct_values("wrong", kSchema);
    ASSERT_EQ(svr_write_start_values(d.write_end(), &values, 1), 0);
    SVR_REPORT report{};
    ASSERT_EQ(svr_read_report(d.read_end(), &report), 0);
    EXPECT_EQ(report.status, VX_BAD_LOGIN_USER);
    EXPECT_NE(std::strstr(report.message1, "password authentication failed"), nullptr)
        << report.message1;
    EXPECT_EQ(d.status(), 3);
}

TEST_F(ServerE2e, EightSimultaneousConnectsAreEachServed)
{
    // The first servers create the user's logfile tables: none may hold the others up.
    const std::string user = zyltest::pg_settings().user;
    run_sql("DROP TABLE IF EXISTS " + user + ".zyl_logfiles, " + user + ".zyl_logfile_data");
    Zylport port(kInstance, kSchema);
    constexpr int kClients = 8;
    std::atomic<int> served{0}, connected{0};
    // Sized in advance so that each thread writes only its own element, without a lock; it must
    // not grow while they run.
    std::vector<int32_t> pids(kClients, 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            Session s;
            // Odd clients offer shared memory and even ones do not, so four of each kind start
            // side by side.
            connect_via_listener(port.port(), &s, password(), i % 2 == 1);
            // A failed assertion leaves only this thread's function. The client is then never
            // counted as connected, and the others' wait below fails as well.
            ASSERT_EQ(s.status, 0) << "client " << i << ": " << s.reply.message1;
            ASSERT_NE(s.channel, nullptr);
            pids[i] = s.reply.server_pid;
            ++connected; /* every server stays up until all are: none waits for another */
            EXPECT_TRUE(wait_until([&] { return connected.load() == kClients; }));
            if (create_stream(s.channel) == 1 && send_command(s.channel, 23) == 0)
                ++served;
        });
    }
    // The pids may be read only after every thread has been joined.
    for (std::thread& t : clients)
        t.join();
    EXPECT_EQ(served.load(), kClients);
    for (int32_t pid : pids)
        EXPECT_EQ(port.server_status(pid), 0);
}

// ---- administration -----------------------------------------------------------------------------

struct Admin {
    int fd = -1;
    XDR_STREAM* x = nullptr;
    Admin(int port, int32_t command)
    {
        fd = connect_tcp(port);
        EXPECT_GE(fd, 0);
        // The command goes out on the bare socket before the XDR stream exists; everything after
        // it passes through the stream. Checks here are EXPECT because a constructor cannot use
        // ASSERT.
        EXPECT_EQ(VXS_portmgr_command(fd, command), 0);
        x = XDR_create(&fd, 1024, 2048);
    }
    ~Admin()
    {
        XDR_destroy(x, 1);
        close(fd);
    }
    // The listener first asks for a variable by name and waits for its value. Status, users and
    // variables need this exchange, flushed, before their answer can be read; the commands sent by
    // control() go without it.
    void prelude()
    {
        char variable[64] = "";
        ASSERT_EQ(XDR_read_string(x, variable, sizeof variable), 0);
        EXPECT_STREQ(variable, "ZYL_SQLCHARSET");
        ASSERT_EQ(XDR_write_string(x, "none"), 0);
        ASSERT_EQ(XDR_flush(x), 0);
    }
};

// Sends a command that needs the administrator password, in its scrambled form, and returns the
// listener's result code. The pid is sent only for VXS_ADMIN_STOP_SERVER.
int32_t control(int port, int32_t command, const std::string& password, int32_t pid = 0)
{
    Admin a(port, command);
    std::vector<char> scrambled(password.size() + 16);
    EXPECT_GT(VXS_string_mem2net(password.c_str(), scrambled.data()), 0);
    EXPECT_EQ(XDR_write_string(a.x, scrambled.data()), 0);
    if (command == VXS_ADMIN_STOP_SERVER) {
        EXPECT_EQ(XDR_write_long(a.x, pid), 0);
    }
    EXPECT_EQ(XDR_flush(a.x), 0);
    // Starts at 1 so that a failed read is not taken for success.
    int32_t result = 1;
    EXPECT_EQ(XDR_read_long(a.x, &result), 0);
    return result;
}

TEST_F(ServerE2e, TheListenerAnswersStatusUsersAndVariablesAndChecksTheAdministratorPassword)
{
    Zylport port(kInstance, kSchema);
    Session s;
    // This session stays open through the queries below: it is the one connection and the one user
    // they must show, the administration connections not being counted.
    connect_via_listener(port.port(), &s, password());
    ASSERT_EQ(s.status, 0);
    {
        Admin a(port.port(), VXS_ADMIN_STATUS);
        a.prelude();
        VX_INSTANCE_STATUS st{};
        ASSERT_EQ(XDR_read_vx_instance_status(a.x, &st), 0);
        EXPECT_EQ(st.connections, 1);
        EXPECT_EQ(st.system_mode, VX_INSTANCE_ACCEPTING);
        EXPECT_EQ(st.release.release, 81100);
    }
    {
        Admin a(port.port(), VXS_ADMIN_USERS);
        a.prelude();
        int32_t count = 0;
        ASSERT_EQ(XDR_read_long(a.x, &count), 0);
        ASSERT_EQ(count, 1);
        VX_INSTANCE_USER u{};
        ASSERT_EQ(XDR_read_vx_instance_user(a.x, &u), 0);
        EXPECT_EQ(u.svrpid, s.reply.server_pid);
        EXPECT_STREQ(u.nodename, "127.0.0.1");
    }
    {
        Admin a(port.port(), VXS_ADMIN_VARIABLES);
        a.prelude();
        int32_t count = 0;
        ASSERT_EQ(XDR_read_long(a.x, &count), 0);
        ASSERT_GT(count, 0);
        bool home_seen = false;
        for (int32_t i = 0; i < count; ++i) {
            char entry[4097] = "";
            ASSERT_EQ(XDR_read_string(a.x, entry, sizeof entry), 0) << "entry " << i;
            home_seen = home_seen || std::strncmp(entry, "ZYLHOME=", 8) == 0;
            // The listing must not give away the administrator password through the listener's
            // environment.
            EXPECT_EQ(std::strstr(entry, "ZYL_DBA_PASSWORD"), nullptr) << entry;
        }
        EXPECT_TRUE(home_seen) << "the listener's own environment";
    }
    EXPECT_EQ(control(port.port(), 601, "not the password"), VX_INVALID_DBA_PASSWORD);
    // 601 pauses the listener: new connects are refused until 602, while the session opened
    // earlier lives on and is stopped by pid further down.
    EXPECT_EQ(control(port.port(), 601, password()), 0);
    Session refused;
    connect_via_listener(port.port(), &refused, password());
    EXPECT_EQ(refused.status, VX_NOT_ACCEPTING_CONNECTIONS);
    EXPECT_EQ(control(port.port(), 602, password()), 0);
    // Pid 1 is not one of this listener's servers, so the stop is refused even with the right
    // password.
    EXPECT_EQ(control(port.port(), 603, password(), 1), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(control(port.port(), 603, password(), s.reply.server_pid), 0);
    EXPECT_EQ(port.server_status(s.reply.server_pid), 0) << "a stopped server ends with 0";
    Session again;
    connect_via_listener(port.port(), &again, password());
    ASSERT_EQ(again.status, 0);
    // 600 stops everything: the server of the last session and the listener itself both end with
    // status 0.
    EXPECT_EQ(control(port.port(), 600, password()), 0);
    EXPECT_EQ(port.server_status(again.reply.server_pid), 0);
    EXPECT_EQ(port.wait_end(), 0);
}

// A fresh instance numbers its layers from 1: layer tables an earlier instance left in the
// user's schema go first, the user's other tables stay.
TEST(FreshInstance, DropsLeftoverLayerTablesOfTheUserAndKeepsTheOthers)
{
    const std::string user = zyltest::pg_settings().user;
    // f1, s1 and i1 stand for what an earlier instance left behind. f1_keep starts like a layer
    // table without being one, so dropping by prefix instead of by exact form would show up here.
    run_sql("CREATE SCHEMA IF NOT EXISTS " + user + "; CREATE TABLE IF NOT EXISTS " + user +
            ".f1 (fid integer); CREATE TABLE IF NOT EXISTS " + user +
            ".s1 (sp_fid integer); CREATE TABLE IF NOT EXISTS " + user +
            ".i1 (id integer); CREATE TABLE IF NOT EXISTS " + user + ".f1_keep (id integer)");
    create_instance("svre2e_fresh", "svre2e_fresh_zyl");
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), ("SELECT string_agg(tablename, ',' ORDER BY tablename) "
                                         "FROM pg_tables WHERE schemaname = '" + user +
                                         "' AND tablename IN ('f1', 's1', 'i1', 'f1_keep')")
                                            .c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(c.get());
    // The names are joined into one string, so a leftover would show as, for example,
    // "f1,f1_keep", and a wrongly dropped f1_keep as an empty value.
    EXPECT_STREQ(PQgetvalue(r.get(), 0, 0), "f1_keep");
    run_sql("DROP TABLE " + user + ".f1_keep; DROP SCHEMA svre2e_fresh CASCADE");
}

}  // namespace
