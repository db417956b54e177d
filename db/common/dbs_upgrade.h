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

/* instance non-zero: the header names an upgrade of the whole instance, else of a schema. */
void db_upgrade_log_open(int32_t instance);
/* 0, or -1 when writing or flushing failed. */
int db_upgrade_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void db_upgrade_log_close();

/* The first id of a generator made by an upgrade: above the largest in use (max), at least
 * minimum (0 or less sets none). 0; -66 when it falls outside 1..2147483647. */
int db_upgrade_first_id(int64_t max, int64_t minimum, int32_t* start);

#endif /* DB_COMMON_DBS_UPGRADE_H */
