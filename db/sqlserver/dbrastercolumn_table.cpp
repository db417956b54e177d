/*
 * db/sqlserver/dbrastercolumn_table.cpp
 *    The business table of a raster column: the check of a new raster column, its column
 *    added, its two triggers, its values set NULL, and the grants of a raster column.
 *
 * INTERFACE ROUTINES
 *    DB_rastercolumn_verify_table, DB_rastercolumn_alter_user_table,
 *    DB_rastercolumn_create_user_trigger, DB_rastercolumn_drop_user_trigger,
 *    DB_rastercolumn_set_null, DB_rastercolumn_grant_zyl_privileges,
 *    DB_rastercolumn_grant_access, DB_rastercolumn_revoke_access
 *
 * NOTES
 *    Triggers are PL/pgSQL: each trigger runs the function of its own name in the business
 *    table's owner's schema.
 *    - INSERT_RASTER_LAYER_<n>, after each INSERT statement, over all its new rows: every new
 *      raster value must be a raster_id of ZYL_ras_<n> ('Integrity error ...') and may occur
 *      only once in the column ('Duplicate key in Raster column.').
 *    - RASTER_LAYER_<n>, after each deleted row and each row whose raster column an UPDATE
 *      names: a deleted row, or a row whose new value is NULL, marks the raster it held
 *      (raster_flags = raster_id); a new value gets the insert trigger's checks.
 *    Every row of a statement is checked, not only one of them. A failed check is a DBMS error
 *    (-51) of the statement that fired it and undoes that statement.
 *
 *    Both functions lock the raster rows their new values name (FOR UPDATE) before counting:
 *    of two transactions naming the same raster at once, the second waits for the first and,
 *    once it has committed, counts its row too and fails. Without the lock each would count
 *    under its own snapshot and both rows would stay.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbrastercolumn_int.h"
#include "db/sqlserver/dbrastercolumn_io.h"
#include "db/sqlserver/dbtable_priv.h"
#include "vx_codes.h"

namespace {

using namespace dbrascol;

std::string trigger_name(const char* prefix, int32_t id)
{
    return std::string(prefix) + "_" + std::to_string(id);
}

std::string function_name(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const char* prefix)
{
    return checked(ctx, std::string(column.owner) + "." +
                            trigger_name(prefix, column.rastercolumn_id));
}

/* The checks of an INSERT statement's new raster values: each must name a raster, and each
 * value may be held by one business row only. */
std::string insert_function(const std::string& name, const std::string& table,
                            const std::string& col, const std::string& rasters)
{
    return "CREATE OR REPLACE FUNCTION " + name +
           "() RETURNS trigger LANGUAGE plpgsql AS $zyl$ BEGIN "
           "PERFORM 1 FROM " + rasters + " r WHERE r.raster_id IN (SELECT i." + col +
           " FROM inserted i) ORDER BY r.raster_id FOR UPDATE; "
           "IF EXISTS (SELECT 1 FROM inserted i WHERE i." + col + " IS NOT NULL AND NOT EXISTS "
           "(SELECT 1 FROM " + rasters + " r WHERE r.raster_id = i." + col + ")) THEN "
           "RAISE EXCEPTION 'Integrity error ...'; END IF; "
           "IF EXISTS (SELECT 1 FROM (SELECT DISTINCT i." + col + " AS v FROM inserted i WHERE "
           "i." + col + " IS NOT NULL) n WHERE (SELECT count(*) FROM " + table + " t WHERE t." +
           col + " = n.v) > 1) THEN RAISE EXCEPTION 'Duplicate key in Raster column.'; END IF; "
           "RETURN NULL; END $zyl$";
}

std::string change_function(const std::string& name, const std::string& table,
                            const std::string& col, const std::string& rasters)
{
    return "CREATE OR REPLACE FUNCTION " + name +
           "() RETURNS trigger LANGUAGE plpgsql AS $zyl$ BEGIN "
           "IF TG_OP = 'DELETE' OR NEW." + col + " IS NULL THEN "
           "IF OLD." + col + " IS NOT NULL THEN UPDATE " + rasters +
           " SET raster_flags = raster_id WHERE raster_id = OLD." + col + "; END IF; "
           "ELSE PERFORM 1 FROM " + rasters + " WHERE raster_id = NEW." + col +
           " FOR UPDATE; "
           "IF NOT FOUND THEN RAISE EXCEPTION 'Integrity error ...'; "
           "ELSIF (SELECT count(*) FROM " + table + " WHERE " + col + " = NEW." + col +
           ") > 1 THEN RAISE EXCEPTION 'Duplicate key in Raster column.'; END IF; END IF; "
           "RETURN NULL; END $zyl$";
}

/* The index of the business table's raster column, which the triggers' duplicate count
 * looks values up in (without it each insert of a raster value scans the whole table). */
std::string index_name(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, bool qualified)
{
    const std::string name =
        std::string("r").append(std::to_string(column.rastercolumn_id)) + "_zyl_raster_ix";
    return qualified ? checked(ctx, std::string(column.owner) + "." + name) : name;
}

/* The function, then the trigger; the function goes again when the trigger cannot be made. */
int create_trigger(DB_CONTEXT* ctx, const std::string& function, const std::string& name,
                   const std::string& create)
{
    int rc = run_committed(ctx, function);
    if (rc == 0)
        rc = run_committed(ctx, create);
    if (rc != 0) {
        const VX_ERROR saved = ctx->error;
        dblayer::run(ctx, "DROP FUNCTION IF EXISTS " + name + "()", 0, 2);
        ctx->error = saved;
    }
    return rc;
}

int drop_trigger(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const char* prefix)
{
    const std::string table = business_table(ctx, column);
    int rc = run_committed(ctx, "DROP TRIGGER " + trigger_name(prefix, column.rastercolumn_id) +
                                    " ON " + table);
    /* a dropped business table took its trigger along but leaves the trigger's function */
    if (rc == 0 || rc == VX_TABLE_NOT_FOUND) {
        const int dropped = run_committed(
            ctx, "DROP FUNCTION IF EXISTS " + function_name(ctx, column, prefix) + "()");
        if (dropped != 0)
            rc = dropped;
    }
    if (rc != 0)
        db_debug("DB_rastercolumn_drop_user_trigger Exececute Error (%d).\n", rc);
    return rc;
}

/* The count of non-NULL raster values (of the business and adds tables together for a
 * multiversioned table). */
int count_values(DB_CONTEXT* ctx, const VX_RASCOLINFO& column, const REGISTRATION* reg,
                 int32_t* count)
{
    const std::string table = business_table(ctx, column);
    const std::string col = raster_column(ctx, column);
    std::string sql = "SELECT COUNT(*) FROM " + table + " WHERE " + col + " IS NOT NULL";
    if (multiversioned(reg))
        sql = "SELECT COUNT(*) FROM (SELECT " + col + " FROM " + adds_table(ctx, column, *reg) +
              " WHERE " + col + " IS NOT NULL UNION SELECT " + col + " FROM " + table +
              " WHERE " + col + " IS NOT NULL) v";
    *count = 0;
    return db_select_int(ctx, sql.c_str(), count);
}

int add_column(DB_CONTEXT* ctx, const std::string& table, const std::string& col)
{
    const int rc = run_committed(ctx, "ALTER TABLE " + table + " ADD " + col + " INTEGER NULL");
    if (rc == 0)
        return 0;
    db_debug("DB_rastercolumn_alter_user_table() Error executing SQL (%d).\n", rc);
    return rc == VX_TABLE_NOT_FOUND ? VX_NO_PERMISSIONS : rc;
}

/* Whether the existing column is a nullable integer column: 0, -114 or -26. */
int check_column_type(DB_CONTEXT* ctx, const VX_RASCOLINFO& column)
{
    DbTextQuery q{"SELECT a.atttypid = 'integer'::regtype, a.attnotnull FROM pg_catalog.pg_attribute "
                  "a WHERE a.attrelid = $1::regclass AND a.attname = lower($2) AND a.attnum > 0 "
                  "AND NOT a.attisdropped",
                  {business_table(ctx, column, false), raster_column(ctx, column)}};
    PgResult r;
    const int rc = db_query_params(ctx, nullptr, q, &r);
    if (rc != 0)
        return rc;
    if (PQntuples(r.get()) == 0)
        return VX_COLUMN_NOT_FOUND;
    if (std::strcmp(PQgetvalue(r.get(), 0, 0), "t") != 0)
        return VX_WRONG_COLUMN_TYPE;
    return std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0 ? VX_NOT_NULL_COLUMN : 0;
}

template <size_t N>
void upper_copy(DB_CONTEXT* ctx, char (&out)[N], const char* text)
{
    std::snprintf(out, N, "%s", text);
    db_upper_name(ctx, out, N);
}

/* The four tables of a raster column in the order grants name them: raster, auxiliary,
 * band, block. */
std::array<std::string, 4> grant_order(DB_CONTEXT* ctx, const VX_RASCOLINFO& column)
{
    return {raster_table(ctx, column, kRaster), raster_table(ctx, column, kAux),
            raster_table(ctx, column, kBand), raster_table(ctx, column, kBlock)};
}

}  // namespace

ZYL_BEGIN_DECLS

int DB_rastercolumn_verify_table(DB_CONTEXT* ctx, VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char user[DB_NAME_BUFFER] = "";
        int rc = DB_instance_get_current_user(ctx, user);
        if (rc != 0)
            return rc;
        if (column->owner[0] == '\0') {
            std::snprintf(column->owner, sizeof column->owner, "%.31s", user);
        } else {
            db_upper_name(ctx, column->owner, sizeof column->owner);
            if (db_name_compare(ctx, column->owner, user) != 0)
                return VX_NOT_TABLE_OWNER;
        }
        char table[sizeof column->table_name], col[sizeof column->raster_column];
        upper_copy(ctx, table, column->table_name);
        upper_copy(ctx, col, column->raster_column);
        if (std::strcmp(table, col) == 0)
            return VX_RASTER_COLUMN_HAS_VALUES;
        rc = db_execute_immediate_str(ctx,
                                      ("SELECT " + raster_column(ctx, *column) + " FROM " +
                                       business_table(ctx, *column) + " WHERE false")
                                          .c_str(),
                                      1, 2);
        if (rc == VX_COLUMN_NOT_FOUND) {
            db_ctx_clear_error(ctx);
            return 0;
        }
        if (rc != 0 && rc != VX_STREAM_FINISHED)
            return rc;
        return check_column_type(ctx, *column);
    });
}

int DB_rastercolumn_alter_user_table(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                     const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string table = business_table(ctx, *column);
        const std::string col = raster_column(ctx, *column);
        int32_t count = 0;
        int rc = count_values(ctx, *column, reg, &count);
        const bool missing = rc == VX_COLUMN_NOT_FOUND;
        if (rc != 0 && !missing)
            return rc;
        if (count > 0) {
            db_debug("DB_rastercolumn_alter_user_table() Invalid Spatial column (%s.%s).\nColumn "
                     "must be NULL before spatially enabling it.\n",
                     column->table_name, column->raster_column);
            return VX_RASTER_COLUMN_HAS_VALUES;
        }
        if (missing) {
            db_ctx_clear_error(ctx);
            if ((rc = add_column(ctx, table, col)) != 0)
                return rc;
            if (multiversioned(reg) && (rc = add_column(ctx, adds_table(ctx, *column, *reg), col)) != 0)
                return rc;
        }
        if (multiversioned(reg))
            return 0;
        rc = DB_rastercolumn_create_user_trigger(ctx, column);
        if (rc != 0)
            db_debug("DB_rastercolumn_alter_user_table() Error creating trigger (%d).\n", rc);
        return rc;
    });
}

int DB_rastercolumn_create_user_trigger(DB_CONTEXT* ctx, const VX_RASCOLINFO* column)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        const std::string table = business_table(ctx, *column);
        const std::string col = raster_column(ctx, *column);
        const std::string rasters = raster_table(ctx, *column, kRaster);
        const int32_t id = column->rastercolumn_id;
        const std::string ins = function_name(ctx, *column, kInsertTrigger);
        int rc = create_trigger(ctx, insert_function(ins, table, col, rasters), ins,
                                "CREATE TRIGGER " + trigger_name(kInsertTrigger, id) +
                                    " AFTER INSERT ON " + table +
                                    " REFERENCING NEW TABLE AS inserted FOR EACH STATEMENT "
                                    "EXECUTE FUNCTION " + ins + "()");
        if (rc != 0)
            return rc;
        const std::string change = function_name(ctx, *column, kChangeTrigger);
        rc = create_trigger(ctx, change_function(change, table, col, rasters), change,
                            "CREATE TRIGGER " + trigger_name(kChangeTrigger, id) +
                                " AFTER DELETE OR UPDATE OF " + col + " ON " + table +
                                " FOR EACH ROW EXECUTE FUNCTION " + change + "()");
        if (rc != 0)
            return rc;
        return run_committed(ctx, "CREATE INDEX IF NOT EXISTS " + index_name(ctx, *column, false) +
                                      " ON " + table + " (" + col + ")");
    });
}

int DB_rastercolumn_drop_user_trigger(DB_CONTEXT* ctx, int32_t id)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        VX_RASCOLINFO column;
        int rc = read_definition(ctx, id, &column);
        if (rc != 0)
            return rc;
        rc = drop_trigger(ctx, column, kChangeTrigger);
        if (rc != 0 && rc != VX_TABLE_NOT_FOUND)
            return rc;
        const int insert = drop_trigger(ctx, column, kInsertTrigger);
        if (insert != 0)
            return insert;
        const int index =
            run_committed(ctx, "DROP INDEX IF EXISTS " + index_name(ctx, column, true));
        return index != 0 ? index : rc;
    });
}

int DB_rastercolumn_set_null(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                             const REGISTRATION* reg)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string col = raster_column(ctx, *column);
        /* rows already NULL stay as they are: the same end, without rewriting them */
        auto set_null = [&](const std::string& table) {
            const int rc = run_committed(ctx, "UPDATE " + table + " SET " + col + " = NULL WHERE " +
                                                  col + " IS NOT NULL");
            if (rc != 0)
                db_debug("DB_rastercolumn_set_null() Error executing SQL (%d).\n", rc);
            return rc;
        };
        int rc = set_null(business_table(ctx, *column, false));
        if (rc == 0 && multiversioned(reg))
            rc = set_null(adds_table(ctx, *column, *reg));
        return rc;
    });
}

int DB_rastercolumn_grant_zyl_privileges(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                         int32_t grant)
{
    if (ctx == nullptr || column == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char admin[DB_NAME_BUFFER] = "";
        const int rc = DB_instance_get_admin_user(ctx, admin);
        if (rc != 0)
            return rc;
        /* the owner holds every right already; a revoke would take the owner's own */
        if (db_name_compare(ctx, admin, column->owner) == 0)
            return 0;
        return db_grant_revoke_access(ctx, nullptr, "SELECT", business_table(ctx, *column).c_str(),
                                      checked(ctx, admin).c_str(), grant != 0 ? 1 : 0, 0);
    });
}

int DB_rastercolumn_grant_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column, int32_t privileges,
                                 int32_t grant_option, const char* user)
{
    if (ctx == nullptr || column == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string grantee = checked(ctx, user);
        int32_t mask = privileges;
        if ((mask & (kUpdate | kInsert)) != 0)
            mask |= kSelect;
        int rc = DB_table_grant_access(ctx, business_table(ctx, *column, false).c_str(), mask,
                                       grant_option, grantee.c_str());
        if ((privileges & kUpdate) != 0)
            mask |= kInsert | kDelete;
        for (const std::string& table : grant_order(ctx, *column)) {
            if (rc != 0)
                break;
            rc = DB_table_grant_access(ctx, table.c_str(), mask, grant_option, grantee.c_str());
        }
        return rc;
    });
}

int DB_rastercolumn_revoke_access(DB_CONTEXT* ctx, const VX_RASCOLINFO* column,
                                  int32_t privileges, const char* user)
{
    if (ctx == nullptr || column == nullptr || user == nullptr)
        return VX_INVALID_POINTER;
    return rascol_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        const std::string grantee = checked(ctx, user);
        const std::string table = business_table(ctx, *column, false);
        int32_t direct = 0;
        int rc = 0;
        if ((privileges & kUpdate) != 0 &&
            (rc = DB_table_get_grantee_permissions(ctx, grantee.c_str(), table.c_str(), &direct)) != 0)
            return rc;
        rc = DB_table_revoke_access(ctx, table.c_str(), privileges, grantee.c_str());
        int32_t mask = privileges;
        /* Update carries insert and delete on the raster tables, unless the grantee keeps
         * insert or delete on the business table itself: its rows still need their rasters. */
        if ((privileges & kUpdate) != 0)
            mask |= (kInsert | kDelete) & ~(direct & ~privileges);
        for (const std::string& raster : grant_order(ctx, *column)) {
            if (rc != 0)
                break;
            rc = DB_table_revoke_access(ctx, raster.c_str(), mask, grantee.c_str());
        }
        return rc;
    });
}

ZYL_END_DECLS
