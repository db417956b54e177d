/*
 * db/sqlserver/dbgetid.h
 *    What this database library tells of its DBMS (kind, name, SQL function names, name
 *    qualification, reserved words, identifier rule), the databases of the connection, and the
 *    database stream record with its plain accessors.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_id, DB_dbms_get_name, DB_dbms_get_function_name, DB_dbms_get_qualify_rules,
 *    DB_dbms_get_properties, DB_dbms_get_reserved_keyword_list, DB_dbms_shape_attr_name,
 *    DB_dbms_shape_attr_name_resolve, DB_dbms_get_nlsenv
 *    DB_check_identifier          - 0 for a name that may stand unquoted in SQL text, else -322
 *    DB_database_get_current, DB_database_use, DB_database_list, db_ctx_set_current_database
 *    db_get_server_version_kind, db_parse_server_version_kind, db_parse_int_list
 *    operations that do nothing on this DBMS (DB_instance_has_dbs_tables, ...)
 *    db_stream_get_user_name, db_stream_set_layer_info, db_stream_get_layer_info
 *
 * NOTES
 *    The DBMS is PostgreSQL, which is the name DB_dbms_get_name gives; the library keeps the
 *    behaviour of kind 5, so its own name (DB_dbms_get_rev, "SQL Server on PostgreSQL") carries
 *    the words the client's kind test looks for in the release description. Function names are
 *    PostgreSQL's for the same meaning ("||" concatenates, LN is the natural logarithm that
 *    SQL Server calls LOG); a function PostgreSQL lacks, or takes with its arguments in another
 *    order (LOCATE), is "NONE".
 *
 *    Identifiers: object names reach SQL text unquoted, so PostgreSQL folds them to lower case;
 *    DB_check_identifier is the gate that makes that safe. A name is one identifier or several
 *    joined by full stops (database.owner.table); each part must be 1 to 63 bytes (PostgreSQL
 *    would cut a longer one without a word), must not be a reserved word (pg_get_keywords()
 *    categories R and T), must begin with a letter or underscore and go on with letters, digits,
 *    underscores and dollar signs. Bytes above 127 are letters only where the code page makes
 *    them so (multibyte characters; the single-byte code pages that have letters there).
 *
 *    Databases: an instance is one PostgreSQL database, the connection's own; the list holds it
 *    alone and "use" of any other is -162.
 *
 *    Ownership: the name lists returned through out-parameters are malloc'd arrays of malloc'd
 *    32-byte strings; the caller frees each string and the array.
 */
#ifndef DB_SQLSERVER_DBGETID_H
#define DB_SQLSERVER_DBGETID_H

#include <cstdint>

#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/sqlserver/dbstream.h"
#include "zyl_export.h"
#include "zyl_records.h"

typedef struct LAYER LAYER;

#define DB_FUNCTION_NAME_COUNT 57
#define DB_KEYWORD_SIZE        32

/* Records the connection's current database (empty for null or ""). */
void db_ctx_set_current_database(DB_CONTEXT* ctx, const char* name);
/* 1 for a server version text whose fourth word is 7 (SQL Server 7), else 2. */
int32_t db_parse_server_version_kind(const char* version_text);
/* The server's version kind: always 2 here (the text of version() is read and scanned). 0 or
 * the mapped DBMS error (recorded in the connection). */
int db_get_server_version_kind(DB_CONTEXT* ctx, int32_t* kind);
/* A comma-separated list of integers into a new array (caller frees). 0; -1 for a null text;
 * -12. An empty text gives one entry 0. */
int db_parse_int_list(const char* text, int32_t* count, int32_t** values);

const char* db_stream_get_user_name(DB_STREAM* stream);
void db_stream_set_layer_info(DB_STREAM* stream, LAYER* layer);
LAYER* db_stream_get_layer_info(DB_STREAM* stream);

#endif /* DB_SQLSERVER_DBGETID_H */
