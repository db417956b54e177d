/*
 * db/oracle/dbspat_io_from.cpp
 *    The FROM list, the WHERE text and the feature join of a layer query, the entity terms of
 *    an entity mask, and the rewrite of a where clause's table references to the aliases of
 *    versioned reads.
 *
 * NOTES
 *    The feature table joins its layer's table as "LEFT JOIN <F<n>> <s> ON <s>.fid =
 *    <owner>.<table>.<s>" right after that table in the FROM list, so that the ON clause sees
 *    it whatever the other tables are; a row without a feature keeps its attributes with NULL
 *    feature columns.
 *
 *    An external layer's rows carry their objects, so its spatial filters are not a grid
 *    search: the query's own statement takes the window of the filters' search envelope as
 *    "<admin>.sdo_box(<owner.table.column>) && :zyl_window::box", which the GiST index of the
 *    boxes answers, and each row it gives is then tested exactly. The window is a parameter,
 *    so one text serves every window; it is added at the execution, where the filters are
 *    known, and taken out again when a later execution has none.
 */
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "db/common/sql_gen.h"
#include "db/interface/dbgetid.h"
#include "db/oracle/dbansi.h"
#include "db/oracle/dbinit.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbrowlock_io.h"
#include "db/oracle/dbspat_io.h"
#include "db/oracle/dbspat_io_rows.h"
#include "db/oracle/dbsql_io.h"
#include "db/oracle/dbsrch_io.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

constexpr int32_t kMultipart = 0x40000;
constexpr int32_t kFeatureIdLog = 4;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The construct's condition without its leading blanks and word WHERE. */
std::string bare_condition(const char* where)
{
    if (where == nullptr)
        return {};
    const char* p = where;
    while (blank(*p))
        ++p;
    if (strncasecmp(p, "where", 5) == 0 && (p[5] == '\0' || blank(p[5]) || p[5] == '('))
        p += 5;
    while (blank(*p))
        ++p;
    std::string rest(p);
    bool all_blank = true;
    for (char c : rest)
        all_blank = all_blank && blank(c);
    return all_blank ? std::string() : rest;
}

/* "<feature_table> <s>" joined to the layer's table. */
std::string feature_join_item(const DB_STREAM* s)
{
    const std::string a = s->spatial_column;
    return " LEFT JOIN " + std::string(s->feature_table) + " " + a + " ON " + a +
           ".fid = " + s->table_owner + "." + s->table_name + "." + a;
}

bool name_start(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalpha(u) != 0 || c == '_' || u > 127;
}

bool name_char(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '_' || c == '$' || u > 127;
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

/* The length of the name chain "a.b.c" at text[i] (names and dots, no blanks), 0 when none
 * starts there. */
size_t chain_length(const std::string& text, size_t i)
{
    size_t j = i;
    while (j < text.size() && name_start(text[j])) {
        while (j < text.size() && name_char(text[j]))
            ++j;
        if (j + 1 < text.size() && text[j] == '.' && name_start(text[j + 1]))
            ++j;
        else
            break;
    }
    return j - i;
}

/* The chain's replacement: its table prefix ("owner.table" or "table", followed by a column)
 * moved to the alias; empty when no table of the list is meant. */
std::string rewrite_chain(const std::string& chain,
                          const std::vector<DB_VERSIONED_REFERENCE>& tables)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t k = 0; k <= chain.size(); ++k)
        if (k == chain.size() || chain[k] == '.') {
            parts.push_back(chain.substr(start, k - start));
            start = k + 1;
        }
    if (parts.size() < 2)
        return {};
    const std::string first = upper(parts[0]);
    const std::string second = upper(parts[1]);
    if (parts.size() >= 3)
        for (const DB_VERSIONED_REFERENCE& t : tables)
            if (t.owner == first && t.table == second) {
                std::string out = t.alias;
                for (size_t k = 2; k < parts.size(); ++k)
                    out += "." + parts[k];
                return out;
            }
    const DB_VERSIONED_REFERENCE* match = nullptr;
    int32_t matches = 0;
    for (const DB_VERSIONED_REFERENCE& t : tables)
        if (t.table == first) {
            match = &t;
            ++matches;
        }
    if (matches != 1)
        return {}; /* a short name two tables share stays as it is */
    std::string out = match->alias;
    for (size_t k = 1; k < parts.size(); ++k)
        out += "." + parts[k];
    return out;
}

/* The text of a quoted literal or identifier starting at text[i], up to its closing quote
 * (a doubled quote inside kept); to the end when it is not closed. */
size_t quoted_length(const std::string& text, size_t i)
{
    const char q = text[i];
    size_t j = i + 1;
    while (j < text.size()) {
        if (text[j] == q) {
            if (j + 1 < text.size() && text[j + 1] == q) {
                j += 2;
                continue;
            }
            return j + 1 - i;
        }
        ++j;
    }
    return j - i;
}

} // namespace

std::string db_entity_condition(int32_t mask, const std::string& column)
{
    static const struct {
        int32_t bit;
        int32_t code;
        int32_t multipart;
    } kTerms[] = {{2, 1, 257}, {4, 2, 258}, {8, 4, 260}, {0x10, 8, 264}};
    std::string out;
    for (const auto& t : kTerms) {
        if ((mask & t.bit) == 0)
            continue;
        if (!out.empty())
            out += " OR ";
        out += column + " = " + std::to_string(t.code);
        if ((mask & kMultipart) != 0)
            out += " OR " + column + " = " + std::to_string(t.multipart);
    }
    return out;
}

std::string db_sdo_etype_condition(int32_t mask, const std::string& column)
{
    std::string out;
    auto add = [&](int32_t code) {
        out += (out.empty() ? "" : " OR ") + column + " = " + std::to_string(code);
    };
    if ((mask & 1) != 0)
        add(0); /* the nil shape's row */
    if ((mask & 2) != 0)
        add(1);
    if ((mask & 0xC) != 0)
        add(2);
    if ((mask & 0x10) != 0)
        add(3);
    return out;
}

std::string db_rewrite_versioned_where(const std::string& where,
                                       const std::vector<DB_VERSIONED_REFERENCE>& tables)
{
    std::string out;
    out.reserve(where.size());
    for (size_t i = 0; i < where.size();) {
        const char c = where[i];
        if (c == '\'' || c == '"') {
            const size_t n = quoted_length(where, i);
            out.append(where, i, n);
            i += n;
            continue;
        }
        const bool after_name = i > 0 && (name_char(where[i - 1]) || where[i - 1] == '.');
        const size_t n = after_name ? 0 : chain_length(where, i);
        if (n == 0) {
            out += c;
            ++i;
            continue;
        }
        const std::string chain = where.substr(i, n);
        const std::string moved = rewrite_chain(chain, tables);
        out += moved.empty() ? chain : moved;
        i += n;
    }
    return out;
}

int db_add_entity_filter(DB_STREAM* s)
{
    const int32_t mask = s->query_info->entity_type;
    if (mask <= 0)
        return 0;
    if (s->layer == nullptr && db_find_layer_in_tables(s) != 0)
        return VX_LAYER_NOT_FOUND;
    std::string condition;
    if ((s->layer->eflags & VX_EFLAG_STORAGE_NORMALIZED) != 0) {
        /* the business table has no entity: the feature's element type, in its rows */
        DbLayerNames names;
        if (const int rc = db_layer_names(s->context, s->layer, &names); rc != 0)
            return rc;
        const std::string terms = db_sdo_etype_condition(mask, "zyl_g.sdo_etype");
        if (!terms.empty())
            condition = "EXISTS (SELECT 1 FROM " + names.feature +
                        " zyl_g WHERE zyl_g.sdo_gid = " + names.business + "." + names.column +
                        " AND (" + terms + "))";
    } else {
        condition = db_entity_condition(mask, std::string(s->spatial_column) + ".entity");
    }
    if (condition.empty())
        return 0;
    VX_SQL_CONSTRUCT* c = s->query_info->construct;
    const std::string where = bare_condition(c->where);
    const std::string text =
        where.empty() ? "WHERE " + condition : where + " AND (" + condition + ")";
    char* copy = strdup(text.c_str());
    if (copy == nullptr)
        return VX_OUT_OF_SVMEM;
    std::free(c->where);
    c->where = copy;
    s->query_where = copy;
    return 0;
}

int db_build_from_clause(DB_STREAM* s, bool join)
{
    s->feature_in_from = 0;
    std::vector<std::string> items;     /* the FROM list without the feature join */
    std::vector<std::string> joined_at; /* what follows each item in the joined list */
    if (s->query_logfile_given) {
        items.push_back("(SELECT DISTINCT zyl_row_id FROM " + std::string(s->query_logfile_owner) +
                        ".zyl_logfile_data WHERE logfile_data_id = :lf_data_id) LF_");
        joined_at.emplace_back();
    }
    const bool has_layer = s->layer != nullptr;
    bool joined = false;
    bool feature_named = false;
    const VX_SQL_CONSTRUCT* c = s->query_info->construct;
    for (int32_t i = 0; i < c->num_tables; ++i) {
        char owner[DB_STREAM_NAME_PART] = "";
        char table[DB_STREAM_TABLE_SIZE] = "";
        const char* t = c->tables[i];
        const bool alias = has_layer && db_name_is_spatial_column(s, t);
        if (!alias && db_table_parse_name_with_default(s->context, t, s->user_name, nullptr, owner,
                                                       table) != 0)
            return VX_INVALID_IDENTIFIER;
        const bool same_owner = has_layer && std::strcmp(owner, s->table_owner) == 0;
        if (alias || (same_owner && db_is_feature_table_of(s, table))) {
            feature_named = true; /* the join writes it, else it stands as the caller wrote it */
            continue;
        }
        const std::string name = std::string(owner) + "." + table;
        items.push_back(s->versioned_parts
                            ? db_versioned_from_item(s->context, s->state_filter, name.c_str())
                            : name);
        const bool layer_table = same_owner && std::strcmp(table, s->table_name) == 0;
        joined_at.push_back(join && layer_table && !joined ? feature_join_item(s) : "");
        joined = joined || (join && layer_table);
    }
    if (feature_named && !joined) {
        items.push_back(std::string(s->feature_table) + " " + s->spatial_column);
        joined_at.emplace_back();
        s->feature_in_from = 1;
    }
    if (join && !joined && !feature_named)
        return VX_LAYER_MISMATCH; /* the layer's table is not among the query's tables */
    std::string from = "from ";
    std::string base = "from ";
    for (size_t k = 0; k < items.size(); ++k) {
        const char* sep = k > 0 ? ", " : "";
        from += sep + items[k] + joined_at[k];
        base += sep + items[k];
    }
    if (joined)
        s->feature_in_from = 1;
    from += " ";
    base += " ";
    char* f = strdup(from.c_str());
    char* b = strdup(base.c_str());
    if (f == nullptr || b == nullptr) {
        std::free(f);
        std::free(b);
        return VX_OUT_OF_SVMEM;
    }
    std::free(s->from_list);
    std::free(s->base_from_list);
    s->from_list = f;
    s->base_from_list = b;
    return 0;
}

int db_build_where_clause(DB_STREAM* s, const LOGFILE* logfile)
{
    std::string where;
    const std::string condition = bare_condition(s->query_info->construct->where);
    if (!condition.empty())
        where = " where (" + condition + ")";
    if (logfile != nullptr) {
        std::string column;
        if (const int rc = db_query_logfile_column(s, logfile, &column); rc != 0)
            return rc;
        where += (where.empty() ? " where " : " and ") + std::string("(LF_.zyl_row_id = ") +
                 column + ")";
    }
    const VX_SQL_CONSTRUCT* c = s->query_info->construct;
    char owner[DB_STREAM_NAME_PART] = "", table[DB_STREAM_TABLE_SIZE] = "";
    if (c->num_tables == 1 && db_table_parse_name_with_default(s->context, c->tables[0],
                                                              s->user_name, nullptr, owner,
                                                              table) == 0) {
        const std::string locks =
            db_row_lock_filter(s, (std::string(owner) + "." + table).c_str());
        if (!locks.empty())
            where += (where.empty() ? " where" : " and") + locks;
    }
    char* w = strdup(where.c_str());
    if (w == nullptr)
        return VX_OUT_OF_SVMEM;
    std::free(s->where_text);
    s->where_text = w;
    return 0;
}

int db_add_feature_join(DB_STREAM* s, char** sql)
{
    *sql = nullptr;
    const int32_t kind =
        s->layer != nullptr ? db_layer_storage_kind(s->layer->eflags) : DB_STORAGE_LONG_RAW;
    if (kind != DB_STORAGE_LONG_RAW && kind != DB_STORAGE_LOB && kind != DB_STORAGE_SQL)
        return VX_INVALID_STORAGE_TYPE;
    if (s->layer == nullptr)
        return VX_LAYER_NOT_FOUND;
    if (const int rc = db_build_from_clause(s, true); rc != 0)
        return rc;
    std::free(s->feature_where_text);
    s->feature_where_text = strdup(s->where_text != nullptr ? s->where_text : "");
    if (s->feature_where_text == nullptr)
        return VX_OUT_OF_SVMEM;
    const char* select = s->query_kind == 2 && s->feature_select_list != nullptr
                             ? s->feature_select_list
                             : s->select_list;
    std::string text = std::string(select) + s->from_list + s->feature_where_text;
    const char* by = s->query_info->by_clause;
    if (by != nullptr && by[0] != '\0')
        text += std::string(" ") + by;
    *sql = strdup(text.c_str());
    return *sql != nullptr ? 0 : VX_OUT_OF_SVMEM;
}

int db_query_logfile_column(DB_STREAM* s, const LOGFILE* logfile, std::string* column)
{
    if ((logfile->flags & kFeatureIdLog) != 0) {
        if (s->layer == nullptr)
            return VX_LAYER_SPEC_REQUIRED;
        *column = std::string(s->table_owner) + "." + s->table_name + "." + s->spatial_column;
        return 0;
    }
    char owner[DB_STREAM_NAME_PART] = "";
    char table[DB_STREAM_TABLE_SIZE] = "";
    if (db_table_parse_name_with_default(s->context, logfile->table_name, s->user_name, nullptr,
                                         owner, table) != 0 ||
        DB_check_identifier(s->context, logfile->registration.rowid_column) != 0)
        return VX_INVALID_IDENTIFIER;
    *column = std::string(owner) + "." + table + "." + logfile->registration.rowid_column;
    return 0;
}

int db_object_window_set(DB_STREAM* s)
{
    s->object_window[0] = '\0';
    const ENVELOPE& e = s->search_envelope;
    if (s->layer == nullptr || db_layer_storage_kind(s->layer->eflags) != DB_STORAGE_EXTERNAL ||
        s->num_filters <= 0 || e.minx > e.maxx || e.miny > e.maxy)
        return 0;
    if (DB_check_identifier(s->context, s->context->admin_schema) != 0)
        return VX_INVALID_IDENTIFIER;
    double w[4] = {};
    if (const int rc = db_object_search_window(s, w); rc != 0)
        return rc == VX_INVALID_POINTER ? rc : VX_INVALID_SHAPE;
    std::snprintf(s->object_window, sizeof s->object_window, "(%.17g,%.17g),(%.17g,%.17g)", w[0],
                  w[1], w[2], w[3]);
    return 0;
}

std::string db_object_window_where(const DB_STREAM* s)
{
    if (s->object_window[0] == '\0')
        return {};
    const bool has_where = s->where_text != nullptr && s->where_text[0] != '\0';
    return std::string(has_where ? " and " : " where ") + s->context->admin_schema + ".sdo_box(" +
           db_stream_layer_column(s) + ") && :zyl_window::box ";
}

int db_object_window_bind(DB_STREAM* s)
{
    if (s->object_window[0] == '\0')
        return 0;
    const int rc = db_sda_bind_by_name(&s->query_sda, ":zyl_window", s->object_window,
                                       sizeof s->object_window, DB_ORA_STRING, nullptr, nullptr);
    if (rc != 0) {
        db_stream_set_dbms_error(s, db_sda_oci_error(&s->query_sda));
        s->error.zyl_error = VX_DBMS_ERROR;
        db_sda_free(&s->query_sda);
        return VX_DBMS_ERROR;
    }
    return 0;
}

int db_object_window_prepare(DB_STREAM* s)
{
    if (s->object_window_prepared < 0)
        return 0; /* the caller's own SQL */
    const bool before = s->object_window_prepared != 0;
    int rc = db_object_window_set(s);
    if (rc != 0)
        return rc;
    const bool window = s->object_window[0] != '\0';
    if ((!window && !before) || s->select_list == nullptr || s->from_list == nullptr)
        return 0;
    std::string text = std::string(s->select_list) + s->from_list +
                       (s->where_text != nullptr ? s->where_text : "") + db_object_window_where(s);
    const char* by = s->query_info != nullptr ? s->query_info->by_clause : nullptr;
    if (by != nullptr && by[0] != '\0')
        text += std::string(" ") + by;
    s->object_window_prepared = 0;
    rc = db_stream_prepare_query(s, text, s->query_sda.wanted_defines, window ? 1 : 0);
    if (rc == 0)
        rc = db_object_window_bind(s);
    if (rc == 0)
        s->object_window_prepared = window ? 1 : 0;
    return rc;
}
