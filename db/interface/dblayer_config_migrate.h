/*
 * db/interface/dblayer_config_migrate.h
 *    From dblayer_config_migrate.h, what the server and the tools call and the records and
 *    constants they pass or read. The module: Older DBTUNE parameter names and their successors:
 *    the rows a file load writes for one keyword, and the conversion of a DBTUNE table that still
 *    holds earlier names.
 */
#ifndef DB_INTERFACE_DBLAYER_CONFIG_MIGRATE_H
#define DB_INTERFACE_DBLAYER_CONFIG_MIGRATE_H

#include "db/interface/dblayer_config.h"

ZYL_BEGIN_DECLS
/* Converts the earlier parameter names of the DBTUNE table and completes the built-in
 * keywords, in the connection's transaction, committed at the end. 0 (also for an empty table,
 * which is left untouched), -65, or the first failure (row filled when an insert failed; the
 * transaction is then left uncommitted). */
ZYLSQLSRVR81_API int DB_dbtune_table_migrate(DB_CONTEXT* ctx, DB_DBTUNE_ROW* row);
ZYL_END_DECLS

#endif /* DB_INTERFACE_DBLAYER_CONFIG_MIGRATE_H */
