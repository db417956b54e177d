/*
 * db/oracle/dbinstance_versioning.cpp
 *    The states table with its root state and the state-id sequence, and the helpers the
 *    versioning tables' modules share (see dbinstance_versioning.h).
 */
#include "db/oracle/dbinstance_versioning.h"

#include <cctype>
#include <cstring>
#include <string>

#include "db/common/dblayer_config_clause.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbversions_io.h"
#include "vx_codes.h"

namespace dbversioning {

// Gives the schema-qualified name, for example "abc.states" for the name "states" in an admin
// schema "abc". The result is mostly spliced into SQL text as it stands, without quoting, so name
// must be a plain identifier.
std::string table(const DB_CONTEXT* ctx, const char* name)
{
    return std::string(ctx->admin_schema) + "." + name;
}

// Derived from the schema's name, upper-cased. It does not read ctx->admin_owner, which holds the
// login that owns the schema and can be a different name.
std::string admin_owner(const DB_CONTEXT* ctx)
{
    std::string s = ctx->admin_schema;
    // The cast to unsigned char is required: toupper is undefined for a negative char, which a
    // byte above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

int run(DB_CONTEXT* ctx, const std::string& sql, int32_t print)
{
    return db_execute_immediate(ctx, sql.c_str(), print, DB_EXEC_SEGMENT);
}

// Runs a query that yields one integer. The strings are bound by position, so their order must
// follow the placeholders, whatever those are called. No row and a NULL both give 0 with *is_null
// set, so a caller for whom 0 is a real value has to pass is_null.
int query_int(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& binds,
              int64_t* out, bool* is_null)
{
    ScopedSda q(ctx, static_cast<int32_t>(binds.size()), 1);
    std::vector<std::string> values = binds; /* read at the execution */
    int rc = db_sda_prepare_stmt(q.get(), sql.c_str());
    // The length counts the terminator, so a value of six characters is bound with size 7.
    for (size_t i = 0; rc == 0 && i < values.size(); ++i)
        rc = db_sda_bind_by_pos(q.get(), static_cast<int32_t>(i + 1), values[i].data(),
                                static_cast<int32_t>(values[i].size() + 1), DB_ORA_STRING, nullptr,
                                nullptr);
    int64_t value = 0;
    int16_t indicator = 0;
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &value, sizeof value, DB_ORA_INTEGER, &indicator,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    const bool none = rc == DB_ORA_NO_DATA || indicator == -1;
    // Any failure other than "no data" returns before *out and *is_null are written, and both keep
    // what the caller put there.
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        return rc;
    *out = none ? 0 : value;
    if (is_null != nullptr)
        *is_null = none;
    return 0;
}

// Answers 1 when the relation is in the admin schema, 0 when it is not, or the query's failure
// code. The kind is PostgreSQL's relkind letter: 'r' for an ordinary table, 'S' for a sequence.
int relation_exists(DB_CONTEXT* ctx, const char* name, char kind)
{
    int64_t n = 0;
    const int rc = query_int(ctx,
                             "SELECT count(*) FROM pg_catalog.pg_class c JOIN "
                             "pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = :s AND c.relname = :r AND (:k = '' OR "
                             "c.relkind::text = :k)",
                             {ctx->admin_schema, name, kind != 0 ? std::string(1, kind) : ""}, &n);
    return rc != 0 ? rc : (n > 0 ? 1 : 0);
}

// Turns the 1 or 0 of relation_exists into a return code, 0 for present. A missing sequence is
// reported as VX_TABLE_NOT_FOUND too.
int require_relation(DB_CONTEXT* ctx, const char* name, char kind)
{
    const int rc = relation_exists(ctx, name, kind);
    return rc <= 0 ? (rc == 0 ? VX_TABLE_NOT_FOUND : rc) : 0;
}

// The schema comes first; the role's name, which the caller needs for its GRANT, is fetched only
// once that has succeeded.
int prepare_for_table(DB_CONTEXT* ctx, std::string* role)
{
    const int rc = db_instance_prepare_schema(ctx);
    return rc != 0 ? rc : db_instance_role_name(ctx, role);
}

int column_info(DB_CONTEXT* ctx, const char* table_name, const char* column, ColumnInfo* out)
{
    *out = ColumnInfo{};
    /* the width of a varchar(n) is its typmod - 4; other types have none */
    const std::string where = " FROM pg_catalog.pg_attribute a JOIN pg_catalog.pg_class c ON "
                              "c.oid = a.attrelid JOIN pg_catalog.pg_namespace n ON n.oid = "
                              "c.relnamespace WHERE n.nspname = :s AND c.relname = :r AND "
                              "a.attname = :c AND a.attnum > 0 AND NOT a.attisdropped";
    // Both queries below share this list and the WHERE text, so the order has to stay schema,
    // table, column.
    const std::vector<std::string> binds = {ctx->admin_schema, table_name, column};
    int64_t v = 0;
    bool none = true;
    // A varchar(32) has typmod 36 and gives 32; an integer has typmod -1 and gives -1.
    int rc =
        query_int(ctx, "SELECT CASE WHEN a.atttypmod > 4 THEN a.atttypmod - 4 ELSE -1 END" + where,
                  binds, &v, &none);
    // A column that is not there is no failure: the result is 0 and out->present stays false.
    if (rc != 0 || none)
        return rc;
    out->present = true;
    out->width = static_cast<int32_t>(v);
    // If this second query fails, present and width are already set, so the caller must check the
    // result before using not_null.
    rc = query_int(ctx, "SELECT a.attnotnull::int4" + where, binds, &v);
    out->not_null = v != 0;
    return rc;
}

// Returns the clause with a leading space, ready to append, or nothing at all. A score of 99 adds
// nothing, 100 does. A clause that cannot be built is no error either: the table is then created
// without one.
std::string storage_clause(const DB_SYSTEM_TABLE_STORAGE* storage, const char* field,
                           bool constraint)
{
    if (storage == nullptr || storage->score < 100 || field == nullptr || field[0] == '\0')
        return "";
    std::string built;
    if (db_storage_clause_build(field, constraint ? DB_CLAUSE_CONSTRAINT : DB_CLAUSE_TABLE,
                                &built) != 0 ||
        built.empty())
        return "";
    return " " + built;
}

int end_transaction(DB_CONTEXT* ctx, int rc)
{
    if (rc == 0) {
        if (db_oci_commit(ctx) != 0) {
            db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
            return VX_DBMS_ERROR;
        }
        return 0;
    }
    // The failure's record is saved before the rollback and put back after it, so the caller reads
    // what ended the work and not what the rollback may have recorded.
    const VX_ERROR kept = ctx->error;
    db_oci_rollback(ctx);
    ctx->error = kept;
    return rc;
}

} // namespace dbversioning

using namespace dbversioning;

namespace {

/* The previous release's states table keeps lineage_length NOT NULL; the lineages now live in
 * their own table, so new rows leave it empty. */
int relax_old_lineage_length(DB_CONTEXT* ctx)
{
    ColumnInfo column;
    int rc = column_info(ctx, "states", "lineage_length", &column);
    // An absent or already nullable column ends here, which makes repeated runs harmless.
    if (rc != 0 || !column.present || !column.not_null)
        return rc;
    return run(ctx,
               "ALTER TABLE " + table(ctx, "states") + " ALTER COLUMN lineage_length DROP NOT NULL",
               0);
}

/* The sequence, when missing, starts past the highest state. */
int ensure_sequence(DB_CONTEXT* ctx)
{
    int32_t flag = 0;
    int rc = db_state_sequence_exists(ctx, &flag);
    if (rc != 0 || flag == 1)
        return rc;
    // With a highest state of 41 the sequence is asked to start at 42. db_state_sequence_create
    // may raise that further, but does not lower it below the highest state.
    int32_t highest = 0;
    if ((rc = DB_instance_get_max_state_id(ctx, &highest)) != 0)
        return rc;
    return db_state_sequence_create(ctx, highest + 1);
}

} // namespace

// Looks for state_id_generator_nc, the sequence this file creates, and not for state_id_generator,
// which db_state_generator_next draws from. The answer is in *flag; a return of 0 only says that
// the look-up worked.
int db_state_sequence_exists(DB_CONTEXT* ctx, int32_t* flag)
{
    if (ctx == nullptr || flag == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const int rc = relation_exists(ctx, "state_id_generator_nc", 'S');
        if (rc < 0)
            return rc;
        *flag = rc;
        return 0;
    });
}

// Draws from state_id_generator, so a call uses up a number: nextval is not undone by a rollback.
int db_state_generator_next(DB_CONTEXT* ctx, int32_t* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DB_instance_clear_xerr(ctx);
        // Checked first because the cast to regclass would raise a server error for a name that
        // does not exist.
        int rc = require_relation(ctx, "state_id_generator", 'S');
        if (rc != 0)
            return rc;
        int64_t v = 0;
        rc = query_int(ctx, "SELECT nextval(:q::regclass)", {table(ctx, "state_id_generator")}, &v);
        if (rc != 0)
            return rc;
        *out = static_cast<int32_t>(v);
        return 0;
    });
}

// The statement has no IF NOT EXISTS, so the caller tests for the sequence first, as
// ensure_sequence does. A negative start becomes 0, the sequence's MINVALUE.
int db_state_sequence_create(DB_CONTEXT* ctx, int32_t start)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char user[DB_CTX_NAME_SIZE] = {0};
        // Only the administrator may create it, anyone else gets VX_TABLE_NOT_FOUND. An
        // installation therefore has to learn the schema's owner before it reaches the states
        // table.
        if (DB_instance_get_current_user(ctx, user) != 0 ||
            DB_instance_user_is_zyl_admin(ctx, user) != 1)
            return VX_TABLE_NOT_FOUND;
        int32_t old_next = 0;
        // Numbers the other sequence has already passed are not given out again: with start 42 and
        // 57 drawn from it, the new one starts at 57; with 30 drawn, 42 stands. A failed draw, as
        // when that sequence is absent, simply leaves start alone.
        if (db_state_generator_next(ctx, &old_next) == 0 && old_next > start)
            start = old_next;
        /* state ids are int32: the sequence ends where they do */
        return run(ctx, "CREATE SEQUENCE " + table(ctx, "state_id_generator_nc") +
                            " AS integer MINVALUE 0 MAXVALUE 2147483647 START WITH " +
                            std::to_string(start < 0 ? 0 : start) + " NO CYCLE");
    });
}

// Each step runs only if the one before it succeeded, and nothing is undone here, so a failure
// leaves the clean-up to the caller's rollback.
int DB_instance_states_table_create(DB_CONTEXT* ctx, const DB_SYSTEM_TABLE_STORAGE* storage)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string role;
        int rc = prepare_for_table(ctx, &role);
        if (rc == 0)
            rc = run(ctx,
                     "CREATE TABLE " + table(ctx, "states") +
                         " (state_id integer NOT NULL, owner varchar(32) NOT NULL, "
                         "creation_time timestamp(0) NOT NULL, closing_time timestamp(0), "
                         "parent_state_id integer NOT NULL, CONSTRAINT states_pk PRIMARY KEY "
                         "(state_id)" +
                         storage_clause(storage, storage ? storage->states_index : nullptr, true) +
                         ")" +
                         storage_clause(storage, storage ? storage->states_table : nullptr, false),
                     0);
        if (rc == 0) {
            STATE root{};
            std::memcpy(root.tag, "StA", 4);
            std::snprintf(root.owner, sizeof root.owner, "%s", admin_owner(ctx).c_str());
            root.closing_time = 1; /* created closed */
            uint8_t empty_lineage = 0;
            // Points at a local byte, so root is only valid inside this block and must not be kept
            // after the insert.
            root.lineage = &empty_lineage;
            rc = DB_states_def_insert(ctx, &root);
        }
        if (rc == 0)
            rc = run(ctx, "GRANT SELECT ON " + table(ctx, "states") + " TO " + role);
        // Comes after the root state's insert because the start of the sequence is worked out from
        // the highest state in the table.
        if (rc == 0)
            rc = ensure_sequence(ctx);
        return rc;
    });
}

// More than a test: on a table that exists it also drops the old NOT NULL and creates a missing
// sequence, so it can change the database. When the table is missing it changes nothing and
// answers VX_TABLE_NOT_FOUND, on which the installation creates it.
int DB_instance_states_table_exists(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = require_relation(ctx, "states", 'r');
        if (rc == 0)
            rc = relax_old_lineage_length(ctx);
        return rc != 0 ? rc : ensure_sequence(ctx);
    });
}
