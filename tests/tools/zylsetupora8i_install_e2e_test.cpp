/*
 * tests/tools/zylsetupora8i_install_e2e_test.cpp
 *    The second library's setup program, installed in a home of its own, on an empty database
 *    of its own: "zylsetupora8i -o install" logs in as the administrator, makes the system
 *    tables, the stored packages at their releases and the DBTUNE table, and, while the steps
 *    after them (the shared server state, the object model and the locator templates loaded
 *    through the server) are not part of this library yet, ends with the install's
 *    not-completed line and status 1.
 *
 *    The administrator is the login "zyl", which test entries running at once share (the same
 *    password in each). It owns the test's database; the users' role is made beforehand, as an
 *    administrator without CREATEROLE needs it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/db_pg_fixture.h"
#include "support/pgtest_env.h"
#include "tests/tools/program_run.h"
#include "tests/tools/zylsetup_fixture.h"

namespace {

using zylsetup_test::contains;
using zylsetup_test::Home;

constexpr const char* kDatabase = "zylsetupora_install";

std::string administrator_password()
{
    return zyltest::pg_settings().password + "-zyl";
}

/* An empty database owned by the administrator, with the users' role there; dropped after. */
class AdminDatabase {
  public:
    AdminDatabase()
    {
        zyltest::ensure_login_role("zyl", administrator_password());
        zylsetup_test::drop_database(kDatabase);
        const std::string user = zyltest::pg_settings().user;
        zylsetup_test::sql_on("postgres", "GRANT zyl TO " + user);
        zylsetup_test::sql_on("postgres",
                              std::string("CREATE DATABASE ") + kDatabase + " OWNER zyl");
        zylsetup_test::sql_on("postgres", std::string("DO $$ BEGIN CREATE ROLE ") + kDatabase +
                                              "_users NOLOGIN; EXCEPTION WHEN duplicate_object "
                                              "THEN NULL; END $$");
    }
    ~AdminDatabase() { zylsetup_test::drop_database(kDatabase); }
    AdminDatabase(const AdminDatabase&) = delete;
    AdminDatabase& operator=(const AdminDatabase&) = delete;

    std::string data_source() const
    {
        const zyltest::PgSettings& s = zyltest::pg_settings();
        return "host=" + s.host + " port=" + s.port + " dbname=" + kDatabase;
    }
    std::string value(const std::string& sql) const
    {
        return zylsetup_test::value_on(kDatabase, sql);
    }
};

zyltest::Outcome setup_ora(const Home& home, const std::vector<std::string>& given)
{
    std::vector<std::string> args = {home.dir() + "/bin/zylsetupora8i"};
    args.insert(args.end(), given.begin(), given.end());
    return zyltest::run_program(args,
                                zyltest::environment_with({"ZYLHOME"}, {"ZYLHOME=" + home.dir()}),
                                "", std::chrono::seconds(120));
}

TEST(SetupOraInstall, AnEmptyDatabaseGetsTablesPackagesAndDbtuneAndTheRunEndsNotCompleted)
{
    Home home(true);
    AdminDatabase db;
    const zyltest::Outcome o = setup_ora(home, {"-o", "install", "-N", "-q", "-p",
                                                administrator_password(), "-s", db.data_source()});
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "ZYL schema object install not completed.\n")) << o.err;
    EXPECT_TRUE(contains(o.err, "DBMS stored procedures being created or updated...\n"
                                "DBMS stored procedures created or updated...\n"))
        << o.err;
    EXPECT_FALSE(contains(o.out, "Successfully installed")) << o.out;
    /* the system tables, with the release row */
    EXPECT_EQ(db.value("SELECT release FROM zyl.version"), "81100");
    for (const char* table :
         {"layers", "spatial_references", "geometry_columns", "metadata", "raster_columns",
          "table_registry", "locators", "states", "versions", "state_lineages", "dbtune"})
        EXPECT_EQ(db.value(std::string("SELECT count(*) FROM pg_tables WHERE schemaname = 'zyl' "
                                       "AND tablename = '") +
                           table + "'"),
                  "1")
            << table;
    /* the home's dbtune file in the DBTUNE table */
    EXPECT_EQ(db.value("SELECT config_string FROM zyl.dbtune WHERE keyword = "
                       "'SETUP_TEST_KEYWORD' AND parameter_name = 'B_STORAGE'"),
              "WITH (fillfactor = 70)");
    /* the nine packages at their releases, executable by the users' role only */
    const std::pair<const char*, const char*> packages[] = {
        {"zyl_util", "1012"},      {"registry_util", "1006"}, {"version_util", "1029"},
        {"sref_util", "1001"},     {"layers_util", "1005"},   {"rastercolumns_util", "1001"},
        {"metadata_util", "1003"}, {"locator_util", "1005"},  {"dbtune_util", "1000"}};
    for (const auto& [name, release] : packages) {
        EXPECT_EQ(db.value(std::string("SELECT zyl_") + name + ".c_package_release()"), release)
            << name;
        EXPECT_EQ(db.value(std::string("SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON "
                                       "n.oid = p.pronamespace WHERE n.nspname = 'zyl_") +
                           name + "' AND has_function_privilege('public', p.oid, 'EXECUTE')"),
                  "0")
            << name;
    }
}

} // namespace
