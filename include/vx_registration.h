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

/* A new, empty registration description into *registration (out; minimum id 1, no flags). Fill it
   with the VX_reginfo_set_ functions for VX_registration_create, or from the server with
   VX_registration_get_info. -12 when memory runs out. Free it with VX_reginfo_free. */
ZYL81_API int32_t VX_reginfo_create(VX_REGINFO* registration);
/* Frees the registration description; null does nothing. Never free an element of a list this
   way. */
ZYL81_API void VX_reginfo_free(VX_REGINFO registration);
/* Copies src_reginfo over the existing description tgt_reginfo. */
ZYL81_API int32_t VX_reginfo_duplicate(VX_REGINFO src_reginfo, VX_REGINFO tgt_reginfo);

/* The registration id the server gave the table into *reg_id (out); 0 before it is registered. */
ZYL81_API int32_t VX_reginfo_get_id(VX_REGINFO registration, int32_t* reg_id);
/* The privileges of the connected user on the table, as read from the server, into *privileges
   (out; VX_SELECT_PRIVILEGE and the others). */
ZYL81_API int32_t VX_reginfo_get_access(VX_REGINFO registration, int32_t* privileges);
/* The buffers hold the field's width: description 64, keyword 32, view name 160. */
ZYL81_API int32_t VX_reginfo_get_description(VX_REGINFO registration, char* description);
/* Copies the configuration keyword into config_keyword (out, 32 bytes). */
ZYL81_API int32_t VX_reginfo_get_creation_keyword(VX_REGINFO registration, char* config_keyword);
/* Copies the name of the table's multiversion view into mv_view_name (out, 160 bytes; empty when
   there is none). */
ZYL81_API int32_t VX_reginfo_get_mv_view_name(VX_REGINFO registration, char* mv_view_name);
/* minimum_id with system row ids, else 0. */
ZYL81_API int32_t VX_reginfo_get_minimum_id(VX_REGINFO registration, int32_t* minimum_id);
/* The time the table was registered, as local time, into *reg_date (out). */
ZYL81_API int32_t VX_reginfo_get_reg_date(VX_REGINFO registration, struct tm* reg_date);
/* 1 or 2; -169 without system row ids. */
ZYL81_API int32_t VX_reginfo_get_rowid_allocation(VX_REGINFO registration, int32_t* method);
/* rowid_column holds 32 characters; type one of VX_REGISTRATION_ROW_ID_COLUMN_TYPE_*. */
ZYL81_API int32_t VX_reginfo_get_rowid_column(VX_REGINFO registration, char* rowid_column,
                                              int32_t* type);
/* database.owner.table or owner.table; the buffer holds 226 characters. */
ZYL81_API int32_t VX_reginfo_get_table_name(VX_REGINFO registration, char* table_name);
/* The application protection into *application_id (out: VX_APPLICATION_ID_PROTECTED when the
   definition or the data is protected, else VX_APPLICATION_ID_NONE), *definition_protected and
   *data_protected (out, 0 or 1). */
ZYL81_API int32_t VX_reginfo_get_application_id(VX_REGINFO registration, int32_t* application_id,
                                                int32_t* definition_protected,
                                                int32_t* data_protected);

/* Names the table to register (at most 159 characters, not blank; -66). */
ZYL81_API int32_t VX_reginfo_set_table_name(VX_REGINFO registration, const char* table_name);
/* Sets the description (at most 63 characters, else -66). */
ZYL81_API int32_t VX_reginfo_set_description(VX_REGINFO registration, const char* description);
/* Sets the configuration keyword the registration's tables are created with (at most 31
   characters, else -66). */
ZYL81_API int32_t VX_reginfo_set_creation_keyword(VX_REGINFO registration,
                                                  const char* config_keyword);
/* Sets the lowest row id the system hands out for the table (not 0, -66). */
ZYL81_API int32_t VX_reginfo_set_minimum_id(VX_REGINFO registration, int32_t minimum_id);
/* Names the table's row-id column and who keeps it: type VX_REGISTRATION_ROW_ID_COLUMN_TYPE_ZYL
   (the system fills it on insert), _USER (the program does) or _NONE (no row-id column;
   rowid_column is ignored). A name holds 1 to 31 characters (-66). */
ZYL81_API int32_t VX_reginfo_set_rowid_column(VX_REGINFO registration, const char* rowid_column,
                                              int32_t type);
/* Sets the way system row ids are handed out, VX_REGISTRATION_ROWID_ALLOCATION_SINGLE or _MANY
   (-66 otherwise); -169 unless the system keeps the row ids. */
ZYL81_API int32_t VX_reginfo_set_rowid_allocation(VX_REGINFO registration, int32_t method);
/* is_multiversion non-zero makes the table multiversioned (versioned edits in states) once the
   registration is created or altered; 0 ends it. */
ZYL81_API int32_t VX_reginfo_set_multiversion(VX_REGINFO registration, int32_t is_multiversion);
/* allow_row_lock non-zero enables row locks on the table (vx_rowlock.h); 0 disables them. */
ZYL81_API int32_t VX_reginfo_set_rowlocks(VX_REGINFO registration, int32_t allow_row_lock);
/* is_view non-zero marks the registered table as a view. */
ZYL81_API int32_t VX_reginfo_set_view(VX_REGINFO registration, int32_t is_view);
/* has_locator non-zero marks the table as having a locator. */
ZYL81_API int32_t VX_reginfo_set_locator(VX_REGINFO registration, int32_t has_locator);
/* is_hidden non-zero leaves the registration out of VX_registration_get_info_list and its layer
   out of VX_layer_get_info_list. */
ZYL81_API int32_t VX_reginfo_set_hidden(VX_REGINFO registration, int32_t is_hidden);
/* application_id VX_APPLICATION_ID_PROTECTED protects the definition (definition_protected
   non-zero) and the data (data_protected non-zero) for connections that set application ids;
   VX_APPLICATION_ID_NONE removes the protection; another value gives VX_INVALID_APPLICATION_ID. */
ZYL81_API int32_t VX_reginfo_set_application_id(VX_REGINFO registration, int32_t application_id,
                                                int32_t definition_protected,
                                                int32_t data_protected);

/* Non-zero when the table has a layer, else 0. */
ZYL81_API int32_t VX_reginfo_has_layer(VX_REGINFO registration);
/* Non-zero when the registration is hidden, else 0. */
ZYL81_API int32_t VX_reginfo_is_hidden(VX_REGINFO registration);
/* Non-zero when the table is multiversioned, else 0. */
ZYL81_API int32_t VX_reginfo_is_multiversion(VX_REGINFO registration);
/* Non-zero when row locks are enabled on the table, else 0. */
ZYL81_API int32_t VX_reginfo_allow_rowlocks(VX_REGINFO registration);
/* Non-zero when the registered table is a view, else 0. */
ZYL81_API int32_t VX_reginfo_is_view(VX_REGINFO registration);
/* Non-zero when the table has a locator, else 0. */
ZYL81_API int32_t VX_reginfo_has_locator(VX_REGINFO registration);

/* ---- the registration commands ---- */

/* Registers the existing table that reginfo names, with its row-id column, multiversion, row-lock
   and protection settings; -218 when it is already registered, -37 without a table name, -38
   without the row-id column name. */
ZYL81_API int32_t VX_registration_create(VX_CONNECTION handle, VX_REGINFO reginfo);
/* Changes the registration of the table reginfo names (reginfo usually read with
   VX_registration_get_info and changed with the setters) to match reginfo; -219 when reginfo has
   no registration id. */
ZYL81_API int32_t VX_registration_alter(VX_CONNECTION handle, VX_REGINFO reginfo);
/* Removes the registration of table_name; the table stays. -220 when it is not registered. */
ZYL81_API int32_t VX_registration_delete(VX_CONNECTION handle, const char* table_name);
/* Reads the registration whose id is reg_id into reginfo (an existing description, in/out); -219
   for an id below 1. */
ZYL81_API int32_t VX_registration_get_info_by_id(VX_CONNECTION handle, int32_t reg_id,
                                                 VX_REGINFO reginfo);
/* Reads the registration of table into reginfo (an existing description, in/out); -220 when the
   table is not registered. */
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
/* Frees a whole list from VX_registration_get_info_list or VX_registration_get_difference_list
   (count descriptions and the list). */
ZYL81_API void VX_registration_free_info_list(int32_t count, VX_REGINFO* reg_list);
/* The names of the tables whose rows depend on a registered table. */
ZYL81_API int32_t VX_registration_get_dependent_tables(VX_CONNECTION handle, const char* table,
                                                       char*** table_list,
                                                       int32_t* table_count);
/* Frees the names and the array; *table_count becomes 0. */
ZYL81_API void VX_registration_free_dependent_tables(char** table_list, int32_t* table_count);

ZYL_END_DECLS

#endif /* VX_REGISTRATION_H */
