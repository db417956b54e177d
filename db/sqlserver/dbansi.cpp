/*
 * db/sqlserver/dbansi.cpp
 *    The shared cursor's calls on this library's context, and the conversion buffers of a
 *    connection.
 *
 * INTERFACE ROUTINES
 *    db_cursor_take_session, db_cursor_give_session, db_cursor_use_database, db_ctx_codepage,
 *    db_ctx_kept_descriptions, db_ctx_add_cursor, db_ctx_remove_cursor,
 *    db_forget_kept_statements, db_detach_cursors, db_tonative_copy, db_tocpg_inplace,
 *    db_grow_conversion_buffer, db_free_conversion_buffers
 *
 * NOTES
 *    See dbansi.h.
 */
#include "db/sqlserver/dbansi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "db/sqlserver/dbinstance_io.h"
#include "vx_codes.h"
#include "vx_signals.h"

/* ---- the cursor on this library's context ---- */

int db_cursor_take_session(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind, int32_t* served,
                           DbRowsetProperties* props, DB_SESSION** holder)
{
    // The kind asked for may be replaced by db_resolve_cursor_kind, so the one really served goes
    // back through served before anything can fail; the caller must act on that, not on what it
    // asked for.
    int32_t k = kind;
    db_resolve_cursor_kind(ctx, stream, &k);
    *served = k;
    // These three kinds go through db_open_default_cursor, which fills holder itself. Every other
    // kind falls through and borrows the main session.
    if (k == DB_CURSOR_DEFAULT || k == DB_CURSOR_POOLED || k == DB_CURSOR_SHARED) {
        /* a session of its own: the main session's commits do not touch the cursor */
        props->commit_preserve = true;
        return db_open_default_cursor(ctx, stream, k == DB_CURSOR_SHARED ? 0 : 1, holder);
    }
    if (ctx->main == nullptr || ctx->main->conn == nullptr) {
        // A missing main connection is reported as SQLSTATE 08003, put on the stream's or the
        // connection's error like a failure the server sent.
        DB_DBMS_ERROR rec;
        const int code = db_pq_error_to_dbms("08003", "the connection is closed", nullptr, &rec);
        db_set_dbms_error(ctx, stream, rec);
        return code;
    }
    *holder = static_cast<DB_SESSION*>(std::calloc(1, sizeof(DB_SESSION)));
    if (*holder == nullptr)
        return VX_OUT_OF_SVMEM;
    (*holder)->session = ctx->main.get();
    std::snprintf((*holder)->database, sizeof(*holder)->database, "%s", ctx->current_database);
    return db_cursor_set_properties(ctx, stream, props, k);
}

// Undoes db_cursor_take_session. A borrowed main session yields 0 and stays open; a session of the
// cursor's own goes through db_close_default_cursor, whose result is returned. Either way *holder
// ends null.
int db_cursor_give_session(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SESSION** holder, bool reads_only)
{
    int result = 0;
    if ((*holder)->default_session)
        result = db_close_default_cursor(ctx, stream, holder, reads_only);
    else
        std::free(*holder);
    *holder = nullptr;
    return result;
}

int db_cursor_use_database(DB_CONTEXT* ctx, DbPqSession* session, const char* name)
{
    const int code = db_database_use(ctx, session, name);
    // The real user recorded on the context is dropped only once the switch has worked; a failed
    // switch leaves it as it was.
    if (code == 0)
        db_ctx_set_real_user(ctx, nullptr);
    return code;
}

const CODEPAGE_HANDLE* db_ctx_codepage(DB_CONTEXT* ctx)
{
    return ctx->callbacks.codepage;
}

DbKeptDescriptions* db_ctx_kept_descriptions(DB_CONTEXT* ctx)
{
    return &ctx->kept_descriptions;
}

void db_ctx_add_cursor(DB_CONTEXT* ctx, DbCursor* cursor)
{
    ctx->cursors.insert(cursor);
}

void db_ctx_remove_cursor(DB_CONTEXT* ctx, DbCursor* cursor)
{
    ctx->cursors.erase(cursor);
}

// Reaches each place the context keeps a session: main, shared and the pool list. Pool entries
// without a session are skipped, and a null context is accepted.
void db_forget_kept_statements(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    if (ctx->main != nullptr)
        pq_statements_forget_all(ctx->main.get());
    if (ctx->shared != nullptr)
        pq_statements_forget_all(ctx->shared.get());
    for (DB_SESSION* e = ctx->pool; e != nullptr; e = e->next)
        if (e->session != nullptr)
            pq_statements_forget_all(e->session);
}

void db_detach_cursors(DB_CONTEXT* ctx)
{
    // The loop walks the set itself, so detach must not come back through db_ctx_remove_cursor:
    // erasing the current element would break the walk. The set is emptied afterwards in one step.
    for (DbCursor* c : ctx->cursors)
        c->detach();
    ctx->cursors.clear();
}

/* ---- conversion buffers ---- */

void db_grow_conversion_buffer(DB_CONTEXT* ctx, int32_t slot, int32_t size)
{
    // Slots count from 1, so slot n lives at index n - 1. A slot below 1 or a negative size is
    // ignored without an error.
    if (slot < 1 || size < 0)
        return;
    if (slot > ctx->conversion_slots) {
        // The first growth makes at least 10 slots, later ones just enough. Asking for slot 3 with
        // 200 bytes on a fresh context gives 10 slots of 1024 bytes; slot 12 later adds slots 11
        // and 12.
        const int32_t count = ctx->conversion_slots == 0 ? std::max(10, slot) : slot;
        auto* sizes = static_cast<int32_t*>(
            std::realloc(ctx->conversion_sizes, sizeof(int32_t) * static_cast<size_t>(count)));
        if (sizes == nullptr)
            throw kDbOutOfMemory;
        // Stored at once because realloc may have moved the array. conversion_slots still has the
        // old count, so a failure further down leaves the context describing just the slots that
        // are complete.
        ctx->conversion_sizes = sizes;
        auto* buffers = static_cast<char**>(
            std::realloc(ctx->conversion_buffers, sizeof(char*) * static_cast<size_t>(count)));
        if (buffers == nullptr)
            throw kDbOutOfMemory;
        ctx->conversion_buffers = buffers;
        const int32_t each = std::max(size, 1024);
        for (int32_t i = ctx->conversion_slots; i < count; ++i) {
            buffers[i] = static_cast<char*>(std::malloc(static_cast<size_t>(each)));
            if (buffers[i] == nullptr) {
                // Frees the buffers made by this call alone; those below conversion_slots are
                // still in use.
                for (int32_t k = ctx->conversion_slots; k < i; ++k)
                    std::free(buffers[k]);
                throw kDbOutOfMemory;
            }
            sizes[i] = each;
        }
        ctx->conversion_slots = count;
        return;
    }
    if (ctx->conversion_sizes[slot - 1] < size) {
        // realloc may move the buffer, so a pointer handed out earlier for this slot must not be
        // used after it grows.
        char* grown = static_cast<char*>(
            std::realloc(ctx->conversion_buffers[slot - 1], static_cast<size_t>(size)));
        if (grown == nullptr)
            throw kDbOutOfMemory;
        ctx->conversion_buffers[slot - 1] = grown;
        ctx->conversion_sizes[slot - 1] = size;
    }
}

// Without a converting code page the caller's own pointer comes back; otherwise the result lives
// in the slot until that slot is used again. Two converted strings needed together must therefore
// take different slots.
const char* db_tonative_copy(DB_CONTEXT* ctx, const char* string, int32_t slot)
{
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (string == nullptr || h == nullptr || !h->convert)
        return string;
    const size_t length = std::strlen(string);
    if (length >= INT32_MAX)
        throw kDbOutOfMemory;
    db_grow_conversion_buffer(ctx, slot, static_cast<int32_t>(length + 1));
    char* buffer = ctx->conversion_buffers[slot - 1];
    std::memcpy(buffer, string, length + 1);
    // Only running out of memory is treated as a failure here; after other results the buffer is
    // returned as it stands.
    if (CODEPAGE_tonative(buffer, static_cast<int32_t>(length + 1), h) == VXS_OUT_OF_MEMORY)
        throw kDbOutOfMemory;
    return buffer;
}

int db_tocpg_inplace(DB_CONTEXT* ctx, char* string)
{
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (string == nullptr || h == nullptr || !h->convert)
        return 0;
    const size_t length = std::strlen(string);
    // The length passed includes the terminating NUL and is capped at INT32_MAX to fit the
    // parameter.
    if (CODEPAGE_tocpg(string, static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX)), h) ==
        VXS_OUT_OF_MEMORY)
        throw kDbOutOfMemory;
    return 0;
}

void db_free_conversion_buffers(DB_CONTEXT* ctx)
{
    for (int32_t i = 0; i < ctx->conversion_slots; ++i)
        std::free(ctx->conversion_buffers[i]);
    std::free(ctx->conversion_buffers);
    std::free(ctx->conversion_sizes);
    // Null pointers and a zero count put the context back in its fresh state: a second call frees
    // nothing more, and a later grow starts again with at least 10 slots.
    ctx->conversion_buffers = nullptr;
    ctx->conversion_sizes = nullptr;
    ctx->conversion_slots = 0;
}
