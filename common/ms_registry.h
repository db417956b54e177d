/*
 * common/ms_registry.h
 *    The installation's registry keys: one key per DBMS kind with a subkey per instance, their
 *    values, the listings of instances, and the event-log source of a service.
 *
 * INTERFACE ROUTINES
 *    VXS_RegisterKey        - set a value of the DBMS-kind key or of an instance key
 *    VXS_UnRegisterKey      - delete such a value
 *    VXS_GetKeyValue        - read such a value
 *    VXS_GetPathValue       - read a value of any key path
 *    VXS_DeleteKeyTree      - delete a key with all its subkeys
 *    VXS_DeleteInstanceKey  - delete an instance key with its subkeys
 *    VXS_RegisterService    - write the values of an instance
 *    VXS_ListService        - list one instance or all of this DBMS kind
 *    VXS_ListAllServices    - list the instances of every DBMS kind
 *    VXS_RegisterEventLog   - register an event-log source
 *    VXS_UnRegisterEventLog - remove an event-log source
 *
 * NOTES
 *    Keys live in the registry file of platform/registry_file.h. The DBMS-kind key of a build
 *    is "Software\Norvane\Mapquill\Quellix\8.0\Quellix for " and the build's DBMS word
 *    (VXS_REGISTRY_DBMS_WORD, "SQLServer"; the second database library's build "Oracle"); an
 *    instance key is that key, a backslash and the instance name (which holds no backslash).
 *    Values of an instance: DESCRIPTION, ZYLHOME, DATASOURCE, ORACLE_SID, NLS_LANG, all texts.
 *    The build's form (vxs_registry_form) says which of DATASOURCE and NLS_LANG its services
 *    write and list: a library that carries another build defines vxs_registry_form itself,
 *    and its definition takes the place of this archive's default.
 *
 *    No password is ever stored: a write of ZYL_DBA_PASSWORD succeeds without writing anything,
 *    and the value is never found. The instance's administrator authenticates to PostgreSQL by
 *    its own means (a password file of its own, peer authentication) instead.
 *
 *    Messages go to standard error as the functions say; results are 0 or -1 unless said
 *    otherwise. The instance records of the listings, and their array, belong to the caller,
 *    who frees the array with free().
 */
#ifndef COMMON_MS_REGISTRY_H
#define COMMON_MS_REGISTRY_H

#include <stdint.h>

#include "zyl_export.h"

ZYL_BEGIN_DECLS

#define VXS_REGISTRY_BASE_KEY "Software\\Norvane\\Mapquill\\Quellix\\8.0"
#define VXS_REGISTRY_DBMS_WORD "SQLServer"
#define VXS_EVENTLOG_APPLICATION_KEY "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application"
#define VXS_REGISTRY_VALUE_SIZE 264 /* the largest value VXS_GetKeyValue reads, terminator included */

/* One instance of a listing. */
typedef struct VXS_INSTANCE_RECORD {
    char name[32];
    char description[256];
    char home[256];
    char nls_language[288];
    char data_source[256];
} VXS_INSTANCE_RECORD;

/* Sets value_name of the instance key (null instance: of the DBMS-kind key) to the text value,
   creating the key. ZYL_DBA_PASSWORD is not written (0). -1 with "Error opening/creating %s
   key (%d)\n" or "Error setting %s key (%d)\n". */
ZYLSHARED_API int32_t VXS_RegisterKey(const char* instance, const char* value_name,
                                      const char* value);

/* Deletes value_name. -1 with "Error opening/deleting %s key (%d)\n" when the key is missing,
   "Error Deleting  %s key (%d)\n" when the value cannot be deleted. */
ZYLSHARED_API int32_t VXS_UnRegisterKey(const char* instance, const char* value_name);

/* Reads value_name into destination (VXS_REGISTRY_VALUE_SIZE bytes). -1 with "Error opening %s
   key (%d)\n" when the key is missing; -1 without a message for a missing or longer value. */
ZYLSHARED_API int32_t VXS_GetKeyValue(const char* instance, const char* value_name,
                                      char* destination);

/* As VXS_GetKeyValue for the full key path key. */
ZYLSHARED_API int32_t VXS_GetPathValue(const char* key, const char* value_name,
                                       char* destination);

/* Deletes the key parent\name (parent "" or null: a top-level key) with all its subkeys. 0;
   -1 with "Invalid Key name\n" for a null or empty name or "Error opening %s key\n" when the key
   does not exist; the system error of a failed deletion. */
ZYLSHARED_API int32_t VXS_DeleteKeyTree(const char* parent, const char* name);

/* Deletes the instance key with its subkeys: VXS_DeleteKeyTree's result; -1 with "Error
   opening instance key\n" when the DBMS-kind key does not exist. */
ZYLSHARED_API int32_t VXS_DeleteInstanceKey(const char* instance);

/* Writes DESCRIPTION, ZYLHOME, (ZYL_DBA_PASSWORD, which is not stored), ORACLE_SID when
   oracle_sid is not null, and DATASOURCE (not in a build whose form writes none: its
   data_source is ignored); stops at the first failure with "Error registering
   service '%s'\n" ("description", "ZYLHOME", "ZYL_DBA_PASSWORD", "ORACLE_SID" or "DATASOURCE")
   and returns that failure. */
ZYLSHARED_API int32_t VXS_RegisterService(const char* instance, const char* description,
                                          const char* home, const char* dba_password,
                                          const char* data_source, const char* oracle_sid);

/* With an instance name, one record of that instance; with an empty text, one record per
   instance in the order of their keys. Each record gets the name, ZYLHOME, DESCRIPTION and
   DATASOURCE, or, in a build whose form lists NLS_LANG instead, NLS_LANG (a missing NLS_LANG
   value leaves the field empty) and an empty DATASOURCE field. 0 with *count and *records (caller
   frees with free()); -1 when the DBMS-kind key cannot be read, an instance or one of its values is
   missing or does not fit its field (nothing allocated then). */
ZYLSHARED_API int32_t VXS_ListService(const char* instance, int32_t* count,
                                      VXS_INSTANCE_RECORD** records);

/* The instances of every DBMS-kind key under VXS_REGISTRY_BASE_KEY: name, ZYLHOME and
   DESCRIPTION, NLS_LANG unless the kind key is "Quellix for SQLServer", DATASOURCE unless it is
   "Quellix for Oracle". Results as VXS_ListService. */
ZYLSHARED_API int32_t VXS_ListAllServices(int32_t* count, VXS_INSTANCE_RECORD** records);

/* Registers source with TypesSupported 7 and EventMessageFile message_file. 0; -65 for a null
   or empty source or a null file; -1 with "Error opening/creating %s key (%d)\n", "Error
   setting TypesSupported value (%d)\n" or "Error setting EventMessageFile value (%d)\n". */
ZYLSHARED_API int32_t VXS_RegisterEventLog(const char* source, const char* message_file);

/* Removes source with VXS_DeleteKeyTree; -1 with "Error opening eventlog key\n" when no source
   is registered at all. */
ZYLSHARED_API int32_t VXS_UnRegisterEventLog(const char* source);

ZYL_END_DECLS

#ifdef __cplusplus
/* What a build's registry functions write and read. */
struct VxsRegistryForm {
    const char* dbms_word; /* of the DBMS-kind key */
    bool data_source;      /* VXS_RegisterService writes, VXS_ListService reads DATASOURCE */
    bool nls_language;     /* VXS_ListService reads NLS_LANG */
};

/* The form of the build the calling library carries. The archive's definition is weak (the
 * first library's form); the second database library defines its own. Never exported. */
const VxsRegistryForm& vxs_registry_form();
#endif

#endif /* COMMON_MS_REGISTRY_H */
