/*
 * tests/db/oracle/shared_layer_info_pg_test.cpp
 *    The public SM_ feature-id calls of the second library reading their layer through the
 *    layer cache (DB_layer_get_info), on an installed instance: the layer's own sequence gives
 *    the ids, and a layer the layers table does not hold is -20.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/interface/dbinstance_io.h"
#include "db/interface/shared.h"
#include "db/oracle/shared.h"
#include "db/oracle/shared_ids.h"
#include "tests/db/oracle/ora_instance_fixture.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "vx_codes.h"

namespace {

// Checks the public feature id calls from end to end, with the layer read from the layers table of
// an installed instance rather than from a test record. SetUp writes one layer and a ready-made
// sequence for it, then opens the context the calls run on. The sequence sits outside the admin
// schema, so it is cleaned up separately.
constexpr const char* kAdmin = "smlayadm";

class OraSharedLayerInfo : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(oratest::create_instance(kAdmin));
        schema_ = zyltest::pg_settings().user;
        const std::string owner = oratest::upper(schema_);
        // Starts at 500, a number that no row of the layer suggests, so an id of 500 proves that
        // this sequence was used and not a new one. The drop clears what an earlier run left.
        exec("CREATE SCHEMA IF NOT EXISTS " + schema_ + "; DROP SEQUENCE IF EXISTS " + schema_ +
             ".i801; CREATE SEQUENCE " + schema_ +
             ".i801 START 500 INCREMENT 10 MAXVALUE 2147483647");
        exec("INSERT INTO " + std::string(kAdmin) +
             ".spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
             "munits, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 'UNKNOWN')");
        // Refers to srid 1, the spatial reference inserted just before.
        exec("INSERT INTO " + std::string(kAdmin) +
             ".layers (layer_id, owner, table_name, spatial_column, eflags, layer_mask, gsize1, "
             "gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (801, '" +
             owner + "', 'ROADS', 'SHAPE', 16777220, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0)");
        ctx_ = oratest::open_instance(kAdmin, 10);
        ASSERT_NE(ctx_, nullptr);
        server_.ctx = ctx_.get();
    }
    void TearDown() override
    {
        // The cache is freed while server_.ctx still points at an open context; only then is the
        // context closed and its schema dropped.
        sm_fid_cache_free(&server_);
        ctx_.reset();
        exec("DROP SEQUENCE IF EXISTS " + schema_ + ".i801");
        oratest::drop_schema(look_.get(), kAdmin);
    }
    std::string exec(const std::string& sql) { return oratest::exec(look_.get(), sql); }

    zyltest::PgConn look_ = zyltest::direct();
    zyltest::Context ctx_;
    SM_SERVER server_{};
    std::string schema_;
};

TEST_F(OraSharedLayerInfo, FeatureIdsComeFromTheCachedLayersSequence)
{
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 801, 0), 500); /* the next, none taken */
    std::vector<int32_t> got;
    for (int i = 0; i < 3; ++i)
        got.push_back(SM_layer_get_fid_range(&server_, 801, 1));
    // All three ids come from the one block 500 to 509, and the first is still 500 because the
    // call with count 0 used nothing up.
    EXPECT_EQ(got, (std::vector<int32_t>{500, 501, 502}));
    EXPECT_EQ(SM_layer_get_fid_range(&server_, 802, 1), VX_LAYER_NOT_FOUND);
}

} // namespace
