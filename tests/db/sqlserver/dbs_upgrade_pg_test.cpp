/*
 * tests/db/sqlserver/dbs_upgrade_pg_test.cpp
 *    Upgrade of an older instance on the private cluster: registrations, layers, a versioned
 *    table and a raster column in the forms of the earlier release, written by the test.
 *
 *    Log:        ZYLHOME/etc/upgrade.log; without ZYLHOME upgrade.log in the current directory
 *                with "(unknown)"; header and finish line.
 *    Rights:     an instance upgrade by a user who is no administrator is refused with -25.
 *    Schema:     registrations of other owners are passed over.
 *    Generators: each starts above the largest id in use, raised to the minimum id.
 *    Keys:       old unique indexes and constraints become primary keys; an existing primary
 *                key counts as done; a view keeps its tables; a second run changes nothing.
 *    Cache:      the layer cache is built for the layer count rounded down to 5, plus 10.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/env_guard.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbs_upgrade.h"
#include "db_pg_support.h"
#include "dbinit_pg_fixture.h"

namespace {

using dbinit_test::int_value;
using dbinit_test::value;
using zyltest::EnvGuard;
using zyltest::ScratchDir;

// The tests put these two schema names into SQL unquoted, where the server folds them to lower
// case, so both are written in lower case to begin with.
const std::string S = "zylt_upgrade_inst";   // the admin schema
// The catalogue query compares nspname with this text directly, so an upper-case letter here would
// make it find nothing. The registry stores the name through upper(), which is why log lines are
// expected to show ZYLT_UPGRADE_OWNER.
const std::string O = "zylt_upgrade_owner";  // the schema (owner) of the registered tables

// A file that cannot be opened gives an empty string, not an error. A check that some text is
// absent from the log therefore proves something only next to a check that other text is present.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets a new instance, an empty owner schema and its own ZYLHOME, so ids can be reused
// and the log starts empty. The helpers write old-form rows and tables through db_, the upgrade
// runs through ctx_, and next_id() and keys() read the result back.
class InstanceUpgrade : public ::testing::Test {
protected:
    // Contexts are opened before the instance exists; they then take the admin schema given.
    void SetUp() override
    {
        db_ = dbinit_test::connect();
        // Roles belong to the whole cluster and outlive the schema drop in TearDown, and CREATE
        // ROLE has no IF NOT EXISTS, so the block looks in pg_roles first.
        dbinit_test::exec(db(), "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname "
                                "= '" + S + "_users') THEN CREATE ROLE " + S +
                                    "_users NOLOGIN; END IF; END $$");
        ctx_ = dbtest::open_user();
        ASSERT_TRUE(ctx_);
        std::snprintf(ctx_->admin_schema, sizeof ctx_->admin_schema, "%s", S.c_str());
        database_ = value(db(), "SELECT current_database()");
        // An earlier run that broke off may have left the schema behind, so it is dropped before
        // it is created.
        dbinit_test::exec(db(), "DROP SCHEMA IF EXISTS " + O + " CASCADE; CREATE SCHEMA " + O);
        dbinit_test::create_instance(db(), S);
        // The layer and raster column rows written by the tests all name srid 1, which is this
        // row.
        run("INSERT INTO " + S + ".zyl_spatial_references (srid, falsex, falsey, xyunits, "
            "falsez, zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x')");
        // The upgrade writes its log to etc/upgrade.log below ZYLHOME, so the directory is made
        // before any test runs it.
        ASSERT_EQ(mkdir((home_ / "etc").c_str(), 0700), 0);
        zylhome_.emplace("ZYLHOME", home_.path());  // after the open: it reads the build's home
    }
    void TearDown() override
    {
        // The environment guard ends first and the context closes before the drops, so no
        // transaction of the context can hold a lock that DROP SCHEMA would wait for. This also
        // runs when SetUp failed half way, and resetting an empty optional does nothing.
        zylhome_.reset();
        ctx_.reset();
        dbinit_test::exec(db(), "DROP SCHEMA IF EXISTS " + O + " CASCADE");
        dbinit_test::exec(db(), "DROP SCHEMA IF EXISTS " + S + " CASCADE");
    }

    PGconn* db() { return db_.get(); }
    void run(const std::string& sql) { dbinit_test::exec(db(), sql); }
    // Reads the whole file again at each call. The log grows over several runs in one test, so a
    // test that wants one run's lines notes the size before it and cuts there.
    std::string log() { return read_file(home_ / "etc/upgrade.log"); }

    // The table is created under its lower-case name while the registry row holds the upper-case
    // one. A minimum_id of 0 is stored as NULL, meaning that the registration has no minimum.
    void add_registration(int id, const std::string& owner, const std::string& table, int flags,
                          int minimum_id = 0)
    {
        run("CREATE TABLE IF NOT EXISTS " + owner + "." + table + " (objectid integer, shape "
            "integer)");
        // In object_flags the tests use 0x2 for maintained row ids, 0x4 for a layer, 0x8 for the
        // versioned table, 0x40 for a raster column and 0x80 for a view. They may be combined.
        run("INSERT INTO " + S + ".zyl_table_registry (registration_id, database_name, "
            "table_name, owner, rowid_column, object_flags, registration_date, minimum_id) "
            "VALUES (" + std::to_string(id) + ", '" + database_ + "', upper('" + table +
            "'), upper('" + owner + "'), 'OBJECTID', " + std::to_string(flags) + ", 0, " +
            (minimum_id == 0 ? std::string("NULL") : std::to_string(minimum_id)) + ")");
    }
    // Two rows, 1 and max, make the largest id differ from the row count: with max 41 a generator
    // based on the count would start at 3 instead of 42. max must be above 1 where the column is
    // unique, and the table's other columns must accept NULL.
    void add_rows(const std::string& table, const std::string& column, int max)
    {
        run("INSERT INTO " + O + "." + table + " (" + column + ") VALUES (1), (" +
            std::to_string(max) + ")");
    }
    // A layer row with the feature and spatial-index tables of the older form (unique index).
    void add_layer(int id, const std::string& table, bool feature_key_made = false)
    {
        // The layer id, not the registration id, names the f and s tables. The tests give both the
        // same number.
        const std::string n = std::to_string(id);
        run("INSERT INTO " + S + ".zyl_layers (layer_id, database_name, table_name, owner, "
            "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy,"
            " cdate, srid) VALUES (" + n + ", '" + database_ + "', upper('" + table +
            "'), upper('" + O + "'), 'SHAPE', " + std::to_string(0x1000000) +
            ", 0, 1, 0, 0, 0, 0, 1, 1, 0, 1)");
        // fid is NOT NULL, as a primary key needs. The test of the failing key takes this away
        // again.
        run("CREATE TABLE " + O + ".f" + n + " (fid integer NOT NULL, numofpts integer)");
        run("CREATE TABLE " + O + ".s" + n + " (gx integer NOT NULL, gy integer NOT NULL, eminx "
            "integer NOT NULL, eminy integer NOT NULL, emaxx integer NOT NULL, emaxy integer "
            "NOT NULL, sp_fid integer NOT NULL)");
        // With feature_key_made the feature table already has its primary key and no _uk1 index,
        // while the spatial-index table below still has the old form. The upgrade then has to do
        // one table and leave the other.
        if (feature_key_made)
            run("ALTER TABLE " + O + ".f" + n + " ADD CONSTRAINT f" + n + "_pk PRIMARY KEY (fid)");
        else
            run("CREATE UNIQUE INDEX f" + n + "_uk1 ON " + O + ".f" + n + " (fid)");
        run("CREATE UNIQUE INDEX s" + n + "_ix1 ON " + O + ".s" + n +
            " (gx, gy, eminx, eminy, emaxx, emaxy, sp_fid)");
    }
    // The next id of a registration's generator of kind, or -1 when it has none.
    int next_id(int registration, int kind)
    {
        // The generator is found by a procedure name built from database, owner and registration
        // id, so the owner is always the test schema here.
        char procedure[DB_NAME_TEXT_SIZE];
        char owner[64];
        std::snprintf(owner, sizeof owner, "%s", O.c_str());
        db_get_ids_procedure_name(database_.c_str(), owner, registration, procedure);
        int32_t first = 0, obtained = 0;
        // Asking for 0 ids reads the next id without using any up: the layer test gets 42 from the
        // same generator twice. Any error gives -1, not just a missing generator.
        if (db_generator_get_ids(ctx_.get(), kind, procedure, 0, &first, &obtained) != 0)
            return -1;
        return first;
    }
    // The constraint or index names of a table of the owner's schema, comma-separated.
    std::string keys(const std::string& table)
    {
        // The left join keeps plain indexes, which have no constraint, and ':pk' marks the primary
        // key alone. So "f1_uk1" is an old unique index and "f1_pk:pk" an upgraded key. Non-unique
        // indexes are listed too, so an expected single name also shows that the old index is
        // gone. A table without indexes gives an empty string.
        return value(db(), "SELECT coalesce(string_agg(c.relname || CASE WHEN k.contype = 'p' "
                           "THEN ':pk' ELSE '' END, ',' ORDER BY c.relname), '') FROM pg_index i "
                           "JOIN pg_class c ON c.oid = i.indexrelid LEFT JOIN pg_constraint k ON "
                           "k.conindid = i.indexrelid WHERE i.indrelid = '" + O + "." + table +
                               "'::regclass");
    }

    dbinit_test::PgConn db_;
    dbtest::Context ctx_;
    std::string database_;
    ScratchDir home_;
    // Optional because the variable may be set only after ctx_ is open, and must be given back in
    // TearDown before the members are destroyed.
    std::optional<EnvGuard> zylhome_;
};

// The start is the larger of the highest id plus one and the minimum id, and the log has to name
// the same number as the generator gives.
TEST_F(InstanceUpgrade, RowIdGeneratorsStartAboveTheLargestIdAndTheMinimum)
{
    struct Case {
        int registration;
        int max;
        int minimum;
        int start;
    };
    // The largest id 41 asks for 42: a minimum of 1000 wins over it, a minimum of 10 does not. The
    // third table is empty and has no minimum, so its generator starts at 1.
    const Case cases[] = {{1, 41, 1000, 1000}, {2, 41, 10, 42}, {3, 0, 0, 1}};
    for (const Case& c : cases) {
        const std::string t = "upg_t" + std::to_string(c.registration);
        add_registration(c.registration, O, t, 0x2, c.minimum);
        if (c.max > 0)
            add_rows(t, "objectid", c.max);
    }
    ASSERT_EQ(db_upgrade_convert(ctx_.get(), 1), 0) << ctx_->error.err_msg1 << "\n" << log();
    const std::string text = log();
    for (const Case& c : cases) {
        EXPECT_EQ(next_id(c.registration, 2), c.start) << c.registration;
        // The database name appears as current_database() gives it, the owner and table in the
        // upper case of the registry.
        const std::string line = "Row id generator successfully created for table " + database_ +
                                 ".ZYLT_UPGRADE_OWNER.UPG_T" + std::to_string(c.registration) +
                                 " (" + std::to_string(c.registration) +
                                 ") with a starting id of " + std::to_string(c.start) + ".\n";
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
}

// One run has to handle every kind of registered table side by side, and a second run over the
// result must leave it alone.
TEST_F(InstanceUpgrade, LayersRasterAndVersionedTablesGetGeneratorsAndPrimaryKeys)
{
    add_registration(1, O, "upg_l1", 0x4);
    add_layer(1, "upg_l1");
    add_rows("f1", "fid", 41);
    add_registration(2, O, "upg_l2", 0x4);
    add_layer(2, "upg_l2", true);  // its feature table has its key already
    // add_registration() makes upg_view as an ordinary table, so flag 0x80 is what makes the
    // upgrade treat it as a view.
    add_registration(3, O, "upg_view", 0x4 | 0x80);
    add_layer(3, "upg_view");

    // The tables a4 and d4 take their number from this registration id.
    add_registration(4, O, "upg_v", 0x2 | 0x8);
    // a4 has a unique index over two columns, and the key made from it keeps the index name. The
    // index of d4 is not unique and covers one column, so it cannot become the key and d4_pk takes
    // its place.
    run("CREATE TABLE " + O + ".a4 (objectid integer NOT NULL, shape integer, zyl_state_id "
        "integer NOT NULL); CREATE UNIQUE INDEX a4_rowid_ix1 ON " + O + ".a4 (objectid, "
        "zyl_state_id); CREATE TABLE " + O + ".d4 (zyl_state_id integer NOT NULL, "
        "zyl_deletes_row_id integer NOT NULL, deleted_at integer NOT NULL); CREATE INDEX d4_idx1 "
        "ON " + O + ".d4 (zyl_deletes_row_id)");

    add_registration(5, O, "upg_r", 0x40);
    // The raster tables below are numbered by rastercolumn_id 1, not by registration 5. The
    // minimum id of 100 is what the raster id generator is raised to.
    run("INSERT INTO " + S + ".zyl_raster_columns (rastercolumn_id, database_name, owner, "
        "table_name, raster_column, cdate, minimum_id, base_rastercolumn_id, rastercolumn_mask,"
        " srid) VALUES (1, '" + database_ + "', upper('" + O + "'), 'UPG_R', 'SHAPE', 0, 100, 0, "
        "0, 1)");
    // Three tables carry unique constraints and the fourth only a unique index, which already has
    // the name zyl_blk_1_pk without being a primary key. A schema cannot hold two indexes of one
    // name, so this one has to be adopted or removed before the key can have it.
    run("CREATE TABLE " + O + ".zyl_ras_1 (raster_id integer NOT NULL, CONSTRAINT zyl_ras_1_uk "
        "UNIQUE (raster_id)); CREATE TABLE " + O + ".zyl_bnd_1 (rasterband_id integer NOT NULL,"
        " CONSTRAINT zyl_bnd_1_uk1 UNIQUE (rasterband_id)); CREATE TABLE " + O + ".zyl_aux_1 "
        "(rasterband_id integer NOT NULL, type integer NOT NULL, CONSTRAINT zyl_aux_1_uk UNIQUE "
        "(rasterband_id, type)); CREATE TABLE " + O + ".zyl_blk_1 (rasterband_id integer NOT "
        "NULL, rrd_factor integer NOT NULL, row_nbr integer NOT NULL, col_nbr integer NOT NULL);"
        " CREATE UNIQUE INDEX zyl_blk_1_pk ON " + O + ".zyl_blk_1 (rasterband_id, rrd_factor, "
        "row_nbr, col_nbr)");
    // The largest raster id 7 would give 8, which the minimum raises to 100. The largest band id 3
    // gives 4.
    add_rows("zyl_ras_1", "raster_id", 7);
    add_rows("zyl_bnd_1", "rasterband_id", 3);

    ASSERT_EQ(db_upgrade_convert(ctx_.get(), 1), 0) << ctx_->error.err_msg1 << "\n" << log();
    // Setting ZYLT_SHOW_LOG to anything prints the whole upgrade log.
    if (std::getenv("ZYLT_SHOW_LOG"))
        std::fputs(log().c_str(), stdout);

    EXPECT_EQ(next_id(1, 1), 42);
    // The feature table of layer 2 has no rows, so its ids start at 1.
    EXPECT_EQ(next_id(2, 1), 1);
    EXPECT_EQ(next_id(3, 1), 1);  // a view gets its generator ...
    EXPECT_EQ(keys("f1"), "f1_pk:pk");
    EXPECT_EQ(keys("s1"), "s1_pk:pk");
    EXPECT_EQ(keys("f2"), "f2_pk:pk");
    EXPECT_EQ(keys("s2"), "s2_pk:pk");  // upgraded after the existing feature key
    EXPECT_EQ(keys("f3"), "f3_uk1");    // ... and keeps its tables as they were
    EXPECT_EQ(keys("s3"), "s3_ix1");

    EXPECT_EQ(next_id(4, 2), 1);
    EXPECT_EQ(keys("a4"), "a4_rowid_ix1:pk");
    EXPECT_EQ(keys("d4"), "d4_pk:pk");

    EXPECT_EQ(next_id(5, 3), 100);  // raised to the raster column's minimum id
    EXPECT_EQ(next_id(5, 4), 4);    // band ids are not raised
    EXPECT_EQ(keys("zyl_ras_1"), "zyl_ras_1_pk:pk");
    EXPECT_EQ(keys("zyl_bnd_1"), "zyl_bnd_1_pk:pk");
    EXPECT_EQ(keys("zyl_aux_1"), "zyl_aux_1_pk:pk");
    EXPECT_EQ(keys("zyl_blk_1"), "zyl_blk_1_pk:pk");

    // A second run finds everything made: no new generator, the same keys.
    const std::string catalogue =
        "SELECT string_agg(c.oid::text || c.relname, ',' ORDER BY c.relname) FROM pg_class c "
        "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = '" + O + "'";
    // The list holds oids as well as names, so a table or index dropped and made again under its
    // old name would still show as a change. pg_class does not list functions, so the log text is
    // checked as well.
    const std::string before = value(db(), catalogue);
    const size_t first_log = log().size();
    ASSERT_EQ(db_upgrade_convert(ctx_.get(), 1), 0) << ctx_->error.err_msg1 << "\n" << log();
    EXPECT_EQ(value(db(), catalogue), before);
    const std::string second = log().substr(first_log);
    // The words are common to the creation messages, for instance "Row id generator successfully
    // created for table", so one search covers the generators.
    EXPECT_EQ(second.find("successfully created for"), std::string::npos) << second;
    EXPECT_NE(second.find("Fid generator "), std::string::npos);
    EXPECT_NE(second.find(" for layer " + database_ + ".ZYLT_UPGRADE_OWNER.UPG_L1,SHAPE (1) "
                          "already exists.\n"),
              std::string::npos)
        << second;
    // Neither the second run nor the earlier reading has moved the generator on.
    EXPECT_EQ(next_id(1, 1), 42);
}

// A key that cannot be built must not leave the table without its old index, and nothing after it
// may be touched.
TEST_F(InstanceUpgrade, FailedKeyGivesTheOldIndexBackAndStops)
{
    add_registration(1, O, "upg_l1", 0x4);
    add_layer(1, "upg_l1");
    // A unique index accepts NULL and a primary key does not, so the old form can hold this data
    // and the new one cannot.
    run("ALTER TABLE " + O + ".f1 ALTER COLUMN fid DROP NOT NULL");
    run("INSERT INTO " + O + ".f1 (fid) VALUES (5), (NULL)");  // no primary key can hold it
    // This registration comes after the failing one. It would get a row id generator if the
    // upgrade went on.
    add_registration(2, O, "upg_t2", 0x2);

    const int rc = db_upgrade_convert(ctx_.get(), 1);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(keys("f1"), "f1_uk1");  // the table keeps a unique key
    EXPECT_EQ(keys("s1"), "s1_ix1");  // not reached
    // The largest fid is 5 and the NULL does not count, so the generator starts at 6.
    EXPECT_EQ(next_id(1, 1), 6);      // the generator was made before the keys
    EXPECT_EQ(next_id(2, 2), -1);     // the upgrade stopped at the failure
    EXPECT_NE(log().find("\nUpgrade Finish: "), std::string::npos);
}

TEST_F(InstanceUpgrade, LogHeaderScanLinesAndFinish)
{
    // One registration with three flags shows how the scan line joins their names. It has neither
    // a layer row nor a raster column row, and the upgrade still returns 0.
    add_registration(1, O, "upg_t1", 0x2 | 0x4 | 0x40);
    ASSERT_EQ(db_upgrade_convert(ctx_.get(), 1), 0) << log();
    const std::string text = log();
    const std::string start = "Upgrading instance to Quellix 8.1.1\nZYLHOME:        " +
                              home_.path() + "\nUpgrade Type:   instance\nUpgrade Start:  ";
    // rfind() from position 0 can match only at the very beginning, so this tests that the log
    // starts with the header.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_NE(text.find("Successfully tested for required special privileges.\n"),
              std::string::npos);
    EXPECT_NE(text.find("About to start scan of TABLES_REGISTRY.\n"), std::string::npos);
    EXPECT_NE(text.find("Scan found ZYLT_UPGRADE_OWNER.UPG_T1 (1): / ZYL-maintained row ids / "
                        "Layer / Raster Column \n"),
              std::string::npos)
        << text;
    // No layer row: the layer part is passed over, the row ids were made before it.
    EXPECT_NE(text.find("Unable to fetch layer description for table " + database_ +
                        ".ZYLT_UPGRADE_OWNER.UPG_T1 (1), error = "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\nUpgrade Finish: "), std::string::npos);
}

TEST_F(InstanceUpgrade, WithoutZylhomeTheLogIsInTheCurrentDirectory)
{
    ScratchDir cwd;
    char old[PATH_MAX];
    // The old directory is kept so that the test can go back to it. Later tests in the same
    // process would otherwise run in a scratch directory that no longer exists.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    int rc = 0;
    {
        // nullopt takes ZYLHOME out of the environment for this block, in place of the value set
        // by SetUp.
        EnvGuard no_home("ZYLHOME", std::nullopt);
        rc = db_upgrade_convert(ctx_.get(), 0);
    }
    // The result of the upgrade is checked only after the way back, so a failed check cannot leave
    // the process in the scratch directory.
    ASSERT_EQ(chdir(old), 0);
    EXPECT_EQ(rc, 0);
    const std::string text = read_file(cwd / "upgrade.log");
    EXPECT_NE(text.find("ZYLHOME:        (unknown)\nUpgrade Type:   schema\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nUpgrade Finish: "), std::string::npos);
}

TEST_F(InstanceUpgrade, InstanceUpgradeByAnotherUserIsRefused)
{
    add_registration(1, O, "upg_t1", 0x2);
    const std::string user = "zylt_upgrade_user";
    const std::string password = dbinit_test::create_user(db(), user, S);
    const auto& settings = zyltest::pg_settings();
    const DB_INSTANCE_CALLBACKS cb = dbtest::callbacks();
    DB_CONTEXT* raw = nullptr;
    // The instance exists now: this context takes its admin schema from the connection.
    run("ALTER TABLE " + S + ".zyl_layers RENAME TO zyl_layers_hidden");
    // zyl_layers is hidden only while this context opens. It gets its name back before the result
    // is asserted, so a failed open does not leave it renamed for the steps that follow.
    const int opened = DB_instance_open(settings.database.c_str(), user.c_str(), password.c_str(),
                                        &cb, &raw);
    run("ALTER TABLE " + S + ".zyl_layers_hidden RENAME TO zyl_layers");
    // The wrapper takes the raw pointer ahead of the ASSERT, which may leave the test at once.
    dbtest::Context other(raw);
    ASSERT_EQ(opened, 0);
    std::snprintf(other->admin_schema, sizeof other->admin_schema, "%s", S.c_str());

    EXPECT_EQ(db_upgrade_convert(other.get(), 1), -25);
    const std::string text = log();
    // The finish line follows the refusal directly, so nothing else was logged between them.
    const std::string refusal = "User is not sa or dbo, and attempting to upgrade entire "
                                "instance.\n\nUpgrade Finish: ";
    EXPECT_NE(text.find(refusal), std::string::npos) << text;
    EXPECT_EQ(text.find("Scan found"), std::string::npos);
    EXPECT_EQ(next_id(1, 2), -1);  // nothing made
    // The user's context is closed before its role is dropped. TearDown drops only schemas, so the
    // role has to go here.
    other.reset();
    run("DROP ROLE IF EXISTS " + user);
}

// A registration of another owner is no error in a schema upgrade: it is logged, gets no
// generator, and the call still returns 0.
TEST_F(InstanceUpgrade, SchemaUpgradePassesOverOtherOwners)
{
    add_registration(1, O, "upg_t1", 0x2);
    ASSERT_EQ(db_upgrade_convert(ctx_.get(), 0), 0) << log();
    EXPECT_NE(log().find("Not upgrading " + database_ + ".ZYLT_UPGRADE_OWNER.UPG_T1 (1), not "
                         "owner and not performing global upgrade.\n"),
              std::string::npos)
        << log();
    EXPECT_EQ(next_id(1, 2), -1);
}

TEST_F(InstanceUpgrade, LayerCacheIsBuiltForTheRoundedLayerCount)
{
    // The count lives outside the loop, so the second round adds only three rows to the seven
    // already there.
    int layers = 0;
    for (const int count : {7, 10}) {
        // The layers have no registrations, so the upgrade has no table to convert and only their
        // number matters.
        for (; layers < count; ++layers)
            run("INSERT INTO " + S + ".zyl_layers (layer_id, database_name, table_name, owner, "
                "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, "
                "maxy, cdate, srid) VALUES (" + std::to_string(layers + 100) + ", '" + database_ +
                "', 'T" + std::to_string(layers) + "', 'NOBODY', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1,"
                " 1, 0, 1)");
        // Only the text after this point is searched, so the line of the first round cannot
        // satisfy the second.
        const size_t before = log().size();
        ASSERT_EQ(db_upgrade_convert(ctx_.get(), 1), 0);
        // 7 is rounded down to 5 and gives 15. 10 is a multiple of 5 already and gives 20.
        const int expected = count == 7 ? 15 : 20;
        EXPECT_NE(log().substr(before).find("Successfully created layer cache for " +
                                            std::to_string(expected) + " layers (rounded up).\n"),
                  std::string::npos)
            << log();
    }
}

}  // namespace
