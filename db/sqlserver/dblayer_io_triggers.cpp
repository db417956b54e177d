/*
 * db/sqlserver/dblayer_io_triggers.cpp
 *    The business table of a layer: its two triggers, spatially enabling its column, emptying
 *    a layer, deleting features by entity type, removing orphan shapes and the privileges of a
 *    layer's three tables.
 *
 * INTERFACE ROUTINES
 *    DB_layer_create_user_trigger, DB_layer_drop_user_trigger, db_disable_user_triggers,
 *    db_enable_user_triggers, db_disable_user_trigger, db_enable_user_trigger,
 *    DB_layer_alter_user_table, db_registry_spatial_column_hook, DB_layer_truncate,
 *    DB_layer_delete_feat_by_entity, db_layer_delete_orphan_shapes, DB_layer_grant_access,
 *    DB_layer_revoke_access, DB_layer_grant_zyl_privileges
 *
 * NOTES
 *    Triggers are PL/pgSQL: each trigger <prefix>_<n> runs the function of the same name in the
 *    business table's owner's schema.
 *    - sp_col_ins_<n>, after each INSERT statement, over the statement's new rows: refuses
 *      with 'Duplicate key in Shape column.' a spatial-column value that now occurs more than
 *      once in the table (held already, or inserted twice by the statement). Distinct new
 *      values pass, however many one statement inserts. A batch whose value range holds no
 *      other row passes on one range count.
 *    - sc_del_casc_<n>, after each deleted row and each row whose spatial column an UPDATE
 *      names: a deleted row, or a row whose new value is NULL, takes its old shape's feature
 *      and spatial-index rows with it; a new value must be the fid of exactly one feature row
 *      ('Integrity error ...') and held by no other row ('Cannot update spatial column
 *      value.'). The rules apply to every row, so a multi-row update never deletes a shape
 *      that another row keeps.
 *    Their errors reach the caller as DBMS errors (-51) of the statement that fired them and
 *    undo that statement.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/common/dblayer_io.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbattr_io.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dblayer_io.h"
#include "db/sqlserver/dblayer_io_int.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "db/sqlserver/dbtrans_io.h"
#include "vx_codes.h"

namespace {

using namespace dblayer;

// Both prefixes must stay in lower case. The names go unquoted into CREATE TRIGGER, where
// PostgreSQL folds them to lower case, while the look-up in create_user_triggers compares tgname
// with this spelling as a plain string. Changing a prefix also cuts off triggers already made,
// since create, drop, enable and disable each build the name again from it.
const char* const kInsertPrefix = "sp_col_ins";
const char* const kCascadePrefix = "sc_del_casc";
// Bits of the privilege mask, combined with | and handed on to the DB_table_grant_access and
// DB_table_revoke_access calls below, so the values must keep agreeing with what those routines
// take.
constexpr int32_t kSelect = 2, kUpdate = 4, kInsert = 8, kDelete = 0x10;

// For the prefix sp_col_ins and layer 42 this gives sp_col_ins_42. The name is not qualified,
// because a PostgreSQL trigger name belongs to its table and takes no schema.
std::string trigger_name(const char* prefix, int32_t layer_id)
{
    return std::string(prefix) + "_" + std::to_string(layer_id);
}

// The trigger's name again, now qualified with the layer's owner, as a function lives in a schema.
// It has no parentheses; callers append "()" where the SQL needs them.
std::string function_name(DB_CONTEXT* ctx, const LAYER& layer, const char* prefix)
{
    return checked(ctx, std::string(layer.owner) + "." + trigger_name(prefix, layer.layer_id));
}

std::string insert_function(const std::string& name, const std::string& table,
                            const std::string& col)
{
    /* The rows of a batch hold new values of one block of feature ids: when the values in the
     * range of the new ones are exactly the new ones, one range scan of the column's index
     * shows that none is held twice. Otherwise each new value is looked up in the index (a
     * join would be planned once per session, while the table was small, and then scan the
     * whole table for every batch); the range count is planned with its bounds for the same
     * reason. */
    const std::string exact = "EXISTS (SELECT 1 FROM (SELECT DISTINCT i." + col +
                              " AS v FROM inserted i WHERE i." + col + " IS NOT NULL) n WHERE "
                              "(SELECT count(*) FROM " + table + " t WHERE t." + col +
                              " = n.v) > 1)";
    // The counts skip NULLs, so a batch with no shapes has n = 0 and passes at once. Values 7, 7,
    // NULL give n = 2 and d = 1 and go straight to the exception. Values 101 to 110 give n = d =
    // 10; the trigger runs after the insert, so the table already holds them, and r = 10 proves
    // that nothing else lies in the range. Values 5 and 900 with 300 other rows between them give
    // r = 302, and only then is each value looked up.
    return "CREATE OR REPLACE FUNCTION " + name +
           "() RETURNS trigger LANGUAGE plpgsql AS $zyl$ DECLARE n bigint; d bigint; "
           "lo integer; hi integer; r bigint; BEGIN "
           "SELECT count(i." + col + "), count(DISTINCT i." + col + "), min(i." + col +
           "), max(i." + col + ") INTO n, d, lo, hi FROM inserted i; "
           "IF n = 0 THEN RETURN NULL; END IF; "
           "IF d = n THEN "
           "EXECUTE 'SELECT count(*) FROM " + table + " t WHERE t." + col +
           " BETWEEN $1 AND $2' INTO r USING lo, hi; "
           "IF r = n OR NOT " + exact + " THEN RETURN NULL; END IF; END IF; "
           "RAISE EXCEPTION 'Duplicate key in Shape column.'; END $zyl$";
}

// The first branch handles a deleted row or a value set to NULL, and does nothing when the old
// value was NULL too. The later branches only check a new value: a change from 7 to 9 tests 9 and
// leaves the feature and index rows of 7 in place. The count in the business table is compared
// with 1, not 0, because an AFTER trigger already sees the updated row itself.
std::string cascade_function(const std::string& name, const std::string& table,
                             const std::string& col, const std::string& feature,
                             const std::string& spix)
{
    return "CREATE OR REPLACE FUNCTION " + name +
           "() RETURNS trigger LANGUAGE plpgsql AS $zyl$ BEGIN "
           "IF TG_OP = 'DELETE' OR NEW." + col + " IS NULL THEN "
           "IF OLD." + col + " IS NOT NULL THEN "
           "DELETE FROM " + feature + " WHERE fid = OLD." + col + "; "
           "DELETE FROM " + spix + " WHERE sp_fid = OLD." + col + "; END IF; "
           "ELSIF (SELECT count(*) FROM " + feature + " WHERE fid = NEW." + col + ") <> 1 THEN "
           "RAISE EXCEPTION 'Integrity error ...'; "
           "ELSIF (SELECT count(*) FROM " + table + " WHERE " + col + " = NEW." + col +
           ") > 1 THEN RAISE EXCEPTION 'Cannot update spatial column value.'; END IF; "
           "RETURN NULL; END $zyl$";
}

/* The function, then the trigger; the function goes again when the trigger cannot be made. */
int create_trigger(DB_CONTEXT* ctx, const std::string& function, const std::string& name,
                   const std::string& create)
{
    // The function must exist before the trigger, since CREATE TRIGGER names it and PostgreSQL
    // resolves it at that moment.
    int rc = run(ctx, function, 1, 2);
    if (rc == 0)
        rc = run(ctx, create, 1, 3);
    if (rc != 0) {
        // The clean-up statement goes through the same context and may overwrite its error, so the
        // error of the step that failed is kept aside and put back. The result of the DROP is
        // ignored for the same reason: the caller should learn why the creation failed.
        const VX_ERROR saved = ctx->error;
        run(ctx, "DROP FUNCTION IF EXISTS " + name + "()", 0, 2);
        ctx->error = saved;
    }
    return rc;
}

/* The layer's two triggers (sp_col_ins_<n> first); only_missing: a trigger the business table
 * has already is kept. */
int create_user_triggers(DB_CONTEXT* ctx, const LAYER& layer, bool only_missing)
{
    const std::string feature = feature_table(ctx, layer.layer_id);
    const std::string spix = spix_table(ctx, layer.layer_id);
    const std::string table = business_table(ctx, layer);
    const std::string col = column(ctx, layer);
    int32_t kind = 0;
    // The storage type is tested before any SQL is run, because the trigger bodies work on the fid
    // and sp_fid columns of the feature and spatial-index tables. A layer of another kind is
    // refused with nothing created.
    int rc = db_layer_get_storage_type(ctx, nullptr, layer.layer_id, &kind);
    if (rc != 0)
        return rc;
    if (kind != DB_STORAGE_BINARY)
        return VX_INVALID_STORAGE_TYPE;
    // Decides whether one trigger has to be made. Without only_missing there is no look-up, and a
    // trigger that exists already makes CREATE TRIGGER fail. When the look-up itself fails, make
    // is left true, so callers must test the returned code first, as both uses below do.
    auto wanted = [&](const char* prefix, bool* make) {
        *make = true;
        if (!only_missing)
            return 0;
        int32_t found = 0;
        const int code = db_select_int(
            ctx,
            ("SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgrelid = '" + table +
             "'::regclass AND tgname = '" + trigger_name(prefix, layer.layer_id) + "'")
                .c_str(),
            &found);
        *make = found == 0;
        return code;
    };
    bool make = true;
    const std::string ins = function_name(ctx, layer, kInsertPrefix);
    rc = wanted(kInsertPrefix, &make);
    // The transition table has to be called inserted, the name the function body reads. FOR EACH
    // STATEMENT makes the check run once per INSERT, so a batch of 1000 rows costs one range count
    // in the usual case and not 1000 checks.
    if (rc == 0 && make)
        rc = create_trigger(ctx, insert_function(ins, table, col), ins,
                            "CREATE TRIGGER " + trigger_name(kInsertPrefix, layer.layer_id) +
                                " AFTER INSERT ON " + table +
                                " REFERENCING NEW TABLE AS inserted FOR EACH STATEMENT "
                                "EXECUTE FUNCTION " + ins + "()");
    if (rc != 0)
        return rc;
    const std::string casc = function_name(ctx, layer, kCascadePrefix);
    rc = wanted(kCascadePrefix, &make);
    // This one is FOR EACH ROW because its body reads OLD and NEW. UPDATE OF fires it whenever the
    // spatial column appears in the SET list, even if the value stays the same; updates of other
    // columns do not pay for it.
    if (rc == 0 && make)
        rc = create_trigger(ctx, cascade_function(casc, table, col, feature, spix), casc,
                            "CREATE TRIGGER " + trigger_name(kCascadePrefix, layer.layer_id) +
                                " AFTER DELETE OR UPDATE OF " + col + " ON " + table +
                                " FOR EACH ROW EXECUTE FUNCTION " + casc + "()");
    return rc;
}

// Turns one trigger of the business table on or off without touching its function, so nothing has
// to be rebuilt afterwards. The layer comes from the cache by id, because the table's name is
// needed and callers have only the number. ALTER TABLE fails if the trigger was never created.
int switch_trigger(DB_CONTEXT* ctx, const char* prefix, int32_t layer_id, bool enable)
{
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        rc = run(ctx,
                 "ALTER TABLE " + business_table(ctx, *layer) +
                     (enable ? " ENABLE TRIGGER " : " DISABLE TRIGGER ") +
                     trigger_name(prefix, layer_id),
                 0, 3);
        if (rc != 0)
            db_debug(enable ? "db_enable_user_trigger Execute Error (%d).\n"
                            : "db_disable_user_trigger Execute Error (%d).\n",
                     rc);
        return rc;
    });
}

/* GRANT or REVOKE EXECUTE on the id procedures of the business table's registration: -37 of
 * the first (no generator) ends with 0. */
int id_procedures_access(DB_CONTEXT* ctx, const LAYER& layer, const char* user, int32_t grant,
                         int32_t grant_option)
{
    // Starts from zeroed memory so that no field is indeterminate when the look-up fills it. The
    // registration supplies the database, owner and number from which both procedure names are
    // built.
    REGISTRATION reg;
    std::memset(&reg, 0, sizeof reg);
    int rc = db_ctx_lookup_registration(ctx, business_table(ctx, layer).c_str(), &reg);
    if (rc != 0)
        return rc;
    char get_ids[DB_NAME_TEXT_SIZE], return_ids[DB_NAME_TEXT_SIZE];
    db_get_ids_procedure_name(reg.database_name, reg.owner, reg.registration_id, get_ids);
    db_return_ids_procedure_name(reg.database_name, reg.owner, reg.registration_id, return_ids);
    // The two procedures are treated as a pair: when the first is not found, the second is not
    // tried and the call counts as success, so a table without a generator can still have its
    // privileges changed. Any other error is returned before the second procedure is touched.
    rc = db_grant_revoke_access(ctx, nullptr, "EXECUTE", get_ids, user, grant, grant_option);
    if (rc == VX_TABLE_NOT_FOUND)
        return 0;
    if (rc != 0)
        return rc;
    return db_grant_revoke_access(ctx, nullptr, "EXECUTE", return_ids, user, grant,
                                  grant_option);
}

/* The checked grantee and the layer's three tables. */
struct LayerGrantNames {
    std::string grantee, table, feature, spix;
};

LayerGrantNames grant_names(DB_CONTEXT* ctx, const LAYER& layer, const char* user)
{
    return LayerGrantNames{checked(ctx, user), business_table(ctx, layer),
                           feature_table(ctx, layer.layer_id), spix_table(ctx, layer.layer_id)};
}

}  // namespace

// Can be repeated without harm: a trigger found in the catalogue is kept and only an absent one is
// made, so a layer that has just one of the two ends up with both. Existing function bodies are
// not refreshed by this call.
int db_layer_create_missing_user_triggers(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() { return create_user_triggers(ctx, *layer, true); });
}

// The prefix comes without the layer number, which is appended later: "sp_col_ins" with layer 42
// addresses sp_col_ins_42.
int db_disable_user_trigger(DB_CONTEXT* ctx, const char* prefix, int32_t layer_id)
{
    if (ctx == nullptr || prefix == nullptr)
        return VX_INVALID_POINTER;
    return switch_trigger(ctx, prefix, layer_id, false);
}

int db_enable_user_trigger(DB_CONTEXT* ctx, const char* prefix, int32_t layer_id)
{
    if (ctx == nullptr || prefix == nullptr)
        return VX_INVALID_POINTER;
    return switch_trigger(ctx, prefix, layer_id, true);
}

// Stops at the first failure, so an error from the insert trigger leaves the cascade trigger as it
// was. Bulk changes of the spatial column are run between this call and db_enable_user_triggers,
// as DB_layer_truncate does.
int db_disable_user_triggers(DB_CONTEXT* ctx, int32_t layer_id)
{
    const int rc = db_disable_user_trigger(ctx, kInsertPrefix, layer_id);
    return rc != 0 ? rc : db_disable_user_trigger(ctx, kCascadePrefix, layer_id);
}

// Works in the same order as the disabling call. An error on the first trigger means the second
// has not been enabled either, so callers must not ignore the result.
int db_enable_user_triggers(DB_CONTEXT* ctx, int32_t layer_id)
{
    const int rc = db_enable_user_trigger(ctx, kInsertPrefix, layer_id);
    return rc != 0 ? rc : db_enable_user_trigger(ctx, kCascadePrefix, layer_id);
}

// Does nothing and reports success. DB_layer_alter_user_table calls it before it changes the table
// and gives up on a nonzero result, so an error returned here would stop the spatial enabling with
// the table untouched.
int db_registry_spatial_column_hook(DB_CONTEXT* /*ctx*/, REGISTRATION* /*reg*/,
                                    int32_t /*layer_id*/, const char* /*column*/)
{
    return 0;
}

// Deletes, from the feature table and then the spatial-index table, the rows whose id no business
// row holds. Both statements judge by the business table, not by each other, so the second does
// not depend on what the first removed. With a log file only the ids it lists are considered; with
// a nonzero registration_id an id held in the adds table is kept as well.
int db_layer_delete_orphan_shapes(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id,
                                  const LOGFILE* logfile)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string feature = feature_table(ctx, layer->layer_id);
        const std::string spix = spix_table(ctx, layer->layer_id);
        const std::string table = business_table(ctx, *layer);
        const std::string col = column(ctx, *layer);
        std::string logged;
        if (logfile != nullptr) {
            char user[DB_NAME_BUFFER] = "", data[DB_NAME_TEXT_SIZE];
            const int rc = DB_instance_get_current_user(ctx, user);
            if (rc != 0)
                return rc;
            // The log file's rows are looked for in the data table of the current user, which is
            // why the user name is fetched first. The fragment ends in AND because it is put in
            // front of the NOT EXISTS test.
            db_logfile_data_table_name(user, data);
            logged = "IN (SELECT zyl_row_id FROM " + checked(ctx, data) +
                     " WHERE logfile_data_id = " + std::to_string(logfile->logfile_data_id) +
                     ") AND ";
        }
        // For a log file with data id 12 the feature statement reads DELETE FROM feature WHERE fid
        // IN (SELECT zyl_row_id FROM data WHERE logfile_data_id = 12) AND NOT EXISTS (...). NOT
        // EXISTS also copes with NULLs in the spatial column; with NOT IN a single NULL there
        // would keep every row from being deleted.
        auto statement = [&](const std::string& target, const char* id) {
            std::string sql = "DELETE FROM " + target + " WHERE ";
            if (!logged.empty())
                sql += std::string(id) + " " + logged;
            sql += "NOT EXISTS (SELECT " + col + " FROM " + table + " WHERE " + table + "." + col +
                   " = " + target + "." + id + ")";
            // In a versioned table a shape may be referenced only from the adds table. Without
            // this second test such a shape would look like an orphan and be deleted.
            if (registration_id != 0) {
                const std::string adds = adds_table(ctx, registration_id, *layer);
                sql += " AND  NOT EXISTS (SELECT " + col + " FROM " + adds + " WHERE " + adds +
                       "." + col + " = " + target + "." + id + ")";
            }
            return sql;
        };
        int rc = run(ctx, statement(feature, "fid"), 1, 1);
        if (rc != 0) {
            db_debug("db_layer_delete_orphan_shapes (%d) Execute  error (%d).\n", layer->layer_id,
                     ctx->error.ext_error);
            db_debug("Error when deleting orphan shapes from the feature table.\n");
            return rc;
        }
        rc = run(ctx, statement(spix, "sp_fid"), 1, 1);
        if (rc != 0) {
            db_debug("db_layer_delete_orphan_shapes (%d) Execute error (%d).\n", layer->layer_id,
                     ctx->error.ext_error);
            db_debug("Error when deleting orphan shapes entries from the spatial index table.\n");
        }
        return rc;
    });
}

// Empties the spatial-index table and, only if that worked, the feature table. The business table
// is not touched, so its spatial column still holds ids of shapes that are gone until the caller
// sets it to NULL, as DB_layer_truncate does next.
int db_layer_truncate_all(DB_CONTEXT* ctx, int32_t layer_id)
{
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int rc = DB_table_truncate(ctx, spix_table(ctx, layer_id).c_str());
        if (rc == 0)
            rc = DB_table_truncate(ctx, feature_table(ctx, layer_id).c_str());
        return rc;
    });
}

ZYL_BEGIN_DECLS

int DB_layer_create_user_trigger(DB_CONTEXT* ctx, const LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() { return create_user_triggers(ctx, *layer, false); });
}

// Removes the pair in the reverse of the order of creation. IF EXISTS and the tolerance for a
// table not found let it run on a layer that has lost one trigger, both, or its business table.
int DB_layer_drop_user_trigger(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        const std::string table = business_table(ctx, *layer);
        for (const char* prefix : {kCascadePrefix, kInsertPrefix}) {
            // The trigger has to go before its function: PostgreSQL refuses to drop a function
            // that a trigger still depends on. The function is dropped even when the table is not
            // found, as it lives in the schema and not in the table.
            rc = run(ctx,
                     "DROP TRIGGER IF EXISTS " + trigger_name(prefix, layer_id) + " ON " + table,
                     0, 3);
            if (rc == 0 || rc == VX_TABLE_NOT_FOUND)
                rc = run(ctx,
                         "DROP FUNCTION IF EXISTS " + function_name(ctx, *layer, prefix) + "()", 0,
                         3);
            if (rc != 0 && rc != VX_TABLE_NOT_FOUND) {
                db_debug("DB_layer_drop_user_trigger Execute Error (%d).\n", rc);
                // The caller gets the general VX_DBMS_ERROR, and the specific code is kept in
                // ext_error for whoever needs the reason.
                ctx->error.ext_error = rc;
                return VX_DBMS_ERROR;
            }
        }
        return 0;
    });
}

namespace {

// Bit in REGISTRATION::object_flags. Once it is set, DB_layer_alter_user_table no longer searches
// for a row-id column and keeps the one recorded.
constexpr int32_t kUserRowIdColumn = 0x1;

/* The row-id column an external layer's table keeps itself: the single integer NOT NULL column
 * of its primary key, else of its only unique index of one such column; "" when none. */
int own_rowid_column(DB_CONTEXT* ctx, const std::string& table, const char* spatial_column,
                     char* out, size_t size)
{
    static const DB_PARAM_TYPE kTypes[] = {{VX_STRING_TYPE, DB_NAME_TEXT_SIZE},
                                           {VX_STRING_TYPE, 33}};
    // The inner query lists the first key column of each fitting index; partial, expression and
    // multi-column indexes, nullable columns, bigint columns and the spatial column itself drop
    // out. The outer one picks the primary key's column if there is one, else the sole candidate.
    // A primary key on id beside a unique index on code gives id; unique indexes on code and num
    // without such a key give NULL, as the choice would be ambiguous. An unknown table makes
    // to_regclass NULL, which also ends in NULL.
    static const char* const kSql =
        "SELECT CAST(COALESCE(max(c) FILTER (WHERE p), CASE WHEN count(*) = 1 THEN max(c) "
        "END) AS varchar(63)) FROM (SELECT a.attname::text AS c, i.indisprimary AS p "
        "FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND "
        "a.attnum = i.indkey[0] WHERE i.indrelid = to_regclass(?) AND i.indisunique AND "
        "i.indnatts = 1 AND i.indpred IS NULL AND i.indexprs IS NULL AND a.attnotnull AND "
        "a.atttypid IN ('int4'::regtype, 'int2'::regtype) AND "
        "lower(a.attname) <> lower(?)) k";
    out[0] = '\0';
    DbCursor c;
    int rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
    if (rc == 0)
        rc = c.m_ParseWithParams(ctx, nullptr, kSql, 2, kTypes, 1);
    if (rc == 0)
        rc = c.m_SetString(1, DBSTATUS_S_OK, table.c_str());
    if (rc == 0)
        rc = c.m_SetString(2, DBSTATUS_S_OK, spatial_column);
    if (rc == 0)
        rc = c.m_ExecuteOne();
    if (rc == 0) {
        char name[DB_NAME_BUFFER] = "";
        int32_t ind = 0;
        // An aggregate without GROUP BY returns one row even when nothing matched, so "no such
        // column" shows up as a NULL indicator and not as an empty result. The output then stays
        // the empty string set at the start.
        c.m_GetString(1, &ind, name);
        if (ind == DBSTATUS_S_OK)
            copy_cut(out, size, name);
    }
    c.m_Close();
    return rc == VX_STREAM_FINISHED ? 0 : rc;
}

}  // namespace

// Prepares a business table for its layer: refuses a spatial column that already holds values,
// adds the column if it is absent, then makes triggers and indexes as the layer's state requires.
// A null reg is allowed and means not versioned. A reg that is given may be changed, since the
// row-id column found for an external layer is written into it.
int DB_layer_alter_user_table(DB_CONTEXT* ctx, const LAYER* layer, REGISTRATION* reg)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const std::string table = business_table(ctx, *layer);
        const std::string col = column(ctx, *layer);
        const bool versioned = reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
        std::string adds;
        if (reg != nullptr) {
            adds = adds_table(ctx, reg->registration_id, *layer);
            // The hook gets a copy, so whatever it might do to the registration cannot reach the
            // caller's.
            REGISTRATION copy = *reg;
            const int rc =
                db_registry_spatial_column_hook(ctx, &copy, layer->layer_id, layer->spatial_column);
            if (rc != 0)
                return rc;
        }
        // UNION removes equal rows, so the two counts may come back as one row or two. Counts 0
        // and 0 give a single 0; 3 and 3 give a single 3; 0 and 5 give two rows in no fixed order.
        const std::string count =
            versioned ? "SELECT COUNT(*)  FROM " + adds + " WHERE " + col +
                            " IS NOT NULL UNION SELECT COUNT(*) FROM " + table + " WHERE " + col +
                            " IS NOT NULL"
                      : "SELECT COUNT(*) FROM " + table + " WHERE " + col + " IS NOT NULL";
        bool values = false;
        /* a column not made yet is found so in the catalogue, not by a failing count; any
           other answer leaves the count to decide, as without the look-up */
        int rc = db_look_up_table(ctx, table, col.c_str());
        if (rc != VX_COLUMN_NOT_FOUND) {
            DbCursor c;
            rc = c.m_Open(ctx, nullptr, DB_CURSOR_DEFAULT_SERVER);
            if (rc == 0)
                rc = c.m_Query(ctx, nullptr, count.c_str());
            if (rc == 0) {
                int32_t n = 0;
                c.m_GetInt(1, nullptr, &n);
                // Either a nonzero first count or the mere presence of a second row proves that
                // values exist, because two different counts cannot both be 0. That makes the
                // order of the UNION's rows irrelevant.
                values = n != 0 || c.m_Fetch() == 0;
            }
            c.m_Close();
        }
        // VX_COLUMN_NOT_FOUND is not a failure here, whether it came from the look-up or from the
        // count; rc carries it on to the block that adds the column.
        if (rc != 0 && rc != VX_COLUMN_NOT_FOUND)
            return rc;
        if (values) {
            db_debug("DB_alter_user_table() Invalid Spatial column (%s.%s).\n", table.c_str(),
                     col.c_str());
            db_debug("Column must be NULL before spatially enabling it.\n");
            return VX_SPATIAL_COLUMN_HAS_VALUES;
        }
        if (rc == VX_COLUMN_NOT_FOUND) {
            // The business table comes first, then the adds table if the registration is
            // versioned. Otherwise the loop ends before the second entry, whose name may be empty.
            const std::string* targets[] = {&table, &adds};
            for (const std::string* target : targets) {
                if (target == &adds && !versioned)
                    break;
                const int added = run(ctx, "ALTER TABLE " + *target + " ADD " + col + " INTEGER",
                                      1, 3);
                // A column that exists already is accepted, so one table having it does not
                // prevent the other from being completed. A table not found is reported as missing
                // permissions.
                if (added != 0 && !(added == VX_DBMS_ERROR &&
                                    ctx->error.ext_error == DB_NATIVE_COLUMN_EXISTS)) {
                    db_debug("DB_alter_spatial_table() Error executing SQL (%d).\n", added);
                    return added == VX_TABLE_NOT_FOUND ? VX_NO_PERMISSIONS : added;
                }
            }
        }
        // Must come before the shape index is made, as that step is given reg->rowid_column. It
        // applies only to external layers whose registration does not yet name a row-id column of
        // the user's; if none is found, the registration stays as it is.
        if ((layer->eflags & kExternal) != 0 && reg != nullptr &&
            (reg->object_flags & kUserRowIdColumn) == 0) {
            char own[sizeof reg->rowid_column];
            if ((rc = own_rowid_column(ctx, table, layer->spatial_column, own, sizeof own)) != 0)
                return rc;
            if (own[0] != '\0') {
                // The buffer is declared with the size of the field itself, so copying it whole
                // cannot overrun the registration.
                std::memcpy(reg->rowid_column, own, sizeof own);
                reg->object_flags |= kUserRowIdColumn;
            }
        }
        // Only an unversioned table gets the triggers. A load-only layer gets them too but
        // switched off at once, so that leaving that state needs just an enable and no creation.
        if (!versioned) {
            rc = DB_layer_create_user_trigger(ctx, layer);
            if (rc != 0) {
                db_debug("DB_alter_user_table() Error creating trigger (%d).\n", rc);
                return rc;
            }
            if ((layer->eflags & kLoadOnly) != 0) {
                rc = db_disable_user_triggers(ctx, layer->layer_id);
                if (rc != 0)
                    return rc;
            }
        }
        // Index building is skipped for a load-only layer. Otherwise an index that exists already
        // counts as done, and a versioned table goes on to its adds indexes in that case too. Here
        // versioned implies that reg is not null, so reading its registration_id is valid.
        if ((layer->eflags & kLoadOnly) == 0) {
            rc = db_layer_enable_shape_index(ctx, layer,
                                             reg != nullptr ? reg->rowid_column : nullptr);
            if ((rc == 0 || rc == VX_INDEX_EXISTS) && versioned)
                rc = DB_layer_enable_adds_indices(ctx, layer, reg->registration_id);
            if (rc != 0 && rc != VX_INDEX_EXISTS) {
                db_debug("DB_alter_user_table() Error creating index (%d).\n", rc);
                return rc;
            }
        }
        // Returns a literal 0 because rc may still hold VX_INDEX_EXISTS or VX_COLUMN_NOT_FOUND,
        // both of which were accepted above.
        return 0;
    });
}

// Removes shapes by setting the spatial column to NULL in the business rows that point to them;
// the rows themselves stay. No statement here deletes from the feature or spatial-index table:
// that is the work of the sc_del_casc trigger, which the update fires for each row.
int DB_layer_delete_feat_by_entity(DB_CONTEXT* ctx, int32_t layer_id, int32_t mask)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        if (mask == 0)
            return 0;
        LAYER* layer = nullptr;
        int rc = cached_layer(ctx, layer_id, &layer);
        if (rc != 0)
            return rc;
        if ((layer->eflags & DB_STORAGE_NORMALIZED) != 0)
            return VX_INVALID_STORAGE_TYPE;
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        // An empty condition means that the mask selects no entity type. It has to be caught here,
        // since the subquery's WHERE would otherwise have nothing after it.
        const std::string cond = db_layer_entity_condition(mask);
        if (cond.empty())
            return 0;
        const std::string col = column(ctx, *layer);
        rc = run(ctx,
                 "UPDATE " + business_table(ctx, *layer) + " SET " + col + " = NULL   WHERE " +
                     col + " IN (select fid from " + feature_table(ctx, layer_id) + " WHERE " +
                     cond + ")",
                 1, 2);
        // Commits only after a successful update. On an error the transaction is left for the
        // caller to end.
        return rc != 0 ? rc : db_commit(ctx);
    });
}

// Empties a layer but keeps its business rows: the shape tables are truncated, then the spatial
// column is set to NULL with the triggers off. With the cascade trigger on, that update would run
// two DELETEs per row against tables that are already empty.
int DB_layer_truncate(DB_CONTEXT* ctx, int32_t layer_id, const REGISTRATION* reg)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        int32_t kind = 0;
        int rc = db_layer_get_storage_type(ctx, nullptr, layer_id, &kind);
        if (rc != 0)
            return rc;
        if (kind != DB_STORAGE_BINARY)
            return VX_INVALID_STORAGE_TYPE;
        rc = db_layer_truncate_all(ctx, layer_id);
        if (rc != 0)
            return rc;
        // DB_layer_alter_user_table makes no triggers for a versioned table, and ALTER TABLE would
        // fail on a trigger that does not exist, so both the disabling here and the enabling below
        // are skipped for one.
        const bool versioned = reg != nullptr && (reg->object_flags & kMultiversioned) != 0;
        if (!versioned) {
            rc = db_disable_user_triggers(ctx, layer_id);
            if (rc != 0)
                return rc;
        }
        LAYER* layer = nullptr;
        rc = cached_layer(ctx, layer_id, &layer);
        if (rc == 0)
            rc = DB_layer_null_spatial_column(ctx, layer, reg, nullptr);
        // The order of the tests matters: when the cached layer could not be had, rc is nonzero
        // and the layer pointer is not read. After a success, a load-only layer keeps its triggers
        // off, which is its normal state.
        const bool triggers_on = !versioned && (rc != 0 || (layer->eflags & kLoadOnly) == 0);
        if (triggers_on) {
            /* a failed step must not leave the layer without its triggers; a failed update
             * leaves the transaction aborted, which would refuse the re-enabling */
            const VX_ERROR saved = ctx->error;
            if (rc != 0)
                db_rollback(ctx);
            const int enabled = db_enable_user_triggers(ctx, layer_id);
            // The first failure wins: if clearing the column failed, its error is restored over
            // anything the rollback or the enabling left behind. The result of the enabling counts
            // only when all before it went well, and it then decides whether the commit below is
            // reached.
            if (rc != 0)
                ctx->error = saved;
            else
                rc = enabled;
        }
        return rc != 0 ? rc : db_commit(ctx);
    });
}

// Widens the mask per table. A mask of kUpdate (4) becomes 6 on the business table, as SELECT is
// added, and 0x1E on the feature and spatial-index tables, as changing a shape also inserts and
// deletes rows there. The trigger functions are not SECURITY DEFINER, so they run with the rights
// of the user whose statement fired them and need these privileges too. A mask of kDelete alone
// passes unchanged.
int DB_layer_grant_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask,
                          int32_t grant_option, const char* user)
{
    if (ctx == nullptr || layer == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const LayerGrantNames n = grant_names(ctx, *layer, user);
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        const std::string &grantee = n.grantee, &table = n.table, &feature = n.feature,
                          &spix = n.spix;
        int32_t effective = mask;
        if ((mask & (kUpdate | kInsert)) != 0)
            effective |= kSelect;
        int rc = DB_table_grant_access(ctx, table.c_str(), effective, grant_option,
                                       grantee.c_str());
        if (rc != 0)
            return rc;
        // Done after the grant on the business table, so that INSERT and DELETE are not given
        // there to a user who was meant to have only UPDATE.
        if ((mask & kUpdate) != 0)
            effective |= kInsert | kDelete;
        rc = DB_table_grant_access(ctx, feature.c_str(), effective, grant_option,
                                   grantee.c_str());
        if (rc == 0)
            rc = DB_table_grant_access(ctx, spix.c_str(), effective, grant_option,
                                       grantee.c_str());
        // New shape ids are needed only by those who insert or update; a grant of reading or
        // deleting ends here without touching the id procedures.
        if (rc != 0 || (mask & (kUpdate | kInsert)) == 0)
            return rc;
        return id_procedures_access(ctx, *layer, grantee.c_str(), 1, grant_option);
    });
}

// Not an exact mirror of the grant: SELECT is never added to the mask. Revoking kUpdate (4) takes
// 4 from the business table and 0x1C from the other two, and the grantee can still read all three
// unless kSelect is in the mask.
int DB_layer_revoke_access(DB_CONTEXT* ctx, const LAYER* layer, int32_t mask, const char* user)
{
    if (ctx == nullptr || layer == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        const LayerGrantNames n = grant_names(ctx, *layer, user);
        if (!db_layer_in_current_database(ctx, layer))
            return VX_INVALID_DATABASE;
        const std::string &grantee = n.grantee, &table = n.table, &feature = n.feature,
                          &spix = n.spix;
        int rc = 0;
        if ((mask & kUpdate) != 0) {
            int32_t held = 0;
            rc = DB_table_get_grantee_permissions(ctx, grantee.c_str(), table.c_str(), &held);
            if (rc != 0)
                return rc;
        }
        rc = DB_table_revoke_access(ctx, table.c_str(), mask, grantee.c_str());
        if (rc != 0)
            return rc;
        int32_t effective = mask;
        if ((mask & kUpdate) != 0)
            effective |= kInsert | kDelete;
        rc = DB_table_revoke_access(ctx, feature.c_str(), effective, grantee.c_str());
        if (rc == 0)
            rc = DB_table_revoke_access(ctx, spix.c_str(), effective, grantee.c_str());
        // EXECUTE on the id procedures goes only together with kUpdate. Revoking kInsert alone
        // leaves it, so a grantee who may still update can go on obtaining ids.
        if (rc != 0 || (mask & kUpdate) == 0)
            return rc;
        return id_procedures_access(ctx, *layer, grantee.c_str(), 0, 0);
    });
}

// Gives or takes SELECT on the business table alone for the instance's administrator; the layer's
// feature and spatial-index tables are not part of it. Two cases end with 0 and no change: the
// administrator owns the layer, or is not a role of the cluster.
int DB_layer_grant_zyl_privileges(DB_CONTEXT* ctx, const LAYER* layer, int32_t grant)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    return layer_guard([&]() -> int {
        char admin[DB_NAME_BUFFER] = "";
        const int rc = DB_instance_get_admin_user(ctx, admin);
        if (rc != 0)
            return rc;
        /* the owner holds every right already; a revoke would take the owner's own */
        if (db_name_compare(ctx, admin, layer->owner) == 0)
            return 0;
        /* an administrator that is no login of the cluster (the admin schema's name) can hold
         * no right: the grant is not tried, so that it leaves no ERROR in the server's log */
        const std::string role = checked(ctx, admin);
        PgResult found;
        // Only a query that worked and returned no row ends the call here. If the query fails, the
        // grant is tried all the same and its own result is reported.
        if (db_query_params(ctx, "SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = lower($1)",
                            &found, {role.c_str()}) == 0 &&
            PQntuples(found.get()) == 0)
            return 0;
        return db_grant_revoke_access(ctx, nullptr, "SELECT", business_table(ctx, *layer).c_str(),
                                      role.c_str(), grant != 0 ? 1 : 0, 0);
    });
}

ZYL_END_DECLS
