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

#endif /* DB_COMMON_DBS_UPGRADE_H */
