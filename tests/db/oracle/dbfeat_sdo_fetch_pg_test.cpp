/*
 * tests/db/oracle/dbfeat_sdo_fetch_pg_test.cpp
 *    The fetch of geometry-object values: objects of an SQL-kind layer's feature table read
 *    back through a layer query's feature scan as the shapes they hold (every kind, holes,
 *    multiparts, Z and measures, arcs densified with the arcs kept as CAD data), NULL objects
 *    as empty shapes, bad objects as that row's error, values longer than a row's width read
 *    again whole, and the extent of the objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "db/interface/dbenvelope.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbsdo_layer_extent.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbstream.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_sdo_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_sdo_fetch";

class OraSdoFetch : public oratest::SdoLayerTest {
  protected:
    OraSdoFetch() : SdoLayerTest(kAdmin) {}

    /* What a scan hands out: per fid the shape's text (or "rc <code>" for a row that fails,
     * after which the scan goes on with the next row). */
    std::map<int32_t, std::string> scan(DB_STREAM* s, std::vector<zyltest::ShapePtr>* kept = nullptr)
    {
        zyltest::ShapePtr shape = zyltest::empty_shape();
        void* values[1] = {shape.get()};
        int16_t ind[1] = {0};
        int32_t id = 0;
        std::map<int32_t, std::string> out;
        EXPECT_EQ(DB_stream_execute_query(s, 0, 0, values), 0) << s->error.err_msg1;
        for (int k = 0; k < 1000; ++k) {
            const int rc = DB_stream_fetch_row(s, 0, values, ind, nullptr, &id);
            if (rc == VX_STREAM_FINISHED)
                break;
            if (rc != 0) {
                out[-k] = "rc " + std::to_string(rc);
                continue;
            }
            EXPECT_EQ(ind[0], shape->numofpts > 0 ? 2 : 1) << id;
            out[id] = oratest::shape_wkt(shape.get());
            if (kept != nullptr) {
                zyltest::ShapePtr copy = zyltest::empty_shape();
                EXPECT_EQ(QmsShapeMemcpy(copy.get(), shape.get()), 0);
                if (shape->cad != nullptr && shape->cad->length > 0)
                    copy->cad = zyltest::make_cad(std::vector<uint8_t>(
                        shape->cad->data, shape->cad->data + shape->cad->length));
                kept->push_back(std::move(copy));
            }
        }
        return out;
    }
};

/* The text the geometry library writes back for text on the layers' coordinate reference. */
std::string expected_wkt(const char* text)
{
    zyltest::ShapePtr expected = zyltest::empty_shape();
    EXPECT_EQ(QmCoordRefSetXY(expected->coordref, 0, 0, 1000), 0);
    EXPECT_EQ(QmCoordRefSetZ(expected->coordref, 0, 1), 0);
    EXPECT_EQ(QmCoordRefSetM(expected->coordref, 0, 1), 0);
    int32_t used = 0;
    EXPECT_EQ(QmShapeFromText(0, text, &used, expected.get()), 0) << text;
    return oratest::shape_wkt(expected.get());
}

/* An object and the shape it must give. */
struct Case {
    const char* object;
    const char* shape;
};

TEST_F(OraSdoFetch, ObjectsReadBackAsTheShapesTheyHold)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    const std::vector<Case> cases = {
        {"ROW(2001, NULL, ROW(1.5, 2.5, NULL), NULL, NULL)", "POINT (1.5 2.5)"},
        {"ROW(2001, NULL, NULL, '{1,1,1}', '{3,4}')", "POINT (3 4)"},
        {"ROW(2002, NULL, NULL, '{1,2,1}', '{1,1, 2,2, 3,1}')", "LINESTRING (1 1, 2 2, 3 1)"},
        {"ROW(2006, NULL, NULL, '{1,2,1, 5,2,1}', '{1,1, 2,2, 5,5, 6,7}')",
         "MULTILINESTRING ((1 1, 2 2), (5 5, 6 7))"},
        {"ROW(2005, NULL, NULL, '{1,1,3}', '{1,1, 2,2, 3,3}')", "MULTIPOINT ((1 1), (2 2), (3 3))"},
        {"ROW(2003, NULL, NULL, '{1,1003,1, 11,2003,1}', "
         "'{10,10, 20,10, 20,20, 10,20, 10,10, 12,12, 12,14, 14,14, 14,12, 12,12}')",
         "POLYGON ((10 10, 10 20, 20 20, 20 10, 10 10), (12 12, 14 12, 14 14, 12 14, 12 12))"},
        {"ROW(2003, NULL, NULL, '{1,1003,3}', '{30,30, 32,33}')",
         "POLYGON ((30 30, 30 33, 32 33, 32 30, 30 30))"},
        {"ROW(2007, NULL, NULL, '{1,1003,1, 11,1003,1}', "
         "'{1,1, 2,1, 2,2, 1,2, 1,1, 5,5, 6,5, 6,6, 5,6, 5,5}')",
         "MULTIPOLYGON (((1 1, 1 2, 2 2, 2 1, 1 1)), ((5 5, 5 6, 6 6, 6 5, 5 5)))"},
    };
    std::vector<oratest::SdoRow> rows;
    std::map<int32_t, std::string> want;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto fid = static_cast<int32_t>(i + 1);
        rows.push_back({fid, cases[i].object, 0, 0, 100, 100});
        want[fid] = expected_wkt(cases[i].shape);
    }
    ASSERT_NO_FATAL_FAILURE(put_rows(rows));
    zyltest::Stream s = scan_stream();
    EXPECT_EQ(scan(s.get()), want);
}

TEST_F(OraSdoFetch, ZAndMeasuresOfA3dMeasuredLayerAreKept)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(6, VX_EFLAG_3D | VX_EFLAG_MEASURED));
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(4002, NULL, NULL, '{1,2,1}', '{1,1,7,100, 2,2,8,200}')"},
        {2, "ROW(4001, NULL, NULL, '{1,1,1}', '{3,4,5,6}')"},
        {3, "ROW(3001, NULL, ROW(1, 2, 9), NULL, NULL)"},
    }));
    zyltest::Stream s = scan_stream();
    const std::map<int32_t, std::string> got = scan(s.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at(1), expected_wkt("LINESTRING ZM (1 1 7 100, 2 2 8 200)"));
    EXPECT_EQ(got.at(2), expected_wkt("POINT ZM (3 4 5 6)"));
    /* the point form's z; the measure it does not hold reads as 0 */
    EXPECT_EQ(got.at(3), expected_wkt("POINT ZM (1 2 9 0)"));
}

TEST_F(OraSdoFetch, ANullObjectGivesAnEmptyShapeNotThePreviousRowsShape)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(2002, NULL, NULL, '{1,2,1}', '{1,1, 2,2}')"},
        {2, "NULL"},
        {3, "ROW(2001, NULL, ROW(4, 4, NULL), NULL, NULL)"},
        {4, "ROW(2000, NULL, NULL, NULL, NULL)"},
    }));
    zyltest::Stream s = scan_stream();
    const std::map<int32_t, std::string> want = {{1, expected_wkt("LINESTRING (1 1, 2 2)")},
                                                 {2, "EMPTY"},
                                                 {3, expected_wkt("POINT (4 4)")},
                                                 {4, "EMPTY"}};
    EXPECT_EQ(scan(s.get()), want);
}

TEST_F(OraSdoFetch, ABadObjectIsThatRowsErrorAndTheOthersStillRead)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    /* an element offset past the ordinates, a point without ordinates, elem_info not of
     * triplets, an unknown gtype, a collection */
    const std::vector<std::string> bad = {
        "ROW(2002, NULL, NULL, '{1,2,1, 99,2,1}', '{1,1, 2,2}')",
        "ROW(2001, NULL, NULL, '{1,1,1}', '{}')",
        "ROW(2002, NULL, NULL, '{1,2}', '{1,1, 2,2}')",
        "ROW(2099, NULL, NULL, '{1,2,1}', '{1,1, 2,2}')",
        "ROW(2004, NULL, NULL, '{1,2,1}', '{1,1, 2,2}')",
    };
    int32_t id = 10;
    for (const std::string& object : bad) {
        SCOPED_TRACE(object);
        ASSERT_NO_FATAL_FAILURE(make_sql_layer(id++));
        ASSERT_NO_FATAL_FAILURE(put_rows({{1, "ROW(2001, NULL, ROW(1, 1, NULL), NULL, NULL)"},
                                          {2, object},
                                          {3, "ROW(2001, NULL, ROW(3, 3, NULL), NULL, NULL)"}}));
        zyltest::Stream s = scan_stream();
        const std::map<int32_t, std::string> got = scan(s.get());
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got.at(1), expected_wkt("POINT (1 1)"));
        EXPECT_EQ(got.at(3), expected_wkt("POINT (3 3)"));
        const std::string failure = got.begin()->second; /* the failing row's entry sorts first */
        EXPECT_TRUE(failure == "rc " + std::to_string(VX_INVALID_SHAPE) ||
                    failure == "rc " + std::to_string(VX_INVALID_GEOMETRY_TYPE))
            << failure;
    }
}

TEST_F(OraSdoFetch, AnArcIsDensifiedAndKeptAsTheFeaturesCadData)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    /* a half circle about (10, 10) of radius 1, then a straight segment */
    ASSERT_NO_FATAL_FAILURE(put_rows({{1,
                                       "ROW(2002, NULL, NULL, '{1,4,2, 1,2,2, 5,2,1}', "
                                       "'{11,10, 10,11, 9,10, 9,5}')"}}));
    zyltest::Stream s = scan_stream();
    std::vector<zyltest::ShapePtr> kept;
    const std::map<int32_t, std::string> got = scan(s.get(), &kept);
    ASSERT_EQ(kept.size(), 1u);
    const FEATURE_STRUCT* shape = kept[0].get();
    ASSERT_GT(shape->numofpts, 10);
    /* every vertex but the last lies on the circle; the ends are the arc's and the line's */
    for (int32_t k = 0; k + 1 < shape->numofpts; ++k) {
        const double x = shape->points[k].x / 1000.0 - 10, y = shape->points[k].y / 1000.0 - 10;
        EXPECT_NEAR(std::sqrt(x * x + y * y), 1.0, 0.002) << k;
        EXPECT_GE(y, -0.001) << k;
    }
    EXPECT_EQ(shape->points[0].x, 11000);
    EXPECT_EQ(shape->points[0].y, 10000);
    EXPECT_EQ(shape->points[shape->numofpts - 1].x, 9000);
    EXPECT_EQ(shape->points[shape->numofpts - 1].y, 5000);
    /* the arcs as fetched: a binary shape with the curves flag */
    ASSERT_NE(shape->cad, nullptr);
    ASSERT_GE(shape->cad->length, 4);
    uint32_t type_word = 0;
    std::memcpy(&type_word, shape->cad->data, sizeof type_word);
    EXPECT_NE(type_word & DB_SHAPE_FLAG_CURVES, 0u);
}

TEST_F(OraSdoFetch, AValueLongerThanARowsWidthIsReadAgainWhole)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    /* a line of 400 vertices: 48 + 12 + 6400 bytes packed, rows of 1000 bytes */
    std::string ordinates;
    for (int k = 0; k < 400; ++k)
        ordinates += (k > 0 ? "," : "") + std::to_string(1 + k % 50) + "," + std::to_string(1 + k / 50);
    ASSERT_NO_FATAL_FAILURE(put_rows({{1, "ROW(2001, NULL, ROW(5, 5, NULL), NULL, NULL)"},
                                      {2, "ROW(2002, NULL, NULL, '{1,2,1}', '{" + ordinates + "}')"},
                                      {3, "ROW(2001, NULL, ROW(6, 6, NULL), NULL, NULL)"}}));
    zyltest::Stream s = scan_stream(3);
    s->spec.shape_point_bytes = 3000;
    std::vector<zyltest::ShapePtr> kept;
    const std::map<int32_t, std::string> got = scan(s.get(), &kept);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at(1), expected_wkt("POINT (5 5)"));
    EXPECT_EQ(got.at(3), expected_wkt("POINT (6 6)"));
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[1]->numofpts, 400);
}

TEST_F(OraSdoFetch, TheExternalKindsColumnIsReadByItsOwnStatement)
{
    /* the business table holds the objects itself */
    q("CREATE TABLE " + user_ + ".wells (id integer NOT NULL PRIMARY KEY, shape " +
      std::string(kAdmin) + ".sdo_geometry)");
    ASSERT_NO_FATAL_FAILURE(layer_row(8, "wells", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT));
    q(object_sql("INSERT INTO " + user_ +
                 ".wells VALUES (1, ROW(2001, NULL, ROW(7, 8, NULL), NULL, NULL)), (2, NULL), "
                 "(3, ROW(2002, NULL, NULL, '{1,2,1}', '{1,1, 2,3}'))"));
    zyltest::Stream s = scan_stream(10);
    s->layer = cached(8);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    s->feature = shape.get();
    ASSERT_EQ(db_sqltype_init_fetch(s.get()), 0);
    ASSERT_EQ(db_sqltype_init_column_fetch(s.get()), 0) << s->error.err_msg1;
    int rc = db_sda_execute_stmt(&s->feature_sda, 10, DB_EXEC_PLAIN);
    ASSERT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc;
    ASSERT_EQ(db_sda_get_row_count(&s->feature_sda), 3);
    std::vector<std::string> got;
    for (int32_t row = 0; row < 3; ++row) {
        int16_t indicator = 0;
        ASSERT_EQ(db_sqltype_copy_feature(s.get(), row, &indicator), 0) << row;
        EXPECT_EQ(indicator, shape->numofpts > 0 ? 2 : 1);
        got.push_back(oratest::shape_wkt(shape.get()));
    }
    std::vector<std::string> want = {expected_wkt("POINT (7 8)"), "EMPTY",
                                     expected_wkt("LINESTRING (1 1, 2 3)")};
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    /* the external kind's extent is its column's */
    VX_ENVELOPE e{};
    EXPECT_EQ(db_sqltype_get_extent(ctx(), cached(8), &e, nullptr, nullptr), 0)
        << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(e.minx, 1.0);
    EXPECT_DOUBLE_EQ(e.maxy, 8.0);
    s->feature = nullptr;
    /* a layer of another kind has no such statement */
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    s->layer = cached(5);
    EXPECT_EQ(db_sqltype_init_column_fetch(s.get()), VX_INVALID_STORAGE_TYPE);
}

TEST_F(OraSdoFetch, TheExtentIsTheUnionOfTheObjectsBoxes)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    VX_ENVELOPE e{};
    double z[2] = {7, 7}, m[2] = {7, 7};
    /* no value yet */
    EXPECT_EQ(db_sqltype_get_extent(ctx(), cached(5), &e, z, m), 0) << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 0.0);
    EXPECT_EQ(e.maxx, 0.0);
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(2001, NULL, ROW(1.5, 2.5, NULL), NULL, NULL)"},
        {2, "ROW(2002, NULL, NULL, '{1,2,1}', '{3,1, 4,6}')"},
        {3, "NULL"},
        /* a half circle above y 10: the arc's top at 11 widens the box */
        {4, "ROW(2002, NULL, NULL, '{1,2,2}', '{11,10, 10,11, 9,10}')"},
    }));
    EXPECT_EQ(db_sqltype_get_extent(ctx(), cached(5), &e, z, m), 0) << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(e.minx, 1.5);
    EXPECT_DOUBLE_EQ(e.miny, 1.0);
    EXPECT_DOUBLE_EQ(e.maxx, 11.0);
    EXPECT_DOUBLE_EQ(e.maxy, 11.0);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(m[1], 0.0);
    /* the layer envelope of the interface, and one restricted by the business table */
    double zmin = 0, zmax = 0;
    VX_ENVELOPE layer{};
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), cached(5), nullptr, nullptr, 1, &layer, &zmin,
                                          &zmax),
              0)
        << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(layer.maxy, 11.0);
    oratest::Construct some({oratest::upper(table_)}, std::string("id IN (1, 2)"));
    EXPECT_EQ(DB_layer_calculate_envelope(ctx(), cached(5), some.get(), nullptr, 0, &layer, &zmin,
                                          &zmax),
              0)
        << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(layer.minx, 1.5);
    EXPECT_DOUBLE_EQ(layer.maxx, 4.0);
    EXPECT_DOUBLE_EQ(layer.maxy, 6.0);
}

} // namespace
