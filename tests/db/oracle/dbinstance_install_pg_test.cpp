/*
 * tests/db/oracle/dbinstance_install_pg_test.cpp
 *    The installation of an instance's system tables on the private cluster, looked at from a
 *    second connection.
 *
 *    empty:     an empty database gets every table, the release row, the root state with its
 *               lineage (0,0), DEFAULT and the dictionary views; a second installation finds
 *               them and adds nothing
 *    release:   a release of another line, and a release table without its row, stop it
 *               before anything is made
 *    atomic:    a failure at the last step (a locators table of another form, a name in use),
 *               an older table it cannot bring up, or a storage clause outside the grammar
 *               leaves the database as it was
 *    upgrade:   an instance of an older form is brought up and its older tables moved
 *    names:     a hostile admin schema is refused at the open and nothing is made
 *    fixture:   oratest::create_instance installs tables, packages and the DBTUNE table
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "db/interface/dbrev.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;
using oratest::PgConn;

const char* const kAdmin = "h72inst";

const char* const kInstalled = "geometry_columns,layers,locators,metadata,mvtables_modified,"
                               "raster_columns,sdo_geom_metadata_table,spatial_references,"
                               "state_lineages,states,table_registry,version,versions";

class OraInstall : public oratest::AdminSchemaTest {
  protected:
    OraInstall() : AdminSchemaTest(kAdmin) {}
    void SetUp() override
    {
        /* the geometry-object types (and with them the metadata table) come into the admin
         * schema of the instance made first in a database: none left behind by an earlier test */
        PgConn c = oratest::direct();
        oratest::exec(c.get(), "DROP EXTENSION IF EXISTS zylsdo CASCADE");
        ASSERT_NO_FATAL_FAILURE(AdminSchemaTest::SetUp());
    }

    /* The admin schema's relations of a kind ('r' tables, 'v' views), names joined by ",". */
    std::string relations(char kind)
    {
        return value(std::string("SELECT coalesce(string_agg(c.relname, ',' ORDER BY c.relname), "
                                 "'') FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                 "c.relnamespace WHERE n.nspname = '") +
                     kAdmin + "' AND c.relkind = '" + kind + "'");
    }
    std::string schema_there()
    {
        return value(std::string("SELECT count(*) FROM pg_namespace WHERE nspname = '") + kAdmin +
                     "'");
    }
    void install_ok(const DB_SYSTEM_TABLE_STORAGE* storage = nullptr)
    {
        ASSERT_EQ(DB_instance_system_tables_create(ctx(), storage), 0)
            << DB_instance_get_xerr(ctx()).err_msg1;
    }
};

TEST_F(OraInstall, AnEmptyDatabaseGetsEveryTableAndItsFirstRows)
{
    EXPECT_EQ(DB_instance_system_tables_exists(ctx()), VX_TABLE_NOT_FOUND);
    install_ok();
    EXPECT_EQ(DB_instance_system_tables_exists(ctx()), 0);
    EXPECT_EQ(relations('r'), kInstalled);
    EXPECT_NE(relations('v').find("user_tables"), std::string::npos) << "the dictionary views";
    char name[64] = {}, date[64] = {}, build[64] = {};
    DB_dbms_get_rev(name, date, build);
    EXPECT_EQ(value("SELECT major || '.' || minor || '.' || bugfix || ' ' || release || ' ' || "
                    "description FROM h72inst.version"),
              std::string("8.1.1 81100 ") +
                  (std::string(name) + " " + build + " " + date).substr(0, 95));
    /* owned by the administrator: the admin schema's name */
    EXPECT_EQ(value("SELECT state_id || ' ' || parent_state_id || ' ' || owner FROM "
                    "h72inst.states"),
              "0 0 H72INST");
    EXPECT_EQ(value("SELECT string_agg(state_id || ':' || lineage_id, ',') FROM "
                    "h72inst.state_lineages"),
              "0:0");
    EXPECT_EQ(value("SELECT name || ' ' || owner || ' ' || version_id || ' ' || state_id FROM "
                    "h72inst.versions"),
              "DEFAULT H72INST 1 0");
    /* the users read every table but the release table; PUBLIC reads none */
    std::string role;
    ASSERT_EQ(db_instance_role_name(ctx(), &role), 0);
    EXPECT_EQ(value("SELECT string_agg(c.relname, ',' ORDER BY c.relname) FROM pg_class c JOIN "
                    "pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = 'h72inst' AND "
                    "c.relkind = 'r' AND NOT has_table_privilege('" +
                    role + "', c.oid, 'SELECT')"),
              "version");
    EXPECT_EQ(value("SELECT count(*) FROM information_schema.role_table_grants WHERE "
                    "table_schema = 'h72inst' AND grantee = 'PUBLIC'"),
              "0");

    /* again: found, nothing added */
    install_ok();
    EXPECT_EQ(relations('r'), kInstalled);
    for (const char* t : {"version", "states", "state_lineages", "versions"})
        EXPECT_EQ(value(std::string("SELECT count(*) FROM h72inst.") + t), "1") << t;
}

TEST_F(OraInstall, AReleaseOfAnotherLineOrNoReleaseRowStopsItBeforeAnything)
{
    struct Case {
        const char* what;
        const char* rows; /* of the release table */
    };
    const Case cases[] = {
        {"an older line", "INSERT INTO h72inst.version VALUES (8, 0, 1, 'old', 80100)"},
        {"a newer line", "INSERT INTO h72inst.version VALUES (8, 2, 0, 'new', 82000)"},
        {"no row at all", "SELECT 1"},
    };
    for (const Case& c : cases) {
        oratest::drop_schema(look(), kAdmin);
        oratest::exec(look(), "CREATE SCHEMA h72inst; CREATE TABLE h72inst.version (major "
                              "integer NOT NULL, minor integer NOT NULL, bugfix integer NOT "
                              "NULL, description varchar(96) NOT NULL, release integer NOT NULL)");
        oratest::exec(look(), c.rows);
        EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), VX_UNSUPPORTED_BY_SERVER)
            << c.what;
        EXPECT_EQ(relations('r'), "version") << c.what;
        EXPECT_EQ(relations('v'), "") << c.what;
    }
}

TEST_F(OraInstall, AFailureAtTheLastStepLeavesTheDatabaseAsItWas)
{
    struct Case {
        const char* what;
        const char* setup; /* what the database holds before */
        int code;
        bool dbms_error;    /* the DBMS's failure is in the error record */
        const char* tables; /* what it holds after */
    };
    const Case cases[] = {
        {"a locators table of another form", "CREATE TABLE h72inst.locators (locator_id integer)",
         VX_COLUMN_NOT_FOUND, false, "locators"},
        {"the locators key's name in use", "CREATE SEQUENCE h72inst.locators_pk",
         VX_OPERATION_FAILED, true, ""},
    };
    for (const Case& c : cases) {
        oratest::drop_schema(look(), kAdmin);
        oratest::exec(look(), "CREATE SCHEMA h72inst");
        oratest::exec(look(), c.setup);
        EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), c.code) << c.what;
        EXPECT_EQ(DB_instance_get_xerr(ctx()).ext_error != 0, c.dbms_error) << c.what;
        EXPECT_EQ(relations('r'), c.tables) << c.what;
        EXPECT_EQ(relations('v'), "") << c.what;
        /* the context goes on working after the rollback */
        EXPECT_EQ(DB_instance_system_tables_exists(ctx()), VX_TABLE_NOT_FOUND);
    }
}

TEST_F(OraInstall, ATableOfAnOlderFormItCannotBringUpStopsItAndNothingIsMade)
{
    struct Case {
        const char* what;
        const char* setup;
    };
    const Case cases[] = {
        {"layers without layer_mask", "CREATE TABLE h72inst.layers (layer_id integer)"},
        {"geometry columns whose first column is no name",
         "CREATE TABLE h72inst.geometry_columns (f_table_catalog integer)"},
    };
    for (const Case& c : cases) {
        oratest::drop_schema(look(), kAdmin);
        oratest::exec(look(), "CREATE SCHEMA h72inst");
        oratest::exec(look(), c.setup);
        const std::string before = relations('r');
        EXPECT_EQ(DB_instance_system_tables_create(ctx(), nullptr), VX_OPERATION_FAILED) << c.what;
        EXPECT_EQ(relations('r'), before) << c.what;
        EXPECT_EQ(relations('v'), "") << c.what;
    }
}

TEST_F(OraInstall, AClauseOutsideTheGrammarMakesNoSchemaAndNoTable)
{
    DB_SYSTEM_TABLE_STORAGE s{};
    s.score = 100;
    std::snprintf(s.b_index_user, sizeof s.b_index_user, "%s",
                  "WITH (fillfactor = 60)); DROP SCHEMA public CASCADE; --");
    /* refused at the first table, the release table, before any statement of it ran */
    EXPECT_EQ(DB_instance_system_tables_create(ctx(), &s), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(schema_there(), "0");
    /* the installer owns no admin schema, so it is no administrator by owning one */
    char user[64] = {};
    ASSERT_EQ(DB_instance_get_current_user(ctx(), user), 0);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx(), user), 0);
    /* a clause of the grammar reaches the tables */
    std::snprintf(s.b_index_user, sizeof s.b_index_user, "%s", "WITH (fillfactor = 60)");
    std::snprintf(s.b_storage, sizeof s.b_storage, "%s", "WITH (fillfactor = 70)");
    install_ok(&s);
    EXPECT_EQ(DB_instance_user_is_zyl_admin(ctx(), user), 1);
    EXPECT_EQ(
        value("SELECT reloptions::text FROM pg_class WHERE oid = 'h72inst.locators'::regclass"),
        "{fillfactor=70}");
    EXPECT_EQ(value("SELECT reloptions::text FROM pg_class WHERE oid = "
                    "'h72inst.locators_uk'::regclass"),
              "{fillfactor=60}");
}

std::string read_fixture(const std::string& name)
{
    std::ifstream in(std::string(ZYL_TEST_DATA_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    std::string sql = text.str();
    for (size_t at = sql.find("@ADMIN@"); at != std::string::npos; at = sql.find("@ADMIN@"))
        sql.replace(at, 7, kAdmin);
    return sql;
}

TEST_F(OraInstall, AnInstanceOfAnOlderFormIsBroughtUp)
{
    oratest::exec(look(), "CREATE SCHEMA h72inst");
    oratest::exec(look(), read_fixture("ora_metadata_old.sql"));
    oratest::exec(look(), read_fixture("ora_locators_old.sql"));
    oratest::exec(look(), "CREATE TABLE h72inst.spatial_references (srid integer PRIMARY KEY, "
                          "falsex double precision); CREATE TABLE h72inst.table_registry "
                          "(registration_id integer NOT NULL)");
    install_ok();
    EXPECT_EQ(relations('r'), kInstalled);
    EXPECT_EQ(value("SELECT count(*) || ' ' || max(prop_value) FROM h72inst.metadata"),
              "3 county survey");
    EXPECT_EQ(value("SELECT string_agg(name, ',' ORDER BY locator_id) FROM h72inst.locators"),
              "STREETS,ZIPS");
    EXPECT_EQ(value("SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE "
                    "attrelid = 'h72inst.table_registry'::regclass AND attnum > 0"),
              "registration_id,imv_view_name");
    EXPECT_EQ(value("SELECT string_agg(attname, ',' ORDER BY attnum) FROM pg_attribute WHERE "
                    "attrelid = 'h72inst.spatial_references'::regclass AND attnum > 0"),
              "srid,falsex,description");
}

TEST_F(OraInstall, AHostileAdminSchemaIsRefusedAndNothingIsMade)
{
    const std::string before = value("SELECT count(*) FROM pg_namespace");
    for (const char* hostile : {"zyl; DROP SCHEMA public CASCADE", "zyl\"x", "a b", "zyl--"}) {
        DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
        cb.admin_schema_name = hostile;
        const auto& s = zyltest::pg_settings();
        oratest::Opened o = oratest::open_as(s.user, s.password, cb);
        EXPECT_EQ(o.code, VX_INVALID_IDENTIFIER) << hostile;
    }
    EXPECT_EQ(value("SELECT count(*) FROM pg_namespace"), before);
}

TEST_F(OraInstall, TheFixtureInstallsTablesPackagesAndTheDbtuneTable)
{
    oratest::create_instance(kAdmin);
    EXPECT_EQ(DB_instance_system_tables_exists(ctx()), 0);
    EXPECT_EQ(DB_instance_stored_procedures_exists(ctx()), 0);
    EXPECT_EQ(DB_instance_dbtune_table_exists(ctx()), 0);
}

} // namespace
