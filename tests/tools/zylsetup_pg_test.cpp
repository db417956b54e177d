/*
 * tests/tools/zylsetup_pg_test.cpp
 *    The setup program's upgrade of the registry and layer tables, on the instance cln_setup
 *    made older: its layers table of release 3's form (layer 9741 of the current form with
 *    features, layer 9742 whose tables release 3 left upper-case) and no registry.
 *
 *    older form: kept as LAYERS_30, copied into the current table (database names, the
 *                features' envelope), the tables converted, every layer registered, the old
 *                table dropped without the question and after a yes, kept after a no; the
 *                same on a connection whose database was not read yet
 *    failed copy: the old table back under its name, the tables the run made gone and the
 *                geometry columns that were there kept
 *    current form, new registry: the per-layer tables converted in place and registered
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "db/sqlserver/dbmisc_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "tools/zylsetup.h"

namespace {

using dbinit_test::exec;

const char* const kSchema = "cln_setup";

const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.cln_setup_a, zyltest.cln_setup_b, zyltest.f9741, "
    "zyltest.s9741, zyltest.f9742, zyltest.s9742, zyltest.\"F9742\", zyltest.\"S9742\", "
    "zyltest.\"F9741\" CASCADE";

class SetupUpgradePg : public ::testing::Test {
protected:
    void SetUp() override
    {
        pg_ = dbinit_test::connect();
        exec(pg_.get(), std::string(kDropTables) + "; CREATE SCHEMA IF NOT EXISTS zyltest");
        dbinit_test::create_instance(pg_.get(), kSchema);
        exec(pg_.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" +
                            zyltest::instance_role() + "') THEN CREATE ROLE " +
                            zyltest::instance_role() +
                            " NOLOGIN; END IF; END $$;"
                            "INSERT INTO cln_setup.zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', "
                            "'WITH (fillfactor = 80)');"
                            "CREATE TABLE zyltest.cln_setup_a (id integer, shape integer);"
                            "CREATE TABLE zyltest.cln_setup_b (id integer, shape integer)");
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9741, "CLN_SETUP_A", 100.0, 0.0, 10.0),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        exec(pg_.get(), "INSERT INTO zyltest.f9741 VALUES (1, 1, 1, 10, 20, 10, 20, NULL, NULL, "
                        "NULL, NULL, 0, 0, '\\x00'), (2, 1, 1, 30, 5, 30, 5, NULL, NULL, NULL, "
                        "NULL, 0, 0, '\\x00')");
    }
    void TearDown() override
    {
        ctx_.reset();
        exec(pg_.get(), std::string(kDropTables) + "; DROP SCHEMA " + kSchema + " CASCADE");
    }

    /* The instance as an older release left it: the layers in the older table (9741 with an
     * empty envelope), 9742 with upper-case tables, no registry, no geometry-column rows. */
    void make_older_instance()
    {
        exec(pg_.get(),
             dbtest::old_layers_table_sql("cln_setup.layers") +
                 "; INSERT INTO cln_setup.layers SELECT layer_id, NULL, gsize1, gsize2, gsize3, "
                 "0, 0, -1, -1, eflags, table_name, owner, spatial_column, cdate, NULL, NULL, "
                 "NULL, NULL, 0, 0, 10, 0, 1, 0, 1, 'old text' FROM cln_setup.zyl_layers;"
                 "INSERT INTO cln_setup.layers SELECT 9742, 'three', 100, 0, 0, 1, 2, 3, 4, "
                 "eflags, 'CLN_SETUP_B', 'ZYLTEST', 'SHAPE', 1000, 'DEFAULTS', 50, 7, 0, 0, 0, "
                 "10, 0, 1, 0, 1, 'old text' FROM cln_setup.layers;"
                 "CREATE TABLE zyltest.\"F9742\" (LIKE zyltest.f9741);"
                 "CREATE TABLE zyltest.\"S9742\" (LIKE zyltest.s9741);"
                 "DROP TABLE cln_setup.zyl_layers, cln_setup.zyl_table_registry CASCADE;"
                 "DELETE FROM cln_setup.zyl_geometry_columns");
    }

    int upgrade() { return setup_upgrade_registry_and_layers(ctx_.get(), &config_, 1, 0); }
    /* The upgrade with its question, answered from standard input. */
    int upgrade_answering(const std::string& answer)
    {
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        const auto n = static_cast<ssize_t>(answer.size());
        EXPECT_EQ(write(in[1], answer.data(), answer.size()), n);
        close(in[1]);
        const int saved = dup(STDIN_FILENO);
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        clearerr(stdin);
        const int rc = setup_upgrade_registry_and_layers(ctx_.get(), &config_, 1, 1);
        dup2(saved, STDIN_FILENO);
        close(saved);
        clearerr(stdin);
        return rc;
    }
    std::string value(const std::string& sql) { return dbinit_test::value(pg_.get(), sql); }
    int count(const std::string& from_where)
    {
        return dbinit_test::int_value(pg_.get(), "SELECT count(*) FROM " + from_where);
    }
    /* The tables named among schema's, as "name,name" in name order. */
    std::string tables(const std::string& schema, const std::string& names)
    {
        return value("SELECT coalesce(string_agg(c.relname, ',' ORDER BY c.relname), '') FROM "
                     "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relkind "
                     "= 'r' AND n.nspname = '" + schema + "' AND c.relname IN (" + names + ")");
    }

    dbtest::Context ctx_;
    zyltest::PgConn pg_;
    SERVER_CONFIG config_{.max_registrations = 1000};
};

TEST_F(SetupUpgradePg, AnOlderLayersTableIsUpgradedConvertedAndRegistered)
{
    make_older_instance();
    ASSERT_EQ(upgrade(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(value("SELECT string_agg(layer_id || ':' || (database_name = "
                    "upper(current_database())) || ':' || table_name || ':' || minx || ',' || "
                    "miny || ',' || maxx || ',' || maxy || ':' || coalesce(description, '-'), ' ' "
                    "ORDER BY layer_id) FROM cln_setup.zyl_layers"),
              "9741:true:CLN_SETUP_A:10,5,30,20:- 9742:true:CLN_SETUP_B:1,2,3,4:three");
    EXPECT_EQ(count("cln_setup.zyl_geometry_columns"), 2);
    /* release 3's upper-case tables renamed */
    EXPECT_EQ(tables("zyltest", "'F9742','S9742','f9742','s9742'"), "f9742,s9742");
    /* one registration per layer, in the registry this run made */
    EXPECT_EQ(value("SELECT string_agg(upper(table_name), ',' ORDER BY registration_id) FROM "
                    "cln_setup.zyl_table_registry"),
              "CLN_SETUP_A,CLN_SETUP_B");
    /* without the question the kept old table is dropped */
    EXPECT_EQ(tables(kSchema, "'layers','layers_30'"), "");
}

/* A connection whose database was not read yet: the names the run builds still name this
 * database's tables. */
TEST_F(SetupUpgradePg, AnOlderLayersTableIsUpgradedBeforeTheDatabaseIsRead)
{
    make_older_instance();
    ctx_->current_database[0] = '\0';
    ASSERT_EQ(upgrade(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(count("cln_setup.zyl_layers"), 2);
    EXPECT_EQ(count("cln_setup.zyl_table_registry"), 2);
    EXPECT_EQ(tables(kSchema, "'layers','layers_30'"), "");
}

TEST_F(SetupUpgradePg, TheOldTableIsKeptAfterANoAndDroppedAfterAYes)
{
    make_older_instance();
    ASSERT_EQ(upgrade_answering("n\n"), 0);
    EXPECT_EQ(tables(kSchema, "'layers','layers_30'"), "layers_30");
    EXPECT_EQ(count("cln_setup.layers_30"), 2);
    EXPECT_EQ(count("cln_setup.zyl_layers"), 2);

    ctx_.reset(); /* its open transaction holds the tables the next statements change */
    exec(pg_.get(), "DROP TABLE cln_setup.zyl_layers CASCADE; ALTER TABLE cln_setup.layers_30 "
                    "RENAME TO layers; DELETE FROM cln_setup.zyl_geometry_columns");
    ctx_ = dbtest::open_instance(kSchema, 10);
    ASSERT_EQ(upgrade_answering("Yes\n"), 0);
    EXPECT_EQ(tables(kSchema, "'layers','layers_30'"), "");
    EXPECT_EQ(count("cln_setup.zyl_layers"), 2);
}

TEST_F(SetupUpgradePg, AFailedCopyPutsTheOldTableBackAndDropsOnlyWhatTheRunMade)
{
    make_older_instance();
    /* a second row of layer 9741: its insert fails and the copy with it */
    exec(pg_.get(), "INSERT INTO cln_setup.layers SELECT * FROM cln_setup.layers WHERE layer_id "
                    "= 9741; INSERT INTO cln_setup.zyl_geometry_columns (f_table_catalog, "
                    "f_table_schema, f_table_name, f_geometry_column, g_table_catalog, "
                    "g_table_schema, g_table_name, srid) SELECT 'X', 'ZYLTEST', 'KEPT', 'SHAPE', "
                    "'X', 'ZYLTEST', 'f1', srid FROM cln_setup.zyl_spatial_references LIMIT 1");
    const int kept = count("cln_setup.zyl_geometry_columns");
    EXPECT_EQ(upgrade(), -1);
    EXPECT_EQ(count("cln_setup.layers"), 3);
    EXPECT_EQ(tables(kSchema, "'layers','layers_30','zyl_layers','zyl_table_registry',"
                              "'zyl_geometry_columns','zyl_spatial_references'"),
              "layers,zyl_geometry_columns,zyl_spatial_references");
    EXPECT_EQ(count("cln_setup.zyl_geometry_columns WHERE f_table_name = 'KEPT'"), 1);
    EXPECT_EQ(count("cln_setup.zyl_geometry_columns"), kept);
    EXPECT_EQ(tables("zyltest", "'F9742','f9742'"), "F9742");
}

TEST_F(SetupUpgradePg, ACurrentLayersTableWithANewRegistryIsConvertedInPlaceAndRegistered)
{
    exec(pg_.get(), "ALTER TABLE zyltest.f9741 RENAME TO \"F9741\";"
                    "DROP TABLE cln_setup.zyl_table_registry CASCADE");
    ASSERT_EQ(upgrade(), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(tables("zyltest", "'F9741','f9741'"), "f9741");
    EXPECT_EQ(count("zyltest.f9741"), 2);
    EXPECT_EQ(value("SELECT string_agg(upper(table_name), ',') FROM "
                    "cln_setup.zyl_table_registry"),
              "CLN_SETUP_A");
    /* a second run finds everything current and changes nothing */
    ASSERT_EQ(upgrade(), 0);
    EXPECT_EQ(count("cln_setup.zyl_table_registry"), 1);
    EXPECT_EQ(count("cln_setup.zyl_layers"), 1);
}

}  // namespace
