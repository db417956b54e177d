/*
 * db/oracle/dbget_layer_migrate.h
 *    The migration of an older layers table (DB_layers_table_migrate of
 *    db/interface/dbget_layer.h) and the direct write of one layer definition it uses.
 *
 * INTERFACE ROUTINES
 *    db_layers_def_insert_row, db_layers_migrated_eflags
 */
#ifndef DB_ORACLE_DBGET_LAYER_MIGRATE_H
#define DB_ORACLE_DBGET_LAYER_MIGRATE_H

#include <cstdint>

#include "db/interface/dbget_layer.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The layer's definition row and its geometry-columns row (the feature table as geometry
 * table), written by direct SQL with the srid of its coordinate reference (found or made) and
 * the current time as creation date, then committed. The table name is trimmed of blanks. 0;
 * -86 for an empty table name; -322 for a name that is no identifier; -19 when the layer
 * exists; the srid search's error; -51. A failure rolls back. */
int db_layers_def_insert_row(DB_CONTEXT* ctx, const LAYER* layer);
/* The storage bits of an older row's eflags in the current table. */
uint32_t db_layers_migrated_eflags(uint32_t eflags);

#endif /* DB_ORACLE_DBGET_LAYER_MIGRATE_H */
