/*
 * tests/fuzz/ora_sdo_object_fuzz.cpp
 *    The second library's reader of fetched geometry objects: the packed forms of sdo_pack, full
 *    and the compact form of a single point (db_sdo_unpack), the object into a binary shape
 *    (db_sdo_geometry_to_shape_parts) and the densification of its arcs (db_shape_densify_arcs).
 *
 *    Input: the layer's flags (bit 0 3D, bit 1 measured), then the packed value. Checks: a
 *    shape that is written parses whole and is exactly as long as said; densified, it parses
 *    again without curves; the shape written back into an object (on the same layer) reads
 *    again into a shape of the same type, parts, points and curves. The fetch's road (the
 *    object straight into a shape record, verified by bit 2) gives the code and record that
 *    the binary shape read by the geometry library gives.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "tests/fuzz/fuzz_shape.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

namespace {

struct Geom {
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    ~Geom() { db_sdo_geometry_free(g); }
};

struct Shape {
    unsigned char* buffer = nullptr;
    size_t capacity = 0, length = 0;
    int32_t type = 0;
    ~Shape() { std::free(buffer); }
    int32_t read(const DB_SDO_GEOM* g)
    {
        return db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type);
    }
    bool bytes_equal(const Shape& o) const
    {
        return length == o.length && std::memcmp(buffer, o.buffer, length) == 0;
    }
};

DB_SHAPE_VIEW parsed(const unsigned char* bytes, size_t length)
{
    DB_SHAPE_VIEW v;
    zylfuzz::check(db_shape_view_parse(bytes, length, &v) == VX_SUCCESS, "a written shape parses");
    zylfuzz::check(v.length == length, "a written shape is as long as said");
    return v;
}

void check_densified(const Shape& s)
{
    unsigned char* dense = nullptr;
    size_t length = 0;
    zylfuzz::check(db_shape_densify_arcs(s.buffer, s.length, &dense, &length) == VX_SUCCESS,
                   "a written shape densifies");
    if (dense == nullptr) {
        return;
    }
    DB_SHAPE_VIEW v = parsed(dense, length);
    zylfuzz::check(v.has_curves == 0, "no curves after densifying");
    std::free(dense);
}

bool same_record(const FEATURE_STRUCT* a, const FEATURE_STRUCT* b)
{
    const auto n = static_cast<size_t>(a->numofpts);
    auto same = [n](const int32_t* x, const int32_t* y) {
        return (x == nullptr) == (y == nullptr) &&
               (x == nullptr || n == 0 || std::memcmp(x, y, n * sizeof *x) == 0);
    };
    return a->numofpts == b->numofpts && a->entity == b->entity &&
           (n == 0 || std::memcmp(a->points, b->points, n * sizeof *a->points) == 0) &&
           same(a->z, b->z) && same(a->measures, b->measures) &&
           std::memcmp(&a->envelope, &b->envelope, sizeof a->envelope) == 0 &&
           a->area == b->area && a->len == b->len;
}

void check_fetch_road(const DB_SDO_GEOM* g, int32_t binary_rc, const Shape& bytes, bool verify)
{
    const int32_t flags = verify ? QM_BINARY_VERIFY : 0;
    zylfuzz::ShapeRecord direct, read;
    int32_t type = 0, shape_rc = 0;
    const int32_t rc = db_sdo_geometry_to_shape_record(g, flags, direct.s, &type, &shape_rc);
    if (binary_rc != VX_SUCCESS) {
        zylfuzz::check(rc == binary_rc, "an object refused is refused on both roads");
        return;
    }
    zylfuzz::check(rc == VX_SUCCESS && type == bytes.type, "both roads see the same type");
    if ((static_cast<uint32_t>(type) & DB_SHAPE_FLAG_CURVES) != 0) {
        return; /* arcs stay on the binary road */
    }
    const int32_t want = QmShapeFromBinaryByteOrder(
        bytes.buffer, static_cast<int32_t>(bytes.length), flags, read.s);
    zylfuzz::check(shape_rc == want, "both roads give the same code");
    zylfuzz::check(want != 0 || same_record(read.s, direct.s), "both roads give the same record");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const std::vector<uint8_t> bytes = in.rest();
    Geom fetched;
    fetched.g->has_z = flags & 1;
    fetched.g->has_measures = (flags >> 1) & 1;
    if (db_sdo_unpack(bytes.data(), bytes.size(), fetched.g) != VX_SUCCESS) {
        return 0;
    }
    Shape first;
    const int32_t first_rc = first.read(fetched.g);
    check_fetch_road(fetched.g, first_rc, first, ((flags >> 2) & 1) != 0);
    if (first_rc != VX_SUCCESS) {
        zylfuzz::check(first.length == 0, "nothing written for a refused object");
        return 0;
    }
    const DB_SHAPE_VIEW v1 = parsed(first.buffer, first.length);
    zylfuzz::check(static_cast<uint32_t>(first.type) == v1.type_word,
                   "the type word given is the one written");
    check_densified(first);
    Geom again;
    int32_t rc =
        db_shape_to_sdo_geometry(first.buffer, first.length, flags & 1, (flags >> 1) & 1, again.g);
    if (rc == VX_INVALID_GEOMETRY_TYPE && v1.family == DB_SDO_FAMILY_MULTIPOINT) {
        return 0; /* measures a multipoint of a 3D measured layer cannot hold */
    }
    zylfuzz::check(rc == VX_SUCCESS, "a shape read from an object is written back");
    again.g->has_z = flags & 1;
    again.g->has_measures = (flags >> 1) & 1;
    Shape second;
    zylfuzz::check(second.read(again.g) == VX_SUCCESS, "a written object reads");
    DB_SHAPE_VIEW v2 = parsed(second.buffer, second.length);
    Geom third;
    zylfuzz::check(db_shape_to_sdo_geometry(second.buffer, second.length, flags & 1,
                                            (flags >> 1) & 1, third.g) == VX_SUCCESS,
                   "written twice");
    third.g->has_z = flags & 1;
    third.g->has_measures = (flags >> 1) & 1;
    Shape last;
    zylfuzz::check(last.read(third.g) == VX_SUCCESS, "read twice");
    DB_SHAPE_VIEW v3 = parsed(last.buffer, last.length);
    /* Arcs are rebuilt from three points each time, so only their parts must stay. */
    zylfuzz::check(v2.family == v3.family && v2.part_count == v3.part_count,
                   "a shape keeps its parts through an object");
    if (!v2.has_curves) {
        zylfuzz::check(second.bytes_equal(last), "a shape without arcs comes back byte for byte");
    }
    return 0;
}
