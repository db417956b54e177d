/*
 * db/oracle/dbinstance_io.cpp
 *    Instance open and close, the instance lock, passwords, the administrator rule and the
 *    users of a connection.
 *
 * INTERFACE ROUTINES
 *    See dbinstance_io.h.
 *
 * NOTES
 *    Opening: the client's character set, the connection's settings, the connect (retried
 *    while the server is not there), then one read of what the open needs to know (the
 *    database, the owner of the admin schema, whether the admin schema is the other library's)
 *    outside any transaction block, so an opened context's session is idle and holds no lock;
 *    then the callbacks' autocommit interval and the release code.
 */
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dblog_io.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "common/zylmisc.h"
#include "db/common/dbdatasource.h"
#include "db/common/dbident.h"
#include "db/common/dbmisc_io.h"
#include "db/common/dbpq.h"
#include "db/interface/dbgetid.h" /* DB_check_identifier */
#include "db/oracle/dbansi.h"
#include "db/oracle/dbget_layer.h"
#include "db/oracle/dbrasbnd_io.h"
#include "db/oracle/dbrascol_io.h"
#include "db/oracle/dbrev.h"
#include "db/oracle/dbtrans_io.h"
#include "db/oracle/dbversions_io.h"
#include "vx_codes.h"

namespace {

/* A password file that cannot exist: a named login must not find a stored password. */
const char* const kNoPasswordFile = "/dev/null/zyl-no-password-file";

/* The second DBMS's number of a server starting up or shutting down (57P03). */
constexpr int32_t kStartingUp = 1033;

/* Whether a failed connect met no server yet: one starting up, or none reached at the
 * settings' address (db_connect gives 1034 for a connection that was never made). */
bool server_not_there(const DB_ORACLE_ERROR& rec)
{
    return rec.native == kStartingUp || rec.native == DB_ORA_NOT_AVAILABLE;
}

/* The first library's release table: its admin schema is an instance of the other kind. */
const char* const kOtherKindReleaseTable = "zyl_version";

void copy_text(char* dst, size_t size, const char* src)
{
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

/* Puts code and text into the context's error record (no DBMS number). */
void set_layer_error(DB_CONTEXT* ctx, int code, const char* text)
{
    ctx->error.zyl_error = code;
    ctx->error.ext_error = 0;
    copy_text(ctx->error.err_msg1, sizeof ctx->error.err_msg1, text);
    ctx->error.err_msg2[0] = '\0';
}

/* Adds the data source's settings (a libpq conninfo, or a host name) to params; false with
 * rec for a text libpq cannot read or that sets a keyword other than those choosing the
 * server. */
bool add_data_source(const char* text, DbConnectParams* params, DB_ORACLE_ERROR* rec)
{
    std::string fault;
    if (db_data_source_settings(text, params, &fault))
        return true;
    *rec = db_layer_dbms_error(-1, fault.c_str());
    return false;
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

/* The encoding of the connection when the client names no character set: that of the
 * server's own code page (the code-page handle's native one, else the system's); empty (the
 * database's) when it has none. */
std::string native_client_encoding(const DB_INSTANCE_CALLBACKS& callbacks)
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

/* The admin schema of the start values, checked, else "zyl"; the context's copy of the
 * callbacks then points at the context's own text. */
int choose_admin_schema(DB_CONTEXT* ctx)
{
    const char* given = ctx->callbacks.admin_schema_name;
    if (given == nullptr || *given == '\0') {
        copy_text(ctx->admin_schema, sizeof ctx->admin_schema, "zyl");
    } else {
        /* one identifier: the check also passes names joined by full stops */
        if (std::strlen(given) >= sizeof ctx->admin_schema || std::strchr(given, '.') != nullptr ||
            DB_check_identifier(ctx, given) != 0) {
            set_layer_error(ctx, VX_INVALID_IDENTIFIER,
                            "the admin schema of the start values is no identifier");
            return VX_INVALID_IDENTIFIER;
        }
        copy_text(ctx->admin_schema, sizeof ctx->admin_schema, given);
        for (char* p = ctx->admin_schema; *p != '\0'; ++p)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    ctx->callbacks.admin_schema_name = ctx->admin_schema;
    return 0;
}

/* The connection's settings: the data source, the login, no stored password for a named
 * login, the application name. user is the login name (empty: integrated). */
bool connection_settings(DB_CONTEXT* ctx, const std::string& user, bool libpq_password,
                         DB_ORACLE_ERROR* rec)
{
    DbConnectParams params;
    if (!add_data_source(ctx->callbacks.server_text, &params, rec))
        return false;
    params.keywords.push_back("user");
    params.values.push_back(user);
    if (!libpq_password) {
        params.keywords.push_back("passfile");
        params.values.push_back(kNoPasswordFile);
    }
    params.keywords.push_back("application_name");
    params.values.push_back("ZYL:" + std::to_string(getpid()));
    ctx->params = std::move(params);
    return true;
}

/* One row of the open's questions on the main session, outside any transaction block. */
int read_instance(DB_CONTEXT* ctx, PgResult* row, DB_ORACLE_ERROR* rec)
{
    static const char* const kSql =
        "SELECT current_database(), current_user, "
        "(SELECT r.rolname FROM pg_catalog.pg_namespace n JOIN pg_catalog.pg_roles r "
        "ON r.oid = n.nspowner WHERE n.nspname = $1), "
        "EXISTS (SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
        "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2)";
    DbPqSession* s = db_ctx_session(ctx);
    if (s == nullptr)
        return VX_DBMS_ERROR;
    std::vector<PgResult> results;
    PqOptions opt;
    opt.may_write = false;
    opt.block_optional = true;
    const char* admin = ctx->admin_schema;
    const int code = pq_round_trip(s, {[admin](PGconn* c) {
                                       const char* values[2] = {admin, kOtherKindReleaseTable};
                                       return PQsendQueryParams(c, kSql, 2, nullptr, values,
                                                                nullptr, nullptr, 0);
                                   }},
                                   opt, &results, rec);
    if (code != 0)
        return code;
    if (results.empty() || results[0] == nullptr || PQntuples(results[0].get()) != 1)
        return VX_DBMS_ERROR;
    *row = std::move(results[0]);
    return 0;
}

/* The database, the users and the kind of the admin schema: 0, -88 for the other library's
 * instance, or the failure (recorded). */
int learn_instance(DB_CONTEXT* ctx)
{
    PgResult row;
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    const int code = read_instance(ctx, &row, &rec);
    if (code != 0) {
        if (rec.native != 0)
            db_ctx_set_dbms_error(ctx, rec);
        return VX_DBMS_ERROR;
    }
    PGresult* r = row.get();
    copy_text(ctx->current_database, sizeof ctx->current_database, PQgetvalue(r, 0, 0));
    copy_text(ctx->user_name, sizeof ctx->user_name, PQgetvalue(r, 0, 1));
    db_upper_name(ctx, ctx->user_name, static_cast<int32_t>(sizeof ctx->user_name));
    copy_text(ctx->admin_owner, sizeof ctx->admin_owner, PQgetvalue(r, 0, 2));
    if (std::strcmp(PQgetvalue(r, 0, 3), "t") == 0) {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "The admin schema %s holds an instance of the SQL Server library "
                      "(zylsqlsrvr81), not of this Oracle library",
                      ctx->admin_schema);
        set_layer_error(ctx, VX_UNSUPPORTED_BY_SERVER, msg);
        return VX_UNSUPPORTED_BY_SERVER;
    }
    return 0;
}

/* The connect's failure as the open's result, recorded in the context. */
int connect_failure(DB_CONTEXT* ctx, const DB_ORACLE_ERROR& rec)
{
    if (rec.native == DB_ORA_LOGIN_DENIED) {
        db_ctx_set_dbms_error(ctx, rec);
        return VX_BAD_LOGIN_USER;
    }
    VXS_print_debug(stderr, "DB_open_instance()::db_connect (OCI8) error: %d\n", rec.native);
    db_ctx_set_dbms_error(ctx, rec);
    return VX_DBMS_ERROR;
}

/* The client encoding: of the character set after the database text's first ";", else of
 * the server's code page. */
int choose_client_encoding(DB_CONTEXT* ctx, const char* database)
{
    const char* semicolon = database != nullptr ? std::strchr(database, ';') : nullptr;
    if (semicolon == nullptr || semicolon[1] == '\0') {
        ctx->client_encoding = native_client_encoding(ctx->callbacks);
        return 0;
    }
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    if (db_client_encoding_of_charset(semicolon + 1, &ctx->client_encoding, &rec) != 0) {
        ctx->client_encoding.clear();
        db_ctx_set_dbms_error(ctx, rec);
        return VX_DBMS_ERROR;
    }
    return 0;
}

int open_context(const char* database, const char* user, const char* password,
                 DbPasswordSource source, const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out)
{
    DB_CONTEXT* ctx = new (std::nothrow) DB_CONTEXT();
    *out = ctx;
    if (ctx == nullptr)
        return VX_OUT_OF_SVMEM;
    if (callbacks != nullptr)
        ctx->callbacks = *callbacks;
    ctx->callbacks.state_caching = 0;
    int code = choose_admin_schema(ctx);
    if (code == 0)
        code = choose_client_encoding(ctx, database);
    if (code != 0)
        return code;

    const bool integrated = user == nullptr || *user == '\0';
    std::string login = integrated ? "" : user;
    if (integrated && !os_user_name(&login))
        return connect_failure(ctx,
                               db_layer_dbms_error(-1, "the operating-system user cannot be read"));
    const bool libpq_password = integrated || source == DbPasswordSource::kLibpqDefaults;
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    if (!connection_settings(ctx, login, libpq_password, &rec))
        return connect_failure(ctx, rec);
    ctx->integrated_login = integrated ? 1 : 0;
    copy_text(ctx->login_user, sizeof ctx->login_user, login.c_str());

    const char* pw = libpq_password ? nullptr : (password != nullptr ? password : "");
    rec =
        db_connect_retrying(ctx, login.c_str(), pw, kDbConnectAttempts, kDbConnectRetryMs, nullptr);
    if (rec.native != 0)
        return connect_failure(ctx, rec);
    if ((code = learn_instance(ctx)) != 0)
        return code;
    if (ctx->callbacks.autocommit != 0 &&
        (code = DB_trans_set_autocommit(ctx, ctx->callbacks.autocommit)) != 0)
        return code;
    ctx->release = db_release_code(PQserverVersion(db_ctx_session(ctx)->conn));
    if (ctx->release == 0) {
        set_layer_error(ctx, VX_DBMS_ERROR, "the server's release cannot be read");
        return VX_DBMS_ERROR;
    }
    /* made last, so that no later step of a failing open leaves it behind */
    if (ctx->callbacks.layers != 0 && (code = db_layer_cache_init(ctx, ctx->callbacks.layers)) != 0)
        return code;
    VXS_print_debug(stderr, "Instance initialized for %s . . .\n", ctx->user_name);
    return 0;
}

template <typename F> int guarded(F&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

} // namespace

int db_client_encoding_of_charset(const char* charset, std::string* encoding, DB_ORACLE_ERROR* rec)
{
    /* Looked up under the second DBMS's names (column 1) against a UTF-8 native code page,
     * which builds no conversion table. */
    const CODEPAGE utf8{CODEPAGE_ID_UTF8, CODEPAGE_MULTIBYTE, "65001"};
    CODEPAGE_HANDLE handle{};
    char name[32];
    char msg[160];
    if (charset == nullptr || CODEPAGE_svrcpginit(charset, utf8, 1, &handle) != 0) {
        std::snprintf(msg, sizeof msg, "the code-page list cannot be read for \"%.64s\"",
                      charset != nullptr ? charset : "");
    } else if (handle.client.id == 0 ||
               CODEPAGE_dbms_name(&handle.client, 5, name, sizeof name) != 0) {
        std::snprintf(msg, sizeof msg,
                      "the client character set \"%.64s\" is not one of the system's code pages",
                      charset);
    } else {
        *encoding = name;
        return 0;
    }
    *rec = db_layer_dbms_error(-1, msg);
    return VX_DBMS_ERROR;
}

DB_ORACLE_ERROR db_connect_retrying(DB_CONTEXT* ctx, const char* user, const char* password,
                                    int attempts, int interval_ms, int* made)
{
    DB_ORACLE_ERROR rec = db_no_dbms_error();
    int n = 0;
    while (n < attempts) {
        ++n;
        rec = db_connect(ctx, user, password);
        if (!server_not_there(rec) || n == attempts)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    if (made != nullptr)
        *made = n;
    return rec;
}

void db_admin_schema_upper(DB_CONTEXT* ctx, char* out)
{
    copy_text(out, DB_CTX_NAME_SIZE,
              ctx != nullptr && ctx->admin_schema[0] != '\0' ? ctx->admin_schema : "ZYL");
    db_upper_name(ctx, out, DB_CTX_NAME_SIZE);
}

int DB_instance_open(const char* database, const char* user, const char* password,
                     const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    return guarded([&]() {
        return open_context(database, user, password, DbPasswordSource::kGiven, callbacks, out);
    });
}

int DB_instance_open_default_password(const char* database, const char* user,
                                      const DB_INSTANCE_CALLBACKS* callbacks, DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    *out = nullptr;
    return guarded([&]() {
        return open_context(database, user, nullptr, DbPasswordSource::kLibpqDefaults, callbacks,
                            out);
    });
}

int DB_instance_open_as_dba(const char* password, const DB_INSTANCE_CALLBACKS* callbacks,
                            DB_CONTEXT** out)
{
    if (out == nullptr)
        return VX_INVALID_POINTER;
    const char* pw = password != nullptr ? password : "";
    /* The administrator logs in under the admin schema's name (folded to lower case, as the
     * schema's name is); without a password as the operating-system user (an integrated
     * login). */
    return guarded([&]() -> int {
        std::string admin = callbacks != nullptr && callbacks->admin_schema_name != nullptr &&
                                    callbacks->admin_schema_name[0] != '\0'
                                ? callbacks->admin_schema_name
                                : "zyl";
        for (char& c : admin)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int code = DB_instance_open(nullptr, *pw == '\0' ? "" : admin.c_str(), pw, callbacks, out);
        if (code == 0)
            (*out)->dba = 1;
        else if (code == VX_BAD_LOGIN_USER)
            code = VX_INVALID_DBA_PASSWORD;
        return code;
    });
}

int DB_instance_close(DB_CONTEXT* ctx)
{
    VXS_print_debug(stderr, "In DB_close_instance...\n");
    if (ctx == nullptr)
        return 0;
    db_ctx_free_layer_buffers(ctx);
    db_layer_scan_release(ctx);
    db_rastercolumn_scan_release(ctx);
    db_rasterband_scan_release(ctx);
    db_log_state_free(ctx);
    db_versioned_sql_free(ctx);
    if (ctx->access_stmt_ready)
        db_sda_free(&ctx->privilege_sda);
    for (DB_CACHED_STATEMENT& kept : ctx->cached_statements) {
        if (!kept.ready)
            continue;
        db_sda_free(&kept.sda[0]);
        db_sda_free(&kept.sda[1]);
        kept.ready = 0;
    }
    db_disconnect(ctx);
    db_layer_cache_free(ctx);
    delete ctx;
    return 0;
}

int DB_instance_cancel_statements(void)
{
    return pq_cancel_all();
}

int DB_instance_check_password(DB_CONTEXT*, const char* password)
{
    return password != nullptr && std::strchr(password, '@') != nullptr ? VX_BAD_LOGIN_USER : 0;
}

int DB_instance_check_dba_password(DB_CONTEXT* ctx, const char* password)
{
    if (ctx == nullptr || !ctx->dba)
        return -1;
    if (password == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->integrated_login)
        return *password == '\0' ? 0 : VX_INVALID_DBA_PASSWORD;
    return guarded([&]() -> int {
        DbPqSession probe;
        DB_ORACLE_ERROR rec = db_no_dbms_error();
        const int code =
            pq_connect(&probe, ctx->params, password, nullptr, DbSessionRole::kMain, 0, &rec);
        if (code == 0)
            return 0;
        return rec.native == DB_ORA_LOGIN_DENIED ? VX_INVALID_DBA_PASSWORD : VX_DBMS_ERROR;
    });
}

namespace {

/* In compress mode the lock goes with the step's kept writes, one round trip a step. Its
 * block undoes a refusal alone, as the savepoint of a lock sent at once does, so a kept lock
 * never fails the step; once kept, the transaction holds it and later takings add nothing. */
bool lock_kept_for_commit(DbPqSession* s, const std::string& lock)
{
    if (s == nullptr || !s->writes_with_commit)
        return false;
    const std::string block =
        "DO $zyl$BEGIN " + lock + "; EXCEPTION WHEN OTHERS THEN NULL; END$zyl$";
    for (const PqDeferred& kept : s->deferred)
        if (kept.sql == block)
            return true;
    return pq_defer(s, {block}, "the instance lock\n");
}

} // namespace

int DB_instance_lock(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (ctx->callbacks.reserved != 0)
        return 0;
    return guarded([&]() -> int {
        /* the admin schema passed DB_check_identifier at the open */
        const std::string sql =
            std::string("LOCK TABLE ") + ctx->admin_schema + ".version IN EXCLUSIVE MODE NOWAIT";
        if (lock_kept_for_commit(db_ctx_session(ctx), sql))
            return 0;
        if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) == 0)
            return 0;
        /* the failure's number, as the execution recorded it in the connection */
        const int32_t native = ctx->error.ext_error;
        switch (native) {
        case DB_ORA_TABLE_NOT_FOUND:
        case DB_ORA_NO_DATA:
            return -1;
        case DB_ORA_RESOURCE_BUSY:
            return VX_LOCK_CONFLICT;
        default:
            return VX_DBMS_ERROR;
        }
    });
}

int DB_instance_user_is_zyl_admin(DB_CONTEXT* ctx, const char* name)
{
    if (ctx == nullptr || name == nullptr || *name == '\0')
        return 0;
    return strcasecmp(name, ctx->admin_schema) == 0 || strcasecmp(name, "ZYL") == 0 ||
                   (ctx->admin_owner[0] != '\0' && strcasecmp(name, ctx->admin_owner) == 0)
               ? 1
               : 0;
}

int DB_instance_get_current_user(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    db_name_copy_out(name, ctx->user_name);
    return 0;
}

int DB_instance_get_real_user(DB_CONTEXT* ctx, char* name)
{
    return DB_instance_get_current_user(ctx, name);
}

int DB_instance_get_admin_user(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    char admin[DB_CTX_NAME_SIZE];
    db_admin_schema_upper(ctx, admin);
    db_name_copy_out(name, admin);
    return 0;
}

int DB_instance_get_admin_database(DB_CONTEXT* ctx, char* name)
{
    if (ctx == nullptr || name == nullptr)
        return VX_INVALID_POINTER;
    db_name_copy_out(name, ctx->current_database);
    return 0;
}
