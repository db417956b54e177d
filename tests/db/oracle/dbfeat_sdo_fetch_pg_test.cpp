/*
 * tests/db/oracle/dbfeat_sdo_fetch_pg_test.cpp
 *    The fetch of geometry-object values: objects of an SQL-kind layer's feature table read
 *    back through a layer query's feature scan as the shapes they hold (every kind, holes,
 *    multiparts, Z and measures, arcs densified with the arcs kept as CAD data), NULL objects
 *    as empty shapes, bad objects as that row's error, values longer than a row's width read
 *    again whole, layer queries of both geometry-object kinds (the external kind's spatial
 *    filters too), shapes written through the stream insert and read back by a layer query
 *    (an annotated layer's annotation and CAD blocks kept beside the object in its anno
 *    column), and the extent of the objects (whole, by construct, by logfile).
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/spatial_test.h"
#include "db/interface/dbenvelope.h"
#include "db/interface/dbquery_io.h"
#include "db/interface/dbquery_layer.h"
#include "db/interface/dbsrch_io.h"
#include "db/interface/dbstream.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbsdo_layer_extent.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbstream.h"
#include "tests/common/shape_fixture.h"
#include "tests/db/oracle/ora_hex.h"
#include "tests/db/oracle/ora_query.h"
#include "tests/db/oracle/ora_sdo_fixture.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kAdmin = "zyl_sdo_fetch";

class OraSdoFetch : public oratest::SdoLayerTest {
  protected:
    OraSdoFetch() : SdoLayerTest(kAdmin) {}

    /* What a scan hands out: per fid the shape's text; a row that fails ends the query, its
     * code under key 0. */
    std::map<int32_t, std::string> scan(DB_STREAM* s,
                                        std::vector<zyltest::ShapePtr>* kept = nullptr)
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
                out[0] = "rc " + std::to_string(rc);
                break;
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

    /* A layer query of ID and SHAPE of the tables under where, ordered by ID, with what it
     * reads into; not moved, as the stream holds the addresses of its values. */
    struct IdShapeQuery {
        IdShapeQuery(std::vector<std::string> tables, std::string where)
            : query({"ID", "SHAPE"}, std::move(tables), std::move(where), "ORDER BY ID")
        {
        }
        IdShapeQuery(const IdShapeQuery&) = delete;
        oratest::Query query;
        zyltest::Stream s;
        STATE_FILTER state{};
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        int32_t id = 0;
        int32_t fid = 0;
        void* values[2] = {&id, shape.get()};
        int16_t ind[2] = {0, 0};
    };

    /* The query set up, described and executed on a stream of the user's. */
    void open(IdShapeQuery* x)
    {
        stream_user_ = oratest::upper(user_);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 3; /* rows over more than one array */
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        DB_STREAM* raw = nullptr;
        ASSERT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "rows", spec), 0);
        x->s.reset(raw);
        ASSERT_EQ(DB_stream_init_query_layer(raw, &x->query.info, &x->state, nullptr, nullptr), 0)
            << raw->error.err_msg1;
        ASSERT_EQ(DB_stream_describe_sql(raw, nullptr, &x->n, &x->defs, nullptr), 0)
            << raw->error.err_msg1;
        ASSERT_EQ(x->n, 2);
        EXPECT_EQ(x->defs[1].zyl_type, VX_SHAPE_TYPE);
        ASSERT_EQ(DB_stream_execute_query(raw, 0, 0, x->values), 0) << raw->error.err_msg1;
    }

    /* Its rows (ten at the most) as "id text", "id fid text" with_fid, "null" for no shape;
     * the code that ended them in *rc. */
    static std::vector<std::string> rows_of(IdShapeQuery* x, bool with_fid, int* rc)
    {
        std::vector<std::string> got;
        while ((*rc = DB_stream_fetch_row(x->s.get(), 0, x->values, x->ind, nullptr, &x->fid)) ==
                   0 &&
               got.size() < 10)
            got.push_back(
                std::to_string(x->id) + " " +
                (with_fid ? std::to_string(x->fid) + " " : std::string()) +
                (x->ind[1] == 1 ? std::string("null") : oratest::shape_wkt(x->shape.get())));
        return got;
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
        /* dimension 3 on a measured layer: the third value is the measure */
        {3, "ROW(3002, NULL, NULL, '{1,2,1}', '{1,1,50, 2,2,60}')"},
    }));
    zyltest::Stream s = scan_stream();
    const std::map<int32_t, std::string> got = scan(s.get());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at(1), expected_wkt("LINESTRING ZM (1 1 7 100, 2 2 8 200)"));
    EXPECT_EQ(got.at(2), expected_wkt("POINT ZM (3 4 5 6)"));
    EXPECT_EQ(got.at(3), expected_wkt("LINESTRING M (1 1 50, 2 2 60)"));
    /* on a 3D layer the point form's z and a line's third value are Z */
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(9, VX_EFLAG_3D));
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(3001, NULL, ROW(1, 2, 9), NULL, NULL)"},
        {2, "ROW(3002, NULL, NULL, '{1,2,1}', '{1,1,5, 2,2,6}')"},
    }));
    zyltest::Stream z = scan_stream();
    const std::map<int32_t, std::string> got_z = scan(z.get());
    ASSERT_EQ(got_z.size(), 2u);
    EXPECT_EQ(got_z.at(1), expected_wkt("POINT Z (1 2 9)"));
    EXPECT_EQ(got_z.at(2), expected_wkt("LINESTRING Z (1 1 5, 2 2 6)"));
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

TEST_F(OraSdoFetch, ABadObjectIsThatRowsErrorAndNothingIsReadOutOfRange)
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
        /* the row before it is read; the bad one's code ends the query */
        const std::map<int32_t, std::string> got = scan(s.get());
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got.at(1), expected_wkt("POINT (1 1)"));
        const std::string failure = got.at(0);
        EXPECT_TRUE(failure == "rc " + std::to_string(VX_INVALID_SHAPE) ||
                    failure == "rc " + std::to_string(VX_INVALID_GEOMETRY_TYPE))
            << failure;
    }
}

TEST_F(OraSdoFetch, OnlyAKeywordAskingForVerificationVerifiesTheObjectsRead)
{
    /* a ring that crosses itself: read as it is unless the layer's keyword asks for checks */
    const char* bow_tie = "ROW(2003, NULL, NULL, '{1,1003,1}', '{0,0, 2,2, 2,0, 0,2, 0,0}')";
    q("DELETE FROM " + std::string(admin_) +
      ".dbtune WHERE keyword IN ('CHECKED', 'UNCHECKED');"
      "INSERT INTO " +
      std::string(admin_) +
      ".dbtune (keyword, parameter_name, config_string) "
      "VALUES ('CHECKED', 'SDO_VERIFY', 'TRUE'), ('UNCHECKED', 'SDO_VERIFY', 'FALSE')");
    const struct {
        const char* keyword;
        bool verified;
    } cases[] = {{"DEFAULTS", false}, {"UNCHECKED", false}, {"CHECKED", true}};
    int32_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        ASSERT_NO_FATAL_FAILURE(make_sql_layer(id++));
        q("UPDATE " + std::string(admin_) + ".layers SET layer_config = '" + c.keyword +
          "' WHERE layer_id = " + std::to_string(layer_));
        ASSERT_NO_FATAL_FAILURE(put_rows({{1, bow_tie}}));
        zyltest::Stream s = scan_stream();
        const std::map<int32_t, std::string> got = scan(s.get());
        ASSERT_EQ(got.size(), 1u);
        if (c.verified)
            EXPECT_EQ(got.count(0), 1u) << got.begin()->second;
        else
            EXPECT_EQ(got.count(1), 1u) << got.begin()->second;
    }
}

TEST_F(OraSdoFetch, AnArcIsDensifiedAndKeptAsTheFeaturesCadData)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    /* a half circle about (10, 10) of radius 1, then a straight segment */
    ASSERT_NO_FATAL_FAILURE(put_rows({{1, "ROW(2002, NULL, NULL, '{1,4,2, 1,2,2, 5,2,1}', "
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
    /* a line of 400 vertices: 44 + 12 + 6400 bytes packed, rows of 1000 bytes */
    std::string ordinates;
    for (int k = 0; k < 400; ++k)
        ordinates.append(k > 0 ? "," : "")
            .append(std::to_string(1 + k % 50))
            .append(",")
            .append(std::to_string(1 + k / 50));
    ASSERT_NO_FATAL_FAILURE(
        put_rows({{1, "ROW(2001, NULL, ROW(5, 5, NULL), NULL, NULL)"},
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

TEST_F(OraSdoFetch, AValueWhoseCountsLiePastARowsWidthIsReadWholeToo)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    /* 300 lines of two vertices: the ordinate count sits at byte 3640, rows of 1000 bytes */
    std::string elements, ordinates, lines;
    for (int k = 0; k < 300; ++k) {
        const std::string x = std::to_string(k);
        elements.append(k > 0 ? "," : "").append(std::to_string(4 * k + 1)).append(",2,1");
        ordinates += (k > 0 ? "," : "") + x + ",1," + x + ",2";
        lines += (k > 0 ? ", (" : "(") + x + " 1, " + x + " 2)";
    }
    ASSERT_NO_FATAL_FAILURE(
        put_rows({{1, "ROW(2001, NULL, ROW(5, 5, NULL), NULL, NULL)"},
                  {2, "ROW(2006, NULL, NULL, '{" + elements + "}', '{" + ordinates + "}')"}}));
    zyltest::Stream s = scan_stream(3);
    s->spec.shape_point_bytes = 3000;
    std::vector<zyltest::ShapePtr> kept;
    const std::map<int32_t, std::string> got = scan(s.get(), &kept);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(1), expected_wkt("POINT (5 5)"));
    EXPECT_EQ(got.at(2), expected_wkt(("MULTILINESTRING (" + lines + ")").c_str()));
}

TEST_F(OraSdoFetch, ALayerQueryHandsOutEachRowWithItsObjectsShape)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(2001, NULL, ROW(1, 2, NULL), NULL, NULL)", 1, 2, 1, 2},
        {2, "ROW(2002, NULL, NULL, '{1,2,1}', '{1,1, 2,2}')", 1, 1, 2, 2},
        {3, "NULL", 0, 0, 0, 0},
        {4, "ROW(2003, NULL, NULL, '{1,1003,3}', '{5,5, 6,7}')", 5, 5, 6, 7},
    }));
    q("UPDATE " + business() + " SET id = id * 10");
    IdShapeQuery x({oratest::upper(table_)}, "");
    ASSERT_NO_FATAL_FAILURE(open(&x));
    int rc;
    const std::vector<std::string> got = rows_of(&x, true, &rc);
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << x.s->error.err_msg1;
    const std::vector<std::string> want = {
        "10 1 " + expected_wkt("POINT (1 2)"), "20 2 " + expected_wkt("LINESTRING (1 1, 2 2)"),
        "30 3 null", "40 4 " + expected_wkt("POLYGON ((5 5, 6 5, 6 7, 5 7, 5 5))")};
    EXPECT_EQ(got, want);
}

TEST_F(OraSdoFetch, ALayerQueryOfTheExternalKindReadsTheBusinessTablesOwnObjects)
{
    q("CREATE TABLE " + user_ +
      ".wells (id integer NOT NULL PRIMARY KEY, name varchar(20), "
      "shape " +
      std::string(kAdmin) + ".sdo_geometry)");
    ASSERT_NO_FATAL_FAILURE(layer_row(
        8, "wells", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA));
    q(object_sql("INSERT INTO " + user_ +
                 ".wells VALUES (1, 'a', ROW(2001, NULL, ROW(7, 8, NULL), NULL, NULL)), (2, 'b', "
                 "NULL), (3, 'c', ROW(2002, NULL, NULL, '{1,2,1}', '{1,1, 2,3}')), (4, 'd', "
                 "ROW(2003, NULL, NULL, '{1,1003,3}', '{5,5, 6,7}'))"));
    IdShapeQuery x({"WELLS"}, "id <> 4");
    ASSERT_NO_FATAL_FAILURE(open(&x));
    int rc;
    std::vector<std::string> got = rows_of(&x, false, &rc);
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << x.s->error.err_msg1;
    const std::vector<std::string> want = {"1 " + expected_wkt("POINT (7 8)"), "2 null",
                                           "3 " + expected_wkt("LINESTRING (1 1, 2 3)")};
    EXPECT_EQ(got, want);

    /* with a filter, on the registered row ids: each row's shape tested, NULLs and the shapes
     * outside left out */
    EXPECT_EQ(DB_stream_close(x.s.get(), 1, 0), 0);
    oratest::Query all({"ID", "SHAPE"}, {"WELLS"}, "", "ORDER BY ID");
    ASSERT_EQ(DB_stream_init_query_layer(x.s.get(), &all.info, &x.state, nullptr, nullptr), 0)
        << x.s->error.err_msg1;
    REGISTRATION reg = user_registration(1, "WELLS", 1 | 4, "ID");
    ASSERT_EQ(DB_stream_describe_sql(x.s.get(), &reg, &x.n, &x.defs, nullptr), 0)
        << x.s->error.err_msg1;
    zyltest::ShapePtr box =
        zyltest::make_shape(QM_ENTITY_AREA, {{0, 0}, {5500, 0}, {5500, 9000}, {0, 9000}, {0, 0}});
    ASSERT_EQ(QmsNvelop(box.get()), 0);
    VX_FILTER filter{};
    filter.filter_type = VX_SHAPE_FILTER;
    filter.filter.shape = box.get();
    filter.method = SM_AI;
    filter.truth = 1;
    ASSERT_EQ(DB_stream_set_spatial_constraints(x.s.get(), 1, &filter, box->envelope, 0), 0)
        << x.s->error.err_msg1;
    ASSERT_EQ(DB_stream_execute_query(x.s.get(), 0, 0, x.values), 0) << x.s->error.err_msg1;
    got.clear();
    while ((rc = DB_stream_fetch_row(x.s.get(), 0, x.values, x.ind, nullptr, &x.fid)) == 0 &&
           got.size() < 10)
        got.push_back(std::to_string(x.id) + " " + std::to_string(x.fid));
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << x.s->error.err_msg1;
    /* 1's point at x 7 is outside the box to 5.5; 4's square starts at x 5, inside it */
    EXPECT_EQ(got, (std::vector<std::string>{"3 3", "4 4"}));

    /* a query of the shapes alone reads the same rows (their ids come with the row-id column,
     * which it does not name) */
    EXPECT_EQ(DB_stream_close(x.s.get(), 1, 0), 0);
    oratest::Query shapes({"SHAPE"}, {"WELLS"});
    ASSERT_EQ(DB_stream_init_query_layer(x.s.get(), &shapes.info, &x.state, nullptr, nullptr), 0)
        << x.s->error.err_msg1;
    ASSERT_EQ(DB_stream_describe_sql(x.s.get(), &reg, &x.n, &x.defs, nullptr), 0)
        << x.s->error.err_msg1;
    void* only[1] = {x.shape.get()};
    ASSERT_EQ(DB_stream_execute_query(x.s.get(), 0, 0, only), 0) << x.s->error.err_msg1;
    std::set<std::string> texts;
    while ((rc = DB_stream_fetch_row(x.s.get(), 0, only, x.ind, nullptr, &x.fid)) == 0 &&
           texts.size() < 10)
        texts.insert(x.ind[0] == 1 ? std::string("null") : oratest::shape_wkt(x.shape.get()));
    EXPECT_EQ(rc, VX_STREAM_FINISHED) << x.s->error.err_msg1;
    EXPECT_EQ(texts, (std::set<std::string>{expected_wkt("POINT (7 8)"), "null",
                                            expected_wkt("LINESTRING (1 1, 2 3)"),
                                            expected_wkt("POLYGON ((5 5, 6 5, 6 7, 5 7, 5 5))")}));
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
    layer_ = 8;
    zyltest::Stream s = scan_stream(10);
    zyltest::ShapePtr shape = zyltest::empty_shape();
    s->feature = shape.get();
    ASSERT_EQ(db_sqltype_init_fetch(s.get()), 0);
    s->row_id_column = 2; /* the query's hidden row id, set before */
    s->fetch_row_id = 1;
    ASSERT_EQ(db_sqltype_init_column_fetch(s.get()), 0) << s->error.err_msg1;
    EXPECT_EQ(s->row_id_column, 2) << "the query's row ids are not the column statement's";
    EXPECT_EQ(s->fetch_row_id, 1);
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
    EXPECT_EQ(
        DB_layer_calculate_envelope(ctx(), cached(5), nullptr, nullptr, 1, &layer, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(layer.maxy, 11.0);
    oratest::Construct some({oratest::upper(table_)}, std::string("id IN (1, 2)"));
    EXPECT_EQ(
        DB_layer_calculate_envelope(ctx(), cached(5), some.get(), nullptr, 0, &layer, &zmin, &zmax),
        0)
        << ctx()->error.err_msg1;
    EXPECT_DOUBLE_EQ(layer.minx, 1.5);
    EXPECT_DOUBLE_EQ(layer.maxx, 4.0);
    EXPECT_DOUBLE_EQ(layer.maxy, 6.0);
}

TEST_F(OraSdoFetch, TheExtentOfTheRowsALogfileNames)
{
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5));
    ASSERT_NO_FATAL_FAILURE(put_rows({
        {1, "ROW(2001, NULL, ROW(1, 1, NULL), NULL, NULL)"},
        {2, "ROW(2001, NULL, ROW(5, 6, NULL), NULL, NULL)"},
        {3, "ROW(2001, NULL, ROW(9, 9, NULL), NULL, NULL)"},
    }));
    q("UPDATE " + business() + " SET id = id + 100");
    q("CREATE TABLE " + user_ + ".zyl_logfile_data (logfile_data_id integer, zyl_row_id integer)");
    /* logfile 7: feature ids 1 and 2; logfile 8: row ids 102 and 103 */
    q("INSERT INTO " + user_ + ".zyl_logfile_data VALUES (7, 1), (7, 2), (8, 102), (8, 103)");
    LOGFILE features{};
    std::snprintf(features.logfile_name, sizeof features.logfile_name, "%s.LOG7", user_.c_str());
    features.logfile_data_id = 7;
    features.flags = 4;
    VX_ENVELOPE e{};
    ASSERT_EQ(db_sqltype_extent_query(ctx(), cached(5), nullptr, &features, &e), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 1.0);
    EXPECT_EQ(e.maxy, 6.0);
    LOGFILE rows = features;
    rows.logfile_data_id = 8;
    rows.flags = 0;
    std::snprintf(rows.registration.rowid_column, sizeof rows.registration.rowid_column, "ID");
    ASSERT_EQ(db_sqltype_extent_query(ctx(), cached(5), nullptr, &rows, &e), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 5.0);
    EXPECT_EQ(e.maxy, 9.0);
    /* the external kind: the row ids are its own rows' */
    q("CREATE TABLE " + user_ + ".wells (id integer NOT NULL PRIMARY KEY, shape " +
      std::string(kAdmin) + ".sdo_geometry)");
    ASSERT_NO_FATAL_FAILURE(layer_row(8, "wells", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT));
    q(object_sql(
        "INSERT INTO " + user_ +
        ".wells VALUES (102, ROW(2001, NULL, ROW(3, 4, NULL), NULL, NULL)), (103, ROW(2001, "
        "NULL, ROW(4, 2, NULL), NULL, NULL)), (104, ROW(2001, NULL, ROW(50, 50, NULL), "
        "NULL, NULL))"));
    double zmin = 0, zmax = 0;
    VX_ENVELOPE w{};
    ASSERT_EQ(
        DB_envelope_get_by_logfile(ctx(), cached(8), &rows, nullptr, nullptr, &w, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(w.minx, 3.0);
    EXPECT_EQ(w.miny, 2.0);
    EXPECT_EQ(w.maxx, 4.0);
    EXPECT_EQ(w.maxy, 4.0);
    /* a hostile row-id column reaches no SQL */
    std::snprintf(rows.registration.rowid_column, sizeof rows.registration.rowid_column,
                  "id); DROP TABLE x; --");
    EXPECT_EQ(db_sqltype_extent_query(ctx(), cached(8), nullptr, &rows, &w), VX_INVALID_IDENTIFIER);
}

/* The registration of every table: row ids in column ID. */
int32_t wells_registration(void*, const char* table, REGISTRATION* out)
{
    *out = REGISTRATION{};
    out->registration_id = 3;
    out->object_flags = 1;
    std::snprintf(out->table_name, sizeof out->table_name, "%s", table);
    std::snprintf(out->rowid_column, sizeof out->rowid_column, "ID");
    return 0;
}

TEST_F(OraSdoFetch, TheEnvelopesOfExternalRowsComeFromTheirOwnObjects)
{
    q("CREATE TABLE " + user_ + ".wells (id integer NOT NULL PRIMARY KEY, shape " +
      std::string(kAdmin) + ".sdo_geometry)");
    ASSERT_NO_FATAL_FAILURE(layer_row(8, "wells", VX_EFLAG_STORAGE_EXTERNAL | VX_EFLAG_POINT));
    q(object_sql("INSERT INTO " + user_ +
                 ".wells VALUES (1, ROW(2001, NULL, ROW(3, 4, NULL), NULL, NULL)), (2, ROW(2001, "
                 "NULL, ROW(4, 2, NULL), NULL, NULL)), (3, ROW(2001, NULL, ROW(50, 50, NULL), "
                 "NULL, NULL)), (4, NULL)"));
    /* the row ids are the registration's, which the server's look-up gives */
    DB_INSTANCE_CALLBACKS cb = oratest::callbacks();
    cb.admin_schema_name = kAdmin;
    cb.layers = 40;
    cb.server_connection = &next_fid_;
    cb.layer_get_fid_range = oratest::counter_fid;
    cb.registration_find_by_name = wells_registration;
    ctx_ = oratest::open_user(cb);
    ASSERT_NE(ctx_, nullptr);
    double zmin = 0, zmax = 0;
    VX_ENVELOPE e{};
    const int32_t ids[] = {1, 2};
    ASSERT_EQ(DB_envelope_get_by_fids(ctx(), cached(8), 2, ids, nullptr, &e, &zmin, &zmax), 0)
        << ctx()->error.err_msg1;
    EXPECT_EQ(e.minx, 3.0);
    EXPECT_EQ(e.miny, 2.0);
    EXPECT_EQ(e.maxx, 4.0);
    EXPECT_EQ(e.maxy, 4.0);
    layer_ = 8;
    zyltest::Stream s = scan_stream(10);
    ASSERT_EQ(DB_layer_calculate_row_envelope(s.get(), cached(8), nullptr, 0, &e, &zmin, &zmax, 3),
              0)
        << s->error.err_msg1;
    EXPECT_EQ(e.minx, 50.0);
    EXPECT_EQ(e.maxy, 50.0);
    /* a row without an object leaves the start values */
    ASSERT_EQ(DB_layer_calculate_row_envelope(s.get(), cached(8), nullptr, 0, &e, &zmin, &zmax, 4),
              0);
    EXPECT_EQ(e.minx, 2147483647.0);
}

/* Shapes written through the stream insert and read back through a layer query. */
class OraSdoRoundTrip : public OraSdoFetch {
  protected:
    /* The shape of text in the layer's coordinate reference, compressed as a server hands it
     * over. */
    zyltest::ShapePtr shape_of(const char* text, uint32_t eflags)
    {
        zyltest::ShapePtr shape = zyltest::empty_shape();
        EXPECT_EQ(QmCoordRefSetXY(shape->coordref, 0, 0, 1000), 0);
        EXPECT_EQ(QmCoordRefSetZ(shape->coordref, 0, 1), 0);
        EXPECT_EQ(QmCoordRefSetM(shape->coordref, 0, 1), 0);
        int32_t used = 0;
        EXPECT_EQ(QmShapeFromText(0, text, &used, shape.get()), 0) << text;
        EXPECT_EQ(QmsNvelop(shape.get()), 0);
        EXPECT_EQ(VXS_feature_compress(shape.get(), static_cast<int32_t>(eflags)), 0) << text;
        return shape;
    }

    /* Rows 1..n (id i, shape texts[i - 1], "" none) through the buffered stream insert into
     * the business table of the layer. */
    void write(const std::string& table, const std::vector<const char*>& texts, uint32_t eflags)
    {
        zyltest::Stream s =
            oratest::id_shape_writer(ctx(), user_, "writes", user_ + "." + table, 3);
        ASSERT_TRUE(s);
        for (size_t i = 0; i < texts.size(); ++i) {
            zyltest::ShapePtr shape = texts[i][0] != '\0' ? shape_of(texts[i], eflags) : nullptr;
            int16_t ind[2] = {2, static_cast<int16_t>(shape ? 2 : 1)};
            auto id = static_cast<int32_t>(i + 1);
            void* values[2] = {&id, shape.get()};
            ASSERT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, 1, 0), 0)
                << i << " " << DB_stream_get_error(s.get())->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0)
            << DB_stream_get_error(s.get())->err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* "id text" of every row of the layer's query of ID and SHAPE, by id. */
    std::vector<std::string> read(const std::string& table)
    {
        stream_user_ = oratest::upper(user_);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 3;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 1000000;
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "reads", spec), 0);
        zyltest::Stream s(raw);
        oratest::Query query({"ID", "SHAPE"}, {oratest::upper(table)}, "", "ORDER BY ID");
        STATE_FILTER state{};
        EXPECT_EQ(DB_stream_init_query_layer(s.get(), &query.info, &state, nullptr, nullptr), 0)
            << s->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(s.get(), nullptr, &n, &defs, nullptr), 0)
            << s->error.err_msg1;
        zyltest::ShapePtr shape = zyltest::empty_shape();
        int32_t id = 0, fid = 0;
        void* values[2] = {&id, shape.get()};
        int16_t ind[2] = {0, 0};
        EXPECT_EQ(DB_stream_execute_query(s.get(), 0, 0, values), 0) << s->error.err_msg1;
        std::vector<std::string> out;
        int rc;
        while ((rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, &fid)) == 0 &&
               out.size() < 100)
            out.push_back(std::to_string(id) + " " +
                          (ind[1] == 1 ? std::string("null") : oratest::shape_wkt(shape.get())));
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        return out;
    }

    /* What reading back texts must give, in id order. */
    static std::vector<std::string> wanted(const std::vector<const char*>& texts)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < texts.size(); ++i)
            out.push_back(std::to_string(i + 1) + " " +
                          (texts[i][0] != '\0' ? expected_wkt(texts[i]) : std::string("null")));
        return out;
    }
};

const std::vector<const char*> kWritten = {
    "POINT (1.5 2.5)",
    "LINESTRING (1 1, 2 2, 3 1)",
    "",
    "POLYGON ((10 10, 20 10, 20 20, 10 20, 10 10), (12 12, 12 14, 14 14, 14 12, 12 12))",
    "MULTILINESTRING ((1 1, 2 2), (5 5, 6 7))",
    "MULTIPOLYGON (((1 1, 2 1, 2 2, 1 2, 1 1)), ((5 5, 6 5, 6 6, 5 6, 5 5)))",
    "MULTIPOINT ((1 1), (2 2), (3 3))",
};

TEST_F(OraSdoRoundTrip, AnSqlKindLayerReadsBackTheShapesWrittenThroughTheInterface)
{
    constexpr uint32_t kEntities = VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA;
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(5, kEntities));
    ASSERT_NO_FATAL_FAILURE(write(table_, kWritten, kEntities | VX_EFLAG_STORAGE_SQL));
    EXPECT_EQ(read(table_), wanted(kWritten));
}

TEST_F(OraSdoRoundTrip, AnExternalKindLayerReadsBackTheShapesWrittenThroughTheInterface)
{
    constexpr uint32_t kEntities = VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA;
    q("CREATE TABLE " + user_ + ".wells (id integer NOT NULL PRIMARY KEY, shape " +
      std::string(kAdmin) + ".sdo_geometry)");
    ASSERT_NO_FATAL_FAILURE(layer_row(8, "wells", VX_EFLAG_STORAGE_EXTERNAL | kEntities));
    ASSERT_NO_FATAL_FAILURE(write("wells", kWritten, kEntities | VX_EFLAG_STORAGE_EXTERNAL));
    EXPECT_EQ(read("wells"), wanted(kWritten));
}

TEST_F(OraSdoRoundTrip, ZAndMeasuresSurviveTheRoundTrip)
{
    constexpr uint32_t kFlags =
        VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA | VX_EFLAG_3D | VX_EFLAG_MEASURED;
    ASSERT_NO_FATAL_FAILURE(make_sql_layer(6, kFlags));
    const std::vector<const char*> texts = {
        "POINT ZM (1 2 3 4)",
        "LINESTRING ZM (1 1 5 10, 2 2 6 20, 3 1 7 30)",
        "POLYGON ZM ((10 10 1 0, 20 10 2 1, 20 20 3 2, 10 20 4 3, 10 10 1 0))",
    };
    ASSERT_NO_FATAL_FAILURE(write(table_, texts, kFlags | VX_EFLAG_STORAGE_SQL));
    EXPECT_EQ(read(table_), wanted(texts));
}

/* An annotated layer of the SQL kind: the object holds the shape, the anno column the rest. */
class OraSdoAnnotated : public OraSdoRoundTrip {
  protected:
    static constexpr uint32_t kFlags =
        VX_EFLAG_POINT | VX_EFLAG_LINE | VX_EFLAG_AREA | VX_EFLAG_ANNO | VX_EFLAG_CAD;

    void SetUp() override
    {
        OraSdoRoundTrip::SetUp();
        ASSERT_NO_FATAL_FAILURE(make_sql_layer(7, kFlags));
        q("ALTER TABLE " + feature_table() +
          " ADD COLUMN anno bytea, ADD COLUMN anno_text "
          "varchar(256)");
    }

    /* text's shape with an annotation record (label, level, symbol, height from n) and, given,
     * CAD data; compressed with the layer's flags as a client hands it over. */
    zyltest::ShapePtr annotated(const char* text, int n, const std::vector<uint8_t>& cad = {})
    {
        zyltest::ShapePtr shape = shape_of(text, 0);
        shape->anno = zyltest::make_anno().release();
        std::snprintf(shape->anno->text, sizeof shape->anno->text, "label %d", n);
        shape->anno->level = n;
        shape->anno->symbol = 10 * n;
        shape->anno->height = 0.5 * n;
        if (!cad.empty())
            shape->cad = zyltest::make_cad(cad);
        EXPECT_EQ(VXS_feature_compress(shape.get(), static_cast<int32_t>(kFlags)), 0);
        return shape;
    }

    /* The shapes through the buffered stream insert as rows 1..n. */
    void write_shapes(const std::vector<zyltest::ShapePtr>& shapes)
    {
        zyltest::Stream s =
            oratest::id_shape_writer(ctx(), user_, "writes", user_ + "." + table_, 3);
        ASSERT_TRUE(s);
        for (size_t i = 0; i < shapes.size(); ++i) {
            int16_t ind[2] = {2, 2};
            auto id = static_cast<int32_t>(i + 1);
            void* values[2] = {&id, shapes[i].get()};
            ASSERT_EQ(DB_stream_execute_insert_table(s.get(), ind, values, 1, 0), 0)
                << i << " " << DB_stream_get_error(s.get())->err_msg1;
        }
        ASSERT_EQ(DB_stream_flush_buffered_inserts(s.get()), 0)
            << DB_stream_get_error(s.get())->err_msg1;
        ASSERT_EQ(db_commit(ctx()), 0);
    }

    /* What each row of the layer query gives, decoded: "id shape | text level symbol height |
     * CAD bytes in hex". */
    std::vector<std::string> read_annotated()
    {
        stream_user_ = oratest::upper(user_);
        VX_STREAM_SPEC spec{};
        spec.max_array_size = 2;
        spec.attribute_bytes = 50000;
        spec.shape_point_bytes = 2 * 200; /* a narrow slot: a long anno value is read again */
        DB_STREAM* raw = nullptr;
        EXPECT_EQ(DB_stream_init(&raw, ctx(), stream_user_.c_str(), "reads", spec), 0);
        zyltest::Stream s(raw);
        oratest::Query query({"ID", "SHAPE"}, {oratest::upper(table_)}, "", "ORDER BY ID");
        STATE_FILTER state{};
        EXPECT_EQ(DB_stream_init_query_layer(s.get(), &query.info, &state, nullptr, nullptr), 0)
            << s->error.err_msg1;
        int16_t n = 0;
        VX_COLUMN_DEF* defs = nullptr;
        EXPECT_EQ(DB_stream_describe_sql(s.get(), nullptr, &n, &defs, nullptr), 0);
        zyltest::ShapePtr shape = zyltest::empty_shape();
        shape->anno = zyltest::make_anno().release();
        shape->cad = zyltest::make_cad({}); /* the client's records take the blocks */
        int32_t id = 0, fid = 0;
        void* values[2] = {&id, shape.get()};
        int16_t ind[2] = {0, 0};
        std::vector<std::string> out;
        const int executed = DB_stream_execute_query(s.get(), 0, 0, values);
        EXPECT_EQ(executed, 0) << s->error.err_msg1 << " " << s->error.err_msg2;
        int rc = executed;
        while (executed == 0 &&
               (rc = DB_stream_fetch_row(s.get(), 0, values, ind, nullptr, &fid)) == 0 &&
               out.size() < 10) {
            /* the client's decode of what it was handed, on records of its own */
            const std::string text = shape->anno->text;
            VXS_initialize_anno(shape->anno);
            shape->cad->length = 0;
            EXPECT_EQ(VXS_feature_uncompress(0, shape.get()), 0) << id;
            char anno[80];
            std::snprintf(anno, sizeof anno, "%s %d %d %g", text.c_str(), shape->anno->level,
                          shape->anno->symbol, shape->anno->height);
            std::string cad;
            if (shape->cad->length > 0)
                cad = oratest::hex(std::string(reinterpret_cast<const char*>(shape->cad->data),
                                               static_cast<size_t>(shape->cad->length)));
            out.push_back(std::to_string(id) + " " + oratest::shape_wkt(shape.get()) + " | " +
                          anno + " | " + cad);
        }
        EXPECT_EQ(rc, VX_STREAM_FINISHED) << s->error.err_msg1;
        return out;
    }
};

TEST_F(OraSdoAnnotated, AnAnnotatedShapeReadsBackWithItsAnnotationAndItsCadData)
{
    /* true CAD data begins with its marker after its length; this one is longer than the
     * anno slot of a row */
    std::vector<uint8_t> cad = {0xac, 0xdb, 0x91, 0x3a};
    for (int i = 0; i < 300; ++i)
        cad.push_back(static_cast<uint8_t>(i * 7));
    std::vector<zyltest::ShapePtr> shapes;
    shapes.push_back(annotated("POINT (1.5 2.5)", 1));
    shapes.push_back(annotated("LINESTRING (1 1, 2 2, 3 1)", 2, cad));
    shapes.push_back(shape_of("POLYGON ((10 10, 20 10, 20 20, 10 20, 10 10))", kFlags));
    shapes.push_back(annotated("POLYGON ((1 1, 5 1, 5 5, 1 5, 1 1))", 4));
    ASSERT_NO_FATAL_FAILURE(write_shapes(shapes));
    /* the object holds the shape alone; the anno column what the feature carries beside it */
    EXPECT_EQ(q("SELECT string_agg(fid || ':' || coalesce(anno_text, '-') || ':' || "
                "(anno IS NULL)::text, ',' ORDER BY fid) FROM " +
                feature_table()),
              "1:label 1:false,2:label 2:false,3:-:true,4:label 4:false");
    const std::string cad_hex = oratest::hex(std::string(cad.begin(), cad.end()));
    const std::vector<std::string> wanted = {
        "1 " + expected_wkt("POINT (1.5 2.5)") + " | label 1 1 10 0.5 | ",
        "2 " + expected_wkt("LINESTRING (1 1, 2 2, 3 1)") + " | label 2 2 20 1 | " + cad_hex,
        "3 " + expected_wkt("POLYGON ((10 10, 20 10, 20 20, 10 20, 10 10))") + " |  0 0 0 | ",
        "4 " + expected_wkt("POLYGON ((1 1, 5 1, 5 5, 1 5, 1 1))") + " | label 4 4 40 2 | ",
    };
    EXPECT_EQ(read_annotated(), wanted);
}

TEST_F(OraSdoAnnotated, TheArcsOfAnAnnotatedShapeAreWrittenBackWithItsAnnotation)
{
    /* a half circle, then a straight segment, as fetched: densified, the arcs kept as CAD */
    ASSERT_NO_FATAL_FAILURE(put_rows({{100, "ROW(2002, NULL, NULL, '{1,4,2, 1,2,2, 5,2,1}', "
                                            "'{11,10, 10,11, 9,10, 9,5}')"}}));
    zyltest::Stream scanned = scan_stream();
    std::vector<zyltest::ShapePtr> kept;
    scan(scanned.get(), &kept);
    ASSERT_EQ(kept.size(), 1u);
    FEATURE_STRUCT* shape = kept[0].get();
    ASSERT_NE(shape->cad, nullptr);
    const std::string arcs = oratest::hex(std::string(
        reinterpret_cast<const char*>(shape->cad->data), static_cast<size_t>(shape->cad->length)));
    const std::string densified = oratest::shape_wkt(shape);
    /* the same feature, annotated, written as a new row */
    shape->anno = zyltest::make_anno().release();
    std::snprintf(shape->anno->text, sizeof shape->anno->text, "arc");
    shape->anno->level = 9;
    ASSERT_EQ(VXS_feature_compress(shape, static_cast<int32_t>(kFlags)), 0);
    std::vector<zyltest::ShapePtr> shapes;
    shapes.push_back(std::move(kept[0]));
    ASSERT_NO_FATAL_FAILURE(write_shapes(shapes));
    /* its object holds the arcs again, not their densified vertices */
    EXPECT_EQ(
        q("SELECT (points).sdo_elem_info::text FROM " + feature_table() + " WHERE fid <> 100"),
        "{1,4,2,1,2,2,5,2,1}");
    EXPECT_EQ(read_annotated(), (std::vector<std::string>{
                                    "1 " + densified + " | arc 9 0 0 | " + arcs,
                                    "100 " + densified + " |  0 0 0 | " + arcs,
                                }));
}

} // namespace
