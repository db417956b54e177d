/*
 * db/sqlserver/dbs_upgrade.h
 *    Upgrade of an instance made by an earlier release: the id generators its registered
 *    tables lack, started above the ids in use, and primary keys in place of the old unique
 *    indexes and constraints of the feature, spatial-index, versioning and raster tables; all
 *    written to an upgrade log.
 *
 * INTERFACE ROUTINES
 *    db_upgrade_convert           - the whole upgrade (instance) or the user's tables (schema)
 *    (the upgrade log, db_upgrade_log_open, db_upgrade_log, db_upgrade_log_close: db/common)
 *    db_upgrade_feature_key       - the primary key of a layer's feature table
 *    db_upgrade_spatial_index_key - the primary key of a layer's spatial-index table
 *    db_upgrade_versioned_keys    - the keys of the adds and deletes tables
 *    db_upgrade_raster_keys       - the keys of a raster column's four tables
 *
 * NOTES
 *    The upgrade may run again: generators that exist are reported and left alone, keys that
 *    exist count as done. Every statement commits as it runs, so a stop leaves the
 *    registrations handled so far upgraded and a new run goes on from there.
 *
 *    PostgreSQL keeps no clustered keys, so the cluster settings of the storage keywords are not
 *    used; their key clauses are.
 */
#ifndef DB_SQLSERVER_DBS_UPGRADE_H
#define DB_SQLSERVER_DBS_UPGRADE_H

#include <cstdint>

#include "db/common/dbs_upgrade.h"
#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_LAYER_STORAGE_CONFIG;
struct DB_RASTER_STORAGE_CONFIG;

/* instance non-zero: every registration (the caller must be a superuser or the instance's
 * administrator, else -25); 0: the registrations the connection's user owns. 0, or the error
 * that stopped the upgrade. */
int db_upgrade_convert(DB_CONTEXT* ctx, int32_t instance);

/* config: the layer's storage (score 0: no keyword). 0 when the key exists afterwards. */
int db_upgrade_feature_key(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config,
                           const LAYER* layer);
int db_upgrade_spatial_index_key(DB_CONTEXT* ctx, const DB_LAYER_STORAGE_CONFIG* config,
                                 const LAYER* layer);
/* -87 when the registration's keyword is not in the storage configuration. */
int db_upgrade_versioned_keys(DB_CONTEXT* ctx, const REGISTRATION* registration);
int db_upgrade_raster_keys(DB_CONTEXT* ctx, const DB_RASTER_STORAGE_CONFIG* config,
                           int32_t rastercolumn_id);

#endif /* DB_SQLSERVER_DBS_UPGRADE_H */
