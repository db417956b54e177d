/*
 * tests/tools/zylsetup_login_e2e_test.cpp
 *    How the setup program of the build's home logs in, what it needs of the login, and what it
 *    says when it cannot go on, run as a user runs it against databases of its own on the
 *    private cluster: one table of cases, each with its exact lines and status.
 *
 *    logins:   -u/-p, PGUSER, PGPASSWORD, the password file (PGPASSFILE; one readable by others
 *              is not read), no password and no terminal, no user (the operating-system
 *              login's), a wrong password, a missing database; each with PostgreSQL's text
 *              after the program's line
 *    rights:   a login that may not create roles, one that does not own the database, one
 *              without a schema of its own name, one in a database whose admin schema another
 *              role made: refused before anything changes; an admin schema it may not even
 *              read: PostgreSQL's text after the step's line; the role made beforehand lets
 *              the install through
 *    answers:  -h, -?, --help and --version answer with status 0; no answer to the question
 *              (the end of input) does nothing and ends with 1
 *    terminal: the password asked for on a pseudo-terminal, without echo
 *
 *    The roles and databases are this file's own (zslogin_...), dropped at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/zylsetup_fixture.h"

namespace {

using namespace zylsetup_test;

constexpr const char* kLogin = "zslogin_user";       /* no CREATEROLE, owns kOwnDb */
constexpr const char* kPassword = "zslogin-pass-3";
constexpr const char* kOwnDb = "zslogin_own";         /* owned by kLogin, with its schema */
constexpr const char* kForeignDb = "zslogin_foreign"; /* owned by the test login */
constexpr const char* kMissingDb = "zslogin_missing";
constexpr const char* kAdminDb = "zslogin_admin";   /* owned by kLogin, "zyl" the test login's */
constexpr const char* kClosedDb = "zslogin_closed"; /* the same, "zyl" without USAGE for kLogin */

/* The environment the program sees: the home, and none of libpq's login settings unless a
 * case gives them; HOME is a folder of the test's own, so no ~/.pgpass of the machine counts. */
std::vector<std::string> environment(const Home& home, const std::vector<std::string>& extra)
{
    std::vector<std::string> env = zyltest::environment_with(
        {"ZYLHOME", "PGUSER", "PGPASSWORD", "PGPASSFILE", "PGDATABASE", "HOME", "ZYL_DATABASE"},
        {"ZYLHOME=" + home.dir(), "HOME=" + home.dir()});
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::string data_source(const std::string& database)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    return "host=" + s.host + " port=" + s.port + " dbname=" + database;
}

class SetupLogin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        drop_all();
        create_login(kLogin, kPassword);
        fresh_own_database();
        sql_on("postgres", std::string("CREATE DATABASE ") + kForeignDb + " OWNER " +
                               zyltest::pg_settings().user);
        /* an admin schema that another role made: the login may read it, or not even that */
        create_owned_database(kAdminDb, kLogin);
        sql_on("postgres", std::string("CREATE ROLE ") + kAdminDb + "_users NOLOGIN");
        sql_on(kAdminDb, std::string("CREATE SCHEMA zyl; GRANT USAGE ON SCHEMA zyl TO ") + kLogin);
        create_owned_database(kClosedDb, kLogin);
        sql_on("postgres", std::string("CREATE ROLE ") + kClosedDb + "_users NOLOGIN");
        sql_on(kClosedDb, "CREATE SCHEMA zyl");
    }
    static void TearDownTestSuite() { drop_all(); }
    /* The login's database as a new user gets it: owned by it, with its schema, no instance. */
    static void fresh_own_database()
    {
        drop_database(kOwnDb);
        sql_on("postgres", std::string("DROP ROLE IF EXISTS ") + kOwnDb + "_users");
        create_owned_database(kOwnDb, kLogin);
    }
    static void drop_all()
    {
        for (const char* db : {kOwnDb, kForeignDb, kAdminDb, kClosedDb})
            drop_database(db);
        for (const std::string& role :
             {std::string(kOwnDb) + "_users", std::string(kForeignDb) + "_users",
              std::string(kAdminDb) + "_users", std::string(kClosedDb) + "_users",
              std::string(kLogin)})
            sql_on("postgres", "DROP ROLE IF EXISTS " + role);
    }

    zyltest::Outcome run(const std::vector<std::string>& args,
                         const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> a = {home_.dir() + "/bin/zylsetup"};
        a.insert(a.end(), args.begin(), args.end());
        return zyltest::run_program(a, environment(home_, extra), "", std::chrono::seconds(120));
    }
    /* A password file of the home with lines, of the mode given. */
    std::string password_file(const std::string& lines, mode_t mode) const
    {
        const std::string path = home_.dir() + "/pgpass";
        std::ofstream(path) << lines;
        chmod(path.c_str(), mode);
        return path;
    }

    Home home_{false};
};

// ---- logins and rights --------------------------------------------------------------------

TEST_F(SetupLogin, EachLoginAndRightIsTakenOrRefusedWithItsLines)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const std::string own = data_source(kOwnDb);
    const std::string file_line = s.host + ":" + s.port + ":" + kOwnDb + ":" + kLogin + ":" +
                                  kPassword + "\n";
    const std::string pass_file = password_file(file_line, 0600);
    const std::string no_version = "No VERSION table found for DBMS user \"zyl\".\n";
    const std::string no_roles =
        std::string("the login ") + kLogin + " may not create roles and there is no role " +
        kOwnDb + "_users (CREATE ROLE " + kOwnDb + "_users NOLOGIN, or ALTER ROLE " + kLogin +
        " CREATEROLE)\n";
    const std::vector<LoginCase> cases = {
        {"-u and -p", {"-o", "list", "-q", "-u", kLogin, "-p", kPassword, "-s", own}, {},
         no_version, 1},
        {"PGUSER and PGPASSWORD", {"-o", "list", "-q", "-s", own},
         {std::string("PGUSER=") + kLogin, std::string("PGPASSWORD=") + kPassword}, no_version,
         1},
        {"the password file", {"-o", "list", "-q", "-u", kLogin, "-s", own},
         {"PGPASSFILE=" + pass_file}, no_version, 1},
        {"-p before PGPASSWORD", {"-o", "list", "-q", "-u", kLogin, "-p", kPassword, "-s", own},
         {"PGPASSWORD=wrong"}, no_version, 1},
        {"no password, no terminal", {"-o", "list", "-q", "-u", kLogin, "-s", own}, {},
         "Error: Bad login user (-9).\nError: Unable to connect\n" + refused_connection_text() +
             "fe_sendauth: no password supplied (SQLSTATE 28P01)\n"
             "no password given: use -p, set PGPASSWORD, or put the login in the password file "
             "(PGPASSFILE, else ~/.pgpass)\n",
         1},
        {"no -u, no PGUSER: the operating-system login", {"-o", "list", "-q", "-s", own},
         {std::string("PGPASSWORD=") + kPassword},
         "Error: Bad login user (-9).\nError: Unable to connect\n" + refused_connection_text() +
             "FATAL:  28P01: password authentication failed for user \"" + os_login() +
             "\" (SQLSTATE 28P01)\n",
         1},
        {"a wrong password", {"-o", "list", "-q", "-u", kLogin, "-p", "wrong", "-s", own}, {},
         "Error: Bad login user (-9).\nError: Unable to connect\n" + refused_connection_text() +
             "FATAL:  28P01: password authentication failed for user \"" + kLogin +
             "\" (SQLSTATE 28P01)\n",
         1},
        {"PGUSER of another login", {"-o", "list", "-q", "-s", own},
         {"PGUSER=zslogin_nobody", std::string("PGPASSWORD=") + kPassword},
         "Error: Bad login user (-9).\nError: Unable to connect\n" + refused_connection_text() +
             "FATAL:  28P01: password authentication failed for user \"zslogin_nobody\" "
             "(SQLSTATE 28P01)\n",
         1},
        {"a missing database",
         {"-o", "list", "-q", "-u", kLogin, "-p", kPassword, "-s", data_source(kMissingDb)}, {},
         "Error: Invalid database name (-162).\nError: Unable to connect\n" + refused_connection_text() +
             "FATAL:  3D000: database \"" + kMissingDb + "\" does not exist (SQLSTATE 3D000)\n",
         1},
        {"no CREATEROLE", {"-o", "install", "-N", "-q", "-u", kLogin, "-p", kPassword, "-s", own},
         {}, "ZYL schema object install not completed.\n" + no_roles, 1},
        {"not the owner, no schema of its name",
         {"-o", "install", "-N", "-q", "-u", kLogin, "-p", kPassword, "-s",
          data_source(kForeignDb)},
         {},
         std::string("ZYL schema object install not completed.\nthe login ") + kLogin +
             " does not own the database " + kForeignDb + " (ALTER DATABASE " + kForeignDb +
             " OWNER TO " + kLogin + ")\nthe login " + kLogin + " may not create roles and " +
             "there is no role " + kForeignDb + "_users (CREATE ROLE " + kForeignDb +
             "_users NOLOGIN, or ALTER ROLE " + kLogin + " CREATEROLE)\nthe login " + kLogin +
             " has no schema of its own name (CREATE SCHEMA " + kLogin + " AUTHORIZATION " +
             kLogin + ")\n",
         1},
        {"the admin schema another role made",
         {"-o", "install", "-N", "-q", "-u", kLogin, "-p", kPassword, "-s", data_source(kAdminDb)},
         {},
         std::string("ZYL schema object install not completed.\nthe login ") + kLogin +
             " does not own the admin schema zyl, which is there already (ALTER SCHEMA zyl OWNER "
             "TO " + kLogin + ")\n",
         1},
        {"the admin schema closed to the login",
         {"-o", "install", "-N", "-q", "-u", kLogin, "-p", kPassword, "-s", data_source(kClosedDb)},
         {},
         "Error: Insufficient permissions (-25).\nError: Error in getting ZYL server Release\n"
         "PostgreSQL: permission denied for schema zyl (SQLSTATE 42501)\n",
         1},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        const zyltest::Outcome o = run(c.args, c.env);
        EXPECT_EQ(o.status, c.status) << shown(o);
        EXPECT_EQ(o.err, c.err) << shown(o);
        EXPECT_EQ(o.out, "") << shown(o);
        EXPECT_EQ(o.err.find("console mode"), std::string::npos) << shown(o);
    }
    /* the refusals changed nothing: no admin schema, no instance role, no table in another's */
    EXPECT_EQ(value_on(kOwnDb, "SELECT count(*) FROM pg_namespace WHERE nspname = 'zyl'"), "0");
    EXPECT_EQ(value_on(kAdminDb, "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                 "c.relnamespace WHERE n.nspname = 'zyl'"),
              "0");
    EXPECT_EQ(value_on(kOwnDb, std::string("SELECT count(*) FROM pg_roles WHERE rolname = '") +
                                kOwnDb + "_users'"),
              "0");
}

TEST_F(SetupLogin, APasswordFileOthersMayReadIsNotRead)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const std::string path = password_file(s.host + ":" + s.port + ":*:" + kLogin + ":" +
                                               kPassword + "\n",
                                           0644);
    const zyltest::Outcome o =
        run({"-o", "list", "-q", "-u", kLogin, "-s", data_source(kOwnDb)}, {"PGPASSFILE=" + path});
    EXPECT_EQ(o.status, 1) << shown(o);
    EXPECT_EQ(zyltest::lines_of(o.err).front(),
              "WARNING: password file \"" + path +
                  "\" has group or world access; permissions should be u=rw (0600) or less")
        << shown(o);
    EXPECT_NE(o.err.find("fe_sendauth: no password supplied"), std::string::npos)
        << shown(o);
}

TEST_F(SetupLogin, TheRoleMadeBeforehandLetsALoginWithoutCreateroleInstall)
{
    sql_on("postgres", std::string("CREATE ROLE ") + kOwnDb + "_users NOLOGIN");
    const zyltest::Outcome o = run({"-o", "install", "-N", "-q", "-s", data_source(kOwnDb)},
                                   {std::string("PGUSER=") + kLogin,
                                    std::string("PGPASSWORD=") + kPassword});
    EXPECT_EQ(o.status, 0) << shown(o);
    EXPECT_NE(o.out.find("\nSuccessfully installed Quellix.\n"), std::string::npos)
        << shown(o);
    const zyltest::Outcome list = run({"-o", "list", "-q", "-u", kLogin, "-p", kPassword, "-s",
                                       data_source(kOwnDb)});
    EXPECT_EQ(list.status, 0) << shown(list);
    EXPECT_EQ(zyltest::lines_of(list.out).at(1), "ZYL Server at Rev: 8.1.1.") << shown(list);
    fresh_own_database(); /* as the other cases expect it */
}

// ---- answers -------------------------------------------------------------------------------

TEST_F(SetupLogin, HelpAndVersionAnswerWithStatus0AndAMistakeWith1)
{
    const std::string program = home_.dir() + "/bin/zylsetup";
    struct Case {
        std::vector<std::string> args;
        std::string first_line; /* of standard output */
        int status;
    };
    const std::vector<Case> cases = {
        {{"-h"}, "", 0},
        {{"-?"}, "", 0},
        {{"--help"}, "", 0},
        {{"-o", "list", "-h"}, "", 0},
        {{"-Z"}, "illegal option -- Z ", 1},
        {{"--version"}, "zylsetup 8.1.1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const zyltest::Outcome o = run(c.args);
        EXPECT_EQ(o.status, c.status) << shown(o);
        const std::vector<std::string> lines = zyltest::lines_of(o.out);
        ASSERT_FALSE(lines.empty()) << shown(o);
        if (c.first_line != "zylsetup 8.1.1") {
            EXPECT_NE(o.out.find("\n\nUsage for " + program + ":\n\n"), std::string::npos)
                << shown(o);
            EXPECT_NE(o.out.find("\t-s \tlibpq data source: a host name or key=value settings "
                                 "such as\n"),
                      std::string::npos)
                << shown(o);
            EXPECT_NE(o.out.find("\t-H \tZYL home directory (default: ZYLHOME)\n"),
                      std::string::npos)
                << shown(o);
        }
        if (!c.first_line.empty()) {
            EXPECT_EQ(lines.front(), c.first_line) << shown(o);
        }
    }
}

TEST_F(SetupLogin, TheEndOfInputAtTheQuestionInstallsNothingAndEndsWith1)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    sql_on(kForeignDb, "CREATE SCHEMA IF NOT EXISTS " + s.user);
    const zyltest::Outcome o = run({"-o", "install", "-q", "-s", data_source(kForeignDb)},
                                   {"PGUSER=" + s.user, "PGPASSWORD=" + s.password});
    EXPECT_EQ(o.status, 1) << shown(o);
    EXPECT_EQ(o.out, "Install or update Quellix schema objects: Are you sure? (Y/N): ")
        << shown(o);
    EXPECT_EQ(o.err, "No answer on standard input: nothing was done; -N runs without the "
                     "question.\n")
        << shown(o);
    EXPECT_EQ(value_on(kForeignDb, "SELECT count(*) FROM pg_namespace WHERE nspname = 'zyl'"), "0");
}

// ---- terminal ------------------------------------------------------------------------------

TEST_F(SetupLogin, AtATerminalThePasswordIsAskedForWithoutEcho)
{
    const std::vector<std::string> args = {home_.dir() + "/bin/zylsetup", "-o", "list", "-q",
                                           "-u", kLogin, "-s", data_source(kOwnDb)};
    const zyltest::TerminalOutcome o = zyltest::run_on_terminal(
        args, environment(home_, {}), std::string("Password for user ") + kLogin + ": ",
        kPassword);
    ASSERT_TRUE(o.prompted) << o.seen;
    EXPECT_TRUE(o.echo_was_off) << o.seen;
    EXPECT_EQ(o.status, 1) << o.seen;
    EXPECT_NE(o.seen.find("No VERSION table found for DBMS user \"zyl\"."), std::string::npos)
        << o.seen;
    EXPECT_EQ(o.seen.find(kPassword), std::string::npos) << o.seen;
}

}  // namespace
