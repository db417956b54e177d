/*
 * include/vx_registration.h
 *    Registered tables of the client library: the registration-information object VX_REGINFO
 *    and the registration commands (create, alter, delete, look-ups by name and id, the lists,
 *    the dependent tables).
 *
 * INTERFACE ROUTINES
 *    VX_reginfo_...        - the registration-information object: life cycle, accessors, flags
 *    VX_registration_...   - the registration commands a connection sends to its server
 *
 * NOTES
 *    Every reginfo function but VX_reginfo_free and the six flag tests needs an open connection
 *    in the process (-5); a handle that is not a live VX_REGINFO gives -189, a null output or
 *    input text -65. The flag tests answer the flag's bit (non-zero) or 0, also 0 for a dead
 *    handle. The reginfo functions work on the local record only.
 *
 *    A registration list is one block of handles and records (every element a live VX_REGINFO),
 *    freed whole with VX_registration_free_info_list, never element by element. Dependent-table
 *    lists are freed with VX_registration_free_dependent_tables.
 */
#ifndef VX_REGISTRATION_H
#define VX_REGISTRATION_H

#include <stdint.h>
#include <time.h>

#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h" /* REGISTRATION */

typedef REGISTRATION* VX_REGINFO;

/* Bits of REGISTRATION.object_flags. */
#define VX_REG_ROWID_COLUMN 0x1
#define VX_REG_ZYL_ROWIDS 0x2
#define VX_REG_HAS_LAYER 0x4
#define VX_REG_MULTIVERSION 0x8
#define VX_REG_DEPENDENT_OBJECT 0x10
#define VX_REG_ROWLOCKS 0x20
#define VX_REG_HAS_RASTER 0x40
#define VX_REG_VIEW 0x80
#define VX_REG_LOCATOR 0x100
#define VX_REG_DEFINITION_PROTECTED 0x200
#define VX_REG_DATA_PROTECTED 0x400
#define VX_REG_HIDDEN 0x800
#define VX_REG_ALLOCATION_SINGLE 0x1000

/* Row-id allocation methods (meaningful with system row ids). */
#define VX_REGISTRATION_ROWID_ALLOCATION_SINGLE 1
#define VX_REGISTRATION_ROWID_ALLOCATION_MANY 2

/* Application ids of VX_reginfo_set_application_id, and its code for any other value (a code
 * outside the table of vx_codes.def: it has no message text). */
#define VX_APPLICATION_ID_NONE 1
#define VX_APPLICATION_ID_PROTECTED 1001
#define VX_INVALID_APPLICATION_ID (-501)

ZYL_BEGIN_DECLS

/* ---- the registration-information object ---- */

ZYL81_API int32_t VX_reginfo_create(VX_REGINFO* registration);
ZYL81_API void VX_reginfo_free(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_duplicate(VX_REGINFO src_reginfo, VX_REGINFO tgt_reginfo);

ZYL81_API int32_t VX_reginfo_get_id(VX_REGINFO registration, int32_t* reg_id);
ZYL81_API int32_t VX_reginfo_get_access(VX_REGINFO registration, int32_t* privileges);
/* The buffers hold the field's width: description 64, keyword 32, view name 160. */
ZYL81_API int32_t VX_reginfo_get_description(VX_REGINFO registration, char* description);
ZYL81_API int32_t VX_reginfo_get_creation_keyword(VX_REGINFO registration, char* config_keyword);
ZYL81_API int32_t VX_reginfo_get_mv_view_name(VX_REGINFO registration, char* mv_view_name);
/* minimum_id with system row ids, else 0. */
ZYL81_API int32_t VX_reginfo_get_minimum_id(VX_REGINFO registration, int32_t* minimum_id);
ZYL81_API int32_t VX_reginfo_get_reg_date(VX_REGINFO registration, struct tm* reg_date);
/* 1 or 2; -169 without system row ids. */
ZYL81_API int32_t VX_reginfo_get_rowid_allocation(VX_REGINFO registration, int32_t* method);
/* rowid_column holds 32 characters; type one of VX_REGISTRATION_ROW_ID_COLUMN_TYPE_*. */
ZYL81_API int32_t VX_reginfo_get_rowid_column(VX_REGINFO registration, char* rowid_column,
                                              int32_t* type);
/* database.owner.table or owner.table; the buffer holds 226 characters. */
ZYL81_API int32_t VX_reginfo_get_table_name(VX_REGINFO registration, char* table_name);
ZYL81_API int32_t VX_reginfo_get_application_id(VX_REGINFO registration, int32_t* application_id,
                                                int32_t* definition_protected,
                                                int32_t* data_protected);

ZYL81_API int32_t VX_reginfo_set_table_name(VX_REGINFO registration, const char* table_name);
ZYL81_API int32_t VX_reginfo_set_description(VX_REGINFO registration, const char* description);
ZYL81_API int32_t VX_reginfo_set_creation_keyword(VX_REGINFO registration,
                                                  const char* config_keyword);
ZYL81_API int32_t VX_reginfo_set_minimum_id(VX_REGINFO registration, int32_t minimum_id);
ZYL81_API int32_t VX_reginfo_set_rowid_column(VX_REGINFO registration, const char* rowid_column,
                                              int32_t type);
ZYL81_API int32_t VX_reginfo_set_rowid_allocation(VX_REGINFO registration, int32_t method);
ZYL81_API int32_t VX_reginfo_set_multiversion(VX_REGINFO registration, int32_t is_multiversion);
ZYL81_API int32_t VX_reginfo_set_rowlocks(VX_REGINFO registration, int32_t allow_row_lock);
ZYL81_API int32_t VX_reginfo_set_view(VX_REGINFO registration, int32_t is_view);
ZYL81_API int32_t VX_reginfo_set_locator(VX_REGINFO registration, int32_t has_locator);
ZYL81_API int32_t VX_reginfo_set_hidden(VX_REGINFO registration, int32_t is_hidden);
ZYL81_API int32_t VX_reginfo_set_application_id(VX_REGINFO registration, int32_t application_id,
                                                int32_t definition_protected,
                                                int32_t data_protected);

ZYL81_API int32_t VX_reginfo_has_layer(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_is_hidden(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_is_multiversion(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_allow_rowlocks(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_is_view(VX_REGINFO registration);
ZYL81_API int32_t VX_reginfo_has_locator(VX_REGINFO registration);

/* ---- the registration commands ---- */

ZYL81_API int32_t VX_registration_create(VX_CONNECTION handle, VX_REGINFO reginfo);
ZYL81_API int32_t VX_registration_alter(VX_CONNECTION handle, VX_REGINFO reginfo);
ZYL81_API int32_t VX_registration_delete(VX_CONNECTION handle, const char* table_name);
ZYL81_API int32_t VX_registration_get_info_by_id(VX_CONNECTION handle, int32_t reg_id,
                                                 VX_REGINFO reginfo);
ZYL81_API int32_t VX_registration_get_info(VX_CONNECTION handle, const char* table,
                                           VX_REGINFO reginfo);
/* The registrations the user may see that are not hidden. */
ZYL81_API int32_t VX_registration_get_info_list(VX_CONNECTION handle, VX_REGINFO** reg_list_addr,
                                                int32_t* count_addr);
/* The registrations of the tables changed between two states. */
ZYL81_API int32_t VX_registration_get_difference_list(VX_CONNECTION handle, int32_t state1_id,
                                                      int32_t state2_id,
                                                      VX_REGINFO** reg_list_addr,
                                                      int32_t* count_addr);
ZYL81_API void VX_registration_free_info_list(int32_t count, VX_REGINFO* reg_list);
/* The names of the tables whose rows depend on a registered table. */
ZYL81_API int32_t VX_registration_get_dependent_tables(VX_CONNECTION handle, const char* table,
                                                       char*** table_list,
                                                       int32_t* table_count);
/* Frees the names and the array; *table_count becomes 0. */
ZYL81_API void VX_registration_free_dependent_tables(char** table_list, int32_t* table_count);

ZYL_END_DECLS

#endif /* VX_REGISTRATION_H */
