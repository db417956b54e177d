/*
 * client/clsref.cpp
 *    The spatial-reference record and the client's spatial-reference calls (commands 168 to
 *    172).
 *
 * INTERFACE ROUTINES
 *    VX_spatialrefinfo_create, VX_spatialrefinfo_free, VX_spatialrefinfo_duplicate,
 *    VX_spatialrefinfo_get_srid, VX_spatialrefinfo_get_description,
 *    VX_spatialrefinfo_get_auth_name, VX_spatialrefinfo_get_auth_srid,
 *    VX_spatialrefinfo_get_coordref, VX_spatialrefinfo_set_description,
 *    VX_spatialrefinfo_set_auth_name, VX_spatialrefinfo_set_auth_srid,
 *    VX_spatialrefinfo_set_coordref, VX_spatialref_free_info_list
 *    VX_spatialref_alter, VX_spatialref_create, VX_spatialref_delete, VX_spatialref_get_info,
 *    VX_spatialref_get_info_list
 *
 * NOTES
 *    A record is sent with the text of its coordinate system, which is dropped again
 *    afterwards; a record received has its coordinate system rebuilt from the text. A reply
 *    read into the caller's record goes into a scratch record first, so a broken reply leaves
 *    the caller's record as it was.
 */
#include <cstdlib>
#include <cstring>

#include "client/clcref.h"
#include "client/cllist.h"
#include "client/clnt.h"
#include "client/clrecord.h"
#include "client/clutil.h"
#include "comm/chanl_io.h"
#include "common/zylmisc.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_spatialref.h"

namespace {

enum : int32_t {
    kAlter = 168,
    kCreate = 169,
    kDelete = 170,
    kGetInfo = 171,
    kGetInfoList = 172,
};

constexpr char kValidTag[4] = {'S', 'r', 'F', '\0'};
constexpr char kFreedTag[4] = {'f', 'R', 's', '\0'};

bool valid(const VX_SPATIALREF* r) { return r != nullptr && std::memcmp(r->tag, kValidTag, 4) == 0; }

// Zeroes the record and gives it its own coordinate reference.
int32_t set_up(VX_SPATIALREF* r)
{
    *r = VX_SPATIALREF{};
    const int32_t rc = VX_coordref_create(&r->coordref);
    if (rc != 0)
        return rc;
    std::memcpy(r->tag, kValidTag, sizeof kValidTag);
    return 0;
}

template <size_t N>
int32_t copy_in(char (&field)[N], const char* text)
{
    if (text == nullptr)
        return VX_INVALID_POINTER;
    if (std::strlen(text) >= N)
        return VX_INVALID_PARAM_VALUE;
    std::memcpy(field, text, std::strlen(text) + 1);
    return 0;
}

// The getter frame: -257 for an invalid record, -65 for a null output.
template <typename Out, typename Get>
int32_t get(VX_SPATIALREFINFO r, Out* out, Get g)
{
    return clrecord_get(valid(r) ? 0 : VX_SPATIALREFINFO_NOT_INIT, out, g);
}

// The record written with the text of its coordinate system, dropped again afterwards.
bool write_record(CHANLSYS* ch, VX_SPATIALREF* r, int32_t* rc)
{
    *rc = VXS_prepare_coordsys_for_transmission(r->coordref);
    if (*rc != 0)
        return false;
    const bool written = CH_write_spatialref(ch, r) == 0;
    std::free(r->coordref->description);
    r->coordref->description = nullptr;
    return written;
}

// A record of the reply into r: read into a scratch record, rebuilt, then moved in (r keeps
// its coordinate reference object, into which the received one is copied).
int32_t read_record(CHANLSYS* ch, VX_SPATIALREF* r)
{
    VX_SPATIALREF got{};
    if (CH_read_spatialref(ch, &got) != 0) {
        QmCoordRefFree(got.coordref);
        return VX_NETWORK_IO_ERROR;
    }
    int32_t rc = VXS_rebuild_transmitted_coordsys(got.coordref);
    if (rc == 0)
        rc = VXS_map_shape_error_to_client(QmCoordRefDuplicate(got.coordref, r->coordref));
    if (rc == 0) {
        COORDREF* keep = r->coordref;
        std::memcpy(r, &got, sizeof got);
        r->coordref = keep;
        r->description[sizeof r->description - 1] = '\0';
        r->auth_name[sizeof r->auth_name - 1] = '\0';
        std::memcpy(r->tag, kValidTag, sizeof kValidTag);
    }
    QmCoordRefFree(got.coordref);
    return rc;
}

// 168 and 169: the record sent; for create the stored record read back after 0 or -254.
int32_t record_command(VX_CONNECTION c, int32_t code, VX_SPATIALREFINFO r)
{
    int32_t rc = clnt_call_begin(c, 1);
    if (rc != 0)
        return rc;
    if (!valid(r))
        return VXS_connection_return(c, VX_SPATIALREFINFO_NOT_INIT);
    int32_t prepared = 0;
    rc = clnt_exchange(c, code, [&](CHANLSYS* ch) { return write_record(ch, r, &prepared); });
    if (prepared != 0)
        return VXS_connection_return(c, prepared);
    if (code == kCreate && (rc == 0 || rc == VX_SPATIALREF_EXISTS)) {
        const int32_t read = read_record(c->channel, r);
        if (read != 0)
            rc = read;
    }
    return VXS_connection_return(c, rc);
}

void release_scratch(VX_SPATIALREF* r) { QmCoordRefFree(r->coordref); }

// The list after a return code of 0 (count read already, above 0).
int32_t read_list(CHANLSYS* ch, int32_t count, VX_SPATIALREFINFO** list_addr, int32_t* count_addr)
{
    const auto n = static_cast<size_t>(count);
    VX_SPATIALREF* block = nullptr;
    VX_SPATIALREFINFO* handles = nullptr;
    if (clversion_alloc_allowed()) {
        block = static_cast<VX_SPATIALREF*>(std::calloc(n, sizeof(VX_SPATIALREF)));
        handles = static_cast<VX_SPATIALREFINFO*>(std::calloc(n, sizeof(VX_SPATIALREFINFO)));
    }
    if (block == nullptr || handles == nullptr) {
        std::free(block);
        std::free(handles);
        const int32_t dropped = cllist_drop<VX_SPATIALREF>(
            ch, count, [](CHANLSYS* c, VX_SPATIALREF* r) { return CH_read_spatialref(c, r); },
            release_scratch);
        return dropped != 0 ? dropped : VX_OUT_OF_CLMEM;
    }
    int32_t listed = 0;
    const bool read = CH_read_spatialref_list(ch, block, count, &listed) == 0 && listed == count;
    int32_t rc = read ? 0 : VX_NETWORK_IO_ERROR;
    for (size_t i = 0; rc == 0 && i < n; ++i) {
        std::memcpy(block[i].tag, kValidTag, sizeof kValidTag);
        block[i].description[sizeof block[i].description - 1] = '\0';
        block[i].auth_name[sizeof block[i].auth_name - 1] = '\0';
        handles[i] = &block[i];
        rc = VXS_rebuild_transmitted_coordsys(block[i].coordref);
    }
    if (rc != 0) {
        // every reference the read made is freed: a broken reply hands nothing out
        for (size_t i = 0; i < n; ++i)
            QmCoordRefFree(block[i].coordref);
        std::free(block);
        std::free(handles);
        return rc;
    }
    *list_addr = handles;
    *count_addr = count;
    return 0;
}

}  // namespace

/* ---- the record ---- */

int32_t zyl_impl_spatialrefinfo_create(VX_SPATIALREFINFO* spatialrefinfo)
{
    if (spatialrefinfo == nullptr)
        return VX_INVALID_POINTER;
    auto* r = static_cast<VX_SPATIALREF*>(std::calloc(1, sizeof(VX_SPATIALREF)));
    if (r == nullptr)
        return VX_OUT_OF_CLMEM;
    const int32_t rc = set_up(r);
    if (rc != 0) {
        std::free(r);
        return rc;
    }
    *spatialrefinfo = r;
    return 0;
}

void zyl_impl_spatialrefinfo_free(VX_SPATIALREFINFO spatialrefinfo)
{
    if (!valid(spatialrefinfo))
        return;
    std::memcpy(spatialrefinfo->tag, kFreedTag, sizeof kFreedTag);
    QmCoordRefFree(spatialrefinfo->coordref);
    std::free(spatialrefinfo);
}

int32_t zyl_impl_spatialrefinfo_duplicate(VX_SPATIALREFINFO src, VX_SPATIALREFINFO tgt)
{
    if (!valid(src) || !valid(tgt))
        return VX_SPATIALREFINFO_NOT_INIT;
    COORDREF* keep = tgt->coordref;
    const int32_t rc = VX_coordref_duplicate(src->coordref, keep);
    if (rc != 0)
        return rc;
    *tgt = *src;
    tgt->coordref = keep;
    return 0;
}

int32_t zyl_impl_spatialrefinfo_get_srid(VX_SPATIALREFINFO r, int32_t* srid)
{
    return get(r, srid, [&](int32_t* out) { *out = r->srid; });
}

int32_t zyl_impl_spatialrefinfo_get_description(VX_SPATIALREFINFO r, char* description)
{
    return get(r, description,
               [&](char* out) { std::memcpy(out, r->description, sizeof r->description); });
}

int32_t zyl_impl_spatialrefinfo_get_auth_name(VX_SPATIALREFINFO r, char* auth_name)
{
    return get(r, auth_name,
               [&](char* out) { std::memcpy(out, r->auth_name, sizeof r->auth_name); });
}

int32_t zyl_impl_spatialrefinfo_get_auth_srid(VX_SPATIALREFINFO r, int32_t* auth_srid)
{
    return get(r, auth_srid, [&](int32_t* out) { *out = r->auth_srid; });
}

int32_t zyl_impl_spatialrefinfo_get_coordref(VX_SPATIALREFINFO r, VX_COORDREF coordref)
{
    if (!valid(r))
        return VX_SPATIALREFINFO_NOT_INIT;
    if (coordref == nullptr)
        return VX_INVALID_POINTER;
    return VX_coordref_duplicate(r->coordref, coordref);
}

int32_t zyl_impl_spatialrefinfo_set_description(VX_SPATIALREFINFO r, const char* description)
{
    return valid(r) ? copy_in(r->description, description) : VX_SPATIALREFINFO_NOT_INIT;
}

int32_t zyl_impl_spatialrefinfo_set_auth_name(VX_SPATIALREFINFO r, const char* auth_name)
{
    return valid(r) ? copy_in(r->auth_name, auth_name) : VX_SPATIALREFINFO_NOT_INIT;
}

int32_t zyl_impl_spatialrefinfo_set_auth_srid(VX_SPATIALREFINFO r, int32_t auth_srid)
{
    if (!valid(r))
        return VX_SPATIALREFINFO_NOT_INIT;
    r->auth_srid = auth_srid;
    return 0;
}

int32_t zyl_impl_spatialrefinfo_set_coordref(VX_SPATIALREFINFO r, VX_COORDREF coordref)
{
    if (!valid(r))
        return VX_SPATIALREFINFO_NOT_INIT;
    if (coordref == nullptr)
        return VX_INVALID_POINTER;
    return VX_coordref_duplicate(coordref, r->coordref);
}

void zyl_impl_spatialref_free_info_list(int32_t count, VX_SPATIALREFINFO* list)
{
    if (list == nullptr || count <= 0 || !valid(list[0]))
        return;
    VX_SPATIALREF* block = list[0];
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(block[i].tag, kFreedTag, sizeof kFreedTag);
        QmCoordRefFree(block[i].coordref);
    }
    std::free(block);
    std::memset(list, 0, static_cast<size_t>(count) * sizeof(VX_SPATIALREFINFO));
    std::free(list);
}

/* ---- the server calls ---- */

int32_t zyl_impl_spatialref_alter(VX_CONNECTION handle, VX_SPATIALREFINFO spatialrefinfo)
{
    return record_command(handle, kAlter, spatialrefinfo);
}

int32_t zyl_impl_spatialref_create(VX_CONNECTION handle, VX_SPATIALREFINFO spatialrefinfo)
{
    return record_command(handle, kCreate, spatialrefinfo);
}

int32_t zyl_impl_spatialref_delete(VX_CONNECTION handle, int32_t srid)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    rc = clnt_exchange(handle, kDelete, [&](CHANLSYS* ch) { return CH_write_long(ch, srid) == 0; });
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_spatialref_get_info(VX_CONNECTION handle, int32_t srid,
                               VX_SPATIALREFINFO spatialrefinfo)
{
    int32_t rc = clnt_call_begin(handle, 1);
    if (rc != 0)
        return rc;
    if (!valid(spatialrefinfo))
        return VXS_connection_return(handle, VX_SPATIALREFINFO_NOT_INIT);
    rc = clnt_exchange(handle, kGetInfo, [&](CHANLSYS* ch) { return CH_write_long(ch, srid) == 0; });
    if (rc == 0)
        rc = read_record(handle->channel, spatialrefinfo);
    return VXS_connection_return(handle, rc);
}

int32_t zyl_impl_spatialref_get_info_list(VX_CONNECTION handle,
                                    VX_SPATIALREFINFO** spatialrefinfo_list_addr,
                                    int32_t* count_addr)
{
    int32_t rc = clnt_call_begin(handle, spatialrefinfo_list_addr != nullptr && count_addr != nullptr);
    if (rc != 0)
        return rc;
    *spatialrefinfo_list_addr = nullptr;
    *count_addr = 0;
    rc = clnt_exchange(handle, kGetInfoList, [](CHANLSYS*) { return true; });
    if (rc == 0) {
        int32_t count = 0;
        if (CH_read_long(handle->channel, &count) != 0 || !cllist_count_ok(count))
            rc = VX_NETWORK_IO_ERROR;
        else if (count > 0)
            rc = read_list(handle->channel, count, spatialrefinfo_list_addr, count_addr);
    }
    return VXS_connection_return(handle, rc);
}
