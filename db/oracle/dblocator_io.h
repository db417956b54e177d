/*
 * db/oracle/dblocator_io.h
 *    Locators: rows of the locators table read with their properties (metadata rows of object
 *    type 2 joined by the locator's name, owner and type) in batches of 100 rows, written
 *    through the locator_util package.
 *
 * INTERFACE ROUTINES
 *    DB_sp_zyllocators_def_insert, DB_sp_zyllocators_def_update, DB_sp_zyllocators_def_delete,
 *    DB_locator_get_info, DB_locator_get_info_by_id, DB_locator_get_info_list,
 *    DB_locator_link_count (dblocator_io.h; the records' release: db/common/dblocator_rows)
 *    db_table_has_any_locator - whether a table keeps no link to another locator
 *
 * NOTES
 *    Names and values are bound, never written into the statements. A table's link names a
 *    locator only with a positive id written in decimal: a link row of another value, read row
 *    by row, names none (and keeps no table linked). A delete takes the locator, its
 *    properties and every table's link to it in one package call, which clears the locator bit
 *    of the registrations that link was the last of; their ids are handed to the caller.
 */
#ifndef DB_ORACLE_DBLOCATOR_IO_H
#define DB_ORACLE_DBLOCATOR_IO_H

#include <cstdint>

#include "db/interface/dblocator_io.h"

/* *flag 1 when the table (name and owner, case ignored) has no link to a locator other than
 * locator_id, else 0. 0 or the query's failure. */
int db_table_has_any_locator(DB_CONTEXT* ctx, const char* table, const char* owner,
                             int32_t locator_id, int32_t* flag);

/* The condition of a link row that names a locator (a positive id in decimal). */
extern const char* const kDbPositiveLink;

#endif /* DB_ORACLE_DBLOCATOR_IO_H */
