/*
 * tests/db/oracle/dbinstance_counts_pg_test.cpp
 *    Counts, number bit sets and highest ids of an instance's system tables, against the
 *    private cluster. The fixture makes the columns these reads use in the admin schema.
 *
 *    empty and missing: an empty table counts 0 and has the maximum 0; a missing one gives -51
 *               to a count (a state count that fails is no "0 states") and -37 to a maximum
 *    bit sets:  numbers in use as bits, read in batches; a number outside the set, a maximum of
 *               0 or less
 *    metadata:  the caller's condition with or without its "where", blank conditions, a second
 *               command refused; the count by table binds the name
 *    layers:    the geometry columns of the geometry metadata view that are not layers are
 *               added, delta tables left out; without the view the layers alone
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <functional>
#include <string>
#include <vector>

#include "common/bitmap.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinstance_counts.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

using oratest::Context;

constexpr const char* kAdmin = "cntadm";

class OraCounts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        look_ = oratest::direct();
        oratest::make_instance_schema(look_.get(), kAdmin);
        for (const char* table :
             {"layers (layer_id integer NOT NULL, owner varchar(32), table_name varchar(160), "
              "spatial_column varchar(32))",
              "raster_columns (rastercolumn_id integer NOT NULL)",
              "metadata (record_id integer NOT NULL, object_name varchar(32), object_owner "
              "varchar(32), object_type integer)",
              "states (state_id integer NOT NULL)", "versions (version_id integer NOT NULL)",
              "locators (locator_id integer NOT NULL)"})
            sql(std::string("CREATE TABLE cntadm.") + table);
        ctx_ = oratest::open_instance(kAdmin);
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override
    {
        ctx_.reset();
        oratest::drop_schema(look_.get(), kAdmin);
    }
    /* A change made from outside, after the end of the context's transaction (whose reads
     * hold their tables until it ends), so that its next statement reads the catalogue as it
     * is now. */
    void sql(const std::string& text)
    {
        if (ctx_ != nullptr)
            db_oci_commit(ctx_.get());
        oratest::exec(look_.get(), text);
    }

    zyltest::PgConn look_;
    Context ctx_;
};

using IntRead = std::function<int(DB_CONTEXT*, int32_t*)>;

struct ReadCase {
    const char* what;
    IntRead read;
    const char* table; /* dropped for the missing case */
    const char* fill;  /* rows inserted for the filled case */
    int32_t filled;    /* the value with them */
    int missing;       /* the result without the table */
};

TEST_F(OraCounts, EachReadOnAnEmptyAFilledAndAMissingTable)
{
    const ReadCase cases[] = {
        {"rascol count", DB_instance_get_rascol_count, "raster_columns",
         "INSERT INTO cntadm.raster_columns VALUES (1), (4), (9)", 3, -51},
        {"state count", DB_instance_get_state_count, "states",
         "INSERT INTO cntadm.states SELECT generate_series(0, 120)", 121, -51},
        {"layer count", DB_instance_get_layer_count, "layers",
         "INSERT INTO cntadm.layers (layer_id) VALUES (1), (2)", 2, -51},
        {"metadata count",
         [](DB_CONTEXT* c, int32_t* n) { return DB_instance_get_metadata_count(c, nullptr, n); },
         "metadata", "INSERT INTO cntadm.metadata VALUES (3, 'A', 'B', 1), (8, 'C', 'D', 2)", 2,
         -51},
        {"max metadata id", DB_instance_get_max_metadata_id, "metadata",
         "INSERT INTO cntadm.metadata VALUES (3, 'A', 'B', 1), (8, 'C', 'D', 2)", 8, -37},
        {"max version id", DB_instance_get_max_version_id, "versions",
         "INSERT INTO cntadm.versions VALUES (1), (17), (5)", 17, -37},
        {"max state id", DB_instance_get_max_state_id, "states",
         "INSERT INTO cntadm.states VALUES (0), (2147483647)", 2147483647, -37},
        {"max locator id", DB_instance_get_max_locator_id, "locators",
         "INSERT INTO cntadm.locators VALUES (6)", 6, -37},
    };
    for (const ReadCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        int32_t value = -5;
        EXPECT_EQ(tc.read(ctx_.get(), &value), 0);
        EXPECT_EQ(value, 0);
        sql(tc.fill);
        EXPECT_EQ(tc.read(ctx_.get(), &value), 0) << DB_instance_get_xerr(ctx_.get()).err_msg1;
        EXPECT_EQ(value, tc.filled);
        sql(std::string("ALTER TABLE cntadm.") + tc.table + " RENAME TO gone");
        value = -5;
        EXPECT_EQ(tc.read(ctx_.get(), &value), tc.missing);
        EXPECT_EQ(value, 0);
        const VX_ERROR e = DB_instance_get_xerr(ctx_.get());
        EXPECT_EQ(e.ext_error, 942) << e.err_msg1;
        sql(std::string("ALTER TABLE cntadm.gone RENAME TO ") + tc.table);
        sql(std::string("DELETE FROM cntadm.") + tc.table);
    }
}

struct BitmapCase {
    const char* what;
    const char* rows; /* the numbers, as a VALUES list or a query */
    int32_t maximum;
    int result;
    std::vector<int32_t> bits; /* set, when it succeeds */
};

TEST_F(OraCounts, TheNumbersInUseAsBitsOfASetOfTheCallersSize)
{
    using Read = int (*)(DB_CONTEXT*, int32_t, VXS_Bitmap**);
    const struct {
        const char* table;
        const char* column;
        Read read;
        int out_of_range;
    } kinds[] = {{"layers", "layer_id", DB_instance_get_layer_number_bitmap, -28},
                 {"raster_columns", "rastercolumn_id", DB_instance_get_rascol_number_bitmap, -227}};
    for (const auto& kind : kinds) {
        const BitmapCase cases[] = {
            {"ids 1, 2 and 5 of 8", "VALUES (1), (2), (5)", 8, 0, {0, 1, 4}},
            {"an id of 9 of 8", "VALUES (1), (9)", 8, kind.out_of_range, {}},
            {"an id of 0", "VALUES (0)", 8, kind.out_of_range, {}},
            {"a negative id", "VALUES (-3)", 8, kind.out_of_range, {}},
            {"an empty table", "SELECT 1 WHERE false", 4, 0, {}},
            {"a maximum of 0", "VALUES (1)", 0, -12, {}},
            {"a negative maximum", "VALUES (1)", -2, -12, {}},
        };
        for (const BitmapCase& tc : cases) {
            SCOPED_TRACE(std::string(kind.table) + ": " + tc.what);
            sql(std::string("DELETE FROM cntadm.") + kind.table + "; INSERT INTO cntadm." +
                kind.table + " (" + kind.column + ") " + tc.rows);
            VXS_Bitmap* bits = reinterpret_cast<VXS_Bitmap*>(&bits); /* not null before */
            EXPECT_EQ(kind.read(ctx_.get(), tc.maximum, &bits), tc.result);
            if (tc.result != 0) {
                EXPECT_EQ(bits, nullptr);
                continue;
            }
            ASSERT_NE(bits, nullptr);
            EXPECT_EQ(VXS_Bitmap_MaxBits(bits), tc.maximum);
            std::vector<int32_t> set;
            for (int32_t i = VXS_Bitmap_Scan(bits, 0, 1); i >= 0;
                 i = VXS_Bitmap_Scan(bits, i + 1, 1))
                set.push_back(i);
            EXPECT_EQ(set, tc.bits);
            VXS_Bitmap_Destroy(bits);
        }
    }
}

TEST_F(OraCounts, ManyLayersAreReadInBatchesAndAMissingTableFails)
{
    sql("INSERT INTO cntadm.layers (layer_id) SELECT generate_series(1, 250)");
    VXS_Bitmap* bits = nullptr;
    ASSERT_EQ(DB_instance_get_layer_number_bitmap(ctx_.get(), 300, &bits), 0);
    int32_t set = 0;
    for (int32_t i = 0; i < 300; ++i)
        set += VXS_Bitmap_Test(bits, i) != 0 ? 1 : 0;
    EXPECT_EQ(set, 250);
    EXPECT_EQ(VXS_Bitmap_Test(bits, 249), 1);
    EXPECT_EQ(VXS_Bitmap_Test(bits, 250), 0);
    VXS_Bitmap_Destroy(bits);
    /* the last of three batches holds the number outside the set */
    sql("INSERT INTO cntadm.layers (layer_id) VALUES (301)");
    EXPECT_EQ(DB_instance_get_layer_number_bitmap(ctx_.get(), 300, &bits), -28);
    EXPECT_EQ(bits, nullptr);
    sql("DROP TABLE cntadm.layers");
    EXPECT_EQ(DB_instance_get_layer_number_bitmap(ctx_.get(), 300, &bits), -51);
    EXPECT_EQ(bits, nullptr);
}

TEST_F(OraCounts, TheMetadataCountTakesTheCallersConditionAsItIs)
{
    sql("INSERT INTO cntadm.metadata VALUES (1, 'ROADS', 'U', 1), (2, 'ROADS', 'U', 2), "
        "(3, 'RIVERS', 'U', 1), (4, 'O''BRIEN', 'U', 1)");
    const struct {
        const char* where;
        int result;
        int32_t count;
    } cases[] = {
        {"object_type = 1", 0, 3},
        {"  \tWHERE  object_type = 1", 0, 3},
        {"where object_type = 1", 0, 3},
        {"object_name = 'ROADS' AND object_type = 2", 0, 1},
        {"wherever = 1", -51, 0}, /* a word that only begins with "where" stays */
        {"", 0, 4},
        {"   \t ", 0, 4},
        {"WHERE ", 0, 4},
        {"object_type = 1; DELETE FROM cntadm.metadata", -42, 0},
        {"object_type = 1 OR 1 = 1", 0, 4}, /* the caller's SQL, with the caller's rights */
        {"object_type = 1) OR (1 = 1", -42, 0},
        {"object_type =", -42, 0},
    };
    for (const auto& tc : cases) {
        int32_t count = -5;
        EXPECT_EQ(DB_instance_get_metadata_count(ctx_.get(), tc.where, &count), tc.result)
            << tc.where;
        EXPECT_EQ(count, tc.count) << tc.where;
    }
    EXPECT_EQ(oratest::exec(look_.get(), "SELECT count(*) FROM cntadm.metadata"), "4");
}

TEST_F(OraCounts, TheMetadataCountByTableBindsTheUpperCasedName)
{
    sql("INSERT INTO cntadm.metadata VALUES (1, 'ROADS', 'U', 1), (2, 'ROADS', 'U', 2), "
        "(3, 'RIVERS', 'U', 1), (4, 'O''BRIEN', 'U', 1)");
    const struct {
        const char* object;
        int result;
        int32_t count;
    } cases[] = {
        {"roads", 0, 2}, {"ROADS", 0, 2}, {"o'brien", 0, 1}, {"x' OR '1' = '1", 0, 0}, {"", 0, 0},
    };
    for (const auto& tc : cases) {
        int32_t count = -5;
        EXPECT_EQ(DB_instance_get_metadata_count_by_table(ctx_.get(), tc.object, &count), tc.result)
            << tc.object;
        EXPECT_EQ(count, tc.count) << tc.object;
    }
    int32_t count = -5;
    EXPECT_EQ(
        DB_instance_get_metadata_count_by_table(ctx_.get(), std::string(226, 'a').c_str(), &count),
        -66);
    EXPECT_EQ(count, 0);
}

TEST_F(OraCounts, TheLayerCountAddsTheGeometryColumnsThatAreNoLayers)
{
    sql("INSERT INTO cntadm.layers VALUES (1, 'U', 'ROADS', 'SHAPE'), (2, 'U', 'RIVERS', 'G')");
    int32_t count = -5;
    ASSERT_EQ(DB_instance_get_layer_count(ctx_.get(), &count), 0);
    EXPECT_EQ(count, 2); /* no geometry metadata view */
    EXPECT_EQ(DB_instance_get_xerr(ctx_.get()).zyl_error, 0);
    sql("CREATE TYPE cntadm.sdo_dim_element AS (sdo_dimname varchar(64), sdo_lb double "
        "precision, sdo_ub double precision, sdo_tolerance double precision)");
    sql("CREATE TABLE cntadm.geom_columns (owner varchar(32), table_name varchar(32), "
        "column_name varchar(32), diminfo cntadm.sdo_dim_element[])");
    sql("CREATE VIEW cntadm.all_sdo_geom_metadata AS SELECT * FROM cntadm.geom_columns");
    sql("INSERT INTO cntadm.geom_columns VALUES "
        "('U', 'ROADS', 'SHAPE', ARRAY[ROW('X', 0, 1, 0)::cntadm.sdo_dim_element]), "
        "('U', 'PARCELS', 'SHAPE', ARRAY[ROW('X', 0, 1, 0)::cntadm.sdo_dim_element]), "
        "('U', 'A12', 'SHAPE', ARRAY[ROW('X', 0, 1, 0)::cntadm.sdo_dim_element, "
        "ROW('_Quellix Delta Table_', 0, 1, 0)::cntadm.sdo_dim_element]), "
        "('U', 'B12', 'SHAPE', ARRAY[ROW('_Quellix Delta Table_', 0, 1, 0)::"
        "cntadm.sdo_dim_element]), "
        "('U', 'A13', 'SHAPE', ARRAY[ROW('X', 0, 1, 0)::cntadm.sdo_dim_element])");
    ASSERT_EQ(DB_instance_get_layer_count(ctx_.get(), &count), 0)
        << DB_instance_get_xerr(ctx_.get()).err_msg1;
    EXPECT_EQ(count, 2 + 3); /* PARCELS, B12 and A13; not ROADS (a layer) nor A12 (a delta) */
}

/* The versioning tables as the installation makes them: the root state and DEFAULT. */
TEST(OraCountsOfAnInstallation, TheRootStateAndTheDefaultVersionAreCountedAndTheirIdsRead)
{
    auto look = oratest::direct();
    oratest::make_instance_schema(look.get(), "cntins");
    Context ctx = oratest::open_instance("cntins");
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(DB_instance_versions_table_create(ctx.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_instance_states_table_create(ctx.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    ASSERT_EQ(DB_instance_lineages_table_create(ctx.get(), nullptr), 0)
        << DB_instance_get_xerr(ctx.get()).err_msg1;
    int32_t value = -5;
    EXPECT_EQ(DB_instance_get_state_count(ctx.get(), &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(DB_instance_get_max_state_id(ctx.get(), &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(DB_instance_get_max_version_id(ctx.get(), &value), 0);
    EXPECT_EQ(std::to_string(value),
              oratest::exec(look.get(), "SELECT version_id FROM cntins.versions WHERE name = "
                                        "'DEFAULT'"));
    ctx.reset();
    oratest::drop_schema(look.get(), "cntins");
}

} // namespace
