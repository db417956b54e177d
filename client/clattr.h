/*
 * client/clattr.h
 *    What the table commands share with the qualified names of clattr_names.cpp: the
 *    connection's qualification rules.
 *
 * INTERFACE ROUTINES
 *    clattr_get_rules        - the rules of the connection, fetched or derived once
 *    clattr_strip_database   - drop the database part of a table name for an old server
 *    VXS_qualify_rules_by_dbms, VXS_make_qualified_name
 *
 * NOTES
 *    The rules are fetched from the server (command 180) when its release's major number is
 *    above 3, else derived from the DBMS kind; they stay in the connection for its lifetime.
 */
#ifndef CLIENT_CLATTR_H
#define CLIENT_CLATTR_H

#include <stdint.h>

#include "comm/chanl_io.h"
#include "vx_connection.h"
#include "zyl_export.h"
#include "zyl_records.h"

#define CLATTR_NAME_BUFFER 258 /* a qualified name and its terminator */

ZYL_BEGIN_DECLS
/* Rules and separators from the DBMS kind; -1 with a warning on standard error for a kind
   outside 1 to 10. */
ZYL81_API int32_t VXS_qualify_rules_by_dbms(VX_CONNECTION connection);
/* -1 while the rules are unknown; -65 null buffer; -66 a part longer than its width (database
   and owner 31, table 159, column 31 characters). */
ZYL81_API int32_t VXS_make_qualified_name(VX_CONNECTION connection, const char* database,
                                          const char* owner, const char* table,
                                          const char* column, char* buffer);
/* The DBTUNE value of parameter_name for keyword (with with_defaults, also the DEFAULTS row;
   the keyword's own row wins) into *value, which the caller frees (null when no row has a
   value). -88 for a server below release 81000, -66 an empty keyword or parameter. */
ZYL81_API int32_t S_connection_get_config_str(VX_CONNECTION connection, const char* keyword,
                                              const char* parameter_name, char** value,
                                              int32_t with_defaults);
ZYL_END_DECLS

/* The tables of a statistics query: a table array (-65), at least one table (-66), no null
   (-65) or empty (-66) name. */
int32_t clattr_check_construct(const VX_SQL_CONSTRUCT* construct);
/* The values of a statistics reply (after its code) into stats, by mask; the distinct list
   is allocated here. 0, -10, -13; what was read stays in stats (clattr_stats.cpp). */
int32_t clattr_read_stats(CHANLSYS* channel, int32_t mask, VX_STATS* stats);

/* 0 once the connection's rules are known; a failure of command 180 or of the derivation. */
int32_t clattr_get_rules(VX_CONNECTION connection);
/* Removes a leading database part of name (in place) by the rules of the DBMS kind. */
void clattr_strip_database(VX_CONNECTION connection, char* name);

#endif /* CLIENT_CLATTR_H */
