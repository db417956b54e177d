/*
 * db/sqlserver/dblog_io.cpp
 *    Logfiles of a database user: tables, start and end of a connection, and this library's
 *    part of the header rows and whole-logfile operations (db/common/dblog_rows.h) and of the
 *    open logfiles (db/common/dblogopen_io.h).
 *
 * INTERFACE ROUTINES
 *    See dblog_io.h.
 *
 * NOTES
 *    Every name that reaches statement text is a checked identifier (owner schemas) or comes
 *    from the builders; logfile names are bound parameters; ids and tags are integers.
 *    A permission failure (-25) of a statement is the logfile's access failure (-44).
 */
#include "db/sqlserver/dblog_io.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/common/dblog_rows.h"
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "db/sqlserver/dbtrans_io.h"
#include "common/zylmisc.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kTagLimit = 100000000; /* tags keep at most eight digits */
constexpr int kTagTries = 1000;
constexpr size_t kNameBytes = 256; /* logfile_name VARCHAR(255) */
const DB_PARAM_TYPE kNameParam[] = {{VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

std::string current_user(DB_CONTEXT* ctx)
{
    char user[DB_NAME_BUFFER] = "";
    DB_instance_get_current_user(ctx, user);
    return user;
}

std::string logfiles_table(const char* owner)
{
    char t[DB_NAME_TEXT_SIZE];
    db_logfiles_table_name(owner, t);
    return t;
}

std::string data_table(const char* owner)
{
    char t[DB_NAME_TEXT_SIZE];
    db_logfile_data_table_name(owner, t);
    return t;
}


/* A statement with one bound text. With value, its first row's first integer goes into *value
 * (rows 0: -4); without, the number of rows it changed into *rows when rows is not null. */
int run_bound(DB_CONTEXT* ctx, const std::string& sql, const char* text, int32_t* value,
              int32_t* rows = nullptr)
{
    DbCursor c;
    int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kNameParam, value != nullptr);
    if (code == 0)
        code = c.m_SetString(1, DBSTATUS_S_OK, text);
    if (code == 0)
        code = value != nullptr ? c.m_ExecuteOne() : c.m_ExecuteCount(rows);
    if (code == 0 && value != nullptr)
        c.m_GetInt(1, nullptr, value);
    c.m_Close();
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
}

/* A candidate tag of this connection: from its process information when the server gives
 * it, else from the process id and the time. */
int32_t first_tag(DB_CONTEXT* ctx)
{
    SM_PINFO* own = nullptr;
    if (ctx->callbacks.pinfo_get_own != nullptr &&
        ctx->callbacks.pinfo_get_own(ctx->callbacks.server_connection, &own) == 0 &&
        own != nullptr)
        return (own->zyl_id % 10000) * 10000 + (own->start_time % 10000);
    return static_cast<int32_t>((getpid() % 10000) * 10000 + (std::time(nullptr) % 10000));
}

/* Takes a tag that no live session holds, as a session advisory lock of the main session. */
int take_session_tag(DB_CONTEXT* ctx)
{
    int32_t tag = first_tag(ctx);
    for (int i = 0; i < kTagTries; ++i, tag = (tag + 1) % kTagLimit) {
        if (tag <= 0)
            continue;
        int32_t got = 0;
        const int code = db_select_int(
            ctx,
            ("SELECT CAST(pg_try_advisory_lock(" + std::to_string(DB_LOCK_CLASS_LOGFILE) + ", " +
             std::to_string(tag) + ") AS integer)")
                .c_str(),
            &got);
        if (code != 0)
            return code;
        if (got == 1) {
            ctx->log_session_tag = tag;
            return 0;
        }
    }
    return VX_LOGFILE_IO_ERROR;
}

void release_session_tag(DB_CONTEXT* ctx)
{
    int32_t released = 0;
    db_select_int(ctx,
                  ("SELECT CAST(pg_advisory_unlock(" + std::to_string(DB_LOCK_CLASS_LOGFILE) +
                   ", " + std::to_string(ctx->log_session_tag) + ") AS integer)")
                      .c_str(),
                  &released);
}

/* ---- table creation ---- */

std::string clause(const char* text)
{
    return text[0] != '\0' ? std::string(" ") + text : std::string();
}

void print_failure(DB_CONTEXT* ctx, const char* format, const std::string& table, int code)
{
    std::fprintf(stderr, format, table.c_str(), code);
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", ctx->error.ext_error,
                 ctx->error.err_msg1, ctx->error.err_msg2);
}

int create_tables(DB_CONTEXT* ctx, const std::string& user)
{
    DB_LOGFILE_STORAGE_CONFIG cfg;
    db_logfile_storage_config_clear(&cfg);
    int code = db_read_logfile_config_keyword(ctx, &cfg, ("LOGFILE_" + user).c_str());
    if (code != 0)
        return code;
    const bool keyword = cfg.score > 0;
    if (!keyword) {
        VXS_print_debug(stderr,
                        "Warning: DBTUNE file does not contain either LOGFILE_DEFAULTS or %s "
                        "keywords. ZYL logfile system tables will be created using DBMS "
                        "default values for user '%s'.\n",
                        ("LOGFILE_" + user).c_str(), user.c_str());
        db_logfile_storage_config_clear(&cfg);
    }
    const std::string lf = logfiles_table(user.c_str()), ld = data_table(user.c_str());
    /* The server has no clustered indexes: the clustering choices do not change the text. */
    const std::string lf_sql =
        "CREATE TABLE " + lf +
        " (logfile_name VARCHAR(255) NOT NULL,"
        " logfile_id INTEGER NOT NULL GENERATED BY DEFAULT AS IDENTITY,"
        " logfile_data_id INTEGER NOT NULL, registration_id INTEGER NOT NULL,"
        " flags INTEGER NOT NULL, session_tag INTEGER NOT NULL,"
        " CONSTRAINT zyl_logfiles_pk PRIMARY KEY (logfile_id)" + clause(cfg.lf_index_id) +
        ", CONSTRAINT zyl_logfiles_uk UNIQUE (logfile_name)" + clause(cfg.lf_index_name) +
        ", CONSTRAINT zyl_logfiles_uk2 UNIQUE (logfile_data_id)" +
        clause(cfg.lf_index_data_id) + ")" + clause(cfg.lf_storage);
    const std::string ld_sql = "CREATE TABLE " + ld +
                               " (logfile_data_id INTEGER NOT NULL,"
                               " zyl_row_id INTEGER NOT NULL,"
                               " CONSTRAINT zyl_logfile_data_pk PRIMARY KEY"
                               " (logfile_data_id, zyl_row_id)" +
                               clause(cfg.ld_index_all) + ")" + clause(cfg.ld_storage);
    const std::string ix1 = "CREATE INDEX zyl_logfile_data_idx1 ON " + ld +
                            " (logfile_data_id)" + clause(cfg.ld_index_data_id);
    const std::string ix2 = "CREATE INDEX zyl_logfile_data_idx2 ON " + ld + " (zyl_row_id)" +
                            clause(cfg.ld_index_rowid);
    struct Step {
        const std::string& sql;
        int tolerated;
        const char* message;
    };
    const Step steps[] = {
        {lf_sql, VX_TABLE_EXISTS, "Unable to create the %s table, error = %d.\n"},
        {ld_sql, VX_TABLE_EXISTS, "Unable to create the %s table, error = %d.\n"},
        {ix1, VX_INDEX_EXISTS, "Unable to create the %s zyl_logfile_data_idx1 index, error = %d.\n"},
        {ix2, VX_INDEX_EXISTS, "Unable to create the %s zyl_logfile_data_idx2 index, error = %d.\n"},
    };
    const std::string* names[] = {&lf, &ld, &ld, &ld};
    for (size_t i = 0; i < 4; ++i) {
        code = db_execute_immediate_str(ctx, steps[i].sql.c_str(), 1, 1);
        /* An existing index is reported as an existing relation here. */
        const bool exists = code == steps[i].tolerated ||
                            (steps[i].tolerated == VX_INDEX_EXISTS && code == VX_TABLE_EXISTS);
        if (code != 0 && !exists) {
            print_failure(ctx, steps[i].message, *names[i], code);
            return VX_LOGFILE_TABLES_NOT_CREATED;
        }
    }
    code = db_execute_immediate_str(ctx, ("ANALYZE " + ld).c_str(), 1, 1);
    if (code != 0) {
        std::fprintf(stderr, "Update Statistics failed on logfile table.\n");
        std::fprintf(stderr, "ZYL code:%d, DBMS error: %d,%s\n", code, ctx->error.ext_error,
                     ctx->error.err_msg1);
        return VX_LOGFILE_TABLES_NOT_CREATED;
    }
    for (const std::string* t : {&lf, &ld}) {
        code = db_grant_revoke_access(ctx, nullptr, "SELECT", t->c_str(), "PUBLIC", 1, 0);
        if (code == 0)
            code = db_commit(ctx);
        if (code != 0 && code != VX_TABLE_EXISTS) {
            std::fprintf(stderr, "Unable to GRANT SELECT ON %s TO PUBLIC, error = %d.\n",
                         t->c_str(), code);
            std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", ctx->error.ext_error,
                         ctx->error.err_msg1, ctx->error.err_msg2);
            return VX_LOGFILE_TABLES_NOT_CREATED;
        }
    }
    return 0;
}

/* Grant (1) or revoke (0) of SELECT on owner's two tables; a grant also gives USAGE on the
 * owner's schema. */
int grant_or_revoke(DB_CONTEXT* ctx, const char* owner, const char* grantee, int32_t grant)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (owner == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    char user[32] = "";
    if (db_log_listing_owner(ctx, owner, user) != 0 || db_check_name(ctx, grantee, 31) != 0)
        return VX_INVALID_IDENTIFIER;
    if (!db_log_may_change(ctx, user))
        return VX_NO_LOGFILE_ACCESS;
    code = db_grant_revoke_access(ctx, nullptr, "SELECT", logfiles_table(user).c_str(), grantee,
                                  grant, 0);
    if (code == 0 || code == VX_TABLE_EXISTS)
        code = db_grant_revoke_access(ctx, nullptr, "SELECT", data_table(user).c_str(),
                                      grantee, grant, 0);
    /* The tables are readable by PUBLIC already: what a grantee lacks is the way into the
     * owner's schema. A revoke leaves that way open, as it may serve the owner's other
     * grants; the grantee then reads through PUBLIC again. */
    if (grant && code == 0)
        code = db_grant_revoke_access(ctx, nullptr, "USAGE", ("SCHEMA " + std::string(user)).c_str(),
                                      grantee, 1, 0);
    return code;
}

}  // namespace

/* ---- the library's part of the logfiles' rows ---- */

std::string db_log_logfiles_table(const char* owner) { return logfiles_table(owner); }

int db_log_select_int(DB_CONTEXT* ctx, const std::string& sql, int32_t* value)
{
    *value = 0;
    return db_select_int(ctx, sql.c_str(), value);
}

int db_log_delete_row(DB_CONTEXT* ctx, const char* owner, const char* name, int32_t* rows)
{
    return run_bound(ctx, "DELETE FROM " + logfiles_table(owner) + " WHERE logfile_name = ?",
                     name, nullptr, rows);
}

VX_ERROR* db_log_error(DB_CONTEXT* ctx) { return &ctx->error; }

int db_log_insert_row(DB_CONTEXT* ctx, const char* owner, const char* name, const LOGFILE& lf,
                      int32_t tag, int32_t* id)
{
    /* The id and the data id are one value of the identity sequence, taken in one statement:
     * no provisional data id can meet another logfile's. */
    const std::string table = logfiles_table(owner);
    const std::string sql =
        "INSERT INTO " + table +
        " (logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag)"
        " SELECT ?, s.n, s.n, " + std::to_string(lf.registration_id) + ", " +
        std::to_string(lf.flags) + ", " + std::to_string(tag) +
        " FROM (SELECT CAST(nextval(pg_get_serial_sequence('" + table +
        "', 'logfile_id')) AS integer) AS n) s RETURNING logfile_id";
    const int code = run_bound(ctx, sql, name, id);
    if (code == VX_STREAM_FINISHED)
        return VX_LOGFILE_IO_ERROR;
    if (code == VX_DBMS_ERROR && ctx->error.ext_error == 2627)
        return VX_LOGFILE_EXISTS;
    return code;
}

int db_log_find_registration(DB_CONTEXT* ctx, int32_t id, REGISTRATION* out)
{
    if (ctx->callbacks.registration_find_by_id == nullptr)
        return VX_TABLE_NOT_REGISTERED;
    return ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection, id, out);
}

int db_log_lookup_table(DB_CONTEXT* ctx, const char* table, REGISTRATION* out)
{
    return db_ctx_lookup_registration(ctx, table, out);
}

void db_log_table_name(const REGISTRATION& reg, LOGFILE* lf)
{
    std::snprintf(lf->table_name, sizeof lf->table_name, "%s.%s.%s", reg.database_name,
                  reg.owner, reg.table_name);
}

int32_t db_log_session_tag(const DB_CONTEXT* ctx) { return ctx->log_session_tag; }

int db_log_listing_owner(DB_CONTEXT* ctx, const char* owner, char (&user)[32])
{
    std::snprintf(user, sizeof user, "%s",
                  owner != nullptr && owner[0] != '\0' ? owner : current_user(ctx).c_str());
    db_upper_name(ctx, user, sizeof user);
    return db_check_name(ctx, user, 31) != 0 ? VX_INVALID_IDENTIFIER : 0;
}

/* ---- the library's part of the open logfiles ---- */

DbLogOpenSlots db_log_open_slots(DB_CONTEXT* ctx)
{
    return {&ctx->log_open, &ctx->log_open_counter, &ctx->log_batches_written};
}

int db_log_same_name(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return db_name_compare(ctx, a, b) == 0 ? 1 : 0;
}

int db_log_same_table(DB_CONTEXT* ctx, const char* given, const char* stored, const char* owner)
{
    char db[32], own[32], table[160];
    return db_table_parse_name_with_default(ctx, stored, owner, db, own, table) == 0 &&
                   db_table_name_matches(ctx, given, db, own, table)
               ? 1
               : 0;
}

std::string db_log_data_table(const char* owner) { return data_table(owner); }

int db_log_run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate_str(ctx, sql.c_str(), 1, 2);
}

DbPqSession* db_log_session(DB_CONTEXT* ctx)
{
    return ctx->main != nullptr && ctx->main->conn != nullptr ? ctx->main.get() : nullptr;
}

int db_log_check_started(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return ctx->log_started ? 0 : VX_NO_LOGFILE_ACCESS;
}

int db_log_split_name(DB_CONTEXT* ctx, const char* logfile_name, char* database, char* owner,
                      char* name)
{
    if (logfile_name == nullptr || logfile_name[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    std::string text = logfile_name;
    size_t at = text.rfind('\\');
    for (const char* s = "|,:;! "; at == std::string::npos && *s != '\0'; ++s)
        at = text.rfind(*s);
    if (at != std::string::npos)
        text[at] = '.';
    char db[32] = "";
    const int code = db_table_parse_name_with_default(ctx, text.c_str(),
                                                      current_user(ctx).c_str(), db, owner, name);
    if (code != 0)
        return VX_INVALID_PARAM_VALUE;
    if (database != nullptr)
        std::snprintf(database, 32, "%.31s", db[0] != '\0' ? db : ctx->current_database);
    return 0;
}

int db_log_may_change(DB_CONTEXT* ctx, const char* owner)
{
    char admin[DB_NAME_BUFFER] = "";
    DB_instance_get_admin_user(ctx, admin);
    const std::string user = current_user(ctx);
    return db_name_compare(ctx, user.c_str(), owner) == 0 ||
           db_name_compare(ctx, user.c_str(), admin) == 0;
}

int db_log_fresh_data_id(DB_CONTEXT* ctx, const char* owner, LOGFILE* logfile)
{
    const std::string table = logfiles_table(owner);
    int32_t id = 0;
    const int code = db_select_int(
        ctx,
        ("UPDATE " + table + " SET logfile_data_id = CAST(nextval(pg_get_serial_sequence('" +
         table + "', 'logfile_id')) AS integer) WHERE logfile_id = " +
         std::to_string(logfile->logfile_id) + " RETURNING logfile_data_id")
            .c_str(),
        &id);
    if (code != 0)
        return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
    if (id == 0)
        return VX_LOGFILE_NOT_FOUND;
    logfile->logfile_data_id = id;
    return 0;
}

int DB_log_init(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        if (ctx->log_started)
            return 0;
        /* Stale logfiles go before a tag is taken: a tag freed by a dead connection may be
         * taken again, and must not adopt that connection's logfiles. */
        db_log_delete_stale(ctx, current_user(ctx).c_str());
        db_ctx_clear_error(ctx);
        const int code = take_session_tag(ctx);
        if (code != 0)
            return code;
        ctx->log_started = 1;
        return 0;
    });
}

int DB_log_end(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard([&]() -> int {
        if (!ctx->log_started)
            return 0;
        db_log_free_open(ctx, 1);
        const std::string user = current_user(ctx);
        db_log_delete_own_temporary(ctx, user.c_str(), ctx->log_session_tag);
        db_log_delete_orphans(ctx, user.c_str());
        release_session_tag(ctx);
        db_ctx_clear_error(ctx);
        ctx->log_started = 0;
        return 0;
    });
}

int DB_log_system_tables_exist(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string user = current_user(ctx);
        /* looked up in the catalogue: a user's first logfile finds them missing without an
           ERROR line in the server's log */
        for (const std::string& t : {logfiles_table(user.c_str()), data_table(user.c_str())})
            if (db_look_up_table(ctx, t, "logfile_data_id") != 0)
                return VX_TABLE_NOT_FOUND;
        /* An older data table kept a unique constraint in place of the primary key. Looked up
           first: the ALTER TABLE's exclusive lock would wait for every other connection of the
           user that read the table in its open transaction. */
        const std::string ld = data_table(user.c_str());
        int32_t old_constraints = 0;
        if (db_select_int(ctx,
                          ("SELECT count(*)::int FROM pg_constraint WHERE conname = "
                           "'zyl_logfile_data_uk' AND conrelid = to_regclass('" +
                           ld /* a checked name: no quote in it */ + "')")
                              .c_str(),
                          &old_constraints) == 0 &&
            old_constraints > 0 &&
            db_execute_immediate_str(
                ctx, ("ALTER TABLE " + ld + " DROP CONSTRAINT zyl_logfile_data_uk").c_str(), 0,
                1) == 0)
            db_execute_immediate_str(ctx,
                                     ("ALTER TABLE " + ld +
                                      " ADD CONSTRAINT zyl_logfile_data_pk PRIMARY KEY"
                                      " (logfile_data_id, zyl_row_id)")
                                         .c_str(),
                                     1, 1);
        db_ctx_clear_error(ctx);
        return 0;
    });
}

int DB_log_system_tables_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const std::string user = current_user(ctx);
        if (db_check_name(ctx, user.c_str(), 31) != 0)
            return VX_INVALID_IDENTIFIER;
        const int code = create_tables(ctx, user);
        if (code != 0)
            db_rollback(ctx);
        return code;
    });
}

int db_log_remove_repeats(DB_CONTEXT*, const char*, int32_t)
{
    return 0; /* the data table's primary key keeps every id once */
}

int DB_log_make_name(DB_CONTEXT* ctx, char* name)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (name == nullptr)
        return VX_INVALID_POINTER;
    std::snprintf(name, sizeof(LOGFILE::logfile_name), "%s.XX%.8d_%d",
                  current_user(ctx).c_str(), ctx->log_session_tag, ctx->log_name_counter++);
    return 0;
}

int DB_log_grant_access(DB_CONTEXT* ctx, const char* owner, const char* grantee)
{
    return db_guard([&]() -> int { return grant_or_revoke(ctx, owner, grantee, 1); });
}

int DB_log_revoke_access(DB_CONTEXT* ctx, const char* owner, const char* grantee)
{
    return db_guard([&]() -> int { return grant_or_revoke(ctx, owner, grantee, 0); });
}
