/*
 * db/oracle/dbs_init_cleanup.cpp
 *    The rights the shared state's users need, and its clean-ups: the start-up tokens, the
 *    connections whose liveness lock is free, and the logoff trigger PostgreSQL has no
 *    counterpart of.
 *
 * INTERFACE ROUTINES
 *    DBS_system_privileges_check, DBS_startup_pipe_cleanup, DBS_dead_connections_purge,
 *    DBS_cleanup_trigger_check, DBS_cleanup_trigger_create
 *
 * NOTES
 *    See dbs_init.h. The clean-ups each run one statement on the shared session, so what they
 *    remove is gone for every server at once, whatever the connection's own transaction does;
 *    the privilege check reads there too, in a transaction of its own, so it sees the rights
 *    as they are now (a session's open transaction may keep reading the rights it began with),
 *    and changes nothing.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "db/common/dbadvisory.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbs_init.h"
#include "vx_codes.h"

namespace {

/* The advisory-lock functions the servers' sessions call, in the order they are checked. */
const char* const kAdvisoryFunctions[] = {
    "pg_catalog.pg_try_advisory_lock(bigint)",
    "pg_catalog.pg_advisory_unlock(bigint)",
    "pg_catalog.pg_advisory_xact_lock(bigint)",
    "pg_catalog.pg_advisory_xact_lock(integer,integer)",
};

/* A right of the check: its name, and the SQL of whether the login holds it. */
struct Right {
    std::string name;
    std::string held;
};

/* SELECT, INSERT and DELETE on a table of the admin schema, and UPDATE on one of its columns at
 * least (a take locks its row FOR UPDATE). has_table_privilege with a list answers whether any
 * one is held, so each is asked alone. A missing table is a missing right unless optional. */
Right table_right(const DB_CONTEXT* ctx, const char* table, bool optional)
{
    const std::string name = std::string(ctx->admin_schema) + "." + table;
    std::string held;
    for (const char* privilege : {"SELECT", "INSERT", "DELETE"})
        held += std::string(held.empty() ? "" : " AND ") + "pg_catalog.has_table_privilege('" +
                name + "', '" + privilege + "')";
    held += " AND pg_catalog.has_any_column_privilege('" + name + "', 'UPDATE')";
    return {name, std::string("CASE WHEN pg_catalog.to_regclass('") + name + "') IS NULL THEN " +
                      (optional ? "true" : "false") + " ELSE " + held + " END"};
}

/* One query: the name of the first right not held, or no row. */
std::string privileges_query(const DB_CONTEXT* ctx)
{
    std::vector<Right> rights;
    for (const char* f : kAdvisoryFunctions)
        rights.push_back(
            {f, std::string("pg_catalog.has_function_privilege('") + f + "', 'EXECUTE')"});
    rights.push_back(table_right(ctx, "startup_tokens", false));
    rights.push_back(table_right(ctx, "rowid_fragments", true));
    std::string sql = "SELECT c.name FROM (";
    for (size_t i = 0; i < rights.size(); ++i)
        sql += std::string(i > 0 ? " UNION ALL " : "") + "SELECT " + std::to_string(i) +
               " AS k, CAST('" + rights[i].name + "' AS text) AS name, " + rights[i].held +
               " AS ok";
    return sql + ") c WHERE NOT c.ok ORDER BY c.k LIMIT 1";
}

/* A clean-up's statement on the shared session, with the package call's outcome rule; a
 * failure's first message is replaced by message. */
int run_cleanup(DB_CONTEXT* ctx, const std::string& text, const char* procedure,
                const char* message)
{
    DB_SDA sda{};
    int rc = db_sda_init_shared(ctx, &sda);
    if (rc == 0)
        rc = db_sda_prepare_stmt(&sda, text.c_str());
    if (rc == 0) {
        rc = db_package_execute(&sda, "pinfo_util", procedure, 1);
        if (rc != 0)
            std::snprintf(ctx->error.err_msg1, sizeof ctx->error.err_msg1, "%s", message);
    }
    db_sda_free(&sda);
    return rc;
}

std::string package_function(const DB_CONTEXT* ctx, const char* procedure)
{
    return std::string(ctx->admin_schema) + "_pinfo_util." + procedure;
}

} // namespace

int DBS_system_privileges_check(DB_CONTEXT* ctx, char* name, size_t name_size)
{
    if (ctx == nullptr || name == nullptr || name_size == 0)
        return VX_INVALID_POINTER;
    name[0] = '\0';
    return db_guard([&]() -> int {
        char missing[DBS_PRIVILEGE_NAME_SIZE] = "";
        DB_SDA q{};
        int rc = db_sda_init_shared(ctx, &q);
        q.wanted_defines = 1;
        if (rc == 0)
            rc = db_sda_prepare_stmt(&q, privileges_query(ctx).c_str());
        if (rc == 0)
            rc = db_sda_define_by_pos(&q, 1, missing, sizeof missing, DB_ORA_STRING, nullptr,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q, 1, DB_EXEC_EXACT);
        const DB_ORACLE_ERROR failure = db_sda_oci_error(&q);
        db_sda_free(&q);
        if (rc == DB_ORA_NO_DATA)
            return 0;
        if (rc != 0 && rc != DB_ORA_TRUNCATED) {
            db_debug("DBS_system_privileges_check OCI Execute error (%d).\n", failure.native);
            if (failure.native != 0)
                db_ctx_set_dbms_error(ctx, failure);
            return VX_DBMS_ERROR;
        }
        std::snprintf(name, name_size, "%s", missing);
        return DBS_NO_SYSTEM_PRIVILEGE;
    });
}

int DBS_startup_pipe_cleanup(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        const std::string tokens = std::string(ctx->admin_schema) + ".startup_tokens";
        /* a token another server is taking is passed over: no wait */
        const std::string text = "WITH taken AS (DELETE FROM " + tokens +
                                 " WHERE ctid = (SELECT t.ctid FROM " + tokens +
                                 " t LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING token) SELECT " +
                                 package_function(ctx, "cleanup") + "(taken.token) FROM taken";
        return run_cleanup(ctx, text, "cleanup", "Error PL/SQL block to clean up hanging entries ");
    });
}

int DBS_dead_connections_purge(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        /* in id order (the ordered subquery is run first and as it is), so that two purges take
         * the rows' serialising locks in one order */
        const std::string text =
            "SELECT " + package_function(ctx, "logoff") +
            "(d.zyl_id, d.direct_connect) FROM (SELECT p.zyl_id, p.direct_connect FROM " +
            ctx->admin_schema + ".process_information p WHERE NOT " +
            db_server_lock_held_elsewhere_sql(ctx->admin_schema, "p.zyl_id") +
            " ORDER BY p.zyl_id) d";
        return run_cleanup(ctx, text, "logoff",
                           "Error in PL/SQL block to clean up leftover entries ");
    });
}

/* PostgreSQL 15 runs no trigger at a session's end. The work the logoff trigger did, logging off
 * the connections whose lock is free, runs in every server's open and close and at each
 * conflicting lock request instead (DBS_dead_connections_purge, lock_util), so there is no
 * trigger to miss, and none to make. */
int DBS_cleanup_trigger_check(DB_CONTEXT* ctx)
{
    return ctx == nullptr ? VX_INVALID_POINTER : 0;
}

int DBS_cleanup_trigger_create(DB_CONTEXT* ctx)
{
    return ctx == nullptr ? VX_INVALID_POINTER : 0;
}
