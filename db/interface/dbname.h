/*
 * db/interface/dbname.h
 *    From dbname.h, what the server and the tools call and the records and constants they pass or
 *    read. The module: Names of the database objects of an instance: builders, parsers of the
 *    names clients give, matchers, and the escaping of quotes in string literals.
 */
#ifndef DB_INTERFACE_DBNAME_H
#define DB_INTERFACE_DBNAME_H

#include <cstdint>

#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

#define DB_NAME_TEXT_SIZE 260 /* bytes of a buffer for a built name */

ZYL_BEGIN_DECLS
ZYLSQLSRVR81_API void DB_get_qualify_table_name(const LAYER* layer, char* buffer);
ZYLSQLSRVR81_API void DB_table_make_name(const char* database, const char* owner,
                                         const char* table, char* buffer);
ZYLSQLSRVR81_API int DB_table_parse_name(DB_CONTEXT* ctx, const char* name, char* database,
                                         char* owner, char* table);
ZYLSQLSRVR81_API int DB_column_parse_name(DB_CONTEXT* ctx, const char* name, char* database,
                                          char* owner, char* table, char* column);
/* owner output of 32 bytes, name output of 64 */
ZYLSQLSRVR81_API int DB_version_parse_name(DB_CONTEXT* ctx, const char* version, char* owner,
                                           char* name);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBNAME_H */
