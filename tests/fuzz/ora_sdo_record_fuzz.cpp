/*
 * tests/fuzz/ora_sdo_record_fuzz.cpp
 *    The second library's writer of the binary record form of geometry objects: a binary shape
 *    converted into an object on a layer (db_shape_to_sdo_geometry), its NULL parts as a write
 *    leaves them (db_sdo_record_value) and its record form (db_sdo_record_write).
 *
 *    Input: a flags byte (bit 0 3D layer, bit 1 measured, bit 2 point form, bit 3 a srid),
 *    then the binary shape.
 *
 *    Checked: the record is read whole by a reader of record_recv's form written here (five
 *    columns of the expected type OIDs, each length within the bytes, arrays of one dimension
 *    from 1 without NULL entries, a point of three float8), and it holds the object's values:
 *    gtype, srid, point, every triplet and ordinate, in order; a NULL part exactly where the
 *    object's null mask says.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "db/oracle/dbfeat_sdo_bind.h"
#include "db/oracle/dbspatialtype_io.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"

namespace {

constexpr DB_SDO_TYPE_OIDS kOids = {40001, 40002};

/* A big-endian reader of the record's bytes that fails the run past their end. */
struct Reader {
    const std::string& bytes;
    size_t at = 0;
    uint32_t u32()
    {
        zylfuzz::check(at + 4 <= bytes.size(), "a word within the record");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | static_cast<uint8_t>(bytes[at++]);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    double f64()
    {
        const uint64_t hi = u32();
        const uint64_t v = hi << 32 | u32();
        double d = 0;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
    /* A column's type OID and length (-1 NULL); the length within the bytes. */
    int32_t column(uint32_t oid)
    {
        zylfuzz::check(u32() == oid, "a column of the expected type");
        const int32_t length = i32();
        zylfuzz::check(length == -1 || (length >= 0 && at + static_cast<size_t>(length) <=
                                                           bytes.size()),
                       "a column length within the record");
        return length;
    }
};

bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void check_int_column(Reader& r, bool null, int32_t value)
{
    const int32_t length = r.column(23);
    zylfuzz::check(null ? length == -1 : length == 4, "an int4 column's length");
    if (!null)
        zylfuzz::check(r.i32() == value, "an int4 column's value");
}

void check_point(Reader& r, const DB_SDO_GEOM& g)
{
    const int32_t length = r.column(kOids.point);
    if ((g.null_mask & DB_SDO_NULL_POINT) != 0) {
        zylfuzz::check(length == -1, "a NULL point");
        return;
    }
    const size_t end = r.at + static_cast<size_t>(length);
    zylfuzz::check(r.i32() == 3, "a point of three fields");
    const double values[3] = {g.point_x, g.point_y, g.point_z};
    const uint32_t nulls[3] = {DB_SDO_NULL_POINT_X, DB_SDO_NULL_POINT_Y, DB_SDO_NULL_POINT_Z};
    for (int i = 0; i < 3; ++i) {
        const int32_t n = r.column(701);
        if ((g.null_mask & nulls[i]) != 0) {
            zylfuzz::check(n == -1, "a NULL coordinate");
            continue;
        }
        zylfuzz::check(n == 8 && same(r.f64(), values[i]), "a point coordinate");
    }
    zylfuzz::check(r.at == end, "the point's length is its fields'");
}

/* An array column of count values of element type elem; each value checked by take. */
template <class Take>
void check_array(Reader& r, uint32_t oid, uint32_t elem, bool null, int32_t count, Take take)
{
    const int32_t length = r.column(oid);
    if (null) {
        zylfuzz::check(length == -1, "a NULL array");
        return;
    }
    const size_t end = r.at + static_cast<size_t>(length);
    const int32_t dims = r.i32();
    zylfuzz::check(r.i32() == 0, "no NULL entries");
    zylfuzz::check(r.u32() == elem, "the array's element type");
    zylfuzz::check(dims == (count > 0 ? 1 : 0), "one dimension, none when empty");
    if (count > 0) {
        zylfuzz::check(r.i32() == count, "the array's count");
        zylfuzz::check(r.i32() == 1, "the array's lower bound");
    }
    for (int32_t i = 0; i < count; ++i)
        take(r, i);
    zylfuzz::check(r.at == end, "the array's length is its values'");
}

void check_record(const std::string& bytes, const DB_SDO_GEOM& g)
{
    Reader r{bytes};
    zylfuzz::check(r.i32() == 5, "five columns");
    check_int_column(r, (g.null_mask & DB_SDO_NULL_GTYPE) != 0, g.gtype);
    check_int_column(r, (g.null_mask & DB_SDO_NULL_SRID) != 0, g.srid);
    check_point(r, g);
    check_array(r, 1007, 23, (g.null_mask & DB_SDO_NULL_ELEM_INFO) != 0, g.num_elements * 3,
                [&g](Reader& in, int32_t i) {
                    zylfuzz::check(in.i32() == 4, "an int4 entry");
                    const DB_SDO_ELEMENT& e = g.elements[i / 3];
                    const int32_t want = i % 3 == 0 ? e.offset : i % 3 == 1 ? e.etype
                                                                             : e.interpretation;
                    zylfuzz::check(in.i32() == want, "a triplet value");
                });
    check_array(r, 1022, 701, (g.null_mask & DB_SDO_NULL_ORDINATES) != 0, g.num_ordinates,
                [&g](Reader& in, int32_t i) {
                    zylfuzz::check(in.i32() == 8, "a float8 entry");
                    zylfuzz::check(same(in.f64(), g.ordinates[i]), "an ordinate");
                });
    zylfuzz::check(r.at == bytes.size(), "the record ends with its last column");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const std::vector<uint8_t> shape = in.rest();
    DB_SDO_GEOM* g = db_sdo_geometry_new();
    zylfuzz::check(g != nullptr, "a record");
    if (db_shape_to_sdo_geometry(shape.data(), shape.size(), flags & 1, (flags >> 1) & 1, g) ==
        VX_SUCCESS) {
        g->srid = (flags & 8) != 0 ? 8307 : 0;
        db_sdo_record_value(g, (flags >> 2) & 1);
        std::string bytes;
        zylfuzz::check(db_sdo_record_write(g, kOids, &bytes) == VX_SUCCESS,
                       "a converted object has a record form");
        check_record(bytes, *g);
    }
    db_sdo_geometry_free(g);
    return 0;
}
