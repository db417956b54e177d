/*
 * tests/client/clshape_test.cpp
 *    The shape object.
 *
 *    ShapeCommon.*     one table of every VX_shape_ function: -5 without a connection, -134 for a
 *                      null shape, -84 for edits of a CAD shape (also with an empty CAD object),
 *                      -65 for missing outputs of the several-result functions, -157 for
 *                      read-only shapes
 *    ShapeEdit.*       edits in place against hand-computed geometry
 *    ShapeDerived.*    derived shapes; the target keeps the source's annotation, loses its CAD
 *    ShapeNew.*        new shapes against GEOS and hand-computed areas; annotation and CAD dropped
 *    ShapeQuery.*      measures, points, forms, relations, patterns, predicates
 *    ShapeSeveral.*    find along and between, intersect, overlay: arrays of their own
 *    ShapeAttach.*     annotation and CAD attachments, duplicate, coordinate references
 */
#include <geos_c.h>
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/clanno.h"
#include "client/clcad.h"
#include "client/clshape.h"
#include "tests/client/client_fixture.h"

namespace {

using namespace cltest;

// Used below to compute the exact lengths and areas of polygons inscribed in circles and ellipses,
// where the expected value is that of the chords and not of the curve.
constexpr double kPi = 3.14159265358979323846;

/* ---- GEOS called directly, for the expected values ---- */

class Geos {
  public:
    // The context is made with the object and finished with it, and the geometries made in the
    // methods below are destroyed before the method returns, so none outlives its context. Copying
    // is deleted because two objects holding one handle would finish the same context twice.
    Geos() : ctx_(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(ctx_); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;

    // Only Difference depends on the order of the operands: it is the first less the second.
    enum class Op { Union, Difference, SymDifference, Intersection };

    // Parses both texts, runs one operation and gives the area of its result. For the two squares
    // below (10 by 10, the second shifted by 5 both ways) the common part is 5 * 5 = 25, so Union
    // gives 175, Difference 75, SymDifference 150 and Intersection 25.
    double area(const char* a, const char* b, Op op)
    {
        GEOSGeometry* ga = GEOSGeomFromWKT_r(ctx_, a);
        GEOSGeometry* gb = GEOSGeomFromWKT_r(ctx_, b);
        GEOSGeometry* r = nullptr;
        switch (op) {
        case Op::Union:
            r = GEOSUnion_r(ctx_, ga, gb);
            break;
        case Op::Difference:
            r = GEOSDifference_r(ctx_, ga, gb);
            break;
        case Op::SymDifference:
            r = GEOSSymDifference_r(ctx_, ga, gb);
            break;
        case Op::Intersection:
            r = GEOSIntersection_r(ctx_, ga, gb);
            break;
        }
        double out = -1.0;
        GEOSArea_r(ctx_, r, &out);
        GEOSGeom_destroy_r(ctx_, r);
        GEOSGeom_destroy_r(ctx_, gb);
        GEOSGeom_destroy_r(ctx_, ga);
        return out;
    }

    // The last argument of GEOSBuffer_r is the number of segments per quarter circle. With 8, a
    // buffered point becomes a polygon of 32 sides: for distance 2 its area is 32 / 2 * 4 * sin(2
    // pi / 32), about 12.49, where the true circle has about 12.57. A caller therefore needs a
    // tolerance that covers another choice of segments.
    double buffer_area(const char* wkt, double distance)
    {
        GEOSGeometry* g = GEOSGeomFromWKT_r(ctx_, wkt);
        GEOSGeometry* r = GEOSBuffer_r(ctx_, g, distance, 8);
        double out = -1.0;
        GEOSArea_r(ctx_, r, &out);
        GEOSGeom_destroy_r(ctx_, r);
        GEOSGeom_destroy_r(ctx_, g);
        return out;
    }

    // Points inside the hull add nothing: four corners of a 10 by 10 square and a point at (3, 3)
    // give 100.
    double hull_area(const char* wkt)
    {
        GEOSGeometry* g = GEOSGeomFromWKT_r(ctx_, wkt);
        GEOSGeometry* r = GEOSConvexHull_r(ctx_, g);
        double out = -1.0;
        GEOSArea_r(ctx_, r, &out);
        GEOSGeom_destroy_r(ctx_, r);
        GEOSGeom_destroy_r(ctx_, g);
        return out;
    }

  private:
    GEOSContextHandle_t ctx_;
};

// These two texts must stay the same squares as box(0, 0, 10, 10) and box(5, 5, 15, 15) in the
// overlay tests, since the areas computed from the texts are the expected values for the shapes
// built from the boxes.
constexpr char kSquareWkt[] = "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))";
constexpr char kShiftedWkt[] = "POLYGON ((5 5, 15 5, 15 15, 5 15, 5 5))";

/* A CAD object holding `bytes` (the caller frees it with VX_cad_free). */
VX_CAD make_cad(const std::string& bytes)
{
    VX_CAD cad = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles
    // only in a function returning void.
    EXPECT_EQ(VX_cad_create(&cad), 0);
    // The buffer has to be allocated before the copy, as the bytes are written straight into the
    // record. The length is then set by hand to the number of bytes copied; a length beyond the
    // buffer would make VX_shape_set_cad give -125.
    EXPECT_EQ(VXS_cad_allocate_buffer(cad, static_cast<int32_t>(bytes.size())), 0);
    std::memcpy(cad->data, bytes.data(), bytes.size());
    cad->length = static_cast<int32_t>(bytes.size());
    return cad;
}

/* Attaches a copy of an annotation with `text` to the shape. */
void attach_anno(VX_SHAPE shape, const char* text)
{
    VX_ANNO anno = nullptr;
    // A failing ASSERT leaves only this helper, not the test that called it. The test goes on with
    // a shape that has no new annotation, and its later checks report that.
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, text), 0);
    ASSERT_EQ(VX_shape_set_anno(shape, anno), 0);
    // The shape holds its own copy, so the caller's annotation can be freed at once.
    VX_anno_free(anno);
}

// Gives the shape a copy of the bytes in place of any CAD data it had, then frees the record it
// was copied from. A bare std::string keeps zero bytes if it was built with an explicit length.
void attach_cad(VX_SHAPE shape, const std::string& bytes)
{
    VX_CAD cad = make_cad(bytes);
    ASSERT_EQ(VX_shape_set_cad(shape, cad), 0);
    VX_cad_free(cad);
}

// Returns the annotation's text, or the return code in angle brackets when the shape gives none: a
// shape without an annotation yields "<-3>". A failed comparison thus prints the reason and not
// just an empty text. The text is copied into a local buffer, so the annotation can be freed
// before the result is built.
std::string anno_text(VX_SHAPE shape)
{
    VX_ANNO anno = nullptr;
    EXPECT_EQ(VX_anno_create(&anno), 0);
    char text[VX_ANNO_TEXT_SIZE] = "";
    const int32_t rc = VX_shape_get_anno(shape, anno);
    if (rc == 0)
        VX_anno_get_text(anno, text);
    VX_anno_free(anno);
    return rc == 0 ? std::string(text) : "<" + std::to_string(rc) + ">";
}

// State made anew for each test: an open connection, one coordinate reference and three shapes in
// it that start without geometry. The order of the members matters. They are destroyed in reverse,
// so the shapes go first, then the reference and the connection last; VX_shape_free does nothing
// once the connection is closed.
class ShapeTest : public ::testing::Test {
  protected:
    OpenConnection connection;
    Ref ref;
    Shape a{ref.p}, b{ref.p}, t{ref.p};
};

/* ======================= the common rules, every function ======================= */

enum class Group { Edit, Parts, Derive, New, TargetOnly, Query };

// One function under test, wrapped so that the common rules can be run over the whole table. s is
// the source or the edited shape, o the second operand and t the target; a wrapper ignores those
// its function has no use for. The group tells the tests which argument to make null and whether a
// CAD shape is refused. Only Edit, Parts and TargetOnly are told apart there; the other groups
// take the common path.
struct Fn {
    const char* name;
    Group group;
    std::function<int32_t(VX_SHAPE s, VX_SHAPE o, VX_SHAPE t)> call;
};

// A new function of the library belongs in this table, which brings it under the connection and
// null-shape rules at once. An entry in Edit or Parts also raises the count that the CAD test
// expects.
std::vector<Fn> every_function()
{
    // The arguments are static so that the wrappers can name them without capturing them, and so
    // that they still exist when the wrappers run, after this function has returned. Outputs are
    // shared between entries; the tests look at the return codes only.
    static VX_ZYLPOINT p0{0, 0, 0, 0}, p1{10, 0, 0, 0}, p2{10, 10, 0, 0};
    static VX_ZYLPOINT ring[] = {{2, 2, 0, 0}, {4, 2, 0, 0}, {4, 4, 0, 0}, {2, 4, 0, 0}};
    static VX_POINT pt{3, 3};
    static VX_ENVELOPE window{0, 0, 5, 5};
    static double d1 = 0, d2 = 0;
    static int32_t i1 = 0, i2 = 0;
    // The point functions are told no capacity, so these arrays must hold all the points of any
    // shape the table is run on. The test shapes are boxes of 5 points; a larger one would need
    // larger arrays here.
    static VX_POINT pts[64];
    static double zs[64], ms[64];
    static int32_t offs[8], offs2[8];
    static char text[512];
    // These two are passed with their sizeof, so here the library does know the limit.
    static unsigned char bytes[1024];
    static VX_CBM_INFO info;
    static const unsigned char kWkbPoint[] = {1,    1,    0, 0, 0, 0, 0, 0, 0,    0,   0,
                                              0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    return {
        {"add_island", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_add_island(s, ring, 4); }},
        {"change_path", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_change_path(s, &p0, &p1, &p2, ring, 1);
         }},
        {"delete_island", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_delete_island(s, &pt); }},
        {"delete_part", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_delete_part(s, 1); }},
        {"delete_path", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_delete_path(s, &p0, &p1, &p2); }},
        {"delete_point", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_delete_point(s, &p1); }},
        {"extend_line", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_extend_line(s, &p0, ring, 1); }},
        {"make_nil", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_make_nil(s); }},
        {"move_point", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_move_point(s, &p1, &p2); }},
        {"replace_path_with_arc", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_replace_path_with_arc(s, &p0, &p1, &p2, 8, 4);
         }},
        {"set_coordref", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) {
             // Without a target the wrapper passes a null reference and leaves the answer to the
             // library, where reading t->coordref would crash in the test itself.
             return VX_shape_set_coordref(s, t ? t->coordref : nullptr);
         }},
        {"change_coordref", Group::Edit,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) {
             // Here t is read by the wrapper before the library is called, so it must not be null.
             // It serves twice, as the source of the new reference and as the target. The entry is
             // in the Edit group because the function is refused for CAD shapes like the edits in
             // place.
             return VX_shape_change_coordref(s, t->coordref, nullptr, t);
         }},
        {"add_part", Group::Parts,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_add_part(s, t); }},
        {"insert_part", Group::Parts,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_insert_part(s, 1, t); }},
        {"replace_part", Group::Parts,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_replace_part(s, 1, t); }},
        {"as_line", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_as_line(s, t); }},
        {"as_simple_line", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_as_simple_line(s, t); }},
        {"as_point", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_as_point(s, t); }},
        {"as_polygon", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_as_polygon(s, t); }},
        {"generate_convex_hull", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_convex_hull(s, t); }},
        {"build", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_build(s, 0, 1, 0, t); }},
        {"clip", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_clip(s, &window, t); }},
        {"filter_coordinates", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_filter_coordinates(s, 0.5, t); }},
        {"generate_buffer", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_buffer(s, 1.0, 0, t); }},
        {"interpolate_by_measures", Group::Derive,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) {
             return VX_shape_interpolate_by_measures(s, 1.0, t);
         }},
        {"difference", Group::New,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE t) { return VX_shape_difference(s, o, t); }},
        {"symmetrical_difference", Group::New,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE t) {
             return VX_shape_symmetrical_difference(s, o, t);
         }},
        {"union", Group::New,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE t) { return VX_shape_union(s, o, t); }},
        {"generate_from_part", Group::New,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_from_part(s, 1, t); }},
        {"generate_circle", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_circle(pt, 1.0, 16, t); }},
        {"generate_ellipse", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             return VX_shape_generate_ellipse(pt, 2.0, 1.0, 0.0, 16, t);
         }},
        {"generate_line", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             const VX_POINT l[] = {{0, 0}, {1, 1}};
             return VX_shape_generate_line(2, 1, nullptr, l, nullptr, nullptr, t);
         }},
        {"generate_simple_line", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             const VX_POINT l[] = {{0, 0}, {1, 1}};
             return VX_shape_generate_simple_line(2, 1, nullptr, l, nullptr, nullptr, t);
         }},
        {"generate_polygon", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             // A polygon ring is given closed: 4 points for a triangle, the first repeated at the
             // end. The island functions above get their ring open, as 4 different corners.
             const VX_POINT l[] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
             return VX_shape_generate_polygon(4, 1, nullptr, l, nullptr, nullptr, t);
         }},
        {"generate_point", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             return VX_shape_generate_point(1, &pt, nullptr, nullptr, t);
         }},
        {"generate_rectangle", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_rectangle(&window, t); }},
        {"generate_from_text", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             return VX_shape_generate_from_text("POINT (1 1)", t);
         }},
        {"generate_from_WKB", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) { return VX_shape_generate_from_WKB(kWkbPoint, t); }},
        {"generate_from_binary", Group::TargetOnly,
         [](VX_SHAPE, VX_SHAPE, VX_SHAPE t) {
             static const unsigned char kBinaryPoint[] = {1,    0,    0, 0, 0, 0, 0, 0, 0,    0,
                                                          0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
             // Neither this function nor its WKB counterpart takes a length, so the bytes must
             // form a complete shape.
             return VX_shape_generate_from_binary(kBinaryPoint, t);
         }},
        {"calculate_distance", Group::Query,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE) {
             return VX_shape_calculate_distance(s, o, &d1, 1);
         }},
        {"get_area", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_area(s, 0, &d1); }},
        {"get_length", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_length(s, 0, &d1); }},
        {"get_3D_length", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_3D_length(s, 0, &d1); }},
        {"get_extent", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             VX_ENVELOPE e;
             return VX_shape_get_extent(s, 0, &e);
         }},
        {"get_Mrange", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_Mrange(s, 0, &d1, &d2); }},
        {"get_Zrange", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_Zrange(s, 0, &d1, &d2); }},
        {"get_num_parts", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_num_parts(s, &i1, &i2); }},
        {"get_num_subparts", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_num_subparts(s, 1, &i1); }},
        {"get_num_points", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_num_points(s, 0, 0, &i1); }},
        {"get_points", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_get_points(s, 1, 0, offs, pts, zs, ms);
         }},
        {"get_all_points", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_get_all_points(s, 0, offs, offs2, pts, zs, ms);
         }},
        {"get_type", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_type(s, &i1); }},
        {"get_coordref", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_get_coordref(s, t->coordref); }},
        {"generate_label_point", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             VX_POINT p;
             return VX_shape_generate_label_point(s, &p);
         }},
        {"find_relation", Group::Query,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE) { return VX_shape_find_relation(s, o, &i1); }},
        {"find_CBM_relation", Group::Query,
         [](VX_SHAPE s, VX_SHAPE o, VX_SHAPE) { return VX_shape_find_CBM_relation(s, o, &info); }},
        {"as_text", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_as_text(s, sizeof text, text); }},
        {"get_text_size", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_text_size(s, &i1); }},
        {"as_WKB", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_as_WKB(s, sizeof bytes, &i1, bytes);
         }},
        {"get_WKB_size", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_WKB_size(s, &i1); }},
        {"as_binary", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) {
             return VX_shape_as_binary(s, sizeof bytes, &i1, bytes);
         }},
        {"get_binary_size", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE) { return VX_shape_get_binary_size(s, &i1); }},
        {"duplicate", Group::Query,
         [](VX_SHAPE s, VX_SHAPE, VX_SHAPE t) { return VX_shape_duplicate(s, t); }},
    };
}

/* The several-result functions: s and o the operands, r1 and r2 the overlay's remainders. */
struct SeveralFn {
    // The results come back through n and out: a count and an array that the caller releases with
    // VX_shape_free_array. r1 and r2 are used by overlay alone, which fills two shapes of the
    // caller as well.
    const char* name;
    std::function<int32_t(VX_SHAPE s, VX_SHAPE o, int32_t* n, VX_SHAPE** out, VX_SHAPE r1,
                          VX_SHAPE r2)>
        call;
};

std::vector<SeveralFn> several_functions()
{
    // The measures asked for, 5 and 2 to 4, lie inside the range 0 to 10 of the line used for the
    // missing outputs. In overlay the order changes: the first remainder goes before the array and
    // the second after it.
    return {
        {"find_along", [](VX_SHAPE s, VX_SHAPE, int32_t* n, VX_SHAPE** out, VX_SHAPE,
                          VX_SHAPE) { return VX_shape_find_along(s, 5.0, n, out); }},
        {"find_between", [](VX_SHAPE s, VX_SHAPE, int32_t* n, VX_SHAPE** out, VX_SHAPE,
                            VX_SHAPE) { return VX_shape_find_between(s, 2.0, 4.0, n, out); }},
        {"intersect", [](VX_SHAPE s, VX_SHAPE o, int32_t* n, VX_SHAPE** out, VX_SHAPE,
                         VX_SHAPE) { return VX_shape_intersect(s, o, n, out); }},
        {"overlay", [](VX_SHAPE s, VX_SHAPE o, int32_t* n, VX_SHAPE** out, VX_SHAPE r1,
                       VX_SHAPE r2) { return VX_shape_overlay(s, o, n, r1, out, r2); }},
    };
}

/* Every predicate, on shapes `s` and `o`. */
std::vector<std::pair<const char*, std::function<int32_t(VX_SHAPE, VX_SHAPE)>>> every_predicate()
{
    // A predicate answers 1 or 0 and has no way to report an error, so a missing connection or a
    // null shape shows as 0. The entries about a single shape ignore o.
    return {
        {"is_3D", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_3D(s); }},
        {"is_line", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_line(s); }},
        {"is_simple_line", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_simple_line(s); }},
        {"is_measured", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_measured(s); }},
        {"is_multipart", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_multipart(s); }},
        {"is_nil", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_nil(s); }},
        {"is_point", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_point(s); }},
        {"is_polygon", [](VX_SHAPE s, VX_SHAPE) { return VX_shape_is_polygon(s); }},
        {"is_containing", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_containing(s, o); }},
        {"is_crossing", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_crossing(s, o); }},
        {"is_disjoint", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_disjoint(s, o); }},
        {"is_equal", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_equal(s, o); }},
        {"is_overlapping", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_overlapping(s, o); }},
        {"is_touching", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_touching(s, o); }},
        {"is_within", [](VX_SHAPE s, VX_SHAPE o) { return VX_shape_is_within(s, o); }},
    };
}

// Adds nothing to the fixture; a class for each group of tests gives them a suite name of their
// own, by which they can be selected.
class ShapeCommon : public ShapeTest {};

// The arguments are valid shapes, so the -5 can come only from the missing connection. The shapes
// and records are made first because VX_shape_create itself gives -5 once the connection is
// closed.
TEST_F(ShapeCommon, WithoutAConnectionEveryFunctionGivesMinus5)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b.p, box(5, 5, 15, 15)), 0);
    ASSERT_EQ(polygon(t.p, box(20, 20, 30, 30)), 0);
    VX_ANNO anno = nullptr;
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_cad_create(&cad), 0);
    connection.close();
    for (const Fn& f : every_function())
        EXPECT_EQ(f.call(a.p, b.p, t.p), -5) << f.name;
    int32_t n = 0;
    VX_SHAPE* out = nullptr;
    for (const SeveralFn& f : several_functions())
        EXPECT_EQ(f.call(a.p, b.p, &n, &out, t.p, t.p), -5) << f.name;
    // With a connection several of these would answer 1 for a polygon compared with itself, such
    // as is_polygon and is_equal. The 0 shows that the connection is tested before the shape is
    // looked at.
    for (const auto& [name, p] : every_predicate())
        EXPECT_EQ(p(a.p, a.p), 0) << name;
    VX_SHAPE created = nullptr;
    EXPECT_EQ(VX_shape_create(ref.p, &created), -5);
    EXPECT_EQ(VX_shape_get_anno(a.p, anno), -5);
    EXPECT_EQ(VX_shape_set_anno(a.p, anno), -5);
    EXPECT_EQ(VX_shape_get_cad(a.p, cad), -5);
    EXPECT_EQ(VX_shape_set_cad(a.p, cad), -5);
    VX_CBM_INFO info{};
    int32_t result = 7;
    EXPECT_EQ(VX_shape_evaluate_CBM(&info, "T********", &result), -5);
    VX_shape_free(a.p); // does nothing without a connection
    // The shape is still a live handle after the ignored free, so it can go on being used once the
    // connection is open again.
    EXPECT_EQ(QmsShapeIsActive(a.p), 1);
    // Attaching an annotation needs a connection, so it is opened for that step and closed again
    // to show that the has_ functions answer without one.
    connection.reopen();
    attach_anno(a.p, "kept");
    connection.close();
    EXPECT_EQ(VX_shape_has_anno(a.p), 1); // no connection test
    EXPECT_EQ(VX_shape_has_cad(a.p), 0);
    // The connection must be back before the test ends, or the frees here and those of the
    // fixture's shapes would meet a closed one.
    connection.reopen();
    VX_cad_free(cad);
    VX_anno_free(anno);
}

TEST_F(ShapeCommon, NullShapeGivesMinus134)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    for (const Fn& f : every_function()) {
        // Decides which argument is made null. For the part functions and the pure generators it
        // is the target, with a valid source beside it; for the rest it is the source, with a
        // valid target. The second is also needed by the wrappers that read t->coordref
        // themselves.
        const bool target_tested = f.group == Group::TargetOnly || f.group == Group::Parts;
        EXPECT_EQ(target_tested ? f.call(a.p, a.p, nullptr) : f.call(nullptr, a.p, t.p), -134)
            << f.name;
    }
    VX_ANNO anno = nullptr;
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_cad_create(&cad), 0);
    EXPECT_EQ(VX_shape_get_anno(nullptr, anno), -134);
    EXPECT_EQ(VX_shape_set_anno(nullptr, anno), -134);
    EXPECT_EQ(VX_shape_get_cad(nullptr, cad), -134);
    EXPECT_EQ(VX_shape_set_cad(nullptr, cad), -134);
    // The has_ functions are yes or no questions, so a null shape gives 0 here and not -134.
    EXPECT_EQ(VX_shape_has_anno(nullptr), 0);
    EXPECT_EQ(VX_shape_has_cad(nullptr), 0);
    for (const auto& [name, p] : every_predicate()) {
        EXPECT_EQ(p(nullptr, a.p), 0) << name;
        // is_equal is left out because two null shapes count as equal. That case is checked after
        // the loop, along with one null and one real shape, which are not equal.
        if (std::string(name) != "is_equal") {
            EXPECT_EQ(p(nullptr, nullptr), 0) << name;
        }
    }
    EXPECT_EQ(VX_shape_is_equal(nullptr, nullptr), 1);
    EXPECT_EQ(VX_shape_is_equal(a.p, nullptr), 0);
    // A missing output is -65, unlike a missing shape, which is -134.
    EXPECT_EQ(VX_shape_create(ref.p, nullptr), -65);
    VX_shape_free(nullptr);
    // With a null array the count is not used, so a caller may release a result it never received.
    VX_shape_free_array(3, nullptr);
    VX_cad_free(cad);
    VX_anno_free(anno);
}

TEST_F(ShapeCommon, MissingOutputsOfSeveralResultsGiveMinus65First)
{
    // The helper takes the points, then Z values, then measures. Empty Z and measures 0 to 10 give
    // a flat, measured line, which find_along and find_between need.
    ASSERT_EQ(line(a.p, {{0, 0}, {10, 0}}, {}, {0, 10}), 0);
    int32_t n = 0;
    VX_SHAPE* out = nullptr;
    for (const SeveralFn& f : several_functions()) {
        // Everything is missing in this call, and the answer is still -65: the outputs are tested
        // before the shapes. The next call leaves out only the count, and the third has its
        // outputs but no source and so reaches -134.
        EXPECT_EQ(f.call(nullptr, nullptr, &n, nullptr, nullptr, nullptr), -65) << f.name;
        EXPECT_EQ(f.call(a.p, a.p, nullptr, &out, b.p, t.p), -65) << f.name;
        EXPECT_EQ(f.call(nullptr, a.p, &n, &out, b.p, t.p), -134) << f.name;
    }
    // The remainders of overlay are shapes that the caller supplies, so a null one is a missing
    // shape (-134) and not a missing output (-65).
    EXPECT_EQ(VX_shape_overlay(a.p, a.p, &n, nullptr, &out, t.p), -134);
    EXPECT_EQ(VX_shape_find_CBM_relation(a.p, a.p, nullptr), -65);
    int32_t result = 0;
    VX_CBM_INFO info{};
    EXPECT_EQ(VX_shape_evaluate_CBM(nullptr, "T********", &result), -65);
    EXPECT_EQ(VX_shape_evaluate_CBM(&info, "T********", nullptr), -65);
}

TEST_F(ShapeCommon, EditsOfACadShapeGiveMinus84EvenWhenItIsEmpty)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(t.p, box(20, 0, 30, 10)), 0);
    attach_cad(a.p, "cad");
    attach_cad(t.p, "cad");
    // Setting a null CAD empties the object but does not remove it, hence has_cad gives 0 while
    // the pointer stays set. The edit functions go by the object's presence, which is what the
    // loop below relies on.
    ASSERT_EQ(VX_shape_set_cad(a.p, nullptr), 0); // empty, but still a CAD object
    EXPECT_EQ(VX_shape_has_cad(a.p), 0);
    ASSERT_NE(a.p->cad, nullptr);
    int tested = 0;
    for (const Fn& f : every_function()) {
        // For an edit the CAD shape is the source, here with the emptied object. For the part
        // functions it is the target t, whose CAD still has bytes, while the source b carries
        // none.
        if (f.group == Group::Edit) {
            EXPECT_EQ(f.call(a.p, nullptr, t.p), -84) << f.name;
            ++tested;
        } else if (f.group == Group::Parts) {
            EXPECT_EQ(f.call(b.p, nullptr, t.p), -84) << f.name;
            ++tested;
        }
    }
    // 12 entries of the Edit group and 3 of Parts. The count guards against a loop that silently
    // skips entries, and must be changed with the table.
    EXPECT_EQ(tested, 15);
    EXPECT_EQ(area(a.p), 100.0); // nothing changed
    // The other groups are not guarded: a derived shape of a CAD shape is fine.
    EXPECT_EQ(VX_shape_as_line(a.p, b.p), 0);
}

TEST_F(ShapeCommon, ReadOnlyShapesGiveMinus157)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b.p, box(20, 0, 30, 10)), 0);
    // The flag is tried in three roles: as the shape edited in place, as the target of add_part
    // and union, and as the receiver of attachments. In add_part and union the target is the last
    // argument.
    ASSERT_EQ(QmShapeSetReadOnly(a.p, 1), 0);
    const VX_ZYLPOINT corner{10, 10, 0, 0}, moved{12, 12, 0, 0};
    const VX_ZYLPOINT ring[] = {{2, 2, 0, 0}, {4, 2, 0, 0}, {4, 4, 0, 0}, {2, 4, 0, 0}};
    EXPECT_EQ(VX_shape_make_nil(a.p), -157);
    EXPECT_EQ(VX_shape_move_point(a.p, &corner, &moved), -157);
    EXPECT_EQ(VX_shape_add_island(a.p, ring, 4), -157);
    EXPECT_EQ(VX_shape_add_part(b.p, a.p), -157);
    EXPECT_EQ(VX_shape_union(b.p, b.p, a.p), -157);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    EXPECT_EQ(VX_shape_set_anno(a.p, anno), -157);
    VX_CAD cad = make_cad("x");
    EXPECT_EQ(VX_shape_set_cad(a.p, cad), -157);
    // The refused calls must not leave half their work behind: neither an annotation nor a CAD
    // object may have been created.
    EXPECT_EQ(a.p->anno, nullptr);
    EXPECT_EQ(a.p->cad, nullptr);
    VX_shape_free(a.p); // a read-only shape belongs to its table: left alone
    EXPECT_EQ(QmsShapeIsActive(a.p), 1);
    EXPECT_EQ(area(a.p), 100.0);
    // VX_shape_free leaves a read-only shape alone, so the flag is taken off before the fixture
    // releases its shapes.
    ASSERT_EQ(QmShapeSetReadOnly(a.p, 0), 0);
    VX_cad_free(cad);
    VX_anno_free(anno);
}

/* ======================= edits in place ======================= */

class ShapeEdit : public ShapeTest {};

TEST_F(ShapeEdit, IslandsParts)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    const VX_ZYLPOINT ring[] = {{2, 2, 0, 0}, {4, 2, 0, 0}, {4, 4, 0, 0}, {2, 4, 0, 0}};
    // The ring is 2 by 2, so the area falls from 100 to 96, and the part then has two subparts,
    // the shell and the island.
    ASSERT_EQ(VX_shape_add_island(a.p, ring, 4), 0);
    EXPECT_DOUBLE_EQ(area(a.p), 96.0);
    int32_t subparts = 0;
    ASSERT_EQ(VX_shape_get_num_subparts(a.p, 1, &subparts), 0);
    EXPECT_EQ(subparts, 2);
    const VX_POINT inside{3, 3};
    // An island is named by a point inside it. A point that lies in none gives -72.
    ASSERT_EQ(VX_shape_delete_island(a.p, &inside), 0);
    EXPECT_DOUBLE_EQ(area(a.p), 100.0);
    const VX_POINT nowhere{50, 50};
    EXPECT_EQ(VX_shape_delete_island(a.p, &nowhere), -72);

    ASSERT_EQ(polygon(b.p, box(20, 20, 30, 30)), 0);
    // The source comes first and the target last in the part functions. The polygon now has two
    // squares of 100 each.
    ASSERT_EQ(VX_shape_add_part(b.p, a.p), 0);
    EXPECT_DOUBLE_EQ(area(a.p), 200.0);
    // A polygon of one part has type 8 in the derived cases and one of two parts has 264 here, 256
    // more. Lines show the same step, from 2 to 258.
    EXPECT_EQ(type_of(a.p), 264);
    // Parts are counted from 1. Removing the first leaves the square that starts at x = 20, which
    // the extent confirms; part 5 does not exist and gives -135.
    ASSERT_EQ(VX_shape_delete_part(a.p, 1), 0);
    VX_ENVELOPE e{};
    ASSERT_EQ(VX_shape_get_extent(a.p, 0, &e), 0);
    EXPECT_EQ(e.minx, 20.0);
    EXPECT_EQ(VX_shape_delete_part(a.p, 5), -135);

    Shape c(ref.p);
    ASSERT_EQ(polygon(c.p, box(40, 0, 45, 5)), 0);
    // The new part takes number 1 and the old one moves to 2, so the extent of part 1 now starts
    // at x = 40.
    ASSERT_EQ(VX_shape_insert_part(c.p, 1, a.p), 0);
    ASSERT_EQ(VX_shape_get_extent(a.p, 1, &e), 0);
    EXPECT_EQ(e.minx, 40.0);
    Shape d(ref.p);
    ASSERT_EQ(polygon(d.p, box(60, 0, 61, 1)), 0);
    attach_anno(d.p, "from the part");
    // Part 2 is the square of area 100 from before. With it replaced by one of area 1, the total
    // is 25 + 1 = 26.
    ASSERT_EQ(VX_shape_replace_part(d.p, 2, a.p), 0); // copies the source's annotation
    EXPECT_DOUBLE_EQ(area(a.p), 26.0);
    EXPECT_EQ(anno_text(a.p), "from the part");
    ASSERT_EQ(VX_shape_make_nil(a.p), 0);
    EXPECT_EQ(VX_shape_is_nil(a.p), 1);
}

TEST_F(ShapeEdit, PathsPointsLineEnds)
{
    const Pts zigzag = {{0, 10}, {5, 15}, {10, 10}, {15, 15}};
    const VX_ZYLPOINT first{0, 10, 0, 0}, mid{5, 15, 0, 0}, last{10, 10, 0, 0};
    const VX_ZYLPOINT dip[] = {{5, 5, 0, 0}};
    // The zigzag has three legs, each going 5 across and 5 up or down, so each is the square root
    // of 50 long.
    const double leg = std::sqrt(50.0);
    ASSERT_EQ(line(a.p, zigzag), 0);
    // The path is named by its first point, a point on it and its last point; what lies between
    // the ends is replaced. Going through (5, 5) in place of (5, 15) mirrors the two legs, so the
    // length stays at three legs.
    ASSERT_EQ(VX_shape_change_path(a.p, &first, &mid, &last, dip, 1), 0);
    EXPECT_NEAR(length(a.p), 3 * leg, 1e-9);
    const VX_ZYLPOINT low{5, 5, 0, 0};
    // Named through its new middle point, the path loses that vertex and becomes the straight
    // stretch from (0, 10) to (10, 10). That leaves 10 plus the last leg, the same as deleting the
    // single point in the next block.
    ASSERT_EQ(VX_shape_delete_path(a.p, &first, &low, &last), 0);
    EXPECT_NEAR(length(a.p), 10 + leg, 1e-9);

    ASSERT_EQ(line(a.p, zigzag), 0);
    ASSERT_EQ(VX_shape_delete_point(a.p, &mid), 0);
    EXPECT_NEAR(length(a.p), 10 + leg, 1e-9);
    const VX_ZYLPOINT missing{99, 99, 0, 0};
    EXPECT_EQ(VX_shape_delete_point(a.p, &missing), -72);

    ASSERT_EQ(line(a.p, {{0, 0}, {10, 0}}), 0);
    const VX_ZYLPOINT end{10, 0, 0, 0}, further[] = {{10, 10, 0, 0}};
    // The line grows from the end that is named: 10 along the x axis and then 10 upwards.
    ASSERT_EQ(VX_shape_extend_line(a.p, &end, further, 1), 0);
    EXPECT_DOUBLE_EQ(length(a.p), 20.0);
    const VX_ZYLPOINT corner{10, 10, 0, 0}, moved{10, 20, 0, 0};
    // Moving the new end from y = 10 to y = 20 makes the second stretch 20 long, 30 in all.
    ASSERT_EQ(VX_shape_move_point(a.p, &corner, &moved), 0);
    EXPECT_DOUBLE_EQ(length(a.p), 30.0);
    // The named point must be an end of the line; (99, 99) is not on it at all.
    EXPECT_EQ(VX_shape_extend_line(a.p, &missing, further, 1), -75);
}

TEST_F(ShapeEdit, ArcOfAHalfCircle)
{
    ASSERT_EQ(line(a.p, {{0, 0}, {5, 5}, {10, 0}}), 0);
    const VX_ZYLPOINT first{0, 0, 0, 0}, mid{5, 5, 0, 0}, last{10, 0, 0, 0};
    // The ends are 10 apart, so radius 5 gives exactly half a circle. The 16 segments replace the
    // two old legs and need 17 points.
    ASSERT_EQ(VX_shape_replace_path_with_arc(a.p, &first, &mid, &last, 5.0, 16), 0);
    EXPECT_EQ(num_points(a.p), 17);
    // 16 chords of a half circle of radius 5 (to the thousandths of the system units).
    EXPECT_NEAR(length(a.p), 2 * 16 * 5 * std::sin(kPi / 32), 0.01);
    VX_ENVELOPE e{};
    ASSERT_EQ(VX_shape_get_extent(a.p, 0, &e), 0);
    EXPECT_NEAR(e.maxy, 5.0, 0.001); // on mid's side of the chord
    ASSERT_EQ(line(a.p, {{0, 0}, {5, 5}, {10, 0}}), 0);
    // A circle of radius 4 is 8 across and cannot reach both ends, which are 10 apart. The refusal
    // leaves the line with its 3 points.
    EXPECT_EQ(VX_shape_replace_path_with_arc(a.p, &first, &mid, &last, 4.0, 16),
              -76); // below half the chord
    EXPECT_EQ(num_points(a.p), 3);
}

/* ======================= derived shapes ======================= */

class ShapeDerived : public ShapeTest {};

// One row of the table: make_source fills an empty shape, derive writes from that source into a
// separate target. The area is compared within one per cent and the length within 1e-6.
struct DerivedCase {
    const char* name;
    std::function<int32_t(VX_SHAPE)> make_source;
    std::function<int32_t(VX_SHAPE, VX_SHAPE)> derive;
    int32_t type;
    double area;    // -1: not checked
    double length;  // -1: not checked
    int32_t points; // -1: not checked
};

// Each case starts with an annotation and CAD data on the source and other CAD data on the target.
// Afterwards the target must have the source's annotation and no CAD object at all, neither its
// old one nor a copy of the source's.
TEST_F(ShapeDerived, ResultsKeepAnnotationAndDropCad)
{
    Geos geos;
    const std::vector<DerivedCase> cases = {
        {"as_line", [](VX_SHAPE s) { return polygon(s, box(0, 0, 10, 10)); }, VX_shape_as_line, 2,
         -1, 40, -1},
        {"as_simple_line", [](VX_SHAPE s) { return polygon(s, box(0, 0, 10, 10)); },
         VX_shape_as_simple_line, 4, -1, 40, -1},
        {"as_point", [](VX_SHAPE s) { return polygon(s, box(0, 0, 10, 10)); }, VX_shape_as_point,
         257, -1, -1, 4},
        {"as_polygon", [](VX_SHAPE s) { return line(s, box(0, 0, 10, 10)); }, VX_shape_as_polygon,
         8, 100, 40, -1},
        {"convex_hull",
         [](VX_SHAPE s) {
             // The point (3, 3) lies inside the square of the other four and must not affect the
             // hull, whose area is 100.
             return points(s, {{0, 0}, {10, 0}, {3, 3}, {10, 10}, {0, 10}});
         },
         VX_shape_generate_convex_hull, 8,
         geos.hull_area("MULTIPOINT ((0 0), (10 0), (3 3), (10 10), (0 10))"), -1, -1},
        {"build", [](VX_SHAPE s) { return line(s, box(0, 0, 10, 10)); },
         [](VX_SHAPE s, VX_SHAPE t) {
             return VX_shape_build(s, VX_Build_Polygons_From_All_Rings, 1, 0, t);
         },
         8, 100, -1, -1},
        {"build simple lines",
         [](VX_SHAPE s) {
             // An open line with one bend, 10 + 10 long. Building simple lines from it must keep
             // that length and yield the simple line type 4.
             return line(s, {{0, 0}, {10, 0}, {10, 10}});
         },
         [](VX_SHAPE s, VX_SHAPE t) { return VX_shape_build(s, VX_Build_SimpleLines, 1, 0, t); }, 4,
         -1, 20, -1},
        {"build mode 7 as the default", [](VX_SHAPE s) { return line(s, box(0, 0, 10, 10)); },
         [](VX_SHAPE s, VX_SHAPE t) { return VX_shape_build(s, 7, 1, 0, t); }, 8, 100, -1, -1},
        {"clip", [](VX_SHAPE s) { return polygon(s, box(0, 0, 10, 10)); },
         [](VX_SHAPE s, VX_SHAPE t) {
             // The window covers the left half of the square, 5 by 10.
             const VX_ENVELOPE w{0, 0, 5, 10};
             return VX_shape_clip(s, &w, t);
         },
         8, 50, -1, -1},
        {"filter_coordinates",
         [](VX_SHAPE s) {
             // The middle vertex is 0.01 off the straight line, less than the tolerance of 0.1, so
             // it is dropped. That leaves 2 points exactly 10 apart.
             return line(s, {{0, 0}, {5, 0.01}, {10, 0}});
         },
         [](VX_SHAPE s, VX_SHAPE t) { return VX_shape_filter_coordinates(s, 0.1, t); }, 2, -1, 10,
         2},
        {"generate_buffer",
         [](VX_SHAPE s) {
             return points(s, {{50, 50}});
         },
         [](VX_SHAPE s, VX_SHAPE t) { return VX_shape_generate_buffer(s, 2.0, 0, t); }, 8,
         geos.buffer_area("POINT (50 50)", 2.0), -1, -1},
        {"interpolate_by_measures",
         [](VX_SHAPE s) {
             // The measures run from 0 to 10, and one point every 2.5 gives those at 0, 2.5, 5,
             // 7.5 and 10: 5 points, with the length unchanged.
             return line(s, {{0, 0}, {10, 0}}, {}, {0, 10});
         },
         [](VX_SHAPE s, VX_SHAPE t) { return VX_shape_interpolate_by_measures(s, 2.5, t); }, 2, -1,
         10, 5},
    };
    for (const DerivedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New shapes for each row, so that nothing is carried from one case into the next.
        Shape source(ref.p), target(ref.p);
        ASSERT_EQ(c.make_source(source.p), 0);
        attach_anno(source.p, c.name);
        attach_cad(source.p, "source's");
        attach_cad(target.p, "target's");
        ASSERT_EQ(c.derive(source.p, target.p), 0);
        EXPECT_EQ(type_of(target.p), c.type);
        if (c.area >= 0) {
            // The tolerance is relative because the buffer's expected area comes from GEOS with
            // its own number of segments. For an area of 100 it allows 1.0, for the buffer about
            // 0.12.
            EXPECT_NEAR(area(target.p), c.area, c.area * 0.01);
        }
        if (c.length >= 0) {
            EXPECT_NEAR(length(target.p), c.length, 1e-6);
        }
        if (c.points >= 0) {
            EXPECT_EQ(num_points(target.p), c.points);
        }
        EXPECT_EQ(anno_text(target.p), c.name);
        EXPECT_EQ(target.p->cad, nullptr);
        EXPECT_EQ(VX_shape_has_cad(source.p), 1); // the source is untouched
    }
}

// Old attachments are dropped only once the new geometry exists. If the derivation fails, the
// target must be as it was, geometry included.
TEST_F(ShapeDerived, FailureLeavesTargetAndItsAttachments)
{
    ASSERT_EQ(points(a.p, {{1, 1}}), 0);
    ASSERT_EQ(polygon(t.p, box(0, 0, 10, 10)), 0);
    attach_anno(t.p, "target's");
    attach_cad(t.p, "target's");
    EXPECT_EQ(VX_shape_as_line(a.p, t.p), -136); // points have no line
    EXPECT_EQ(anno_text(t.p), "target's");
    EXPECT_EQ(VX_shape_has_cad(t.p), 1);
    EXPECT_DOUBLE_EQ(area(t.p), 100.0);
}

/* ======================= new shapes ======================= */

class ShapeNew : public ShapeTest {};

TEST_F(ShapeNew, OverlaysAgainstGeos)
{
    Geos geos;
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b.p, box(5, 5, 15, 15)), 0);
    struct Case {
        const char* name;
        // The three operations have the same signature, with the target last, so one loop runs
        // them through a plain function pointer.
        int32_t (*op)(VX_SHAPE, VX_SHAPE, VX_SHAPE);
        Geos::Op geos;
    };
    const Case cases[] = {
        {"union", VX_shape_union, Geos::Op::Union},
        {"difference", VX_shape_difference, Geos::Op::Difference},
        {"symmetrical_difference", VX_shape_symmetrical_difference, Geos::Op::SymDifference},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Attached again in each round, because the operation before has removed both. The result
        // has two sources, so neither annotation is taken over and the target's own goes too.
        attach_anno(t.p, "old");
        attach_cad(t.p, "old");
        ASSERT_EQ(c.op(a.p, b.p, t.p), 0);
        // The expected values are 175 for the union, 75 for the difference and 150 for the
        // symmetrical difference.
        EXPECT_NEAR(area(t.p), geos.area(kSquareWkt, kShiftedWkt, c.geos), 1e-9);
        EXPECT_EQ(t.p->anno, nullptr);
        EXPECT_EQ(t.p->cad, nullptr);
    }
    // The coordinates are the same as those of b, but the reference differs in its scale. Operands
    // in different references are refused with -138 and not converted.
    Ref other(10.0);
    Shape elsewhere(other.p);
    ASSERT_EQ(polygon(elsewhere.p, box(5, 5, 15, 15)), 0);
    EXPECT_EQ(VX_shape_union(a.p, elsewhere.p, t.p), -138);
}

TEST_F(ShapeNew, GeneratedShapesAgainstHandComputedGeometry)
{
    const VX_POINT center{50, 50};
    ASSERT_EQ(VX_shape_generate_circle(center, 2.0, 100, t.p), 0);
    // The area of a regular polygon of n corners on a circle is n / 2 * r * r * sin(2 pi / n). For
    // n = 100 and r = 2 that is about 12.56.
    EXPECT_NEAR(area(t.p), 100 / 2.0 * 4.0 * std::sin(2 * kPi / 100), 0.01);
    ASSERT_EQ(VX_shape_generate_ellipse(center, 4.0, 2.0, kPi / 2, 100, t.p), 0);
    // For the ellipse the product of the two half axes, 4 * 2 = 8, takes the place of r * r. A
    // rotation does not change the area, so the turn is checked by the extent below.
    EXPECT_NEAR(area(t.p), 100 / 2.0 * 8.0 * std::sin(2 * kPi / 100), 0.01);
    VX_ENVELOPE e{};
    ASSERT_EQ(VX_shape_get_extent(t.p, 0, &e), 0);
    // The half axis of 4 lies along x without a rotation. Turned by pi / 2 it makes the shape 8
    // high and 4 wide.
    EXPECT_NEAR(e.maxy - e.miny, 8.0, 0.01); // the major axis turned upright
    EXPECT_NEAR(e.maxx - e.minx, 4.0, 0.01);

    const VX_ENVELOPE rect{1, 2, 4, 6};
    ASSERT_EQ(VX_shape_generate_rectangle(&rect, t.p), 0);
    EXPECT_DOUBLE_EQ(area(t.p), 12.0);
    // minx is 4 and maxx is 1: an envelope with its sides exchanged is refused, not put right.
    const VX_ENVELOPE inside_out{4, 2, 1, 6};
    EXPECT_EQ(VX_shape_generate_rectangle(&inside_out, t.p), -58);

    const VX_POINT two_lines[] = {{0, 0}, {3, 4}, {10, 0}, {10, 5}};
    // An offset is the index of a part's first point, so the second line starts at point 2. The
    // lengths are 5 (3 across, 4 up) and 5, and the gap between the lines does not count.
    const int32_t offsets[] = {0, 2};
    ASSERT_EQ(VX_shape_generate_line(4, 2, offsets, two_lines, nullptr, nullptr, t.p), 0);
    EXPECT_EQ(type_of(t.p), 258);
    EXPECT_DOUBLE_EQ(length(t.p), 10.0);
    const VX_POINT cross[] = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
    // The stretch from (0, 0) to (10, 10) and the one from (10, 0) to (0, 10) meet at (5, 5), so
    // four points make no simple line. The first two alone do.
    EXPECT_EQ(VX_shape_generate_simple_line(4, 1, nullptr, cross, nullptr, nullptr, t.p), -155);
    ASSERT_EQ(VX_shape_generate_simple_line(2, 1, nullptr, cross, nullptr, nullptr, t.p), 0);
    EXPECT_EQ(type_of(t.p), 4);
    const double z[] = {1, 2, 3};
    const VX_POINT three[] = {{1, 1}, {2, 2}, {3, 3}};
    ASSERT_EQ(VX_shape_generate_point(3, three, z, nullptr, t.p), 0);
    EXPECT_EQ(type_of(t.p), 257);
    EXPECT_EQ(VX_shape_is_3D(t.p), 1);

    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b.p, box(20, 0, 25, 5)), 0);
    ASSERT_EQ(VX_shape_add_part(b.p, a.p), 0);
    // Part 2 is the 5 by 5 square just added, so the new shape has an area of 25. A part number
    // beyond the last gives -135.
    ASSERT_EQ(VX_shape_generate_from_part(a.p, 2, t.p), 0);
    EXPECT_DOUBLE_EQ(area(t.p), 25.0);
    EXPECT_EQ(VX_shape_generate_from_part(a.p, 3, t.p), -135);
}

TEST_F(ShapeNew, TextWkbAndBinaryForms)
{
    ASSERT_EQ(VX_shape_generate_from_text("POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))", a.p), 0);
    EXPECT_DOUBLE_EQ(area(a.p), 100.0);
    // The text ends inside its ring. The failure has a code of its own, and b is filled from WKB
    // afterwards as if nothing had been tried.
    EXPECT_EQ(VX_shape_generate_from_text("POLYGON ((0 0, 10 0, 10 10", b.p), -207);

    int32_t size = 0;
    // The pattern for each form is to ask for the size, allocate and then write. The text is
    // compared through c_str, which stops at the terminator, so it does not matter whether the
    // size counts it.
    ASSERT_EQ(VX_shape_get_text_size(a.p, &size), 0);
    std::string text(static_cast<size_t>(size), '\0');
    ASSERT_EQ(VX_shape_as_text(a.p, size, text.data()), 0);
    EXPECT_EQ(std::string(text.c_str()), "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0))");
    EXPECT_EQ(VX_shape_as_text(a.p, 5, text.data()), -203);

    ASSERT_EQ(VX_shape_get_WKB_size(a.p, &size), 0);
    // WKB of a polygon with one ring: 1 byte for the byte order, 4 for the type, 4 for the number
    // of rings, 4 for the number of points and 5 points of two 8-byte numbers. That makes 93
    // bytes.
    EXPECT_EQ(size, 1 + 4 + 4 + 4 + 5 * 16);
    std::vector<unsigned char> wkb(static_cast<size_t>(size));
    int32_t written = 0;
    ASSERT_EQ(VX_shape_as_WKB(a.p, size, &written, wkb.data()), 0);
    EXPECT_EQ(written, size);
    // One byte too few is refused with -202. The text form above reports a short buffer with -203.
    EXPECT_EQ(VX_shape_as_WKB(a.p, size - 1, &written, wkb.data()), -202);
    ASSERT_EQ(VX_shape_generate_from_WKB(wkb.data(), b.p), 0);
    EXPECT_EQ(VX_shape_is_equal(a.p, b.p), 1);

    ASSERT_EQ(VX_shape_get_binary_size(a.p, &size), 0);
    std::vector<unsigned char> binary(static_cast<size_t>(size));
    ASSERT_EQ(VX_shape_as_binary(a.p, size, &written, binary.data()), 0);
    EXPECT_EQ(written, size);
    ASSERT_EQ(VX_shape_generate_from_binary(binary.data(), t.p), 0);
    EXPECT_EQ(VX_shape_is_equal(a.p, t.p), 1);
}

/* ======================= queries and predicates ======================= */

class ShapeQuery : public ShapeTest {};

TEST_F(ShapeQuery, MeasuresAndRanges)
{
    // The step is 3 across, 4 up and 12 in Z. In the plane the length is 5; with Z it is the root
    // of 25 + 144, which is 13. The measures 5 to 25 play no part in either length.
    ASSERT_EQ(line(a.p, {{0, 0}, {3, 4}}, {0, 12}, {5, 25}), 0);
    double l = 0, lo = 0, hi = 0;
    ASSERT_EQ(VX_shape_get_3D_length(a.p, 0, &l), 0);
    EXPECT_DOUBLE_EQ(l, 13.0);
    EXPECT_DOUBLE_EQ(length(a.p), 5.0);
    ASSERT_EQ(VX_shape_get_Zrange(a.p, 0, &lo, &hi), 0);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 12.0);
    ASSERT_EQ(VX_shape_get_Mrange(a.p, 0, &lo, &hi), 0);
    EXPECT_EQ(lo, 5.0);
    EXPECT_EQ(hi, 25.0);
    EXPECT_EQ(VX_shape_is_measured(a.p), 1);
    ASSERT_EQ(polygon(b.p, box(0, 0, 10, 10)), 0);
    // A polygon without Z values has no range to give: -66, and not a range of 0 to 0.
    EXPECT_EQ(VX_shape_get_Zrange(b.p, 0, &lo, &hi), -66);
    double d = -1;
    ASSERT_EQ(points(t.p, {{20, 5}}), 0);
    ASSERT_EQ(VX_shape_calculate_distance(b.p, t.p, &d, 1), 0);
    // The shortest way runs from the square's side at x = 10 to the point at x = 20.
    EXPECT_DOUBLE_EQ(d, 10.0);
    EXPECT_EQ(VX_shape_get_area(b.p, 0, nullptr), -65);
}

TEST_F(ShapeQuery, PartsPointsAndRotations)
{
    Pts pts = box(0, 0, 10, 10);
    // The hole follows the shell in the same list of points. Both rings are closed, so each counts
    // 5 points and the polygon 10.
    const Pts hole = {{2, 2}, {2, 4}, {4, 4}, {4, 2}, {2, 2}};
    pts.insert(pts.end(), hole.begin(), hole.end());
    ASSERT_EQ(polygon(a.p, pts), 0);
    int32_t parts = 0, subparts = 0, n = 0;
    ASSERT_EQ(VX_shape_get_num_parts(a.p, &parts, &subparts), 0);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(subparts, 2);
    // Part 1, subpart 2 is the hole. With 0 for both, the points of the whole shape are counted.
    ASSERT_EQ(VX_shape_get_num_points(a.p, 1, 2, &n), 0);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(VX_shape_get_num_points(a.p, 0, 0, &n), 0);
    ASSERT_EQ(n, 10);
    std::vector<VX_POINT> out(10);
    // Preset to -1 so that the 0 and the 5 expected below must have been written by the library.
    // Offsets are indexes into the point array, counted from 0, unlike part numbers.
    int32_t part_offsets[1] = {-1}, sub_offsets[2] = {-1, -1};
    ASSERT_EQ(VX_shape_get_all_points(a.p, VX_RIGHT_HAND_ROTATION, part_offsets, sub_offsets,
                                      out.data(), nullptr, nullptr),
              0);
    EXPECT_EQ(part_offsets[0], 0);
    EXPECT_EQ(sub_offsets[1], 5);
    // Twice the area by the cross products of neighbouring points, halved: positive for a ring
    // running counterclockwise, negative for a clockwise one. It walks 4 edges and reads out[first
    // + 4], so first must be the start of a closed ring of 5 points, here 0 or 5.
    auto signed_area = [&](int first) {
        double s = 0;
        for (int i = first; i < first + 4; ++i)
            s += out[i].x * out[i + 1].y - out[i + 1].x * out[i].y;
        return s / 2;
    };
    EXPECT_LT(signed_area(0), 0); // right hand: the shell clockwise
    EXPECT_GT(signed_area(5), 0);
    // A rotation the library does not know is the default one (shells counterclockwise).
    ASSERT_EQ(VX_shape_get_points(a.p, 1, 5, sub_offsets, out.data(), nullptr, nullptr), 0);
    EXPECT_GT(signed_area(0), 0);
    int32_t type = 0;
    ASSERT_EQ(VX_shape_get_type(a.p, &type), 0);
    EXPECT_EQ(type, VX_SHAPE_AREA);
    VX_POINT label{};
    // The label point must lie in the polygon proper. Turning it into a shape and asking is_within
    // also excludes a point in the hole.
    ASSERT_EQ(VX_shape_generate_label_point(a.p, &label), 0);
    ASSERT_EQ(points(b.p, {label}), 0);
    EXPECT_EQ(VX_shape_is_within(b.p, a.p), 1);
    Ref copy;
    // The copy is first given other values, so that being equal to the shape's reference at the
    // end can only come from the call under test.
    ASSERT_EQ(VX_coordref_set_xy(copy.p, 5, 5, 10), 0);
    ASSERT_EQ(VX_shape_get_coordref(a.p, copy.p), 0);
    EXPECT_EQ(QmCoordRefIsEqual(copy.p, ref.p), 1);
}

TEST_F(ShapeQuery, RelationsPatternsAndPredicates)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(points(b.p, {{5, 5}}), 0);
    int32_t mask = 0;
    ASSERT_EQ(VX_shape_find_relation(a.p, b.p, &mask), 0);
    EXPECT_NE(mask & QM_MASK_COMPUTED, 0);
    VX_CBM_INFO info{};
    ASSERT_EQ(VX_shape_find_CBM_relation(a.p, b.p, &info), 0);
    EXPECT_EQ(info.primary_entity_type, VX_SHAPE_AREA);
    EXPECT_EQ(info.secondary_entity_type, VX_SHAPE_POINT);
    EXPECT_EQ(info.sectdims[0][0], 0);  // the point lies in the interior
    EXPECT_EQ(info.sectdims[1][0], -1); // not on the boundary
    int32_t result = 7;
    // In a pattern, T asks for a common part, F for none, and * accepts either, row by row for the
    // interior, boundary and exterior of the primary shape. The two F here say that no part of the
    // secondary lies outside the primary, which holds for a point inside a square. The second
    // pattern asks for disjoint shapes and fails at its first place.
    ASSERT_EQ(VX_shape_evaluate_CBM(&info, "T*****FF*", &result), 0);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(VX_shape_evaluate_CBM(&info, "FF*FF****", &result), 0);
    EXPECT_EQ(result, 0);
    // Set to 7, which is no answer of the function, to show that a pattern it refuses leaves the
    // output alone.
    result = 7;
    EXPECT_EQ(VX_shape_evaluate_CBM(&info, "TX", &result), -217);
    EXPECT_EQ(result, 7);

    Shape crossing(ref.p), touching(ref.p), overlapping(ref.p);
    // The line leaves the square, turns and comes back into it, so it crosses a. Its last stretch
    // meets the first one at (10, 5), which is why is_simple_line gives 0 for it below.
    ASSERT_EQ(line(crossing.p, {{5, 5}, {15, 5}, {15, 8}, {5, 2}}), 0);
    // Shares only the side x = 10 with the square a: the two touch, but their interiors have
    // nothing in common, so they do not overlap.
    ASSERT_EQ(polygon(touching.p, box(10, 0, 20, 10)), 0);
    ASSERT_EQ(polygon(overlapping.p, box(5, 5, 15, 15)), 0);
    struct Case {
        const char* name;
        int32_t (*p)(VX_SHAPE, VX_SHAPE);
        VX_SHAPE primary, secondary;
        int32_t expected;
    };
    const Case cases[] = {
        {"containing", VX_shape_is_containing, a.p, b.p, 1},
        {"containing reversed", VX_shape_is_containing, b.p, a.p, 0},
        {"within", VX_shape_is_within, b.p, a.p, 1},
        {"crossing", VX_shape_is_crossing, crossing.p, a.p, 1},
        {"touching", VX_shape_is_touching, a.p, touching.p, 1},
        {"touching not overlapping", VX_shape_is_overlapping, a.p, touching.p, 0},
        {"overlapping", VX_shape_is_overlapping, a.p, overlapping.p, 1},
        {"disjoint", VX_shape_is_disjoint, b.p, touching.p, 1},
        {"not disjoint", VX_shape_is_disjoint, a.p, b.p, 0},
        {"equal", VX_shape_is_equal, a.p, a.p, 1},
        {"not equal", VX_shape_is_equal, a.p, overlapping.p, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.p(c.primary, c.secondary), c.expected) << c.name;
    EXPECT_EQ(VX_shape_is_polygon(a.p), 1);
    EXPECT_EQ(VX_shape_is_point(b.p), 1);
    EXPECT_EQ(VX_shape_is_line(crossing.p), 1);
    EXPECT_EQ(VX_shape_is_simple_line(crossing.p), 0);
    EXPECT_EQ(VX_shape_is_multipart(a.p), 0);
    // Nothing has been written to t yet, so it is still nil. This check has to stay before the
    // generator call below, which fills it.
    EXPECT_EQ(VX_shape_is_nil(t.p), 1);
    EXPECT_EQ(VX_shape_is_3D(a.p), 0);
    ASSERT_EQ(VX_shape_generate_simple_line(2, 1, nullptr,
                                            std::vector<VX_POINT>{{0, 0}, {1, 1}}.data(), nullptr,
                                            nullptr, t.p),
              0);
    EXPECT_EQ(VX_shape_is_simple_line(t.p), 1);
}

/* ======================= several results ======================= */

class ShapeSeveral : public ShapeTest {};

TEST_F(ShapeSeveral, FindAlongAndBetween)
{
    // The measures equal the distance along the bent line, which turns at (10, 0). Measure 15 is
    // therefore 5 up the second stretch, at (10, 5).
    ASSERT_EQ(line(a.p, {{0, 0}, {10, 0}, {10, 10}}, {}, {0, 10, 20}), 0);
    attach_anno(a.p, "not carried");
    int32_t n = 0;
    VX_SHAPE* found = nullptr;
    ASSERT_EQ(VX_shape_find_along(a.p, 15.0, &n, &found), 0);
    ASSERT_EQ(n, 1);
    VX_POINT p{};
    EXPECT_EQ(type_of(found[0]), VX_SHAPE_POINT);
    // Room for a single point is enough because the result was just checked to be a point.
    // Offsets, Z and measures that are not wanted may be null.
    ASSERT_EQ(VX_shape_get_all_points(found[0], 0, nullptr, nullptr, &p, nullptr, nullptr), 0);
    EXPECT_DOUBLE_EQ(p.x, 10.0);
    EXPECT_DOUBLE_EQ(p.y, 5.0);
    EXPECT_EQ(found[0]->anno, nullptr);
    // Each result has a coordinate reference object of its own with equal content, so freeing the
    // result does not touch that of the source.
    EXPECT_NE(found[0]->coordref, a.p->coordref);
    EXPECT_EQ(QmCoordRefIsEqual(found[0]->coordref, a.p->coordref), 1);
    // The array has to be released before found is used again, since the next call stores a new
    // pointer there.
    VX_shape_free_array(n, found);

    ASSERT_EQ(VX_shape_find_between(a.p, 5.0, 12.0, &n, &found), 0);
    ASSERT_EQ(n, 1);
    // From measure 5 to the bend at 10 and on to 12: 5 + 2 = 7. The piece keeps the measures of
    // the source and does not start again at 0.
    EXPECT_DOUBLE_EQ(length(found[0]), 7.0);
    double lo = 0, hi = 0;
    ASSERT_EQ(VX_shape_get_Mrange(found[0], 0, &lo, &hi), 0);
    EXPECT_DOUBLE_EQ(lo, 5.0);
    EXPECT_DOUBLE_EQ(hi, 12.0);
    VX_shape_free_array(n, found);

    // A measure outside the line is no error: the call succeeds with a count of 0 and a null
    // array, and there is nothing to free.
    ASSERT_EQ(VX_shape_find_along(a.p, 99.0, &n, &found), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(found, nullptr);
}

TEST_F(ShapeSeveral, IntersectAndOverlayAgainstGeos)
{
    Geos geos;
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    ASSERT_EQ(polygon(b.p, box(5, 5, 15, 15)), 0);
    int32_t n = 0;
    VX_SHAPE* common = nullptr;
    ASSERT_EQ(VX_shape_intersect(a.p, b.p, &n, &common), 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(area(common[0]), geos.area(kSquareWkt, kShiftedWkt, Geos::Op::Intersection), 1e-9);
    VX_shape_free_array(n, common);

    Shape rest(ref.p);
    attach_anno(t.p, "dropped");
    attach_cad(rest.p, "dropped");
    // The first remainder is what only a has, the second what only b has; the GEOS call for the
    // second swaps the texts accordingly. Both are shapes of the caller and lose their old
    // attachments, just as the target of a difference does.
    ASSERT_EQ(VX_shape_overlay(a.p, b.p, &n, t.p, &common, rest.p), 0);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(area(common[0]), 25.0, 1e-9);
    EXPECT_NEAR(area(t.p), geos.area(kSquareWkt, kShiftedWkt, Geos::Op::Difference), 1e-9);
    EXPECT_NEAR(area(rest.p), geos.area(kShiftedWkt, kSquareWkt, Geos::Op::Difference), 1e-9);
    EXPECT_EQ(t.p->anno, nullptr);
    EXPECT_EQ(rest.p->cad, nullptr);
    VX_shape_free_array(n, common);
}

/* ======================= attachments, copies, references ======================= */

class ShapeAttach : public ShapeTest {};

TEST_F(ShapeAttach, AnnotationIsACopyBothWays)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    // Asking for an annotation that is not there gives -3, the code that anno_text would show as
    // "<-3>".
    EXPECT_EQ(VX_shape_get_anno(a.p, anno), -3);
    EXPECT_EQ(VX_shape_has_anno(a.p), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "one"), 0);
    ASSERT_EQ(VX_shape_set_anno(a.p, anno), 0);
    ASSERT_EQ(VX_anno_set_text(anno, "two"), 0); // the shape keeps its own copy
    EXPECT_EQ(anno_text(a.p), "one");
    EXPECT_EQ(VX_shape_has_anno(a.p), 1);
    // A null annotation removes the one the shape has.
    ASSERT_EQ(VX_shape_set_anno(a.p, nullptr), 0);
    EXPECT_EQ(VX_shape_has_anno(a.p), 0);
    ANNO_STRUCT freed{};
    // Four bytes are the three letters and the terminator. A record with this tag is refused by
    // both directions with -71.
    std::memcpy(freed.tag, "aNo", 4);
    EXPECT_EQ(VX_shape_set_anno(a.p, &freed), -71);
    EXPECT_EQ(VX_shape_get_anno(a.p, &freed), -71);

    // A leader in another reference than the shape's: -138, the shape's annotation unchanged.
    Ref other(10.0);
    Shape leader(other.p);
    ASSERT_EQ(line(leader.p, {{0, 0}, {1, 1}}), 0);
    ASSERT_EQ(VX_anno_set_leader(anno, leader.p), 0);
    EXPECT_EQ(VX_shape_set_anno(a.p, anno), -138);
    // The shape had no annotation before the refused call and must have none after it.
    EXPECT_EQ(VX_shape_has_anno(a.p), 0);
    VX_anno_free(anno);
}

// The shape's reference is set by number, the leader's by a description in text. Both name the
// same system and have the same origin and scale, so the annotation must be accepted: the
// comparison goes by what the references mean, not by how they were set.
TEST_F(ShapeAttach, EquivalentReferencesAreEqualForTheLeader)
{
    Ref by_id, by_text;
    ASSERT_EQ(VX_coordref_set_xy(by_id.p, -180, -90, 1e6), 0);
    ASSERT_EQ(VX_coordref_set_xy(by_text.p, -180, -90, 1e6), 0);
    ASSERT_EQ(VX_coordref_set_by_id(by_id.p, 4326), 0);
    PJ* crs = proj_create(nullptr, "EPSG:4326");
    ASSERT_NE(crs, nullptr);
    // The text returned by proj_as_wkt belongs to the PJ object, so it is copied into a string
    // before that object is destroyed.
    const std::string wkt = proj_as_wkt(nullptr, crs, PJ_WKT1_GDAL, nullptr);
    proj_destroy(crs);
    ASSERT_EQ(VX_coordref_set_by_description(by_text.p, wkt.c_str()), 0);
    Shape shape(by_id.p), leader(by_text.p);
    ASSERT_EQ(points(shape.p, {{10, 10}}), 0);
    ASSERT_EQ(line(leader.p, {{10, 10}, {11, 11}}), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_leader(anno, leader.p), 0);
    EXPECT_EQ(VX_shape_set_anno(shape.p, anno), 0);
    VX_anno_free(anno);
}

TEST_F(ShapeAttach, CadIsACopyAndGetGrowsTheCallersBuffer)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    VX_CAD cad = nullptr;
    ASSERT_EQ(VX_cad_create(&cad), 0);
    EXPECT_EQ(VX_shape_get_cad(a.p, cad), -120);
    // The length is given because the second byte is zero; a string built without it would end
    // after the first byte.
    VX_CAD mine = make_cad(std::string("\x01\x00\x02\x03", 4));
    ASSERT_EQ(VX_shape_set_cad(a.p, mine), 0);
    mine->data[0] = 0x7F; // the shape holds its own bytes
    ASSERT_EQ(VX_shape_get_cad(a.p, cad), 0);
    ASSERT_EQ(cad->length, 4);
    // The caller's object was created without a buffer of its own making, so room for the 4 bytes
    // has to come from the call.
    EXPECT_GE(cad->size, 4);
    EXPECT_EQ(std::memcmp(cad->data, "\x01\x00\x02\x03", 4), 0);
    CAD_STRUCT freed{};
    std::memcpy(freed.tag, "dAc", 4);
    EXPECT_EQ(VX_shape_get_cad(a.p, &freed), -125);
    EXPECT_EQ(VX_shape_set_cad(a.p, &freed), -125);
    // A record that claims more bytes than its buffer holds is refused, not read past its end.
    VX_CAD lying = make_cad("ab");
    lying->length = 4096;
    EXPECT_EQ(VX_shape_set_cad(a.p, lying), -125);
    // The true length is put back before the record is freed, so that the free sees a consistent
    // one.
    lying->length = 2;
    VX_cad_free(lying);
    ASSERT_EQ(VX_shape_set_cad(a.p, nullptr), 0);
    // After a null CAD the shape still has an empty object, but reading it gives -120, the same as
    // having none.
    EXPECT_EQ(VX_shape_get_cad(a.p, cad), -120);
    EXPECT_EQ(VX_shape_has_cad(a.p), 0);
    VX_cad_free(mine);
    VX_cad_free(cad);
}

TEST_F(ShapeAttach, DuplicateCopiesCadBytesOrRemovesTheTargets)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    attach_anno(a.p, "copied");
    attach_cad(a.p, "bytes");
    ASSERT_EQ(VX_shape_duplicate(a.p, t.p), 0);
    EXPECT_EQ(VX_shape_is_equal(a.p, t.p), 1);
    EXPECT_EQ(anno_text(t.p), "copied");
    ASSERT_NE(t.p->cad, nullptr);
    // The copy must be an object of its own, or freeing one of the shapes would take the other's
    // bytes with it.
    EXPECT_NE(t.p->cad, a.p->cad);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t.p->cad->data), 5), "bytes");

    ASSERT_EQ(VX_shape_duplicate(t.p, t.p), 0); // onto itself: nothing is lost
    EXPECT_EQ(anno_text(t.p), "copied");
    EXPECT_EQ(VX_shape_has_cad(t.p), 1);

    ASSERT_EQ(polygon(b.p, box(0, 0, 1, 1)), 0);
    // The target had an annotation and CAD data from the first copy. As b has neither, both must
    // go: a duplicate also takes over what the source lacks.
    ASSERT_EQ(VX_shape_duplicate(b.p, t.p), 0);
    EXPECT_EQ(t.p->cad, nullptr);
    EXPECT_EQ(t.p->anno, nullptr);
    EXPECT_DOUBLE_EQ(area(t.p), 1.0);
}

TEST_F(ShapeAttach, SetCoordrefReachesPlacementAndLeader)
{
    ASSERT_EQ(polygon(a.p, box(0, 0, 10, 10)), 0);
    Shape placement(ref.p);
    ASSERT_EQ(points(placement.p, {{5, 5}}), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    ASSERT_EQ(VX_anno_set_placement(anno, placement.p), 0);
    ASSERT_EQ(VX_anno_set_leader(anno, placement.p), 0);
    ASSERT_EQ(VX_shape_set_anno(a.p, anno), 0);
    VX_anno_free(anno);
    Ref other(100.0);
    // The placement and the leader are shapes inside the annotation, each with its own reference.
    // If they kept the old one, they would no longer agree with the shape, which VX_shape_set_anno
    // refuses for a leader with -138.
    ASSERT_EQ(VX_shape_set_coordref(a.p, other.p), 0);
    EXPECT_EQ(QmCoordRefIsEqual(a.p->anno->placement->coordref, other.p), 1);
    EXPECT_EQ(QmCoordRefIsEqual(a.p->anno->leader_line->coordref, other.p), 1);
}

TEST_F(ShapeAttach, ChangeCoordrefCarriesTheAnnotation)
{
    Ref geographic(1.0e6), mercator(100.0);
    set_system(geographic.p, 4326, -180.0, -90.0, 1.0e6);
    set_system(mercator.p, 3857, -20037508.35, -10000000.0, 100.0);
    Shape source(geographic.p), target(mercator.p), placement(geographic.p);
    ASSERT_EQ(polygon(source.p, box(10, 50, 11, 51)), 0);
    ASSERT_EQ(points(placement.p, {{10.5, 50.5}}), 0);
    VX_ANNO anno = nullptr;
    ASSERT_EQ(VX_anno_create(&anno), 0);
    // The height is 0.1 degrees and the gap ratio 0.2; the offset below is 0.2 degrees to the
    // east. Height and offset are lengths in the units of the reference and must be converted,
    // while the ratio must stay as it is.
    ASSERT_EQ(VX_anno_set_text_size(anno, 0.1, 0.2), 0);
    ASSERT_EQ(VX_anno_set_offset(anno, 0.2, 0.0), 0);
    ASSERT_EQ(VX_anno_set_placement(anno, placement.p), 0);
    ASSERT_EQ(VX_shape_set_anno(source.p, anno), 0);
    VX_anno_free(anno);

    ASSERT_EQ(VX_shape_change_coordref(source.p, mercator.p, nullptr, target.p), 0);
    const VX_POINT anchor = proj_mercator(10.5, 50.5);
    // The expected sizes are found by projecting points around the placement: one 0.1 degrees
    // north for the height and one 0.2 degrees east for the offset. Their distances from the
    // projected anchor are the sizes in the new units.
    const VX_POINT up = proj_mercator(10.5, 50.6);
    const VX_POINT right = proj_mercator(10.7, 50.5);
    const ANNO_STRUCT* carried = target.p->anno;
    ASSERT_NE(carried, nullptr);
    EXPECT_NEAR(carried->height, std::hypot(up.x - anchor.x, up.y - anchor.y), 0.05);
    EXPECT_NEAR(carried->x_offset, right.x - anchor.x, 0.05);
    EXPECT_NEAR(carried->y_offset, right.y - anchor.y, 0.05);
    EXPECT_EQ(carried->gap_ratio, 0.2);
    ASSERT_NE(carried->placement, nullptr);
    EXPECT_EQ(QmCoordRefIsEqual(carried->placement->coordref, mercator.p), 1);
    VX_POINT projected{};
    ASSERT_EQ(VX_shape_get_all_points(carried->placement, 0, nullptr, nullptr, &projected, nullptr,
                                      nullptr),
              0);
    // The target reference is set up with a scale of 100, so a coordinate may be off by a step of
    // 0.01; 0.011 leaves room for just that.
    EXPECT_NEAR(projected.x, anchor.x, 0.011);
    EXPECT_NEAR(projected.y, anchor.y, 0.011);
    // The source keeps its annotation in its own reference.
    EXPECT_EQ(source.p->anno->height, 0.1);
    EXPECT_EQ(QmCoordRefIsEqual(source.p->anno->placement->coordref, geographic.p), 1);

    // In place, and with an annotation of no height (a new one's): the height stays 0.
    Shape in_place(geographic.p);
    ASSERT_EQ(points(in_place.p, {{10.5, 50.5}}), 0);
    attach_anno(in_place.p, "no size");
    // Source and target are the same shape here, so the annotation has to be converted although
    // its own shape is being overwritten.
    ASSERT_EQ(VX_shape_change_coordref(in_place.p, mercator.p, nullptr, in_place.p), 0);
    EXPECT_EQ(in_place.p->anno->height, 0.0);
    VX_POINT moved{};
    ASSERT_EQ(VX_shape_get_all_points(in_place.p, 0, nullptr, nullptr, &moved, nullptr, nullptr),
              0);
    EXPECT_NEAR(moved.x, anchor.x, 0.011);

    // In place with a height: it is measured from the vertex as it was before the projection.
    Shape sized(geographic.p);
    ASSERT_EQ(points(sized.p, {{10.5, 50.5}}), 0);
    attach_anno(sized.p, "sized");
    // Set directly on the shape's own annotation and not on a copy. It has no placement, so the
    // height is taken at the shape's vertex, which is the same position as the anchor above and
    // gives the same expected value.
    ASSERT_EQ(VX_anno_set_text_size(sized.p->anno, 0.1, 0.0), 0);
    ASSERT_EQ(VX_shape_change_coordref(sized.p, mercator.p, nullptr, sized.p), 0);
    EXPECT_NEAR(sized.p->anno->height, std::hypot(up.x - anchor.x, up.y - anchor.y), 0.05);
}

} // namespace
