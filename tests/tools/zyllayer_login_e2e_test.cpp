/*
 * tests/tools/zyllayer_login_e2e_test.cpp
 *    How the layer command of the build's home logs in and what it says when it cannot go on,
 *    run as a user runs it by direct connection on an instance of its own (a login without
 *    CREATEROLE whose role was made beforehand): one table of cases, each with its exact lines
 *    on standard error and its status.
 *
 *    logins:   -u/-p, PGUSER with PGPASSWORD, the password file, ZYLPASSWORD before PGPASSWORD,
 *              no password and no terminal, no user (the operating-system login's), a wrong
 *              password, a missing database
 *    answers:  -h and --help with status 0, --version; -q leaves no blank line; errors on
 *              standard error
 *    messages: a grid size below the smallest says its unit and -x; a missing spatial
 *              reference says how to get one; a delete says that the column stays
 *    terminal: the password asked for on a pseudo-terminal, without echo
 *
 *    The role, its instance role and the database are this file's own (zllogin_...), dropped at
 *    the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/zylsetup_fixture.h"

namespace {

using namespace zylsetup_test;

// Sets up one instance in a database owned by a plain login, then runs the layer command against
// it and compares streams and status with fixed texts. The suite's setup fills home_, and the
// helpers build on it: environment() gives a run its variables, command() its leading options, and
// run() joins the two and returns the outcome. Tests that need a layer create a table of their own
// first, so they do not depend on each other. Two tests bypass run(): one must control the whole
// command line, the other needs a terminal.
constexpr const char* kLogin = "zllogin_user";
constexpr const char* kPassword = "zllogin-pass-5";
constexpr const char* kDb = "zllogin_db";
constexpr const char* kDirect = "zyl:sqlserver:";

// The database, the roles and the home are made once for the suite and shared by its tests. A test
// that changes the instance must therefore work on a table name no other test uses, as logins and
// messages do.
class LayerLogin : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Clears what an interrupted earlier run may have left; otherwise creating the same roles
        // and database again would fail.
        drop_all();
        create_login(kLogin, kPassword);
        // The instance role is made here by the administrator because the login that runs zylsetup
        // may not create roles. Its name is the database's name plus _users, and drop_all builds
        // the same name.
        sql_on("postgres", std::string("CREATE ROLE ") + kDb + "_users NOLOGIN");
        create_owned_database(kDb, kLogin);
        // Must come before the call of environment() below, which takes ZYLHOME and HOME from
        // home_.
        home_ = new zylsetup_test::Home(false);
        const zyltest::PgSettings& s = zyltest::pg_settings();
        // Installs as kLogin and not as the administrator, so the instance belongs to the login
        // under test. The bound is 120 seconds here, against 60 for a run of the layer command.
        const zyltest::Outcome o = zyltest::run_program(
            {home_->dir() + "/bin/zylsetup", "-o", "install", "-N", "-q", "-u", kLogin, "-p",
             kPassword, "-s", "host=" + s.host + " port=" + s.port + " dbname=" + kDb},
            environment({}), "", std::chrono::seconds(120));
        ASSERT_EQ(o.status, 0) << shown(o);
    }
    static void TearDownTestSuite()
    {
        drop_all();
        delete home_;
        home_ = nullptr;
    }
    static void drop_all()
    {
        // The database goes first: PostgreSQL refuses to drop a role that still owns a database or
        // has objects in one. The roles belong to the whole cluster, so dropping the database does
        // not remove them.
        drop_database(kDb);
        sql_on("postgres", std::string("DROP ROLE IF EXISTS ") + kDb + "_users");
        sql_on("postgres", std::string("DROP ROLE IF EXISTS ") + kLogin);
    }
    /* The home, HOME a folder of its own (no ~/.pgpass of the machine), none of the login
     * settings unless a case gives them; the cluster's host and port stay. */
    static std::vector<std::string> environment(const std::vector<std::string>& extra)
    {
        // Before the home exists, a path that is not there stands in, so this can be called
        // without dereferencing a null pointer.
        const std::string dir = home_ != nullptr ? home_->dir() : "/nonexistent";
        std::vector<std::string> env = zyltest::environment_with(
            {"ZYLHOME", "HOME", "PGUSER", "PGPASSWORD", "PGPASSFILE", "PGDATABASE", "ZYLUSER",
             "ZYLPASSWORD", "ZYLSERVER", "ZYLINSTANCE", "ZYLDATABASE"},
            {"ZYLHOME=" + dir, "HOME=" + dir});
        // A case's settings come last. The login names were removed above, so PGUSER or
        // ZYLPASSWORD given here is the one entry of that name.
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    static std::vector<std::string> command(const std::vector<std::string>& args)
    {
        // The case's arguments follow the defaults, so a case can repeat an option: the
        // missing-database case adds a second -D, and its expected message names that later value.
        std::vector<std::string> a = {home_->dir() + "/bin/zyllayer", "-i", kDirect, "-D", kDb};
        a.insert(a.end(), args.begin(), args.end());
        return a;
    }
    static zyltest::Outcome run(const std::vector<std::string>& args,
                                const std::vector<std::string>& extra = {})
    {
        // The empty started line makes run_program wait for the end instead of stopping the
        // program with SIGTERM at a matching line.
        return zyltest::run_program(command(args), environment(extra), "",
                                    std::chrono::seconds(60));
    }
    static std::string password_file()
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        const std::string path = home_->dir() + "/pgpass";
        // One line in libpq's form host:port:database:user:password, after a comment line that the
        // reader has to skip. The temporary stream is closed at the end of this statement, so the
        // text is on disk before the path is handed out.
        std::ofstream(path) << "# the layer command's login\n"
                            << s.host << ":" << s.port << ":" << kDb << ":" << kLogin << ":"
                            << kPassword << "\n";
        // libpq ignores a password file that group or others can access, so with wider permissions
        // the case would end as one without a password.
        chmod(path.c_str(), 0600);
        return path;
    }

    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite and set back to
    // null there.
    static inline zylsetup_test::Home* home_ = nullptr;
};

TEST_F(LayerLogin, EachLoginIsTakenOrRefusedWithItsLines)
{
    // SET ROLE makes the login the owner of the new table, which it needs to add a layer to it.
    sql_on(kDb, std::string("SET ROLE ") + kLogin + "; CREATE TABLE logins (id integer)");
    // The layer the cases describe. Its grid passes the size check: 1000 times the xyscale 1000 is
    // 1,000,000 system units, between 256 and 2147483647.
    const zyltest::Outcome added =
        run({"-o", "add", "-q", "-l", "logins,shape", "-e", "p", "-g", "1000", "-x", "0,0,1000",
             "-u", kLogin, "-p", kPassword});
    ASSERT_EQ(added.status, 0) << shown(added);
    EXPECT_EQ(added.out, "Successfully Created Layer.\n") << shown(added);
    const std::vector<std::string> describe = {"-o", "describe", "-q", "-l", "logins,shape"};
    // Stands in the output of a successful describe, with the column in capitals though it was
    // given as shape. The loop uses it to tell a real answer from a mere status 0.
    const std::string described = "Spatial Column     : SHAPE";
    const std::string no_password =
        "\t Error: Database user password must be specified.\n"
        "no password given: use -p, set PGPASSWORD, or put the login in the password file "
        "(PGPASSFILE, else ~/.pgpass)\n";
    // Rows that succeed expect an empty standard error. The rows without a password rely on
    // standard input being /dev/null, so there is no terminal to prompt on. The row with a
    // password but no user shows the fallback name through the server's own message, which must
    // quote os_login().
    const std::vector<LoginCase> cases = {
        {"-u and -p", {"-u", kLogin, "-p", kPassword}, {}, "", 0},
        {"PGUSER and PGPASSWORD", {},
         {std::string("PGUSER=") + kLogin, std::string("PGPASSWORD=") + kPassword}, "", 0},
        {"the password file", {"-u", kLogin}, {"PGPASSFILE=" + password_file()}, "", 0},
        {"ZYLPASSWORD before PGPASSWORD", {"-u", kLogin},
         {std::string("ZYLPASSWORD=") + kPassword, "PGPASSWORD=wrong"}, "", 0},
        {"no password, no terminal", {"-u", kLogin}, {}, no_password, 1},
        {"no -u, no PGUSER: the operating-system login", {}, {}, no_password, 1},
        {"no -u, no PGUSER, a password", {}, {std::string("PGPASSWORD=") + kPassword},
         "Error: Bad login user (-9).\nError: Could not create a connection.\n" +
             refused_connection_text() + "FATAL:  28P01: password authentication failed for user \"" +
             os_login() + "\" (SQLSTATE 28P01)\n",
         1},
        {"a wrong password", {"-u", kLogin, "-p", "wrong"}, {},
         "Error: Bad login user (-9).\nError: Could not create a connection.\n" + refused_connection_text() +
             "FATAL:  28P01: password authentication failed for user \"" + kLogin +
             "\" (SQLSTATE 28P01)\n",
         1},
        {"a missing database", {"-u", kLogin, "-p", kPassword, "-D", "zllogin_missing"}, {},
         "Error: Invalid database name (-162).\nError: Could not create a connection.\n" +
             refused_connection_text() +
             "FATAL:  3D000: database \"zllogin_missing\" does not exist (SQLSTATE 3D000)\n",
         1},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = describe;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const zyltest::Outcome o = run(args, c.env);
        EXPECT_EQ(o.status, c.status) << shown(o);
        EXPECT_EQ(o.err, c.err) << shown(o);
        // Compares two truths: the described line must be there when status 0 is expected and
        // missing when it is not.
        EXPECT_EQ(o.out.find(described) != std::string::npos, c.status == 0) << shown(o);
        // rfind with position 0 tests the start of the text alone, so a blank line further down
        // does not fail this.
        EXPECT_EQ(o.out.rfind(" \n", 0), std::string::npos) << "-q: no blank line\n" << shown(o);
        // Both streams are searched, in accepted and refused logins alike: the password must not
        // be shown back.
        EXPECT_EQ((o.out + o.err).find(kPassword), std::string::npos) << shown(o);
    }
}

TEST_F(LayerLogin, EachMessageSaysWhatToDo)
{
    sql_on(kDb, std::string("SET ROLE ") + kLogin + "; CREATE TABLE messages (id integer)");
    const std::vector<std::string> login = {"-u", kLogin, "-p", kPassword};
    struct Case {
        std::vector<std::string> args;
        std::string out; /* exactly */
        std::string err; /* exactly */
        int status;
    };
    // The order matters: the three refused adds must leave no layer behind, the fourth creates it
    // and the fifth deletes it. Limits are converted to coordinate units: with xyscale 1000 the
    // smallest size is 256 / 1000 = 0.256, and 0.1 is refused as 0.1 * 1000 = 100 system units.
    // Without -x the scale is 1, so 100 is refused against 256 itself.
    const std::vector<Case> cases = {
        {{"-o", "add", "-q", "-l", "messages,shape", "-e", "p", "-g", "100"}, "",
         "Error: Invalid Minimum Grid Size: 100, must be greater than 256\n"
         "Grid sizes are in coordinate units and the limits in system units (a size times the "
         "xyscale of -x <xoffset,yoffset,xyscale>, here 1): 100 system units; the limits are "
         "256 and 2147483647.\n",
         1},
        {{"-o", "add", "-q", "-l", "messages,shape", "-e", "p", "-g", "0.1", "-x", "0,0,1000"}, "",
         "Error: Invalid Minimum Grid Size: 0.1, must be greater than 0.256\n"
         "Grid sizes are in coordinate units and the limits in system units (a size times the "
         "xyscale of -x <xoffset,yoffset,xyscale>, here 1000): 100 system units; the limits are "
         "256 and 2147483647.\n",
         1},
        {{"-o", "add", "-q", "-l", "messages,shape", "-e", "p", "-R", "4326"}, "",
         "Error: Spatial reference entry does not exist (-255).\n"
         "Error: Error in getting spatial reference info object\n"
         "Spatial reference 4326 does not exist in this instance: leave out -R and give -x "
         "<xoffset,yoffset,xyscale> (and -z, -m, -G as needed), which makes the layer a spatial "
         "reference of its own; zyllayer -o describe_long shows each layer's SRID for a later "
         "-R.\n",
         1},
        {{"-o", "add", "-q", "-l", "messages,shape", "-e", "p", "-g", "1000", "-x", "0,0,1000"},
         "Successfully Created Layer.\n", "", 0},
        {{"-o", "delete", "-q", "-N", "-l", "messages,shape"},
         "Successfully Deleted Layer with Table messages.\n"
         "The table keeps its column shape, now NULL (ALTER TABLE messages DROP COLUMN shape "
         "removes it).\n",
         "", 0},
    };
    for (const Case& c : cases) {
        // The label is the row's own last argument, such as 4326, taken before the login is
        // appended.
        SCOPED_TRACE(c.args.at(c.args.size() - 1));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), login.begin(), login.end());
        const zyltest::Outcome o = run(args);
        EXPECT_EQ(o.status, c.status) << shown(o);
        EXPECT_EQ(o.out, c.out) << shown(o);
        EXPECT_EQ(o.err, c.err) << shown(o);
    }
    /* the delete kept the column, as it said */
    EXPECT_EQ(value_on(kDb, std::string("SELECT count(*) FROM information_schema.columns WHERE "
                                     "table_schema = '") +
                             kLogin + "' AND table_name = 'messages' AND column_name = 'shape'"),
              "1");
}

TEST_F(LayerLogin, HelpAndVersionAnswerWithStatus0)
{
    // The full path, because the usage heading repeats the program's name as it was called.
    const std::string program = home_->dir() + "/bin/zyllayer";
    struct Case {
        std::vector<std::string> args;
        std::string part; /* of standard output */
        int status;
    };
    // Asking for help ends with 0, while the same usage text after an empty command line ends with
    // 1. An option before -h narrows the help: with -o delete the text about the kept column is
    // expected.
    const std::vector<Case> cases = {
        {{"-h"}, "Usage for " + program + ":\n\n", 0},
        {{"-?"}, "Usage for " + program + ":\n\n", 0},
        {{"--help"}, "\tregister      \tRegister the Map Layer\n", 0},
        {{"-o", "delete", "-h"}, "                  (the table keeps its spatial column, set to "
                                 "NULL)\n", 0},
        {{}, "Usage for " + program + ":\n\n", 1},
        {{"-Z"}, "zyllayer -h\nzyllayer -?\n", 1},
        {{"--version"}, "zyllayer 8.1.1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
        // Built by hand and not by command(), which would put -i and -D in front and leave no run
        // without arguments.
        std::vector<std::string> a = {program};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const zyltest::Outcome o = zyltest::run_program(a, environment({}));
        EXPECT_EQ(o.status, c.status) << shown(o);
        EXPECT_NE(o.out.find(c.part), std::string::npos) << shown(o);
    }
}

TEST_F(LayerLogin, AtATerminalThePasswordIsAskedForWithoutEcho)
{
    // No password is given by option or variable, so the command has to ask. The terminal carries
    // standard output and standard error together, and seen holds both.
    const zyltest::TerminalOutcome o = zyltest::run_on_terminal(
        command({"-o", "describe", "-u", kLogin}), environment({}),
        "Enter Database User password: ", kPassword);
    // Stops here without a prompt: the searches for absent texts below would then pass without
    // proving anything.
    ASSERT_TRUE(o.prompted) << o.seen;
    EXPECT_TRUE(o.echo_was_off) << o.seen;
    EXPECT_EQ(o.seen.find(kPassword), std::string::npos) << o.seen;
    // The typed password was taken: a wrong one gives this line, as the table of logins expects.
    EXPECT_EQ(o.seen.find("Error: Bad login user"), std::string::npos) << o.seen;
}

}  // namespace
