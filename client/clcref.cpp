/*
 * client/clcref.cpp
 *    The coordinate-reference object of the client library: each function checks that the process
 *    has an open connection and makes one geometry-library call, whose code it translates.
 *
 * INTERFACE ROUTINES
 *    VX_coordref_create, _free, _duplicate, the getters and setters (vx_shape.h)
 *    VXS_map_shape_error_to_client
 *
 * NOTES
 *    The reference belongs to the geometry library (COORDREF, geom/qmgeom.h); its coordinate
 *    system is a projection-library object. VX_coordref_get_coordsys hands out a copy, which the
 *    caller frees with kv_coordsys_del.
 */
#include "client/clcref.h"

#include "client/clnt.h"
#include "common/zylmisc.h"
#include "vx_signals.h"

namespace {

constexpr int32_t kNoMemory = -13;

/* The connection test, then the library call through the code translation. */
template <typename Call> int32_t with_connection(Call call)
{
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    return VXS_map_shape_error_to_client(call());
}

} // namespace

int32_t VXS_map_shape_error_to_client(int32_t geometry_code)
{
    const int32_t rc = VXS_map_shape_error_to_zyl(geometry_code);
    return rc == VXS_OUT_OF_MEMORY ? kNoMemory : rc;
}

int32_t zyl_impl_coordref_create(VX_COORDREF* coordref)
{
    return with_connection([&] { return QmCoordRefCreate(coordref); });
}

void zyl_impl_coordref_free(VX_COORDREF coordref)
{
    if (VXS_any_connections() == 0)
        QmCoordRefFree(coordref);
}

int32_t zyl_impl_coordref_duplicate(VX_COORDREF src_ref, VX_COORDREF tgt_ref)
{
    return with_connection([&] { return QmCoordRefDuplicate(src_ref, tgt_ref); });
}

int32_t zyl_impl_coordref_get_coordsys(VX_COORDREF coordref, struct kv_object** coordsys)
{
    return with_connection([&] { return QmCoordRefGetCoordSys(coordref, coordsys); });
}

int32_t zyl_impl_coordref_get_description(VX_COORDREF coordref, char* description)
{
    return with_connection([&] { return QmCoordRefGetDescription(coordref, description); });
}

int32_t zyl_impl_coordref_get_id(VX_COORDREF coordref, int32_t* coordsys_id)
{
    return with_connection([&] { return QmCoordRefGetId(coordref, coordsys_id); });
}

int32_t zyl_impl_coordref_get_srid(VX_COORDREF coordref, int32_t* srid)
{
    return with_connection([&] { return QmCoordRefGetSrId(coordref, srid); });
}

int32_t zyl_impl_coordref_get_xy(VX_COORDREF coordref, double* falsex, double* falsey, double* xyunits)
{
    return with_connection([&] { return QmCoordRefGetXY(coordref, falsex, falsey, xyunits); });
}

int32_t zyl_impl_coordref_get_xy_envelope(VX_COORDREF coordref, VX_ENVELOPE* extent)
{
    return with_connection([&] { return QmCoordRefGetXYEnvelope(coordref, extent); });
}

int32_t zyl_impl_coordref_get_z(VX_COORDREF coordref, double* falsez, double* zunits)
{
    return with_connection([&] { return QmCoordRefGetZ(coordref, falsez, zunits); });
}

int32_t zyl_impl_coordref_get_z_range(VX_COORDREF coordref, double* min_value, double* max_value)
{
    return with_connection([&] { return QmCoordRefGetZRange(coordref, min_value, max_value); });
}

int32_t zyl_impl_coordref_get_m(VX_COORDREF coordref, double* falsem, double* munits)
{
    return with_connection([&] { return QmCoordRefGetM(coordref, falsem, munits); });
}

int32_t zyl_impl_coordref_get_m_range(VX_COORDREF coordref, double* min_value, double* max_value)
{
    return with_connection([&] { return QmCoordRefGetMRange(coordref, min_value, max_value); });
}

int32_t zyl_impl_coordref_set_coordsys(VX_COORDREF coordref, const struct kv_object* coordsys)
{
    return with_connection([&] { return QmCoordRefSetCoordSys(coordref, coordsys); });
}

int32_t zyl_impl_coordref_set_by_description(VX_COORDREF coordref, const char* description)
{
    return with_connection([&] { return QmCoordRefSetByDescription(coordref, description); });
}

int32_t zyl_impl_coordref_set_by_id(VX_COORDREF coordref, int32_t coordsys_id)
{
    return with_connection([&] { return QmCoordRefSetById(coordref, coordsys_id); });
}

int32_t zyl_impl_coordref_set_xy(VX_COORDREF coordref, double falsex, double falsey, double xyunits)
{
    return with_connection([&] { return QmCoordRefSetXY(coordref, falsex, falsey, xyunits); });
}

int32_t zyl_impl_coordref_set_xy_by_envelope(VX_COORDREF coordref, const VX_ENVELOPE* extent)
{
    return with_connection([&] { return QmCoordRefSetXYByEnvelope(coordref, extent); });
}

int32_t zyl_impl_coordref_set_z(VX_COORDREF coordref, double falsez, double zunits)
{
    return with_connection([&] { return QmCoordRefSetZ(coordref, falsez, zunits); });
}

int32_t zyl_impl_coordref_set_z_by_range(VX_COORDREF coordref, double min_zvalue, double max_zvalue)
{
    return with_connection([&] { return QmCoordRefSetZByRange(coordref, min_zvalue, max_zvalue); });
}

int32_t zyl_impl_coordref_set_m(VX_COORDREF coordref, double falsem, double munits)
{
    return with_connection([&] { return QmCoordRefSetM(coordref, falsem, munits); });
}

int32_t zyl_impl_coordref_set_m_by_range(VX_COORDREF coordref, double min_mvalue, double max_mvalue)
{
    return with_connection([&] { return QmCoordRefSetMByRange(coordref, min_mvalue, max_mvalue); });
}
