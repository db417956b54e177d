/*
 * include/vx_metadata.h
 *    Table metadata: free records of a registered table (a class, a property, a value and a
 *    description) kept in the instance's metadata table, tied to the table by its name and
 *    owner.
 *
 * INTERFACE ROUTINES
 *    VX_metadatainfo_create, VX_metadatainfo_free, VX_metadatainfo_duplicate,
 *    VX_metadatainfo_get_id, VX_metadatainfo_get_object_name, VX_metadatainfo_get_object_owner,
 *    VX_metadatainfo_get_object_type, VX_metadatainfo_get_classname,
 *    VX_metadatainfo_get_property, VX_metadatainfo_get_value, VX_metadatainfo_get_description,
 *    VX_metadatainfo_get_date, VX_metadatainfo_set_object_name, VX_metadatainfo_set_classname,
 *    VX_metadatainfo_set_property, VX_metadatainfo_set_value, VX_metadatainfo_set_description,
 *    VX_metadatainfo_set_object_type
 *    VX_table_metadata_add, VX_table_metadata_alter, VX_table_metadata_delete,
 *    VX_table_metadata_delete_where, VX_table_metadata_get_info_list,
 *    VX_table_metadata_free_info_list, VX_metadata_get_info_by_id, VX_metadata_get_info_list,
 *    VX_metadata_free_info_list
 *
 * NOTES
 *    A VX_METADATAINFO is a pointer to a heap record (VX_METADATA, zyl_records.h), made by
 *    VX_metadatainfo_create and freed by VX_metadatainfo_free; lists are arrays of such
 *    handles. The record functions need an open connection in the process (-5). Only the
 *    table's owner or the
 *    administrator changes its metadata (-25); the server stamps each record it adds with a
 *    new id, the table's name and owner, type 1 and the time, and an alter or delete touches
 *    only the table's own records. Where clauses are conditions on the metadata table's
 *    columns (record_id, object_name, object_owner, object_type, class_name, property,
 *    prop_value, description, creation_date). Lists are one block, freed with one call.
 */
#ifndef VX_METADATA_H
#define VX_METADATA_H

#include <stdint.h>
#include <time.h>

#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef VX_METADATA* VX_METADATAINFO;

ZYL_BEGIN_DECLS

/* A new record into *metadata_record, freed with VX_metadatainfo_free. -65, -5, -13. */
ZYL81_API int32_t VX_metadatainfo_create(VX_METADATAINFO* metadata_record);
/* Frees the record; null does nothing. */
ZYL81_API void VX_metadatainfo_free(VX_METADATAINFO metadata_record);
/* Copies every field. -5, -264 either invalid. */
ZYL81_API int32_t VX_metadatainfo_duplicate(VX_METADATAINFO source, VX_METADATAINFO target);
/* The record id (0 in a new record). -5, -264, -65 null output. */
ZYL81_API int32_t VX_metadatainfo_get_id(VX_METADATAINFO metadata_record, int32_t* record_id);
/* The table name (at least 160 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_object_name(VX_METADATAINFO metadata_record, char* name);
/* The table owner (at least 32 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_object_owner(VX_METADATAINFO metadata_record,
                                                   char* owner);
/* The object type (1 a table). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_object_type(VX_METADATAINFO metadata_record,
                                                  int32_t* object_type);
/* The class (at least 32 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_classname(VX_METADATAINFO metadata_record,
                                                char* classname);
/* The property (at least 32 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_property(VX_METADATAINFO metadata_record,
                                               char* property);
/* The value (at least 255 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_value(VX_METADATAINFO metadata_record, char* value);
/* The description (at least 64 characters). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_description(VX_METADATAINFO metadata_record,
                                                  char* description);
/* The time of the last addition or change as local broken-down time. -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_get_date(VX_METADATAINFO metadata_record, struct tm* date);
/* At most 159 characters (-66). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_set_object_name(VX_METADATAINFO metadata_record,
                                                  const char* name);
/* At most 31 characters (-66). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_set_classname(VX_METADATAINFO metadata_record,
                                                const char* classname);
/* At most 31 characters (-66). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_set_property(VX_METADATAINFO metadata_record,
                                               const char* property);
/* At most 254 characters (-66). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_set_value(VX_METADATAINFO metadata_record, const char* value);
/* At most 63 characters (-66). -5, -264, -65. */
ZYL81_API int32_t VX_metadatainfo_set_description(VX_METADATAINFO metadata_record,
                                                  const char* description);
/* Only 1 (a table); any other -265 and the field is kept. -5, -264. */
ZYL81_API int32_t VX_metadatainfo_set_object_type(VX_METADATAINFO metadata_record,
                                                  int32_t object_type);

/* Adds the records to the table. -65 null table or records, -37 a table name empty, blank or
   of 226 characters or more, -66 a count of 0 or less; the server's -25, -220, the read-only
   code. */
ZYL81_API int32_t VX_table_metadata_add(VX_CONNECTION handle, const char* table,
                                        int32_t record_count, VX_METADATAINFO* metadata_records);
/* Rewrites the class, property, value and description of the table's records named by the
   records' ids. Checks as add. */
ZYL81_API int32_t VX_table_metadata_alter(VX_CONNECTION handle, const char* table,
                                          int32_t record_count,
                                          VX_METADATAINFO* metadata_records);
/* Deletes the table's records among the ids. Checks as add. */
ZYL81_API int32_t VX_table_metadata_delete(VX_CONNECTION handle, const char* table,
                                           int32_t record_count, const int32_t* record_id_list);
/* Deletes the table's records that satisfy where_clause (null: all); -4 when none does. */
ZYL81_API int32_t VX_table_metadata_delete_where(VX_CONNECTION handle, const char* table,
                                                 const char* where_clause);
/* The table's records into *metadata_list and *record_count (freed with
   VX_table_metadata_free_info_list); null and 0 for none. -65, -37, -10 a broken reply, -13. */
ZYL81_API int32_t VX_table_metadata_get_info_list(VX_CONNECTION handle, const char* table,
                                                  VX_METADATAINFO** metadata_list,
                                                  int32_t* record_count);
/* Frees a list of the two list calls; nothing for a count of 0 or less or a null list. */
ZYL81_API void VX_table_metadata_free_info_list(int32_t record_count,
                                                VX_METADATAINFO* metadata_list);
/* The record of record_id into the caller's record. -264, -263 an id of 0 or less (nothing
   sent) or no such record. */
ZYL81_API int32_t VX_metadata_get_info_by_id(VX_CONNECTION handle, int32_t record_id,
                                             VX_METADATAINFO metadata_record);
/* The records satisfying where_clause (null: all). As VX_table_metadata_get_info_list. */
ZYL81_API int32_t VX_metadata_get_info_list(VX_CONNECTION handle, const char* where_clause,
                                            VX_METADATAINFO** metadata_list,
                                            int32_t* record_count);
/* As VX_table_metadata_free_info_list. */
ZYL81_API void VX_metadata_free_info_list(int32_t record_count, VX_METADATAINFO* metadata_list);

ZYL_END_DECLS

#endif /* VX_METADATA_H */
