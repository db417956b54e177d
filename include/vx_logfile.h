/*
 * include/vx_logfile.h
 *    Logfiles: named sets of feature ids of a layer or row ids of a registered table, kept in
 *    the database under their owner, filled id by id or in lists, combined by set operations
 *    and used to restrict queries and envelopes.
 *
 * INTERFACE ROUTINES
 *    VX_loginfo_create, VX_loginfo_free, VX_loginfo_duplicate, VX_loginfo_free_list,
 *    VX_loginfo_get_id, VX_loginfo_get_name, VX_loginfo_get_target_object,
 *    VX_loginfo_is_persistent, VX_loginfo_set_name, VX_loginfo_set_target_object,
 *    VX_loginfo_set_persistence
 *    VX_log_open, VX_log_close, VX_log_delete, VX_log_add_id, VX_log_add_id_list,
 *    VX_log_delete_id_list, VX_log_sort, VX_log_count, VX_log_set_type, VX_log_combine,
 *    VX_log_copy, VX_log_make_name, VX_log_calculate_extent
 *    VX_log_open_log, VX_log_get_by_name, VX_log_get_by_owner, VX_log_get_by_table,
 *    VX_log_get_open_log_info, VX_log_create, VX_log_alter, VX_log_count_ids,
 *    VX_log_get_id_list, VX_log_grant_access, VX_log_revoke_access
 *
 * NOTES
 *    Open modes: 0 read its ids, 1 add ids (created when missing), 2 add ids to an existing
 *    logfile (its table reported), 3 create and add (-252 when it exists); modes 1 to 3 are
 *    the owner's and the administrator's only (-44). Ids added through a descriptor may be
 *    buffered by the server until the logfile is closed, counted or read; outside a user
 *    transaction each command commits what it wrote.
 *
 *    Persistence: 1 persistent, 2 temporary (deleted when the creating connection ends).
 *    Target types: 1 a table's row ids, 2 a layer's feature ids. Combine operations: 1
 *    intersection, 2 union, 3 the first without the second, 4 the ids in exactly one.
 *
 *    Names: logfile and table names hold at most 225 characters, spatial columns and owners
 *    31 (-66 beyond). Lists of VX_log_get_by_owner and _by_table are freed with
 *    VX_loginfo_free_list.
 */
#ifndef VX_LOGFILE_H
#define VX_LOGFILE_H

#include <stdint.h>

#include "vx_connection.h"
#include "vx_shape.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef LOGFILE* VX_LOGINFO;

#define VX_LOGFILE_NAME_SIZE 226
#define VX_LOGFILE_OWNER_SIZE 32

#define VX_LOG_READ 0
#define VX_LOG_WRITE 1
#define VX_LOG_APPEND 2
#define VX_LOG_CREATE 3

#define VX_LOG_PERSISTENT 1
#define VX_LOG_TEMPORARY 2

#define VX_LOG_TARGET_TABLE 1
#define VX_LOG_TARGET_LAYER 2

#define VX_LOG_INTERSECT 1
#define VX_LOG_UNION 2
#define VX_LOG_DIFFERENCE 3
#define VX_LOG_SYMMETRIC_DIFFERENCE 4

ZYL_BEGIN_DECLS
/* Makes an empty logfile-information object (*loginfo); free it with VX_loginfo_free.
 * -13 when memory runs out. */
ZYL81_API int32_t VX_loginfo_create(VX_LOGINFO* loginfo);
/* Frees a logfile-information object; a null or freed handle is ignored. */
ZYL81_API void VX_loginfo_free(VX_LOGINFO loginfo);
/* Copies every field of source into target, both made by VX_loginfo_create. */
ZYL81_API int32_t VX_loginfo_duplicate(VX_LOGINFO source, VX_LOGINFO target);
/* Frees a list of count objects returned by VX_log_get_by_owner or VX_log_get_by_table. */
ZYL81_API void VX_loginfo_free_list(VX_LOGINFO* loginfo_list, int32_t count);
/* The logfile's id, as the server stored it (output log_id). */
ZYL81_API int32_t VX_loginfo_get_id(VX_LOGINFO loginfo, int32_t* log_id);
/* name: at least VX_LOGFILE_NAME_SIZE characters. */
/* The logfile's name, written into name. */
ZYL81_API int32_t VX_loginfo_get_name(VX_LOGINFO loginfo, char* name);
/* What the logfile holds ids of (outputs): target type (1 a table, 2 a layer), table and
 * spatial column (room for VX_LOGFILE_NAME_SIZE and VX_LOGFILE_OWNER_SIZE characters). */
ZYL81_API int32_t VX_loginfo_get_target_object(VX_LOGINFO loginfo, int32_t* target_type,
                                               char* table_specifier, char* spatial_column);
/* 1 when the logfile is persistent, 0 when temporary or the handle is invalid. */
ZYL81_API int32_t VX_loginfo_is_persistent(VX_LOGINFO loginfo);
/* Sets the logfile's name (at most 225 characters, else -66). */
ZYL81_API int32_t VX_loginfo_set_name(VX_LOGINFO loginfo, const char* name);
/* Sets what the logfile holds ids of: target type 1 (a table's row ids) or 2 (a layer's
 * feature ids; another -65), the table and, for a layer, its spatial column (-66 when
 * empty or too long). */
ZYL81_API int32_t VX_loginfo_set_target_object(VX_LOGINFO loginfo, int32_t target_type,
                                               const char* table_specifier,
                                               const char* spatial_column);
/* Makes the logfile persistent (non-zero) or temporary (0). */
ZYL81_API int32_t VX_loginfo_set_persistence(VX_LOGINFO loginfo, int32_t is_persistent);

/* table: for modes 1 and 3 the layer's table; mode 2 writes the logfile's table into it (at
 * least VX_LOGFILE_NAME_SIZE characters). type 1 makes a created logfile persistent. */
ZYL81_API int32_t VX_log_open(VX_CONNECTION handle, const char* lfname, char* table,
                              int32_t mode, int32_t type, int32_t* fd_ptr);
/* Closes a descriptor of VX_log_open or VX_log_open_log, writing out ids still buffered. */
ZYL81_API int32_t VX_log_close(VX_CONNECTION handle, int32_t fdes);
/* Deletes the named logfile with its ids (the owner's or the administrator's; -44). */
ZYL81_API int32_t VX_log_delete(VX_CONNECTION handle, const char* lfname);
/* Adds one id through a descriptor opened for writing (id 0: -22, nothing sent). */
ZYL81_API int32_t VX_log_add_id(VX_CONNECTION handle, int32_t fdes, int32_t fid);
/* Adds num_ids ids of idbuf; an id the logfile holds already is kept once. */
ZYL81_API int32_t VX_log_add_id_list(VX_CONNECTION handle, int32_t fdes, int32_t num_ids,
                                     const int32_t* idbuf);
/* Removes num_ids ids of idbuf from the logfile of a descriptor opened for writing. */
ZYL81_API int32_t VX_log_delete_id_list(VX_CONNECTION handle, int32_t fdes, int32_t num_ids,
                                        const int32_t* idbuf);
/* Sorts the ids of the named logfile; the number of its ids, or a negative code. */
ZYL81_API int32_t VX_log_sort(VX_CONNECTION handle, const char* lfname);
/* VX_log_count: the number of ids of an open descriptor, or a negative code. */
ZYL81_API int32_t VX_log_count(VX_CONNECTION handle, int32_t fdes);
/* Makes the named logfile persistent (type 1) or temporary (type 2; -66 otherwise). */
ZYL81_API int32_t VX_log_set_type(VX_CONNECTION handle, const char* logfile, int32_t type);
/* The number of ids of logfile12, or a negative code. */
ZYL81_API int32_t VX_log_combine(VX_CONNECTION handle, const char* logfile1,
                                 const char* logfile2, const char* logfile12,
                                 int32_t operation);
/* Copies the logfile oldlogfile with its ids to newlogfile (equal names: 0, nothing sent;
 * a null name -43). */
ZYL81_API int32_t VX_log_copy(VX_CONNECTION handle, const char* oldlogfile,
                              const char* newlogfile);
/* logfile: at least VX_LOGFILE_NAME_SIZE characters. */
ZYL81_API int32_t VX_log_make_name(VX_CONNECTION handle, char* logfile);
/* The envelope and Z range of the logfile's features, restricted by construct (may be
 * null); minz and maxz may be null. */
ZYL81_API int32_t VX_log_calculate_extent(VX_CONNECTION handle, const char* logname,
                                          VX_ENVELOPE* e, double* minz, double* maxz,
                                          const VX_SQL_CONSTRUCT* construct);

/* Opens the logfile that loginfo names in a mode of VX_log_open (0 to 3), returning its
 * descriptor in *log; mode 3 creates it from loginfo. */
ZYL81_API int32_t VX_log_open_log(VX_CONNECTION connection, VX_LOGINFO loginfo, int32_t mode,
                                  int32_t* log);
/* Fills loginfo with the stored logfile of that name (-43 when there is none). */
ZYL81_API int32_t VX_log_get_by_name(VX_CONNECTION connection, const char* logfile_name,
                                     VX_LOGINFO loginfo);
/* The logfiles of owner (null: the current user) the caller may read: a list and its
 * count, freed with VX_loginfo_free_list; -10 for a broken reply, -13 when it cannot be held. */
ZYL81_API int32_t VX_log_get_by_owner(VX_CONNECTION connection, const char* owner,
                                      VX_LOGINFO** loginfo_list_addr, int32_t* count_addr);
/* The logfiles of log_owner on the named table, as VX_log_get_by_owner lists them. */
ZYL81_API int32_t VX_log_get_by_table(VX_CONNECTION connection, const char* log_owner,
                                      const char* table, VX_LOGINFO** loginfo_list_addr,
                                      int32_t* count_addr);
/* Fills loginfo with the logfile behind an open descriptor. */
ZYL81_API int32_t VX_log_get_open_log_info(VX_CONNECTION connection, int32_t log,
                                           VX_LOGINFO loginfo);
/* Creates the logfile that loginfo describes (name, target, persistence); -252 when a
 * logfile of that name exists. */
ZYL81_API int32_t VX_log_create(VX_CONNECTION connection, VX_LOGINFO loginfo);
/* Stores loginfo's name and persistence for the logfile of its id. */
ZYL81_API int32_t VX_log_alter(VX_CONNECTION connection, VX_LOGINFO loginfo);
/* The number of ids of the logfile loginfo names, or a negative code. */
ZYL81_API int32_t VX_log_count_ids(VX_CONNECTION connection, VX_LOGINFO loginfo);
/* Up to max_num_ids ids into idbuf (room for max_num_ids): 0 when that many came, -4 when
 * the logfile ran out first (*num_ids those read). */
ZYL81_API int32_t VX_log_get_id_list(VX_CONNECTION connection, int32_t log,
                                     int32_t max_num_ids, int32_t* num_ids, int32_t* idbuf);
/* Lets dbms_user read (list, open for reading) every logfile of logfiles_owner; names
 * are checked as identifiers (-322). */
ZYL81_API int32_t VX_log_grant_access(VX_CONNECTION connection, const char* logfiles_owner,
                                      const char* dbms_user);
/* Takes back what VX_log_grant_access gave dbms_user on logfiles_owner's logfiles. */
ZYL81_API int32_t VX_log_revoke_access(VX_CONNECTION connection, const char* logfiles_owner,
                                       const char* dbms_user);
ZYL_END_DECLS

#endif /* VX_LOGFILE_H */
