/*
 * client/clcad.cpp
 *    The CAD object of the client library.
 *
 * INTERFACE ROUTINES
 *    see clcad.h
 */
#include "client/clcad.h"

#include <cstdlib>
#include <cstring>

#include "client/clnt.h"

namespace {

constexpr char kValidTag[] = "CaD";
constexpr char kFreedTag[] = "dAc";
constexpr int32_t kNotCad = -125;
constexpr int32_t kNullPointer = -65;
constexpr int32_t kNoMemory = -13;

} // namespace

int32_t VXS_cad_info_ok(const CAD_STRUCT* cad)
{
    if (!cad || std::strncmp(cad->tag, kValidTag, sizeof cad->tag) != 0)
        return kNotCad;
    return 0;
}

int32_t VXS_initialize_cad(VX_CAD cad)
{
    if (!cad)
        return kNullPointer;
    // The data pointer is zeroed, not freed, so call this only on a record that owns no buffer.
    std::memset(cad, 0, sizeof *cad);
    std::memcpy(cad->tag, kValidTag, sizeof kValidTag);
    return 0;
}

int32_t VXS_cad_allocate_buffer(VX_CAD cad, int32_t size)
{
    if (VXS_cad_info_ok(cad) != 0)
        return kNotCad;
    // With a stored size of zero or more, a zero or negative request ends here, so the casts below
    // see positive values.
    if (cad->size >= size)
        return 0;
    // Without a buffer the whole new block gets zeroed; growing 100 bytes to 160 clears only bytes
    // 100 to 159.
    const int32_t old_size = cad->data ? cad->size : 0;
    void* grown = std::realloc(cad->data, static_cast<size_t>(size));
    // A failed realloc leaves the old block allocated, and cad->data still points to it.
    if (!grown)
        return kNoMemory;
    cad->data = static_cast<unsigned char*>(grown);
    std::memset(cad->data + old_size, 0, static_cast<size_t>(size - old_size));
    cad->size = size;
    return 0;
}

int32_t zyl_impl_cad_create(VX_CAD* cad)
{
    // Checked before the pointer, so a connection error wins over -65.
    const int32_t rc = VXS_any_connections();
    if (rc != 0)
        return rc;
    if (!cad)
        return kNullPointer;
    auto* created = static_cast<CAD_STRUCT*>(std::malloc(sizeof(CAD_STRUCT)));
    if (!created)
        return kNoMemory;
    VXS_initialize_cad(created);
    *cad = created;
    return 0;
}

void zyl_impl_cad_free(VX_CAD cad)
{
    if (!cad)
        return;
    // A buffer never allocated is null, which free accepts.
    std::free(cad->data);
    std::memcpy(cad->tag, kFreedTag, sizeof kFreedTag);
    std::free(cad);
}
