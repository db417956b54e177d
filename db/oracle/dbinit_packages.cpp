/*
 * db/oracle/dbinit_packages.cpp
 *    The instance's stored packages: release query, source loading, test and installation.
 *
 * INTERFACE ROUTINES
 *    db_instance_packages, db_package_get_release, db_package_load_file, db_packages_exist,
 *    db_packages_create, DB_instance_stored_procedures_exists,
 *    DB_instance_stored_procedures_create
 *
 * NOTES
 *    See dbinit_packages.h. A unit of several statements runs as one simple query of the
 *    context's session (the extended protocol takes one statement), inside the caller's
 *    transaction and under the session's savepoint: a failing unit leaves nothing of itself.
 */
#include "db/oracle/dbinit_packages.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/zylmisc.h"
#include "db/common/dbpq.h"
#include "db/interface/dbgetid.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

DB_STORED_PACKAGE db_instance_packages[DB_INSTANCE_PACKAGE_COUNT] = {
    {"zyl_util", 0, 1, 1012, 0, 0},      {"registry_util", 1, 1, 1006, 0, 0},
    {"version_util", 1, 1, 1029, 0, 0},  {"sref_util", 1, 1, 1001, 0, 0},
    {"layers_util", 1, 1, 1005, 0, 0},   {"rastercolumns_util", 1, 1, 1002, 0, 0},
    {"metadata_util", 1, 1, 1003, 0, 0}, {"locator_util", 1, 1, 1005, 0, 0},
    {"dbtune_util", 1, 1, 1000, 0, 0},
};

namespace {

constexpr const char* kAdminToken = "@ADMIN@";
/* A package missing: its function (6550, the call does not compile) or its schema (942). */
bool package_missing(int32_t native)
{
    return native == 6550 || native == DB_ORA_TABLE_NOT_FOUND;
}

/* A package name as it may stand in "<admin>_<name>": lower-case letters, digits and
 * underscores, a letter first, passing the library's identifier check, the schema's name at
 * most 63 bytes. */
bool plain_package_name(const DB_CONTEXT* ctx, const char* name)
{
    if (name == nullptr || !std::islower(static_cast<unsigned char>(name[0])))
        return false;
    const size_t n = std::strlen(name);
    if (n >= DB_PACKAGE_NAME_SIZE || std::strlen(ctx->admin_schema) + 1 + n > 63)
        return false;
    for (const char* c = name; *c != '\0'; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        if (!std::islower(u) && !std::isdigit(u) && u != '_')
            return false;
    }
    return DB_check_identifier(const_cast<DB_CONTEXT*>(ctx), name) == 0;
}

int check_rows(const DB_CONTEXT* ctx, const DB_STORED_PACKAGE* rows, size_t count)
{
    if (ctx == nullptr || (rows == nullptr && count > 0))
        return VX_INVALID_POINTER;
    for (size_t i = 0; i < count; ++i)
        if (!plain_package_name(ctx, rows[i].name))
            return VX_INVALID_IDENTIFIER;
    return 0;
}

std::string package_schema(const DB_CONTEXT* ctx, const char* package)
{
    return std::string(ctx->admin_schema) + "_" + package;
}

/* The file's text whole; 0, -79 or -12. */
int read_unit(const char* path, std::string* text)
{
    FILE* f = std::fopen(path, "r");
    if (f == nullptr)
        return VX_FILE_IO_ERROR;
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) { /* a directory opens too */
        std::fclose(f);
        return VX_FILE_IO_ERROR;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return VX_FILE_IO_ERROR;
    }
    try {
        text->assign(static_cast<size_t>(size), '\0');
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return VX_OUT_OF_SVMEM;
    }
    const size_t got = std::fread(text->data(), 1, text->size(), f);
    std::fclose(f);
    /* A text that reads short, or holds what a text read would not give back unchanged (a
     * carriage return, a NUL), is no unit. */
    if (got != text->size() || text->find_first_of(std::string("\r\0", 2)) != std::string::npos)
        return VX_FILE_IO_ERROR;
    return 0;
}

/* The unit ends at its last slash when a line end (a control character) stands before it. */
void cut_final_slash(std::string* text)
{
    const size_t slash = text->rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        std::iscntrl(static_cast<unsigned char>((*text)[slash - 1])))
        text->resize(slash);
}

void replace_admin(std::string* text, const char* admin)
{
    const size_t token = std::strlen(kAdminToken);
    for (size_t at = text->find(kAdminToken); at != std::string::npos;
         at = text->find(kAdminToken, at + std::strlen(admin)))
        text->replace(at, token, admin);
}

/* A unit's statements on the caller's transaction: 0, or the failing statement's code with
 * the error in the connection (the whole unit undone). */
int run_script(DB_CONTEXT* ctx, const std::string& text)
{
    DbPqSession* s = db_ctx_session(ctx);
    if (s == nullptr)
        return db_execute_immediate(ctx, text.c_str(), 1, DB_EXEC_DEFAULT);
    DB_ORACLE_ERROR rec{};
    const int code = pq_exec_script(s, text.c_str(), &rec);
    if (code != 0) {
        ctx->last_error = rec;
        db_ctx_set_dbms_error(ctx, rec);
        VXS_print_debug(stderr, "SQL Stmt: <%s>\n", text.c_str());
    }
    return code;
}

/* The commit DDL makes: none while the caller holds the commits or a user transaction is
 * open. */
int commit_as_ddl(DB_CONTEXT* ctx)
{
    if (db_commits_held(ctx) || ctx->user_transaction != 0)
        return 0;
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, ctx->last_error);
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* One source file's text, cut and with the admin schema, run without a commit. */
int load_file(DB_CONTEXT* ctx, const char* path)
{
    std::string text;
    if (const int rc = read_unit(path, &text); rc != 0)
        return rc;
    cut_final_slash(&text);
    replace_admin(&text, ctx->admin_schema);
    return run_script(ctx, text);
}

std::string source_path(const char* home, const char* name, const char* suffix)
{
    std::string path = home;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + "lib/" + name + suffix;
}

void print_load_failure(const char* name, const std::string& path, int code)
{
    if (code == VX_FILE_IO_ERROR)
        std::fprintf(stderr, "Unable to load package %s, file %s not found or badly formatted.\n",
                     name, path.c_str());
    else if (code == VX_OUT_OF_SVMEM)
        std::fprintf(stderr, "Unable to load package %s, Unable to allocate sufficient memory.\n",
                     name);
    else if (code == VX_DBMS_ERROR)
        std::fprintf(stderr, "Unable to load package %s, underlying DBMS error encountered.\n",
                     name);
}

/* The package's schema and functions to the users' role, without grant option; EXECUTE taken
 * from PUBLIC, which every new function has. */
int grant_package(DB_CONTEXT* ctx, const char* name)
{
    std::string role;
    int rc = db_instance_role_name(ctx, &role);
    if (rc != 0)
        return rc;
    const std::string schema = package_schema(ctx, name);
    /* one script: the three statements in one round trip, all or none */
    return run_script(ctx, "GRANT USAGE ON SCHEMA " + schema + " TO " + role +
                               ";\nREVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA " + schema +
                               " FROM PUBLIC;\nGRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA " + schema +
                               " TO " + role);
}

/* The validator of the language of each of the package's functions, on its installed text,
 * with the bodies checked whatever the session's setting. */
int recompile_package(DB_CONTEXT* ctx, const char* name)
{
    const std::string text =
        "DO $zyl$ DECLARE f record; bodies text := current_setting('check_function_bodies'); "
        "BEGIN PERFORM set_config('check_function_bodies', 'on', true); "
        "FOR f IN SELECT p.oid AS fn, l.lanvalidator::regproc "
        "AS validator FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = "
        "p.pronamespace JOIN pg_catalog.pg_language l ON l.oid = p.prolang WHERE n.nspname = '" +
        package_schema(ctx, name) +
        "' AND l.lanvalidator <> 0 LOOP EXECUTE format('SELECT %s(%s::oid)', f.validator, f.fn); "
        "END LOOP; PERFORM set_config('check_function_bodies', bodies, true); END $zyl$";
    return db_execute_immediate(ctx, text.c_str(), 1, DB_EXEC_SEGMENT);
}

/* A failed load: its message, the package dropped (what the drop answers does not matter),
 * the load's code. */
int load_failed(DB_CONTEXT* ctx, const DB_STORED_PACKAGE& row, const std::string& path, int code)
{
    print_load_failure(row.name, path, code);
    const VX_ERROR kept = ctx->error;
    const std::string drop = "DROP SCHEMA IF EXISTS " + package_schema(ctx, row.name) + " CASCADE";
    db_execute_immediate(ctx, drop.c_str(), 1, DB_EXEC_SEGMENT);
    ctx->error = kept; /* the load's failure is the one reported */
    return code;
}

int load_package(DB_CONTEXT* ctx, const char* home, DB_STORED_PACKAGE* row)
{
    std::string path = source_path(home, row->name, ".sps");
    /* the package's files and grants commit once, at its end */
    int rc = load_file(ctx, path.c_str());
    if (rc == 0 && row->has_body) {
        path = source_path(home, row->name, ".spb");
        rc = load_file(ctx, path.c_str());
    }
    if (rc != 0)
        return load_failed(ctx, *row, path, rc);
    row->found_release = db_package_get_release(ctx, row->name);
    if (row->found_release != row->expected_release) {
        std::fprintf(stderr, "WARNING!! Release %u of package %s found, release %u expected.\n",
                     static_cast<unsigned>(row->found_release), row->name,
                     static_cast<unsigned>(row->expected_release));
        commit_as_ddl(ctx); /* it stays installed */
        return VX_UNSUPPORTED_BY_SERVER;
    }
    if (row->grant_public && grant_package(ctx, row->name) != 0) {
        std::fprintf(stderr,
                     "WARNING: unable to make package %s accessible to PUBLIC -- manual action "
                     "required!\n",
                     row->name);
        commit_as_ddl(ctx); /* the package stays, as after a load that reports its release */
        return VX_DBMS_ERROR;
    }
    return commit_as_ddl(ctx);
}

int create_rows(DB_CONTEXT* ctx, DB_STORED_PACKAGE* rows, size_t count)
{
    const char* home = std::getenv("ZYLHOME");
    for (size_t i = 0; i < count; ++i) {
        DB_STORED_PACKAGE& row = rows[i];
        if (row.expected_release > row.found_release) {
            if (home == nullptr || home[0] == '\0') {
                std::fprintf(stderr, "Unable to load package %s, ZYLHOME is not set.\n", row.name);
                return VX_NO_ZYLHOME;
            }
            if (const int rc = load_package(ctx, home, &row); rc != 0)
                return rc;
        } else if (row.recompile && recompile_package(ctx, row.name) != 0) {
            std::fprintf(stderr, "WARNING: package %s did not compile!\n", row.name);
            return VX_DBMS_ERROR;
        }
    }
    return 0;
}

} // namespace

uint16_t db_package_get_release(DB_CONTEXT* ctx, const char* package)
{
    if (ctx == nullptr || !plain_package_name(ctx, package))
        return 0;
    DbPqSession* s = db_ctx_session(ctx);
    std::string text;
    if (s == nullptr || db_package_call_text(ctx, package, "c_package_release", {}, &text) != 0)
        return 0;
    /* one value: a plain round trip, no cursor */
    PqOptions opt;
    opt.may_write = false;
    PgResult result;
    DB_ORACLE_ERROR rec{};
    if (pq_exec_text(s, text.c_str(), opt, &result, &rec) != 0) {
        if (!package_missing(rec.native)) {
            VXS_print_debug(stderr,
                            "DB_instance_stored_procedures_exists OCI Execute error (%d).\n",
                            rec.native);
            ctx->last_error = rec;
            db_ctx_set_dbms_error(ctx, rec);
        }
        return 0;
    }
    if (PQntuples(result.get()) != 1 || PQgetisnull(result.get(), 0, 0))
        return 0;
    const long release = std::strtol(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    return release > 0 && release <= UINT16_MAX ? static_cast<uint16_t>(release) : 0;
}

int db_package_load_file(DB_CONTEXT* ctx, const char* path)
{
    if (ctx == nullptr || path == nullptr)
        return VX_INVALID_POINTER;
    try {
        const int rc = load_file(ctx, path);
        return rc != 0 ? rc : commit_as_ddl(ctx);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_packages_exist(DB_CONTEXT* ctx, DB_STORED_PACKAGE* rows, size_t count)
{
    if (const int rc = check_rows(ctx, rows, count); rc != 0)
        return rc;
    size_t outdated = count;
    for (size_t i = 0; i < count; ++i) {
        rows[i].found_release = db_package_get_release(ctx, rows[i].name);
        rows[i].recompile = 0; /* the marks describe this test alone */
        if (outdated == count && rows[i].expected_release > rows[i].found_release)
            outdated = i;
    }
    if (outdated == count)
        return 0;
    for (size_t i = outdated + 1; i < count; ++i)
        rows[i].recompile = 1;
    return -1;
}

int db_packages_create(DB_CONTEXT* ctx, DB_STORED_PACKAGE* rows, size_t count)
{
    if (const int rc = check_rows(ctx, rows, count); rc != 0)
        return rc;
    return db_guard([&]() -> int {
        if (const int rc = db_instance_prepare_schema(ctx); rc != 0)
            return rc;
        return create_rows(ctx, rows, count);
    });
}

int DB_instance_stored_procedures_exists(DB_CONTEXT* ctx)
{
    return db_guard(
        [&] { return db_packages_exist(ctx, db_instance_packages, DB_INSTANCE_PACKAGE_COUNT); });
}

int DB_instance_stored_procedures_create(DB_CONTEXT* ctx)
{
    /* The package table is the process's: the releases an earlier instance's test or load left
     * in it are not this instance's, so they are read again here. */
    const int rc = DB_instance_stored_procedures_exists(ctx);
    if (rc != 0 && rc != -1)
        return rc;
    return db_packages_create(ctx, db_instance_packages, DB_INSTANCE_PACKAGE_COUNT);
}
