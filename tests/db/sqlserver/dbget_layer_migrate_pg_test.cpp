/*
 * tests/db/sqlserver/dbget_layer_migrate_pg_test.cpp
 *    Upgrade of the layers table on the instance x22_lmig: an old-form layers table of two
 *    layers of the test role, 9731 of the current form (lower-case tables, current triggers,
 *    features whose envelope the copy takes) and 9732 as release 3 left it (upper-case tables,
 *    split point columns, the old triggers, foreign key and indexes), copied and converted; the
 *    current layers table's own name (in any case, before the connection's database is read)
 *    converts the tables only; a failed copy, a missing or unsafe source, and a layer whose
 *    conversion fails leave what they touch as it was.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cctype>
#include <string>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbname.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

const char* const kSchema = "x22_lmig";
const char* const kOld = "x22_lmig.x22_old_layers";

const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.x22_lmig_a, zyltest.x22_lmig_b, zyltest.f9731, "
    "zyltest.s9731, zyltest.f9732, zyltest.s9732, zyltest.\"F9732\", zyltest.\"S9732\" CASCADE;"
    "DROP FUNCTION IF EXISTS zyltest.x22_lmig_old_trigger() CASCADE;";

class LayersMigratePg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        /* the procedures' execute right goes to the database's instance role */
        exec(c.get(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" +
                          zyltest::instance_role() + "') THEN CREATE ROLE " +
                          zyltest::instance_role() + " NOLOGIN; END IF; END $$");
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") +
                          "CREATE TABLE IF NOT EXISTS " + kSchema +
                          ".zyl_dbtune (keyword varchar(32), parameter_name varchar(32), "
                          "config_string varchar(2048)); INSERT INTO " + kSchema +
                          ".zyl_dbtune VALUES ('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = "
                          "80)')");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDropTables) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        pg_ = dbinit_test::connect();
        exec(pg_.get(), std::string(kDropTables) + "DROP TABLE IF EXISTS " + kOld + ";" +
                            dbtest::old_layers_table_sql(kOld) + "; DELETE FROM x22_lmig.zyl_layers; DELETE FROM "
                            "x22_lmig.zyl_geometry_columns;"
                            "CREATE TABLE zyltest.x22_lmig_a (id integer, shape integer);"
                            "CREATE TABLE zyltest.x22_lmig_b (id integer, shape integer)");
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        make_current_layer();
    }

    /* Layer 9731 made by the worker, its row moved to the old table with an empty envelope,
     * two features in its feature table. */
    void make_current_layer()
    {
        ASSERT_EQ(dbtest::create_worker_layer(ctx_.get(), 9731, "X22_LMIG_A", 100.0, 0.0, 10.0),
                  0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        exec(pg_.get(), std::string("INSERT INTO ") + kOld +
                            " SELECT layer_id, NULL, gsize1, gsize2, gsize3, 0, 0, -1, -1, "
                            "eflags, table_name, owner, spatial_column, cdate, NULL, NULL, NULL, "
                            "NULL, 0, 0, 10, 0, 1, 0, 1, 'old text' FROM x22_lmig.zyl_layers;"
                            "DELETE FROM x22_lmig.zyl_layers; DELETE FROM "
                            "x22_lmig.zyl_geometry_columns;"
                            "INSERT INTO zyltest.f9731 VALUES (1, 1, 1, 10, 20, 10, 20, NULL, "
                            "NULL, NULL, NULL, 0, 0, '\\x00'), (2, 1, 1, 30, 5, 30, 5, NULL, "
                            "NULL, NULL, NULL, 0, 0, '\\x00')");
    }

    /* Layer 9732 as release 3 left it, in the old table with its stored envelope; its feature
     * table has the first split point columns. */
    void make_release3_layer(int split_columns = 3)
    {
        std::string split;
        for (int i = 1; i <= split_columns; ++i)
            split += std::string(i > 1 ? ", " : "") + "ADD COLUMN varbin_points" +
                     std::to_string(i) + " bytea";
        exec(pg_.get(),
             "CREATE TABLE zyltest.\"F9732\" (LIKE zyltest.f9731); ALTER TABLE zyltest.\"F9732\" " +
                 split + ";" +
                 "CREATE TABLE zyltest.\"S9732\" (LIKE zyltest.s9731);"
                 "CREATE UNIQUE INDEX \"F9732_ix1\" ON zyltest.\"F9732\" (fid);"
                 "CREATE INDEX \"S9732_ix1\" ON zyltest.\"S9732\" (gx, gy, eminx, eminy, emaxx, "
                 "emaxy, sp_fid);"
                 "ALTER TABLE zyltest.x22_lmig_b ADD CONSTRAINT \"FK_SPCOL_9732\" FOREIGN KEY "
                 "(shape) REFERENCES zyltest.\"F9732\" (fid);"
                 "CREATE FUNCTION zyltest.x22_lmig_old_trigger() RETURNS trigger LANGUAGE "
                 "plpgsql AS 'BEGIN RETURN NULL; END';"
                 "CREATE TRIGGER \"SPCOL_INS_9732\" AFTER INSERT ON zyltest.x22_lmig_b FOR EACH "
                 "STATEMENT EXECUTE FUNCTION zyltest.x22_lmig_old_trigger();"
                 "INSERT INTO " + std::string(kOld) +
                 " VALUES (9732, 'three', 100, 0, 0, 1, 2, 3, 4, 0, 'X22_LMIG_B', 'ZYLTEST', "
                 "'SHAPE', 1000, 'DEFAULTS', 50, 7, 0, 0, 0, 10, 0, 1, 0, 1, 'old text');"
                 /* binary storage, as every layer of release 3 */
                 "UPDATE " + kOld + " SET eflags = (SELECT eflags FROM " + kOld +
                 " WHERE layer_id = 9731) WHERE layer_id = 9732");
        if (split_columns == 3)
            exec(pg_.get(), "INSERT INTO zyltest.\"F9732\" VALUES (5, 1, 1, 1, 2, 1, 2, NULL, "
                            "NULL, NULL, NULL, 0, 0, NULL, '\\x0102', '\\x03', NULL), (6, 1, 1, "
                            "1, 2, 1, 2, NULL, NULL, NULL, NULL, 0, 0, NULL, '\\x04', NULL, NULL)");
    }

    std::string value(const std::string& sql) { return dbinit_test::value(pg_.get(), sql); }
    int count(const std::string& from_where)
    {
        return int_value(pg_.get(), "SELECT count(*) FROM " + from_where);
    }
    int relations(const std::string& name)
    {
        return count("pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                     "'zyltest' AND c.relname = '" + name + "'");
    }
    int triggers(const std::string& table, const std::string& name)
    {
        return count("pg_trigger WHERE tgrelid = 'zyltest." + table + "'::regclass AND tgname = '" +
                     name + "'");
    }
    /* What release 3 left of layer 9732, as "tables,points,triggers,fk,indexes". */
    std::string release3_objects()
    {
        return std::to_string(relations("F9732") + relations("S9732")) + "," +
               std::to_string(count("information_schema.columns WHERE table_schema = 'zyltest' "
                                    "AND column_name LIKE 'varbin_points_'")) +
               "," + std::to_string(triggers("x22_lmig_b", "SPCOL_INS_9732")) + "," +
               std::to_string(count("pg_constraint WHERE conname = 'FK_SPCOL_9732'")) + "," +
               std::to_string(relations("S9732_ix1") + relations("F9732_ix1"));
    }

    dbtest::Context ctx_;
    zyltest::PgConn pg_;
};

TEST_F(LayersMigratePg, AnOldLayersTableIsCopiedAndWhatRelease3LeftIsConverted)
{
    make_release3_layer();
    ASSERT_EQ(DB_layers_table_migrate(ctx_.get(), kOld), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* the rows: the database found, names upper-cased, the empty envelope the features' */
    EXPECT_EQ(value("SELECT string_agg(layer_id || ':' || (database_name = "
                    "upper(current_database())) || ':' || table_name || ':' || owner || ':' || "
                    "minx || ',' || miny || ',' || maxx || ',' || maxy || ':' || "
                    "coalesce(description, '-') || ':' || minimum_id || ':' || layer_mask, ' ' "
                    "ORDER BY layer_id) FROM x22_lmig.zyl_layers"),
              "9731:true:X22_LMIG_A:ZYLTEST:10,5,30,20:-:1:0 "
              "9732:true:X22_LMIG_B:ZYLTEST:1,2,3,4:three:1:0");
    EXPECT_EQ(count("x22_lmig.zyl_geometry_columns WHERE f_table_catalog = "
                    "upper(current_database())"),
              2);
    EXPECT_EQ(value("SELECT srtext FROM x22_lmig.zyl_spatial_references s JOIN "
                    "x22_lmig.zyl_layers l ON l.srid = s.srid WHERE layer_id = 9732"),
              "old text");
    /* release 3's objects are gone, the current ones there */
    EXPECT_EQ(release3_objects(), "0,0,0,0,0");
    EXPECT_EQ(relations("f9732") + relations("s9732") + relations("s9732_ix2") +
                  relations("s9732_pk") + relations("f9732_pk"),
              5);
    EXPECT_EQ(triggers("x22_lmig_b", "sp_col_ins_9732") + triggers("x22_lmig_b", "sc_del_casc_9732"),
              2);
    EXPECT_EQ(value("SELECT string_agg(fid || ':' || encode(points, 'hex'), ',' ORDER BY fid) "
                    "FROM zyltest.f9732"),
              "5:010203,6:04");
    /* the current layer's tables and triggers stay as they were, none made twice */
    EXPECT_EQ(triggers("x22_lmig_a", "sp_col_ins_9731") + triggers("x22_lmig_a", "sc_del_casc_9731"),
              2);
    EXPECT_EQ(count("zyltest.f9731"), 2);
    /* the instance's own layer procedures stay */
    EXPECT_EQ(count("pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE n.nspname = "
                    "'x22_lmig' AND p.proname = 'zyl_layer_def_insert'"),
              1);
}

TEST_F(LayersMigratePg, TheCurrentTablesOwnNameConvertsTheTablesOnly)
{
    make_release3_layer();
    char current[DB_NAME_TEXT_SIZE];
    db_layers_table_name(ctx_.get(), current);
    std::string upper = current;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    /* the layers in the current table already, one of them with its database not yet known */
    ASSERT_EQ(DB_layers_table_migrate(ctx_.get(), kOld), 0);
    /* the current table however its name is written: names compare without case, part by
     * part, and a database not yet read into the connection is read first */
    const struct {
        std::string name;
        bool database_unread;
    } names[] = {
        {current, false},
        {upper, false},
        {std::string(kSchema) + ".ZYL_LAYERS", false},
        {std::string(ctx_->current_database) + "." + kSchema + ".ZYL_layers", true},
    };
    for (const auto& n : names) {
        exec(pg_.get(), "UPDATE x22_lmig.zyl_layers SET database_name = 'unknown' WHERE "
                        "layer_id = 9731; DROP TABLE IF EXISTS zyltest.f9732, zyltest.\"F9732\" "
                        "CASCADE; CREATE TABLE zyltest.\"F9732\" (fid integer)");
        if (n.database_unread)
            ctx_->current_database[0] = '\0';
        ASSERT_EQ(DB_layers_table_migrate(ctx_.get(), n.name.c_str()), 0)
            << n.name << ": " << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(count("x22_lmig.zyl_layers"), 2) << n.name; /* nothing copied */
        EXPECT_EQ(value("SELECT database_name FROM x22_lmig.zyl_layers WHERE layer_id = 9731"),
                  "unknown")
            << n.name;
        EXPECT_EQ(relations("f9732"), 1) << n.name;
        EXPECT_EQ(relations("F9732"), 0) << n.name;
    }
}

TEST_F(LayersMigratePg, AFailedCopyLeavesTheCurrentTableAndTheLayersAsTheyWere)
{
    make_release3_layer();
    /* the third old row's id is taken: nothing of the copy stays and nothing is converted */
    exec(pg_.get(), std::string("INSERT INTO ") + kOld +
                        " SELECT 9731, NULL, 100, 0, 0, 0, 0, 1, 1, 0, 'X22_LMIG_B', 'ZYLTEST', "
                        "'ID', 1, NULL, NULL, NULL, NULL, 0, 0, 10, 0, 1, 0, 1, 'x'");
    EXPECT_EQ(DB_layers_table_migrate(ctx_.get(), kOld), VX_LAYERS_TABLE_NOT_FOUND);
    EXPECT_EQ(count("x22_lmig.zyl_layers"), 0);
    EXPECT_EQ(count("x22_lmig.zyl_geometry_columns"), 0);
    EXPECT_EQ(release3_objects(), "2,3,1,1,2");

    const struct {
        const char* source;
        int code;
    } refused[] = {
        {"x22_lmig.x22_no_such_layers", VX_TABLE_NOT_FOUND},
        {"x22_lmig.layers; DROP TABLE x22_lmig.zyl_layers", VX_INVALID_IDENTIFIER},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(DB_layers_table_migrate(ctx_.get(), r.source), r.code) << r.source;
        EXPECT_EQ(count("x22_lmig.zyl_layers"), 0) << r.source;
    }
    EXPECT_EQ(release3_objects(), "2,3,1,1,2");
}

/* A layer whose conversion fails is rolled back whole; the others are converted. */
TEST_F(LayersMigratePg, ALayerWhoseConversionFailsIsLeftAsItWas)
{
    make_release3_layer(1); /* its point step fails: no varbin_points2 */
    exec(pg_.get(), "INSERT INTO zyltest.\"S9732\" VALUES (5, 0, 0, 1, 2, 1, 2)");
    ASSERT_EQ(DB_layers_table_migrate(ctx_.get(), kOld), 0);
    EXPECT_EQ(count("x22_lmig.zyl_layers"), 2);
    EXPECT_EQ(relations("F9732") + relations("S9732"), 2); /* the renames were rolled back */
    EXPECT_EQ(count("zyltest.\"S9732\""), 1);
    EXPECT_EQ(triggers("x22_lmig_b", "SPCOL_INS_9732"), 1);
    EXPECT_EQ(triggers("x22_lmig_a", "sp_col_ins_9731"), 1);
}

}  // namespace
