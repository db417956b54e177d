/*
 * tests/db/oracle/dblayer_io_metadata_test.cpp
 *    The dimension elements of a layer's geometry metadata entry, without a database: bounds
 *    from the coordinate reference or the envelope, the keyword's SDO_ parameters over them,
 *    the default tolerances and names, and the references that have no extent.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

namespace {

// These two flags decide the number of elements: none gives 2, either one gives 3, both give 4.
constexpr uint32_t k3d = 0x10000;
constexpr uint32_t kMeasured = 0x80000;

// A layer record that owns its coordinate reference. x, y and the flags come from the case; z is
// fixed at an origin of -100 with 10 units and m at 5 with 1000, the numbers the expected third
// and fourth elements are worked out from.
struct Layer {
    LAYER rec{};
    Layer(uint32_t eflags, double falsex, double falsey, double xyunits)
    {
        // An EXPECT, because the ASSERT macros of gtest return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(QmCoordRefCreate(&rec.coordref), 0);
        rec.coordref->falsex = falsex;
        rec.coordref->falsey = falsey;
        rec.coordref->xyunits = xyunits;
        rec.coordref->falsez = -100;
        rec.coordref->zunits = 10;
        rec.coordref->falsem = 5;
        rec.coordref->munits = 1000;
        rec.eflags = eflags;
        // Lowest x, lowest y, highest x, highest y: the envelope case expects 1 to 30 and 2 to 40.
        rec.envelope = {1, 2, 30, 40};
        std::snprintf(rec.owner, sizeof rec.owner, "OWNER");
        std::snprintf(rec.table_name, sizeof rec.table_name, "PARCELS");
        std::snprintf(rec.spatial_column, sizeof rec.spatial_column, "SHAPE");
    }
    // The last test has already freed the reference and set it to null when this runs.
    ~Layer() { QmCoordRefFree(rec.coordref); }
    // A copy would hold the same reference, and both destructors would free it.
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
};

// A keyword in which no SDO_ parameter is given. Each case then sets only what it is about,
// through its tune function.
std::unique_ptr<DB_LAYER_STORAGE_CONFIG> keyword()
{
    auto c = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    db_layer_storage_config_reset(c.get());
    return c;
}

struct Dim {
    const char* name;
    double lower, upper, tolerance;
};

// source picks where the bounds come from: 1 the coordinate reference, 0 the layer's envelope.
// Only the first dims entries of expected are compared. fixed is the expected fixed_extent.
struct Case {
    const char* what;
    uint32_t eflags;
    double falsex, xyunits;
    int32_t source;
    void (*tune)(DB_LAYER_STORAGE_CONFIG*);
    int32_t dims;
    Dim expected[4];
    int32_t fixed;
};

// Changes nothing, so the loop can call tune without a null check.
void none(DB_LAYER_STORAGE_CONFIG*) {}
void tolerance_1(DB_LAYER_STORAGE_CONFIG* c)
{
    // Given for the first dimension only; the second must keep its default of 0.0005 and not take
    // this one over.
    c->sdo_tolerance_1 = 0.01;
}
void full_extent(DB_LAYER_STORAGE_CONFIG* c)
{
    c->sdo_lb_1 = -2;
    c->sdo_ub_1 = 2;
    c->sdo_lb_2 = -3;
    c->sdo_ub_2 = 3;
    std::snprintf(c->sdo_dimname_1, sizeof c->sdo_dimname_1, "LON");
    // The parameters numbered 4 belong to the measure, wherever it ends up. This case is a
    // measured 2D layer, so its M is the third element and still takes its name and tolerance from
    // here.
    std::snprintf(c->sdo_dimname_4, sizeof c->sdo_dimname_4, "MEASURE");
    c->sdo_tolerance_4 = 0.5;
}
// One bound at a time: x keeps its lower 0 and ends at 99, z starts at 7 and keeps its upper from
// the reference. Without both bounds of x and y, fixed_extent stays 0.
void partial_extent(DB_LAYER_STORAGE_CONFIG* c)
{
    c->sdo_ub_1 = 99;
    c->sdo_lb_3 = 7;
}

constexpr double kMax = DB_SDO_MAX_SYSTEM_UNITS;

// From a reference, the lower bound is the false origin and the upper is that origin plus kMax /
// units, so -100 with 1000 units gives -100 to -100 + kMax / 1000. With xy units of 1, the origins
// 50 and 1000 end at kMax itself, while an origin of 1 ends at 1 + kMax. The default tolerances
// stay the same whatever the units.
const Case kCases[] = {
    {"a 2D layer from its reference",
     0,
     -100,
     1000,
     1,
     none,
     2,
     {{"", -100, -100 + kMax / 1000, 0.0005}, {"", 50, 50 + kMax / 1000, 0.0005}},
     0},
    {"xy units 1 and false x 1000 keep the largest value",
     0,
     1000,
     1,
     1,
     none,
     2,
     {{"", 1000, kMax, 0.0005}, {"", 50, kMax, 0.0005}},
     0},
    {"xy units 1 and false x 1 reach from the origin",
     0,
     1,
     1,
     1,
     none,
     2,
     {{"", 1, 1 + kMax, 0.0005}, {"", 50, kMax, 0.0005}},
     0},
    {"SDO_TOLERANCE_1 without SDO_TOLERANCE_2",
     0,
     0,
     1000,
     1,
     tolerance_1,
     2,
     {{"", 0, kMax / 1000, 0.01}, {"", 50, 50 + kMax / 1000, 0.0005}},
     0},
    {"3D and measured: four elements",
     k3d | kMeasured,
     0,
     1000,
     1,
     none,
     4,
     {{"", 0, kMax / 1000, 0.0005},
      {"", 50, 50 + kMax / 1000, 0.0005},
      {"DEFAULT_3D", -100, -100 + kMax / 10, 5e-05},
      {"M", 5, 5 + kMax / 1000, 5e-05}},
     0},
    {"a measured 2D layer has its measure third",
     kMeasured,
     0,
     1000,
     1,
     none,
     3,
     {{"", 0, kMax / 1000, 0.0005},
      {"", 50, 50 + kMax / 1000, 0.0005},
      {"M", 5, 5 + kMax / 1000, 5e-05}},
     0},
    {"the layer's envelope", 0, 0, 1000, 0, none, 2, {{"", 1, 30, 0.0005}, {"", 2, 40, 0.0005}}, 0},
    {"a keyword's whole extent and names",
     kMeasured,
     0,
     1000,
     0,
     full_extent,
     3,
     {{"LON", -2, 2, 0.0005}, {"", -3, 3, 0.0005}, {"MEASURE", 0, 0, 0.5}},
     1},
    {"a keyword's single bounds",
     k3d,
     0,
     1000,
     1,
     partial_extent,
     3,
     {{"", 0, 99, 0.0005},
      {"", 50, 50 + kMax / 1000, 0.0005},
      {"DEFAULT_3D", 7, -100 + kMax / 10, 5e-05}},
     0},
};

TEST(SdoDimElements, TheBoundsTolerancesAndNamesOfEachLayerForm)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The false y is 50 in every case, which is where the 50 in the second expected element
        // comes from.
        Layer layer(c.eflags, c.falsex, 50, c.xyunits);
        auto config = keyword();
        c.tune(config.get());
        DB_SDO_GEOM_METADATA e{};
        ASSERT_EQ(db_sdo_dim_elements(&layer.rec, config.get(), c.source, &e), 0);
        EXPECT_STREQ(e.owner, "OWNER");
        EXPECT_STREQ(e.table_name, "PARCELS");
        EXPECT_STREQ(e.column_name, "SHAPE");
        EXPECT_EQ(e.srid, 0);
        EXPECT_EQ(e.fixed_extent, c.fixed);
        ASSERT_EQ(e.dim_count, c.dims);
        for (int32_t k = 0; k < c.dims; ++k) {
            SCOPED_TRACE(k);
            EXPECT_STREQ(e.dims[k].name, c.expected[k].name);
            // The bounds come out of a division and a sum, so the last bits may differ;
            // EXPECT_DOUBLE_EQ allows a few units in the last place.
            EXPECT_DOUBLE_EQ(e.dims[k].lower, c.expected[k].lower);
            EXPECT_DOUBLE_EQ(e.dims[k].upper, c.expected[k].upper);
            EXPECT_DOUBLE_EQ(e.dims[k].tolerance, c.expected[k].tolerance);
        }
    }
}

TEST(SdoDimElements, AReferenceWithoutExtentIsRefusedRatherThanDividedBy)
{
    auto config = keyword();
    DB_SDO_GEOM_METADATA e{};
    {
        // xy units of 0 leave no extent to compute, and the upper bound would be a division by
        // zero. The same layer passes with source 0.
        Layer layer(0, 0, 0, 0);
        EXPECT_EQ(db_sdo_dim_elements(&layer.rec, config.get(), 1, &e), VX_INVALID_PARAM_VALUE);
        /* the envelope needs no units */
        EXPECT_EQ(db_sdo_dim_elements(&layer.rec, config.get(), 0, &e), 0);
    }
    {
        Layer layer(k3d, 0, 0, 1000);
        // x and y are sound here; a 3D layer is refused for its z units alone.
        layer.rec.coordref->zunits = 0;
        EXPECT_EQ(db_sdo_dim_elements(&layer.rec, config.get(), 1, &e), VX_INVALID_PARAM_VALUE);
    }
    Layer layer(0, 0, 0, 1000);
    QmCoordRefFree(layer.rec.coordref);
    // Set to null after the free, both to test a layer without a reference and to keep the
    // destructor from freeing it again.
    layer.rec.coordref = nullptr;
    EXPECT_EQ(db_sdo_dim_elements(&layer.rec, config.get(), 1, &e), VX_INVALID_PARAM_VALUE);
    EXPECT_EQ(db_sdo_dim_elements(nullptr, config.get(), 1, &e), VX_INVALID_POINTER);
}

} // namespace
