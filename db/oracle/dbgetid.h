/*
 * db/oracle/dbgetid.h
 *    What the second library tells of its DBMS: kind, name, SQL function names, name
 *    qualification, properties, reserved words, the spatial attribute names, the databases of
 *    the connection, and the identifier check.
 *
 * INTERFACE ROUTINES
 *    DB_dbms_get_id, DB_dbms_get_name, DB_dbms_get_function_name, DB_dbms_get_qualify_rules,
 *    DB_dbms_get_properties, DB_dbms_get_nlsenv, DB_dbms_is_case_sensitive,
 *    DB_dbms_get_reserved_keyword_list, DB_dbms_shape_attr_name,
 *    DB_dbms_shape_attr_name_resolve, DB_check_identifier,
 *    DB_database_get_current, DB_database_list, DB_database_use
 *
 * NOTES
 *    The DBMS underneath is PostgreSQL, the name DB_dbms_get_name gives; the library keeps the
 *    behaviour of kind 1. Function names are the kind's, except those PostgreSQL lacks
 *    (LENGTHB, SUBSTRB, SOUNDEX), which are "NONE" as every unsupported function is: a client
 *    that built SQL with them would only meet a failure.
 *
 *    Reserved words: the kind's 114 in their order, then PostgreSQL's reserved words that are
 *    not among them, since the names reach PostgreSQL. The identifier check is the shared one
 *    (db/common/dbident.h: a name may stand unquoted in PostgreSQL's SQL text, in the
 *    connection's code page) and refuses every word of that list as well.
 *
 *    An instance is the connection's database: there is no current database to name or list,
 *    and no other to use.
 */
#ifndef DB_ORACLE_DBGETID_H
#define DB_ORACLE_DBGETID_H

#include <cstdint>

#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"

#define DB_FUNCTION_NAME_COUNT  57
#define DB_FUNCTION_NAME_SIZE   32
#define DB_KEYWORD_SIZE         32
#define DB_KIND_KEYWORD_COUNT   114
#define DB_SHAPE_ATTR_COUNT     14
#define DB_SHAPE_ATTR_NAME_SIZE 64
#define DB_DBMS_KIND            1
#define DB_DBMS_PROPERTIES      111
#define DB_QUALIFY_FLAGS        53

/* The name of shape attribute id 0 to 13 ("NUMOFPTS" ... "FID"); null outside. */
const char* db_shape_attr_name(int32_t attribute);

#endif /* DB_ORACLE_DBGETID_H */
