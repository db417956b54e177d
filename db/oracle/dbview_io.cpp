/*
 * db/oracle/dbview_io.cpp
 *    Views over tables: their creation, with the layer and raster column a view shows, and
 *    their drop.
 *
 * INTERFACE ROUTINES
 *    See dbview_io.h.
 */
#include "db/oracle/dbview_io.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/common/dbview_find.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dbinstance_io.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_config.h"
#include "db/oracle/dblayer_io_metadata.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbtable_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr const char* kRowIdColumn = "VX_SDO_ROWID";
constexpr const char* kCadColumn = "VX_ANNO_CAD_DATA";
constexpr const char* kTextColumn = "VX_ANNO_TEXT";

/* A table of the statement, split and checked: OWNER, TABLE. */
struct Table {
    char owner[32] = "";
    char name[160] = "";
    std::string qualified() const { return std::string(owner) + "." + name; }
};

std::string trimmed(const char* text)
{
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    return s.substr(a);
}

DbViewTable search_table(const Table& t)
{
    return DbViewTable{t.qualified(), t.owner, t.name};
}

/* A select item: [[owner.]table.]column, [[owner.]table.]*, or anything else (an expression,
 * which shows nothing). The owner counts only with two dots or more. */
DbViewItem split_item(DB_CONTEXT* ctx, const char* user, const char* text)
{
    DbViewItem it;
    const std::string s = trimmed(text);
    Table t;
    char column[32] = "";
    const bool star = s == "*" || (s.size() > 2 && s.compare(s.size() - 2, 2, ".*") == 0);
    const int rc = !star ? db_column_parse_name_with_default(ctx, s.c_str(), user, nullptr, t.owner,
                                                             t.name, column)
                   : s.size() > 1
                       ? db_table_parse_name_with_default(ctx, s.substr(0, s.size() - 2).c_str(),
                                                          user, nullptr, t.owner, t.name)
                       : 0;
    db_ctx_clear_error(ctx);
    if (rc != 0)
        return it;
    size_t dots = 0;
    for (char c : s)
        dots += c == '.';
    it.kind = star ? DbViewItem::kStar : DbViewItem::kColumn;
    it.has_owner = dots >= 2;
    it.has_table = t.name[0] != '\0';
    it.table = search_table(t);
    it.column = column;
    return it;
}

int compare_names(DB_CONTEXT*, const char* a, const char* b)
{
    return strcasecmp(a, b);
}

void upper_name(DB_CONTEXT* ctx, char* name, size_t size)
{
    db_upper_name(ctx, name, static_cast<int32_t>(size));
}

/* The columns an external-geometry layer's view adds: "<source> AS <name>" each. */
int external_columns(DB_CONTEXT* ctx, const LAYER& layer, int16_t count, char** columns,
                     std::vector<std::string>* out)
{
    REGISTRATION reg{};
    const std::string table = std::string(layer.owner) + "." + layer.table_name;
    int rc = db_ctx_lookup_registration(ctx, table.c_str(), &reg);
    if (rc != 0)
        return rc;
    auto named_already = [&](const char* name) {
        for (int16_t i = 0; i < count; ++i)
            if (strcasecmp(trimmed(columns[i]).c_str(), name) == 0)
                return true;
        return false;
    };
    if (reg.rowid_column[0] != '\0') {
        if ((rc = DB_check_identifier(ctx, reg.rowid_column)) != 0)
            return rc;
        out->push_back(table + "." + reg.rowid_column + " AS " + kRowIdColumn);
    }
    if ((layer.eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) != 0 && !named_already(kCadColumn))
        out->push_back(table + "." + kCadColumn + " AS " + kCadColumn);
    if ((layer.eflags & VX_EFLAG_ANNO) != 0 && !named_already(kTextColumn))
        out->push_back(table + "." + kTextColumn + " AS " + kTextColumn);
    return 0;
}

/* The geometry metadata of the view's column, from the layer's extent and keyword. */
int add_view_metadata(DB_CONTEXT* ctx, const LAYER& layer, const Table& view,
                      const char* spatial_column)
{
    DB_LAYER_STORAGE_CONFIG config{};
    int rc = layer.layer_config[0] != '\0'
                 ? db_read_layer_config_keyword(ctx, &config, layer.layer_config)
                 : 0;
    DB_SDO_GEOM_METADATA entry{};
    if (rc == 0)
        rc = db_sqltype_make_dim_elements(ctx, &layer, &config, 0, &entry);
    if (rc != 0)
        return rc;
    std::snprintf(entry.owner, sizeof entry.owner, "%s", view.owner);
    std::snprintf(entry.table_name, sizeof entry.table_name, "%s", view.name);
    std::snprintf(entry.column_name, sizeof entry.column_name, "%s", spatial_column);
    return db_sqltype_insert_sdo_geom_metadata(ctx, &entry, db_sdo_metadata_release(ctx, 0));
}

/* The failure of the CREATE as the Part's numbers give it. */
int create_failure(DB_CONTEXT* ctx, int rc, const char* view)
{
    if (rc == VX_OUT_OF_SVMEM)
        return rc;
    switch (ctx->error.ext_error) {
    case DB_ORA_TABLE_NOT_FOUND:
        return VX_TABLE_NOT_FOUND;
    case DB_ORA_COLUMN_NOT_FOUND:
        return VX_COLUMN_NOT_FOUND;
    case DB_ORA_NAME_IN_USE:
        return VX_VIEW_EXISTS;
    default:
        std::fprintf(stderr, "DB_table_create_view() Execute Error (%d)\n", ctx->error.ext_error);
        db_ctx_append_error_text(ctx, view);
        return VX_DBMS_ERROR;
    }
}

std::string statement(const Table& view, const DbViewRequest& r, const std::vector<Table>& tables,
                      const std::vector<std::string>& extras)
{
    std::string sql = "CREATE VIEW " + view.qualified();
    if (r.view_count > 0) {
        sql += " (";
        for (int16_t i = 0; i < r.view_count; ++i)
            sql += std::string(" ") + r.view_columns[i] + ",";
        for (const std::string& e : extras)
            sql.append(" ").append(e, e.rfind(' ') + 1).append(",");
        sql.back() = ')';
    }
    sql += " AS SELECT ";
    for (int16_t i = 0; i < r.count; ++i)
        sql += std::string(" ") + r.columns[i] + ",";
    for (const std::string& e : extras)
        sql += " " + e + ",";
    sql.pop_back();
    sql += " FROM ";
    for (const Table& t : tables)
        sql.append(" ").append(t.qualified()).append(",");
    sql.pop_back();
    const char* where = db_sql_skip_where(r.construct->where);
    if (where != nullptr)
        sql += std::string(" WHERE ") + where;
    return sql;
}

int create_view(DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out)
{
    db_ctx_clear_error(ctx);
    char user[DB_NAME_TEXT_SIZE] = "";
    int rc = DB_instance_get_current_user(ctx, user);
    Table view;
    if (rc == 0)
        rc = db_table_parse_name_with_default(ctx, r.view, user, nullptr, view.owner, view.name);
    for (int16_t i = 0; rc == 0 && i < r.view_count; ++i)
        rc = DB_check_identifier(ctx, r.view_columns[i]);
    std::vector<Table> tables(static_cast<size_t>(r.construct->num_tables));
    for (size_t t = 0; rc == 0 && t < tables.size(); ++t)
        rc = r.construct->tables == nullptr || r.construct->tables[t] == nullptr
                 ? VX_INVALID_POINTER
                 : db_table_parse_name_with_default(ctx, r.construct->tables[t], user, nullptr,
                                                    tables[t].owner, tables[t].name);
    if (rc != 0)
        return rc;
    std::vector<DbViewItem> items;
    for (int16_t i = 0; i < r.count; ++i)
        items.push_back(split_item(ctx, user, r.columns[i]));
    std::vector<DbViewTable> searched;
    for (const Table& t : tables)
        searched.push_back(search_table(t));
    rc = db_view_find_layer_columns(ctx, DbViewNames{compare_names, upper_name}, items, searched,
                                    r.view_count, r.view_columns, out);
    if (rc != 0)
        return rc;
    LAYER layer{};
    if (*out.layer_id != 0) {
        LAYER* cached = nullptr;
        if ((rc = DB_layer_get_info(ctx, nullptr, *out.layer_id, &cached)) != 0)
            return rc;
        layer = *cached;
    }
    const bool external = (layer.eflags & VX_EFLAG_STORAGE_EXTERNAL) != 0;
    std::vector<std::string> extras;
    if (external)
        rc = external_columns(ctx, layer, r.count, r.columns, &extras);
    if (rc != 0)
        return rc;
    rc = db_execute_immediate(ctx, statement(view, r, tables, extras).c_str(), 1, DB_EXEC_DEFAULT);
    if (rc != 0)
        return create_failure(ctx, rc, r.view);
    if (!external)
        return 0;
    rc = add_view_metadata(ctx, layer, view, out.spatial_column);
    /* the entry commits with the view, as a definition does */
    if (rc == 0 && ctx->user_transaction == 0 && !db_commits_held(ctx))
        rc = db_commit(ctx);
    if (rc != 0) { /* a view without its metadata would be a layer no query can read */
        const VX_ERROR saved = ctx->error;
        DB_view_drop(ctx, view.qualified().c_str());
        ctx->error = saved;
    }
    return rc;
}

void clear_found(const DbViewSpecial& out)
{
    *out.layer_id = 0;
    *out.rastercolumn_id = 0;
    out.spatial_column[0] = '\0';
    out.raster_column[0] = '\0';
}

} // namespace

int db_view_create(DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out)
{
    const int rc = create_view(ctx, r, out);
    if (rc != 0)
        clear_found(out);
    return rc;
}

int DB_view_drop(DB_CONTEXT* ctx, const char* view)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        char owner[32], name[160];
        int rc = db_table_parse_name_with_default(ctx, view, nullptr, nullptr, owner, name);
        if (rc != 0)
            return rc;
        rc = db_execute_immediate(ctx, (std::string("drop view ") + owner + "." + name).c_str(), 1,
                                  DB_EXEC_DEFAULT);
        if (rc == 0 || rc == VX_OUT_OF_SVMEM)
            return rc;
        /* PostgreSQL's 42809 (a table dropped as a view): the second DBMS found no view */
        if (ctx->error.ext_error == DB_ORA_TABLE_NOT_FOUND ||
            std::strstr(ctx->error.err_msg1, "(SQLSTATE 42809)") != nullptr)
            return VX_VIEW_NOT_FOUND;
        return ctx->error.ext_error == DB_ORA_PRIVILEGES ? VX_NO_PERMISSIONS : VX_DBMS_ERROR;
    });
}
