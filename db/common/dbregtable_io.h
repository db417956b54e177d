/*
 * db/common/dbregtable_io.h
 *    The part of registered-table maintenance both database libraries keep alike: the list of
 *    a registration's existing tables handed to the caller whole or not at all.
 *
 * INTERFACE ROUTINES
 *    DB_registration_get_dependent_tables (db/interface/dbregtable_io.h)
 *    Defined by each library on its own context:
 *    db_registration_dependent_tables - the registration's names checked, then each of its
 *                                       tables that exists appended to the list
 */
#ifndef DB_COMMON_DBREGTABLE_IO_H
#define DB_COMMON_DBREGTABLE_IO_H

#include "db/common/dbgetid.h"
#include "db/interface/dbregtable_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* The bare names of the tables of reg (a layer's of qualified, [database.][owner.]table) that
 * exist, appended to *names. 0 or a failure code (-322 for names that are no identifiers, -12
 * when memory is short). The library's part. */
int db_registration_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     const char* qualified, DbWordList* names);

#endif /* DB_COMMON_DBREGTABLE_IO_H */
