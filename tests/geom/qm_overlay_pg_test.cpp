/*
 * tests/geom/qm_overlay_pg_test.cpp
 *    Plan:
 *      overlay_pg.measures_agree  600 generated pairs of rectangles, two-part areas and
 *                                 axis-parallel lines on a small grid (all crossings on the
 *                                 grid, so both sides compute exactly): the areas of union,
 *                                 difference, symmetric difference and intersection, and the
 *                                 lengths of line differences and of the linear pieces of
 *                                 intersections, from the library and from PostGIS, are equal.
 */
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/geom/geom_fixture.h"
#include "tests/geom/pg_fixture.h"

using namespace geomtest;

namespace {

// Draws random shapes on an integer grid and keeps them in two forms: a library shape and the
// matching WKT. The test measures overlay results with the library and writes the numbers beside
// the WKT as rows of one VALUES list. A single query then has PostGIS repeat the work from the WKT
// and return only the rows that differ. Both forms must come from the same points, or a mismatch
// says nothing about the overlay code.
struct Gen {
    std::string wkt;
    std::unique_ptr<Shape> shape;
};

class Pairs {
public:
    explicit Pairs(unsigned seed) : rng_(seed) {}

    Gen area()
    {
        Gen g{"", std::make_unique<Shape>()};
        // Parts lie in 0..9 and 11..20 on both axes, so they can neither touch nor overlap. The
        // WKT is built before b is appended, while a still holds one ring; the second ring then
        // starts at index 5 because a closed box has five points.
        if (pick(0, 2) == 0) {  // two parts, apart
            Pts a = rect(0, 9), b = rect(11, 20);
            g.wkt = "MULTIPOLYGON(((" + coords(a) + ")),((" + coords(b) + ")))";
            a.insert(a.end(), b.begin(), b.end());
            EXPECT_EQ(polygon(*g.shape, a, {0, 5}), 0);
        } else {
            Pts a = rect(0, 20);
            g.wkt = "POLYGON((" + coords(a) + "))";
            EXPECT_EQ(polygon(*g.shape, a), 0);
        }
        return g;
    }

    Gen axis_line()
    {
        Gen g{"", std::make_unique<Shape>()};
        // hi is drawn from lo + 1 upwards, so the line has a length of at least 1: lo = 18 leaves
        // 19 or 20.
        double c = pick(0, 20), lo = pick(0, 18), hi = pick(static_cast<int>(lo) + 1, 20);
        Pts l = pick(0, 1) ? Pts{{c, lo}, {c, hi}} : Pts{{lo, c}, {hi, c}};
        g.wkt = "LINESTRING(" + coords(l) + ")";
        EXPECT_EQ(line(*g.shape, l), 0);
        return g;
    }

private:
    std::mt19937 rng_;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    Pts rect(int lo, int hi)
    {
        // The lower corner stops at hi - 1 to leave room for an upper corner at least one unit
        // away, so no rectangle is flat.
        int x0 = pick(lo, hi - 1), y0 = pick(lo, hi - 1);
        return box(x0, y0, pick(x0 + 1, hi), pick(y0 + 1, hi));
    }
    static std::string coords(const Pts& v)
    {
        std::ostringstream o;
        for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i].x << " " << v[i].y;
        return o.str();
    }
};

double measure(const FEATURE_STRUCT* s, bool area)
{
    double v = 0;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function returning double.
    EXPECT_EQ(area ? QmShapeGetArea(s, 0, &v) : QmShapeGetLength(s, 0, &v), 0);
    return v;
}

// Area of the area piece and length of the linear piece of an intersection.
void intersection_measures(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b, double& area, double& length)
{
    int32_t n = 0;
    FEATURE_STRUCT** pieces = nullptr;
    ASSERT_EQ(QmShapeIntersect(a, b, &n, &pieces), 0);
    // Zero stands for a missing piece, so disjoint shapes compare as 0 and 0. Pieces are assigned,
    // not summed, which relies on the intersection giving at most one shape per dimension; point
    // pieces are ignored.
    area = length = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = QM_ENTITY_KIND(pieces[i]->entity);
        if (k == QM_ENTITY_AREA) area = measure(pieces[i], true);
        if (k == QM_ENTITY_LINE) length = measure(pieces[i], false);
    }
    QmShapeFreeArray(n, pieces);
}

TEST(overlay_pg, measures_agree_with_postgis)
{
    PgConn conn = postgis_connection();
    ASSERT_FALSE(HasFailure());
    Pairs gen(8675309);
    std::ostringstream values;
    constexpr int pairs = 600;
    for (int i = 0; i < pairs; ++i) {
        Gen f = gen.area();
        Gen s = i % 3 == 0 ? gen.axis_line() : gen.area();
        Shape u, d, x;
        bool line = i % 3 == 0;
        // Rows with a line keep these zeros, and the query skips both columns for them.
        double uni = 0, sym = 0;
        if (!line) {
            ASSERT_EQ(QmShapeUnion(f.shape->p, s.shape->p, u.p), 0);
            ASSERT_EQ(QmShapeSymmetricalDifference(f.shape->p, s.shape->p, x.p), 0);
            uni = measure(u.p, true);
            sym = measure(x.p, true);
        }
        // line: the part of the line outside the area; areas: the part of f outside s
        ASSERT_EQ(line ? QmShapeDifference(s.shape->p, f.shape->p, d.p) : QmShapeDifference(f.shape->p, s.shape->p, d.p),
                  0);
        double diff = measure(d.p, !line), ia = 0, il = 0;
        intersection_measures(f.shape->p, s.shape->p, ia, il);
        // Default stream precision of six digits loses nothing here, since areas are whole numbers
        // up to 400.
        values << (i ? "," : "") << "(" << i << ",'" << f.wkt << "','" << s.wkt << "'," << (line ? "true" : "false")
               << "," << uni << "," << diff << "," << sym << "," << ia << "," << il << ")";
    }
    // Exact <> needs no tolerance because the results are whole numbers. ST_CollectionExtract
    // takes type 3 for polygons and 2 for lines.
    std::string sql =
        "SELECT id, fw, sw FROM (SELECT *, ST_GeomFromText(fw) AS f, ST_GeomFromText(sw) AS s FROM (VALUES " +
        values.str() +
        ") v(id, fw, sw, line, uni, diff, sym, ia, il)) t WHERE "
        "(NOT line AND (ST_Area(ST_Union(f, s)) <> uni OR ST_Area(ST_Difference(f, s)) <> diff OR "
        "ST_Area(ST_SymDifference(f, s)) <> sym)) OR "
        "(line AND ST_Length(ST_Difference(s, f)) <> diff) OR "
        "ST_Area(ST_CollectionExtract(ST_Intersection(f, s), 3)) <> ia OR "
        "ST_Length(ST_CollectionExtract(ST_Intersection(f, s), 2)) <> il ORDER BY id";
    PgResult r(PQexec(conn.get(), sql.c_str()));
    ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
    int mismatches = PQntuples(r.get());
    for (int row = 0; row < mismatches && row < 10; ++row)
        ADD_FAILURE() << "disagrees: " << PQgetvalue(r.get(), row, 1) << " / " << PQgetvalue(r.get(), row, 2);
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
