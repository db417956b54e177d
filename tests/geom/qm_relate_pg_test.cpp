/*
 * tests/geom/qm_relate_pg_test.cpp
 *    Plan:
 *      relate_pg.methods  for every search method, 1,200 generated pairs of shapes (points,
 *                         multipoints, lines, simple lines, rectangles, triangles, multipart
 *                         areas and lines on a small grid, so that touching, shared edges and
 *                         identical shapes are frequent) are evaluated by the library (with the
 *                         relation mask, and without it, where the prepared tests decide alone)
 *                         and by PostGIS in the private cluster; every answer must agree, and so
 *                         must every certain answer of the envelope test.
 */
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/qmgeom.h"
#include "tests/geom/pg_fixture.h"

using geomtest::PgConn;
using geomtest::PgResult;

namespace {

// A generated shape: its kind, its parts (rings of areas closed) and its WKT.
struct Gen {
    int32_t kind = 0;
    // Points are stored one to a part, so a multipoint of three has three parts.
    std::vector<std::vector<VX_POINT>> parts;
    std::string wkt;
};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // The eight cases are equally likely: two give points, three give lines and three give areas.
    // Adding a case changes the sequence of shapes that a seed yields.
    Gen next()
    {
        switch (pick(0, 7)) {
        case 0: return points(1);
        case 1: return points(pick(2, 3));
        case 2: return lines(1, pick(2, 4));
        case 3: return lines(2, 2);
        case 4: return rects(1);
        case 5: return rects(2);
        case 6: return triangle();
        default: return simple_line();
        }
    }

private:
    std::mt19937 rng_;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Braced initialisers are evaluated left to right, so x is drawn before y. The default range
    // has only 21 values per axis, which is what makes shared vertices and edges common.
    VX_POINT pt(int lo = 0, int hi = 20) { return VX_POINT{double(pick(lo, hi)), double(pick(lo, hi))}; }

    static std::string coords(const std::vector<VX_POINT>& v)
    {
        std::ostringstream o;
        for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i].x << " " << v[i].y;
        return o.str();
    }

    Gen points(int n)
    {
        Gen g;
        g.kind = QM_ENTITY_POINT;
        std::ostringstream o;
        // The two forms differ in brackets: POINT(1 2), but MULTIPOINT((1 2),(3 4)). Points are
        // drawn independently, so a multipoint may hold the same point twice.
        o << (n == 1 ? "POINT(" : "MULTIPOINT(");
        for (int i = 0; i < n; ++i) {
            VX_POINT p = pt();
            g.parts.push_back({p});
            o << (i ? "," : "") << (n == 1 ? "" : "(") << p.x << " " << p.y << (n == 1 ? "" : ")");
        }
        o << ")";
        g.wkt = o.str();
        return g;
    }

    std::vector<VX_POINT> distinct_run(int n)
    {
        std::vector<VX_POINT> v;
        while (static_cast<int>(v.size()) < n) {
            VX_POINT p = pt();
            // Only neighbouring vertices are compared. That rules out segments of no length, while
            // a run may still return to an earlier vertex, cross itself or retrace its path.
            if (v.empty() || p.x != v.back().x || p.y != v.back().y) v.push_back(p);
        }
        return v;
    }

    Gen lines(int nparts, int npts)
    {
        Gen g;
        g.kind = QM_ENTITY_LINE;
        std::ostringstream o;
        o << (nparts == 1 ? "LINESTRING(" : "MULTILINESTRING(");
        for (int i = 0; i < nparts; ++i) {
            g.parts.push_back(distinct_run(npts));
            o << (i ? "," : "") << (nparts == 1 ? "" : "(") << coords(g.parts.back()) << (nparts == 1 ? "" : ")");
        }
        o << ")";
        g.wkt = o.str();
        return g;
    }

    Gen simple_line()
    {
        // A single segment between two distinct points cannot cross itself, so it meets the
        // condition for a simple line. The WKT stays a LINESTRING; only the kind tells the two
        // apart, and it reaches the SQL through fk and sk.
        Gen g = lines(1, 2);
        g.kind = QM_ENTITY_SIMPLE_LINE;
        return g;
    }

    std::vector<VX_POINT> rect(int lo, int hi)
    {
        // Upper corners are drawn above the lower ones, so width and height are at least 1: x0 =
        // 19 with hi = 20 forces x1 = 20. The ring runs counter-clockwise and repeats its first
        // point to close.
        int x0 = pick(lo, hi - 1), y0 = pick(lo, hi - 1);
        int x1 = pick(x0 + 1, hi), y1 = pick(y0 + 1, hi);
        return {{double(x0), double(y0)}, {double(x1), double(y0)}, {double(x1), double(y1)},
                {double(x0), double(y1)}, {double(x0), double(y0)}};
    }

    Gen rects(int n)
    {
        Gen g;
        g.kind = QM_ENTITY_AREA;
        if (n == 1) {
            g.parts.push_back(rect(0, 20));
            g.wkt = "POLYGON((" + coords(g.parts[0]) + "))";
        } else {  // two parts apart: left and right of x = 10
            // The ranges apply to y as well as x, so the parts are at least two units apart on
            // both axes and never share a point.
            g.parts.push_back(rect(0, 9));
            g.parts.push_back(rect(11, 20));
            g.wkt = "MULTIPOLYGON(((" + coords(g.parts[0]) + ")),((" + coords(g.parts[1]) + ")))";
        }
        return g;
    }

    Gen triangle()
    {
        for (;;) {
            VX_POINT a = pt(), b = pt(), c = pt();
            // Twice the signed area. With small integer coordinates it is exact, so comparing with
            // zero reliably rejects collinear or repeated corners: (0,0), (2,2), (4,4) gives 2*4 -
            // 2*4 = 0. The sign is not looked at, so rings of either direction reach the library.
            double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (cross == 0) continue;
            Gen g;
            g.kind = QM_ENTITY_AREA;
            g.parts.push_back({a, b, c, a});
            g.wkt = "POLYGON((" + coords(g.parts[0]) + "))";
            return g;
        }
    }
};

// Owns one library shape built from the same points as the WKT. It must not be copied, since both
// copies would free the same handle.
struct Shape {
    FEATURE_STRUCT* p = nullptr;
    explicit Shape(const Gen& g)
    {
        EXPECT_EQ(QmShapeCreate(nullptr, &p), 0);
        std::vector<VX_POINT> all;
        std::vector<int32_t> offsets;
        for (const auto& part : g.parts) {
            // The offset is taken before the part is appended, so it is the index of the part's
            // first point: two rectangles give 0 and 5. Point shapes do not use the offsets.
            offsets.push_back(static_cast<int32_t>(all.size()));
            all.insert(all.end(), part.begin(), part.end());
        }
        auto n = static_cast<int32_t>(all.size());
        auto np = static_cast<int32_t>(offsets.size());
        int32_t rc = 0;
        switch (g.kind) {
        case QM_ENTITY_POINT: rc = QmShapeGeneratePoint(n, all.data(), nullptr, nullptr, p); break;
        case QM_ENTITY_LINE: rc = QmShapeGenerateLine(n, np, offsets.data(), all.data(), nullptr, nullptr, p); break;
        case QM_ENTITY_SIMPLE_LINE:
            rc = QmShapeGenerateSimpleLine(n, np, offsets.data(), all.data(), nullptr, nullptr, p);
            break;
        default: rc = QmShapeGeneratePolygon(n, np, offsets.data(), all.data(), nullptr, nullptr, p); break;
        }
        // A constructor cannot use ASSERT, so a failure here is recorded with the WKT and the test
        // runs on.
        EXPECT_EQ(rc, 0) << g.wkt;
    }
    ~Shape() { QmShapeFree(p); }
};

struct Method {
    int32_t code;
    const char* name;
    const char* sql;  // PostGIS truth over f (filter) and s (feature); kinds fk, sk
};

// The expressions see f as the search shape and s as the shape tested against it, so SM_PC and
// SM_SC swap the arguments of ST_Contains. The literals compared with fk and sk are the numeric
// values of the QM_ENTITY kinds and have to stay in step with them. SM_COMMON looks at a different
// matrix cell depending on whether the shared line can lie in an interior or on a boundary.
const Method methods[] = {
    {SM_ENVP, "SM_ENVP", "f && s"},
    {SM_ENVP_BY_GRID, "SM_ENVP_BY_GRID", "f && s"},
    {SM_CP, "SM_CP", "ST_Intersects(f, s)"},
    {SM_LCROSS, "SM_LCROSS", "ST_Crosses(f, s)"},
    {SM_COMMON, "SM_COMMON",
     "CASE WHEN fk = 1 OR sk = 1 THEN false "
     "WHEN fk IN (2, 4) AND sk IN (2, 4) THEN ST_Relate(f, s, '1********') "
     "WHEN fk IN (2, 4) THEN ST_Relate(f, s, '*1*******') "
     "WHEN sk IN (2, 4) THEN ST_Relate(f, s, '***1*****') "
     "ELSE ST_Relate(f, s, '****1****') END"},
    {SM_CP_OR_LCROSS, "SM_CP_OR_LCROSS", "ST_Intersects(f, s) OR ST_Crosses(f, s)"},
    {SM_ET_OR_AI, "SM_ET_OR_AI", "ST_Intersects(f, s)"},
    {SM_AI, "SM_AI", "ST_Relate(f, s, 'T********')"},
    {SM_AI_NO_ET, "SM_AI_NO_ET", "ST_Relate(f, s, 'T***F****')"},
    {SM_PC, "SM_PC", "ST_Contains(s, f)"},
    {SM_SC, "SM_SC", "ST_Contains(f, s)"},
    {SM_PC_NO_ET, "SM_PC_NO_ET", "ST_ContainsProperly(s, f)"},
    {SM_SC_NO_ET, "SM_SC_NO_ET", "ST_ContainsProperly(f, s)"},
    {SM_PIP, "SM_PIP",
     "CASE WHEN fk = 1 AND sk = 8 THEN ST_Contains(s, f) "
     "WHEN sk = 1 AND fk = 8 THEN ST_Contains(f, s) ELSE false END"},
    {SM_IDENTICAL, "SM_IDENTICAL", "ST_Equals(f, s)"},
    {SM_CBM, "SM_CBM", "ST_Relate(f, s, pat)"},
};

// DE-9IM patterns taken in turn by pair number; only the SM_CBM expression reads them. With ten
// patterns and every fifth pair identical, the entries at index 0 and 5 always meet identical
// pairs and the other eight get independently drawn ones. Changing the number of patterns changes
// that pairing.
const char* patterns[] = {"T*F**F***", "FF*FF****", "T********", "****1****", "0********", "1*T***T**",
                          "T*****FF*", "F***T****", "212101212", "**2******"};

constexpr int pairs_per_method = 1200;

TEST(relate_pg, methods_agree_with_postgis)
{
    PgConn conn = geomtest::postgis_connection();
    ASSERT_FALSE(HasFailure());

    // One generator serves the whole table, so methods get different pairs, and inserting a method
    // shifts the pairs of those after it.
    Generator gen(20240601);
    for (const Method& m : methods) {
        std::ostringstream values;
        int holds = 0, env_certain = 0;
        for (int i = 0; i < pairs_per_method; ++i) {
            Gen gf = gen.next(), gs = gen.next();
            // gs has already been drawn when it is replaced, so the random sequence advances as it
            // does for other pairs.
            if (i % 5 == 0) gs = gf;  // identical pairs: equal, and containing themselves
            Shape f(gf), s(gs);
            QM_SEARCH_SPEC spec{};
            spec.shape = f.p;
            const char* pat = patterns[i % (sizeof patterns / sizeof *patterns)];
            VX_CBM_INFO info{};
            int32_t mask = 0;
            int32_t rc = QmsSrchComp(&spec, s.p, m.code, &mask, &info, 1);
            // Both values are answers, yes and no; any other code is an error and ends the test.
            ASSERT_TRUE(rc == 0 || rc == QM_RELATION_FALSE) << rc;
            // without the mask (a scratch only, as the searches call it) the prepared tests
            // decide alone; the answer must not change
            VX_CBM_INFO scratch{};
            int32_t unused = 0;
            ASSERT_EQ(QmsSrchComp(&spec, s.p, m.code, &unused, &scratch, 0), rc) << m.name << " " << gf.wkt << " / "
                                                                                   << gs.wkt;
            bool ours = rc == 0;
            // The pattern is not passed to QmsSrchComp, so for this method its return code is not
            // the final answer. The answer comes from applying the compiled pattern to the mask
            // and entity types that the first call filled in.
            if (m.code == SM_CBM) {
                char* compiled = nullptr;
                ASSERT_EQ(QmCompareCompile(pat, &compiled), 0);
                int32_t ev = QmEvaluateRelation(info.primary_entity_type, info.secondary_entity_type, mask, &info,
                                                compiled);
                // Freed before the assertion, which would otherwise leave the function with the
                // buffer still allocated.
                std::free(compiled);
                ASSERT_TRUE(ev == 0 || ev == 1);
                ours = ev == 1;
            }
            ASSERT_EQ(QmsNvelop(s.p), 0);
            int32_t env = QmsEnvSect(&spec, &s.p->envelope, m.code);
            QmsSearchSpecFree(&spec);
            // The envelope test has three outcomes: 0 is a certain no, QM_ENVSECT_HOLDS a certain
            // yes, and anything else leaves the decision to the exact test and is not checked.
            if (env == 0) {
                EXPECT_FALSE(ours) << m.name << " envelope says no: " << gf.wkt << " / " << gs.wkt;
            } else if (env == QM_ENVSECT_HOLDS) {
                EXPECT_TRUE(ours) << m.name << " envelope says yes: " << gf.wkt << " / " << gs.wkt;
            }
            env_certain += env == 0 || env == QM_ENVSECT_HOLDS;
            holds += ours;
            values << (i ? "," : "") << "(" << i << ",'" << gf.wkt << "','" << gs.wkt << "'," << (ours ? "true" : "false")
                   << "," << gf.kind << "," << gs.kind << ",'" << pat << "')";
        }
        // The inner SELECT parses the WKT once and names the columns that the method's expression
        // refers to. IS DISTINCT FROM also reports a row where PostGIS answers NULL, which <>
        // would silently drop.
        std::string sql = std::string("SELECT id, fw, sw, ours FROM (SELECT id, fw, sw, ours, fk, sk, pat, "
                                      "ST_GeomFromText(fw) AS f, ST_GeomFromText(sw) AS s FROM (VALUES ") +
                          values.str() + ") v(id, fw, sw, ours, fk, sk, pat)) t WHERE (" + m.sql +
                          ") IS DISTINCT FROM ours ORDER BY id";
        PgResult r(PQexec(conn.get(), sql.c_str()));
        ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << PQerrorMessage(conn.get());
        int mismatches = PQntuples(r.get());
        // At most ten pairs are printed per method; the check below still reports the full count.
        for (int row = 0; row < mismatches && row < 10; ++row) {
            ADD_FAILURE() << m.name << " disagrees (ours " << PQgetvalue(r.get(), row, 3) << "): "
                          << PQgetvalue(r.get(), row, 1) << " / " << PQgetvalue(r.get(), row, 2);
        }
        EXPECT_EQ(mismatches, 0) << m.name;
        // the generated pairs exercise both answers of every method
        EXPECT_GT(holds, 0) << m.name;
        EXPECT_LT(holds, pairs_per_method) << m.name;
        // The envelope count is printed for information only; no check depends on it.
        std::printf("%-16s %4d pairs, %4d hold, %4d decided by envelopes, %d mismatches\n", m.name,
                    pairs_per_method, holds, env_certain, mismatches);
    }
}

}  // namespace
