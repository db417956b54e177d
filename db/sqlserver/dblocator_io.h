/*
 * db/sqlserver/dblocator_io.h
 *    Locators: rows of the locators table with their properties kept as metadata records
 *    (object type 2, class "ZYL internal"); a registered table's link to a locator is a
 *    metadata record of the table (type 1, property "Locator ID", the id as its value).
 *
 * INTERFACE ROUTINES
 *    DB_sp_zyllocators_def_insert  - a locator and its properties
 *    DB_sp_zyllocators_def_update  - a locator's definition and properties replaced
 *    DB_sp_zyllocators_def_delete  - a locator, its properties and its links; the
 *                                    registrations left without a locator
 *    DB_locator_get_info, DB_locator_get_info_by_id, DB_locator_get_info_list - reads
 *    DB_locator_free_info_list     - frees such a list with the records' properties
 *    DB_locator_link_count         - the tables linked to a locator
 *    db_table_has_any_locator      - whether a table links another locator than one
 *
 * NOTES
 *    Values travel as bound parameters; a where clause of the list is the caller's SQL, sent
 *    as one statement. The reads join a locator's properties by name, owner and type 2 in
 *    the join itself, so a locator without properties is found whatever other metadata its
 *    name shares. A record read owns its property arrays (VXS_allocate_string_array: names in
 *    33-byte slots, values in 256-byte slots; none without properties).
 *    Insert and update commit once, after their last write (a user transaction's end decides
 *    when one is open); delete does not commit. A failure part way is the caller's to roll
 *    back, so each runs as one transaction.
 */
#ifndef DB_SQLSERVER_DBLOCATOR_IO_H
#define DB_SQLSERVER_DBLOCATOR_IO_H

#include <cstdint>

#include "db/interface/dblocator_io.h"
#include "zyl_export.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* flag: 1 when the table (name, owner) links no locator but locator_id, else 0. */
int db_table_has_any_locator(DB_CONTEXT* ctx, const char* table, const char* owner,
                             int32_t locator_id, int32_t* flag);


#endif /* DB_SQLSERVER_DBLOCATOR_IO_H */
