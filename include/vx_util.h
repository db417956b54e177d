/*
 * include/vx_util.h
 *    Services over column definitions, column and type names and the entity flag word, and
 *    readable listings of layers, schemas, records and features.
 *
 * INTERFACE ROUTINES
 *    VXS_get_spatial_column, VXS_get_coldefs_id, VXS_alloc_colnames,
 *    VXS_make_qualified_colnames                 - column definitions and names
 *    VXS_decode_entity_mask, VXS_eflags_to_geo_type - the entity flag word
 *    VXS_version_get_state_id                    - the current state of a version
 *    VXS_is_sql_keyword, VXS_ColName_Generate    - legal column names
 *    VXS_ColType_Chr2Int, VXS_ColType_Int2Chr    - column type names
 *    VXS_list_layer_info, VXS_list_colnames, VXS_list_attr_schema_list,
 *    VXS_list_attr_data_record, VXS_list_feature - listings on standard error
 *
 * NOTES
 *    Counts of column definitions are 16-bit. Only VXS_make_qualified_colnames and
 *    VXS_version_get_state_id talk to the server. Listings write formatted text to standard
 *    error and lock nothing: listings of several threads interleave.
 */
#ifndef VX_UTIL_H
#define VX_UTIL_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

/* The room VXS_ColName_Generate works in: names and prefixed names of at most 63 characters. */
#define VXS_COLNAME_SIZE 64

ZYL_BEGIN_DECLS

/* Copies the name of the first shape column (type 8) into name (32 bytes). 0; -1 none or a
   count of 0 or less; -65 null name or definitions. */
ZYL81_API int32_t VXS_get_spatial_column(char* name, int16_t count, const VX_COLUMN_DEF* defs);
/* The index of the first column named name, letter case ignored; -1 when none, for a count of
   0 or less, or a null or empty name or null definitions. */
ZYL81_API int32_t VXS_get_coldefs_id(const char* name, int16_t count, const VX_COLUMN_DEF* defs);
/* One block of count pointers followed by count slots of width bytes, each pointer at its slot,
   into *block (a block already there is freed first; free the new one with free()). -66 count
   or width 0 or less, or a block too large to size; -13. */
ZYL81_API int32_t VXS_alloc_colnames(int16_t count, int32_t width, char*** block);
/* Each column's qualified name (VX_table_make_qualified_name of database, owner, table and the
   column) into its slot (258 bytes each). The first failure; -66 count 0 or less; -65 null
   definitions or slots. */
ZYL81_API int32_t VXS_make_qualified_colnames(VX_CONNECTION connection, const char* database,
                                              const char* owner, const char* table, int16_t count,
                                              const VX_COLUMN_DEF* defs, char** slots);
/* The entity flag word of letters (n p l s a 3 + M A c N B W Q S); 0 when any character is not
   one of them. */
ZYL81_API uint32_t VXS_decode_entity_mask(const char* letters);
/* The geometry type code (20 to 31) of an entity flag word into *geo_type. 0; -65 null. */
ZYL81_API int32_t VXS_eflags_to_geo_type(uint32_t eflags, int32_t* geo_type);
/* The current state id of the named version. The first failure of the version calls. */
ZYL81_API int32_t VXS_version_get_state_id(VX_CONNECTION connection, const char* version_name,
                                           int32_t* state_id);
/* 1 when name is one of the reserved SQL words (letter case ignored), else 0. */
ZYL81_API int32_t VXS_is_sql_keyword(const char* name);
/* The column type (1 to 7) a type text names by any leading part ("D" double, "DA" date, "S"
   small integer; a leading "VX_" dropped); 0 for null, empty or unknown texts. */
ZYL81_API int32_t VXS_ColType_Chr2Int(const char* text);
/* The name of a column or geometry type code ("VX_INTEGER", "VX_POLYGON", ...);
   "VX_ColType_Unknown" and *rc -53 for other codes, else *rc 0 (rc may be null). */
ZYL81_API const char* VXS_ColType_Int2Chr(int32_t code, int32_t* rc);
/* A legal column name from name into out (VXS_COLNAME_SIZE bytes): "#" and "-" become "_"; a
   reserved word gets the prefix, or without one is delivered as it is with -292. 0; -65 null
   name or out; -66 a name or prefixed name longer than 63 characters (out empty). */
ZYL81_API int32_t VXS_ColName_Generate(char* out, const char* name, const char* prefix);

/* The layer's description, one field a line. 0. */
ZYL81_API int32_t VXS_list_layer_info(const LAYER* layer);
/* "n, <name>" a line. 0. */
ZYL81_API int32_t VXS_list_colnames(int16_t count, const char* const* names);
/* A table of the column definitions. 0; -1 null definitions with a count above 0. */
ZYL81_API int32_t VXS_list_attr_schema_list(int16_t count, const VX_COLUMN_DEF* defs);
/* Each column's value ("name = value") of one row. 0; -1 null value pointers. */
ZYL81_API int32_t VXS_list_attr_data_record(int16_t count, const VX_COLUMN_DEF* defs,
                                            void* const* values, const int16_t* indicators);
/* The feature's id, type, envelope, ranges, length or area and its points with distances. */
ZYL81_API void VXS_list_feature(VX_SHAPE shape, const LAYER* layer);

ZYL_END_DECLS

#endif /* VX_UTIL_H */
