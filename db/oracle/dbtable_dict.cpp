/*
 * db/oracle/dbtable_dict.cpp
 *    The dictionary views of an instance.
 *
 * INTERFACE ROUTINES
 *    See dbtable_dict.h.
 *
 * NOTES
 *    A user_ and an all_ view of the same objects come from one text: the all_ form adds the
 *    owner column and limits the rows to the objects the session user may use, the user_ form
 *    limits them to the session user's schema. The views run pg_catalog's functions as their
 *    reader, so privilege tests name session_user and pg_sequence_last_value is asked only of
 *    a sequence its reader may read (it fails otherwise).
 */
#include "db/oracle/dbtable_dict.h"

#include <string>
#include <vector>

#include "db/interface/dbinit.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"

namespace {

/* Schemas whose objects no view lists: the system's own and the temporary ones. */
const char* const kUserSchema = "n.nspname NOT LIKE 'pg\\_%' AND n.nspname <> 'information_schema'";

/* The session user's own schema. */
const char* const kOwnSchema = "n.nspname = session_user";

/* The session user may use relation c: owns it (through a role too) or holds a privilege on
 * it. */
const char* const kRelationUsable =
    "(pg_catalog.pg_has_role(session_user, c.relowner, 'USAGE') OR "
    "pg_catalog.has_table_privilege(session_user, c.oid, "
    "'SELECT, INSERT, UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER'))";

/* has_sequence_privilege fails on any other relation, and the planner may test c's rows before
 * the join with pg_sequence has left only sequences */
const char* const kSequenceUsable =
    "(pg_catalog.pg_has_role(session_user, c.relowner, 'USAGE') OR "
    "(CASE WHEN c.relkind = 'S' THEN pg_catalog.has_sequence_privilege(session_user, c.oid, "
    "'SELECT, USAGE, UPDATE') END))";

/* text with every occurrence of token replaced by value */
std::string replace_all(std::string text, const std::string& token, const std::string& value)
{
    // The search goes on behind the inserted value, so a value that contains the token is not
    // expanded again and the loop ends. The token must not be empty, since an empty one is found
    // at every position.
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
    return text;
}

// The trailing comma is part of the fragment: it is put straight before the first column of a
// SELECT list. PostgreSQL folds unquoted names to lower case, while the readers of these views
// compare with upper-case names, hence upper().
const char* const kOwnerColumn = "upper(n.nspname)::varchar AS owner, ";

/* One view: its name and its SELECT text. */
struct View {
    // Without a schema; db_dictionary_views_create puts the admin schema in front.
    std::string name;
    // Complete SQL with both markers already replaced, ready to follow "CREATE OR REPLACE VIEW ...
    // AS".
    std::string select;
};

/* The two forms of one text: "@OWNER@" stands for the all_ form's owner columns, "@SCOPE@" for
 * the rows' limit. */
void add_pair(std::vector<View>* views, const char* object, const std::string& owner_columns,
              const std::string& text, const char* usable)
{
    // The fragments for the scope refer to the aliases n (pg_namespace) and c (pg_class), so every
    // text given to add_pair has to join both under these names. The usable condition goes into
    // the all_ form alone; the user_ form is limited by schema, with no privilege test.
    const std::string all_scope = std::string(kUserSchema) + " AND " + usable;
    views->push_back(
        {std::string("all_") + object,
         replace_all(replace_all(text, "@OWNER@", owner_columns), "@SCOPE@", all_scope)});
    views->push_back({std::string("user_") + object,
                      replace_all(replace_all(text, "@OWNER@", ""), "@SCOPE@", kOwnSchema)});
}

// Each view reads pg_catalog or a fixed list of values and none reads another, so their order here
// is free. It only sets the order in which they are created and named in the grant.
std::vector<View> dictionary_views()
{
    std::vector<View> v;
    // Partitions are left out, so a partitioned table appears once, under its parent's name. The
    // LEFT JOIN keeps a table that has no statistics row. GREATEST ignores nulls: with only an
    // automatic analyze recorded, that time is given, and with neither the column is null.
    add_pair(&v, "tables", kOwnerColumn,
             "SELECT @OWNER@upper(c.relname)::varchar AS table_name, "
             "(GREATEST(s.last_analyze, s.last_autoanalyze) AT TIME ZONE 'UTC')::timestamp(0) "
             "AS last_analyzed "
             "FROM pg_catalog.pg_class c "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "LEFT JOIN pg_catalog.pg_stat_all_tables s ON s.relid = c.oid "
             "WHERE c.relkind IN ('r', 'p') AND NOT c.relispartition AND @SCOPE@",
             kRelationUsable);
    // An index lives in its table's schema in PostgreSQL, so one schema name serves as both
    // owners. The scope is tested on the table (c), not on the index (ic), because privileges are
    // held on tables. The two ityp columns are null for a btree index; a gist index gives
    // PG_CATALOG and GIST.
    add_pair(&v, "indexes",
             "upper(n.nspname)::varchar AS owner, upper(n.nspname)::varchar AS table_owner, ",
             "SELECT @OWNER@upper(ic.relname)::varchar AS index_name, "
             "upper(c.relname)::varchar AS table_name, "
             "(CASE WHEN i.indisunique THEN 'UNIQUE' ELSE 'NONUNIQUE' END)::varchar "
             "AS uniqueness, "
             "(CASE WHEN am.amname <> 'btree' THEN 'PG_CATALOG' END)::varchar AS ityp_owner, "
             "(CASE WHEN am.amname <> 'btree' THEN upper(am.amname::text) END)::varchar "
             "AS ityp_name, "
             "pg_catalog.array_to_string(ic.reloptions, ',')::varchar AS parameters "
             "FROM pg_catalog.pg_index i "
             "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
             "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "JOIN pg_catalog.pg_am am ON am.oid = ic.relam "
             "WHERE @SCOPE@",
             kRelationUsable);
    /* key columns only (no INCLUDE columns), an expression by its text */
    add_pair(&v, "ind_columns",
             "upper(n.nspname)::varchar AS index_owner, "
             "upper(n.nspname)::varchar AS table_owner, ",
             "SELECT @OWNER@upper(ic.relname)::varchar AS index_name, "
             "upper(c.relname)::varchar AS table_name, "
             "upper(COALESCE(a.attname::text, "
             "pg_catalog.pg_get_indexdef(i.indexrelid, k.position::int, true)))::varchar "
             "AS column_name, "
             "k.position::int AS column_position, "
             "(CASE WHEN (i.indoption[(k.position - 1)::int]::int & 1) <> 0 THEN 'DESC' "
             "ELSE 'ASC' END)::varchar AS descend "
             "FROM pg_catalog.pg_index i "
             "JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid "
             "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "CROSS JOIN LATERAL pg_catalog.unnest(i.indkey::int2[]) WITH ORDINALITY "
             "AS k(attnum, position) "
             "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.attnum "
             "AND k.attnum > 0 "
             "WHERE k.position <= i.indnkeyatts AND @SCOPE@",
             kRelationUsable);
    // The last value is null until the sequence has been used, and the start value is then given.
    // With start 1 and increment 5, an unused sequence shows 1, and one that last gave 11 shows
    // 16. The sum is taken in numeric, so a last value near the bigint limit does not overflow.
    add_pair(
        &v, "sequences", "upper(n.nspname)::varchar AS sequence_owner, ",
        "SELECT @OWNER@upper(c.relname)::varchar AS sequence_name, "
        "s.seqincrement AS increment_by, "
        /* the next value it gives; NULL to a reader who may not read it */
        "CASE WHEN c.relkind = 'S' AND pg_catalog.has_sequence_privilege(c.oid, 'SELECT, USAGE') "
        "THEN "
        "COALESCE(pg_catalog.pg_sequence_last_value(c.oid::regclass)::numeric + "
        "s.seqincrement, s.seqstart::numeric) END AS last_number "
        "FROM pg_catalog.pg_sequence s "
        "JOIN pg_catalog.pg_class c ON c.oid = s.seqrelid "
        "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
        "WHERE c.relkind = 'S' AND @SCOPE@",
        kSequenceUsable);

    // list_tables reads this view. Its SELECT-only form has no privilege test of its own, so the
    // limit to relations the session user owns or holds some privilege on comes from here. A table
    // with INSERT alone therefore has a row. Materialized views count as VIEW and foreign tables
    // as TABLE; sequences have rows too, which list_tables filters out by type.
    v.push_back({"all_catalog",
                 std::string("SELECT upper(n.nspname)::varchar AS owner, "
                             "upper(c.relname)::varchar AS table_name, "
                             "(CASE WHEN c.relkind IN ('v', 'm') THEN 'VIEW' WHEN c.relkind = 'S' "
                             "THEN 'SEQUENCE' ELSE 'TABLE' END)::varchar AS table_type "
                             "FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f', 'S') AND "
                             "NOT c.relispartition AND ") +
                     kUserSchema + " AND " + kRelationUsable});
    // The ELSE branch gives R to foreign keys only because the WHERE clause admits just the four
    // kinds; another kind added there needs its own WHEN. A check constraint has no index, and the
    // LEFT JOIN keeps it with a null index_name. For a foreign key, conindid is the index on the
    // referenced table, so index_name does not belong to table_name.
    v.push_back({"all_constraints",
                 std::string("SELECT upper(n.nspname)::varchar AS owner, "
                             "upper(con.conname::text)::varchar AS constraint_name, "
                             "(CASE con.contype WHEN 'p' THEN 'P' WHEN 'u' THEN 'U' WHEN 'c' "
                             "THEN 'C' ELSE 'R' END)::varchar AS constraint_type, "
                             "upper(c.relname)::varchar AS table_name, "
                             "(CASE WHEN con.contype = 'c' THEN "
                             "pg_catalog.pg_get_expr(con.conbin, con.conrelid) END)::varchar "
                             "AS search_condition, "
                             "'ENABLED'::varchar AS status, "
                             "upper(xc.relname)::varchar AS index_name "
                             "FROM pg_catalog.pg_constraint con "
                             "JOIN pg_catalog.pg_class c ON c.oid = con.conrelid "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "LEFT JOIN pg_catalog.pg_class xc ON xc.oid = con.conindid "
                             "WHERE con.contype IN ('p', 'u', 'c', 'f') AND ") +
                     kUserSchema + " AND " + kRelationUsable});
    // PostgreSQL keeps the rows of dropped columns in pg_attribute and gives system columns
    // negative numbers, hence the two tests on a. The LEFT JOIN keeps columns without a default;
    // data_default and default_length are then both null.
    v.push_back({"user_tab_columns",
                 std::string("SELECT upper(c.relname)::varchar AS table_name, "
                             "upper(a.attname::text)::varchar AS column_name, "
                             "pg_catalog.pg_get_expr(d.adbin, d.adrelid)::varchar "
                             "AS data_default, "
                             "length(pg_catalog.pg_get_expr(d.adbin, d.adrelid))::int "
                             "AS default_length "
                             "FROM pg_catalog.pg_attribute a "
                             "JOIN pg_catalog.pg_class c ON c.oid = a.attrelid "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND "
                             "d.adnum = a.attnum AND a.attgenerated = '' "
                             "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND a.attnum > 0 AND "
                             "NOT a.attisdropped AND ") +
                     kOwnSchema});
    /* the owner's own entry of an ACL is no grant */
    v.push_back({"user_tab_privs_made",
                 std::string("SELECT (CASE WHEN p.grantee = 0 THEN 'PUBLIC' ELSE "
                             "upper(r.rolname::text) END)::varchar AS grantee, "
                             "upper(c.relname)::varchar AS table_name, "
                             "p.privilege_type::varchar AS privilege, "
                             "(CASE WHEN p.is_grantable THEN 'YES' ELSE 'NO' END)::varchar "
                             "AS grantable "
                             "FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "CROSS JOIN LATERAL pg_catalog.aclexplode(c.relacl) p "
                             "LEFT JOIN pg_catalog.pg_roles r ON r.oid = p.grantee "
                             "WHERE p.grantee <> c.relowner AND ") +
                     kOwnSchema});
    // DISTINCT is needed by the list query, which counts rows per table and compares the count
    // with the number of privileges. SELECT received both directly and through a role would
    // otherwise count as 2 and pass for SELECT and UPDATE. Grantee 0 is PUBLIC and no role, so the
    // CASE settles it before pg_has_role is asked. Relations the session user itself owns are left
    // out.
    v.push_back({"all_tab_privs_recd",
                 std::string("SELECT DISTINCT upper(n.nspname)::varchar AS owner, "
                             "upper(c.relname)::varchar AS table_name, "
                             "p.privilege_type::varchar AS privilege "
                             "FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "CROSS JOIN LATERAL pg_catalog.aclexplode(c.relacl) p "
                             "WHERE c.relowner <> (SELECT r.oid FROM pg_catalog.pg_roles r "
                             "WHERE r.rolname = session_user) AND "
                             "(CASE WHEN p.grantee = 0 THEN true ELSE "
                             "pg_catalog.pg_has_role(session_user, p.grantee, 'USAGE') END) "
                             "AND ") +
                     kUserSchema});
    // All or nothing: the EXISTS does not depend on p, so a superuser sees the whole list and
    // anyone else no row.
    v.push_back({"user_sys_privs",
                 "SELECT p.privilege::varchar AS privilege FROM (VALUES ('SELECT ANY TABLE'), "
                 "('INSERT ANY TABLE'), ('UPDATE ANY TABLE'), ('DELETE ANY TABLE'), "
                 "('CREATE ANY SEQUENCE'), ('SELECT ANY SEQUENCE'), ('DROP ANY SEQUENCE'), "
                 "('CREATE ANY VIEW'), ('DROP ANY VIEW'), ('CREATE ANY TRIGGER'), "
                 "('CREATE ANY PROCEDURE'), ('EXECUTE ANY PROCEDURE'), ('DROP ANY PROCEDURE')) "
                 "AS p(privilege) WHERE EXISTS (SELECT 1 FROM pg_catalog.pg_roles r "
                 "WHERE r.rolname = session_user AND r.rolsuper)"});
    // A member of both roles gets four rows, a member of pg_read_all_data alone gets one.
    // pg_has_role raises an error for a role name the server does not know, so both roles must
    // exist for the view to be readable. It is true of every role for a superuser, who thus has
    // rows here as well as in user_sys_privs.
    v.push_back({"role_sys_privs",
                 "SELECT p.privilege::varchar AS privilege FROM (VALUES "
                 "('pg_read_all_data', 'SELECT ANY TABLE'), "
                 "('pg_write_all_data', 'INSERT ANY TABLE'), "
                 "('pg_write_all_data', 'UPDATE ANY TABLE'), "
                 "('pg_write_all_data', 'DELETE ANY TABLE')) AS p(role_name, privilege) "
                 "WHERE pg_catalog.pg_has_role(session_user, p.role_name::name, 'USAGE')"});
    // Internal triggers, which PostgreSQL makes to enforce constraints, are left out. Only the
    // state D reads as DISABLED; a trigger that fires just in replica mode still shows as ENABLED.
    // The schema tested is that of the trigger's table.
    v.push_back(
        {"user_triggers", std::string("SELECT upper(t.tgname::text)::varchar AS trigger_name, "
                                      "(CASE t.tgenabled WHEN 'D' THEN 'DISABLED' ELSE 'ENABLED' "
                                      "END)::varchar AS status "
                                      "FROM pg_catalog.pg_trigger t "
                                      "JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid "
                                      "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                      "WHERE NOT t.tgisinternal AND ") +
                              kOwnSchema});
    return v;
}

} // namespace

// Can be run again on an instance that has the views, since each is created or replaced. The first
// failing step ends the run with its code, and the views made up to then are left to the caller's
// transaction.
int db_dictionary_views_create(DB_CONTEXT* ctx)
{
    /* the caller's transaction decides: an installation holds its commits, so do we */
    HoldCommits hold(ctx);
    // The schema must be ready before any CREATE VIEW names it.
    int rc = db_instance_prepare_schema(ctx);
    if (rc != 0)
        return rc;
    std::string role;
    // Asked for before the loop, so that a failure here comes before any view has been touched.
    if ((rc = db_instance_role_name(ctx, &role)) != 0)
        return rc;
    const std::string admin = ctx->admin_schema; /* checked and lower-cased at the open */
    // One statement collects every view: GRANT SELECT ON, then admin.all_tables, admin.user_tables
    // and so on, then TO and the role.
    std::string grant = "GRANT SELECT ON ";
    bool first = true;
    for (const View& view : dictionary_views()) {
        // Replacing keeps the privileges already granted on a view, but PostgreSQL accepts it only
        // if the existing columns keep their names, order and types. A new column must therefore
        // go at the end of a SELECT list; in a pair with owner columns this holds for both forms.
        const std::string create =
            "CREATE OR REPLACE VIEW " + admin + "." + view.name + " AS " + view.select;
        if ((rc = db_execute_immediate(ctx, create.c_str(), 1, DB_EXEC_DEFAULT)) != 0)
            return rc;
        grant += (first ? "" : ", ") + admin + "." + view.name;
        first = false;
    }
    grant += " TO " + role;
    // Runs last because a grant fails on a view that does not exist. The views filter by
    // session_user, so this one grant to the role serves all its members while each sees rows of
    // their own.
    return db_execute_immediate(ctx, grant.c_str(), 1, DB_EXEC_DEFAULT);
}
