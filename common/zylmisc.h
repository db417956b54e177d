/*
 * common/zylmisc.h
 *    Small services every deliverable shares: spatial-index kinds and grid-size rules, validators
 *    of the public records, the geometry error map, debug printing, dates and string helpers.
 *
 * INTERFACE ROUTINES
 *    VXS_spatial_index_array_to_params  - three grid-size doubles -> index kind and its values
 *    VXS_spatial_index_array_get_type   - the index kind alone
 *    VXS_spatial_index_params_to_array  - index kind and values -> three grid-size doubles
 *    VXS_map_shape_error_to_zyl         - geometry-library code -> result code
 *    VXS_print_debug                    - formatted output only when ZYLVERBOSE is set
 *    VXS_get_day_of_week                - 0 Sunday .. 6 Saturday
 *    VXS_get_day_of_year                - 1 for the first of January
 *    VXS_cell_size_equal                - raster cell sizes equal within a relative tolerance
 *    VXS_allocate_string_array          - count string slots of one width in one block
 *    VXS_print_banner                   - banner of the administration tools
 *    VXS_UpperCase, VXS_LowerCase       - case conversion in place
 *    VXS_RemoveSpaces                   - trims blanks, tabs and newlines in place
 *
 * NOTES
 *    Spatial-index kinds: 1 grid (up to three grid sizes), 0 DBTUNE, -1 none, -2 R-tree,
 *    -3 fixed (level), -4 hybrid (level, tiles). A layer keeps them in its three grid-size
 *    doubles: a first value above 0 is a grid; otherwise the first value is the kind and the
 *    second and third hold its values.
 */
#ifndef COMMON_ZYLMISC_H
#define COMMON_ZYLMISC_H

#include <stdint.h>
#include <stdio.h>

#include "zyl_export.h"

#define SPIDX_GRID 1
#define SPIDX_DBTUNE 0
#define SPIDX_NONE (-1)
#define SPIDX_RTREE (-2)
#define SPIDX_FIXED (-3)
#define SPIDX_HYBRID (-4)

ZYL_BEGIN_DECLS

/* Splits three grid-size doubles into the index kind and its values (unused values 0).
 * 0; -318 (kind set to -5) when the first value is neither above 0 nor a kind -4..0;
 * -65 for a missing output. */
ZYLSHARED_API int32_t VXS_spatial_index_array_to_params(double grid1, double grid2, double grid3,
                                                        int32_t* kind, double* value1,
                                                        double* value2, double* value3);

/* The index kind of three grid-size doubles by the same rule; 0, -318, -65. */
ZYLSHARED_API int32_t VXS_spatial_index_array_get_type(double grid1, double grid2, double grid3,
                                                       int32_t* kind);

/* Packs a kind and its values into three grid-size doubles; 0, -318 for a kind outside -4..1,
 * -65 for a missing output. */
ZYLSHARED_API int32_t VXS_spatial_index_params_to_array(int32_t kind, double value1, double value2,
                                                        double value3, double* grid1,
                                                        double* grid2, double* grid3);

/* The result code for a geometry-library code (0 -> 0, -2001..-2049 and -2999 by table, any
 * other value -1). */
ZYLSHARED_API int32_t VXS_map_shape_error_to_zyl(int32_t geometry_code);

/* printf to stream and flush, only when the environment variable ZYLVERBOSE is set.
 * 0, or -1 when writing or flushing fails. */
ZYLSHARED_API int32_t VXS_print_debug(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* Day of the week of a date, 0 Sunday to 6 Saturday; -66 for a month outside 1..12. */
ZYLSHARED_API int32_t VXS_get_day_of_week(int32_t month, int32_t day, int32_t year);

/* Day of the year of a date, 1 for the first of January; -66 for a month outside 1..12. */
ZYLSHARED_API int32_t VXS_get_day_of_year(int32_t month, int32_t day, int32_t year);

/* 1 when both cell sizes are above 0 and equal within a tolerance scaled by their magnitude
 * (or by the reference's, taken as its absolute value), else 0. */
ZYLSHARED_API int32_t VXS_cell_size_equal(double size_a, double size_b, double reference);

/* One zero-filled block of count pointers followed by count slots of width bytes, each pointer
 * at its slot. -65 without out pointer, -66 for a count or width of 0 or below, -1 without
 * memory. The caller frees the block once, with free(). */
ZYLSHARED_API int32_t VXS_allocate_string_array(char*** array, int32_t count, int32_t width);

/* Writes the tool banner: a blank line, the product line with release and build text, the tool
 * line and a rule. */
ZYLSHARED_API void VXS_print_banner(FILE* stream,           /* where to write */
                                    const char* build_text, /* holds "Build ..." or not */
                                    const char* tool_name);

/* Converts text in place to upper (lower) case; returns text. NULL is returned as it is. */
ZYLSHARED_API char* VXS_UpperCase(char* text);
ZYLSHARED_API char* VXS_LowerCase(char* text);

/* Removes blanks, tabs and newlines at both ends of text in place; NULL is ignored. */
ZYLSHARED_API void VXS_RemoveSpaces(char* text);

ZYL_END_DECLS

#endif /* COMMON_ZYLMISC_H */
