/*
 * tests/fuzz/ora_sdo_shape_fuzz.cpp
 *    The second library's writer of geometry objects: a binary shape into an object
 *    (db_shape_to_sdo_geometry), and the densification of the shape's arcs.
 *
 *    Input: the layer's flags (bit 0 3D, bit 1 measured), then the binary shape. Checks:
 *    every object written is within its arrays (offsets of whole points, counts within the
 *    capacities) and reads back into a shape on the same layer; a densified shape parses.
 */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "db/oracle/dbspatialtype_arc.h"
#include "db/oracle/dbspatialtype_io.h"
#include "db/oracle/dbspatialtype_shape.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

namespace {

void check_object(const DB_SDO_GEOM* g)
{
    const int32_t dim = g->gtype / 1000;
    zylfuzz::check(dim >= 2 && dim <= 4, "a written dimension is 2, 3 or 4");
    zylfuzz::check(g->num_elements <= g->max_elements && g->num_ordinates <= g->max_ordinates,
                   "counts within the arrays");
    zylfuzz::check(g->num_ordinates % dim == 0, "ordinates of whole points");
    for (int32_t t = 0; t < g->num_elements; ++t) {
        const int32_t offset = g->elements[t].offset;
        zylfuzz::check(offset >= 1 && (offset - 1) % dim == 0 && offset <= g->num_ordinates,
                       "an element starts at a written point");
    }
}

void check_densified(const std::vector<uint8_t>& shape)
{
    unsigned char* dense = nullptr;
    size_t length = 0;
    if (db_shape_densify_arcs(shape.data(), shape.size(), &dense, &length) != VX_SUCCESS ||
        dense == nullptr) {
        zylfuzz::check(dense == nullptr, "nothing kept when nothing is densified");
        return;
    }
    DB_SHAPE_VIEW v;
    zylfuzz::check(db_shape_view_parse(dense, length, &v) == VX_SUCCESS && v.length == length,
                   "a densified shape parses whole");
    std::free(dense);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const std::vector<uint8_t> shape = in.rest();
    check_densified(shape);
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    zylfuzz::check(g != nullptr, "a record");
    if (db_shape_to_sdo_geometry(shape.data(), shape.size(), flags & 1, (flags >> 1) & 1, g) ==
        VX_SUCCESS) {
        check_object(g);
        g->has_z = flags & 1;
        g->has_measures = (flags >> 1) & 1;
        unsigned char* buffer = nullptr;
        size_t capacity = 0, length = 0;
        int32_t type = 0;
        zylfuzz::check(db_sdo_geometry_to_shape_parts(g, &capacity, &buffer, &length, &type) ==
                           VX_SUCCESS,
                       "a written object reads back");
        DB_SHAPE_VIEW v;
        zylfuzz::check(db_shape_view_parse(buffer, length, &v) == VX_SUCCESS && v.length == length,
                       "the shape read back parses whole");
        std::free(buffer);
    }
    db_sdo_geometry_free(g);
    return 0;
}
