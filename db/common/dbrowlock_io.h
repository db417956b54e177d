/*
 * db/common/dbrowlock_io.h
 *    The row-lock record of a stream and the row-lock calls both database libraries make
 *    alike on it: the binding of a registration, the flags, the set-up, the adds and removals
 *    by ids (buffered or batch by batch) and by a selection, the conflict tests, the lists,
 *    and the lock table's drop and truncation. Each library keeps the record in its stream
 *    and gives the calls below it (the library's part).
 *
 * INTERFACE ROUTINES
 *    DB_row_lock_is_enable, DB_row_lock_set_reginfo, DB_stream_set_rowlocking,
 *    DB_stream_get_rowlocking, DB_row_lock_init, DB_row_lock_add, DB_row_lock_remove_by_ids,
 *    DB_row_lock_flush, DB_row_lock_add_by_query, DB_row_lock_remove_by_query,
 *    DB_row_lock_conflict_by_query, DB_row_lock_conflict_by_ids, DB_row_lock_get_where,
 *    DB_row_lock_get_by_user, DB_row_lock_table_create, DB_row_lock_table_drop,
 *    DB_row_lock_table_truncate
 *    db_row_lock_stream_filter (for each library's query filter)
 *    Defined by each library (its dbrowlock_io):
 *    db_row_lock_of, db_row_lock_context, db_row_lock_adds_table, db_row_lock_table_of,
 *    db_row_lock_duplicate_native, db_row_lock_same_table, db_row_lock_upper,
 *    db_row_lock_ids_failed, db_row_lock_flush_tests_others, db_row_lock_run_create,
 *    db_row_lock_copy_grants
 *
 * NOTES
 *    Only checked names (owner, table, row-id column) reach statement text; see
 *    dbrowlock_rows.h for the statements and their locking.
 */
#ifndef DB_COMMON_DBROWLOCK_IO_H
#define DB_COMMON_DBROWLOCK_IO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "zyl_records.h"

struct DB_CONTEXT;
struct DB_STREAM;

/* The row-lock part of a stream: all zero in a new stream. */
struct DbRowLock {
    int32_t ready;             /* DB_row_lock_init ran for the binding and flags */
    int32_t prepared;          /* DB_row_lock_init ran once: operations may run */
    REGISTRATION registration; /* the bound registration (copy) */
    char table_name[200];      /* owner.table of the registration */
    int32_t possible;          /* DB_row_lock_is_enable of the registration */
    char lock_table[64];       /* owner.L<n>, empty when not possible */
    char query_column[40];     /* the row-id column that addresses rows */
    char user[33];             /* the current user, upper-cased, taken at set-up */
    int32_t flags;             /* the nine row-locking bits */
    int32_t buffered;          /* ids are collected and written by DB_row_lock_flush */
    int32_t operation;         /* 0 query, 1 insert, 2 update, 3 test others first */
    int32_t batch;             /* ids per statement, 150 to 250 */
    int32_t lock_switch;       /* flags & 7 */
    int32_t unlock_switch;     /* flags & 0x18 */
    int32_t* pending;          /* ids not yet written; owned (malloc) */
    int32_t pending_count;
    int32_t pending_capacity;
};

/* The condition the stream's filter bits put on table_ref (db_row_lock_filter_text). */
std::string db_row_lock_stream_filter(DB_STREAM* s, const char* table_ref);

/* ---- the library's part ---- */

/* The stream's row-lock record. */
DbRowLock& db_row_lock_of(DB_STREAM* s);
/* The stream's connection. */
DB_CONTEXT* db_row_lock_context(DB_STREAM* s);
/* The adds table of the multiversioned registration reg, as statement text. */
std::string db_row_lock_adds_table(DB_CONTEXT* ctx, const REGISTRATION& reg);
/* "owner.L<n>" (or "L<n>") of the registration. */
std::string db_row_lock_table_of(const REGISTRATION& reg);
/* The library's native number of a unique-key violation. */
int32_t db_row_lock_duplicate_native();
/* Whether two table names name the same table, by the library's name rule. */
bool db_row_lock_same_table(DB_CONTEXT* ctx, const char* a, const char* b);
/* name upper-cased in place as the library stores user names (capacity bytes). */
void db_row_lock_upper(DB_CONTEXT* ctx, char* name, size_t capacity);
/* What an add (locking) or removal by ids that failed in the DBMS leaves in the stream's
 * error record, buffered telling whether the ids were collected (a flush failed). */
void db_row_lock_ids_failed(DB_STREAM* s, bool locking, bool buffered);
/* Whether a flush of an operation that tests other users' locks first tests them on their
 * own before the add or removal. */
bool db_row_lock_flush_tests_others();
/* Runs the CREATE TABLE of lock table name as the library runs its DDL: 0 or the code; a
 * failure other than an existing table names the table in the error record. */
int db_row_lock_run_create(DB_CONTEXT* ctx, const std::string& sql, const char* name);
/* Grants on lock_table what the users keep on the registration's table. */
int db_row_lock_copy_grants(DB_CONTEXT* ctx, const REGISTRATION& reg, const char* lock_table);

#endif /* DB_COMMON_DBROWLOCK_IO_H */
