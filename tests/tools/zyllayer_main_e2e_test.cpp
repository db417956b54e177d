/*
 * tests/tools/zyllayer_main_e2e_test.cpp
 *    zyllayer of the build's home run as an administrator runs it, through zylport on a private
 *    instance; each run a row: its command line and answers against its output and status.
 *
 *    offline:  command lines refused before anything is sent (nothing listens): usage, option
 *              checks, the acceptance table, grid sizes, sizes and too long arguments
 *    road:     one layer's life: add, describe, list, stats, alter, grant, revoke, I/O modes,
 *              truncate and delete, each checked against what the client library reads back
 *    register: a table registered with its row-id column, and one registered before
 *    origins:  -z and -x scales, -G by id and by file
 *    password: the prompt on a terminal, without echo
 *    mends:    a list whose fetch fails ends with status 1
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/client/client_e2e_fixture.h"
#include "tests/server/svr_e2e_fixture.h"
#include "tests/tools/program_run.h"
#include "vx.h"

namespace {

using zyltest::Outcome;

// Runs the layer command and checks both what it prints and what it leaves in the instance. The
// offline tests aim at a port where nothing listens, so an answer there comes from the command's
// own checks or from the failed connection. The Zyllayer fixture keeps one instance for its tests
// and opens a client connection for each test. A run goes through run_layer, which supplies typed
// answers from a file, and its outcome goes to expect_row, which sorts the expected texts by
// stream. Changes are then read back with Read on a fresh connection.
constexpr const char* kSchema = "zlayer";
constexpr const char* kInstance = "zlayer_zyl";
constexpr const char* kSecondUser = "zlayer_second";
constexpr const char* kSecondPassword = "second-pass-7";

/* libpq's login settings too: the command reads them, and these cases give their login */
const std::vector<std::string> kControlled = {"ZYLHOME",     "ZYLPASSWORD", "ZYLUSER",
                                              "ZYLSERVER",   "ZYLINSTANCE", "ZYLDATABASE",
                                              "PGUSER",      "PGPASSWORD",  "PGPASSFILE"};

std::string program()
{
    return svre2e::home_dir() + "/bin/zyllayer";
}

std::vector<std::string> environment()
{
    // Only ZYLHOME is set again after the removal, so a login setting of the machine cannot
    // replace what a case passes as options.
    return zyltest::environment_with(kControlled, {"ZYLHOME=" + svre2e::home_dir()});
}

std::string shown(const Outcome& o)
{
    // Attached to failing checks. A status of -1 here means that the run was not seen to end
    // within its bound, not that the program returned it.
    return "status " + std::to_string(o.status) + "\nstdout:\n" + o.out + "stderr:\n" + o.err;
}

// Whether each of lines appears in text, in this order.
bool in_order(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& l : lines) {
        // The search goes on behind the previous match, so a text listed twice must occur twice:
        // for "a", "a" in "a b a" the matches are at 0 and 4. Other text may stand between the
        // matches.
        const size_t found = text.find(l, at);
        if (found == std::string::npos)
            return false;
        at = found + l.size();
    }
    // An empty list is in order in whatever text, so callers that expect nothing must check for
    // emptiness themselves.
    return true;
}

// Whether an expected text is one of the command's error lines, which go to standard error.
bool is_error_text(const std::string& text)
{
    // Decides by the start of the text alone. A new error wording with another beginning must be
    // added here, or it will be looked for on standard output. "(-255).\n" counts as an error
    // through "(-", while "\nRegistered table " does not because of its leading line end.
    for (const char* head : {"Error", "\t Error", "\tError", "(-", "\t You must", "\t        ",
                             "Access Privilege", "Average Number", "Extended DBMS",
                             "PostgreSQL:", "Grid sizes are", "Spatial reference", "no password"})
        if (text.rfind(head, 0) == 0)
            return true;
    return false;
}

// The expected texts of one stream, in their order.
std::vector<std::string> of_stream(const std::vector<std::string>& texts, bool errors)
{
    // Called with true and with false, it splits a list into two without losing a text. The order
    // is kept within each stream; the order between the streams cannot be checked, as they are
    // collected apart.
    std::vector<std::string> kept;
    for (const std::string& t : texts)
        if (is_error_text(t) == errors)
            kept.push_back(t);
    return kept;
}

// Runs zyllayer with args; answers (may be empty) is its standard input.
Outcome run_layer(const std::vector<std::string>& args, const std::string& answers = "")
{
    // Program ties standard input to /dev/null, so answers have to come from a file that a shell
    // redirects. mkstemp replaces the X's, which gives each run a file of its own.
    char path[] = "/tmp/zylayer_in_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (!answers.empty() &&
            write(fd, answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
            ADD_FAILURE() << "cannot write the answers";
        close(fd);
    }
    // The program becomes $0 and the arguments "$@", so the shell passes them on without splitting
    // or expanding them; the temporary path is the one text placed in the script. exec replaces
    // the shell, so the process that is waited for, and its status, are the command's own. Without
    // answers the file is empty and a question meets the end of input.
    std::vector<std::string> a = {"/bin/sh", "-c", "exec \"$0\" \"$@\" < " + std::string(path),
                                  program()};
    a.insert(a.end(), args.begin(), args.end());
    Outcome o = zyltest::run_program(a, environment());
    // Not earlier: the shell opens the file by its name after the program has been started.
    unlink(path);
    return o;
}

// The banner's beginning; the rest of its line is not compared.
const char* kBanner = "\nQuellix \t ";

// ---- offline --------------------------------------------------------------------------------

TEST(ZyllayerOffline, EachCommandLineIsRefusedOrPassedBeforeAnythingIsSent)
{
    // A free port, so a connection attempt fails. A row that passes the argument checks therefore
    // ends with config_error, which shows how far the command came.
    const std::string port = "port:" + std::to_string(svrclient::free_port());
    const std::vector<std::string> where = {"-s", "127.0.0.1", "-i", port, "-u", "someone",
                                            "-p", "secret"};
    const std::string config_error = "Error: Cannot get configuration information\n";
    // out may mix texts of both streams; of_stream separates them. err, when given, is what
    // standard error must begin with, ahead of the error texts in out.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> out; /* in this order */
        std::string err = "";
        bool usage = true;            /* a usage text follows */
    };
    // Long enough that -l is refused before a table of that name is looked for.
    const std::string long_table(160, 't');
    // Grid rows follow the checks in turn. 100,200 fails because 200 is less than 3 * 100; 100,300
    // passes that and fails the minimum of 256 at scale 1. With xyscale 1000, 100 is 100,000
    // system units and passes to the connection, while 3000000 would be 3,000,000,000, above
    // 2147483647, so the limit is shown as 2147483.647. The envelope 5,5,5,5 passes although it
    // has no extent; 10,0,5,5 fails because its minimum x exceeds its maximum.
    const std::vector<Case> cases = {
        {{"-M", "abc", "-o", "add"},
         {"Error, Invalid Minimum ID specification: \"abc\"\n", kBanner,
          "zyllayer -o add    -l <table,column>", "  Where\n"}},
        {{"-o", "add", "-M", "abc"},
         {"Error, Invalid Minimum ID specification: \"abc\"\n", kBanner,
          "zyllayer -o add    -l <table,column>"}},
        {{"-o", "bogus"},
         {"Error: Invalid operation.\n", kBanner, "zyllayer -o { add | alter | grant | revoke"}},
        {{"-o", "describe", "-k", "DEFAULTS"},
         {"\t Error: the -k argument is not valid with the describe option.\n", kBanner,
          "zyllayer -o {describe | describe_long}"}},
        {{"-o", "delete", "-l", "t,shape", "-U", "bob"},
         {"\t Error: the -U argument is not valid with the delete option.\n",
          "zyllayer -o delete -l <table,column>"}},
        {{"-o", "grant", "-l", "t,shape", "-U", "bob", "-A", "SELECT,BOGUS,UPDATE"},
         {"Error: BOGUS is a bad Access Privilege value.\n"
          "Access Privilege must be SELECT, UPDATE, INSERT or DELETE.\n",
          "zyllayer -o {grant | revoke}"}},
        {{"-o", "register", "-l", "t,shape", "-e", "p", "-C", "BOGUS"},
         {config_error},
         "\tError: BOGUS is a bad row_id column type.\n\tRow_ID type must be NONE, ZYL or USER.\n",
         false},
        {{"-o", "register", "-l", "t,shape", "-e", "p", "-C", "ZYL"},
         {"\tError: Row ID columns types ZYL and USER require a column name.\n",
          "zyllayer -o register -l <table,column> -e <entity_mask>\n"}},
        {{"-o", "list", "-l", "t,shape,x", "-v", "1"},
         {"Error, Invalid table,column Specification: \"t,shape,x\"\n", "zyllayer -o list"}},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-E", "10,0,5,5"},
         {"Error, 10,0,5,5 is not a valid envelope or envelope option.\n"}},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-E", "5,5,5,5"}, {config_error}, "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "NULL"},
         {"\t Error: Invalid spatial index parameters.\n\t        ", "zyllayer -o add"}},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "100,200"},
         {"Error, Invalid Grid Size: 2nd and 3rd sizes must be at least 3 times larger than "
          "previous grid size\n"},
         "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "100,300"},
         {"Error: Invalid Minimum Grid Size: 100, must be greater than 256\n"}, "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "0.1"},
         {"Error: Invalid Minimum Grid Size: 0.1, must be greater than 256\n"}, "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "3000000", "-x", "0,0,1000"},
         {"Error: Grid Size: 3000000, must be less than maximum 2147483.647\n"}, "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-g", "100", "-x", "0,0,1000"},
         {config_error}, "", false},
        {{"-o", "add", "-l", "t,shape", "-e", "p", "-f", "100,0"},
         {"Error: Initial Number of Features AND\n"
          "Average Number of Points/Feature must be both specified.\n"},
         "", false},
        {{"-o", "add", "-l", long_table + ",shape", "-e", "p"},
         {"\t Error: the -l argument is too long.\n", "zyllayer -o add"}},
        {{"-o", "stats", "-l", "t,shape", "-u", std::string(32, 'u')},
         {"\t Error: the -u argument is too long.\n", "zyllayer -o {stats | si_stats}"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = where;
        // The row's arguments come after the common ones, so the last row's -u of 32 characters
        // follows "someone" and is the one the command must complain about.
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run_layer(args);
        SCOPED_TRACE(c.out.front());
        EXPECT_EQ(o.status, 1) << shown(o);
        // Without -q the output begins with a line holding one blank, even when the command line
        // is refused.
        EXPECT_EQ(o.out.rfind(" \n", 0), 0u) << shown(o);
        EXPECT_TRUE(in_order(o.out, of_stream(c.out, false))) << shown(o);
        EXPECT_TRUE(in_order(o.err, of_stream(c.out, true))) << shown(o);
        // For the BOGUS row-id type this fixes the order on standard error: the type's message
        // comes first, and config_error follows because the run still goes on to connect.
        if (!c.err.empty()) {
            EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << shown(o);
        }
        // With no error text in out, err has to be the whole of standard error, and an empty err
        // means that nothing may be written there.
        if (of_stream(c.out, true).empty()) {
            EXPECT_EQ(o.err, c.err) << shown(o);
        }
        // These closing lines end a usage text, so they tell whether one was printed. Rows with
        // usage false fail on a value or on the connection and must not show it.
        EXPECT_EQ(o.out.find("zyllayer -h\nzyllayer -?\n\n") != std::string::npos, c.usage)
            << shown(o);
    }
}

TEST(ZyllayerOffline, NoArgumentGivesTheFullUsageAndHelpAddsTheLists)
{
    // Run without the shell, as no answers are needed. Status 1 sets this apart from -h, which
    // prints usage with status 0.
    const Outcome bare = zyltest::run_program({program()}, environment());
    EXPECT_EQ(bare.status, 1) << shown(bare);
    EXPECT_TRUE(in_order(bare.out, {" \n", kBanner, "Usage for " + program() + ":\n\n",
                                    "zyllayer -o add", "zyllayer -o alter", "zyllayer -o register",
                                    "  Where\n", "zyllayer -h\nzyllayer -?\n\n"}))
        << shown(bare);
    // The lists of operations and options belong to -h; the bare call must stop after the usage.
    EXPECT_EQ(bare.out.find("Operations:"), std::string::npos) << shown(bare);
    /* without a listener the kind is not known: -u is shown as required */
    EXPECT_NE(bare.out.find("                   -u <DB_User_name> [-p <DB_User_password>] "
                            "[-N] [-q]\n\n"),
              std::string::npos)
        << shown(bare);
    const Outcome help = zyltest::run_program({program(), "-h"}, environment());
    EXPECT_EQ(help.status, 0) << shown(help);
    EXPECT_TRUE(in_order(help.out, {"zyllayer -h\nzyllayer -?\n\n", "Operations:\n",
                                    "\tregister      \tRegister the Map Layer\n", "Options:\n",
                                    "\t-h \t\tPrint Options\n"}))
        << shown(help);
    // -q removes the blank line, the banner and the usage, so the error line is all that remains.
    // No server is named: the bad -M is reported before one is needed.
    const Outcome quiet = run_layer({"-q", "-o", "add", "-M", "abc"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "Error, Invalid Minimum ID specification: \"abc\"\n");
}

// ---- on the instance ------------------------------------------------------------------------

class Zyllayer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Tables left by an earlier run are found through the layer list in kSchema, so they are
        // dropped before the instance is set up on that schema.
        drop_layer_tables();
        roads_ = new cltest::TwoRoads(kSchema, kInstance);
        /* the instance makes the users' role the second user joins */
        svre2e::create_second_user(kSecondUser, kSecondPassword);
        // mkdtemp writes the name it made into dir, so the array must be writable. If no folder
        // can be made, /tmp itself is used.
        char dir[] = "/tmp/zlayer_XXXXXX";
        scratch_ = mkdtemp(dir) != nullptr ? dir : "/tmp";
    }
    static void TearDownTestSuite()
    {
        svre2e::drop_second_user(kSecondUser);
        // Comes before roads_ is deleted, since the names of the tables to drop are worked out
        // from the instance's own layer list.
        drop_layer_tables();
        delete roads_;
        roads_ = nullptr;
    }
    // Opens a connection for each test. A fatal failure in SetUp keeps the test body from running
    // with a null connection.
    void SetUp() override { ASSERT_EQ(roads_->open("port", &c_.c), 0); }

    // Also used as the schema name: the tables are addressed as user.table, and the f, s and i
    // tables of the layers in the same way.
    static std::string user() { return zyltest::pg_settings().user; }
    // The feature, index and shape tables of the instance's layers: they live in the user's
    // schema, which outlives the instance.
    static void drop_layer_tables()
    {
        // For a layer with id 7 this drops f7, s7 and i7 in the user's schema. to_regclass gives
        // null when the layer list does not exist, so on a new cluster the block does nothing. The
        // message level hides the notices that DROP IF EXISTS prints for missing tables.
        const std::string u = user();
        svre2e::run_sql(
            "SET client_min_messages = warning; DO $$ DECLARE r record; BEGIN "
            "IF to_regclass('" + std::string(kSchema) + ".zyl_layers') IS NOT NULL THEN "
            "FOR r IN EXECUTE 'SELECT layer_id FROM " + kSchema + ".zyl_layers' LOOP "
            "EXECUTE 'DROP TABLE IF EXISTS " + u + ".f' || r.layer_id || ', " + u + ".s' || "
            "r.layer_id || ', " + u + ".i' || r.layer_id || ' CASCADE'; END LOOP; END IF; END $$");
    }
    static std::string port() { return "port:" + std::to_string(roads_->port().port()); }
    // The connection options, then args.
    static std::vector<std::string> args(const std::vector<std::string>& extra,
                                         bool with_password = true)
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        std::vector<std::string> a = {"-s", "127.0.0.1", "-i", port(), "-D", s.database,
                                      "-u", s.user};
        // Left out by the prompt test: with -p on the command line there would be nothing to ask
        // for.
        if (with_password) {
            a.push_back("-p");
            a.push_back(s.password);
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    static void table(const std::string& name, const std::string& columns = "id integer")
    {
        // A table left by an earlier run is replaced, so a test begins with an empty one. The
        // spatial column is not declared here; adding or registering the layer brings it.
        const std::string t = user() + "." + name;
        svre2e::run_sql("DROP TABLE IF EXISTS " + t + " CASCADE; CREATE TABLE " + t + " (" +
                        columns + ")");
    }
    // The layer as the client library reads it on a connection of its own: a server keeps
    // the layers its connection read, and zyllayer changed them on another.
    struct Read {
        // The destructor frees it, so a value needed after the Read's scope, such as layer_id,
        // must be copied out first.
        VX_LAYERINFO info = nullptr;
        // The result of the lookup is kept, not checked here, so that a test can also expect a
        // layer to be missing.
        int32_t rc = 0;
        cltest::Connection own;
        Read(VX_CONNECTION, const std::string& t, const std::string& col = "shape")
        {
            EXPECT_EQ(roads_->open("port", &own.c), 0);
            EXPECT_EQ(VX_layerinfo_create(nullptr, &info), 0);
            rc = VX_layer_get_info(own.c, t.c_str(), col.c_str(), info);
        }
        ~Read() { VX_layerinfo_free(info); }
        // A copy would hold the same info and free it a second time.
        Read(const Read&) = delete;
        Read& operator=(const Read&) = delete;
    };
    // Inserts shapes made by make(i, shape) for i in 0..count-1 into table's id and shape.
    template <class Make>
    void load(const std::string& t, int count, Make make)
    {
        // Read for its coordinate reference: the shapes are created in that of the layer they are
        // inserted into.
        Read layer(c_.c, t);
        ASSERT_EQ(layer.rc, 0);
        VX_STREAM s = nullptr;
        ASSERT_EQ(VX_stream_create(c_.c, &s), 0);
        const char* columns[] = {"id", "shape"};
        // The order of this list fixes the numbers used below: 1 is id and 2 is shape.
        ASSERT_EQ(VX_stream_insert_table(s, t.c_str(), 2, columns), 0);
        // A failed ASSERT in here leaves load but not the test that called it, and one inside make
        // leaves make alone; the test is still marked as failed.
        for (int32_t i = 0; i < count; ++i) {
            VX_SHAPE shape = nullptr;
            ASSERT_EQ(VX_shape_create(layer.info->coordref, &shape), 0);
            make(i, shape);
            ASSERT_EQ(VX_stream_set_integer(s, 1, &i), 0);
            ASSERT_EQ(VX_stream_set_shape(s, 2, shape), 0);
            ASSERT_EQ(VX_stream_execute(s), 0) << i;
            VX_shape_free(shape);
        }
        VX_stream_free(s);
    }
    static void square(int i, VX_SHAPE shape)
    {
        // Squares of side 5 on a raster of 20, 40 to a row. Number 0 starts at 10,10, number 41 at
        // 30,30, and number 999 at 790,490, so 1000 of them fill 25 rows without touching. The
        // statistics expected later follow from this: area 25, 5 points with the closing one, and
        // a smallest x of 10.
        const double x = 10 + (i % 40) * 20, y = 10 + (i / 40) * 20;
        const VX_POINT ring[5] = {{x, y}, {x + 5, y}, {x + 5, y + 5}, {x, y + 5}, {x, y}};
        ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
    }

    // A connection for the test's own calls of the library. Layers changed by the command are read
    // through Read instead.
    cltest::Connection c_;
    // Built once for the suite and owned by it; nested types and static helpers reach it because
    // it is static.
    static inline cltest::TwoRoads* roads_ = nullptr;
    static inline std::string scratch_;
};

// What a run must show. expect_row does not start the command: args and answers may stay empty
// when the caller has already run it, and the table of I/O modes fills args for its loop.
struct Row {
    std::vector<std::string> args;
    std::string answers;
    std::vector<std::string> out; /* in this order, after the banner */
    int status = 0;
    // Texts that may occur in neither stream, such as a success line after the answer "n".
    std::vector<std::string> absent = {};
};

void expect_row(const Outcome& o, const Row& r)
{
    EXPECT_EQ(o.status, r.status) << shown(o);
    const std::vector<std::string> errors = of_stream(r.out, true);
    // A row without an error text demands an empty standard error, even when its status is 1. A
    // refusal written to standard output is checked this way in the registration test.
    if (errors.empty()) {
        EXPECT_EQ(o.err, "") << shown(o);
    }
    EXPECT_TRUE(in_order(o.err, errors)) << shown(o);
    // The blank line and the banner are required of rows that expect status 0; for others their
    // absence is accepted.
    EXPECT_TRUE(in_order(o.out, std::vector<std::string>{" \n", kBanner}) || r.status != 0)
        << shown(o);
    EXPECT_TRUE(in_order(o.out, of_stream(r.out, false))) << shown(o);
    for (const std::string& a : r.absent)
        EXPECT_EQ((o.out + o.err).find(a), std::string::npos) << a << "\n" << shown(o);
}

TEST_F(Zyllayer, TheRoadOfALayerFromAddToDelete)
{
    // The sections below build on one another: the single point put into road_points serves the
    // list, the recalculated envelope and the grants, and is gone after the truncate. A step moved
    // elsewhere may find other data.
    table("road_points");
    table("road_areas");
    const std::string points = "road_points,shape", areas = "road_areas,shape";
    /* add: the layers hold exactly what was asked */
    expect_row(run_layer(args({"-o", "add", "-l", points, "-e", "p3M", "-g", "1000", "-x",
                               "0,0,100", "-z", "0,10", "-m", "0,10", "-E", "0,0,900,800", "-k",
                               "DEFAULTS", "-M", "5", "-S", "road points"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    expect_row(run_layer(args({"-o", "add", "-l", areas, "-e", "a", "-g", "500", "-x",
                               "0,0,1000"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    {
        Read p(c_.c, "road_points");
        ASSERT_EQ(p.rc, 0);
        // The letters of -e come back as bits: p as 0x2 and a as 0x10 in the checks of this test,
        // while 3 and M together add the two higher ones. The mask leaves out flags above these.
        EXPECT_EQ(p.info->eflags & 0xfffff, 0x2u | 0x10000u | 0x80000u);
        EXPECT_EQ(p.info->gsize1, 1000);
        // One size was given to -g, so the second grid level stays at 0.
        EXPECT_EQ(p.info->gsize2, 0);
        EXPECT_EQ(p.info->minimum_id, 5);
        EXPECT_STREQ(p.info->description, "road points");
        EXPECT_STREQ(p.info->layer_config, "DEFAULTS");
        EXPECT_EQ(p.info->envelope.minx, 0);
        EXPECT_EQ(p.info->envelope.maxx, 900);
        EXPECT_EQ(p.info->envelope.maxy, 800);
        double x = 0, y = 0, units = 0;
        EXPECT_EQ(VX_coordref_get_xy(p.info->coordref, &x, &y, &units), 0);
        EXPECT_EQ(units, 100);
        // x is reused to receive the offset of Z, which is not compared; units must be the scale
        // from -z 0,10.
        EXPECT_EQ(VX_coordref_get_z(p.info->coordref, &x, &units), 0);
        EXPECT_EQ(units, 10);
        Read a(c_.c, "road_areas");
        ASSERT_EQ(a.rc, 0);
        EXPECT_EQ(a.info->eflags & 0x1f, 0x10u);
        EXPECT_EQ(a.info->gsize1, 500);
        // Without -M the ids start at 1, against the 5 asked for on the other layer.
        EXPECT_EQ(a.info->minimum_id, 1);
    }
    /* describe and describe_long, of one and of all; an owner without layers prints nothing */
    expect_row(run_layer(args({"-o", "describe", "-l", points})),
               {{}, "", {"\nroad points\n", "Table Name         : ROAD_POINTS\n",
                         "Grid Size0\t   :       1000\n", "Entities\t   : p3M\n",
                         "I/O Mode\t   : NORMAL\n", "Layer Configuration: DEFAULTS\n\n\n"}});
    expect_row(run_layer(args({"-o", "describe_long", "-l", points})),
               {{}, "", {"Layer Description ....: road points\n", "Minimum Shape Id .....: 5\n",
                         "System Units .........:        100.000000\n",
                         "Z Units ..............:         10.000000\n",
                         "Measure Units ........:         10.000000\n",
                         "  exist:        Yes \n", "  array form:   1000,0,0 \n",
                         "  maxx:       900.00000,\t", "Entities .............: p3M\n",
                         "Creation Date ........: "}});
    expect_row(run_layer(args({"-o", "describe"})),
               {{}, "", {"Table Name         : ROAD_POINTS\n", "Table Name         : ROAD_AREAS\n"}});
    expect_row(run_layer(args({"-o", "describe_long"})),
               {{}, "", {"Table Name ...........: ROAD_POINTS\n",
                         "Layer Description ....: <None>\n",
                         "Table Name ...........: ROAD_AREAS\n",
                         "System Units .........:       1000.000000\n",
                         "Measure Units ........: <None>\n"}});
    // An owner without layers is no error. The bound on the length catches extra output that the
    // search for "Table" would miss.
    const Outcome nobody = run_layer(args({"-o", "describe", "-O", "nobody_here"}));
    EXPECT_EQ(nobody.status, 0) << shown(nobody);
    EXPECT_EQ(nobody.out.find("Table"), std::string::npos) << shown(nobody);
    EXPECT_TRUE(nobody.out.size() < 120 && in_order(nobody.out, {" \n", kBanner, "-----\n"}))
        << shown(nobody);
    /* list -v of a feature with Z and measures */
    load("road_points", 1, [](int, VX_SHAPE shape) {
        // These values are whole numbers in the layer's system units, 120.5 * 100 = 12050, 230.25
        // * 100 = 23025 and 7.5 * 10 = 75, so the list can show them without a rounding
        // difference.
        const VX_POINT pt = {120.5, 230.25};
        const double z = 7.5, m = 3.5;
        ASSERT_EQ(VX_shape_generate_point(1, &pt, &z, &m, shape), 0);
    });
    int32_t listed = 0;
    {
        Read p(c_.c, "road_points");
        // The first feature of a layer gets the minimum id as its shape id, here 5, so that is the
        // id to list.
        listed = p.info->minimum_id;
    }
    expect_row(run_layer(args({"-o", "list", "-l", points, "-v", std::to_string(listed)})),
               {{}, "", {"Map Layer             ........... ", " - road points\n",
                         "Feature Entity Type   ........... Point       \n",
                         "Number of Points      ........... 1    \n",
                         "                 MinZ ...........         7.50000\n",
                         "                 MaxM ...........         3.50000\n",
                         "Point          X                Y                Z                M"
                         "           \n",
                         "    1        120.50000        230.25000          7.50000          "
                         "3.50000\n"},
                0, {"Line Length", "Polygon Area"}});
    // An id without a shape is answered with a message and status 0, unlike a failed fetch, which
    // ends with 1.
    expect_row(run_layer(args({"-o", "list", "-l", points, "-v", "999"})),
               {{}, "", {"No shapes were found with a shape ID of 999\n"}});
    /* stats and si_stats of 1,000 features */
    load("road_areas", 1000, square);
    expect_row(run_layer(args({"-o", "stats", "-l", areas})),
               {{}, "", {"Total Area Features:\t\t      1000\n",
                         "Total Features:\t\t\t      1000\n\n", "Last Modified:\t\t\t\t",
                         "Largest Feature:\t\t         5 Points\n",
                         "Minimum Polygon Area:                          25.00000 sq.\n",
                         "Layer Envelope:\n\t\tminx:        10.00000,\t"}});
    expect_row(run_layer(args({"-o", "si_stats", "-l", areas})),
               {{}, "", {" Spatial Index Statistics:\n", "Level 1,   Grid Size 500\n",
                         "| Feature Records: 1000   "}});
    /* alter -e: "n" changes nothing, "y" removes the areas */
    expect_row(run_layer(args({"-o", "alter", "-l", areas, "-e", "p"}), "n\n"),
               {{}, "", {"WARNING, Disabling entity type(s) removes all\n",
                         "Are you sure? (Y/N): "}, 0, {"Successfully Modified"}});
    {
        Read a(c_.c, "road_areas");
        EXPECT_EQ(a.info->eflags & 0x1f, 0x10u);
    }
    // Points are allowed first, next to the areas. The following run then takes away the areas
    // alone, and the layer is left with 0x2 and no features.
    expect_row(run_layer(args({"-o", "alter", "-l", areas, "-e", "pa"}), "y\n"),
               {{}, "", {"Successfully Modified the Layer \n"}});
    expect_row(run_layer(args({"-o", "alter", "-l", areas, "-e", "p"}), "y\n"),
               {{}, "", {"Are you sure? (Y/N): ", "Successfully Modified the Layer \n"}});
    {
        Read a(c_.c, "road_areas");
        EXPECT_EQ(a.info->eflags & 0x1f, 0x2u);
        VX_LAYER_STATS st{};
        ASSERT_EQ(VX_layer_get_statistics(c_.c, "road_areas", "shape", &st), 0);
        EXPECT_EQ(st.TotalFeatures, 0);
    }
    /* alter -g with its question, -E calc, -M 1 */
    expect_row(run_layer(args({"-o", "alter", "-l", areas, "-g", "2000"}), "y\n"),
               {{}, "", {"Change spatial index from ", "                       to ",
                         "Are you sure? (Y/N): ", "Successfully Modified the Layer \n",
                         "Successfully changed spatial index parameters and rebuild as needed\n"}});
    {
        Read a(c_.c, "road_areas");
        EXPECT_EQ(a.info->gsize1, 2000);
    }
    expect_row(run_layer(args({"-o", "alter", "-l", points, "-E", "calc"})),
               {{}, "", {"Successfully Modified the Layer \n"}});
    expect_row(run_layer(args({"-o", "alter", "-l", points, "-M", "1"})),
               {{}, "", {"Successfully Modified the Layer \n"}});
    {
        Read p(c_.c, "road_points");
        // calc takes the envelope from the features. With a single point, minimum and maximum fall
        // together on 120.5 and 230.25, in place of the 0,0,900,800 given at the start.
        EXPECT_EQ(p.info->envelope.minx, 120.5);
        EXPECT_EQ(p.info->envelope.maxx, 120.5);
        EXPECT_EQ(p.info->envelope.miny, 230.25);
        EXPECT_EQ(p.info->envelope.maxy, 230.25);
        // The run with -M 1 reports success, yet the minimum id is expected to stay at 5.
        EXPECT_EQ(p.info->minimum_id, 5);
    }
    /* grant and revoke: the second user reads the layer, then cannot */
    const auto second_reads = [&] {
        // Connects anew at each call, so the answer reflects the rights at that moment and not
        // those of an earlier session.
        VX_CONNECTION c2 = nullptr;
        if (roads_->open("port", &c2, kSecondUser, kSecondPassword) != 0)
            return false;
        VX_STREAM s = nullptr;
        EXPECT_EQ(VX_stream_create(c2, &s), 0);
        VX_SQL_CONSTRUCT* construct = nullptr;
        EXPECT_EQ(VX_sql_construct_alloc(1, &construct), 0);
        // The table belongs to the first user, so the second one has to name its schema.
        std::snprintf(construct->tables[0], 259, "%s.road_points", user().c_str());
        const char* columns[] = {"id"};
        // The calls are chained, so the first failure makes the result false, wherever the right
        // is refused. The fetch has to deliver a row, which is why the layer must still hold its
        // point here.
        bool read = VX_stream_query(s, 1, columns, construct) == 0 && VX_stream_execute(s) == 0;
        read = read && VX_stream_fetch(s) == 0;
        VX_sql_construct_free(construct);
        VX_stream_free(s);
        VX_connection_free(c2);
        return read;
    };
    // Checked before the grant as well; otherwise a right the user already had would make the
    // grant look effective.
    EXPECT_FALSE(second_reads());
    expect_row(run_layer(args({"-o", "grant", "-l", points, "-U", kSecondUser, "-A", "SELECT"})),
               {{}, "", {"ZYL Access has been changed.\n"}});
    EXPECT_TRUE(second_reads());
    expect_row(run_layer(args({"-o", "revoke", "-l", points, "-U", kSecondUser, "-A", "SELECT"})),
               {{}, "", {"ZYL Access has been changed.\n"}});
    EXPECT_FALSE(second_reads());
    /* the I/O modes both ways, with the "already" lines */
    const std::vector<Row> io = {
        {{"-o", "load_only_io"}, "", {"Layer is now in LOAD-ONLY I/O mode.\n"}},
        {{"-o", "load_only_io"}, "", {"Layer is already in LOAD-ONLY I/O mode.\n"}},
        {{"-o", "normal_io"}, "", {"Layer is now in NORMAL I/O mode.\n"}},
        {{"-o", "normal_io"}, "", {"Layer is already in NORMAL-ONLY I/O mode.\n"}},
    };
    for (size_t i = 0; i < io.size(); ++i) {
        std::vector<std::string> a = io[i].args;
        a.insert(a.end(), {"-l", points});
        expect_row(run_layer(args(a)), io[i]);
        Read p(c_.c, "road_points");
        // Rows 0 and 1 leave the layer in load-only mode, rows 2 and 3 in normal mode. Reading the
        // layer back shows that the repeated request did not switch it over.
        EXPECT_EQ(VX_layerinfo_is_in_load_mode(p.info), i < 2 ? 1 : 0) << i;
    }
    /* truncate, with and without a description */
    expect_row(run_layer(args({"-o", "truncate", "-l", points}), "y\n"),
               {{}, "", {"Truncate Layer with Table road_points - road points!\n",
                         "Are you sure? (Y/N): ",
                         "Successfully Truncated Layer with Table road_points - road points.\n"}});
    // -N skips the question, so no answer is supplied and the question must not appear.
    expect_row(run_layer(args({"-o", "truncate", "-l", areas, "-N"})),
               {{}, "", {"Successfully Truncated Layer with Table road_areas.\n"}, 0,
                {"Are you sure"}});
    {
        VX_LAYER_STATS st{};
        ASSERT_EQ(VX_layer_get_statistics(c_.c, "road_points", "shape", &st), 0);
        EXPECT_EQ(st.TotalFeatures, 0);
    }
    /* delete: "n" keeps the layer with status 0, "y" deletes it */
    expect_row(run_layer(args({"-o", "delete", "-l", areas}), "n\n"),
               {{}, "", {"Delete Layer with Table road_areas!\n", "Are you sure? (Y/N): "}, 0,
                {"Successfully Deleted"}});
    // "n" also ends with status 0, so the status cannot tell whether the layer was kept; reading
    // it does.
    EXPECT_EQ(Read(c_.c, "road_areas").rc, 0);
    expect_row(run_layer(args({"-o", "delete", "-l", areas}), "y\n"),
               {{}, "", {"Successfully Deleted Layer with Table road_areas.\n"}});
    EXPECT_EQ(Read(c_.c, "road_areas").rc, VX_LAYER_NOT_FOUND);
}

// The ids of a box's features through a client query, in the order they come.
std::vector<int32_t> box_ids(VX_CONNECTION c, const std::string& table, VX_COORDREF coordref,
                             const VX_POINT box[2])
{
    std::vector<int32_t> ids;
    VX_STREAM s = nullptr;
    EXPECT_EQ(VX_stream_create(c, &s), 0);
    const char* columns[] = {"id", "shape"};
    // The construct takes plain char pointers, so the name is copied into a writable buffer that
    // outlives the query.
    char name[160] = "";
    std::snprintf(name, sizeof name, "%s", table.c_str());
    char* tables[] = {name};
    const VX_SQL_CONSTRUCT construct{1, tables, nullptr};
    EXPECT_EQ(VX_stream_query(s, 2, columns, &construct), 0);
    VX_SHAPE filter_shape = nullptr;
    EXPECT_EQ(VX_shape_create(coordref, &filter_shape), 0);
    // box holds two opposite corners, and the ring goes round them and closes on the first: {0,0}
    // and {60,60} give 0,0, 60,0, 60,60, 0,60 and 0,0 again.
    const VX_POINT ring[5] = {box[0], {box[1].x, box[0].y}, box[1], {box[0].x, box[1].y}, box[0]};
    EXPECT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, filter_shape), 0);
    // Zeroed first, so the members not set below have a defined value.
    VX_FILTER filter{};
    std::snprintf(filter.table, sizeof filter.table, "%s", table.c_str());
    std::snprintf(filter.column, sizeof filter.column, "shape");
    filter.filter_type = VX_SHAPE_FILTER;
    filter.filter.shape = filter_shape;
    filter.method = SM_ENVP;
    filter.truth = 1;
    // Set between the query and its execution, so that the rows fetched are already restricted to
    // the box.
    EXPECT_EQ(VX_stream_set_spatial_constraints(s, 2, 0, 1, &filter), 0);
    EXPECT_EQ(VX_stream_execute(s), 0);
    int32_t rc = 0;
    while ((rc = VX_stream_fetch(s)) == 0) {
        int32_t id = 0;
        EXPECT_EQ(VX_stream_get_integer(s, 1, &id), 0);
        ids.push_back(id);
    }
    // The loop stops at whatever is not 0. This check separates the regular end from a fetch that
    // failed halfway and would leave a short list.
    EXPECT_EQ(rc, VX_STREAM_FINISHED);
    VX_shape_free(filter_shape);
    VX_stream_free(s);
    return ids;
}

// zyllayer's return of an area layer from load-only to normal I/O mode, and its rebuild of
// the grid index by a new grid size, leave the feature table in the order of its features'
// grid cells (read back in its physical order); the boxes give the ids they gave before.
TEST_F(Zyllayer, NormalIoModeAndTheGridRebuildWriteTheFeaturesInCellOrder)
{
    table("cell_areas");
    const std::string areas = "cell_areas,shape";
    expect_row(
        run_layer(args({"-o", "add", "-l", areas, "-e", "a", "-g", "100", "-x", "0,0,1000"})),
        {{}, "", {"Successfully Created Layer.\n"}});
    int32_t layer_id = 0;
    {
        Read a(c_.c, "cell_areas");
        ASSERT_EQ(a.rc, 0);
        // Kept because the feature and index tables are named after it.
        layer_id = a.info->layer_id;
    }
    /* squares written in an order that scatters them over the grid's cells */
    load("cell_areas", 400, [](int i, VX_SHAPE shape) {
        // 7919 and 400 have no common factor, so k takes each value from 0 to 399 once, in a
        // scattered order. Feature 0 gets k 0 at 10,10; feature 1 gets k 319, column 19 and row
        // 15, at 770,610. Neighbours in writing order thus lie far apart.
        const int k = i * 7919 % 400;
        const double x = 10 + (k % 20) * 40, y = 10 + (k / 20) * 40;
        const VX_POINT ring[5] = {{x, y}, {x + 5, y}, {x + 5, y + 5}, {x, y + 5}, {x, y}};
        ASSERT_EQ(VX_shape_generate_polygon(5, 1, nullptr, ring, nullptr, nullptr, shape), 0);
    });
    // For a layer with id 7 these are the tables f7 and s7 in the user's schema.
    const std::string n = std::to_string(layer_id), f = user() + ".f" + n, sp = user() + ".s" + n;
    /* places where the physical order steps back in (lowest cell, fid) */
    const std::string breaks =
        "SELECT count(*) FROM (SELECT gx, gy, fid, lag(gx) OVER w AS px, lag(gy) OVER w AS py, "
        "lag(fid) OVER w AS pf FROM (SELECT f.ctid AS at, f.fid, s.gx, s.gy FROM " +
        f + " f JOIN (SELECT sp_fid, min(gx) AS gx, min(gy) AS gy FROM " + sp +
        " GROUP BY sp_fid) s ON s.sp_fid = f.fid) r WINDOW w AS (ORDER BY at)) o WHERE (gx, gy, "
        "fid) < (px, py, pf)";
    // The whole layer, a part from its middle and a small corner. The corner holds four squares,
    // those starting at 10 or 50 in both directions; the next ones start at 90.
    const VX_POINT boxes[][2] = {
        {{0, 0}, {1000, 1000}}, {{100, 100}, {420, 380}}, {{0, 0}, {60, 60}}};
    /* each read on a connection of its own: a server keeps the layers its connection read */
    auto read_box = [&](const VX_POINT box[2]) {
        Read layer(c_.c, "cell_areas");
        return box_ids(layer.own.c, "cell_areas", layer.info->coordref, box);
    };
    std::vector<std::vector<int32_t>> before;
    // Must be taken before the first change of mode, as it is what both later states are compared
    // with.
    for (const auto& b : boxes)
        before.push_back(read_box(b));
    // Makes sure the table starts out disordered; if it did not, the 0 expected afterwards would
    // prove nothing.
    EXPECT_GT(cltest::query_int(breaks), 100);

    // The mode has to be left before returning to it can rewrite the table, so the layer goes to
    // load-only first. Both runs answer with the same beginning of a line.
    for (const char* mode : {"load_only_io", "normal_io"})
        expect_row(run_layer(args({"-o", mode, "-l", areas})), {{}, "", {"Layer is now in "}});
    EXPECT_EQ(cltest::query_int(breaks), 0);
    auto same_rows = [&](const char* step) {
        for (size_t k = 0; k < std::size(boxes); ++k) {
            const std::vector<int32_t> after = read_box(boxes[k]);
            // Two empty results would compare as equal, so the reference must contain features.
            EXPECT_GT(before[k].size(), 0u) << step << " box " << k;
            if (k == 0) { /* a whole-layer box: its join gives the rows in the plan's order */
                // A multiset ignores the order but still notices an id that is missing or
                // delivered twice.
                EXPECT_EQ(std::multiset<int32_t>(after.begin(), after.end()),
                          std::multiset<int32_t>(before[k].begin(), before[k].end()))
                    << step;
            } else {
                // For the smaller boxes the order of the ids has to be the same as before, not
                // merely the set.
                EXPECT_EQ(after, before[k]) << step << " box " << k;
            }
        }
    };
    same_rows("normal I/O mode");

    /* a new grid: the rebuild orders the features by the new cells */
    expect_row(run_layer(args({"-o", "alter", "-l", areas, "-g", "250"}), "y\n"),
               {{}, "", {"Successfully changed spatial index parameters and rebuild as needed\n"}});
    // The cells of size 250 differ from those of size 100, so the order reached by the change of
    // mode does not in itself satisfy this.
    EXPECT_EQ(cltest::query_int(breaks), 0);
    same_rows("the rebuild");
}

TEST_F(Zyllayer, RegisterNamesTheRowIdColumnOrRefusesAnother)
{
    // The table has no OBJECTID column; it is named on the command line alone.
    table("reg_plain", "label varchar(20)");
    expect_row(run_layer(args({"-o", "register", "-l", "reg_plain,shape", "-e", "p", "-c",
                               "OBJECTID", "-C", "ZYL", "-g", "1000"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    VX_REGINFO reg = nullptr;
    ASSERT_EQ(VX_reginfo_create(&reg), 0);
    ASSERT_EQ(VX_registration_get_info(c_.c, "reg_plain", reg), 0);
    // Compared without regard to case, as the name may come back in another case than it was
    // given.
    EXPECT_EQ(strcasecmp(reg->rowid_column, "OBJECTID"), 0) << reg->rowid_column;
    EXPECT_NE(reg->object_flags & 0x2, 0);
    VX_reginfo_free(reg);
    {
        Read l(c_.c, "reg_plain");
        ASSERT_EQ(l.rc, 0);
        EXPECT_NE(l.info->eflags & 0x8000000, 0u);
    }
    /* a table registered with OBJECTID before */
    table("reg_before", "objectid integer not null, label varchar(20)");
    // reg was freed above, so the variable needs a new object before it is filled again. This
    // registration goes through the library, so that the command then meets a table it did not
    // register.
    ASSERT_EQ(VX_reginfo_create(&reg), 0);
    ASSERT_EQ(VX_reginfo_set_table_name(reg, "reg_before"), 0);
    ASSERT_EQ(VX_reginfo_set_rowid_column(reg, "OBJECTID", VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL),
              0);
    ASSERT_EQ(VX_registration_create(c_.c, reg), 0);
    VX_reginfo_free(reg);
    // The column is given in small letters although it was registered in capitals: the two must
    // count as the same column.
    expect_row(run_layer(args({"-o", "register", "-l", "reg_before,shape", "-e", "p", "-c",
                               "objectid", "-C", "ZYL", "-g", "1000"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    // A second spatial column with another row-id column is refused. The expected texts do not
    // begin like error lines, so expect_row looks for them on standard output and demands an empty
    // standard error beside status 1.
    expect_row(run_layer(args({"-o", "register", "-l", "reg_before,shape2", "-e", "p", "-c",
                               "OTHER", "-C", "ZYL", "-g", "1000"})),
               {{}, "", {"\nRegistered table ", " already uses column ",
                         "its ZYL-maintained ROWID column.\n\n", "Use column ",
                         " and re-register the table.\n"},
                1, {"Successfully Created"}});
    // The refusal has to come before the layer is made, so nothing may be found under shape2.
    EXPECT_NE(Read(c_.c, "reg_before", "shape2").rc, 0);
}

TEST_F(Zyllayer, ScalesAndCoordinateSystemsOfTheCommandLine)
{
    table("orig_z");
    expect_row(run_layer(args({"-o", "add", "-l", "orig_z,shape", "-e", "p", "-g", "1000", "-x",
                               "5,5,1", "-z", "5,1"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    // Takes the Z values of a new coordinate reference from the library instead of writing them as
    // numbers. The layer added with -z 5,1 and entity p is expected to carry these.
    VX_COORDREF fresh = nullptr;
    ASSERT_EQ(VX_coordref_create(&fresh), 0);
    double fz = 0, fu = 0;
    ASSERT_EQ(VX_coordref_get_z(fresh, &fz, &fu), 0);
    VX_coordref_free(fresh);
    {
        Read l(c_.c, "orig_z");
        ASSERT_EQ(l.rc, 0);
        double x = 0, y = 0, units = 0;
        EXPECT_EQ(VX_coordref_get_xy(l.info->coordref, &x, &y, &units), 0);
        // The offsets and the scale of -x are stored as given, even with a scale of 1; the grid of
        // 1000 is then 1000 system units and above the minimum.
        EXPECT_EQ(x, 5);
        EXPECT_EQ(y, 5);
        EXPECT_EQ(units, 1);
        EXPECT_EQ(VX_coordref_get_z(l.info->coordref, &x, &units), 0);
        EXPECT_EQ(x, fz);
        EXPECT_EQ(units, fu);
    }
    const std::string file = scratch_ + "/mercator.prj";
    // The stream is a temporary and is closed at the end of the statement, so the command finds
    // the complete file.
    std::ofstream(file) << "EPSG:3857\n";
    struct Case {
        std::string table, projection;
        int32_t id;
    };
    // Both forms of -G must end in a coordinate system id: 4326 is given directly, and 3857 is
    // read from the file behind file=.
    for (const Case& c : {Case{"proj_id", "4326", 4326}, Case{"proj_file", "file=" + file, 3857}}) {
        table(c.table);
        expect_row(run_layer(args({"-o", "add", "-l", c.table + ",shape", "-e", "p", "-g", "1000",
                                   "-x", "0,0,1000", "-G", c.projection})),
                   {{}, "", {"Successfully Created Layer.\n"}});
        Read l(c_.c, c.table);
        ASSERT_EQ(l.rc, 0) << c.table;
        int32_t id = 0;
        EXPECT_EQ(VX_coordref_get_id(l.info->coordref, &id), 0);
        EXPECT_EQ(id, c.id) << c.table;
    }
    table("proj_missing");
    const std::string missing = scratch_ + "/no_such.prj";
    expect_row(run_layer(args({"-o", "add", "-l", "proj_missing,shape", "-e", "p", "-g", "1000",
                               "-x", "0,0,1000", "-G", "file=" + missing})),
               {{}, "", {"Error: Unable to open projection file " + missing + "\n",
                         "Error: Cannot create projection/geographic coordinate system object.\n"},
                1, {"Successfully"}});
    // The projection fails before the layer is created, so the table must be left without one.
    EXPECT_EQ(Read(c_.c, "proj_missing").rc, VX_LAYER_NOT_FOUND);
}

TEST_F(Zyllayer, ALayerTakesTheSpatialReferenceOfItsSrid)
{
    table("srid_layer");
    // No such reference is expected in the instance, so the add is refused and the table stays
    // free for the successful add below.
    expect_row(run_layer(args({"-o", "add", "-l", "srid_layer,shape", "-e", "p", "-R", "999"})),
               {{}, "", {"(-255).\n", "Error: Error in getting spatial reference info object\n"},
                1});
    VX_SPATIALREFINFO sref = nullptr;
    ASSERT_EQ(VX_spatialrefinfo_create(&sref), 0);
    // Values unlike those used elsewhere here. The later add gives no -x, so finding -50, -60 and
    // 2000 in the layer shows that they came through the SRID.
    ASSERT_EQ(VX_coordref_set_xy(sref->coordref, -50, -60, 2000), 0);
    ASSERT_EQ(VX_coordref_set_by_id(sref->coordref, 4326), 0);
    const int32_t created = VX_spatialref_create(c_.c, sref);
    // An equal reference may already be in the instance; that is accepted too, and the srid is
    // then read from sref in either case.
    ASSERT_TRUE(created == 0 || created == VX_SPATIALREF_EXISTS) << created;
    // Copied before sref is freed, as it is needed for the command line and for the last check.
    const int32_t srid = sref->srid;
    VX_spatialrefinfo_free(sref);
    expect_row(run_layer(args({"-o", "add", "-l", "srid_layer,shape", "-e", "p", "-g", "1000",
                               "-R", std::to_string(srid)})),
               {{}, "", {"Successfully"}, 0});
    Read l(c_.c, "srid_layer");
    ASSERT_EQ(l.rc, 0);
    double x = 0, y = 0, units = 0;
    EXPECT_EQ(VX_coordref_get_xy(l.info->coordref, &x, &y, &units), 0);
    EXPECT_EQ(x, -50);
    EXPECT_EQ(y, -60);
    EXPECT_EQ(units, 2000);
    int32_t id = 0, layer_srid = 0;
    EXPECT_EQ(VX_coordref_get_id(l.info->coordref, &id), 0);
    EXPECT_EQ(id, 4326);
    EXPECT_EQ(VX_coordref_get_srid(l.info->coordref, &layer_srid), 0);
    EXPECT_EQ(layer_srid, srid);
}

// The instance's kind (5) lets the user and password be left out: the usage shows -u as
// optional, and no password is asked for.
TEST_F(Zyllayer, TheInstancesKindMakesTheUserOptional)
{
    // The -v is left out on purpose to get the usage text. Here the instance can be asked for its
    // kind, so -u stands in brackets, unlike in the offline run.
    const Outcome usage = run_layer(args({"-o", "list", "-l", "t,shape"}));
    EXPECT_EQ(usage.status, 1) << shown(usage);
    EXPECT_EQ(usage.err, "\t You must specify a Shape ID greater than 0.\n") << shown(usage);
    EXPECT_TRUE(in_order(usage.out, {kBanner,
                                     "zyllayer -o list   -l <table,column> -v <shape_id>",
                                     "                  [-u <DB_User_name>] [-p "
                                     "<DB_User_password>] [-q]\nzyllayer -h\n"}))
        << shown(usage);
    // Neither -u nor -p is given. The run must get past the login and fail on something other than
    // a password, so the output is searched for both the prompt and the complaint.
    const Outcome bare = run_layer({"-s", "127.0.0.1", "-i", port(), "-o", "describe", "-l",
                                    "no_such_table,shape"});
    EXPECT_EQ(bare.status, 1) << shown(bare);
    EXPECT_EQ(bare.out.find("Enter Database User password"), std::string::npos) << shown(bare);
    EXPECT_EQ(bare.out.find("password must be specified"), std::string::npos) << shown(bare);
    EXPECT_TRUE(in_order(bare.out, {kBanner})) << shown(bare);
    EXPECT_TRUE(in_order(bare.err, {"Error: "})) << shown(bare);
}

// zyllayer on a pseudo-terminal: the prompt, the password typed once echo is off.
TEST_F(Zyllayer, ThePasswordPromptDoesNotEchoWhatIsTyped)
{
    // Does not use run_layer, which would put a file in place of the terminal the password is
    // typed on.
    std::vector<std::string> a = {program()};
    const std::vector<std::string> rest = args({"-o", "describe", "-l", "no_such_table,shape"},
                                               false);
    a.insert(a.end(), rest.begin(), rest.end());
    const zyltest::TerminalOutcome o = zyltest::run_on_terminal(
        a, environment(), "Enter Database User password: ", zyltest::pg_settings().password);
    // Both conditions must hold first: without a prompt, or with echo still on, the checks below
    // would say nothing about the password's handling.
    ASSERT_TRUE(o.prompted) << o.seen;
    ASSERT_TRUE(o.echo_was_off) << "echo stayed on\n" << o.seen;
    /* the layer is missing: the connection was made with the typed password */
    EXPECT_EQ(o.status, 1) << o.seen;
    // The command got as far as looking up the layer, which it cannot do before it is logged in.
    EXPECT_NE(o.seen.find("Error: Cannot get Map Layer."), std::string::npos) << o.seen;
    EXPECT_EQ(o.seen.find(zyltest::pg_settings().password), std::string::npos) << o.seen;
}

// A feature whose stored shape does not decode: list reports the fetch and ends with 1.
TEST_F(Zyllayer, AListWhoseFetchFailsEndsWithStatus1)
{
    table("broken_list");
    expect_row(run_layer(args({"-o", "add", "-l", "broken_list,shape", "-e", "p", "-g", "1000",
                               "-x", "0,0,1000"})),
               {{}, "", {"Successfully Created Layer.\n"}});
    load("broken_list", 1, [](int, VX_SHAPE shape) {
        const VX_POINT pt = {10, 20};
        ASSERT_EQ(VX_shape_generate_point(1, &pt, nullptr, nullptr, shape), 0);
    });
    int32_t layer_id = 0, fid = 0;
    {
        Read l(c_.c, "broken_list");
        layer_id = l.info->layer_id;
        // The shape id of the single feature: the first one loaded takes the layer's minimum id.
        fid = l.info->minimum_id;
    }
    // Overwrites the stored points by SQL, past the library, with two bytes that are no valid
    // shape. There is no WHERE because the table holds one feature. The layer's own entry stays
    // intact, so the command can open the layer and fails at the fetch.
    svre2e::run_sql("UPDATE " + user() + ".f" + std::to_string(layer_id) +
                    " SET points = '\\x0102'::bytea");
    const Outcome o = run_layer(args({"-o", "list", "-l", "broken_list,shape", "-v",
                                      std::to_string(fid)}));
    // A failed fetch must not look like an id without a shape, which ends with 0.
    EXPECT_EQ(o.status, 1) << shown(o);
    EXPECT_TRUE(in_order(o.err, {"Error: ", "Error: Cannot fetch row for layer\n"})) << shown(o);
}

}  // namespace
