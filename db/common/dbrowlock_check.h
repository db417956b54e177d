/*
 * db/common/dbrowlock_check.h
 *    Whether a registration allows row locks, by the same rules in both database libraries.
 *
 * INTERFACE ROUTINES
 *    db_row_lock_refusal - the code that refuses row locks on a registration, 0 when allowed
 */
#ifndef DB_COMMON_DBROWLOCK_CHECK_H
#define DB_COMMON_DBROWLOCK_CHECK_H

#include <cstdint>

#include "zyl_records.h"

/* 0 when reg allows row locks; otherwise the first rule it breaks: no registration, an
 * unassigned id, row locking off, no row-id column, a row-id column the system does not keep. */
int32_t db_row_lock_refusal(const REGISTRATION* reg);

#endif
