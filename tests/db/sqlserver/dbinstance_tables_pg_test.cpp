/*
 * tests/db/sqlserver/dbinstance_tables_pg_test.cpp
 *    The statements of the in-place upgrades, run through plain libpq on tables of the older
 *    forms that each test creates in a schema of its own.
 *
 *    Versions:    a table without version ids gets them numbered from 1, its parents' ids
 *                 (by name and owner), its key and the wider names.
 *    Eflags:      each layer's storage flag moves as the upgrade says.
 *    Upper case:  stored names become upper case; metadata object names only for tables.
 *    Modified:    duplicate (state, registration) rows are reduced to one before the key.
 */
#include "dbinit_pg_fixture.h"

namespace {

using namespace dbinit_test;

// Runs the SQL that the upgrade functions generate against real tables and compares the rows
// before and after. The fixture gives each test one connection and a freshly created schema, which
// it drops again at the end. A test builds its tables there, by hand in an older form or through
// create() from the current DDL, inserts rows, asks a generator for its statements, executes them
// in the order given and reads the result back. The generators only return text, so nothing
// changes until the test executes it.
class UpgradeStatements : public ::testing::Test {
protected:
    void SetUp() override
    {
        c_ = connect();
        // Dropping first removes what an interrupted run may have left. The schema name is fixed,
        // so two runs against the same database at once would drop each other's tables.
        exec(c_.get(), "DROP SCHEMA IF EXISTS " + s_ + " CASCADE; CREATE SCHEMA " + s_);
    }
    void TearDown() override { exec(c_.get(), "DROP SCHEMA IF EXISTS " + s_ + " CASCADE"); }

    // Returns void because ASSERT_EQ needs it; a failed assertion leaves only this helper, not the
    // calling test.
    void create(DbSystemTable t)
    {
        std::string ddl;
        ASSERT_EQ(db_system_table_ddl(t, s_.c_str(), nullptr, &ddl), 0);
        exec(c_.get(), ddl);
    }
    PGconn* c() { return c_.get(); }

    PgConn c_;
    const std::string s_ = "zylt_upgrade";
};

TEST_F(UpgradeStatements, VersionsWithoutIdsGetIdsParentsKeyAndWiderNames)
{
    // The older form: no version_id or parent_version_id, and names limited to 32 characters.
    exec(c(), "CREATE TABLE " + s_ + ".zyl_versions (name varchar(32) NOT NULL, owner "
              "varchar(32) NOT NULL, status integer NOT NULL, state_id integer NOT NULL, "
              "description varchar(64), parent_name varchar(32), parent_owner varchar(32), "
              "creation_time timestamp NOT NULL, CONSTRAINT versions_uk UNIQUE (name, owner))");
    // Two owners hold a version "WORK"; each child names its parent's owner.
    exec(c(), "INSERT INTO " + s_ + ".zyl_versions VALUES "
              "('DEFAULT', 'ZYL', 1, 0, 'Instance default version.', NULL, NULL, '2001-01-01'),"
              "('WORK', 'ANN', 1, 3, NULL, 'DEFAULT', 'ZYL', '2001-01-02'),"
              "('WORK', 'BOB', 1, 4, NULL, 'DEFAULT', 'ZYL', '2001-01-03'),"
              "('CHILD', 'BOB', 1, 5, NULL, 'WORK', 'BOB', '2001-01-04'),"
              "('CHILD', 'ANN', 1, 6, NULL, 'WORK', 'ANN', '2001-01-05')");
    std::vector<std::string> steps;
    ASSERT_EQ(db_versions_upgrade_sql(s_.c_str(), &steps), 0);
    // The steps build on one another, so they run one by one in the order of the vector.
    for (const auto& sql : steps)
        exec(c(), sql);

    const std::string v = s_ + ".zyl_versions";
    // Five rows must yield exactly 1 to 5, with no gap and no repeat.
    EXPECT_EQ(value(c(), "SELECT string_agg(version_id::text, ',' ORDER BY version_id) FROM " + v),
              "1,2,3,4,5");
    EXPECT_EQ(value(c(), "SELECT version_id FROM " + v + " WHERE name = 'DEFAULT'"), "1");
    // DEFAULT has no parent name, so its parent id has to stay null.
    EXPECT_EQ(value(c(), "SELECT parent_version_id FROM " + v + " WHERE name = 'DEFAULT'"),
              "<null>");
    // Both owners have a WORK and a CHILD, so a parent looked up by name alone would be ambiguous.
    // Each CHILD must carry the id of its own owner's WORK; "t" is PostgreSQL's text for true.
    for (const char* owner : {"ANN", "BOB"}) {
        const std::string o = owner;
        EXPECT_EQ(value(c(), "SELECT w.version_id = ch.parent_version_id FROM " + v + " w, " + v +
                                 " ch WHERE w.name = 'WORK' AND w.owner = '" + o +
                                 "' AND ch.name = 'CHILD' AND ch.owner = '" + o + "'"),
                  "t")
            << owner;
    }
    EXPECT_EQ(value(c(), "SELECT count(*) FROM pg_constraint WHERE conname = 'versions_pk' AND "
                         "conrelid = '" + v + "'::regclass"),
              "1");
    // version_id is now required, and names take 64 characters.
    exec_fails(c(), "INSERT INTO " + v + " (name, owner, status, state_id, creation_time) "
                    "VALUES ('X', 'ZYL', 1, 0, now())");
    // Both 64-character names would overflow the former varchar(32) columns. Id 6 is the next one
    // free after the five numbered rows.
    exec(c(), "INSERT INTO " + v + " (name, owner, version_id, status, state_id, parent_name, "
              "creation_time) VALUES (repeat('n', 64), 'ZYL', 6, 1, 0, repeat('p', 64), now())");
}

TEST_F(UpgradeStatements, LayerStorageFlagsMoveRowByRow)
{
    create(DB_SYSTAB_SPATIAL_REFERENCES);
    create(DB_SYSTAB_LAYERS);
    // The four layer rows below all carry srid 1, the row inserted here.
    exec(c(), "INSERT INTO " + s_ + ".zyl_spatial_references (srid, falsex, falsey, xyunits, "
              "falsez, zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x')");
    // All four values lie below 2^31, so their decimal text fits the signed integer column:
    // 0x1000000 | 0x3 is written as 16777219, for example.
    const int32_t flags[] = {0x1000000 | 0x3, 0x800000, 0x40000001, 0x0};
    for (int i = 0; i < 4; ++i)
        exec(c(), "INSERT INTO " + s_ + ".zyl_layers (layer_id, database_name, table_name, "
                  "owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, "
                  "miny, maxx, maxy, cdate, srid) VALUES (" + std::to_string(i + 1) +
                      ", 'zyl', 't" + std::to_string(i) + "', 'ANN', 'shape', " +
                      std::to_string(flags[i]) + ", 0, 1, 0, 0, 0, 0, 1, 1, 0, 1)");
    std::string sql;
    ASSERT_EQ(db_layers_eflags_upgrade_sql(s_.c_str(), &sql), 0);
    exec(c(), sql);
    // The expected value comes from the C++ form of the same rule, so this checks that the SQL and
    // db_upgraded_layer_eflags agree on each input. Layer ids start at 1, hence flags[i] belongs
    // to layer i + 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(int_value(c(), "SELECT eflags FROM " + s_ + ".zyl_layers WHERE layer_id = " +
                                     std::to_string(i + 1)),
                  static_cast<int32_t>(db_upgraded_layer_eflags(static_cast<uint32_t>(flags[i]))))
            << i;
}

TEST_F(UpgradeStatements, StoredNamesBecomeUpperCase)
{
    for (DbSystemTable t : creation_order())
        create(t);
    exec(c(), "INSERT INTO " + s_ + ".zyl_spatial_references (srid, falsex, falsey, xyunits, "
              "falsez, zunits, falsem, munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'x');"
              "INSERT INTO " + s_ + ".zyl_layers (layer_id, database_name, table_name, owner, "
              "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, "
              "maxy, cdate, srid) VALUES (1, 'zyl', 'roads', 'ann', 'shape', 0, 0, 1, 0, 0, 0, "
              "0, 1, 1, 0, 1);"
              "INSERT INTO " + s_ + ".zyl_metadata (record_id, object_name, object_owner, "
              "object_type, creation_date) VALUES (1, 'roads', 'ann', 1, now()), "
              "(2, 'MyLocator', 'ann', 2, now());"
              "INSERT INTO " + s_ + ".zyl_versions (name, owner, version_id, status, state_id, "
              "parent_name, parent_owner, creation_time) VALUES ('Work', 'ann', 2, 1, 0, "
              "'DEFAULT', 'zyl', now())");
    std::vector<DbUpperStep> steps;
    ASSERT_EQ(db_upper_names_sql(s_.c_str(), &steps), 0);
    ASSERT_EQ(steps.size(), 8u);
    // The order carries meaning: steps 0 to 2 are required, steps 3 to 7 are marked optional.
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].optional, i >= 3) << steps[i].sql;
    for (const auto& step : steps)
        exec(c(), step.sql);
    // The four columns are joined without separators: ZYL, ANN, ROADS, SHAPE. One null among them
    // would make the whole result null.
    EXPECT_EQ(value(c(), "SELECT database_name || owner || table_name || spatial_column FROM " +
                             s_ + ".zyl_layers"),
              "ZYLANNROADSSHAPE");
    // Record 1 has object type 1 and its name is upper-cased; record 2 has type 2 and keeps
    // MyLocator. The owner changes in both.
    EXPECT_EQ(value(c(), "SELECT string_agg(object_name || '/' || object_owner, ',' ORDER BY "
                         "record_id) FROM " + s_ + ".zyl_metadata"),
              "ROADS/ANN,MyLocator/ANN");
    // Version names keep their case; owners do not.
    EXPECT_EQ(value(c(), "SELECT name || owner || parent_name || parent_owner FROM " + s_ +
                             ".zyl_versions"),
              "WorkANNDEFAULTZYL");
}

TEST_F(UpgradeStatements, DuplicateModifiedRowsAreReducedBeforeTheKey)
{
    // Seven rows hold four distinct pairs: (1, 1) occurs twice and (2, 1) three times.
    exec(c(), "CREATE TABLE " + s_ + ".zyl_mvtables_modified (state_id integer NOT NULL, "
              "registration_id integer NOT NULL);"
              "CREATE INDEX mvtables_modified_ix ON " + s_ + ".zyl_mvtables_modified "
              "(state_id);"
              "INSERT INTO " + s_ + ".zyl_mvtables_modified VALUES (1, 1), (1, 1), (1, 2), "
              "(2, 1), (2, 1), (2, 1), (3, 3)");
    std::string add_pk, dedup;
    ASSERT_EQ(db_modified_pk_sql(s_.c_str(), &add_pk, &dedup), 0);
    // 23505 is PostgreSQL's unique_violation. The failed statement leaves the table as it was, so
    // the same text can be executed again once the duplicates are gone.
    EXPECT_EQ(exec_fails(c(), add_pk), "23505");
    exec(c(), dedup);
    exec(c(), add_pk);
    // One row of each pair must survive: removing every copy of a duplicated pair would lose 1:1
    // and 2:1.
    EXPECT_EQ(value(c(), "SELECT string_agg(state_id || ':' || registration_id, ',' ORDER BY "
                         "state_id, registration_id) FROM " + s_ + ".zyl_mvtables_modified"),
              "1:1,1:2,2:1,3:3");
}

}  // namespace
