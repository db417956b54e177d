/*
 * tests/db/oracle/dbinit_packages_pg_test.cpp
 *    The instance's stored packages against the private cluster: loading a unit, the test and
 *    installation of the package table, the release check, the grants, and a package's refusal
 *    as its caller gets it (code, native 0, the procedure and the package's words).
 *
 *    Each test has a home of its own (ZYLHOME) whose lib/ holds the shipped package sources,
 *    with stand-ins of the same release for packages not shipped yet, and changes a file there
 *    for its failure case. Which packages a run loaded shows in their schemas' oids (a load
 *    makes the schema again); which ones it recompiled shows by a function of one package that
 *    its language's validator refuses: a recompilation of that package fails on it.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinit_packages.h"
#include "tests/common/env_guard.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

namespace fs = std::filesystem;
using oratest::Context;

// Package schemas are named from this, an underscore and the package, as in pkgadm_zyl_util. Many
// SQL texts below write pkgadm out, so a change here must be made in them too.
constexpr const char* kAdmin = "pkgadm";

// Binary mode keeps the bytes as they are, line ends included. A file that cannot be opened gives
// an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/* A package of the table that no file of the build's lib/ holds yet: a specification with its
 * release and one procedure, and a body. */
void write_stand_in(const zyltest::ScratchDir& home, const DB_STORED_PACKAGE& row)
{
    // The token stays in the written file; the loader replaces it with the admin schema, so the
    // same text serves any instance.
    const std::string schema = std::string("@ADMIN@_") + row.name;
    // The leading DROP SCHEMA lets the file be loaded over an earlier load and gives the schema a
    // new oid each time, which is what schema_oids() relies on to tell a reload.
    home.write("lib/" + std::string(row.name) + ".sps",
               "DROP SCHEMA IF EXISTS " + schema + " CASCADE;\nCREATE SCHEMA " + schema +
                   ";\nCREATE FUNCTION " + schema +
                   ".c_package_release() RETURNS integer LANGUAGE sql IMMUTABLE AS 'SELECT " +
                   std::to_string(row.expected_release) + "';\nCREATE FUNCTION " + schema +
                   ".probe() RETURNS integer LANGUAGE sql AS 'SELECT 0';\n/\n");
    // The body replaces probe() inside the schema the specification made and does not drop it, so
    // the oid stays that of the specification's load.
    if (row.has_body)
        home.write("lib/" + std::string(row.name) + ".spb",
                   "CREATE OR REPLACE FUNCTION " + schema +
                       ".probe() RETURNS integer LANGUAGE sql AS 'SELECT 1';\n/\n");
}

/* A home whose lib/ holds the build's package sources and stand-ins for the missing ones. */
class PackageHome {
  public:
    PackageHome() : guard_("ZYLHOME", home_.path())
    {
        const std::string shipped = std::string(ZYL_BUILD_HOME_DIR) + "/lib";
        for (const DB_STORED_PACKAGE& row : db_instance_packages) {
            const std::string sps = shipped + "/" + row.name + ".sps";
            if (!fs::exists(sps)) {
                write_stand_in(home_, row);
                continue;
            }
            home_.write("lib/" + std::string(row.name) + ".sps", read_file(sps));
            if (row.has_body)
                home_.write("lib/" + std::string(row.name) + ".spb",
                            read_file(shipped + "/" + row.name + ".spb"));
        }
    }
    std::string lib(const std::string& file) const { return home_ / ("lib/" + file); }
    void write(const std::string& file, const std::string& text) const
    {
        home_.write("lib/" + file, text);
    }
    // Removing a file that is not there is no error; fs::remove then just returns false.
    void remove(const std::string& file) const { fs::remove(lib(file)); }

  private:
    // Must stay declared before guard_: the guard's initializer uses its path, and members are
    // destroyed in reverse order, so the guard goes before the directory does.
    zyltest::ScratchDir home_;
    zyltest::EnvGuard guard_;
};

/* A context on a fresh instance schema kAdmin, with no package installed and the table's
 * found releases and marks cleared. */
class OraPackageTable : public ::testing::Test {
  protected:
    // Packages are dropped first because a run that was cut short may have left some behind. If
    // the context does not open, the fatal assertion keeps the test body from running, while
    // TearDown still cleans up.
    void SetUp() override
    {
        look_ = oratest::direct();
        drop_packages();
        oratest::make_instance_schema(look_.get(), kAdmin);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
        reset_table();
    }
    // The context goes first: a transaction still open in it could hold locks on the package
    // schemas and make the drops from look_ wait.
    void TearDown() override
    {
        ctx_.reset();
        drop_packages();
        oratest::drop_schema(look_.get(), kAdmin);
    }
    // db_instance_packages outlives each test, so what one run stored in it would still be there
    // for the next. Just the two fields a run fills are cleared; name, body flag and expected
    // release stay.
    static void reset_table()
    {
        for (DB_STORED_PACKAGE& row : db_instance_packages) {
            row.found_release = 0;
            row.recompile = 0;
        }
    }
    // The escaped underscore matches a literal one, so pkgadm itself is kept while pkgadm_zyl_util
    // goes. A second admin schema such as pkgadm_second goes as well, together with its packages.
    void drop_packages()
    {
        oratest::exec(look_.get(),
                      "DO $$ DECLARE s record; BEGIN FOR s IN SELECT nspname FROM pg_namespace "
                      "WHERE nspname LIKE 'pkgadm\\_%' LOOP EXECUTE format('DROP SCHEMA %I "
                      "CASCADE', s.nspname); END LOOP; END $$");
    }
    // Runs on look_, a session apart from ctx_, so it sees what the context has committed and
    // nothing of its open transaction.
    std::string value(const std::string& sql) { return oratest::exec(look_.get(), sql); }
    /* A change made from outside, then the end of the context's open transaction: a session
     * inside a transaction may keep reading a function that another session dropped. */
    void outside(const std::string& sql)
    {
        value(sql);
        db_oci_commit(ctx_.get());
    }
    /* The oid of each package's schema, "" when it is missing. */
    std::map<std::string, std::string> schema_oids()
    {
        // Each row of the table gets an entry, present in the database or not, so at() with a
        // package of the table does not throw.
        std::map<std::string, std::string> oids;
        for (const DB_STORED_PACKAGE& row : db_instance_packages)
            oids[row.name] = value("SELECT coalesce((SELECT oid::text FROM pg_namespace WHERE "
                                   "nspname = 'pkgadm_" +
                                   std::string(row.name) + "'), '')");
        return oids;
    }
    /* A function of package that its language's validator refuses, made without the check. */
    void break_package(const std::string& package)
    {
        // With the setting on, CREATE FUNCTION would itself refuse this body. It belongs to the
        // look_ session and is put back below, so later statements there are checked as usual.
        oratest::exec(look_.get(), "SET check_function_bodies = off");
        oratest::exec(look_.get(), "CREATE FUNCTION pkgadm_" + package +
                                       ".broken() RETURNS void LANGUAGE plpgsql AS $b$ BEGIN "
                                       "this is no statement; END $b$");
        oratest::exec(look_.get(), "SET check_function_bodies = on");
        // Ends the context's transaction, so that its next statement meets the broken function.
        db_oci_commit(ctx_.get());
    }
    // The test comes first because it notes the found releases and marks the rows to recompile;
    // the creation is called when something is outdated. A caller gets 0 either when nothing was
    // to do or when the creation succeeded.
    int install()
    {
        if (DB_instance_stored_procedures_exists(ctx_.get()) == 0)
            return 0;
        return DB_instance_stored_procedures_create(ctx_.get());
    }

    // The declaration order matters: home_ sets ZYLHOME before SetUp opens the context, and as the
    // first member it is destroyed last, after both sessions.
    PackageHome home_;
    zyltest::PgConn look_;
    Context ctx_;
};

// Runs the test of the table before and after the creation: -1 with each found release at 0 on the
// bare schema, then 0 with the found releases equal to the expected ones and no row marked.
TEST_F(OraPackageTable, AFirstInstallationLoadsEveryPackageAtItsRelease)
{
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), -1);
    for (const DB_STORED_PACKAGE& row : db_instance_packages)
        EXPECT_EQ(row.found_release, 0) << row.name;
    ASSERT_EQ(DB_instance_stored_procedures_create(ctx_.get()), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), 0);
    for (const DB_STORED_PACKAGE& row : db_instance_packages) {
        EXPECT_EQ(row.found_release, row.expected_release) << row.name;
        EXPECT_EQ(db_package_get_release(ctx_.get(), row.name), row.expected_release) << row.name;
        EXPECT_EQ(row.recompile, 0) << row.name;
    }
    /* committed: another session sees them */
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.c_package_release()"), "1012");
    // These two releases are written out and not taken from the table, so a new release of either
    // package has to be entered here as well.
    EXPECT_EQ(value("SELECT pkgadm_locator_util.c_package_release()"), "1005");
}

// Two traps are set, one in the last row and one in the middle, so a recompilation that should not
// happen fails; an unwanted load would change an oid instead.
TEST_F(OraPackageTable, WithEveryPackageCurrentNothingIsLoadedOrRecompiled)
{
    ASSERT_EQ(install(), 0);
    const auto before = schema_oids();
    break_package("dbtune_util"); /* a recompilation of any package would meet it */
    break_package("sref_util");
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), 0);
    for (const DB_STORED_PACKAGE& row : db_instance_packages)
        EXPECT_EQ(row.recompile, 0) << row.name;
    // Called directly, since install() would stop at the 0 just checked: the creation itself has
    // to leave current packages alone.
    EXPECT_EQ(DB_instance_stored_procedures_create(ctx_.get()), 0);
    EXPECT_EQ(schema_oids(), before);
}

/* The package table is the process's: an instance made after another in the same process
 * gets every package of its own, whatever releases the first one left in the table. */
TEST_F(OraPackageTable, AnInstanceInAnotherAdminSchemaLoadsItsOwnPackages)
{
    ASSERT_EQ(install(), 0);
    constexpr const char* kOther = "pkgadm_second"; /* dropped with the packages */
    oratest::make_instance_schema(look_.get(), kOther);
    // A local of the test body, so this second session is closed before TearDown drops the schemas
    // it used.
    Context other = oratest::open_instance(kOther);
    ASSERT_NE(other, nullptr);
    // The creation is called without the test before it, while the table still holds the current
    // releases found for pkgadm. Trusting those would load nothing here.
    ASSERT_EQ(DB_instance_stored_procedures_create(other.get()), 0)
        << DB_instance_get_xerr(other.get()).err_msg1;
    // The prefix is the whole second admin schema, which gives names such as
    // pkgadm_second_zyl_util.
    for (const DB_STORED_PACKAGE& row : db_instance_packages)
        EXPECT_EQ(value(std::string("SELECT ") + kOther + "_" + row.name + ".c_package_release()"),
                  std::to_string(row.expected_release))
            << row.name;
}

/* One outdated package: the test marks the rows after it; the installation reloads it alone
 * and recompiles the marked rows. */
struct OutdatedCase {
    const char* what;
    const char* outdate;             /* SQL run on the installed instance */
    const char* reloaded;            /* the package loaded again */
    std::vector<std::string> marked; /* rows the test marks */
    // nullptr when the outdated package is the first row and nothing comes before it.
    const char* untouched_broken;    /* a package before it: never recompiled */
    const char* recompiled_broken;   /* a marked package: its recompilation fails */
};

// Each case runs twice from a fresh installation, once with the marked rows intact and once with
// one broken. The first run shows that reload and recompilation succeed, the second that the
// recompilation really takes place, since otherwise nothing would notice the broken function.
TEST_F(OraPackageTable, AnOutdatedPackageIsReloadedAndTheRowsAfterItRecompiled)
{
    const std::vector<std::string> after_first = {
        "registry_util",      "version_util",  "sref_util",    "layers_util",
        "rastercolumns_util", "metadata_util", "locator_util", "dbtune_util"};
    // The rows behind version_util, which stands third after zyl_util and registry_util. Both
    // lists follow the table, so a package added to it belongs in them too.
    const std::vector<std::string> after_third = {"sref_util",          "layers_util",
                                                  "rastercolumns_util", "metadata_util",
                                                  "locator_util",       "dbtune_util"};
    const OutdatedCase cases[] = {
        {"zyl_util missing", "DROP SCHEMA pkgadm_zyl_util CASCADE", "zyl_util", after_first,
         nullptr, "dbtune_util"},
        {"version_util older",
         "CREATE OR REPLACE FUNCTION pkgadm_version_util.c_package_release() RETURNS integer "
         "LANGUAGE sql IMMUTABLE AS 'SELECT 1000'",
         "version_util", after_third, "registry_util", "sref_util"},
    };
    for (const OutdatedCase& tc : cases) {
        for (const bool broken : {false, true}) {
            SCOPED_TRACE(std::string(tc.what) + (broken ? ", a marked row broken" : ""));
            // The outdated and broken functions of the previous round are still in the database,
            // so each round drops the packages, clears the table and ends the context's
            // transaction before it installs again.
            drop_packages();
            reset_table();
            db_oci_commit(ctx_.get());
            ASSERT_EQ(install(), 0);
            outside(tc.outdate);
            // Broken in both rounds on purpose: the round without a broken marked row expects 0,
            // which it could not get if a row before the outdated one were recompiled.
            if (tc.untouched_broken != nullptr)
                break_package(tc.untouched_broken);
            if (broken) {
                break_package(tc.recompiled_broken);
                /* the recompilation checks bodies whatever the session says */
                ASSERT_EQ(db_execute_immediate(ctx_.get(), "SET check_function_bodies = off", 1,
                                               DB_EXEC_DEFAULT),
                          0);
            }
            // Taken after the package was outdated, so for the dropped zyl_util the entry here is
            // empty and the reload has to fill it.
            const auto before = schema_oids();
            EXPECT_EQ(DB_instance_stored_procedures_exists(ctx_.get()), -1);
            for (const DB_STORED_PACKAGE& row : db_instance_packages) {
                // The outdated package is not among the marked rows: it is loaded again, which
                // makes a recompilation needless. With version_util older, sref_util is marked,
                // while registry_util and version_util are not.
                const bool marked =
                    std::find(tc.marked.begin(), tc.marked.end(), row.name) != tc.marked.end();
                EXPECT_EQ(row.recompile, marked ? 1 : 0) << row.name;
            }
            testing::internal::CaptureStderr();
            const int rc = DB_instance_stored_procedures_create(ctx_.get());
            const std::string err = testing::internal::GetCapturedStderr();
            const auto after = schema_oids();
            if (broken) {
                // The failed recompilation sets the return code but does not undo the reload: the
                // oid and release checks below hold for both rounds.
                EXPECT_EQ(rc, -51);
                EXPECT_NE(err.find(std::string("WARNING: package ") + tc.recompiled_broken +
                                   " did not compile!\n"),
                          std::string::npos)
                    << err;
            } else {
                EXPECT_EQ(rc, 0) << err;
                EXPECT_EQ(err, "");
            }
            for (const DB_STORED_PACKAGE& row : db_instance_packages) {
                if (row.name == std::string(tc.reloaded)) {
                    // Two checks are needed: an older package must get a different oid, and one
                    // that existed before must not merely have vanished, which would also be a
                    // difference.
                    EXPECT_NE(after.at(row.name), "") << row.name;
                    EXPECT_NE(after.at(row.name), before.at(row.name)) << row.name;
                } else {
                    EXPECT_EQ(after.at(row.name), before.at(row.name)) << row.name;
                }
            }
            EXPECT_EQ(db_package_get_release(ctx_.get(), tc.reloaded),
                      tc.reloaded == std::string("zyl_util") ? 1012 : 1029);
        }
    }
}

// The specification is there and the body is not, so the failure comes halfway through a package.
// The whole package has to go, since a specification left alone would report the expected release
// and pass as current.
TEST_F(OraPackageTable, AMissingBodyFileDropsItsPackageAndKeepsTheOnesBefore)
{
    home_.remove("registry_util.spb");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_instance_stored_procedures_create(ctx_.get()), -79);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to load package registry_util, file " +
                       home_.lib("registry_util.spb") + " not found or badly formatted.\n"),
              std::string::npos)
        << err;
    const auto oids = schema_oids();
    EXPECT_EQ(oids.at("registry_util"), "");
    EXPECT_NE(oids.at("zyl_util"), "");
    // version_util follows registry_util in the table: the run stops at the failure and does not
    // go on to later rows.
    EXPECT_EQ(oids.at("version_util"), "");
    /* a later run starts again from the first outdated row */
    home_.write("registry_util.spb",
                read_file(std::string(ZYL_BUILD_HOME_DIR) + "/lib/registry_util.spb"));
    EXPECT_EQ(install(), 0);
}

TEST_F(OraPackageTable, APackageReportingAnotherReleaseStaysAndGivesMinus88)
{
    const std::string sps = read_file(home_.lib("sref_util.sps"));
    // Searches for the literal with its quotes, 13 characters, which is the 13 skipped below when
    // 999 is put in its place. The assertion must be fatal, because npos plus 13 would wrap around
    // to a wrong offset.
    const size_t at = sps.find("'SELECT 1001'");
    ASSERT_NE(at, std::string::npos);
    home_.write("sref_util.sps", sps.substr(0, at) + "'SELECT 999'" + sps.substr(at + 13));
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_instance_stored_procedures_create(ctx_.get()), -88);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING!! Release 999 of package sref_util found, release 1001 "
                       "expected.\n"),
              std::string::npos)
        << err;
    // Unlike a package whose body file is missing, this one is kept: it loaded completely and just
    // reports another number.
    EXPECT_EQ(value("SELECT pkgadm_sref_util.c_package_release()"), "999");
    EXPECT_EQ(schema_oids().at("layers_util"), ""); /* the run stopped there */
}

TEST_F(OraPackageTable, WithoutZylhomeNothingIsLoaded)
{
    // Lives inside the fixture's own guard and ends before it, so the two changes of the variable
    // are taken back in reverse order.
    zyltest::EnvGuard unset("ZYLHOME", std::nullopt);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DB_instance_stored_procedures_create(ctx_.get()), VX_NO_ZYLHOME);
    // The text is not examined, but the capture has to be ended: GoogleTest allows one stderr
    // capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(schema_oids().at("zyl_util"), "");
}

TEST_F(OraPackageTable, HostilePackageNamesAreRefusedBeforeAnythingChanges)
{
    // Besides the injected statement and the path, the list has names that would need quoting in
    // SQL: upper case, a hyphen, a leading digit, a reserved word, a quote and a space, and also
    // the empty name.
    const char* names[] = {"x; DROP SCHEMA pkgadm CASCADE",
                           "Zyl_Util",
                           "a-b",
                           "../etc",
                           "1abc",
                           "",
                           "select",
                           "zyl_util\"",
                           "a b"};
    const std::string schemas_before = value("SELECT string_agg(nspname, ',' ORDER BY nspname) "
                                             "FROM pg_namespace");
    for (const char* name : names) {
        // The valid row stands first, so checking each name just before its load would already
        // have installed zyl_util when the bad one turned up. Its found_release of 0 and the
        // unchanged schema list show that all names are checked beforehand.
        DB_STORED_PACKAGE rows[2] = {{"zyl_util", 0, 1, 1012, 0, 0}, {"", 1, 1, 1, 0, 0}};
        std::snprintf(rows[1].name, sizeof rows[1].name, "%s", name);
        EXPECT_EQ(db_packages_exist(ctx_.get(), rows, 2), VX_INVALID_IDENTIFIER) << name;
        EXPECT_EQ(db_packages_create(ctx_.get(), rows, 2), VX_INVALID_IDENTIFIER) << name;
        EXPECT_EQ(rows[0].found_release, 0) << name;
        // A refused name gives 0, the same answer as a package that is not installed.
        EXPECT_EQ(db_package_get_release(ctx_.get(), name), 0) << name;
    }
    EXPECT_EQ(value("SELECT string_agg(nspname, ',' ORDER BY nspname) FROM pg_namespace"),
              schemas_before);
}

/* ---- one unit ---- */

struct UnitCase {
    const char* what;
    // A std::string because one case contains a NUL byte. Its length is given as 34: the 32
    // characters of the statement, the NUL and the x after it.
    std::string text;
    int code;
    const char* check; /* a query on the instance after the load, and its value */
    const char* expected;
};

TEST_F(OraPackageTable, AUnitIsReadWholeCutAtItsFinalSlashAndRunWithTheAdminSchema)
{
    // The checked values show how far a unit got. For u4 the rows 1 and 2 go in, then their count
    // 2, so the sum is 5; a token left unreplaced or a statement skipped would give an error or
    // another sum.
    const UnitCase cases[] = {
        {"the final slash line is cut", "CREATE TABLE @ADMIN@.u1 (a int);\n/\n", 0,
         "SELECT count(*) FROM pg_tables WHERE schemaname = 'pkgadm' AND tablename = 'u1'", "1"},
        {"what follows the final slash goes with it",
         "CREATE TABLE @ADMIN@.u2 (a int);\n/\nthis is no SQL\n", 0,
         "SELECT count(*) FROM pg_tables WHERE tablename = 'u2'", "1"},
        {"a slash inside the text stays", "CREATE TABLE @ADMIN@.u3 AS SELECT 6/3 AS a", 0,
         "SELECT a FROM pkgadm.u3", "2"},
        {"several statements, every token replaced",
         "CREATE TABLE @ADMIN@.u4 (a int);\nINSERT INTO @ADMIN@.u4 VALUES (1), (2);\n"
         "INSERT INTO @ADMIN@.u4 SELECT count(*) FROM @ADMIN@.u4;\n-- a last comment",
         0, "SELECT sum(a) FROM pkgadm.u4", "5"},
        {"a failing statement undoes the whole unit",
         "CREATE TABLE @ADMIN@.u5 (a int);\nSELEC 1;\n", -42,
         "SELECT count(*) FROM pg_tables WHERE tablename = 'u5'", "0"},
        {"carriage-return line ends are refused", "CREATE TABLE @ADMIN@.u6 (a int);\r\n/\r\n", -79,
         "SELECT count(*) FROM pg_tables WHERE tablename = 'u6'", "0"},
        {"a NUL byte is refused", std::string("CREATE TABLE @ADMIN@.u7 (a int);\0x", 34), -79,
         "SELECT count(*) FROM pg_tables WHERE tablename = 'u7'", "0"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const UnitCase& tc = cases[i];
        const std::string file = "unit" + std::to_string(i) + ".sql";
        home_.write(file, tc.text);
        // The loads share one context, so each one also shows that a failure before it left the
        // session usable. The query runs in the other session, so a unit must have committed
        // itself to be counted.
        EXPECT_EQ(db_package_load_file(ctx_.get(), home_.lib(file).c_str()), tc.code) << tc.what;
        EXPECT_EQ(value(tc.check), tc.expected) << tc.what;
    }
    EXPECT_EQ(db_package_load_file(ctx_.get(), home_.lib("none.sql").c_str()), -79);
    // A directory with a package's file name exists, but it cannot be read as a unit and gives the
    // same code as a missing file.
    fs::create_directory(home_.lib("folder.sps"));
    EXPECT_EQ(db_package_load_file(ctx_.get(), home_.lib("folder.sps").c_str()), -79);
    /* the context's transaction stays usable after the failures */
    home_.write("last.sql", "CREATE TABLE @ADMIN@.u8 (a int)");
    EXPECT_EQ(db_package_load_file(ctx_.get(), home_.lib("last.sql").c_str()), 0);
    EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename = 'u8'"), "1");
}

TEST_F(OraPackageTable, UnderHeldCommitsAUnitWaitsForTheHoldersCommit)
{
    home_.write("held.sql", "CREATE TABLE @ADMIN@.h1 (a int);\n/\n");
    {
        // While this object lives the load succeeds without committing, so the other session
        // counts 0 tables. The rollback comes before the scope ends and takes the unit back; had
        // the load committed by itself, both counts would be 1.
        HoldCommits hold(ctx_.get());
        ASSERT_EQ(db_package_load_file(ctx_.get(), home_.lib("held.sql").c_str()), 0);
        EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename = 'h1'"), "0");
        db_rollback(ctx_.get());
    }
    EXPECT_EQ(value("SELECT count(*) FROM pg_tables WHERE tablename = 'h1'"), "0");
}

/* ---- grants and refusals ---- */

/* A login of the test's own on the entry's database. */
using oratest::connect_as;

// Gives the state without failing the test, so that a refusal can be the expected result. A
// successful result has no such field, and the null pointer is turned into 00000.
std::string sqlstate_of(PGconn* c, const std::string& sql)
{
    zyltest::PgResult r(PQexec(c, sql.c_str()));
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    return state != nullptr ? state : "00000";
}

TEST_F(OraPackageTable, OnlyTheUsersRoleMayExecuteThePackagesAndMayNotGrantThem)
{
    ASSERT_EQ(install(), 0);
    std::string role;
    ASSERT_EQ(db_instance_role_name(ctx_.get(), &role), 0);
    const std::string password = oratest::random_password();
    oratest::ensure_login_role("pkg_outsider", password);
    // Roles belong to the whole cluster and outlast a test, so a membership left by an earlier run
    // is taken away before the login is used as an outsider.
    value("REVOKE " + role + " FROM pkg_outsider");
    const char* call = "SELECT pkgadm_registry_util.insert_registration(ROW(1, 'T', 'SOMEONE', "
                       "NULL, NULL, 0, 0, NULL, NULL, NULL)::pkgadm_registry_util."
                       "registration_record_t)";
    {
        zyltest::PgConn outsider = connect_as("pkg_outsider", password);
        // 42501 is insufficient privilege: the call is stopped before the package runs. The same
        // call by a member below reaches the package's own code, which tells the two refusals
        // apart.
        EXPECT_EQ(sqlstate_of(outsider.get(), call), "42501");
        EXPECT_EQ(sqlstate_of(outsider.get(), "SELECT pkgadm_zyl_util.is_admin()"), "42501");
    }
    value("GRANT " + role + " TO pkg_outsider");
    {
        zyltest::PgConn member = connect_as("pkg_outsider", password);
        EXPECT_EQ(sqlstate_of(member.get(), call), "ZY025"); /* it runs, and refuses */
        EXPECT_EQ(oratest::exec(member.get(), "SELECT pkgadm_zyl_util.is_admin()::text"), "false");
        /* PostgreSQL only warns that nothing was granted: the check below finds PUBLIC
         * without EXECUTE still */
        sqlstate_of(member.get(), "GRANT EXECUTE ON FUNCTION "
                                  "pkgadm_registry_util.delete_registration(integer) TO PUBLIC");
    }
    value("REVOKE " + role + " FROM pkg_outsider");
    for (const DB_STORED_PACKAGE& row : db_instance_packages) {
        const std::string schema = std::string("pkgadm_") + row.name;
        // Counts the functions that break the rule, in any of three ways: PUBLIC may execute it,
        // the users' role may not, or the role may pass the right on. PostgreSQL gives PUBLIC the
        // right to execute a new function by default, so an installation that revoked nothing
        // would be counted here.
        EXPECT_EQ(value("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
                        "p.pronamespace WHERE n.nspname = '" +
                        schema +
                        "' AND (has_function_privilege('public', p.oid, 'EXECUTE') OR NOT "
                        "has_function_privilege('" +
                        role +
                        "', p.oid, 'EXECUTE') OR "
                        "has_function_privilege('" +
                        role +
                        "', p.oid, 'EXECUTE WITH GRANT "
                        "OPTION'))"),
                  "0")
            << row.name;
    }
}

TEST_F(OraPackageTable, TheAdministratorTestIsTheFirstLibrarysRule)
{
    ASSERT_EQ(install(), 0);
    /* the test login owns the admin schema */
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.is_admin()::text"), "true");
    /* a login named as the admin schema is the administrator without owning it */
    std::string role;
    ASSERT_EQ(db_instance_role_name(ctx_.get(), &role), 0);
    const std::string password = oratest::random_password();
    // The name has to equal kAdmin, as the rule compares the login's name with the admin schema.
    // The role grant that follows lets this login call the package at all.
    oratest::ensure_login_role("pkgadm", password);
    value("GRANT " + role + " TO pkgadm");
    {
        zyltest::PgConn named = connect_as("pkgadm", password);
        EXPECT_EQ(oratest::exec(named.get(), "SELECT pkgadm_zyl_util.is_admin()::text"), "true");
    }
    value("REVOKE " + role + " FROM pkgadm");
    // The state is made from the code: -49 gives ZY049 with three digits, and -1008 gives ZYA08
    // with the last two behind ZYA. The bounds are tried too: 0, 5, -999 and -1100 fall outside
    // both ranges and give 22023, an invalid parameter value.
    const struct {
        int code;
        const char* state;
    } refusals[] = {{-1, "ZY001"},    {-49, "ZY049"},   {-998, "ZY998"}, {-1000, "ZYA00"},
                    {-1008, "ZYA08"}, {-1099, "ZYA99"}, {0, "22023"},    {-999, "22023"},
                    {-1100, "22023"}, {5, "22023"}};
    for (const auto& r : refusals)
        EXPECT_EQ(sqlstate_of(look_.get(), "SELECT pkgadm_zyl_util.refuse(" +
                                               std::to_string(r.code) + ", 'no')"),
                  r.state)
            << r.code;
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.vx_success()"), "0");
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.vx_lock_conflict()"), "-49");
    EXPECT_EQ(value("SELECT pkgadm_zyl_util.vx_dbms_not_supported()"), "-1008");
}

/* One procedure of each package whose catalogue writes are not built: its call as the
 * library's callers make it. */
struct CallCase {
    const char* package;
    const char* procedure;
    std::vector<std::string> placeholders;
};

// Builds the call text, prepares it and binds one integer to each placeholder, as a library caller
// would. The first failure is kept in rc and skips the remaining steps, but the descriptor is
// freed in either case.
int call_integer_args(DB_CONTEXT* ctx, const CallCase& tc)
{
    std::string text;
    // Returns before the descriptor is initialised, so there is nothing to free on this path.
    if (const int rc = db_package_call_text(ctx, tc.package, tc.procedure, tc.placeholders, &text);
        rc != 0)
        return rc;
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    sda.wanted_binds = static_cast<int32_t>(tc.placeholders.size());
    // Bound in order, so the first placeholder gets 1, the locator number in the expected message.
    // The array allows at most four placeholders; a case with more needs it made longer.
    int32_t values[4] = {1, 2, 3, 4};
    int rc = db_sda_prepare_stmt(&sda, text.c_str());
    for (size_t i = 0; rc == 0 && i < tc.placeholders.size(); ++i)
        rc = db_sda_bind_by_name(&sda, tc.placeholders[i].c_str(), &values[i], sizeof values[i],
                                 DB_ORA_INTEGER, nullptr, nullptr);
    if (rc == 0)
        rc = db_package_execute(&sda, tc.package, tc.procedure, 1);
    db_sda_free(&sda);
    return rc;
}

TEST_F(OraPackageTable, APackagesRefusalReachesItsCallerWithItsCodeAndText)
{
    ASSERT_EQ(install(), 0);
    // The tables are made empty and committed, so the procedure finds them and fails for want of
    // the row, not of the table.
    outside("CREATE TABLE pkgadm.locators (locator_id integer, name varchar(32), "
            "owner varchar(32))");
    outside("CREATE TABLE pkgadm.metadata (record_id integer, object_owner varchar(32))");
    /* no locator 1: the package refuses with its own code and words */
    const CallCase call = {"locator_util", "delete_locator", {":locator_id"}};
    EXPECT_EQ(call_integer_args(ctx_.get(), call), VX_LOCATOR_NOT_FOUND);
    const VX_ERROR e = DB_instance_get_xerr(ctx_.get());
    EXPECT_EQ(e.ext_error, 0);
    // The message names the procedure with dots, admin schema first, although the package's schema
    // in the database is pkgadm_locator_util.
    EXPECT_EQ(std::string(e.err_msg1),
              "Error executing stored procedure pkgadm.locator_util.delete_locator");
    EXPECT_NE(std::string(e.err_msg2).find("Locator 1 does not exist"), std::string::npos)
        << e.err_msg2;
    /* record and array arguments: a NULL record is refused, empty lists change nothing */
    EXPECT_EQ(sqlstate_of(look_.get(), "SELECT pkgadm_locator_util.insert_locator(NULL, 0, "
                                       "ARRAY[1], ARRAY['p'], ARRAY['v'])"),
              "ZY066");
    EXPECT_EQ(sqlstate_of(look_.get(), "SELECT pkgadm_metadata_util.insert_metadata(ARRAY[]::"
                                       "pkgadm_metadata_util.metadata_record_t[])"),
              "00000");
    // Neither record exists in the empty table: deleting what is not there is no error.
    EXPECT_EQ(sqlstate_of(look_.get(), "SELECT pkgadm_metadata_util.delete_metadata(ARRAY[1, 2])"),
              "00000");
    EXPECT_EQ(value("SELECT pkgadm_metadata_util.c_metadata_object_type_table()"), "1");
}

TEST_F(OraPackageTable, ASpecificationWithoutItsBodyAnswersThatTheBodyIsMissing)
{
    // The 0 after each name is the body flag, so the creation loads specifications alone and does
    // not look for a body file.
    DB_STORED_PACKAGE rows[2] = {{"zyl_util", 0, 1, 1012, 0, 0},
                                 {"locator_util", 0, 1, 1005, 0, 0}};
    ASSERT_EQ(db_packages_create(ctx_.get(), rows, 2), 0);
    const CallCase call = {"locator_util", "delete_locator", {":locator_id"}};
    // The procedure can be called because the specification declares it, but without the body the
    // answer is the general database error and not a code of the package.
    EXPECT_EQ(call_integer_args(ctx_.get(), call), VX_DBMS_ERROR);
    outside("CREATE TABLE pkgadm.locators (locator_id integer, name varchar(32), "
            "owner varchar(32))");
    rows[1].has_body = 1;
    rows[1].found_release = 0; /* load it again, with its body */
    ASSERT_EQ(db_packages_create(ctx_.get(), rows, 2), 0);
    EXPECT_EQ(call_integer_args(ctx_.get(), call), VX_LOCATOR_NOT_FOUND);
}

// The release is 0 in each of three states: no schema, a schema without the function, and a
// function that fails. The recorded error is what tells the last from the other two, so it is
// cleared first.
TEST_F(OraPackageTable, AMissingPackageIsSilentAndAFailingQueryIsRecorded)
{
    DB_instance_clear_xerr(ctx_.get());
    EXPECT_EQ(db_package_get_release(ctx_.get(), "zyl_util"), 0);
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).zyl_error, 0);
    outside("CREATE SCHEMA pkgadm_sref_util");
    EXPECT_EQ(db_package_get_release(ctx_.get(), "sref_util"), 0); /* schema, no function */
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).zyl_error, 0);
    outside("CREATE FUNCTION pkgadm_sref_util.c_package_release() RETURNS integer LANGUAGE sql "
            "AS 'SELECT 1 / 0'");
    EXPECT_EQ(db_package_get_release(ctx_.get(), "sref_util"), 0);
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).zyl_error, VX_DBMS_ERROR);
}

/* ---- the script of a unit on a session ---- */

TEST_F(OraPackageTable, AScriptRunsInTheOpenTransactionAndAFailureUndoesItAlone)
{
    // The session behind ctx_, so the scripts below share its transaction with the statements run
    // through the context.
    DbPqSession* s = db_ctx_session(ctx_.get());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(
        db_execute_immediate(ctx_.get(), "CREATE TABLE pkgadm.kept (a int)", 1, DB_EXEC_DEFAULT),
        0);
    ASSERT_EQ(
        db_execute_immediate(ctx_.get(), "INSERT INTO pkgadm.kept VALUES (1)", 1, DB_EXEC_DEFAULT),
        0);
    /* a write of the open transaction before the script */
    DB_DBMS_ERROR rec{};
    EXPECT_EQ(pq_exec_script(s, "INSERT INTO pkgadm.kept VALUES (2); SELECT 1; -- end", &rec), 0);
    // The insert of 3 succeeds before the division fails and has to be undone with it, while the 2
    // of the earlier script and the context's own 1 remain.
    EXPECT_EQ(pq_exec_script(s, "INSERT INTO pkgadm.kept VALUES (3);\nSELECT 1/0;\n", &rec),
              VX_DBMS_ERROR);
    EXPECT_EQ(rec.native, 1476) << rec.text; /* division by zero */
    EXPECT_EQ(std::string(s->last_sqlstate), "22012");
    // A plain failed statement would leave the transaction in the error state, where PostgreSQL
    // refuses all further work until a rollback; here it is open and usable, as the insert of 4
    // shows.
    EXPECT_EQ(PQtransactionStatus(s->conn), PQTRANS_INTRANS);
    EXPECT_EQ(pq_exec_script(s, "INSERT INTO pkgadm.kept VALUES (4)", &rec), 0);
    ASSERT_EQ(db_oci_commit(ctx_.get()), 0);
    EXPECT_EQ(value("SELECT string_agg(a::text, ',' ORDER BY a) FROM pkgadm.kept"), "1,2,4");
    /* an empty script is no failure */
    EXPECT_EQ(pq_exec_script(s, "", &rec), 0);
    EXPECT_EQ(pq_exec_script(s, "-- nothing\n", &rec), 0);
}

} // namespace
