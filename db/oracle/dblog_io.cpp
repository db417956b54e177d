/*
 * db/oracle/dblog_io.cpp
 *    The current user's logfile tables, indexes and sequence; grants on them; the start and
 *    end of a connection's logfile handling; the logfiles' header rows, their listing and the
 *    set operations on whole logfiles; this library's part of the open logfiles
 *    (db/common/dblogopen_io.h).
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

constexpr int32_t kPersistent = 1;
constexpr int32_t kRowIds = 2;
constexpr int32_t kFeatureIds = 4;
constexpr size_t kNameBytes = 257; /* logfile_name varchar(256) */
const DB_PARAM_TYPE kNameParam[] = {{VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

const char* const kListColumns =
    "SELECT logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag "
    "FROM ";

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

int find_registration_by_id(DB_CONTEXT* ctx, int32_t id, REGISTRATION* out)
{
    if (!db_ctx_has_server(ctx) || ctx->callbacks.registration_find_by_id == nullptr)
        return VX_TABLE_NOT_REGISTERED;
    return ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection, id, out);
}

void set_table_name(LOGFILE* lf, const REGISTRATION& reg)
{
    std::snprintf(lf->table_name, sizeof lf->table_name, "%s.%s", reg.owner, reg.table_name);
}

/* The layer of a feature-id logfile's table: its id and spatial column. */
int take_layer(DB_CONTEXT* ctx, LOGFILE* lf)
{
    LAYER* layer = nullptr;
    const int code = DB_layer_get_info_by_table_name(ctx, nullptr, lf->registration.table_name,
                                                     nullptr, lf->registration.owner, &layer);
    if (code != 0)
        return code;
    if (layer == nullptr || layer->layer_id == 0)
        return VX_TABLE_NOT_FOUND;
    lf->layer_id = layer->layer_id;
    std::snprintf(lf->spatial_column, sizeof lf->spatial_column, "%s", layer->spatial_column);
    return 0;
}

void fill_table_and_layer(DB_CONTEXT* ctx, LOGFILE* lf)
{
    if (lf->registration_id == -1) { /* a list of no registered table (state ids) */
        lf->registration.registration_id = -1;
        return;
    }
    REGISTRATION reg{};
    if (find_registration_by_id(ctx, lf->registration_id, &reg) != 0)
        return;
    lf->registration = reg;
    set_table_name(lf, reg);
    if ((lf->flags & kFeatureIds) != 0)
        take_layer(ctx, lf); /* a layer not found leaves the fields as they are */
}

/* One listed row: the earlier record of the same registration lends its look-ups. */
void complete_row(DB_CONTEXT* ctx, const std::vector<LOGFILE>& earlier_rows, LOGFILE* lf)
{
    const LOGFILE* earlier = nullptr;
    for (const LOGFILE& e : earlier_rows)
        if (e.registration_id == lf->registration_id)
            earlier = &e;
    if (earlier == nullptr) {
        fill_table_and_layer(ctx, lf);
        return;
    }
    lf->registration = earlier->registration;
    std::memcpy(lf->table_name, earlier->table_name, sizeof lf->table_name);
    if ((lf->flags & kFeatureIds) != 0 && (earlier->flags & kFeatureIds) != 0) {
        lf->layer_id = earlier->layer_id;
        std::memcpy(lf->spatial_column, earlier->spatial_column, sizeof lf->spatial_column);
    }
}

/* The rows of owner's zyl_logfiles that match condition (SQL of this module, may be empty),
 * with name bound when condition uses a parameter. */
int read_list(DB_CONTEXT* ctx, const char* owner, const std::string& condition, const char* name,
              std::vector<LOGFILE>* out)
{
    std::string sql = kListColumns + logfiles_table(owner);
    if (!condition.empty())
        sql += " WHERE " + condition;
    sql += " ORDER BY logfile_id";
    DbCursor c;
    int code = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (code == 0)
        code = name != nullptr
                   ? c.m_ParseWithParams(ctx, nullptr, sql.c_str(), 1, kNameParam, 1)
                   : c.m_Parse(ctx, nullptr, sql.c_str(), DB_CURSOR_DEFAULT_SERVER);
    if (code == 0 && name != nullptr)
        code = c.m_SetString(1, DBSTATUS_S_OK, name);
    if (code == 0)
        code = c.m_Execute(100, nullptr);
    for (; code == 0; code = c.m_Fetch()) {
        LOGFILE lf{};
        std::memcpy(lf.tag, "LoG", 4);
        char stored[kNameBytes] = "";
        int32_t ind = DBSTATUS_S_OK;
        c.m_GetString(1, &ind, stored);
        std::snprintf(lf.logfile_name, sizeof lf.logfile_name, "%.31s.%.192s", owner, stored);
        c.m_GetInt(2, nullptr, &lf.logfile_id);
        c.m_GetInt(3, nullptr, &lf.logfile_data_id);
        c.m_GetInt(4, nullptr, &lf.registration_id);
        c.m_GetInt(5, nullptr, &lf.flags);
        int32_t tag = 0;
        c.m_GetInt(6, nullptr, &tag);
        lf.session_tag = static_cast<uint32_t>(tag);
        complete_row(ctx, *out, &lf);
        out->push_back(lf);
    }
    c.m_Close();
    if (code == VX_NO_PERMISSIONS)
        return VX_NO_LOGFILE_ACCESS;
    return code == VX_STREAM_FINISHED ? 0 : code;
}

int hand_out_list(const std::vector<LOGFILE>& rows, LOGFILE** list, int32_t* count)
{
    *list = nullptr;
    *count = 0;
    if (rows.empty())
        return 0;
    auto* array = static_cast<LOGFILE*>(std::malloc(rows.size() * sizeof(LOGFILE)));
    if (array == nullptr)
        return VX_OUT_OF_SVMEM;
    std::memcpy(array, rows.data(), rows.size() * sizeof(LOGFILE));
    *list = array;
    *count = static_cast<int32_t>(rows.size());
    return 0;
}

/* The parts of a name given to an operation. */
struct LogName {
    char owner[32] = "";
    char name[160] = "";
};

int split(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    return db_log_split_name(ctx, text, nullptr, out->owner, out->name);
}

/* The name of a logfile the current user is to change: the split's code, -44 not allowed. */
int split_to_change(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    const int code = split(ctx, text, out);
    if (code != 0)
        return code;
    return db_log_may_change(ctx, out->owner) ? 0 : VX_NO_LOGFILE_ACCESS;
}

/* The owner of a listing: the given one, or the current user when empty. -322 when it is no
 * plain identifier. */
int listing_owner(DB_CONTEXT* ctx, const char* owner, char (&user)[32])
{
    std::string schema;
    if (!plain_lower(owner != nullptr && owner[0] != '\0' ? owner : ctx->user_name, &schema) ||
        schema.size() >= sizeof user)
        return VX_INVALID_IDENTIFIER;
    std::snprintf(user, sizeof user, "%s", db_ascii_upper(schema).c_str());
    return 0;
}

bool same_logfile(const LogName& a, const LogName& b)
{
    return std::strcmp(a.owner, b.owner) == 0 && std::strcmp(a.name, b.name) == 0;
}

/* Deletes the owner's logfile row of that name: -253 open here, -44 no right, -43 no such row. */
int delete_by_name(DB_CONTEXT* ctx, const LogName& n)
{
    if (db_log_is_open(ctx, n.owner, n.name))
        return VX_LOGFILE_IS_OPEN;
    if (!db_log_may_change(ctx, n.owner))
        return VX_NO_LOGFILE_ACCESS;
    int32_t rows = 0;
    const int code = run_named(
        ctx, "DELETE FROM " + logfiles_table(n.owner) + " WHERE logfile_name = :name", n.name,
        &rows);
    return code == 0 && rows == 0 ? VX_LOGFILE_NOT_FOUND : code;
}

/* Copies the ids of data id `from` of from_owner into data id `to` of to_owner. */
int copy_ids(DB_CONTEXT* ctx, const char* to_owner, int32_t to, const char* from_owner,
             int32_t from)
{
    return run(ctx, "INSERT INTO " + data_table(to_owner) +
                        " (logfile_data_id, zyl_row_id) SELECT " + std::to_string(to) +
                        ", zyl_row_id FROM " + data_table(from_owner) +
                        " WHERE logfile_data_id = " + std::to_string(from) +
                        " ON CONFLICT DO NOTHING");
}

int count_ids(DB_CONTEXT* ctx, const char* owner, int32_t data_id, int32_t* count)
{
    *count = 0;
    const int code = run_int(ctx,
                             "SELECT CAST(count(*) AS integer) FROM " + data_table(owner) +
                                 " WHERE logfile_data_id = " + std::to_string(data_id),
                             count);
    return code == VX_STREAM_FINISHED ? 0 : code;
}

/* The ids of one data id of a data table, as a query of the set operations. */
std::string ids_of(const std::string& table, int32_t data_id, const std::string& result_id)
{
    return "SELECT " + result_id + ", zyl_row_id FROM " + table +
           " WHERE logfile_data_id = " + std::to_string(data_id);
}

/* The fill of a combination: ids of operation op of (a, ida) and (b, idb) into (r, idr), each
 * a set operation of the two id lists (the second DBMS's MINUS is EXCEPT). */
std::string combine_sql(int32_t op, const std::string& r, int32_t idr, const std::string& a,
                        int32_t ida, const std::string& b, int32_t idb)
{
    const std::string R = std::to_string(idr);
    const std::string head = "INSERT INTO " + r + " (logfile_data_id, zyl_row_id) ";
    const std::string A = ids_of(a, ida, R), B = ids_of(b, idb, R);
    switch (op) {
    case DB_LOG_INTERSECT: /* a set operation as the others: no join order to misjudge on
                              the statistics of ids written since the last analysis */
        return head + A + " INTERSECT " + B;
    case DB_LOG_UNION:
        return head + A + " UNION " + B;
    case DB_LOG_DIFFERENCE:
        return head + A + " EXCEPT " + B;
    default: /* DB_LOG_SYMMETRIC_DIFFERENCE */
        return head + "(" + A + " EXCEPT " + B + ") UNION (" + B + " EXCEPT " + A + ")";
    }
}

/* Steps of a creation: registration and target, then the row. */
int create_logfile(DB_CONTEXT* ctx, const LogName& n, LOGFILE* lf)
{
    const int32_t tag = (lf->flags & kPersistent) != 0 ? 0 : db_log_session_tag(ctx);
    const bool fixed = lf->registration_id == -1 && lf->registration.registration_id == -1;
    if (!fixed && (lf->registration_id == 0 || lf->registration.registration_id == 0)) {
        REGISTRATION reg{};
        const int code = db_ctx_lookup_registration(ctx, lf->table_name, &reg);
        if (code != 0)
            return code;
        if (reg.registration_id == 0)
            return VX_TABLE_NOT_FOUND;
        lf->registration = reg;
        set_table_name(lf, reg);
    }
    lf->registration_id = lf->registration.registration_id;
    if (!fixed && (lf->flags & kRowIds) != 0 && lf->registration.rowid_column[0] == '\0')
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    if ((lf->flags & kFeatureIds) != 0 && (lf->layer_id == 0 || lf->spatial_column[0] == '\0')) {
        const int code = take_layer(ctx, lf);
        if (code != 0)
            return code;
    }
    /* The id and the data id are one value of the owner's sequence. */
    int32_t id = 0;
    int code = next_id(ctx, n.owner, &id);
    if (code == 0)
        code = run_named(ctx,
                         "INSERT INTO " + logfiles_table(n.owner) +
                             " (logfile_name, logfile_id, logfile_data_id, registration_id, "
                             "flags, session_tag) VALUES (:name, " +
                             std::to_string(id) + ", " + std::to_string(id) + ", " +
                             std::to_string(lf->registration_id) + ", " +
                             std::to_string(lf->flags) + ", " + std::to_string(tag) + ")",
                         n.name);
    if (code != 0)
        return code;
    std::snprintf(lf->logfile_name, sizeof lf->logfile_name, "%s.%s", n.owner, n.name);
    lf->session_tag = static_cast<uint32_t>(tag);
    lf->logfile_id = id;
    lf->logfile_data_id = id;
    return 0;
}

/* The source of a copy or an input of a combination: read and not open here. */
int read_closed(DB_CONTEXT* ctx, const LogName& n, LOGFILE* out)
{
    const int code = db_log_read(ctx, n.owner, n.name, out);
    if (code != 0)
        return code;
    return db_log_is_open(ctx, n.owner, n.name) ? VX_LOGFILE_IS_OPEN : 0;
}

/* A new record for a target made from model under the name n. */
LOGFILE target_record(const LOGFILE& model, const LogName& n)
{
    LOGFILE t = model;
    std::snprintf(t.logfile_name, sizeof t.logfile_name, "%s.%s", n.owner, n.name);
    t.session_tag = 0;
    t.logfile_id = 0;
    t.logfile_data_id = 0;
    return t;
}

/* Deletes a logfile made by a failed operation; the failure, not the clean-up, is reported. */
int undo_created(DB_CONTEXT* ctx, const LogName& n, int code)
{
    const VX_ERROR saved = ctx->error;
    delete_by_name(ctx, n);
    ctx->error = saved;
    return code;
}

int combine(DB_CONTEXT* ctx, const LogName& a, const LogName& b, const LogName& r, int32_t op,
            int32_t* count)
{
    const bool into_input = same_logfile(r, a) || same_logfile(r, b);
    LogName work = r;
    if (into_input) {
        char temporary[sizeof(LOGFILE::logfile_name)];
        DB_log_make_name(ctx, temporary);
        if (split(ctx, temporary, &work) != 0)
            return VX_INVALID_PARAM_VALUE;
    }
    LOGFILE la{}, lb{}, existing{};
    int code = read_closed(ctx, a, &la);
    if (code == 0)
        code = read_closed(ctx, b, &lb);
    if (code != 0)
        return code;
    if (!into_input && db_log_read(ctx, r.owner, r.name, &existing) == 0)
        return VX_LOGFILE_EXISTS;
    if ((la.flags & (kRowIds | kFeatureIds)) != (lb.flags & (kRowIds | kFeatureIds)) ||
        la.layer_id != lb.layer_id || la.registration_id != lb.registration_id)
        return VX_INVALID_PARAM_VALUE;
    LOGFILE result = target_record(la, work);
    if (into_input)
        result.flags &= ~kPersistent; /* the work logfile is temporary */
    code = create_logfile(ctx, work, &result);
    if (code != 0)
        return code;
    code = run(ctx, combine_sql(op, data_table(work.owner), result.logfile_data_id,
                                data_table(a.owner), la.logfile_data_id, data_table(b.owner),
                                lb.logfile_data_id));
    if (code == 0)
        code = count_ids(ctx, work.owner, result.logfile_data_id, count);
    if (code == 0 && into_input) {
        LOGFILE& input = same_logfile(r, a) ? la : lb;
        code = db_log_fresh_data_id(ctx, r.owner, &input);
        if (code == 0)
            code = copy_ids(ctx, r.owner, input.logfile_data_id, work.owner,
                            result.logfile_data_id);
        if (code == 0)
            return delete_by_name(ctx, work);
    }
    if (code != 0) {
        *count = 0;
        return undo_created(ctx, work, code);
    }
    return 0;
}

/* Deletes the current user's temporary logfiles whose tag no live session holds. */
void delete_stale(DB_CONTEXT* ctx)
{
    run(ctx, "DELETE FROM " + logfiles_table(ctx->user_name) + " WHERE (flags = " +
                 std::to_string(kRowIds) + " OR flags = " + std::to_string(kFeatureIds) +
                 ") AND NOT " + db_logfile_tag_held_sql("session_tag"));
}

void delete_own_temporary(DB_CONTEXT* ctx)
{
    run(ctx, "DELETE FROM " + logfiles_table(ctx->user_name) +
                 " WHERE session_tag = " + std::to_string(ctx->log_state->session_tag) +
                 " AND (flags = " + std::to_string(kRowIds) +
                 " OR flags = " + std::to_string(kFeatureIds) + ")");
}

void delete_orphans(DB_CONTEXT* ctx)
{
    run(ctx, "DELETE FROM " + data_table(ctx->user_name) + " d WHERE NOT EXISTS (SELECT 1 FROM " +
                 logfiles_table(ctx->user_name) +
                 " l WHERE l.logfile_data_id = d.logfile_data_id)");
}

/* The entry of each call once logfiles are started: -44 before, else body in the guard. */
template <class F> int started_call(DB_CONTEXT* ctx, F&& body)
{
    const int code = db_log_check_started(ctx);
    return code != 0 ? code : db_guard(body);
}

} // namespace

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

int db_log_read(DB_CONTEXT* ctx, const char* owner, const char* name, LOGFILE* out)
{
    std::vector<LOGFILE> rows;
    const int code = read_list(ctx, owner, "logfile_name = ?", name, &rows);
    if (code != 0)
        return code;
    if (rows.empty())
        return VX_LOGFILE_NOT_FOUND;
    *out = rows.front();
    return 0;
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
        delete_stale(ctx);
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
        delete_own_temporary(ctx);
        delete_orphans(ctx);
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

/* ---- header rows ---- */

int DB_log_create(DB_CONTEXT* ctx, LOGFILE* logfile)
{
    if (logfile == nullptr)
        return ctx == nullptr ? VX_INVALID_POINTER : VX_INVALID_PARAM_VALUE;
    return started_call(ctx, [&]() -> int {
        LogName n;
        const int rc = split_to_change(ctx, logfile->logfile_name, &n);
        return rc != 0 ? rc : create_logfile(ctx, n, logfile);
    });
}

int DB_log_delete(DB_CONTEXT* ctx, const char* name)
{
    return started_call(ctx, [&]() -> int {
        LogName n;
        const int rc = split(ctx, name, &n);
        return rc != 0 ? rc : delete_by_name(ctx, n);
    });
}

int DB_log_alter(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    return started_call(ctx, [&]() -> int {
        if (logfile == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName n;
        const int rc = split_to_change(ctx, logfile->logfile_name, &n);
        if (rc != 0)
            return rc;
        return run(ctx, "UPDATE " + logfiles_table(n.owner) +
                            " SET flags = " + std::to_string(logfile->flags) +
                            " WHERE logfile_id = " + std::to_string(logfile->logfile_id));
    });
}

int DB_log_get_by_name(DB_CONTEXT* ctx, const char* name, LOGFILE* out)
{
    return started_call(ctx, [&]() -> int {
        if (out == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName n;
        const int rc = split(ctx, name, &n);
        return rc != 0 ? rc : db_log_read(ctx, n.owner, n.name, out);
    });
}

int DB_log_get_by_owner(DB_CONTEXT* ctx, const char* owner, LOGFILE** list, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (list == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        char user[32] = "";
        if (listing_owner(ctx, owner, user) != 0)
            return VX_INVALID_IDENTIFIER;
        std::vector<LOGFILE> rows;
        const int rc = read_list(ctx, user, "", nullptr, &rows);
        return rc != 0 ? rc : hand_out_list(rows, list, count);
    });
}

int DB_log_get_by_table(DB_CONTEXT* ctx, const char* owner, const char* table, LOGFILE** list,
                        int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (table == nullptr || list == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        char user[32] = "";
        if (listing_owner(ctx, owner, user) != 0)
            return VX_INVALID_IDENTIFIER;
        REGISTRATION reg{};
        int rc = db_ctx_lookup_registration(ctx, table, &reg);
        if (rc != 0)
            return rc;
        std::vector<LOGFILE> rows;
        rc = read_list(ctx, user, "(registration_id = " + std::to_string(reg.registration_id) + ")",
                       nullptr, &rows);
        return rc != 0 ? rc : hand_out_list(rows, list, count);
    });
}

int DB_log_count(DB_CONTEXT* ctx, const LOGFILE* logfile, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (logfile == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        *count = 0;
        LogName n;
        int rc = split(ctx, logfile->logfile_name, &n);
        if (rc == 0)
            rc = db_log_flush_open(ctx, n.owner, n.name);
        return rc != 0 ? rc : count_ids(ctx, n.owner, logfile->logfile_data_id, count);
    });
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

/* ---- set operations ---- */

int DB_log_sort(DB_CONTEXT* ctx, const char* name, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (name == nullptr || count == nullptr)
            return VX_INVALID_POINTER;
        *count = 0;
        LogName n;
        const int rc = split_to_change(ctx, name, &n);
        if (rc != 0)
            return rc;
        LOGFILE lf{};
        int code = read_closed(ctx, n, &lf);
        if (code != 0)
            return code;
        /* Duplicates, which the unique index keeps out of tables made here, are found by their
         * key (there is no row address to keep the first by): every repeated id is taken out
         * and written back once. */
        const std::string t = data_table(n.owner);
        const std::string id = std::to_string(lf.logfile_data_id);
        code = run(ctx, "WITH repeated AS (DELETE FROM " + t + " WHERE logfile_data_id = " + id +
                            " AND zyl_row_id IN (SELECT zyl_row_id FROM " + t +
                            " WHERE logfile_data_id = " + id +
                            " GROUP BY zyl_row_id HAVING count(*) > 1) RETURNING zyl_row_id) "
                            "INSERT INTO " + t + " (logfile_data_id, zyl_row_id) SELECT DISTINCT " +
                            id + ", zyl_row_id FROM repeated");
        return code != 0 ? code : count_ids(ctx, n.owner, lf.logfile_data_id, count);
    });
}

int DB_log_copy(DB_CONTEXT* ctx, const char* source, const char* target)
{
    return started_call(ctx, [&]() -> int {
        if (source == nullptr || target == nullptr)
            return VX_INVALID_PARAM_VALUE;
        LogName s, t;
        int rc = split_to_change(ctx, target, &t);
        if (rc == 0)
            rc = split(ctx, source, &s);
        if (rc != 0)
            return rc;
        LOGFILE from{}, existing{};
        rc = read_closed(ctx, s, &from);
        if (rc != 0)
            return rc;
        if (db_log_read(ctx, t.owner, t.name, &existing) == 0 &&
            (rc = delete_by_name(ctx, t)) != 0)
            return rc;
        LOGFILE to = target_record(from, t);
        rc = create_logfile(ctx, t, &to);
        if (rc != 0)
            return rc;
        rc = copy_ids(ctx, t.owner, to.logfile_data_id, s.owner, from.logfile_data_id);
        return rc != 0 ? undo_created(ctx, t, rc) : 0;
    });
}

int DB_log_combine(DB_CONTEXT* ctx, const char* first, const char* second, const char* result,
                   int32_t operation, int32_t* count)
{
    return started_call(ctx, [&]() -> int {
        if (first == nullptr || second == nullptr || result == nullptr || count == nullptr)
            return VX_INVALID_PARAM_VALUE;
        *count = 0;
        LogName a, b, r;
        int rc = split_to_change(ctx, result, &r);
        if (rc == 0)
            rc = split(ctx, first, &a);
        if (rc == 0)
            rc = split(ctx, second, &b);
        if (rc != 0)
            return rc;
        if (operation < DB_LOG_INTERSECT || operation > DB_LOG_SYMMETRIC_DIFFERENCE)
            return VX_INVALID_PARAM_VALUE;
        return combine(ctx, a, b, r, operation, count);
    });
}
