/*
 * tests/tools/zylsetupora8i_install_e2e_test.cpp
 *    The second library's setup program, installed in a home of its own, on an empty database
 *    of its own: "zylsetupora8i -o install" logs in as the administrator, makes the system
 *    tables, the stored packages at their releases and the DBTUNE table, the shared server
 *    state (its generators, tables and packages), and starts a server over the library in its
 *    own process for the object-model step. That step makes and registers its tables, with
 *    their keys in the DBTUNE index clause; the locators step after it stores the home's
 *    template, and the run ends with status 0. The instance it leaves serves clients: by
 *    direct connect and through the library's
 *    listener, zylportora8i, each connection with its process row while it lasts.
 *
 *    The administrator is the login "zyl", which test entries running at once share (the same
 *    password in each). It owns the test's database; the users' role is made beforehand, as an
 *    administrator without CREATEROLE needs it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/db_pg_fixture.h"
#include "support/pgtest_env.h"
#include "tests/server/svr_raw_client.h"
#include "tests/tools/program_run.h"
#include "tests/tools/zylsetup_fixture.h"
#include "vx.h"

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

std::vector<std::string> install_args(const AdminDatabase& db)
{
    return {"-o", "install", "-N", "-q", "-p", administrator_password(), "-s", db.data_source()};
}

TEST(SetupOraInstall, AnEmptyDatabaseGetsItsInstanceSharedStateObjectModelAndLocators)
{
    Home home(true);
    AdminDatabase db;
    const zyltest::Outcome o = setup_ora(home, install_args(db));
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_TRUE(contains(o.err, "DBMS stored procedures being created or updated...\n"
                                "DBMS stored procedures created or updated...\n"))
        << o.err;
    /* the object-model step's server started over the library, made its tables with their
     * keys and registered them */
    EXPECT_TRUE(contains(o.out, "Creating Quorabase Schema\n")) << o.out << o.err;
    EXPECT_TRUE(contains(o.out, "Creating table zyl.QRB_Release...\n")) << o.out;
    EXPECT_TRUE(contains(o.out, "Registering OID column ID on table QRB_Extensions\n")) << o.out;
    EXPECT_FALSE(contains(o.out, "DBMS does NOT support this function")) << o.out;
    EXPECT_EQ(db.value("SELECT count(*) FROM zyl.table_registry WHERE upper(table_name) = "
                       "'QRB_RELEASE' AND upper(owner) = 'ZYL'"),
              "1");
    EXPECT_NE(db.value("SELECT count(*) FROM pg_constraint c JOIN pg_namespace n ON n.oid = "
                       "c.connamespace WHERE n.nspname = 'zyl' AND c.contype IN ('p', 'u')"),
              "0")
        << "the object model's keys";
    /* the home's own template: one locator, the administrator's */
    EXPECT_TRUE(contains(o.out, "\nCreating locators.\n\n")) << o.out;
    EXPECT_TRUE(contains(o.err, "\tSuccessfully created locator \"zyl_single_line\"\n")) << o.err;
    EXPECT_EQ(db.value("SELECT upper(owner) || ' ' || type FROM zyl.locators"), "ZYL 0");
    EXPECT_NE(db.value("SELECT count(*) FROM zyl.metadata m JOIN zyl.locators l ON "
                       "m.object_name = l.name AND m.object_owner = l.owner WHERE "
                       "m.object_type = 2"),
              "0")
        << "with its properties";
    EXPECT_TRUE(contains(o.out, "\nSuccessfully installed Quellix.\n\n")) << o.out;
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
        {"sref_util", "1001"},     {"layers_util", "1005"},   {"rastercolumns_util", "1002"},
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
    /* the shared server state: its generators, its tables and its four packages */
    EXPECT_EQ(db.value("SELECT string_agg(sequencename, ',' ORDER BY sequencename) FROM "
                       "pg_sequences WHERE schemaname = 'zyl' AND max_value = 2147483647 AND "
                       "sequencename LIKE '%\\_id\\_generator'"),
              "connection_id_generator,layer_id_generator,locator_id_generator,"
              "metadata_id_generator,rastercolumn_id_generator,table_id_generator,"
              "version_id_generator");
    for (const char* table :
         {"layer_locks", "state_locks", "table_locks", "object_locks", "process_information",
          "zyl_tables_modified", "startup_tokens", "rowid_fragments"})
        EXPECT_EQ(db.value(std::string("SELECT count(*) FROM pg_tables WHERE schemaname = 'zyl' "
                                       "AND tablename = '") +
                           table + "'"),
                  "1")
            << table;
    const std::pair<const char*, const char*> shared_packages[] = {{"pinfo_util", "1003"},
                                                                   {"lock_util", "1000"},
                                                                   {"version_user_ddl", "1003"},
                                                                   {"sdo_util", "1002"}};
    for (const auto& [name, release] : shared_packages)
        EXPECT_EQ(db.value(std::string("SELECT zyl_") + name + ".c_package_release()"), release)
            << name;
    /* the object-model step's server closed: no process row is left behind */
    EXPECT_EQ(db.value("SELECT count(*) FROM zyl.process_information"), "0");
}

/* Waits (at most 10 s) until the instance holds rows process rows. */
bool process_rows_become(const AdminDatabase& db, const std::string& rows)
{
    for (int i = 0; i < 200; ++i) {
        if (db.value("SELECT count(*) FROM zyl.process_information") == rows)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(SetupOraInstall, TheInstanceServesClientsByDirectConnectAndThroughItsListener)
{
    Home home(true);
    AdminDatabase db;
    setup_ora(home, install_args(db));
    ASSERT_EQ(db.value("SELECT count(*) FROM pg_tables WHERE schemaname = 'zyl' AND tablename = "
                       "'process_information'"),
              "1");
    /* the listener and its servers log in to their environment's default database, as the
     * second DBMS did: -d names it for them, over the environment's own */
    const int port = svrclient::free_port();
    zyltest::Program listener(
        {home.dir() + "/bin/zylportora8i", "-i", "zylsetupora_e2e", "-a", "127.0.0.1", "-s", "zyl",
         "-u", "zyl", "-d", kDatabase, "-p", std::to_string(port)},
        zyltest::environment_with({"ZYLHOME", "ZYL_DBA_PASSWORD", "PGDATABASE"},
                                  {"ZYLHOME=" + home.dir(),
                                   "ZYL_DBA_PASSWORD=" + administrator_password(),
                                   std::string("PGDATABASE=postgres")}));
    ASSERT_TRUE(listener.wait_for_output("listening on port")) << listener.out() << listener.err();

    struct Road {
        const char* name;
        std::string server, instance, database;
    };
    const Road roads[] = {{"direct", "local", "zyl:oracle:" + db.data_source(), kDatabase},
                          {"listener", "127.0.0.1", "port:" + std::to_string(port), kDatabase}};
    for (const Road& r : roads) {
        VX_CONNECTION c = nullptr;
        VX_ERROR e{};
        ASSERT_EQ(VX_connection_create(r.server.c_str(), r.instance.c_str(), r.database.c_str(),
                                       "zyl", administrator_password().c_str(), &e, &c),
                  0)
            << r.name << ": " << e.err_msg1;
        VX_RELEASE release{};
        EXPECT_EQ(VX_connection_get_release(c, &release), 0) << r.name;
        EXPECT_EQ(release.release, 81100) << r.name;
        int32_t dbms = 0, properties = 0;
        EXPECT_EQ(VX_connection_get_dbms_info(c, &dbms, &properties), 0) << r.name;
        EXPECT_EQ(dbms, 1) << r.name;
        EXPECT_TRUE(process_rows_become(db, "1")) << r.name;
        VX_connection_free(c);
        /* a closed server deletes its own row (the listener's worker ends a moment later) */
        EXPECT_TRUE(process_rows_become(db, "0")) << r.name;
    }
    EXPECT_TRUE(listener.running());
}

} // namespace
