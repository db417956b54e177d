/*
 * tests/db/sqlserver/dblayer_io_create_pg_test.cpp
 *    Layers created as the layer-creation worker calls the database library (verify the table,
 *    verify the record, insert the definition, grant the administrator, create the tables,
 *    spatially enable the column, commit), written to, switched between I/O modes and dropped,
 *    on an instance in the schema rdp_lcr with business tables of the test role; a registered
 *    table with a layer granted, revoked and renumbered through the registered-table module;
 *    the row-id column an external layer's table reports (a table of key shapes).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/common/dbpq.h"
#include "db/sqlserver/dbattr_io.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbregtable_io.h"
#include "db/sqlserver/dbspix_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/common/entity_delete_cases.h"
#include "tests/db/common/layer_stats_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;

const char* const kSchema = "rdp_lcr";
// The business tables the suite may leave in the schema zyltest. Two of them, lcr_geocol_refs and
// lcr_rowid, are created inside tests and are listed so that a test that stops half way leaves
// nothing for the next run. A new test with a table of its own adds the name here.
const char* const kTables[] = {"lcr_parcels",     "lcr_roads",  "lcr_load",  "lcr_stats",
                               "lcr_grants",      "lcr_views",  "lcr_reg",   "lcr_trunc",
                               "lcr_geocol_refs", "lcr_rowid",  "lcr_kinds", "lcr_entity",
                               "lcr_shared",      "lcr_keyword"};
// Roles belong to the whole database server, not to a schema, so dropping the schema does not
// remove them; the teardown drops both by name.
const char* const kGrantee = "rdp_lcr_user";
const char* const kRegGrantee = "rdp_lcr_reg_user";

// Builds one string of DROP statements for the business tables and for the f and s tables of the
// layer ids 9811 to 9840. IF EXISTS lets the same text run before the suite, where a stopped run
// may have left tables, and after it, where most are gone already.
std::string drop_user_tables()
{
    std::string sql;
    for (const char* t : kTables)
        sql += std::string("DROP TABLE IF EXISTS zyltest.") + t + " CASCADE;";
    for (int id = 9811; id <= 9840; ++id)
        sql += "DROP TABLE IF EXISTS zyltest.f" + std::to_string(id) +
               ", zyltest.s" + std::to_string(id) + " CASCADE;";
    return sql;
}

/* A layer record as the server's layer creation hands it over. */
struct NewLayer {
    // The record owns its spatial reference: the constructor allocates it and the destructor frees
    // it. Copying is deleted since two copies would free the same reference. A test that needs a
    // changed record copies the plain LAYER member instead, which borrows the pointer and must not
    // outlive this object.
    LAYER layer{};
    NewLayer(int32_t id, const char* table, uint32_t eflags)
    {
        layer.layer_id = id;
        // The tests give names in upper case while the tables are created unquoted, which
        // PostgreSQL folds to lower case: LCR_PARCELS here is zyltest.lcr_parcels in the SQL text.
        std::snprintf(layer.table_name, sizeof layer.table_name, "%s", table);
        std::snprintf(layer.owner, sizeof layer.owner, "ZYLTEST");
        std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
        layer.eflags = eflags;
        // One grid level with cells of 100. Together with the 1000 units per coordinate set below,
        // a cell is 100000 stored units wide, which the index tests count on.
        layer.gsize1 = 100.0;
        layer.envelope = VX_ENVELOPE{0, 0, 1000, 1000};
        layer.minimum_id = 1;
        // An EXPECT, since gtest's ASSERT macros cannot be used in a constructor.
        EXPECT_EQ(db_layer_new_coordref(&layer.coordref), 0);
        layer.coordref->xyunits = 1000.0;
        layer.coordref->zunits = 1.0;
        layer.coordref->munits = 1.0;
    }
    ~NewLayer() { QmCoordRefFree(layer.coordref); }
    NewLayer(const NewLayer&) = delete;
    NewLayer& operator=(const NewLayer&) = delete;
};

// The instance and business tables are made once for the suite and shared, so each test takes
// layer ids of its own and drops its layer at the end. Every test gets two connections: ctx_ runs
// the library under test, and pg_ writes data and checks results. As pg_ is another session it
// sees only what ctx_ has committed, so a check through pg_ also shows that the work was
// committed.
class LayerCreatePg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        // lcr_roads is created without a shape column on purpose: its test expects the layer
        // creation to add one. The two DEFAULTS rows are the storage clauses that later show up as
        // the fill factors 90 on the area index and 80 on the s table.
        exec(c.get(), std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + drop_user_tables() +
                          "CREATE TABLE zyltest.lcr_parcels (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_roads (id integer, name varchar(20));"
                          "CREATE TABLE zyltest.lcr_load (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_keyword (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_stats (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_grants (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_views (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_reg (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_trunc (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_kinds (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_entity (id integer, shape integer);"
                          "CREATE TABLE zyltest.lcr_shared (id integer, shape integer);"
                          "CREATE TABLE IF NOT EXISTS " +
                          std::string(kSchema) +
                          ".zyl_dbtune (keyword varchar(32), parameter_name varchar(32), "
                          "config_string varchar(2048));"
                          "INSERT INTO " +
                          kSchema +
                          ".zyl_dbtune VALUES "
                          "('DEFAULTS', 'F_INDEX_AREA', 'WITH (fillfactor = 90)'),"
                          "('DEFAULTS', 'S_STORAGE', 'WITH (fillfactor = 80)')");
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        // The order matters: PostgreSQL refuses to drop a role that still holds privileges on an
        // object, so the tables and the schema go first and the roles last.
        exec(c.get(), drop_user_tables() + "DROP SCHEMA " + kSchema + " CASCADE;" +
                          "DROP ROLE IF EXISTS " + kGrantee + ";DROP ROLE IF EXISTS " +
                          kRegGrantee);
    }

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so the tests can use ctx_ without
        // checking it.
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        pg_ = dbinit_test::connect();
    }

    /* The worker's calls, in its order; 0 or the first failure. */
    int create_layer(LAYER* layer, const char* keyword = "DEFAULTS")
    {
        // Each step runs only while rc is 0, so the value returned is that of the first step that
        // failed, and the commit is reached only when all went well. The steps share one record:
        // one of them adds the binary-storage flag to it, so layer->eflags is read at the time of
        // the table creation and not saved beforehand.
        DB_CONTEXT* ctx = ctx_.get();
        int rc = DB_trans_updt_start(ctx);
        if (rc == 0)
            rc = DB_layer_verify_table(ctx, layer);
        if (rc == 0)
            rc = DB_layer_verify(ctx, layer);
        if (rc == 0)
            rc = DB_sp_layers_def_insert(ctx, layer);
        if (rc == 0)
            rc = DB_layer_grant_zyl_privileges(ctx, layer, 1);
        if (rc == 0)
            rc = DB_layer_create_tables(ctx, layer->layer_id, layer->table_name, layer->eflags, 0,
                                        0, keyword);
        // An all-zero registration stands for a table that is not registered and names no row-id
        // column.
        REGISTRATION none;
        std::memset(&none, 0, sizeof none);
        if (rc == 0)
            rc = DB_layer_alter_user_table(ctx, layer, &none);
        if (rc == 0)
            rc = DB_trans_updt_commit(ctx);
        return rc;
    }

    /* The layer-deletion worker's calls, in its order. */
    int drop_layer(const LAYER* layer)
    {
        // The trigger is dropped before the shapes are set to NULL, because with it in place every
        // shape set to NULL would also delete its feature and index rows, which go with their
        // tables anyway. There is no commit call here, yet the tests look at the result through
        // pg_ straight away, so the calls themselves have to leave the work committed.
        DB_CONTEXT* ctx = ctx_.get();
        int rc = DB_trans_updt_start(ctx);
        if (rc == 0)
            rc = DB_layer_drop_user_trigger(ctx, layer->layer_id);
        if (rc == 0)
            rc = DB_layer_null_spatial_column(ctx, layer, nullptr, nullptr);
        if (rc == 0)
            rc = DB_layer_disable_attr_indices(ctx, layer->layer_id);
        if (rc == 0)
            rc = DB_layer_drop_tables(ctx, layer->layer_id);
        if (rc == 0)
            rc = DB_sp_layers_def_delete(ctx, layer->layer_id);
        return rc;
    }

    /* Catalogue objects named for the layer: tables, indexes, keys, triggers, functions. */
    int objects_of(int32_t id)
    {
        // The names are matched by pattern: f, s or a followed by the id and then the end or an
        // underscore, so that 9811 does not find 98110; triggers and functions end in an
        // underscore and the id. A key counts twice, once as an index in pg_class and once as a
        // constraint. Zero after a drop means that none of these is left.
        const std::string n = std::to_string(id);
        return int_value(pg_.get(),
                         "SELECT (SELECT count(*) FROM pg_class c JOIN pg_namespace s ON s.oid = "
                         "c.relnamespace WHERE s.nspname = 'zyltest' AND c.relname ~ '^[fsa]" + n +
                         "($|_)') + (SELECT count(*) FROM pg_constraint WHERE conname ~ '^[fsa]" +
                         n + "_') + (SELECT count(*) FROM pg_trigger WHERE tgname ~ '_" + n +
                         "$') + (SELECT count(*) FROM pg_proc WHERE proname ~ '_" + n + "$')");
    }

    int rows(const std::string& table)
    {
        // The text is appended after FROM as it stands, so callers may add a WHERE clause or a
        // join to the table name.
        return int_value(pg_.get(), "SELECT count(*) FROM " + table);
    }

    /* Features 1..n with two index rows each, and business rows naming them. */
    void write_features(int32_t id, const char* table, int n)
    {
        // Columns of the f table in order: fid, points, entity, the envelope's four values, four
        // unused here, area, length and one more. Feature g is a point at (g, g). The s table gets
        // the cells k = 0 and 1 for each, so n = 10 makes 10 features and 20 index rows. The table
        // argument may carry a column list, as in "lcr_roads (id, shape)", which is needed where
        // shape is not the second column.
        const std::string f = "zyltest.f" + std::to_string(id);
        const std::string s = "zyltest.s" + std::to_string(id);
        exec(pg_.get(), "INSERT INTO " + f +
                            " SELECT g, 1, 1, g, g, g, g, NULL, NULL, NULL, NULL, 0, 0, NULL "
                            "FROM generate_series(1, " + std::to_string(n) + ") g;"
                            "INSERT INTO " + s + " SELECT g, k, 0, g, g, g, g FROM "
                            "generate_series(1, " + std::to_string(n) + ") g, "
                            "generate_series(0, 1) k;"
                            "INSERT INTO zyltest." + table + " SELECT g, g FROM "
                            "generate_series(1, " + std::to_string(n) + ") g");
    }

    bool has(const char* grantee, const char* table, const char* privilege)
    {
        return dbinit_test::value(pg_.get(), std::string("SELECT has_table_privilege('") +
                                                 grantee + "', 'zyltest." + table + "', '" +
                                                 privilege + "')") == "t";
    }

    // The library's connection, opened anew for each test, so an error or open transaction of one
    // test does not reach the next.
    dbtest::Context ctx_;
    zyltest::PgConn pg_;
};

TEST_F(LayerCreatePg, CreatedInWorkerOrderAndDroppedLeavesNothing)
{
    NewLayer l(9811, "LCR_PARCELS", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The record was built with flags 0, so the creation steps have set the storage flag in the
    // caller's record.
    EXPECT_EQ(l.layer.eflags & DB_STORAGE_BINARY, static_cast<uint32_t>(DB_STORAGE_BINARY));
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_layers WHERE layer_id = 9811"), 1);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_geometry_columns WHERE g_table_name = 'f9811'"),
              1);
    /* f, s, f_pk, f_area, f_len, s_pk, s_ix2, a_ix1 (+2 key constraints), 2 triggers,
     * 2 functions */
    EXPECT_EQ(objects_of(9811), 14);
    // The fill factors come from the DEFAULTS rows written at suite setup: F_INDEX_AREA reaches
    // the index on the area column and S_STORAGE the s table itself. Reading them from the
    // catalogue shows that the clauses were really part of the statements.
    EXPECT_EQ(dbinit_test::value(pg_.get(),
                                 "SELECT reloptions::text FROM pg_class WHERE relname = "
                                 "'f9811_area_ix2'"),
              "{fillfactor=90}");
    EXPECT_EQ(dbinit_test::value(pg_.get(),
                                 "SELECT reloptions::text FROM pg_class WHERE relname = 's9811'"),
              "{fillfactor=80}");

    // Rows are written first so that the drop is tried on tables in use. Afterwards the ten
    // business rows are still there, each with its shape set to NULL.
    write_features(9811, "lcr_parcels", 10);
    ASSERT_EQ(drop_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(objects_of(9811), 0);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_layers WHERE layer_id = 9811"), 0);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_geometry_columns WHERE g_table_name = 'f9811'"),
              0);
    EXPECT_EQ(rows("zyltest.lcr_parcels WHERE shape IS NULL"), 10); /* the table stays */
    int32_t kind = 0;
    // The lookup passes no stream and runs on the context that just created the layer, so it would
    // also notice if something remembered by that context outlived the drop.
    EXPECT_EQ(db_layer_get_storage_type(ctx_.get(), nullptr, 9811, &kind), VX_LAYER_NOT_FOUND);
}

TEST_F(LayerCreatePg, TriggersKeepShapesAndFeaturesInStep)
{
    NewLayer l(9812, "LCR_ROADS", 0); /* its spatial column is added */
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(dbinit_test::value(pg_.get(),
                                 "SELECT data_type FROM information_schema.columns WHERE "
                                 "table_name = 'lcr_roads' AND column_name = 'shape'"),
              "integer");
    write_features(9812, "lcr_roads (id, shape)", 1000);
    EXPECT_EQ(rows("zyltest.lcr_roads"), 1000); /* one statement of 1,000 distinct values */

    std::string message;
    // Both rows carry the shape 2000, which no row holds yet, so the duplicate lies within the
    // statement. The next insert has the other kind: 7 is held by a row written before.
    dbinit_test::exec_fails(pg_.get(),
                            "INSERT INTO zyltest.lcr_roads (id, shape) SELECT g, 2000 FROM "
                            "generate_series(1, 2) g",
                            &message);
    EXPECT_NE(message.find("Duplicate key in Shape column."), std::string::npos) << message;
    dbinit_test::exec_fails(pg_.get(), "INSERT INTO zyltest.lcr_roads (id, shape) VALUES (1, 7)",
                            &message);
    EXPECT_NE(message.find("Duplicate key in Shape column."), std::string::npos) << message;
    // The same refusal through the library: the caller gets the general database error, and the
    // trigger's own text is kept in the context's extended error.
    EXPECT_EQ(db_execute_immediate(ctx_.get(),
                                   "INSERT INTO zyltest.lcr_roads (id, shape) VALUES (1, 7)", 1, 3),
              VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1,
                          "Duplicate key in Shape column."),
              nullptr);
    // NULL is no shape and never a duplicate, so several rows may have it.
    exec(pg_.get(), "INSERT INTO zyltest.lcr_roads (id, shape) VALUES (1, NULL), (2, NULL)");
    /* a statement whose value range holds other rows is checked value by value */
    const struct {
        const char* values;
        bool refused;
    } statements[] = {{"(3001, 5000), (3002, 5002)", false},
                      {"(3003, 5001), (3004, 5003)", false}, /* 5002 in the range */
                      {"(3005, 5004), (3006, 5002)", true},  /* 5002 held already */
                      {"(3007, 6000), (3008, 6000)", true},  /* twice in one statement */
                      {"(3009, NULL), (3010, 6001), (3011, NULL)", false}};
    // Traced in order: 5000 and 5002 go in; 5001 and 5003 enclose the held 5002 but are both new,
    // so they pass; 5004 and 5002 fail on the held value; 6000 fails against itself; the last
    // statement has one new value between two NULLs. The order of the cases matters, since later
    // ones rely on what the first stored.
    for (const auto& st : statements) {
        const std::string sql =
            std::string("INSERT INTO zyltest.lcr_roads (id, shape) VALUES ") + st.values;
        if (!st.refused) {
            exec(pg_.get(), sql);
            continue;
        }
        dbinit_test::exec_fails(pg_.get(), sql, &message);
        EXPECT_NE(message.find("Duplicate key in Shape column."), std::string::npos)
            << st.values << ": " << message;
    }
    // Two rows from each of the first two statements and three from the last. A refused statement
    // leaves nothing behind, not even its good row (3005, 5004).
    EXPECT_EQ(rows("zyltest.lcr_roads WHERE id > 3000"), 7);

    // Clearing a shape deletes its feature: of 1,000 features 500 stay, and with two index rows
    // each 1,000 of the 2,000 index rows.
    exec(pg_.get(), "UPDATE zyltest.lcr_roads SET shape = NULL WHERE id <= 500");
    EXPECT_EQ(rows("zyltest.f9812"), 500);
    EXPECT_EQ(rows("zyltest.s9812"), 1000);
    EXPECT_EQ(rows("zyltest.f9812 WHERE fid <= 500"), 0);
    EXPECT_EQ(rows("zyltest.s9812 WHERE sp_fid <= 500"), 0);

    // An update that leaves the shape alone must not touch the features, or renaming a road would
    // lose its geometry.
    exec(pg_.get(), "UPDATE zyltest.lcr_roads SET name = 'kept' WHERE id > 900");
    EXPECT_EQ(rows("zyltest.f9812"), 500);
    // A shape may be cleared but not exchanged. 5000 has no row in f9812 while 700 has one; both
    // updates are refused, each with a message of its own.
    dbinit_test::exec_fails(pg_.get(), "UPDATE zyltest.lcr_roads SET shape = 5000 WHERE id = 600",
                            &message);
    EXPECT_NE(message.find("Integrity error ..."), std::string::npos) << message;
    dbinit_test::exec_fails(pg_.get(), "UPDATE zyltest.lcr_roads SET shape = 700 WHERE id = 600",
                            &message);
    EXPECT_NE(message.find("Cannot update spatial column value."), std::string::npos) << message;
    // This removes ids 991 to 1000, which have features, and the rows above 3000, which have none.
    // So 10 features and 20 index rows go: 500 - 10 = 490 and 1000 - 20 = 980.
    exec(pg_.get(), "DELETE FROM zyltest.lcr_roads WHERE id > 990");
    EXPECT_EQ(rows("zyltest.f9812"), 490);
    EXPECT_EQ(rows("zyltest.s9812"), 980);

    /* a column holding values cannot be enabled again */
    REGISTRATION none;
    std::memset(&none, 0, sizeof none);
    EXPECT_EQ(DB_layer_alter_user_table(ctx_.get(), &l.layer, &none),
              VX_SPATIAL_COLUMN_HAS_VALUES);

    // Truncation empties the f and s tables and sets the shapes to NULL, but keeps the business
    // rows. Both triggers have to be enabled again at the end; tgenabled is 'O' for an enabled
    // trigger and 'D' for a disabled one.
    ASSERT_EQ(DB_layer_truncate(ctx_.get(), 9812, &none), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(rows("zyltest.f9812"), 0);
    EXPECT_EQ(rows("zyltest.s9812"), 0);
    EXPECT_EQ(rows("zyltest.lcr_roads WHERE shape IS NOT NULL"), 0);
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_trigger WHERE tgname ~ '_9812$' AND "
                                   "tgenabled = 'O'"),
              2);
    ASSERT_EQ(drop_layer(&l.layer), 0);
    EXPECT_EQ(objects_of(9812), 0);
}

TEST_F(LayerCreatePg, NormalModeChecksKeysAndRebuildsTheIndex)
{
    // With this flag the layer is created in load-only mode, so duplicate and orphan rows can be
    // written that the normal mode would have refused.
    NewLayer l(9813, "LCR_LOAD", 0x100000);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* load-only: tables, triggers (disabled) and their functions, no key or index */
    EXPECT_EQ(objects_of(9813), 6);
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_trigger WHERE tgname ~ '_9813$' AND "
                                   "tgenabled = 'D'"),
              2);
    write_features(9813, "lcr_load", 300);
    // The index rows are removed so that the later switch has to make them itself, and feature 3
    // is doubled, which works only because the table has no primary key yet.
    exec(pg_.get(), "DELETE FROM zyltest.s9813; INSERT INTO zyltest.f9813 SELECT * FROM "
                    "zyltest.f9813 WHERE fid = 3");
    // A copy of the record with the load-only flag cleared, the state the switch is meant to
    // reach. It shares the spatial reference with l, which frees it.
    LAYER cached = l.layer;
    cached.eflags &= ~0x100000u;
    REGISTRATION none;
    std::memset(&none, 0, sizeof none);
    // The doubled fid stops the primary key from being built, and the database's message names the
    // key. The switch has to fail here and must be repeatable once the data is repaired.
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), &cached, &none), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, "f9813_pk"), nullptr);

    // The double is removed by its physical row address, as the two rows are equal in every
    // column. Then shape 301 is written to the business table with no feature behind it; the
    // triggers are off meanwhile so that they have no say. The next switch must find this orphan
    // and name a9813_fk1.
    exec(pg_.get(), "DELETE FROM zyltest.f9813 WHERE ctid = (SELECT max(ctid) FROM zyltest.f9813 "
                    "WHERE fid = 3); ALTER TABLE zyltest.lcr_load DISABLE TRIGGER USER;"
                    "INSERT INTO zyltest.lcr_load VALUES (301, 301);"
                    "ALTER TABLE zyltest.lcr_load ENABLE TRIGGER USER");
    EXPECT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), &cached, &none), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, "a9813_fk1"), nullptr);

    exec(pg_.get(), "DELETE FROM zyltest.lcr_load WHERE id = 301");
    // The counter keeps running, so only the difference before and after tells what this one call
    // did.
    const uint64_t copies = pq_copy_round_trips();
    ASSERT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), &cached, &none), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(pq_copy_round_trips() - copies, 1u); /* the index rows in one COPY */
    EXPECT_EQ(rows("zyltest.s9813"), 300); /* one cell of grid 100 each */
    // The f table holds layer coordinates and the s table whole units: with 1000 units per
    // coordinate, feature 3 at (3, 3) has 3000 in its index row. The join also shows that each
    // index row belongs to an existing feature.
    EXPECT_EQ(rows("zyltest.s9813 s JOIN zyltest.f9813 f ON f.fid = s.sp_fid WHERE "
                   "s.eminx = round(f.eminx * 1000) AND s.emaxy = round(f.emaxy * 1000)"),
              300);
    // The same 14 objects as for a layer created in normal mode; switching back leaves the two
    // tables, two triggers and two functions, 6 in all.
    EXPECT_EQ(objects_of(9813), 14);
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_trigger WHERE tgname ~ '_9813$' AND "
                                   "tgenabled = 'O'"),
              2);

    ASSERT_EQ(DB_layer_set_load_only_mode(ctx_.get(), &cached, &none), 0);
    EXPECT_EQ(objects_of(9813), 6);
    ASSERT_EQ(drop_layer(&l.layer), 0);
    EXPECT_EQ(objects_of(9813), 0);
}

/* The keys a switch to normal mode rebuilds take their clauses from the keyword the layer's row
 * keeps: a layer created as the server creates it (an empty keyword made DEFAULTS) keeps
 * DEFAULTS and gets its clause back; a row without a keyword gets none. */
TEST_F(LayerCreatePg, NormalModeRebuildsKeysWithTheStoredKeyword)
{
    const struct {
        const char* stored;
        const char* area_options;
    } cases[] = {{"DEFAULTS", "{fillfactor=90}"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored keyword '") + c.stored + "'");
        // The layer starts in load-only mode, so no index exists until the switch and the fill
        // factor seen later can come only from there. create_layer passes DEFAULTS to the table
        // creation in both cases; what differs is the keyword stored in the layer's own row. The
        // id is used twice, so the layer must be dropped at the end of each round.
        NewLayer l(9831, "LCR_KEYWORD", 0x100000);
        std::snprintf(l.layer.layer_config, sizeof l.layer.layer_config, "%s", c.stored);
        ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(dbinit_test::value(pg_.get(), std::string("SELECT coalesce(layer_config, '') "
                                                            "FROM ") +
                                                    kSchema + ".zyl_layers WHERE layer_id = 9831"),
                  c.stored);
        LAYER cached = l.layer;
        cached.eflags &= ~0x100000u;
        REGISTRATION none;
        std::memset(&none, 0, sizeof none);
        ASSERT_EQ(DB_layer_set_normal_io_mode(ctx_.get(), &cached, &none), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        // An index without options has NULL there, which coalesce turns into the empty string the
        // second case expects.
        EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT coalesce(reloptions::text, '') FROM "
                                                "pg_class WHERE relname = 'f9831_area_ix2'"),
                  c.area_options);
        ASSERT_EQ(drop_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    }
}

TEST_F(LayerCreatePg, LayerStatisticsCountEntitiesAndRanges)
{
    NewLayer l(9814, "LCR_STATS", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    VX_LAYER_STATS s;
    // With no features the database's minimum and maximum are NULL; the library has to report them
    // as 0.
    ASSERT_EQ(DB_layer_get_stats(ctx_.get(), 9814, &s), 0);
    EXPECT_EQ(s.TotalFeatures, 0);
    EXPECT_EQ(s.minFid, 0);
    EXPECT_EQ(s.bounds.minx, 0.0);
    EXPECT_EQ(s.maxArea, 0.0);
    // Entity 264 is a multi-part area (8 plus 256), 1 a point, and 99 no known kind. The last row
    // has the widest envelope and the largest values, so it would show at once in any figure it
    // wrongly entered.
    exec(pg_.get(), "INSERT INTO zyltest.f9814 VALUES "
                    "(4, 5, 264, 1, 2, 3, 4, NULL, NULL, NULL, NULL, 2.0, 6.0, NULL),"
                    "(9, 1, 1, -5, 0, -5, 0, NULL, NULL, NULL, NULL, 0, 0, NULL),"
                    "(12, 7, 99, -100, -100, 100, 100, NULL, NULL, NULL, NULL, 50, 50, NULL)");
    ASSERT_EQ(DB_layer_get_stats(ctx_.get(), 9814, &s), 0);
    EXPECT_EQ(s.TotalFeatures, 3);
    EXPECT_EQ(s.MultiAREAs, 1);
    EXPECT_EQ(s.POINTs, 1);
    EXPECT_EQ(s.minFid, 4);
    EXPECT_EQ(s.maxFid, 12); /* the unknown entity counts in the total and fid range only */
    EXPECT_EQ(s.bounds.minx, -5.0);
    EXPECT_EQ(s.bounds.maxy, 4.0);
    EXPECT_EQ(s.minPoints, 1);
    EXPECT_EQ(s.maxPoints, 5);
    // The divisor is the total of three features, the sum only that of the known kinds: (5 + 1) /
    // 3 = 2 points and 2.0 / 3 area. The 7 points and the area of 50 of the unknown entity do not
    // enter.
    EXPECT_DOUBLE_EQ(s.averagePoints, 2.0);
    EXPECT_DOUBLE_EQ(s.averageArea, 2.0 / 3);
    EXPECT_EQ(s.minArea, 2.0);
    EXPECT_EQ(s.maxLength, 6.0);

    /* index rows of features a stream writes, up to 1,000 per execution (those of a whole
     * batch of 250 features of four cells), and their removal */
    VX_STREAM_SPEC spec{};
    DB_STREAM* stream = nullptr;
    ASSERT_EQ(DB_stream_init(&stream, ctx_.get(), "ZYLTEST", "1_1", spec), 0);
    // The stream needs the layer's description before the index statements are prepared, since the
    // rows are worked out from its grid and written to its s table.
    ASSERT_EQ(DB_layer_get_info(ctx_.get(), stream, 9814, &stream->current_layer), 0);
    ASSERT_EQ(db_prepare_insert_spix(stream), 0);
    // Counting through pg_ would give 0 here, as the stream's rows are not committed yet.
    auto seen = [this]() { /* counted inside the stream's own transaction */
        int32_t n = -1;
        EXPECT_EQ(db_select_int(ctx_.get(), "SELECT count(*)::integer FROM zyltest.s9814", &n), 0);
        return n;
    };
    FEATURE_STRUCT shape{};
    for (int32_t fid = 1; fid <= 1100; ++fid) {
        shape.fid = fid;
        shape.envelope = ENVELOPE{fid * 1000, 0, fid * 1000 + 10, 10}; /* one cell each */
        ASSERT_EQ(db_add_spix_rows(stream, &shape), 0);
        // At fid 1000 the batch is full but not sent; the next row pushes it out. So the loop ends
        // with 1000 rows written and 100 pending, and the explicit execute brings the count to
        // 1100. Without that last call the pending rows would be missing.
        if (fid == 1000) {
            EXPECT_EQ(seen(), 0); /* held until the batch goes */
        }
    }
    EXPECT_EQ(seen(), 1000);
    ASSERT_EQ(db_execute_insert_spix(stream), 0);
    EXPECT_EQ(seen(), 1100);
    EXPECT_EQ(db_execute_insert_spix(stream), 0); /* nothing pending */
    // At 100000 units a cell this envelope spans 20000 cells each way, 400 million index rows for
    // one shape. It has to be refused, not written.
    shape.envelope = ENVELOPE{0, 0, 2000000000, 2000000000};
    EXPECT_EQ(db_add_spix_rows(stream, &shape), VX_GRID_TOO_SMALL);
    // The statement is prepared for two ids and run with two. Each feature has one index row, so
    // 1100 - 2 = 1098 stay.
    ASSERT_EQ(db_prepare_delete_spix(stream, 2), 0);
    const int32_t gone[] = {7, 9};
    ASSERT_EQ(db_execute_delete_spix(stream, 2, gone), 0);
    EXPECT_EQ(seen(), 1098);
    db_commit(ctx_.get());
    // DB_stream_free releases what the stream holds; the structure itself is freed separately, and
    // only after that.
    DB_stream_free(stream);
    std::free(stream);

    /* index statistics after a rebuild: one cell per feature on level 1 */
    exec(pg_.get(), "DELETE FROM zyltest.f9814 WHERE fid <> 4");
    // The index is made anew from the f table, where only feature 4 is left. Its envelope (1, 2,
    // 3, 4) lies in one cell, so one record in all shows that the stream's 1098 rows are gone too.
    ASSERT_EQ(DB_layer_generate_spix(ctx_.get(), &l.layer, 1), 0);
    VX_SI_STATS si;
    ASSERT_EQ(DB_layer_sp_stats(ctx_.get(), &l.layer, &si), 0);
    EXPECT_EQ(si.nGrids, 1);
    EXPECT_EQ(si.grids[0].features, 1);
    EXPECT_EQ(si.grids[0].indexRecords, 1);
    EXPECT_EQ(si.grids[0].featuresInside1, 1);
    EXPECT_EQ(si.grids[0].maxFPG, 1);
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

TEST_F(LayerCreatePg, LayerStatisticsTellEachKindWhatCounts)
{
    NewLayer l(9839, "LCR_KINDS", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    /* fid, points, entity, envelope, area, length: a line, a simple line, a multi line, an
     * area, a nil shape and a point */
    exec(pg_.get(), "INSERT INTO zyltest.f9839 VALUES "
                    "(2, 2, 2, 0, 0, 10, 0, NULL, NULL, NULL, NULL, 0, 10, NULL),"
                    "(3, 4, 4, 1, 1, 2, 2, NULL, NULL, NULL, NULL, 0, 3, NULL),"
                    "(5, 6, 258, 1, 1, 2, 2, NULL, NULL, NULL, NULL, 0, 5, NULL),"
                    "(7, 5, 8, 1, 1, 3, 3, NULL, NULL, NULL, NULL, 4, 8, NULL),"
                    "(8, 0, 0, -50, -60, 0, 0, NULL, NULL, NULL, NULL, 0, 0, NULL),"
                    "(11, 1, 1, 70, 80, 70, 80, NULL, NULL, NULL, NULL, 0, 0, NULL)");
    VX_LAYER_STATS s;
    ASSERT_EQ(DB_layer_get_stats(ctx_.get(), 9839, &s), 0);
    EXPECT_EQ(s.TotalFeatures, 6);
    // Each kind appears once, and the kinds without a row must stay 0, so a feature counted under
    // a neighbouring kind would change two counters.
    const std::pair<int32_t, int32_t> counters[] = {
        {s.LINEs, 1}, {s.SIMPLE_LINEs, 1}, {s.MultiLINEs, 1}, {s.AREAs, 1},
        {s.NILs, 1},  {s.POINTs, 1},       {s.MultiPOINTs, 0}, {s.MultiAREAs, 0},
        {s.MultiSIMPLE_LINEs, 0}};
    for (const auto& [got, want] : counters)
        EXPECT_EQ(got, want);
    EXPECT_EQ(s.minFid, 2);
    EXPECT_EQ(s.maxFid, 11);
    /* the nil shape's envelope and points count like any known kind's */
    EXPECT_EQ(s.bounds.minx, -50.0);
    EXPECT_EQ(s.bounds.miny, -60.0);
    EXPECT_EQ(s.bounds.maxx, 70.0);
    EXPECT_EQ(s.bounds.maxy, 80.0);
    EXPECT_EQ(s.minPoints, 0);
    EXPECT_EQ(s.maxPoints, 6);
    // The sum runs over all six rows: 2 + 4 + 6 + 5 + 0 + 1 = 18.
    EXPECT_DOUBLE_EQ(s.averagePoints, 18.0 / 6);
    /* only the area has an area; lines and the area have lengths; averages over all rows */
    EXPECT_EQ(s.minArea, 4.0);
    EXPECT_EQ(s.maxArea, 4.0);
    EXPECT_DOUBLE_EQ(s.averageArea, 4.0 / 6);
    EXPECT_EQ(s.minLength, 3.0);
    EXPECT_EQ(s.maxLength, 10.0);
    // Lengths 10, 3, 5 and 8 make 26, divided by all six features. The minimum is 3 and not 0,
    // because the point and the nil shape do not take part in it.
    EXPECT_DOUBLE_EQ(s.averageLength, 26.0 / 6);
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

/* The same rows give the same statistics as on the second library. */
TEST_F(LayerCreatePg, LayerStatisticsOfTheSharedCases)
{
    NewLayer l(9857, "LCR_SHARED", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The shared cases call the first function to load their rows and the second to read the
    // statistics. Loading empties the f table first so that no case sees another's rows, and skips
    // the insert for a case without rows, as VALUES with nothing after it is a syntax error.
    layerstats::run(
        9857,
        [&](const std::string& rows) {
            exec(pg_.get(), "DELETE FROM zyltest.f9857");
            if (!rows.empty())
                exec(pg_.get(), "INSERT INTO zyltest.f9857 VALUES " + rows);
        },
        [&](VX_LAYER_STATS* s) { return DB_layer_get_stats(ctx_.get(), 9857, s); });
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

TEST_F(LayerCreatePg, TwoConnectionsTakeDistinctSrids)
{
    std::vector<int32_t> got[2];
    std::atomic<int> failures{0};
    // Runs in two threads. Each opens a context of its own and writes only to its own vector, so
    // just the failure counter is shared, and that is atomic. Failures are counted here and
    // checked after the join.
    auto allocate = [&](int who) {
        auto ctx = dbtest::open_instance(kSchema, 10);
        COORDREF* cr = nullptr;
        if (ctx == nullptr || db_layer_new_coordref(&cr) != 0) {
            ++failures;
            return;
        }
        cr->xyunits = 1000.0;
        for (int i = 0; i < 100; ++i) {
            // Thread 0 uses 1000 to 1099 and thread 1 uses 2000 to 2099, so the 200 references all
            // differ and none may be given the srid of another.
            cr->falsex = 1000.0 * (who + 1) + i;
            int32_t srid = 0;
            if (db_find_srid(ctx.get(), cr, &srid) != 0)
                ++failures;
            got[who].push_back(srid);
        }
        QmCoordRefFree(cr);
    };
    std::thread a(allocate, 0), b(allocate, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int32_t> all(got[0].begin(), got[0].end());
    all.insert(got[1].begin(), got[1].end());
    // A srid handed out to both threads would shrink the set below 200. 0 is the starting value of
    // srid in the thread, so its absence shows that each call set one.
    EXPECT_EQ(all.size(), 200u);
    EXPECT_EQ(all.count(0), 0u);
    /* the same reference again gives its srid back */
    COORDREF* cr = nullptr;
    ASSERT_EQ(db_layer_new_coordref(&cr), 0);
    cr->xyunits = 1000.0;
    // 1005 is what thread 0 used for i = 5, so the srid must be the one at position 5 of its
    // results and not a new one.
    cr->falsex = 1005.0;
    int32_t srid = 0;
    EXPECT_EQ(db_find_srid(ctx_.get(), cr, &srid), 0);
    EXPECT_EQ(srid, got[0][5]);
    QmCoordRefFree(cr);
}

TEST_F(LayerCreatePg, DefinitionRowsAndTheirSpatialReferences)
{
    // Only definition rows are written in this test; no business table of these names exists. The
    // storage flag is given by hand because the verifying step that create_layer runs is left out.
    NewLayer a(9816, "LCR_DEF_A", DB_STORAGE_BINARY), b(9817, "LCR_DEF_B", DB_STORAGE_BINARY);
    a.layer.coordref->falsex = 777.0; /* a reference of its own */
    ASSERT_EQ(DB_sp_layers_def_insert(ctx_.get(), &a.layer), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_NE(a.layer.database_name[0], '\0'); /* filled with the current database */
    EXPECT_EQ(DB_sp_layers_def_insert(ctx_.get(), &a.layer), VX_LAYER_EXISTS);
    b.layer.coordref->falsex = 777.0; /* the same reference: the same srid */
    ASSERT_EQ(DB_sp_layers_def_insert(ctx_.get(), &b.layer), 0);
    const std::string srid_of = "SELECT srid FROM " + std::string(kSchema) +
                                ".zyl_layers WHERE layer_id = ";
    const std::string shared = dbinit_test::value(pg_.get(), srid_of + "9816");
    EXPECT_EQ(dbinit_test::value(pg_.get(), srid_of + "9817"), shared);
    NewLayer blank(9818, "  \t ", DB_STORAGE_BINARY);
    EXPECT_EQ(DB_sp_layers_def_insert(ctx_.get(), &blank.layer), VX_INVALID_LAYER_NAME);

    /* a shared reference is left alone: the layer gets another srid */
    std::snprintf(a.layer.coordref->description, DB_COORDREF_TEXT_SIZE, "A TEXT");
    // Both layers point at one reference row. Rewriting its text would change layer 9817 as well,
    // so the update has to give 9816 a reference of its own and leave the old text, "UNKNOWN", as
    // it was.
    ASSERT_EQ(DB_sp_layers_def_update(ctx_.get(), &a.layer), 0);
    const std::string own = dbinit_test::value(pg_.get(), srid_of + "9816");
    EXPECT_NE(own, shared);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT srtext FROM " + std::string(kSchema) +
                                                ".zyl_spatial_references WHERE srid = " + shared),
              "UNKNOWN");
    /* now the reference is the layer's own: its text is rewritten */
    std::snprintf(a.layer.coordref->description, DB_COORDREF_TEXT_SIZE, "B TEXT");
    ASSERT_EQ(DB_sp_layers_def_update(ctx_.get(), &a.layer), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), srid_of + "9816"), own);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT srtext FROM " + std::string(kSchema) +
                                                ".zyl_spatial_references WHERE srid = " + own),
              "B TEXT");

    /* the envelope only grows */
    const std::string env = "SELECT minx || ',' || miny || ',' || maxx || ',' || maxy FROM " +
                            std::string(kSchema) + ".zyl_layers WHERE layer_id = 9817";
    // This envelope lies inside the stored one, so nothing changes. The second one reaches beyond
    // it only at the top: maxy goes to 1500, while the edges 1, 1 and 999 do not pull the others
    // inward. The commits come before the checks because pg_ reads from another session.
    EXPECT_EQ(DB_sp_layers_def_update_extent(ctx_.get(), 9817, 1, 1, 999, 999), 0);
    db_commit(ctx_.get());
    EXPECT_EQ(dbinit_test::value(pg_.get(), env), "0,0,1000,1000");
    EXPECT_EQ(DB_sp_layers_def_update_extent(ctx_.get(), 9817, 1, 1, 999, 1500), 0);
    db_commit(ctx_.get());
    EXPECT_EQ(dbinit_test::value(pg_.get(), env), "0,0,1000,1500");

    // The table name is kept in two places, the layers table and the geometry columns; the rename
    // has to reach both.
    EXPECT_EQ(DB_sp_layers_def_change_table_name(ctx_.get(), 9817, "LCR_DEF_C"), 0);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_geometry_columns WHERE f_table_name = "
                                          "'LCR_DEF_C'"),
              1);
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9816), 0);
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9817), 0);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_layers WHERE layer_id IN (9816, 9817)"), 0);
    EXPECT_EQ(rows(std::string(kSchema) + ".zyl_geometry_columns WHERE g_table_name IN "
                                          "('f9816', 'f9817')"),
              0);
}

/* Each second row is made to fail by the database itself; the caller then commits what is
 * left, so a first row changed alone would stay changed. */
TEST_F(LayerCreatePg, DeleteAndRenameUndoTheFirstRowWhenTheSecondFails)
{
    const std::string layers = std::string(kSchema) + ".zyl_layers";
    const std::string geocols = std::string(kSchema) + ".zyl_geometry_columns";
    NewLayer a(9825, "LCR_DEL", DB_STORAGE_BINARY), b(9826, "LCR_REN", DB_STORAGE_BINARY);
    ASSERT_EQ(DB_sp_layers_def_insert(ctx_.get(), &a.layer), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    ASSERT_EQ(DB_sp_layers_def_insert(ctx_.get(), &b.layer), 0);

    /* a row of another table refers to the geometry-columns row: it cannot be deleted */
    exec(pg_.get(), "CREATE TABLE zyltest.lcr_geocol_refs (c varchar(32), s varchar(32), "
                    "t varchar(32), g varchar(32), FOREIGN KEY (c, s, t, g) REFERENCES " +
                        geocols + ");"
                    "INSERT INTO zyltest.lcr_geocol_refs SELECT f_table_catalog, "
                    "f_table_schema, f_table_name, f_geometry_column FROM " + geocols +
                        " WHERE g_table_name = 'f9825'");
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9825), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, "lcr_geocol_refs"), nullptr)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // If the failed call had left its first deletion pending, this commit would make it final and
    // the layer row would be missing in the next check.
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(rows(layers + " WHERE layer_id = 9825"), 1);
    EXPECT_EQ(rows(geocols + " WHERE g_table_name = 'f9825'"), 1);
    // With the reference gone the same deletion goes through, which shows that the failure left
    // the context usable.
    exec(pg_.get(), "DROP TABLE zyltest.lcr_geocol_refs");
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9825), 0);
    EXPECT_EQ(rows(layers + " WHERE layer_id = 9825"), 0);

    /* the layers table refuses the new name, the geometry-columns table takes it */
    exec(pg_.get(), "ALTER TABLE " + layers + " ADD CONSTRAINT lcr_no_bad CHECK "
                                              "(table_name <> 'LCR_REN_BAD')");
    EXPECT_EQ(DB_sp_layers_def_change_table_name(ctx_.get(), 9826, "LCR_REN_BAD"),
              VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, "lcr_no_bad"), nullptr)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    exec(pg_.get(), "ALTER TABLE " + layers + " DROP CONSTRAINT lcr_no_bad");
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT table_name FROM " + layers +
                                                " WHERE layer_id = 9826"),
              "LCR_REN");
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT f_table_name FROM " + geocols +
                                                " WHERE g_table_name = 'f9826'"),
              "LCR_REN");
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9826), 0);
}

TEST_F(LayerCreatePg, TruncateTurnsTheTriggersBackOnWhenTheShapesCannotBeCleared)
{
    NewLayer l(9827, "LCR_TRUNC", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    write_features(9827, "lcr_trunc", 5);
    /* the business table refuses the NULL shapes the truncation writes */
    exec(pg_.get(), "ALTER TABLE zyltest.lcr_trunc ADD CONSTRAINT lcr_trunc_shape CHECK "
                    "(shape IS NOT NULL)");
    REGISTRATION none;
    std::memset(&none, 0, sizeof none);
    EXPECT_EQ(DB_layer_truncate(ctx_.get(), 9827, &none), VX_DBMS_ERROR);
    EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, "lcr_trunc_shape"), nullptr)
        << DB_instance_get_xerr(ctx_.get()).err_msg1; /* the failure, not the re-enabling */
    EXPECT_EQ(db_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_trigger WHERE tgname ~ '_9827$' AND "
                                   "tgenabled = 'O'"),
              2);
    // The constraint has to go before the layer is dropped, since dropping sets the shapes to NULL
    // as well and would be refused in the same way.
    exec(pg_.get(), "ALTER TABLE zyltest.lcr_trunc DROP CONSTRAINT lcr_trunc_shape");
    ASSERT_EQ(drop_layer(&l.layer), 0);
    EXPECT_EQ(objects_of(9827), 0);
}

TEST_F(LayerCreatePg, GrantsAndEntityDeletesReachTheLayersTables)
{
    dbinit_test::create_user(pg_.get(), kGrantee, kSchema);
    NewLayer l(9819, "LCR_GRANTS", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // A shorter form of the fixture's function with the grantee filled in. It hides the member's
    // name, so the member is called through this.
    auto has = [this](const char* table, const char* privilege) {
        return this->has(kGrantee, table, privilege);
    };
    // The value 2 gives SELECT. One call on the layer has to reach the business table and both
    // tables of the layer, as a reader without the f and s tables could not get at the shapes.
    ASSERT_EQ(DB_layer_grant_access(ctx_.get(), &l.layer, 2, 0, kGrantee), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    for (const char* t : {"lcr_grants", "f9819", "s9819"}) {
        EXPECT_TRUE(has(t, "SELECT")) << t;
        EXPECT_FALSE(has(t, "INSERT")) << t;
    }
    /* UPDATE gives INSERT and DELETE on the layer's own tables; the id procedures follow the
     * table's registration, which this table does not have */
    EXPECT_NE(DB_layer_grant_access(ctx_.get(), &l.layer, 4, 0, kGrantee), 0);
    EXPECT_TRUE(has("lcr_grants", "UPDATE"));
    EXPECT_FALSE(has("lcr_grants", "DELETE"));
    for (const char* t : {"f9819", "s9819"}) {
        EXPECT_TRUE(has(t, "UPDATE")) << t;
        EXPECT_TRUE(has(t, "INSERT")) << t;
        EXPECT_TRUE(has(t, "DELETE")) << t;
    }

    // Five features of the entities 1, 257, 8, 264 and 2, with a business row for each. 257 and
    // 264 are the multi-part forms of 1 and 8, so a mask can be seen to take one form and leave
    // the other.
    exec(pg_.get(), "INSERT INTO zyltest.f9819 SELECT g, 1, e, 0, 0, 1, 1, NULL, NULL, NULL, "
                    "NULL, 0, 0, NULL FROM (VALUES (1, 1), (2, 257), (3, 8), (4, 264), (5, 2)) "
                    "v(g, e); INSERT INTO zyltest.lcr_grants SELECT g, g FROM "
                    "generate_series(1, 5) g");
    // This mask takes the multi-part features 2 and 4 and leaves the single ones. The next call
    // takes the point and the area, so only the line, number 5, is left; the business rows of
    // deleted features must have lost their shapes.
    ASSERT_EQ(DB_layer_delete_feat_by_entity(ctx_.get(), 9819, 0x40000), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(fid::text, ',' ORDER BY fid) "
                                            "FROM zyltest.f9819"),
              "1,3,5");
    ASSERT_EQ(DB_layer_delete_feat_by_entity(ctx_.get(), 9819, 0x10 | 0x2), 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(id::text, ',' ORDER BY id) "
                                            "FROM zyltest.lcr_grants WHERE shape IS NOT NULL"),
              "5");
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

TEST_F(LayerCreatePg, EntityDeletesFollowTheSharedTableOfCases)
{
    NewLayer l(9830, "LCR_ENTITY", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    const std::vector<int16_t>& codes = entitycases::kEntityCodes;
    for (const entitycases::EntityCase& c : entitycases::kEntityCases) {
        /* one feature of every entity code, its fid its position, each held by a business row */
        std::string values, kept;
        for (size_t i = 0; i < codes.size(); ++i) {
            values += (i > 0 ? ", (" : "(") + std::to_string(i + 1) + ", " +
                      std::to_string(codes[i]) + ")";
            if (c.deleted.count(codes[i]) == 0)
                kept.append(kept.empty() ? "" : ",").append(std::to_string(i + 1));
        }
        // Every case starts from empty tables. The shapes are set to NULL before the business rows
        // are deleted, and the f and s tables are emptied as well, so rows a former case kept
        // cannot reach this one.
        exec(pg_.get(), "UPDATE zyltest.lcr_entity SET shape = NULL; DELETE FROM zyltest.lcr_entity;"
                        "DELETE FROM zyltest.f9830; DELETE FROM zyltest.s9830; "
                        "INSERT INTO zyltest.f9830 SELECT g, 1, e, 0, 0, 1, 1, NULL, NULL, NULL, "
                        "NULL, 0, 0, NULL FROM (VALUES " + values + ") v(g, e); "
                        "INSERT INTO zyltest.s9830 SELECT fid, 0, 0, 0, 0, 1, 1 FROM zyltest.f9830; "
                        "INSERT INTO zyltest.lcr_entity SELECT fid, fid FROM zyltest.f9830");
        ASSERT_EQ(DB_layer_delete_feat_by_entity(ctx_.get(), 9830, c.mask), 0) << c.what;
        // The same list is expected in three places: the business rows that still have a shape,
        // the features and the index rows. A deletion that forgot one of the tables would differ
        // in just that check.
        EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT coalesce(string_agg(id::text, ',' ORDER BY "
                                                "id), '') FROM zyltest.lcr_entity WHERE shape IS "
                                                "NOT NULL"),
                  kept)
            << c.what;
        EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT coalesce(string_agg(fid::text, ',' ORDER BY "
                                                "fid), '') FROM zyltest.f9830"),
                  kept)
            << c.what;
        // With DISTINCT, PostgreSQL can sort only by the aggregated expression itself, so the fids
        // are ordered as text. This agrees with the rising order in kept for fids of one digit; as
        // text, 10 would come before 2.
        EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT coalesce(string_agg(DISTINCT sp_fid::text, "
                                                "',' ORDER BY sp_fid::text), '') FROM zyltest.s9830"),
                  kept)
            << c.what;
    }
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

TEST_F(LayerCreatePg, AnnotationColumnAndTheViewsOfAViewLayer)
{
    NewLayer base(9820, "LCR_VIEWS", 0);
    ASSERT_EQ(create_layer(&base.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // Adding the column twice must succeed both times and leave one column. Removing it is refused
    // with a code of its own.
    EXPECT_EQ(DB_layer_add_anno_column(ctx_.get(), 9820), 0);
    db_commit(ctx_.get());
    EXPECT_EQ(DB_layer_add_anno_column(ctx_.get(), 9820), 0); /* there already */
    db_commit(ctx_.get());
    EXPECT_EQ(rows("information_schema.columns WHERE table_name = 'f9820' AND "
                   "column_name = 'anno_text'"),
              1);
    EXPECT_EQ(DB_layer_delete_anno_column(ctx_.get(), 9820), VX_CANNOT_REMOVE_ANNO_CAD);

    // An ordinary view over the business table, the table of the second layer. That layer stores
    // no shapes: base_layer_id names the layer whose tables its own f9821 and s9821 are to show.
    exec(pg_.get(), "DROP VIEW IF EXISTS zyltest.lcr_v; CREATE VIEW zyltest.lcr_v AS SELECT * "
                    "FROM zyltest.lcr_views");
    NewLayer view(9821, "LCR_V", DB_STORAGE_BINARY | 0x20000000);
    view.layer.base_layer_id = 9820;
    ASSERT_EQ(DB_sp_layers_def_insert(ctx_.get(), &view.layer), 0);
    ASSERT_EQ(DB_layer_create_views(ctx_.get(), 9821, "LCR_V", view.layer.eflags, 9820), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // relkind is 'v' for a view, so this checks that no real tables were made for the view layer.
    EXPECT_EQ(rows("pg_class WHERE relname IN ('f9821', 's9821') AND relkind = 'v'"), 2);
    EXPECT_EQ(DB_layer_drop_views(ctx_.get(), 9821, "LCR_V", view.layer.eflags), 0);
    EXPECT_EQ(rows("pg_class WHERE relname IN ('f9821', 's9821')"), 0);
    EXPECT_EQ(DB_sp_layers_def_delete(ctx_.get(), 9821), 0);
    exec(pg_.get(), "DROP VIEW zyltest.lcr_v");
    ASSERT_EQ(drop_layer(&base.layer), 0);
    EXPECT_EQ(objects_of(9820), 0);
}

TEST_F(LayerCreatePg, BadGranteeIsRefusedBeforeAnyStatement)
{
    NewLayer l(9815, "LCR_PARCELS", DB_STORAGE_BINARY);
    // The record is never inserted as a layer; it gets the current database's name so that the
    // grantee is the only thing left to refuse.
    std::snprintf(l.layer.database_name, sizeof l.layer.database_name, "%s",
                  zyltest::pg_settings().database.c_str());
    // An error kept from an earlier call would spoil the last check, which reads the error number
    // to tell whether the database refused anything.
    db_ctx_clear_error(ctx_.get());
    // A name with a second statement, one with a quote, an empty one and a reserved word. Each
    // must be refused by grant and revoke alike.
    for (const char* user : {"bob; DROP TABLE x", "bob'", "", "select"}) {
        EXPECT_EQ(DB_layer_grant_access(ctx_.get(), &l.layer, 8, 0, user), VX_INVALID_IDENTIFIER)
            << user;
        EXPECT_EQ(DB_layer_revoke_access(ctx_.get(), &l.layer, 8, user), VX_INVALID_IDENTIFIER)
            << user;
    }
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).ext_error, 0); /* no statement ran */
}

/* The registered table maintenance on a table with a layer. */
TEST_F(LayerCreatePg, RegisteredTableWithALayerGrantsToAndRenumbersUnderItsLayer)
{
    dbinit_test::create_user(pg_.get(), kRegGrantee, kSchema);
    NewLayer l(9822, "LCR_REG", 0);
    ASSERT_EQ(create_layer(&l.layer), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
    write_features(9822, "lcr_reg (id, shape)", 3);
    // A registration of the same table built by hand and not stored, with ID as its row-id column
    // and 1 as the lowest id. The database name is cut to 31 characters.
    REGISTRATION r{};
    r.registration_id = 9822;
    std::snprintf(r.database_name, sizeof r.database_name, "%.31s", ctx_->current_database);
    std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
    std::snprintf(r.table_name, sizeof r.table_name, "LCR_REG");
    std::snprintf(r.rowid_column, sizeof r.rowid_column, "ID");
    r.object_flags = 0x4 | 0x1;
    r.minimum_id = 1;

    // The caller names only the registered table; the grant has to find the layer on it and
    // include f9822 and s9822. The revoke below must reach the same three tables.
    ASSERT_EQ(DB_registered_table_grant_access(ctx_.get(), &r, 2, 0, kRegGrantee), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    for (const char* t : {"lcr_reg", "f9822", "s9822"})
        EXPECT_TRUE(has(kRegGrantee, t, "SELECT")) << t;
    ASSERT_EQ(DB_registered_table_revoke_access(ctx_.get(), &r, 2, kRegGrantee), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    for (const char* t : {"lcr_reg", "f9822", "s9822"})
        EXPECT_FALSE(has(kRegGrantee, t, "SELECT")) << t;

    /* ids that must be renumbered; the layer's triggers are set aside meanwhile */
    exec(pg_.get(), "UPDATE zyltest.lcr_reg SET id = 0 WHERE id = 2");
    // Starts at a value other than the one expected, so the 0 checked below has to come from the
    // call.
    int32_t numbered = 7;
    ASSERT_EQ(DB_registered_table_add_rowid_column(ctx_.get(), &r, &numbered), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(numbered, 0);
    EXPECT_EQ(dbinit_test::value(pg_.get(), "SELECT string_agg(id::text, ',' ORDER BY id) "
                                            "FROM zyltest.lcr_reg"),
              "1,2,3");
    EXPECT_EQ(int_value(pg_.get(), "SELECT count(*) FROM pg_trigger WHERE tgname ~ '_9822$' AND "
                                   "tgenabled = 'O'"),
              2);
    /* and they work: a duplicate shape is refused, a deleted row takes its feature along */
    std::string message;
    dbinit_test::exec_fails(pg_.get(), "INSERT INTO zyltest.lcr_reg (id, shape) VALUES (9, 2)",
                            &message);
    EXPECT_NE(message.find("Duplicate key in Shape column."), std::string::npos) << message;
    // One of three features goes with its business row, leaving 2 features and 4 of the 6 index
    // rows. The shapes themselves were not changed by the renumbering, or this row would not be
    // found by shape 1.
    exec(pg_.get(), "DELETE FROM zyltest.lcr_reg WHERE shape = 1");
    EXPECT_EQ(rows("zyltest.f9822"), 2);
    EXPECT_EQ(rows("zyltest.s9822"), 4);

    /* a registration that claims a raster column without a definition grants nothing */
    r.object_flags = 0x40 | 0x1;
    EXPECT_EQ(DB_registered_table_grant_access(ctx_.get(), &r, 2, 0, kRegGrantee),
              VX_RASTER_COLUMN_NOT_FOUND);
    EXPECT_FALSE(has(kRegGrantee, "lcr_reg", "SELECT"));
    ASSERT_EQ(drop_layer(&l.layer), 0);
}

TEST_F(LayerCreatePg, AnExternalLayersTableReportsItsOwnIntegerKey)
{
    // One table layout with the layer flags and the row-id column the registration starts with,
    // and the column it has to name afterwards; an empty string means none.
    struct Case {
        const char* columns;
        uint32_t eflags;
        const char* registered; /* a row-id column the registration names already */
        const char* reported;
    };
    const uint32_t external = 0x8000000;
    // A column is reported if it alone is the key, cannot be NULL and is an integer of at most 32
    // bits. The primary key wins over a unique column, as code does over id. Two equal candidates,
    // a bigint, a nullable unique column and a key of two columns give none. A name already
    // registered stays, and a layer without the external flag is not looked at.
    const Case cases[] = {
        {"label varchar(9), parcel_no integer PRIMARY KEY", external, "", "parcel_no"},
        {"id integer NOT NULL UNIQUE, code smallint PRIMARY KEY", external, "", "code"},
        {"id integer NOT NULL UNIQUE, label varchar(9)", external, "", "id"},
        {"a integer NOT NULL UNIQUE, b integer NOT NULL UNIQUE", external, "", ""},
        {"id bigint PRIMARY KEY", external, "", ""},
        {"id integer UNIQUE", external, "", ""},
        {"a integer, b integer, PRIMARY KEY (a, b)", external, "", ""},
        {"id integer PRIMARY KEY", external, "kept", "kept"},
        {"id integer PRIMARY KEY", 0, "", ""},
    };
    // The nine cases take the ids 9828 to 9836, inside the range the suite's cleanup covers. Some
    // are used by other tests too, so each layer has to be dropped before the next case.
    int32_t id = 9828;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        exec(pg_.get(), std::string("DROP TABLE IF EXISTS zyltest.lcr_rowid; CREATE TABLE "
                                    "zyltest.lcr_rowid (") + c.columns + ")");
        NewLayer l(id++, "LCR_ROWID", c.eflags);
        REGISTRATION reg{};
        std::snprintf(reg.rowid_column, sizeof reg.rowid_column, "%s", c.registered);
        reg.object_flags = c.registered[0] != '\0' ? 1 : 0;
        // The steps of create_layer are repeated, without the grant, because that function passes
        // a blank registration of its own and the one filled in here is what the test reads.
        DB_CONTEXT* ctx = ctx_.get();
        int rc = DB_trans_updt_start(ctx);
        if (rc == 0)
            rc = DB_layer_verify_table(ctx, &l.layer);
        if (rc == 0)
            rc = DB_layer_verify(ctx, &l.layer);
        if (rc == 0)
            rc = DB_sp_layers_def_insert(ctx, &l.layer);
        if (rc == 0)
            rc = DB_layer_create_tables(ctx, l.layer.layer_id, l.layer.table_name,
                                        l.layer.eflags, 0, 0, "DEFAULTS");
        if (rc == 0)
            rc = DB_layer_alter_user_table(ctx, &l.layer, &reg);
        if (rc == 0)
            rc = DB_trans_updt_commit(ctx);
        ASSERT_EQ(rc, 0) << DB_instance_get_xerr(ctx).err_msg1;
        // Compared without regard to case, since identifiers may come back in upper or lower case.
        EXPECT_STRCASEEQ(reg.rowid_column, c.reported);
        // The flag and the name go together: 1 when a row-id column is named, whether found now or
        // registered before, and 0 when none is.
        EXPECT_EQ(reg.object_flags, c.reported[0] != '\0' ? 1 : 0);
        ASSERT_EQ(drop_layer(&l.layer), 0);
    }
}

}  // namespace
