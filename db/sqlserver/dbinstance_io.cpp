/*
 * db/sqlserver/dbinstance_io.cpp
 *    Instance open and close over libpq, the administrator connection and the name rules of the
 *    connection context.
 *
 * INTERFACE ROUTINES
 *    See dbinstance_io.h.
 *
 * NOTES
 *    Opening: connect (db_connect), read the database user and the current database, find the
 *    admin schema, start the first transaction, then the settings of the callbacks (autocommit
 *    interval, pooled-cursor limit). The first transaction's block opens with its first
 *    statement: the limit's read runs outside it, so an opened context's session is idle and
 *    holds no lock. The connect's failure keeps its SQLSTATE: 28P01 and 28000
 *    (login refused) give -9, 3D000 (no such database) -162, 57P03 (the server is starting up or
 *    recovering) -998, anything else -51; each keeps PostgreSQL's text in the context's extended
 *    error.
 *    Passwords: a named login uses the password of the call and never libpq's own sources (a
 *    server logs clients in with the server's environment, whose PGPASSWORD or password file
 *    must not stand in for a client's missing password). Only a program's own login may ask
 *    for libpq's sources (DB_instance_open_default_password); integrated logins use them too.
 */
#include "db/sqlserver/dbinstance_io.h"
#include "db/common/dblogopen_io.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/codepage.h"
#include "common/str.h"
#include "common/zylmisc.h"
#include "db/common/dbident.h"
#include "db/common/dbdatasource.h"
#include "db/common/dbmisc_io.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_table.h"
#include "db/sqlserver/dbmetadata_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/sqlserver/dbversions_io.h"
#include "vx_codes.h"
#include "vx_signals.h"

namespace {

/* Native numbers of the connect failures that DB_instance_open tells apart. */
constexpr int32_t kLoginFailed = 18456;
constexpr int32_t kDatabaseUnavailable = 4060;
constexpr int32_t kDatabaseRecovering1 = 921;
constexpr int32_t kDatabaseRecovering2 = 922;

/* Default pooled-cursor limit (the DBTUNE value NUM_DEFAULT_CURSORS of DEFAULTS when set). */
constexpr int32_t kDefaultPooledCursorLimit = 32767;
constexpr int kDefaultLockTimeoutMs = 10000;

/* A password file that cannot exist: a named login must not find a stored password. */
const char* const kNoPasswordFile = "/dev/null/zyl-no-password-file";

void copy_name(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

/* Adds the data source's settings to params but its database, which goes to dbname (the
 * call's database comes first); false (with rec) for a text that libpq cannot read or that
 * sets a keyword other than those choosing the server. */
bool add_data_source(const char* text, DbConnectParams* params, std::string* dbname,
                     bool* has_service, DB_DBMS_ERROR* rec)
{
    *has_service = false;
    DbConnectParams read;
    std::string fault;
    if (!db_data_source_settings(text, &read, &fault)) {
        *rec = db_layer_dbms_error(-66, fault.c_str());
        return false;
    }
    for (size_t i = 0; i < read.keywords.size(); ++i) {
        if (read.keywords[i] == "dbname") {
            *dbname = read.values[i];
            continue;
        }
        *has_service = *has_service || read.keywords[i] == "service";
        params->keywords.push_back(read.keywords[i]);
        params->values.push_back(read.values[i]);
    }
    return true;
}

/* The database to connect to: the call's, else the instance's default (the data source's,
 * PGDATABASE, the service's, else "zyl"). Empty: let the service decide. */
std::string database_to_open(const char* database, const std::string& ds_dbname,
                             bool has_service)
{
    const char* env = std::getenv("ZYL_DATABASE");
    if (env != nullptr && *env != '\0')
        return env;
    if (database != nullptr && *database != '\0' && std::strcmp(database, "null=database") != 0)
        return database;
    if (!ds_dbname.empty())
        return ds_dbname;
    const char* pgdatabase = std::getenv("PGDATABASE");
    if (pgdatabase != nullptr && *pgdatabase != '\0')
        return pgdatabase;
    return has_service ? "" : "zyl";
}

bool is_integrated_login(const char* user)
{
    return user == nullptr || *user == '\0' || std::strchr(user, '\\') != nullptr;
}

bool os_user_name(std::string* name)
{
    struct passwd pw;
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr)
        return false;
    *name = found->pw_name;
    return true;
}

/* The login name kept in the context: the given name without a trailing backslash, or the OS
 * user for an integrated login without a name. */
std::string login_user_of(const char* user, const std::string& os_user)
{
    if (user == nullptr || *user == '\0')
        return os_user;
    std::string name = user;
    if (!name.empty() && name.back() == '\\')
        name.pop_back();
    return name;
}

/* One text value of a one-row query on the main session; 0, -4 when there is no row, or the
 * mapped code (recorded in the context). */
int query_text(DB_CONTEXT* ctx, const char* sql, const char* param, char* out, size_t size)
{
    out[0] = '\0';
    if (ctx->main == nullptr)
        return -1;
    std::vector<PgResult> results;
    DB_DBMS_ERROR rec;
    PqOptions opt;
    opt.may_write = false;
    const int n = param != nullptr ? 1 : 0;
    const int code = pq_round_trip(
        ctx->main.get(),
        {[sql, param, n](PGconn* c) {
            const char* values[1] = {param};
            return PQsendQueryParams(c, sql, n, nullptr, values, nullptr, nullptr, 0);
        }},
        opt, &results, &rec);
    if (code != 0) {
        db_ctx_set_dbms_error(ctx, rec);
        return code;
    }
    PGresult* r = results[0].get();
    if (r == nullptr || PQntuples(r) < 1)
        return VX_STREAM_FINISHED;
    copy_name(out, size, PQgetvalue(r, 0, 0));
    return 0;
}

/* The login that owns the admin schema, read once the schema exists and then kept; empty
 * while there is none (a new instance) or the question fails. */
const char* admin_schema_owner(DB_CONTEXT* ctx)
{
    if (ctx->admin_owner[0] == '\0' && ctx->main != nullptr) {
        const VX_ERROR saved = ctx->error;
        if (query_text(ctx,
                       "SELECT r.rolname FROM pg_catalog.pg_namespace n JOIN pg_catalog.pg_roles r "
                       "ON r.oid = n.nspowner WHERE n.nspname = lower($1)",
                       ctx->admin_schema, ctx->admin_owner, sizeof ctx->admin_owner) != 0)
            ctx->admin_owner[0] = '\0';
        ctx->error = saved;
    }
    return ctx->admin_owner;
}

int read_current_database(DB_CONTEXT* ctx)
{
    return query_text(ctx, "SELECT current_database()", nullptr, ctx->current_database,
                      sizeof ctx->current_database);
}

int lock_timeout_setting()
{
    const char* env = std::getenv("ZYLLOCKTIMEOUT");
    if (env == nullptr || *env == '\0')
        return kDefaultLockTimeoutMs;
    char* end = nullptr;
    const long ms = std::strtol(env, &end, 10);
    return (*end == '\0' && ms > 0 && ms <= 3600000) ? static_cast<int>(ms)
                                                     : kDefaultLockTimeoutMs;
}

/* PostgreSQL's name of the connection's database code page (the native code page of the
 * code-page handle, else the system's); empty when it has none, and the server's encoding
 * then stays. */
std::string client_encoding_of(const DB_INSTANCE_CALLBACKS& callbacks)
{
    CODEPAGE system{};
    const CODEPAGE* native = nullptr;
    if (callbacks.codepage != nullptr)
        native = &callbacks.codepage->native;
    else if (CODEPAGE_get(&system, 1) == 0)
        native = &system;
    char name[32];
    if (native == nullptr || CODEPAGE_dbms_name(native, 5, name, sizeof name) != 0)
        return "";
    return name;
}

/* Copies the context's error (code and text) into rec, for the connect steps that go on. */
void take_ctx_error(DB_CONTEXT* ctx, DB_DBMS_ERROR* rec)
{
    rec->native = ctx->error.ext_error != 0 ? ctx->error.ext_error : -1;
    copy_name(rec->text, sizeof rec->text, ctx->error.err_msg1);
}

/* The admin schema: the one the start values name, else that of the layers table. */
void choose_admin_schema(DB_CONTEXT* ctx, DB_DBMS_ERROR* rec)
{
    const char* given = ctx->callbacks.admin_schema_name;
    if (given != nullptr && given[0] != '\0') {
        /* One database may hold several instances: the start values name the one meant. */
        if (db_check_name(ctx, given, DB_NAME_BUFFER - 1) != 0)
            *rec = db_layer_dbms_error(-9, "the admin schema of the start values is no identifier");
        else
            copy_name(ctx->admin_schema, sizeof ctx->admin_schema, given);
        return;
    }
    char schema[DB_NAME_BUFFER];
    const int found = db_find_admin_schema(ctx, schema);
    if (found == VX_TABLE_NOT_FOUND) {
        copy_name(ctx->admin_schema, sizeof ctx->admin_schema, "zyl");
    } else if (found != 0) {
        take_ctx_error(ctx, rec);
    } else if (db_name_compare(ctx, schema, "zyl") != 0) {
        *rec = db_layer_dbms_error(-9, "the instance's layers table belongs to another schema");
    } else {
        copy_name(ctx->admin_schema, sizeof ctx->admin_schema, schema);
    }
}

/* Steps after the connection was made: users, current database, admin schema, transaction. */
void finish_connect(DB_CONTEXT* ctx, const char* user, const std::string& os_user,
                    DB_DBMS_ERROR* rec)
{
    ctx->database_user[0] = '\0';
    char name[DB_NAME_BUFFER];
    if (DB_instance_get_real_user(ctx, name) != 0)
        take_ctx_error(ctx, rec);
    if (read_current_database(ctx) != 0)
        take_ctx_error(ctx, rec);
    copy_name(ctx->login_user, sizeof ctx->login_user, login_user_of(user, os_user).c_str());
    choose_admin_schema(ctx, rec);
    if (DB_trans_updt_start(ctx) != 0)
        take_ctx_error(ctx, rec);
}

/* NUM_DEFAULT_CURSORS of the DBTUNE keyword DEFAULTS; 32767 when it cannot be read or is
 * negative. A missing DBTUNE table is no failure of the open: its error is not kept. */
int32_t pooled_cursor_limit(DB_CONTEXT* ctx)
{
    auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    const VX_ERROR saved = ctx->error;
    /* looked up first: an instance being installed has none yet, and its read would leave an
       ERROR line in the server's log */
    int code = db_dbtune_table_exists(ctx);
    if (code == 0)
        code = db_read_layer_config_keyword(ctx, config.get(), "DEFAULTS");
    ctx->error = saved;
    return code == 0 && config->num_default_cursors >= 0 ? config->num_default_cursors
                                                         : kDefaultPooledCursorLimit;
}

int open_context(const char* database, const char* user, const char* password,
                 DbPasswordSource source, const DB_INSTANCE_CALLBACKS* callbacks,
                 DB_CONTEXT** out)
{
    DB_CONTEXT* ctx = new (std::nothrow) DB_CONTEXT();
    *out = ctx;
    if (ctx == nullptr)
        return VX_OUT_OF_SVMEM;
    if (callbacks != nullptr)
        ctx->callbacks = *callbacks;
    ctx->callbacks.state_caching = 0;
    ctx->lock_timeout_ms = lock_timeout_setting();
    ctx->client_encoding = client_encoding_of(ctx->callbacks);

    const DB_DBMS_ERROR rec =
        db_connect(ctx->callbacks.server_text, database, user, password, source, ctx);
    switch (rec.native) {
    case 0:
        break;
    case kLoginFailed:
        db_ctx_set_dbms_error(ctx, rec);
        return VX_BAD_LOGIN_USER;
    /* PostgreSQL's text names the database that is missing or still starting: kept, so that
       whoever reports the failure can say which */
    case kDatabaseUnavailable:
        db_ctx_set_dbms_error(ctx, rec);
        return VX_INVALID_DATABASE;
    case kDatabaseRecovering1:
    case kDatabaseRecovering2:
        db_ctx_set_dbms_error(ctx, rec);
        return -998; /* the database is in recovery */
    default:
        VXS_print_debug(stderr, "DB_open_instance() PCC_connect error: %d\n", rec.native);
        db_ctx_set_dbms_error(ctx, rec);
        return VX_DBMS_ERROR;
    }
    db_upper_name(ctx, ctx->database_user, sizeof ctx->database_user);
    if (ctx->callbacks.autocommit != 0) {
        const int code = DB_trans_set_autocommit(ctx, ctx->callbacks.autocommit);
        if (code != 0)
            return code;
    }
    if (ctx->callbacks.layers != 0) {
        const int code = db_layer_cache_init(ctx, ctx->callbacks.layers);
        if (code != 0)
            return code;
    }
    ctx->pooled_session_count = 0;
    ctx->default_cursor_count = 0;
    ctx->pooled_cursor_limit = pooled_cursor_limit(ctx);
    VXS_print_debug(stderr, "Instance initialized . . .");
    return 0;
}

}  // namespace

DB_DBMS_ERROR db_connect(const char* server_text, const char* database, const char* user,
                         const char* password, DbPasswordSource source, DB_CONTEXT* ctx)
{
    DB_DBMS_ERROR rec = db_no_dbms_error();
    DbConnectParams params;
    std::string ds_dbname;
    bool has_service = false;
    if (!add_data_source(server_text, &params, &ds_dbname, &has_service, &rec))
        return rec;
    const std::string dbname = database_to_open(database, ds_dbname, has_service);
    if (!dbname.empty()) {
        params.keywords.push_back("dbname");
        params.values.push_back(dbname);
    }
    std::string os_user;
    const bool integrated = is_integrated_login(user);
    if (integrated && !os_user_name(&os_user))
        return db_layer_dbms_error(-9, "the operating-system user name cannot be read");
    params.keywords.push_back("user");
    params.values.push_back(integrated ? os_user : std::string(user));
    const bool libpq_password = integrated || source == DbPasswordSource::kLibpqDefaults;
    if (!libpq_password) {
        params.keywords.push_back("passfile");
        params.values.push_back(kNoPasswordFile);
    }
    params.keywords.push_back("application_name");
    params.values.push_back("ZYL:" + std::to_string(getpid()));

    ctx->params = params;
    ctx->integrated_login = integrated ? 1 : 0;
    ctx->main = std::make_unique<DbPqSession>();
    const char* pw = libpq_password ? nullptr : (password != nullptr ? password : "");
    const char* enc = ctx->client_encoding.empty() ? nullptr : ctx->client_encoding.c_str();
    if (pq_connect(ctx->main.get(), params, pw, enc, DbSessionRole::kMain, ctx->lock_timeout_ms,
                   &rec) != 0) {
        ctx->main.reset();
        if (rec.native == 0)
            rec.native = -1;
        return rec;
    }
    rec = db_no_dbms_error();
    finish_connect(ctx, user, os_user, &rec);
    return rec;
}

int db_open_session(DB_CONTEXT* ctx, DbPqSession* s, DbSessionRole role, DB_DBMS_ERROR* rec)
{
    if (ctx->main == nullptr || ctx->main->conn == nullptr)
        return db_pq_error_to_dbms("08003", "the connection is closed", nullptr, rec);
    /* libpq keeps the password of the main session; further sessions log in with it. */
    const char* pw = ctx->integrated_login ? nullptr : PQpass(ctx->main->conn);
    const char* enc = ctx->client_encoding.empty() ? nullptr : ctx->client_encoding.c_str();
    return pq_connect(s, ctx->params, pw, enc, role, ctx->lock_timeout_ms, rec);
}

void db_disconnect(DB_CONTEXT* ctx)
{
    db_log_free_open(ctx, 0);
    if (ctx->main != nullptr)
        db_trans_end_commit(ctx);
    for (DbCursor** kept : {&ctx->kept_layer_lock_insert, &ctx->kept_layer_lock_update,
                            &ctx->kept_layer_lock_delete,
                            &ctx->kept_pinfo_update, &ctx->kept_mvmodified_insert,
                            &ctx->registry_scan,
                            &ctx->rasterband_scan}) {
        delete *kept;
        *kept = nullptr;
    }
    ctx->registry_scan_open = 0;
    ctx->rasterband_scan_open = 0;
    db_layer_scan_release(ctx);
    db_rastercolumn_scan_release(ctx);
    db_metadata_scan_release(ctx);
    db_versions_scans_release(ctx);
    db_detach_cursors(ctx);
    db_free_sessions(ctx);
    db_free_conversion_buffers(ctx);
    ctx->shared.reset();
    ctx->main.reset();
}

int DB_instance_open(const char* database, const char* user, const char* password,
                     const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    try {
        return open_context(database, user, password, DbPasswordSource::kGiven, callbacks, out);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_instance_open_default_password(const char* database, const char* user,
                                      const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    try {
        return open_context(database, user, nullptr, DbPasswordSource::kLibpqDefaults, callbacks,
                            out);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_instance_open_as_dba(const char* password, const DB_INSTANCE_CALLBACKS* callbacks,
                            DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    const char* pw = password != nullptr ? password : "";
    const char* user = "zyl";
    if (std::strncmp(pw, "sa^", 3) == 0) {
        user = "sa";
        pw += 3;
    } else if (*pw == '\0') {
        user = "\\"; /* integrated login */
    }
    int code = DB_instance_open(nullptr, user, pw, callbacks, out);
    if (code == 0)
        (*out)->administrator = 1;
    else if (code == -9)
        code = VX_INVALID_DBA_PASSWORD;
    else if (code == -162)
        code = -998;
    return code;
}

int DB_instance_close(DB_CONTEXT* ctx)
{
    VXS_print_debug(stderr, "In DB_close_instance...\n");
    if (ctx == nullptr)
        return 0;
    try {
        db_disconnect(ctx);
    } catch (const std::bad_alloc&) {
        /* the connections are closed by the destructor below */
    }
    db_layer_cache_free(ctx);
    delete ctx;
    return 0;
}

int DB_instance_cancel_statements(void)
{
    return pq_cancel_all();
}

int DB_initialize_new_thread(void)
{
    return 0; /* libpq needs no per-thread set-up */
}

int DB_instance_check_password(DB_CONTEXT*, const char*)
{
    return 0;
}

int DB_instance_check_dba_password(DB_CONTEXT* ctx, const char* password)
{
    if (ctx == nullptr || !ctx->administrator)
        return -1;
    if (password == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->integrated_login)
        return *password == '\0' ? 0 : VX_INVALID_DBA_PASSWORD;
    try {
        DbPqSession probe;
        DB_DBMS_ERROR rec;
        const int code = pq_connect(&probe, ctx->params, password, nullptr, DbSessionRole::kMain,
                                    ctx->lock_timeout_ms, &rec);
        if (code == 0)
            return 0;
        return rec.native == kLoginFailed ? VX_INVALID_DBA_PASSWORD : code;
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_instance_lock(DB_CONTEXT*)
{
    return 0;
}

bool db_is_admin_schema_name(const DB_CONTEXT* ctx, const char* name)
{
    return ctx != nullptr && name != nullptr &&
           (strcasecmp(name, ctx->admin_schema) == 0 || strcasecmp(name, "ZYL") == 0);
}

int DB_instance_user_is_zyl_admin(DB_CONTEXT* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr || *name == '\0')
        return 0;
    if (db_is_admin_schema_name(ctx, name))
        return 1;
    if (strcasecmp(name, admin_schema_owner(ctx)) == 0)
        return 1;
    if (strcasecmp(name, "dbo") != 0)
        return 0;
    const char* login = ctx->login_user;
    const char* slash = std::strchr(login, '\\');
    if (slash != nullptr)
        login = slash + 1;
    return strcasecmp(login, ctx->admin_schema) == 0 ? 1 : 0;
}

int DB_instance_get_real_user(DB_CONTEXT* ctx, char* name)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || name == nullptr)
            return VX_INVALID_POINTER;
        if (ctx->database_user[0] == '\0') {
            char user[DB_NAME_BUFFER];
            const int code = query_text(ctx, "SELECT current_user", nullptr, user, sizeof user);
            if (code != 0) {
                name[0] = '\0';
                return code;
            }
            db_upper_name(ctx, user, sizeof user);
            db_ctx_set_real_user(ctx, user);
        }
        db_name_copy_out(name, ctx->database_user);
        return 0;
    });
}

int DB_instance_get_current_user(DB_CONTEXT* ctx, char* name)
{
    return DB_instance_get_real_user(ctx, name);
}

void db_ctx_set_real_user(DB_CONTEXT* ctx, const char* name)
{
    copy_name(ctx->database_user, sizeof ctx->database_user, name);
}

int DB_instance_get_admin_user(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    db_name_copy_out(name, ctx->admin_schema);
    return 0;
}

int DB_instance_get_admin_database(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    /* One database per instance: the one the connection is in. */
    db_name_copy_out(name, ctx->current_database[0] != '\0' ? ctx->current_database : "zyl");
    return 0;
}

int db_check_owner_is_user(DB_CONTEXT* ctx, const char* owner, char* user)
{
    user[0] = '\0';
    char current[DB_NAME_BUFFER];
    if (DB_instance_get_real_user(ctx, current) != 0 || owner == nullptr)
        return VX_NOT_TABLE_OWNER;
    if (db_name_compare(ctx, owner, current) == 0 ||
        db_name_compare(ctx, owner, ctx->login_user) == 0) {
        db_name_copy_out(user, current);
        return 0;
    }
    return VX_NOT_TABLE_OWNER;
}

int db_find_admin_schema(DB_CONTEXT* ctx, char* schema)
{
    /* Unquoted names fold to lower case, so ZYL_layers is stored as zyl_layers. */
    static const char* const kSql =
        "SELECT table_schema FROM information_schema.tables WHERE lower(table_name) = $1 "
        "ORDER BY table_schema <> 'zyl', table_schema";
    schema[0] = '\0';
    int code = query_text(ctx, kSql, "zyl_layers", schema, DB_NAME_BUFFER);
    if (code == VX_STREAM_FINISHED)
        code = query_text(ctx, kSql, "layers", schema, DB_NAME_BUFFER);
    if (code == VX_STREAM_FINISHED)
        return VX_TABLE_NOT_FOUND;
    if (code != 0)
        VXS_print_debug(stderr, "db_find_admin_schema failed (%d)\n", code);
    return code;
}

int db_is_case_sensitive(DB_CONTEXT* ctx, int32_t* flag)
{
    /* PostgreSQL counts as a server with a case-insensitive sort order: names are written
     * unquoted and compared without case. */
    if (ctx->case_sensitive == 0)
        ctx->case_sensitive = 2;
    *flag = ctx->case_sensitive == 1 ? 1 : 0;
    return 0;
}

int DB_dbms_is_case_sensitive(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return 0;
    int32_t flag = 0;
    return db_is_case_sensitive(ctx, &flag) == 0 ? flag : 0;
}

int db_name_compare(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return DB_dbms_is_case_sensitive(ctx) ? std::strcmp(a, b) : strcasecmp(a, b);
}

int db_name_ncompare(DB_CONTEXT* ctx, const char* a, const char* b, size_t n)
{
    return DB_dbms_is_case_sensitive(ctx) ? std::strncmp(a, b, n) : strncasecmp(a, b, n);
}

void db_upper_name(DB_CONTEXT* ctx, char* name, size_t length)
{
    if (name == nullptr || length == 0 || DB_dbms_is_case_sensitive(ctx))
        return;
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (h == nullptr)
        VXS_ToUpper(name, nullptr); /* the names the layer writes are ASCII */
    else if (h->convert && h->native.kind != CODEPAGE_SINGLE_BYTE)
        VXS_ToUpper(name, &h->client);
    else
        VXS_CpgToUpper(name, static_cast<int32_t>(std::min<size_t>(length, INT32_MAX)), h);
}

void db_prepare_lookup(DB_CONTEXT*)
{
}

int db_str_to_wide(DB_CONTEXT* ctx, const char* text, char** out, int convert)
{
    *out = nullptr;
    if (text == nullptr)
        return VX_INVALID_POINTER;
    char* copy = strdup(text);
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    const CODEPAGE_HANDLE* h = ctx != nullptr ? ctx->callbacks.codepage : nullptr;
    if (convert && h != nullptr && h->convert) {
        const size_t length = std::strlen(copy);
        if (CODEPAGE_tonative(copy, static_cast<int32_t>(std::min<size_t>(length + 1, INT32_MAX)),
                              h) == VXS_OUT_OF_MEMORY) {
            std::free(copy);
            return VX_OUT_OF_SVMEM;
        }
    }
    *out = copy;
    return 0;
}

void db_ctx_set_layers_fetch_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->layers_fetch_ready = flag;
}

int32_t db_ctx_get_layers_fetch_ready(DB_CONTEXT* ctx)
{
    return ctx->layers_fetch_ready;
}

void db_ctx_set_coordref_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->coordref_ready = flag;
}

int32_t db_ctx_get_coordref_ready(DB_CONTEXT* ctx)
{
    return ctx->coordref_ready;
}

void db_ctx_set_access_stmt_ready(DB_CONTEXT* ctx, int32_t flag)
{
    ctx->access_stmt_ready = flag;
}

int32_t db_ctx_get_access_stmt_ready(DB_CONTEXT* ctx)
{
    return ctx->access_stmt_ready;
}

int32_t db_ctx_lookup_registration(DB_CONTEXT* ctx, const char* table, REGISTRATION* out)
{
    if (ctx->callbacks.server_connection == nullptr ||
        ctx->callbacks.registration_find_by_name == nullptr)
        return VX_TABLE_NOT_REGISTERED;
    return ctx->callbacks.registration_find_by_name(ctx->callbacks.server_connection, table, out);
}

int32_t db_ctx_get_fid_range(DB_CONTEXT* ctx, int32_t layer_id, int32_t count)
{
    if (ctx->callbacks.layer_get_fid_range == nullptr)
        return -1;
    return ctx->callbacks.layer_get_fid_range(ctx->callbacks.server_connection, layer_id, count);
}

const char* db_ctx_get_current_database(const DB_CONTEXT* ctx)
{
    return ctx->current_database;
}

namespace {
DB_AUTOLOCK_CALLBACK g_autolock_callback = nullptr;
}

void db_set_autolock_callback(DB_AUTOLOCK_CALLBACK callback)
{
    g_autolock_callback = callback;
}

DB_AUTOLOCK_CALLBACK db_get_autolock_callback()
{
    return g_autolock_callback;
}
