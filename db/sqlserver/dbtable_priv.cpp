/*
 * db/sqlserver/dbtable_priv.cpp
 *    Privileges on business tables: masks, grants of one grantee, GRANT and REVOKE, and the
 *    current user's database roles kept in the connection's role cache.
 *
 * INTERFACE ROUTINES
 *    db_user_get_roles, db_role_privilege_mask, db_table_permissions,
 *    DB_table_get_permissions, DB_table_get_grantee_permissions, DB_table_grant_access,
 *    DB_table_revoke_access
 *
 * NOTES
 *    See dbtable_priv.h. Roles: the roles the current user is a member of (pg_has_role with
 *    MEMBER), plus db_owner for a superuser or the owner of the database. Every value of a
 *    catalogue query is a bound parameter.
 */
#include "db/sqlserver/dbtable_priv.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "vx_codes.h"

namespace {

// Equals 2 + 4 + 8 + 0x10, the four bits of kGrantOrder together. An owner gets it without its
// grants being read.
constexpr int32_t kOwnerMask = 30;

struct NamedBit {
    const char* name;
    int32_t bit;
};
// Names match with exact case. 28 is 4 + 8 + 0x10, writing without reading, so a member of both
// db_datareader and db_datawriter reaches 2 | 28 = 30 once read_roles has ORed the masks.
constexpr NamedBit kRoleMasks[] = {{"db_owner", 30},          {"db_datareader", 2},
                                   {"db_datawriter", 28},     {"pg_read_all_data", 2},
                                   {"pg_write_all_data", 28}};
// The order of the entries is the order of the words in the GRANT statement; the bits are the same
// as in kRevokeOrder.
constexpr NamedBit kGrantOrder[] = {{"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}, {"SELECT", 2}};
// Also the lookup table of db_privilege_bit: a privilege left out here would neither be revoked
// nor be counted when grants are read.
constexpr NamedBit kRevokeOrder[] = {{"SELECT", 2}, {"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}};

/* The roles of the current user, and db_owner for a superuser or the database's owner. */
constexpr const char* kRolesSql =
    "SELECT r.rolname FROM pg_catalog.pg_roles r "
    "WHERE r.rolname <> current_user AND pg_catalog.pg_has_role(current_user, r.oid, 'MEMBER') "
    "UNION ALL SELECT 'db_owner' WHERE (SELECT rolsuper FROM pg_catalog.pg_roles "
    "WHERE rolname = current_user) OR pg_catalog.pg_has_role(current_user, (SELECT datdba FROM "
    "pg_catalog.pg_database WHERE datname = current_database()), 'MEMBER') ORDER BY 1";

// Fills entry with names, the OR of their masks and the pointer array. On failure it returns
// before adding anything, and the caller drops the entry.
int read_roles(DB_CONTEXT* ctx, DbRoleCacheEntry* entry)
{
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, DbTextQuery{kRolesSql, {}}, &r);
    if (rc != 0)
        return rc;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        if (PQgetisnull(r.get(), i, 0))
            continue;
        // Cuts the name to 31 characters and a terminator. The mask is then looked up by the cut
        // name, which does no harm to the names in kRoleMasks, as they are all shorter.
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "%s", PQgetvalue(r.get(), i, 0));
        int32_t mask = 0;
        db_role_privilege_mask(name.data(), &mask);
        entry->mask |= mask;
        entry->names.push_back(name);
    }
    // The arrays hold their characters inline, so appending another name could move those already
    // stored. The pointers are therefore taken only after the last push_back.
    for (const auto& n : entry->names)
        entry->pointers.push_back(n.data());
    return 0;
}

int table_exists(DB_CONTEXT* ctx, const char* owner, const char* table, bool* exists)
{
    DbTextQuery q;
    // Both names are folded to lower case by the query, so the caller may pass any case. The kinds
    // counted are tables, partitioned tables, views, materialized views and foreign tables; an
    // index or sequence of that name does not count.
    q.sql = "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
            "ON n.oid = c.relnamespace WHERE n.nspname = lower($1) AND c.relname = lower($2) "
            "AND c.relkind IN ('r', 'p', 'v', 'm', 'f')";
    q.params = {owner, table};
    PgResult r;
    // count(*) answers one row even when nothing matches, so row 0 can be read whenever rc is 0;
    // after a failure the result is not touched and *exists is false.
    const int rc = db_query_params(ctx, nullptr, q, &r);
    *exists = rc == 0 && std::strcmp(PQgetvalue(r.get(), 0, 0), "0") != 0;
    return rc;
}

/* The privileges granted to grantee itself on owner.table (not through roles or PUBLIC). */
int grantee_mask(DB_CONTEXT* ctx, const char* grantee, const char* owner, const char* table,
                 int32_t* mask)
{
    DbTextQuery q;
    // A table without any grant has a null relacl, which aclexplode turns into no rows, so the
    // mask stays as it was. The join with pg_roles drops the entries of PUBLIC, whose grantee is
    // no role. grantee must arrive in upper case, because it is compared with upper(rolname).
    q.sql = "SELECT DISTINCT a.privilege_type FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "CROSS JOIN LATERAL pg_catalog.aclexplode(c.relacl) a "
            "JOIN pg_catalog.pg_roles g ON g.oid = a.grantee "
            "WHERE n.nspname = lower($1) AND c.relname = lower($2) AND upper(g.rolname) = $3";
    q.params = {owner, table, grantee};
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, q, &r);
    if (rc != 0)
        return rc;
    // Bits are only added, so the caller has to set *mask to 0 first. Privileges without a bit
    // here, such as TRUNCATE or REFERENCES, add 0.
    for (int i = 0; i < PQntuples(r.get()); ++i)
        *mask |= db_privilege_bit(PQgetvalue(r.get(), i, 0));
    return 0;
}

/* "A, B " from the bits of mask in the given order; empty when it holds none. */
template <size_t N>
std::string privilege_list(int32_t mask, const NamedBit (&order)[N])
{
    std::string list;
    for (const auto& p : order)
        if (mask & p.bit)
            list += std::string(p.name) + ", ";
    // Each name brings its own comma, and the last one is blanked here. Mask 10 in grant order
    // first gives "INSERT, SELECT, " and then the comma after SELECT becomes a blank. The test for
    // an empty list keeps size() - 2 from wrapping.
    if (!list.empty())
        list[list.size() - 2] = ' ';
    return list;
}

/* A grantee of GRANT or REVOKE: PUBLIC or a checked name of at most 63 bytes. */
int check_grantee(DB_CONTEXT* ctx, const char* grantee)
{
    // PUBLIC is a keyword and not a role, so it passes in any case without the name check.
    if (strcasecmp(grantee, "PUBLIC") == 0)
        return 0;
    return db_check_name(ctx, grantee, 63);
}

// The shared path of GRANT (grant 1) and REVOKE (grant 0). A table given without an owner is taken
// to belong to the current user, which is why that name is fetched first.
int grant_revoke(DB_CONTEXT* ctx, const char* table, const std::string& list, const char* user,
                 int32_t grant, int32_t option)
{
    char database[32], owner[32], name[160];
    char current[DB_NAME_BUFFER] = "";
    int rc = DB_instance_get_current_user(ctx, current);
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, table, current, database, owner, name);
    // GRANT and REVOKE take the grantee as part of their text, not as a bound parameter, so the
    // check has to come before the statement is built.
    if (rc == 0)
        rc = check_grantee(ctx, user);
    if (rc != 0)
        return rc;
    // A mask with none of the four bits, such as 0 or 1, ends here. The test comes after the name
    // checks, so a bad table or grantee is reported first.
    if (list.empty())
        return VX_INVALID_PARAM_VALUE;
    const std::string object = std::string(owner) + "." + name;
    return db_grant_revoke_access(ctx, nullptr, list.c_str(), object.c_str(), user, grant,
                                  option);
}

}  // namespace

int32_t db_privilege_bit(const char* name)
{
    for (const auto& p : kRevokeOrder)
        if (name != nullptr && std::strcmp(p.name, name) == 0)
            return p.bit;
    return 0;
}

void db_role_privilege_mask(const char* role, int32_t* mask)
{
    *mask = 0;
    for (const auto& r : kRoleMasks)
        if (role != nullptr && std::strcmp(r.name, role) == 0)
            *mask = r.bit;
}

int db_user_get_roles(DB_CONTEXT* ctx, const char* database, int32_t* mask, int32_t* count,
                      const char* const** names)
{
    // mask, count and names may each be null; hand_out skips those.
    if (ctx == nullptr || database == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        auto hand_out = [&](const DbRoleCacheEntry& e) {
            if (mask != nullptr)
                *mask = e.mask;
            if (count != nullptr)
                *count = static_cast<int32_t>(e.names.size());
            // Without roles the caller gets a null list together with a count of 0.
            if (names != nullptr)
                *names = e.pointers.empty() ? nullptr : e.pointers.data();
            return 0;
        };
        // A hit costs no query, so a role granted or revoked after the first question does not
        // show in the answer.
        for (const auto& e : ctx->role_cache)
            if (db_name_compare(ctx, e.database, database) == 0)
                return hand_out(e);
        DbRoleCacheEntry entry{};
        std::snprintf(entry.database, sizeof entry.database, "%s", database);
        /* Another database cannot be used from this connection: no roles there. */
        if (db_name_compare(ctx, database, ctx->current_database) == 0) {
            // A failure returns before the entry is stored, so the next call asks the server again
            // instead of finding an empty entry.
            const int rc = read_roles(ctx, &entry);
            if (rc != 0)
                return rc;
        }
        ctx->role_cache.push_back(std::move(entry));
        // The answer comes from the stored entry, as the local one has been moved from and ends
        // with this call.
        return hand_out(ctx->role_cache.back());
    });
}

int db_table_permissions(DB_CONTEXT* ctx, const char* user, const char* table, int32_t* mask,
                         int32_t grantee_form)
{
    if (ctx == nullptr || user == nullptr || table == nullptr || mask == nullptr)
        return VX_INVALID_POINTER;
    *mask = 0;
    return db_guard([&]() -> int {
        char database[32], owner[32], name[160];
        int rc = db_table_parse_name_with_default(ctx, table, user, database, owner, name);
        // Only the grantee form needs the check; in the other form user serves as the default
        // owner and for the comparison with the owner.
        if (rc == 0 && grantee_form)
            rc = check_grantee(ctx, user);
        if (rc != 0)
            return rc;
        // An owner needs no grants, so only the table's existence is asked; otherwise a missing
        // table would be answered with 30.
        if (db_name_compare(ctx, user, owner) == 0) {
            bool exists = false;
            if ((rc = table_exists(ctx, owner, name, &exists)) != 0)
                return rc;
            if (!exists)
                return VX_TABLE_NOT_FOUND;
            *mask = kOwnerMask;
            return 0;
        }
        if (grantee_form) {
            char grantee[32];
            std::snprintf(grantee, sizeof grantee, "%s", user);
            // grantee_mask compares with the upper-cased role name, so the copy is brought to that
            // form here.
            db_upper_name(ctx, grantee, sizeof grantee);
            return grantee_mask(ctx, grantee, owner, name, mask);
        }
        const std::string qualified = std::string(owner) + "." + name;
        rc = db_get_access_info_table(ctx, nullptr, qualified.c_str(), mask);
        // Having no privilege is an answer here and not an error: mask 0 with status 0. Other
        // codes go to the caller unchanged.
        if (rc == VX_NO_PERMISSIONS) {
            *mask = 0;
            return 0;
        }
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_table_get_permissions(DB_CONTEXT* ctx, const char* user, const char* table, int32_t* mask)
{
    return db_table_permissions(ctx, user, table, mask, 0);
}

int DB_table_get_grantee_permissions(DB_CONTEXT* ctx, const char* grantee, const char* table,
                                     int32_t* mask)
{
    return db_table_permissions(ctx, grantee, table, mask, 1);
}

int DB_table_grant_access(DB_CONTEXT* ctx, const char* table, int32_t mask,
                          int32_t grant_option, const char* grantee)
{
    if (ctx == nullptr || table == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        // The caller's grant option may be any number; it is reduced to 0 or 1.
        return grant_revoke(ctx, table, privilege_list(mask, kGrantOrder), grantee, 1,
                            grant_option != 0);
    });
}

int DB_table_revoke_access(DB_CONTEXT* ctx, const char* table, int32_t mask, const char* user)
{
    if (ctx == nullptr || table == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        // A revoke passes option 0: it takes no grant option from its caller.
        return grant_revoke(ctx, table, privilege_list(mask, kRevokeOrder), user, 0, 0);
    });
}

ZYL_END_DECLS
