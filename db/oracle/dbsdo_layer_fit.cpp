/*
 * db/oracle/dbsdo_layer_fit.cpp
 *    A layer's coordinate reference fitted to a geometry-object column's dimension elements,
 *    the column's data extent taking over when the bounds do not fit (see dbsdo_layer.h).
 *
 * INTERFACE ROUTINES
 *    db_sqltype_fit_coordref, db_sqltype_layer_from_metadata
 */
#include "db/oracle/dbsdo_layer.h"
#include "db/oracle/dbsdo_layer_extent.h"
#include "vx_codes.h"

int db_sqltype_fit_coordref(DB_CONTEXT* ctx, DB_SDO_GEOM_METADATA* entry, LAYER* layer)
{
    if (ctx == nullptr || entry == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    bool needs_data = false;
    int rc = db_sdo_fit_coordref_dims(entry, layer, nullptr, &needs_data);
    if (rc != 0 || !needs_data)
        return rc;
    VX_ENVELOPE extent{};
    double zrange[2] = {0, 0}, mrange[2] = {0, 0};
    if ((rc = db_sqltype_get_extent(ctx, layer, &extent, zrange, mrange)) != 0)
        return rc;
    return db_sdo_fit_coordref_dims(entry, layer, &extent, nullptr);
}

int db_sqltype_layer_from_metadata(DB_CONTEXT* ctx, DB_SDO_GEOM_METADATA* entry, LAYER* layer)
{
    return db_sqltype_fit_coordref(ctx, entry, layer);
}
