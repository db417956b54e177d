/*
 * db/oracle/dblayer_io_views.cpp
 *    The views of a view layer over its base layer's tables, the removal of feature and
 *    spatial-index rows whose business row has gone, and a layer's table names as its layers
 *    row holds them.
 *
 * INTERFACE ROUTINES
 *    See dblayer_io.h and db/interface/dblayer_io.h.
 *
 * NOTES
 *    A view layer's views are named like the tables of a layer of its own id, owner-qualified
 *    in the view layer's owner's schema, and carry the grants made on the view layer's own
 *    table (UPDATE bringing INSERT and DELETE). A failure drops the views made so far.
 *
 *    Orphan rows: a feature row is an orphan when no business row (nor, for a registration,
 *    adds row) holds its fid in the spatial column; with a logfile only the fids it lists are
 *    looked at, each against its own business and adds rows. The deletes run in the caller's
 *    transaction and commit nothing of their own.
 */
#include <cstring>
#include <string>

#include "db/common/dbident.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/interface/dbname.h"
#include "db/interface/dbview_io.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_priv.h"
#include "vx_codes.h"

namespace {

/* Copies text into dst of size bytes, cut to fit. */
void copy_cut(char* dst, size_t size, const char* text)
{
    if (dst == nullptr || size == 0)
        return;
    const size_t n = strnlen(text, size - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

/* The owner-qualified logfile data table of the logfile's owner (its name's owner, else the
 * connection user's). */
int logfile_data_table(DB_CONTEXT* ctx, const LOGFILE& logfile, std::string* out)
{
    char user[DB_NAME_TEXT_SIZE] = "", owner[32], name[160];
    int rc = DB_instance_get_current_user(ctx, user);
    if (rc == 0)
        rc =
            db_table_parse_name_with_default(ctx, logfile.logfile_name, user, nullptr, owner, name);
    if (rc != 0)
        return rc;
    *out = db_ascii_lower(owner) + ".zyl_logfile_data";
    return 0;
}

/* The code of a failed orphan delete: 942 -37, 1031 -25, else -51. */
int orphan_failure(DB_CONTEXT* ctx, int32_t layer_id, const char* what)
{
    const int32_t native = ctx->error.ext_error;
    db_debug("db_layer_delete_orphan_shapes (%d) Execute Immediate error (%d).\n", layer_id,
             native);
    db_debug("%s", what);
    if (native == DB_ORA_TABLE_NOT_FOUND)
        return VX_TABLE_NOT_FOUND;
    if (native == DB_ORA_PRIVILEGES)
        return VX_NO_PERMISSIONS;
    ctx->error.zyl_error = VX_DBMS_ERROR;
    return VX_DBMS_ERROR;
}

} // namespace

int S_create_layer_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view, int32_t base_layer_id)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        DbLayerNames mine, base;
        int rc = db_layer_names_of(ctx, nullptr, layer_id, &mine);
        if (rc == 0)
            rc = db_layer_names_of(ctx, nullptr, base_layer_id, &base);
        if (rc != 0)
            return rc;
        if (mine.feature.empty() || base.feature.empty() || mine.spix.empty() != base.spix.empty())
            return VX_INVALID_STORAGE_TYPE;
        /* the SQL kind has no index table: its objects are indexed in F<n> */
        const std::string pairs[2][2] = {{mine.feature, base.feature}, {mine.spix, base.spix}};
        const int count = mine.spix.empty() ? 1 : 2;
        int made = 0;
        auto undo = [&]() {
            DbKeptError keep(ctx);
            for (int i = made; i-- > 0;)
                DB_view_drop(ctx, pairs[i][0].c_str());
        };
        for (int k = 0; k < count; ++k) {
            const std::string(&p)[2] = pairs[k];
            const std::string sql = "create view " + p[0] + " as select * from " + p[1];
            if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) != 0) {
                db_debug("S_create_layer_view(%s) Error(%d).\n", p[0].c_str(),
                         ctx->error.ext_error);
                undo();
                return VX_DBMS_ERROR;
            }
            ++made;
            /* the grants made on the view layer's own table are the user's own */
            char user[DB_NAME_TEXT_SIZE] = "";
            rc = DB_instance_get_current_user(ctx, user);
            if (rc == 0 && db_ascii_lower(user) == mine.owner)
                rc = db_table_copy_grants(ctx, mine.business.c_str(), p[0].c_str(), 1);
            if (rc != 0) {
                db_debug("S_create_layer_views, Error (%d), unable to duplicate %s's grants\n", rc,
                         view);
                undo();
                return rc;
            }
        }
        return 0;
    });
}

int DB_layer_create_views(DB_CONTEXT* ctx, int32_t layer_id, const char* view, uint32_t eflags,
                          int32_t base_layer_id)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    const int32_t kind = db_layer_storage_kind(eflags);
    if (kind == DB_STORAGE_EXTERNAL)
        return 0; /* the base layer's shapes are its business table's own column */
    db_ctx_clear_error(ctx);
    if (kind != DB_STORAGE_LONG_RAW && kind != DB_STORAGE_LOB && kind != DB_STORAGE_SQL)
        return VX_INVALID_STORAGE_TYPE;
    return S_create_layer_views(ctx, layer_id, view, base_layer_id);
}

int db_layer_get_table_names(DB_CONTEXT* ctx, int32_t layer_id, char* database,
                             size_t database_size, char* owner, size_t owner_size, char* table,
                             size_t table_size, char* column, size_t column_size)
{
    if (ctx == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        char layers[DB_NAME_TEXT_SIZE];
        db_layers_table_name(ctx, layers);
        const std::string sql = std::string("select database_name,owner,table_name,spatial_column "
                                            "from ") +
                                layers + " where layer_id = :1";
        ScopedSda q(ctx, 1, 4);
        int32_t id = layer_id;
        char values[4][161] = {};
        int16_t indicators[4] = {};
        int rc = db_sda_prepare_stmt(&q.sda, sql.c_str());
        if (rc == 0)
            rc = db_sda_bind_by_pos(&q.sda, 1, &id, sizeof id, DB_ORA_INTEGER, nullptr, nullptr);
        for (int i = 0; rc == 0 && i < 4; ++i)
            rc = db_sda_define_by_pos(&q.sda, i + 1, values[i], sizeof values[i], DB_ORA_STRING,
                                      &indicators[i], nullptr, nullptr);
        if (rc == 0)
            rc = db_sda_execute_stmt(&q.sda, 1, DB_EXEC_EXACT);
        if (rc == DB_ORA_NO_DATA) {
            db_ctx_set_dbms_error(ctx, db_layer_dbms_error(DB_ORA_NO_DATA, "no layers row"));
            return VX_DBMS_ERROR;
        }
        if (rc != 0) {
            db_ctx_set_dbms_error(ctx, db_sda_oci_error(&q.sda));
            return VX_DBMS_ERROR;
        }
        copy_cut(database, database_size, indicators[0] == -1 ? "" : values[0]);
        copy_cut(owner, owner_size, values[1]);
        copy_cut(table, table_size, values[2]);
        copy_cut(column, column_size, values[3]);
        return 0;
    });
}

int db_layer_delete_orphan_shapes(DB_CONTEXT* ctx, const LAYER* layer, int32_t registration_id,
                                  const LOGFILE* logfile)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    if (db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL)
        return 0;
    return db_layer_with_names(ctx, layer, [&](const DbLayerNames& n) -> int {
        int rc = 0;
        if (n.feature.empty() || (n.spix.empty() && n.kind != DB_STORAGE_SQL))
            return VX_INVALID_STORAGE_TYPE;
        std::string listed;
        if (logfile != nullptr) {
            std::string data;
            if ((rc = logfile_data_table(ctx, *logfile, &data)) != 0)
                return rc;
            listed = " IN (SELECT zyl_row_id FROM " + data +
                     " WHERE logfile_data_id = " + std::to_string(logfile->logfile_data_id) + ")";
        }
        const std::string adds =
            registration_id > 0 ? n.owner + ".a" + std::to_string(registration_id) : "";
        /* the rows of table (key column key) that no business nor adds row holds */
        auto statement = [&](const std::string& table, const char* key) {
            const std::string k = table + "." + key;
            std::string sql = "DELETE FROM " + table + " WHERE ";
            if (!listed.empty())
                sql += k + listed + " AND ";
            sql += "NOT EXISTS (SELECT 1 FROM " + n.business + " WHERE " + n.business + "." +
                   n.column + " = " + k + ")";
            if (!adds.empty())
                sql += " AND NOT EXISTS (SELECT 1 FROM " + adds + " WHERE " + adds + "." +
                       n.column + " = " + k + ")";
            return sql;
        };
        db_ctx_clear_error(ctx);
        std::string sql = statement(n.feature, "fid");
        if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) != 0)
            return orphan_failure(ctx, layer->layer_id,
                                  "Error when deleting orphan shapes from the feature table.\n");
        if (n.spix.empty())
            return 0; /* the SQL kind's index is in F<n> itself */
        sql = statement(n.spix, "sp_fid");
        if (db_execute_immediate(ctx, sql.c_str(), 0, DB_EXEC_DEFAULT) != 0)
            return orphan_failure(
                ctx, layer->layer_id,
                "Error when deleting orphan shapes entries from the spatial index table.\n");
        return 0;
    });
}
