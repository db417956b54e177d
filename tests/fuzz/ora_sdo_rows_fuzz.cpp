/*
 * tests/fuzz/ora_sdo_rows_fuzz.cpp
 *    The second library's reader of a normalized feature's _SDOGEOM rows (db_sdo_assemble_row,
 *    db_sdo_generate_shape): rows as a database gives them, assembled and built into a shape.
 *
 *    Input: a header of four bytes (SDO_ORDCNT, pair columns, flags: bit 0 Z columns, bit 1
 *    measure columns, bit 2 separate y indicators; the row count), then per row its gid, eseq,
 *    seq and etype (one signed byte each) and per pair column an indicator byte (bit 0 x NULL,
 *    bit 1 y NULL, bit 2 Z NULL, bit 3 M NULL, bit 4 a non-finite x) and x, y, z, m as signed
 *    16-bit values. Missing bytes read as 0.
 *
 *    Checked: every row is taken or faulted without reading past the arrays; a fault names a
 *    row of the feature and a known fault; an assembly without fault holds no more points
 *    than its rows' pairs and one element start per element, each within its points; a built
 *    shape is live with the gid as its fid and no more points than were assembled (rings
 *    closed by the builder add one each).
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "db/oracle/dbsdo_search_rows.h"
#include "tests/fuzz/fuzz_support.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

int16_t i16(zylfuzz::Input& in)
{
    const auto hi = static_cast<uint16_t>(in.byte());
    return static_cast<int16_t>(static_cast<uint16_t>(hi << 8 | in.byte()));
}

struct Columns {
    int32_t rows, pairs;
    std::vector<int32_t> gid, eseq, seq, etype;
    std::vector<std::vector<double>> x, y, z, m;
    std::vector<std::vector<int16_t>> xi, yi, zi, mi;
    std::vector<const double*> xp, yp, zp, mp;
    std::vector<const int16_t*> xip, yip, zip, mip;
};

void read_columns(zylfuzz::Input& in, Columns* c)
{
    const auto n = static_cast<size_t>(c->rows);
    const auto k = static_cast<size_t>(c->pairs);
    c->x.assign(k, std::vector<double>(n, 0.0));
    c->y = c->z = c->m = c->x;
    c->xi.assign(k, std::vector<int16_t>(n, 0));
    c->yi = c->zi = c->mi = c->xi;
    for (size_t r = 0; r < n; ++r) {
        c->gid.push_back(static_cast<int8_t>(in.byte()));
        c->eseq.push_back(static_cast<int8_t>(in.byte()));
        c->seq.push_back(static_cast<int8_t>(in.byte()));
        c->etype.push_back(static_cast<int8_t>(in.byte()));
        for (size_t p = 0; p < k; ++p) {
            const uint8_t flags = in.byte();
            c->xi[p][r] = (flags & 1) != 0 ? -1 : 0;
            c->yi[p][r] = (flags & 2) != 0 ? -1 : 0;
            c->zi[p][r] = (flags & 4) != 0 ? -1 : 0;
            c->mi[p][r] = (flags & 8) != 0 ? -1 : 0;
            c->x[p][r] = (flags & 16) != 0 ? std::numeric_limits<double>::infinity() : i16(in);
            c->y[p][r] = i16(in);
            c->z[p][r] = i16(in);
            c->m[p][r] = i16(in);
        }
    }
    for (size_t p = 0; p < k; ++p) {
        c->xp.push_back(c->x[p].data());
        c->yp.push_back(c->y[p].data());
        c->zp.push_back(c->z[p].data());
        c->mp.push_back(c->m[p].data());
        c->xip.push_back(c->xi[p].data());
        c->yip.push_back(c->yi[p].data());
        c->zip.push_back(c->zi[p].data());
        c->mip.push_back(c->mi[p].data());
    }
}

void check_assembly(const DB_SDO_ASSEMBLY& a, int32_t pairs)
{
    if (a.fault != DB_SDO_ROW_OK) {
        zylfuzz::check(a.fault >= DB_SDO_ROW_ORDER && a.fault <= DB_SDO_ROW_GID, "a known fault");
        zylfuzz::check(a.fault_row >= 0 && a.fault_row <= a.rows, "the fault names a row");
        return;
    }
    zylfuzz::check(a.points.size() <= static_cast<size_t>(a.rows) * static_cast<size_t>(pairs),
                   "no more points than the rows' pairs");
    zylfuzz::check(a.elements.size() <= static_cast<size_t>(a.rows), "an element a row at most");
    for (int32_t start : a.elements)
        zylfuzz::check(start >= 0 && static_cast<size_t>(start) <= a.points.size(),
                       "an element starts within the points");
    zylfuzz::check(!a.has_z || a.z.size() == a.points.size(), "a Z a point");
    zylfuzz::check(!a.has_m || a.m.size() == a.points.size(), "a measure a point");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zylfuzz::Input in(data, size);
    Columns c;
    const int32_t ordcnt = in.byte();
    c.pairs = in.byte() % 8 + 1;
    const uint8_t flags = in.byte();
    c.rows = in.byte() % 32 + 1;
    read_columns(in, &c);
    DB_SDO_ROWS v{};
    v.rows = c.rows;
    v.pairs = c.pairs;
    v.ordcnt = ordcnt;
    v.gid = c.gid.data();
    v.eseq = c.eseq.data();
    v.seq = c.seq.data();
    v.etype = c.etype.data();
    v.x = c.xp.data();
    v.y = c.yp.data();
    v.x_ind = c.xip.data();
    v.y_ind = (flags & 4) != 0 ? c.yip.data() : nullptr;
    v.z = (flags & 1) != 0 ? c.zp.data() : nullptr;
    v.z_ind = (flags & 1) != 0 ? c.zip.data() : nullptr;
    v.m = (flags & 2) != 0 ? c.mp.data() : nullptr;
    v.m_ind = (flags & 2) != 0 ? c.mip.data() : nullptr;
    COORDREF* cr = nullptr;
    zylfuzz::check(QmCoordRefCreate(&cr) == 0 && QmCoordRefSetXY(cr, -40000.0, -40000.0, 10.0) == 0,
                   "a coordinate reference");
    FEATURE_STRUCT* shape = nullptr;
    zylfuzz::check(QmShapeCreate(cr, &shape) == 0, "a shape");
    DB_SDO_ASSEMBLY a;
    for (int32_t r = 0; r < c.rows;) {
        /* the rows of one gid, as the ordered fetch gives them */
        db_sdo_assembly_reset(&a, c.gid[static_cast<size_t>(r)]);
        const int32_t first = r;
        while (r < c.rows && c.gid[static_cast<size_t>(r)] == c.gid[static_cast<size_t>(first)]) {
            const int32_t rc = db_sdo_assemble_row(&a, v, r++);
            zylfuzz::check(rc == 0 || rc == a.fault, "a row's answer is its fault");
        }
        check_assembly(a, c.pairs);
        const int32_t eflags =
            VX_EFLAG_ENTITY_MASK | VX_EFLAG_MULTI_PART | VX_EFLAG_3D | VX_EFLAG_MEASURED;
        /* a layer that does not ask for verification builds the same rows unchecked */
        const int32_t rc = db_sdo_generate_shape(a, eflags, (flags & 8) == 0, shape);
        if (a.fault != DB_SDO_ROW_OK) {
            zylfuzz::check(rc == VX_INVALID_SHAPE, "a faulty feature builds no shape");
        } else if (rc == 0) {
            zylfuzz::check(QmsShapeIsActive(shape) == 1, "a live shape");
            zylfuzz::check(shape->fid == a.gid, "the gid is the fid");
            zylfuzz::check(shape->numofpts <=
                               static_cast<int32_t>(a.points.size() + a.elements.size()),
                           "no more points than assembled, closures aside");
        }
    }
    QmShapeFree(shape);
    QmCoordRefFree(cr);
    return 0;
}
