/*
 * geom/qm_units.cpp
 *    Conversions between coordinate units (doubles) and system units (int32).
 *
 * INTERFACE ROUTINES
 *    QmsValueToSystem        - one value into system units
 *    QmsValueToPlane         - one value into coordinate units
 *    QmsEnvelopeToSystem     - an envelope into system units
 *    QmsEnvelopeToPlane      - an envelope into coordinate units
 *    QmsSimplePointsToSystem - points (and z) into system units
 *    QmsSimplePointsToPlane  - points (z, measures) into coordinate units
 *    QmsCalcCRound, QmsCalcHalfSU - round value and half system unit of a dimension
 *    qm::points_to_system    - many points (z, measures) into system units in one call
 *
 * NOTES
 *    system = round((value - origin) x units), half away from zero, computed in double; the
 *    result must lie in -2147483647 .. 2147483647 (x and y: 0 .. 2147483647), else -2021.
 *    plane = system / units + origin. A system value converted to the plane and back gives the
 *    same integer whenever |origin| x units stays below 2^51 (every practical reference): both
 *    steps are correctly rounded, and their error, about |plane| x units x 2^-52 system units,
 *    stays below one half.
 */
#include <cmath>
#include <cstdint>

#include "geom/qm_internal.h"

QMGEOM81_API int32_t QmGlobalCoordinateTruncationFlag = 0;

namespace {

bool valid_units(double units)
{
    return std::isfinite(units) && units >= 1.0 && units <= QM_MAX_UNITS;
}

// std::round of a finite value below 2^62 in magnitude, without its library call (a fetch rounds
// every coordinate of every row): the truncation and its fraction are exact, so the result is the
// same, half away from zero.
inline int64_t round_half_away(double v)
{
    int64_t t = static_cast<int64_t>(v);
    double fraction = v - static_cast<double>(t);
    return fraction >= 0.5 ? t + 1 : fraction <= -0.5 ? t - 1 : t;
}

// (value - origin) x units rounded half away from zero, into [lo, QM_MAX_SYSTEM]; `clamp` pulls
// values outside the range onto it instead of failing.
inline int32_t to_system(double origin, double units, double value, int64_t lo, bool clamp, int32_t* out)
{
    if (!std::isfinite(value) || !std::isfinite(origin)) return QM_E_INVALID_VALUE;
    double product = (value - origin) * units;
    // Far outside the range (or infinite) rounding changes nothing that the bounds could see.
    int64_t scaled = std::fabs(product) < 0x1p62 ? round_half_away(product) : product < 0 ? lo - 1 : INT64_MAX;
    if (scaled < lo || scaled > QM_MAX_SYSTEM) {
        if (!clamp) return QM_E_RANGE;
        scaled = scaled < lo ? lo : QM_MAX_SYSTEM;
    }
    *out = static_cast<int32_t>(scaled);
    return QM_SUCCESS;
}

bool truncating()
{
    return QmGlobalCoordinateTruncationFlag != 0;
}

int32_t xy_to_system(const COORDREF* c, double x, double y, POINT* out)
{
    int32_t rc = to_system(c->falsex, c->xyunits, x, 0, truncating(), &out->x);
    if (rc == QM_SUCCESS) rc = to_system(c->falsey, c->xyunits, y, 0, truncating(), &out->y);
    return rc;
}

}  // namespace

namespace qm {

int32_t points_to_system(const COORDREF* c, const VX_ZYLPOINT* points, size_t count, bool with_z, bool with_m,
                         Vertex* out)
{
    if (!coordref_live(c)) return QM_E_COORDREF_HANDLE;
    const bool clamp = truncating();
    const bool z_units = valid_units(c->zunits), m_units = valid_units(c->munits);
    for (size_t i = 0; i < count; ++i) {
        const VX_ZYLPOINT& p = points[i];
        Vertex& v = out[i];
        v = Vertex{POINT{0, 0}, 0, 0};
        int32_t rc = to_system(c->falsex, c->xyunits, p.x, 0, clamp, &v.p.x);
        if (rc == QM_SUCCESS) rc = to_system(c->falsey, c->xyunits, p.y, 0, clamp, &v.p.y);
        if (rc == QM_SUCCESS && with_z)
            rc = z_units ? to_system(c->falsez, c->zunits, p.z, -QM_MAX_SYSTEM, false, &v.z) : QM_E_UNITS;
        if (rc == QM_SUCCESS && with_m)
            rc = m_units ? to_system(c->falsem, c->munits, p.m, -QM_MAX_SYSTEM, false, &v.m) : QM_E_UNITS;
        if (rc != QM_SUCCESS) return rc;
    }
    return QM_SUCCESS;
}

}  // namespace qm

extern "C" {

QMGEOM81_API int32_t QmsValueToSystem(double origin, double units, double value, int32_t* out)
{
    if (out == nullptr) return QM_E_NULL_POINTER;
    if (!valid_units(units)) return QM_E_UNITS;
    return to_system(origin, units, value, -QM_MAX_SYSTEM, false, out);
}

QMGEOM81_API int32_t QmsValueToPlane(double origin, double units, double halfsu, double cround, int32_t value,
                                     double* out)
{
    (void)halfsu;  // derived from the units; the value is computed from the units directly
    (void)cround;
    if (out == nullptr) return QM_E_NULL_POINTER;
    if (!valid_units(units)) return QM_E_UNITS;
    *out = value / units + origin;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsEnvelopeToSystem(const COORDREF* coordref, double minx, double miny, double maxx,
                                         double maxy, ENVELOPE* out)
{
    if (coordref == nullptr || out == nullptr) return QM_E_NULL_POINTER;
    if (!qm::coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (!(minx <= maxx) || !(miny <= maxy)) return QM_E_ENVELOPE;  // also NaN
    POINT lo{}, hi{};
    int32_t rc = xy_to_system(coordref, minx, miny, &lo);
    if (rc == QM_SUCCESS) rc = xy_to_system(coordref, maxx, maxy, &hi);
    if (rc != QM_SUCCESS) return rc == QM_E_INVALID_VALUE ? QM_E_ENVELOPE : rc;
    *out = ENVELOPE{lo.x, lo.y, hi.x, hi.y};
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsEnvelopeToPlane(const COORDREF* coordref, const ENVELOPE* envelope, double* minx,
                                        double* miny, double* maxx, double* maxy)
{
    if (coordref == nullptr || envelope == nullptr || minx == nullptr || miny == nullptr || maxx == nullptr ||
        maxy == nullptr)
        return QM_E_NULL_POINTER;
    if (!qm::coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    double u = coordref->xyunits;
    *minx = envelope->minx / u + coordref->falsex;
    *miny = envelope->miny / u + coordref->falsey;
    *maxx = envelope->maxx / u + coordref->falsex;
    *maxy = envelope->maxy / u + coordref->falsey;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsSimplePointsToSystem(const COORDREF* coordref, int32_t count, const VX_POINT* points,
                                             const double* z, POINT* xy_out, int32_t* z_out)
{
    if (coordref == nullptr) return QM_E_NULL_POINTER;
    if (!qm::coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (count < 0) return QM_E_INVALID_VALUE;
    if (count > 0 && (points == nullptr || xy_out == nullptr)) return QM_E_NULL_POINTER;
    bool with_z = z != nullptr && z_out != nullptr;
    for (int32_t i = 0; i < count; ++i) {
        int32_t rc = xy_to_system(coordref, points[i].x, points[i].y, &xy_out[i]);
        if (rc == QM_SUCCESS && with_z)
            rc = to_system(coordref->falsez, coordref->zunits, z[i], -QM_MAX_SYSTEM, false, &z_out[i]);
        if (rc != QM_SUCCESS) return rc;
    }
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsSimplePointsToPlane(const COORDREF* coordref, int32_t count, int32_t first,
                                            const POINT* points, const int32_t* z, const int32_t* measures,
                                            VX_POINT* xy_out, double* z_out, double* m_out)
{
    if (coordref == nullptr) return QM_E_NULL_POINTER;
    if (!qm::coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (count < 0 || first < 0) return QM_E_INVALID_VALUE;
    if (count > 0 && (points == nullptr || xy_out == nullptr)) return QM_E_NULL_POINTER;
    const COORDREF& c = *coordref;
    for (int32_t i = 0; i < count; ++i) {
        const POINT& p = points[first + i];
        xy_out[i] = VX_POINT{p.x / c.xyunits + c.falsex, p.y / c.xyunits + c.falsey};
        if (z != nullptr && z_out != nullptr) z_out[i] = z[first + i] / c.zunits + c.falsez;
        if (measures != nullptr && m_out != nullptr) m_out[i] = measures[first + i] / c.munits + c.falsem;
    }
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsCalcCRound(double units, double* cround)
{
    if (cround == nullptr) return QM_E_NULL_POINTER;
    if (!valid_units(units)) return QM_E_UNITS;
    *cround = 1.0 / units;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmsCalcHalfSU(double cround, double* halfsu)
{
    if (halfsu == nullptr) return QM_E_NULL_POINTER;
    if (!std::isfinite(cround) || cround <= 0.0) return QM_E_INVALID_VALUE;
    *halfsu = cround / 2.0;
    return QM_SUCCESS;
}

}  // extern "C"
