/*
 * db/oracle/dbansi_cursor.cpp
 *    The shared cursor's calls (db/common/dbansi.h) on this library's context: the cursors of
 *    the writes, queries, rasters, logfiles and versioning run on the connection's session.
 *
 * INTERFACE ROUTINES
 *    db_cursor_take_session, db_cursor_give_session, db_cursor_use_database, db_ctx_codepage,
 *    db_tonative_copy, db_tocpg_inplace, db_forget_kept_statements, db_ctx_kept_descriptions,
 *    db_ctx_add_cursor, db_ctx_remove_cursor, db_detach_cursors, db_ctx_check_definitions,
 *    db_ctx_known_nullability, db_ctx_keep_nullability, db_cursor_end_read_only_block
 *
 * NOTES
 *    The connection's cursors run on its session (the second DBMS's connection is one session
 *    too), so every kind of cursor but one is served on it as kind 0: declared WITH HOLD, its
 *    rowset survives the connection's commits. The shared kind runs on the connection's shared
 *    autocommit session (the shared server state's statements). Failures are recorded in the
 *    stream or the connection as the descriptors' are (db_set_dbms_error), result columns are
 *    described in the second DBMS's types (dbcolumn.h), and strings are converted through the
 *    connection's code pages into slots of the context.
 */
#include "db/oracle/dbansi.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/codepage.h"
#include "db/common/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

/* Column facts a connection holds before those of forgotten descriptions are dropped. */
constexpr size_t kKnownDescriptions = 256;

} // namespace

int db_cursor_take_session(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t kind, int32_t* served,
                           DbRowsetProperties* props, DB_SESSION** holder)
{
    const bool shared = kind == DB_CURSOR_SHARED;
    *served = shared ? DB_CURSOR_SHARED : DB_CURSOR_DEFAULT_SERVER;
    if (shared && db_ctx_open_shared(ctx) != 0)
        return VX_DBMS_ERROR; /* recorded in the connection */
    DbPqSession* s = shared ? db_ctx_shared_session(ctx) : db_ctx_session(ctx);
    if (s == nullptr || s->conn == nullptr) {
        DB_DBMS_ERROR rec;
        const int code = db_pq_error_to_dbms("08003", "the connection is closed", nullptr, &rec);
        db_set_dbms_error(ctx, stream, rec);
        return code;
    }
    *holder = static_cast<DB_SESSION*>(std::calloc(1, sizeof(DB_SESSION)));
    if (*holder == nullptr)
        return VX_OUT_OF_SVMEM;
    (*holder)->session = s;
    std::snprintf((*holder)->database, sizeof(*holder)->database, "%s", ctx->current_database);
    props->commit_preserve = true;
    return 0;
}

int db_cursor_give_session(DB_CONTEXT* ctx, DB_STREAM* stream, DB_SESSION** holder, bool reads_only)
{
    (void)stream;
    std::free(*holder);
    *holder = nullptr;
    /* The session's transaction is the connection's. A closed cursor that only read ends the
       block its DECLARE opened, as the first library commits its read's session: left open, it
       held its tables' locks against other connections' definitions, and its snapshot against
       VACUUM, until this connection's next statement. */
    if (reads_only)
        db_cursor_end_read_only_block(ctx);
    return 0;
}

int db_cursor_use_database(DB_CONTEXT* ctx, DbPqSession* session, const char* name)
{
    (void)session;
    if (name == nullptr)
        return VX_INVALID_POINTER;
    /* an instance is one PostgreSQL database, which the session is in */
    if (strcasecmp(name, ctx->current_database) == 0)
        return 0;
    db_debug("db_cursor_use_database Error (%s is not the instance's database)\n", name);
    return VX_INVALID_DATABASE;
}

const CODEPAGE_HANDLE* db_ctx_codepage(DB_CONTEXT* ctx)
{
    return ctx->callbacks.codepage;
}

const char* db_tonative_copy(DB_CONTEXT* ctx, const char* string, int32_t slot)
{
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (string == nullptr || h == nullptr || !h->convert || slot < 1)
        return string;
    const size_t length = std::strlen(string);
    if (length >= INT32_MAX)
        throw kDbOutOfMemory;
    if (ctx->conversions.size() < static_cast<size_t>(slot))
        ctx->conversions.resize(static_cast<size_t>(slot));
    std::string& buffer = ctx->conversions[static_cast<size_t>(slot - 1)];
    buffer.assign(string, length + 1); /* the conversion works on the terminated text */
    if (CODEPAGE_tonative(buffer.data(), static_cast<int32_t>(length + 1), h) == VXS_OUT_OF_MEMORY)
        throw kDbOutOfMemory;
    return buffer.c_str();
}

int db_tocpg_inplace(DB_CONTEXT* ctx, char* string)
{
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (string == nullptr || h == nullptr || !h->convert)
        return 0;
    const size_t length = std::strlen(string);
    if (CODEPAGE_tocpg(string, static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX)), h) ==
        VXS_OUT_OF_MEMORY)
        throw kDbOutOfMemory;
    return 0;
}

namespace {

/* Definitions made (or found, by a refused kept statement) by the connections of the
 * process: another connection's kept descriptions may name the old columns. */
std::atomic<uint64_t> g_definitions{0};

void forget_own(DB_CONTEXT* ctx)
{
    if (ctx->session != nullptr)
        pq_statements_forget_all(ctx->session.get());
    if (ctx->shared != nullptr)
        pq_statements_forget_all(ctx->shared.get());
    ctx->sda_descriptions.facts.clear();
    ctx->sda_descriptions.tables_present.clear();
}

} // namespace

void db_forget_kept_statements(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    forget_own(ctx);
    ctx->sda_descriptions.definitions_seen = ++g_definitions;
}

void db_ctx_check_definitions(DB_CONTEXT* ctx)
{
    const uint64_t now = g_definitions.load();
    if (ctx == nullptr || ctx->sda_descriptions.definitions_seen == now)
        return;
    forget_own(ctx);
    ctx->sda_descriptions.definitions_seen = now;
}

DbSdaColumnFacts* db_ctx_column_facts(DB_CONTEXT* ctx,
                                      const std::shared_ptr<const PGresult>& description)
{
    if (ctx == nullptr || description == nullptr)
        return nullptr;
    auto& facts = ctx->sda_descriptions.facts;
    const auto found = facts.find(description.get());
    if (found != facts.end() && !found->second.of.expired())
        return &found->second;
    if (found == facts.end() && facts.size() >= kKnownDescriptions)
        for (auto i = facts.begin(); i != facts.end();)
            i = i->second.of.expired() ? facts.erase(i) : std::next(i);
    /* an expired entry's address may be a new description's: it starts empty */
    DbSdaColumnFacts& f = facts[description.get()];
    f = DbSdaColumnFacts{};
    f.of = description;
    return &f;
}

const std::vector<uint8_t>* db_ctx_known_nullability(DB_CONTEXT* ctx, const PGresult* description)
{
    if (ctx == nullptr || description == nullptr)
        return nullptr;
    const auto found = ctx->sda_descriptions.facts.find(description);
    if (found == ctx->sda_descriptions.facts.end() || found->second.of.expired() ||
        !found->second.nulls_known)
        return nullptr;
    return &found->second.nulls_allowed;
}

void db_ctx_keep_nullability(DB_CONTEXT* ctx, const std::shared_ptr<const PGresult>& description,
                             std::vector<uint8_t> nulls_allowed)
{
    if (DbSdaColumnFacts* f = db_ctx_column_facts(ctx, description); f != nullptr) {
        f->nulls_allowed = std::move(nulls_allowed);
        f->nulls_known = true;
    }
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

void db_cursor_end_read_only_block(DB_CONTEXT* ctx)
{
    DbPqSession* s = ctx != nullptr ? db_ctx_session(ctx) : nullptr;
    if (s == nullptr || s->conn == nullptr || !s->portals.empty() || ctx->user_transaction != 0 ||
        db_commits_held(ctx) || pq_transaction_holds_writes(s))
        return;
    pq_commit_ahead(s);
}

void db_detach_cursors(DB_CONTEXT* ctx)
{
    for (DbCursor* c : ctx->cursors)
        c->detach();
    ctx->cursors.clear();
}
