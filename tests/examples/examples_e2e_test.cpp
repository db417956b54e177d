/*
 * tests/examples/examples_e2e_test.cpp
 *    The example clients of the home as a user runs them: the programs of build/home/bin, in
 *    process against a private instance of the test cluster.
 *
 *    demo: every count beside its expected count, the edit and the parcel read back as text,
 *          status 0; a wrong expectation marks its counts and ends with status 3
 *    load_wkt: the sample file loads every line and reports its count; lines from standard
 *          input with bad lines load the good ones, name the bad ones and end with status 3;
 *          a table that exists already is left as it is (status 1); a load of 200,000 lines
 *          cut off after its first progress line keeps none of its rows: stopped by SIGTERM or
 *          SIGINT it is rolled back and removes its table and layer (status 1), killed by
 *          SIGKILL it leaves its table empty
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/test_pipe.h"

namespace {

constexpr const char* kSchema = "examples_zyl";

using Outcome = zyltest::CommandOutcome; /* output: standard output and error, interleaved */

/* Runs a program of the build's home with the given arguments (already quoted for the shell)
   and standard input from `input` ("" for none). */
Outcome run(const std::string& program, const std::string& arguments, const std::string& input = "")
{
    return zyltest::run_command("'" + svre2e::home_dir() + "/bin/" + program + "' " + arguments +
                                " 2>&1" + (input.empty() ? " </dev/null" : " <'" + input + "'"));
}

int count_of(const std::string& table)
{
    return cltest::query_int("SELECT count(*) FROM " + zyltest::pg_settings().user + "." + table);
}

class Examples : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        drop_tables();
        svre2e::create_instance(kSchema, std::string(kSchema) + "_service");
        cltest::import_dbtune(kSchema);
    }
    static void TearDownTestSuite()
    {
        drop_tables();
        svre2e::run_sql(std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE");
    }
    void SetUp() override
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        /* the programs read the connection from the environment: no password on a command line */
        setenv("ZYLHOME", svre2e::home_dir().c_str(), 1);
        setenv("ZYLINSTANCE", (std::string("zyl:sqlserver:;ZYL_ADMIN_SCHEMA=") + kSchema).c_str(), 1);
        setenv("ZYLDATABASE", s.database.c_str(), 1);
        setenv("ZYLUSER", s.user.c_str(), 1);
        setenv("ZYLPASSWORD", s.password.c_str(), 1);
        unsetenv("DEMO_EXPECT_OFFSET");
    }

    /* The examples' tables with the shape and index tables of their layers. */
    static void drop_tables()
    {
        const std::string u = zyltest::pg_settings().user;
        std::string sql = "SET client_min_messages = warning; DO $$ DECLARE r record; BEGIN "
                          "IF to_regclass('" + std::string(kSchema) + ".zyl_layers') IS NOT NULL THEN "
                          "FOR r IN EXECUTE 'SELECT layer_id FROM " + kSchema + ".zyl_layers' LOOP "
                          "EXECUTE 'DROP TABLE IF EXISTS " + u + ".f' || r.layer_id || ', " + u +
                          ".s' || r.layer_id || ' CASCADE'; END LOOP; END IF; END $$";
        svre2e::run_sql(sql);
        for (const char* t : {"demo_parcels", "wkt_sample", "wkt_input", "wkt_cut_term",
                              "wkt_cut_int", "wkt_cut_kill"})
            svre2e::run_sql("DROP TABLE IF EXISTS " + u + "." + t + " CASCADE");
    }
};

/* Every "N features (expected M)" of the demo's output as (N, M). */
std::vector<std::pair<int, int>> counts(const std::string& output)
{
    std::vector<std::pair<int, int>> found;
    const std::regex line(R"((\d+) features \(expected (-?\d+)\))");
    for (std::sregex_iterator i(output.begin(), output.end(), line), end; i != end; ++i)
        found.emplace_back(std::stoi((*i)[1]), std::stoi((*i)[2]));
    return found;
}

TEST_F(Examples, DemoShowsTheEditTheCountsWithTheirExpectationAndAParcelAsText)
{
    const Outcome r = run("demo_features", "'' '' '' '' 450");
    EXPECT_EQ(r.status, 0) << r.output;
    const auto found = counts(r.output);
    ASSERT_EQ(found.size(), 12u) << r.output; /* six queries, before and after the edit */
    for (const auto& [got, expected] : found)
        EXPECT_EQ(got, expected) << r.output;
    EXPECT_EQ(found[0].first, 450);  /* every parcel */
    EXPECT_EQ(found[6].first, 446);  /* four deleted */
    EXPECT_EQ(found[11].first, 3);   /* three moved into the empty corner */
    EXPECT_NE(r.output.find("3 parcels moved into the empty corner, 4 parcels of owner 3 deleted"),
              std::string::npos) << r.output;
    EXPECT_NE(r.output.find("shape POLYGON ((-64 -88, -54 -88, -54 -78, -64 -78, -64 -88))"),
              std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("differs"), std::string::npos) << r.output;
    EXPECT_EQ(count_of("demo_parcels"), 446);
}

TEST_F(Examples, DemoWithAWrongExpectationMarksTheCountsAndEndsWithStatus3)
{
    setenv("DEMO_EXPECT_OFFSET", "1", 1);
    const Outcome r = run("demo_features", "'' '' '' '' 300");
    EXPECT_EQ(r.status, 3) << r.output;
    const auto found = counts(r.output);
    ASSERT_EQ(found.size(), 12u) << r.output;
    for (const auto& [got, expected] : found)
        EXPECT_EQ(expected, got + 1) << r.output;
    EXPECT_NE(r.output.find("<- differs"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("12 results differ from what the demo expected"), std::string::npos)
        << r.output;
}

TEST_F(Examples, LoadWktLoadsItsSampleAndReportsTheCount)
{
    const std::string sample = std::string(ZYL_EXAMPLES_DIR) + "/load_wkt_sample.txt";
    const Outcome r = run("load_wkt", "wkt_sample '" + sample + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("loaded 12 features into table wkt_sample"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("0 lines left out"), std::string::npos) << r.output;
    EXPECT_EQ(count_of("wkt_sample"), 12);
    const std::string u = zyltest::pg_settings().user;
    EXPECT_EQ(cltest::query_text("SELECT attribute FROM " + u + ".wkt_sample WHERE id = 8"),
              "park with a pond");

    const Outcome again = run("load_wkt", "wkt_sample '" + sample + "'");
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_NE(again.output.find("it must not exist yet"), std::string::npos) << again.output;
    EXPECT_EQ(count_of("wkt_sample"), 12);
}

TEST_F(Examples, LoadWktFromStandardInputLoadsTheGoodLinesAndNamesTheBadOnes)
{
    char path[] = "/tmp/load_wkt_input_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string lines = "1;a;POINT (1 2)\n"
                              "x;b;POINT (1 2)\n"                 /* 2: not a whole number */
                              "3;c;POLYGON ((0 0, 1 1))\n"        /* 3: too few points */
                              "4;d\n"                             /* 4: no WKT */
                              "\n# a comment\n"
                              "7;e;POINT Z (3 4 5)\n"
                              "8;f;LINESTRING (0 0, 10 10, 20 0)\n"
                              "9;" + std::string(256, 'g') + ";POINT (5 5)\n"; /* 9: attribute */
    ASSERT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fd);
    const Outcome r = run("load_wkt", "wkt_input -", path);
    std::remove(path);
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("loaded 3 features into table wkt_input"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("4 lines left out"), std::string::npos) << r.output;
    for (const char* bad : {"line 2 left out", "line 3 left out", "line 4 left out",
                            "line 9 left out"})
        EXPECT_NE(r.output.find(bad), std::string::npos) << bad << "\n" << r.output;
    EXPECT_EQ(count_of("wkt_input"), 3);
    const std::string u = zyltest::pg_settings().user;
    EXPECT_EQ(cltest::query_text("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + u +
                                 ".wkt_input"),
              "1,7,8");
}

/* What a program of the home wrote and how it ended, when it was sent `sig` after its output
   first held `mark`. */
struct CutOutcome {
    bool cut = false;   /* the mark came, and the signal was sent */
    int status = -1;    /* the exit status, -1 when the program did not exit */
    int signal = 0;     /* the signal that ended it, 0 when it exited */
    std::string output; /* standard output and error */
};

CutOutcome run_and_cut(const std::vector<std::string>& arguments, const std::string& mark, int sig)
{
    CutOutcome r;
    zyltest::Pipe out;
    const std::string program = svre2e::home_dir() + "/bin/" + arguments[0];
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out.fd[1], 1);
        dup2(out.fd[1], 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    out.close_end(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        pollfd p{out.fd[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break; /* the bound: the program is ended below */
        char buffer[4096];
        const ssize_t n = read(out.fd[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        r.output.append(buffer, static_cast<size_t>(n));
        if (!r.cut && r.output.find(mark) != std::string::npos) {
            r.cut = kill(pid, sig) == 0;
        }
    }
    if (!r.cut || std::chrono::steady_clock::now() >= deadline)
        kill(pid, SIGKILL);
    int w = 0;
    waitpid(pid, &w, 0);
    r.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    r.signal = WIFSIGNALED(w) ? WTERMSIG(w) : 0;
    return r;
}

/* A file of `lines` points in a row, one line each ("id;attribute;WKT"); its path. */
std::string points_file(int lines)
{
    char path[] = "/tmp/load_wkt_cut_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    std::string text;
    for (int id = 1; id <= lines; ++id)
        text += std::to_string(id) + ";point " + std::to_string(id) + ";POINT (" +
                std::to_string(id % 1000) + " " + std::to_string(id / 1000) + ")\n";
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    return path;
}

TEST_F(Examples, LoadWktCutOffMidwayKeepsNoneOfItsRows)
{
    struct Case {
        const char* table;
        int sig;
        bool table_removed; /* else it stays, empty */
    } const cases[] = {
        {"wkt_cut_term", SIGTERM, true},
        {"wkt_cut_int", SIGINT, true},
        {"wkt_cut_kill", SIGKILL, false},
    };
    const std::string input = points_file(200000);
    const std::string u = zyltest::pg_settings().user;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        const CutOutcome r = run_and_cut({"load_wkt", c.table, input}, "10000 rows,", c.sig);
        ASSERT_TRUE(r.cut) << "no progress line: " << r.output;
        EXPECT_EQ(r.output.find("loaded 200000 features"), std::string::npos)
            << "cut off before its end: " << r.output;
        const std::string layers =
            "SELECT count(*) FROM " + std::string(kSchema) + ".zyl_layers WHERE table_name ILIKE '" +
            c.table + "'";
        const bool exists =
            cltest::query_text("SELECT to_regclass('" + u + "." + c.table + "') IS NOT NULL") == "t";
        if (c.table_removed) {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("the load is rolled back"), std::string::npos) << r.output;
            EXPECT_FALSE(exists) << (exists ? std::to_string(count_of(c.table)) : "") << " rows";
            EXPECT_EQ(cltest::query_int(layers), 0) << "its layer is removed";
        } else {
            EXPECT_EQ(r.signal, SIGKILL) << r.output;
            ASSERT_TRUE(exists);
            EXPECT_EQ(count_of(c.table), 0) << "the transaction never committed";
            EXPECT_EQ(cltest::query_int(layers), 1);
        }
    }
    std::remove(input.c_str());
}

}  // namespace
