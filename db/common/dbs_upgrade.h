/*
 * db/common/dbs_upgrade.h
 *    The upgrade log: what an upgrade of an instance made by an earlier release did, step by
 *    step, for the administrator who runs it.
 *
 * INTERFACE ROUTINES
 *    db_upgrade_log_open  - opens upgrade.log and writes its header
 *    db_upgrade_log       - formatted output into the log, flushed at once
 *    db_upgrade_log_close - writes the finish line and closes the log
 *    db_upgrade_first_id  - the first id of a generator made by an upgrade
 *    db_upgrade_layer_cache_size, db_upgrade_layer_cache - the connection's layer cache for
 *                           the instance's layers, rounded
 *    db_upgrade_log_scan_found - the line of a registration the upgrade's scan found
 *    db_upgrade_text      - a formatted line (for the texts of an id step)
 *    db_upgrade_id_step   - the generator of a registration's ids made above its largest id
 *    Defined by each library (its dbs_upgrade): db_upgrade_table_missing,
 *    db_upgrade_create_failure
 *
 * NOTES
 *    The log is one file per process: ZYLHOME/etc/upgrade.log, else upgrade.log in the current
 *    directory, else standard error. Each line is flushed as it is written, so a stopped
 *    upgrade's log tells how far it came. Output before an open (or after a close) goes to
 *    standard error.
 */
#ifndef DB_COMMON_DBS_UPGRADE_H
#define DB_COMMON_DBS_UPGRADE_H

#include <cstdint>
#include <functional>
#include <string>

#include "zyl_records.h"

struct DB_CONTEXT;

/* instance non-zero: the header names an upgrade of the whole instance, else of a schema. */
void db_upgrade_log_open(int32_t instance);
/* 0, or -1 when writing or flushing failed. */
int db_upgrade_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void db_upgrade_log_close();

/* The first id of a generator made by an upgrade: above the largest in use (max), at least
 * minimum (0 or less sets none). 0; -66 when it falls outside 1..2147483647. */
int db_upgrade_first_id(int64_t max, int64_t minimum, int32_t* start);

/* n - n % 5 + 10. */
int32_t db_upgrade_layer_cache_size(int32_t n);
/* Builds the connection's layer cache anew for the instance's layer count, rounded, and logs
 * it with the start of the scan. 0, or the count's or the cache's code (logged). */
int db_upgrade_layer_cache(DB_CONTEXT* ctx);
/* "Scan found OWNER.TABLE (id): " with the kinds of the registration's flags. */
void db_upgrade_log_scan_found(const REGISTRATION& r);

/* The printf-formatted text. */
std::string db_upgrade_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The lines one id step writes, as the library words them: the line of a missing table, and
 * the words after "Error <code> " of a failed maximum, before "<start>.\n" of the generator
 * made and before "<code>\n" of one that could not be made. */
struct DbUpgradeIdLines {
    std::string missing;
    std::string max_failed;
    std::string created;
    std::string not_created;
};
/* What the step runs: the largest id in use, what must be ready before the generator is made
 * (may be empty; its failure stops the step unlogged), and the generator's creation from its
 * first id. */
struct DbUpgradeIdCalls {
    std::function<int(int64_t*)> max;
    std::function<int()> ready;
    std::function<int(int32_t start)> create;
};
/* A missing generator of reg's ids made, its first id above the largest in use and at least
 * minimum: 0; 1 when the table is missing (the rest of the registration is passed over); else
 * the code the library makes of the failure. */
int db_upgrade_id_step(DB_CONTEXT* ctx, const REGISTRATION& reg, int64_t minimum,
                       const DbUpgradeIdLines& lines, const DbUpgradeIdCalls& calls);

/* ---- the library's part ---- */

/* Whether rc of a maximum tells that the step's table is missing (what the library recorded
 * of it cleared). */
bool db_upgrade_table_missing(DB_CONTEXT* ctx, int rc);
/* The step's answer to rc, the failure of reg's generator creation (logged already). */
int db_upgrade_create_failure(int rc, const REGISTRATION& reg);

#endif /* DB_COMMON_DBS_UPGRADE_H */
