/*
 * common/zylmisc.h
 *    Small services every deliverable shares: spatial-index kinds and grid-size rules, validators
 *    of the public records, the geometry error map, debug printing, dates and string helpers.
 *
 * INTERFACE ROUTINES
 *    VXS_spatial_index_array_to_params  - three grid-size doubles -> index kind and its values
 *    VXS_spatial_index_array_get_type   - the index kind alone
 *    VXS_spatial_index_params_to_array  - index kind and values -> three grid-size doubles
 *    VXS_layerinfo_get_spatial_index    - a layer's index kind and values, optionally checked
 *    VXS_layerinfo_get_spatial_index_type - a layer's index kind
 *    VXS_verify_spatial_index_parameters - the values a kind allows
 *    VXS_verify_grid_sizes              - grid sizes in system units: at least 256, each level 3x
 *    VXS_verify_registration            - content checks of the public records before they are
 *    VXS_verify_version                   sent or stored
 *    VXS_verify_rastercolumn
 *    VXS_verify_rasterband
 *    VXS_verify_raster
 *    VXS_verify_locator
 *    VXS_verify_column_def
 *    VXS_column_def_duplicate           - copy of a column-definition array
 *    VXS_rasconstraint_free             - frees a raster constraint with its band list
 *    VXS_rasterattr_clear               - resets a raster attribute record
 *    VXS_raster_present                 - whether a row carries a raster value
 *    VXS_initialize_queryinfo           - empty query information
 *    VXS_map_shape_error_to_zyl         - geometry-library code -> result code
 *    VXS_print_debug                    - formatted output only when ZYLVERBOSE is set
 *    VXS_verbose, VXS_set_verbose       - that switch, read once
 *    VXS_get_day_of_week                - 0 Sunday .. 6 Saturday
 *    VXS_get_day_of_year                - 1 for the first of January
 *    VXS_cell_size_equal                - raster cell sizes equal within a relative tolerance
 *    VXS_allocate_string_array          - count string slots of one width in one block
 *    VXS_print_banner                   - banner of the administration tools
 *    VXS_UpperCase, VXS_LowerCase       - case conversion in place
 *    VXS_RemoveSpaces                   - trims blanks, tabs and newlines in place
 *    VXS_lever_off                      - whether ZYLLEVERSOFF leaves a speed-up off (benchmarks)
 *    VXS_set_levers_off                 - the benchmarks' switch of those speed-ups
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

#include "common/stream_row.h"
#include "geom/qmgeom.h"
#include "zyl_export.h"
#include "zyl_records.h"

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

/* Validators: -65 for a missing record, else 0 or the first failure. */

/* -37 empty table name; -38 empty row-id column when object flag 1 (user row-id column) is set. */
ZYLSHARED_API int32_t VXS_verify_registration(const REGISTRATION* registration);

/* -171 empty name; -181 negative state id. */
ZYLSHARED_API int32_t VXS_verify_version(const VERSION* version);

/* -227 raster column id not above 0; -243 a statistics object without band flag 0x8000 or a
 * colour map without band flag 0x2000. */
ZYLSHARED_API int32_t VXS_verify_rasterband(const VX_RASBANDINFO* band);

/* -229 raster id not above 0; -227 raster column id not above 0. */
ZYLSHARED_API int32_t VXS_verify_raster(const VX_RASTERINFO* raster);

/* -274 empty name; -273 empty category; -277 type other than 0, 1, 2; -66 a property without a
 * name or value (or a negative property count). */
ZYLSHARED_API int32_t VXS_verify_locator(const VX_LOCATORINFO* locator);

/* -66 count 0 or below; -65 no definitions; -56 a name not of 1 to 32 characters or a negative
 * size; -53 a type outside 1 to 8. */
ZYLSHARED_API int32_t VXS_verify_column_def(int32_t count, const VX_COLUMN_DEF* columns);

/* A new array holding a copy of count definitions; -66 count 0 or below, -65, -13.
 * The caller frees *copy with free(). */
ZYLSHARED_API int32_t VXS_column_def_duplicate(int32_t count, const VX_COLUMN_DEF* columns,
                                               int32_t* copy_count, VX_COLUMN_DEF** copy);

/* Frees the constraint's band numbers and the record; NULL is ignored. */
ZYLSHARED_API void VXS_rasconstraint_free(VX_RASCONSTRAINT* constraint);

/* Resets the record to its empty state: ids, sizes, counts and flags 0, compression and pyramid
 * level -1, extent minimum 2147483647.0 and maximum 0.0, the band list freed when its count is
 * above 0. NULL is ignored. */
ZYLSHARED_API void VXS_rasterattr_clear(VX_RASTERATTR* rasterattr);

/* 1 when a raster column (type 9) of the row has a value (indicator 2), else 0. */
ZYLSHARED_API int32_t VXS_raster_present(const STREAM_ROW* row);

/* No columns, no construct, query type 4, no by clause, hints or logfile, entity mask 0; the tag
 * is left as it is. NULL is ignored. */
ZYLSHARED_API void VXS_initialize_queryinfo(VX_QUERYINFO* queryinfo);

/* A layer's spatial-index kind and values from its grid sizes (as
 * VXS_spatial_index_array_to_params). With check set, a kind other than 0 must pass
 * VXS_verify_spatial_index_parameters with the layer's coordinate reference, and kind 0 needs
 * the second and third grid sizes 0 (-317). 0, -65, -318, -317, -33, -141. */
ZYLSHARED_API int32_t VXS_layerinfo_get_spatial_index(const LAYER* layer, int32_t* kind, double* value1,
                                                      double* value2, double* value3, int32_t check);

/* A layer's spatial-index kind alone, unchecked; 0, -65, -318. */
ZYLSHARED_API int32_t VXS_layerinfo_get_spatial_index_type(const LAYER* layer, int32_t* kind);

/* The values a kind allows: -318 for a kind outside -4..1; -317 for a negative level or tiles
 * (-4, -3) or non-zero values with kind 0; kind 1 needs an active coordinate reference (a default
 * one when NULL; else -141) and grid sizes passing VXS_verify_grid_sizes (-33). */
ZYLSHARED_API int32_t VXS_verify_spatial_index_parameters(int32_t kind, double value1, double value2,
                                                          double value3, const COORDREF* coordref);

/* Grid sizes in coordinate units, converted to system units with the reference's xy units: the
 * first not 0 and at least 256; a second, when not 0, at least 256 and 3 times the first; a
 * third, when not 0, only with a second, at least 256 and 3 times the second. 0, -65, or -33
 * (a conversion failure included). */
ZYLSHARED_API int32_t VXS_verify_grid_sizes(const COORDREF* coordref, double grid1, double grid2, double grid3);

/* -37 empty table name; -38 empty raster column name; -141 a coordinate reference that is not
 * active. -65 for a missing record. */
ZYLSHARED_API int32_t VXS_verify_rastercolumn(const VX_RASCOLINFO* rastercolumn);

/* The result code for a geometry-library code (0 -> 0, -2001..-2049 and -2999 by table, any
 * other value -1). */
ZYLSHARED_API int32_t VXS_map_shape_error_to_zyl(int32_t geometry_code);

/* printf to stream and flush, only when the debug switch is on (VXS_verbose).
 * 0, or -1 when writing or flushing fails. */
ZYLSHARED_API int32_t VXS_print_debug(FILE* stream, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

/* 1 when debug output is on: the environment variable ZYLVERBOSE was set when it was first
   asked (once per copy of the shared services), or VXS_set_verbose turned it on since; else 0. */
ZYLSHARED_API int32_t VXS_verbose(void);
/* Turns debug output on (on != 0) or off for this copy of the shared services. */
ZYLSHARED_API void VXS_set_verbose(int32_t on);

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

/* 1 when the list of levers that are off names the speed-up lever (for example
   "read_ahead"), else 0. The list is the environment variable ZYLLEVERSOFF (comma-separated;
   unset, every speed-up is on) as it was at the first call of this copy of the shared
   services, until VXS_set_levers_off replaces it. Benchmarks measure each speed-up against the
   road without it. */
ZYLSHARED_API int32_t VXS_lever_off(const char* lever);
/* Replaces the list of levers that are off (as ZYLLEVERSOFF writes it; NULL or "": every
   speed-up on) of this copy of the shared services: a benchmark's switch between its runs,
   safe while other threads ask for levers. Each deliverable has its copy (tests/support/
   levers.h switches every copy of a process). */
ZYLSHARED_API void VXS_set_levers_off(const char* list);

ZYL_END_DECLS

#endif /* COMMON_ZYLMISC_H */
