/*
 * db/oracle/dblog_io.cpp
 *    The current user's logfile tables, indexes and sequence; grants on them; the start and
 *    end of a connection's logfile handling; this library's part of the logfiles' header rows
 *    and whole-logfile operations (db/common/dblog_rows.h) and of the open logfiles
 *    (db/common/dblogopen_io.h): its tables, its bound-name statements, its name rules.
 *
 * INTERFACE ROUTINES
 *    See dblog_io.h.
 *
 * NOTES
 *    An object that exists is accepted at every creation step (IF NOT EXISTS), so a second
 *    creation over a complete set succeeds and a creation that failed half-way is finished by
 *    the next. The index step runs at every check: the first data index is brought to its two
 *    columns, unique, and a missing second one is made; the data table is analyzed once, at
 *    its creation.
 *
 *    Every name that reaches statement text is an owner's schema, a plain identifier in lower
 *    case; logfile names are bound parameters; ids and tags are integers. A permission
 *    failure (-25) of a statement is the logfile's access failure (-44).
 */
#include "db/oracle/dblog_io.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbadvisory.h"
#include "db/common/dbansi.h"
#include "db/common/dblog_rows.h"
#include "db/common/dblogopen_io.h"
#include "db/common/dbident.h"
#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbs_pinfo.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_io.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

/* The connection's logfile handling and its open logfiles. */
struct DB_LOG_STATE {
    int32_t started = 0;
    int32_t session_tag = 0;
    int32_t name_counter = 0; /* temporary names made */
    DB_LOG_ENTRY* open = nullptr;
    int32_t open_counter = 0;    /* the last descriptor given */
    int32_t batches_written = 0; /* batches of buffered ids written out */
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

/* The data table's two indexes in their shape: the first on both columns and unique (the COPY
 * of new ids and the inserts that skip held ones rely on it), the second on the ids. */
int data_indexes(DB_CONTEXT* ctx, const std::string& schema, const DB_LOGFILE_STORAGE_CONFIG& cfg)
{
    const std::string user = db_ascii_upper(schema);
    const std::string ld = schema + ".zyl_logfile_data";
    int64_t shape = 0; /* 1 when the index is of its two columns and unique */
    int rc = select_int(ctx,
                        "SELECT CASE WHEN i.indnatts = 2 AND i.indisunique THEN 1 ELSE 2 END FROM "
                        "pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = "
                        "i.indexrelid JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                        "WHERE n.nspname = '" +
                            schema + "' AND c.relname = 'zyl_logfile_data_idx1'",
                        &shape, true);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        shape = 2; /* unknown: made anew */
    if (shape != 1) {
        if (shape != 0 &&
            create_step(ctx, "DROP INDEX IF EXISTS " + schema + ".zyl_logfile_data_idx1",
                        "Unable to drop the %s.ZYL_LOGFILE_DATA_IDX1 index, error = %d.\n", user,
                        false) != 0)
            return VX_LOGFILE_TABLES_NOT_CREATED;
        if (create_step(ctx,
                        "CREATE UNIQUE INDEX IF NOT EXISTS zyl_logfile_data_idx1 ON " + ld +
                            " (logfile_data_id, zyl_row_id)" +
                            clause(cfg, cfg.ld_index_data_id, DB_CLAUSE_INDEX),
                        "Unable to create the %s.ZYL_LOGFILE_DATA_IDX1 index, error = %d.\n", user,
                        true) != 0)
            return VX_LOGFILE_TABLES_NOT_CREATED;
    }
    return create_step(ctx,
                       "CREATE INDEX IF NOT EXISTS zyl_logfile_data_idx2 ON " + ld +
                           " (zyl_row_id)" + clause(cfg, cfg.ld_index_rowid, DB_CLAUSE_INDEX),
                       "Unable to create the %s.ZYL_LOGFILE_DATA_IDX2 index, error = %d.\n", user,
                       true);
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
        rc = create_step(ctx, "ANALYZE " + schema + ".zyl_logfile_data",
                         "Unable to analyze the %s.ZYL_LOGFILE_DATA table, error = %d.\n", user,
                         false);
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
        /* the sequence is there and readable, asked of the catalogue: currval before a nextval
         * of this session would fail, and its failure end the transaction */
        int64_t readable = 0;
        rc = select_int(ctx,
                        "SELECT CAST(pg_catalog.has_sequence_privilege(c.oid, 'SELECT') AS "
                        "integer) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                        "n.oid = c.relnamespace WHERE c.relkind = 'S' AND n.nspname = '" +
                            schema + "' AND c.relname = 'zyl_logfile_lid_gen'",
                        &readable, true);
        return rc == 0 && readable == 1 ? 0 : VX_TABLE_NOT_FOUND;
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


/* ---- the logfiles' header rows ---- */

namespace {

constexpr size_t kNameBytes = 257; /* logfile_name varchar(256) */


DB_LOG_STATE* state(DB_CONTEXT* ctx)
{
    if (ctx->log_state == nullptr)
        ctx->log_state = new DB_LOG_STATE;
    return ctx->log_state;
}

bool started(const DB_CONTEXT* ctx) { return ctx->log_state != nullptr && ctx->log_state->started; }

/* The schema of an owner part (upper case, checked by the name parse), lower case. */
std::string schema_of(const char* owner)
{
    std::string schema;
    plain_lower(owner, &schema);
    return schema;
}

std::string logfiles_table(const char* owner) { return schema_of(owner) + ".zyl_logfiles"; }

std::string data_table(const char* owner) { return schema_of(owner) + ".zyl_logfile_data"; }

std::string id_sequence(const char* owner)
{
    return "CAST(pg_catalog.nextval('" + schema_of(owner) + ".zyl_logfile_lid_gen') AS integer)";
}

/* One statement in the current transaction. */
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    const int code = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
}

/* One integer of a query in the current transaction (no row: 0 in *value, -4). */
int run_int(DB_CONTEXT* ctx, const std::string& sql, int32_t* value)
{
    int64_t v = 0;
    const int code = select_int(ctx, sql, &v);
    *value = static_cast<int32_t>(v);
    if (code == DB_ORA_NO_DATA)
        return VX_STREAM_FINISHED;
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
}

/* A statement with the logfile name bound as :name, on the session's transaction under its
 * implicit savepoint (a cursor's statement on a session without an open block would run on
 * its own and commit); *rows the rows it changed when rows is not null. 0 or a code: -252 a
 * name taken, -44 no right, the statement layer's for another failure (recorded). */
int run_named(DB_CONTEXT* ctx, const std::string& sql, const char* name, int32_t* rows = nullptr)
{
    ScopedSda q(ctx, 1, 0);
    char value[kNameBytes];
    std::snprintf(value, sizeof value, "%s", name);
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":name", value, sizeof value, DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_DEFAULT);
    if (rc == 0) {
        if (rows != nullptr)
            *rows = db_sda_get_row_count(q.get());
        return 0;
    }
    const DB_ORACLE_ERROR failure = db_sda_oci_error(q.get());
    db_ctx_set_dbms_error(ctx, failure);
    if (failure.native == DB_ORA_UNIQUE_VIOLATED)
        return VX_LOGFILE_EXISTS;
    return rc == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : rc;
}

/* The next value of owner's id sequence (a logfile id or a data id). */
int next_id(DB_CONTEXT* ctx, const char* owner, int32_t* id)
{
    const int code = run_int(ctx, "SELECT " + id_sequence(owner), id);
    return code == VX_STREAM_FINISHED ? VX_LOGFILE_IO_ERROR : code;
}


/* The entry of each call once logfiles are started: -44 before, else body in the guard. */
template <class F> int started_call(DB_CONTEXT* ctx, F&& body)
{
    const int code = db_log_check_started(ctx);
    return code != 0 ? code : db_guard(body);
}

} // namespace

/* ---- the library's part of the logfiles' rows ---- */

std::string db_log_logfiles_table(const char* owner) { return logfiles_table(owner); }

int db_log_select_int(DB_CONTEXT* ctx, const std::string& sql, int32_t* value)
{
    const int code = run_int(ctx, sql, value);
    return code == VX_STREAM_FINISHED ? 0 : code;
}

int db_log_delete_row(DB_CONTEXT* ctx, const char* owner, const char* name, int32_t* rows)
{
    return run_named(ctx, "DELETE FROM " + logfiles_table(owner) + " WHERE logfile_name = :name",
                     name, rows);
}

VX_ERROR* db_log_error(DB_CONTEXT* ctx) { return &ctx->error; }

int db_log_insert_row(DB_CONTEXT* ctx, const char* owner, const char* name, const LOGFILE& lf,
                      int32_t tag, int32_t* id)
{
    /* The id and the data id are one value of the owner's sequence. */
    int code = next_id(ctx, owner, id);
    if (code == 0)
        code = run_named(ctx,
                         "INSERT INTO " + logfiles_table(owner) +
                             " (logfile_name, logfile_id, logfile_data_id, registration_id, "
                             "flags, session_tag) VALUES (:name, " +
                             std::to_string(*id) + ", " + std::to_string(*id) + ", " +
                             std::to_string(lf.registration_id) + ", " +
                             std::to_string(lf.flags) + ", " + std::to_string(tag) + ")",
                         name);
    return code;
}

int db_log_find_registration(DB_CONTEXT* ctx, int32_t id, REGISTRATION* out)
{
    if (!db_ctx_has_server(ctx) || ctx->callbacks.registration_find_by_id == nullptr)
        return VX_TABLE_NOT_REGISTERED;
    return ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection, id, out);
}

int db_log_lookup_table(DB_CONTEXT* ctx, const char* table, REGISTRATION* out)
{
    return db_ctx_lookup_registration(ctx, table, out);
}

void db_log_table_name(const REGISTRATION& reg, LOGFILE* lf)
{
    std::snprintf(lf->table_name, sizeof lf->table_name, "%s.%s", reg.owner, reg.table_name);
}

int db_log_listing_owner(DB_CONTEXT* ctx, const char* owner, char (&user)[32])
{
    std::string schema;
    if (!plain_lower(owner != nullptr && owner[0] != '\0' ? owner : ctx->user_name, &schema) ||
        schema.size() >= sizeof user)
        return VX_INVALID_IDENTIFIER;
    std::snprintf(user, sizeof user, "%s", db_ascii_upper(schema).c_str());
    return 0;
}

/* ---- the library's part of the open logfiles ---- */

DbLogOpenSlots db_log_open_slots(DB_CONTEXT* ctx)
{
    /* DB_log_batches_written may come before any start: the slots exist from the first ask */
    static thread_local DB_LOG_STATE spare;
    if (ctx->log_state == nullptr)
        ctx->log_state = new (std::nothrow) DB_LOG_STATE;
    DB_LOG_STATE* st = ctx->log_state != nullptr ? ctx->log_state : &spare;
    return {&st->open, &st->open_counter, &st->batches_written};
}

int db_log_check_started(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    return started(ctx) ? 0 : VX_NO_LOGFILE_ACCESS;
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
    if (database != nullptr)
        database[0] = '\0';
    /* a name that is no identifier, or an owner that is no plain one (it names a schema in
     * statement text), is refused as the first library refuses it */
    std::string schema;
    if (db_table_parse_name_with_default(ctx, text.c_str(), ctx->user_name, nullptr, owner,
                                         name) != 0 ||
        !plain_lower(owner, &schema) || name[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return 0;
}

int db_log_may_change(DB_CONTEXT* ctx, const char* owner)
{
    return std::strcmp(ctx->user_name, owner) == 0 ||
                   DB_instance_user_is_zyl_admin(ctx, ctx->user_name)
               ? 1
               : 0;
}

int db_log_fresh_data_id(DB_CONTEXT* ctx, const char* owner, LOGFILE* logfile)
{
    int32_t id = 0;
    int code = next_id(ctx, owner, &id);
    if (code == 0)
        code = run(ctx, "UPDATE " + logfiles_table(owner) + " SET logfile_data_id = " +
                            std::to_string(id) +
                            " WHERE logfile_id = " + std::to_string(logfile->logfile_id));
    if (code != 0)
        return code;
    logfile->logfile_data_id = id;
    return 0;
}

int db_log_same_name(DB_CONTEXT*, const char* a, const char* b)
{
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

int db_log_same_table(DB_CONTEXT* ctx, const char* given, const char* stored, const char* owner)
{
    char own[32], table[160];
    return db_table_parse_name_with_default(ctx, stored, owner, nullptr, own, table) == 0 &&
                   db_table_name_matches(ctx, given, own, table)
               ? 1
               : 0;
}

std::string db_log_data_table(const char* owner) { return data_table(owner); }

int db_log_run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
}

DbPqSession* db_log_session(DB_CONTEXT* ctx)
{
    DbPqSession* s = db_ctx_session(ctx);
    return s != nullptr && s->conn != nullptr ? s : nullptr;
}

/* ---- start and end ---- */

int DB_log_init(DB_CONTEXT* ctx)
{
    return log_call(ctx, [&]() -> int {
        DB_LOG_STATE* st = state(ctx);
        if (st->started)
            return 0;
        /* Stale logfiles go before a tag is taken: a tag freed by a dead session may be taken
         * again, and must not adopt that session's logfiles. */
        db_log_delete_stale(ctx, ctx->user_name);
        db_ctx_clear_error(ctx);
        int32_t tag = 0;
        const int rc = take_session_tag(ctx, &tag);
        if (rc != 0)
            return rc;
        st->session_tag = tag;
        st->started = 1;
        return 0;
    });
}

int DB_log_end(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    if (!started(ctx))
        return 0;
    db_guard([&]() {
        /* persistent logfiles keep the ids still buffered; temporary ones go next */
        db_log_free_open(ctx, 1);
        db_log_delete_own_temporary(ctx, ctx->user_name, ctx->log_state->session_tag);
        db_log_delete_orphans(ctx, ctx->user_name);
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
    if (ctx == nullptr || ctx->log_state == nullptr)
        return;
    db_log_free_open(ctx, 0);
    delete ctx->log_state;
    ctx->log_state = nullptr;
}

int32_t db_log_session_tag(const DB_CONTEXT* ctx)
{
    return ctx != nullptr && started(ctx) ? ctx->log_state->session_tag : 0;
}

int DB_log_make_name(DB_CONTEXT* ctx, char* name)
{
    const int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (name == nullptr)
        return VX_INVALID_POINTER;
    std::snprintf(name, sizeof(LOGFILE::logfile_name), "%s.XX%.8d_%d", ctx->user_name,
                  ctx->log_state->session_tag, ctx->log_state->name_counter++);
    return 0;
}

int db_log_remove_repeats(DB_CONTEXT* ctx, const char* owner, int32_t data_id)
{
    /* Duplicates, which the unique index keeps out of tables made here, are found by their key
     * (there is no row address to keep the first by): every repeated id is taken out and
     * written back once. */
    const std::string t = data_table(owner);
    const std::string id = std::to_string(data_id);
    return run(ctx, "WITH repeated AS (DELETE FROM " + t + " WHERE logfile_data_id = " + id +
                        " AND zyl_row_id IN (SELECT zyl_row_id FROM " + t +
                        " WHERE logfile_data_id = " + id +
                        " GROUP BY zyl_row_id HAVING count(*) > 1) RETURNING zyl_row_id) "
                        "INSERT INTO " + t + " (logfile_data_id, zyl_row_id) SELECT DISTINCT " +
                        id + ", zyl_row_id FROM repeated");
}
