/*
 * comm/zyllist.h
 *    Readable text dumps of the records that cross a channel, and the small text routines they
 *    share (entity names, entity-flag letters, storage kinds, privileges, dates, quoted strings,
 *    hexadecimal buffers, spatial-index parameters).
 *
 * INTERFACE ROUTINES
 *    Text routines
 *      VXS_list_indent          - the deeper prefix of a nested part (as spaces), and its width
 *      VXS_list_quote           - a text in double quotes, cut at 1024 characters, or "<null>"
 *      VXS_list_date            - a time value as local time through strftime
 *      VXS_list_privileges      - the names of the bits of a privilege mask
 *      VXS_list_storage_type    - the storage kinds of an entity-flag word
 *      VXS_list_entity_name     - the name of a shape's entity type
 *      VXS_decode_eflags        - the letters of an entity-flag word
 *      VXS_encode_eflags        - the entity-flag word of a letter string
 *      VXS_decode_spatial_index_parameters - the text of a spatial-index kind and its values
 *      VXS_list_buffer_hex      - a byte buffer in hexadecimal, up to a display limit
 *      VXS_list_buffer_text     - a text buffer, up to a display limit
 *      VXS_list_envelope        - an envelope in coordinate units
 *      VXS_list_range           - the minimum and maximum of one axis
 *    Record dumps (stream first, prefix last)
 *      VXS_list_layers, VXS_list_coordref, VXS_list_column_defs, VXS_list_column_def,
 *      VXS_list_input_descs, VXS_list_release, VXS_list_compressed_feature, VXS_list_shape,
 *      VXS_list_sql_construct, VXS_list_filters, VXS_list_query_info,
 *      VXS_list_spatial_index_stats, VXS_list_spatial_index_report, VXS_list_layer_stats,
 *      VXS_list_layer_locks, VXS_list_table_locks, VXS_list_version_locks,
 *      VXS_list_object_locks, VXS_list_metadata, VXS_list_registrations,
 *      VXS_list_raster_columns, VXS_list_raster_bands, VXS_list_raster,
 *      VXS_list_raster_constraint, VXS_list_states, VXS_list_versions, VXS_list_logfiles,
 *      VXS_list_index_defs, VXS_list_spatialrefs, VXS_list_locators
 *
 * NOTES
 *    The dumps only format: they never change a record, and they read shapes and coordinate
 *    references through the geometry library's read functions only. Output goes straight to the
 *    caller's stream with fprintf. Every line begins with the caller's prefix (NULL counts as "");
 *    nested parts use the deeper prefix of VXS_list_indent with an extra width of 2. A NULL record
 *    or array dumps nothing, and a dump never fails towards its caller.
 *
 *    Text fields of the records are NUL-terminated within their width (include/zyl_records.h).
 *
 *    VXS_list_quote returns its text in storage of the calling thread that its next call
 *    overwrites: print it before quoting again. The other text routines write into the caller's
 *    area, whose size the constants below give.
 */
#ifndef COMM_ZYLLIST_H
#define COMM_ZYLLIST_H

#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "zyl_export.h"
#include "zyl_records.h"

ZYL_BEGIN_DECLS

/* Sizes of the caller's areas of the text routines (bytes, NUL included). */
#define VXS_LIST_PRIVILEGES_SIZE 64
#define VXS_LIST_STORAGE_TYPE_SIZE 96
#define VXS_LIST_EFLAGS_SIZE 16
#define VXS_LIST_SPATIAL_INDEX_SIZE 128
#define VXS_LIST_DATE_SIZE 64

/* Longest text that VXS_list_quote shows whole; longer texts are cut there and end with "...". */
#define VXS_LIST_QUOTE_LIMIT 1024

/* ---------------------------------------------------------------------------------------------
 * Text routines
 * ------------------------------------------------------------------------------------------- */

/*
 * VXS_list_indent
 *    Writes into out as many spaces as the width of prefix (a tab counts 8, any other character
 *    1) plus extra, and returns that width; an empty string and 0 when the width is 0 or less.
 *    out must hold width + 1 bytes. A NULL prefix counts as ""; a NULL out returns the width only.
 */
ZYLSHARED_API int32_t VXS_list_indent(const char* prefix, /* the caller's prefix */
                                      char* out,          /* out: the deeper prefix */
                                      int32_t extra);     /* width to add */

/*
 * VXS_list_quote
 *    "<null>" for NULL; the text in double quotes; a text longer than VXS_LIST_QUOTE_LIMIT
 *    characters as its first 1024 characters and "..." inside the quotes. The result is borrowed:
 *    it lives in thread storage until this thread's next call.
 */
ZYLSHARED_API const char* VXS_list_quote(const char* text);

/*
 * VXS_list_date
 *    Formats the local time of value (seconds since 1970) with strftime and pattern into out
 *    (size bytes); an empty text when the time cannot be converted. 0, or -65 for a NULL out or
 *    pattern, -66 for a size below 1.
 */
ZYLSHARED_API int32_t VXS_list_date(time_t value,        /* seconds since 1970 */
                                    char* out,           /* out: the text */
                                    int32_t size,        /* bytes of out */
                                    const char* pattern);/* strftime pattern, "%c" in the dumps */

/*
 * VXS_list_privileges
 *    "SELECT" (2), "UPDATE" (4), "INSERT" (8), "DELETE" (0x10) for the bits set, in that order,
 *    joined by ", "; "<None>" when none is set. out holds VXS_LIST_PRIVILEGES_SIZE bytes.
 *    0, or -65 for a NULL out.
 */
ZYLSHARED_API int32_t VXS_list_privileges(int32_t privileges, char* out);

/*
 * VXS_list_storage_type
 *    The storage kinds of the bits of eflags, joined by ", ": "Spatial" (0x8000000),
 *    "ZYL_Binary" (0x1000000), "ZYL_LOB" (0x10000000), "Normalized" (0x800000), "WKB"
 *    (0x2000000), "SQL" (0x4000000; "SQL_External" when 0x8000000 is set too); "Unknown" when
 *    none is set. out holds VXS_LIST_STORAGE_TYPE_SIZE bytes. 0, or -65 for a NULL out.
 */
ZYLSHARED_API int32_t VXS_list_storage_type(uint32_t eflags, char* out);

/*
 * VXS_list_entity_name
 *    The name of an entity type, padded to 12 characters ("Point       ", "Multi Area  ", ...;
 *    "MultiSimpleLine" for 0x104), "Unknown Type" for any other value. The text is static.
 */
ZYLSHARED_API const char* VXS_list_entity_name(int32_t entity);

/*
 * VXS_decode_eflags
 *    The letters of the bits of eflags, in this order: n 1, p 2, s 4, l 8, a 0x10, A 0x200000,
 *    c 0x400000, 3 0x10000, + 0x40000, M 0x80000. out holds VXS_LIST_EFLAGS_SIZE bytes.
 *    0, or -65 for a NULL out.
 */
ZYLSHARED_API int32_t VXS_decode_eflags(uint32_t eflags, char* out);

/*
 * VXS_encode_eflags
 *    The entity-flag word with the bit of each letter set (the letters of VXS_decode_eflags, and
 *    N 0x800000). 0; -66, result untouched, for any other character; -65 for a NULL argument.
 */
ZYLSHARED_API int32_t VXS_encode_eflags(const char* letters, uint32_t* result);

/*
 * VXS_decode_spatial_index_parameters
 *    The text of a spatial-index kind and its values: "SPIDX_DBTUNE", "SPIDX_GRID,GRID0=100"
 *    (named) or "SPIDX_GRID,100" (unnamed), "SPIDX_FIXED,...", "SPIDX_HYBRID,...",
 *    "SPIDX_RTREE", "SPIDX_NONE", "SPIDX_UNKNOWN". A named grid text stops at the first value
 *    that is not above 0. out holds VXS_LIST_SPATIAL_INDEX_SIZE bytes. 0, or -65 for a NULL out.
 */
ZYLSHARED_API int32_t VXS_decode_spatial_index_parameters(int32_t kind, /* SPIDX_... (zylmisc.h) */
                                                          double p1, double p2, double p3,
                                                          int32_t named, /* keywords GRID0= ... */
                                                          char* out);

/*
 * VXS_list_buffer_hex
 *    "BufferInfo:" with the bytes shown (the smaller of length and limit) and the length, then
 *    "BufferInHex:" with the shown bytes as two hexadecimal digits each, in quotes, and "..."
 *    when bytes were left out; "<null>" for NULL bytes.
 */
ZYLSHARED_API void VXS_list_buffer_hex(FILE* stream, const void* bytes, int32_t length,
                                       int32_t limit, const char* prefix);

/*
 * VXS_list_buffer_text
 *    "BufferInfo:" as VXS_list_buffer_hex, then "BufferText:" with the first limit characters
 *    and "..." when limit is below length, else the whole text (at most length characters);
 *    "<null>" for NULL text.
 */
ZYLSHARED_API void VXS_list_buffer_text(FILE* stream, const char* text, int32_t length,
                                        int32_t limit, const char* prefix);

/* Two lines: MinX and MaxX, MinY and MaxY ("%16.5lf" each). */
ZYLSHARED_API void VXS_list_envelope(FILE* stream, const VX_ENVELOPE* envelope, const char* prefix);

/* One line: "Min<axis>:" and "Max<axis>:" ("%16.5lf" each). */
ZYLSHARED_API void VXS_list_range(FILE* stream, double minimum, double maximum, const char* axis,
                                  const char* prefix);

/* ---------------------------------------------------------------------------------------------
 * Record dumps: the lines of one record or of count records, one after another
 * ------------------------------------------------------------------------------------------- */

ZYLSHARED_API void VXS_list_layers(FILE* stream, const LAYER* layers, int32_t count, const char* prefix);
/* Origins, units, half units and round values of the three groups, the coordinate system's id
 * and text, the spatial reference id; "<None>" for a group the library cannot give. */
ZYLSHARED_API void VXS_list_coordref(FILE* stream, const COORDREF* coordref, const char* prefix);
/* A table of the columns between a heading and dashed lines; nothing for a count of 0 or less. */
ZYLSHARED_API void VXS_list_column_defs(FILE* stream, int16_t count, const VX_COLUMN_DEF* columns,
                                        const char* prefix);
ZYLSHARED_API void VXS_list_column_def(FILE* stream, const VX_COLUMN_DEF* column, const char* prefix);
ZYLSHARED_API void VXS_list_input_descs(FILE* stream, int16_t count, const VX_INPUT_DESC* descriptions,
                                        const char* prefix);
ZYLSHARED_API void VXS_list_release(FILE* stream, const VX_RELEASE* release, const char* prefix);
/* Feature id, point count, entity name, the first 25 bytes of the compressed buffer and the
 * annotation text when the buffer carries annotation. */
ZYLSHARED_API void VXS_list_compressed_feature(FILE* stream, const FEATURE_STRUCT* shape,
                                               const char* prefix);
/* Feature id, entity, point count, envelope, z and measure ranges, length or area, and a table of
 * all points with the plane distance to the previous point. The caller's record is not changed:
 * the library reads a copy of it marked live. Read failures print their message and end the dump. */
ZYLSHARED_API void VXS_list_shape(FILE* stream, const FEATURE_STRUCT* shape, const char* prefix);
ZYLSHARED_API void VXS_list_sql_construct(FILE* stream, const VX_SQL_CONSTRUCT* construct,
                                          const char* prefix);
ZYLSHARED_API void VXS_list_filters(FILE* stream, const VX_FILTER* filters, int32_t count,
                                    const char* prefix);
ZYLSHARED_API void VXS_list_query_info(FILE* stream, const VX_QUERYINFO* query_info, const char* prefix);
ZYLSHARED_API void VXS_list_spatial_index_stats(FILE* stream, const VX_SI_STATS* stats, const char* prefix);
/* The statistics of each grid level whose size is not 0, with ratios and the counts by group. */
ZYLSHARED_API void VXS_list_spatial_index_report(FILE* stream, const VX_SI_STATS* stats, double grid1,
                                                 double grid2, double grid3, const char* prefix);
ZYLSHARED_API void VXS_list_layer_stats(FILE* stream, const VX_LAYER_STATS* stats, const char* prefix);
ZYLSHARED_API void VXS_list_layer_locks(FILE* stream, const VX_LAYER_LOCKS* locks, int32_t count,
                                        const char* prefix);
ZYLSHARED_API void VXS_list_table_locks(FILE* stream, const VX_TABLE_LOCK* locks, int32_t count,
                                        const char* prefix);
ZYLSHARED_API void VXS_list_version_locks(FILE* stream, const VX_VERSION_LOCK* locks, int32_t count,
                                          const char* prefix);
ZYLSHARED_API void VXS_list_object_locks(FILE* stream, const VX_OBJECTLOCKINFO* locks, int32_t count,
                                         const char* prefix);
ZYLSHARED_API void VXS_list_metadata(FILE* stream, const VX_METADATA* records, int32_t count,
                                     const char* prefix);
ZYLSHARED_API void VXS_list_registrations(FILE* stream, const REGISTRATION* records, int32_t count,
                                          const char* prefix);
ZYLSHARED_API void VXS_list_raster_columns(FILE* stream, const VX_RASCOLINFO* records, int32_t count,
                                           const char* prefix);
ZYLSHARED_API void VXS_list_raster_bands(FILE* stream, const VX_RASBANDINFO* records, int32_t count,
                                         const char* prefix);
ZYLSHARED_API void VXS_list_raster(FILE* stream, const VX_RASTERINFO* raster, const char* prefix);
ZYLSHARED_API void VXS_list_raster_constraint(FILE* stream, const VX_RASCONSTRAINT* constraint,
                                              const char* prefix);
/* The ancestor ids are decoded only inside the byte length that the lineage's first varLONG
 * gives. */
ZYLSHARED_API void VXS_list_states(FILE* stream, const STATE* states, int32_t count, const char* prefix);
ZYLSHARED_API void VXS_list_versions(FILE* stream, const VERSION* versions, int32_t count,
                                     const char* prefix);
ZYLSHARED_API void VXS_list_logfiles(FILE* stream, const LOGFILE* logfiles, int32_t count,
                                     const char* prefix);
ZYLSHARED_API void VXS_list_index_defs(FILE* stream, int16_t count, const VX_INDEX_DEF* definitions,
                                       const char* prefix);
ZYLSHARED_API void VXS_list_spatialrefs(FILE* stream, const VX_SPATIALREF* records, int32_t count,
                                        const char* prefix);
ZYLSHARED_API void VXS_list_locators(FILE* stream, const VX_LOCATORINFO* locators, int32_t count,
                                     const char* prefix);

ZYL_END_DECLS

#endif /* COMM_ZYLLIST_H */
