/*
 * tests/db/oracle/dbinstance_io_pg_test.cpp
 *    Instance open and close of the second library against the private cluster.
 *
 *    open:      the users, database, admin schema and release of a context; its session idle
 *               and holding no lock; the close ends it
 *    refused:   a wrong password gives -9 with the context handed out and its error record
 *               filled; an admin schema of the first library gives -88 naming that kind; an
 *               admin schema that is no identifier gives -322 before anything connects
 *    charset:   the client's character set sets the session's client_encoding only (the
 *               process environment keeps no NLS_LANG); one not in the code-page list refuses
 *               the open before it connects
 *    retry:     a server starting up (57P03) or refusing connections is tried again with the
 *               attempts and interval given
 *    passwords: named logins never take libpq's password sources, the program's own login
 *               does; the administrator's password is checked by logging in and never kept
 *    admin:     the administrator rule; the integrated login (the operating-system user over the
 *               Unix socket) and the administrator's integrated login
 *    lock:      the instance lock, held against a second connection, whose failed request
 *               leaves its transaction as it was
 *    cancel:    another thread cancels the statement a context runs; idle contexts go on
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/env_guard.h"
#include "db/common/dbpq.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dbrev.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

using oratest::upper;

/* The client_encoding the server reports for the context's session. */
std::string session_encoding(DB_CONTEXT* ctx)
{
    const char* v = PQparameterStatus(db_ctx_session(ctx)->conn, "client_encoding");
    return v != nullptr ? v : "<none>";
}

std::string backend_pid(DB_CONTEXT* ctx)
{
    return std::to_string(PQbackendPID(db_ctx_session(ctx)->conn));
}

TEST(OraInstanceOpen, OpensClosesAndLeavesItsSessionIdle)
{
    const auto& s = zyltest::pg_settings();
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "zyl");
    Context ctx = oratest::open_user();
    ASSERT_NE(ctx, nullptr);
    char name[33];
    EXPECT_EQ(DB_instance_get_current_user(ctx.get(), name), 0);
    EXPECT_EQ(std::string(name), upper(s.user));
    EXPECT_EQ(DB_instance_get_real_user(ctx.get(), name), 0);
    EXPECT_EQ(std::string(name), upper(s.user));
    EXPECT_EQ(DB_instance_get_admin_user(ctx.get(), name), 0);
    EXPECT_STREQ(name, "ZYL");
    EXPECT_EQ(DB_instance_get_admin_database(ctx.get(), name), 0);
    EXPECT_EQ(std::string(name), s.database);
    EXPECT_EQ(ctx->release, kDbReleaseNewest);
    EXPECT_EQ(ctx->dba, 0);
    EXPECT_EQ(ctx->autocommit_interval, 0);

    const std::string pid = backend_pid(ctx.get());
    EXPECT_EQ(oratest::exec(look.get(), "SELECT state FROM pg_stat_activity WHERE pid = " + pid),
              "idle");
    EXPECT_EQ(oratest::exec(look.get(), "SELECT count(*) FROM pg_locks WHERE pid = " + pid), "0");
    EXPECT_EQ(DB_instance_close(ctx.release()), 0);
    std::string left = "1";
    for (int tries = 0; tries < 200 && left != "0"; ++tries) {
        left =
            oratest::exec(look.get(), "SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(left, "0") << "the close ended the session";
    EXPECT_EQ(DB_instance_close(nullptr), 0);
}

TEST(OraInstanceOpen, TheCallbacksAutocommitIntervalIsTheConnections)
{
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.autocommit = 3;
    Context ctx = oratest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->autocommit_interval, 3);
}

TEST(OraInstanceOpen, AWrongPasswordGivesBadLoginWithTheContextHandedOut)
{
    oratest::Opened o = oratest::open_as(zyltest::pg_settings().user, "not-the-password");
    EXPECT_EQ(o.code, VX_BAD_LOGIN_USER);
    ASSERT_NE(o.ctx, nullptr) << "the caller reads the error and closes the context";
    const VX_ERROR e = DB_instance_get_xerr(o.ctx.get());
    EXPECT_EQ(e.zyl_error, VX_DBMS_ERROR);
    EXPECT_EQ(e.ext_error, DB_ORA_LOGIN_DENIED);
    EXPECT_NE(std::strstr(e.err_msg1, "password authentication failed"), nullptr) << e.err_msg1;
    EXPECT_EQ(std::strstr(e.err_msg1, "not-the-password"), nullptr) << "no password in a message";
    EXPECT_EQ(db_ctx_session(o.ctx.get()), nullptr);

    // an empty password of a named login is refused too, although PGPASSWORD is set
    ASSERT_NE(std::getenv("PGPASSWORD"), nullptr);
    oratest::Opened empty = oratest::open_as(zyltest::pg_settings().user, "");
    EXPECT_EQ(empty.code, VX_BAD_LOGIN_USER);
}

TEST(OraInstanceOpen, OnlyTheProgramsOwnLoginTakesLibpqsPasswordSources)
{
    const auto& s = zyltest::pg_settings();
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    DB_CONTEXT* raw = nullptr;
    EXPECT_EQ(DB_instance_open_default_password(nullptr, s.user.c_str(), &cb, &raw), 0)
        << "PGPASSWORD: " << DB_instance_get_xerr(raw).err_msg1;
    DB_instance_close(raw);

    // the password file alone
    zyltest::ScratchDir dir;
    const std::string file =
        dir.write("pgpass", s.host + ":" + s.port + ":*:" + s.user + ":" + s.password + "\n");
    chmod(file.c_str(), 0600);
    zyltest::EnvGuard no_password("PGPASSWORD", std::nullopt);
    zyltest::EnvGuard passfile("PGPASSFILE", file);
    raw = nullptr;
    EXPECT_EQ(DB_instance_open_default_password(nullptr, s.user.c_str(), &cb, &raw), 0)
        << "PGPASSFILE: " << DB_instance_get_xerr(raw).err_msg1;
    DB_instance_close(raw);

    // a named login finds neither: a client's missing password stays missing
    oratest::Opened named = oratest::open_as(s.user, "");
    EXPECT_EQ(named.code, VX_BAD_LOGIN_USER);
    raw = nullptr;
    EXPECT_EQ(DB_instance_open(nullptr, s.user.c_str(), nullptr, &cb, &raw), VX_BAD_LOGIN_USER);
    DB_instance_close(raw);
}

TEST(OraInstanceOpen, AnAdminSchemaOfTheFirstLibraryIsTheOtherKind)
{
    auto look = oratest::direct();
    oratest::make_first_library_schema(look.get(), "h71first");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = "h71first";
    oratest::Opened o =
        oratest::open_as(zyltest::pg_settings().user, zyltest::pg_settings().password, cb);
    EXPECT_EQ(o.code, VX_UNSUPPORTED_BY_SERVER);
    ASSERT_NE(o.ctx, nullptr);
    const VX_ERROR e = DB_instance_get_xerr(o.ctx.get());
    EXPECT_EQ(e.zyl_error, VX_UNSUPPORTED_BY_SERVER);
    EXPECT_NE(std::strstr(e.err_msg1, "SQL Server"), nullptr) << e.err_msg1;

    // the same database's own instance opens
    oratest::make_instance_schema(look.get(), "h71own");
    cb.admin_schema_name = "h71own";
    Context own = oratest::open_user(cb);
    ASSERT_NE(own, nullptr);
    char name[33];
    EXPECT_EQ(DB_instance_get_admin_user(own.get(), name), 0);
    EXPECT_STREQ(name, "H71OWN");
    oratest::drop_schema(look.get(), "h71first");
    oratest::drop_schema(look.get(), "h71own");
}

TEST(OraInstanceOpen, AnAdminSchemaThatIsNoIdentifierIsRefusedBeforeConnecting)
{
    for (const char* bad : {"zyl; DROP SCHEMA x", "\"zyl\"", "select", "a.b"}) {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = bad;
        oratest::Opened o =
            oratest::open_as(zyltest::pg_settings().user, zyltest::pg_settings().password, cb);
        EXPECT_EQ(o.code, VX_INVALID_IDENTIFIER) << bad;
        ASSERT_NE(o.ctx, nullptr);
        EXPECT_EQ(db_ctx_session(o.ctx.get()), nullptr) << bad;
    }
}

TEST(OraInstanceOpen, TheClientsCharacterSetSetsItsSessionsEncodingOnly)
{
    const auto& s = zyltest::pg_settings();
    unsetenv("NLS_LANG");
    struct Case {
        const char* charset;
        const char* encoding;
    };
    const Case cases[] = {
        {"AMERICAN_AMERICA.WE8ISO8859P1", "LATIN1"},
        {"GERMAN_GERMANY.WE8MSWIN1252", "WIN1252"},
        {"AMERICAN_AMERICA.AL32UTF8", "UTF8"},
        {"JA16SJIS", "SJIS"},
        {"x.88592", "LATIN2"}, /* the list's own name */
    };
    for (const Case& c : cases) {
        /* the name before ";" is not used: the data source's database is opened */
        const std::string database = std::string("nosuchdb;") + c.charset;
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        DB_CONTEXT* raw = nullptr;
        const int code =
            DB_instance_open(database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &raw);
        Context ctx(raw);
        ASSERT_EQ(code, 0) << c.charset << ": " << DB_instance_get_xerr(raw).err_msg1;
        EXPECT_EQ(session_encoding(ctx.get()), c.encoding) << c.charset;
        EXPECT_STREQ(ctx->current_database, s.database.c_str());
        EXPECT_EQ(std::getenv("NLS_LANG"), nullptr) << "nothing in the process environment";
    }
    // another connection beside keeps its own encoding
    Context plain = oratest::open_user();
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(session_encoding(plain.get()), "LATIN1");

    for (const char* bad : {"AMERICAN_AMERICA.XX8NOSUCH", "AMERICAN_AMERICA.WE8ROMAN8",
                            "AMERICAN_AMERICA.", "a.b'; SET x"}) {
        const std::string database = s.database + ";" + bad;
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        DB_CONTEXT* raw = nullptr;
        const int code =
            DB_instance_open(database.c_str(), s.user.c_str(), s.password.c_str(), &cb, &raw);
        Context ctx(raw);
        if (std::strcmp(bad, "AMERICAN_AMERICA.") == 0) {
            EXPECT_EQ(code, VX_DBMS_ERROR) << "an empty character set is none of the list";
        } else {
            EXPECT_EQ(code, VX_DBMS_ERROR) << bad;
        }
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(db_ctx_session(ctx.get()), nullptr) << bad << ": nothing connected";
        EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx.get()).err_msg1, "character set"), nullptr)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
    }
}

/* ---- the connect's retries ---- */

/* A listening socket on a free loopback port; -1 on failure. */
int listen_socket(int* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

bool read_exactly(int fd, char* buffer, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(fd, buffer + got, n - got);
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

/* Reads a client's startup packet, answering "no" to its encryption requests first. */
bool read_startup(int fd)
{
    for (;;) {
        char head[8];
        if (!read_exactly(fd, head, sizeof head))
            return false;
        uint32_t length = 0, code = 0;
        std::memcpy(&length, head, 4);
        std::memcpy(&code, head + 4, 4);
        length = ntohl(length);
        code = ntohl(code);
        if (code == 80877103 || code == 80877104) { /* SSLRequest, GSSENCRequest */
            if (write(fd, "N", 1) != 1)
                return false;
            continue;
        }
        std::vector<char> rest(length > 8 ? length - 8 : 0);
        return rest.empty() || read_exactly(fd, rest.data(), rest.size());
    }
}

/* The server's answer while it starts up. */
void answer_starting_up(int fd)
{
    std::string fields;
    for (const char* f : {"SFATAL", "VFATAL", "C57P03", "Mthe database system is starting up"})
        fields.append(f, std::strlen(f) + 1);
    fields.push_back('\0');
    const uint32_t length = htonl(static_cast<uint32_t>(fields.size() + 4));
    std::string message = "E";
    message.append(reinterpret_cast<const char*>(&length), 4);
    message += fields;
    (void)!write(fd, message.data(), message.size());
}

/* Copies bytes both ways between a and b until either side closes. */
void relay(int a, int b)
{
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[65536];
    for (;;) {
        if (poll(fds, 2, 30000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0 || write(fds[1 - i].fd, buffer, static_cast<size_t>(n)) != n)
                return;
        }
    }
}

int connect_to(const std::string& host, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &a.sin_addr);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

/* A server in front of the cluster that is "starting up" for its first `refusals` clients and
 * then passes clients through to the cluster. */
class StartingServer {
  public:
    explicit StartingServer(int refusals) : refusals_(refusals)
    {
        listener_ = listen_socket(&port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~StartingServer()
    {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    int clients() const { return clients_; }

  private:
    void serve()
    {
        while (!stop_) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            if (clients_++ < refusals_) {
                if (read_startup(client))
                    answer_starting_up(client);
            } else {
                const auto& s = zyltest::pg_settings();
                const int server = connect_to(s.host, std::atoi(s.port.c_str()));
                if (server >= 0) {
                    relay(client, server);
                    close(server);
                }
            }
            close(client);
        }
    }

    int refusals_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> clients_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

/* A context whose settings point at host:port, not connected yet. */
std::unique_ptr<DB_CONTEXT> unconnected(int port)
{
    const auto& s = zyltest::pg_settings();
    auto ctx = std::make_unique<DB_CONTEXT>();
    ctx->params.keywords = {"host", "port", "dbname", "user", "sslmode", "gssencmode"};
    ctx->params.values = {"127.0.0.1", std::to_string(port), s.database, s.user, "disable",
                          "disable"};
    return ctx;
}

TEST(OraInstanceConnect, AServerStartingUpIsTriedAgainUntilItAccepts)
{
    StartingServer server(2);
    auto ctx = unconnected(server.port());
    int made = 0;
    const DB_ORACLE_ERROR rec =
        db_connect_retrying(ctx.get(), zyltest::pg_settings().user.c_str(),
                            zyltest::pg_settings().password.c_str(), 5, 20, &made);
    EXPECT_EQ(rec.native, 0) << rec.text;
    EXPECT_EQ(made, 3) << "two refusals, then the login";
    EXPECT_EQ(server.clients(), 3);
    ASSERT_NE(db_ctx_session(ctx.get()), nullptr);
    db_disconnect(ctx.get());
}

TEST(OraInstanceConnect, RetriesEndAfterTheirCountWithTheLastFailure)
{
    StartingServer server(100);
    auto ctx = unconnected(server.port());
    int made = 0;
    DB_ORACLE_ERROR rec =
        db_connect_retrying(ctx.get(), zyltest::pg_settings().user.c_str(), "x", 4, 10, &made);
    EXPECT_EQ(rec.native, 1033) << rec.text;
    EXPECT_EQ(made, 4);
    EXPECT_NE(std::strstr(rec.text, "starting up"), nullptr) << rec.text;

    // nobody listening: refused, tried again as well
    int port = 0;
    const int fd = listen_socket(&port);
    close(fd);
    auto refused = unconnected(port);
    rec = db_connect_retrying(refused.get(), "u", "x", 3, 10, &made);
    EXPECT_EQ(rec.native, DB_ORA_NOT_AVAILABLE) << rec.text;
    EXPECT_EQ(made, 3);

    // a refused login is not tried again
    StartingServer direct(0);
    auto wrong = unconnected(direct.port());
    rec = db_connect_retrying(wrong.get(), zyltest::pg_settings().user.c_str(), "wrong", 5, 10,
                              &made);
    EXPECT_EQ(rec.native, DB_ORA_LOGIN_DENIED) << rec.text;
    EXPECT_EQ(made, 1);
}

/* ---- passwords and the administrator ---- */

TEST(OraInstanceAdmin, TheAdministratorsPasswordIsCheckedByLoggingIn)
{
    const std::string password = oratest::random_password();
    oratest::ensure_login_role("h71adm", password);
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "h71adm");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = "h71adm";

    DB_CONTEXT* raw = nullptr;
    EXPECT_EQ(DB_instance_open_as_dba("wrong", &cb, &raw), VX_INVALID_DBA_PASSWORD);
    DB_instance_close(raw);
    raw = nullptr;
    ASSERT_EQ(DB_instance_open_as_dba(password.c_str(), &cb, &raw), 0)
        << DB_instance_get_xerr(raw).err_msg1;
    Context dba(raw);
    EXPECT_EQ(dba->dba, 1);
    const auto* bytes = reinterpret_cast<const char*>(dba.get());
    EXPECT_EQ(memmem(bytes, sizeof(DB_CONTEXT), password.data(), password.size()), nullptr)
        << "the context keeps no password";

    EXPECT_EQ(DB_instance_check_dba_password(dba.get(), password.c_str()), 0);
    EXPECT_EQ(DB_instance_check_dba_password(dba.get(), upper(password).c_str()),
              VX_INVALID_DBA_PASSWORD)
        << "passwords are compared as PostgreSQL compares them";
    EXPECT_EQ(DB_instance_check_dba_password(dba.get(), "wrong"), VX_INVALID_DBA_PASSWORD);

    Context user = oratest::open_user(cb);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(DB_instance_check_dba_password(user.get(), password.c_str()), -1)
        << "not an administrator connection";
    EXPECT_EQ(DB_instance_check_password(user.get(), "pass@word"), VX_BAD_LOGIN_USER);
    EXPECT_EQ(DB_instance_check_password(user.get(), "password"), 0);
}

TEST(OraInstanceAdmin, TheAdministratorIsTheAdminSchemaZylOrItsOwner)
{
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "h71rule");
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = "h71rule";
    Context ctx = oratest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    struct Case {
        const char* name;
        int admin;
    };
    const std::string owner = zyltest::pg_settings().user; /* the test role made the schema */
    const Case cases[] = {{"h71rule", 1},     {"H71RULE", 1}, {"zyl", 1}, {"ZYL", 1},
                          {owner.c_str(), 1}, {"someone", 0}, {"", 0},    {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), c.name), c.admin)
            << (c.name != nullptr ? c.name : "(null)");
    oratest::drop_schema(look.get(), "h71rule");
}

TEST(OraInstanceAdmin, TheIntegratedLoginIsTheOsUserOverTheSocket)
{
    const char* dir = std::getenv("ZYLPG_DIR");
    ASSERT_NE(dir, nullptr);
    const auto& s = zyltest::pg_settings();
    const struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    {
        /* a login role named as this process's user, so that peer authentication maps it */
        auto c = oratest::direct();
        oratest::exec_formatted(c.get(),
                                "SELECT format('DO $$ BEGIN CREATE ROLE %I LOGIN; EXCEPTION WHEN "
                                "duplicate_object OR unique_violation THEN NULL; END $$', "
                                "$1::text, $2::text)",
                                pw->pw_name, "");
    }
    const DB_INSTANCE_CALLBACKS socket =
        oratest::callbacks(std::string("host=") + dir + " port=" + s.port);
    oratest::Opened o = oratest::open_as("", "", socket);
    ASSERT_EQ(o.code, 0) << DB_instance_get_xerr(o.ctx.get()).err_msg1;
    EXPECT_EQ(o.ctx->integrated_login, 1);
    EXPECT_STREQ(o.ctx->login_user, pw->pw_name);
    char name[33];
    EXPECT_EQ(DB_instance_get_current_user(o.ctx.get(), name), 0);
    EXPECT_EQ(std::string(name), upper(pw->pw_name));

    DB_CONTEXT* raw = nullptr;
    ASSERT_EQ(DB_instance_open_as_dba("", &socket, &raw), 0) << DB_instance_get_xerr(raw).err_msg1;
    Context dba(raw);
    EXPECT_EQ(dba->dba, 1);
    EXPECT_EQ(DB_instance_check_dba_password(dba.get(), ""), 0);
    EXPECT_EQ(DB_instance_check_dba_password(dba.get(), "x"), VX_INVALID_DBA_PASSWORD);

    // over TCP the integrated login has no password of its own to give
    oratest::Opened tcp = oratest::open_as("", "");
    EXPECT_EQ(tcp.code, VX_BAD_LOGIN_USER);
}

/* ---- the instance lock ---- */

int run(DB_CONTEXT* ctx, const char* sql)
{
    return db_execute_immediate(ctx, sql, 0, DB_EXEC_DEFAULT);
}

/* An instance of its own with a table "work", and two user contexts on it. */
struct LockInstance {
    DB_INSTANCE_CALLBACKS cb;
    Context holder, other;
};

LockInstance lock_instance(PGconn* look, const char* schema)
{
    oratest::make_instance_schema(look, schema);
    oratest::exec(look, std::string("CREATE TABLE ") + schema + ".work (n integer)");
    LockInstance in{oratest::callbacks(), nullptr, nullptr};
    in.cb.admin_schema_name = schema;
    in.holder = oratest::open_user(in.cb);
    in.other = oratest::open_user(in.cb);
    return in;
}

TEST(OraInstanceLock, AFailedLockLeavesTheCallersTransactionAsItWas)
{
    auto look = oratest::direct();
    LockInstance in = lock_instance(look.get(), "h71lock");
    DB_INSTANCE_CALLBACKS& cb = in.cb;
    Context& holder = in.holder;
    Context& other = in.other;
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);

    ASSERT_EQ(DB_instance_lock(holder.get()), 0);
    ASSERT_EQ(run(other.get(), "INSERT INTO h71lock.work VALUES (1)"), 0);
    EXPECT_EQ(DB_instance_lock(other.get()), VX_LOCK_CONFLICT);
    EXPECT_EQ(DB_instance_get_xerr(other.get()).ext_error, DB_ORA_RESOURCE_BUSY);
    // the transaction is usable and still open: its row goes with its rollback
    ASSERT_EQ(run(other.get(), "INSERT INTO h71lock.work VALUES (2)"), 0);
    EXPECT_EQ(oratest::exec(look.get(), "SELECT count(*) FROM h71lock.work"), "0")
        << "nothing was committed";
    ASSERT_EQ(db_rollback(other.get()), 0);
    EXPECT_EQ(oratest::exec(look.get(), "SELECT count(*) FROM h71lock.work"), "0");

    // the lock lasts until the holder's transaction ends
    ASSERT_EQ(db_commit(holder.get()), 0);
    EXPECT_EQ(DB_instance_lock(other.get()), 0);
    ASSERT_EQ(db_commit(other.get()), 0);

    // a switched-off lock, and an instance without its release table
    cb.reserved = 1;
    Context off = oratest::open_user(cb);
    EXPECT_EQ(DB_instance_lock(off.get()), 0);
    oratest::exec(look.get(), "DROP TABLE h71lock.version");
    cb.reserved = 0;
    Context bare = oratest::open_user(cb);
    EXPECT_EQ(DB_instance_lock(bare.get()), -1);
    holder.reset();
    other.reset();
    off.reset();
    bare.reset();
    oratest::drop_schema(look.get(), "h71lock");
}

/* In compress mode the lock travels with the step's kept writes: a refusal there fails nothing,
 * and a lock kept once is kept once a transaction. */
TEST(OraInstanceLock, AKeptLockGoesWithTheCommitAndItsRefusalFailsNothing)
{
    auto look = oratest::direct();
    LockInstance in = lock_instance(look.get(), "h71klock");
    Context& holder = in.holder;
    Context& other = in.other;
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);
    DbPqSession* kept = db_ctx_session(other.get());
    ASSERT_NE(kept, nullptr);
    kept->writes_with_commit = true;

    ASSERT_EQ(DB_instance_lock(holder.get()), 0);
    ASSERT_EQ(run(other.get(), "INSERT INTO h71klock.work VALUES (1)"), 0);
    EXPECT_EQ(DB_instance_lock(other.get()), 0);
    EXPECT_EQ(DB_instance_lock(other.get()), 0);
    EXPECT_EQ(kept->deferred.size(), 1u) << "the second taking keeps nothing more";
    ASSERT_EQ(db_commit(other.get()), 0) << "the refused lock failed the commit";
    EXPECT_EQ(oratest::exec(look.get(), "SELECT count(*) FROM h71klock.work"), "1");

    // once free, the kept lock is taken with the next round trip and held to the commit
    ASSERT_EQ(db_commit(holder.get()), 0);
    ASSERT_EQ(run(other.get(), "INSERT INTO h71klock.work VALUES (2)"), 0);
    EXPECT_EQ(DB_instance_lock(other.get()), 0);
    ASSERT_EQ(run(other.get(), "INSERT INTO h71klock.work VALUES (3)"), 0);
    EXPECT_TRUE(kept->deferred.empty());
    EXPECT_EQ(DB_instance_lock(holder.get()), VX_LOCK_CONFLICT);
    ASSERT_EQ(db_commit(other.get()), 0);
    EXPECT_EQ(DB_instance_lock(holder.get()), 0);
    ASSERT_EQ(db_commit(holder.get()), 0);
    EXPECT_EQ(oratest::exec(look.get(), "SELECT count(*) FROM h71klock.work"), "3");
    kept->writes_with_commit = false;
    holder.reset();
    other.reset();
    oratest::drop_schema(look.get(), "h71klock");
}

/* ---- cancelling ---- */

TEST(OraInstanceCancel, AnotherThreadEndsTheRunningStatementAndLeavesIdleSessionsAlone)
{
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "h71cancel");
    oratest::exec(look.get(), "CREATE TABLE h71cancel.work (n integer)");
    Context busy = oratest::open_user();
    Context idle = oratest::open_user();
    ASSERT_NE(busy, nullptr);
    ASSERT_NE(idle, nullptr);
    ASSERT_EQ(run(idle.get(), "INSERT INTO h71cancel.work VALUES (7)"), 0); /* not committed */

    const std::string pid = backend_pid(busy.get());
    std::atomic<int> result{-12345};
    const auto started = std::chrono::steady_clock::now();
    std::thread worker([&] { result = run(busy.get(), "SELECT pg_sleep(60)"); });
    std::string state;
    for (int tries = 0; tries < 400 && state != "active"; ++tries) {
        state = oratest::exec(look.get(), "SELECT state FROM pg_stat_activity WHERE pid = " + pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(state, "active");
    EXPECT_GE(DB_instance_cancel_statements(), 2);
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_NE(result.load(), 0);
    const VX_ERROR e = DB_instance_get_xerr(busy.get());
    EXPECT_EQ(e.ext_error, DB_ORA_CANCELLED);
    EXPECT_NE(std::strstr(e.err_msg1, "57014"), nullptr) << e.err_msg1;

    // both go on: the cancelled one with its next statement, the idle one with its transaction
    EXPECT_EQ(run(busy.get(), "SELECT 1"), 0);
    ASSERT_EQ(db_commit(idle.get()), 0);
    EXPECT_EQ(oratest::exec(look.get(), "SELECT string_agg(n::text, ',') FROM h71cancel.work"),
              "7");
    busy.reset();
    idle.reset();
    oratest::drop_schema(look.get(), "h71cancel");
}

} // namespace
