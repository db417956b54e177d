/*
 * tests/db/sqlserver/dbmvtable_io_pg_test.cpp
 *    Versioning of registered tables on an instance in the schema mvt_adm:
 *
 *    on and off:   a table and a layer's table, with ZYLEQUIVS set and unset: the versioning
 *                  tables with their columns (types, NOT NULL, defaults, the row id NOT NULL),
 *                  keys, indexes and CHECK constraints; off leaves the catalogue as before and
 *                  gives the layer its triggers back
 *    refusals:     a load-only layer (-299), an unknown keyword (-87): nothing created
 *    one transaction: a failure injected at each step of on and of off, and a real one (an
 *                  index name in use), leave the catalogue as it was
 *    ownership:    an administrator's switch of another user's table makes the tables in that
 *                  user's schema, usable by that user
 *    marks:        a pair marked twice is one row; a rollback takes a mark back; off clears
 *    raster column: versioned, its business table loses the raster triggers (a version
 *                  naming its base row's raster is no duplicate) and the administrator gets
 *                  the raster tables' rights; off deletes the rasters that only adds rows
 *                  held, with their bands and tiles, and gives the triggers back; a failure at
 *                  a raster step leaves the catalogue and the rasters as they were
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbmvtable_io.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "tests/db/sqlserver/dbfeature_pg_fixture.h"
#include "tests/db/sqlserver/dblayer_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;
using dbinit_test::int_value;
using dbinit_test::value;

// Also the administrator's role name, given to ensure_role. Several SQL texts below spell mvt_adm
// out, so a new name here has to be put there as well.
const char* const kSchema = "mvt_adm";
// The registration ids are part of the table names: 8101 gives a8101, d8101 and e8101. kDrop and
// the expected names in the tests carry the same numbers as literals, so the two change together.
constexpr int32_t kTable = 8101, kLayerReg = 8102, kLoadOnlyReg = 8103, kOther = 8104;
constexpr int32_t kRasterReg = 8105, kRasterColumn = 8161;
constexpr int32_t kLayerId = 8151, kLoadOnlyLayer = 8152;
// Set on the layer of mvt_load only; the refusal test expects this layer to stop a switch on with
// VX_LOAD_ONLY_MULTIVERSION.
constexpr uint32_t kLoadOnlyFlag = 0x100000;

// Run before the tables are made as well as at the end, so what an aborted run left behind does
// not break the CREATE statements. Tables go before the functions, because PostgreSQL does not
// drop a function that a trigger still uses unless CASCADE is given. The schema mvt_owner goes
// here because DROP ROLE fails while the role still owns something.
const char* const kDrop =
    "DROP TABLE IF EXISTS zyltest.mvt_plain, zyltest.mvt_layer, zyltest.mvt_load, "
    "zyltest.f8151, zyltest.s8151, zyltest.f8152, zyltest.s8152, zyltest.a8101, "
    "zyltest.d8101, zyltest.e8101, zyltest.a8102, zyltest.d8102, zyltest.e8102, "
    "zyltest.blocker, zyltest.mvt_ras, zyltest.a8105, zyltest.d8105, zyltest.e8105, "
    "zyltest.zyl_ras_8161, zyltest.zyl_bnd_8161, zyltest.zyl_aux_8161, zyltest.zyl_blk_8161 "
    "CASCADE;"
    "DROP FUNCTION IF EXISTS zyltest.insert_raster_layer_8161, zyltest.raster_layer_8161;"
    "DROP SCHEMA IF EXISTS mvt_owner CASCADE;";

/* The step the hook fails, and with which code. */
const char* g_fail_step = nullptr;
int fail_at(const char* step)
{
    // The whole name has to match. With g_fail_step null each step passes, so a test can leave the
    // hook installed and still make a switch that succeeds.
    return g_fail_step != nullptr && std::strcmp(step, g_fail_step) == 0 ? -51 : 0;
}

// The tables, layers and registrations are made once for the suite and shared by its tests, so
// each test has to switch off again whatever it switched on. The context and the observing
// connection are new for each test.
class MvTablePg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        dbinit_test::ensure_role(c.get(), kSchema); /* the administrator */
        // Some oddities are there for the tests. objectid of mvt_plain is nullable, so that NOT
        // NULL on the adds table must come from the switch. r8101_zyl_rowid_uk is the row id index
        // that must not be copied. SET ROLE makes mvt_theirs belong to mvt_owner, which needs the
        // GRANT when the connecting user is no superuser. States 7, 12 and 13 are the ones marked
        // later. object_flags 10 and 14 are 0x2 | 0x8 and 0x2 | 0x4 | 0x8, as the tests pass them.
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDrop +
                 "CREATE TABLE zyltest.mvt_plain (objectid integer, "
                 "price decimal(10,2) NOT NULL DEFAULT 1.50, label varchar(20) DEFAULT 'x', "
                 "qty integer CHECK (qty >= 0));"
                 "CREATE INDEX mvt_plain_label ON zyltest.mvt_plain (label);"
                 "CREATE UNIQUE INDEX r8101_zyl_rowid_uk ON zyltest.mvt_plain (objectid);"
                 "CREATE TABLE zyltest.mvt_layer (objectid integer NOT NULL, name text, "
                 "shape integer);"
                 "CREATE TABLE zyltest.mvt_load (objectid integer NOT NULL, shape integer);"
                 "DROP ROLE IF EXISTS mvt_owner; CREATE ROLE mvt_owner;"
                 "GRANT mvt_owner TO CURRENT_USER;"
                 "CREATE SCHEMA mvt_owner AUTHORIZATION mvt_owner;"
                 "SET ROLE mvt_owner;"
                 "CREATE TABLE mvt_owner.mvt_theirs (objectid integer NOT NULL, v text);"
                 "RESET ROLE;"
                 "CREATE TABLE IF NOT EXISTS mvt_adm.zyl_dbtune (keyword varchar(32), "
                 "parameter_name varchar(32), config_string varchar(2048));"
                 "INSERT INTO mvt_adm.zyl_dbtune VALUES "
                 "('DEFAULTS', 'A_INDEX_STATEID', 'WITH (fillfactor = 90)'),"
                 "('DEFAULTS', 'D_INDEX_DELETED_AT', 'WITH (fillfactor = 80)');"
                 "INSERT INTO mvt_adm.zyl_states VALUES (7, 'ZYLTEST', now(), NULL, 0),"
                 " (12, 'ZYLTEST', now(), NULL, 0), (13, 'ZYLTEST', now(), NULL, 0);"
                 "INSERT INTO mvt_adm.zyl_table_registry (registration_id, database_name, "
                 "table_name, owner, rowid_column, object_flags, registration_date) VALUES "
                 "(8101, current_database(), 'MVT_PLAIN', 'ZYLTEST', 'OBJECTID', 10, 0),"
                 "(8102, current_database(), 'MVT_LAYER', 'ZYLTEST', 'OBJECTID', 14, 0),"
                 "(8105, current_database(), 'MVT_RAS', 'ZYLTEST', 'OBJECTID', 66, 0);"
                 "CREATE TABLE zyltest.mvt_ras (objectid integer NOT NULL, image integer)");
        // Opened only after the SQL above, since the layers and the raster column are put on
        // tables it creates.
        auto ctx = dbtest::open_instance(kSchema, 10);
        ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLayerId, "MVT_LAYER", 100.0, 0.0,
                                               10.0),
                  0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        ASSERT_EQ(dbtest::create_worker_layer(ctx.get(), kLoadOnlyLayer, "MVT_LOAD", 100.0, 0.0,
                                               10.0, kLoadOnlyFlag),
                  0)
            << DB_instance_get_xerr(ctx.get()).err_msg1;
        // A fatal assertion in the helper leaves only the helper, not this function; being the
        // last call, it has nothing after it that would run on a half-made raster column.
        make_raster_column(ctx.get());
    }
    /* The raster column of mvt_ras.image: its definition, four tables and triggers; rasters
     * 1 to 3, each with a band and a tile, the first two held by rows 1 and 2. */
    static void make_raster_column(DB_CONTEXT* ctx)
    {
        VX_RASCOLINFO r{};
        r.rastercolumn_id = kRasterColumn;
        std::snprintf(r.owner, sizeof r.owner, "ZYLTEST");
        std::snprintf(r.table_name, sizeof r.table_name, "MVT_RAS");
        std::snprintf(r.raster_column, sizeof r.raster_column, "IMAGE");
        r.minimum_id = 1;
        // The definition goes in first, then the raster tables are made, then the business table
        // is altered. The INSERTs below use another connection, so they work only because these
        // calls have committed.
        ASSERT_EQ(DB_sp_rastercolumn_def_insert(ctx, &r), 0) << ctx->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_create_tables(ctx, kRasterColumn, "ZYLTEST.MVT_RAS"), 0)
            << ctx->error.err_msg1;
        ASSERT_EQ(DB_rastercolumn_alter_user_table(ctx, &r, nullptr), 0) << ctx->error.err_msg1;
        auto c = dbinit_test::connect();
        // Band ids are 10 + raster id: raster 3 has band 13, and its tile carries rasterband_id
        // 13. No row of mvt_ras names raster 3, which leaves it free for the version that the
        // raster test inserts.
        exec(c.get(), "INSERT INTO zyltest.zyl_ras_8161 (raster_id) VALUES (1), (2), (3);"
                      "INSERT INTO zyltest.zyl_bnd_8161 (rasterband_id, sequence_nbr, raster_id, "
                      "band_flags, band_width, band_height, band_types, block_width, "
                      "block_height, block_origin_x, block_origin_y, eminx, eminy, emaxx, emaxy, "
                      "cdate, mdate) SELECT 10 + g, 1, g, 0, 4, 4, 0, 4, 4, 0, 0, 0, 0, 3, 3, 0, "
                      "0 FROM generate_series(1, 3) g;"
                      "INSERT INTO zyltest.zyl_blk_8161 (rasterband_id, rrd_factor, row_nbr, "
                      "col_nbr, block_data) SELECT 10 + g, 0, 0, 0, '\\x00' FROM "
                      "generate_series(1, 3) g;"
                      "INSERT INTO zyltest.mvt_ras VALUES (1, 1), (2, 2)");
    }
    // kDrop comes first: it removes the schema mvt_owner and its table, without which the role
    // could not be dropped. Dropping the instance's schema takes the registry rows, states, marks
    // and keywords with it.
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        exec(c.get(), std::string(kDrop) + "DROP SCHEMA " + kSchema +
                          " CASCADE; DROP ROLE IF EXISTS mvt_owner");
    }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
        // The environment belongs to the process, so a value set in the calling shell would
        // otherwise decide whether the e tables are made.
        unsetenv("ZYLEQUIVS");
    }
    void TearDown() override
    {
        // The hook and g_fail_step outlive the fixture object. Clearing them here also covers a
        // test that a fatal assertion ended early; otherwise the next test would meet an injected
        // failure.
        db_mvtable_set_step_hook(nullptr);
        g_fail_step = nullptr;
        unsetenv("ZYLEQUIVS");
    }

    REGISTRATION registration(int32_t id, const char* table, int32_t flags,
                              const char* owner = "ZYLTEST")
    {
        // Filled by hand and not read from the registry, so a test can describe a table that the
        // fixture's INSERT does not register, such as 8103 or 8104. The fields not set stay zero;
        // a test that wants the index parameters of zyl_dbtune sets config_keyword itself.
        REGISTRATION r{};
        r.registration_id = id;
        // The precision limits the copy to 31 characters, however long the name of the connected
        // database is.
        std::snprintf(r.database_name, sizeof r.database_name, "%.31s", ctx_->current_database);
        std::snprintf(r.owner, sizeof r.owner, "%s", owner);
        std::snprintf(r.table_name, sizeof r.table_name, "%s", table);
        std::snprintf(r.rowid_column, sizeof r.rowid_column, "OBJECTID");
        r.object_flags = flags;
        r.minimum_id = 1;
        return r;
    }

    /* Everything of the catalogue that a switch of registration id (on table) touches. */
    std::string catalogue(int32_t id, const char* table, const char* schema = "zyltest")
    {
        // The result is one text of three parts with '|' between them: relations as name:kind,
        // triggers, constraints. Each part is sorted by name, so two states compare equal whatever
        // oids a recreated object got. It is read through pg_ and therefore shows committed
        // objects only.
        const std::string n = std::to_string(id);
        // For 8101 the pattern takes a8101 and d8101_idx2 but not a81012, as an underscore or the
        // end must follow the number. An index with another kind of name, such as
        // mvt_plain_label_a, is not listed.
        const std::string owned = "n.nspname = '" + std::string(schema) + "' AND (c.relname ~ '^[ade]" +
                                  n + "(_|$)' OR c.relname = '" + table + "')";
        // string_agg over no rows gives NULL, and NULL joined with || would turn the whole text
        // into NULL, hence a coalesce around each part.
        return value(pg_.get(),
                     "SELECT coalesce((SELECT string_agg(c.relname || ':' || c.relkind::text, ',' "
                     "ORDER BY c.relname) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                     "c.relnamespace WHERE " + owned + "), '') || '|' || "
                     "coalesce((SELECT string_agg(t.tgname, ',' ORDER BY t.tgname) FROM "
                     "pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid JOIN pg_namespace n ON "
                     "n.oid = c.relnamespace WHERE NOT t.tgisinternal AND " + owned + "), '') "
                     "|| '|' || coalesce((SELECT string_agg(k.conname, ',' ORDER BY k.conname) "
                     "FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid JOIN "
                     "pg_namespace n ON n.oid = c.relnamespace WHERE " + owned + "), '')");
    }
    bool exists(const std::string& qualified)
    {
        // to_regclass gives NULL for an unknown name where a cast to regclass would raise an
        // error.
        return value(pg_.get(), "SELECT to_regclass('" + qualified + "') IS NOT NULL") == "t";
    }
    std::string column(const std::string& table, const char* name)
    {
        // Gives the type with its modifiers, then the nullability, then the default if there is
        // one, as in "numeric(10,2) NOT NULL DEFAULT 1.50". The outer join keeps columns without a
        // default, which have no row in pg_attrdef.
        return value(pg_.get(),
                     "SELECT format_type(a.atttypid, a.atttypmod) || CASE WHEN a.attnotnull "
                     "THEN ' NOT NULL' ELSE ' NULL' END || coalesce(' DEFAULT ' || "
                     "pg_get_expr(d.adbin, d.adrelid), '') FROM pg_attribute a LEFT JOIN "
                     "pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE "
                     "a.attrelid = '" + table + "'::regclass AND a.attname = '" + name + "'");
    }
    std::string key_columns(const char* constraint)
    {
        return value(pg_.get(),
                     "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conname = '" +
                         std::string(constraint) + "'");
    }
    std::string index_def(const char* index)
    {
        return value(pg_.get(), "SELECT regexp_replace(indexdef, '^.* USING ', '') FROM "
                                "pg_indexes WHERE indexname = '" + std::string(index) + "'");
    }

    dbtest::Context ctx_;
    // A session apart from ctx_: it sees what a switch has committed and nothing of an open
    // transaction, which the rollback and hold tests rely on.
    dbtest::PgConn pg_ = dbinit_test::connect();
};

TEST_F(MvTablePg, TableOnMakesTheVersioningTablesAndOffLeavesTheCatalogueAsBefore)
{
    // The unset case has to come first, as the loop sets the variable and leaves unsetting it to
    // TearDown. The second pass starts from the catalogue that the first switch off restored.
    for (const bool equivalences : {false, true}) {
        SCOPED_TRACE(equivalences ? "ZYLEQUIVS set" : "ZYLEQUIVS unset");
        if (equivalences)
            setenv("ZYLEQUIVS", "1", 1);
        const std::string before = catalogue(kTable, "mvt_plain");
        REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
        // Selects the zyl_dbtune rows of the fixture; the fill factors 90 and 80 expected below
        // come from them.
        std::snprintf(r.config_keyword, sizeof r.config_keyword, "DEFAULTS");
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_TRUE(exists("zyltest.a8101"));
        EXPECT_TRUE(exists("zyltest.d8101"));
        EXPECT_EQ(exists("zyltest.e8101"), equivalences);
        /* the business columns with type, nullability and default, the row id NOT NULL */
        EXPECT_EQ(column("zyltest.a8101", "objectid"), "integer NOT NULL");
        EXPECT_EQ(column("zyltest.a8101", "price"), "numeric(10,2) NOT NULL DEFAULT 1.50");
        EXPECT_EQ(column("zyltest.a8101", "label"),
                  "character varying(20) NULL DEFAULT 'x'::character varying");
        EXPECT_EQ(column("zyltest.a8101", "zyl_state_id"), "integer NOT NULL");
        // The state is part of the key so that one row can have several versions: row 1 may stand
        // in the adds table for state 3 and again for state 7.
        EXPECT_EQ(key_columns("a8101_rowid_ix1"), "PRIMARY KEY (objectid, zyl_state_id)");
        EXPECT_EQ(index_def("a8101_state_ix2"), "btree (zyl_state_id) WITH (fillfactor='90')");
        // A copied index takes the name of the business table's index with _a added.
        EXPECT_EQ(index_def("mvt_plain_label_a"), "btree (label)");
        // A copy of this unique index on objectid alone would refuse the second version of a row,
        // which the two-column key allows.
        EXPECT_EQ(index_def("r8101_zyl_rowid_uk_a"), "<none>") << "the adds key keeps row ids apart";
        EXPECT_EQ(key_columns("d8101_pk"),
                  "PRIMARY KEY (zyl_state_id, zyl_deletes_row_id, deleted_at)");
        EXPECT_EQ(index_def("d8101_idx2"), "btree (deleted_at) WITH (fillfactor='80')");
        if (equivalences) {
            EXPECT_EQ(index_def("e8101_idx1"), "btree (zyl_state_id, zyl_row_id)");
            EXPECT_EQ(index_def("e8101_idx2"), "btree (equivalence_state_id)");
        }
        /* the CHECK constraint holds on the adds table too */
        EXPECT_NE(dbinit_test::exec_fails(pg_.get(), "INSERT INTO zyltest.a8101 (objectid, "
                                                     "qty, zyl_state_id) VALUES (1, -1, 1)"),
                  "");
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(catalogue(kTable, "mvt_plain"), before);
    }
}

TEST_F(MvTablePg, LayerTableLosesItsTriggersWhileVersionedAndGetsThemBack)
{
    for (const bool equivalences : {false, true}) {
        SCOPED_TRACE(equivalences ? "ZYLEQUIVS set" : "ZYLEQUIVS unset");
        if (equivalences)
            setenv("ZYLEQUIVS", "1", 1);
        // Triggers that PostgreSQL makes for its own constraints are left out of the count.
        const std::string triggers =
            "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = "
            "'zyltest.mvt_layer'::regclass";
        const int plain_triggers = int_value(pg_.get(), triggers);
        // Without triggers to begin with, the checks for zero and for their return would pass and
        // prove nothing.
        ASSERT_GT(plain_triggers, 0);
        const std::string before = catalogue(kLayerReg, "mvt_layer");
        const REGISTRATION r = registration(kLayerReg, "MVT_LAYER", 0x2 | 0x4 | 0x8);
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(int_value(pg_.get(), triggers), 0);
        EXPECT_EQ(index_def("a8151_ix1_a"), "btree (shape)");
        EXPECT_EQ(exists("zyltest.e8102"), equivalences);
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(int_value(pg_.get(), triggers), plain_triggers);
        EXPECT_EQ(catalogue(kLayerReg, "mvt_layer"), before);
    }
}

/* A server's definition change holds the commits: the switch is part of its transaction. */
TEST_F(MvTablePg, UnderACallersHoldTheSwitchCommitsNothingAndGoesWithItsRollback)
{
    const std::string before = catalogue(kTable, "mvt_plain");
    REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "DEFAULTS");
    {
        // The block ends the hold before the checks, while the switch's work is still uncommitted.
        // The rollback further down can therefore take it back only if neither the switch nor the
        // end of the hold committed it.
        HoldCommits hold(ctx_.get());
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
    }
    EXPECT_FALSE(exists("zyltest.a8101")) << "another session sees nothing before the commit";
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    EXPECT_EQ(catalogue(kTable, "mvt_plain"), before);
    EXPECT_FALSE(exists("zyltest.a8101"));
}

/* ZYLEQUIVS may be set or unset between the switch on and the switch off. */
TEST_F(MvTablePg, SwitchingOffDropsTheEquivalenceTableWhateverZylequivsSaysNow)
{
    for (const bool set_at_on : {false, true}) {
        SCOPED_TRACE(set_at_on ? "set at on, unset at off" : "unset at on, set at off");
        const std::string before = catalogue(kTable, "mvt_plain");
        REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
        std::snprintf(r.config_keyword, sizeof r.config_keyword, "DEFAULTS");
        if (set_at_on)
            setenv("ZYLEQUIVS", "1", 1);
        else
            unsetenv("ZYLEQUIVS");
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(exists("zyltest.e8101"), set_at_on);
        // The variable is turned round between on and off, so a switch off that went by the
        // environment would leave e8101 behind in the first pass.
        if (set_at_on)
            unsetenv("ZYLEQUIVS");
        else
            setenv("ZYLEQUIVS", "1", 1);
        ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0)
            << DB_instance_get_xerr(ctx_.get()).err_msg1;
        // The pattern of catalogue() covers the e tables, so a leftover e8101 would already show
        // as a difference here.
        EXPECT_EQ(catalogue(kTable, "mvt_plain"), before);
        EXPECT_FALSE(exists("zyltest.e8101"));
    }
}

TEST_F(MvTablePg, LoadOnlyLayerAndUnknownKeywordAreRefusedWithNothingMade)
{
    const std::string load_before = catalogue(kLoadOnlyReg, "mvt_load");
    // The same flags as for MVT_LAYER, which can be versioned; the refusal comes from the layer's
    // own flag.
    const REGISTRATION load = registration(kLoadOnlyReg, "MVT_LOAD", 0x2 | 0x4 | 0x8);
    EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &load, 1), VX_LOAD_ONLY_MULTIVERSION);
    EXPECT_EQ(catalogue(kLoadOnlyReg, "mvt_load"), load_before);

    const std::string before = catalogue(kTable, "mvt_plain");
    REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
    std::snprintf(r.config_keyword, sizeof r.config_keyword, "NO_SUCH_KEYWORD");
    EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), VX_INVALID_LAYER_KEYWORD);
    EXPECT_EQ(catalogue(kTable, "mvt_plain"), before);
}

TEST_F(MvTablePg, AFailureAtAnyStepOfTheSwitchLeavesTheCatalogueAsItWas)
{
    // With the variable set the switch on also makes e8102, so the equivalence step is among those
    // made to fail.
    setenv("ZYLEQUIVS", "1", 1);
    db_mvtable_set_step_hook(fail_at);
    const REGISTRATION r = registration(kLayerReg, "MVT_LAYER", 0x2 | 0x4 | 0x8);
    const std::string plain = catalogue(kLayerReg, "mvt_layer");
    // These must be the very names the switch hands to the hook. With a name it does not use,
    // nothing fails, the switch returns 0 and the comparison with -51 reports it.
    for (const char* step : {"deletes", "adds", "equivalence", "copy_grants", "grant_business",
                             "layer_triggers", "layer_grants"}) {
        SCOPED_TRACE(step);
        g_fail_step = step;
        EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), -51);
        // Undoing the work after a failure must not overwrite the error record, so the text still
        // has to name the failed step.
        EXPECT_NE(std::strstr(DB_instance_get_xerr(ctx_.get()).err_msg1, step), nullptr)
            << "the error record is the first failure's";
        EXPECT_EQ(catalogue(kLayerReg, "mvt_layer"), plain);
    }
    g_fail_step = nullptr;
    // The hook stays installed; only the step name is cleared. This switch is kept on as the
    // starting point for the failures of the switch off.
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0);
    STATE s{};
    s.state_id = 7;
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, &s), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // The mark has to be committed before the loop: pg_ counts it, and a failed switch off rolls
    // back, which would take an uncommitted mark along.
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    const std::string versioned = catalogue(kLayerReg, "mvt_layer");
    const std::string marks = "SELECT count(*) FROM mvt_adm.zyl_mvtables_modified WHERE "
                              "registration_id = 8102";
    for (const char* step : {"drop_tables", "clear_marks", "layer_restore"}) {
        SCOPED_TRACE(step);
        g_fail_step = step;
        EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), -51);
        EXPECT_EQ(catalogue(kLayerReg, "mvt_layer"), versioned);
        // The mark must survive a failure at clear_marks and at the steps around it, so clearing
        // belongs to the same transaction as dropping the tables.
        EXPECT_EQ(int_value(pg_.get(), marks), 1);
    }
    g_fail_step = nullptr;
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0);
    EXPECT_EQ(int_value(pg_.get(), marks), 0);
    EXPECT_EQ(catalogue(kLayerReg, "mvt_layer"), plain);
}

TEST_F(MvTablePg, AnIndexNameInUseFailsTheSwitchAndLeavesNothing)
{
    // Index names share one namespace within a schema, so the switch's own d8101_idx2 cannot be
    // created while this one exists, although it is on another table.
    exec(pg_.get(), "CREATE TABLE zyltest.blocker (x integer);"
                    "CREATE INDEX d8101_idx2 ON zyltest.blocker (x)");
    // Taken after the blocker is made, because its index matches the pattern for 8101 and is part
    // of the text.
    const std::string before = catalogue(kTable, "mvt_plain");
    const REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
    EXPECT_NE(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0);
    EXPECT_NE(DB_instance_get_xerr(ctx_.get()).ext_error, 0) << "the DBMS failure is kept";
    EXPECT_EQ(catalogue(kTable, "mvt_plain"), before);
    EXPECT_FALSE(exists("zyltest.a8101"));
    // Takes the index along, so that later switches of 8101 can use the name. The checks above are
    // non-fatal, which means this line is reached even when one of them fails.
    exec(pg_.get(), "DROP TABLE zyltest.blocker");
}

TEST_F(MvTablePg, AnAdministratorsSwitchMakesTheTablesInTheOwnersSchema)
{
    // The context is the administrator's; only the owner field says whose table it is, and the
    // schema must follow from that field.
    const REGISTRATION r = registration(kOther, "MVT_THEIRS", 0x2 | 0x8, "MVT_OWNER");
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_TRUE(exists("mvt_owner.a8104"));
    EXPECT_TRUE(exists("mvt_owner.d8104"));
    EXPECT_FALSE(exists("zyltest.a8104"));
    /* the owner writes and reads its versions */
    exec(pg_.get(), "SET ROLE mvt_owner; INSERT INTO mvt_owner.a8104 VALUES (1, 'v', 3);"
                    "INSERT INTO mvt_owner.d8104 VALUES (0, 1, 3);");
    // pg_ is still under SET ROLE here, so this also proves that the owner may read the adds
    // table. The RESET comes after it.
    EXPECT_EQ(value(pg_.get(), "SELECT v FROM mvt_owner.a8104"), "v");
    exec(pg_.get(), "RESET ROLE");
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_FALSE(exists("mvt_owner.a8104"));
    EXPECT_FALSE(exists("mvt_owner.d8104"));
}

TEST_F(MvTablePg, AMarkIsOneRowAndGoesWithARollback)
{
    const REGISTRATION r = registration(kTable, "MVT_PLAIN", 0x2 | 0x8);
    const std::string marks = "SELECT count(*) FROM mvt_adm.zyl_mvtables_modified WHERE "
                              "registration_id = 8101";
    STATE s{};
    s.state_id = 12;
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, &s), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // A mark stays in the caller's transaction, so pg_ can count it only after this commit.
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, &s), 0) << "a duplicate is none";
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(pg_.get(), marks), 1);

    s.state_id = 13;
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, &s), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(int_value(pg_.get(), marks), 1) << "nothing is committed by the mark";
    ASSERT_EQ(DB_trans_updt_rollback(ctx_.get()), 0);
    // A null state succeeds without marking anything and leaves the context without its kept
    // insert. The next mark has to work from there, and the count of 2 at the end stands for
    // states 12 and 13 alone.
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, nullptr), 0);
    EXPECT_EQ(ctx_->kept_mvmodified_insert, nullptr);
    ASSERT_EQ(DB_registered_table_mark_modified(ctx_.get(), &r, &s), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    ASSERT_EQ(DB_trans_def_commit(ctx_.get()), 0);
    EXPECT_EQ(int_value(pg_.get(), marks), 2);

    // No commit follows, yet the other session sees the marks gone at once: called outside a hold,
    // the clearing commits by itself.
    ASSERT_EQ(S_registered_table_clear_modified_flags(ctx_.get(), kTable), 0);
    EXPECT_EQ(int_value(pg_.get(), marks), 0);
}

TEST_F(MvTablePg, ARasterColumnsTableVersionsWithoutItsTriggersAndGetsThemBack)
{
    const std::string triggers = "SELECT count(*) FROM pg_trigger WHERE NOT tgisinternal AND "
                                 "tgrelid = 'zyltest.mvt_ras'::regclass";
    // Gives raster ids, number of bands and number of tiles, so "1,2,3|3|3" is the fixture's
    // starting state.
    const std::string rasters =
        "SELECT (SELECT string_agg(raster_id::text, ',' ORDER BY raster_id) FROM "
        "zyltest.zyl_ras_8161) || '|' || (SELECT count(*) FROM zyltest.zyl_bnd_8161) || '|' || "
        "(SELECT count(*) FROM zyltest.zyl_blk_8161)";
    ASSERT_EQ(int_value(pg_.get(), triggers), 2);
    const std::string plain = catalogue(kRasterReg, "mvt_ras");
    const REGISTRATION r = registration(kRasterReg, "MVT_RAS", 0x2 | 0x40 | 0x8);
    db_mvtable_set_step_hook(fail_at);
    for (const char* step : {"raster_triggers", "raster_grants"}) {
        SCOPED_TRACE(step);
        g_fail_step = step;
        EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), -51);
        EXPECT_EQ(catalogue(kRasterReg, "mvt_ras"), plain);
    }
    g_fail_step = nullptr;
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 1), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(int_value(pg_.get(), triggers), 0);
    char admin[64] = "";
    ASSERT_EQ(DB_instance_get_admin_user(ctx_.get(), admin), 0);
    // The switch off deletes rasters together with their bands and tiles, so the administrator's
    // DELETE right is checked on the four raster tables. lower() fits the name to the way
    // PostgreSQL stores unquoted role names.
    for (const char* t : {"ras", "bnd", "aux", "blk"})
        EXPECT_EQ(value(pg_.get(), std::string("SELECT has_table_privilege(lower('") + admin +
                                       "'), 'zyltest.zyl_" + t + "_8161', 'DELETE')"),
                  "t")
            << t;
    /* state 7's version of row 2 names the base row's raster; row 9, inserted in 7, raster 3 */
    exec(pg_.get(), "INSERT INTO zyltest.a8105 VALUES (2, 2, 7), (9, 3, 7);"
                    "INSERT INTO zyltest.d8105 VALUES (0, 2, 7)");
    // The versions were inserted without the duplicate check and without changing the rasters:
    // raster 2 is now named by the base row and by its version, raster 3 by row 9 of the adds
    // table alone.
    EXPECT_EQ(value(pg_.get(), rasters), "1,2,3|3|3");
    const std::string versioned = catalogue(kRasterReg, "mvt_ras");
    g_fail_step = "raster_restore";
    EXPECT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), -51);
    EXPECT_EQ(catalogue(kRasterReg, "mvt_ras"), versioned);
    // A failure at the restore step has to bring back raster 3 with its band and tile as well as
    // the tables.
    EXPECT_EQ(value(pg_.get(), rasters), "1,2,3|3|3");
    g_fail_step = nullptr;
    ASSERT_EQ(DB_registered_table_multiversion(ctx_.get(), &r, 0), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    // Raster 2 stays although a dropped version named it, because base row 2 still does. Raster 3
    // was held by the adds row 9 only, so it goes with band 13 and that band's tile.
    EXPECT_EQ(value(pg_.get(), rasters), "1,2|2|2") << "raster 3 went with the adds table";
    EXPECT_EQ(int_value(pg_.get(), triggers), 2);
    EXPECT_EQ(catalogue(kRasterReg, "mvt_ras"), plain);
    // Raster 2 already belongs to row 2, so the restored triggers must refuse a third row that
    // names it.
    EXPECT_NE(dbinit_test::exec_fails(pg_.get(), "INSERT INTO zyltest.mvt_ras VALUES (3, 2)"), "")
        << "the duplicate check is back";
}

}  // namespace
