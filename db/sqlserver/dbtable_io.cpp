/*
 * db/sqlserver/dbtable_io.cpp
 *    Business tables: creation, columns, emptying, dropping with the id generator of a
 *    registration, renaming, CHECK constraints, attribute indexes, and the grants of a table
 *    copied to the objects made for it.
 *
 * INTERFACE ROUTINES
 *    DB_table_create, S_get_native_type, DB_table_add_column, DB_table_drop_column,
 *    DB_table_truncate, DB_table_drop, DB_table_rename, db_table_copy_check_constraints,
 *    db_table_get_check_constraints, db_table_add_check_constraint
 *    DB_table_create_index, DB_table_create_indexes, DB_table_describe_indexes,
 *    DB_table_drop_index, DB_table_get_name_from_index_name, db_table_copy_indexes
 *    db_table_copy_grants
 *
 * NOTES
 *    PostgreSQL forms: blobs are bytea and dates timestamp; the text-in-row option of a
 *    keyword has nothing to set (PostgreSQL keeps long values out of the row by itself), so no
 *    statement follows the create; a clustered index choice of a keyword makes a plain index
 *    (PostgreSQL keeps no table order); renaming is ALTER TABLE ... RENAME TO; CHECK
 *    constraints are read from pg_constraint (NOT NULL columns are not constraints there).
 *    Storage clauses of keywords are checked again before they reach DDL (-66).
 *
 *    Index names are unique per schema on PostgreSQL: a name that any index of the owner uses
 *    gives -63 (the statement-dependent mapping of dbmisc_io), and an index is dropped through
 *    a table only when it belongs to that table (-64 otherwise, the index stays).
 *
 *    Several indexes made in one call are all or none: they are made without commit and, when
 *    one fails, those made before are dropped in the same transaction before it commits.
 *
 *    Grants are read from the catalogue (aclexplode of the table's ACL); only privileges that
 *    the current user holds too are copied, as only those can be passed on. Grantee names come
 *    back quoted by the server (quote_ident), so they reach the GRANT statements as names.
 */
#include "db/sqlserver/dbtable_io.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comm/sock_io.h"
#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_config.h"
#include "db/sqlserver/dblayer_config_clause.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/common/dbpq.h"
#include "db/common/dbtable_copy.h"
#include "db/sqlserver/dbs_generator.h"
#include "db/sqlserver/dbtable_priv.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr size_t kColumnNameMax = 31;  /* column_name holds 32 bytes */
constexpr size_t kIndexNameMax = 31;   /* index_name holds 32 bytes */
constexpr size_t kCreateTableMax = 32; /* table part of a new table */

/* A column name of a definition or a caller: a regular identifier of at most 31 characters. */
int check_column_name(DB_CONTEXT* ctx, const char* name, size_t size)
{
    if (name == nullptr || strnlen(name, size) >= size)
        return VX_INVALID_IDENTIFIER;
    return db_check_name(ctx, name, kColumnNameMax);
}

/* The catalogue's (lower-case) form of a checked name. */
std::string catalogue_name(const char* name)
{
    std::string out;
    db_lower_identifier(name, &out);
    return out;
}

int run_ddl(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, db_commit_mode(ctx));
}

/* The comma-separated column list of an index, each name checked, written "a, b". */
int checked_column_list(DB_CONTEXT* ctx, const char* list, std::string* out)
{
    out->clear();
    for (const std::string& name : db_name_list_items(list != nullptr ? list : "")) {
        const int rc = check_column_name(ctx, name.c_str(), kColumnNameMax + 1);
        if (rc != 0)
            return rc;
        *out += (out->empty() ? "" : ", ") + name;
    }
    return 0;
}

/* The keyword's storage record; -87 when it has no rows. */
int read_keyword(DB_CONTEXT* ctx, const char* keyword, DB_LAYER_STORAGE_CONFIG* config)
{
    const int rc = db_read_layer_config_keyword(ctx, config, keyword);
    if (rc != 0)
        return rc;
    return config->score < 100 ? VX_INVALID_LAYER_KEYWORD : 0;
}

bool has_keyword(const char* keyword)
{
    return keyword != nullptr && keyword[0] != '\0';
}

}  // namespace

int db_split_user_table(DB_CONTEXT* ctx, const char* name, DbTableName* out)
{
    char user[DB_NAME_BUFFER] = "";
    const int rc = DB_instance_get_current_user(ctx, user);
    if (rc != 0)
        return rc;
    return db_table_parse_name_with_default(ctx, name, user, out->database, out->owner,
                                            out->table);
}

ZYL_BEGIN_DECLS

int S_get_native_type(const VX_COLUMN_DEF* column, char* text)
{
    if (column == nullptr || text == nullptr)
        return VX_INVALID_POINTER;
    const int32_t size = column->size;
    const int32_t digits = column->decimal_digits;
    auto put = [text](const char* format, long a = 0, long b = 0) {
        std::snprintf(text, DB_NATIVE_TYPE_SIZE, format, a, b);
        return 0;
    };
    switch (column->zyl_type) {
    case VX_SMALLINT_TYPE:
        if (size <= 5 && digits == 0)
            return put(" SMALLINT");
        break;
    case VX_INTEGER_TYPE:
        if ((size == 0 || (size >= 5 && size <= 10)) && digits == 0)
            return put(" INTEGER");
        break;
    case VX_FLOAT_TYPE:
        if (size == 0 && digits == 0)
            return put(" REAL");
        if (size <= 6 && digits >= 1)
            return put(" NUMERIC(%ld,%ld)", size, digits);
        break;
    case VX_DOUBLE_TYPE:
        if ((size == 0 && digits == 0) || size > 28)
            return put(" FLOAT(53)");
        if ((size >= 7 && size <= 28 && digits >= 1) || (size >= 10 && size <= 28))
            return put(" NUMERIC(%ld,%ld)", size, digits);
        break;
    case VX_STRING_TYPE:
        if (size == 0 && digits == 0)
            return put(" VARCHAR(255)");
        if (size >= 1)
            return put(" VARCHAR(%ld)", size);
        break;
    case VX_BLOB_TYPE:
        return put(" BYTEA");
    case VX_DATE_TYPE:
        return put(" TIMESTAMP");
    default:
        VXS_print_debug(stderr, "S_get_native_type()::Invalid column type (%d)\n",
                        column->zyl_type);
        return VX_INVALID_COLUMN_TYPE;
    }
    return VX_INVALID_COLUMN_DEF;
}

ZYL_END_DECLS

namespace {

/* " name TYPE NULL" of one column definition. */
int column_text(DB_CONTEXT* ctx, const VX_COLUMN_DEF& column, std::string* out)
{
    int rc = check_column_name(ctx, column.column_name, sizeof column.column_name);
    if (rc != 0)
        return rc;
    char type[DB_NATIVE_TYPE_SIZE];
    rc = S_get_native_type(&column, type);
    if (rc != 0)
        return rc;
    *out = std::string(" ") + column.column_name + type +
           (column.nulls_allowed == 1 ? " NULL" : " NOT NULL");
    return 0;
}

/* " <clause>" of the keyword's record that pick chooses, for position; "" without a keyword or
 * for an empty clause. -87 a keyword without rows, -66 a clause that is no storage clause. */
template <class Pick>
int keyword_clause(DB_CONTEXT* ctx, const char* keyword, DbClausePosition position, Pick pick,
                   std::string* out)
{
    out->clear();
    if (!has_keyword(keyword))
        return 0;
    DB_LAYER_STORAGE_CONFIG config;
    db_layer_storage_config_clear(&config);
    const int rc = read_keyword(ctx, keyword, &config);
    if (rc != 0)
        return rc;
    std::string clause;
    if (db_storage_clause_build(pick(config), position, &clause) != 0)
        return VX_INVALID_PARAM_VALUE;
    if (!clause.empty())
        *out = " " + clause;
    return 0;
}

int table_clause(DB_CONTEXT* ctx, const char* keyword, int32_t kind, std::string* out)
{
    return keyword_clause(ctx, keyword, DB_CLAUSE_TABLE, [kind](const DB_LAYER_STORAGE_CONFIG& c) {
        return kind == 1 ? c.a_storage : kind == 2 ? c.d_storage : c.b_storage;
    }, out);
}

int create_table(DB_CONTEXT* ctx, const char* table, int16_t count, const VX_COLUMN_DEF* columns,
                 const char* keyword, int32_t kind)
{
    db_ctx_clear_error(ctx);
    DbTableName name;
    int rc = db_split_user_table(ctx, table, &name);
    if (rc != 0)
        return rc;
    if (std::strlen(name.table) > kCreateTableMax)
        return VX_INVALID_IDENTIFIER;
    char user[DB_NAME_BUFFER] = "";
    if ((rc = DB_instance_get_current_user(ctx, user)) != 0)
        return rc;
    std::string sql = std::string("CREATE TABLE ") + user + "." + name.table + " (";
    for (int16_t i = 0; i < count; ++i) {
        std::string text;
        if ((rc = column_text(ctx, columns[i], &text)) != 0)
            return rc;
        sql += (i > 0 ? ", " : "") + text;
    }
    sql += ") ";
    std::string clause;
    if ((rc = table_clause(ctx, keyword, kind, &clause)) != 0)
        return rc;
    sql += clause;
    if ((rc = DB_trans_updt_start(ctx)) != 0)
        return rc;
    return run_ddl(ctx, sql);
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_table_create(DB_CONTEXT* ctx, const char* table, int16_t count,
                    const VX_COLUMN_DEF* columns, const char* keyword, int32_t kind)
{
    if (ctx == nullptr || table == nullptr || (count > 0 && columns == nullptr))
        return VX_INVALID_POINTER;
    if (count <= 0)
        return VX_INVALID_PARAM_VALUE;
    return db_guard([&] { return create_table(ctx, table, count, columns, keyword, kind); });
}

int DB_table_add_column(DB_CONTEXT* ctx, const char* table, const VX_COLUMN_DEF* column)
{
    if (ctx == nullptr || table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbTableName name;
        int rc = db_split_user_table(ctx, table, &name);
        if (rc != 0)
            return rc;
        if (column->nulls_allowed == 0)
            return VX_NOT_NULL_COLUMN;
        std::string text;
        if ((rc = column_text(ctx, *column, &text)) != 0)
            return rc;
        rc = run_ddl(ctx, "ALTER TABLE " + name.qualified() + " ADD" + text);
        if (rc != 0)
            db_debug("DB_table_add_column(%s) Execute DDL Error (%d)\n", table, rc);
        return rc;
    });
}

int DB_table_drop_column(DB_CONTEXT* ctx, const char* table, const char* column)
{
    if (ctx == nullptr || table == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbTableName name;
        int rc = db_split_user_table(ctx, table, &name);
        if (rc == 0)
            rc = check_column_name(ctx, column, kColumnNameMax + 1);
        if (rc != 0)
            return rc;
        rc = run_ddl(ctx, "ALTER TABLE " + name.qualified() + " DROP COLUMN " + column);
        if (rc != 0)
            db_debug("DB_table_drop_column(%s) Execute DDL Error (%d)\n", table, rc);
        return rc;
    });
}

int DB_table_truncate(DB_CONTEXT* ctx, const char* table)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbTableName name;
        const int rc = db_split_user_table(ctx, table, &name);
        return rc != 0 ? rc : run_ddl(ctx, "TRUNCATE TABLE " + name.qualified());
    });
}

int DB_table_rename(DB_CONTEXT* ctx, const char* old_name, const char* new_name)
{
    if (ctx == nullptr || old_name == nullptr || new_name == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbTableName from, to;
        int rc = db_split_user_table(ctx, old_name, &from);
        if (rc == 0)
            rc = db_table_parse_name_with_default(ctx, new_name, from.owner, to.database,
                                                  to.owner, to.table);
        if (rc != 0)
            return rc;
        if (db_name_compare(ctx, from.owner, to.owner) != 0)
            return VX_INVALID_PARAM_VALUE;
        rc = run_ddl(ctx, "ALTER TABLE " + from.qualified() + " RENAME TO " + to.table);
        if (rc != 0 && rc != VX_TABLE_NOT_FOUND && rc != VX_TABLE_EXISTS)
            db_debug("DB_table_rename Execute error (%d).\n", rc);
        return rc;
    });
}

ZYL_END_DECLS

/* ---- CHECK constraints ---- */

namespace {

char* copy_text(const char* s)
{
    const size_t n = std::strlen(s) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out == nullptr)
        throw std::bad_alloc();
    std::memcpy(out, s, n);
    return out;
}

void free_texts(int32_t count, char** texts)
{
    for (int32_t i = 0; texts != nullptr && i < count; ++i)
        std::free(texts[i]);
    std::free(texts);
}

/* The oid of a checked table as text, or "" when it does not exist. */
int table_oid(DB_CONTEXT* ctx, const DbTableName& name, std::string* oid)
{
    DbTextQuery q;
    q.sql = "SELECT c.oid FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n "
            "ON n.oid = c.relnamespace WHERE n.nspname = $1 AND c.relname = $2 "
            "AND c.relkind IN ('r', 'p', 'v', 'm', 'f')";
    q.params = {catalogue_name(name.owner), catalogue_name(name.table)};
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, q, &r);
    if (rc != 0)
        return rc;
    *oid = PQntuples(r.get()) > 0 ? PQgetvalue(r.get(), 0, 0) : "";
    return 0;
}

/* The oid of an existing table as text: -37 when there is none. */
int existing_table_oid(DB_CONTEXT* ctx, const char* table, std::string* oid)
{
    DbTableName name;
    int rc = db_split_user_table(ctx, table, &name);
    if (rc == 0)
        rc = table_oid(ctx, name, oid);
    if (rc == 0 && oid->empty())
        rc = VX_TABLE_NOT_FOUND;
    return rc;
}

}  // namespace

int db_table_get_check_constraints(DB_CONTEXT* ctx, const char* table, int32_t* count,
                                   char*** names, char*** clauses)
{
    if (ctx == nullptr || table == nullptr || count == nullptr || names == nullptr ||
        clauses == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *names = nullptr;
    *clauses = nullptr;
    return db_guard([&]() -> int {
        std::string oid;
        int rc = existing_table_oid(ctx, table, &oid);
        if (rc != 0)
            return rc;
        DbTextQuery q;
        q.sql = db_check_constraints_query("$1::oid");
        q.params = {oid};
        PgResult r;
        if ((rc = db_query_params(ctx, nullptr, q, &r)) != 0)
            return rc;
        const int rows = PQntuples(r.get());
        char** n = static_cast<char**>(std::calloc(rows > 0 ? rows : 1, sizeof(char*)));
        char** c = static_cast<char**>(std::calloc(rows > 0 ? rows : 1, sizeof(char*)));
        if (n == nullptr || c == nullptr) {
            std::free(n);
            std::free(c);
            return VX_OUT_OF_SVMEM;
        }
        try {
            for (int i = 0; i < rows; ++i) {
                n[i] = copy_text(PQgetvalue(r.get(), i, 0));
                c[i] = PQgetisnull(r.get(), i, 1) ? nullptr : copy_text(PQgetvalue(r.get(), i, 1));
            }
        } catch (const std::bad_alloc&) {
            free_texts(rows, n);
            free_texts(rows, c);
            return VX_OUT_OF_SVMEM;
        }
        *count = rows;
        *names = n;
        *clauses = c;
        return 0;
    });
}

int db_table_add_check_constraint(DB_CONTEXT* ctx, const char* table, const char* clause)
{
    if (ctx == nullptr || table == nullptr || clause == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbTableName name;
        const int rc = db_split_user_table(ctx, table, &name);
        if (rc != 0)
            return rc;
        return run_ddl(ctx, "ALTER TABLE " + name.qualified() + " ADD  CHECK (" + clause + ")");
    });
}

int db_table_copy_check_constraints(DB_CONTEXT* ctx, const char* source, const char* target)
{
    int32_t count = 0;
    char** names = nullptr;
    char** clauses = nullptr;
    int rc = db_table_get_check_constraints(ctx, source, &count, &names, &clauses);
    for (int32_t i = 0; rc == 0 && i < count; ++i)
        if (clauses[i] != nullptr)
            rc = db_table_add_check_constraint(ctx, target, clauses[i]);
    free_texts(count, names);
    free_texts(count, clauses);
    return rc;
}

/* ---- grants and the drop of a registered table ---- */

namespace {

constexpr int32_t kBatch = 100;
constexpr int32_t kGranteeSize = 130; /* a quoted name of 63 bytes, quotes doubled */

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
        g->privileges.append(g->privileges.empty() ? "" : ",").append(name);
        g->mask |= db_privilege_bit(name);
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
    /* the generator's layout looked up in the catalogue: a table of another layout stays, and
       a missing one or missing procedures leave no ERROR lines in the server's log */
    int probe = 0;
    for (const char* column : {"id_type", "base_id", "num_ids", "last_id"})
        if (probe == 0)
            probe = db_look_up_table(ctx, table, column);
    const std::string drops[] = {
        probe == VX_COLUMN_NOT_FOUND || probe == VX_TABLE_NOT_FOUND ? "" : "drop table " + table,
        "DROP FUNCTION IF EXISTS " + prefix + bare + "_get_ids(integer, integer)",
        "DROP FUNCTION IF EXISTS " + prefix + bare + "_return_ids(integer, integer, integer)"};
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
        DbTableName name;
        const int rc = db_split_user_table(ctx, table, &name);
        if (rc != 0)
            return rc;
        /* a table that is not there is found so in the catalogue, not by a failing DROP */
        const int there = db_look_up_table(ctx, name.qualified(), "");
        const int result =
            there == VX_TABLE_NOT_FOUND ? there : run_ddl(ctx, "drop table " + name.qualified());
        /* The generator goes only with its table: a failed drop keeps both. */
        if (result != 0 && result != VX_TABLE_NOT_FOUND)
            return result;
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

/* ---- attribute indexes ---- */

namespace {

/* The index name after its last full stop, checked. */
int index_name_part(DB_CONTEXT* ctx, const char* index, std::string* out)
{
    const char* dot = std::strrchr(index, '.');
    *out = dot != nullptr ? dot + 1 : index;
    return db_check_name(ctx, out->c_str(), kIndexNameMax);
}

/* " <clause>" of the keyword's index-user clause for the table kind. A clustered choice
 * (A_ or B_CLUSTER_USER) makes a plain index: PostgreSQL keeps no table order that later
 * writes would follow. */
int index_clause(DB_CONTEXT* ctx, const char* keyword, int32_t kind, std::string* out)
{
    return keyword_clause(ctx, keyword, DB_CLAUSE_INDEX, [kind](const DB_LAYER_STORAGE_CONFIG& c) {
        return kind == 1 ? c.a_index_user : c.b_index_user;
    }, out);
}

/* CREATE [UNIQUE] INDEX text of checked names. */
std::string create_index_text(bool unique, const std::string& index, const DbTableName& table,
                              const std::string& columns)
{
    return std::string("CREATE ") + (unique ? "UNIQUE" : "") + " INDEX " + index + " on " +
           table.qualified() + " (" + columns + ") ";
}

/* The column list of a definition, each name checked. */
int definition_columns(DB_CONTEXT* ctx, const VX_INDEX_DEF& def, std::string* out)
{
    out->clear();
    if (def.num_columns <= 0 || def.column_names == nullptr)
        return VX_INVALID_PARAM_VALUE;
    for (int16_t k = 0; k < def.num_columns; ++k) {
        const int rc = check_column_name(ctx, def.column_names[k], kColumnNameMax + 1);
        if (rc != 0)
            return rc;
        *out += (k > 0 ? ", " : "") + std::string(def.column_names[k]);
    }
    return 0;
}

/* One row per key column of the indexes of a table (by oid text), in index and column order;
 * expression columns are not listed. */
constexpr const char* kIndexColumns =
    "SELECT upper(ic.relname), ix.indisunique, upper(a.attname), "
    "(ix.indoption[k.n - 1] & 1) = 0 "
    "FROM pg_catalog.pg_index ix JOIN pg_catalog.pg_class ic ON ic.oid = ix.indexrelid "
    "CROSS JOIN LATERAL unnest(ix.indkey::int2[]) WITH ORDINALITY AS k(attnum, n) "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = ix.indrelid AND a.attnum = k.attnum "
    "WHERE ix.indrelid = $1::oid AND k.n <= ix.indnkeyatts ORDER BY ic.relname, k.n";

bool same_index(const PGresult* r, int a, int b)
{
    return std::strcmp(PQgetvalue(r, a, 0), PQgetvalue(r, b, 0)) == 0;
}

/* The definitions of the rows of kIndexColumns in the block form. 0, -12 or -66. */
int index_defs_from(const PGresult* r, int16_t* count, VX_INDEX_DEF** defs)
{
    const int rows = PQntuples(r);
    int indexes = 0;
    for (int i = 0; i < rows; ++i)
        indexes += (i == 0 || !same_index(r, i, i - 1));
    if (indexes > INT16_MAX)
        return VX_INVALID_PARAM_VALUE;
    auto* out = static_cast<VX_INDEX_DEF*>(std::calloc(indexes > 0 ? indexes : 1,
                                                       sizeof(VX_INDEX_DEF)));
    if (out == nullptr)
        return VX_OUT_OF_SVMEM;
    int current = -1;
    for (int i = 0; i < rows;) {
        int columns = 1;
        while (i + columns < rows && same_index(r, i, i + columns))
            ++columns;
        VX_INDEX_DEF& d = out[++current];
        if (columns > INT16_MAX ||
            SO_alloc_index_columns(&d, static_cast<int16_t>(columns)) != 0) {
            SO_free_index_defs(static_cast<int16_t>(current + 1), out);
            return VX_OUT_OF_SVMEM;
        }
        std::snprintf(d.index_name, sizeof d.index_name, "%s", PQgetvalue(r, i, 0));
        d.unique = PQgetvalue(r, i, 1)[0] == 't';
        for (int k = 0; k < columns; ++k, ++i) {
            std::snprintf(d.column_names[k], SO_INDEX_COLUMN_SLOT, "%s", PQgetvalue(r, i, 2));
            d.ascending[k] = PQgetvalue(r, i, 3)[0] == 't';
        }
    }
    *count = static_cast<int16_t>(indexes);
    *defs = out;
    return 0;
}

int describe_indexes(DB_CONTEXT* ctx, const char* table, int16_t* count, VX_INDEX_DEF** defs)
{
    std::string oid;
    int rc = existing_table_oid(ctx, table, &oid);
    if (rc != 0)
        return rc;
    DbTextQuery q;
    q.sql = kIndexColumns;
    q.params = {oid};
    PgResult r;
    rc = db_query_params(ctx, nullptr, q, &r);
    return rc != 0 ? rc : index_defs_from(r.get(), count, defs);
}

/* Whether the owner's index of that name belongs to the table. */
int index_of_table(DB_CONTEXT* ctx, const DbTableName& table, const std::string& index,
                   bool* found)
{
    DbTextQuery q;
    q.sql = "SELECT count(*) FROM pg_catalog.pg_indexes WHERE schemaname = $1 AND "
            "tablename = $2 AND indexname = $3";
    q.params = {catalogue_name(table.owner), catalogue_name(table.table),
                catalogue_name(index.c_str())};
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, q, &r);
    *found = rc == 0 && std::strcmp(PQgetvalue(r.get(), 0, 0), "0") != 0;
    return rc;
}

int create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count, const VX_INDEX_DEF* defs,
                   const char* keyword)
{
    db_ctx_clear_error(ctx);
    int rc = 0;
    if (has_keyword(keyword)) {
        DB_LAYER_STORAGE_CONFIG config;
        db_layer_storage_config_clear(&config);
        if ((rc = read_keyword(ctx, keyword, &config)) != 0)
            return rc;
    }
    DbTableName name;
    if ((rc = db_split_user_table(ctx, table, &name)) != 0)
        return rc;
    /* Every name is checked before the first index is made. */
    std::vector<std::string> statements, names;
    for (int16_t i = 0; i < count; ++i) {
        std::string index, columns;
        if (strnlen(defs[i].index_name, sizeof defs[i].index_name) == sizeof defs[i].index_name)
            return VX_INVALID_IDENTIFIER;
        if ((rc = index_name_part(ctx, defs[i].index_name, &index)) != 0 ||
            (rc = definition_columns(ctx, defs[i], &columns)) != 0)
            return rc;
        statements.push_back(create_index_text(defs[i].unique == 1, index, name, columns));
        names.push_back(index);
    }
    size_t made = 0;
    for (; made < statements.size(); ++made)
        if ((rc = db_execute_immediate(ctx, statements[made].c_str(), 1, 2)) != 0)
            break;
    if (rc != 0) {
        /* Same transaction: the drops undo the earlier creations entirely. */
        for (size_t k = 0; k < made; ++k)
            db_execute_immediate(ctx, ("DROP INDEX " + std::string(name.owner) + "." + names[k])
                                          .c_str(), 0, 2);
    }
    if (db_commit_mode(ctx) == 1) {
        const int committed = db_commit(ctx);
        if (rc == 0)
            rc = committed;
    }
    return rc;
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_table_create_index(DB_CONTEXT* ctx, const char* table, const char* columns,
                          int32_t unique, int32_t /*ascending*/, const char* index,
                          const char* keyword, int32_t kind)
{
    if (ctx == nullptr || table == nullptr || columns == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbTableName name;
        std::string list, index_part, clause;
        int rc = db_split_user_table(ctx, table, &name);
        if (rc == 0)
            rc = checked_column_list(ctx, columns, &list);
        if (rc == 0)
            rc = index_name_part(ctx, index, &index_part);
        if (rc == 0)
            rc = index_clause(ctx, keyword, kind, &clause);
        if (rc != 0)
            return rc;
        return run_ddl(ctx, create_index_text(unique == 1, index_part, name, list) + clause);
    });
}

int DB_table_create_indexes(DB_CONTEXT* ctx, const char* table, int16_t count,
                            const VX_INDEX_DEF* defs, const char* keyword, int32_t /*kind*/)
{
    if (ctx == nullptr || table == nullptr || (count > 0 && defs == nullptr))
        return VX_INVALID_POINTER;
    return db_guard([&] { return create_indexes(ctx, table, count, defs, keyword); });
}

int DB_table_describe_indexes(DB_CONTEXT* ctx, const char* table, int16_t* count,
                              VX_INDEX_DEF** defs)
{
    if (ctx == nullptr || table == nullptr || count == nullptr || defs == nullptr)
        return VX_INVALID_POINTER;
    *count = 0;
    *defs = nullptr;
    db_ctx_clear_error(ctx);
    return db_guard([&] { return describe_indexes(ctx, table, count, defs); });
}

int DB_table_drop_index(DB_CONTEXT* ctx, const char* table, const char* index)
{
    if (ctx == nullptr || table == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbTableName name;
        int rc = db_split_user_table(ctx, table, &name);
        if (rc == 0)
            rc = db_check_name(ctx, index, 63);
        if (rc != 0)
            return rc;
        bool found = false;
        if ((rc = index_of_table(ctx, name, index, &found)) != 0)
            return rc;
        if (!found)
            return VX_INDEX_NOT_FOUND;
        rc = run_ddl(ctx, "drop index " + std::string(name.owner) + "." + index);
        return rc == VX_TABLE_NOT_FOUND ? VX_INDEX_NOT_FOUND : rc;
    });
}

int DB_table_get_name_from_index_name(DB_CONTEXT* ctx, const char* index, char* table)
{
    if (ctx == nullptr || index == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    table[0] = '\0';
    return db_guard([&]() -> int {
        /* [owner.]index: the owner restricts the search to its schema. */
        char database[32] = "", owner[32] = "", name[160] = "";
        int rc = 0;
        if (std::strchr(index, '.') != nullptr)
            rc = db_table_parse_name_with_default(ctx, index, "", database, owner, name);
        else if ((rc = db_check_name(ctx, index, kIndexNameMax)) == 0)
            std::snprintf(name, sizeof name, "%s", index);
        if (rc != 0)
            return rc;
        DbTextQuery q;
        q.sql = "SELECT DISTINCT upper(schemaname), upper(tablename) FROM pg_catalog.pg_indexes "
                "WHERE indexname = $1 AND ($2 = '' OR schemaname = $2)";
        q.params = {catalogue_name(name), owner[0] != '\0' ? catalogue_name(owner) : ""};
        PgResult r;
        if ((rc = db_query_params(ctx, nullptr, q, &r)) != 0)
            return rc;
        /* One row per table: an index of several columns is still one table. */
        if (PQntuples(r.get()) == 0)
            return VX_INDEX_NOT_FOUND;
        if (PQntuples(r.get()) > 1)
            return VX_INVALID_PARAM_VALUE;
        std::snprintf(table, DB_INDEX_TABLE_NAME_SIZE, "%s", PQgetvalue(r.get(), 0, 1));
        return 0;
    });
}

ZYL_END_DECLS

int db_table_copy_indexes(DB_CONTEXT* ctx, const char* source, const char* target,
                          const char (*skip)[DB_INDEX_TABLE_NAME_SIZE], int32_t count_skip,
                          const char (*allowed_unique)[DB_INDEX_TABLE_NAME_SIZE],
                          int32_t count_unique, const char* keyword, int32_t kind)
{
    if (ctx == nullptr || source == nullptr || target == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] {
        return db_copy_table_indexes(ctx, source, target, skip, count_skip, allowed_unique,
                                     count_unique, keyword, kind);
    });
}
