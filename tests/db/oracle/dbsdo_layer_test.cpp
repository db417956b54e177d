/*
 * tests/db/oracle/dbsdo_layer_test.cpp
 *    The coordinate reference of a layer over a geometry-object column, fitted to its
 *    dimension elements: the xy-units rule as a table (the divisors, a range of 0, the last
 *    decimal digit), the Z and measure origins by the layer's flags, and the data extent taking
 *    over from bounds that do not fit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db/oracle/dbsdo_layer.h"
#include "geom/qmgeom.h"
#include "vx_constants.h"

namespace {

/* A layer owning its coordinate reference. */
struct OwnedLayer {
    LAYER rec{};
    OwnedLayer(uint32_t eflags)
    {
        EXPECT_EQ(QmCoordRefCreate(&rec.coordref), 0);
        rec.eflags = eflags;
    }
    ~OwnedLayer() { QmCoordRefFree(rec.coordref); }
    OwnedLayer(const OwnedLayer&) = delete;
    OwnedLayer& operator=(const OwnedLayer&) = delete;
};

DB_SDO_GEOM_METADATA entry_of(std::initializer_list<DB_SDO_DIM_ELEMENT> dims)
{
    DB_SDO_GEOM_METADATA e{};
    for (const DB_SDO_DIM_ELEMENT& d : dims)
        e.dims[e.dim_count++] = d;
    return e;
}

TEST(SdoFitXyUnits, TheDivisorsAsATable)
{
    struct Case {
        double range, tolerance;
        double units;
        bool fits;
        const char* why;
    } cases[] = {
        {1000, 0.005, 2147483647.0 / 6000, true, "the first divisor stands"},
        /* units 1, 1.2, 1.5 and 2 for the divisors 6 to 3: at a tolerance of 0.6 the
         * divisor 3 is the first that makes a unit of it */
        {2147483647.0 / 6, 0.6, 2, true, "divisor 3"},
        {1e12, 0.0005, 2147483647.0 / 1e12, false, "none fits: the divisor 1's units"},
        {0, 0.005, 200, true, "a range of 0 takes the tolerance alone"},
        {-5, 0.005, 200, true, "upper below lower: as a range of 0"},
        {1000, 0, 2147483647.0 / 6000, true, "no tolerance: 0.0005"},
    };
    for (const Case& c : cases) {
        bool fits = !c.fits;
        EXPECT_DOUBLE_EQ(db_sdo_fit_xy_units(c.range, c.tolerance, &fits), c.units) << c.why;
        EXPECT_EQ(fits, c.fits) << c.why;
    }
}

TEST(SdoFitCoordref, BoundsGiveOriginEnvelopeAndUnitsWithoutTheLastDigit)
{
    OwnedLayer layer(VX_EFLAG_STORAGE_EXTERNAL);
    DB_SDO_GEOM_METADATA e = entry_of({{"X", 100, 1100, 0.005}, {"Y", -50, 450, 0.005}});
    bool needs = true;
    ASSERT_EQ(db_sdo_fit_coordref_dims(&e, &layer.rec, nullptr, &needs), 0);
    EXPECT_FALSE(needs);
    double fx = 0, fy = 0, u = 0;
    QmCoordRefGetXY(layer.rec.coordref, &fx, &fy, &u);
    EXPECT_EQ(fx, 100);
    EXPECT_EQ(fy, -50);
    /* 2147483647 / 6000 = 357913.94: the integer part loses its last digit */
    EXPECT_EQ(u, 357910);
    EXPECT_EQ(layer.rec.envelope.minx, 100);
    EXPECT_EQ(layer.rec.envelope.maxy, 450);
    char text[QM_DESCRIPTION_MAX + 1] = "";
    QmCoordRefGetDescription(layer.rec.coordref, text);
    EXPECT_STREQ(text, "UNKNOWN");
}

TEST(SdoFitCoordref, ZAndMeasureOriginsByTheLayersFlags)
{
    /* units of a flagged dimension by the xy rule on its own range: 2147483647 / (17 x 6) =
     * 21053761.2 for Z, / (19 x 6) = 18837575.8 for M, less their last digit; 1 unflagged */
    struct Case {
        uint32_t flags;
        double falsez, falsem, zunits, munits;
    } cases[] = {
        {0, 0, 0, 1, 1},
        {VX_EFLAG_3D, -7, 0, 21053760, 1},
        {VX_EFLAG_MEASURED, 0, -7, 1, 21053760},
        {VX_EFLAG_3D | VX_EFLAG_MEASURED, -7, -9, 21053760, 18837570},
    };
    for (const Case& c : cases) {
        OwnedLayer layer(VX_EFLAG_STORAGE_EXTERNAL | c.flags);
        DB_SDO_GEOM_METADATA e = entry_of(
            {{"X", 0, 10, 0.005}, {"Y", 0, 10, 0.005}, {"Z", -7, 10, 0.005}, {"M", -9, 10, 0.005}});
        ASSERT_EQ(db_sdo_fit_coordref_dims(&e, &layer.rec, nullptr, nullptr), 0);
        double fz = 1, zu = 0, fm = 1, mu = 0;
        QmCoordRefGetZ(layer.rec.coordref, &fz, &zu);
        QmCoordRefGetM(layer.rec.coordref, &fm, &mu);
        EXPECT_EQ(fz, c.falsez) << c.flags;
        EXPECT_EQ(fm, c.falsem) << c.flags;
        EXPECT_EQ(zu, c.zunits) << c.flags;
        EXPECT_EQ(mu, c.munits) << c.flags;
    }
}

TEST(SdoFitCoordref, BoundsThatDoNotFitAskForTheDataExtent)
{
    OwnedLayer layer(VX_EFLAG_STORAGE_EXTERNAL);
    /* bounds of 2e9 at a tolerance of 1e-6: no divisor makes a unit of the tolerance */
    DB_SDO_GEOM_METADATA e = entry_of({{"X", -1e9, 1e9, 1e-6}, {"Y", -1e9, 1e9, 1e-6}});
    bool needs = false;
    ASSERT_EQ(db_sdo_fit_coordref_dims(&e, &layer.rec, nullptr, &needs), 0);
    EXPECT_TRUE(needs);
    EXPECT_EQ(e.dims[0].lower, -1e9); /* nothing changed yet */
    const VX_ENVELOPE data{10, 20, 110, 70};
    ASSERT_EQ(db_sdo_fit_coordref_dims(&e, &layer.rec, &data, nullptr), 0);
    EXPECT_EQ(e.dims[0].lower, 10);
    EXPECT_EQ(e.dims[1].upper, 70);
    EXPECT_EQ(layer.rec.envelope.maxx, 110);
    double fx = 0, fy = 0, u = 0;
    QmCoordRefGetXY(layer.rec.coordref, &fx, &fy, &u);
    EXPECT_EQ(fx, 10);
    EXPECT_EQ(fy, 20);
    /* range 100, divisor 5: 4294967.29, last digit dropped */
    EXPECT_EQ(u, 4294960);
}

TEST(SdoFitCoordref, ASinglePointOfDataTakesTheToleranceAlone)
{
    OwnedLayer layer(VX_EFLAG_STORAGE_EXTERNAL);
    DB_SDO_GEOM_METADATA e = entry_of({{"X", -1e9, 1e9, 1e-6}, {"Y", -1e9, 1e9, 1e-6}});
    const VX_ENVELOPE point{5, 5, 5, 5};
    ASSERT_EQ(db_sdo_fit_coordref_dims(&e, &layer.rec, &point, nullptr), 0);
    double fx = 0, fy = 0, u = 0;
    QmCoordRefGetXY(layer.rec.coordref, &fx, &fy, &u);
    EXPECT_EQ(fx, 5);
    EXPECT_EQ(u, 1e6);
}

TEST(SdoFitCoordref, TooFewDimensionsOrNoReference)
{
    OwnedLayer layer(VX_EFLAG_STORAGE_EXTERNAL);
    DB_SDO_GEOM_METADATA one = entry_of({{"X", 0, 1, 0.5}});
    EXPECT_EQ(db_sdo_fit_coordref_dims(&one, &layer.rec, nullptr, nullptr), -65);
    LAYER bare{};
    DB_SDO_GEOM_METADATA two = entry_of({{"X", 0, 1, 0.5}, {"Y", 0, 1, 0.5}});
    EXPECT_EQ(db_sdo_fit_coordref_dims(&two, &bare, nullptr, nullptr), -65);
}

} // namespace
