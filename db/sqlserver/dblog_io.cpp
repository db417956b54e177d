/*
 * db/sqlserver/dblog_io.cpp
 *    Logfiles of a database user: tables, start and end of a connection, catalogue and set
 *    operations on whole logfiles.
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
#include "db/common/dblogopen_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_pinfo.h"
#include "db/sqlserver/dbtrans_io.h"
#include "common/zylmisc.h"
#include "vx_codes.h"

namespace {

constexpr int32_t kPersistent = 1;
constexpr int32_t kRowIds = 2;
constexpr int32_t kFeatureIds = 4;
constexpr int32_t kTagLimit = 100000000; /* tags keep at most eight digits */
constexpr int kTagTries = 1000;
constexpr size_t kNameBytes = 256; /* logfile_name VARCHAR(255) */
const DB_PARAM_TYPE kNameParam[] = {{VX_STRING_TYPE, static_cast<int32_t>(kNameBytes)}};

const char* const kListColumns =
    "SELECT logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag "
    "FROM ";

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

/* One statement in the current transaction, printed as debug output when it fails. */
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    const int code = db_execute_immediate_str(ctx, sql.c_str(), 1, 2);
    return code == VX_NO_PERMISSIONS ? VX_NO_LOGFILE_ACCESS : code;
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

void fill_table_and_layer(DB_CONTEXT* ctx, LOGFILE* lf)
{
    REGISTRATION reg{};
    if (ctx->callbacks.registration_find_by_id == nullptr ||
        ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection,
                                               lf->registration_id, &reg) != 0)
        return;
    lf->registration = reg;
    std::snprintf(lf->table_name, sizeof lf->table_name, "%s.%s.%s", reg.database_name,
                  reg.owner, reg.table_name);
    if ((lf->flags & kFeatureIds) == 0)
        return;
    LAYER* layer = nullptr;
    if (DB_layer_get_info_by_table_name(ctx, nullptr, reg.table_name, nullptr, reg.owner,
                                        &layer) == 0 &&
        layer != nullptr) {
        lf->layer_id = layer->layer_id;
        std::snprintf(lf->spatial_column, sizeof lf->spatial_column, "%s",
                      layer->spatial_column);
    }
}

/* The rows of owner's ZYL_logfiles that match condition (SQL of this module, may be empty),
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
        code = c.m_Execute(1, nullptr);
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
        const LOGFILE* earlier = nullptr;
        for (const LOGFILE& e : *out)
            if (e.registration_id == lf.registration_id)
                earlier = &e;
        if (earlier != nullptr) {
            lf.registration = earlier->registration;
            std::memcpy(lf.table_name, earlier->table_name, sizeof lf.table_name);
            if ((lf.flags & kFeatureIds) != 0 && (earlier->flags & kFeatureIds) != 0) {
                lf.layer_id = earlier->layer_id;
                std::memcpy(lf.spatial_column, earlier->spatial_column,
                            sizeof lf.spatial_column);
            }
        } else {
            fill_table_and_layer(ctx, &lf);
        }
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
    char database[32] = "";
    char owner[32] = "";
    char name[160] = "";
};

int split(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    return db_log_split_name(ctx, text, out->database, out->owner, out->name);
}

/* The name of a logfile the current user is to change: -66 unsplittable, -44 not allowed. */
int split_to_change(DB_CONTEXT* ctx, const char* text, LogName* out)
{
    if (split(ctx, text, out) != 0)
        return VX_INVALID_PARAM_VALUE;
    return db_log_may_change(ctx, out->owner) ? 0 : VX_NO_LOGFILE_ACCESS;
}

/* The owner of a listing: the given one, or the current user when empty. -322 when it is no
 * identifier. */
int listing_owner(DB_CONTEXT* ctx, const char* owner, char (&user)[32])
{
    std::snprintf(user, sizeof user, "%s",
                  owner != nullptr && owner[0] != '\0' ? owner : current_user(ctx).c_str());
    db_upper_name(ctx, user, sizeof user);
    return db_check_name(ctx, user, 31) != 0 ? VX_INVALID_IDENTIFIER : 0;
}

bool same_logfile(DB_CONTEXT* ctx, const LogName& a, const LogName& b)
{
    return db_name_compare(ctx, a.owner, b.owner) == 0 &&
           db_name_compare(ctx, a.name, b.name) == 0;
}

/* Deletes the owner's logfile row of that name: -253 open here, -44 no right, -43 no such row. */
int delete_by_name(DB_CONTEXT* ctx, const LogName& n)
{
    if (db_log_is_open(ctx, n.owner, n.name))
        return VX_LOGFILE_IS_OPEN;
    if (!db_log_may_change(ctx, n.owner))
        return VX_NO_LOGFILE_ACCESS;
    int32_t rows = 0;
    const int code = run_bound(ctx,
                               "DELETE FROM " + logfiles_table(n.owner) + " WHERE logfile_name = ?",
                               n.name, nullptr, &rows);
    return code == 0 && rows == 0 ? VX_LOGFILE_NOT_FOUND : code;
}

/* Copies the ids of data id `from` of from_owner into data id `to` of to_owner. */
int copy_ids(DB_CONTEXT* ctx, const char* to_owner, int32_t to, const char* from_owner,
             int32_t from)
{
    const int code = run(ctx, "INSERT INTO " + data_table(to_owner) +
                                  " (logfile_data_id, zyl_row_id) SELECT " + std::to_string(to) +
                                  ", zyl_row_id FROM " + data_table(from_owner) +
                                  " WHERE logfile_data_id = " + std::to_string(from) +
                                  " ON CONFLICT DO NOTHING");
    return code == VX_LOGFILE_NOT_FOUND ? 0 : code;
}

int count_ids(DB_CONTEXT* ctx, const char* owner, int32_t data_id, int32_t* count)
{
    *count = 0;
    return db_select_int(ctx,
                         ("SELECT CAST(count(*) AS integer) FROM " + data_table(owner) +
                          " WHERE logfile_data_id = " + std::to_string(data_id))
                             .c_str(),
                         count);
}

/* The fill of a combination: ids of operation op of (a, ida) and (b, idb) into (r, idr). */
bool combine_sql(int32_t op, const std::string& r, int32_t idr, const std::string& a,
                 int32_t ida, const std::string& b, int32_t idb, std::string* sql)
{
    const std::string R = std::to_string(idr), A = std::to_string(ida), B = std::to_string(idb);
    const std::string head = "INSERT INTO " + r + " (logfile_data_id, zyl_row_id) ";
    const std::string minus_ab = "SELECT " + R + ", zyl_row_id FROM " + a +
                                 " lf1 WHERE logfile_data_id = " + A +
                                 " AND NOT EXISTS (SELECT 1 FROM " + b +
                                 " lf2 WHERE lf2.logfile_data_id = " + B +
                                 " AND lf1.zyl_row_id = lf2.zyl_row_id)";
    const std::string minus_ba = "SELECT " + R + ", zyl_row_id FROM " + b +
                                 " lf1 WHERE logfile_data_id = " + B +
                                 " AND NOT EXISTS (SELECT 1 FROM " + a +
                                 " lf2 WHERE lf2.logfile_data_id = " + A +
                                 " AND lf1.zyl_row_id = lf2.zyl_row_id)";
    switch (op) {
    case DB_LOG_INTERSECT:
        *sql = head + "SELECT DISTINCT " + R + ", x.zyl_row_id FROM " + a + " x, " + b +
               " y WHERE x.logfile_data_id = " + A + " AND y.logfile_data_id = " + B +
               " AND x.zyl_row_id = y.zyl_row_id";
        return true;
    case DB_LOG_UNION:
        *sql = head + "SELECT " + R + ", zyl_row_id FROM " + a + " WHERE logfile_data_id = " +
               A + " UNION SELECT " + R + ", zyl_row_id FROM " + b +
               " WHERE logfile_data_id = " + B;
        return true;
    case DB_LOG_DIFFERENCE:
        *sql = head + minus_ab;
        return true;
    case DB_LOG_SYMMETRIC_DIFFERENCE:
        *sql = head + "(" + minus_ab + " UNION " + minus_ba + ")";
        return true;
    default:
        return false;
    }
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

/* Deletes the current user's temporary logfiles whose tag no live session holds. */
void delete_stale(DB_CONTEXT* ctx, const std::string& user)
{
    run(ctx, "DELETE FROM " + logfiles_table(user.c_str()) + " WHERE (flags = " +
                 std::to_string(kRowIds) + " OR flags = " + std::to_string(kFeatureIds) +
                 ") AND NOT " + db_logfile_tag_held_sql("session_tag"));
}

void delete_orphans(DB_CONTEXT* ctx, const std::string& user)
{
    run(ctx, "DELETE FROM " + data_table(user.c_str()) +
                 " d WHERE NOT EXISTS (SELECT 1 FROM " + logfiles_table(user.c_str()) +
                 " l WHERE l.logfile_data_id = d.logfile_data_id)");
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
    if (listing_owner(ctx, owner, user) != 0 || db_check_name(ctx, grantee, 31) != 0)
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

/* Steps 3 to 7 of a creation: registration and target, then the row. */
int create_logfile(DB_CONTEXT* ctx, const LogName& n, LOGFILE* lf)
{
    const int32_t tag = (lf->flags & kPersistent) != 0 ? 0 : ctx->log_session_tag;
    if (lf->registration_id == 0 || lf->registration.registration_id == 0) {
        REGISTRATION reg{};
        const int code = db_ctx_lookup_registration(ctx, lf->table_name, &reg);
        if (code != 0)
            return code;
        if (reg.registration_id == 0)
            return VX_TABLE_NOT_FOUND;
        lf->registration = reg;
        std::snprintf(lf->table_name, sizeof lf->table_name, "%s.%s.%s", reg.database_name,
                      reg.owner, reg.table_name);
    }
    lf->registration_id = lf->registration.registration_id;
    if ((lf->flags & kRowIds) != 0 && lf->registration.rowid_column[0] == '\0')
        return VX_NO_ROW_ID_OR_SPATIAL_COLUMN;
    if ((lf->flags & kFeatureIds) != 0 && (lf->layer_id == 0 || lf->spatial_column[0] == '\0')) {
        LAYER* layer = nullptr;
        const int code = DB_layer_get_info_by_table_name(
            ctx, nullptr, lf->registration.table_name, nullptr, lf->registration.owner, &layer);
        if (code != 0)
            return code;
        if (layer == nullptr || layer->layer_id == 0)
            return VX_TABLE_NOT_FOUND;
        lf->layer_id = layer->layer_id;
        std::snprintf(lf->spatial_column, sizeof lf->spatial_column, "%s",
                      layer->spatial_column);
    }
    /* The id and the data id are one value of the identity sequence, taken in one statement:
     * no provisional data id can meet another logfile's. */
    const std::string table = logfiles_table(n.owner);
    const std::string sql =
        "INSERT INTO " + table +
        " (logfile_name, logfile_id, logfile_data_id, registration_id, flags, session_tag)"
        " SELECT ?, s.n, s.n, " + std::to_string(lf->registration_id) + ", " +
        std::to_string(lf->flags) + ", " + std::to_string(tag) +
        " FROM (SELECT CAST(nextval(pg_get_serial_sequence('" + table +
        "', 'logfile_id')) AS integer) AS n) s RETURNING logfile_id";
    int32_t id = 0;
    int code = run_bound(ctx, sql, n.name, &id);
    if (code == VX_STREAM_FINISHED)
        code = VX_LOGFILE_IO_ERROR;
    if (code == VX_DBMS_ERROR && ctx->error.ext_error == 2627)
        code = VX_LOGFILE_EXISTS;
    if (code != 0)
        return code;
    std::snprintf(lf->logfile_name, sizeof lf->logfile_name, "%s.%s.%s", n.database, n.owner,
                  n.name);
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
    std::snprintf(t.logfile_name, sizeof t.logfile_name, "%s", n.name);
    t.session_tag = 0;
    t.logfile_id = 0;
    t.logfile_data_id = 0;
    return t;
}

int combine(DB_CONTEXT* ctx, const LogName& a, const LogName& b, const LogName& r, int32_t op,
            int32_t* count)
{
    const bool into_input = same_logfile(ctx, r, a) || same_logfile(ctx, r, b);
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
    std::string sql;
    LOGFILE result = target_record(la, work);
    if (into_input)
        result.flags &= ~kPersistent; /* the work logfile is temporary */
    code = create_logfile(ctx, work, &result);
    if (code != 0)
        return code;
    combine_sql(op, data_table(work.owner), result.logfile_data_id, data_table(a.owner),
                la.logfile_data_id, data_table(b.owner), lb.logfile_data_id, &sql);
    code = run(ctx, sql);
    if (code == 0)
        code = count_ids(ctx, work.owner, result.logfile_data_id, count);
    if (code == 0 && into_input) {
        LOGFILE& input = same_logfile(ctx, r, a) ? la : lb;
        code = db_log_fresh_data_id(ctx, r.owner, &input);
        if (code == 0)
            code = copy_ids(ctx, r.owner, input.logfile_data_id, work.owner,
                            result.logfile_data_id);
        if (code == 0)
            code = delete_by_name(ctx, work);
        return code;
    }
    if (code != 0) {
        const VX_ERROR saved = ctx->error; /* the failure, not the clean-up, is reported */
        delete_by_name(ctx, work);
        ctx->error = saved;
        *count = 0;
    }
    return code;
}

}  // namespace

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
        delete_stale(ctx, current_user(ctx));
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
        run(ctx, "DELETE FROM " + logfiles_table(user.c_str()) +
                     " WHERE session_tag = " + std::to_string(ctx->log_session_tag) +
                     " AND (flags = " + std::to_string(kRowIds) +
                     " OR flags = " + std::to_string(kFeatureIds) + ")");
        delete_orphans(ctx, user);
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

int DB_log_create(DB_CONTEXT* ctx, LOGFILE* logfile)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (logfile == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        LogName n;
        const int rc = split_to_change(ctx, logfile->logfile_name, &n);
        if (rc != 0)
            return rc;
        return create_logfile(ctx, n, logfile);
    });
}

int DB_log_delete(DB_CONTEXT* ctx, const char* name)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (name == nullptr || name[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        LogName n;
        if (split(ctx, name, &n) != 0)
            return VX_INVALID_PARAM_VALUE;
        return delete_by_name(ctx, n);
    });
}

int DB_log_alter(DB_CONTEXT* ctx, const LOGFILE* logfile)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (logfile == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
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
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (name == nullptr || name[0] == '\0' || out == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        LogName n;
        if (split(ctx, name, &n) != 0)
            return VX_INVALID_PARAM_VALUE;
        return db_log_read(ctx, n.owner, n.name, out);
    });
}

int DB_log_get_by_owner(DB_CONTEXT* ctx, const char* owner, LOGFILE** list, int32_t* count)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (list == nullptr || count == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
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
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (table == nullptr || list == nullptr || count == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        char user[32] = "";
        if (listing_owner(ctx, owner, user) != 0)
            return VX_INVALID_IDENTIFIER;
        REGISTRATION reg{};
        int rc = db_ctx_lookup_registration(ctx, table, &reg);
        if (rc != 0)
            return rc;
        std::vector<LOGFILE> rows;
        rc = read_list(ctx, user,
                       "(registration_id = " + std::to_string(reg.registration_id) + ")",
                       nullptr, &rows);
        return rc != 0 ? rc : hand_out_list(rows, list, count);
    });
}

int DB_log_count(DB_CONTEXT* ctx, const LOGFILE* logfile, int32_t* count)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (logfile == nullptr || count == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        LogName n;
        if (split(ctx, logfile->logfile_name, &n) != 0)
            return VX_INVALID_PARAM_VALUE;
        const int rc = db_log_flush_open(ctx, n.owner, n.name);
        return rc != 0 ? rc : count_ids(ctx, n.owner, logfile->logfile_data_id, count);
    });
}

int DB_log_sort(DB_CONTEXT* ctx, const char* name, int32_t* count)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (name == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        LogName n;
        const int split_code = split_to_change(ctx, name, &n);
        if (split_code != 0)
            return split_code;
        if (db_log_is_open(ctx, n.owner, n.name))
            return VX_LOGFILE_IS_OPEN;
        LOGFILE lf{};
        const int rc = db_log_read(ctx, n.owner, n.name, &lf);
        /* Rows are kept in key order by the server: nothing to reorder. */
        return rc != 0 ? rc : count_ids(ctx, n.owner, lf.logfile_data_id, count);
    });
}

int DB_log_copy(DB_CONTEXT* ctx, const char* source, const char* target)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (source == nullptr || target == nullptr)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&]() -> int {
        LogName s, t;
        if (split(ctx, source, &s) != 0 || split(ctx, target, &t) != 0)
            return VX_INVALID_PARAM_VALUE;
        if (!db_log_may_change(ctx, t.owner))
            return VX_NO_LOGFILE_ACCESS;
        LOGFILE from{}, existing{};
        int rc = read_closed(ctx, s, &from);
        if (rc != 0)
            return rc;
        if (db_log_read(ctx, t.owner, t.name, &existing) == 0) {
            rc = delete_by_name(ctx, t);
            if (rc != 0)
                return rc;
        }
        LOGFILE to = target_record(from, t);
        rc = create_logfile(ctx, t, &to);
        if (rc != 0)
            return rc;
        rc = copy_ids(ctx, t.owner, to.logfile_data_id, s.owner, from.logfile_data_id);
        if (rc != 0) {
            const VX_ERROR saved = ctx->error;
            delete_by_name(ctx, t);
            ctx->error = saved;
        }
        return rc;
    });
}

int DB_log_combine(DB_CONTEXT* ctx, const char* first, const char* second, const char* result,
                   int32_t operation, int32_t* count)
{
    int code = db_log_check_started(ctx);
    if (code != 0)
        return code;
    if (first == nullptr || second == nullptr || result == nullptr || count == nullptr)
        return VX_INVALID_PARAM_VALUE;
    *count = 0;
    return db_guard([&]() -> int {
        LogName a, b, r;
        if (split(ctx, result, &r) != 0)
            return VX_INVALID_PARAM_VALUE;
        if (!db_log_may_change(ctx, r.owner))
            return VX_NO_LOGFILE_ACCESS;
        if (split(ctx, first, &a) != 0 || split(ctx, second, &b) != 0)
            return VX_INVALID_PARAM_VALUE;
        if (operation < DB_LOG_INTERSECT || operation > DB_LOG_SYMMETRIC_DIFFERENCE)
            return VX_INVALID_PARAM_VALUE;
        return combine(ctx, a, b, r, operation, count);
    });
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
