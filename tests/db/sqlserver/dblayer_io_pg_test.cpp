/*
 * tests/db/sqlserver/dblayer_io_pg_test.cpp
 *    The storage kind and the largest feature id of layers, on an instance in the schema
 *    rdp_lay with layers of the test role: 9701 and 9702 binary (feature tables empty and
 *    filled), 9703 normalized, 9704 well-known binary, 9705 SQL type, 9706 without a storage
 *    bit, 9707 binary without its feature table, and 9708 with normalized and binary bits.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/sqlserver/dblayer_io.h"
#include "tests/db/common/layer_storage_kind_cases.h"
#include "tests/db/sqlserver/db_pg_support.h"
#include "tests/db/sqlserver/dbinit_pg_fixture.h"
#include "vx_codes.h"

namespace {

using dbinit_test::exec;

// Admin schema of the instance. The SQL below spells rdp_lay out again in its INSERT and DELETE
// statements, so a new name has to be changed there too.
const char* const kSchema = "rdp_lay";
// Run before creation as well as at the end, so that tables left by an interrupted run do not make
// CREATE TABLE fail.
const char* const kDropTables =
    "DROP TABLE IF EXISTS zyltest.rdp_lay_a, zyltest.f9701, zyltest.f9702, zyltest.f9703;";

// One VALUES tuple for zyl_layers, its 22 values in the order of the column lists in the INSERT
// statements below; a column added there needs its value here at the same place. The spatial
// column gets the layer id in its name, SHAPE9701 for 9701, and srid 1 is the reference row the
// suite inserts. The table name goes into the SQL unquoted and unescaped.
std::string layer_row(int id, const char* table, uint32_t eflags)
{
    return std::string("(").append(std::to_string(id)) + ", NULL, upper(current_database()), '" +
           table + "', 'ZYLTEST', 'SHAPE" + std::to_string(id) + "', " + std::to_string(eflags) +
           ", 0, 100, 0, 0, 0, 0, 10, 10, 1000, NULL, NULL, NULL, NULL, 1, NULL)";
}

// Makes the instance and its layer rows once for the suite, while each test opens a context of its
// own on them. A test that adds layer rows therefore has to remove them again.
class LayerIoPg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        auto c = dbinit_test::connect();
        dbinit_test::create_instance(c.get(), kSchema);
        // Feature tables exist for 9701 to 9703 only. The ids of f9702 are stored as 4, 40, 9, so
        // the largest is neither the first nor the last row and cannot be found by position.
        exec(c.get(),
             std::string("CREATE SCHEMA IF NOT EXISTS zyltest;") + kDropTables +
                 "CREATE TABLE zyltest.rdp_lay_a (id integer, shape9701 integer);"
                 "CREATE TABLE zyltest.f9701 (fid integer NOT NULL);"
                 "CREATE TABLE zyltest.f9702 (fid integer NOT NULL);"
                 "INSERT INTO zyltest.f9702 VALUES (4), (40), (9);"
                 "CREATE TABLE zyltest.f9703 (fid integer NOT NULL);"
                 "INSERT INTO zyltest.f9703 VALUES (5);"
                 "INSERT INTO rdp_lay.zyl_spatial_references VALUES (1, 'test', NULL, NULL, 0, "
                 "0, 1000, 0, 1, 0, 1, 'UNKNOWN');"
                 "INSERT INTO rdp_lay.zyl_layers (layer_id, description, database_name, "
                 "table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, "
                 "minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, stats_date, "
                 "minimum_id, srid, base_layer_id) VALUES " +
                 layer_row(9701, "RDP_LAY_A", 0x1000002) + "," +
                 layer_row(9702, "RDP_LAY_A", 0x1000000) + "," +
                 layer_row(9703, "RDP_LAY_A", 0x800000) + "," +
                 layer_row(9704, "RDP_LAY_A", 0x2000000) + "," +
                 layer_row(9705, "RDP_LAY_A", 0x4000000) + "," +
                 layer_row(9706, "RDP_LAY_A", 0x2) + "," +
                 layer_row(9707, "RDP_LAY_A", 0x1000000) + "," +
                 layer_row(9708, "RDP_LAY_A", 0x1800000));
    }
    static void TearDownTestSuite()
    {
        auto c = dbinit_test::connect();
        /* other suites find the instance by its layers table: leave none behind */
        exec(c.get(), std::string(kDropTables) + "DROP SCHEMA " + kSchema + " CASCADE");
    }

    void SetUp() override
    {
        ctx_ = dbtest::open_instance(kSchema, 10);
        ASSERT_NE(ctx_, nullptr);
    }

    dbtest::Context ctx_;
};

TEST_F(LayerIoPg, StorageKindIsTheFirstStorageBitSet)
{
    struct Case {
        int32_t layer;
        int32_t kind;
    };
    // The kind goes to the output and the return code tells only whether the layer was found:
    // 9706, whose flags are just 0x2, gives code 0 with VX_INVALID_STORAGE_TYPE as its kind. 9708
    // has 0x1800000, which is 0x1000000 and 0x800000 together.
    const Case cases[] = {
        {9701, DB_STORAGE_BINARY},   {9703, DB_STORAGE_NORMALIZED}, {9704, DB_STORAGE_WKB},
        {9705, DB_STORAGE_SQL_TYPE}, {9706, VX_INVALID_STORAGE_TYPE},
        {9708, DB_STORAGE_BINARY}, /* binary is tested first */
    };
    for (const Case& c : cases) {
        int32_t kind = 0;
        EXPECT_EQ(db_layer_get_storage_type(ctx_.get(), nullptr, c.layer, &kind), 0) << c.layer;
        EXPECT_EQ(kind, c.kind) << c.layer;
    }
    int32_t kind = 0;
    EXPECT_EQ(db_layer_get_storage_type(ctx_.get(), nullptr, 9799, &kind), VX_LAYER_NOT_FOUND);
}

// Layers are numbered from 9750 in the order of the shared cases, and the second loop counts the
// same way to pair each layer with its case. The checks are EXPECTs, so a wrong kind does not keep
// the DELETE at the end from running.
TEST_F(LayerIoPg, StorageKindsFollowTheSharedTableOfCases)
{
    auto c = dbinit_test::connect();
    std::string rows;
    int id = 9750;
    for (const kindcases::KindCase& k : kindcases::kKindCases)
        rows.append(rows.empty() ? "" : ",").append(layer_row(id++, "RDP_LAY_A", k.eflags));
    exec(c.get(), "INSERT INTO rdp_lay.zyl_layers (layer_id, description, database_name, "
                  "table_name, owner, spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, "
                  "minx, miny, maxx, maxy, cdate, layer_config, optimal_array_size, stats_date, "
                  "minimum_id, srid, base_layer_id) VALUES " +
                      rows);
    id = 9750;
    for (const kindcases::KindCase& k : kindcases::kKindCases) {
        int32_t kind = 0;
        EXPECT_EQ(db_layer_get_storage_type(ctx_.get(), nullptr, id++, &kind), 0) << k.what;
        EXPECT_EQ(kind, k.first) << k.what;
    }
    exec(c.get(), "DELETE FROM rdp_lay.zyl_layers WHERE layer_id >= 9750");
}

TEST_F(LayerIoPg, LargestFeatureId)
{
    struct Case {
        int32_t layer;
        int code;
        int32_t max;
    };
    // The output starts at -1, which shows where it is left alone: a missing layer or a kind other
    // than binary keeps -1, while 9707, binary without its table, has it set to 0 although the
    // call fails. 9703 would give 5 if its table were read.
    const Case cases[] = {
        {9701, 0, 0},  /* empty feature table */
        {9702, 0, 40},
        {9703, VX_INVALID_STORAGE_TYPE, -1}, /* its f9703 is not read */
        {9704, VX_INVALID_STORAGE_TYPE, -1},
        {9705, VX_INVALID_STORAGE_TYPE, -1},
        {9706, VX_INVALID_STORAGE_TYPE, -1},
        {9707, VX_TABLE_NOT_FOUND, 0},
        {9799, VX_LAYER_NOT_FOUND, -1},
    };
    for (const Case& c : cases) {
        int32_t max = -1;
        EXPECT_EQ(DB_layer_get_max_fid(ctx_.get(), c.layer, &max), c.code) << c.layer;
        EXPECT_EQ(max, c.max) << c.layer;
    }
    EXPECT_EQ(DB_layer_get_max_fid(ctx_.get(), 9702, nullptr), VX_INVALID_POINTER);
    EXPECT_EQ(DB_layer_get_max_fid(nullptr, 9702, nullptr), VX_INVALID_POINTER);
}

}  // namespace
