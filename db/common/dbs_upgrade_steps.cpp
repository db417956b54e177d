/*
 * db/common/dbs_upgrade_steps.cpp
 *    The steps of an upgrade both libraries take alike: the layer cache for the instance's
 *    layers, the line of each registration the scan finds, and the making of a missing id
 *    generator.
 *
 * INTERFACE ROUTINES
 *    db_upgrade_layer_cache, db_upgrade_log_scan_found, db_upgrade_text, db_upgrade_id_step
 *    (dbs_upgrade.h)
 */
#include "db/common/dbs_upgrade.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "db/common/dblayer_cache.h"
#include "db/interface/dbinstance_tables.h"

// Carries out the shared steps of an upgrade through the context and callbacks the caller passes.
// The layer cache comes first: its routine ends by logging that the registry scan is about to
// start, and it does so only once the cache stands. Each registration found can then be logged as
// one line, and the id step asks the caller for the highest id in use, derives a start value from
// it and has the caller create the generator. Routines report through return codes, with 0 for
// success.
int db_upgrade_layer_cache(DB_CONTEXT* ctx)
{
    int32_t count = 0;
    // The count is read before the old cache is freed, so a failure here returns with the cache
    // not yet touched by this routine.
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
    // The line is put together by several log calls and ended by the last one, so nothing else may
    // log in between. The flags are tested independently: 0x44 prints both the layer and the
    // raster column label.
    db_upgrade_log("Scan found %s.%s (%d): ", r.owner, r.table_name, r.registration_id);
    if (r.object_flags & kRowIdsBySystem)
        db_upgrade_log("/ ZYL-maintained row ids ");
    if (r.object_flags & kLayer)
        db_upgrade_log("/ Layer ");
    if (r.object_flags & kRasterColumn)
        db_upgrade_log("/ Raster Column ");
    db_upgrade_log("\n");
}

std::string db_upgrade_text(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy, taken before the
    // first call.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    // A negative n is a formatting error; it gives the empty string, as an empty result does.
    if (n > 0) {
        // vsnprintf counts without the terminator but writes it: "%d" with 42 gives n = 2 and
        // needs 3 bytes. The assign below then takes only the 2.
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        out.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

int db_upgrade_id_step(DB_CONTEXT* ctx, const REGISTRATION& reg, int64_t minimum,
                       const DbUpgradeIdLines& lines, const DbUpgradeIdCalls& calls)
{
    constexpr int kSkipRegistration = 1;
    int64_t max = 0;
    int rc = calls.max(&max);
    // Tested ahead of the general error check, so a missing table returns 1 (skip this
    // registration) instead of an error code.
    if (db_upgrade_table_missing(ctx, rc)) {
        db_upgrade_log("%s", lines.missing.c_str());
        return kSkipRegistration;
    }
    if (rc != 0) {
        db_upgrade_log("Error %d %s", rc, lines.max_failed.c_str());
        return rc;
    }
    // The ready callback is optional. Its error goes back without a log line from here.
    if (calls.ready && (rc = calls.ready()) != 0)
        return rc;
    int32_t start = 0;
    rc = db_upgrade_first_id(max, minimum, &start);
    // The generator is created only when a start value was found; a failure of either step reaches
    // the same log line and the same mapping below.
    if (rc == 0)
        rc = calls.create(start);
    if (rc == 0) {
        db_upgrade_log("%s%d.\n", lines.created.c_str(), start);
        return 0;
    }
    db_upgrade_log("%s%d\n", lines.not_created.c_str(), rc);
    // The caller gets what this mapping makes of rc for the registration, which need not be rc
    // itself.
    return db_upgrade_create_failure(rc, reg);
}
