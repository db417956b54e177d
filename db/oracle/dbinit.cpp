/*
 * db/oracle/dbinit.cpp
 *    The commit hold of a thread and the context's server callbacks.
 *
 * INTERFACE ROUTINES
 *    See dbinit.h.
 *
 * NOTES
 *    The held context is the thread's: one thread uses a context at a time, and a hold made
 *    on one thread never holds another thread's work on the same context.
 */
#include "db/oracle/dbinit.h"

#include <cctype>
#include <cstring>

#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

// Holds at most one context for each thread and is compared by address only, never dereferenced.
// It does not keep the context alive.
thread_local const DB_CONTEXT* t_holding = nullptr;

} // namespace

// Returns the hold it replaces so that holds can nest, and the caller must pass that value to
// DB_hold_commits_end. With A held, a begin for B returns A; until the end call puts A back, this
// thread holds B and no longer A through this variable.
const DB_CONTEXT* DB_hold_commits_begin(const DB_CONTEXT* ctx)
{
    const DB_CONTEXT* previous = t_holding;
    t_holding = ctx;
    return previous;
}

void DB_hold_commits_end(const DB_CONTEXT* previous)
{
    t_holding = previous;
}

bool db_commits_held(const DB_CONTEXT* ctx)
{
    // Two independent sources count: the context's own commits_held, seen by whichever thread uses
    // the context, and this thread's hold. Ending the thread's hold therefore does not release a
    // context whose commits_held is still set.
    return ctx != nullptr && (ctx->commits_held != 0 || t_holding == ctx);
}

int32_t db_commit_mode(const DB_CONTEXT* ctx)
{
    // A null context counts as not held and so gives 1.
    return db_commits_held(ctx) ? 2 : 1;
}

bool db_ctx_has_server(const DB_CONTEXT* ctx)
{
    return ctx != nullptr && ctx->callbacks.server_connection != nullptr;
}

void db_ctx_notify_rollback(DB_CONTEXT* ctx)
{
    // Does nothing without a server connection or a notifier, so callers need not test for either
    // first.
    if (db_ctx_has_server(ctx) && ctx->callbacks.rollback_notifier != nullptr)
        ctx->callbacks.rollback_notifier(ctx->callbacks.server_connection);
}

// Yields a session only when it has a connection, so a non-null result means conn is set. The
// pointer is borrowed: the context keeps ownership, and it must not be deleted or kept beyond the
// context's session.
DbPqSession* db_ctx_session(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->session == nullptr || ctx->session->conn == nullptr)
        return nullptr;
    return ctx->session.get();
}

DbPqSession* db_ctx_shared_session(DB_CONTEXT* ctx)
{
    if (ctx == nullptr || ctx->shared == nullptr || ctx->shared->conn == nullptr)
        return nullptr;
    return ctx->shared.get();
}

int db_instance_role_name(const DB_CONTEXT* ctx, std::string* out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    std::string name;
    // The name is later spliced into SQL text, both bare and inside quotes, so only letters,
    // digits and underscore pass. The cast to unsigned char is needed because isalnum and tolower
    // are undefined for negative values.
    for (const char* c = ctx->current_database; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (std::isalnum(u) == 0 && u != '_')
            return VX_INVALID_PARAM_VALUE;
        // Lower case matches how PostgreSQL folds an unquoted name, so the rolname comparison and
        // the CREATE ROLE agree. "Demo1" becomes "demo1_users", and databases that differ only in
        // case share one role name.
        name += static_cast<char>(std::tolower(u));
    }
    /* room for "_users" in a 63-byte name; a leading digit would need quoting */
    if (name.empty() || name.size() > 57 || std::isdigit(static_cast<unsigned char>(name[0])))
        return VX_INVALID_PARAM_VALUE;
    *out = name + "_users";
    return 0;
}

int db_instance_prepare_schema(DB_CONTEXT* ctx)
{
    std::string role;
    // This also rejects a null context, so it has to come before admin_schema is read.
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    const std::string admin = ctx->admin_schema; /* checked and lower-cased at the open */
    // The grant needs both the schema and the role, so it stands last. PostgreSQL has no CREATE
    // ROLE IF NOT EXISTS, hence the DO block that looks in pg_roles. Each step accepts that its
    // work is already done, so the sequence can be repeated.
    const std::string steps[] = {
        "CREATE SCHEMA IF NOT EXISTS " + admin,
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = '" + role +
            "') THEN CREATE ROLE " + role + " NOLOGIN; END IF; END $$",
        "GRANT USAGE ON SCHEMA " + admin + " TO " + role};
    for (const std::string& s : steps) {
        if ((rc = db_execute_immediate(ctx, s.c_str(), 1, DB_EXEC_DEFAULT)) != 0)
            return rc;
    }
    // Comes last because the extension's own steps grant rights to the role and use the admin
    // schema made above.
    return db_instance_create_extension(ctx, DB_SDO_EXTENSION);
}

namespace {

bool plain_name(const char* name)
{
    // 63 bytes is PostgreSQL's usual limit for a name. Upper case is refused instead of folded,
    // since the same text serves as an unquoted identifier and as a literal compared with extname.
    if (name == nullptr || *name == '\0' || std::strlen(name) > 63 ||
        std::isdigit(static_cast<unsigned char>(*name)) != 0)
        return false;
    for (const char* c = name; *c != '\0'; ++c)
        if ((*c < 'a' || *c > 'z') && (*c < '0' || *c > '9') && *c != '_')
            return false;
    return true;
}

/* -163 with the text of the missing extension as the connection's error. */
int extension_missing(DB_CONTEXT* ctx, const char* extension)
{
    const std::string text = db_instance_extension_missing_text(extension);
    db_ctx_set_dbms_error(ctx, db_layer_dbms_error(0, text.c_str()));
    // Set after the DBMS text is recorded, so the code left in the context is the one returned.
    ctx->error.zyl_error = VX_SPATIAL_SQL_NOT_INSTALLED;
    return VX_SPATIAL_SQL_NOT_INSTALLED;
}

} // namespace

std::string db_instance_extension_missing_text(const char* extension)
{
    const std::string name = extension != nullptr ? extension : "";
    return "the PostgreSQL extension " + name +
           " " DB_SDO_EXTENSION_VERSION
           " (the geometry object type) is not installed on the database server: install it "
           "with cmake --install build --component zylsdo (into pg_config --pkglibdir and "
           "--sharedir/extension, as a login that may write there), or start the server with "
           "scripts/pgtest start or scripts/demo, which install it";
}

int db_instance_create_extension(DB_CONTEXT* ctx, const char* extension)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    if (!plain_name(extension))
        return VX_INVALID_PARAM_VALUE;
    const std::string admin = ctx->admin_schema; /* checked and lower-cased at the open */
    int32_t available = 0;
    // Asks what the server could install before trying, so a missing extension gives the text with
    // instructions and not a bare SQL error. Name and version must both match; another version
    // alone counts as missing.
    int rc = db_catalogue_read_ints(
        ctx,
        "SELECT count(*)::int4 FROM pg_catalog.pg_available_extension_versions WHERE name = :1 "
        "AND version = :2",
        {extension, DB_SDO_EXTENSION_VERSION}, &available, 1);
    if (rc != 0)
        return rc;
    if (available == 0)
        return extension_missing(ctx, extension);
    std::string role;
    if ((rc = db_instance_role_name(ctx, &role)) != 0)
        return rc;
    /* the extension's schema is named after it; a database that has it keeps it where it is */
    const std::string name = extension;
    const std::string steps[] = {
        "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_catalog.pg_extension WHERE extname = '" +
            name + "') THEN CREATE SCHEMA IF NOT EXISTS " + name + "; CREATE EXTENSION " + name +
            " VERSION '" DB_SDO_EXTENSION_VERSION "' SCHEMA " + name + "; END IF; END $$",
        "DO $$ BEGIN EXECUTE format('SELECT %I.zylsdo_make(%L)', (SELECT n.nspname FROM "
        "pg_catalog.pg_extension e JOIN pg_catalog.pg_namespace n ON n.oid = e.extnamespace "
        "WHERE e.extname = '" +
            name + "'), '" + admin + "'); END $$",
        "GRANT USAGE ON TYPE " + admin + ".sdo_point_type, " + admin + ".sdo_geometry, " + admin +
            ".sdo_dim_element TO " + role};
    for (const std::string& s : steps) {
        // The first failure ends the sequence, because the later steps depend on the earlier ones.
        if ((rc = db_execute_immediate(ctx, s.c_str(), 1, DB_EXEC_DEFAULT)) != 0)
            return rc;
    }
    return 0;
}
