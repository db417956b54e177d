/*
 * tests/tools/zylport_main_e2e_test.cpp
 *    zylport of the build's home run as an administrator runs it, on a private instance.
 *
 *    options:   each bad option, a missing home and a home without bin/zylwork get one line
 *               naming it on standard error and status 1, before the database is opened
 *               (so before anything listens); unknown options and missing values add the
 *               usage; -h prints the usage with every option and the password's sources;
 *               --help the same and --version the release, both with status 0 and no home;
 *               a listener of another name looks for the worker of its name
 *    passwords: ZYL_DBA_PASSWORD, else PGPASSWORD, PGPASSFILE or ~/.pgpass; a wrong or
 *               missing one refused with -93; no password in any line
 *    database:  a missing database refused with PostgreSQL's text naming it
 *    second:    a second listener of a running instance refused with the first's pid and port
 *               while the first serves on; the instance free again once the first has gone;
 *               a listener of a copy of the home (a run folder of its own) refused alike,
 *               since the claim is also held in the database, and a killed listener's claim
 *               there gone at once
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/svr_e2e_fixture.h"
#include "tests/tools/program_run.h"
#include "tests/tools/zylsetup_fixture.h"
#include "vx.h"

namespace {

using svrclient::free_port;
using zyltest::environment_with;
using zyltest::lines_of;
using zyltest::Outcome;
using zyltest::Program;
using zyltest::run_program;
using namespace std::chrono_literals;

constexpr const char* kSchema = "zpstart";
constexpr const char* kInstance = "zpstart_zyl";
constexpr const char* kStarted = "listening on port";

// What every case decides itself: the password sources and the home.
const std::vector<std::string> kControlled = {"ZYLHOME",   "ZYL_DBA_PASSWORD", "PGPASSWORD",
                                              "PGPASSFILE", "HOME",             "ZYL_DATABASE"};

class ZylportStart : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        svre2e::create_instance(kSchema, kInstance);
        char dir[] = "/tmp/zpstart_XXXXXX";
        scratch_ = mkdtemp(dir) != nullptr ? dir : "";
    }
    static void TearDownTestSuite()
    {
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
        std::remove((scratch_ + "/.pgpass").c_str());
        std::remove((scratch_ + "/pgpass").c_str());
        rmdir((scratch_ + "/home").c_str());
        rmdir(scratch_.c_str());
    }

    static std::string program() { return svre2e::home_dir() + "/bin/zylport"; }
    // The listener's arguments on a free port of 127.0.0.1, then extra (a later option wins).
    static std::vector<std::string> args(const std::vector<std::string>& extra = {},
                                         bool with_port = true)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        std::vector<std::string> a = {program(), "-i", kInstance, "-a", "127.0.0.1", "-s",
                                      kSchema, "-u", s.user, "-d", s.database};
        if (with_port) {
            a.push_back("-p");
            a.push_back(std::to_string(free_port()));
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    // The environment of a start: the build's home, HOME the scratch folder, and env.
    static std::vector<std::string> env(const std::vector<std::string>& extra)
    {
        std::vector<std::string> e = {"ZYLHOME=" + svre2e::home_dir(), "HOME=" + scratch_};
        e.insert(e.end(), extra.begin(), extra.end());
        return environment_with(kControlled, e);
    }
    static std::string right_password() { return zyltest::pg_settings().password; }
    // A password file of one line for every host and database, mode 0600 as libpq wants it.
    static std::string password_file(const std::string& name, const std::string& password)
    {
        const std::string path = scratch_ + "/" + name;
        std::ofstream(path) << "*:*:*:" << zyltest::pg_settings().user << ":" << password << "\n";
        chmod(path.c_str(), 0600);
        return path;
    }
    static inline std::string scratch_;
};

std::string shown(const Outcome& o)
{
    return "status " + std::to_string(o.status) + "\nstdout:\n" + o.out + "stderr:\n" + o.err;
}

// ---- options ------------------------------------------------------------------------------

TEST_F(ZylportStart, EachBadOptionOrHomeGetsOneLineNamingItAndStatus1)
{
    const std::string bare_home = scratch_ + "/home"; /* a folder, but no bin/zylwork */
    mkdir(bare_home.c_str(), 0700);
    const std::string password = "ZYL_DBA_PASSWORD=" + right_password();
    struct Case {
        std::vector<std::string> extra; /* after the full, working command line */
        std::vector<std::string> env;
        std::string named;              /* what the line must say */
        bool usage;                     /* the usage follows the line */
        bool with_port = true;
    };
    const std::vector<Case> cases = {
        {{"-p", "99999"}, {password}, "zylport: -p 99999: the port must be a number", false},
        {{"-p", "abc"}, {password}, "zylport: -p abc: the port must be a number", false},
        {{"-p", "0"}, {password}, "zylport: -p 0: the port must be a number", false},
        {{"-p", "51x"}, {password}, "zylport: -p 51x: the port must be a number", false},
        {{"-m", "7"}, {password}, "zylport: -m 7: the connection mode must be 1, 2, 3 or 4", false},
        {{"-m", "one"}, {password}, "zylport: -m one: the connection mode", false},
        {{"-a", "no.such.host"}, {password}, "zylport: -a no.such.host: not an IPv4 address", false},
        {{"-i", "a/b"}, {password}, "zylport: -i a/b: an instance name", false},
        {{"-i", "zpstart_no_such_service"}, {password},
         "zylport: -i zpstart_no_such_service: the system knows no TCP service", false, false},
        {{"-H", "/nonexistent/zylhome"}, {password},
         "zylport: -H /nonexistent/zylhome: no such folder", false},
        {{"-H", bare_home}, {password},
         "zylport: -H " + bare_home + ": not a home folder (it has no bin/zylwork)", false},
        {{"-Z"}, {password}, "zylport: unknown option -Z", true},
        {{"-h2"}, {password}, "zylport: unknown option -h2", true},
        {{"-p"}, {password}, "zylport: -p needs a value", true},
        {{"extra"}, {password}, "zylport: unexpected argument \"extra\"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        const Outcome o = run_program(args(c.extra, c.with_port), env(c.env), kStarted);
        EXPECT_FALSE(o.started) << shown(o);
        EXPECT_EQ(o.status, 1) << shown(o);
        EXPECT_EQ(o.out, "") << shown(o);
        const std::vector<std::string> lines = lines_of(o.err);
        ASSERT_FALSE(lines.empty()) << shown(o);
        EXPECT_EQ(lines[0].rfind(c.named, 0), 0u) << shown(o);
        if (c.usage) {
            ASSERT_GE(lines.size(), 2u) << shown(o);
            EXPECT_EQ(lines[1].rfind("usage: zylport", 0), 0u) << shown(o);
        } else {
            EXPECT_EQ(lines.size(), 1u) << shown(o);
        }
    }
}

TEST_F(ZylportStart, AMissingHomeGetsOneLineNamingZylhomeAndStatus1)
{
    struct Case {
        std::vector<std::string> env;
        std::string named;
    };
    const std::vector<Case> cases = {
        {{}, "zylport: no home folder: set ZYLHOME or give -H home"},
        {{"ZYLHOME="}, "zylport: no home folder: set ZYLHOME or give -H home"},
        {{"ZYLHOME=/nonexistent/zylhome"}, "zylport: ZYLHOME /nonexistent/zylhome: no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        std::vector<std::string> e = c.env;
        e.push_back("ZYL_DBA_PASSWORD=" + right_password());
        const Outcome o = run_program(args(), environment_with(kControlled, e), kStarted);
        EXPECT_FALSE(o.started) << shown(o);
        EXPECT_EQ(o.status, 1) << shown(o);
        EXPECT_EQ(o.out, "") << shown(o);
        EXPECT_EQ(o.err, c.named + "\n") << shown(o);
    }
}

TEST_F(ZylportStart, AListenerOfAnotherNameLooksForTheWorkerOfItsName)
{
    /* the build's listener copied under another name into a folder of its own, beside the
     * build's libraries; the home it is given has the build's worker but not that name's */
    const std::string alt = scratch_ + "/alt";
    mkdir(alt.c_str(), 0700);
    mkdir((alt + "/bin").c_str(), 0700);
    const std::string copy = alt + "/bin/zylportalt";
    std::filesystem::copy_file(program(), copy, std::filesystem::copy_options::overwrite_existing);
    chmod(copy.c_str(), 0700);
    const std::string lib = alt + "/lib";
    std::remove(lib.c_str());
    ASSERT_EQ(symlink((svre2e::home_dir() + "/lib").c_str(), lib.c_str()), 0);
    std::vector<std::string> a = args({"-H", svre2e::home_dir()});
    a[0] = copy;
    const Outcome o = run_program(a, env({"ZYL_DBA_PASSWORD=" + right_password()}), kStarted);
    std::remove(copy.c_str());
    std::remove(lib.c_str());
    rmdir((alt + "/bin").c_str());
    rmdir(alt.c_str());
    EXPECT_FALSE(o.started) << shown(o);
    EXPECT_EQ(o.status, 1) << shown(o);
    EXPECT_EQ(o.err, "zylport: -H " + svre2e::home_dir() +
                         ": not a home folder (it has no bin/zylworkalt)\n")
        << shown(o);
}

TEST_F(ZylportStart, DashHPrintsTheUsageWithEveryOptionAndThePasswordsSources)
{
    const Outcome o = run_program({program(), "-h"}, env({}), kStarted);
    EXPECT_FALSE(o.started) << shown(o);
    EXPECT_EQ(o.status, 0) << shown(o);
    EXPECT_EQ(o.err, "") << shown(o);
    EXPECT_EQ(o.out.rfind("usage: zylport", 0), 0u) << shown(o);
    for (const char* option : {"-i instance", "-p port", "-a address", "-m mode", "-x ",
                               "-s admin_schema", "-u admin_user", "-d database", "-H home",
                               "-h "}) {
        const std::string explained = std::string("\n  ") + option;
        EXPECT_NE(o.out.find(explained), std::string::npos) << option << "\n" << o.out;
    }
    for (const char* source : {"ZYL_DBA_PASSWORD", "PGPASSWORD", "PGPASSFILE", "~/.pgpass"})
        EXPECT_NE(o.out.find(source), std::string::npos) << source << "\n" << o.out;
}

TEST_F(ZylportStart, LongHelpAndVersionAnswerWithStatus0BeforeTheHome)
{
    struct Case {
        std::vector<std::string> args;
        std::string out_begins; /* standard output begins with it */
    };
    const std::vector<Case> cases = {
        {{"--help"}, "usage: zylport [-i instance]"},
        {{"-p", "5000", "--help"}, "usage: zylport [-i instance]"},
        {{"--version"}, "zylport 8.1.1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> a = {program()};
        a.insert(a.end(), c.args.begin(), c.args.end());
        /* no home at all: the answer needs none */
        const Outcome o = run_program(a, environment_with(kControlled, {}), kStarted);
        EXPECT_FALSE(o.started) << shown(o);
        EXPECT_EQ(o.status, 0) << shown(o);
        EXPECT_EQ(o.err, "") << shown(o);
        EXPECT_EQ(o.out.rfind(c.out_begins, 0), 0u) << shown(o);
    }
    const Outcome version = run_program({program(), "--version"}, environment_with(kControlled, {}));
    EXPECT_EQ(version.out, "zylport 8.1.1\n") << shown(version);
}

// ---- passwords ----------------------------------------------------------------------------

TEST_F(ZylportStart, ThePasswordComesFromZylDbaPasswordElseLibpqsSources)
{
    const std::string right = right_password();
    const std::string wrong = "zpstart-not-the-password";
    const std::string right_file = password_file("pgpass", right);
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool home_pgpass; /* ~/.pgpass holds the right password */
        bool starts;
        const char* refusal; /* the line's text when refused */
    };
    const std::vector<Case> cases = {
        {"ZYL_DBA_PASSWORD", {"ZYL_DBA_PASSWORD=" + right}, false, true, ""},
        {"PGPASSWORD", {"PGPASSWORD=" + right}, false, true, ""},
        {"PGPASSFILE", {"PGPASSFILE=" + right_file}, false, true, ""},
        {"~/.pgpass", {}, true, true, ""},
        {"empty ZYL_DBA_PASSWORD, PGPASSWORD", {"ZYL_DBA_PASSWORD=", "PGPASSWORD=" + right}, false,
         true, ""},
        {"wrong ZYL_DBA_PASSWORD", {"ZYL_DBA_PASSWORD=" + wrong}, false, false,
         "password authentication failed"},
        {"wrong ZYL_DBA_PASSWORD before a right PGPASSWORD",
         {"ZYL_DBA_PASSWORD=" + wrong, "PGPASSWORD=" + right}, false, false,
         "password authentication failed"},
        {"wrong PGPASSWORD", {"PGPASSWORD=" + wrong}, false, false,
         "password authentication failed"},
        {"no source", {"PGPASSFILE=" + scratch_ + "/none"}, false, false, "no password supplied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.home_pgpass)
            password_file(".pgpass", right);
        const Outcome o = run_program(args(), env(c.env), kStarted);
        std::remove((scratch_ + "/.pgpass").c_str());
        EXPECT_EQ(o.started, c.starts) << shown(o);
        if (!c.starts) {
            EXPECT_EQ(o.status, 1) << shown(o);
            const std::vector<std::string> lines = lines_of(o.err);
            ASSERT_FALSE(lines.empty()) << shown(o);
            EXPECT_EQ(lines.back().rfind("zylport: cannot open the instance (-93): ", 0), 0u)
                << shown(o);
            EXPECT_NE(o.err.find(c.refusal), std::string::npos) << shown(o);
        }
        for (const std::string& secret : {right, wrong}) {
            EXPECT_EQ(o.out.find(secret), std::string::npos) << "a password on standard output";
            EXPECT_EQ(o.err.find(secret), std::string::npos) << "a password on standard error";
        }
    }
}

// ---- the database -------------------------------------------------------------------------

TEST_F(ZylportStart, AMissingDatabaseIsRefusedWithPostgreSQLsTextNamingIt)
{
    const Outcome o = run_program(args({"-d", "zpstart_no_such_db"}),
                                  env({"ZYL_DBA_PASSWORD=" + right_password()}), kStarted);
    EXPECT_FALSE(o.started) << shown(o);
    EXPECT_EQ(o.status, 1) << shown(o);
    const std::vector<std::string> lines = lines_of(o.err);
    ASSERT_EQ(lines.size(), 1u) << shown(o);
    EXPECT_EQ(lines[0].rfind("zylport: cannot open the instance (-162): ", 0), 0u) << shown(o);
    EXPECT_NE(lines[0].find("database \"zpstart_no_such_db\" does not exist"), std::string::npos)
        << shown(o);
}

// ---- a second listener --------------------------------------------------------------------

// A client connection through the listener on port; 0 or the code.
int32_t connect_through(int port)
{
    const zyltest::PgSettings& s = zyltest::pg_settings();
    const std::string instance = "port:" + std::to_string(port);
    VX_CONNECTION c = nullptr;
    VX_ERROR e{};
    const int32_t rc = VX_connection_create("127.0.0.1", instance.c_str(), s.database.c_str(),
                                            s.user.c_str(), s.password.c_str(), &e, &c);
    if (rc == 0) {
        VX_RELEASE r{};
        const int32_t asked = VX_connection_get_release(c, &r);
        VX_connection_free(c);
        return asked;
    }
    return rc;
}

TEST_F(ZylportStart, ASecondListenerOfARunningInstanceIsRefusedWithTheFirstsPidAndPort)
{
    const std::vector<std::string> password = {"ZYL_DBA_PASSWORD=" + right_password()};
    const int first_port = free_port();
    Program first(args({"-p", std::to_string(first_port)}), env(password));
    ASSERT_TRUE(first.wait_for_output(kStarted)) << first.out() << first.err();

    for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"-m", "2"}}) {
        const Outcome second = run_program(args(extra), env(password), kStarted);
        EXPECT_FALSE(second.started) << shown(second);
        EXPECT_EQ(second.status, 1) << shown(second);
        const std::string expected = "zylport: the listener of instance " +
                                     std::string(kInstance) + " runs already (pid " +
                                     std::to_string(first.pid()) + ", port " +
                                     std::to_string(first_port) + ")\n";
        EXPECT_EQ(second.err, expected) << shown(second);
    }
    /* the first serves on: its start pipes are its own */
    EXPECT_TRUE(first.running());
    EXPECT_EQ(connect_through(first_port), 0);

    /* however the first ends, the instance is free for the next listener */
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait_end(), 128 + SIGKILL);
    const int next_port = free_port();
    Program next(args({"-p", std::to_string(next_port)}), env(password));
    EXPECT_TRUE(next.wait_for_output(kStarted)) << next.out() << next.err();
    EXPECT_EQ(connect_through(next_port), 0);
}

/* The claims the instance's listeners hold in the database: advisory locks of this database
 * in the 64-bit form of the admin schema's key space, with the low word's high bit set. */
int claims_in_database()
{
    const std::string sql =
        std::string("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND "
                    "database = (SELECT oid FROM pg_database WHERE datname = "
                    "current_database()) AND objsubid = 1 AND objid >= 2147483648 AND "
                    "classid = '") +
        kSchema + "'::regnamespace";
    zyltest::PgConn c(PQconnectdb(zyltest::pg_settings().conninfo().c_str()));
    zyltest::PgResult r(PQexec(c.get(), sql.c_str()));
    return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
}

TEST_F(ZylportStart, AListenerOfACopyOfTheHomeIsRefusedAndAKilledListenersClaimGoesAtOnce)
{
    const std::vector<std::string> password = {"ZYL_DBA_PASSWORD=" + right_password()};
    const zylsetup_test::Home copy(false); /* its own tmp: no pid file of the first */
    const int first_port = free_port();
    Program first(args({"-p", std::to_string(first_port)}), env(password));
    ASSERT_TRUE(first.wait_for_output(kStarted)) << first.out() << first.err();
    /* the claim of this listener alone (a listener of the test before may be ending) */
    EXPECT_TRUE(svrclient::wait_until([] { return claims_in_database() == 1; }, 5s));

    const Outcome second = run_program(args({"-H", copy.dir()}), env(password), kStarted);
    EXPECT_FALSE(second.started) << shown(second);
    EXPECT_EQ(second.status, 1) << shown(second);
    EXPECT_EQ(second.err, "zylport: the listener of instance " + std::string(kInstance) +
                              " runs already (pid " + std::to_string(first.pid()) + ", port " +
                              std::to_string(first_port) + ")\n")
        << shown(second);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(connect_through(first_port), 0);

    first.signal(SIGKILL);
    EXPECT_EQ(first.wait_end(), 128 + SIGKILL);
    EXPECT_TRUE(svrclient::wait_until([] { return claims_in_database() == 0; }, 2s))
        << "the killed listener's session still holds the claim";
    const int next_port = free_port();
    Program next(args({"-H", copy.dir(), "-p", std::to_string(next_port)}), env(password));
    EXPECT_TRUE(next.wait_for_output(kStarted)) << next.out() << next.err();
    EXPECT_EQ(connect_through(next_port), 0);
}

}  // namespace
