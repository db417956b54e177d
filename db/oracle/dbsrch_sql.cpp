/*
 * db/oracle/dbsrch_sql.cpp
 *    The statement of a grid search of the second library, in the shared forms of
 *    db/common/dbsrch_sql.h: the parts taken from the stream's layer and the query set-up's
 *    texts, the form chosen by the window's share of the layer, the parameters of a level, and
 *    the kind-3 order text that orders by the feature table's fid.
 *
 * INTERFACE ROUTINES
 *    db_search_build_statement, db_search_statement, db_search_parameters,
 *    db_search_choose_form, db_search_qualify_order_fid
 */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "db/interface/dbgetid.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbspix_io.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbsrch_io.h"
#include "db/oracle/dbstream.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

/* The end of the quoted part that starts at i (quote q), doubled quotes inside. */
size_t quoted_end(const std::string& text, size_t i, char q)
{
    for (size_t k = i + 1; k < text.size(); ++k) {
        if (text[k] != q)
            continue;
        if (k + 1 < text.size() && text[k + 1] == q) {
            ++k;
            continue;
        }
        return k + 1;
    }
    return text.size();
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

/* text without a leading word (case ignored), blanks around it removed. */
std::string after_word(const char* text, const char* word)
{
    if (text == nullptr)
        return std::string();
    const std::string t = trimmed(text);
    const size_t n = std::strlen(word);
    if (t.size() >= n && strncasecmp(t.c_str(), word, n) == 0 &&
        (t.size() == n || !is_name_char(t[n])))
        return trimmed(t.substr(n));
    return t;
}

/* Whether text holds a parameter ($n) outside its quoted parts. */
bool has_parameter(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'' || c == '"') {
            i = quoted_end(text, i, c);
        } else if (c == '$' && i + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[i + 1])) != 0 &&
                   (i == 0 || !is_name_char(text[i - 1]))) {
            return true;
        } else {
            ++i;
        }
    }
    return false;
}

/* The layer's extent in system units; empty when it has none or it does not convert. */
ENVELOPE layer_extent(const LAYER* layer)
{
    const VX_ENVELOPE& e = layer->envelope;
    int32_t v[4];
    if (e.minx >= e.maxx || e.miny >= e.maxy ||
        db_spix_envelope(layer->coordref, e.minx, e.miny, e.maxx, e.maxy, v) != 0)
        return ENVELOPE{0, 0, 0, 0};
    return ENVELOPE{v[0], v[1], v[2], v[3]};
}

/* The search of the geometry-object kind: one window on the GiST index of the objects' boxes
 * ($1 to $4: minx, miny, maxx, maxy in coordinate units) in place of the grid levels, the same
 * columns as the grid forms (the stored envelope in layer units, the packed object). */
std::string object_search_text(const DB_CONTEXT* ctx, const DB_SEARCH_SQL& p)
{
    const std::string& a = p.spatial_column;
    std::string columns = a + ".eminx," + a + ".eminy," + a + ".emaxx," + a + ".emaxy," + a +
                          ".fid F_fid," + a + ".numofpts F_numofpts," + a + ".entity F_entity," +
                          db_sqltype_pack_column(ctx, a + ".points") + " F_points";
    if (p.annotation)
        columns += "," + a + ".anno_text F_anno_text";
    const std::string window = std::string(ctx->admin_schema) + ".sdo_box(" + a +
                               ".points) && box(point($1, $2), point($3, $4))";
    std::string text;
    if (p.kind == 3) {
        text = "SELECT " + columns + " FROM " + p.feature_table + " " + a + " WHERE " + window;
    } else {
        const std::string head =
            "SELECT " + (p.attributes.empty() ? columns : p.attributes + "," + columns);
        const std::string join = p.business_table + "." + p.spatial_column + " = " + a + ".fid";
        text = p.from_lists_feature
                   ? head + " FROM " + p.from_tables + " WHERE " + window + " AND " + join
                   : head + " FROM " + p.from_tables + ", " + p.feature_table + " " + a +
                         " WHERE " + window + " AND " + join;
        if (!p.where.empty())
            text += " AND (" + p.where + ")"; /* in parentheses: an OR cannot undo the join */
    }
    if (!p.order_by.empty())
        text += " " + (p.kind == 3 ? db_search_qualify_order_fid(p.order_by, p.spatial_column)
                                   : p.order_by);
    return text;
}

} // namespace

std::string db_search_qualify_order_fid(const std::string& order_by, const std::string& column)
{
    if (column.empty())
        return order_by;
    std::string out;
    out.reserve(order_by.size() + 16);
    for (size_t i = 0; i < order_by.size();) {
        const char c = order_by[i];
        if (c == '\'' || c == '"') {
            const size_t end = quoted_end(order_by, i, c);
            out.append(order_by, i, end - i);
            i = end;
            continue;
        }
        if (!is_name_char(c)) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < order_by.size() && is_name_char(order_by[end]))
            ++end;
        const std::string word = order_by.substr(i, end - i);
        out += word;
        /* a name of its own: not a part after a dot, not already qualified by one */
        const bool after_dot = !out.empty() && i > 0 && order_by[i - 1] == '.';
        const bool before_dot = end < order_by.size() && order_by[end] == '.';
        if (!after_dot && !before_dot && strcasecmp(word.c_str(), column.c_str()) == 0)
            out += ".fid";
        i = end;
    }
    return out;
}

std::string db_search_statement(const DB_SEARCH_SQL& parts)
{
    if (parts.kind != 3 || parts.order_by.empty())
        return db_grid_search_text(parts);
    DB_SEARCH_SQL ordered = parts;
    ordered.order_by = db_search_qualify_order_fid(parts.order_by, parts.spatial_column);
    return db_grid_search_text(ordered);
}

void db_search_parameters(const DB_GRID_SEARCH& search, int32_t level, const ENVELOPE& window,
                          int32_t out[DB_SEARCH_MAX_PARAMETERS])
{
    const DB_SPIX_RANGE& r = search.ranges[level];
    const int32_t values[DB_SEARCH_MAX_PARAMETERS] = {r.x1,
                                                      r.x2,
                                                      r.y1,
                                                      r.y2,
                                                      window.maxx,
                                                      window.maxy,
                                                      window.minx,
                                                      window.miny,
                                                      search.grid[level],
                                                      search.offsets[level]};
    for (int k = 0; k < DB_SEARCH_MAX_PARAMETERS; ++k)
        out[k] = values[k];
}

int32_t db_search_choose_form(int32_t kind, const DB_GRID_SEARCH& search, const ENVELOPE& window,
                              const ENVELOPE& extent, bool other_tables)
{
    if (kind == 5)
        return 0; /* every index row of the window, with its cell */
    int32_t by_column = DB_SEARCH_BY_COLUMN;
    for (int32_t k = 0; k < search.levels; ++k)
        if (static_cast<int64_t>(search.ranges[k].x2) - search.ranges[k].x1 >=
            DB_SEARCH_MAX_COLUMNS)
            by_column = 0;
    if (kind == 6)
        return DB_SEARCH_LOWEST_CELL | by_column;
    if ((kind != 3 && other_tables) ||
        db_search_window_share(window, extent) >= DB_SEARCH_JOIN_SHARE)
        return 0;
    return DB_SEARCH_LOWEST_CELL | by_column | DB_SEARCH_FEATURES_BY_KEY;
}

int db_search_build_statement(DB_STREAM* s)
{
    DB_GRID_SEARCH* g = s->grid_search;
    const LAYER* layer = s->layer;
    if (g == nullptr || layer == nullptr)
        return VX_LAYER_SPEC_REQUIRED;
    const int32_t storage = db_layer_storage_kind(layer->eflags);
    if (storage != DB_STORAGE_LONG_RAW && storage != DB_STORAGE_LOB && storage != DB_STORAGE_SQL) {
        db_debug("Invalid layer storage type.");
        return VX_INVALID_STORAGE_TYPE;
    }
    int32_t kind = g->kind;
    if (kind < 3 || kind > 7) {
        db_debug("S_bind_spatial_query_columns(): Invalid query type.");
        return VX_INVALID_QUERY_TYPE;
    }
    DbLayerNames names;
    int rc = db_layer_names(s->context, layer, &names);
    if (rc != 0)
        return rc;
    DB_SEARCH_SQL p{};
    p.spix_table = names.spix;
    p.feature_table = names.feature;
    p.spatial_column = names.column;
    p.business_table = names.business;
    /* a layer over a base layer keeps to the rows of its own table, and a layer read at a
     * state to the rows the state shows: the index rows are joined with the query's own
     * tables (the versioned reads in their place), its attribute rows still matched by fid */
    const bool base = layer->base_layer_id > 0;
    const bool own_rows = (base || s->versioned_parts) && (kind == 3 || kind == 6);
    if (own_rows)
        ++kind;
    if (kind == 4 || kind == 7) {
        if (!base && !own_rows)
            p.attributes = after_word(s->select_list, "select");
        p.from_tables =
            after_word(s->base_from_list != nullptr ? s->base_from_list : s->from_list, "from");
        if (p.from_tables.empty())
            p.from_tables = names.business;
        p.where = after_word(s->where_text, "where");
        /* the set-up's own parameters would collide with the levels' ($1 to $10) */
        if (has_parameter(p.where))
            return VX_DBMS_NOT_SUPPORTED;
    }
    p.annotation = (layer->eflags & VX_EFLAG_ANNO) != 0 && (kind == 3 || kind == 4);
    if (kind != 5 && s->query_info != nullptr && s->query_info->by_clause != nullptr)
        p.order_by = trimmed(s->query_info->by_clause);
    p.kind = kind;
    if (storage == DB_STORAGE_SQL) {
        if (kind != 3 && kind != 4)
            return VX_INVALID_QUERY_TYPE; /* the object kinds have no point or cell forms */
        if (DB_check_identifier(s->context, s->context->admin_schema) != 0)
            return VX_INVALID_IDENTIFIER;
        g->kind = kind;
        g->form = 0;
        g->parts = p;
        g->text = object_search_text(s->context, p);
        if ((rc = db_stream_versioned_text(s, &g->text)) != 0)
            return rc;
        db_debug("Search SQL: << %s >> \n", g->text.c_str());
        return 0;
    }
    p.form =
        db_search_choose_form(kind, *g, s->search_envelope, layer_extent(layer), s->num_tables > 1);
    g->kind = kind;
    g->form = p.form;
    g->parts = p;
    g->text = db_search_statement(p);
    if ((rc = db_stream_versioned_text(s, &g->text)) != 0)
        return rc;
    db_debug("Search SQL: << %s >> \n", g->text.c_str());
    return 0;
}
