/*
 * db/interface/dbgetid.h
 *    From dbgetid.h, what the server and the tools call and the records and constants they pass
 *    or read. The module: What this database library tells of its DBMS (kind, name, SQL function
 *    names, name qualification, reserved words, identifier rule), the databases of the
 *    connection, and the database stream record with its plain accessors.
 */
#ifndef DB_INTERFACE_DBGETID_H
#define DB_INTERFACE_DBGETID_H

#include <cstdint>

#include "db/interface/dbstream.h"
#include "zyl_records.h"
#include "zyl_export.h"

struct DB_CONTEXT;

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API int DB_dbms_get_id(void);
/* name: room for 64 bytes */
ZYLSQLSRVR81_API int DB_dbms_get_name(char* name);
/* 57 new 32-byte strings by function id. -66 for a null argument; -12 (count 0). */
ZYLSQLSRVR81_API int DB_dbms_get_function_name(int32_t* count, char*** names);
/* flags 0x3f and the separators "...". -66 for a null argument. */
ZYLSQLSRVR81_API int DB_dbms_get_qualify_rules(int32_t* flags, char* separators);
ZYLSQLSRVR81_API int DB_dbms_get_properties(void);
/* PostgreSQL's reserved words as new 32-byte strings. -66 for a null argument; -12 (count 0). */
ZYLSQLSRVR81_API int DB_dbms_get_reserved_keyword_list(int32_t* count, char*** words);
ZYLSQLSRVR81_API int DB_dbms_shape_attr_name(int32_t* first, int32_t* second);
/* The column name of shape attribute id (0 to 13) of the layer of table and spatial_column
 * (the current user the default owner) into name, room for 64 bytes. A library whose DBMS
 * names no attributes answers -1008 and leaves name as it was. */
ZYLSQLSRVR81_API int DB_dbms_shape_attr_name_resolve(DB_CONTEXT* ctx, const char* table,
                                                     const char* spatial_column, int32_t attribute,
                                                     char* name);
/* name: room for 32 bytes */
ZYLSQLSRVR81_API int DB_dbms_get_nlsenv(char* name);
/* 0 when name (null or empty included) may stand unquoted in SQL text; -322; -12. */
ZYLSQLSRVR81_API int DB_check_identifier(DB_CONTEXT* ctx, const char* name);
/* name: room for 32 bytes; emptied on failure. */
ZYLSQLSRVR81_API int DB_database_get_current(DB_CONTEXT* ctx, char* name);
/* 0 for the connection's own database; -162 for any other; -65. */
ZYLSQLSRVR81_API int DB_database_use(DB_CONTEXT* ctx, const char* name);
/* The connection's database as a list of one new 32-byte string. -65, -12, a mapped error. */
ZYLSQLSRVR81_API int DB_database_list(DB_CONTEXT* ctx, int32_t* count, char*** names);

/* Operations of the common database interface that have nothing to do on this DBMS. */
ZYLSQLSRVR81_API int DB_instance_modified_table_upgrade(DB_CONTEXT* ctx);
ZYLSQLSRVR81_API int DB_instance_has_dbs_tables(DB_CONTEXT* ctx);
/* The spatial index of a geometry-object layer (its configuration keyword's parameters, DEFAULTS
 * when it names none), made again by the server's index rebuild of such a layer. 0 or a result
 * code; a library without geometry-object layers has nothing to make: 0. */
ZYLSQLSRVR81_API int DB_sqltype_create_index(DB_CONTEXT* ctx, const LAYER* layer);
/* The dimension bounds of the normalized layer of table widened to what stream has written
 * (the server's UpdateSdoDimTable, with the table the client names). 0 or a result code; a
 * library without normalized layers has nothing to widen: 0. */
ZYLSQLSRVR81_API int DB_update_sdodim_table(DB_STREAM* stream, const char* table);
/* Converts the binary storage of a layer (its business table's binary columns, its adds table's
 * when registration is multiversioned, its feature table's points) and of a registered table:
 * direction 1 LONG RAW to LOB, any other LOB to LONG RAW. *new_kind receives the layer's storage
 * kind after the conversion (0: unchanged), which the caller stores; the layer record itself is
 * not changed. *attributes_converted and *features_converted (passed as 0) become 1 for what was
 * converted. A library with one binary storage converts nothing and reports 0. */
ZYLSQLSRVR81_API int DB_convert_binary_layer(DB_CONTEXT* ctx, const LAYER* layer, int32_t direction,
                                             int32_t* new_kind, REGISTRATION registration,
                                             int32_t* attributes_converted,
                                             int32_t* features_converted);
/* table is not read: owner and table come from the registration. */
ZYLSQLSRVR81_API int DB_convert_binary_table(DB_CONTEXT* ctx, const char* table, int32_t direction,
                                             REGISTRATION registration);
/* ANALYZE of the system table named as the state workers name it ("STATE_LINEAGES", "STATES",
 * "VERSIONS", "MVTABLES_MODIFIED"): after a compress the planner's estimate of the lineages
 * table decides the plan of every versioned read. 0; -65; -66 another name; the failure. */
ZYLSQLSRVR81_API int DB_instance_update_system_table_stats(DB_CONTEXT* ctx, const char* table);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBGETID_H */
