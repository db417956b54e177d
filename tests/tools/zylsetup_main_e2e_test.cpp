/*
 * tests/tools/zylsetup_main_e2e_test.cpp
 *    The setup program of the build's home run as a user runs it, against a database of its
 *    own on the private cluster, with a home of its own (the build's programs and libraries, an
 *    etc folder with or without tests/data/setup/dbtune.zyl).
 *
 *    command line: one table of cases (standard output, standard error, status)
 *    install:      an empty database gets system tables, the file's DBTUNE rows, procedures,
 *                  shared state and the 26 model tables in schema zyl at release 1.1.0 with
 *                  twelve row-id registrations allocating from 1, the home's locator
 *                  template loaded for the administrator; without dbtune.zyl too,
 *                  and by an upgrade of a database without a VERSION table
 *    again:        a second install asks the upgrade question; -N rewrites the VERSION table and
 *                  finds the model up to date; "n" and the end of input change nothing
 *                  (the end of input ends with status 1)
 *    list:         the release at 81100, the older-release lines at 80100, status 1 without a
 *                  VERSION table
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/zylsetup_fixture.h"

namespace {

using namespace zylsetup_test;

// ---- command line --------------------------------------------------------------------------

TEST(SetupCommandLine, EachCaseAnswersWithItsTextsAndStatus)
{
    Home home(false);
    struct Case {
        std::vector<std::string> args;
        std::string out_part, err_part;
        int status;
        bool long_usage;
    };
    const std::string forty(40, 'u');
    const std::vector<Case> cases = {
        {{}, "-o install  [-H <zyl_directory>]", "", 1, false},
        {{"-o", "INSTALL"}, "-o list     [-H <zyl_directory>]", "Invalid Operation: INSTALL\n", 1,
         false},
        {{"-o", "list", "-h"}, "\tlist \t\tList Installed ZYL Release\n", "", 0, true},
        {{"-Z"}, "\t-N \tNo verification\n", "", 1, true},
        {{"-q", "-o", "bogus"}, "", "Invalid Operation: bogus\n", 1, false},
        {{"-o", "list", "-u", forty}, "", "Value of -u is longer than 31 characters", 1, false},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const zyltest::Outcome o = setup(home, c.args);
        EXPECT_EQ(o.status, c.status) << o.out << o.err;
        if (c.out_part.empty()) {
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_TRUE(contains(o.out, c.out_part)) << o.out;
            EXPECT_TRUE(contains(o.out, "\n\nUsage for " + home.dir() + "/bin/zylsetup:\n\n"))
                << o.out;
            EXPECT_EQ(contains(o.out, "Operations:\n"), c.long_usage) << o.out;
        }
        if (c.err_part.empty())
            EXPECT_EQ(o.err, "");
        else
            EXPECT_TRUE(contains(o.err, c.err_part)) << o.err;
    }
}

// ---- install, again, list ----------------------------------------------------------------------

const char* const kModelTablesInZyl =
    "pg_tables WHERE schemaname = 'zyl' AND tablename LIKE 'qrb\\_%'";

TEST(SetupInstall, AnEmptyDatabaseBecomesAnInstanceWithItsModelAndAgainIsAnUpgrade)
{
    Home home(true);
    Database db("zylsetup_install");
    const zyltest::Outcome o = setup(home, with({"-o", "install", "-N", "-q"}, login(db)));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    /* the home's own template: one locator, the administrator's */
    EXPECT_TRUE(contains(o.out, "\nCreating locators.\n\n")) << o.out;
    EXPECT_TRUE(contains(o.err, "\tSuccessfully created locator \"zyl_single_line\"\n")) << o.err;
    EXPECT_EQ(db.value("SELECT upper(owner) || ' ' || type FROM zyl.zyl_locators"), "ZYL 0");
    EXPECT_EQ(count(db, "zyl.zyl_locators"), 1);
    EXPECT_TRUE(contains(o.out, "\nSuccessfully installed Quellix.\n\n")) << o.out;
    /* system tables, procedures, the file's DBTUNE rows, the shared state */
    EXPECT_EQ(db.value("SELECT release FROM zyl.zyl_version"), "81100");
    EXPECT_GT(count(db, "pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE "
                        "n.nspname = 'zyl'"),
              70);
    EXPECT_EQ(db.value("SELECT config_string FROM zyl.zyl_dbtune WHERE keyword = "
                       "'SETUP_TEST_KEYWORD' AND parameter_name = 'B_STORAGE'"),
              "WITH (fillfactor = 70)");
    /* the model in the admin schema, its release and its twelve row-id registrations */
    EXPECT_EQ(count(db, kModelTablesInZyl), 26);
    EXPECT_EQ(count(db, "pg_tables WHERE schemaname <> 'zyl' AND tablename LIKE 'qrb\\_%'"), 0);
    EXPECT_EQ(db.value("SELECT major || '.' || minor || '.' || bugfix FROM zyl.qrb_release"),
              "1.1.0");
    EXPECT_EQ(count(db, "zyl.zyl_table_registry WHERE upper(table_name) LIKE 'QRB\\_%' AND "
                        "rowid_column IS NOT NULL AND object_flags & 4096 <> 0 AND "
                        "upper(owner) = 'ZYL'"),
              12);
    /* granted to the instance's users, not to everybody */
    EXPECT_EQ(db.value("SELECT has_table_privilege('zylsetup_install_users', "
                       "'zyl.qrb_objectclasses', 'SELECT, INSERT, UPDATE, DELETE')"),
              "t");
    EXPECT_EQ(db.value("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                       "table_name LIKE 'qrb\\_%' AND grantee = 'PUBLIC'"),
              "0");

    /* again: the upgrade question; -N: the model is up to date, the VERSION table rewritten */
    db.run("UPDATE zyl.zyl_version SET description = 'before'");
    const zyltest::Outcome again = setup(home, with({"-o", "install", "-N"}, login(db)));
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(contains(again.out, "Quorabase Schema is up to date.\n")) << again.out;
    EXPECT_TRUE(contains(again.out, "VERSION/release table updated to:\n\t8.1.1 ")) << again.out;
    EXPECT_NE(db.value("SELECT description FROM zyl.zyl_version"), "before");
    EXPECT_EQ(count(db, kModelTablesInZyl), 26);

    /* answered no, or no answer at all (the end of input): nothing changes; only a no is
     * success */
    db.run("UPDATE zyl.zyl_version SET description = 'kept'");
    for (const std::string answer : {"n", ""}) {
        const zyltest::Outcome no = setup(home, with({"-o", "install"}, login(db)), answer);
        EXPECT_EQ(no.status, answer.empty() ? 1 : 0) << no.out << no.err;
        EXPECT_EQ(no.err, answer.empty() ? "No answer on standard input: nothing was done; -N "
                                           "runs without the question.\n"
                                         : "")
            << no.err;
        EXPECT_TRUE(contains(no.out, "Upgrade Instance to ZYL 8.1.1: Are you sure? (Y/N): "))
            << no.out;
        EXPECT_TRUE(contains(no.out, "Instance not upgraded.\n")) << no.out;
        EXPECT_EQ(db.value("SELECT description FROM zyl.zyl_version"), "kept");
    }

    /* list at 81100, then at 80100 */
    const zyltest::Outcome list = setup(home, with({"-o", "list", "-q"}, login(db)));
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind("\nZYL Server at Rev: 8.1.1.\n", 0), 0u) << list.out;
    db.run("UPDATE zyl.zyl_version SET major = 8, minor = 0, bugfix = 1, release = 80100");
    const zyltest::Outcome older = setup(home, with({"-o", "list", "-q"}, login(db)));
    EXPECT_EQ(older.status, 0) << older.err;
    EXPECT_EQ(older.out,
              "\nPreviously installed release of the ZYL server at Rev:  8.0.1.\n"
              "Current release of the ZYL server at Rev: 8.1.1.\nRun upgrade option.\n\n");
}

/* Upgrade on a database without a VERSION table runs the install sequence. */
TEST(SetupInstall, WithoutADbtuneFileAnUpgradeOfAnEmptyDatabaseInstalls)
{
    Home home(false);
    Database db("zylsetup_nodbtune");
    const zyltest::Outcome o = setup(home, with({"-o", "upgrade", "-N", "-q"}, login(db)));
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "\nSuccessfully installed Quellix.\n\n")) << o.out;
    EXPECT_FALSE(contains(o.out, "Upgrade Instance to ZYL")) << o.out;
    EXPECT_EQ(count(db, "zyl.zyl_dbtune WHERE keyword = 'SETUP_TEST_KEYWORD'"), 0);
    EXPECT_GT(count(db, "zyl.zyl_dbtune"), 0);
    EXPECT_EQ(count(db, kModelTablesInZyl), 26);
}

TEST(SetupList, ADatabaseWithoutAVersionTableIsRefused)
{
    Home home(false);
    Database db("zylsetup_noversion");
    const zyltest::Outcome o = setup(home, with({"-o", "list", "-q"}, login(db)));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "No VERSION table found for DBMS user \"zyl\".\n");
}

}  // namespace
