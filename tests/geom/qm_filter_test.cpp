/*
 * tests/geom/qm_filter_test.cpp
 *    Plan:
 *      edges.contact      the exact segment contact of crossing, touching, collinear and apart
 *                         segments, at the ends of the int32 range too
 *      edges.locate       point location in an area with a hole and a touching vertex
 *      filter.lines_on_the_boundary  containment of lines that run along a filter's edges or
 *                         through its vertices, where the midpoint of a piece (off the grid)
 *                         decides, equal to GEOS's contains
 *      filter.agrees      for area and line filters (small grid shapes, where touching is common,
 *                         and spiky stars like the benchmark's) the edge-index answers of SM_AI,
 *                         SM_AI_NO_ET, SM_LCROSS and SM_COMMON equal the answers read from the
 *                         full GEOS relation matrix (of the noded feature), pair by pair
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geom/qm_edges.h"
#include "geom/qm_geos.h"
#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

using qm::Contact;
using qm::Segment;
using qm::Where;

TEST(edges, contact)
{
    const int32_t M = 2147483647;
    struct Case {
        Segment s, t;
        Contact want;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 10}}, {{0, 10}, {10, 0}}, Contact::proper},
        {{{0, 0}, {10, 10}}, {{5, 5}, {10, 0}}, Contact::touch},     // end on the other's inside
        {{{0, 0}, {10, 10}}, {{10, 10}, {20, 0}}, Contact::touch},   // shared end point
        {{{0, 0}, {10, 10}}, {{5, 5}, {20, 20}}, Contact::overlap},
        {{{0, 0}, {10, 10}}, {{10, 10}, {20, 20}}, Contact::touch},  // collinear, one point
        {{{0, 0}, {10, 10}}, {{11, 11}, {20, 20}}, Contact::none},
        {{{0, 0}, {10, 0}}, {{0, 1}, {10, 1}}, Contact::none},
        {{{0, 0}, {0, 10}}, {{0, 3}, {0, 4}}, Contact::overlap},     // vertical, inside
        {{{0, 0}, {M, M}}, {{0, M}, {M, 0}}, Contact::proper},
        {{{0, 0}, {M, M - 1}}, {{1, 1}, {M, M}}, Contact::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qm::segment_contact(c.s, c.t), c.want) << c.s.b.x << " " << c.t.a.x;
        EXPECT_EQ(qm::segment_contact(c.t, c.s), c.want);
    }
}

TEST(edges, locate)
{
    // a 10 x 10 square with a hole (2..4) whose corner (4, 4) is on nothing; a vertex (10, 5)
    // of the shell on the ray from (5, 5) counts once
    std::vector<Segment> rings;
    auto ring = [&](std::vector<POINT> p) {
        for (size_t i = 0; i + 1 < p.size(); ++i) rings.push_back(Segment{p[i], p[i + 1]});
    };
    ring({{0, 0}, {10, 0}, {10, 5}, {10, 10}, {0, 10}, {0, 0}});
    ring({{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}});
    qm::EdgeIndex index;
    index.build(rings, true);
    struct Case {
        POINT p;
        Where want;
    };
    const Case cases[] = {{{5, 5}, Where::interior}, {{3, 3}, Where::exterior}, {{4, 3}, Where::boundary},
                          {{10, 5}, Where::boundary}, {{11, 5}, Where::exterior}, {{1, 9}, Where::interior},
                          {{0, 0}, Where::boundary}, {{5, 0}, Where::boundary}, {{5, 11}, Where::exterior}};
    for (const Case& c : cases) {
        EXPECT_EQ(index.locate(c.p), c.want) << c.p.x << "," << c.p.y;
        EXPECT_EQ(qm::locate_in_rings(rings, c.p), c.want) << c.p.x << "," << c.p.y;
    }
}

// Random shapes: small ones on a 0..12 grid (shared edges and vertices are frequent) and large
// spiky stars with short random walks, as in the benchmark.
class Shapes {
public:
    explicit Shapes(unsigned seed) : rng_(seed) {}

    std::unique_ptr<Shape> area()
    {
        auto s = std::make_unique<Shape>();
        int32_t rc = -1;
        while (rc != 0) {
            switch (pick(0, 3)) {
            case 0: rc = polygon(*s, rect(0, 12)); break;
            case 1: rc = polygon(*s, triangle()); break;
            case 2: {  // a square with a hole
                Pts p = box(pick(0, 2), pick(0, 2), pick(8, 12), pick(8, 12));
                Pts h = box(pick(3, 4), pick(3, 4), pick(5, 7), pick(5, 7));
                p.insert(p.end(), h.begin(), h.end());
                rc = polygon(*s, p, {0});
                break;
            }
            default: {  // two parts side by side, often touching at x = 6
                Pts p = rect(0, 6), q = rect(6, 12);
                p.insert(p.end(), q.begin(), q.end());
                rc = polygon(*s, p, {0, 5});
                break;
            }
            }
        }
        return s;
    }

    std::unique_ptr<Shape> feature()
    {
        auto s = std::make_unique<Shape>();
        int32_t rc = -1;
        while (rc != 0) {
            int k = pick(0, 4);
            if (k == 0) {
                rc = point(*s, {pt(), pt()});
            } else if (k == 1) {
                rc = line(*s, run(pick(2, 5)));
            } else if (k == 2) {
                Pts a = run(3), b = run(2);
                a.insert(a.end(), b.begin(), b.end());
                rc = line(*s, a, {0, 3});
            } else {
                return area();
            }
        }
        return s;
    }

    std::unique_ptr<Shape> star_filter(int n)
    {
        auto s = std::make_unique<Shape>();
        Pts v;
        for (int i = 0; i < n; ++i) {
            double a = 2 * M_PI * i / n, r = 4000 * std::uniform_real_distribution<double>(0.5, 1.0)(rng_);
            v.push_back({std::round(5000 + r * std::cos(a)), std::round(5000 + r * std::sin(a))});
        }
        v.push_back(v.front());
        EXPECT_EQ(polygon(*s, v), 0);
        return s;
    }

    std::unique_ptr<Shape> walk_feature()
    {
        auto s = std::make_unique<Shape>();
        VX_POINT p{double(pick(500, 9500)), double(pick(500, 9500))};
        int kind = pick(0, 2);
        if (kind == 2) {  // a few points near each other, often on both sides of an edge
            Pts m{p};
            while (m.size() < 3) m.push_back({p.x + pick(-300, 300), p.y + pick(-300, 300)});
            EXPECT_EQ(point(*s, m), 0);
        } else if (kind == 0) {
            Pts l{p};
            while (l.size() < 20) {
                VX_POINT q{std::max(0.0, l.back().x + pick(-300, 300)), std::max(0.0, l.back().y + pick(-300, 300))};
                if (q.x != l.back().x || q.y != l.back().y) l.push_back(q);
            }
            EXPECT_EQ(line(*s, l), 0);
        } else {
            Pts v;
            for (int i = 0; i < 24; ++i) {
                double a = 2 * M_PI * i / 24, r = pick(150, 300);
                v.push_back({std::round(p.x + r * std::cos(a)), std::round(p.y + r * std::sin(a))});
            }
            v.push_back(v.front());
            EXPECT_EQ(polygon(*s, v), 0);
        }
        return s;
    }

private:
    std::mt19937 rng_;
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    VX_POINT pt() { return VX_POINT{double(pick(0, 12)), double(pick(0, 12))}; }
    Pts rect(int lo, int hi)
    {
        int x0 = pick(lo, hi - 1), y0 = pick(lo, hi - 1);
        return box(x0, y0, pick(x0 + 1, hi), pick(y0 + 1, hi));
    }
    Pts triangle()
    {
        for (;;) {
            VX_POINT a = pt(), b = pt(), c = pt();
            if ((b.x - a.x) * (c.y - a.y) != (b.y - a.y) * (c.x - a.x)) return {a, b, c, a};
        }
    }
    Pts run(int n)
    {
        Pts v;
        while (static_cast<int>(v.size()) < n) {
            VX_POINT p = pt();
            if (v.empty() || p.x != v.back().x || p.y != v.back().y) v.push_back(p);
        }
        return v;
    }
};

// GEOS 3.11 mislabels an edge that passes through a crossing of two parts of a line (it reports a
// shared piece where there is only the point). Noding the lines first avoids that, but noding
// rounds the crossing points it adds and merges pieces that run over each other (making new end
// points), which can spoil other answers. So a line is related both as it is and noded, and the
// edge index must agree with one of the two matrices.
qm::GeomPtr geometry(const FEATURE_STRUCT* s, bool noded)
{
    qm::Layout layout;
    EXPECT_EQ(qm::shape_layout(s, layout), 0);
    int32_t rc = 0;
    qm::GeomPtr g = qm::to_geos(s, layout, &rc);
    int32_t k = QM_ENTITY_KIND(s->entity);
    if (g && noded && (k == QM_ENTITY_LINE || k == QM_ENTITY_SIMPLE_LINE)) g.reset(GEOSNode_r(qm::geos(), g.get()));
    EXPECT_TRUE(g);
    return g;
}

int32_t dimension(int32_t kind)
{
    return kind == QM_ENTITY_POINT ? 0 : kind == QM_ENTITY_AREA ? 2 : 1;
}

// The answer of each method read from the relation matrix of F by S.
bool from_matrix(const FEATURE_STRUCT* f, const FEATURE_STRUCT* s, int32_t method, bool noded)
{
    qm::GeomPtr gf = geometry(f, noded), gs = geometry(s, noded);
    int32_t m[3][3];
    EXPECT_TRUE(gf && gs && qm::relate_matrix(gf.get(), gs.get(), m));
    int32_t fk = QM_ENTITY_KIND(f->entity), sk = QM_ENTITY_KIND(s->entity);
    int32_t fd = dimension(fk), sd = dimension(sk);
    switch (method) {
    case SM_SC: return m[0][0] >= 0 && m[2][0] < 0 && m[2][1] < 0;
    case SM_CP: return m[0][0] >= 0 || m[0][1] >= 0 || m[1][0] >= 0 || m[1][1] >= 0;
    case SM_AI: return m[0][0] >= 0;
    case SM_AI_NO_ET: return m[0][0] >= 0 && m[1][1] < 0;
    case SM_LCROSS:  // GEOS's crosses, by the dimensions of the two
        if (fd < sd) return m[0][0] >= 0 && m[0][2] >= 0;
        if (fd > sd) return m[0][0] >= 0 && m[2][0] >= 0;
        return fd == 1 && m[0][0] == 0;
    default:
        if (fd == 0 || sd == 0) return false;
        return m[fd == 2 ? 1 : 0][sd == 2 ? 1 : 0] == 1;
    }
}

// The shape's entity and system-unit points, for failure messages.
std::string dump(const FEATURE_STRUCT* s)
{
    std::ostringstream out;  // (string concatenation trips a false -Wrestrict of g++ 12 at -O3)
    out << s->entity << ":";
    for (int32_t i = 0; i < s->numofpts; ++i) out << " " << s->points[i].x << "," << s->points[i].y;
    return out.str();
}

void expect_agreement(FEATURE_STRUCT* f, FEATURE_STRUCT* s, QM_SEARCH_SPEC& spec, int* decided)
{
    for (int32_t method : {SM_AI, SM_AI_NO_ET, SM_LCROSS, SM_COMMON, SM_SC, SM_CP}) {
        int32_t fast = QmsSrchComp(&spec, s, method, nullptr, nullptr, 0);
        if (method == SM_SC) {
            ASSERT_EQ(fast == 0, QmShapeIsContaining(f, s) == 1) << dump(f) << " / " << dump(s);
        }
        if (method == SM_CP) {
            ASSERT_EQ(fast == 0, QmShapeIsDisjoint(f, s) == 0) << dump(f) << " / " << dump(s);
        }
        int32_t mask = 0;
        int32_t full = QmsSrchComp(&spec, s, method, &mask, nullptr, 1);
        ASSERT_TRUE(fast == 0 || fast == QM_RELATION_FALSE) << fast;
        bool holds = fast == 0;
        ASSERT_TRUE(holds == from_matrix(f, s, method, false) || holds == from_matrix(f, s, method, true))
            << "method " << method << " " << dump(f) << " / " << dump(s);
        ASSERT_EQ(full, fast) << "method " << method << " " << dump(f) << " / " << dump(s);
        ++*decided;
    }
}

TEST(filter, lines_on_the_boundary)
{
    // a square 0..10 with a hole 4..6, and a notched square whose notch vertex (1, 1) lies on the
    // diagonal
    Pts holed = box(0, 0, 10, 10), hole = box(4, 4, 6, 6);
    holed.insert(holed.end(), hole.begin(), hole.end());
    const Pts notched{{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}, {0, 0}};
    struct Case {
        bool notch;
        Pts line;
        bool contained;
    };
    const Case cases[] = {
        {false, {{0, 0}, {10, 0}}, false},          // along the outer edge only
        {false, {{0, 0}, {5, 2}}, true},            // from a corner inwards
        {false, {{0, 0}, {10, 0}, {5, 2}}, true},   // along the edge, then inwards
        {false, {{2, 5}, {8, 5}}, false},           // across the hole
        {false, {{4, 4}, {6, 6}}, false},           // corner to corner through the hole
        {false, {{4, 4}, {6, 6}, {8, 8}}, false},   // through the hole, then inside
        {false, {{4, 4}, {6, 4}}, false},           // along the hole's edge only
        {false, {{4, 4}, {2, 2}}, true},            // from the hole's corner outwards
        {false, {{4, 4}, {6, 4}, {7, 3}}, true},    // along the hole's edge, then away
        {true, {{0, 2}, {2, 2}}, false},            // over the notch: its midpoint is outside
        {true, {{0, 2}, {2, 2}, {1, 0}}, false},    // over the notch, then inside
        {true, {{0, 0}, {2, 2}}, true},             // through the notch vertex, then on its edge
        {true, {{0, 1}, {1, 1}, {2, 1}}, true},     // touching the notch vertex from below
        {true, {{1, 0}, {1, 1}, {1, 2}}, false},    // on through the notch vertex into the notch
    };
    for (const Case& c : cases) {
        Shape f, s;
        ASSERT_EQ(c.notch ? polygon(f, notched) : polygon(f, holed, {0}), 0);
        ASSERT_EQ(line(s, c.line), 0);
        QM_SEARCH_SPEC spec{};
        spec.shape = f.p;
        EXPECT_EQ(QmsSrchComp(&spec, s.p, SM_SC, nullptr, nullptr, 0) == 0, c.contained) << dump(s.p);
        EXPECT_EQ(QmShapeIsContaining(f.p, s.p) == 1, c.contained) << dump(s.p);
        QmsSearchSpecFree(&spec);
    }
}

TEST(filter, agrees_with_the_matrix_on_grid_shapes)
{
    Shapes gen(4711);
    int decided = 0;
    for (int i = 0; i < 400; ++i) {
        std::unique_ptr<Shape> f = i % 4 == 0 ? gen.feature() : gen.area();
        QM_SEARCH_SPEC spec{};
        spec.shape = f->p;
        for (int j = 0; j < 10; ++j) {
            std::unique_ptr<Shape> s = gen.feature();
            expect_agreement(f->p, s->p, spec, &decided);
            if (HasFatalFailure()) return;
        }
        QmsSearchSpecFree(&spec);
    }
    EXPECT_EQ(decided, 24000);
}

TEST(filter, agrees_with_the_matrix_on_spiky_filters)
{
    Shapes gen(99);
    int decided = 0;
    for (int i = 0; i < 4; ++i) {
        std::unique_ptr<Shape> f = gen.star_filter(300);
        QM_SEARCH_SPEC spec{};
        spec.shape = f->p;
        for (int j = 0; j < 250; ++j) {
            std::unique_ptr<Shape> s = gen.walk_feature();
            expect_agreement(f->p, s->p, spec, &decided);
            if (HasFatalFailure()) return;
        }
        QmsSearchSpecFree(&spec);
    }
    EXPECT_EQ(decided, 6000);
}

}  // namespace
