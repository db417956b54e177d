/*
 * tests/db/oracle/dbspatialtype_pg_test.cpp
 *    Plan: the conversions against the server module on a real server.
 *      SdoServer.PackedValuesReadBackAsWritten   fixed-seed shapes of every kind (Z, measures,
 *                                   holes, multiparts, 50-vertex polygons, arcs) made into
 *                                   objects, sent as sdo_geometry values, read back through
 *                                   sdo_pack and db_sdo_unpack: the same record, bit for bit
 *      SdoServer.BoxOfTheServerIsTheBoxOfTheShape  sdo_box of each value equals the box of
 *                                   the shape the library reads from it (arcs widened alike)
 *      SdoServer.NullPartsAndBadValues  NULL parts of a value, and values the server takes but
 *                                   that are no shape: each a per-row error of the reader
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/oracle/dbinit.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "tests/db/oracle/ora_pg_fixture.h"
#include "tests/db/oracle/sdo_shape_bytes.h"
#include "vx_codes.h"

using sdotest::Curve;
using sdotest::path_shape;

namespace {

/* A connection with the geometry object type of a schema of its own, made over the server
 * module as an instance's admin schema gets it (zylsdo_make), inside a transaction that is
 * rolled back at the end, the extension too when the database did not have it yet. */
struct Module {
    oratest::PgConn conn = oratest::direct();
    std::string schema = "zyl_conv_test";
    Module()
    {
        oratest::exec(conn.get(), "BEGIN");
        std::string ext =
            oratest::exec(conn.get(), "SELECT n.nspname FROM pg_extension e JOIN pg_namespace n "
                                      "ON n.oid = e.extnamespace WHERE e.extname = 'zylsdo'");
        if (ext.empty()) {
            oratest::exec(conn.get(), "CREATE SCHEMA zylsdo");
            oratest::exec(conn.get(), "CREATE EXTENSION zylsdo VERSION '" DB_SDO_EXTENSION_VERSION
                                      "' SCHEMA zylsdo");
            ext = "zylsdo";
        }
        oratest::exec(conn.get(), "CREATE SCHEMA " + schema);
        oratest::exec(conn.get(), "SELECT " + ext + ".zylsdo_make('" + schema + "')");
    }
    ~Module() { PQclear(PQexec(conn.get(), "ROLLBACK")); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
};

std::string array_text(const std::vector<double>& v)
{
    std::string s = "{";
    char buf[40];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", v[i]);
        s += buf;
    }
    return s + "}";
}

std::string array_text(const DB_SDO_GEOM* g)
{
    std::string s = "{";
    for (int32_t t = 0; t < g->num_elements; ++t) {
        const DB_SDO_ELEMENT& e = g->elements[t];
        s += (t ? "," : "") + std::to_string(e.offset) + "," + std::to_string(e.etype) + "," +
             std::to_string(e.interpretation);
    }
    return s + "}";
}

/* One value sent and its packed form and box read back. */
struct Fetched {
    std::vector<uint8_t> packed;
    bool box_null = true;
    double box[4] = {0, 0, 0, 0}; /* xmin, ymin, xmax, ymax */
};

Fetched round_trip(Module& m, const std::string& value_sql, const std::vector<std::string>& params)
{
    std::string sql = "SELECT " + m.schema + ".sdo_pack(v), " + m.schema +
                      ".sdo_box(v) FROM (SELECT " + value_sql + " AS v) s";
    std::vector<const char*> values;
    for (const std::string& p : params)
        values.push_back(p.c_str());
    oratest::PgResult r(PQexecParams(m.conn.get(), sql.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 1));
    Fetched f;
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK)
        << sql << ": " << PQerrorMessage(m.conn.get());
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) != 1)
        return f;
    const auto* bytes = reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), 0, 0));
    f.packed.assign(bytes, bytes + PQgetlength(r.get(), 0, 0));
    f.box_null = PQgetisnull(r.get(), 0, 1) != 0;
    if (!f.box_null) {
        /* a box is sent high corner first, each float8 big-endian */
        EXPECT_EQ(PQgetlength(r.get(), 0, 1), 32);
        const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r.get(), 0, 1));
        double v[4];
        for (int i = 0; i < 4; ++i) {
            uint64_t u = 0;
            for (int b = 0; b < 8; ++b)
                u = u << 8 | p[8 * i + b];
            std::memcpy(&v[i], &u, 8);
        }
        f.box[0] = v[2];
        f.box[1] = v[3];
        f.box[2] = v[0];
        f.box[3] = v[1];
    }
    return f;
}

/* The value of a record as SQL with parameters $1 (elements) and $2 (ordinates). */
Fetched send(Module& m, const DB_SDO_GEOM* g, int32_t srid)
{
    std::string value = "ROW(" + std::to_string(g->gtype) + ", " + std::to_string(srid) +
                        ", NULL, $1::int4[], " + "$2::float8[])::" + m.schema + ".sdo_geometry";
    return round_trip(m, value,
                      {array_text(g), array_text(std::vector<double>(
                                          g->ordinates, g->ordinates + g->num_ordinates))});
}

/* Fixed-seed shapes of every kind, as binary shapes, with the layer flags they go to. */
struct Sample {
    std::string what;
    std::vector<unsigned char> shape;
    int32_t l3, lm;
};

std::vector<double> star_ring(std::mt19937& rng, double cx, double cy, double r, int n,
                              bool clockwise)
{
    std::uniform_real_distribution<double> scale(0.5, 1.0);
    std::vector<double> xy;
    for (int i = 0; i < n - 1; ++i) {
        double a = (clockwise ? -1 : 1) * 2 * M_PI * i / (n - 1);
        double s = r * scale(rng);
        xy.push_back(cx + s * std::cos(a));
        xy.push_back(cy + s * std::sin(a));
    }
    xy.push_back(xy[0]);
    xy.push_back(xy[1]);
    return xy;
}

std::vector<double> values(std::mt19937& rng, size_t n)
{
    std::uniform_real_distribution<double> d(-100, 100);
    std::vector<double> v;
    for (size_t i = 0; i < n; ++i)
        v.push_back(d(rng));
    return v;
}

std::vector<Sample> samples()
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> coord(-1e5, 1e5);
    std::vector<Sample> out;
    for (int i = 0; i < 20; ++i) {
        sdotest::Bytes p;
        p.u32(1).f64(coord(rng)).f64(coord(rng));
        out.push_back({"point " + std::to_string(i), p.b, 0, 0});
        sdotest::Bytes zm;
        zm.u32(11).f64(coord(rng)).f64(coord(rng)).f64(coord(rng)).f64(coord(rng));
        out.push_back({"point zm " + std::to_string(i), zm.b, 1, 1});
    }
    for (int i = 0; i < 10; ++i) {
        double cx = coord(rng), cy = coord(rng);
        std::vector<double> outer = star_ring(rng, cx, cy, 500, 50, true);
        out.push_back({"polygon " + std::to_string(i), path_shape(5, {0}, outer), 0, 0});
        std::vector<double> ring = outer;
        std::vector<double> hole = star_ring(rng, cx, cy, 100, 10, false);
        ring.insert(ring.end(), hole.begin(), hole.end());
        out.push_back({"polygon with a hole zm " + std::to_string(i),
                       path_shape(15, {0, 50}, ring, values(rng, 60), values(rng, 60)), 1, 1});
        out.push_back({"measured polygon " + std::to_string(i),
                       path_shape(25, {0}, outer, {}, values(rng, 50)), 0, 1});
        std::vector<double> two = outer;
        std::vector<double> other = star_ring(rng, cx + 5000, cy, 300, 20, true);
        two.insert(two.end(), other.begin(), other.end());
        out.push_back({"multipolygon z " + std::to_string(i),
                       path_shape(19, {0, 50}, two, values(rng, 70)), 1, 0});
        std::vector<double> line;
        for (int k = 0; k < 30; ++k) {
            line.push_back(cx + 10 * k + coord(rng) / 1e4);
            line.push_back(cy + coord(rng) / 1e3);
        }
        out.push_back(
            {"line m " + std::to_string(i), path_shape(23, {0}, line, {}, values(rng, 30)), 0, 1});
        out.push_back({"multiline z " + std::to_string(i),
                       path_shape(10, {0, 12}, line, values(rng, 30)), 1, 0});
    }
    out.push_back({"line with two arcs",
                   path_shape(0x20000003, {0}, {-2, 0, -1, 0, 0, 0, 2, 0, 4, 0}, {}, {}, {},
                              {Curve{2, 1, 0, 0x10}, Curve{3, 3, 0, 0x18}}),
                   0, 0});
    out.push_back({"ring bulging out",
                   path_shape(0x20000005, {0}, {0, 0, 0, 2, 2, 2, 2, 0, 0, 0}, {}, {}, {},
                              {Curve{2, 2, 1, 0x10}}),
                   0, 0});
    out.push_back({"full circle ring",
                   path_shape(0x20000005, {0}, {10, 5, 10, 5}, {}, {}, {}, {Curve{0, 12, 5, 0x08}}),
                   0, 0});
    return out;
}

/* The box of the shape the library reads from a record on its layer. */
bool shape_box(DB_SDO_GEOM* g, int32_t l3, int32_t lm, double box[4])
{
    g->has_z = l3;
    g->has_measures = lm;
    unsigned char* buffer = nullptr;
    size_t capacity = 0, length = 0;
    int32_t type = 0;
    EXPECT_EQ(db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type), VX_SUCCESS);
    DB_SHAPE_VIEW v;
    bool ok = db_shape_view_parse(buffer, length, &v) == VX_SUCCESS;
    if (ok && v.box != nullptr) {
        std::memcpy(box, v.box, 32);
    } else if (ok) { /* a point */
        box[0] = box[2] = v.x(0);
        box[1] = box[3] = v.y(0);
    }
    std::free(buffer);
    return ok;
}

TEST(SdoServer, PackedValuesReadBackAsWritten)
{
    Module m;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.what);
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        ASSERT_EQ(db_shape_to_sdo_geometry(s.shape.data(), s.shape.size(), s.l3, s.lm, g),
                  VX_SUCCESS);
        Fetched f = send(m, g, 4326);
        DB_SDO_GEOM* back = db_sdo_geometry_new();
        ASSERT_EQ(db_sdo_unpack(f.packed.data(), f.packed.size(), back), VX_SUCCESS);
        EXPECT_EQ(back->gtype, g->gtype);
        EXPECT_EQ(back->srid, 4326);
        EXPECT_EQ(back->null_mask, DB_SDO_NULL_POINT);
        ASSERT_EQ(back->num_elements, g->num_elements);
        ASSERT_EQ(back->num_ordinates, g->num_ordinates);
        EXPECT_EQ(
            std::memcmp(back->elements, g->elements, sizeof(DB_SDO_ELEMENT) * g->num_elements), 0);
        EXPECT_EQ(std::memcmp(back->ordinates, g->ordinates, sizeof(double) * g->num_ordinates), 0);
        db_sdo_geometry_free(back);
        db_sdo_geometry_free(g);
    }
}

TEST(SdoServer, BoxOfTheServerIsTheBoxOfTheShape)
{
    Module m;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.what);
        DB_SDO_GEOM* g = db_sdo_geometry_new();
        ASSERT_EQ(db_shape_to_sdo_geometry(s.shape.data(), s.shape.size(), s.l3, s.lm, g),
                  VX_SUCCESS);
        Fetched f = send(m, g, 0);
        ASSERT_FALSE(f.box_null);
        double box[4];
        ASSERT_TRUE(shape_box(g, s.l3, s.lm, box));
        bool arcs = (db_shape_get_i32(s.shape.data()) & DB_SHAPE_FLAG_CURVES) != 0;
        for (int i = 0; i < 4; ++i) {
            if (arcs) {
                EXPECT_NEAR(f.box[i], box[i], 1e-9 * (1 + std::fabs(box[i]))) << i;
            } else {
                EXPECT_EQ(f.box[i], box[i]) << i;
            }
        }
        db_sdo_geometry_free(g);
    }
}

TEST(SdoServer, NullPartsAndBadValues)
{
    Module m;
    const std::string t = m.schema;
    /* a point in SDO_POINT alone, srid and arrays NULL */
    Fetched f = round_trip(m,
                           "ROW(2001, NULL, ROW(1.5, 2.5, NULL)::" + t +
                               ".sdo_point_type, NULL, NULL)::" + t + ".sdo_geometry",
                           {});
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    ASSERT_EQ(db_sdo_unpack(f.packed.data(), f.packed.size(), g), VX_SUCCESS);
    EXPECT_EQ(g->srid, 0);
    EXPECT_EQ(g->null_mask, DB_SDO_NULL_SRID | DB_SDO_NULL_POINT_Z | DB_SDO_NULL_ELEM_INFO |
                                DB_SDO_NULL_ORDINATES);
    double box[4];
    ASSERT_TRUE(shape_box(g, 0, 0, box));
    EXPECT_EQ(box[0], 1.5);
    EXPECT_EQ(box[1], 2.5);
    struct Bad {
        const char* what;
        std::string value;
        int32_t unpack_rc, shape_rc;
    } cases[] = {
        {"element offset past the ordinates", "ROW(2002, 0, NULL, '{7,2,1}', '{0,0,1,1}')",
         VX_SUCCESS, VX_INVALID_SHAPE},
        {"point without coordinates", "ROW(2001, 0, NULL, '{1,1,1}', '{}')", VX_SUCCESS,
         VX_INVALID_SHAPE},
        {"triplets not whole", "ROW(2002, 0, NULL, '{1,2,1,9}', '{0,0,1,1}')", VX_INVALID_SHAPE, 0},
        {"unknown gtype", "ROW(2009, 0, NULL, '{1,2,1}', '{0,0,1,1}')", VX_SUCCESS,
         VX_INVALID_GEOMETRY_TYPE},
        {"a NULL ordinate", "ROW(2002, 0, NULL, '{1,2,1}', '{0,NULL,1,1}')", VX_INVALID_SHAPE, 0},
        {"NULL gtype", "ROW(NULL, 0, NULL, '{1,2,1}', '{0,0,1,1}')", VX_INVALID_GEOMETRY_TYPE, 0},
        {"a two-dimensional ordinate array read flat",
         "ROW(2002, 0, NULL, '{1,2,1}', '{{0,0},{1,1}}')", VX_SUCCESS, VX_SUCCESS},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.what);
        Fetched b = round_trip(m, c.value + "::" + t + ".sdo_geometry", {});
        EXPECT_EQ(db_sdo_unpack(b.packed.data(), b.packed.size(), g), c.unpack_rc);
        if (c.unpack_rc != VX_SUCCESS)
            continue;
        unsigned char* buffer = nullptr;
        size_t capacity = 0, length = 0;
        int32_t type = 0;
        EXPECT_EQ(db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type),
                  c.shape_rc);
        EXPECT_EQ(length == 0, c.shape_rc != VX_SUCCESS);
        std::free(buffer);
    }
    db_sdo_geometry_free(g);
}

} // namespace
