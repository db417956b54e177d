/*
 * db/common/dbsref_io.cpp
 *    The spatial-reference rules both database libraries keep alike (see dbsref_io.h).
 */
#include "db/common/dbsref_io.h"

#include <cstdlib>
#include <cstring>

#include "geom/qmgeom.h"
#include "vx_codes.h"

int db_sref_check_record(const VX_SPATIALREF* r)
{
    // The reference is tested with the record because the checks below read through it.
    if (r == nullptr || r->coordref == nullptr)
        return VX_INVALID_POINTER;
    const COORDREF* cr = r->coordref;
    // The scan stops one byte past the limit, so an overlong text is never read whole: 1024 bytes
    // pass, 1025 are refused.
    if (cr->description != nullptr &&
        strnlen(cr->description, DB_SREF_TEXT_MAX + 1) > DB_SREF_TEXT_MAX)
        return VX_INVALID_PARAM_VALUE;
    // strnlen gives the full field size only when no terminator lies inside the field.
    if (strnlen(r->description, sizeof r->description) >= sizeof r->description ||
        strnlen(r->auth_name, sizeof r->auth_name) >= sizeof r->auth_name)
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

const char* db_sref_text(const COORDREF* cr)
{
    return cr->description != nullptr && cr->description[0] != '\0' ? cr->description : "UNKNOWN";
}

int db_sref_created(VX_SPATIALREF* r, int rc, int32_t srid, int32_t found)
{
    // Set before the failure return, so a failed create leaves 0 in the record, while its
    // reference keeps the srid it had.
    r->srid = rc == 0 ? srid : 0;
    if (rc != 0)
        return rc;
    r->coordref->srid = srid;
    return found ? VX_SPATIALREF_EXISTS : 0;
}

void DB_spatial_ref_free_info_list(VX_SPATIALREF* list, int32_t count)
{
    if (list == nullptr)
        return;
    // Each record owns its reference, so these go before the array that holds their pointers.
    for (int32_t i = 0; i < count; ++i)
        QmCoordRefFree(list[i].coordref);
    std::free(list);
}
