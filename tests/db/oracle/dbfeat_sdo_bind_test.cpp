/*
 * tests/db/oracle/dbfeat_sdo_bind_test.cpp
 *    The binary record form of geometry-object values, without a database: golden bytes of
 *    the forms a write sends (point form, elements, empty arrays, the nil gtype), the parts a
 *    write leaves NULL, the point-form rule of the layers, and refused counts; the shape and
 *    annotation columns of a write's names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbspatialtype_io.h"
#include "tests/db/oracle/ora_hex.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The golden records show the second oid, 16500, as 00004074 in front of the point field, whether
// the point is filled or NULL. The first oid appears in none of them, so a writer that mixes up
// the two fails the byte comparisons.
constexpr DB_SDO_TYPE_OIDS kOids = {16450, 16500}; /* 16500 = 0x4074 */

/* A value over arrays the test owns (the writer only reads them). */
struct Value {
    // g points into these two vectors, so a Value is used where it is built. The g of a copy would
    // still point at the arrays of its source.
    std::vector<DB_SDO_ELEMENT> elements;
    std::vector<double> ordinates;
    DB_SDO_GEOM g{};

    // Leaves null_mask, has_z, num_measures and the point at zero. A test calls
    // db_sdo_record_value to set the mask before it writes a record.
    Value(int32_t gtype, int32_t srid, std::vector<DB_SDO_ELEMENT> e, std::vector<double> o)
        : elements(std::move(e)), ordinates(std::move(o))
    {
        g.gtype = gtype;
        g.srid = srid;
        g.elements = elements.data();
        // Counts elements of three integers, not single integers: {{1, 2, 1}} gives 1 here and an
        // array of length 3 in the record.
        g.num_elements = static_cast<int32_t>(elements.size());
        g.max_elements = g.num_elements;
        g.ordinates = ordinates.data();
        g.num_ordinates = static_cast<int32_t>(ordinates.size());
        g.max_ordinates = g.num_ordinates;
    }
};

// The old content of out must be replaced, not appended to, or its bytes would lead the hex. The
// check is an EXPECT because gtest's ASSERT macros only work in functions that return void.
std::string written(const DB_SDO_GEOM& g)
{
    std::string out = "left over";
    EXPECT_EQ(db_sdo_record_write(&g, kOids, &out), VX_SUCCESS);
    return oratest::hex(out);
}

TEST(OraSdoRecord, PointFormIsTheRecordOfItsPointWithNullArrays)
{
    // The arrays are filled although the point form sends them as NULL: the mask decides what goes
    // out, not the pointers or counts.
    Value v(2001, 0, {{1, 1, 1}}, {1.5, -2.0});
    v.g.point_x = 1.5;
    v.g.point_y = -2.0;
    db_sdo_record_value(&v.g, 1);
    EXPECT_EQ(v.g.null_mask, DB_SDO_NULL_SRID | DB_SDO_NULL_POINT_Z | DB_SDO_NULL_ELEM_INFO |
                                 DB_SDO_NULL_ORDINATES);
    // After the column count, each column is a type oid, a byte length and the data; a NULL has
    // length ffffffff and no data. The point is a nested record of the same build: 4 bytes of
    // count, 16 each for x and y, and 8 for the NULL z make 44, or 2c.
    EXPECT_EQ(written(v.g), "00000005"
                            "00000017"
                            "00000004"
                            "000007d1" /* gtype 2001 */
                            "00000017"
                            "ffffffff" /* srid NULL */
                            "00004074"
                            "0000002c"
                            "00000003" /* point: 3 columns */
                            "000002bd"
                            "00000008"
                            "3ff8000000000000" /* x 1.5 */
                            "000002bd"
                            "00000008"
                            "c000000000000000" /* y -2 */
                            "000002bd"
                            "ffffffff" /* z NULL */
                            "000003ef"
                            "ffffffff" /* elem_info NULL */
                            "000003fe"
                            "ffffffff"); /* ordinates NULL */
}

TEST(OraSdoRecord, ElementFormHasOneDimensionalArraysFromOne)
{
    Value v(2002, 8307, {{1, 2, 1}}, {0.0, 0.0, 1.0, 1.0});
    db_sdo_record_value(&v.g, 0);
    // A NULL point is marked by its own bit alone; the bit for z is not set with it.
    EXPECT_EQ(v.g.null_mask, DB_SDO_NULL_POINT);
    // An array starts with 12 bytes (number of dimensions, null flag, element oid), then 8 for the
    // dimension's length and lower bound 1. Each element carries its own length: 3 integers give
    // 12 + 8 + 3 * 8 = 44 bytes, 4 doubles give 12 + 8 + 4 * 12 = 68.
    EXPECT_EQ(written(v.g), "00000005"
                            "00000017"
                            "00000004"
                            "000007d2" /* gtype 2002 */
                            "00000017"
                            "00000004"
                            "00002073"         /* srid 8307 */
                            "00004074ffffffff" /* point NULL */
                            "000003ef0000002c" /* int4[], 44 bytes */
                            "00000001000000000000001700000003"
                            "00000001"
                            "0000000400000001"
                            "0000000400000002"
                            "0000000400000001"
                            "000003fe00000044" /* float8[], 68 bytes */
                            "00000001"
                            "00000000"
                            "000002bd"
                            "00000004"
                            "00000001"
                            "00000008"
                            "0000000000000000"
                            "00000008"
                            "0000000000000000"
                            "00000008"
                            "3ff0000000000000"
                            "00000008"
                            "3ff0000000000000");
}

TEST(OraSdoRecord, EmptyArraysHaveNoDimension)
{
    Value v(2002, 0, {}, {});
    db_sdo_record_value(&v.g, 0);
    // An empty array is not a NULL one: it has length 12 and just the header, with zero dimensions
    // and no length or lower bound.
    EXPECT_EQ(written(v.g), "00000005"
                            "00000017"
                            "00000004"
                            "000007d2"
                            "00000017ffffffff"
                            "00004074ffffffff"
                            "000003ef0000000c"
                            "000000000000000000000017"
                            "000003fe0000000c"
                            "0000000000000000000002bd");
}

TEST(OraSdoRecord, NilGtypeGoesOutAlone)
{
    // Elements and ordinates are supplied on purpose, to show that a gtype whose last two digits
    // are 00 drops them.
    Value v(2000, 4326, {{1, 1, 1}}, {3.0, 4.0});
    db_sdo_record_value(&v.g, 0);
    EXPECT_EQ(written(v.g), "00000005"
                            "00000017"
                            "00000004"
                            "000007d0"
                            "0000001700000004"
                            "000010e6" /* the srid stays */
                            "00004074ffffffff"
                            "000003efffffffff"
                            "000003feffffffff");
}

TEST(OraSdoRecord, PartsLeftNullByAWrite)
{
    struct Case {
        int32_t gtype;
        int32_t srid;
        int32_t point_form;
        int32_t has_z;
        int32_t num_measures;
        // Compared as a whole, so an extra bit fails as much as a missing one. The element-form
        // rows expect no array bits although g has no arrays here: the mask follows gtype, srid,
        // has_z, num_measures and the requested form.
        uint32_t mask;
    } const cases[] = {
        {2001, 0, 1, 0, 0,
         DB_SDO_NULL_SRID | DB_SDO_NULL_POINT_Z | DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES},
        {3001, 7, 1, 1, 0, DB_SDO_NULL_ELEM_INFO | DB_SDO_NULL_ORDINATES}, /* z kept */
        {3001, 7, 1, 0, 1, DB_SDO_NULL_POINT}, /* a measured point needs its elements */
        {2001, 7, 0, 0, 0, DB_SDO_NULL_POINT}, /* element form */
        {2005, 7, 1, 0, 0, DB_SDO_NULL_POINT}, /* a multipoint never takes SDO_POINT */
        {2003, 0, 0, 0, 0, DB_SDO_NULL_POINT | DB_SDO_NULL_SRID},
        {4000, 0, 0, 0, 0, /* kind 0 of dimension 4 */
         DB_SDO_NULL_SRID | DB_SDO_NULL_POINT | DB_SDO_NULL_POINT_Z | DB_SDO_NULL_ELEM_INFO |
             DB_SDO_NULL_ORDINATES},
    };
    for (const Case& c : cases) {
        DB_SDO_GEOM g{};
        g.gtype = c.gtype;
        g.srid = c.srid;
        g.has_z = c.has_z;
        g.num_measures = c.num_measures;
        // With every bit set beforehand, a function that only adds bits would fail each row.
        g.null_mask = 0xffffffffu; /* nothing of an earlier value survives */
        db_sdo_record_value(&g, c.point_form);
        EXPECT_EQ(g.null_mask, c.mask) << c.gtype << " point form " << c.point_form;
    }
}

TEST(OraSdoRecord, PointFormOnlyForPlain2DPointLayersOfTheSqlKind)
{
    // The flag is a property of the layer, not of one value. A multi-part point layer still gets
    // 1, while a 2005 value written with that flag goes out as elements, as the mask cases above
    // show.
    struct Case {
        uint32_t eflags;
        int32_t point_form;
    } const cases[] = {
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT, 1},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT | VX_EFLAG_MULTI_PART, 1},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT | VX_EFLAG_3D, 0},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT | VX_EFLAG_MEASURED, 0},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT | VX_EFLAG_NIL, 0},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_POINT | VX_EFLAG_ANNO, 0},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_AREA, 0},
        {VX_EFLAG_STORAGE_SQL | VX_EFLAG_LINE, 0},
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT, 0},
        {VX_EFLAG_STORAGE_BINARY | VX_EFLAG_POINT, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(db_sqltype_point_form(c.eflags), c.point_form) << std::hex << c.eflags;
}

TEST(OraSdoRecord, InconsistentCountsAreRefusedAndWriteNothing)
{
    // Each value breaks one thing: a count below zero, one element with no array behind it, and a
    // count far beyond the 4 ordinates present.
    Value negative(2002, 0, {{1, 2, 1}}, {0, 0, 1, 1});
    negative.g.num_ordinates = -4;
    Value missing(2002, 0, {{1, 2, 1}}, {0, 0, 1, 1});
    missing.g.elements = nullptr;
    Value huge(2002, 0, {{1, 2, 1}}, {0, 0, 1, 1});
    // Must be refused before any ordinate is read. At 12 bytes each, so many ordinates would need
    // about 25.8 billion bytes, more than the 32-bit length field can hold.
    huge.g.num_ordinates = INT32_MAX;
    for (const DB_SDO_GEOM* g : {&negative.g, &missing.g, &huge.g}) {
        // Fresh for each value, so empty afterwards means that no partial record was left behind.
        std::string out;
        EXPECT_EQ(db_sdo_record_write(g, kOids, &out), VX_INVALID_SHAPE);
        EXPECT_TRUE(out.empty());
    }
    std::string out;
    // A null geometry has its own code, distinct from that for bad counts.
    EXPECT_EQ(db_sdo_record_write(nullptr, kOids, &out), VX_INVALID_POINTER);
}

TEST(OraSdoInsertColumns, ShapeAndAnnotationColumnsOfAWritesNames)
{
    // Columns count from 0 and -1 means none. Appended names take the positions after the given
    // ones: with {"id", "SHAPE"} they become 2 and 3. Names match without regard to case and by
    // their last dotted part, but in full, so "shapes" and "shap" do not match. Without a shape
    // column, or without an annotation or CAD flag, nothing is appended.
    struct Case {
        uint32_t eflags;
        std::vector<std::string> names;
        int32_t shape, cad, text;
        std::vector<std::string> appended;
    } const cases[] = {
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_ANNO, {"id", "SHAPE"}, 1, 2, 3,
         {"VX_ANNO_CAD_DATA", "VX_ANNO_TEXT"}},
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_CAD, {"id", "wells.shape"}, 1, 2, -1,
         {"VX_ANNO_CAD_DATA"}},
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_ANNO,
         {"owner.wells.Shape", "vx_anno_text", "id", "VX_ANNO_CAD_DATA"}, 0, 3, 1, {}},
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_ANNO | VX_EFLAG_SPATIAL_TABLE, {"id", "shape"}, 1,
         -1, -1, {}},
        {VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_ANNO, {"id", "shapes", "shap"}, -1, -1, -1, {}},
        {VX_EFLAG_STORAGE_EXTERNAL, {"shape", "VX_ANNO_TEXT"}, 0, -1, -1, {}},
    };
    for (const Case& c : cases) {
        LAYER layer{};
        layer.eflags = c.eflags;
        std::snprintf(layer.spatial_column, sizeof layer.spatial_column, "SHAPE");
        auto stream = std::make_unique<DB_STREAM>();
        // The stream only borrows the layer, which is declared first and so outlives it.
        stream->layer = &layer;
        std::vector<std::string> names = c.names;
        std::vector<char*> list;
        // The reference matters: list keeps pointers into the strings of names, which must stay
        // unchanged until the call is done.
        for (std::string& n : names)
            list.push_back(n.data());
        // No case expects 7, so a call that leaves shape unset is noticed.
        int32_t shape = 7;
        std::vector<std::string> appended;
        ASSERT_EQ(db_stream_find_anno_columns(stream.get(), static_cast<int16_t>(list.size()),
                                              list.data(), &shape, &appended),
                  0);
        EXPECT_EQ(shape, c.shape) << c.names[0];
        EXPECT_EQ(stream->anno_cad_column, c.cad) << c.names[0];
        EXPECT_EQ(stream->anno_text_column, c.text) << c.names[0];
        EXPECT_EQ(appended, c.appended) << c.names[0];
    }
}

} // namespace
