/*
 * geom/qm_coordref.cpp
 *    The coordinate-reference record: life cycle, copies, comparison, the coordinate system and its
 *    transmission text, and the setters and getters of origins and units.
 *
 * INTERFACE ROUTINES
 *    QmCoordRefCreate, QmCoordRefFree, QmCoordRefDuplicate, QmsCoordRefMemcpy, QmCoordRefIsEqual,
 *    QmsCoordRefIsActive, QmsCoordRefReset, QmCoordRefSetByDescription, QmCoordRefGetDescription,
 *    QmCoordRefGetCoordSys, QmCoordRefSetCoordSys, QmCoordRefSetById, QmCoordRefGetId,
 *    QmCoordRefGetSrId, QmCoordRefSetXY / GetXY, SetZ / GetZ, SetM / GetM, SetXYByEnvelope,
 *    GetXYEnvelope, SetZByRange / GetZRange, SetMByRange / GetMRange
 *
 * NOTES
 *    The record (geom/qmgeom.h) owns its coordinate system (`coordsys`) and its description text
 *    (`description`, malloc'd); copies clone the system and copy the text into the target's own
 *    buffer, grown with realloc when it is shorter (a buffer the system allocated with 1024 bytes
 *    is reused as it is). The text always gets room for QM_DESCRIPTION_MAX + 1 bytes.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geom/qm_internal.h"
#include "proj/kvproj.h"

namespace qm {

// Keeps the scale of a coordinate reference (origins, units and the rounding values derived from
// them) together with the coordinate system and text that the record owns. The public calls check
// the handle first and then go through a few shared helpers: set_dim and set_range store a
// dimension, replace_coordsys swaps the system, and copy_coordref serves both copying calls. Units
// reach a record together with their rounding values, which come from set_dimension, so the two do
// not drift apart. Setters validate before their first store, so a refused call leaves the record
// as it was.
void set_dimension(double& cround, double& halfsu, double units)
{
    // Units are system steps per coordinate unit, so 1000 units give a step of 0.001 and a half
    // step of 0.0005. The units must not be zero; callers check that first.
    cround = 1.0 / units;
    halfsu = cround / 2.0;
}

// Leaves coordsys and description alone, because it can't know whether they hold anything to free.
// A caller must have set or released both pointers itself: QmCoordRefCreate starts from zeroed
// memory, QmsCoordRefReset drops the system first.
void init_coordref(COORDREF* c)
{
    c->active = QM_ACTIVE;
    c->coordsys_id = 0;
    c->falsex = c->falsey = c->falsez = c->falsem = 0.0;
    c->xyunits = c->zunits = c->munits = 1.0;
    set_dimension(c->xycround, c->xyhalfsu, 1.0);
    set_dimension(c->zcround, c->zhalfsu, 1.0);
    set_dimension(c->mcround, c->mhalfsu, 1.0);
    c->srid = 0;
    c->pad = 0;
}

namespace {

// The finite test turns away NaN and infinity. The lower bound of 1 keeps a system step from
// growing past one coordinate unit, and both bounds are themselves allowed.
bool valid_units(double units)
{
    return std::isfinite(units) && units >= 1.0 && units <= QM_MAX_UNITS;
}

// Makes sure the text buffer holds QM_DESCRIPTION_MAX + 1 bytes; a new buffer is zeroed.
bool text_buffer(COORDREF* c)
{
    // A buffer already there is used as it is, so whoever set it must have given it the full
    // QM_DESCRIPTION_MAX + 1 bytes.
    if (c->description != nullptr) return true;
    c->description = static_cast<char*>(std::calloc(QM_DESCRIPTION_MAX + 1, 1));
    return c->description != nullptr;
}

// Length is tested before the buffer is asked for, and the copy comes last, so on either error the
// old text stays.
int32_t store_text(COORDREF* c, const char* text)
{
    size_t len = std::strlen(text);
    if (len > QM_DESCRIPTION_MAX) return QM_E_COORDSYS_DESC;
    if (!text_buffer(c)) return QM_E_NOMEM;
    // The extra byte carries the terminator along.
    std::memcpy(c->description, text, len + 1);
    return QM_SUCCESS;
}

// Replaces the reference's coordinate system by `cs` (owned from now on; NULL for none).
void replace_coordsys(COORDREF* c, KV_COORDSYS* cs)
{
    // The old system is deleted before the new one is stored, so cs must be a separate object,
    // never the one the record already holds. The id is kept in step with the system and is 0 when
    // there is none.
    kv_coordsys_del(c->coordsys);
    c->coordsys = cs;
    c->coordsys_id = cs != nullptr ? kv_coordsys_get_id(cs) : 0;
}

// Matches the word that QmCoordRefGetDescription writes for a record without a system, so a
// description read from one record can be set on another. Letter case does not matter.
bool is_unknown(const char* text)
{
    return *text == '\0' || strcasecmp(text, "UNKNOWN") == 0;
}

// Makes min_value the origin and picks the largest whole units value for which span times units
// stays within QM_MAX_UNITS. The references are written only after the last check, so callers can
// pass the record's own fields.
int32_t set_range(double min_value, double max_value, double& origin, double& units, double& cround,
                  double& halfsu)
{
    if (!std::isfinite(min_value) || !std::isfinite(max_value) || max_value < min_value) return QM_E_ENVELOPE;
    double span = max_value - min_value;
    // An empty range has no span to divide by and gets the finest units. A span of 0.5 would give
    // twice QM_MAX_UNITS and is capped on the next line.
    double fit = span > 0.0 ? std::floor(QM_MAX_UNITS / span) : QM_MAX_UNITS;
    if (fit > QM_MAX_UNITS) fit = QM_MAX_UNITS;
    // A span wider than QM_MAX_UNITS floors to 0 here. The same happens when two finite ends are
    // so far apart that their difference overflows to infinity.
    if (fit < 1.0) return QM_E_UNITS;
    origin = min_value;
    units = fit;
    set_dimension(cround, halfsu, units);
    return QM_SUCCESS;
}

// The references are fields of *c, so a caller has to check the handle before it forms them; the
// check inside comes too late for that. Origin, units and rounding values change together or not
// at all.
int32_t set_dim(COORDREF* c, double falseo, double units, double& o, double& u, double& r, double& h)
{
    if (!coordref_live(c)) return QM_E_COORDREF_HANDLE;
    if (!std::isfinite(falseo)) return QM_E_INVALID_VALUE;
    if (!valid_units(units)) return QM_E_UNITS;
    o = falseo;
    u = units;
    set_dimension(r, h, units);
    return QM_SUCCESS;
}

int32_t get_dim(const COORDREF* c, double o, double u, double* falseo, double* units)
{
    if (!coordref_live(c)) return QM_E_COORDREF_HANDLE;
    // Both pointers are required, and both are tested before either is written.
    if (falseo == nullptr || units == nullptr) return QM_E_NULL_POINTER;
    *falseo = o;
    *units = u;
    return QM_SUCCESS;
}

// The upper end is the coordinate of the highest system value, not the maximum once given to
// set_range: flooring and capping the units usually make the two differ.
int32_t get_range(const COORDREF* c, double o, double u, double* min_value, double* max_value)
{
    if (!coordref_live(c)) return QM_E_COORDREF_HANDLE;
    if (min_value == nullptr || max_value == nullptr) return QM_E_NULL_POINTER;
    *min_value = o;
    *max_value = o + QM_MAX_SYSTEM / u;
    return QM_SUCCESS;
}

}  // namespace

// Does everything that can fail first, the clone and then the text, and only then touches the
// target's system and values. A failed copy therefore leaves the target unchanged.
int32_t copy_coordref(COORDREF* target, const COORDREF* source)
{
    KV_COORDSYS* cs = nullptr;
    if (source->coordsys != nullptr) {
        cs = kv_coordsys_clone(source->coordsys);
        if (cs == nullptr) return QM_E_NOMEM;
    }
    if (source->description != nullptr) {
        int32_t rc = store_text(target, source->description);
        if (rc != QM_SUCCESS) {
            // The clone belongs to nobody yet, so it has to be released on this way out.
            kv_coordsys_del(cs);
            return rc;
        }
    } else if (target->description != nullptr) {
        // The source has no text, so the target keeps its buffer for later use and only the
        // content is emptied.
        target->description[0] = '\0';
    }
    kv_coordsys_del(target->coordsys);
    // The block copy below overwrites the target's pointers with the source's. The text pointer is
    // saved here and put back afterwards, as is the cloned system; otherwise both records would
    // own the same memory and free it twice.
    char* text = target->description;
    // Brings over all plain values in one go, coordsys_id and srid included, so an id set through
    // QmCoordRefSetById survives the copy.
    std::memcpy(target, source, sizeof(COORDREF));
    target->active = QM_ACTIVE;
    target->coordsys = cs;
    target->description = text;
    return QM_SUCCESS;
}

}  // namespace qm

using namespace qm;

extern "C" {

// Zeroed memory matters here: it gives the null coordsys and description that init_coordref does
// not set. The output pointer is written only on success, and the record is released with
// QmCoordRefFree.
QMGEOM81_API int32_t QmCoordRefCreate(COORDREF** coordref)
{
    if (coordref == nullptr) return QM_E_NULL_POINTER;
    auto* c = static_cast<COORDREF*>(std::calloc(1, sizeof(COORDREF)));
    if (c == nullptr) return QM_E_NOMEM;
    init_coordref(c);
    *coordref = c;
    return QM_SUCCESS;
}

// Frees the system and the text along with the record, so a system obtained from
// QmCoordRefGetCoordSys, being a clone, stays valid afterwards.
QMGEOM81_API void QmCoordRefFree(COORDREF* coordref)
{
    if (coordref == nullptr) return;
    kv_coordsys_del(coordref->coordsys);
    std::free(coordref->description);
    coordref->active = 0;
    coordref->coordsys = nullptr;
    coordref->description = nullptr;
    std::free(coordref);
}

QMGEOM81_API int32_t QmCoordRefDuplicate(const COORDREF* source, COORDREF* target)
{
    if (source == nullptr || target == nullptr) return QM_E_NULL_POINTER;
    if (!coordref_live(source) || !coordref_live(target)) return QM_E_COORDREF_HANDLE;
    // Copying a record onto itself would copy its text buffer over itself, which memcpy does not
    // allow.
    if (source == target) return QM_SUCCESS;
    return guarded([&] { return copy_coordref(target, source); });
}

// Unlike QmCoordRefDuplicate, this takes a target that is not live yet and turns it into a live
// record.
QMGEOM81_API int32_t QmsCoordRefMemcpy(COORDREF* target, const COORDREF* source)
{
    if (source == nullptr || target == nullptr) return QM_E_NULL_POINTER;
    if (!coordref_live(source)) return QM_E_COORDREF_HANDLE;
    if (source == target) return QM_SUCCESS;
    // With both pointers null, copy_coordref allocates a fresh text buffer when the source has
    // text, instead of writing through whatever the record held. This must happen before the copy.
    if (!coordref_live(target)) {
        // a record the system filled: its pointers are not ours to free
        target->coordsys = nullptr;
        target->description = nullptr;
    }
    return guarded([&] { return copy_coordref(target, source); });
}

// Compares origins and units exactly, without tolerance, and then the systems. The srid, the ids
// and the description text play no part. A record that is not live equals nothing, itself
// included.
QMGEOM81_API int32_t QmCoordRefIsEqual(const COORDREF* first, const COORDREF* second)
{
    if (!coordref_live(first) || !coordref_live(second)) return 0;
    if (first == second) return 1;
    bool values = first->falsex == second->falsex && first->falsey == second->falsey &&
                  first->xyunits == second->xyunits && first->falsez == second->falsez &&
                  first->zunits == second->zunits && first->falsem == second->falsem &&
                  first->munits == second->munits;
    if (!values) return 0;
    // Two records without a system are equal; one with and one without are not.
    if (first->coordsys == nullptr || second->coordsys == nullptr)
        return first->coordsys == second->coordsys ? 1 : 0;
    return kv_coordsys_eq(first->coordsys, second->coordsys);
}

QMGEOM81_API int32_t QmsCoordRefIsActive(const COORDREF* coordref)
{
    return coordref_live(coordref) ? 1 : 0;
}

// The system goes first, since init_coordref would leave its pointer in place. The text buffer is
// kept and emptied rather than freed.
QMGEOM81_API int32_t QmsCoordRefReset(COORDREF* coordref)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    replace_coordsys(coordref, nullptr);
    init_coordref(coordref);
    if (coordref->description != nullptr) coordref->description[0] = '\0';
    return QM_SUCCESS;
}

// Sets only the system; the record's own description field is not touched, and
// QmCoordRefGetDescription builds its text from the system again.
QMGEOM81_API int32_t QmCoordRefSetByDescription(COORDREF* coordref, const char* description)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (description == nullptr) return QM_E_NULL_POINTER;
    if (std::strlen(description) > QM_DESCRIPTION_MAX) return QM_E_COORDSYS_DESC;
    return guarded([&] {
        if (is_unknown(description)) {
            replace_coordsys(coordref, nullptr);
            return QM_SUCCESS;
        }
        // Parsed before anything is replaced, so text that can't be read leaves the old system in
        // force.
        KV_COORDSYS* cs = kv_coordsys_from_string(description);
        if (cs == nullptr) return QM_E_COORDSYS_DESC;
        replace_coordsys(coordref, cs);
        return QM_SUCCESS;
    });
}

// No buffer size is passed, so the caller's buffer must hold QM_DESCRIPTION_MAX + 1 bytes.
QMGEOM81_API int32_t QmCoordRefGetDescription(const COORDREF* coordref, char* description)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (description == nullptr) return QM_E_NULL_POINTER;
    if (coordref->coordsys == nullptr) {
        std::strcpy(description, "UNKNOWN");
        return QM_SUCCESS;
    }
    int32_t rc = kv_coordsys_to_string(coordref->coordsys, description, QM_DESCRIPTION_MAX + 1);
    return rc == 0 ? QM_SUCCESS : QM_E_COORDSYS_DESC;
}

// Hands out a clone that the caller must delete. A record without a system is a success with a
// null result, so the return code alone does not tell that a system is there.
QMGEOM81_API int32_t QmCoordRefGetCoordSys(const COORDREF* coordref, struct kv_object** coordsys)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (coordsys == nullptr) return QM_E_NULL_POINTER;
    *coordsys = nullptr;
    if (coordref->coordsys == nullptr) return QM_SUCCESS;
    *coordsys = kv_coordsys_clone(coordref->coordsys);
    return *coordsys != nullptr ? QM_SUCCESS : QM_E_NOMEM;
}

// Stores a clone, so the caller keeps its own object and may delete it at once. Null clears the
// system.
QMGEOM81_API int32_t QmCoordRefSetCoordSys(COORDREF* coordref, const struct kv_object* coordsys)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (coordsys == nullptr) {
        replace_coordsys(coordref, nullptr);
        return QM_SUCCESS;
    }
    if (!kv_coordsys_p(coordsys)) return QM_E_COORDSYS_DESC;
    KV_COORDSYS* cs = kv_coordsys_clone(coordsys);
    if (cs == nullptr) return QM_E_NOMEM;
    replace_coordsys(coordref, cs);
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmCoordRefSetById(COORDREF* coordref, int32_t coordsys_id)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (coordsys_id == 0) {
        replace_coordsys(coordref, nullptr);
        return QM_SUCCESS;
    }
    KV_OBJECT* object = kv_factory(coordsys_id);
    // The factory can make other kinds of objects from an id, so the result must prove to be a
    // coordinate system before the record takes it.
    if (!kv_coordsys_p(object)) {
        kv_geogtran_del(object);
        return QM_E_COORDSYS_ID;
    }
    replace_coordsys(coordref, object);
    // Has to follow replace_coordsys, which stores the id the object reports. This makes
    // QmCoordRefGetId return exactly the number that was asked for.
    coordref->coordsys_id = coordsys_id;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmCoordRefGetId(const COORDREF* coordref, int32_t* coordsys_id)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (coordsys_id == nullptr) return QM_E_NULL_POINTER;
    *coordsys_id = coordref->coordsys_id;
    return QM_SUCCESS;
}

// The srid starts at 0 and travels with copies; setting a system or units does not change it.
QMGEOM81_API int32_t QmCoordRefGetSrId(const COORDREF* coordref, int32_t* srid)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (srid == nullptr) return QM_E_NULL_POINTER;
    *srid = coordref->srid;
    return QM_SUCCESS;
}

QMGEOM81_API int32_t QmCoordRefSetXY(COORDREF* coordref, double falsex, double falsey, double xyunits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    // set_dim checks only the x origin, so y is tested here, before x or the units are stored.
    if (!std::isfinite(falsey)) return QM_E_INVALID_VALUE;
    int32_t rc = set_dim(coordref, falsex, xyunits, coordref->falsex, coordref->xyunits, coordref->xycround,
                         coordref->xyhalfsu);
    if (rc == QM_SUCCESS) coordref->falsey = falsey;
    return rc;
}

QMGEOM81_API int32_t QmCoordRefGetXY(const COORDREF* coordref, double* falsex, double* falsey, double* xyunits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    // Tested ahead of get_dim, so that either all three values are written or none.
    if (falsey == nullptr) return QM_E_NULL_POINTER;
    int32_t rc = get_dim(coordref, coordref->falsex, coordref->xyunits, falsex, xyunits);
    if (rc == QM_SUCCESS) *falsey = coordref->falsey;
    return rc;
}

QMGEOM81_API int32_t QmCoordRefSetZ(COORDREF* coordref, double falsez, double zunits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return set_dim(coordref, falsez, zunits, coordref->falsez, coordref->zunits, coordref->zcround,
                   coordref->zhalfsu);
}

QMGEOM81_API int32_t QmCoordRefGetZ(const COORDREF* coordref, double* falsez, double* zunits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return get_dim(coordref, coordref->falsez, coordref->zunits, falsez, zunits);
}

QMGEOM81_API int32_t QmCoordRefSetM(COORDREF* coordref, double falsem, double munits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return set_dim(coordref, falsem, munits, coordref->falsem, coordref->munits, coordref->mcround,
                   coordref->mhalfsu);
}

QMGEOM81_API int32_t QmCoordRefGetM(const COORDREF* coordref, double* falsem, double* munits)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return get_dim(coordref, coordref->falsem, coordref->munits, falsem, munits);
}

// Fits one units value to a square anchored at the lower left corner of the extent.
QMGEOM81_API int32_t QmCoordRefSetXYByEnvelope(COORDREF* coordref, const VX_ENVELOPE* extent)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (extent == nullptr) return QM_E_NULL_POINTER;
    // Written as negated comparisons so that a NaN bound also fails.
    if (!(extent->minx <= extent->maxx) || !(extent->miny <= extent->maxy) || !std::isfinite(extent->maxx) ||
        !std::isfinite(extent->maxy) || !std::isfinite(extent->minx) || !std::isfinite(extent->miny))
        return QM_E_ENVELOPE;
    // one units value for both axes: fit the larger side
    double width = extent->maxx - extent->minx;
    double height = extent->maxy - extent->miny;
    double lo = extent->minx;
    // The longer side is laid along x. An extent 10 wide and 40 high from x = 0 is fitted as 0 to
    // 40, which gives floor(QM_MAX_UNITS / 40) units.
    double hi = width >= height ? extent->maxx : extent->minx + height;
    // Results land in locals first, so the record changes only once the fit has succeeded.
    double o = 0, u = 0, r = 0, h = 0;
    int32_t rc = set_range(lo, hi, o, u, r, h);
    if (rc != QM_SUCCESS) return rc;
    coordref->falsex = extent->minx;
    coordref->falsey = extent->miny;
    coordref->xyunits = u;
    coordref->xycround = r;
    coordref->xyhalfsu = h;
    return QM_SUCCESS;
}

// Returns the whole square the units can address, equal in width and height, which need not be the
// envelope that was set.
QMGEOM81_API int32_t QmCoordRefGetXYEnvelope(const COORDREF* coordref, VX_ENVELOPE* extent)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    if (extent == nullptr) return QM_E_NULL_POINTER;
    extent->minx = coordref->falsex;
    extent->miny = coordref->falsey;
    extent->maxx = coordref->falsex + QM_MAX_SYSTEM / coordref->xyunits;
    extent->maxy = coordref->falsey + QM_MAX_SYSTEM / coordref->xyunits;
    return QM_SUCCESS;
}

// Equal ends are allowed and give the finest units.
QMGEOM81_API int32_t QmCoordRefSetZByRange(COORDREF* coordref, double min_value, double max_value)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return set_range(min_value, max_value, coordref->falsez, coordref->zunits, coordref->zcround,
                     coordref->zhalfsu);
}

QMGEOM81_API int32_t QmCoordRefGetZRange(const COORDREF* coordref, double* min_value, double* max_value)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return get_range(coordref, coordref->falsez, coordref->zunits, min_value, max_value);
}

QMGEOM81_API int32_t QmCoordRefSetMByRange(COORDREF* coordref, double min_value, double max_value)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return set_range(min_value, max_value, coordref->falsem, coordref->munits, coordref->mcround,
                     coordref->mhalfsu);
}

// As for z, the upper end follows from the units, not from a stored maximum.
QMGEOM81_API int32_t QmCoordRefGetMRange(const COORDREF* coordref, double* min_value, double* max_value)
{
    if (!coordref_live(coordref)) return QM_E_COORDREF_HANDLE;
    return get_range(coordref, coordref->falsem, coordref->munits, min_value, max_value);
}

}  // extern "C"
