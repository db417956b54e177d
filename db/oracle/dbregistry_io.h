/*
 * db/oracle/dbregistry_io.h
 *    The table registry: scans of the registration rows (all of them, or those whose ids a bit
 *    set names), the registry writes through the registry_util package, the privileges of a
 *    list of registrations, the largest row id of a registered table, the check that a table
 *    can be read, and the registry filled from the layers.
 *
 * INTERFACE ROUTINES
 *    DB_registration_scan, db_registration_scan_where, db_registration_list_by_mask
 *    DB_sp_registry_def_insert, _update, _delete, _change_table_name - registry writes
 *    DB_registry_def_insert, _update, _delete, _change_table_name    - obsolete, refuse
 *    DB_registration_list_get_permissions, DB_registered_table_get_max_rowid,
 *    DB_registration_verify_table, DB_registry_load_from_layers
 *    db_registration_check_names  - the stored names a statement is built from
 *
 * NOTES
 *    One registration scan per connection: its record hangs off the context (registry_scan),
 *    made at the first scan and freed with the context. It holds one statement, run as a
 *    cursor that outlives the caller's commits, read 100 rows per fetch into a buffer taken
 *    with VXS_buffer_alloc at the start of a scan and given back at its end. Starting a scan
 *    (either kind) discards the one open. The bit-set list places at most 150 ids in each
 *    IN list, so a list of 400 ids runs three statements one after the other.
 *
 *    Writes are calls of <admin>_registry_util with bound values; the package refuses another
 *    owner's registrations (-25) and a registration id or table registered twice (-218). They
 *    commit when they succeed unless the caller holds commits (so that a layer's rows and its
 *    table's registration are one transaction), and undo only themselves when they fail.
 *    rowid_column and minimum_id are stored (insert and update alike) when the flags name a
 *    row-id column, kept by the user (0x1) or by the system (0x2), and NULL otherwise, so an
 *    update never erases the minimum of a user's row-id registration.
 *
 *    Names stored in a registration (owner, table, row-id column) are checked identifiers
 *    before they reach a statement: -322 otherwise, and nothing runs.
 */
#ifndef DB_ORACLE_DBREGISTRY_IO_H
#define DB_ORACLE_DBREGISTRY_IO_H

#include <cstdint>

#include "common/bitmap.h"
#include "db/interface/dbregistry_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* Object flags of a registration tested by the registry modules. */
enum : int32_t {
    DB_REG_USER_ROWID = 0x1,
    DB_REG_SYSTEM_ROWID = 0x2,
    DB_REG_LAYER = 0x4,
    DB_REG_MULTIVERSION = 0x8,
    DB_REG_ROW_LOCKS = 0x20,
    DB_REG_RASTER = 0x40,
};

/* Rows of one fetch of a scan and ids of one IN list of the bit-set list. */
constexpr int32_t kDbRegistryScanRows = 100;
constexpr int32_t kDbRegistryListIds = 150;
/* Row ids of an adds table from this value on belong to no row of the table. */
constexpr uint32_t kDbAddsRowidBound = 2136997887; /* 0x7F5FFFFF */

/* 0 when owner, table_name and (when given) rowid_column are identifiers of their sizes;
 * else -322. */
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg);

/* The registry scan in registration-id order, restricted by where (the caller's SQL
 * condition, taken as it is: callers build it from integers) when it is not null or empty.
 * start non-zero begins a new scan and delivers its first row, 0 the next one. out is cleared
 * for each row: tag "ReG", NULL texts empty, a NULL minimum_id 1, privileges 0.
 * 0; -4 after the last row (the scan is closed then); -14 for a next row with no scan open;
 * -65; -12; the prepare's failure; -51 (recorded) for a failed execution or fetch, after which
 * the scan is closed. */
int db_registration_scan_where(DB_CONTEXT* ctx, int32_t start, const char* where,
                               REGISTRATION* out);
int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out);
/* The registrations whose bit is set (bit i: id i + 1), in ascending id, ids without a row
 * skipped; bits null: DB_registration_scan. A bit set without a set bit gives -4 at once.
 * bits is read at the start only. The caller calls until -4, which closes the scan. */
int db_registration_list_by_mask(DB_CONTEXT* ctx, int32_t start, VXS_Bitmap* bits,
                                 REGISTRATION* out);

/* Obsolete entry points: each writes "Obsolete function <name>() called!" to standard error
 * and returns -1. */
int DB_registry_def_insert(void);
int DB_registry_def_update(void);
int DB_registry_def_delete(void);
int DB_registry_def_change_table_name(void);

#endif /* DB_ORACLE_DBREGISTRY_IO_H */
