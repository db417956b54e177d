/*
 * db/common/dbrowlock_check.h
 *    Whether a registration allows row locks, by the same rules in both database libraries.
 *
 * INTERFACE ROUTINES
 *    db_row_lock_refusal - the code that refuses row locks on a registration, 0 when allowed
 *    db_row_lock_merge_flags - a stream's row-locking flags after new ones are given
 *    db_row_lock_batch_size  - the ids of one statement for a batch size asked
 *    db_row_lock_table_mask  - what a table's privileges give on its lock table
 */
#ifndef DB_COMMON_DBROWLOCK_CHECK_H
#define DB_COMMON_DBROWLOCK_CHECK_H

#include <cstdint>

#include "zyl_records.h"

/* 0 when reg allows row locks; otherwise the first rule it breaks: no registration, an
 * unassigned id, row locking off, no row-id column, a row-id column the system does not keep. */
int32_t db_row_lock_refusal(const REGISTRATION* reg);

/* The flags a stream holds once f (not 0) is given over current: a lock bit takes the place
 * of its unlock bit and the other way round, then f is added. 0 with *next and *lock_only (1
 * when the flags hold 0x100); -66 for bits above 0x1ff or 0x100 without 0x1 or 0x8; -241 for
 * flags in conflict (0x1 with 0x8, 0x4 with 0x10, a fetch bit with 0x40, 0x1 with 0x20 alone
 * among the filters, 0x8 with 0x80 alone). On a refusal *next is current. */
int db_row_lock_merge_flags(int32_t current, int32_t f, int32_t* next, int32_t* lock_only);

/* What a user with mask on a row-locked table needs on its lock table: SELECT to read the
 * locks, INSERT and DELETE to take and give them back with any write privilege. */
int32_t db_row_lock_table_mask(int32_t mask);

/* 150 for a batch of 0 or less, at most 250, else the batch. */
int32_t db_row_lock_batch_size(int32_t asked);

#endif
