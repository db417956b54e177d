/*
 * db/interface/dblocator_io.h
 *    From dblocator_io.h, what the server calls. The module: Locators: rows of the locators table
 *    with their properties kept as metadata records, and their links to registered tables.
 */
#ifndef DB_INTERFACE_DBLOCATOR_IO_H
#define DB_INTERFACE_DBLOCATOR_IO_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
/* Inserts the locator row (the record's id, name, owner, category, type, description) and one
 * property record per property with ids[i], names[i] and values[i]. -276 when a locator of
 * that name and owner exists (no property is written then). */
ZYLSQLSRVR81_API int DB_sp_zyllocators_def_insert(DB_CONTEXT* ctx, const VX_LOCATORINFO* locator,
                                                  const int32_t* ids, char** names,
                                                  char** values);
/* Replaces the definition (category, type, description, name) of the locator of the record's
 * id and its properties: those of the stored name and owner are deleted, the record's are
 * written with ids. -275 when no locator has the id; -276 a name taken. */
ZYLSQLSRVR81_API int DB_sp_zyllocators_def_update(DB_CONTEXT* ctx, const VX_LOCATORINFO* locator,
                                                  const int32_t* ids, char** names,
                                                  char** values);
/* Deletes the locator, its properties and every table's link to it, whoever owns the table
 * (the links are part of the locator); *registrations (malloc'd, caller frees; null when none)
 * and *count: the tables linked to it and to no other, whose locator bit the delete cleared
 * in the table registry. */
ZYLSQLSRVR81_API int DB_sp_zyllocators_def_delete(DB_CONTEXT* ctx, int32_t locator_id,
                                                  int32_t** registrations, int32_t* count);
/* name: "owner.name" (split at the last point) or a name of the current user's. -275 none,
 * also for a part of more than 31 characters. */
ZYLSQLSRVR81_API int DB_locator_get_info(DB_CONTEXT* ctx, const char* name,
                                         VX_LOCATORINFO* locator);
ZYLSQLSRVR81_API int DB_locator_get_info_by_id(DB_CONTEXT* ctx, int32_t locator_id,
                                               VX_LOCATORINFO* locator);
/* Every locator, or those satisfying where (a condition on the columns of the locators table
 * l, with or without a leading "where"), in id order into *list and *count (null and 0 for
 * none); freed with DB_locator_free_info_list. */
ZYLSQLSRVR81_API int DB_locator_get_info_list(DB_CONTEXT* ctx, const char* where,
                                              VX_LOCATORINFO** list, int32_t* count);
ZYLSQLSRVR81_API void DB_locator_free_info_list(VX_LOCATORINFO* list, int32_t count);
/* The number of tables' link records naming the locator into *count. */
ZYLSQLSRVR81_API int DB_locator_link_count(DB_CONTEXT* ctx, int32_t locator_id, int32_t* count);
/* Frees the property arrays of a record read (null arrays are none). */
ZYLSQLSRVR81_API void DB_locator_free_properties(VX_LOCATORINFO* locator);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLOCATOR_IO_H */
