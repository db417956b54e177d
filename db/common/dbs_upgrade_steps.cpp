/*
 * db/common/dbs_upgrade_steps.cpp
 *    The steps of an upgrade both libraries take alike: the layer cache for the instance's
 *    layers and the line of each registration the scan finds.
 *
 * INTERFACE ROUTINES
 *    db_upgrade_layer_cache, db_upgrade_log_scan_found (dbs_upgrade.h)
 */
#include "db/common/dbs_upgrade.h"

#include "db/common/dblayer_cache.h"
#include "db/interface/dbinstance_tables.h"

int db_upgrade_layer_cache(DB_CONTEXT* ctx)
{
    int32_t count = 0;
    int rc = DB_instance_get_layer_count(ctx, &count);
    if (rc != 0) {
        db_upgrade_log("Error %d in getting layer count for instance.\n", rc);
        return rc;
    }
    const int32_t size = db_upgrade_layer_cache_size(count);
    db_layer_cache_free(ctx); /* a cache built before would be lost, not freed */
    rc = db_layer_cache_init(ctx, size);
    if (rc != 0) {
        db_upgrade_log("Error %d when trying to create layer cache for %d layers (rounded up).\n",
                       rc, size);
        return rc;
    }
    db_upgrade_log("Successfully created layer cache for %d layers (rounded up).\n", size);
    db_upgrade_log("About to start scan of TABLES_REGISTRY.\n");
    return 0;
}

void db_upgrade_log_scan_found(const REGISTRATION& r)
{
    constexpr int32_t kRowIdsBySystem = 0x2, kLayer = 0x4, kRasterColumn = 0x40;
    db_upgrade_log("Scan found %s.%s (%d): ", r.owner, r.table_name, r.registration_id);
    if (r.object_flags & kRowIdsBySystem)
        db_upgrade_log("/ ZYL-maintained row ids ");
    if (r.object_flags & kLayer)
        db_upgrade_log("/ Layer ");
    if (r.object_flags & kRasterColumn)
        db_upgrade_log("/ Raster Column ");
    db_upgrade_log("\n");
}
