/*
 * db/common/dbenvelope.cpp
 *    The envelope arithmetic both database libraries keep alike (see dbenvelope.h).
 */
#include "db/common/dbenvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"

void db_envelope_start(VX_ENVELOPE* e, double* zmin, double* zmax)
{
    *e = VX_ENVELOPE{2147483647.0, 2147483647.0, 0.0, 0.0};
    if (zmin != nullptr)
        *zmin = 0.0;
    if (zmax != nullptr)
        *zmax = 0.0;
}

void db_grid_cells_envelope(int32_t grid, int32_t mask, const int32_t cells[4], int64_t out[4])
{
    const double g = grid;
    const auto capped = [](double v) { return static_cast<int64_t>(std::min(v, 2147483647.0)); };
    out[0] = capped(g * (cells[0] & mask));
    out[1] = capped(g * (cells[1] & mask));
    out[2] = capped(((cells[2] & mask) + 1.0) * g);
    out[3] = capped(((cells[3] & mask) + 1.0) * g);
}

int db_grid_levels_envelope(const LAYER* layer, const int64_t start[4],
                            const DbGridLevelReader& read_level, VX_ENVELOPE* out, double* zmin,
                            double* zmax)
{
    const COORDREF* cr = layer->coordref;
    if (cr == nullptr)
        return VX_INVALID_POINTER;
    const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
    int64_t all[4] = {start[0], start[1], start[2], start[3]};
    for (int32_t level = 0; level < 3; ++level) {
        if (level > 0 && sizes[level] <= 0)
            break; /* a level above one not in use is not read either */
        int32_t grid = 0;
        int rc = QmsValueToSystem(0, cr->xyunits, sizes[level], &grid);
        if (rc != 0)
            return VXS_map_shape_error_to_zyl(rc);
        int64_t e[4] = {start[0], start[1], start[2], start[3]};
        if ((rc = read_level(level, grid, e)) != 0)
            return rc;
        all[0] = std::min(all[0], e[0]);
        all[1] = std::min(all[1], e[1]);
        all[2] = std::max(all[2], e[2]);
        all[3] = std::max(all[3], e[3]);
    }
    VX_ENVELOPE e{};
    double* dest[4] = {&e.minx, &e.miny, &e.maxx, &e.maxy};
    for (int32_t k = 0; k < 4; ++k) {
        const double origin = k % 2 == 0 ? cr->falsex : cr->falsey;
        const int rc = QmsValueToPlane(origin, cr->xyunits, cr->xyhalfsu, cr->xycround,
                                       static_cast<int32_t>(all[k]), dest[k]);
        if (rc != 0)
            return VXS_map_shape_error_to_zyl(rc);
    }
    *out = e;
    if (zmin != nullptr)
        *zmin = 0;
    if (zmax != nullptr)
        *zmax = 0;
    return 0;
}

bool db_envelope_empty(const VX_ENVELOPE& e)
{
    return e.maxx < e.minx || e.maxy < e.miny;
}

void db_system_envelope_clear(ENVELOPE* e)
{
    *e = ENVELOPE{2147483647, 2147483647, 0, 0};
}

void db_system_envelope_merge(ENVELOPE* into, const ENVELOPE& e)
{
    into->minx = std::min(into->minx, e.minx);
    into->miny = std::min(into->miny, e.miny);
    into->maxx = std::max(into->maxx, e.maxx);
    into->maxy = std::max(into->maxy, e.maxy);
}

int db_envelope_to_system(const LAYER* layer, const VX_ENVELOPE& e, ENVELOPE* out)
{
    if (layer->coordref == nullptr)
        return VX_INVALID_POINTER;
    const int32_t rc = QmsEnvelopeToSystem(layer->coordref, e.minx, e.miny, e.maxx, e.maxy, out);
    return rc != 0 ? VXS_map_shape_error_to_zyl(rc) : 0;
}

int db_update_region(const LAYER* layer, const VX_ENVELOPE& old, const FEATURE_STRUCT* shape,
                     ENVELOPE* out, bool* written)
{
    if (written != nullptr)
        *written = false;
    if (db_envelope_empty(old) && shape == nullptr)
        return 0;
    ENVELOPE e;
    if (db_envelope_empty(old)) {
        e = shape->envelope;
    } else {
        const int rc = db_envelope_to_system(layer, old, &e);
        if (rc != 0)
            return rc;
        if (shape != nullptr)
            db_system_envelope_merge(&e, shape->envelope);
    }
    *out = e;
    if (written != nullptr)
        *written = true;
    return 0;
}

void db_edit_envelope_widen(double w[4], const double e[4])
{
    if (e[0] > e[2] && e[1] > e[3])
        return;
    if (w[0] > w[2] || w[1] > w[3]) {
        std::memcpy(w, e, 4 * sizeof(double));
        return;
    }
    w[0] = std::fmin(w[0], e[0]);
    w[1] = std::fmin(w[1], e[1]);
    w[2] = std::fmax(w[2], e[2]);
    w[3] = std::fmax(w[3], e[3]);
}
