/*
 * db/oracle/dbrowlock_io.cpp
 *    Row locks of registered tables: the stream's filter and reset, the lock table's
 *    creation, and this library's part of the shared row-lock calls (db/common/dbrowlock_io).
 */
#include "db/oracle/dbrowlock_io.h"

#include <cstdlib>
#include <string>

#include <strings.h>

#include "db/common/dbrowlock_io.h"
#include "db/interface/dbname.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbstream.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

// Hands out a reference, so what the caller changes through it changes the stream's own lock
// state.
DbRowLock& db_row_lock_of(DB_STREAM* s)
{
    return s->row_lock;
}

DB_CONTEXT* db_row_lock_context(DB_STREAM* s)
{
    return s->context;
}

std::string db_row_lock_adds_table(DB_CONTEXT*, const REGISTRATION& reg)
{
    // Starts as an empty string, so the result is empty rather than garbage if no name gets
    // written.
    char adds[DB_NAME_TEXT_SIZE] = "";
    db_adds_table_name(reg.registration_id, reg.owner, adds);
    return adds;
}

std::string db_row_lock_table_of(const REGISTRATION& reg)
{
    char name[DB_NAME_TEXT_SIZE] = "";
    db_row_lock_table_name(reg.registration_id, reg.owner, name);
    return name;
}

int32_t db_row_lock_duplicate_native()
{
    return DB_ORA_UNIQUE_VIOLATED;
}

// Compares the two texts as given, ignoring case only: "A.T" matches "a.t", but an unqualified "T"
// does not match "A.T".
bool db_row_lock_same_table(DB_CONTEXT*, const char* a, const char* b)
{
    return strcasecmp(a, b) == 0;
}

void db_row_lock_upper(DB_CONTEXT* ctx, char* name, size_t capacity)
{
    db_upper_name(ctx, name, static_cast<int32_t>(capacity));
}

void db_row_lock_ids_failed(DB_STREAM* s, bool, bool buffered)
{
    // Copies the context's error only for an unbuffered call, and only while the stream holds
    // none, so an error already recorded there is kept.
    if (!buffered && s->error.zyl_error == 0)
        db_stream_copy_ctx_error(s->context, s);
}

bool db_row_lock_flush_tests_others()
{
    return true;
}

int db_row_lock_run_create(DB_CONTEXT* ctx, const std::string& sql, const char* name)
{
    const int code = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    // An existing table adds no text to the error, but its code is still returned, so the caller
    // has to tell it from a real failure.
    if (code != 0 && code != VX_TABLE_EXISTS)
        db_ctx_append_error_text(ctx, (std::string(" (") + name + ")").c_str());
    return code;
}

int db_row_lock_copy_grants(DB_CONTEXT* ctx, const REGISTRATION& reg, const char* lock_table)
{
    char table[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg.owner, reg.table_name, table);
    return db_table_copy_grants(ctx, table, lock_table, 1);
}

std::string db_row_lock_filter(DB_STREAM* s, const char* table_ref)
{
    const DbRowLock& r = s->row_lock;
    // Empty text stands for no filter; all three conditions must hold before one is built.
    if (!r.ready || !r.possible || r.lock_table[0] == '\0')
        return "";
    return db_row_lock_stream_filter(s, table_ref);
}

void db_row_lock_reset(DB_STREAM* s, int32_t forget)
{
    DbRowLock& r = s->row_lock;
    const int32_t flags = r.flags;
    // Must come before the assignment below, which overwrites the only pointer to this buffer held
    // here; a null pointer is harmless.
    std::free(r.pending);
    r = DbRowLock{}; /* the binding went: nothing is allowed until the next one */
    // With forget 0 the flags outlive the reset; any other value leaves them at their defaults.
    if (!forget)
        r.flags = flags;
}

