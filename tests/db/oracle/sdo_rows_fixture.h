/*
 * tests/db/oracle/sdo_rows_fixture.h
 *    _SDOGEOM rows of a normalized layer as the fetch's define arrays hold them (column-major,
 *    one array per column), built from a table of rows: each row's ids and its pairs, a
 *    missing pair NULL, Z and measures when the table has those columns.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "db/oracle/dbsdo_search_rows.h"

namespace sdorows {

struct Pt {
    double x, y;
    std::optional<double> z = std::nullopt;
    std::optional<double> m = std::nullopt;
};
using OptPt = std::optional<Pt>;

struct Row {
    int32_t gid, eseq, seq, etype;
    std::vector<OptPt> pairs; /* fewer than the columns: the rest NULL */
};

/* The define arrays of the rows, `pairs` pair columns each. */
struct Arrays {
    int32_t pairs;
    bool with_z, with_m;
    std::vector<int32_t> gid, eseq, seq, etype;
    std::vector<std::vector<double>> x, y, z, m;
    std::vector<std::vector<int16_t>> xi, zi, mi;
    std::vector<const double*> xp, yp, zp, mp;
    std::vector<const int16_t*> xip, zip, mip;

    Arrays(const std::vector<Row>& rows, int32_t pair_columns, bool z_columns = false,
           bool m_columns = false)
        : pairs(pair_columns), with_z(z_columns), with_m(m_columns)
    {
        const size_t n = rows.size();
        const auto k = static_cast<size_t>(pairs);
        x.assign(k, std::vector<double>(n, 0.0));
        y = z = m = x;
        xi.assign(k, std::vector<int16_t>(n, -1));
        zi = mi = xi;
        for (size_t r = 0; r < n; ++r) {
            const Row& row = rows[r];
            gid.push_back(row.gid);
            eseq.push_back(row.eseq);
            seq.push_back(row.seq);
            etype.push_back(row.etype);
            for (size_t c = 0; c < row.pairs.size() && c < k; ++c) {
                if (!row.pairs[c])
                    continue;
                const Pt& p = *row.pairs[c];
                x[c][r] = p.x;
                y[c][r] = p.y;
                xi[c][r] = 0;
                if (p.z) {
                    z[c][r] = *p.z;
                    zi[c][r] = 0;
                }
                if (p.m) {
                    m[c][r] = *p.m;
                    mi[c][r] = 0;
                }
            }
        }
        for (size_t c = 0; c < k; ++c) {
            xp.push_back(x[c].data());
            yp.push_back(y[c].data());
            zp.push_back(z[c].data());
            mp.push_back(m[c].data());
            xip.push_back(xi[c].data());
            zip.push_back(zi[c].data());
            mip.push_back(mi[c].data());
        }
    }

    DB_SDO_ROWS view(int32_t ordcnt = 0) const
    {
        DB_SDO_ROWS v{};
        v.rows = static_cast<int32_t>(gid.size());
        v.pairs = pairs;
        v.ordcnt = ordcnt > 0 ? ordcnt : 2 * pairs;
        v.gid = gid.data();
        v.eseq = eseq.data();
        v.seq = seq.data();
        v.etype = etype.data();
        v.x = xp.data();
        v.y = yp.data();
        v.x_ind = xip.data();
        v.y_ind = nullptr;
        v.z = with_z ? zp.data() : nullptr;
        v.z_ind = with_z ? zip.data() : nullptr;
        v.m = with_m ? mp.data() : nullptr;
        v.m_ind = with_m ? mip.data() : nullptr;
        return v;
    }
};

/* Assembles rows [first, first + count) of the view as one feature: 0 or the first fault. */
inline int32_t assemble(const DB_SDO_ROWS& v, DB_SDO_ASSEMBLY* a, int32_t first = 0,
                        int32_t count = -1)
{
    db_sdo_assembly_reset(a, v.rows > first ? v.gid[first] : 0);
    const int32_t end = count < 0 ? v.rows : first + count;
    for (int32_t r = first; r < end; ++r) {
        const int32_t rc = db_sdo_assemble_row(a, v, r);
        if (rc != 0)
            return rc;
    }
    return 0;
}

} // namespace sdorows
