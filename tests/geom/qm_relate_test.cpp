/*
 * tests/geom/qm_relate_test.cpp
 *    Plan:
 *      relate.methods   a table per search method over point, line, simple line, area and
 *                       multipart shapes: touching, crossing, containing, disjoint, identical
 *      relate.envsect   the envelope test's certain answers agree with the exact test
 *      relate.pattern   patterns that compile and fail; evaluation against matrix and mask
 *      relate.errors    bad input: null spec, dead shapes, unknown methods
 */
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/geom/geom_fixture.h"

using namespace geomtest;

namespace {

// Named test shapes (units 1, origin -100: system units are the coordinates + 100).
struct Shapes {
    // Owns the shapes by name. Iterating it visits them in name order, which the envelope test
    // below uses to pair every shape with every other.
    std::map<std::string, std::unique_ptr<Shape>> all;
    // Goes through at(), so a mistyped name throws std::out_of_range instead of quietly inserting
    // an empty pointer that the tests would then dereference.
    FEATURE_STRUCT* operator[](const std::string& n) { return all.at(n)->p; }
    // Puts an empty shape under the name and returns it for point(), line() or polygon() to fill.
    // Adding a name a second time destroys the earlier shape, so pointers already taken from
    // operator[] would dangle.
    Shape& add(const std::string& n)
    {
        all[n] = std::make_unique<Shape>(-100.0);
        return *all[n];
    }
    Shapes()
    {
        EXPECT_EQ(polygon(add("sq"), box(0, 0, 10, 10)), 0);
        // The ring starts at (10,0) and closes there, so an equality test that compared vertices
        // position by position would be misled by the starting point.
        EXPECT_EQ(polygon(add("sq_copy"), {{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}}), 0);  // same set
        EXPECT_EQ(polygon(add("inner"), box(2, 2, 4, 4)), 0);
        EXPECT_EQ(polygon(add("edge_in"), box(0, 2, 4, 4)), 0);      // inside, on sq's left edge
        EXPECT_EQ(polygon(add("overlap"), box(5, 5, 15, 15)), 0);
        EXPECT_EQ(polygon(add("beside"), box(10, 0, 20, 10)), 0);    // shares an edge
        EXPECT_EQ(polygon(add("corner"), box(10, 10, 20, 20)), 0);   // shares a corner
        EXPECT_EQ(polygon(add("far"), box(30, 30, 40, 40)), 0);
        // The first part has the coordinates of "inner" and the second those of "far", so sq meets
        // this shape but does not contain it. The part offsets {0, 5} rely on box() giving five
        // points, with the closing point repeated.
        Pts two = box(2, 2, 4, 4);
        Pts b = box(30, 30, 40, 40);
        two.insert(two.end(), b.begin(), b.end());
        EXPECT_EQ(polygon(add("multi_area"), two, {0, 5}), 0);
        EXPECT_EQ(point(add("pt_in"), {{5, 5}}), 0);
        EXPECT_EQ(point(add("pt_edge"), {{10, 5}}), 0);
        EXPECT_EQ(point(add("pt_out"), {{50, 50}}), 0);
        EXPECT_EQ(point(add("multi_pt"), {{5, 5}, {50, 50}}), 0);
        EXPECT_EQ(line(add("ln_cross"), {{-5, 5}, {15, 5}}), 0);      // through sq
        EXPECT_EQ(line(add("ln_in"), {{2, 2}, {8, 8}}), 0);
        EXPECT_EQ(line(add("ln_on_edge"), {{0, 2}, {0, 8}}), 0);      // along sq's edge
        EXPECT_EQ(line(add("ln_touch"), {{10, 5}, {20, 5}}), 0);      // starts on sq's edge
        EXPECT_EQ(line(add("ln_far"), {{30, 0}, {40, 0}}), 0);
        EXPECT_EQ(line(add("ln_x"), {{0, 10}, {10, 0}}, {}, true), 0); // simple line, crosses ln_in
        // The piece from (4,4) to (6,6) lies on the diagonal of ln_in; the line then leaves it and
        // runs up to (6,20). That makes it a common segment without a line cross.
        EXPECT_EQ(line(add("ln_common"), {{4, 4}, {6, 6}, {6, 20}}), 0);  // shares a piece of ln_in
        // Part 0 is ln_cross (points 0 and 1) and part 1 is ln_far (points 2 and 3), so one part
        // meets sq and the other does not.
        EXPECT_EQ(line(add("multi_ln"), {{-5, 5}, {15, 5}, {30, 0}, {40, 0}}, {0, 2}), 0);
    }
};

// One row of the table: the filter goes into the search spec, the feature is tested against it,
// and holds says whether the method should answer 0 or QM_RELATION_FALSE.
struct MethodCase {
    const char* filter;
    const char* feature;
    int32_t method;
    bool holds;
};

// The order of the two names matters for the containment methods. SM_SC holds when the filter
// contains the feature, as in sq / inner, and SM_PC when the feature contains the filter, as in
// inner / sq. The _NO_ET variants also fail when the boundaries touch, which is why edge_in, lying
// on x = 0, answers differently from inner.
const MethodCase method_cases[] = {
    // envelopes
    {"sq", "corner", SM_ENVP, true},
    {"sq", "far", SM_ENVP, false},
    {"sq", "ln_touch", SM_ENVP_BY_GRID, true},
    // common point
    {"sq", "pt_edge", SM_CP, true},
    {"sq", "corner", SM_CP, true},
    {"sq", "far", SM_CP, false},
    {"sq", "multi_pt", SM_CP, true},
    {"sq", "multi_ln", SM_CP_OR_LCROSS, true},
    {"sq", "ln_far", SM_CP_OR_LCROSS, false},
    {"sq", "beside", SM_ET_OR_AI, true},
    {"sq", "pt_out", SM_ET_OR_AI, false},
    // line cross
    {"ln_in", "ln_x", SM_LCROSS, true},
    {"sq", "ln_cross", SM_LCROSS, true},
    {"sq", "ln_in", SM_LCROSS, false},
    {"ln_in", "ln_common", SM_LCROSS, false},
    {"sq", "ln_touch", SM_LCROSS, false},
    // common segment
    {"ln_in", "ln_common", SM_COMMON, true},
    {"ln_in", "ln_x", SM_COMMON, false},
    {"sq", "beside", SM_COMMON, true},
    {"sq", "corner", SM_COMMON, false},
    {"sq", "ln_on_edge", SM_COMMON, true},
    {"ln_on_edge", "sq", SM_COMMON, true},
    {"sq", "pt_edge", SM_COMMON, false},
    // area intersect
    {"sq", "overlap", SM_AI, true},
    {"sq", "beside", SM_AI, false},
    {"sq", "pt_in", SM_AI, true},
    {"sq", "pt_edge", SM_AI, false},
    {"sq", "ln_on_edge", SM_AI, false},
    {"sq", "multi_area", SM_AI, true},
    {"sq", "inner", SM_AI_NO_ET, true},
    {"sq", "edge_in", SM_AI_NO_ET, false},
    {"sq", "overlap", SM_AI_NO_ET, false},
    // containment, both directions
    {"sq", "inner", SM_SC, true},
    {"sq", "edge_in", SM_SC, true},
    {"sq", "overlap", SM_SC, false},
    {"sq", "ln_on_edge", SM_SC, false},
    {"sq", "multi_area", SM_SC, false},
    {"sq", "sq_copy", SM_SC, true},
    {"inner", "sq", SM_SC, false},
    {"sq", "inner", SM_SC_NO_ET, true},
    {"sq", "edge_in", SM_SC_NO_ET, false},
    {"sq", "pt_edge", SM_SC_NO_ET, false},
    {"inner", "sq", SM_PC, true},
    {"pt_in", "sq", SM_PC, true},
    {"sq", "inner", SM_PC, false},
    {"edge_in", "sq", SM_PC, true},
    {"edge_in", "sq", SM_PC_NO_ET, false},
    {"inner", "sq", SM_PC_NO_ET, true},
    {"pt_edge", "sq", SM_PC_NO_ET, false},
    // point in polygon, either side the point
    {"pt_in", "sq", SM_PIP, true},
    {"sq", "pt_in", SM_PIP, true},
    {"pt_edge", "sq", SM_PIP, false},
    {"pt_out", "sq", SM_PIP, false},
    {"ln_in", "sq", SM_PIP, false},
    {"multi_pt", "sq", SM_PIP, false},
    // identical
    {"sq", "sq_copy", SM_IDENTICAL, true},
    {"sq", "inner", SM_IDENTICAL, false},
    {"pt_in", "pt_in", SM_IDENTICAL, true},
};

// The answer with the mask asked for (the matrix is computed) and without (the prepared tests
// decide alone, also when the caller hands in a scratch, as the searches do); all must agree.
int32_t exact(FEATURE_STRUCT* filter, FEATURE_STRUCT* feature, int32_t method)
{
    // Zeroed before use. The calls below share this one spec, so the later ones run with whatever
    // the first left in it.
    QM_SEARCH_SPEC spec{};
    spec.shape = filter;
    int32_t mask = 0;
    int32_t rc = QmsSrchComp(&spec, feature, method, &mask, nullptr, 1);
    EXPECT_NE(mask, 0);
    // A mask holding just the envelope mark carries no matrix and cannot be matched against a
    // pattern, so asking for the mask has to give more than that, even for the envelope methods.
    EXPECT_NE(mask, QM_MASK_ENVELOPE);
    EXPECT_EQ(QmsSrchComp(&spec, feature, method, nullptr, nullptr, 0), rc) << "without the mask";
    VX_CBM_INFO scratch{};
    EXPECT_EQ(QmsSrchComp(&spec, feature, method, &mask, &scratch, 0), rc) << "with a scratch only";
    // Releases what the calls hung on the spec; the filter shape stays with Shapes.
    QmsSearchSpecFree(&spec);
    return rc;
}

TEST(relate, methods)
{
    Shapes s;
    for (const MethodCase& c : method_cases) {
        int32_t rc = exact(s[c.filter], s[c.feature], c.method);
        // QmsSrchComp answers 0 when the relation holds, so the bool in the table is turned round
        // here. The names in the message identify the failing row, since the loop goes on after a
        // mismatch.
        EXPECT_EQ(rc, c.holds ? 0 : QM_RELATION_FALSE)
            << c.filter << " / " << c.feature << " method " << c.method;
    }
}

// Runs every ordered pair of the named shapes, a shape with itself included, through 16 methods:
// 21 x 21 x 16 = 7056 comparisons. The envelope test may say it does not know, but a definite yes
// or no has to match the exact answer.
TEST(relate, envsect_never_contradicts_the_exact_test)
{
    Shapes s;
    // 14 is left out because it is not a search method; relate.errors expects it to be refused, as
    // it does 17.
    const int32_t methods[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16};
    for (auto& [fname, f] : s.all) {
        // One spec serves all features and methods for a filter, so state kept from one method
        // must not spoil the answer of the next.
        QM_SEARCH_SPEC spec{};
        spec.shape = f->p;
        for (auto& [gname, g] : s.all) {
            // Has to come before the envelope field of the record is read directly below.
            ASSERT_EQ(QmsNvelop(g->p), 0);
            for (int32_t m : methods) {
                int32_t env = QmsEnvSect(&spec, &g->p->envelope, m);
                ASSERT_GE(env, 0);
                int32_t rc = QmsSrchComp(&spec, g->p, m, nullptr, nullptr, 0);
                // 0 is a certain no and QM_ENVSECT_HOLDS a certain yes. QM_ENVSECT_UNDECIDED falls
                // through both branches, because it promises nothing about the exact answer.
                if (env == 0) {
                    EXPECT_EQ(rc, QM_RELATION_FALSE) << fname << " " << gname << " " << m;
                } else if (env == QM_ENVSECT_HOLDS) {
                    EXPECT_EQ(rc, 0) << fname << " " << gname << " " << m;
                }
            }
        }
        QmsSearchSpecFree(&spec);
    }
}

// sq fills its own envelope, 100 to 110 in system units on both axes. Any shape whose envelope
// lies inside that square therefore lies inside sq too, and some relations can be proved without
// looking at its points.
TEST(relate, rectangle_filter_proves_by_envelope)
{
    Shapes s;
    QM_SEARCH_SPEC spec{};
    spec.shape = s["sq"];
    ENVELOPE inside{102, 102, 104, 104}, edge{100, 102, 104, 104}, far{130, 130, 140, 140};  // system units
    EXPECT_EQ(QmsEnvSect(&spec, &inside, SM_AI), QM_ENVSECT_HOLDS);
    EXPECT_EQ(QmsEnvSect(&spec, &inside, SM_SC), QM_ENVSECT_HOLDS);
    // This envelope starts at x = 100, on the left side of sq. That is enough to prove a common
    // point, checked next, but containment is left to the exact test.
    EXPECT_EQ(QmsEnvSect(&spec, &edge, SM_SC), QM_ENVSECT_UNDECIDED);
    EXPECT_EQ(QmsEnvSect(&spec, &edge, SM_CP), QM_ENVSECT_HOLDS);
    EXPECT_EQ(QmsEnvSect(&spec, &far, SM_CP), 0);
    EXPECT_EQ(QmsEnvSect(&spec, &far, SM_CBM), QM_ENVSECT_UNDECIDED);  // a pattern may want disjoint
    EXPECT_EQ(QmsEnvSect(&spec, &far, SM_ENVP), 0);
    EXPECT_EQ(QmsEnvSect(&spec, &edge, SM_ENVP), QM_ENVSECT_HOLDS);
    QmsSearchSpecFree(&spec);
}

TEST(relate, pattern_compile_and_evaluate)
{
    // A pattern is nine characters, each T, F, * or a digit from 0 to 2.
    const char* good[] = {"T*F**F***", "FF*FF****", "212101212", "*********"};
    for (const char* p : good) {
        char* compiled = nullptr;
        EXPECT_EQ(QmCompareCompile(p, &compiled), 0) << p;
        // The compiled pattern belongs to the caller and is released with std::free.
        std::free(compiled);
    }
    // In order: empty, eight characters, ten characters, a lower-case t, a digit above 2, blanks
    // with an unknown letter, and a newline as the ninth character. The last four have the right
    // length, so a length check alone would let them through.
    const char* bad[] = {"", "T*F**F**", "T*F**F****", "t*F**F***", "T*F**F**3", "T*F X F**", "T*F**F**\n"};
    for (const char* p : bad) {
        char* compiled = nullptr;
        EXPECT_EQ(QmCompareCompile(p, &compiled), QM_E_PATTERN) << p;
        // A failed compile leaves the output null, so there is nothing to free in this loop.
        EXPECT_EQ(compiled, nullptr);
    }
    char* c = nullptr;
    EXPECT_EQ(QmCompareCompile(nullptr, &c), QM_E_NULL_POINTER);
    EXPECT_EQ(QmCompareCompile("*********", nullptr), QM_E_NULL_POINTER);

    Shapes s;
    VX_CBM_INFO info{};
    ASSERT_EQ(QmShapeFindRelation(s["sq"], s["inner"], info.sectdims, &info.mask), 0);
    // Rows belong to the first shape and columns to the second, each in the order interior,
    // boundary, exterior. The two interiors share an area (2), the boundary of sq misses the
    // interior of inner (-1), and the exteriors share an area (2). Swapping the shapes would
    // change the middle value, so it also pins the row order.
    EXPECT_EQ(info.sectdims[0][0], 2);
    EXPECT_EQ(info.sectdims[1][0], -1);
    EXPECT_EQ(info.sectdims[2][2], 2);
    char* within = nullptr;
    char* disjoint = nullptr;
    // The two F stand in the exterior row: nothing of inner, neither interior nor boundary, may
    // lie outside sq.
    ASSERT_EQ(QmCompareCompile("T*****FF*", &within), 0);  // sq contains inner
    ASSERT_EQ(QmCompareCompile("FF*FF****", &disjoint), 0);
    EXPECT_EQ(QmEvaluateRelation(8, 8, info.mask, &info, within), 1);
    EXPECT_EQ(QmEvaluateRelation(8, 8, info.mask, nullptr, within), 1);  // from the mask alone
    EXPECT_EQ(QmEvaluateRelation(8, 8, info.mask, nullptr, disjoint), 0);
    // Without a matrix behind it the mask cannot answer a pattern, and this is reported as an
    // error instead of a plain 0.
    EXPECT_EQ(QmEvaluateRelation(8, 8, QM_MASK_ENVELOPE, nullptr, within), QM_E_PATTERN);
    EXPECT_EQ(QmEvaluateRelation(8, 8, info.mask, nullptr, nullptr), QM_E_NULL_POINTER);
    EXPECT_EQ(QmEvaluateRelation(8, 8, info.mask, nullptr, "bad"), QM_E_PATTERN);

    // SM_CBM: QmsSrchComp computes the matrix and holds; the pattern decides
    QM_SEARCH_SPEC spec{};
    spec.shape = s["sq"];
    VX_CBM_INFO m{};
    int32_t mask = 0;
    // sq and far are disjoint, yet the call returns 0: under SM_CBM that means the matrix was
    // computed, not that the shapes meet.
    ASSERT_EQ(QmsSrchComp(&spec, s["far"], SM_CBM, &mask, &m, 1), 0);
    EXPECT_EQ(QmEvaluateRelation(m.primary_entity_type, m.secondary_entity_type, mask, &m, disjoint), 1);
    EXPECT_EQ(m.secondary_entity_type, QM_ENTITY_AREA);
    QmsSearchSpecFree(&spec);
    std::free(within);
    std::free(disjoint);
}

TEST(relate, errors)
{
    Shapes s;
    QM_SEARCH_SPEC spec{};
    ENVELOPE e{0, 0, 1, 1};
    EXPECT_EQ(QmsSrchComp(nullptr, s["sq"], SM_CP, nullptr, nullptr, 0), QM_E_NULL_POINTER);
    EXPECT_EQ(QmsSrchComp(&spec, s["sq"], SM_CP, nullptr, nullptr, 0), QM_E_SHAPE_HANDLE);  // no filter
    EXPECT_EQ(QmsEnvSect(&spec, &e, SM_CP), QM_E_SHAPE_HANDLE);
    spec.shape = s["sq"];
    EXPECT_EQ(QmsSrchComp(&spec, nullptr, SM_CP, nullptr, nullptr, 0), QM_E_NULL_POINTER);
    // A zeroed record lacks the active mark and so is refused as a shape.
    FEATURE_STRUCT dead{};
    EXPECT_EQ(QmsSrchComp(&spec, &dead, SM_CP, nullptr, nullptr, 0), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmsSrchComp(&spec, s["inner"], 14, nullptr, nullptr, 0), QM_E_SEARCH_METHOD);
    EXPECT_EQ(QmsSrchComp(&spec, s["inner"], 17, nullptr, nullptr, 0), QM_E_SEARCH_METHOD);
    // The last argument asks for the mask, but there is no place to put it.
    EXPECT_EQ(QmsSrchComp(&spec, s["inner"], SM_CP, nullptr, nullptr, 1), QM_E_NULL_POINTER);
    EXPECT_EQ(QmsEnvSect(&spec, &e, -1), QM_E_SEARCH_METHOD);
    EXPECT_EQ(QmsEnvSect(&spec, nullptr, SM_CP), QM_E_NULL_POINTER);
    int32_t m[3][3], mask;
    EXPECT_EQ(QmShapeFindRelation(&dead, s["sq"], m, &mask), QM_E_SHAPE_HANDLE);
    EXPECT_EQ(QmShapeFindRelation(s["sq"], s["sq"], nullptr, &mask), QM_E_NULL_POINTER);
    // The predicates have no error code: a dead shape gives the same 0 as a relation that does not
    // hold.
    EXPECT_EQ(QmShapeIsContaining(&dead, s["sq"]), 0);
    QmsSearchSpecFree(&spec);
    QmsSearchSpecFree(nullptr);
}

TEST(relate, a_scratch_alone_does_not_ask_for_the_matrix)
{
    Shapes s;
    QM_SEARCH_SPEC spec{};
    spec.shape = s["sq"];
    VX_CBM_INFO scratch{};
    // 12345 and 777 are markers; finding them unchanged afterwards shows that the call wrote
    // neither the scratch nor the mask.
    scratch.mask = 12345;
    int32_t mask = 777;
    EXPECT_EQ(QmsSrchComp(&spec, s["overlap"], SM_AI, &mask, &scratch, 0), 0);
    EXPECT_EQ(scratch.mask, 12345);  // decided on the edge index: no matrix, nothing written
    EXPECT_EQ(mask, 777);
    EXPECT_EQ(QmsSrchComp(&spec, s["overlap"], SM_CBM, &mask, &scratch, 0), 0);
    EXPECT_NE(scratch.mask, 12345);  // a pattern needs the matrix
    EXPECT_EQ(scratch.sectdims[0][0], 2);
    QmsSearchSpecFree(&spec);
}

TEST(relate, spec_cache_follows_a_changed_filter)
{
    Shapes s;
    QM_SEARCH_SPEC spec{};
    spec.shape = s["sq"];
    EXPECT_EQ(QmsSrchComp(&spec, s["pt_in"], SM_SC, nullptr, nullptr, 0), 0);
    // The filter is swapped without freeing the spec. The point (5,5) lies in sq but not in far,
    // so an answer taken from data still kept for sq would be 0 instead of QM_RELATION_FALSE.
    spec.shape = s["far"];
    EXPECT_EQ(QmsSrchComp(&spec, s["pt_in"], SM_SC, nullptr, nullptr, 0), QM_RELATION_FALSE);
    QmsSearchSpecFree(&spec);
}

TEST(relate, pairwise_predicates)
{
    Shapes s;
    // These functions answer 1 for yes and 0 for no, the reverse of QmsSrchComp, where 0 means the
    // relation holds.
    EXPECT_EQ(QmShapeIsContaining(s["sq"], s["inner"]), 1);
    EXPECT_EQ(QmShapeIsWithin(s["inner"], s["sq"]), 1);
    EXPECT_EQ(QmShapeIsCrossing(s["ln_in"], s["ln_x"]), 1);
    EXPECT_EQ(QmShapeIsDisjoint(s["sq"], s["far"]), 1);
    EXPECT_EQ(QmShapeIsEqual(s["sq"], s["sq_copy"]), 1);
    EXPECT_EQ(QmShapeIsOverlapping(s["sq"], s["overlap"]), 1);
    // beside shares just the edge x = 10 with sq, while overlap also shares interior, which rules
    // out touching.
    EXPECT_EQ(QmShapeIsTouching(s["sq"], s["beside"]), 1);
    EXPECT_EQ(QmShapeIsTouching(s["sq"], s["overlap"]), 0);
}

}  // namespace
