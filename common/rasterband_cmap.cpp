/*
 * common/rasterband_cmap.cpp
 *    The colour map of a raster band and its stored form.
 *
 * INTERFACE ROUTINES
 *    See common/rasterband_cmap.h (stored layout).
 *
 * NOTES
 *    The reader checks the stored total length and the entry count against the given length
 *    before it allocates anything, and never reads past the given length.
 */
#include "common/rasterband_cmap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/comp_pixels.h"
#include "common/zylmisc.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

constexpr int32_t header_size = 16;

int32_t components_per_entry(int32_t type)
{
    return type == 2 ? 4 : 3;
}

int32_t component_bytes(int32_t component_width)
{
    return component_width == 1 ? 2 : 1;
}

/* Bytes of the entries of a map, or -1 when the count is negative or the object would not
 * fit a 32-bit length. */
int64_t entry_bytes(int32_t type, int32_t component_width, int32_t num_entries)
{
    if (num_entries < 0)
        return -1;
    const int64_t bytes = int64_t{num_entries} * components_per_entry(type)
                          * component_bytes(component_width);
    return bytes > INT32_MAX - header_size ? -1 : bytes;
}

/* Copies the entries between the host-order and the big-endian form: the same byte swap of
 * each 16-bit component both ways; 8-bit components are copied as they are. */
void swap_components(unsigned char* target, const unsigned char* source, int64_t bytes,
                     int32_t component_width)
{
    const auto n = static_cast<int32_t>(bytes);
    if (component_bytes(component_width) == 2)
        zyl_raster::reverse_pixels(target, source, n, 2, n);
    else if (n > 0)
        std::memcpy(target, source, static_cast<size_t>(n));
}

VXS_rasterband_colormap* invalid_length()
{
    VXS_print_debug(stderr, "VXS_rasterband_colormap_deserialize: invalid length.\n");
    return nullptr;
}

}  // namespace

int32_t VXS_rasterband_colormap_serialize(const VXS_rasterband_colormap* colormap,
                                          unsigned char** bytes, int32_t* length)
{
    if (colormap == nullptr || colormap->entries == nullptr || bytes == nullptr
        || length == nullptr)
        return VX_INVALID_POINTER;
    const int64_t entries =
        entry_bytes(colormap->type, colormap->component_width, colormap->num_entries);
    if (entries < 0)
        return VX_INVALID_PARAM_VALUE;
    const auto total = static_cast<int32_t>(header_size + entries);
    auto* out = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(total)));
    if (out == nullptr)
        return VXS_OUT_OF_MEMORY;
    zyl_raster::store_be32(out, total);
    zyl_raster::store_be32(out + 4, colormap->type);
    zyl_raster::store_be32(out + 8, colormap->component_width);
    zyl_raster::store_be32(out + 12, colormap->num_entries);
    swap_components(out + header_size, colormap->entries, entries, colormap->component_width);
    *bytes = out;
    *length = total;
    return 0;
}

VXS_rasterband_colormap* VXS_rasterband_colormap_deserialize(const unsigned char* bytes,
                                                             int32_t length)
{
    if (bytes == nullptr || length < header_size)
        return invalid_length();
    const int32_t total = zyl_raster::load_be32(bytes);
    const int32_t type = zyl_raster::load_be32(bytes + 4);
    const int32_t component_width = zyl_raster::load_be32(bytes + 8);
    const int32_t num_entries = zyl_raster::load_be32(bytes + 12);
    const int64_t entries = entry_bytes(type, component_width, num_entries);
    if (total != length || entries < 0 || header_size + entries != length)
        return invalid_length();
    auto* colormap =
        static_cast<VXS_rasterband_colormap*>(std::calloc(1, sizeof(VXS_rasterband_colormap)));
    if (colormap == nullptr)
        return nullptr;
    colormap->entries = static_cast<unsigned char*>(std::malloc(entries > 0 ? entries : 1));
    if (colormap->entries == nullptr) {
        std::free(colormap);
        return nullptr;
    }
    colormap->type = type;
    colormap->component_width = component_width;
    colormap->num_entries = num_entries;
    swap_components(colormap->entries, bytes + header_size, entries, component_width);
    return colormap;
}

void VXS_rasterband_colormap_free(VXS_rasterband_colormap* colormap)
{
    if (colormap == nullptr)
        return;
    std::free(colormap->entries);
    std::free(colormap);
}

int32_t VXS_rasterband_get_serialized_length(const void* serialized)
{
    if (serialized == nullptr)
        return 0;
    return zyl_raster::load_be32(static_cast<const unsigned char*>(serialized));
}
