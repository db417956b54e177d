/*
 * include/vx_locator.h
 *    Locators: named, owned sets of properties with which the server-side plug-in "tandru"
 *    locates rows of a table; stored in the instance and attachable to registered tables.
 *
 * INTERFACE ROUTINES
 *    VX_locatorinfo_create, VX_locatorinfo_free, VX_locatorinfo_duplicate,
 *    VX_locatorinfo_get_id, VX_locatorinfo_get_name, VX_locatorinfo_get_owner,
 *    VX_locatorinfo_get_category, VX_locatorinfo_get_type, VX_locatorinfo_get_description,
 *    VX_locatorinfo_get_property_values, VX_locatorinfo_free_property_values,
 *    VX_locatorinfo_set_name, VX_locatorinfo_set_category, VX_locatorinfo_set_description,
 *    VX_locatorinfo_set_type, VX_locatorinfo_set_property_values, VX_locator_free_info_list
 *    VX_locator_create, VX_locator_alter, VX_locator_delete, VX_locator_get_info,
 *    VX_locator_get_info_by_id, VX_locator_get_info_list
 *    VX_table_add_locator, VX_table_delete_locator, VX_table_get_locator_list,
 *    VX_table_free_locator_list
 *    VX_locator_describe_output, VX_locator_free_descriptions, VX_stream_locate_table
 *
 * NOTES
 *    A record handle is a VX_LOCATORINFO* of VX_locatorinfo_create; the record owns its
 *    property arrays. The record functions but the free functions need an open connection in
 *    the process (-5). Content rule before a record is stored: a name of 1 to 31 characters
 *    without a point (-274), a category (-273), a type 0 to 2 (-277), at most 4096 properties,
 *    each named by 1 to 32 characters without "=", ";" or a double quote, with a value of at
 *    most 255 (-66). A locator of a type other than 0 (a template) is validated by the plug-in
 *    before it is stored; every failure around the plug-in is -271, the plug-in's message the
 *    connection's second message. A locator belongs to the user who created it. Lists are one
 *    block, freed with VX_locator_free_info_list.
 */
#ifndef VX_LOCATOR_H
#define VX_LOCATOR_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_stream.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define VX_LOCATOR_TEMPLATE 0
#define VX_LOCATOR_VALIDATED 1
#define VX_LOCATOR_DEFINED 2
#define VX_LOCATOR_MAX_PROPERTIES 4096

ZYL_BEGIN_DECLS

/* A new record into *locator, freed with VX_locatorinfo_free. -5, -65, -12. */
ZYL81_API int32_t VX_locatorinfo_create(VX_LOCATORINFO** locator);
/* Frees the record and its property arrays; null does nothing. */
ZYL81_API void VX_locatorinfo_free(VX_LOCATORINFO* locator);
/* Copies every field; the target gets its own copies of the properties. -5, -270, -13. */
ZYL81_API int32_t VX_locatorinfo_duplicate(VX_LOCATORINFO* src_locator,
                                           VX_LOCATORINFO* tgt_locator);
/* The id (0 until stored). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_id(VX_LOCATORINFO* locator, int32_t* locator_id);
/* The name (at least 32 characters). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_name(VX_LOCATORINFO* locator, char* name);
/* The owner (at least 32 characters). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_owner(VX_LOCATORINFO* locator, char* owner);
/* The category (at least 32 characters). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_category(VX_LOCATORINFO* locator, char* category);
/* The type. -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_type(VX_LOCATORINFO* locator, int32_t* type);
/* The description (at least 64 characters). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_get_description(VX_LOCATORINFO* locator, char* description);
/* The number of properties, and (above 0) new arrays of their names and values, freed with
   VX_locatorinfo_free_property_values. -5, -270, -65, -13. */
ZYL81_API int32_t VX_locatorinfo_get_property_values(VX_LOCATORINFO* locator, int32_t* num_props,
                                                     char*** properties, char*** values);
/* Frees arrays of VX_locatorinfo_get_property_values. */
ZYL81_API void VX_locatorinfo_free_property_values(int32_t num_props, char** properties,
                                                   char** values);
/* 1 to 31 characters (-66 for 32 or more), no point (-274). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_set_name(VX_LOCATORINFO* locator, const char* name);
/* At most 31 characters (-66). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_set_category(VX_LOCATORINFO* locator, const char* category);
/* At most 63 characters (-66). -5, -270, -65. */
ZYL81_API int32_t VX_locatorinfo_set_description(VX_LOCATORINFO* locator,
                                                 const char* description);
/* 0, 1 or 2 (-66 otherwise). -5, -270. */
ZYL81_API int32_t VX_locatorinfo_set_type(VX_LOCATORINFO* locator, int32_t type);
/* Replaces the properties (count 0: none). A null value is the empty text. -66 a negative
   count, more than 4096, a name empty, over 32 characters or holding "=", ";" or a double
   quote, a value over 255; -65 null arrays or names; on a failure the record has none. */
ZYL81_API int32_t VX_locatorinfo_set_property_values(VX_LOCATORINFO* locator, int32_t num_props,
                                                     char** properties, char** values);
/* Frees a list of VX_locator_get_info_list; nothing for a count of 0 or less or null. */
ZYL81_API void VX_locator_free_info_list(int32_t count, VX_LOCATORINFO** locator_list);

/* Stores the record as a new locator of the connection's user (the id is not read back).
   -270, the content rule, -271 a validation that failed, -276 the name is taken. */
ZYL81_API int32_t VX_locator_create(VX_CONNECTION handle, VX_LOCATORINFO* locator);
/* Rewrites the locator of the record's id. -270, the content rule, -25 not its owner. */
ZYL81_API int32_t VX_locator_alter(VX_CONNECTION handle, VX_LOCATORINFO* locator);
/* Deletes the locator named "owner.name" or "name" (the user's), its properties and links. */
ZYL81_API int32_t VX_locator_delete(VX_CONNECTION handle, const char* locator_name);
/* The locator named as for delete into the record. -65, -275 a name of 0 or over 64
   characters or of blanks, -270. */
ZYL81_API int32_t VX_locator_get_info(VX_CONNECTION handle, const char* locator_name,
                                      VX_LOCATORINFO* locator);
/* The locator of id into the record. -270, -275. */
ZYL81_API int32_t VX_locator_get_info_by_id(VX_CONNECTION handle, int32_t locator_id,
                                            VX_LOCATORINFO* locator);
/* Every locator, or those satisfying where_clause (a condition on l.locator_id, l.name,
   l.owner, l.category, l.type, l.description), in id order. -65, -10, -13. */
ZYL81_API int32_t VX_locator_get_info_list(VX_CONNECTION handle, const char* where_clause,
                                           VX_LOCATORINFO*** locator_list, int32_t* count_addr);

/* Links the locator to the registered table, storing it first when its id is 0. -37, -270,
   the content rule, -25 not the table's owner, -275. */
ZYL81_API int32_t VX_table_add_locator(VX_CONNECTION handle, const char* table,
                                       VX_LOCATORINFO* locator);
/* Removes the table's link to the locator named locator_name. -272 a table without locator. */
ZYL81_API int32_t VX_table_delete_locator(VX_CONNECTION handle, const char* table,
                                          const char* locator_name);
/* The table's locators into *locator_list and *num_locators (VX_table_free_locator_list).
   -37, -65, -272. */
ZYL81_API int32_t VX_table_get_locator_list(VX_CONNECTION handle, const char* table,
                                            VX_LOCATORINFO*** locator_list,
                                            int32_t* num_locators);
/* As VX_locator_free_info_list. */
ZYL81_API void VX_table_free_locator_list(int32_t num_locators, VX_LOCATORINFO** locator_list);

/* The columns the plug-in gives for the locator into *num_columns and *column_def (freed with
   VX_locator_free_descriptions); 0 and null first. -271 any failure around the plug-in. */
ZYL81_API int32_t VX_locator_describe_output(VX_CONNECTION handle, VX_LOCATORINFO* locator,
                                             int16_t* num_columns, VX_COLUMN_DEF** column_def);
/* Frees the definitions of VX_locator_describe_output; null does nothing. */
ZYL81_API void VX_locator_free_descriptions(VX_COLUMN_DEF* column_def);
/* Runs the locator against table and where_clause on the stream; the caller then fetches the
   located rows. -65 null arguments, -270, the content rule, the plug-in's own failure codes. */
ZYL81_API int32_t VX_stream_locate_table(VX_STREAM stream, const char* table,
                                         const char* where_clause, VX_LOCATORINFO* locator);

ZYL_END_DECLS

#endif /* VX_LOCATOR_H */
