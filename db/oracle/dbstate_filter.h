/*
 * db/oracle/dbstate_filter.h
 *    Whether a state filter makes a statement read some table at a state, as this library's
 *    statistics and envelope queries decide it.
 *
 * INTERFACE ROUTINES
 *    db_filter_reads_versions - a filter of some kind with an entry naming a registration
 */
#ifndef DB_ORACLE_DBSTATE_FILTER_H
#define DB_ORACLE_DBSTATE_FILTER_H

#include "zyl_records.h"

/* Whether filter reads some table of the statement at a state: it has a kind and an entry
 * that names a registration. */
bool db_filter_reads_versions(const STATE_FILTER* filter);

#endif
