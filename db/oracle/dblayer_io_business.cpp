/*
 * db/oracle/dblayer_io_business.cpp
 *    The business table of a layer: its spatial column and cascade triggers (see
 *    dblayer_io_business.h).
 *
 * INTERFACE ROUTINES
 *    DB_layer_alter_user_table, DB_layer_create_user_trigger, DB_layer_drop_user_trigger,
 *    db_layer_trigger_function_create, db_disable_user_trigger, db_enable_user_trigger
 *
 * NOTES
 *    Every name in a statement is a checked identifier in lower case (db_layer_names); a
 *    hostile owner, table or column gives -322 before anything runs. The DDL is the second
 *    DBMS's: each statement commits on success unless commits are held.
 *
 *    The UPDATE trigger is a row trigger: a statement's transition tables do not pair each
 *    old row with its new one, and the rules of an update are per row. It fires only for rows
 *    whose spatial column changes, so other updates of the business table never run it.
 */
#include "db/oracle/dblayer_io_business.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/common/dbident.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbmisc_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbsdo_layer_alter.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Bit of a registration's object_flags. When it is set, alter_user_table also adds the column and
// its indexes to the adds table and makes no cascade triggers.
constexpr int32_t kMultiversioned = 8;
constexpr int32_t kAlreadyIndexed = 1408;
// Rows per fetch in find_triggers, and the size of its two row buffers, so both change together.
// More matches than this come in further batches.
constexpr int32_t kTriggerRows = 32;
// grant_function_owner's catalog query spells this name out as a literal, so a rename has to be
// made there too.
constexpr const char* kFunction = "spcol_del_cascade";
// The transition-table names are written both into CREATE TRIGGER and into the function's dynamic
// SELECTs. The two texts must agree, or the function finds no such relation when the trigger
// fires.
constexpr const char* kOldRows = "zyl_old_rows";
constexpr const char* kNewRows = "zyl_new_rows";

std::string function_name(const DB_CONTEXT* ctx)
{
    return std::string(ctx->admin_schema) + "." + kFunction;
}

/* A role name as a quoted identifier. */
std::string quoted(const std::string& name)
{
    // An inner quote is doubled, so a"b becomes "a""b". Quoting also keeps upper case and special
    // characters, which a bare role name in a GRANT would lose or fail on.
    std::string out = "\"";
    for (char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

int run(DB_CONTEXT* ctx, const std::string& text)
{
    return db_execute_immediate(ctx, text.c_str(), 1, DB_EXEC_SEGMENT);
}

int32_t native_of(DB_CONTEXT* ctx)
{
    return db_ctx_oci_error(ctx).native;
}

/* A failed statement as the callers of these calls see it: -51 with the DBMS's number. */
int dbms_failure(DB_CONTEXT* ctx, const char* format)
{
    const int32_t native = native_of(ctx);
    // format must hold exactly one integer conversion, as the native number is the sole argument.
    db_debug(format, native);
    ctx->error.zyl_error = VX_DBMS_ERROR;
    ctx->error.ext_error = native;
    return VX_DBMS_ERROR;
}

/* The cascade function's text. */
std::string function_text(const DB_CONTEXT* ctx)
{
    // The trigger arguments are this function's interface and must match what create_triggers
    // writes: the layer id, the spatial column, then optionally 'object', or 'normalized' followed
    // by the business table's name. Layer 12 on a table in schema gis gives gis.f12 keyed by fid
    // and gis.s12 keyed by sp_fid. The schema comes from the table that fired, so one function
    // serves the layers of every owner.
    const std::string old_rows = kOldRows, new_rows = kNewRows;
    // SECURITY DEFINER runs the body with the function owner's rights, which is why that owner
    // needs grants on the layer's tables. The fixed search_path keeps a caller's own schemas out
    // of name look-up. An insert of values 101 to 105 passes at once if five features lie in that
    // range (105 - 101 + 1). With four, the NOT EXISTS query looks for a value without a feature:
    // one raises ZY014, while a gap that no inserted row uses passes.
    return "CREATE OR REPLACE FUNCTION " + function_name(ctx) +
           "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER "
           "SET search_path = pg_catalog, pg_temp AS $zyl$\n"
           "DECLARE\n"
           "    col text := TG_ARGV[1];\n"
           /* a normalized layer's rows are <table>_sdogeom and _sdoindex, keyed by sdo_gid */
           "    normalized boolean := TG_NARGS > 3 AND TG_ARGV[2] = 'normalized';\n"
           "    ftable text := format('%I.%I', TG_TABLE_SCHEMA, CASE WHEN normalized THEN "
           "TG_ARGV[3] || '_sdogeom' ELSE 'f' || TG_ARGV[0] END);\n"
           "    itable text := format('%I.%I', TG_TABLE_SCHEMA, CASE WHEN normalized THEN "
           "TG_ARGV[3] || '_sdoindex' ELSE 's' || TG_ARGV[0] END);\n"
           "    fkey text := CASE WHEN normalized THEN 'sdo_gid' ELSE 'fid' END;\n"
           "    ikey text := CASE WHEN normalized THEN 'sdo_gid' ELSE 'sp_fid' END;\n"
           "    no_index boolean := TG_NARGS > 2 AND TG_ARGV[2] = 'object';\n"
           "    shown text := CASE WHEN normalized THEN upper(ftable) ELSE upper(TG_TABLE_SCHEMA) "
           "|| '.F' || TG_ARGV[0] END;\n"
           "    old_value bigint;\n"
           "    new_value bigint;\n"
           "    features bigint;\n"
           "    lo bigint;\n"
           "    hi bigint;\n"
           "BEGIN\n"
           "    IF TG_LEVEL = 'STATEMENT' AND TG_OP = 'DELETE' THEN\n"
           "        EXECUTE format('DELETE FROM %s t USING (SELECT DISTINCT %I AS v FROM " +
           old_rows +
           " WHERE %I IS NOT NULL) o WHERE t.%I = o.v', ftable, col, col, fkey);\n"
           "        IF NOT no_index THEN\n"
           "            EXECUTE format('DELETE FROM %s t USING (SELECT DISTINCT %I AS v FROM " +
           old_rows +
           " WHERE %I IS NOT NULL) o WHERE t.%I = o.v', itable, col, col, ikey);\n"
           "        END IF;\n"
           "        RETURN NULL;\n"
           "    END IF;\n"
           "    IF TG_LEVEL = 'STATEMENT' AND TG_OP = 'INSERT' THEN\n"
           /* a batch's values are mostly a run of fids: a range that holds as many features as
            * it holds ids holds every value in it (the fid index is unique whenever this
            * trigger is enabled), one range count instead of a look-up per row */
           "        EXECUTE format('SELECT min(%I), max(%I) FROM " +
           new_rows +
           "', col, col) INTO lo, hi;\n"
           "        IF lo IS NULL THEN\n"
           "            RETURN NULL;\n"
           "        END IF;\n"
           /* (a normalized feature has several rows) */
           "        EXECUTE format('SELECT count(%s%I) FROM %s WHERE %I BETWEEN $1 AND $2', CASE "
           "WHEN normalized THEN 'DISTINCT ' ELSE '' END, fkey, ftable, fkey) "
           "INTO features USING lo, hi;\n"
           "        IF features = hi - lo + 1 THEN\n"
           "            RETURN NULL;\n"
           "        END IF;\n"
           "        EXECUTE format('SELECT n.v FROM (SELECT %I AS v FROM " +
           new_rows +
           " WHERE %I IS NOT NULL) n WHERE NOT EXISTS (SELECT 1 FROM %s t WHERE t.%I = n.v) "
           "LIMIT 1', col, col, ftable, fkey) INTO new_value;\n"
           "        IF new_value IS NOT NULL THEN\n"
           "            RAISE EXCEPTION USING ERRCODE = 'ZY014', MESSAGE = format('ZYL spatial "
           "column integrity error. Spatial column value %s does not exist in ZYL feature table "
           "%s.', new_value, shown);\n"
           "        END IF;\n"
           "        RETURN NULL;\n"
           "    END IF;\n"
           "    EXECUTE format('SELECT ($1).%I, ($2).%I', col, col) INTO old_value, new_value "
           "USING OLD, NEW;\n"
           "    IF old_value IS NOT NULL AND new_value IS NOT NULL THEN\n"
           "        RAISE EXCEPTION USING ERRCODE = 'ZY013', MESSAGE = format('Invalid ZYL spatial "
           "column UPDATE. Cannot update spatial column value %s to non-NULL value.', "
           "new_value);\n"
           "    ELSIF old_value IS NOT NULL THEN\n"
           "        EXECUTE format('DELETE FROM %s WHERE %I = $1', ftable, fkey) USING old_value;\n"
           "        IF NOT no_index THEN\n"
           "            EXECUTE format('DELETE FROM %s WHERE %I = $1', itable, ikey) USING "
           "old_value;\n"
           "        END IF;\n"
           "    ELSIF new_value IS NOT NULL THEN\n"
           "        EXECUTE format('SELECT count(*) FROM %s WHERE %I = $1', ftable, fkey) INTO "
           "features USING new_value;\n"
           "        IF features = 0 THEN\n"
           "            RAISE EXCEPTION USING ERRCODE = 'ZY014', MESSAGE = format('ZYL spatial "
           "column integrity error. Spatial column value %s does not exist in ZYL feature table "
           "%s.', new_value, shown);\n"
           "        END IF;\n"
           "    END IF;\n"
           "    RETURN NULL;\n"
           "END $zyl$";
}

/* The three trigger names of prefix and id, lower case. */
std::vector<std::string> trigger_names(const char* prefix, int32_t id)
{
    // The order is delete, insert, update, and create_triggers relies on it by index. Prefix ABC
    // with id 12 gives abc_12, abc_12_i and abc_12_u.
    const std::string base = db_ascii_lower(prefix) + "_" + std::to_string(id);
    return {base, base + "_i", base + "_u"};
}

/* The triggers of those names and the tables (quoted, qualified) that have them. */
int find_triggers(DB_CONTEXT* ctx, const std::vector<std::string>& names,
                  std::vector<std::pair<std::string, std::string>>* out)
{
    out->clear();
    // Builds a PostgreSQL array literal such as {abc_12,abc_12_i,abc_12_u}. The elements stand
    // unquoted, which works because the names hold neither commas, braces, quotes nor blanks.
    std::string list = "{";
    for (const std::string& n : names)
        list += (list.size() > 1 ? "," : "") + n;
    list += "}";
    ScopedSda q(ctx, 1, 2);
    char trigger[kTriggerRows][DB_CTX_NAME_SIZE] = {};
    // Room for two names with their quotes, the dot and the terminator, as quote_ident may quote
    // both parts.
    char table[kTriggerRows][2 * DB_CTX_NAME_SIZE + 8] = {};
    // Matches by trigger name alone and takes the table from the catalog, so callers need only a
    // prefix and an id, not the layer's record. Internal triggers, which PostgreSQL makes for
    // constraints, are left out.
    int rc = db_sda_prepare_stmt(
        q.get(), "SELECT t.tgname::text, quote_ident(n.nspname) || '.' || quote_ident(c.relname) "
                 "FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid "
                 "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE NOT "
                 "t.tgisinternal AND t.tgname = ANY (CAST(:names AS text[])) ORDER BY 2, 1");
    // The bound length counts the terminating null, hence the + 1.
    if (rc == 0)
        rc = db_sda_bind_by_name(q.get(), ":names", list.data(),
                                 static_cast<int32_t>(list.size() + 1), DB_ORA_STRING, nullptr,
                                 nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, trigger, DB_CTX_NAME_SIZE, DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 2, table, sizeof table[0], DB_ORA_STRING, nullptr,
                                  nullptr, nullptr);
    if (rc == 0)
        rc = db_sda_execute_stmt(q.get(), kTriggerRows, DB_EXEC_DEFAULT);
    // The statement's row count is a running total, so a batch's size is the total less what was
    // already copied. With 40 triggers the first pass copies 32 and the second 40 - 32 = 8.
    int32_t counted = 0;
    // No-data can arrive together with a last, partly filled batch, so the rows are copied before
    // that code ends the loop. No match at all gives 0 with out empty.
    while (rc == 0 || rc == DB_ORA_NO_DATA) {
        const int32_t rows = db_sda_get_row_count(q.get()) - counted;
        for (int32_t i = 0; i < rows; ++i)
            out->emplace_back(trigger[i], table[i]);
        counted += rows;
        if (rc == DB_ORA_NO_DATA)
            return 0;
        rc = db_sda_fetch(q.get(), kTriggerRows);
    }
    // Reached when a prepare, bind, define, execute or fetch fails. Rows from earlier batches may
    // already be in out, so callers use it only on 0.
    return VX_DBMS_ERROR;
}

/* ENABLE or DISABLE TRIGGER of the triggers of prefix and id. */
int switch_triggers(DB_CONTEXT* ctx, const char* prefix, int32_t id, bool enable)
{
    if (ctx == nullptr || prefix == nullptr)
        return VX_INVALID_POINTER;
    // The prefix becomes part of an array literal and of the ALTER TABLE text, so it has to pass
    // as an identifier first.
    if (DB_check_identifier(ctx, prefix) != 0)
        return VX_INVALID_IDENTIFIER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        std::vector<std::pair<std::string, std::string>> found;
        // A layer without triggers, such as a multiversioned one, finds nothing here and the call
        // returns 0.
        int rc = find_triggers(ctx, trigger_names(prefix, id), &found);
        for (size_t k = 0; rc == 0 && k < found.size(); ++k) {
            // The table name comes from the catalog already quoted and qualified. The trigger name
            // can stand bare because trigger_names makes it from a checked prefix, in lower case.
            rc = run(ctx, "ALTER TABLE " + found[k].second +
                              (enable ? " ENABLE TRIGGER " : " DISABLE TRIGGER ") + found[k].first);
            if (rc != 0)
                return dbms_failure(ctx, enable ? "db_enable_user_trigger Execute Error (%d).\n"
                                                : "db_disable_user_trigger Execute Error (%d).\n");
        }
        return rc;
    });
}

/* The cascade function's owner may read and delete the layer's two tables. */
int grant_function_owner(DB_CONTEXT* ctx, const DbLayerNames& n)
{
    char owner[DB_CTX_NAME_SIZE] = "";
    int16_t owner_null = 0;
    int32_t same = 0;
    {
        // The inner block ends this statement before the GRANTs run on the same connection.
        ScopedSda q(ctx, 1, 2);
        char admin[DB_CTX_NAME_SIZE];
        std::snprintf(admin, sizeof admin, "%s", ctx->admin_schema);
        // Reads who owns the installed function, and sets same to 1 when that is the connection's
        // current role, in which case no grant is issued.
        int rc = db_sda_prepare_stmt(
            q.get(), "SELECT pg_catalog.pg_get_userbyid(p.proowner)::text, (p.proowner = (SELECT "
                     "oid FROM pg_catalog.pg_roles WHERE rolname = current_user))::int4 FROM "
                     "pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace s ON s.oid = "
                     "p.pronamespace WHERE s.nspname = :admin AND p.proname = 'spcol_del_cascade'");
        if (rc == 0)
            rc = db_sda_bind_by_name(q.get(), ":admin", admin, sizeof admin, DB_ORA_STRING, nullptr,
                                     nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(q.get(), 1, owner, sizeof owner, DB_ORA_STRING, &owner_null,
                                      nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_define_by_pos(q.get(), 2, &same, 4, DB_ORA_INTEGER, nullptr, nullptr,
                                      nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
        // No row means that db_layer_trigger_function_create has not been run for this admin
        // schema. Stopping here gives a clear trace line before any grant or trigger is attempted.
        if (rc == DB_ORA_NO_DATA) {
            db_debug("DB_layer_create_user_trigger: %s() is not installed.\n",
                     function_name(ctx).c_str());
            return VX_DBMS_ERROR;
        }
        if (rc != 0)
            return VX_DBMS_ERROR;
    }
    if (same != 0)
        return 0;
    const std::string role = quoted(owner);
    // Rights on a table are no use without USAGE on its schema. SELECT is needed beside DELETE
    // because the function's deletes filter on the key column and its insert and update checks
    // count features.
    int rc = run(ctx, "GRANT USAGE ON SCHEMA " + n.owner + " TO " + role);
    if (rc == 0)
        rc = run(ctx, "GRANT SELECT, DELETE ON " + n.feature +
                          (n.spix.empty() ? std::string() : ", " + n.spix) + " TO " + role);
    return rc;
}

/* The three triggers of the layer; on a failure those made are dropped again. */
int create_triggers(DB_CONTEXT* ctx, const DbLayerNames& n)
{
    // For layer 12 with column shape the triggers call the function with ('12', 'shape'). The SQL
    // kind appends 'object', and a normalized layer on roads appends 'normalized', 'roads'. The
    // literals need no escaping because column and table are checked identifiers.
    const std::vector<std::string> names = trigger_names(DB_LAYER_TRIGGER_PREFIX, n.layer_id);
    /* the SQL kind's objects are indexed in F<n> itself: no index table to clean */
    const std::string call = " EXECUTE FUNCTION " + function_name(ctx) + "('" +
                             std::to_string(n.layer_id) + "', '" + n.column + "'" +
                             (n.kind == DB_STORAGE_SQL          ? ", 'object'"
                              : n.kind == DB_STORAGE_NORMALIZED ? ", 'normalized', '" + n.table + "'"
                                                                : std::string()) +
                             ")";
    const std::string on = " ON " + n.business;
    // PostgreSQL allows no transition tables on a trigger with a column list, so only the first
    // two have them. IS DISTINCT FROM matters in the third: with <>, a change from NULL to a value
    // or back would compare as NULL and the trigger would not fire, yet those are the changes that
    // check or delete a feature.
    const std::string creates[] = {
        "CREATE TRIGGER " + names[0] + " AFTER DELETE" + on + " REFERENCING OLD TABLE AS " +
            kOldRows + " FOR EACH STATEMENT" + call,
        "CREATE TRIGGER " + names[1] + " AFTER INSERT" + on + " REFERENCING NEW TABLE AS " +
            kNewRows + " FOR EACH STATEMENT" + call,
        "CREATE TRIGGER " + names[2] + " AFTER UPDATE OF " + n.column + on +
            " FOR EACH ROW WHEN (OLD." + n.column + " IS DISTINCT FROM NEW." + n.column + ")" +
            call};
    for (size_t k = 0; k < names.size(); ++k) {
        // Dropping first lets the call be repeated on a layer that already has its triggers, and
        // replaces them with the current definition.
        int rc = run(ctx, "DROP TRIGGER IF EXISTS " + names[k] + on);
        if (rc == 0)
            rc = run(ctx, creates[k]);
        if (rc != 0) {
            db_debug("%s\n", creates[k].c_str());
            // The clean-up drops below may overwrite the connection's error state, so both records
            // are saved and put back. The caller then sees the failure that stopped the work.
            const VX_ERROR kept = ctx->error;
            const DB_ORACLE_ERROR kept_last = ctx->last_error;
            // Only the triggers before k were made by this call; the one at k failed in its own
            // drop or create.
            for (size_t j = 0; j < k; ++j)
                run(ctx, "DROP TRIGGER IF EXISTS " + names[j] + on);
            ctx->error = kept;
            ctx->last_error = kept_last;
            return rc == VX_TABLE_NOT_FOUND ? rc : VX_DBMS_ERROR;
        }
    }
    return 0;
}

/* The kinds whose features live in tables of their own: F<n> (with S<n>, or the SQL kind's own
 * index) or the normalized kind's <table>_sdogeom and _sdoindex; the external kind is enabled in
 * its own column. */
bool enabled_kind(int32_t kind)
{
    // The kind without a points column is not among these and is refused with -196. Callers deal
    // with the external kind separately.
    return kind == DB_STORAGE_LONG_RAW || kind == DB_STORAGE_LOB || kind == DB_STORAGE_SQL ||
           kind == DB_STORAGE_NORMALIZED;
}

/* The count of non-NULL values of the spatial column (adds table too when given): 0 also when
 * the column does not exist yet. */
int count_values(DB_CONTEXT* ctx, const DbLayerNames& n, const std::string& adds, int32_t* count)
{
    *count = 0;
    const std::string& c = n.column;
    // UNION drops duplicates, so a value held by both the business and the adds table counts once.
    // The caller only asks whether the count is above 0.
    const std::string text =
        adds.empty() ? "SELECT count(*) FROM " + n.business + " WHERE " + c + " IS NOT NULL"
                     : "SELECT count(*) FROM (SELECT " + c + " FROM " + adds + " WHERE " + c +
                           " IS NOT NULL UNION SELECT " + c + " FROM " + n.business + " WHERE " +
                           c + " IS NOT NULL) u";
    ScopedSda q(ctx, 0, 1);
    int32_t value = 0;
    int rc = db_sda_prepare_stmt(q.get(), text.c_str());
    if (rc == 0)
        rc = db_sda_define_by_pos(q.get(), 1, &value, 4, DB_ORA_INTEGER, nullptr, nullptr, nullptr);
    if (rc != 0) {
        // A failed prepare or define leaves its error on the statement handle, so it is copied to
        // the connection, where callers look for it.
        db_ctx_set_dbms_error(ctx, db_sda_oci_error(q.get()));
        return VX_DBMS_ERROR;
    }
    rc = db_sda_execute_stmt(q.get(), 1, DB_EXEC_EXACT);
    if (rc == 0) {
        *count = value;
        return 0;
    }
    // A missing column is the normal case for a table not yet enabled, and it holds no values. The
    // error is cleared so that a successful call leaves no record of it.
    if (rc == DB_ORA_NO_DATA || db_sda_oci_error(q.get()).native == DB_ORA_COLUMN_NOT_FOUND) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    return VX_DBMS_ERROR;
}

/* ADD COLUMN of the spatial column: 0 also when it exists; -25 for a missing table. */
int add_spatial_column(DB_CONTEXT* ctx, const std::string& table, const std::string& column)
{
    // The column is a nullable integer holding feature ids, so existing rows start with NULL,
    // meaning no shape.
    const int rc =
        run(ctx, "ALTER TABLE " + table + " ADD COLUMN " + column + " integer DEFAULT NULL");
    if (rc == 0)
        return 0;
    const int32_t native = native_of(ctx);
    // An existing column is accepted under its present definition; its type is not compared.
    if (native == DB_ORA_DUPLICATE_COLUMN) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    if (native == DB_ORA_TABLE_NOT_FOUND)
        return VX_NO_PERMISSIONS;
    return dbms_failure(ctx, "DB_alter_spatial_table() Error executing SQL (%d).\n");
}

/* An index's result: an existing index of the column counts as made. */
int index_result(DB_CONTEXT* ctx, int rc)
{
    // An existing index shows up either as the call's own code or as a general DBMS failure with
    // one of two native numbers. All three count as success, which lets a half-finished enabling
    // be run again.
    if (rc == VX_INDEX_EXISTS ||
        (rc == VX_DBMS_ERROR &&
         (ctx->error.ext_error == kAlreadyIndexed || ctx->error.ext_error == DB_ORA_NAME_IN_USE))) {
        DB_instance_clear_xerr(ctx);
        return 0;
    }
    if (rc != 0)
        db_debug("DB_alter_user_table() Error creating index (%d).\n", rc);
    return rc;
}

// Steps run from checks to changes: names, kind, the adds table's name and the test for an empty
// column come before the first ALTER TABLE, so a refusal there leaves the tables untouched. After
// that come the column, the triggers and the indexes. A later failure does not remove an added
// column, but a repeat call accepts it as existing.
int alter_user_table(DB_CONTEXT* ctx, const LAYER& layer, REGISTRATION* reg)
{
    DbLayerNames n;
    int rc = db_layer_names(ctx, &layer, &n);
    if (rc != 0)
        return rc;
    if (!enabled_kind(n.kind) && n.kind != DB_STORAGE_EXTERNAL)
        return VX_INVALID_STORAGE_TYPE;
    const bool versioned = reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
    std::string adds;
    if (versioned) {
        char buffer[DB_NAME_TEXT_SIZE];
        db_adds_table_name(reg->registration_id, nullptr, buffer);
        const std::string bare = db_ascii_lower(buffer);
        // This name comes from the registration id, not from db_layer_names, so it needs its own
        // check before it goes into a statement.
        if (DB_check_identifier(ctx, bare.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        adds = n.owner + "." + bare;
    }
    // Has to come before the count: an external layer keeps its shapes in this very column, so
    // values there are no reason to refuse it.
    if (n.kind == DB_STORAGE_EXTERNAL)
        return db_sdo_alter_spatial_column(ctx, layer, n, adds, reg);
    int32_t count = 0;
    if ((rc = count_values(ctx, n, adds, &count)) != 0)
        return rc;
    // Values already in the column would be read as feature ids, with no features of this layer
    // behind them.
    if (count > 0) {
        db_debug("DB_alter_user_table() Invalid Spatial column (%s.%s).\n", n.business.c_str(),
                 n.column.c_str());
        db_debug("Column must be NULL before spatially enabling it.\n");
        return VX_SPATIAL_COLUMN_HAS_VALUES;
    }
    if ((rc = add_spatial_column(ctx, n.business, n.column)) != 0)
        return rc;
    if (versioned && (rc = add_spatial_column(ctx, adds, n.column)) != 0)
        return rc;
    const bool load_only = (layer.eflags & VX_EFLAG_LOAD_ONLY) != 0;
    // A multiversioned table gets no cascade triggers; its rows are split between the business and
    // the adds table.
    if (!versioned) {
        if ((rc = DB_layer_create_user_trigger(ctx, &layer)) != 0) {
            db_debug("DB_alter_user_table() Error creating trigger (%d).\n", rc);
            return rc;
        }
        // In load-only mode the triggers are made but switched off, so leaving that mode needs
        // only db_enable_user_trigger. The insert check also counts on the feature table's unique
        // fid index, which load-only creation leaves out.
        if (load_only &&
            (rc = db_disable_user_trigger(ctx, DB_LAYER_TRIGGER_PREFIX, layer.layer_id)) != 0)
            return rc;
    }
    // Index building is left out while loading, for both the business and the adds table.
    if (load_only)
        return 0;
    if ((rc = index_result(ctx, db_layer_enable_business_index(ctx, &layer, reg))) != 0)
        return rc;
    // The adds table has its own copy of the column, so it needs its own index as well.
    if (versioned)
        rc = index_result(ctx, DB_layer_enable_adds_indices(ctx, &layer, reg->registration_id));
    return rc;
}

} // namespace

int db_layer_trigger_function_create(DB_CONTEXT* ctx)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        std::string role;
        // The role is looked up first, so a failure here leaves no function created without its
        // grants.
        int rc = db_instance_role_name(ctx, &role);
        // PostgreSQL lets PUBLIC execute a new function by default, so the three statements belong
        // together: create, take that right away, then give it to the users' role. Creating a
        // trigger requires EXECUTE on its function, so without the last grant users could not
        // enable a layer.
        if (rc == 0)
            rc = run(ctx, function_text(ctx));
        /* the users make the triggers that call it (a trigger function runs only as one) */
        if (rc == 0)
            rc = run(ctx, "REVOKE EXECUTE ON FUNCTION " + function_name(ctx) + "() FROM PUBLIC");
        if (rc == 0)
            rc = run(ctx, "GRANT EXECUTE ON FUNCTION " + function_name(ctx) + "() TO " + role);
        return rc;
    });
}

int db_disable_user_trigger(DB_CONTEXT* ctx, const char* name, int32_t id)
{
    return switch_triggers(ctx, name, id, false);
}

int db_enable_user_trigger(DB_CONTEXT* ctx, const char* name, int32_t id)
{
    return switch_triggers(ctx, name, id, true);
}

int DB_layer_alter_user_table(DB_CONTEXT* ctx, const LAYER* layer, REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    // Cleared at the start so that any error record found afterwards belongs to this call.
    DB_instance_clear_xerr(ctx);
    return db_guard([&] { return alter_user_table(ctx, *layer, reg); });
}

int DB_layer_create_user_trigger(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        int rc = 0;
        if (n.kind == DB_STORAGE_EXTERNAL)
            return 0; /* the shapes are the table's own column: nothing to cascade to */
        if (!enabled_kind(n.kind))
            return VX_INVALID_STORAGE_TYPE;
        // The grants come before the triggers, because a trigger that fires without them would
        // fail the user's own statement on the business table. A missing table keeps its own code;
        // other failures become -51.
        if ((rc = grant_function_owner(ctx, n)) != 0)
            return rc == VX_TABLE_NOT_FOUND ? rc : VX_DBMS_ERROR;
        return create_triggers(ctx, n);
    });
}

int DB_layer_drop_user_trigger(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    DB_instance_clear_xerr(ctx);
    return db_guard([&]() -> int {
        std::vector<std::pair<std::string, std::string>> found;
        // Works from the catalog instead of the layer's record, so it needs no storage kind or
        // table name. With no triggers found the result is 0.
        int rc = find_triggers(ctx, trigger_names(DB_LAYER_TRIGGER_PREFIX, layer_id), &found);
        for (size_t k = 0; rc == 0 && k < found.size(); ++k)
            if (run(ctx, "DROP TRIGGER IF EXISTS " + found[k].first + " ON " + found[k].second) !=
                0)
                return dbms_failure(ctx, "DB_layer_drop_user_trigger Exececute Error (%d).\n");
        return rc;
    });
}
