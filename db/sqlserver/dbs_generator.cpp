/*
 * db/sqlserver/dbs_generator.cpp
 *    Id generators: the generator table i<n> of a registered table with its procedures
 *    i<n>_get_ids and i<n>_return_ids, and the instance's object-id table with
 *    ZYL_get_primary_oid.
 *
 * INTERFACE ROUTINES
 *    See dbs_generator.h; db_generator_get_ids_text, db_generator_return_ids_text and
 *    db_primary_oid_text build the procedure texts.
 *
 * NOTES
 *    The procedures are PL/pgSQL functions. Each one that changes rows locks its table in
 *    EXCLUSIVE mode for the one transaction of its call (plain reads of the table still pass),
 *    so concurrent servers obtain distinct ranges. A sequence would be cheaper but cannot keep
 *    the fragments that servers give back. The calls run on the connection's shared session,
 *    which commits each call by itself.
 *
 *    The procedures run with their owner's rights (SECURITY DEFINER, fixed search_path) so that
 *    a user granted EXECUTE needs no rights on the generator table itself; nobody else may run
 *    them (EXECUTE is revoked from PUBLIC).
 *
 *    A negative count is refused everywhere (by the callers here and by the procedures):
 *    moving the next id back would hand out ids that are in use. For the same reason a reset
 *    only ever raises the next id, and a give-back moves the next id back only when the range
 *    given back ends at the next id and nobody took a block since; every other give-back is kept
 *    as a fragment, and a range that reaches past the next id or overlaps a kept fragment is
 *    refused.
 */
#include "db/sqlserver/dbs_generator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_lock_int.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "db/common/sql_string.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kNativeProcedureNotFound = 2812; /* undefined_function */
constexpr int32_t kNativeProcedureExists = 2729;
constexpr int32_t kGrantMask = 12;                 /* UPDATE or INSERT on the registered table */
constexpr size_t kNameLength = 63;

const char* const kObjectTypes[] = {"LAYERS",   "REGISTERED TABLES", "RASTER COLUMNS",
                                    "STATES",   "VERSIONS",          "METADATA",
                                    "LOCATORS", "CONNECTIONS"};

bool table_kind(int32_t kind)
{
    return kind >= DB_GEN_FEATURE_IDS && kind <= DB_GEN_RASTERBAND_IDS;
}

bool object_kind(int32_t kind)
{
    return kind >= DB_GEN_LAYERS && kind <= DB_GEN_CONNECTIONS;
}

bool recorded_sqlstate(DB_CONTEXT* ctx, const char* state)
{
    const std::string mark = std::string("(SQLSTATE ") + state + ")";
    return std::strstr(ctx->error.err_msg1, mark.c_str()) != nullptr;
}

/* A missing procedure: PostgreSQL's undefined function, or the schema it should be in. */
bool procedure_missing(DB_CONTEXT* ctx)
{
    return ctx->error.ext_error == kNativeProcedureNotFound || recorded_sqlstate(ctx, "3F000");
}

/* An existing procedure counts as made. */
bool procedure_exists(DB_CONTEXT* ctx, int rc)
{
    return rc == VX_TABLE_EXISTS ||
           (rc == VX_DBMS_ERROR && ctx->error.ext_error == kNativeProcedureExists);
}

/* The unquoted part of a leading "database" in double quotes, and what follows its dot. */
bool split_quoted_database(const char* name, std::string* database, const char** rest)
{
    std::string d;
    const char* p = name + 1;
    for (;; ++p) {
        if (*p == '\0')
            return false;
        if (*p == '"') {
            if (p[1] != '"')
                break;
            ++p;
        }
        d += *p;
    }
    if (p[1] != '.')
        return false;
    *database = d;
    *rest = p + 2;
    return true;
}

/* The reference of a procedure for SQL text: [database.][schema.]name with every part checked;
 * the database part must be the instance's and is left out (PostgreSQL reaches only its own).
 * 0, VX_INVALID_IDENTIFIER or VX_INVALID_DATABASE. */
int procedure_reference(DB_CONTEXT* ctx, const char* name, std::string* out)
{
    if (name[0] == '"') {
        std::string database;
        const char* rest = nullptr;
        if (!split_quoted_database(name, &database, &rest))
            return VX_INVALID_IDENTIFIER;
        if (database != ctx->current_database)
            return VX_INVALID_DATABASE;
        name = rest;
    }
    if (std::strchr(name, '.') == nullptr) {
        const int rc = db_check_name(ctx, name, kNameLength);
        if (rc == 0)
            *out = name;
        return rc;
    }
    char database[32], owner[32], table[160];
    const int rc = db_table_parse_name_with_default(ctx, name, nullptr, database, owner, table);
    if (rc == 0)
        *out = std::string(owner) + "." + table;
    return rc;
}

/* A name part of a stored record, checked before it reaches SQL text. */
int checked_part(DB_CONTEXT* ctx, const char* part)
{
    return db_check_name(ctx, part, kNameLength);
}

int revoke_public(DB_CONTEXT* ctx, const std::string& function)
{
    return db_grant_revoke_access(ctx, nullptr, "EXECUTE", ("FUNCTION " + function).c_str(),
                                  "PUBLIC", 0, 0);
}

/* Runs one procedure text; an existing procedure counts as success. Only a procedure made
 * here loses PUBLIC's EXECUTE (PostgreSQL's default for a new function). */
int create_procedure(DB_CONTEXT* ctx, const std::string& text, const std::string& signature)
{
    int rc = db_execute_immediate(ctx, text.c_str(), 1, db_commit_mode(ctx));
    if (procedure_exists(ctx, rc)) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    return rc != 0 ? rc : revoke_public(ctx, signature);
}

/* The registration of id through the server's callback: owner and database of its table. */
bool registration_of(DB_CONTEXT* ctx, int32_t id, REGISTRATION* reg)
{
    std::memset(reg, 0, sizeof *reg);
    return ctx->callbacks.registration_find_by_id != nullptr &&
           ctx->callbacks.registration_find_by_id(ctx->callbacks.server_connection, id, reg) == 0 &&
           checked_part(ctx, reg->owner) == 0;
}

/* i<n>, qualified with the registration's owner when the server knows the registration (else
 * found through the search path, as the owner's own connection does). */
std::string generator_table(DB_CONTEXT* ctx, int32_t id)
{
    REGISTRATION reg;
    char name[DB_NAME_TEXT_SIZE];
    db_id_generator_table_name(id, nullptr, registration_of(ctx, id, &reg) ? reg.owner : nullptr,
                               name);
    return name;
}

std::string owner_prefix(DB_CONTEXT* ctx, int32_t id)
{
    REGISTRATION reg;
    return registration_of(ctx, id, &reg) ? std::string(reg.owner) + "." : std::string();
}

/* The get-ids procedures this process has found in the catalogue: each is looked up once, so
 * that the calls of a busy generator cost no further round trip. */
std::mutex g_present_lock;
std::set<std::string> g_present_procedures;

/* Whether the catalogue holds the get-ids procedure: a generator not made yet is found missing
 * by a look-up, not by a failing call that leaves an ERROR line in the server's log. */
bool get_ids_procedure_present(DB_CONTEXT* ctx, const std::string& procedure)
{
    const std::string key = std::string(ctx->current_database) + "." + procedure;
    {
        std::lock_guard<std::mutex> hold(g_present_lock);
        if (g_present_procedures.count(key) != 0)
            return true;
    }
    PgResult res;
    const std::string signature = procedure + "(integer, integer)";
    const int rc = db_query_params(ctx, "SELECT to_regprocedure($1) IS NOT NULL", &res,
                                   {signature.c_str()});
    const bool present =
        rc != 0 || PQntuples(res.get()) != 1 || PQgetvalue(res.get(), 0, 0)[0] == 't';
    if (rc == 0 && present) {
        std::lock_guard<std::mutex> hold(g_present_lock);
        g_present_procedures.insert(key);
    }
    return present;
}

/* A call found the procedure gone (its table dropped since): it is looked up again next time. */
void forget_get_ids_procedure(DB_CONTEXT* ctx, const std::string& procedure)
{
    std::lock_guard<std::mutex> hold(g_present_lock);
    g_present_procedures.erase(std::string(ctx->current_database) + "." + procedure);
}

/* The call of a get-ids procedure on the given cursor kind. */
int call_get_ids(DB_CONTEXT* ctx, int32_t kind, const std::string& procedure, int32_t count,
                 int32_t cursor_kind, int32_t* first, int32_t* obtained)
{
    static const DB_PARAM_TYPE kTypes[] = {{VX_INTEGER_TYPE, 4}, {VX_INTEGER_TYPE, 4}};
    if (!get_ids_procedure_present(ctx, procedure))
        return VX_TABLE_NOT_FOUND;
    const std::string call = "{ call " + procedure + " (?, ?) }";
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, cursor_kind);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr, call.c_str(), 2, kTypes, 1);
    if (rc == 0)
        rc = c.m_SetInt(1, DBSTATUS_S_OK, kind);
    if (rc == 0)
        rc = c.m_SetInt(2, DBSTATUS_S_OK, count);
    if (rc == 0)
        rc = c.m_ExecuteOne();
    if (rc == 0) {
        int32_t ind = DBSTATUS_S_ISNULL, value = 0;
        c.m_GetInt(1, &ind, &value);
        if (ind != DBSTATUS_S_OK) {
            rc = VX_TABLE_NOT_FOUND; /* no row for the kind */
        } else {
            *first = value;
            if (table_kind(kind) && obtained != nullptr) {
                ind = DBSTATUS_S_ISNULL;
                c.m_GetInt(2, &ind, &value);
                *obtained = ind == DBSTATUS_S_OK ? value : 0;
            }
        }
    } else if (rc == VX_STREAM_FINISHED || procedure_missing(ctx)) {
        forget_get_ids_procedure(ctx, procedure);
        rc = VX_TABLE_NOT_FOUND;
    }
    const int closed = c.m_Close();
    return rc != 0 ? rc : closed;
}

int get_ids(DB_CONTEXT* ctx, int32_t kind, const char* procedure, int32_t count,
            int32_t cursor_kind, int32_t* first, int32_t* obtained)
{
    if (ctx == nullptr || procedure == nullptr || first == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    if (!table_kind(kind) && !object_kind(kind))
        return VX_OPERATION_FAILED;
    if (count < 0)
        return VX_INVALID_PARAM_VALUE;
    std::string reference;
    const int rc = procedure_reference(ctx, procedure, &reference);
    return rc != 0 ? rc : call_get_ids(ctx, kind, reference, count, cursor_kind, first, obtained);
}

/* The storage clause of the registration's keyword for the generator table ("" without one). */
int keyword_clause(DB_CONTEXT* ctx, const REGISTRATION* reg, std::string* clause)
{
    clause->clear();
    if (reg->config_keyword[0] == '\0')
        return 0;
    auto config = std::make_unique<DB_LAYER_STORAGE_CONFIG>();
    int rc = db_read_layer_config_keyword(ctx, config.get(), reg->config_keyword);
    if (rc != 0)
        return rc;
    if (config->score < 100)
        return VX_INVALID_LAYER_KEYWORD;
    return db_storage_clause_build(config->b_storage, DB_CLAUSE_TABLE, clause);
}

/* CREATE TABLE of the generator; an existing table of the same layout counts as made. */
int create_generator_table(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                           const std::string& bare)
{
    std::string clause;
    int rc = keyword_clause(ctx, reg, &clause);
    if (rc != 0)
        return rc;
    std::string sql = "CREATE TABLE " + table +
                      " (id_type INTEGER NOT NULL, base_id INTEGER NOT NULL, num_ids INTEGER NOT "
                      "NULL, last_id INTEGER, CONSTRAINT " + bare +
                      "_pk PRIMARY KEY (id_type, num_ids, base_id))";
    if (!clause.empty())
        sql += " " + clause;
    rc = db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
    if (rc != VX_TABLE_EXISTS)
        return rc;
    const VX_ERROR saved = ctx->error;
    int32_t ignored = 0;
    rc = db_select_int(ctx, ("SELECT id_type, base_id, num_ids, last_id from " + table).c_str(),
                       &ignored);
    if (rc == 0)
        db_ctx_clear_error(ctx);
    else if (rc == VX_COLUMN_NOT_FOUND)
        ctx->error = saved;
    return rc;
}

/* The open-ended row of the kind. A repeated creation keeps the kind's row (a second one would
 * hand out the same ids twice) and only raises its next id to start: ids below start may be
 * in use. */
int add_open_row(DB_CONTEXT* ctx, const std::string& table, int32_t kind, int32_t start)
{
    const std::string k = std::to_string(kind), s = std::to_string(start);
    int32_t rows = 0;
    int rc = db_select_int(ctx, ("SELECT count(*) FROM " + table + " WHERE id_type = " + k +
                                 " AND num_ids = -1").c_str(),
                           &rows);
    if (rc != 0)
        return rc;
    const std::string sql =
        rows > 0 ? "UPDATE " + table + " SET base_id = " + s + " WHERE id_type = " + k +
                       " AND num_ids = -1 AND base_id < " + s
                 : "INSERT INTO " + table + " (id_type, base_id, num_ids, last_id) VALUES (" + k +
                       ", " + s + ", -1, " + s + ")";
    return db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
}

/* EXECUTE on the two procedures for every user who may write the registered table. */
int copy_generator_grants(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& get,
                          const std::string& ret)
{
    char table[160];
    std::snprintf(table, sizeof table, "%s", reg->table_name);
    if (char* dot = std::strrchr(table, '.'))
        std::memmove(table, dot + 1, std::strlen(dot + 1) + 1);
    const std::string get_sig = get + "(integer, integer)";
    const std::string ret_sig = ret + "(integer, integer, integer)";
    const char* objects[] = {get_sig.c_str(), ret_sig.c_str()};
    return db_table_copy_grants(ctx, reg->owner, table, 2, objects, 0, kGrantMask);
}

/* The object-id table and the kind's row, made when missing. */
int ensure_object_ids_row(DB_CONTEXT* ctx, const std::string& table, int32_t kind, int32_t start)
{
    const std::string k = std::to_string(kind);
    int32_t found = -1;
    /* the table looked up first: an instance's first generator finds it missing without an
       ERROR line in the server's log */
    int rc = db_look_up_table(ctx, table, "id_type");
    if (rc == 0)
        rc = db_select_int(ctx, ("select 1 from " + table + " where id_type = " + k).c_str(),
                           &found);
    if (rc != 0) {
        db_ctx_clear_error(ctx);
        rc = db_execute_immediate(ctx,
                                  ("CREATE TABLE " + table +
                                   " (id_type INTEGER NOT NULL, base_id INTEGER NOT NULL, "
                                   "object_type VARCHAR (30) NOT NULL, CONSTRAINT object_ids_pk "
                                   "PRIMARY KEY (id_type))").c_str(),
                                  1, 2);
        if (rc != 0)
            return rc;
    }
    if (found > 0)
        return 0;
    const std::string insert = "INSERT INTO " + table +
                               " (id_type, base_id, object_type) VALUES (" + k + ", " +
                               std::to_string(start) + ", '" +
                               kObjectTypes[kind - DB_GEN_LAYERS] + "')";
    return db_execute_immediate(ctx, insert.c_str(), 1, db_commit_mode(ctx));
}

/* ZYL_get_primary_oid, made or replaced, with EXECUTE for the instance role only. */
int create_primary_oid_procedure(DB_CONTEXT* ctx, const std::string& table, const char* procedure)
{
    std::string reference, text, role;
    int rc = procedure_reference(ctx, procedure, &reference);
    if (rc == 0)
        rc = db_primary_oid_text(table.c_str(), reference.c_str(), &text);
    if (rc == 0)
        rc = db_execute_create_procedure(ctx, nullptr, text.c_str(), "ZYL_get_primary_oid");
    if (rc == 0)
        rc = db_instance_role_name(ctx, &role);
    const std::string signature = reference + "(integer, integer)";
    if (rc == 0)
        rc = revoke_public(ctx, signature);
    if (rc == 0)
        rc = db_grant_revoke_access(ctx, nullptr, "EXECUTE", ("FUNCTION " + signature).c_str(),
                                    role.c_str(), 1, 0);
    return rc;
}

/* Servers making one registration's generator at once (the first inserts into a layer, each
 * server's set-up finding its feature ids missing) would both create the table, the procedures
 * and the open row: the later one fails on the earlier one's uncommitted rows (a unique
 * violation). The creation is therefore serialised per registration id; under the lock a later
 * creator finds each piece made and keeps it. A session lock, since each step commits on its
 * own; a transaction lock while the caller holds the commits, so that it lasts until the pieces
 * are committed. */
class GeneratorCreationLock {
public:
    GeneratorCreationLock(DB_CONTEXT* ctx, int32_t registration_id)
        : ctx_(ctx), key_(std::to_string(DB_LOCK_CLASS_GENERATOR) + ", " +
                          std::to_string(registration_id)),
          session_(!db_commits_held(ctx))
    {
        int32_t ignored = 0;
        const std::string take = session_ ? "pg_advisory_lock" : "pg_advisory_xact_lock";
        rc_ = db_select_int(ctx, ("SELECT 1 FROM (SELECT " + take + "(" + key_ + ")) l").c_str(),
                            &ignored);
    }
    GeneratorCreationLock(const GeneratorCreationLock&) = delete;
    GeneratorCreationLock& operator=(const GeneratorCreationLock&) = delete;
    ~GeneratorCreationLock()
    {
        if (rc_ != 0 || !session_)
            return;
        const VX_ERROR kept = ctx_->error; /* the creation's own failure stays the one told */
        int32_t released = 0;
        db_select_int(ctx_, ("SELECT CAST(pg_advisory_unlock(" + key_ + ") AS integer)").c_str(),
                      &released);
        ctx_->error = kept;
    }
    int code() const { return rc_; }

private:
    DB_CONTEXT* ctx_;
    std::string key_;
    bool session_;
    int rc_ = 0;
};

}  // namespace

int db_tolerate_missing_object(DB_CONTEXT* ctx, int rc)
{
    if (rc == VX_TABLE_NOT_FOUND ||
        (rc == VX_DBMS_ERROR && ctx->error.ext_error == kNativeProcedureNotFound)) {
        db_ctx_clear_error(ctx);
        return 0;
    }
    return rc;
}

int db_generator_create(DB_CONTEXT* ctx, int32_t kind, const REGISTRATION* registration,
                        int32_t start)
{
    if (table_kind(kind))
        return db_generator_table_create(ctx, kind, registration, start);
    if (object_kind(kind))
        return db_object_ids_create(ctx, kind, start);
    return VX_OPERATION_FAILED;
}

int db_generator_table_create(DB_CONTEXT* ctx, int32_t kind, const REGISTRATION* registration,
                              int32_t start)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || registration == nullptr)
            return VX_INVALID_POINTER;
        if (!table_kind(kind))
            return VX_INVALID_PARAM_VALUE;
        int rc = checked_part(ctx, registration->owner);
        if (rc != 0)
            return rc;
        const int32_t id = registration->registration_id;
        const std::string owner = registration->owner;
        const std::string bare = std::string("i").append(std::to_string(id));
        const std::string table = owner + "." + bare;
        const std::string get = owner + "." + bare + "_get_ids";
        const std::string ret = owner + "." + bare + "_return_ids";
        const GeneratorCreationLock lock(ctx, id);
        if ((rc = lock.code()) != 0)
            return rc;
        rc = create_generator_table(ctx, registration, table, bare);
        if (rc == 0)
            rc = db_generator_procedures_create(ctx, table.c_str(), get.c_str(), ret.c_str());
        if (rc == 0)
            rc = add_open_row(ctx, table, kind, start);
        if (rc == 0)
            rc = copy_generator_grants(ctx, registration, get, ret);
        return rc;
    });
}

int db_generator_procedures_create(DB_CONTEXT* ctx, const char* table, const char* get_ids,
                                   const char* return_ids)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || table == nullptr || get_ids == nullptr || return_ids == nullptr)
            return VX_INVALID_POINTER;
        std::string t, get, ret;
        int rc = procedure_reference(ctx, table, &t);
        if (rc == 0)
            rc = procedure_reference(ctx, get_ids, &get);
        if (rc == 0)
            rc = procedure_reference(ctx, return_ids, &ret);
        std::string text;
        if (rc == 0)
            rc = db_generator_get_ids_text(t.c_str(), get.c_str(), &text);
        if (rc == 0)
            rc = create_procedure(ctx, text, get + "(integer, integer)");
        if (rc == 0)
            rc = db_generator_return_ids_text(t.c_str(), ret.c_str(), &text);
        if (rc == 0)
            rc = create_procedure(ctx, text, ret + "(integer, integer, integer)");
        return rc;
    });
}

int db_object_ids_create(DB_CONTEXT* ctx, int32_t kind, int32_t start)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        if (!object_kind(kind))
            return VX_INVALID_PARAM_VALUE;
        char name[DB_NAME_TEXT_SIZE], procedure[DB_NAME_TEXT_SIZE];
        db_object_ids_table_name(ctx, name);
        db_get_primary_oid_procedure_name(ctx, procedure);
        std::string table;
        int rc = procedure_reference(ctx, name, &table);
        if (rc == 0)
            rc = ensure_object_ids_row(ctx, table, kind, start);
        if (rc != 0)
            return rc;
        /* The procedure answers: nothing more to do. While a creation holds its commits the
         * table may be uncommitted, so the probe then runs on the creation's own session. */
        int32_t next = 0;
        if (get_ids(ctx, kind, procedure, 0,
                    db_commits_held(ctx) ? DB_CURSOR_DEFAULT_SERVER : DB_CURSOR_SHARED, &next,
                    nullptr) == 0)
            return 0;
        db_ctx_clear_error(ctx);
        return create_primary_oid_procedure(ctx, table, procedure);
    });
}

int db_generator_get_ids(DB_CONTEXT* ctx, int32_t kind, const char* procedure, int32_t count,
                         int32_t* first, int32_t* obtained)
{
    return db_guard([&]() -> int {
        return get_ids(ctx, kind, procedure, count, DB_CURSOR_SHARED, first, obtained);
    });
}

int db_generator_get_ids_in_main(DB_CONTEXT* ctx, int32_t kind, const char* procedure,
                                 int32_t count, int32_t* first, int32_t* obtained)
{
    return db_guard([&]() -> int {
        return get_ids(ctx, kind, procedure, count, DB_CURSOR_DEFAULT_SERVER, first, obtained);
    });
}

int db_generator_return_ids(DB_CONTEXT* ctx, int32_t kind, const char* procedure, int32_t count,
                            int32_t first)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || procedure == nullptr)
            return VX_INVALID_POINTER;
        if (!table_kind(kind))
            return VX_OPERATION_FAILED;
        if (count <= 0)
            return VX_INVALID_PARAM_VALUE;
        std::string reference;
        int rc = procedure_reference(ctx, procedure, &reference);
        if (rc != 0)
            return rc;
        const std::string call = "{ call " + reference + " (?, ?, ?) }";
        return dbs_call_statement(ctx, nullptr, call.c_str(), {kDbsI4, kDbsI4, kDbsI4}, false,
                                  [&](DbCursor& c) {
                                      int code = c.m_SetInt(1, DBSTATUS_S_OK, kind);
                                      if (code == 0)
                                          code = c.m_SetInt(2, DBSTATUS_S_OK, first);
                                      if (code == 0)
                                          code = c.m_SetInt(3, DBSTATUS_S_OK, count);
                                      return code;
                                  });
    });
}

int db_generator_exists(DB_CONTEXT* ctx, int32_t kind, const char* procedure)
{
    int32_t first = 0, obtained = 0;
    return db_generator_get_ids(ctx, kind, procedure, 0, &first, &obtained) == 0 ? 1 : 0;
}

int db_generator_reset(DB_CONTEXT* ctx, int32_t kind, int32_t registration_id, int32_t base)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        DB_instance_clear_xerr(ctx);
        if (!table_kind(kind))
            return VX_INVALID_PARAM_VALUE;
        const std::string table = generator_table(ctx, registration_id);
        const std::string k = std::to_string(kind);
        /* One transaction of a pooled session: its row locks keep the procedures out between
         * the two statements. The next id is only ever raised. */
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT);
        if (rc == 0)
            rc = c.m_ParseExecute(ctx, nullptr,
                                  ("DELETE FROM " + table + " WHERE id_type = " + k +
                                   " AND num_ids <> -1").c_str(),
                                  DB_CURSOR_DEFAULT);
        if (rc == VX_STREAM_FINISHED)
            rc = 0;
        if (rc == 0) {
            rc = c.m_ParseExecute(ctx, nullptr,
                                  ("UPDATE " + table + " SET base_id = " + std::to_string(base) +
                                   " WHERE id_type = " + k + " AND num_ids = -1 AND base_id < " +
                                   std::to_string(base)).c_str(),
                                  DB_CURSOR_DEFAULT);
            if (rc == VX_STREAM_FINISHED)
                rc = 0;
        }
        const int closed = c.m_Close();
        const int committed = db_commit(ctx);
        if (rc != 0)
            return rc;
        return closed != 0 ? closed : committed;
    });
}

int db_generator_drop(DB_CONTEXT* ctx, int32_t kind, int32_t registration_id)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr)
            return VX_INVALID_POINTER;
        if (!table_kind(kind))
            return VX_INVALID_PARAM_VALUE;
        const int32_t mode = db_commit_mode(ctx);
        const std::string table = generator_table(ctx, registration_id);
        const std::string prefix = owner_prefix(ctx, registration_id);
        const std::string bare = std::string("i").append(std::to_string(registration_id));
        /* the catalogue first: a registration whose generator was never made (or went with its
           table) leaves no failed statements, and so no ERROR lines, behind */
        const int looked = db_look_up_table(ctx, table, "id_type");
        int rc = looked == VX_TABLE_NOT_FOUND ? 0 : looked;
        int32_t remaining = 0;
        if (looked == 0) {
            rc = db_execute_immediate(ctx,
                                      ("DELETE FROM " + table + " WHERE id_type = " +
                                       std::to_string(kind)).c_str(),
                                      1, mode);
            const int counted =
                db_select_int(ctx, ("SELECT COUNT(*) FROM " + table).c_str(), &remaining);
            if (rc == 0)
                rc = counted;
        }
        if ((rc == 0 || rc == VX_COLUMN_NOT_FOUND) && remaining == 0) {
            if (rc == VX_COLUMN_NOT_FOUND || looked != 0)
                rc = 0; /* a table of another layout stays; a missing one needs no drop */
            else
                rc = db_tolerate_missing_object(ctx, DB_table_drop(ctx, table.c_str()));
            const std::string drops[] = {
                "DROP FUNCTION IF EXISTS " + prefix + bare + "_get_ids(integer, integer)",
                "DROP FUNCTION IF EXISTS " + prefix + bare +
                    "_return_ids(integer, integer, integer)"};
            for (const auto& drop : drops) {
                const int dropped =
                    db_tolerate_missing_object(ctx,
                                               db_execute_immediate(ctx, drop.c_str(), 1, mode));
                if (rc == 0)
                    rc = dropped;
            }
        }
        return db_tolerate_missing_object(ctx, rc);
    });
}

/* ---- procedure texts ---- */

namespace {

/* {T} stands for the table, {P} for the procedure. */
const char* const kGetIdsLines[] = {
    "CREATE FUNCTION {P} (",
    "    id_type integer,",
    "    num_requested_fids integer,",
    "    OUT base_fid integer,",
    "    OUT num_obtained_fids integer)",
    "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$",
    "DECLARE",
    "    kind CONSTANT integer := $1;",
    "    row_ids integer;",
    "BEGIN",
    "    IF num_requested_fids < 0 THEN",
    "        /* moving the next id back would hand out ids in use */",
    "        RAISE EXCEPTION 'negative id count %', num_requested_fids USING ERRCODE = '22023';",
    "    END IF;",
    "    IF num_requested_fids = 0 THEN",
    "        /* only the next id: nothing is taken */",
    "        SELECT g.base_id, 0 INTO base_fid, num_obtained_fids FROM {T} g",
    "            WHERE g.id_type = kind AND g.num_ids = -1;",
    "        RETURN;",
    "    END IF;",
    "    LOCK TABLE {T} IN EXCLUSIVE MODE; /* held to the commit of the call */",
    "    /* fragments come first, the largest before the open-ended row */",
    "    SELECT g.base_id, g.num_ids INTO base_fid, row_ids FROM {T} g",
    "        WHERE g.id_type = kind ORDER BY g.num_ids DESC, g.base_id LIMIT 1;",
    "    IF NOT FOUND THEN",
    "        RETURN;",
    "    END IF;",
    "    IF row_ids = -1 THEN",
    "        /* the caller gets what it asked for */",
    "        num_obtained_fids := num_requested_fids;",
    "        UPDATE {T} g SET base_id = g.base_id + num_requested_fids, last_id = base_fid",
    "            WHERE g.id_type = kind AND g.num_ids = -1;",
    "    ELSE",
    "        /* the caller gets the whole fragment, which leaves the table */",
    "        num_obtained_fids := row_ids;",
    "        DELETE FROM {T} g",
    "            WHERE g.id_type = kind AND g.num_ids = row_ids AND g.base_id = base_fid;",
    "    END IF;",
    "END $$",
};

const char* const kReturnIdsLines[] = {
    "CREATE FUNCTION {P} (",
    "    id_type integer,",
    "    base_fid integer,",
    "    num_fids integer)",
    "RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$",
    "DECLARE",
    "    kind CONSTANT integer := $1;",
    "    next_id integer;",
    "    last_fid integer;",
    "BEGIN",
    "    LOCK TABLE {T} IN EXCLUSIVE MODE; /* held to the commit of the call */",
    "    SELECT g.base_id, g.last_id INTO next_id, last_fid FROM {T} g",
    "        WHERE g.num_ids = -1 AND g.id_type = kind;",
    "    IF NOT FOUND THEN",
    "        RAISE EXCEPTION 'no id generator of kind %', kind USING ERRCODE = '22023';",
    "    END IF;",
    "    /* only ids that were handed out come back, and each of them once */",
    "    IF num_fids IS NULL OR num_fids <= 0 OR base_fid IS NULL",
    "        OR base_fid::bigint + num_fids > next_id",
    "        OR EXISTS (SELECT 1 FROM {T} g WHERE g.id_type = kind AND g.num_ids > 0",
    "            AND g.base_id < base_fid::bigint + num_fids",
    "            AND base_fid < g.base_id::bigint + g.num_ids) THEN",
    "        RAISE EXCEPTION 'ids from % (% of them) cannot be given back', base_fid, num_fids",
    "            USING ERRCODE = '22023';",
    "    END IF;",
    "    IF last_fid < base_fid AND base_fid + num_fids = next_id THEN",
    "        /* the end of the last block, and nobody took a block since */",
    "        UPDATE {T} g SET base_id = base_fid WHERE g.num_ids = -1 AND g.id_type = kind;",
    "    ELSE",
    "        /* a fragment, handed out whole before the open-ended row */",
    "        INSERT INTO {T} (base_id, num_ids, id_type) VALUES (base_fid, num_fids, kind);",
    "    END IF;",
    "END $$",
};

const char* const kPrimaryOidLines[] = {
    "CREATE OR REPLACE FUNCTION {P} (",
    "    id_type integer,",
    "    num_ids integer,",
    "    OUT base_fid integer)",
    "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$",
    "DECLARE",
    "    kind CONSTANT integer := $1;",
    "    amount CONSTANT integer := $2;",
    "BEGIN",
    "    IF amount < 0 THEN",
    "        /* moving the next id back would hand out ids in use */",
    "        RAISE EXCEPTION 'negative id count %', amount USING ERRCODE = '22023';",
    "    END IF;",
    "    IF amount = 0 THEN",
    "        SELECT o.base_id INTO base_fid FROM {T} o WHERE o.id_type = kind;",
    "        RETURN;",
    "    END IF;",
    "    LOCK TABLE {T} IN EXCLUSIVE MODE; /* held to the commit of the call */",
    "    UPDATE {T} o SET base_id = o.base_id + amount WHERE o.id_type = kind",
    "        RETURNING o.base_id - amount INTO base_fid;",
    "END $$",
};

std::string substitute(const char* line, const char* table, const char* procedure)
{
    std::string s = line;
    for (size_t at = s.find("{T}"); at != std::string::npos; at = s.find("{T}", at))
        s.replace(at, 3, table);
    for (size_t at = s.find("{P}"); at != std::string::npos; at = s.find("{P}", at))
        s.replace(at, 3, procedure);
    return s;
}

template <size_t N>
int build_text(const char* const (&lines)[N], const char* table, const char* procedure,
               std::string* out)
{
    if (table == nullptr || procedure == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    SQL_STRING sql{nullptr, 0, 0, 1, std::getenv("ZYLPRETTYSQL") != nullptr ? 1 : 0, 0};
    int rc = 0;
    for (size_t i = 0; i < N && rc == 0; ++i) {
        rc = sql_string_append(&sql, substitute(lines[i], table, procedure).c_str());
        if (rc == 0 && i + 1 < N)
            rc = sql_string_append(&sql, "\n");
    }
    if (rc == 0)
        rc = sql_string_newline(&sql);
    if (rc == 0)
        *out = sql.text != nullptr ? sql.text : "";
    std::free(sql.text);
    return rc;
}

}  // namespace

int db_generator_get_ids_text(const char* table, const char* procedure, std::string* out)
{
    return db_guard([&]() { return build_text(kGetIdsLines, table, procedure, out); });
}

int db_generator_return_ids_text(const char* table, const char* procedure, std::string* out)
{
    return db_guard([&]() { return build_text(kReturnIdsLines, table, procedure, out); });
}

int db_primary_oid_text(const char* table, const char* procedure, std::string* out)
{
    return db_guard([&]() { return build_text(kPrimaryOidLines, table, procedure, out); });
}
