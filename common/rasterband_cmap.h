/*
 * common/rasterband_cmap.h
 *    The colour map of a raster band and its stored form.
 *
 * INTERFACE ROUTINES
 *    VXS_rasterband_colormap_serialize      - the stored form in a new buffer
 *    VXS_rasterband_colormap_deserialize    - a new colour map from the stored form
 *    VXS_rasterband_colormap_free           - free a colour map and its entries
 *    VXS_rasterband_get_serialized_length   - leading total length of a stored colour map or
 *                                             statistics object
 *
 * NOTES
 *    An entry has four components when type is 2, else three; a component is 16 bits when
 *    component_width is 1, else 8 bits. In memory the entries are packed component after
 *    component, 16-bit components in host order.
 *
 *    Stored form, all integers big-endian:
 *      OFFSET  SIZE  DESCRIPTION
 *         0      4   total length of the stored object (16 + entry bytes)
 *         4      4   type
 *         8      4   component width
 *        12      4   entry count
 *        16      n   the entries; 16-bit components high byte first
 *
 *    Ownership: stored forms come from malloc (caller frees with free); a colour map from
 *    VXS_rasterband_colormap_deserialize is freed with VXS_rasterband_colormap_free, which
 *    frees its entries (malloc) with it.
 */
#ifndef COMMON_RASTERBAND_CMAP_H
#define COMMON_RASTERBAND_CMAP_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

typedef struct VXS_rasterband_colormap {
    int32_t type;            /* 2: four components per entry (with alpha); else three */
    int32_t component_width; /* 1: 16-bit components; 0: 8-bit */
    int32_t num_entries;     /* entries in the map */
    unsigned char* entries;  /* num_entries * components * (1 or 2) bytes, owned */
} VXS_rasterband_colormap;

/* The stored form of colormap in a new buffer (caller frees with free) and its length.
 * 0; -65 for a null argument or null entries; -66 for a negative entry count or a map too large
 * for a 32-bit length; -999 without memory. */
ZYLSHARED_API int32_t VXS_rasterband_colormap_serialize(const VXS_rasterband_colormap* colormap,
                                                        unsigned char** bytes, int32_t* length);
/* A new colour map from length stored bytes, or null (message
 * "VXS_rasterband_colormap_deserialize: invalid length.\n" through VXS_print_debug) when the
 * stored total length or the entry count disagrees with length, or without memory. */
ZYLSHARED_API VXS_rasterband_colormap* VXS_rasterband_colormap_deserialize(
    const unsigned char* bytes, int32_t length);
/* Frees the colour map and its entries; null is ignored. */
ZYLSHARED_API void VXS_rasterband_colormap_free(VXS_rasterband_colormap* colormap);
/* The big-endian total length in the first four bytes of a stored colour map or statistics
 * object; 0 for null. */
ZYLSHARED_API int32_t VXS_rasterband_get_serialized_length(const void* serialized);

ZYL_END_DECLS

#endif /* COMMON_RASTERBAND_CMAP_H */
