/*
 * db/oracle/dblayer_io_metadata_dims.cpp
 *    The dimension elements of a layer's metadata entry (see dblayer_io_metadata.h).
 *
 * INTERFACE ROUTINES
 *    db_sdo_dim_elements, db_sqltype_make_dim_elements
 *
 * NOTES
 *    Bounds from a coordinate reference are the extent its 32-bit system units reach; units
 *    not above 0 have no extent and are refused (-66) rather than divided by. The srid is the
 *    keyword's SDO_SRID when the instance has that spatial reference, else the layer's own
 *    (its reference's srid, or that of an equal stored reference; 0 when none), so that the
 *    entry names the reference that cs_srs serves for it.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/oracle/dbget_layer.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbsref_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr uint32_t kEflag3d = 0x10000;
constexpr uint32_t kEflagMeasured = 0x80000;

struct Range {
    double lower = 0.0;
    double upper = 0.0;
};

/* A double parameter of the keyword is set when it is not -1.0. */
bool is_set(double value)
{
    return value != -1.0;
}

double or_default(double value, double fallback)
{
    return is_set(value) ? value : fallback;
}

/* false origin to the largest system-unit coordinate; the Part's exception for units not above 1
 * with an origin above 1 keeps the bound at the largest value itself. */
Range reference_range(double origin, double units)
{
    Range r{origin, origin + DB_SDO_MAX_SYSTEM_UNITS / units};
    if (units <= 1.0 && origin > 1.0)
        r.upper = DB_SDO_MAX_SYSTEM_UNITS;
    return r;
}

void set_dim(DB_SDO_DIM_ELEMENT* d, const char* name, const char* fallback_name, double lb,
             double ub, double tolerance, Range base, double fallback_tolerance)
{
    const char* chosen = name[0] != '\0' ? name : fallback_name;
    std::snprintf(d->name, sizeof d->name, "%s", chosen);
    d->lower = or_default(lb, base.lower);
    d->upper = or_default(ub, base.upper);
    d->tolerance = or_default(tolerance, fallback_tolerance);
}

void copy_field(char* field, size_t size, const char* text)
{
    std::snprintf(field, size, "%s", text);
}

} // namespace

int db_sdo_dim_elements(const LAYER* layer, const DB_LAYER_STORAGE_CONFIG* c, int32_t source,
                        DB_SDO_GEOM_METADATA* entry)
{
    if (layer == nullptr || c == nullptr || entry == nullptr)
        return VX_INVALID_POINTER;
    const COORDREF* cr = layer->coordref;
    if (source == 1 && (cr == nullptr || cr->xyunits <= 0.0 ||
                        ((layer->eflags & kEflag3d) != 0 && cr->zunits <= 0.0) ||
                        ((layer->eflags & kEflagMeasured) != 0 && cr->munits <= 0.0)))
        return VX_INVALID_PARAM_VALUE;
    std::memset(entry, 0, sizeof *entry);
    copy_field(entry->owner, sizeof entry->owner, layer->owner);
    copy_field(entry->table_name, sizeof entry->table_name, layer->table_name);
    copy_field(entry->column_name, sizeof entry->column_name, layer->spatial_column);
    Range x, y, z, m;
    if (source == 1) {
        x = reference_range(cr->falsex, cr->xyunits);
        y = reference_range(cr->falsey, cr->xyunits);
        if (layer->eflags & kEflag3d)
            z = {cr->falsez, cr->falsez + DB_SDO_MAX_SYSTEM_UNITS / cr->zunits};
        if (layer->eflags & kEflagMeasured)
            m = {cr->falsem, cr->falsem + DB_SDO_MAX_SYSTEM_UNITS / cr->munits};
    } else {
        x = {layer->envelope.minx, layer->envelope.maxx};
        y = {layer->envelope.miny, layer->envelope.maxy};
    }
    entry->fixed_extent =
        is_set(c->sdo_lb_1) && is_set(c->sdo_ub_1) && is_set(c->sdo_lb_2) && is_set(c->sdo_ub_2);
    set_dim(&entry->dims[0], c->sdo_dimname_1, "", c->sdo_lb_1, c->sdo_ub_1, c->sdo_tolerance_1, x,
            DB_SDO_XY_TOLERANCE);
    set_dim(&entry->dims[1], c->sdo_dimname_2, "", c->sdo_lb_2, c->sdo_ub_2, c->sdo_tolerance_2, y,
            DB_SDO_XY_TOLERANCE);
    entry->dim_count = 2;
    if (layer->eflags & kEflag3d)
        set_dim(&entry->dims[entry->dim_count++], c->sdo_dimname_3, "DEFAULT_3D", c->sdo_lb_3,
                c->sdo_ub_3, c->sdo_tolerance_3, z, DB_SDO_ZM_TOLERANCE);
    if (layer->eflags & kEflagMeasured)
        set_dim(&entry->dims[entry->dim_count++], c->sdo_dimname_4, "M", c->sdo_lb_4, c->sdo_ub_4,
                c->sdo_tolerance_4, m, DB_SDO_ZM_TOLERANCE);
    return 0;
}

int db_sqltype_make_dim_elements(DB_CONTEXT* ctx, const LAYER* layer,
                                 const DB_LAYER_STORAGE_CONFIG* config, int32_t source,
                                 DB_SDO_GEOM_METADATA* entry)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    int rc = db_sdo_dim_elements(layer, config, source, entry);
    if (rc != 0)
        return rc;
    return db_guard([&]() -> int {
        if (config->sdo_srid > 0 && db_sref_exists(ctx, config->sdo_srid) == 0) {
            entry->srid = config->sdo_srid;
            return 0;
        }
        db_ctx_clear_error(ctx);
        const COORDREF* cr = layer->coordref;
        if (cr == nullptr)
            return 0;
        if (cr->srid > 0) {
            entry->srid = cr->srid;
            return 0;
        }
        int32_t srid = 0;
        rc = db_find_srid_by_coordref(ctx, cr, &srid);
        if (rc == 0)
            entry->srid = srid;
        return rc == 0 || rc == VX_OPERATION_FAILED ? 0 : rc;
    });
}
