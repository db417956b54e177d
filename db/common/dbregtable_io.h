/*
 * db/common/dbregtable_io.h
 *    The part of registered-table maintenance both database libraries keep alike: the list of
 *    a registration's existing tables handed to the caller whole or not at all.
 *
 * INTERFACE ROUTINES
 *    DB_registration_get_dependent_tables (db/interface/dbregtable_io.h)
 *    Defined by each library on its own context:
 *    db_registration_check_names      - the registration's names are identifiers
 *    db_registration_dependent_tables - each of its tables that exists appended to the list
 */
#ifndef DB_COMMON_DBREGTABLE_IO_H
#define DB_COMMON_DBREGTABLE_IO_H

#include "db/common/dbgetid.h"
#include "db/interface/dbregtable_io.h"
#include "zyl_records.h"

struct DB_CONTEXT;

/* 0, or -322 when a name of reg is no identifier. The library's part (its registry module). */
int db_registration_check_names(DB_CONTEXT* ctx, const REGISTRATION* reg);

/* The bare names of the tables of reg (a layer's of qualified, [database.][owner.]table) that
 * exist, appended to *names, reg's names checked already. 0 or a failure code (-12 when memory
 * is short). The library's part. */
int db_registration_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     const char* qualified, DbWordList* names);

#endif /* DB_COMMON_DBREGTABLE_IO_H */
