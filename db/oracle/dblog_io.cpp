/*
 * db/oracle/dblog_io.cpp
 *    The current user's logfile tables, indexes and sequence; grants on them; the start and
 *    end of a connection's logfile handling.
 *
 * INTERFACE ROUTINES
 *    See dblog_io.h.
 *
 * NOTES
 *    An object that exists is accepted at every creation step (IF NOT EXISTS), so a second
 *    creation over a complete set succeeds and a creation that failed half-way is finished by
 *    the next. The index step runs at every check: the first data index is brought to its two
 *    columns, a missing second one is made and the data table analyzed.
 */
#include "db/oracle/dblog_io.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>

#include "common/zylmisc.h"
#include "db/common/dbadvisory.h"
#include "db/common/dbident.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbs_pinfo.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

/* The connection's logfile handling. */
struct DB_LOG_STATE {
    int32_t started = 0;
    int32_t session_tag = 0;
};

namespace {

constexpr int32_t kTagLimit = 100000000;
constexpr int kTagTries = 64;
constexpr int32_t kSelect = 2; /* the privilege mask of SELECT */

/* text as a plain identifier in lower case (a letter or '_', then letters, digits, '_' or '$';
 * at most 63 bytes), or false. */
bool plain_lower(const char* text, std::string* out)
{
    out->clear();
    if (text == nullptr || *text == '\0')
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool ok = std::isalpha(c) || c == '_' || (p != text && (std::isdigit(c) || c == '$'));
        if (!ok || c >= 0x80)
            return false;
        out->push_back(static_cast<char>(std::tolower(c)));
    }
    return out->size() <= 63;
}

/* The schema of the connection's login, or -66 when its name is no plain identifier. */
int user_schema(DB_CONTEXT* ctx, std::string* schema)
{
    const char* login = ctx->login_user[0] != '\0' ? ctx->login_user : ctx->user_name;
    return plain_lower(login, schema) ? 0 : VX_INVALID_PARAM_VALUE;
}

/* One integer of a query, on the main session or the shared one (whose autocommit leaves no
 * lock of a look behind); 0 with *value, or the execution's code. */
int select_int(DB_CONTEXT* ctx, const std::string& sql, int64_t* value, bool shared = false)
{
    DB_SDA q{};
    int rc = 0;
    if (shared)
        rc = db_sda_init_shared(ctx, &q);
    else
        db_sda_init(ctx, &q);
    q.wanted_defines = 1;
    int16_t indicator = 0;
    *value = 0;
    if (rc == 0)
        rc = db_sda_prepare_stmt(&q, sql.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(&q, 1, value, sizeof *value, DB_ORA_INTEGER, &indicator, nullptr,
                                  nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q));
    db_sda_free(&q);
    if (indicator == -1)
        *value = 0;
    return rc;
}

void print_dbms_error(DB_CONTEXT* ctx)
{
    std::fprintf(stderr, "DBMS error code: %d\n%s\n%s\n", ctx->error.ext_error, ctx->error.err_msg1,
                 ctx->error.err_msg2);
}

/* One creation step, committed as the second DBMS commits its DDL (so that no lock of it is
 * left to the session's transaction: another server of the user starts its own check at
 * once): 0, or -288 with its message (user, code) and the DBMS error printed. */
int create_step(DB_CONTEXT* ctx, const std::string& sql, const char* message,
                const std::string& user, bool show_sql)
{
    const int rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_COMMIT);
    if (rc == 0)
        return 0;
    std::fprintf(stderr, message, user.c_str(), rc);
    if (show_sql)
        VXS_print_debug(stderr, "SQL:\n%s\n\n", sql.c_str());
    print_dbms_error(ctx);
    return VX_LOGFILE_TABLES_NOT_CREATED;
}

/* " " and the stored clause for its position when the keyword was found, else empty. */
std::string clause(const DB_LOGFILE_STORAGE_CONFIG& cfg, const char* stored,
                   DbClausePosition position)
{
    std::string out;
    if (db_storage_clause_suffix(cfg.score > 0, stored, position, &out) != 0)
        out.clear(); /* a clause that is no stored clause adds nothing */
    return out;
}

/* The configuration of LOGFILE_<user>; warning (keyword and user) as debug output when
 * neither it nor LOGFILE_DEFAULTS has a row. */
int read_config(DB_CONTEXT* ctx, const std::string& user, DB_LOGFILE_STORAGE_CONFIG* cfg,
                const char* warning)
{
    db_logfile_storage_config_reset(cfg);
    const std::string keyword = "LOGFILE_" + user;
    const int rc = db_read_logfile_config_keyword(ctx, cfg, keyword.c_str());
    if (rc != 0)
        return rc;
    if (cfg->score <= 0) {
        VXS_print_debug(stderr, warning, keyword.c_str(), user.c_str());
        db_logfile_storage_config_reset(cfg);
    }
    return 0;
}

constexpr const char* kTablesWarning =
    "Warning: DBTUNE file does not contain either LOGFILE_DEFAULTS or %s keywords. ZYL logfile "
    "system tables will be created using DBMS default values for user '%s'.\n";
constexpr const char* kIndexesWarning =
    "Warning: DBTUNE table does not contain either LOGFILE_DEFAULTS or %s keywords. ZYL logfile "
    "system table indexes will be created using DBMS default values for user '%s'.\n";

/* The data table's two indexes in their shape and its statistics refreshed. */
int data_indexes(DB_CONTEXT* ctx, const std::string& schema, const DB_LOGFILE_STORAGE_CONFIG& cfg)
{
    const std::string user = db_ascii_upper(schema);
    const std::string ld = schema + ".zyl_logfile_data";
    int64_t columns = 0;
    const int rc = select_int(ctx,
                              "SELECT i.indnatts FROM pg_catalog.pg_index i JOIN "
                              "pg_catalog.pg_class c ON c.oid = i.indexrelid JOIN "
                              "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
                              "n.nspname = '" +
                                  schema + "' AND c.relname = 'zyl_logfile_data_idx1'",
                              &columns, true);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        columns = -1; /* unknown: made anew */
    if (columns != 2) {
        if (columns != 0 &&
            create_step(ctx, "DROP INDEX IF EXISTS " + schema + ".zyl_logfile_data_idx1",
                        "Unable to drop the %s.ZYL_LOGFILE_DATA_IDX1 index, error = %d.\n", user,
                        false) != 0)
            return VX_LOGFILE_TABLES_NOT_CREATED;
        if (create_step(ctx,
                        "CREATE INDEX IF NOT EXISTS zyl_logfile_data_idx1 ON " + ld +
                            " (logfile_data_id, zyl_row_id)" +
                            clause(cfg, cfg.ld_index_data_id, DB_CLAUSE_INDEX),
                        "Unable to create the %s.ZYL_LOGFILE_DATA_IDX1 index, error = %d.\n", user,
                        true) != 0)
            return VX_LOGFILE_TABLES_NOT_CREATED;
    }
    if (create_step(ctx,
                    "CREATE INDEX IF NOT EXISTS zyl_logfile_data_idx2 ON " + ld + " (zyl_row_id)" +
                        clause(cfg, cfg.ld_index_rowid, DB_CLAUSE_INDEX),
                    "Unable to create the %s.ZYL_LOGFILE_DATA_IDX2 index, error = %d.\n", user,
                    true) != 0)
        return VX_LOGFILE_TABLES_NOT_CREATED;
    return create_step(ctx, "ANALYZE " + ld,
                       "Unable to analyze the %s.ZYL_LOGFILE_DATA table, error = %d.\n", user,
                       false);
}

int create_objects(DB_CONTEXT* ctx, const std::string& schema)
{
    const std::string user = db_ascii_upper(schema);
    DB_LOGFILE_STORAGE_CONFIG cfg;
    int rc = read_config(ctx, user, &cfg, kTablesWarning);
    if (rc != 0)
        return rc;
    const std::string ix = clause(cfg, cfg.lf_indexes, DB_CLAUSE_CONSTRAINT);
    const std::string lf =
        "CREATE TABLE IF NOT EXISTS " + schema +
        ".zyl_logfiles (logfile_name varchar(256) NOT NULL, logfile_id integer NOT NULL, "
        "logfile_data_id integer NOT NULL, registration_id integer NOT NULL, flags integer NOT "
        "NULL, session_tag integer NOT NULL, CONSTRAINT zyl_logfiles_pk PRIMARY KEY "
        "(logfile_id)" +
        ix + ", CONSTRAINT zyl_logfiles_uk UNIQUE (logfile_name)" + ix +
        ", CONSTRAINT zyl_logfiles_uk2 UNIQUE (logfile_data_id)" + ix + ")" +
        clause(cfg, cfg.lf_storage, DB_CLAUSE_TABLE);
    const std::string ld = "CREATE TABLE IF NOT EXISTS " + schema +
                           ".zyl_logfile_data (logfile_data_id integer NOT NULL, zyl_row_id "
                           "integer NOT NULL)" +
                           clause(cfg, cfg.ld_storage, DB_CLAUSE_TABLE);
    rc = create_step(ctx, lf, "Unable to create the %s.ZYL_LOGFILES table, error = %d.\n", user,
                     true);
    if (rc == 0)
        rc = create_step(ctx, ld, "Unable to create the %s.ZYL_LOGFILE_DATA table, error = %d.\n",
                         user, true);
    if (rc == 0)
        rc = data_indexes(ctx, schema, cfg);
    if (rc == 0)
        rc = create_step(ctx, "CREATE SEQUENCE IF NOT EXISTS " + schema + ".zyl_logfile_lid_gen",
                         "Unable to create the %s.VX_LOGFILE_LID_GEN sequence, error = %d.\n", user,
                         false);
    static const struct {
        const char* object;
        const char* message;
    } grants[] = {
        {"zyl_logfiles", "Unable to GRANT SELECT ON %s.ZYL_LOGFILES TO PUBLIC, error = %d.\n"},
        {"zyl_logfile_data",
         "Unable to GRANT SELECT ON %s.ZYL_LOGFILE_DATA TO PUBLIC, error = %d.\n"},
        {"zyl_logfile_lid_gen",
         "Unable to GRANT SELECT ON %s.ZYL_LOGFILE_LID_GEN TO PUBLIC, error = %d.\n"},
    };
    for (const auto& g : grants)
        if (rc == 0)
            rc = create_step(ctx, "GRANT SELECT ON " + schema + "." + g.object + " TO PUBLIC",
                             g.message, user, false);
    return rc;
}

/* A probe of one object by the connection's login: 0 when it can be read, else -37. */
int probe(DB_CONTEXT* ctx, const std::string& sql)
{
    int64_t ignored = 0;
    const int rc = select_int(ctx, sql, &ignored, true);
    return rc == 0 || rc == DB_ORA_NO_DATA ? 0 : VX_TABLE_NOT_FOUND;
}

int grant_or_revoke(DB_CONTEXT* ctx, const char* owner, const char* grantee, bool grant)
{
    std::string schema;
    if (!plain_lower(owner, &schema))
        return VX_INVALID_PARAM_VALUE;
    std::string own;
    if (user_schema(ctx, &own) != 0 ||
        (own != schema && DB_instance_user_is_zyl_admin(ctx, ctx->user_name) == 0))
        return VX_NO_LOGFILE_ACCESS;
    int rc = 0;
    for (const char* object : {"zyl_logfiles", "zyl_logfile_data", "zyl_logfile_lid_gen"}) {
        const std::string name = schema + "." + object;
        rc = grant ? DB_table_grant_access(ctx, name.c_str(), kSelect, 0, grantee)
                   : DB_table_revoke_access(ctx, name.c_str(), kSelect, grantee);
        if (rc != 0 && rc != VX_TABLE_EXISTS)
            return rc;
    }
    /* the objects are in the owner's schema: a grantee also needs the way into it. A revoke
     * leaves it, as it may serve the owner's other grants. */
    if (grant && rc == 0)
        rc = db_execute_immediate(
            ctx, ("GRANT USAGE ON SCHEMA " + schema + " TO " + std::string(grantee)).c_str(), 1,
            DB_EXEC_DEFAULT);
    return rc;
}

/* A first tag of this connection: from the server's own process record when it gives one. */
int32_t first_tag(DB_CONTEXT* ctx)
{
    SM_PINFO* own = nullptr;
    if (ctx->callbacks.pinfo_get_own != nullptr &&
        ctx->callbacks.pinfo_get_own(ctx->callbacks.server_connection, &own) == 0 && own != nullptr)
        return (own->zyl_id % 10000) * 10000 + (own->start_time % 10000);
    return static_cast<int32_t>((getpid() % 10000) * 10000 + (std::time(nullptr) % 10000));
}

std::string tag_lock(const char* function, int32_t tag)
{
    return std::string("SELECT CAST(pg_catalog.") + function + "(" +
           std::to_string(DB_LOCK_CLASS_LOGFILE) + ", " + std::to_string(tag) + ") AS integer)";
}

/* Takes a tag no live session holds; 0 or -46 (or the statement's code). */
int take_session_tag(DB_CONTEXT* ctx, int32_t* out)
{
    int32_t tag = first_tag(ctx);
    for (int i = 0; i < kTagTries; ++i, tag = (tag + 1) % kTagLimit) {
        if (tag <= 0)
            continue;
        int64_t got = 0;
        const int rc = select_int(ctx, tag_lock("pg_try_advisory_lock", tag), &got);
        if (rc != 0)
            return rc == DB_ORA_NO_DATA ? VX_LOGFILE_IO_ERROR : rc;
        if (got == 1) {
            *out = tag;
            return 0;
        }
    }
    return VX_LOGFILE_IO_ERROR;
}

/* The entry of each call: -65 without a context, else body in the guard on a cleared error. */
template <class F> int log_call(DB_CONTEXT* ctx, F&& body)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return db_guard(body);
}

} // namespace

int DB_log_system_tables_exist(DB_CONTEXT* ctx)
{
    return log_call(ctx, [&]() -> int {
        std::string schema;
        int rc = user_schema(ctx, &schema);
        if (rc != 0)
            return VX_TABLE_NOT_FOUND;
        if (probe(ctx, "SELECT logfile_data_id FROM " + schema + ".zyl_logfiles LIMIT 1") != 0 ||
            probe(ctx, "SELECT logfile_data_id FROM " + schema + ".zyl_logfile_data LIMIT 1") != 0)
            return VX_TABLE_NOT_FOUND;
        DB_LOGFILE_STORAGE_CONFIG cfg;
        rc = read_config(ctx, db_ascii_upper(schema), &cfg, kIndexesWarning);
        if (rc == 0)
            rc = data_indexes(ctx, schema, cfg);
        if (rc != 0)
            return rc;
        /* the sequence is there and readable, also when never used in this session */
        return probe(ctx, "SELECT last_value FROM " + schema + ".zyl_logfile_lid_gen");
    });
}

int DB_log_system_tables_create(DB_CONTEXT* ctx)
{
    return log_call(ctx, [&]() -> int {
        std::string schema;
        if (user_schema(ctx, &schema) != 0)
            return VX_LOGFILE_TABLES_NOT_CREATED;
        return create_objects(ctx, schema);
    });
}

int DB_log_grant_access(DB_CONTEXT* ctx, const char* owner, const char* grantee)
{
    if (owner == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return log_call(ctx, [&]() { return grant_or_revoke(ctx, owner, grantee, true); });
}

int DB_log_revoke_access(DB_CONTEXT* ctx, const char* owner, const char* grantee)
{
    if (owner == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return log_call(ctx, [&]() { return grant_or_revoke(ctx, owner, grantee, false); });
}

int DB_log_init(DB_CONTEXT* ctx)
{
    return log_call(ctx, [&]() -> int {
        if (ctx->log_state == nullptr)
            ctx->log_state = new DB_LOG_STATE;
        if (ctx->log_state->started)
            return 0;
        int32_t tag = 0;
        const int rc = take_session_tag(ctx, &tag);
        if (rc != 0)
            return rc;
        ctx->log_state->session_tag = tag;
        ctx->log_state->started = 1;
        return 0;
    });
}

int DB_log_end(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    if (ctx->log_state == nullptr || !ctx->log_state->started)
        return 0;
    db_guard([&]() {
        int64_t released = 0;
        return select_int(ctx, tag_lock("pg_advisory_unlock", ctx->log_state->session_tag),
                          &released);
    });
    db_ctx_clear_error(ctx);
    ctx->log_state->started = 0;
    ctx->log_state->session_tag = 0;
    return 0;
}

void db_log_state_free(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return;
    delete ctx->log_state;
    ctx->log_state = nullptr;
}

int32_t db_log_session_tag(const DB_CONTEXT* ctx)
{
    return ctx != nullptr && ctx->log_state != nullptr && ctx->log_state->started
               ? ctx->log_state->session_tag
               : 0;
}
