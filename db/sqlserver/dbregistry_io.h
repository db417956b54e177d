/*
 * db/sqlserver/dbregistry_io.h
 *    The table registry: scans of the registration rows and the largest row id of a registered
 *    table.
 *
 * INTERFACE ROUTINES
 *    DB_registration_scan              - the whole registry in registration-id order
 *    db_registration_select            - the scan core, with an optional where clause
 *    db_registration_list_by_mask      - the registrations whose ids are set in a bit set
 *    DB_registered_table_get_max_rowid - the largest row id of a registered table
 *    db_registration_read_row          - one registry row of a cursor into a REGISTRATION
 *    DB_sp_registry_def_insert, _update, _delete, _change_table_name - registry writes
 *    DB_registry_def_insert, _update, _delete, _change_table_name    - obsolete, refuse
 *    DB_registration_list_get_permissions - the current user's privileges on listed tables
 *    DB_registration_verify_table      - the registered table and row-id column can be read
 *    DB_registry_load_from_layers      - one registration per layer, at an upgrade
 *
 * NOTES
 *    One registry scan per connection: its cursor is the context's registry_scan (made on first
 *    use, reset between scans, freed by db_disconnect) and registry_scan_open tells whether it
 *    has rows to deliver. Starting a scan abandons an unfinished one. The scan reads its whole
 *    result in one round trip, so commits and rollbacks of the connection between two calls do
 *    not end it; the records delivered are copies (valid until the caller changes them).
 *
 *    Names stored in a registration (database, owner, table, row-id column) are checked
 *    identifiers before they are written into a statement (-322 otherwise); a registration of
 *    another database than the connection's is refused with -162.
 */
#ifndef DB_SQLSERVER_DBREGISTRY_IO_H
#define DB_SQLSERVER_DBREGISTRY_IO_H

#include <cstdint>

#include "db/interface/dbregistry_io.h"
#include "common/bitmap.h"
#include "zyl_export.h"
#include "zyl_records.h"

class DbCursor;

/* Result columns (numbered from 1) of the registry columns in a row of a statement. */
struct DB_REGISTRATION_COLUMNS {
    int32_t registration_id;
    int32_t database_name;
    int32_t table_name;
    int32_t owner;
    int32_t rowid_column;
    int32_t description;
    int32_t object_flags;
    int32_t registration_date;
    int32_t config_keyword;
    int32_t minimum_id;
    int32_t imv_view_name;
};

/* The column order of the registry scan: registration_id, database_name, table_name, owner,
 * rowid_column, description, object_flags, registration_date, config_keyword, minimum_id,
 * imv_view_name. */
extern const DB_REGISTRATION_COLUMNS kDbRegistrationScanColumns;

/* Decodes the current row of cursor into *out: tag "ReG"; id, database, table and owner as
 * read; the other texts emptied first, so NULL leaves them empty; minimum_id 1 when NULL. The
 * privileges field is left as the caller had it. Texts longer than a field are cut. */
void db_registration_read_row(DbCursor* cursor, const DB_REGISTRATION_COLUMNS& columns,
                              REGISTRATION* out);

/* 0 when the names a statement of reg is built from are identifiers (-322 otherwise) and its
 * database (when given) is the connection's (-162 otherwise). */
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg);

/* The scan core. start non-zero opens the scan and delivers the first row, 0 the next one.
 * where (may be null) is a condition of the caller's SQL, passed through (the callers in this
 * library build it from integers). out is cleared before each row (privileges 0).
 * 0; -4 after the last row (the scan is then closed); -14 for a next row without an open scan;
 * -65 without ctx or out; -12; or the mapped DBMS error (the scan is then closed). */
int db_registration_select(DB_CONTEXT* ctx, int32_t start, const char* where, REGISTRATION* out);

/* The same scan restricted to the registration ids whose bit is set (bit i: registration id
 * i + 1); bits null scans the whole registry; a bit set without a set bit gives -4 at once,
 * without touching the database. bits is only read at the start; the caller keeps it. */
int db_registration_list_by_mask(DB_CONTEXT* ctx, int32_t start, VXS_Bitmap* bits,
                                 REGISTRATION* out);

ZYL_BEGIN_DECLS
/* The whole registry in registration-id order, one record per call (see
 * db_registration_select). */
ZYLSQLSRVR81_API int DB_registration_scan(DB_CONTEXT* ctx, int32_t start, REGISTRATION* out);

/* Obsolete entry points: each writes "Obsolete function <name>() called!" to standard error
 * and returns -1. */
ZYLSQLSRVR81_API int DB_registry_def_insert(DB_CONTEXT* ctx, const REGISTRATION* reg);
ZYLSQLSRVR81_API int DB_registry_def_update(DB_CONTEXT* ctx, const REGISTRATION* reg);
ZYLSQLSRVR81_API int DB_registry_def_delete(DB_CONTEXT* ctx, int32_t registration_id);
ZYLSQLSRVR81_API int DB_registry_def_change_table_name(DB_CONTEXT* ctx, int32_t registration_id,
                                                       const char* table_name);
ZYL_END_DECLS

#endif /* DB_SQLSERVER_DBREGISTRY_IO_H */
