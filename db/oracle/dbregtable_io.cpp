/*
 * db/oracle/dbregtable_io.cpp
 *    The row-id column of a registered table, grants, revokes, indexes and columns of
 *    registered tables, the tables of a registration, and the locator links and metadata rows
 *    of a table.
 *
 * INTERFACE ROUTINES
 *    See dbregtable_io.h.
 */
#include "db/oracle/dbregtable_io.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/common/dbmisc_io.h"
#include "db/common/dbregtable_io.h"
#include "db/common/dbrowlock_check.h"
#include "db/common/dbrowlock_rows.h"
#include "db/interface/dbcolumn.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dblayer_io.h"
#include "db/interface/dbraster_io.h"
#include "db/interface/dbtable_io.h"
#include "db/interface/dbtable_priv.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblocator_io.h"
#include "db/oracle/dbmetadata_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbmvtable_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrascol_io.h"
#include "db/oracle/dbregistry_io.h"
#include "db/oracle/dbtable_query.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kTableObject = 1; /* metadata rows that describe a table */
const char* const kLocatorClass = "ZYL internal";
const char* const kLocatorProperty = "Locator ID";

// The result is spliced unquoted into SQL text, so the paths that use it run
// db_registration_check_names first and execute nothing when that check fails.
std::string owner_table(const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    DB_table_make_name(nullptr, reg->owner, reg->table_name, name);
    return name;
}

bool multiversioned(const REGISTRATION* reg)
{
    return (reg->object_flags & DB_REG_MULTIVERSION) != 0;
}

// True when the caller holds commits or has a user transaction open. Both commit_unless_held and
// undo test it, so in that state this code neither commits nor rolls back and the caller settles
// the whole transaction.
bool transaction_is_callers(const DB_CONTEXT* ctx)
{
    return db_commits_held(ctx) || ctx->user_transaction != 0;
}

// Returns 0 without committing when the transaction is the caller's. A failed commit is recorded
// in the context before the code is returned, so the caller finds the database's own error there.
int commit_unless_held(DB_CONTEXT* ctx)
{
    if (transaction_is_callers(ctx))
        return 0;
    if (db_oci_commit(ctx) != 0) {
        db_ctx_set_dbms_error(ctx, db_ctx_oci_error(ctx));
        return VX_DBMS_ERROR;
    }
    return 0;
}

/* Undoes the operation's open work after a failure, keeping the failure's error record. */
int undo(DB_CONTEXT* ctx, int rc)
{
    if (!transaction_is_callers(ctx)) {
        // The rollback can overwrite the context's error record, so it is copied before and put
        // back after. In a caller's transaction nothing is rolled back, and the failed operation's
        // earlier steps stay pending until the caller ends the transaction.
        const VX_ERROR saved = ctx->error;
        db_oci_rollback(ctx);
        ctx->error = saved;
    }
    return rc;
}

// The statement takes no bound values, so any name inside sql must already have passed the
// identifier check.
int run(DB_CONTEXT* ctx, const std::string& sql)
{
    return db_execute_immediate(ctx, sql.c_str(), 1, DB_EXEC_DEFAULT);
}

/* A query of one row of text values, bound by position: 0 with *out; -51 (recorded) when it
 * fails or gives no row. */
int query_row(DB_CONTEXT* ctx, const std::string& sql, const std::vector<std::string>& values,
              int32_t columns, std::vector<std::string>* out)
{
    DbTableQuery q(ctx);
    int rc = q.open(sql, values, columns, 64);
    if (rc == 0)
        rc = q.next();
    // An empty result counts as a failure here, because the queries passed in are aggregates,
    // which give exactly one row even over an empty table.
    if (rc == DB_ORA_NO_DATA)
        return VX_DBMS_ERROR;
    if (rc != 0)
        return rc;
    // The values are copied into strings, so they stay usable after the query object goes out of
    // scope at the return.
    out->clear();
    for (int32_t k = 0; k < columns; ++k)
        out->emplace_back(q.value(k));
    return 0;
}

/* ---- the row-id column ---- */

/* What the table holds now: the column's description, or -38 when it has none. */
struct RowidColumn {
    // These defaults describe a missing column. describe_rowid leaves them untouched in that case,
    // so add_rowid_column sees exists false and adds the column.
    bool exists = false;
    bool nullable = true;
};

int describe_rowid(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                   RowidColumn* out)
{
    char column[32];
    // The column list takes writable char pointers while the registration is const, hence the
    // local copy.
    std::snprintf(column, sizeof column, "%s", reg->rowid_column);
    char* columns[] = {column};
    VX_COLUMN_DEF* defs = nullptr;
    const int rc =
        DB_table_get_column_defs(ctx, nullptr, table.c_str(), nullptr, 1, columns, &defs, nullptr);
    // A missing column is a normal answer, not an error: the function returns 0 with exists still
    // false. The definitions are released on each path out, and free accepts the null they start
    // as.
    if (rc == VX_COLUMN_NOT_FOUND) {
        std::free(defs);
        return 0;
    }
    if (rc != 0) {
        std::free(defs);
        return rc;
    }
    // Both facts are taken from defs before it is freed, as the type is judged only afterwards. An
    // existing column of another type than VX_INTEGER_TYPE is refused rather than converted.
    const bool integer = defs != nullptr && defs[0].zyl_type == VX_INTEGER_TYPE;
    out->exists = true;
    out->nullable = defs != nullptr && defs[0].nulls_allowed != 0;
    std::free(defs);
    if (!integer)
        return VX_INVALID_COLUMN_TYPE;
    /* an identity column takes no numbers of ours */
    std::vector<std::string> identity;
    // The name is lowered because PostgreSQL folds unquoted identifiers to lower case in its
    // catalog. The count comes back as text, so any answer other than "0" means that the column
    // generates its own values.
    const int found = query_row(ctx,
                                "SELECT count(*) FROM pg_catalog.pg_attribute WHERE attrelid = "
                                "pg_catalog.to_regclass(:1) AND attname = lower(:2) AND "
                                "attidentity <> ''",
                                {table, reg->rowid_column}, 1, &identity);
    if (found != 0)
        return found;
    return identity[0] != "0" ? VX_INVALID_COLUMN_TYPE : 0;
}

/* -53 when the column is the layer's spatial column or the table's raster column. */
int check_not_spatial(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    // The lookup names the row-id column as the spatial column, so success means the two are the
    // same column and the request is refused. VX_LAYER_NOT_FOUND is the good outcome; any other
    // code is a real failure and is passed on.
    if ((reg->object_flags & DB_REG_LAYER) != 0) {
        LAYER* layer = nullptr;
        const int rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name,
                                                       reg->rowid_column, reg->owner, &layer);
        if (rc == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (rc != VX_LAYER_NOT_FOUND)
            return rc;
    }
    if ((reg->object_flags & DB_REG_RASTER) != 0) {
        // The record starts zeroed, so coordref is null rather than garbage if the lookup fails
        // before filling it. It is freed before the code is examined, which covers the success,
        // not-found and failure returns alike.
        VX_RASCOLINFO raster{};
        const int rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name,
                                                        reg->rowid_column, reg->owner, &raster);
        QmCoordRefFree(raster.coordref);
        if (rc == 0)
            return VX_INVALID_COLUMN_TYPE;
        if (rc != VX_RASTER_COLUMN_NOT_FOUND)
            return rc;
        // Not finding a raster column is the wanted result, so the error left by the lookup is
        // cleared and does not show up beside a return of 0.
        db_ctx_clear_error(ctx);
    }
    return 0;
}

/* The numbers the rows need: all of them from minimum_id when the values held are not unique
 * and positive, else the NULL ones after the largest id. */
struct Numbering {
    // Count of rows whose id is NULL. For a column just added to a table with rows, this is the
    // row count.
    int64_t nulls = 0;
    // Set when the held ids contain a duplicate or a value of 0 or less. Existing ids are then
    // replaced too, not only the NULL ones filled.
    bool renumber_all = false;
    // Largest id held, or 0 when the column has no value, so that numbering can always continue
    // from it.
    int64_t largest = 0;
};

int numbering_needed(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                     Numbering* out)
{
    const std::string k = reg->rowid_column;
    std::vector<std::string> row;
    // Both counts ignore NULLs, so they differ only when a value repeats. Ids 1, 2, 2, NULL give 3
    // against 2 and ask for a full renumbering; 5, 9, NULL give 2 against 2 with a minimum of 5
    // and ask only for the NULL to be filled. On an empty table the coalesce calls turn the
    // missing minimum into 1 and the missing maximum into 0, so nothing needs a number.
    const int rc = query_row(ctx,
                             "SELECT count(*) FILTER (WHERE " + k + " IS NULL), (count(" + k +
                                 ") <> count(DISTINCT " + k + ") OR coalesce(min(" + k +
                                 "), 1) <= 0)::int, coalesce(max(" + k + "), 0) FROM " + table,
                             {}, 3, &row);
    if (rc != 0)
        return rc;
    out->nulls = std::atoll(row[0].c_str());
    out->renumber_all = row[1] == "1";
    out->largest = std::atoll(row[2].c_str());
    return 0;
}

/* Numbers the rows (Numbering), locked against writes, and makes the column NOT NULL in the
 * same transaction. */
int number_rows(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                const Numbering& n, bool set_not_null, int32_t* numbered)
{
    const std::string k = reg->rowid_column;
    // A minimum_id of 0 or less is replaced by 1, which keeps the assigned ids positive as
    // numbering_needed demands.
    const int64_t minimum = reg->minimum_id > 0 ? reg->minimum_id : 1;
    // EXCLUSIVE mode still lets other sessions read the table but blocks their inserts, updates
    // and deletes, so no new NULL or duplicate can appear between the numbering and the NOT NULL
    // change.
    int rc = run(ctx, "LOCK TABLE " + table + " IN EXCLUSIVE MODE");
    if (rc == 0 && (n.renumber_all || n.nulls > 0)) {
        // This is the number just before the first one assigned. With ids 5 and 9, two NULL rows
        // and a minimum of 1, it is max(9, 0) = 9 and the rows get 10 and 11; with a minimum of
        // 100 it is max(9, 99) = 99 and they get 100 and 101. A full renumbering ignores the
        // largest id and starts at the minimum itself.
        const int64_t after = n.renumber_all ? minimum - 1 : std::max(n.largest, minimum - 1);
        // Rows are matched by ctid, their physical address, because the table may have no other
        // unique key and the ids may repeat or be NULL. The window has no ordering, so which row
        // gets which number is not defined. The cast back to integer raises an error when a number
        // passes 2147483647, and the whole update then fails.
        rc = run(ctx, "UPDATE " + table + " t SET " + k +
                          " = s.n FROM (SELECT ctid AS row_ref, "
                          "CAST(row_number() OVER () + " +
                          std::to_string(after) + " AS integer) AS n FROM " + table +
                          (n.renumber_all ? std::string() : " WHERE " + k + " IS NULL") +
                          ") s WHERE t.ctid = s.row_ref");
        if (rc == 0)
            *numbered = 0;
    }
    // SET NOT NULL is rejected while any NULL remains, so it has to follow the update. When the
    // column already forbids NULL, the renumbering is committed explicitly instead, unless the
    // caller holds the transaction.
    if (rc == 0 && set_not_null)
        rc = run(ctx, "ALTER TABLE " + table + " ALTER COLUMN " + k + " SET NOT NULL");
    else if (rc == 0)
        rc = commit_unless_held(ctx);
    return rc != 0 ? undo(ctx, rc) : 0;
}

/* The unique index of the column: one unique index of that column alone is enough; a plain
 * one of that column is replaced by R<n>_zyl_rowid_uk; -63 when that name is another
 * object's. */
int ensure_unique_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const std::string& table,
                        const std::string& clause)
{
    DbTableQuery q(ctx);
    // Only a one-column index on the plain column qualifies: indnatts counts included columns as
    // well, and expression and partial indexes are left out because they do not guarantee
    // uniqueness over all rows. Unique indexes sort first, so the loop can stop at its first row
    // when one exists.
    int rc = q.open("SELECT i.relname, ix.indisunique::int FROM pg_catalog.pg_index ix JOIN "
                    "pg_catalog.pg_class i ON i.oid = ix.indexrelid JOIN pg_catalog.pg_attribute "
                    "a ON a.attrelid = ix.indrelid AND a.attnum = ix.indkey[0] WHERE ix.indrelid "
                    "= pg_catalog.to_regclass(:1) AND ix.indnatts = 1 AND ix.indexprs IS NULL "
                    "AND ix.indpred IS NULL AND a.attname = lower(:2) ORDER BY ix.indisunique "
                    "DESC, i.relname",
                    {table, reg->rowid_column}, 2, 64);
    if (rc != 0)
        return rc;
    // The names are gathered first and dropped after the scan has ended, so no index goes until it
    // is known that no unique one exists and that the catalog read succeeded.
    std::vector<std::string> plain;
    while ((rc = q.next()) == 0) {
        if (std::strcmp(q.value(1), "1") == 0)
            return 0;
        plain.emplace_back(q.value(0));
    }
    if (rc != DB_ORA_NO_DATA)
        return rc;
    for (const std::string& index : plain) {
        if (DB_check_identifier(ctx, index.c_str()) != 0)
            return VX_INDEX_EXISTS; /* a name this library does not write: left to its owner */
        // The drop comes before the check that the new name is free. If the plain index already
        // carries that name, it is out of the way by then. The index is qualified with the table's
        // owner because PostgreSQL keeps an index in its table's schema.
        if ((rc = run(ctx, "DROP INDEX " + std::string(reg->owner) + "." + index)) != 0)
            return rc;
    }
    char index[DB_NAME_TEXT_SIZE];
    // The owner is passed as null to get a bare name: CREATE INDEX accepts no schema in front of
    // the index and puts it in the table's schema.
    db_rowid_unique_index_name(reg->registration_id, nullptr, index);
    std::vector<std::string> taken;
    // pg_class is searched rather than pg_index because tables, views, sequences and indexes share
    // one set of names within a schema, so any of them would block the new index.
    rc = query_row(ctx,
                   "SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                   "n.oid = c.relnamespace WHERE n.nspname = lower(:1) AND c.relname = lower(:2)",
                   {reg->owner, index}, 1, &taken);
    if (rc != 0)
        return rc;
    if (taken[0] != "0")
        return VX_INDEX_EXISTS;
    return run(ctx, std::string("CREATE UNIQUE INDEX ") + index + " ON " + table + " (" +
                        reg->rowid_column + ")" + clause);
}

// The order of steps matters: names are checked before any SQL is built, the storage keyword is
// resolved before the table is altered, and the rows are numbered before the unique index is
// built, which would fail on duplicate ids.
int add_rowid_column(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t* numbered)
{
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    if (reg->rowid_column[0] == '\0')
        return VX_INVALID_PARAM_VALUE;
    // Stays empty without a configuration keyword, and the index is then created with no storage
    // text. Otherwise it starts with a space because it is appended directly after the closing
    // parenthesis of CREATE UNIQUE INDEX.
    std::string clause;
    if (reg->config_keyword[0] != '\0') {
        DB_LAYER_STORAGE_CONFIG config{};
        rc = db_read_layer_config_keyword(ctx, &config, reg->config_keyword);
        if (rc != 0)
            return rc;
        if (config.score < 100)
            return VX_INVALID_LAYER_KEYWORD;
        if (config.b_index_rowid[0] != '\0')
            clause = std::string(" ") + config.b_index_rowid;
    }
    const std::string table = owner_table(reg);
    RowidColumn column;
    rc = describe_rowid(ctx, reg, table, &column);
    // Only a column that already exists can be the spatial or raster column, so a missing one
    // skips this lookup.
    if (rc == 0 && column.exists)
        rc = check_not_spatial(ctx, reg);
    if (rc != 0)
        return rc;
    // The column must be added as nullable, since existing rows have no value yet; number_rows
    // fills them and then forbids NULL.
    if (!column.exists && (rc = run(ctx, "ALTER TABLE " + table + " ADD " + reg->rowid_column +
                                             " INTEGER NULL")) != 0)
        return undo(ctx, rc);
    Numbering n;
    rc = numbering_needed(ctx, reg, table, &n);
    // Numbering is skipped only for an existing NOT NULL column whose ids are unique and positive.
    // A column new to an empty table has nothing to number but still goes through, because it has
    // to become NOT NULL.
    if (rc == 0 && (n.renumber_all || n.nulls > 0 || !column.exists || column.nullable))
        rc = number_rows(ctx, reg, table, n, !column.exists || column.nullable, numbered);
    if (rc == 0)
        rc = ensure_unique_index(ctx, reg, table, clause);
    return rc != 0 ? undo(ctx, rc) : 0;
}

/* ---- grants, indexes, columns ---- */

int check_owner(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    // The comparison ignores case, so SCOTT and scott are the same owner. A user with granted
    // privileges who is not the owner is turned away here.
    char user[DB_NAME_TEXT_SIZE] = "";
    const int rc = DB_instance_get_current_user(ctx, user);
    if (rc != 0)
        return rc;
    return strcasecmp(user, reg->owner) == 0 ? 0 : VX_NO_PERMISSIONS;
}

constexpr int32_t kWrites = 0x4 | 0x8 | 0x10; /* UPDATE, INSERT, DELETE */
constexpr int32_t kAddsKind = 1;              /* the adds table's storage of the table calls */

/* The versioning tables of a multiversioned registration: A<n>, D<n>, and E<n> while
 * ZYLEQUIVS is set. */
std::vector<std::string> versioning_tables(const REGISTRATION* reg)
{
    std::vector<std::string> out;
    char name[DB_NAME_TEXT_SIZE];
    db_adds_table_name(reg->registration_id, reg->owner, name);
    out.emplace_back(name);
    db_deletes_table_name(reg->registration_id, reg->owner, name);
    out.emplace_back(name);
    // The variable is read at each call and only its presence counts, not its value. It therefore
    // decides at that moment whether grants, revokes and truncations reach E<n> too.
    if (std::getenv("ZYLEQUIVS") != nullptr) {
        db_equivalence_table_name(reg->registration_id, reg->owner, name);
        out.emplace_back(name);
    }
    return out;
}

std::string adds_table(const REGISTRATION* reg)
{
    char name[DB_NAME_TEXT_SIZE];
    db_adds_table_name(reg->registration_id, reg->owner, name);
    return name;
}

/* The versioning tables follow the table's privileges: a versioned edit of any kind writes
 * rows of each kind there, so a write privilege brings all three; a revoke leaves the writes
 * while the user keeps one on the table. */
int versioning_tables_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask, bool grant,
                             int32_t grant_option, const char* user)
{
    int32_t versioning = mask;
    // A grant of UPDATE alone, 0x4, becomes 0x1C on the versioning tables. A grant without a write
    // bit passes through unchanged.
    if (grant && (mask & kWrites) != 0)
        versioning |= kWrites;
    if (!grant && reg->privileges > 0 && (reg->privileges & kWrites & ~mask) != 0)
        versioning &= ~kWrites;
    int rc = 0;
    // The first failure stops further calls, and its code is returned; the tables handled before
    // it are not restored here.
    for (const std::string& t : versioning_tables(reg))
        if (rc == 0 && versioning != 0)
            rc = grant ? DB_table_grant_access(ctx, t.c_str(), versioning, grant_option, user)
                       : DB_table_revoke_access(ctx, t.c_str(), versioning, user);
    return rc;
}

/* The privileges of mask on the table itself (a layer's through the layer, which reaches its
 * feature and spatial-index tables too) and on its row-lock table. */
int table_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask, bool grant,
                 int32_t grant_option, const char* user)
{
    // Three steps follow, each only if the one before succeeded: the table with what hangs off it,
    // the versioning tables, then the lock table. A failure in a later step does not take back the
    // earlier ones here.
    int rc = db_registration_check_names(ctx, reg);
    if (rc != 0)
        return rc;
    if ((reg->object_flags & DB_REG_LAYER) != 0) {
        LAYER* layer = nullptr;
        rc = DB_layer_get_info_by_table_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                             &layer);
        if (rc == 0)
            rc = grant ? DB_layer_grant_access(ctx, layer, mask, grant_option, user)
                       : DB_layer_revoke_access(ctx, layer, mask, user);
    } else if ((reg->object_flags & DB_REG_RASTER) != 0) {
        /* through the raster column, which reaches its four tables too */
        VX_RASCOLINFO raster{};
        rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr, reg->owner,
                                              &raster);
        QmCoordRefFree(raster.coordref); /* only the names are used */
        raster.coordref = nullptr;
        if (rc == 0 || rc == VX_NO_PERMISSIONS) /* the record is filled all the same */
            rc = grant ? DB_rastercolumn_grant_access(ctx, &raster, mask, grant_option, user)
                       : DB_rastercolumn_revoke_access(ctx, &raster, mask, user);
    } else {
        const std::string table = owner_table(reg);
        rc = grant ? DB_table_grant_access(ctx, table.c_str(), mask, grant_option, user)
                   : DB_table_revoke_access(ctx, table.c_str(), mask, user);
    }
    if (rc == 0 && multiversioned(reg))
        rc = versioning_tables_access(ctx, reg, mask, grant, grant_option, user);
    if (rc != 0 || (reg->object_flags & DB_REG_ROW_LOCKS) == 0)
        return rc;
    /* the lock table's rights follow from the table's: a write privilege takes and gives
     * back locks (INSERT and DELETE), any privilege reads them */
    char locks[DB_NAME_TEXT_SIZE];
    db_row_lock_table_name(reg->registration_id, reg->owner, locks);
    const int32_t lock_mask = db_row_lock_table_mask(mask);
    // A revoke does not simply pass its mask on: the user may keep another write privilege that
    // still needs the locks. The lock table is realigned with what the table now allows, so this
    // must come after the revoke on the table itself.
    if (!grant)
        return db_row_lock_align_access(ctx, owner_table(reg).c_str(), locks, user);
    return lock_mask != 0 ? DB_table_grant_access(ctx, locks, lock_mask, grant_option, user) : 0;
}

const char* keyword_of(const REGISTRATION* reg, const char* keyword)
{
    // A null keyword, or one of only spaces and tabs, means the registration's own keyword. The
    // result points into one of the two arguments and must not outlive them.
    if (keyword == nullptr)
        return reg->config_keyword;
    for (const char* p = keyword; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t')
            return keyword;
    return reg->config_keyword;
}

/* The checks every index change of a registered table makes first. */
int index_checks(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    // The names come first because they end up in the index statements. Ownership is checked next,
    // so a user who merely holds privileges on the table cannot change its indexes.
    const int rc = db_registration_check_names(ctx, reg);
    return rc != 0 ? rc : check_owner(ctx, reg);
}

/* One column change on the table and, when it is multiversioned, on its adds table, whose
 * view goes first (PostgreSQL drops no column a view reads) and is made again over the new
 * columns: one transaction, so the table and its adds table never differ in their columns. */
int change_columns(DB_CONTEXT* ctx, const REGISTRATION* reg,
                   const std::function<int(const std::string&)>& change)
{
    return db_guard([&]() -> int {
        const int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        // Without versioning there is one table and one statement, so the change runs directly,
        // outside db_mvtable_one_transaction.
        if (!multiversioned(reg))
            return change(owner_table(reg));
        const bool view = reg->imv_view_name[0] != '\0';
        return db_mvtable_one_transaction(ctx, [&]() -> int {
            // The steps run as view dropped, table changed, adds table changed, view created, and
            // the first non-zero code skips the rest. The change is called twice with different
            // table names, so it must not keep state from its first call. A registration with an
            // empty imv_view_name skips both view steps.
            int code = view ? DB_registered_table_delete_imv_view(ctx, reg) : 0;
            if (code == 0)
                code = change(owner_table(reg));
            if (code == 0)
                code = change(adds_table(reg));
            return code == 0 && view ? DB_registered_table_create_imv_view(ctx, reg) : code;
        });
    });
}

/* ---- the tables of a registration ---- */

/* Appends the table part of qualified when that table can be read; a table that cannot be is
 * passed over. */
int add_if_exists(DB_CONTEXT* ctx, const char* qualified, DbWordList* names)
{
    if (qualified[0] == '\0' || DB_check_identifier(ctx, qualified) != 0)
        return 0;
    // LIMIT 0 makes PostgreSQL check that the table exists and may be read without counting its
    // rows. The expected outcome is therefore DB_ORA_NO_DATA, and any other failure means the name
    // is left out while the function still returns 0.
    ScopedSda q(ctx, 0, 0);
    int rc = db_sda_prepare_stmt(
        q.get(), (std::string("SELECT count(*) FROM ") + qualified + " LIMIT 0").c_str());
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc != 0 && rc != DB_ORA_NO_DATA)
        return 0;
    char database[32], owner[32], table[160];
    if (DB_table_parse_name(ctx, qualified, database, owner, table) != 0)
        return 0;
    // The length includes the terminating null.
    names->add(table, std::strlen(table) + 1);
    return 0;
}

int dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* qualified,
                     DbWordList* names)
{
    // Names are only collected here, some of them for tables that may not exist; add_if_exists
    // sorts that out at the end. This is why E<n> is listed without looking at ZYLEQUIVS, unlike
    // in versioning_tables.
    std::vector<std::string> candidates;
    char name[DB_NAME_TEXT_SIZE];
    if ((reg->object_flags & DB_REG_LAYER) != 0) {
        LAYER* layer = nullptr;
        if (DB_layer_get_info_by_table_name(ctx, nullptr, qualified, nullptr, reg->owner, &layer) ==
                0 &&
            layer != nullptr) {
            db_layer_feature_table_name(layer, name, 1);
            candidates.emplace_back(name);
            db_spatial_index_table_name(ctx, nullptr, layer->layer_id, name);
            candidates.emplace_back(name);
            // Normalized storage brings two more candidates, the dimension and layer tables, built
            // from the same layer id.
            if ((layer->eflags & VX_EFLAG_STORAGE_NORMALIZED) != 0) {
                db_sdo_dim_table_name(ctx, nullptr, layer->layer_id, qualified, name);
                candidates.emplace_back(name);
                db_sdo_layer_table_name(ctx, nullptr, layer->layer_id, qualified, name);
                candidates.emplace_back(name);
            }
        }
    }
    if (multiversioned(reg)) {
        for (auto* build : {db_adds_table_name, db_deletes_table_name, db_equivalence_table_name}) {
            build(reg->registration_id, reg->owner, name);
            candidates.emplace_back(name);
        }
    }
    if ((reg->object_flags & DB_REG_RASTER) != 0) {
        VX_RASCOLINFO raster{};
        const int found = DB_rastercolumn_get_info_by_name(ctx, nullptr, reg->table_name, nullptr,
                                                           reg->owner, &raster);
        QmCoordRefFree(raster.coordref);
        if (found == 0)
            for (auto* build : {db_raster_table_name, db_rasterband_table_name,
                                db_raster_aux_table_name, db_raster_block_table_name}) {
                build(ctx, nullptr, raster.rastercolumn_id, name);
                candidates.emplace_back(name);
            }
        else
            db_ctx_clear_error(ctx); /* a raster column that cannot be read has no tables here */
    }
    for (const std::string& c : candidates)
        if (const int rc = add_if_exists(ctx, c.c_str(), names); rc != 0)
            return rc;
    return 0;
}

/* The condition of the metadata rows that link owner.table to a locator. */
const char* const kLinkRows = " WHERE object_type = 1 AND upper(object_owner) = upper(:1) AND "
                              "upper(object_name) = upper(:2) AND class_name = :3 AND property = "
                              ":4";

} // namespace

int DB_registered_table_add_rowid_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                         int32_t* numbered)
{
    if (ctx == nullptr || reg == nullptr || numbered == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return add_rowid_column(ctx, reg, numbered); });
}

int DB_registered_table_grant_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask,
                                     int32_t grant_option, const char* user)
{
    if (ctx == nullptr || reg == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return table_access(ctx, reg, mask, true, grant_option, user); });
}

int DB_registered_table_revoke_access(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t mask,
                                      const char* user)
{
    if (ctx == nullptr || reg == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&] { return table_access(ctx, reg, mask, false, 0, user); });
}

int DB_registered_table_truncate(DB_CONTEXT* ctx, const REGISTRATION* reg)
{
    if (ctx == nullptr || reg == nullptr)
        return VX_INVALID_POINTER;
    /* only a multiversioned table has tables to empty; the table itself is not touched */
    return db_guard([&]() -> int {
        // The first failure is remembered but does not stop the loop: if A<n> cannot be emptied,
        // D<n> is still tried and A<n>'s code is returned.
        int first = db_registration_check_names(ctx, reg);
        if (first != 0 || !multiversioned(reg))
            return first;
        // Later truncations can replace the context's error, so the record belonging to the
        // returned code is kept and restored at the end.
        VX_ERROR saved{};
        for (const std::string& t : versioning_tables(reg)) {
            const int rc = DB_table_truncate(ctx, t.c_str());
            if (rc != 0 && first == 0) {
                first = rc;
                saved = ctx->error;
            }
        }
        if (first != 0)
            ctx->error = saved;
        return first;
    });
}

int DB_registered_table_create_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* columns,
                                     int32_t unique, int32_t ascending, const char* index,
                                     const char* keyword)
{
    if (ctx == nullptr || reg == nullptr || columns == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    // Refused before any database work. The adds table's copy of an index is always created
    // non-unique, so it could not carry such a constraint.
    if (unique != 0 && multiversioned(reg))
        return VX_MULTIVERSION_UNIQUE_INDEX;
    return db_guard([&]() -> int {
        int rc = index_checks(ctx, reg);
        const std::string table = owner_table(reg);
        if (rc == 0)
            rc = DB_table_create_index(ctx, table.c_str(), columns, unique, ascending, index,
                                       keyword_of(reg, keyword), 0);
        if (rc != 0 || !multiversioned(reg))
            return rc;
        // The copy on the adds table gets a name derived from the index name. The drop derives it
        // the same way, which is how the copy is found again.
        char copy[DB_NAME_TEXT_SIZE];
        db_adds_index_name(index, copy);
        rc = DB_table_create_index(ctx, adds_table(reg).c_str(), columns, 0, ascending, copy,
                                   keyword_of(reg, keyword), kAddsKind);
        if (rc != 0) { /* the table's index goes again: both or neither */
            // Dropping the table's index can overwrite the error, but the caller should see why
            // the copy failed. The result of the drop itself is ignored.
            const VX_ERROR saved = ctx->error;
            DB_table_drop_index(ctx, table.c_str(), index);
            ctx->error = saved;
        }
        return rc;
    });
}

int DB_registered_table_drop_index(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* index)
{
    if (ctx == nullptr || reg == nullptr || index == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = index_checks(ctx, reg);
        if (rc == 0)
            rc = DB_table_drop_index(ctx, owner_table(reg).c_str(), index);
        // The adds table is touched only after the table's own index has gone, so a missing index
        // there is reported, unlike a missing copy.
        if (rc != 0 || !multiversioned(reg))
            return rc;
        char copy[DB_NAME_TEXT_SIZE];
        db_adds_index_name(index, copy);
        rc = DB_table_drop_index(ctx, adds_table(reg).c_str(), copy);
        return rc == VX_INDEX_NOT_FOUND ? 0 : rc; /* a copy already gone is no failure */
    });
}

int DB_registered_table_create_indexes(DB_CONTEXT* ctx, const REGISTRATION* reg, int16_t count,
                                       const VX_INDEX_DEF* defs, const char* keyword)
{
    if (ctx == nullptr || reg == nullptr || (defs == nullptr && count > 0))
        return VX_INVALID_POINTER;
    // The whole list is examined before anything is created, so one unique definition among
    // several leaves no index behind.
    if (multiversioned(reg))
        for (int16_t i = 0; i < count; ++i)
            if (defs[i].unique != 0)
                return VX_MULTIVERSION_UNIQUE_INDEX;
    return db_guard([&]() -> int {
        int rc = index_checks(ctx, reg);
        const std::string table = owner_table(reg);
        if (rc == 0)
            rc = DB_table_create_indexes(ctx, table.c_str(), count, defs,
                                         keyword_of(reg, keyword), 0);
        if (rc != 0 || !multiversioned(reg))
            return rc;
        // The definitions are copied because the caller's array is const and the names must
        // change. index_name is an array inside the struct, so rewriting it in a copy leaves the
        // caller's name intact for the cleanup below.
        std::vector<VX_INDEX_DEF> copies(defs, defs + count); /* sharing the column arrays */
        for (VX_INDEX_DEF& copy : copies) {
            char name[DB_NAME_TEXT_SIZE];
            db_adds_index_name(copy.index_name, name);
            std::snprintf(copy.index_name, sizeof copy.index_name, "%.31s", name);
        }
        rc = DB_table_create_indexes(ctx, adds_table(reg).c_str(), count, copies.data(),
                                     keyword_of(reg, keyword), kAddsKind);
        if (rc != 0) { /* the table's indexes go again: all or none */
            const VX_ERROR saved = ctx->error;
            for (int16_t i = 0; i < count; ++i)
                DB_table_drop_index(ctx, table.c_str(), defs[i].index_name);
            ctx->error = saved;
        }
        return rc;
    });
}

int DB_registered_table_add_column(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                   const VX_COLUMN_DEF* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    // The lambda is applied to the table and, for a multiversioned registration, to its adds
    // table, so both receive the same column definition.
    return change_columns(ctx, reg, [&](const std::string& table) {
        return DB_table_add_column(ctx, table.c_str(), column);
    });
}

int DB_registered_table_drop_column(DB_CONTEXT* ctx, const REGISTRATION* reg, const char* column)
{
    if (ctx == nullptr || reg == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    // On a multiversioned table the column is dropped from both tables while the view is away,
    // since the view would otherwise block the drop.
    return change_columns(ctx, reg, [&](const std::string& table) {
        return DB_table_drop_column(ctx, table.c_str(), column);
    });
}

int db_registration_dependent_tables(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                     const char* qualified, DbWordList* names)
{
    return db_guard([&] { return dependent_tables(ctx, reg, qualified, names); });
}

/* ---- locator links and metadata rows of a table ---- */

int DB_registered_table_get_locator(DB_CONTEXT* ctx, const REGISTRATION* reg, int32_t** ids,
                                    int32_t* count)
{
    if (ctx == nullptr || reg == nullptr || ids == nullptr || count == nullptr)
        return VX_INVALID_POINTER;
    *ids = nullptr;
    *count = 0;
    return db_guard([&]() -> int {
        char metadata[DB_NAME_TEXT_SIZE];
        db_metadata_table_name(ctx, metadata);
        DbTableQuery q(ctx);
        // Owner and table are bound as values, not written into the statement, so no identifier
        // check is needed here. Ids come back in the order of the metadata records, and repeated
        // ones are kept.
        int rc = q.open(std::string("SELECT prop_value FROM ") + metadata + kLinkRows +
                            " ORDER BY record_id",
                        {reg->owner, reg->table_name, kLocatorClass, kLocatorProperty}, 1, 256);
        std::vector<int32_t> found;
        while (rc == 0 && (rc = q.next()) == 0) {
            // The property is stored as text. Text that is not a number converts to 0 and is
            // skipped, as are negative values, so a damaged row does not fail the whole list.
            const long id = std::strtol(q.value(0), nullptr, 10);
            if (id > 0 && id <= 2147483647)
                found.push_back(static_cast<int32_t>(id));
        }
        // The loop ends with DB_ORA_NO_DATA after the last row; any other code is a failed open or
        // fetch, and the outputs then stay null and 0. A table without links still reaches
        // db_id_array, with an empty list.
        if (rc != DB_ORA_NO_DATA)
            return rc;
        return db_id_array(found, ids, count);
    });
}

int DB_registered_table_delete_locator(DB_CONTEXT* ctx, const REGISTRATION* reg,
                                       int32_t locator_id, int32_t* last)
{
    if (ctx == nullptr || reg == nullptr || last == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        int rc = db_registration_check_names(ctx, reg);
        if (rc != 0)
            return rc;
        char metadata[DB_NAME_TEXT_SIZE];
        db_metadata_table_name(ctx, metadata);
        // Named rather than a temporary, because the bind list holds a pointer to its text that
        // must stay valid through the delete call.
        const std::string id = std::to_string(locator_id);
        // The record ids are selected by the same condition that DB_registered_table_get_locator
        // reads with, narrowed to one locator, so links of this table to other locators stay.
        rc = db_metadata_delete_by_query(
            ctx, std::string("SELECT record_id FROM ") + metadata + kLinkRows + " AND prop_value = :5",
            {{":1", reg->owner, 0},
             {":2", reg->table_name, 0},
             {":3", kLocatorClass, 0},
             {":4", kLocatorProperty, 0},
             {":5", id.c_str(), 0}},
            DbMetadataObject{kTableObject, reg->table_name, reg->owner});
        if (rc != 0 && rc != VX_STREAM_FINISHED) /* -4: no such link, nothing to delete */
            return rc;
        // This runs after the delete so that it sees the remaining rows, and also when there was
        // no link to delete. *last is not written here when an earlier step fails.
        return db_table_has_any_locator(ctx, reg->table_name, reg->owner, locator_id, last);
    });
}
