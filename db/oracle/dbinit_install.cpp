/*
 * db/oracle/dbinit_install.cpp
 *    What a login needs to install an instance, read from the catalogue before anything
 *    changes (the setup program asks it first).
 *
 * INTERFACE ROUTINES
 *    DB_instance_install_check (db/interface/dbinit.h)
 *
 * NOTES
 *    The rights are the first library's: the login owns the database (or, when the admin
 *    schema is there already, that schema), may create the users' role or finds it there, and
 *    has a schema of its own name, unless it is the administrator, whose schema of its own
 *    name is the admin schema that the installation makes. A superuser has the first two. The
 *    database server has the files of the geometry object type's extension, which the
 *    installation creates (a trusted extension: the database's owner may create it).
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "db/interface/dbinit.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbinstance_tables.h"
#include "db/oracle/dbmisc_io.h"
#include "vx_codes.h"

namespace {

constexpr const char* kInstallRightsSql =
    "SELECT (r.rolsuper OR CASE WHEN a.oid IS NULL THEN d.datdba = r.oid ELSE a.nspowner ="
    " r.oid END)::int, (r.rolsuper OR r.rolcreaterole OR EXISTS (SELECT 1 FROM"
    " pg_catalog.pg_roles o WHERE o.rolname = :role))::int, EXISTS (SELECT 1 FROM"
    " pg_catalog.pg_namespace s WHERE s.nspname = r.rolname)::int, r.rolname::text,"
    " d.datname::text, (a.oid IS NOT NULL)::int FROM pg_catalog.pg_roles r CROSS JOIN"
    " pg_catalog.pg_database d LEFT JOIN pg_catalog.pg_namespace a ON a.nspname = :admin"
    " WHERE r.rolname = current_user AND d.datname = current_database()";

/* The one row of the rights query. */
struct Rights {
    int32_t owns = 0, role = 0, own_schema = 0, admin_there = 0;
    char login[DB_CTX_NAME_SIZE] = "";
    char database[DB_CTX_NAME_SIZE] = "";
};

int read_rights(DB_CONTEXT* ctx, const std::string& role, Rights* r)
{
    DB_SDA sda{};
    db_sda_init(ctx, &sda);
    sda.wanted_binds = 2;
    sda.wanted_defines = 6;
    std::string admin = ctx->admin_schema;
    std::string role_text = role;
    int rc = db_sda_prepare_stmt(&sda, kInstallRightsSql);
    if (rc == 0)
        rc = db_sda_bind_by_name(&sda, ":role", role_text.data(),
                                 static_cast<int32_t>(role_text.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_bind_by_name(&sda, ":admin", admin.data(),
                                 static_cast<int32_t>(admin.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    int32_t* ints[] = {&r->owns, &r->role, &r->own_schema};
    for (int32_t i = 0; rc == 0 && i < 3; ++i)
        rc = db_sda_define_by_pos(&sda, i + 1, ints[i], sizeof(int32_t), DB_ORA_INTEGER, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 4, r->login, sizeof r->login, DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 5, r->database, sizeof r->database, DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(&sda, 6, &r->admin_there, sizeof(int32_t), DB_ORA_INTEGER,
                                  nullptr, nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_DEFAULT);
    db_sda_free(&sda);
    return rc == DB_ORA_NO_DATA ? VX_NO_PERMISSIONS : rc;
}

void add_line(std::string* why, const std::string& line)
{
    *why += (why->empty() ? "" : "\n") + line;
}

} // namespace

int DB_instance_install_check(DB_CONTEXT* ctx, char* why, int32_t size)
{
    if (ctx == nullptr || why == nullptr || size < 1)
        return VX_INVALID_POINTER;
    why[0] = '\0';
    return db_guard([&]() -> int {
        std::string role;
        int rc = db_instance_role_name(ctx, &role);
        if (rc != 0)
            return rc;
        Rights r;
        if ((rc = read_rights(ctx, role, &r)) != 0)
            return rc;
        int32_t extension = 0; /* the server has the geometry type's extension */
        if ((rc = db_catalogue_read_ints(ctx,
                                         "SELECT count(*)::int4 FROM "
                                         "pg_catalog.pg_available_extension_versions WHERE "
                                         "name = :1 AND version = :2",
                                         {DB_SDO_EXTENSION, DB_SDO_EXTENSION_VERSION}, &extension,
                                         1)) != 0)
            return rc;
        const std::string login = r.login, database = r.database, admin = ctx->admin_schema;
        std::string text;
        if (r.owns == 0 && r.admin_there == 0)
            add_line(&text, "the login " + login + " does not own the database " + database +
                                " (ALTER DATABASE " + database + " OWNER TO " + login + ")");
        if (r.owns == 0 && r.admin_there != 0)
            add_line(&text, "the login " + login + " does not own the admin schema " + admin +
                                ", which is there already (ALTER SCHEMA " + admin + " OWNER TO " +
                                login + ")");
        if (r.role == 0)
            add_line(&text, "the login " + login + " may not create roles and there is no role " +
                                role + " (CREATE ROLE " + role + " NOLOGIN, or ALTER ROLE " +
                                login + " CREATEROLE)");
        /* the administrator's own schema is the admin schema, which the installation makes */
        if (r.own_schema == 0 && login != admin)
            add_line(&text, "the login " + login +
                                " has no schema of its own name (CREATE SCHEMA " + login +
                                " AUTHORIZATION " + login + ")");
        if (extension == 0)
            add_line(&text, db_instance_extension_missing_text(DB_SDO_EXTENSION));
        std::snprintf(why, static_cast<size_t>(size), "%s", text.c_str());
        return text.empty() ? 0 : VX_NO_PERMISSIONS;
    });
}
