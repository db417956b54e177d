/*
 * tests/db/oracle/dbspatialtype_io_test.cpp
 *    Plan:
 *      SdoDimension.*      the dimension rule as a table (shape Z/M x layer 3D/measured)
 *      SdoFromShape.*      binary shape -> object: golden gtypes, triplets and ordinates for
 *                          every kind (Z, measures, ids, holes, multiparts, arcs), ring
 *                          orientation by signed area, and the codes of bad shapes
 *      SdoToShape.*        object -> binary shape: golden bytes (points, rectangles, empty
 *                          multipoints, arcs, circles, collinear arcs, measures), and one bad
 *                          object per check, each a per-row error with nothing written
 *      SdoRoundTrip.*      shapes of the geometry library through both conversions and back
 *                          into the geometry library come back equal, on their own layer kind
 *      SdoToShapeRecord.*  object -> shape record straight: fixed-seed shapes of every kind
 *                          (Z, measures, holes, multiparts) on every layer kind, element forms
 *                          the library never writes and bad objects give the code, record and
 *                          compressed bytes of the binary road; arcs are left to that road
 *      SdoFromShapeParts.* shape -> object from the binary form's parts held apart: seeded
 *                          shapes on every layer kind give the binary road's code, record and
 *                          record bytes, and read back into the shape written; parts that do
 *                          not fit are refused
 *      SdoUnpack.*         the packed form: golden, every cut length, NULL parts and entries
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "common/comp_ftr.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/sdo_shape_bytes.h"
#include "tests/geom/geom_fixture.h"
#include "vx_codes.h"

using sdotest::Bytes;
using sdotest::Curve;
using sdotest::path_shape;
using sdotest::Record;
using sdotest::ShapeOut;

namespace {

// The copy does not depend on the object, so it can still be used after the object is freed.
std::vector<DB_SDO_ELEMENT> elements_of(const DB_SDO_GEOM* g)
{
    return {g->elements, g->elements + g->num_elements};
}

std::vector<double> ordinates_of(const DB_SDO_GEOM* g)
{
    return {g->ordinates, g->ordinates + g->num_ordinates};
}

// Writing the triplets as text, such as (1,4,2)(1,2,1)(5,2,2), keeps the expected values in the
// tables short and makes a failed comparison readable.
std::string text(const std::vector<DB_SDO_ELEMENT>& e)
{
    std::string s;
    for (const DB_SDO_ELEMENT& t : e)
        s += std::string("(").append(std::to_string(t.offset)) +
             std::string(",").append(std::to_string(t.etype)) + "," +
             std::to_string(t.interpretation) + ")";
    return s;
}

// Going up first from the origin makes a ring clockwise, going right first makes it
// counter-clockwise. Both are closed, with five points.
const std::vector<double> kSquareCw = {0, 0, 0, 1, 1, 1, 1, 0, 0, 0};
const std::vector<double> kSquareCcw = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0};

// A point shape is the type word followed directly by its values, with no box and no counts. The
// caller passes x, y and then Z and measure as the type asks for, and nothing here checks that
// they agree.
std::vector<unsigned char> point_shape(uint32_t type, std::vector<double> values)
{
    Bytes b;
    b.u32(type).f64s(values);
    return b.b;
}

std::vector<unsigned char> multipoint_shape(uint32_t type, const std::vector<double>& xy,
                                            const std::vector<double>& z,
                                            const std::vector<double>& m)
{
    /* Same layout as a path after the box, without parts. */
    std::vector<unsigned char> p = path_shape(type, {0}, xy, z, m);
    // A path with one part holds its part count at byte 36 and its single part start at byte 44.
    // Leaving out those two 4 byte fields gives the multipoint layout. This relies on the path
    // being built with exactly one part, and it works for no points too: 48 bytes become 40.
    std::vector<unsigned char> out(p.size() - 8); /* sized once: -O3 misjudges growth */
    std::copy(p.begin(), p.begin() + 36, out.begin());            /* type, box */
    std::copy(p.begin() + 40, p.begin() + 44, out.begin() + 36);  /* point count */
    std::copy(p.begin() + 48, p.end(), out.begin() + 40);         /* points and blocks */
    return out;
}

// The fields z and m say what the shape has, l3 and lm what the layer keeps. The measure slot is 1
// where the third ordinate is the measure instead of Z.
struct DimCase {
    DB_SDO_FAMILY family;
    int32_t z, m, l3, lm;
    int32_t dim, measure_slot;
};

TEST(SdoDimension, TableOfShapeAndLayerFlags)
{
    // Dimension 0 means that the combination has no object form. A line with Z on a layer that is
    // measured but not 3D gets dimension 3 with slot 1, so its Z is dropped and the third ordinate
    // is a measure. A multipoint with Z on that same layer gets dimension 2 and loses Z without
    // gaining a measure.
    const DimCase cases[] = {
        {DB_SDO_FAMILY_NIL, 0, 0, 0, 0, 2, 0},
        {DB_SDO_FAMILY_NIL, 0, 0, 1, 0, 3, 0},
        {DB_SDO_FAMILY_NIL, 0, 0, 0, 1, 3, 0},
        {DB_SDO_FAMILY_NIL, 1, 1, 1, 1, 4, 0},
        {DB_SDO_FAMILY_POINT, 0, 0, 0, 0, 2, 0},
        {DB_SDO_FAMILY_POINT, 1, 0, 0, 0, 3, 0},
        {DB_SDO_FAMILY_POINT, 1, 1, 0, 0, 4, 0},
        {DB_SDO_FAMILY_POINT, 0, 0, 1, 1, 4, 0},
        {DB_SDO_FAMILY_POINT, 0, 1, 0, 1, 3, 1},
        {DB_SDO_FAMILY_LINE, 1, 0, 0, 1, 3,
         1}, /* Z on a measured, not 3D layer: the measure slot */
        {DB_SDO_FAMILY_LINE, 0, 0, 1, 0, 3, 0}, /* 2D on a 3D layer: Z 0 */
        {DB_SDO_FAMILY_LINE, 0, 1, 0, 0, 2, 0}, /* measures where the layer keeps none */
        {DB_SDO_FAMILY_LINE, 0, 1, 1, 0, 3, 0},
        {DB_SDO_FAMILY_POLYGON, 0, 1, 0, 1, 3, 1}, /* measures of a polygon kept */
        {DB_SDO_FAMILY_POLYGON, 0, 1, 0, 0, 2, 0},
        {DB_SDO_FAMILY_POLYGON, 1, 0, 0, 0, 3, 0},
        {DB_SDO_FAMILY_POLYGON, 1, 1, 0, 0, 4, 0},
        {DB_SDO_FAMILY_POLYGON, 0, 0, 1, 1, 4, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 0, 0, 0, 0, 2, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 0, 1, 0, 0, 2, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 1, 0, 0, 0, 3, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 1, 0, 1, 1, 3, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 0, 1, 0, 1, 3, 1},
        {DB_SDO_FAMILY_MULTIPOINT, 1, 0, 0, 1, 2, 0},
        {DB_SDO_FAMILY_MULTIPOINT, 0, 1, 1, 1, 0, 0}, /* would need 4005 */
        {DB_SDO_FAMILY_MULTIPOINT, 1, 1, 1, 1, 0, 0},
        {DB_SDO_FAMILY_UNKNOWN, 0, 0, 0, 0, 0, 0},
    };
    for (const DimCase& c : cases) {
        // The slot starts at -1, a value no row expects, so a call that leaves it unset fails,
        // also in the rows with dimension 0.
        int32_t slot = -1;
        EXPECT_EQ(db_sdo_dimension(c.family, c.z, c.m, c.l3, c.lm, &slot), c.dim)
            << c.family << " z" << c.z << " m" << c.m << " l3 " << c.l3 << " lm " << c.lm;
        EXPECT_EQ(slot, c.measure_slot)
            << c.family << " z" << c.z << " m" << c.m << " l3 " << c.l3 << " lm " << c.lm;
    }
}

// The fields l3 and lm describe the layer and not the shape, so one shape can appear in several
// rows with different results.
struct ToSdoCase {
    const char* what;
    std::vector<unsigned char> shape;
    int32_t l3, lm;
    int32_t gtype;
    std::string elements;
    std::vector<double> ordinates;
};

TEST(SdoFromShape, GoldenObjectsOfEveryKind)
{
    // The gtype is the dimension times 1000 plus the kind. Element offsets count ordinates from 1:
    // the hole of the polygon starts at point 5, so its offset is 5 * 2 + 1 = 11. An arc adds its
    // middle point to the ordinates and shares its start with the segment before it, so in the
    // bulging ring the arc starts at offset 5 with (2, 2), has (3, 1) in the middle, and the next
    // segment starts at offset 9 with (2, 0).
    const ToSdoCase cases[] = {
        {"point", point_shape(1, {1.5, 2}), 0, 0, 2001, "(1,1,1)", {1.5, 2}},
        {"point with Z and measure",
         point_shape(11, {1, 2, 3, 4}),
         0,
         0,
         4001,
         "(1,1,1)",
         {1, 2, 3, 4}},
        {"measured point, measured layer",
         point_shape(21, {1, 2, 4}),
         0,
         1,
         3001,
         "(1,1,1)",
         {1, 2, 4}},
        {"Z point, measured layer: measure 0",
         point_shape(9, {1, 2, 3}),
         0,
         1,
         3001,
         "(1,1,1)",
         {1, 2, 0}},
        {"point on a 3D measured layer",
         point_shape(1, {1, 2}),
         1,
         1,
         4001,
         "(1,1,1)",
         {1, 2, 0, 0}},
        {"line with Z, measured not 3D layer",
         path_shape(10, {0}, {0, 0, 1, 1}, {5, 6}),
         0,
         1,
         3002,
         "(1,2,1)",
         {0, 0, 0, 1, 1, 0}},
        {"2D line on a 3D layer",
         path_shape(3, {0}, {0, 0, 1, 1}),
         1,
         0,
         3002,
         "(1,2,1)",
         {0, 0, 0, 1, 1, 0}},
        {"line with measures",
         path_shape(23, {0}, {0, 0, 1, 1}, {}, {7, 8}),
         0,
         1,
         3002,
         "(1,2,1)",
         {0, 0, 7, 1, 1, 8}},
        {"multiline",
         path_shape(3, {0, 2}, {0, 0, 1, 1, 5, 5, 6, 7}),
         0,
         0,
         2006,
         "(1,2,1)(5,2,1)",
         {0, 0, 1, 1, 5, 5, 6, 7}},
        {"clockwise ring: exterior", path_shape(5, {0}, kSquareCw), 0, 0, 2003, "(1,1003,1)",
         kSquareCw},
        {"counter-clockwise ring: interior, order kept", path_shape(5, {0}, kSquareCcw), 0, 0, 2003,
         "(1,2003,1)", kSquareCcw},
        {"zero-area ring: interior",
         path_shape(5, {0}, {0, 0, 1, 1, 0, 0}),
         0,
         0,
         2003,
         "(1,2003,1)",
         {0, 0, 1, 1, 0, 0}},
        {"polygon with a hole",
         path_shape(5, {0, 5}, {0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 1, 1, 3, 1, 3, 3, 1, 3, 1, 1}),
         0,
         0,
         2007,
         "(1,1003,1)(11,2003,1)",
         {0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 1, 1, 3, 1, 3, 3, 1, 3, 1, 1}},
        {"measured polygon, measured layer: measures kept",
         path_shape(25, {0}, kSquareCw, {}, {1, 2, 3, 4, 5}),
         0,
         1,
         3003,
         "(1,1003,1)",
         {0, 0, 1, 0, 1, 2, 1, 1, 3, 1, 0, 4, 0, 0, 5}},
        {"measured polygon, plain layer", path_shape(25, {0}, kSquareCw, {}, {1, 2, 3, 4, 5}), 0, 0,
         2003, "(1,1003,1)", kSquareCw},
        {"polygon with Z",
         path_shape(19, {0}, kSquareCw, {1, 2, 3, 4, 5}),
         0,
         0,
         3003,
         "(1,1003,1)",
         {0, 0, 1, 0, 1, 2, 1, 1, 3, 1, 0, 4, 0, 0, 5}},
        {"polygon with Z and measures",
         path_shape(15, {0}, {0, 0, 0, 1, 1, 0, 0, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}),
         0,
         0,
         4003,
         "(1,1003,1)",
         {0, 0, 1, 5, 0, 1, 2, 6, 1, 0, 3, 7, 0, 0, 4, 8}},
        {"multipoint with measures, plain layer",
         multipoint_shape(28, {1, 2, 3, 4}, {}, {9, 9}),
         0,
         0,
         2005,
         "(1,1,2)",
         {1, 2, 3, 4}},
        {"multipoint with Z, 3D measured layer",
         multipoint_shape(20, {1, 2, 3, 4}, {5, 6}, {}),
         1,
         1,
         3005,
         "(1,1,2)",
         {1, 2, 5, 3, 4, 6}},
        {"multipoint with measures, measured layer",
         multipoint_shape(28, {1, 2, 3, 4}, {}, {7, 8}),
         0,
         1,
         3005,
         "(1,1,2)",
         {1, 2, 7, 3, 4, 8}},
        {"empty multipoint", multipoint_shape(8, {}, {}, {}), 0, 0, 2005, "", {}},
        {"null shape", point_shape(0, {}), 0, 0, 2000, "", {}},
        {"null shape, 3D layer", point_shape(0, {}), 1, 0, 3000, "", {}},
        {"null shape, 3D measured layer", point_shape(0, {}), 1, 1, 4000, "", {}},
        /* arcs: a line whose points 2 to 3 form an arc (centre (3, 0), clockwise over the top) */
        {"line with an arc at its end",
         path_shape(0x20000003, {0}, {0, 0, 1, 0, 2, 0, 4, 0}, {}, {}, {}, {Curve{2, 3, 0, 0x10}}),
         0,
         0,
         2002,
         "(1,4,2)(1,2,1)(5,2,2)",
         {0, 0, 1, 0, 2, 0, 3, 1, 4, 0}},
        {"two consecutive arcs: one arc string of five points",
         path_shape(0x20000003, {0}, {-2, 0, -1, 0, 0, 0, 2, 0, 4, 0}, {}, {}, {},
                    {Curve{2, 1, 0, 0x10}, Curve{3, 3, 0, 0x10}}),
         0,
         0,
         2002,
         "(1,4,2)(1,2,1)(5,2,2)",
         {-2, 0, -1, 0, 0, 0, 1, 1, 2, 0, 3, 1, 4, 0}},
        {"arcs ending one part and starting the next: one compound each",
         path_shape(0x20000003, {0, 2}, {0, 0, 2, 0, 10, 0, 12, 0}, {}, {}, {},
                    {Curve{0, 1, 0, 0x10}, Curve{2, 11, 0, 0x10}}),
         0,
         0,
         2006,
         "(1,4,1)(1,2,2)(7,4,1)(7,2,2)",
         {0, 0, 1, 1, 2, 0, 10, 0, 11, 1, 12, 0}},
        {"ring with an arc bulging out: compound exterior",
         path_shape(0x20000005, {0}, {0, 0, 0, 2, 2, 2, 2, 0, 0, 0}, {}, {}, {},
                    {Curve{2, 2, 1, 0x10}}),
         0,
         0,
         2003,
         "(1,1005,3)(1,2,1)(5,2,2)(9,2,1)",
         {0, 0, 0, 2, 2, 2, 3, 1, 2, 0, 0, 0}},
    };
    // Each row gets a new object, so nothing left from an earlier row can hide a field that was
    // not set.
    for (const ToSdoCase& c : cases) {
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        ASSERT_EQ(db_shape_to_sdo_geometry(c.shape.data(), c.shape.size(), c.l3, c.lm, g),
                  VX_SUCCESS)
            << c.what;
        EXPECT_EQ(g->gtype, c.gtype) << c.what;
        EXPECT_EQ(text(elements_of(g)), c.elements) << c.what;
        std::vector<double> got = ordinates_of(g);
        // The sizes must agree before the loop below may index the expected ordinates.
        ASSERT_EQ(got.size(), c.ordinates.size()) << c.what;
        // The tolerance is for the middle points of arcs, which are computed with roots or angles.
        // The other ordinates are copies.
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.ordinates[i], 1e-12) << c.what << " " << i;
        db_sdo_geometry_free(g);
    }
}

TEST(SdoFromShape, PointKeepsBothFormsAndIdsAndMeasuresApart)
{
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    // Type 52 is the general point, whose flags say which values follow. The id is an integer
    // behind the doubles, so it is appended on its own after the Z and the measure.
    std::vector<unsigned char> s =
        point_shape(52 | DB_SHAPE_FLAG_Z | DB_SHAPE_FLAG_M | DB_SHAPE_FLAG_IDS, {1, 2, 3, 4});
    Bytes id;
    id.i32(77);
    s.insert(s.end(), id.b.begin(), id.b.end());
    ASSERT_EQ(db_shape_to_sdo_geometry(s.data(), s.size(), 1, 1, g), VX_SUCCESS);
    EXPECT_EQ(g->gtype, 4001);
    // The values are held in the point fields as well as in the ordinates, which lets a later step
    // choose either form without reading the shape again.
    EXPECT_EQ(g->point_x, 1);
    EXPECT_EQ(g->point_y, 2);
    EXPECT_EQ(g->point_z, 3);
    EXPECT_EQ(g->point_m, 4);
    EXPECT_EQ(g->point_id, 77);
    EXPECT_EQ(g->has_ids, 1);
    EXPECT_EQ(g->null_mask, 0u); /* the writer binds SDO_POINT or the element form */
    db_sdo_geometry_free(g);
}

TEST(SdoFromShape, ArcMiddlePointTakesMeanZAndMeasureAndTheStartsId)
{
    // The shape has two points and one arc, and each of them has Z, a measure and an id, so every
    // value of the inserted point can be told apart from those of the ends.
    std::vector<unsigned char> s = path_shape(
        50 | DB_SHAPE_FLAG_Z | DB_SHAPE_FLAG_M | DB_SHAPE_FLAG_IDS | DB_SHAPE_FLAG_CURVES, {0},
        {1, 0, -1, 0}, {10, 20}, {100, 300}, {5, 6}, {Curve{0, 0, 0, 0x18}});
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    ASSERT_EQ(db_shape_to_sdo_geometry(s.data(), s.size(), 1, 1, g), VX_SUCCESS);
    EXPECT_EQ(g->gtype, 4002);
    EXPECT_EQ(text(elements_of(g)), "(1,4,1)(1,2,2)");
    std::vector<double> o = ordinates_of(g);
    // Three points of four ordinates make 12. The inserted middle point is the second one, so its
    // x, y, Z and measure are at indexes 4 to 7.
    ASSERT_EQ(o.size(), 12u);
    EXPECT_NEAR(o[4], 0, 1e-12); /* counter-clockwise from (1, 0) to (-1, 0): over (0, 1) */
    EXPECT_NEAR(o[5], 1, 1e-12);
    EXPECT_EQ(o[6], 15);
    EXPECT_EQ(o[7], 200);
    ASSERT_EQ(g->num_ids, 3);
    // The ids and measures are also kept in arrays of their own with one entry for each point of
    // the object, so the inserted middle point needs an entry there too. An id cannot be averaged,
    // so it repeats the start's 5.
    EXPECT_EQ(std::vector<int32_t>(g->ids, g->ids + 3), (std::vector<int32_t>{5, 5, 6}));
    ASSERT_EQ(g->num_measures, 3);
    EXPECT_EQ(g->measures[1], 200);
    db_sdo_geometry_free(g);
}

TEST(SdoFromShape, BadShapesArePerRowErrors)
{
    std::vector<unsigned char> square = path_shape(5, {0}, kSquareCw);
    // One byte is missing from the end of an otherwise good polygon, so only a check against the
    // full length can catch it.
    std::vector<unsigned char> cut(square.begin(), square.end() - 1);
    // The two codes tell two situations apart. A type word that is not taken, or a shape the layer
    // has no form for, gives the geometry type code. Bytes, part starts or curves that do not fit
    // together give the shape code.
    struct Bad {
        const char* what;
        std::vector<unsigned char> shape;
        int32_t l3, lm, rc;
    } cases[] = {
        {"multipatch type", point_shape(31, {0, 0}), 0, 0, VX_INVALID_GEOMETRY_TYPE},
        {"type 54", point_shape(54, {0, 0}), 0, 0, VX_INVALID_GEOMETRY_TYPE},
        {"unknown bits", point_shape(0x00010001, {0, 0}), 0, 0, VX_INVALID_GEOMETRY_TYPE},
        {"empty bytes", {}, 0, 0, VX_INVALID_SHAPE},
        {"cut point", point_shape(9, {1, 2}), 0, 0, VX_INVALID_SHAPE},
        {"cut polygon", cut, 0, 0, VX_INVALID_SHAPE},
        {"first part start not 0", path_shape(3, {1}, {0, 0, 1, 1}), 0, 0, VX_INVALID_SHAPE},
        {"part start past the points", path_shape(3, {0, 9}, {0, 0, 1, 1}), 0, 0, VX_INVALID_SHAPE},
        {"curve at a part's last point",
         path_shape(0x20000003, {0}, {0, 0, 1, 1}, {}, {}, {}, {Curve{1, 0, 0, 0}}), 0, 0,
         VX_INVALID_SHAPE},
        {"curve across two parts",
         path_shape(0x20000003, {0, 2}, {0, 0, 1, 1, 2, 2, 3, 3}, {}, {}, {}, {Curve{1, 0, 0, 0}}),
         0, 0, VX_INVALID_SHAPE},
        {"curves out of order",
         path_shape(0x20000003, {0}, {0, 0, 1, 1, 2, 2, 3, 3}, {}, {}, {},
                    {Curve{2, 0, 0, 0}, Curve{1, 0, 0, 0}}),
         0, 0, VX_INVALID_SHAPE},
        {"multipoint with measures on a 3D measured layer", multipoint_shape(28, {1, 2}, {}, {3}),
         1, 1, VX_INVALID_GEOMETRY_TYPE},
    };
    // A curve needs its start and the next point in the same part. With parts starting at 0 and 2,
    // a curve at point 1 would end at point 2, which belongs to the other part, and so it is
    // refused.
    for (const Bad& c : cases) {
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        EXPECT_EQ(db_shape_to_sdo_geometry(c.shape.data(), c.shape.size(), c.l3, c.lm, g), c.rc)
            << c.what;
        db_sdo_geometry_free(g);
    }
}

/* ---- object -> shape ---- */

TEST(SdoToShape, GoldenBytes)
{
    // The flags l3 and lm decide how the third ordinate is read. The point (1, 2, 3) with gtype
    // 3001 becomes a measured point on a measured layer and a Z point on a plain one. Where the
    // layer keeps a value that the object does not have, the expected shape holds 0.
    struct Golden {
        const char* what;
        int32_t gtype;
        std::vector<DB_SDO_ELEMENT> elements;
        std::vector<double> ordinates;
        int32_t l3, lm;
        std::vector<unsigned char> shape;
    } cases[] = {
        {"empty", 2000, {}, {}, 0, 0, point_shape(0, {})},
        {"point", 2001, {{1, 1, 1}}, {1, 2}, 0, 0, point_shape(1, {1, 2})},
        {"point with Z and measure",
         4001,
         {{1, 1, 1}},
         {1, 2, 3, 4},
         1,
         1,
         point_shape(11, {1, 2, 3, 4})},
        {"3D point on a measured layer: the measure",
         3001,
         {{1, 1, 1}},
         {1, 2, 3},
         0,
         1,
         point_shape(21, {1, 2, 3})},
        {"3D point on a plain layer: Z",
         3001,
         {{1, 1, 1}},
         {1, 2, 3},
         0,
         0,
         point_shape(9, {1, 2, 3})},
        {"2D point on a measured layer: measure 0",
         2001,
         {{1, 1, 1}},
         {1, 2},
         0,
         1,
         point_shape(21, {1, 2, 0})},
        {"optimized rectangle",
         2003,
         {{1, 1003, 3}},
         {0, 0, 2, 1},
         0,
         0,
         path_shape(5, {0}, {0, 0, 0, 1, 2, 1, 2, 0, 0, 0})},
        {"interior rectangle runs counter-clockwise",
         2007,
         {{1, 1003, 3}, {5, 2003, 3}},
         {0, 0, 4, 4, 1, 1, 2, 2},
         0,
         0,
         path_shape(5, {0, 5}, {0, 0, 0, 4, 4, 4, 4, 0, 0, 0, 1, 1, 2, 1, 2, 2, 1, 2, 1, 1})},
        {"empty multipoint", 2005, {}, {}, 0, 0, multipoint_shape(8, {}, {}, {})},
        {"multipoint",
         2005,
         {{1, 1, 2}},
         {1, 2, 3, 4},
         0,
         0,
         multipoint_shape(8, {1, 2, 3, 4}, {}, {})},
        {"multipoint with Z",
         3005,
         {{1, 1, 2}},
         {1, 2, 3, 4, 5, 6},
         0,
         0,
         multipoint_shape(20, {1, 2, 4, 5}, {3, 6}, {})},
        {"3D multipoint, measured layer: the measure",
         3005,
         {{1, 1, 2}},
         {1, 2, 3, 4, 5, 6},
         0,
         1,
         multipoint_shape(28, {1, 2, 4, 5}, {}, {3, 6})},
        {"multipoint on a 3D measured layer: measures 0",
         3005,
         {{1, 1, 1}},
         {1, 2, 3},
         1,
         1,
         multipoint_shape(18, {1, 2}, {3}, {0})},
        {"line", 2002, {{1, 2, 1}}, {0, 0, 1, 1}, 0, 0, path_shape(3, {0}, {0, 0, 1, 1})},
        {"3D line on a measured layer: measures",
         3002,
         {{1, 2, 1}},
         {0, 0, 5, 1, 1, 6},
         0,
         1,
         path_shape(23, {0}, {0, 0, 1, 1}, {}, {5, 6})},
        {"2D line on a measured layer: measures 0",
         2002,
         {{1, 2, 1}},
         {0, 0, 1, 1},
         0,
         1,
         path_shape(23, {0}, {0, 0, 1, 1}, {}, {0, 0})},
        {"4D multiline",
         4006,
         {{1, 2, 1}, {9, 2, 1}},
         {0, 0, 1, 2, 1, 1, 3, 4, 5, 5, 5, 6, 6, 6, 7, 8},
         1,
         1,
         path_shape(13, {0, 2}, {0, 0, 1, 1, 5, 5, 6, 6}, {1, 3, 5, 7}, {2, 4, 6, 8})},
        {"3D polygon, measured layer: the measure",
         3003,
         {{1, 1003, 1}},
         {0, 0, 1, 0, 1, 2, 1, 1, 3, 0, 0, 1},
         0,
         1,
         path_shape(25, {0}, {0, 0, 0, 1, 1, 1, 0, 0}, {}, {1, 2, 3, 1})},
        {"3D polygon, plain layer: Z",
         3003,
         {{1, 1003, 1}},
         {0, 0, 1, 0, 1, 2, 1, 1, 3, 0, 0, 1},
         0,
         0,
         path_shape(19, {0}, {0, 0, 0, 1, 1, 1, 0, 0}, {1, 2, 3, 1})},
        {"collinear arc points: two straight segments",
         2002,
         {{1, 2, 2}},
         {0, 0, 1, 1, 2, 2},
         0,
         0,
         path_shape(3, {0}, {0, 0, 1, 1, 2, 2})},
    };
    // A rectangle is stored as two corners and has to come out as five points. The corners (0, 0)
    // and (2, 1) become (0, 0), (0, 1), (2, 1), (2, 0), (0, 0), which is clockwise for an exterior
    // ring, while an interior one runs the other way round.
    for (const Golden& c : cases) {
        Record r(c.gtype, c.elements, c.ordinates, c.l3, c.lm);
        ShapeOut out;
        ASSERT_EQ(out.read(r.g), VX_SUCCESS) << c.what;
        // The whole byte string is compared, so the box, the counts and the order of the blocks
        // are checked together with the coordinates.
        EXPECT_EQ(out.bytes(), c.shape) << c.what;
        // The type handed back beside the buffer must equal the type word in the first four bytes.
        // Adding 0u makes the signed value unsigned, so that flag bits compare without a sign.
        EXPECT_EQ(static_cast<uint32_t>(out.type), db_shape_get_i32(c.shape.data()) + 0u) << c.what;
    }
}

TEST(SdoToShape, PointStoredOnlyInSdoPoint)
{
    Record r(3001, {}, {}, 1, 0);
    // Both arrays are marked NULL, so the point fields are the only place left to take the
    // coordinates from.
    r.g->null_mask = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
    r.g->point_x = 1;
    r.g->point_y = 2;
    r.g->point_z = 3;
    ShapeOut out;
    ASSERT_EQ(out.read(r.g), VX_SUCCESS);
    EXPECT_EQ(out.bytes(), point_shape(9, {1, 2, 3}));
    // The same record is now read as one of a measured layer without Z. The value still in point_z
    // must not come through as the measure.
    r.g->has_z = 0;
    r.g->has_measures = 1; /* a measured layer: the measure of such a point is 0 */
    r.g->gtype = 2001;
    ASSERT_EQ(out.read(r.g), VX_SUCCESS);
    EXPECT_EQ(out.bytes(), point_shape(21, {1, 2, 0}));
}

TEST(SdoToShape, PointIdsKeptApartComeBackInTheIdBlock)
{
    /* a write's record read as it is: ids (not a column of the object) and measures apart */
    Record r(2002, {{1, 2, 1}}, {0, 0, 1, 1, 2, 0}, 0, 1);
    // The object has dimension 2, so its six ordinates are three points and hold no measures. The
    // separate arrays run parallel to the points, with one entry for each, and their counts must
    // say 3 for the values to be used.
    r.g->has_ids = 1;
    r.g->num_ids = 3;
    r.g->num_measures = 3;
    const int32_t ids[] = {4, 5, 6};
    const double measures[] = {7, 8, 9};
    // The copies write three entries into each array, so the record must have been made with room
    // for at least as many entries as it has points.
    std::memcpy(r.g->ids, ids, sizeof ids);
    std::memcpy(r.g->measures, measures, sizeof measures);
    ShapeOut out;
    ASSERT_EQ(out.read(r.g), VX_SUCCESS);
    // Ids need the general line type 50 with its flags. Without ids the same layer gives type 23,
    // as the golden table shows.
    EXPECT_EQ(out.bytes(), path_shape(50 | DB_SHAPE_FLAG_M | DB_SHAPE_FLAG_IDS, {0},
                                      {0, 0, 1, 1, 2, 0}, {}, {7, 8, 9}, {4, 5, 6}));
}

/* The curve block of a shape with arcs, by the checked view. */
DB_SHAPE_VIEW view_of(const ShapeOut& out)
{
    DB_SHAPE_VIEW v;
    // This is a soft check because the fatal form needs a function that returns void. The tests go
    // on to check the point or curve count themselves before they use the view.
    EXPECT_EQ(db_shape_view_parse(out.buffer, out.length, &v), VX_SUCCESS);
    return v;
}

TEST(SdoToShape, ArcStringOfThreePointsGivesTwoPointsAndOneCurve)
{
    // The middle point (0, 1) is not kept as a vertex. It only serves to find the centre and the
    // direction, which go into the curve record.
    Record r(2002, {{1, 2, 2}}, {1, 0, 0, 1, -1, 0});
    ShapeOut out;
    ASSERT_EQ(out.read(r.g), VX_SUCCESS);
    EXPECT_EQ(static_cast<uint32_t>(out.type), 50u | DB_SHAPE_FLAG_CURVES);
    DB_SHAPE_VIEW v = view_of(out);
    ASSERT_EQ(v.point_count, 2);
    EXPECT_EQ(v.x(0), 1);
    EXPECT_EQ(v.x(1), -1);
    // The box bytes are copied out first, since the view gives them as raw bytes, which need not
    // be aligned for doubles.
    double box[4];
    std::memcpy(box, v.box, sizeof box);
    EXPECT_EQ(box[0], -1);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], 1);
    // No stored vertex has y 1, so a box taken from the two vertices alone would be flat, with
    // ymax 0.
    EXPECT_NEAR(box[3], 1, 1e-12); /* the top point of the arc */
    ASSERT_EQ(v.curve_count, 1);
    // The record is read by byte position: start index at 0, curve type at 4, centre at 8 and 16,
    // direction bits at 24.
    const unsigned char* c = v.curve(0);
    EXPECT_EQ(db_shape_get_i32(c), 0);
    EXPECT_EQ(db_shape_get_i32(c + 4), 1);
    EXPECT_NEAR(db_shape_get_f64(c + 8), 0, 1e-12);
    EXPECT_NEAR(db_shape_get_f64(c + 16), 0, 1e-12);
    EXPECT_EQ(db_shape_get_i32(c + 24), DB_SDO_ARC_CCW | DB_SDO_ARC_MINOR);
}

TEST(SdoToShape, CircleIsClosedWithOneFullArc)
{
    // The three points lie on the circumference and run clockwise from the top over the right to
    // the bottom. The object does not repeat its first point, so the conversion has to close the
    // ring itself.
    Record r(2003, {{1, 1003, 4}}, {0, 1, 1, 0, 0, -1});
    ShapeOut out;
    ASSERT_EQ(out.read(r.g), VX_SUCCESS);
    DB_SHAPE_VIEW v = view_of(out);
    EXPECT_EQ(v.type_word, 51u | DB_SHAPE_FLAG_CURVES);
    ASSERT_EQ(v.point_count, 2);
    // The ring consists of the start point twice, and the single arc between them is the whole
    // circle. Its two ends are equal, so only the centre in the curve record says how large the
    // circle is.
    EXPECT_EQ(v.x(0), v.x(1));
    EXPECT_EQ(v.y(0), v.y(1));
    double box[4];
    std::memcpy(box, v.box, sizeof box);
    // For the unit circle about the origin the four sides of the box are -1, -1, 1 and 1, so one
    // check of the absolute value does for all of them.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(box[i]), 1, 1e-12) << i;
    ASSERT_EQ(v.curve_count, 1);
    EXPECT_EQ(db_shape_get_i32(v.curve(0) + 24), 0); /* clockwise, not minor */
    unsigned char* dense = nullptr;
    size_t dense_length = 0;
    // Densifying reads the shape from its bytes, so it also proves that a reader can recover the
    // full circle from two equal points and one curve.
    ASSERT_EQ(db_shape_densify_arcs(out.buffer, out.length, &dense, &dense_length), VX_SUCCESS);
    ASSERT_NE(dense, nullptr);
    DB_SHAPE_VIEW d;
    ASSERT_EQ(db_shape_view_parse(dense, dense_length, &d), VX_SUCCESS);
    EXPECT_EQ(d.point_count, 180); /* 179 vertices and the closing point */
    std::free(dense);
}

TEST(SdoToShape, CompoundLineReadsBackAsItsArc)
{
    // The path goes from a shape to an object and back. In between, the object holds five points,
    // because the arc's middle (3, 1) is added; the way back has to drop it again to reach the
    // four vertices.
    std::vector<unsigned char> shape =
        path_shape(0x20000003, {0}, {0, 0, 1, 0, 2, 0, 4, 0}, {}, {}, {}, {Curve{2, 3, 0, 0x10}});
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    ASSERT_EQ(db_shape_to_sdo_geometry(shape.data(), shape.size(), 0, 0, g), VX_SUCCESS);
    ShapeOut out;
    ASSERT_EQ(out.read(g), VX_SUCCESS);
    DB_SHAPE_VIEW v = view_of(out);
    // The shape went in with the simple line type 3 and a curve flag, and it comes back as the
    // general type 50 with that flag. The two therefore cannot be compared byte for byte, and the
    // test looks at the fields.
    EXPECT_EQ(v.type_word, 50u | DB_SHAPE_FLAG_CURVES);
    ASSERT_EQ(v.point_count, 4);
    for (int32_t k = 0; k < 4; ++k)
        EXPECT_EQ(v.x(k), (std::vector<double>{0, 1, 2, 4})[static_cast<size_t>(k)]);
    ASSERT_EQ(v.curve_count, 1);
    EXPECT_EQ(v.curve_start(0), 2);
    EXPECT_NEAR(db_shape_get_f64(v.curve(0) + 8), 3, 1e-12);
    EXPECT_NEAR(db_shape_get_f64(v.curve(0) + 16), 0, 1e-12);
    EXPECT_EQ(db_shape_get_i32(v.curve(0) + 24), DB_SDO_ARC_MINOR);
    double ymax = 0;
    // The box is xmin, ymin, xmax, ymax in doubles, so ymax starts 24 bytes in.
    std::memcpy(&ymax, v.box + 24, 8);
    EXPECT_NEAR(ymax, 1, 1e-12); /* the arc's top */
    db_sdo_geometry_free(g);
}

TEST(SdoToShape, BadObjectsArePerRowErrorsWithNothingWritten)
{
    // Kinds that the conversion does not take, whether by gtype, etype or interpretation, give the
    // geometry type code. Known kinds whose offsets or counts do not fit give the shape code.
    // Offset 2 in a 2D object, for example, is the y of the first point, so no element can start
    // there.
    struct Bad {
        const char* what;
        int32_t gtype;
        std::vector<DB_SDO_ELEMENT> elements;
        std::vector<double> ordinates;
        int32_t rc;
    } cases[] = {
        {"element offset past the ordinates",
         2002,
         {{7, 2, 1}},
         {0, 0, 1, 1, 2, 2},
         VX_INVALID_SHAPE},
        {"offset not at a point", 2002, {{2, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"offset 0", 2002, {{0, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"negative offset", 2002, {{-3, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"offsets going back", 2006, {{3, 2, 1}, {1, 2, 1}}, {0, 0, 1, 1, 2, 2}, VX_INVALID_SHAPE},
        {"point with 0 ordinates and no SDO_POINT", 2001, {{1, 1, 1}}, {}, VX_INVALID_SHAPE},
        {"point with fewer ordinates than its dimension",
         3001,
         {{1, 1, 1}},
         {1, 2},
         VX_INVALID_SHAPE},
        {"ordinates not whole points", 2002, {{1, 2, 1}}, {0, 0, 1, 1, 2}, VX_INVALID_SHAPE},
        {"ordinates without elements", 2002, {}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"unknown gtype 2008", 2008, {{1, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"one-digit gtype", 2, {{1, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"negative gtype", -2002, {{1, 2, 1}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"dimension 5", 5002, {{1, 2, 1}}, {0, 0, 0, 0, 0}, VX_INVALID_GEOMETRY_TYPE},
        {"linear-referencing gtype",
         3302,
         {{1, 2, 1}},
         {0, 0, 0, 1, 1, 1},
         VX_INVALID_GEOMETRY_TYPE},
        {"collection", 2004, {{1, 1, 1}}, {0, 0}, VX_INVALID_GEOMETRY_TYPE},
        {"4D multipoint", 4005, {{1, 1, 1}}, {0, 0, 0, 0}, VX_INVALID_GEOMETRY_TYPE},
        {"4D collection", 4004, {{1, 1, 1}}, {0, 0, 0, 0}, VX_INVALID_GEOMETRY_TYPE},
        {"etype 3 ring", 2003, {{1, 3, 1}}, kSquareCw, VX_INVALID_GEOMETRY_TYPE},
        {"points inside a line", 2002, {{1, 1, 2}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"etype 0", 2002, {{1, 0, 1}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"unknown interpretation", 2002, {{1, 2, 7}}, {0, 0, 1, 1}, VX_INVALID_GEOMETRY_TYPE},
        {"compound sub-element of interpretation 3",
         2002,
         {{1, 4, 1}, {1, 2, 3}},
         {0, 0, 1, 1},
         VX_INVALID_GEOMETRY_TYPE},
        {"compound sub-element of etype 1003",
         2003,
         {{1, 1005, 1}, {1, 1003, 1}},
         kSquareCw,
         VX_INVALID_GEOMETRY_TYPE},
        {"compound counting past the triplets",
         2002,
         {{1, 4, 3}, {1, 2, 1}},
         {0, 0, 1, 1},
         VX_INVALID_SHAPE},
        {"compound of no sub-elements", 2002, {{1, 4, 0}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"compound whose first sub-element starts elsewhere",
         2002,
         {{1, 4, 1}, {3, 2, 1}},
         {0, 0, 1, 1, 2, 2},
         VX_INVALID_SHAPE},
        {"arc string of two points", 2002, {{1, 2, 2}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"arc string of four points",
         2002,
         {{1, 2, 2}},
         {0, 0, 1, 1, 2, 0, 3, 3},
         VX_INVALID_SHAPE},
        {"rectangle of three points", 2003, {{1, 1003, 3}}, {0, 0, 1, 1, 2, 2}, VX_INVALID_SHAPE},
        {"circle of two points", 2003, {{1, 1003, 4}}, {0, 0, 1, 1}, VX_INVALID_SHAPE},
        {"circle through collinear points",
         2003,
         {{1, 1003, 4}},
         {0, 0, 1, 1, 2, 2},
         VX_INVALID_SHAPE},
    };
    // An arc string needs an odd number of points, three for the first arc and two more for each
    // following one, because neighbouring arcs share a point. This is why strings of two and of
    // four points are refused while the two-arc line above has five.
    for (const Bad& c : cases) {
        Record r(c.gtype, c.elements, c.ordinates);
        ShapeOut out;
        EXPECT_EQ(out.read(r.g), c.rc) << c.what;
        // The length must stay 0 on an error, so a caller that looks only at the length finds no
        // half written shape.
        EXPECT_EQ(out.length, 0u) << c.what;
    }
}

TEST(SdoToShape, BufferGrowsAndIsReused)
{
    // The 500 points give a shape far larger than the first one, so the second read cannot fit
    // into the buffer made for a single point.
    std::vector<double> ords;
    for (int i = 0; i < 500; ++i) {
        ords.push_back(i);
        ords.push_back(i % 7);
    }
    Record big(2002, {{1, 2, 1}}, ords);
    Record small(2001, {{1, 1, 1}}, {1, 2});
    ShapeOut out;
    ASSERT_EQ(out.read(small.g), VX_SUCCESS);
    // A plain point takes 4 bytes for the type and 16 for its coordinates.
    EXPECT_GE(out.capacity, 20u);
    ASSERT_EQ(out.read(big.g), VX_SUCCESS);
    // The sum is type word, box, part and point counts, one part start, and 16 bytes for each
    // point: 8048 bytes.
    EXPECT_EQ(out.length, 4u + 32 + 8 + 4 + 16 * 500);
    EXPECT_GE(out.capacity, out.length);
    // Capacity and address are noted after the large read. The small read that follows must leave
    // both as they are and change only the length, so a fetch of many rows does not allocate again
    // for each row.
    size_t capacity = out.capacity;
    unsigned char* kept = out.buffer;
    ASSERT_EQ(out.read(small.g), VX_SUCCESS);
    EXPECT_EQ(out.capacity, capacity);
    EXPECT_EQ(out.buffer, kept);
    EXPECT_EQ(out.length, 20u);
}

/* ---- through the geometry library and back ---- */

struct ZmShape {
    FEATURE_STRUCT* p = nullptr;
    // The grid starts at -50 in x and y and at -10 in Z and measures, with 1000 steps to the unit.
    // Coordinates with up to three decimals therefore land on the grid, and the tests can expect
    // them back unchanged. The reference is freed here while the shape lives on, so the shape must
    // not depend on it.
    ZmShape()
    {
        COORDREF* c = nullptr;
        EXPECT_EQ(QmCoordRefCreate(&c), 0);
        EXPECT_EQ(QmCoordRefSetXY(c, -50, -50, 1000), 0);
        EXPECT_EQ(QmCoordRefSetZ(c, -10, 1000), 0);
        EXPECT_EQ(QmCoordRefSetM(c, -10, 1000), 0);
        EXPECT_EQ(QmShapeCreate(c, &p), 0);
        QmCoordRefFree(c);
    }
    ~ZmShape() { QmShapeFree(p); }
    // The destructor frees the shape, so a copied object would free the same one twice.
    ZmShape(const ZmShape&) = delete;
    ZmShape& operator=(const ZmShape&) = delete;
};

std::vector<unsigned char> binary_of(const FEATURE_STRUCT* s)
{
    // The size is asked for first and the buffer made from it. It is then cut to the number of
    // bytes really written, so that the length passed on describes the shape and holds no spare
    // bytes behind it.
    int32_t size = 0, written = 0;
    EXPECT_EQ(QmShapeGetBinarySize(s, &size), 0);
    std::vector<unsigned char> b(static_cast<size_t>(size));
    EXPECT_EQ(QmShapeToBinaryByteOrder(s, size, &written, b.data()), 0);
    b.resize(static_cast<size_t>(written));
    return b;
}

TEST(SdoRoundTrip, GeometryLibraryShapesOnTheirOwnLayerKind)
{
    using geomtest::Pts;
    Pts square = geomtest::box(0, 0, 10, 10);
    // The hole's ring follows the outer ring in the same part, which is why that polygon is built
    // below with ten points but one part. The two separate squares need two parts, starting at 0
    // and 5.
    Pts with_hole = square;
    for (const VX_POINT& p : geomtest::box(2, 2, 4, 4))
        with_hole.push_back(p);
    Pts two_squares = square;
    for (const VX_POINT& p : geomtest::box(20, 0, 25, 5))
        two_squares.push_back(p);
    std::vector<double> z10 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                        m10 = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    std::vector<double> z5(z10.begin(), z10.begin() + 5), m5(m10.begin(), m10.begin() + 5);
    // Each case names the layer kind that matches the shape's own Z and measures. Nothing is
    // dropped or padded on the way, and the shape that comes back can be compared as a whole.
    struct Case {
        const char* what;
        int32_t l3, lm;
        std::function<int32_t(FEATURE_STRUCT*)> build;
    } cases[] = {
        {"point", 0, 0,
         [](FEATURE_STRUCT* s) {
             // The coordinates in these cases are multiples of 0.001, the step of the grid, so
             // storing them loses nothing.
             VX_POINT p{1.25, -3.5};
             return QmShapeGeneratePoint(1, &p, nullptr, nullptr, s);
         }},
        {"point ZM", 1, 1,
         [](FEATURE_STRUCT* s) {
             VX_POINT p{1.25, -3.5};
             double z = 2.5, m = 7.75;
             return QmShapeGeneratePoint(1, &p, &z, &m, s);
         }},
        {"point M", 0, 1,
         [](FEATURE_STRUCT* s) {
             VX_POINT p{1.25, -3.5};
             double m = 7.75;
             return QmShapeGeneratePoint(1, &p, nullptr, &m, s);
         }},
        {"multipoint Z", 1, 0,
         [](FEATURE_STRUCT* s) {
             VX_POINT p[] = {{1, 2}, {3, 4.5}};
             double z[] = {5, 6};
             return QmShapeGeneratePoint(2, p, z, nullptr, s);
         }},
        {"multipoint M", 0, 1,
         [](FEATURE_STRUCT* s) {
             VX_POINT p[] = {{1, 2}, {3, 4.5}};
             double m[] = {5, 6};
             return QmShapeGeneratePoint(2, p, nullptr, m, s);
         }},
        {"line M", 0, 1,
         [](FEATURE_STRUCT* s) {
             VX_POINT p[] = {{0, 0}, {10.5, 0}, {10.5, 7.125}};
             double m[] = {0, 10.5, 17.625};
             return QmShapeGenerateLine(3, 1, nullptr, p, nullptr, m, s);
         }},
        {"multiline ZM", 1, 1,
         [](FEATURE_STRUCT* s) {
             VX_POINT p[] = {{0, 0}, {5, 5}, {6, 5}, {9, 0}, {9, 9}};
             int32_t parts[] = {0, 2};
             double z[] = {1, 2, 3, 4, 5}, m[] = {5, 4, 3, 2, 1};
             return QmShapeGenerateLine(5, 2, parts, p, z, m, s);
         }},
        {"polygon", 0, 0,
         [&](FEATURE_STRUCT* s) {
             return QmShapeGeneratePolygon(5, 1, nullptr, square.data(), nullptr, nullptr, s);
         }},
        {"polygon M on a measured layer", 0, 1,
         [&](FEATURE_STRUCT* s) {
             return QmShapeGeneratePolygon(5, 1, nullptr, square.data(), nullptr, m5.data(), s);
         }},
        {"polygon with a hole ZM", 1, 1,
         [&](FEATURE_STRUCT* s) {
             return QmShapeGeneratePolygon(10, 1, nullptr, with_hole.data(), z10.data(), m10.data(),
                                           s);
         }},
        {"multipolygon Z", 1, 0,
         [&](FEATURE_STRUCT* s) {
             int32_t parts[] = {0, 5};
             return QmShapeGeneratePolygon(10, 2, parts, two_squares.data(), z10.data(), nullptr,
                                           s);
         }},
    };
    // The shapes are built only here, inside the loop. The lambdas that capture by reference use
    // the vectors above, which live until the end of the test.
    for (const Case& c : cases) {
        ZmShape src;
        ASSERT_EQ(c.build(src.p), 0) << c.what;
        std::vector<unsigned char> bin = binary_of(src.p);
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        ASSERT_EQ(db_shape_to_sdo_geometry(bin.data(), bin.size(), c.l3, c.lm, g), VX_SUCCESS)
            << c.what;
        /* what a fetch sees: the object's fields, the layer's flags */
        Record fetched(g->gtype, elements_of(g), ordinates_of(g), c.l3, c.lm);
        // The record's constructor takes gtype, elements, ordinates and layer flags but no point
        // fields, so x and y of the point are carried over by hand. This has to happen before the
        // object is freed.
        fetched.g->point_x = g->point_x;
        fetched.g->point_y = g->point_y;
        db_sdo_geometry_free(g);
        ShapeOut out;
        ASSERT_EQ(out.read(fetched.g), VX_SUCCESS) << c.what;
        ZmShape back;
        ASSERT_EQ(QmShapeFromBinaryByteOrder(out.buffer, static_cast<int32_t>(out.length),
                                             QM_BINARY_VERIFY, back.p),
                  0)
            << c.what;
        // The comparison helper reports its own failures without knowing the case, so the trace
        // adds the name.
        SCOPED_TRACE(c.what);
        geomtest::expect_same_shape(src.p, back.p);
    }
}

/* ---- straight into the shape record ---- */

/* The shape and code the binary road (bytes, densified when with arcs, read) gives. */
int32_t binary_road(const DB_SDO_GEOM* g, int32_t flags, FEATURE_STRUCT* shape, bool* arcs)
{
    // This is the reference that the direct conversion is measured against. The object becomes
    // binary shape bytes, arcs are turned into vertices, and the geometry library reads the
    // result. The returned code may come from any of the three steps.
    ShapeOut out;
    int32_t rc = out.read(g);
    *arcs = (static_cast<uint32_t>(out.type) & DB_SHAPE_FLAG_CURVES) != 0;
    if (rc != VX_SUCCESS)
        return rc;
    unsigned char* dense = nullptr;
    size_t dense_length = 0;
    // Shapes without arcs skip this step, so the buffer stays null and the library is given the
    // original bytes.
    if (*arcs && (rc = db_shape_densify_arcs(out.buffer, out.length, &dense, &dense_length)) != 0)
        return rc;
    rc = dense != nullptr ? QmShapeFromBinaryByteOrder(dense, static_cast<int32_t>(dense_length),
                                                       flags, shape)
                          : QmShapeFromBinaryByteOrder(out.buffer,
                                                       static_cast<int32_t>(out.length), flags,
                                                       shape);
    // Without arcs the pointer is null, which std::free accepts.
    std::free(dense);
    return rc;
}

/* The shape compressed for a layer of eflags, as the fetch hands it over. */
std::vector<unsigned char> compressed_bytes(const FEATURE_STRUCT* shape, int32_t eflags)
{
    // The compression works on a copy with the same entity type and coordinate reference, so the
    // shape under test stays as it was for later checks.
    zyltest::ShapePtr c = zyltest::make_shape(shape->entity, {}, {}, {}, shape->coordref);
    EXPECT_EQ(QmsShapeMemcpy(c.get(), shape), 0);
    EXPECT_EQ(VXS_feature_compress(c.get(), eflags), 0);
    const int32_t n = VXS_get_compressed_buffer_size(c.get());
    // A size of zero or below gives an empty vector instead of a range that runs backwards. The
    // bytes are copied before the temporary shape is released.
    return {c->data, c->data + (n > 0 ? n : 0)};
}

/* Fixed-seed shapes of the geometry library: points, multipoints, lines and polygons with
 * holes and several parts, with Z and measures by the case number. */
int32_t seeded_shape(std::mt19937& rng, int32_t i, FEATURE_STRUCT* s)
{
    // Whole thousandths from 0 to 200 are drawn, which fall on the steps of the test shapes' grid.
    auto coord = [&] { return std::uniform_int_distribution<int>(0, 200000)(rng) / 1000.0; };
    // The Z flag changes every 4 case numbers and the measure flag every 8, while the kind changes
    // with each number. Any 16 cases in a row from a multiple of 16 thus hold each of the four
    // kinds without Z and measures, with one of them, and with both. Case 13, for example, is a
    // multipoint with Z and measures.
    const bool with_z = (i / 4) % 2 == 1, with_m = (i / 8) % 2 == 1;
    std::vector<VX_POINT> pts;
    std::vector<int32_t> parts;
    // The vertices go round the centre at equal angles, with radii between 0.6 and 1.0 of r, so a
    // ring cannot cross itself. The last point is a copy of the first and not computed again,
    // because a rounding difference would leave the ring open.
    auto ring = [&](double cx, double cy, double r, int n) { /* a part's rings follow its start */
        const size_t first = pts.size();
        for (int k = 0; k < n; ++k) {
            double a = 6.283185307179586 * k / n;
            double rr = r * (0.6 + std::uniform_int_distribution<int>(0, 400)(rng) / 1000.0);
            pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        pts.push_back(pts[first]);
    };
    switch (i % 4) {
    case 0:
    case 1:
        // Case 0 makes one point, case 1 makes a multipoint of 2 to 6 points.
        for (int k = 0, n = i % 4 == 0 ? 1 : 2 + i % 5; k < n; ++k)
            pts.push_back({coord(), coord()});
        break;
    case 2:
        // A line has one to three parts of 2 to 8 points each. The part start is noted before the
        // part's points are added, so it is the index of its first point.
        for (int part = 0, n = 1 + i % 3; part < n; ++part) {
            parts.push_back(static_cast<int32_t>(pts.size()));
            for (int k = 0; k < 2 + (i + part) % 7; ++k)
                pts.push_back({coord(), coord()});
        }
        break;
    default:
        // The remainder by 4 is 3 here, so i is odd and 1 + i % 2 gives two parts. Their centres
        // are 100 apart and the radius is at most 40, which leaves at least 20 units between them.
        for (int part = 0, n = 1 + i % 2; part < n; ++part) {
            parts.push_back(static_cast<int32_t>(pts.size()));
            // The smallest radius is 0.6 * 40 = 24. With the fewest vertices, 8, an edge between
            // two such points comes as near to the centre as 24 * cos(22.5 degrees), about 22.2.
            ring(60 + 100 * part, 60, 40, 8 + i % 43); /* holds a circle of 22 about its centre */
            // There are up to two holes, centred 10 to the left and 10 to the right of the part's
            // centre, with radius 4 at most. They reach no further than 14 from the centre, inside
            // the free circle of 22, and stay at least 12 apart, so they touch neither the outer
            // ring nor each other.
            for (int hole = 0; hole < (i / 3) % 3; ++hole)
                ring(50 + 100 * part + 20 * hole, 60, 4, 3 + hole);
        }
        break;
    }
    std::vector<double> z, m;
    // Random values are drawn only when they are used, so the flags of one case change what later
    // cases get from the generator. Without Z or measures the zeros are never handed on, because
    // the pointers below are null then.
    for (size_t k = 0; k < pts.size(); ++k) {
        z.push_back(with_z ? std::uniform_int_distribution<int>(0, 9999)(rng) / 100.0 : 0);
        m.push_back(with_m ? std::uniform_int_distribution<int>(0, 9999)(rng) / 100.0 : 0);
    }
    const auto n = static_cast<int32_t>(pts.size()), np = static_cast<int32_t>(parts.size());
    const double* zp = with_z ? z.data() : nullptr;
    const double* mp = with_m ? m.data() : nullptr;
    switch (i % 4) {
    case 0:
    case 1:
        return QmShapeGeneratePoint(n, pts.data(), zp, mp, s);
    case 2:
        return QmShapeGenerateLine(n, np, parts.data(), pts.data(), zp, mp, s);
    default:
        return QmShapeGeneratePolygon(n, np, parts.data(), pts.data(), zp, mp, s);
    }
}

/* Both roads on one record: the same code, and the same record and compressed bytes. */
void expect_same_roads(const DB_SDO_GEOM* g, const char* what, int* compared)
{
    // The compressed form depends on what the layer keeps, so the flags are taken from the
    // record's layer flags and not from the shape. Both shapes are compressed with the same ones.
    const int32_t eflags = (g->has_z ? 0x10000 : 0) | (g->has_measures ? 0x80000 : 0);
    // Each record is read once without and once with the library's verification. A ring that
    // verification refuses or changes must then be treated alike on both roads.
    for (int32_t flags : {0, static_cast<int32_t>(QM_BINARY_VERIFY)}) {
        SCOPED_TRACE(testing::Message() << what << " gtype " << g->gtype << " flags " << flags);
        ZmShape want, got;
        bool arcs = false;
        const int32_t want_rc = binary_road(g, flags, want.p, &arcs);
        int32_t type = 0, shape_rc = 0;
        // The direct call reports in two places: its return value is for the object itself, and
        // the last output for what the geometry library said about the shape.
        const int32_t rc = db_sdo_geometry_to_shape_record(g, flags, got.p, &type, &shape_rc);
        if (arcs) { /* left to the binary road, the shape untouched */
            EXPECT_EQ(rc, VX_SUCCESS);
            EXPECT_NE(static_cast<uint32_t>(type) & DB_SHAPE_FLAG_CURVES, 0u);
            // With arcs the call succeeds but leaves the shape empty, and the type with its curve
            // flag tells the caller to take the other road.
            EXPECT_EQ(got.p->numofpts, 0);
            continue;
        }
        // The binary road has one code, so the two direct ones are folded into it. The object's
        // own error comes first, and the library's code counts only when the object was good.
        ASSERT_EQ(rc != VX_SUCCESS ? rc : shape_rc, want_rc);
        if (want_rc != 0)
            continue;
        geomtest::expect_same_shape(want.p, got.p);
        // Envelope, area and length are compared exactly, without a tolerance, since the direct
        // road has to do the same arithmetic and not just come close.
        EXPECT_EQ(want.p->envelope.minx, got.p->envelope.minx);
        EXPECT_EQ(want.p->envelope.maxy, got.p->envelope.maxy);
        EXPECT_EQ(want.p->area, got.p->area);
        EXPECT_EQ(want.p->len, got.p->len);
        EXPECT_EQ(compressed_bytes(want.p, eflags), compressed_bytes(got.p, eflags));
        // Only pairs that went through every comparison are counted. The callers check the total,
        // so a change that made most cases end early in an error would not pass unnoticed.
        ++*compared;
    }
}

/* The 400 seeded shapes of a seed, each with its binary shape. */
void each_seeded_shape(uint32_t seed,
                       const std::function<void(int32_t, const FEATURE_STRUCT*,
                                                const std::vector<unsigned char>&)>& body)
{
    // One generator runs through all the cases, so shape i depends on the draws of those before
    // it. To look at a single failing case, the loop has to be run from the seed and not started
    // at that number.
    std::mt19937 rng(seed);
    for (int32_t i = 0; i < 400; ++i) {
        ZmShape src;
        // A fatal failure leaves only this function and not the test that called it. The callers'
        // check of the number of compared cases then also shows that the loop was cut short.
        ASSERT_EQ(seeded_shape(rng, i, src.p), 0) << i;
        body(i, src.p, binary_of(src.p));
    }
}

TEST(SdoToShapeRecord, SameShapeAndBytesAsTheBinaryRoad)
{
    int compared = 0;
    each_seeded_shape(4242, [&](int32_t, const FEATURE_STRUCT*,
                                const std::vector<unsigned char>& bin) {
        // The two bits of the layer number are the layer's Z and measure flags, so 0 to 3 are
        // plain, 3D, measured, and both.
        for (int32_t layer = 0; layer < 4; ++layer) {
            const int32_t l3 = layer & 1, lm = layer >> 1;
            Record r(0, {}, {}, l3, lm);
            if (db_shape_to_sdo_geometry(bin.data(), bin.size(), l3, lm, r.g) != VX_SUCCESS)
                continue; /* what the layer cannot hold (a multipoint with Z and measures) */
            // The flags are set back to those of the layer, because the reading side goes by what
            // the layer keeps.
            r.g->has_z = l3;
            r.g->has_measures = lm;
            expect_same_roads(r.g, "seeded", &compared);
        }
    });
    /* the element forms the library never writes, arcs, and bad records */
    const struct {
        const char* what;
        int32_t gtype;
        std::vector<DB_SDO_ELEMENT> elements;
        std::vector<double> ordinates;
    } objects[] = {
        {"rectangle", 2003, {{1, 1003, 3}}, {0, 0, 4, 3}},
        {"rectangle hole", 2003, {{1, 1003, 3}, {5, 2003, 3}}, {0, 0, 10, 10, 2, 2, 4, 4}},
        {"counterclockwise shell", 2003, {{1, 1003, 1}}, {0, 0, 4, 0, 4, 4, 0, 0}},
        {"unclosed ring", 2003, {{1, 1003, 1}}, {0, 0, 0, 4, 4, 4, 4, 0}},
        {"repeated vertex", 2003, {{1, 1003, 1}}, {0, 0, 0, 4, 0, 4, 4, 4, 0, 0}},
        {"three-point ring", 2003, {{1, 1003, 1}}, {0, 0, 0, 4, 0, 0}},
        {"arealess ring", 2003, {{1, 1003, 1}}, {0, 0, 2, 0, 4, 0, 0, 0}},
        {"circle", 2003, {{1, 1003, 4}}, {0, 1, 1, 0, 0, -1}},
        {"arc string", 2002, {{1, 2, 2}}, {0, 0, 1, 1, 2, 0}},
        {"collinear arc", 2002, {{1, 2, 2}}, {0, 0, 1, 1, 2, 2}},
        {"compound line", 2002, {{1, 4, 2}, {1, 2, 1}, {3, 2, 2}}, {0, 0, 1, 0, 2, 1, 3, 0}},
        {"measured line", 3302, {{1, 2, 1}}, {0, 0, 5, 3, 4, 9}},
        {"multipoint", 2005, {{1, 1, 3}}, {1, 1, 2, 2, 1, 1}},
        {"empty", 2000, {}, {}},
        {"cut ordinates", 2002, {{1, 2, 1}}, {0, 0, 1}},
        {"offset past the ordinates", 2002, {{9, 2, 1}}, {0, 0, 1, 1}},
        {"collection", 2004, {{1, 1, 1}}, {0, 0}},
    };
    // Each object is tried on the four layer kinds. No expected code is listed, because the binary
    // road supplies it: a collection or a cut ordinate array must fail with the same code on both
    // roads. Circles and arc strings end in the branch for arcs and are not counted.
    for (const auto& o : objects) {
        for (int32_t layer = 0; layer < 4; ++layer) {
            Record r(o.gtype, o.elements, o.ordinates, layer & 1, layer >> 1);
            expect_same_roads(r.g, o.what, &compared);
        }
    }
    // With neither elements nor ordinates, the point fields alone make up the object.
    Record sdo_point(2001, {}, {}, 0, 0);
    sdo_point.g->point_x = 3.5;
    sdo_point.g->point_y = -2;
    expect_same_roads(sdo_point.g, "SDO_POINT", &compared);
    // The 400 shapes on four layers with two flag values give 3200 comparisons, less 100 for the
    // 50 multipoints with measures that a 3D measured layer refuses. The limit lies well below
    // that, but high enough to notice when whole kinds drop out.
    EXPECT_GT(compared, 2000);
}

/* The binary form's parts of a shape (QmShapeToBinaryParts), held for the parts road. */
struct ShapeParts {
    // The word is the type with its flags, as it would stand at the head of the binary form. The
    // vectors own the parts, so they must outlive the conversion that reads from them.
    uint32_t word = 0;
    int32_t points = 0, parts = 0;
    std::vector<int32_t> starts;
    std::vector<VX_POINT> xy;
    std::vector<double> z, m;

    int32_t take(const FEATURE_STRUCT* s)
    {
        // There cannot be more parts than points, so the number of points is room enough for the
        // part starts as well, and it is passed as the limit for both.
        const auto room = static_cast<size_t>(s->numofpts);
        // The entries start at -1, which is no valid index, so a part start that was never written
        // would be refused later and not taken for point 0.
        starts.assign(room, -1);
        xy.assign(room, VX_POINT{});
        // The vectors for Z and measures stay empty where the shape has none. The word then
        // carries no flag for them, and the conversion has no reason to read them.
        z.assign(s->z != nullptr ? room : 0, 0.0);
        m.assign(s->measures != nullptr ? room : 0, 0.0);
        return QmShapeToBinaryParts(s, s->numofpts, s->numofpts, &word, &points, &parts,
                                    starts.data(), xy.data(), z.data(), m.data());
    }
    int32_t to_record(int32_t l3, int32_t lm, DB_SDO_GEOM* g) const
    {
        // The points are passed as a plain run of doubles, x then y. This holds only as long as a
        // point is exactly two doubles without padding.
        return db_shape_parts_to_sdo_geometry(word, points, parts, starts.data(),
                                              reinterpret_cast<const double*>(xy.data()),
                                              z.data(), m.data(), l3, lm, g);
    }
};

std::string record_bytes(DB_SDO_GEOM* g)
{
    // The type ids are fixed values used for both records, so a difference between two results can
    // only come from the records themselves.
    constexpr DB_SDO_TYPE_OIDS oids = {16450, 16500};
    db_sdo_record_value(g, 0);
    std::string out;
    EXPECT_EQ(db_sdo_record_write(g, oids, &out), VX_SUCCESS);
    return out;
}

/* A load writes its objects from the decoded points' parts: every seeded shape (points,
 * multipoints, lines and polygons of several parts, holes, Z and measures) on every layer kind
 * gives the code, record and record bytes of the binary road, and the shape the record reads
 * back into is the one written. */
TEST(SdoFromShapeParts, SameRecordAsTheBinaryRoad)
{
    int compared = 0;
    each_seeded_shape(7331, [&](int32_t i, const FEATURE_STRUCT* src,
                                const std::vector<unsigned char>& bin) {
        // The parts are taken once for each shape and used for all four layers, so the conversion
        // must leave them unchanged.
        ShapeParts parts;
        ASSERT_EQ(parts.take(src), 0) << i;
        for (int32_t layer = 0; layer < 4; ++layer) {
            const int32_t l3 = layer & 1, lm = layer >> 1;
            SCOPED_TRACE(testing::Message() << "shape " << i << " layer " << layer);
            // Both records are made alike for the layer, and each is then filled by one of the
            // roads. A field that one road sets and the other forgets shows up as a difference.
            Record want(0, {}, {}, l3, lm), got(0, {}, {}, l3, lm);
            const int32_t rc = db_shape_to_sdo_geometry(bin.data(), bin.size(), l3, lm, want.g);
            // Refusals are compared too: the code must be the same before the test may go on to
            // the next layer.
            ASSERT_EQ(parts.to_record(l3, lm, got.g), rc);
            if (rc != VX_SUCCESS)
                continue; /* a multipoint with measures on a 3D measured layer, on both roads */
            EXPECT_EQ(got.g->has_z, want.g->has_z);
            EXPECT_EQ(got.g->has_measures, want.g->has_measures);
            EXPECT_EQ(text(elements_of(got.g)), text(elements_of(want.g)));
            // The ordinates are compared as exact doubles, because both roads copy the same values
            // and compute nothing new from them. A difference here would make the comparison of
            // the record bytes pointless, so it ends the case.
            ASSERT_EQ(ordinates_of(got.g), ordinates_of(want.g));
            const auto measures = [](const DB_SDO_GEOM* g) {
                return std::vector<double>(g->measures, g->measures + g->num_measures);
            };
            EXPECT_EQ(measures(got.g), measures(want.g));
            // The fields are compared before the bytes, so a failure first names the field that
            // differs and not just two unequal strings.
            const std::string bytes = record_bytes(got.g);
            ASSERT_EQ(bytes, record_bytes(want.g));
            /* and back: the object reads into the shape that was written */
            ZmShape back;
            int32_t type = 0, shape_rc = 0;
            // As in a fetch, the reading side is given the layer's flags, which need not be those
            // that the conversion left in the record.
            got.g->has_z = l3;
            got.g->has_measures = lm;
            ASSERT_EQ(db_sdo_geometry_to_shape_record(got.g, QM_BINARY_VERIFY, back.p, &type,
                                                      &shape_rc),
                      0);
            ASSERT_EQ(shape_rc, 0);
            // The whole shape can come back only when the layer keeps exactly what the shape has.
            // On the other layers Z or measures were dropped or filled with 0, so only the
            // successful read is checked there.
            if (l3 == (src->z != nullptr) && lm == (src->measures != nullptr))
                geomtest::expect_same_shape(src, back.p);
            ++compared;
        }
    });
    // There are 1600 pairs of shape and layer, and 50 of them are multipoints with measures on the
    // 3D measured layer, which leaves 1550 at most.
    EXPECT_GT(compared, 1400);
}

/* The parts road's own checks: what no decoded shape gives is refused with the binary road's
 * codes, nothing half written. */
TEST(SdoFromShapeParts, PartsThatDoNotFitAreRefused)
{
    // The array holds five points, and the first four of them are a closed triangle. The rows pass
    // their own count, so one array serves for all of them.
    const double xy[] = {0, 0, 10, 0, 10, 10, 0, 0, 5, 5};
    // The start 5 is one past the last of five points, the smallest value that is too large. In
    // the unordered list each start is a valid index, and only their order is wrong.
    const int32_t good[] = {0}, unordered[] = {0, 3, 2}, late[] = {0, 5}, first[] = {1};
    const struct {
        const char* what;
        uint32_t word;
        int32_t points, parts;
        const int32_t* starts;
        const double* points_at;
        int32_t rc;
    } cases[] = {
        {"a polygon", 5, 4, 1, good, xy, VX_SUCCESS},
        {"nil", 0, 0, 0, nullptr, nullptr, VX_SUCCESS},
        {"starts out of order", 3, 5, 3, unordered, xy, VX_INVALID_SHAPE},
        {"a start past the points", 3, 5, 2, late, xy, VX_INVALID_SHAPE},
        {"a first start not 0", 3, 5, 1, first, xy, VX_INVALID_SHAPE},
        {"no starts", 3, 5, 1, nullptr, xy, VX_INVALID_SHAPE},
        {"parts without points", 3, 0, 1, good, xy, VX_INVALID_SHAPE},
        {"no points", 3, 5, 1, good, nullptr, VX_INVALID_SHAPE},
        {"a point of two", 1, 2, 0, nullptr, xy, VX_INVALID_SHAPE},
        {"Z without its values", 9, 1, 0, nullptr, xy, VX_INVALID_SHAPE},
        {"curves", 5u | DB_SHAPE_FLAG_CURVES, 4, 1, good, xy, VX_INVALID_SHAPE},
        {"point ids", 1u | DB_SHAPE_FLAG_IDS, 1, 0, nullptr, xy, VX_INVALID_SHAPE},
        {"an unknown type", 7, 1, 0, nullptr, xy, VX_INVALID_GEOMETRY_TYPE},
        {"negative count", 8, -1, 0, nullptr, xy, VX_INVALID_SHAPE},
    };
    // The call has separate pointers for starts, points, Z and measures, so a null pointer is
    // refused just where the type or the counts need it. The nil shape passes with both its
    // pointers null, while type 9 fails because it announces Z and no values are given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is filled with a line beforehand, so the checks for 0 elements and 0
        // ordinates prove that a refused call clears what was there.
        Record r(2002, {{1, 2, 1}}, {1, 2, 3, 4});
        EXPECT_EQ(db_shape_parts_to_sdo_geometry(c.word, c.points, c.parts, c.starts, c.points_at,
                                                 nullptr, nullptr, 0, 0, r.g),
                  c.rc);
        if (c.rc != VX_SUCCESS) {
            EXPECT_EQ(r.g->num_elements, 0);
            EXPECT_EQ(r.g->num_ordinates, 0);
        }
    }
}

/* Point objects take a road of their own: every form of a point (its ordinates or SDO_POINT,
 * Z and measures, ids), the edges of the layer's reference and NULL parts, on every layer. */
TEST(SdoToShapeRecord, PointObjectsAsTheBinaryRoad)
{
    // The limits follow from the grid: a value is stored as (x + 50) * 1000. For 2147433.647 that
    // is 2147483647, the largest 32 bit integer, and one thousandth more no longer fits. For
    // 0.0005 it is 50000.5, exactly between two steps, where the two roads could round
    // differently. A Z of 3e6 would need about 3e9 and is out of range as well.
    const double nan = std::nan(""), inf = HUGE_VAL;
    /* ZmShape: x and y from -50 at 1000 a unit, z and measures from -10 */
    const std::vector<std::vector<double>> coordinates = {
        {12.25, 7.5, 3, 4},
        {0.0005, -0.0005, 0.0005, -0.0005}, /* halves, away from zero */
        {-50, -50, -10, -10},               /* the origin */
        {-50.001, 1, 0, 0},                 /* below it */
        {2147433.647, 1, 0, 0},             /* the last system value */
        {2147433.648, 1, 0, 0},             /* past it */
        {nan, 1, 0, 0},
        {1, inf, 0, 0},
        {1, 1, nan, -inf},
        {1, 1, 3e6, -3e6}, /* z and measures past their range */
    };
    int compared = 0;
    for (const std::vector<double>& c : coordinates) {
        for (int32_t layer = 0; layer < 4; ++layer) {
            const int32_t l3 = layer & 1, lm = layer >> 1;
            SCOPED_TRACE(testing::Message() << c[0] << " " << c[1] << " " << c[2] << " " << c[3]);
            // The same coordinates are written in four forms. In 3301 and 4401 the second digit
            // names the ordinate that holds the measure, so the fourth value stands third in the
            // first of them. Whether a form is taken or refused is left to the binary road, and
            // the direct one has to agree.
            const struct {
                int32_t gtype;
                std::vector<double> ordinates;
            } forms[] = {{2001, {c[0], c[1]}},
                         {3001, {c[0], c[1], c[2]}},
                         {3301, {c[0], c[1], c[3]}},
                         {4401, {c[0], c[1], c[2], c[3]}}};
            for (const auto& f : forms) {
                Record r(f.gtype, {{1, 1, 1}}, f.ordinates, l3, lm);
                expect_same_roads(r.g, "ordinates", &compared);
                // The same record is used again and only the id is added, so a difference between
                // the two runs can come from nothing but the change of road.
                r.g->has_ids = 1; /* ids leave the point to the generic road */
                r.g->num_ids = 1;
                r.g->ids[0] = 7;
                expect_same_roads(r.g, "ordinates with an id", &compared);
            }
            for (int32_t gtype : {2001, 3001}) {
                Record r(gtype, {}, {}, l3, lm);
                // Clearing the bit marks the point as present. The arrays are empty here, so the
                // coordinates have to come from the point fields.
                r.g->null_mask &= ~DB_SDO_NULL_POINT;
                r.g->point_x = c[0];
                r.g->point_y = c[1];
                r.g->point_z = c[2];
                expect_same_roads(r.g, "SDO_POINT", &compared);
                // In this form the id has a field of its own, while the form with ordinates keeps
                // it in the first entry of the id array.
                r.g->has_ids = 1;
                r.g->point_id = 9;
                expect_same_roads(r.g, "SDO_POINT with an id", &compared);
            }
        }
    }
    /* NULL parts: no point at all, a NULL ordinate of SDO_POINT, a NULL gtype */
    for (uint32_t mask : {DB_SDO_NULL_POINT, DB_SDO_NULL_POINT_X, DB_SDO_NULL_POINT_Y,
                          DB_SDO_NULL_GTYPE | DB_SDO_NULL_POINT}) {
        Record r(2001, {}, {});
        // Both arrays are NULL in each of these records, so no ordinates can stand in for the
        // missing part of the point.
        r.g->null_mask = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES | mask;
        expect_same_roads(r.g, "NULL parts", &compared);
        int32_t type = 0, shape_rc = 0;
        ZmShape got;
        // Two equal codes would also be two successes, so this asks separately that a NULL part is
        // really refused.
        EXPECT_NE(db_sdo_geometry_to_shape_record(r.g, 0, got.p, &type, &shape_rc), VX_SUCCESS);
    }
    EXPECT_GT(compared, 300); /* half the coordinates are refused on some layer */
}

/* ---- the packed form ---- */

struct Packed {
    // The layout is gtype, srid and mask, then the three doubles of the point, the number of
    // element entries with the entries, and the number of ordinates with the ordinates. The first
    // count therefore lies at byte 36, and the fixed fields together take 44 bytes.
    Bytes b;
    Packed(int32_t gtype, int32_t srid, uint32_t mask, double x, double y, double z,
           const std::vector<int32_t>& info, const std::vector<double>& ords)
    {
        /* little-endian on the machines the tests run on; the reader itself does not assume it */
        b.i32(gtype).i32(srid).u32(mask).f64(x).f64(y).f64(z).i32(
            static_cast<int32_t>(info.size()));
        for (int32_t v : info)
            b.i32(v);
        b.i32(static_cast<int32_t>(ords.size())).f64s(ords);
    }
};

TEST(SdoUnpack, GoldenValue)
{
    Packed p(2003, 4326, 0, 0, 0, 0, {1, 1003, 3}, {0, 0, 2, 1});
    // These are the 44 fixed bytes, three entries of 4 bytes and four ordinates of 8, 88 in all.
    // The check guards the builder, since the tests that patch single bytes rely on its layout.
    ASSERT_EQ(p.b.b.size(), 44u + 12 + 32);
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    // The flag is set before the call because it describes the layer and is not part of the packed
    // value, so unpacking must not reset it.
    g->has_measures = 1;
    ASSERT_EQ(db_sdo_unpack(p.b.b.data(), p.b.b.size(), g), VX_SUCCESS);
    EXPECT_EQ(g->gtype, 2003);
    EXPECT_EQ(g->srid, 4326);
    EXPECT_EQ(g->has_measures, 1); /* the layer's flag stays */
    EXPECT_EQ(text(elements_of(g)), "(1,1003,3)");
    EXPECT_EQ(ordinates_of(g), (std::vector<double>{0, 0, 2, 1}));
    Packed point(3001, 0, DB_SDO_NULL_SRID | DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES, 1.5,
                 2.5, 3.5, {}, {});
    // The object still holds the polygon from before. Its element must be gone afterwards, which
    // shows that one object can be used for row after row.
    ASSERT_EQ(db_sdo_unpack(point.b.b.data(), point.b.b.size(), g), VX_SUCCESS);
    EXPECT_EQ(g->srid, 0);
    EXPECT_EQ(g->num_elements, 0);
    EXPECT_EQ(g->point_z, 3.5);
    // The flags now describe a 3D layer without measures, so the third value of the point is read
    // as Z and the shape gets type 9.
    g->has_measures = 0;
    g->has_z = 1;
    ShapeOut out;
    ASSERT_EQ(out.read(g), VX_SUCCESS);
    EXPECT_EQ(out.bytes(), point_shape(9, {1.5, 2.5, 3.5}));
    db_sdo_geometry_free(g);
}

TEST(SdoUnpack, EveryCutAndEveryLongerValueIsRefused)
{
    Packed p(2002, 1, 0, 0, 0, 0, {1, 2, 1}, {0, 0, 1, 1});
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    // Each length from 0 to one byte short of the whole is tried, so a cut falls into every field
    // and between any two of them.
    for (size_t n = 0; n < p.b.b.size(); ++n)
        EXPECT_EQ(db_sdo_unpack(p.b.b.data(), n, g), VX_INVALID_SHAPE) << n;
    // One byte too many is refused as well: the counts in the value have to account for its length
    // exactly.
    std::vector<unsigned char> longer = p.b.b;
    longer.push_back(0);
    EXPECT_EQ(db_sdo_unpack(longer.data(), longer.size(), g), VX_INVALID_SHAPE);
    EXPECT_EQ(g->num_ordinates, 0);
    db_sdo_geometry_free(g);
}

TEST(SdoUnpack, InconsistentValuesAreRefused)
{
    // A NULL gtype gives the geometry type code, the other rows the shape code. Four entries are
    // refused because an element always takes three.
    struct Bad {
        const char* what;
        Packed p;
        int32_t rc;
    } cases[] = {
        {"entries not triplets", Packed(2002, 0, 0, 0, 0, 0, {1, 2, 1, 5}, {0, 0, 1, 1}),
         VX_INVALID_SHAPE},
        {"a NULL entry", Packed(2002, 0, DB_SDO_NULL_ENTRY, 0, 0, 0, {1, 2, 1}, {0, 0, 1, 1}),
         VX_INVALID_SHAPE},
        {"unknown mask bits", Packed(2002, 0, 0x200, 0, 0, 0, {1, 2, 1}, {0, 0, 1, 1}),
         VX_INVALID_SHAPE},
        {"NULL gtype", Packed(0, 0, DB_SDO_NULL_GTYPE, 0, 0, 0, {1, 2, 1}, {0, 0, 1, 1}),
         VX_INVALID_GEOMETRY_TYPE},
    };
    for (const Bad& c : cases) {
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        EXPECT_EQ(db_sdo_unpack(c.p.b.b.data(), c.p.b.b.size(), g), c.rc) << c.what;
        db_sdo_geometry_free(g);
    }
    /* counts that claim more than the value holds, or a negative count */
    for (int32_t count : {-1, -3, 6, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
        // The counts -3 and 6 are multiples of three, so the rule about triplets alone does not
        // stop them. With 6, the entries would reach into the ordinates, and the next count would
        // be read from byte 64, where the second ordinate holds zeros. The value would then end at
        // byte 68 of 88. The two extreme counts would overflow a 32 bit length when multiplied by
        // the entry size.
        Packed p(2002, 0, 0, 0, 0, 0, {1, 2, 1}, {0, 0, 1, 1});
        std::memcpy(p.b.b.data() + 36, &count, 4);
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        EXPECT_EQ(db_sdo_unpack(p.b.b.data(), p.b.b.size(), g), VX_INVALID_SHAPE) << count;
        // The entry count is set back to 3, so that only the ordinate count at byte 52 is wrong:
        // 36 plus the count itself and three entries of 4 bytes.
        std::memcpy(p.b.b.data() + 36, "\x03\0\0\0", 4);
        std::memcpy(p.b.b.data() + 52, &count, 4);
        EXPECT_EQ(db_sdo_unpack(p.b.b.data(), p.b.b.size(), g), VX_INVALID_SHAPE) << count;
        db_sdo_geometry_free(g);
    }
}

/* The compact form of a single point: gtype, srid, the word (tag 1, k, mask) and k values. */
std::vector<unsigned char> compact(int32_t gtype, int32_t srid, uint32_t mask,
                                   const std::vector<double>& values)
{
    // The mask takes the low 16 bits of the word, the number of values the next 8 and the tag the
    // top 8. Two values with an empty mask give 0x01020000, and the whole value is 12 + 2 * 8 = 28
    // bytes long.
    Bytes b;
    b.i32(gtype).i32(srid).u32(mask | static_cast<uint32_t>(values.size()) << 16 | 1u << 24);
    return b.f64s(values).b;
}

TEST(SdoUnpack, ACompactPointReadsAsTheFullFormOfTheSameObject)
{
    constexpr uint32_t no_arrays = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
    constexpr uint32_t no_z = DB_SDO_NULL_POINT_Z, no_point = DB_SDO_NULL_POINT;
    // The y value is a negative zero. It equals 0 in a normal comparison, so only comparing bytes,
    // as is done with the shapes below, shows whether its sign was kept.
    const double x = 1234.5, y = -0.0, z = 7.25, m = 42.5;
    // The fields px, py and pz are what the full form stores for the point, and values is the
    // single list that the compact form has for both point and ordinates. The two differ where the
    // point is NULL or where only the ordinates have a Z.
    struct Case {
        const char* what;
        int32_t gtype;
        uint32_t mask;
        double px, py, pz; /* sdo_point as the full form holds it (0 where NULL) */
        std::vector<double> values;
        int32_t l3, lm;
        int32_t shape_rc;
    } cases[] = {
        {"a point as a layer writes it: both forms", 2001, no_z, x, y, 0, {x, y}, 0, 0, VX_SUCCESS},
        {"with z in both", 3001, 0, x, y, z, {x, y, z}, 1, 0, VX_SUCCESS},
        {"z in the ordinates alone", 3001, no_z, x, y, 0, {x, y, z}, 1, 0, VX_SUCCESS},
        {"a measured point: its element alone", 3001, no_point, 0, 0, 0, {x, y, m}, 0, 1,
         VX_SUCCESS},
        {"z and a measure", 4001, no_point, 0, 0, 0, {x, y, z, m}, 1, 1, VX_SUCCESS},
        {"sdo_point alone", 2001, no_arrays | no_z, x, y, 0, {x, y}, 0, 0, VX_SUCCESS},
        {"sdo_point alone with z", 3001, no_arrays, x, y, z, {x, y, z}, 1, 0, VX_SUCCESS},
        {"srid NULL", 2001, DB_SDO_NULL_SRID | no_z, x, y, 0, {x, y}, 0, 0, VX_SUCCESS},
        {"a multipoint of one point", 2005, no_point, 0, 0, 0, {x, y}, 0, 0, VX_SUCCESS},
        {"not finite values kept", 2001, no_point, 0, 0, 0, {NAN, -INFINITY}, 0, 0, VX_SUCCESS},
        {"one ordinate: no point", 2001, no_point, 0, 0, 0, {x}, 0, 0, VX_INVALID_SHAPE},
        {"an unknown gtype", 2009, no_point, 0, 0, 0, {x, y}, 0, 0, VX_INVALID_GEOMETRY_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The compact form stores no triplets. When its arrays are not NULL they stand for the
        // single element (1,1,1) with the values as ordinates, so that is what the full form is
        // given here.
        const bool arrays = (c.mask & no_arrays) == 0;
        const std::vector<int32_t> info = arrays ? std::vector<int32_t>{1, 1, 1} : std::vector<int32_t>{};
        const Packed full(c.gtype, 8307, c.mask, c.px, c.py, c.pz, info,
                          arrays ? c.values : std::vector<double>{});
        const std::vector<unsigned char> small = compact(c.gtype, 8307, c.mask, c.values);
        EXPECT_EQ(small.size(), 12 + 8 * c.values.size());
        // The first 12 bytes hold the word with the number of values, so the full length is known
        // before the rest has been read.
        EXPECT_EQ(db_sdo_packed_length(small.data(), 12), static_cast<int64_t>(small.size()));
        // Both records start out equal, with the flags of the same layer, so they can differ only
        // through the two forms they are read from.
        Record a(0, {}, {}, c.l3, c.lm), b(0, {}, {}, c.l3, c.lm);
        ASSERT_EQ(db_sdo_unpack(full.b.b.data(), full.b.b.size(), a.g), VX_SUCCESS);
        ASSERT_EQ(db_sdo_unpack(small.data(), small.size(), b.g), VX_SUCCESS);
        EXPECT_TRUE(sdotest::same_record(a.g, b.g));
        ShapeOut from_full, from_small;
        // Unpacking succeeds in every row, also for a single ordinate and for gtype 2009. It
        // checks the packing only, and what the object means is judged when the shape is made from
        // it.
        EXPECT_EQ(from_full.read(a.g), c.shape_rc);
        EXPECT_EQ(from_small.read(b.g), c.shape_rc);
        // The bytes are compared after failures too, where neither of the two may have left
        // anything different behind.
        EXPECT_EQ(from_full.bytes(), from_small.bytes());
    }
    /* a NULL gtype is refused in either form */
    Record g(0, {}, {});
    const auto null_gtype = compact(0, 0, DB_SDO_NULL_GTYPE | no_point, {x, y});
    EXPECT_EQ(db_sdo_unpack(null_gtype.data(), null_gtype.size(), g.g), VX_INVALID_GEOMETRY_TYPE);
}

TEST(SdoUnpack, BadCompactPointsAreRefusedAndReadNothing)
{
    constexpr uint32_t no_arrays = DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES;
    // The value has 12 bytes of head and three doubles, 36 bytes in all, with both the point and
    // the ordinates present.
    const std::vector<unsigned char> good = compact(3001, 0, 0, {1, 2, 3});
    Record g(0, {}, {});
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(db_sdo_unpack(good.data(), n, g.g), VX_INVALID_SHAPE) << n;
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    EXPECT_EQ(db_sdo_unpack(longer.data(), longer.size(), g.g), VX_INVALID_SHAPE);
    // This replaces the word at byte 8 and leaves the rest alone, so tags and bits can be tried
    // that the normal builder never makes.
    const auto with_word = [&](uint32_t word) {
        std::vector<unsigned char> v = good;
        std::memcpy(v.data() + 8, &word, 4);
        return v;
    };
    // The number of values must be 1 to 4 and must agree with the mask. An empty mask says that
    // the point has a Z, so two values are too few. When the point stands alone and its Z is NULL,
    // three values are one too many. The two arrays are NULL together or not at all, and something
    // has to be left to hold the values.
    struct Bad {
        const char* what;
        std::vector<unsigned char> v;
    } cases[] = {
        {"an unknown tag", with_word(3u << 16 | 2u << 24)},
        {"tag 255", with_word(3u << 16 | 0xFFu << 24)},
        {"no values", compact(2001, 0, DB_SDO_NULL_POINT, {})},
        {"five values", compact(2001, 0, DB_SDO_NULL_POINT, {1, 2, 3, 4, 5})},
        {"a NULL entry", compact(2001, 0, DB_SDO_NULL_ENTRY, {1, 2, 3})},
        {"bits between the mask and the count", with_word(0x200u | 3u << 16 | 1u << 24)},
        {"one array NULL", compact(2001, 0, DB_SDO_NULL_ELEM_INFO, {1, 2, 3})},
        {"no point and no arrays", compact(2001, 0, DB_SDO_NULL_POINT | no_arrays, {1, 2})},
        {"a point x NULL", compact(2001, 0, DB_SDO_NULL_POINT_X, {1, 2, 3})},
        {"a point field NULL without a point",
         compact(2001, 0, DB_SDO_NULL_POINT | DB_SDO_NULL_POINT_Z, {1, 2})},
        {"a point with z and two values", compact(3001, 0, 0, {1, 2})},
        {"sdo_point alone with a value too many",
         compact(2001, 0, no_arrays | DB_SDO_NULL_POINT_Z, {1, 2, 3})},
    };
    // One record serves for all the rows. After each refusal its gtype and its ordinate count must
    // be 0, so nothing of the bad value can be read from it.
    for (const Bad& c : cases) {
        EXPECT_EQ(db_sdo_unpack(c.v.data(), c.v.size(), g.g), VX_INVALID_SHAPE) << c.what;
        EXPECT_EQ(g.g->num_ordinates, 0) << c.what;
        EXPECT_EQ(g.g->gtype, 0) << c.what;
    }
    /* the whole length is told from the first 12 bytes, and only from a count there is */
    EXPECT_EQ(db_sdo_packed_length(good.data(), 11), 0);
    // The indexes refer to the order of the table above: 0 is the unknown tag, 2 has no values and
    // 3 has five. A row added before them would shift these checks onto other cases.
    EXPECT_EQ(db_sdo_packed_length(cases[0].v.data(), cases[0].v.size()), 0);
    EXPECT_EQ(db_sdo_packed_length(cases[2].v.data(), cases[2].v.size()), 0);
    EXPECT_EQ(db_sdo_packed_length(cases[3].v.data(), cases[3].v.size()), 0);
}

} // namespace
