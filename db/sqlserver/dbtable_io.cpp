/*
 * db/sqlserver/dbtable_io.cpp
 *    Business tables: dropping a table with the id generator of its registration, and copying
 *    a table's grants to the objects made for it.
 *
 * INTERFACE ROUTINES
 *    DB_table_drop, db_table_copy_grants
 *
 * NOTES
 *    Grants are read from the catalogue (aclexplode of the table's ACL); only privileges that
 *    the current user holds too are copied, as only those can be passed on. Grantee names come
 *    back quoted by the server (quote_ident), so they reach the GRANT statements as names.
 */
#include "db/sqlserver/dbtable_io.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbs_generator.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kBatch = 100;
constexpr int32_t kGranteeSize = 130; /* a quoted name of 63 bytes, quotes doubled */

/* The privilege bits of the masks. */
struct Privilege {
    const char* name;
    int32_t bit;
};
constexpr Privilege kPrivileges[] = {{"SELECT", 2}, {"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}};

int32_t privilege_bit(const char* name)
{
    for (const auto& p : kPrivileges)
        if (std::strcmp(p.name, name) == 0)
            return p.bit;
    return 0;
}

/* The grants of one grantee with one grant option. */
struct GrantGroup {
    std::string grantee;
    int32_t grant_option = 0;
    std::string privileges;
    int32_t mask = 0;
};

void add_privilege(GrantGroup* g, const char* name, int32_t widen)
{
    if (g->privileges.find(name) == std::string::npos) {
        g->privileges += (g->privileges.empty() ? "" : ",") + std::string(name);
        g->mask |= privilege_bit(name);
    }
    if (widen && g->privileges.find("UPDATE") != std::string::npos) {
        if (g->privileges.find("INSERT") == std::string::npos) {
            g->privileges += ", INSERT";
            g->mask |= 8;
        }
        if (g->privileges.find("DELETE") == std::string::npos) {
            g->privileges += ", DELETE";
            g->mask |= 0x10;
        }
    }
}

/* The object of a GRANT: a checked [owner.]name, preceded by FUNCTION for procedures. Objects
 * may carry a parameter list "(integer, ...)" after the name. */
int grant_object(DB_CONTEXT* ctx, const char* object, bool function, std::string* out)
{
    std::string name = object, arguments;
    const size_t paren = name.find('(');
    if (paren != std::string::npos) {
        arguments = name.substr(paren);
        name.erase(paren);
        for (char c : arguments)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '(' || c == ')' ||
                  c == ',' || c == ' ' || c == '_'))
                return VX_INVALID_IDENTIFIER;
    }
    char database[32], owner[32], table[160];
    const int rc = db_table_parse_name_with_default(ctx, name.c_str(), nullptr, database, owner,
                                                    table);
    if (rc == VX_INVALID_IDENTIFIER && name.find('.') == std::string::npos &&
        db_check_name(ctx, name.c_str(), 63) == 0) {
        *out = (function ? "FUNCTION " : "") + name + arguments;
        return 0;
    }
    if (rc != 0)
        return rc;
    *out = (function ? "FUNCTION " : "") + std::string(owner) + "." + table + arguments;
    return 0;
}

int grant_group(DB_CONTEXT* ctx, const GrantGroup& g, int32_t count, const char** objects,
                int32_t execute_mask)
{
    if (execute_mask != 0 && (g.mask & execute_mask) == 0)
        return 0;
    for (int32_t i = 0; i < count; ++i) {
        std::string object;
        int rc = grant_object(ctx, objects[i], execute_mask != 0, &object);
        if (rc == 0)
            rc = db_grant_revoke_access(ctx, nullptr,
                                        execute_mask != 0 ? "EXECUTE" : g.privileges.c_str(),
                                        object.c_str(), g.grantee.c_str(), 1, g.grant_option);
        if (rc != 0)
            return rc;
    }
    return 0;
}

/* Drops the generator table i<n> of a registration and its two procedures. */
int drop_generator(DB_CONTEXT* ctx, const REGISTRATION& reg, int* first_failure)
{
    if (db_check_name(ctx, reg.owner, 31) != 0)
        return 0;
    const std::string prefix = std::string(reg.owner) + ".";
    const std::string bare = "i" + std::to_string(reg.registration_id);
    const std::string table = prefix + bare;
    int32_t ignored = 0;
    const int probe = db_select_int(
        ctx, ("SELECT id_type, base_id, num_ids, last_id from " + table).c_str(), &ignored);
    if (probe == VX_COLUMN_NOT_FOUND || probe == VX_TABLE_NOT_FOUND)
        db_ctx_clear_error(ctx);
    const std::string drops[] = {
        probe == VX_COLUMN_NOT_FOUND || probe == VX_TABLE_NOT_FOUND ? "" : "drop table " + table,
        "DROP FUNCTION " + prefix + bare + "_get_ids(integer, integer)",
        "DROP FUNCTION " + prefix + bare + "_return_ids(integer, integer, integer)"};
    for (const auto& sql : drops) {
        if (sql.empty())
            continue;
        const int rc =
            db_tolerate_missing_object(ctx, db_execute_immediate(ctx, sql.c_str(), 1,
                                                                 db_commit_mode(ctx)));
        if (*first_failure == 0)
            *first_failure = rc;
    }
    return 0;
}

}  // namespace

int db_table_copy_grants(DB_CONTEXT* ctx, const char* owner, const char* table, int32_t count,
                         const char** objects, int32_t widen, int32_t execute_mask)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || owner == nullptr || table == nullptr ||
            (count > 0 && objects == nullptr))
            return VX_INVALID_POINTER;
        static const char* const kSql =
            "SELECT CASE WHEN a.grantee = 0 THEN 'PUBLIC' "
            "ELSE quote_ident(pg_catalog.pg_get_userbyid(a.grantee)) END::varchar(130) AS grantee, "
            "a.privilege_type::varchar(32), CASE WHEN a.is_grantable THEN 1 ELSE 0 END "
            "FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "CROSS JOIN LATERAL pg_catalog.aclexplode(c.relacl) a "
            "WHERE upper(n.nspname) = upper(?) AND upper(c.relname) = upper(?) "
            "AND c.relkind IN ('r', 'v', 'm', 'p', 'f') "
            "AND a.privilege_type IN ('SELECT', 'INSERT', 'UPDATE', 'DELETE') "
            "AND a.grantee <> c.relowner "
            "AND pg_catalog.has_table_privilege(c.oid, a.privilege_type) "
            "ORDER BY 1, 3, 2";
        static const DB_PARAM_TYPE kTypes[] = {{VX_STRING_TYPE, 64}, {VX_STRING_TYPE, 160}};
        DbCursor c;
        int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
        if (rc == 0)
            rc = c.m_ParseWithParams(ctx, nullptr, kSql, 2, kTypes, 1);
        if (rc == 0)
            rc = c.m_SetString(1, DBSTATUS_S_OK, owner);
        if (rc == 0)
            rc = c.m_SetString(2, DBSTATUS_S_OK, table);
        if (rc == 0)
            rc = c.m_ExecuteArray(kBatch);
        GrantGroup group;
        bool have_group = false;
        while (rc == 0) {
            char grantee[kGranteeSize + 1] = "", privilege[33] = "";
            int32_t ind = 0, option = 0;
            c.m_GetString(1, &ind, grantee);
            c.m_GetString(2, &ind, privilege);
            c.m_GetInt(3, &ind, &option);
            if (have_group && (group.grantee != grantee || group.grant_option != option)) {
                rc = grant_group(ctx, group, count, objects, execute_mask);
                have_group = false;
                if (rc != 0)
                    break;
            }
            if (!have_group) {
                group = GrantGroup{grantee, option, "", 0};
                have_group = true;
            }
            add_privilege(&group, privilege, widen);
            rc = c.m_Fetch();
        }
        c.m_Close();
        if (rc == VX_STREAM_FINISHED)
            rc = have_group ? grant_group(ctx, group, count, objects, execute_mask) : 0;
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_table_drop(DB_CONTEXT* ctx, const char* table)
{
    return db_guard([&]() -> int {
        if (ctx == nullptr || table == nullptr)
            return VX_INVALID_POINTER;
        db_ctx_clear_error(ctx);
        char user[DB_NAME_BUFFER] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        char database[32], owner[32], name[160];
        rc = db_table_parse_name_with_default(ctx, table, user, database, owner, name);
        if (rc != 0)
            return rc;
        const std::string sql = std::string("drop table ") + owner + "." + name;
        int result = db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
        REGISTRATION reg;
        std::memset(&reg, 0, sizeof reg);
        if (db_ctx_lookup_registration(ctx, table, &reg) != 0)
            return result;
        const VX_ERROR saved = ctx->error;
        int later = 0;
        drop_generator(ctx, reg, &later);
        if (result != 0)
            ctx->error = saved;
        return result != 0 ? result : later;
    });
}

ZYL_END_DECLS
