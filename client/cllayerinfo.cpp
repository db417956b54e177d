/*
 * client/cllayerinfo.cpp
 *    The layer-information object VX_LAYERINFO: life cycle, accessors, predicates and the check
 *    a layer description passes before it is sent.
 *
 * INTERFACE ROUTINES
 *    VX_layerinfo_create, VX_layerinfo_free, VX_layerinfo_duplicate, VXS_initialize_layerinfo,
 *    VXS_verify_layer, VX_layerinfo_get_... / _set_... / _is_... / _has_... (see vx_layer.h)
 *
 * NOTES
 *    A failed setter leaves the record unchanged: every value is checked before anything is
 *    stored. The record owns its coordinate reference.
 */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/clcref.h"
#include "client/clnt.h"
#include "client/clutil.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_layer.h"

namespace {

// Only a record whose tag holds these four bytes passes live(). VXS_initialize_layerinfo writes
// them last, so a half-built record is never accepted as a handle.
constexpr char kLiveTag[4] = {'L', 'a', 'Y', '\0'};
// The live tag reversed; the free routine writes it just before the memory is released.
constexpr char kFreedTag[4] = {'y', 'A', 'l', '\0'};
// Start value for an envelope with no extent: the minimums get +9.999e35 and the maximums its
// negative, so min > max marks it as empty.
constexpr double kEmptyMin = 9.999e35;
// The low five bits of eflags. A valid layer has at least one of them set; both VXS_verify_layer
// and the shape-type setter insist on it.
constexpr uint32_t kEntityBits = 0x1F;
// The five entity bits plus 0x40000, which may accompany them but does not count as an entity by
// itself.
constexpr uint32_t kShapeTypeBits = 0x4001F;
// Six adjacent bits, 23 to 28, of which the storage setter leaves exactly one set.
constexpr uint32_t kStorageBits = 0x1F800000;
// Bits 7, 17 and 31. VXS_verify_layer refuses a layer that carries even one of them.
constexpr uint32_t kNeverSet = 0x80 | 0x20000 | 0x80000000u;
// Bits 8 to 15 of eflags, used as a one-byte number rather than as separate flags; hence the
// shifts by 8 in its getter and setter.
constexpr uint32_t kQrbMask = 0xFF00;
constexpr int32_t kRelease810 = 81000;

bool live(const LAYER* layer)
{
    return layer != nullptr && std::memcmp(layer->tag, kLiveTag, 4) == 0;
}

// The two checks of every accessor: an open connection (-5), a live handle (-2).
int32_t check(const LAYER* layer)
{
    // The connection is tested first, so with none open the caller gets that error even when the
    // handle is bad as well.
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return live(layer) ? 0 : VX_LAYERINFO_NOT_INIT;
}

// Adds a null test for one pointer argument to check(). Setters use it for input pointers too, so
// strlen or a dereference never sees null.
int32_t check_out(const LAYER* layer, const void* out)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    return out == nullptr ? VX_INVALID_POINTER : 0;
}

// Yields 1 or 0 and no error code: a failed check looks the same as a clear flag. If the mask has
// several bits, one set bit is enough for 1.
int32_t predicate(const LAYER* layer, uint32_t bit)
{
    return check(layer) == 0 && (layer->eflags & bit) != 0 ? 1 : 0;
}

// Sets or clears the given bit and keeps the rest of eflags. The value must be exactly 0 or 1; 2
// or -1 is refused rather than taken as true.
int32_t set_bit(LAYER* layer, uint32_t bit, int32_t value)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (value != 0 && value != 1)
        return VX_INVALID_PARAM_VALUE;
    layer->eflags = value != 0 ? (layer->eflags | bit) : (layer->eflags & ~bit);
    return 0;
}

// Converts a stored time to local calendar time. Zero or a negative number means no time is
// recorded and gives an all-zero struct, which a caller can recognize by tm_mday being 0, since
// real days start at 1.
void broken_down(int32_t seconds, struct tm* out)
{
    std::memset(out, 0, sizeof *out);
    if (seconds <= 0)
        return;
    const time_t t = seconds;
    localtime_r(&t, out);
}

// The grid-size rule of the two setters of the index.
int32_t check_grid_sizes(const LAYER* layer, double g1, double g2, double g3)
{
    // A positive g1 is a real grid size, and all three values must suit the record's coordinate
    // reference.
    if (g1 > 0)
        return VXS_verify_grid_sizes(layer->coordref, g1, g2, g3);
    // Otherwise g1 is a code and only 0, -1, -2, -3 and -4 are accepted, with g2 and g3 not
    // examined. So -5 and -0.5 are refused, and so is NaN, which compares unequal to every code.
    if (g1 != 0 && g1 != -1.0 && g1 != -2.0 && g1 != -3.0 && g1 != -4.0)
        return VX_INVALID_INDEX_TYPE;
    return 0;
}

// Copies without a length check: setters must compare the length with the field first, and a
// getter's caller must supply a buffer as large as the field. The constant 0 lets accessors return
// the call directly.
int32_t copy_text(const char* src, char* dst)
{
    std::strcpy(dst, src);
    return 0;
}

} // namespace

// Sets only the fields whose start value is not plain zero, plus the grid sizes; the rest must
// already be zeroed, as calloc does in the create routine. The coordref pointer is overwritten, so
// the record must not own one yet.
int32_t VXS_initialize_layerinfo(LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    layer->envelope.minx = layer->envelope.miny = kEmptyMin;
    layer->envelope.maxx = layer->envelope.maxy = -kEmptyMin;
    layer->gsize1 = layer->gsize2 = layer->gsize3 = 0;
    layer->minimum_id = 1;
    COORDREF* cr = nullptr;
    const int32_t rc = QmCoordRefCreate(&cr);
    if (rc != 0)
        return VXS_map_shape_error_to_client(rc);
    // Reached only when the coordinate reference exists, so a record that carries the live tag has
    // one. On failure the tag stays unset and there is nothing but the record itself to release.
    layer->coordref = cr;
    std::memcpy(layer->tag, kLiveTag, 4);
    return 0;
}

// Builds a zeroed record, initializes it and, if the caller gave a coordinate reference,
// duplicates that into the record's own. A null coordref is allowed and keeps the fresh one. Once
// the output pointer has passed its test it is null on every failure, because the record is handed
// over only at the end.
int32_t zyl_impl_layerinfo_create(VX_COORDREF coordref, VX_LAYERINFO* layer)
{
    int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    *layer = nullptr;
    if (coordref != nullptr && !QmsCoordRefIsActive(coordref))
        return VX_INVALID_COORDREF_OBJECT;
    auto* record = static_cast<LAYER*>(std::calloc(1, sizeof(LAYER)));
    if (record == nullptr)
        return VX_OUT_OF_CLMEM;
    if ((rc = VXS_initialize_layerinfo(record)) != 0) {
        // Initialization failed before a coordinate reference was attached, so plain free is
        // enough here.
        std::free(record);
        return rc;
    }
    if (coordref != nullptr && (rc = QmCoordRefDuplicate(coordref, record->coordref)) != 0) {
        // From here on the record owns a coordinate reference, which plain free would leak; the
        // full release routine is needed.
        VX_layerinfo_free(record);
        return VXS_map_shape_error_to_client(rc);
    }
    *layer = record;
    return 0;
}

// Accepts null and, unlike the accessors, needs no open connection, so records can be released
// after disconnecting. The coordinate reference goes first, since its pointer lives in the record.
void zyl_impl_layerinfo_free(VX_LAYERINFO layer)
{
    if (layer == nullptr)
        return;
    QmCoordRefFree(layer->coordref);
    layer->coordref = nullptr;
    std::memcpy(layer->tag, kFreedTag, 4);
    std::free(layer);
}

// Copies all fields of src into an existing record tgt, while each keeps a coordinate reference of
// its own.
int32_t zyl_impl_layerinfo_duplicate(VX_LAYERINFO src, VX_LAYERINFO tgt)
{
    int32_t rc = check(src);
    if (rc != 0 || (rc = check(tgt)) != 0)
        return rc;
    if (src == tgt)
        return 0;
    // The new coordinate reference is completed before tgt is touched, so a failure up to this
    // point leaves tgt as it was.
    COORDREF* cr = nullptr;
    if ((rc = QmCoordRefCreate(&cr)) != 0)
        return VXS_map_shape_error_to_client(rc);
    if ((rc = QmCoordRefDuplicate(src->coordref, cr)) != 0) {
        QmCoordRefFree(cr);
        return VXS_map_shape_error_to_client(rc);
    }
    // Must come before the structure copy, which overwrites the only pointer to the old object.
    QmCoordRefFree(tgt->coordref);
    *tgt = *src;
    // After the structure copy both records point to src's coordinate reference. Without this
    // line, freeing both would release it twice.
    tgt->coordref = cr;
    return 0;
}

// Checks run from names to coordinate reference, then index, then eflags, and the first failure
// decides the code. Which index check applies depends on the server's release and DBMS.
int32_t VXS_verify_layer(VX_CONNECTION connection, const LAYER* layer)
{
    if (layer == nullptr)
        return VX_INVALID_POINTER;
    if (layer->table_name[0] == '\0')
        return VX_TABLE_NOT_FOUND;
    if (layer->spatial_column[0] == '\0')
        return VX_COLUMN_NOT_FOUND;
    if (!QmsCoordRefIsActive(layer->coordref))
        return VX_INVALID_COORDREF_OBJECT;
    VX_RELEASE release{};
    int32_t rc = VX_connection_get_release(connection, &release);
    if (rc != 0)
        return rc;
    // True from release 81000 on, that number included. Older servers get the plain grid-size
    // check in the else branch.
    if (release.release > kRelease810 - 1) {
        int32_t kind = 0;
        double v1 = 0, v2 = 0, v3 = 0;
        if ((rc = VXS_layerinfo_get_spatial_index(layer, &kind, &v1, &v2, &v3, 0)) != 0)
            return rc;
        int32_t dbms = 0;
        if ((rc = VXS_get_dbms_id(connection, &dbms)) != 0)
            return rc;
        // For these ids every index kind is passed on with its parameters. For 2 and 7 neither
        // branch runs: rc is still 0 from the DBMS lookup, so the index goes unchecked. Other ids
        // accept only SPIDX_GRID.
        if (dbms == 1 || dbms == 5) {
            rc = VXS_verify_spatial_index_parameters(kind, v1, v2, v3, layer->coordref);
        } else if (dbms != 2 && dbms != 7) {
            rc = kind != SPIDX_GRID ? VX_INVALID_INDEX_TYPE
                                    : VXS_verify_grid_sizes(layer->coordref, layer->gsize1,
                                                            layer->gsize2, layer->gsize3);
        }
    } else {
        rc = VXS_verify_grid_sizes(layer->coordref, layer->gsize1, layer->gsize2, layer->gsize3);
    }
    if (rc != 0)
        return rc;
    // For example, eflags of 0x40000 fails because its low five bits are zero, 0x81 fails on bit
    // 7, and 0x40001 passes.
    if ((layer->eflags & kNeverSet) != 0 || (layer->eflags & kEntityBits) == 0)
        return VX_INVALID_ENTITY_TYPE_MASK;
    return 0;
}

/* ---- accessors ---- */

int32_t zyl_impl_layerinfo_get_id(VX_LAYERINFO layer, int32_t* layer_id)
{
    const int32_t rc = check_out(layer, layer_id);
    if (rc == 0)
        *layer_id = layer->layer_id;
    return rc;
}

int32_t zyl_impl_layerinfo_get_access(VX_LAYERINFO layer, int32_t* privileges)
{
    const int32_t rc = check_out(layer, privileges);
    if (rc == 0)
        *privileges = layer->privileges;
    return rc;
}

int32_t zyl_impl_layerinfo_get_description(VX_LAYERINFO layer, char* description)
{
    const int32_t rc = check_out(layer, description);
    return rc != 0 ? rc : copy_text(layer->description, description);
}

int32_t zyl_impl_layerinfo_set_description(VX_LAYERINFO layer, const char* description)
{
    const int32_t rc = check_out(layer, description);
    if (rc != 0)
        return rc;
    // A length equal to the field size is refused too, because the terminating zero needs a byte.
    if (std::strlen(description) >= sizeof layer->description)
        return VX_INVALID_PARAM_VALUE;
    return copy_text(description, layer->description);
}

int32_t zyl_impl_layerinfo_get_creation_keyword(VX_LAYERINFO layer, char* config_keyword)
{
    const int32_t rc = check_out(layer, config_keyword);
    return rc != 0 ? rc : copy_text(layer->layer_config, config_keyword);
}

int32_t zyl_impl_layerinfo_set_creation_keyword(VX_LAYERINFO layer, const char* config_keyword)
{
    const int32_t rc = check_out(layer, config_keyword);
    if (rc != 0)
        return rc;
    if (std::strlen(config_keyword) >= sizeof layer->layer_config)
        return VX_INVALID_LAYER_KEYWORD;
    return copy_text(config_keyword, layer->layer_config);
}

int32_t zyl_impl_layerinfo_get_creation_date(VX_LAYERINFO layer, struct tm* date)
{
    const int32_t rc = check_out(layer, date);
    if (rc == 0)
        broken_down(layer->cdate, date);
    return rc;
}

int32_t zyl_impl_layerinfo_get_array_size(VX_LAYERINFO layer, int32_t* optimal_array_size,
                                    struct tm* last_calculated_date)
{
    // Both pointers are tested before either is written, so a failed call leaves both outputs
    // alone.
    int32_t rc = check_out(layer, optimal_array_size);
    if (rc == 0 && last_calculated_date == nullptr)
        rc = VX_INVALID_POINTER;
    if (rc != 0)
        return rc;
    *optimal_array_size = layer->optimal_array_size;
    broken_down(layer->stats_date, last_calculated_date);
    return 0;
}

int32_t zyl_impl_layerinfo_set_array_size(VX_LAYERINFO layer, int32_t optimal_array_size)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (optimal_array_size < 0)
        return VX_INVALID_PARAM_VALUE;
    layer->optimal_array_size = optimal_array_size;
    return 0;
}

int32_t zyl_impl_layerinfo_get_minimum_id(VX_LAYERINFO layer, int32_t* minimum_id)
{
    const int32_t rc = check_out(layer, minimum_id);
    if (rc == 0)
        *minimum_id = layer->minimum_id;
    return rc;
}

int32_t zyl_impl_layerinfo_set_minimum_id(VX_LAYERINFO layer, int32_t minimum_id)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (minimum_id == 0)
        return VX_INVALID_PARAM_VALUE;
    layer->minimum_id = minimum_id;
    return 0;
}

int32_t zyl_impl_layerinfo_get_envelope(VX_LAYERINFO layer, VX_ENVELOPE* envelope)
{
    const int32_t rc = check_out(layer, envelope);
    if (rc == 0)
        *envelope = layer->envelope;
    return rc;
}

int32_t zyl_impl_layerinfo_set_envelope(VX_LAYERINFO layer, const VX_ENVELOPE* envelope)
{
    const int32_t rc = check_out(layer, envelope);
    if (rc == 0)
        layer->envelope = *envelope;
    return rc;
}

// Returns the values as stored; when g1 is zero or negative it is a code and not a size, see
// check_grid_sizes.
int32_t zyl_impl_layerinfo_get_grid_sizes(VX_LAYERINFO layer, double* g1, double* g2, double* g3)
{
    int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (g1 == nullptr || g2 == nullptr || g3 == nullptr)
        return VX_INVALID_POINTER;
    *g1 = layer->gsize1;
    *g2 = layer->gsize2;
    *g3 = layer->gsize3;
    return 0;
}

int32_t zyl_impl_layerinfo_set_grid_sizes(VX_LAYERINFO layer, double g1, double g2, double g3)
{
    int32_t rc = check(layer);
    // The handle check has to come first, because check_grid_sizes reads the record's coordinate
    // reference. Nothing is stored until both pass.
    if (rc != 0 || (rc = check_grid_sizes(layer, g1, g2, g3)) != 0)
        return rc;
    layer->gsize1 = g1;
    layer->gsize2 = g2;
    layer->gsize3 = g3;
    return 0;
}

int32_t VX_layerinfo_get_spatial_index(VX_LAYERINFO layer, int32_t* kind, double* v1,
                                       double* v2, double* v3)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    return VXS_layerinfo_get_spatial_index(layer, kind, v1, v2, v3, 0);
}

// The index kind has no field of its own: kind and parameters are turned into three numbers and
// stored as the grid sizes. Going through that setter applies the same rule to them as to sizes
// set directly.
int32_t VX_layerinfo_set_spatial_index(VX_LAYERINFO layer, int32_t kind, double v1, double v2,
                                       double v3)
{
    int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    double g1 = 0, g2 = 0, g3 = 0;
    if ((rc = VXS_spatial_index_params_to_array(kind, v1, v2, v3, &g1, &g2, &g3)) != 0)
        return rc;
    return VX_layerinfo_set_grid_sizes(layer, g1, g2, g3);
}

int32_t zyl_impl_layerinfo_has_spatial_index(VX_LAYERINFO layer)
{
    // The flag means the absence of an index, so predicate() would give the inverse answer. A
    // failed check still yields 0.
    return check(layer) == 0 && (layer->eflags & VX_EFLAG_NO_SPATIAL_INDEX) == 0 ? 1 : 0;
}

// Fills an object the caller has created and continues to own; the record's own pointer is never
// handed out.
int32_t zyl_impl_layerinfo_get_coordref(VX_LAYERINFO layer, VX_COORDREF coordref)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (!QmsCoordRefIsActive(coordref))
        return VX_INVALID_COORDREF_OBJECT;
    return VXS_map_shape_error_to_client(QmCoordRefDuplicate(layer->coordref, coordref));
}

int32_t zyl_impl_layerinfo_set_coordref(VX_LAYERINFO layer, VX_COORDREF coordref)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (!QmsCoordRefIsActive(coordref))
        return VX_INVALID_COORDREF_OBJECT;
    // Positive grid sizes must also suit the new coordinate reference, and every failure is
    // reported as VX_INVALID_GRID_SIZE. Codes of zero or below are skipped. To move to a reference
    // that the current sizes do not fit, set the sizes to 0 first, then the reference, then the
    // new sizes.
    if (layer->gsize1 > 0 &&
        VXS_verify_grid_sizes(coordref, layer->gsize1, layer->gsize2, layer->gsize3) != 0)
        return VX_INVALID_GRID_SIZE;
    return VXS_map_shape_error_to_client(QmCoordRefDuplicate(coordref, layer->coordref));
}

// Builds the qualified table name from database, owner and table, leaving out empty parts. The
// caller's buffer must hold all three plus two separators.
int32_t zyl_impl_layerinfo_get_spatial_column(VX_LAYERINFO layer, char* table, char* column)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    std::strcpy(column, layer->spatial_column);
    table[0] = '\0';
    const char* db = layer->database_name;
    // A leading blank in the database name is a marker, not text: it is dropped and selects ':' as
    // separator. With owner "gis" and table "roads", " db1" gives "db1:gis.roads" and "db1" gives
    // "db1.gis.roads".
    if (db[0] == ' ') {
        std::strcat(table, db + 1);
        std::strcat(table, ":");
    } else if (db[0] != '\0') {
        std::strcat(table, db);
        std::strcat(table, ".");
    }
    // An owner that starts with a blank counts as empty, so with no database the result is just
    // "roads".
    if (layer->owner[0] != '\0' && layer->owner[0] != ' ') {
        std::strcat(table, layer->owner);
        std::strcat(table, ".");
    }
    std::strcat(table, layer->table_name);
    return 0;
}

int32_t zyl_impl_layerinfo_set_spatial_column(VX_LAYERINFO layer, const char* table, const char* column)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    if (table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    const size_t tl = std::strlen(table), cl = std::strlen(column);
    // Both names must be non-empty and leave room for the terminator. Testing both before the
    // first copy keeps the pair consistent, with no new table beside an old column.
    if (cl == 0 || cl >= sizeof layer->spatial_column || tl == 0 ||
        tl >= sizeof layer->table_name)
        return VX_INVALID_PARAM_VALUE;
    // The comparison ignores case, so table "Roads" with column "ROADS" is refused.
    if (strcasecmp(table, column) == 0)
        return VX_INVALID_SPATIAL_COLUMN;
    std::strcpy(layer->table_name, table);
    std::strcpy(layer->spatial_column, column);
    return 0;
}

int32_t zyl_impl_layerinfo_get_shape_types(VX_LAYERINFO layer, int32_t* shape_types)
{
    const int32_t rc = check_out(layer, shape_types);
    if (rc == 0)
        *shape_types = static_cast<int32_t>(layer->eflags & kShapeTypeBits);
    return rc;
}

int32_t zyl_impl_layerinfo_set_shape_types(VX_LAYERINFO layer, int32_t shape_types)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    const auto bits = static_cast<uint32_t>(shape_types);
    // 0x40001 is accepted, 0x40000 alone is refused for lack of an entity bit, and 0x20 is refused
    // as outside the mask.
    if ((bits & ~kShapeTypeBits) != 0 || (bits & kEntityBits) == 0)
        return VX_INVALID_ENTITY_TYPE_MASK;
    // Replaces the whole set of types instead of adding to it; the other flags in eflags are kept.
    layer->eflags = (layer->eflags & ~kShapeTypeBits) | bits;
    return 0;
}

// This and the flag accessors below share predicate() and set_bit(): a reader cannot tell an
// unusable handle from a clear flag, while a setter reports it.
int32_t zyl_impl_layerinfo_is_3D(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_3D);
}
int32_t zyl_impl_layerinfo_set_3D(VX_LAYERINFO layer, int32_t is_3D)
{
    return set_bit(layer, VX_EFLAG_3D, is_3D);
}
int32_t zyl_impl_layerinfo_is_measured(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_MEASURED);
}
int32_t zyl_impl_layerinfo_set_measured(VX_LAYERINFO layer, int32_t is_measured)
{
    return set_bit(layer, VX_EFLAG_MEASURED, is_measured);
}
int32_t zyl_impl_layerinfo_is_in_load_mode(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_LOAD_ONLY);
}
int32_t zyl_impl_layerinfo_set_load_mode(VX_LAYERINFO layer, int32_t is_in_load_mode)
{
    return set_bit(layer, VX_EFLAG_LOAD_ONLY, is_in_load_mode);
}
int32_t zyl_impl_layerinfo_has_anno(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_ANNO);
}
int32_t zyl_impl_layerinfo_set_anno(VX_LAYERINFO layer, int32_t has_anno)
{
    return set_bit(layer, VX_EFLAG_ANNO, has_anno);
}
int32_t zyl_impl_layerinfo_has_cad(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_CAD);
}
int32_t zyl_impl_layerinfo_set_cad(VX_LAYERINFO layer, int32_t has_CAD)
{
    return set_bit(layer, VX_EFLAG_CAD, has_CAD);
}

int32_t zyl_impl_layerinfo_get_storage_type(VX_LAYERINFO layer, int32_t* storage_type)
{
    const int32_t rc = check_out(layer, storage_type);
    if (rc != 0)
        return rc;
    // The order is a priority: if several storage bits are set, the first one listed is reported.
    // If none is set, the call fails and the output is not written.
    static const uint32_t order[] = {VX_EFLAG_STORAGE_BINARY, VX_EFLAG_STORAGE_NORMALIZED,
                                     VX_EFLAG_STORAGE_WKB,    VX_EFLAG_STORAGE_SQL,
                                     VX_EFLAG_STORAGE_EXTERNAL, VX_EFLAG_STORAGE_LOB};
    for (uint32_t bit : order) {
        if (layer->eflags & bit) {
            *storage_type = static_cast<int32_t>(bit);
            return 0;
        }
    }
    return VX_INVALID_STORAGE_TYPE;
}

int32_t zyl_impl_layerinfo_set_storage_type(VX_LAYERINFO layer, int32_t storage_type)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    const auto bits = static_cast<uint32_t>(storage_type);
    // Subtracting 1 flips the lowest set bit and those below it, so the AND is zero only for a
    // single bit. 0x01000000 & 0x00FFFFFF is 0 and passes; 0x01800000 & 0x017FFFFF leaves
    // 0x01000000 and fails. Zero would also pass, hence the separate test.
    const bool one_bit = bits != 0 && (bits & (bits - 1)) == 0;
    if ((bits & ~kStorageBits) != 0 || !one_bit)
        return VX_INVALID_STORAGE_TYPE;
    // The old storage bit is cleared first, so the types stay mutually exclusive.
    layer->eflags = (layer->eflags & ~kStorageBits) | bits;
    return 0;
}

// Each of these storage predicates tests its own bit without regard to the others, so more than
// one can be true for a record where several bits are set, although the getter above reports just
// one.
int32_t zyl_impl_layerinfo_is_storage_normalized(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_NORMALIZED);
}
int32_t zyl_impl_layerinfo_is_storage_zylbinary(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_BINARY);
}
int32_t zyl_impl_layerinfo_is_storage_wkb(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_WKB);
}
int32_t zyl_impl_layerinfo_is_storage_sql(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_SQL);
}
int32_t zyl_impl_layerinfo_is_storage_external(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_EXTERNAL);
}
int32_t zyl_impl_layerinfo_is_storage_lob(VX_LAYERINFO layer)
{
    return predicate(layer, VX_EFLAG_STORAGE_LOB);
}

int32_t zyl_impl_layerinfo_get_qrbtype(VX_LAYERINFO layer, unsigned char* qrbtype)
{
    const int32_t rc = check_out(layer, qrbtype);
    // For example, eflags of 0x0101 gives 1: the mask leaves 0x0100 and the shift moves it to the
    // low byte.
    if (rc == 0)
        *qrbtype = static_cast<unsigned char>((layer->eflags & kQrbMask) >> 8);
    return rc;
}

int32_t zyl_impl_layerinfo_has_qrbtype(VX_LAYERINFO layer)
{
    // The mask covers eight bits, so every nonzero number in that byte gives 1.
    return predicate(layer, kQrbMask);
}

int32_t zyl_impl_layerinfo_set_qrbtype(VX_LAYERINFO layer, unsigned char qrbtype)
{
    const int32_t rc = check(layer);
    if (rc != 0)
        return rc;
    // Only 0 and 1 can be stored, although the byte has room for 255. Storing 0 clears the byte,
    // after which has_qrbtype returns 0.
    if (qrbtype > 1)
        return VX_INVALID_PARAM_VALUE;
    layer->eflags = (layer->eflags & ~kQrbMask) | (static_cast<uint32_t>(qrbtype) << 8);
    return 0;
}
