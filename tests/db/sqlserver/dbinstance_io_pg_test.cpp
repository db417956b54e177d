/*
 * tests/db/sqlserver/dbinstance_io_pg_test.cpp
 *    Instance open and close against the private cluster.
 *
 *    user:      open and close as the test role over TCP with password authentication; the
 *               users, database, admin schema and application name of the context; the admin
 *               schema of the start values; the cursor limit read and the session left idle,
 *               holding no lock
 *    refused:   bad password, unknown user, unknown database (PostgreSQL's text kept),
 *               forbidden data-source keywords, empty password of a named login, ZYL_DATABASE
 *    defaults:  a login of libpq's password sources: PGPASSWORD, PGPASSFILE, ~/.pgpass, none;
 *               a named login beside them still refused without its password
 *    dba:       the administrator connection, its password check by a new login, "sa^"
 *    integrated: the operating-system user through the Unix socket (peer authentication)
 *    cancel:    another thread cancels the statement a context runs; the context stays usable
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <pwd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/codepage.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "vx_codes.h"

namespace {

using dbtest::callbacks;
using dbtest::Context;

int open_with(const char* database, const char* user, const char* password, Context* out,
              const DB_INSTANCE_CALLBACKS& cb = callbacks())
{
    DB_CONTEXT* ctx = nullptr;
    const int code = DB_instance_open(database, user, password, &cb, &ctx);
    out->reset(ctx);
    return code;
}

// Sessions whose application name is `app`, polled for up to 10 s until there are `expected`.
int sessions_named(PGconn* look, const std::string& app, int expected)
{
    int count = -1;
    for (int tries = 0; tries < 200; ++tries) {
        count = std::stoi(dbtest::exec(look, "SELECT count(*) FROM pg_stat_activity WHERE datname "
                                             "= current_database() AND application_name = '" +
                                                 app + "'"));
        if (count == expected)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return count;
}

TEST(InstanceOpen, AsUserOverTcpWithPassword)
{
    Context ctx = dbtest::open_user();
    ASSERT_NE(ctx, nullptr);
    char name[33];
    EXPECT_EQ(DB_instance_get_real_user(ctx.get(), name), 0);
    EXPECT_STREQ(name, "ZYLTEST");
    EXPECT_STREQ(ctx->login_user, "zyltest");
    EXPECT_EQ(DB_instance_get_admin_user(ctx.get(), name), 0);
    EXPECT_STREQ(name, "zyl");
    EXPECT_EQ(DB_instance_get_admin_database(ctx.get(), name), 0);
    EXPECT_EQ(name, zyltest::pg_settings().database);
    EXPECT_EQ(ctx->administrator, 0);
    EXPECT_EQ(ctx->transaction_active, 1);
    EXPECT_EQ(ctx->pooled_cursor_limit, 32767);
    EXPECT_EQ(DB_dbms_is_case_sensitive(ctx.get()), 0);
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), "x"), -1);

    // A backend leaves pg_stat_activity a moment after its client hangs up, and earlier tests of
    // this process used the same application name: wait for the count instead of reading it once.
    auto look = dbtest::direct();
    const std::string app = "ZYL:" + std::to_string(getpid());
    EXPECT_EQ(sessions_named(look.get(), app, 1), 1);
    EXPECT_EQ(DB_instance_close(ctx.release()), 0);
    EXPECT_EQ(sessions_named(look.get(), app, 0), 0);
}

// The open reads NUM_DEFAULT_CURSORS from the instance's DBTUNE table and leaves its session
// idle, in no transaction: an idle transaction would hold its lock on the table (which an
// import or any DDL of it waits for) and hold back vacuum until the first commit.
TEST(InstanceOpen, ReadsItsCursorLimitAndLeavesItsSessionIdleHoldingNoLock)
{
    auto look = dbtest::direct();
    dbtest::exec(look.get(),
                 "DROP SCHEMA IF EXISTS h68open CASCADE; CREATE SCHEMA h68open;"
                 "CREATE TABLE h68open.zyl_dbtune (keyword varchar(32), parameter_name "
                 "varchar(32), config_string varchar(2048));"
                 "INSERT INTO h68open.zyl_dbtune VALUES ('DEFAULTS', 'NUM_DEFAULT_CURSORS', '7')");
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.admin_schema_name = "h68open";
    Context ctx = dbtest::open_user(cb);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->pooled_cursor_limit, 7) << "the limit was read";
    const std::string pid = std::to_string(PQbackendPID(ctx->main->conn));
    EXPECT_EQ(dbtest::exec(look.get(), "SELECT state FROM pg_stat_activity WHERE pid = " + pid),
              "idle");
    EXPECT_EQ(dbtest::exec(look.get(), "SELECT count(*) FROM pg_locks WHERE pid = " + pid), "0");
    // nothing of the connection stands in the way of a change of the table
    dbtest::exec(look.get(), "BEGIN");
    dbtest::exec(look.get(), "LOCK TABLE h68open.zyl_dbtune IN ACCESS EXCLUSIVE MODE NOWAIT");
    dbtest::exec(look.get(), "ROLLBACK");
    ctx.reset();
    dbtest::exec(look.get(), "DROP SCHEMA h68open CASCADE");
}

TEST(InstanceCancel, AnotherThreadCancelsTheStatementThatRunsAndTheContextGoesOn)
{
    Context ctx = dbtest::open_user();
    ASSERT_NE(ctx, nullptr);
    std::atomic<int> code{1};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        DbCursor q;
        code = q.m_ParseExecute(ctx.get(), nullptr, "SELECT pg_sleep(60)", 0);
        done = true;
    });
    auto look = dbtest::direct();
    const std::string app = "ZYL:" + std::to_string(getpid());
    const std::string sleeping = "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND application_name = '" +
                                 app + "' AND query = 'SELECT pg_sleep(60)' AND state = 'active'";
    bool cancelled = false;
    for (int tries = 0; tries < 400 && !done && !cancelled; ++tries) {
        if (std::stoi(dbtest::exec(look.get(), sleeping)) == 1)
            cancelled = DB_instance_cancel_statements() > 0;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    waiter.join();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(code, VX_DBMS_ERROR);
    const VX_ERROR e = DB_instance_get_xerr(ctx.get());
    EXPECT_NE(std::string(e.err_msg1).find("57014"), std::string::npos) << e.err_msg1;
    DbCursor after;
    EXPECT_EQ(after.m_ParseExecute(ctx.get(), nullptr, "SELECT 1", 0), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
}

TEST(InstanceOpen, EmptyOrNullDatabaseIsTheInstanceDatabase)
{
    const auto& s = zyltest::pg_settings();
    for (const char* db : {"", "null=database"}) {
        Context ctx;
        EXPECT_EQ(open_with(db, s.user.c_str(), s.password.c_str(), &ctx), 0) << db;
        EXPECT_EQ(ctx->current_database, s.database);
    }
}

TEST(InstanceOpen, AdminSchemaOfTheStartValuesChoosesTheInstance)
{
    const auto& s = zyltest::pg_settings();
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.admin_schema_name = "rdp_open";
    Context ctx;
    ASSERT_EQ(open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &ctx, cb), 0);
    char name[33];
    EXPECT_EQ(DB_instance_get_admin_user(ctx.get(), name), 0);
    EXPECT_STREQ(name, "rdp_open");
    /* a name that is no identifier never becomes the schema of statements */
    cb.admin_schema_name = "zyl; DROP TABLE x";
    EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &ctx, cb),
              VX_DBMS_ERROR);
}

TEST(InstanceOpen, BadPasswordIsLoginFailed)
{
    const auto& s = zyltest::pg_settings();
    Context ctx;
    EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), "wrong", &ctx), -9);
    ASSERT_NE(ctx, nullptr); /* kept for its error */
    const VX_ERROR err = DB_instance_get_xerr(ctx.get());
    EXPECT_EQ(err.zyl_error, -51);
    EXPECT_EQ(err.ext_error, 18456);
    EXPECT_NE(std::string(err.err_msg1).find("28P01"), std::string::npos) << err.err_msg1;
}

TEST(InstanceOpen, UnknownUserIsLoginFailed)
{
    Context ctx;
    EXPECT_EQ(open_with("", "no_such_user_here", "pw", &ctx), -9);
    EXPECT_EQ(DB_instance_get_xerr(ctx.get()).ext_error, 18456);
}

TEST(InstanceOpen, EmptyPasswordOfANamedLoginIsRefused)
{
    const auto& s = zyltest::pg_settings();
    Context ctx;
    /* PGPASSWORD holds the right password: it must not be used for a login that gave none */
    EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), "", &ctx), -9);
}

// Sets an environment variable for a scope (unset: value null), as it was afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// A password file (mode 0600, as libpq wants it) of one line for every host and database.
std::string write_password_file(const std::string& dir, const std::string& user,
                                const std::string& password)
{
    const std::string path = dir + "/pgpass";
    {
        std::ofstream f(path);
        f << "*:*:*:" << user << ":" << password << "\n";
    }
    chmod(path.c_str(), 0600);
    return path;
}

TEST(InstanceOpen, ADefaultPasswordLoginTakesLibpqsSourcesAndANamedOneNever)
{
    const auto& s = zyltest::pg_settings();
    char dir[] = "/tmp/dbinstance_pgpass_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home_dir = dir; /* HOME of every case: a .pgpass only where one is put */
    struct Case {
        const char* name;
        const char* pgpassword;
        const char* file_password; /* null: no PGPASSFILE */
        bool home_file;            /* the password file as HOME/.pgpass */
        int expected;
    };
    const Case cases[] = {
        {"PGPASSWORD", s.password.c_str(), nullptr, false, 0},
        {"PGPASSFILE", nullptr, s.password.c_str(), false, 0},
        {"~/.pgpass", nullptr, s.password.c_str(), true, 0},
        {"PGPASSWORD first", "not it", s.password.c_str(), false, -9},
        {"no source", nullptr, nullptr, false, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = home_dir + "/none";
        if (c.file_password != nullptr)
            path = write_password_file(dir, s.user, c.file_password);
        if (c.home_file)
            std::rename(path.c_str(), (home_dir + "/.pgpass").c_str());
        ScopedEnv pw("PGPASSWORD", c.pgpassword);
        ScopedEnv pf("PGPASSFILE", c.home_file ? nullptr : path.c_str());
        ScopedEnv home("HOME", home_dir.c_str());
        DB_CONTEXT* raw = nullptr;
        const DB_INSTANCE_CALLBACKS cb = callbacks();
        const int code = DB_instance_open_default_password(s.database.c_str(), s.user.c_str(),
                                                           &cb, &raw);
        Context ctx(raw);
        EXPECT_EQ(code, c.expected) << DB_instance_get_xerr(raw).err_msg1;
        /* a named login with an empty password is refused though the source holds the right one */
        Context named;
        EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), "", &named), -9);
        std::remove((home_dir + "/.pgpass").c_str());
        std::remove((home_dir + "/pgpass").c_str());
    }
    rmdir(dir);
}

TEST(InstanceOpen, UnknownDatabaseKeepsPostgreSQLsTextNamingIt)
{
    const auto& s = zyltest::pg_settings();
    Context ctx;
    EXPECT_EQ(open_with("no_such_database", s.user.c_str(), s.password.c_str(), &ctx), -162);
    const VX_ERROR e = DB_instance_get_xerr(ctx.get());
    EXPECT_NE(std::strstr(e.err_msg1, "database \"no_such_database\" does not exist"), nullptr)
        << e.err_msg1;
    EXPECT_NE(std::strstr(e.err_msg1, "3D000"), nullptr) << e.err_msg1;
}

TEST(InstanceOpen, ZylDatabaseOverridesTheArgument)
{
    const auto& s = zyltest::pg_settings();
    setenv("ZYL_DATABASE", "no_such_database", 1);
    Context ctx;
    const int code = open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &ctx);
    unsetenv("ZYL_DATABASE");
    EXPECT_EQ(code, -162);
}

TEST(InstanceOpen, DataSourceChoosesTheServerButNeverTheLogin)
{
    const auto& s = zyltest::pg_settings();
    Context ok;
    EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &ok,
                        callbacks("host=" + s.host + " port=" + s.port + " connect_timeout=10")),
              0);
    for (const char* text : {"host=127.0.0.1 user=postgres", "password=x", "passfile=/tmp/p",
                             "postgresql://postgres@127.0.0.1/zyl", "host='unterminated"}) {
        Context ctx;
        EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &ctx,
                            callbacks(text)),
                  -51)
            << text;
        EXPECT_EQ(DB_instance_get_xerr(ctx.get()).ext_error, -66) << text;
    }
    Context host_only;
    EXPECT_EQ(open_with(s.database.c_str(), s.user.c_str(), s.password.c_str(), &host_only,
                        callbacks(s.host)),
              0);
}

class DbaOpen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        zyl_password_ = new std::string(dbtest::shared_login_password("zyl"));
        sa_password_ = new std::string(dbtest::shared_login_password("sa"));
        dbtest::ensure_login_role("zyl", *zyl_password_);
        dbtest::ensure_login_role("sa", *sa_password_);
    }
    static void TearDownTestSuite()
    {
        delete zyl_password_;
        delete sa_password_;
    }
    static std::string* zyl_password_;
    static std::string* sa_password_;
};
std::string* DbaOpen::zyl_password_ = nullptr;
std::string* DbaOpen::sa_password_ = nullptr;

int open_dba(const std::string& password, Context* out)
{
    const DB_INSTANCE_CALLBACKS cb = callbacks();
    DB_CONTEXT* ctx = nullptr;
    const int code = DB_instance_open_as_dba(password.c_str(), &cb, &ctx);
    out->reset(ctx);
    return code;
}

TEST_F(DbaOpen, AdministratorLogsInAsZylAndIsCheckedByANewLogin)
{
    Context ctx;
    ASSERT_EQ(open_dba(*zyl_password_, &ctx), 0) << DB_instance_get_xerr(ctx.get()).err_msg1;
    EXPECT_EQ(ctx->administrator, 1);
    EXPECT_STREQ(ctx->login_user, "zyl");
    EXPECT_STREQ(ctx->database_user, "ZYL");
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), zyl_password_->c_str()), 0);
    /* passwords are case-sensitive: the first letter in the other case */
    std::string other_case = *zyl_password_;
    const auto letter = std::find_if(other_case.begin(), other_case.end(),
                                     [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); });
    ASSERT_NE(letter, other_case.end());
    *letter = static_cast<char>(std::isupper(static_cast<unsigned char>(*letter))
                                    ? std::tolower(static_cast<unsigned char>(*letter))
                                    : std::toupper(static_cast<unsigned char>(*letter)));
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), other_case.c_str()), -93);
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), ""), -93);
}

TEST_F(DbaOpen, WrongAdministratorPasswordIs93)
{
    Context ctx;
    EXPECT_EQ(open_dba("not-the-password", &ctx), -93);
    EXPECT_EQ(DB_instance_get_xerr(ctx.get()).ext_error, 18456);
}

TEST_F(DbaOpen, SaPrefixLogsInAsSaWithTheRest)
{
    Context ctx;
    ASSERT_EQ(open_dba("sa^" + *sa_password_, &ctx), 0);
    EXPECT_STREQ(ctx->login_user, "sa");
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), sa_password_->c_str()), 0);
    EXPECT_EQ(DB_instance_check_dba_password(ctx.get(), ("sa^" + *sa_password_).c_str()), -93);
}

TEST_F(DbaOpen, UserIsZylAdminRules)
{
    Context ctx = dbtest::open_user();
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), "zyl"), 1);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), "ZYL"), 1);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), ""), 0);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), nullptr), 0);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), "dbo"), 0); /* login zyltest */
    std::snprintf(ctx->login_user, sizeof ctx->login_user, "DOMAIN\\zyl");
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), "DBO"), 1);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx.get(), "bob"), 0);
}

TEST(InstanceOpen, IntegratedLoginIsTheOsUserOverTheSocket)
{
    const char* dir = std::getenv("ZYLPG_DIR");
    ASSERT_NE(dir, nullptr);
    const auto& s = zyltest::pg_settings();
    struct passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    {
        /* a login role named as this process's user, so that peer authentication maps it */
        auto c = dbtest::direct();
        if (dbtest::exec(c.get(), std::string("SELECT count(*) FROM pg_roles WHERE rolname = '") +
                                      pw->pw_name + "'") == "0")
            dbtest::exec(c.get(), std::string("CREATE ROLE \"") + pw->pw_name + "\" LOGIN");
    }
    const auto socket = callbacks(std::string("host=") + dir + " port=" + s.port);
    Context ctx;
    EXPECT_EQ(open_with(s.database.c_str(), "", "", &ctx, socket), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    EXPECT_STREQ(ctx->login_user, pw->pw_name);
    EXPECT_EQ(ctx->integrated_login, 1);

    Context with_domain;
    EXPECT_EQ(open_with(s.database.c_str(), "DOMAIN\\someone\\", "ignored", &with_domain, socket),
              0);
    EXPECT_STREQ(with_domain->login_user, "DOMAIN\\someone");

    /* over TCP the integrated login has no password to give */
    Context tcp;
    EXPECT_EQ(open_with(s.database.c_str(), "", "", &tcp), -9);
}

std::string client_encoding(DB_CONTEXT* ctx, int32_t kind)
{
    DbCursor c;
    EXPECT_EQ(c.m_ParseExecute(ctx, nullptr,
                               "SELECT current_setting('client_encoding')::varchar(20)", kind),
              0)
        << DB_instance_get_xerr(ctx).err_msg1;
    char name[21] = "";
    int32_t ind = 0;
    c.m_GetString(1, &ind, name);
    return name;
}

TEST(InstanceOpen, EverySessionTakesTheEncodingOfTheCodePage)
{
    /* no code-page handle: the system's code page, 1252 in the C locale of the tests */
    Context plain = dbtest::open_user();
    for (int32_t kind : {0, 1, 6})
        EXPECT_EQ(client_encoding(plain.get(), kind), "WIN1252") << kind;

    CODEPAGE_HANDLE latin1{};
    latin1.native = CODEPAGE{CODEPAGE_ID_88591, CODEPAGE_SINGLE_BYTE, "88591"};
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.codepage = &latin1;
    Context ctx = dbtest::open_user(cb);
    for (int32_t kind : {0, 1, 6})
        EXPECT_EQ(client_encoding(ctx.get(), kind), "LATIN1") << kind;
}

/* Conversions that show which way a text went: to the database upper-cased, back lower-cased. */
int32_t to_upper(char* text, int32_t size, const int32_t*)
{
    for (int32_t i = 0; i < size && text[i] != '\0'; ++i)
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    return 0;
}

int32_t to_lower(char* text, int32_t size, const int32_t*)
{
    for (int32_t i = 0; i < size && text[i] != '\0'; ++i)
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return 0;
}

TEST(InstanceOpen, StringValuesPassTheCodePageConversion)
{
    CODEPAGE_HANDLE h{};
    h.native = CODEPAGE{CODEPAGE_ID_1252, CODEPAGE_SINGLE_BYTE, "1252"};
    h.client = h.native;
    h.convert = 1;
    h.tonative = to_upper;
    h.tocpg = to_lower;
    DB_INSTANCE_CALLBACKS cb = callbacks();
    cb.codepage = &h;
    Context ctx = dbtest::open_user(cb);
    auto look = dbtest::direct();
    dbtest::exec(look.get(), "DROP TABLE IF EXISTS cp_t; CREATE TABLE cp_t (v varchar(10))");
    DbCursor ins;
    ASSERT_EQ(ins.m_Open(ctx.get(), nullptr, 0), 0);
    const DB_PARAM_TYPE types[] = {{5, 10}};
    ASSERT_EQ(ins.m_ParseWithParams(ctx.get(), nullptr, "INSERT INTO cp_t VALUES (?)", 1, types,
                                    0),
              0);
    ins.m_SetString(1, 0, "MiXed");
    ASSERT_EQ(ins.m_ExecuteOne(), 0);
    ASSERT_EQ(db_commit(ctx.get()), 0);
    EXPECT_EQ(dbtest::exec(look.get(), "SELECT v FROM cp_t"), "MIXED"); /* database code page */
    DbCursor q;
    ASSERT_EQ(q.m_ParseExecute(ctx.get(), nullptr, "SELECT v FROM cp_t", 0), 0);
    char v[11];
    int32_t ind = 0;
    q.m_GetString(1, &ind, v);
    EXPECT_STREQ(v, "mixed"); /* client code page */
    char* text = nullptr;
    ASSERT_EQ(db_str_to_wide(ctx.get(), "select 1", &text, 1), 0);
    EXPECT_STREQ(text, "SELECT 1");
    std::free(text);
    ASSERT_EQ(db_commit(ctx.get()), 0); /* the main transaction's read lock goes */
    dbtest::exec(look.get(), "DROP TABLE cp_t");
}

}  // namespace
