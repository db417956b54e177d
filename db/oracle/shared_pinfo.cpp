/*
 * db/oracle/shared_pinfo.cpp
 *    The process-information calls of the shared server state over this library's DBS_ calls:
 *    the connection's own row, the look-ups of other connections, the scan and the statistics
 *    writes.
 *
 * INTERFACE ROUTINES
 *    SM_pinfo_add, SM_pinfo_find, SM_pinfo_find_by_server, SM_pinfo_scan, SM_pinfo_update,
 *    SM_pinfo_delete
 *
 * NOTES
 *    Every call answers -65 for a null handle (the look-ups a null pointer). A look-up of the
 *    handle's own connection fills own_pinfo, of any other connection scratch_pinfo; the
 *    pointer returned is the handle's, valid until the next look-up of that kind.
 *
 *    The statistics rule is the first library's: with an interval of -1 (ZYLPROCSTATS unset
 *    for a direct connection) nothing is written; otherwise a write is skipped while fewer
 *    seconds than the interval have passed since the last one, so the close, which sets the
 *    interval and the last write's time to 0, always writes.
 */
#include <ctime>

#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_pinfo.h"
#include "db/oracle/shared.h"
#include "vx_codes.h"

namespace {

int32_t now_seconds()
{
    return static_cast<int32_t>(std::time(nullptr));
}

} // namespace

int SM_pinfo_add(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return DBS_insert_pinfo(server->ctx, zyl_id, server->pid, server->direct_connect);
}

SM_PINFO* SM_pinfo_find(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return nullptr;
    SM_PINFO* target = zyl_id == server->zyl_id ? &server->own_pinfo : &server->scratch_pinfo;
    return DBS_pinfo_find(server->ctx, zyl_id, target) == 0 ? target : nullptr;
}

SM_PINFO* SM_pinfo_find_by_server(SM_SERVER* server, int32_t process_id)
{
    if (server == nullptr)
        return nullptr;
    return DBS_pinfo_find_by_server(server->ctx, process_id, &server->scratch_pinfo) == 0
               ? &server->scratch_pinfo
               : nullptr;
}

int SM_pinfo_scan(SM_SERVER* server, int32_t operation, SM_PINFO* out)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return DBS_select_pinfo(server->ctx, operation, out, &server->pinfo_scan);
}

int SM_pinfo_update(SM_SERVER* server, SM_PINFO* pinfo)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    if (pinfo == nullptr ||
        !sm_procstats_write_due(server->stats_interval, &server->stats_time, now_seconds()))
        return 0;
    return DBS_pinfo_update(server->ctx, pinfo);
}

int SM_pinfo_delete(SM_SERVER* server, int32_t zyl_id)
{
    if (server == nullptr)
        return VX_INVALID_POINTER;
    return DBS_delete_pinfo(server->ctx, zyl_id);
}
