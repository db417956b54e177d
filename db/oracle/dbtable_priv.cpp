/*
 * db/oracle/dbtable_priv.cpp
 *    Privileges on tables: masks, the global privileges, GRANT and REVOKE, copied grants.
 *
 * INTERFACE ROUTINES
 *    See dbtable_priv.h.
 *
 * NOTES
 *    PostgreSQL grants what it can and only warns about the rest (a grantor without the grant
 *    option): the warning's SQLSTATE, kept by the session's notice receiver, is cleared before
 *    each GRANT or REVOKE and read after it.
 */
#include "db/oracle/dbtable_priv.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dbpq.h"
#include "db/interface/dbinstance_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_query.h"
#include "vx_codes.h"

namespace {

// Table privileges are handled here as bit masks, read from the server's catalog and turned into
// GRANT and REVOKE text. The public functions at the end check their pointers and run a worker
// from this namespace inside db_guard. Reads go through DbTableQuery, whose loops treat
// DB_ORA_NO_DATA as the normal end and any other nonzero code as a failure. Grants and revokes by
// mask are first built as text from checked names and then run by execute_grant, while copied
// grants build their own statements. The context carries the shared state: the session's last
// notice, the error record and the global mask kept after its first read.
constexpr int32_t kOwnerMask = 30;
constexpr int32_t kGrantToSelf = 1749;      /* the second DBMS's: nothing granted */
constexpr int32_t kRevokeNotGranted = 1927; /* its: nothing revoked */
constexpr int32_t kUnknownUser = 1917;

// Pairs a privilege's SQL words with its mask bit. The tables below use the same four bits, so
// global masks and table masks can be compared directly.
struct NamedBit {
    const char* name;
    int32_t bit;
};
// Array order decides the word order in the statement text; the bit values play no part in it.
constexpr NamedBit kGrantOrder[] = {{"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}, {"SELECT", 2}};
constexpr NamedBit kRevokeOrder[] = {{"SELECT", 2}, {"UPDATE", 4}, {"INSERT", 8}, {"DELETE", 0x10}};
constexpr NamedBit kGlobal[] = {{"SELECT ANY TABLE", 2},
                                {"UPDATE ANY TABLE", 4},
                                {"INSERT ANY TABLE", 8},
                                {"DELETE ANY TABLE", 0x10}};

/* A grantee: PUBLIC or a checked user name (upper-cased). */
int check_grantee(DB_CONTEXT* ctx, const char* grantee, std::string* out)
{
    // The null test comes first because strcasecmp must not receive a null pointer. PUBLIC is
    // matched in any case and skips the user name check.
    if (grantee != nullptr && strcasecmp(grantee, "PUBLIC") == 0) {
        *out = "PUBLIC";
        return 0;
    }
    return db_check_user_name(ctx, grantee, out);
}

// Collects the privileges held directly and through roles in one UNION, then ORs their bits. Rows
// for SELECT ANY TABLE and DELETE ANY TABLE give 2 | 0x10 = 18; no rows give mask 0 and success.
int read_global(DB_CONTEXT* ctx, int32_t* mask)
{
    std::string list;
    // The quoted list is made from kGlobal, so an entry added there is both queried and decoded by
    // the loop below. Only fixed texts enter the SQL, hence no bind values.
    for (const NamedBit& p : kGlobal)
        list += std::string(list.empty() ? "'" : ", '") + p.name + "'";
    DbTableQuery q(ctx);
    int rc =
        q.open("select privilege from " + db_dictionary_name(ctx, "user_sys_privs") +
                   " where privilege in (" + list + ") UNION select privilege from " +
                   db_dictionary_name(ctx, "role_sys_privs") + " where privilege in (" + list + ")",
               {}, 1, 31);
    *mask = 0;
    while (rc == 0 && (rc = q.next()) == 0)
        for (const NamedBit& p : kGlobal)
            if (std::strcmp(p.name, q.value(0)) == 0)
                *mask |= p.bit;
    // The loop leaves rc nonzero in every case. Only the end of the rows counts as success; a
    // failed open or fetch is reported here.
    if (rc != DB_ORA_NO_DATA) {
        db_debug("Error %d in S_get_global_privileges\n", db_table_ddl_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* The one value of a query of one row. */
int single_value(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& values,
                 std::string* out, bool* found)
{
    // Only the first row is fetched. An empty result returns 0 with found false, so callers must
    // test found before using out, which is then left untouched.
    DbTableQuery q(ctx);
    int rc = q.open(sql, values, 1, 32);
    if (rc == 0)
        rc = q.next();
    *found = rc == 0;
    if (rc == 0)
        *out = q.value(0);
    return rc == DB_ORA_NO_DATA ? 0 : rc;
}

// Answers in three ways: the owner gets the full mask once the table is known to exist, other
// users get what has_table_privilege reports, and a missing table gives VX_TABLE_NOT_FOUND. A
// table name without owner is looked up under the named user, not the connection's user: for user
// SCOTT, EMP means SCOTT.EMP.
int permissions(DB_CONTEXT* ctx, const char* user, const char* table, int32_t* mask)
{
    db_ctx_clear_error(ctx);
    std::string who;
    int rc = db_check_user_name(ctx, user, &who);
    char owner[32], name[160];
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, table, who.c_str(), nullptr, owner, name);
    if (rc != 0)
        return rc;
    if (who == owner) {
        bool present = false;
        // Ownership is decided from the names alone, so without this lookup a user would be given
        // mask 30 on a table that does not exist.
        if ((rc = db_table_present(ctx, owner, name, &present)) != 0)
            return rc;
        if (!present)
            return VX_TABLE_NOT_FOUND;
        *mask = kOwnerMask;
        return 0;
    }
    std::string value;
    bool found = false;
    /* the named user's own answer: its grants, roles, PUBLIC's and predefined roles' */
    rc = single_value(ctx,
                      "SELECT CASE WHEN r.oid IS NULL THEN 0 ELSE "
                      "(CASE WHEN pg_catalog.has_table_privilege(r.oid, c.oid, 'SELECT') "
                      "THEN 2 ELSE 0 END) + "
                      "(CASE WHEN pg_catalog.has_table_privilege(r.oid, c.oid, 'UPDATE') "
                      "THEN 4 ELSE 0 END) + "
                      "(CASE WHEN pg_catalog.has_table_privilege(r.oid, c.oid, 'INSERT') "
                      "THEN 8 ELSE 0 END) + "
                      "(CASE WHEN pg_catalog.has_table_privilege(r.oid, c.oid, 'DELETE') "
                      "THEN 16 ELSE 0 END) END "
                      "FROM pg_catalog.pg_class c "
                      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                      /* the role of that name, the unquoted (lower-case) one first */
                      "LEFT JOIN LATERAL (SELECT g.oid FROM pg_catalog.pg_roles g "
                      "WHERE upper(g.rolname) = :1 ORDER BY g.rolname = lower(:1) DESC "
                      "LIMIT 1) r ON true "
                      "WHERE upper(n.nspname) = :2 AND upper(c.relname) = :3 "
                      "AND c.relkind IN ('r', 'p', 'v', 'm', 'f')",
                      {who, owner, name}, &value, &found);
    if (rc != 0)
        return rc;
    if (!found)
        return VX_TABLE_NOT_FOUND;
    *mask = std::atoi(value.c_str());
    return *mask == 0 ? VX_NO_PERMISSIONS : 0;
}

/* "A, B  " of the bits of mask in the given order, the last comma a blank. */
template <size_t N> std::string privilege_list(int32_t mask, const NamedBit (&order)[N])
{
    std::string list;
    for (const NamedBit& p : order)
        if ((mask & p.bit) != 0)
            list += std::string(p.name) + ", ";
    // Each entry ends in a comma and a blank, so the last comma sits at size - 2. The test for an
    // empty list keeps that index from wrapping below zero. Bits outside the table are ignored, so
    // a mask of 1 yields an empty list.
    if (!list.empty())
        list[list.size() - 2] = ' ';
    return list;
}

/* The warning a GRANT or REVOKE that changed nothing (or less than asked) gives, as the
 * second DBMS's refusal. */
int refuse_unchanged(DB_CONTEXT* ctx, int32_t number, const DbPqSession* s)
{
    // The statement itself succeeded, so there is no error record to pass on; one is built from
    // the notice. snprintf cuts a long notice to the size of the text field.
    DB_ORACLE_ERROR rec{};
    rec.native = number;
    std::snprintf(rec.text, sizeof rec.text, "PostgreSQL: %s (SQLSTATE %s)", s->last_notice.c_str(),
                  s->last_notice_sqlstate);
    db_ctx_set_dbms_error(ctx, rec);
    return VX_INVALID_GRANT_REVOKE;
}

/* One GRANT or REVOKE and the mapping of its failures. */
int execute_grant(DB_CONTEXT* ctx, const std::string& sql, bool grant)
{
    // Without clearing the state first, a warning left by an earlier statement could be taken for
    // this one's and turn a good GRANT into a refusal.
    DbPqSession* s = db_ctx_session(ctx);
    if (s != nullptr)
        s->last_notice_sqlstate[0] = '\0';
    const int rc = db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
    // Memory exhaustion is returned as it is, before the error number is looked up and mapped.
    if (rc == VX_OUT_OF_SVMEM)
        return rc;
    if (rc == 0) {
        if (s != nullptr && std::strcmp(s->last_notice_sqlstate, grant ? "01007" : "01006") == 0)
            return refuse_unchanged(ctx, grant ? kGrantToSelf : kRevokeNotGranted, s);
        return 0;
    }
    // The codes for a missing table and for missing privileges share one result, so a caller
    // cannot tell a hidden table from a forbidden one by the return value.
    const int32_t number = db_table_ddl_error(ctx);
    if (number == DB_ORA_TABLE_NOT_FOUND || number == DB_ORA_PRIVILEGES)
        return VX_NO_PERMISSIONS;
    // The same number can stand for other missing objects, so the message must also begin with the
    // 17 characters that name a role. Only then is the recorded number replaced by kUnknownUser.
    if (number == DB_ORA_OBJECT_NOT_FOUND &&
        std::strncmp(ctx->error.err_msg1, "PostgreSQL: role ", 17) == 0) {
        ctx->error.ext_error = kUnknownUser;
        return VX_BAD_LOGIN_USER;
    }
    return VX_DBMS_ERROR;
}

int grant_revoke(DB_CONTEXT* ctx, const char* table, int32_t mask, int32_t option, const char* user,
                 bool grant)
{
    // Old errors are cleared first, so that the record read after a failure belongs to this call.
    // The whole text is built before anything runs; a refused name or mask therefore never reaches
    // the server.
    db_ctx_clear_error(ctx);
    std::string sql;
    const int rc = db_table_grant_statement(ctx, table, mask, option, user, grant ? 1 : 0, &sql);
    return rc != 0 ? rc : execute_grant(ctx, sql, grant);
}

/* One grantee's privileges of the source, split by grant option. */
struct GranteeGrants {
    std::string grantee;
    // Both lists hold privilege names separated by commas, ready to be placed in a GRANT; an empty
    // list means that no statement is needed.
    std::string with_option;
    std::string plain;
};

// Adds only what is absent, so no privilege is named twice: "SELECT,UPDATE" becomes
// "SELECT,UPDATE, INSERT, DELETE", and a list without UPDATE stays as it is.
void widen_update(std::string* list)
{
    if (list->find("UPDATE") == std::string::npos)
        return;
    if (list->find("INSERT") == std::string::npos)
        *list += ", INSERT";
    if (list->find("DELETE") == std::string::npos)
        *list += ", DELETE";
}

// WITH GRANT OPTION applies to a whole statement, so the two lists need separate GRANTs. The
// parameter g is a copy, which lets the plain list be widened without changing the caller's entry.
int grant_copied(DB_CONTEXT* ctx, GranteeGrants g, const std::string& target, int32_t widen)
{
    std::string grantee;
    // The grantee comes from the dictionary but is still joined into SQL text unquoted, so it
    // passes the same check as a name given by a caller.
    int rc = check_grantee(ctx, g.grantee.c_str(), &grantee);
    if (rc != 0)
        return rc;
    if (!g.with_option.empty() && db_execute_immediate(ctx,
                                                       ("GRANT " + g.with_option + " ON " + target +
                                                        " TO " + grantee + " WITH GRANT OPTION")
                                                           .c_str(),
                                                       1, DB_EXEC_DEFAULT) != 0)
        return VX_DBMS_ERROR;
    if (g.plain.empty())
        return 0;
    if (widen != 0)
        widen_update(&g.plain);
    return db_execute_immediate(ctx,
                                ("GRANT " + g.plain + " ON " + target + " TO " + grantee).c_str(),
                                1, DB_EXEC_DEFAULT) != 0
               ? VX_DBMS_ERROR
               : 0;
}

int copy_grants(DB_CONTEXT* ctx, const char* source, const char* target, int32_t widen)
{
    char user[DB_NAME_TEXT_SIZE] = "";
    char owner[32], table[160], target_owner[32], target_name[160];
    int rc = DB_instance_get_current_user(ctx, user);
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, source, nullptr, nullptr, owner, table);
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, target, nullptr, nullptr, target_owner,
                                              target_name);
    if (rc != 0)
        return rc;
    // The query below filters by table name only, without an owner. Without this test, another
    // owner's table would be answered with the grants of the user's own table of the same name.
    if (strcasecmp(owner, user) != 0)
        return VX_INVALID_PARAM_VALUE; /* the grants the user made: on its own tables */
    DbTableQuery q(ctx);
    // The order by grantee is required: the loop compares each row only with the last entry, and
    // unsorted rows would split one grantee over several entries.
    rc = q.open("SELECT DISTINCT grantee, privilege, grantable FROM " +
                    db_dictionary_name(ctx, "user_tab_privs_made") +
                    " WHERE table_name = :1 AND privilege IN ('SELECT', 'UPDATE', 'INSERT', "
                    "'DELETE') ORDER BY grantee, privilege",
                {table}, 3, 64);
    /* read whole first: the GRANTs commit, which would end the query's cursor */
    std::vector<GranteeGrants> grants;
    while (rc == 0 && (rc = q.next()) == 0) {
        // A new entry starts when the grantee changes. The rows BOB SELECT NO, BOB UPDATE YES give
        // one entry with plain "SELECT" and with_option "UPDATE".
        if (grants.empty() || grants.back().grantee != q.value(0))
            grants.push_back({q.value(0), "", ""});
        std::string& list =
            strcasecmp(q.value(2), "YES") == 0 ? grants.back().with_option : grants.back().plain;
        list.append(list.empty() ? "" : ",").append(q.value(1));
    }
    if (rc != DB_ORA_NO_DATA)
        return rc;
    const std::string object = std::string(target_owner) + "." + target_name;
    for (const GranteeGrants& g : grants)
        if ((rc = grant_copied(ctx, g, object, widen)) != 0)
            return rc;
    return 0;
}

} // namespace

// Names are checked before the mask, so a bad name is reported even when the mask is empty as
// well. The output is written only on success, and option has no effect on a REVOKE.
int db_table_grant_statement(DB_CONTEXT* ctx, const char* table, int32_t mask, int32_t option,
                             const char* user, int32_t grant, std::string* out)
{
    char owner[32], name[160];
    std::string grantee;
    int rc = db_table_parse_name_with_default(ctx, table, nullptr, nullptr, owner, name);
    if (rc == 0)
        rc = check_grantee(ctx, user, &grantee);
    if (rc != 0)
        return rc;
    const std::string list =
        grant != 0 ? privilege_list(mask, kGrantOrder) : privilege_list(mask, kRevokeOrder);
    if (list.empty())
        return VX_INVALID_PARAM_VALUE; /* no privilege to grant or revoke */
    const std::string object = std::string(owner) + "." + name;
    *out = grant != 0 ? "GRANT " + list + " ON " + object + " to " + grantee +
                            (option != 0 ? " WITH GRANT OPTION" : "")
                      : "REVOKE " + list + " ON " + object + " from " + grantee;
    return 0;
}

int S_get_global_privileges(DB_CONTEXT* ctx, int32_t* mask)
{
    if (ctx == nullptr || mask == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        // A separate flag is needed because 0 is a valid mask. It is set only after a successful
        // read, so a failed read is tried again on the next call. While it stays set, privileges
        // changed on the server are not seen through this context.
        if (ctx->global_privileges_read == 0) {
            int32_t read = 0;
            const int rc = read_global(ctx, &read);
            if (rc != 0)
                return rc;
            ctx->global_privileges = read;
            ctx->global_privileges_read = 1;
        }
        *mask = ctx->global_privileges;
        return 0;
    });
}

// The mask is set to 0 before the work begins, so after the pointer check any failure leaves the
// caller with no privileges rather than an old value.
int DB_table_get_permissions(DB_CONTEXT* ctx, const char* user, const char* table, int32_t* mask)
{
    if (ctx == nullptr || user == nullptr || table == nullptr || mask == nullptr)
        return VX_INVALID_POINTER;
    *mask = 0;
    return db_guard([&] { return permissions(ctx, user, table, mask); });
}

int DB_table_get_grantee_permissions(DB_CONTEXT* ctx, const char* grantee, const char* table,
                                     int32_t* mask)
{
    return DB_table_get_permissions(ctx, grantee, table, mask);
}

int DB_table_grant_access(DB_CONTEXT* ctx, const char* table, int32_t mask, int32_t grant_option,
                          const char* grantee)
{
    if (ctx == nullptr || table == nullptr || grantee == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return grant_revoke(ctx, table, mask, grant_option, grantee, true); });
}

int DB_table_revoke_access(DB_CONTEXT* ctx, const char* table, int32_t mask, const char* user)
{
    if (ctx == nullptr || table == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    // The option is passed as 0, since a REVOKE carries no grant option clause.
    return db_guard([&] { return grant_revoke(ctx, table, mask, 0, user, false); });
}

int db_table_copy_grants(DB_CONTEXT* ctx, const char* source, const char* target, int32_t widen)
{
    if (ctx == nullptr || source == nullptr || target == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return copy_grants(ctx, source, target, widen); });
}
