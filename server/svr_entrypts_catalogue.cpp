/*
 * server/svr_entrypts_catalogue.cpp
 *    The entry points of the spatial-reference commands (168 to 172).
 *
 * INTERFACE ROUTINES
 *    SV_spatialref_alter, SV_spatialref_create, SV_spatialref_delete, SV_spatialref_get_info,
 *    SV_spatialref_get_info_list
 *
 * NOTES
 *    A spatial reference is received into a record whose coordinate reference is made first
 *    and freed after the reply; the records sent are freed with their references. A list
 *    reply carries the list only when its count is above 0, as the client reads it.
 */
#include "comm/chanl_io.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "server/svr_entrypts.h"
#include "server/svr_funcs_sref.h"
#include "vx_codes.h"

namespace {

// A failed write after the code: -10, answered once more on the channel.
int32_t result_failed(SVR_CONNECTION* conn)
{
    S_write_return_code(conn, VX_NETWORK_IO_ERROR);
    return VX_NETWORK_IO_ERROR;
}

// A spatial-reference record that frees its coordinate reference.
struct Sref {
    VX_SPATIALREF rec{};
    Sref() = default;
    Sref(const Sref&) = delete;
    Sref& operator=(const Sref&) = delete;
    ~Sref() { QmCoordRefFree(rec.coordref); }
    // The empty coordinate reference the record is read into or filled in. 0 or its code.
    int32_t make()
    {
        const int32_t g = QmCoordRefCreate(&rec.coordref);
        return g == 0 ? 0 : VXS_map_shape_error_to_zyl(g);
    }
};

int32_t read_sref(SVR_CONNECTION* conn, Sref* s)
{
    const int32_t rc = CH_read_spatialref(conn->channel, &s->rec);
    s->rec.description[sizeof s->rec.description - 1] = '\0';
    s->rec.auth_name[sizeof s->rec.auth_name - 1] = '\0';
    return rc == 0 ? 0 : S_argument_failed(conn, rc);
}

// Code, then the record when the code is one that carries it.
int32_t send_sref(SVR_CONNECTION* conn, int32_t rc, bool with_record, const VX_SPATIALREF& rec)
{
    if (S_write_return_code(conn, rc) != 0)
        return VX_NETWORK_IO_ERROR;
    if (!with_record)
        return rc;
    return CH_write_spatialref(conn->channel, &rec) == 0 ? rc : result_failed(conn);
}

// 168 and 169: the reference made, the record read, the worker's code.
template <typename Work>
int32_t received_sref(SVR_CONNECTION* conn, Work work)
{
    Sref s;
    int32_t rc = s.make();
    if (rc != 0)
        return svr_reply(conn, rc);
    if ((rc = read_sref(conn, &s)) != 0)
        return rc;
    return work(s.rec);
}

}  // namespace

int32_t SV_spatialref_alter(SVR_CONNECTION* conn)
{
    return received_sref(conn, [&](VX_SPATIALREF& rec) {
        return svr_reply(conn, S_spatialref_alter(conn, &rec));
    });
}

int32_t SV_spatialref_create(SVR_CONNECTION* conn)
{
    return received_sref(conn, [&](VX_SPATIALREF& rec) {
        const int32_t rc = S_spatialref_create(conn, &rec);
        return send_sref(conn, rc, rc == 0 || rc == VX_SPATIALREF_EXISTS, rec);
    });
}

int32_t SV_spatialref_delete(SVR_CONNECTION* conn)
{
    int32_t srid = 0;
    const int32_t rc = svr_read_long_argument(conn, &srid);
    if (rc != 0)
        return rc;
    return svr_reply(conn, S_spatialref_delete(conn, srid));
}

int32_t SV_spatialref_get_info(SVR_CONNECTION* conn)
{
    int32_t srid = 0;
    int32_t rc = svr_read_long_argument(conn, &srid);
    if (rc != 0)
        return rc;
    Sref s;
    rc = s.make();
    if (rc == 0)
        rc = S_spatialref_get_info(conn, srid, &s.rec);
    return send_sref(conn, rc, rc == 0, s.rec);
}

int32_t SV_spatialref_get_info_list(SVR_CONNECTION* conn)
{
    VX_SPATIALREF* list = nullptr;
    int32_t count = 0;
    const int32_t rc = S_spatialref_get_info_list(conn, &list, &count);
    int32_t sent = S_write_return_code(conn, rc);
    if (rc == 0 && sent == 0) {
        sent = CH_write_long(conn->channel, count);
        if (sent == 0 && count > 0)
            sent = CH_write_spatialref_list(conn->channel, list, count);
        if (sent != 0)
            result_failed(conn);
    }
    S_spatialref_free_info_list(list, count);
    return rc != 0 ? rc : sent == 0 ? 0 : VX_NETWORK_IO_ERROR;
}
