/*
 * tests/db/sqlserver/dbinit_catalogue_pg_test.cpp
 *    Catalogue definition procedures of an instance, on the private cluster: layers and their
 *    geometry columns, spatial references, registrations, metadata, locators and DBTUNE rows.
 */
#include "dbinit_pg_fixture.h"

namespace {

using namespace dbinit_test;

// The instance in this schema is built once for the suite, and SetUp empties most of the catalogue
// tables before each test, leaving one spatial reference with id 1. The tests call the instance's
// stored functions through plain SQL and then read the tables directly to see what changed.
// Function and table names are qualified with this schema, so nothing depends on the search path
// of the connection.
const std::string S = "zylt_cat";

class Catalogue : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PgConn c = connect();
        create_instance(c.get(), S);
    }
    /* a layers table left behind is what a later context without an admin schema would find
     * before the default instance's */
    static void TearDownTestSuite() {
        PgConn c = connect();
        exec(c.get(), "DROP SCHEMA " + S + " CASCADE");
    }
    void SetUp() override {
        db = connect();
        // The layers and geometry columns go before the spatial references, and the reference with
        // id 1 is then created afresh because add_layer uses it. zyl_locators is not emptied here,
        // so a test that reads it has to clear it first.
        exec(db.get(), "TRUNCATE " + S + ".zyl_layers, " + S + ".zyl_geometry_columns, " + S +
                           ".zyl_metadata, " + S + ".zyl_mvtables_modified, " + S +
                           ".zyl_dbtune; DELETE FROM " + S + ".zyl_table_registry; DELETE FROM " +
                           S + ".zyl_spatial_references; SELECT " + S +
                           ".zyl_srid_def_insert(1, 0, 0, 1, 0, 1, 0, 1, 'old cs')");
    }
    // Adds a layer and its geometry column as a pair. Both rows carry the same database, owner,
    // table and column names, and id 1 gives the feature table name 'F1'. The table name is placed
    // between quotes as it is, so it must not contain a quote itself.
    void add_layer(int id, const char* table) {
        exec(db.get(), "SELECT " + S + ".zyl_layer_def_insert(" + std::to_string(id) +
                           ", 'd', 'ZYL', '" + table + "', 'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, "
                           "0, 1, 1, 0, NULL, NULL, NULL, NULL, 1, NULL); SELECT " + S +
                           ".zyl_geocol_def_insert('ZYL', 'ZYLTEST', '" + table +
                           "', 'SHAPE', 'ZYL', 'ZYLTEST', 'F" + std::to_string(id) + "', 1)");
    }
    PgConn db;
};

// The geometry column is found through the table name its layer has at that moment. While the
// layer still says ROADS, the first call finds the ROADS row and renames it to STREETS, and the
// layer follows. In the second round the layer already says LANES, no geometry column has that
// name, and the row stays at STREETS.
TEST_F(Catalogue, TableNameOfALayerChangesGeometryColumnFirst)
{
    add_layer(1, "ROADS");
    exec(db.get(), "SELECT " + S + ".zyl_geocol_def_change_table_name('STREETS', 1);"
                   "SELECT " + S + ".zyl_layer_def_change_table_name('STREETS', 1)");
    EXPECT_EQ(value(db.get(), "SELECT f_table_name FROM " + S + ".zyl_geometry_columns"),
              "STREETS");
    // In the other order the geometry column is no longer found.
    exec(db.get(), "SELECT " + S + ".zyl_layer_def_change_table_name('LANES', 1);"
                   "SELECT " + S + ".zyl_geocol_def_change_table_name('LANES', 1)");
    EXPECT_EQ(value(db.get(), "SELECT f_table_name FROM " + S + ".zyl_geometry_columns"),
              "STREETS");
}

// The new text goes into srtext of the spatial reference and replaces 'old cs' from SetUp; the
// table name is read back to show that the geometry column row itself keeps its value.
TEST_F(Catalogue, GeocolUpdateChangesTheLayersSpatialReference)
{
    add_layer(1, "ROADS");
    exec(db.get(), "SELECT " + S + ".zyl_geocol_def_update('new cs', 1)");
    EXPECT_EQ(value(db.get(), "SELECT srtext FROM " + S + ".zyl_spatial_references"), "new cs");
    EXPECT_EQ(value(db.get(), "SELECT f_table_name FROM " + S + ".zyl_geometry_columns"), "ROADS");
}

TEST_F(Catalogue, DuplicateLayerIdIsAUniqueViolation)
{
    add_layer(1, "ROADS");
    // The second insert names table B, so the clash comes from the id and not from the table name.
    // 23505 is PostgreSQL's SQLSTATE for a unique violation.
    EXPECT_EQ(exec_fails(db.get(), "SELECT " + S + ".zyl_layer_def_insert(1, 'd', 'ZYL', 'B', "
                                   "'ZYLTEST', 'SHAPE', 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, NULL, NULL, "
                                   "NULL, NULL, 1, NULL)"),
              "23505");
}

TEST_F(Catalogue, MetadataDeleteIgnoresTheFillerIds)
{
    for (int id : {5, 7, 9})
        exec(db.get(), "SELECT " + S + ".zyl_metadata_def_insert(" + std::to_string(id) +
                           ", 'ROADS', 'ZYLTEST', 1, NULL, 'p', 'v', NULL, localtimestamp)");
    // The procedure takes ten ids at a time, and a shorter list is filled up with -1. Here 5 and 9
    // are deleted, the eight fillers match nothing, and 7 remains.
    exec(db.get(), "SELECT " + S + ".zyl_metadata_def_delete(5, 9, -1, -1, -1, -1, -1, -1, -1, -1)");
    EXPECT_EQ(value(db.get(), "SELECT string_agg(record_id::text, ',') FROM " + S +
                                  ".zyl_metadata"),
              "7");
}

TEST_F(Catalogue, RegistryDeleteTakesItsModifiedStatesAlong)
{
    exec(db.get(), "SELECT " + S + ".zyl_registry_def_insert(3, 'ZYL', 'T', 'ZYLTEST', NULL, "
                   "NULL, 8, 0, NULL, NULL, NULL); SELECT " + S +
                   ".zyl_mvmodified_table_insert(3, 0)");
    exec(db.get(), "SELECT " + S + ".zyl_mvmodified_table_insert(3, 0)"); /* a duplicate: none */
    // The count of 1 proves that the repeated insert added no row, and also that there is a row
    // for the registry delete to remove.
    EXPECT_EQ(int_value(db.get(), "SELECT count(*) FROM " + S + ".zyl_mvtables_modified"), 1);
    exec(db.get(), "SELECT " + S + ".zyl_registry_def_delete(3)");
    EXPECT_EQ(int_value(db.get(), "SELECT count(*) FROM " + S + ".zyl_table_registry"), 0);
    EXPECT_EQ(int_value(db.get(), "SELECT count(*) FROM " + S + ".zyl_mvtables_modified"), 0);
}

TEST_F(Catalogue, DbtuneTruncateEmptiesTheTable)
{
    // SetUp has already emptied the table, so a row is needed first for the final 0 to say
    // anything about the procedure.
    exec(db.get(), "SELECT " + S + ".zyl_dbtune_def_insert('DEFAULTS', 'B_STORAGE', '')");
    exec(db.get(), "SELECT " + S + ".zyl_dbtune_def_truncate()");
    EXPECT_EQ(int_value(db.get(), "SELECT count(*) FROM " + S + ".zyl_dbtune"), 0);
}

TEST_F(Catalogue, LocatorUpdateKeepsItsOwner)
{
    // The update has no owner argument, so ZYLTEST can only come from the insert. concat_ws skips
    // nulls, so a lost owner would give "LOC2,cat2,2" and fail the comparison.
    exec(db.get(), "DELETE FROM " + S + ".zyl_locators; SELECT " + S +
                   ".zyl_locator_def_insert(4, 'cat', 1, 'd', 'LOC', 'ZYLTEST');"
                   "SELECT " + S + ".zyl_locator_def_update(4, 'cat2', 2, 'd2', 'LOC2')");
    EXPECT_EQ(value(db.get(), "SELECT concat_ws(',', name, owner, category, type) FROM " + S +
                                  ".zyl_locators"),
              "LOC2,ZYLTEST,cat2,2");
}

}  // namespace
