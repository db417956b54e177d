/*
 * db/oracle/dbspat_io_sql.cpp
 *    The text of a layer query: the select list of the caller's columns (which table a name
 *    means, the layer's VX_ROW_ID, the shape flags and the query kind), the feature columns of
 *    kind 2, and the whole statement joined from select list, FROM list, WHERE text and by
 *    clause.
 *
 * NOTES
 *    Every entry is parsed and checked before it reaches the text: its dotted parts are
 *    regular identifiers (or a final "*"), -322 otherwise. An entry is written with the parts
 *    the caller wrote, upper-cased by the parser (PostgreSQL folds unquoted names anyway).
 *
 *    No hint is written and nothing is replaced by a constant, so a column named LENGTH or
 *    AREA_CODE is always itself. The one column added behind the caller's is an external
 *    layer's registered row id when the caller does not select it: the business rows are the
 *    features there, and their ids come from no other column.
 */
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "db/common/sql_gen.h"
#include "db/interface/dbgetid.h"
#include "db/interface/dblayer_cache.h"
#include "db/oracle/dbcolumn.h"
#include "db/oracle/dbfeat_sdo.h"
#include "db/oracle/dblayer_io.h"
#include "db/oracle/dbmisc_io.h"
#include "db/oracle/dbname.h"
#include "db/oracle/dbspat_io.h"
#include "vx_codes.h"
#include "vx_constants.h"
#include "vx_registration.h"

namespace {

/* The feature-table and grid-table column names a bare entry of a one-table query is
 * qualified for, so that the feature join cannot make it ambiguous. */
const char* const kFeatureNames[] = {"FID",      "AREA",   "LEN", "ENTITY", "POINTS",
                                     "NUMOFPTS", "SP_FID", "GX",  "GY"};

std::vector<std::string> split_dots(const std::string& entry)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t k = 0; k <= entry.size(); ++k)
        if (k == entry.size() || entry[k] == '.') {
            parts.push_back(entry.substr(start, k - start));
            start = k + 1;
        }
    return parts;
}

/* The entry without blanks around it. */
std::string trimmed(const char* entry)
{
    std::string e(entry != nullptr ? entry : "");
    const size_t first = e.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = e.find_last_not_of(" \t");
    return e.substr(first, last - first + 1);
}

/* The entry's parts checked, upper-cased, joined again: "*" may be the last part only. */
int checked_entry(DB_STREAM* s, const std::string& entry, std::string* out,
                  std::vector<std::string>* parts_out)
{
    std::vector<std::string> parts = split_dots(entry);
    if (parts.empty() || parts.size() > 3)
        return VX_INVALID_IDENTIFIER;
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string& p = parts[k];
        const bool star = p == "*" && k + 1 == parts.size();
        if (!star && DB_check_identifier(s->context, p.c_str()) != 0)
            return VX_INVALID_IDENTIFIER;
        if (!star)
            db_upper_name(s->context, p.data(), p.size());
        text += (k > 0 ? "." : "") + p;
    }
    *out = text;
    *parts_out = parts;
    return 0;
}

/* The owner and table of a construct table, or empty parts when it does not parse. */
struct TableName {
    char owner[DB_STREAM_NAME_PART] = "";
    char table[DB_STREAM_TABLE_SIZE] = "";
};

TableName construct_table(DB_STREAM* s, int32_t i)
{
    TableName t;
    if (db_table_parse_name_with_default(s->context, s->query_info->construct->tables[i],
                                         s->user_name, nullptr, t.owner, t.table) != 0)
        t = TableName{};
    return t;
}

/* The layer of a construct table, null when it has none. */
LAYER* table_layer(DB_STREAM* s, const char* owner, const char* table)
{
    LAYER* layer = nullptr;
    const std::string name = std::string(owner) + "." + table;
    return DB_layer_get_info_by_table_name(s->context, s, name.c_str(), nullptr, s->user_name,
                                           &layer) == 0
               ? layer
               : nullptr;
}

bool external_layer(const LAYER* layer)
{
    return layer != nullptr && db_layer_storage_kind(layer->eflags) == DB_STORAGE_EXTERNAL;
}

/* A registration's row-id column, upper-cased; empty when it names none or no identifier. */
std::string upper_row_id(DB_STREAM* s, const REGISTRATION& reg)
{
    std::string column(reg.rowid_column, strnlen(reg.rowid_column, sizeof reg.rowid_column));
    if (column.empty() || DB_check_identifier(s->context, column.c_str()) != 0)
        return {};
    db_upper_name(s->context, column.data(), static_cast<int32_t>(column.size()));
    return column;
}

/* The registered row-id column of an external layer's table, upper-cased; empty when the
 * layer is of another kind or its registration names none. */
std::string registered_row_id(DB_STREAM* s, const LAYER* layer)
{
    if (!external_layer(layer))
        return {};
    const std::string table = std::string(layer->owner) + "." + layer->table_name;
    REGISTRATION reg{};
    if (db_ctx_lookup_registration(s->context, table.c_str(), &reg) != 0 ||
        (reg.object_flags & VX_REG_ROWID_COLUMN) == 0)
        return {};
    return upper_row_id(s, reg);
}

/* The row-lock table's row-id column, upper-cased, when the stream locks or unlocks the rows
 * it fetches (its ids are what the locks name); empty otherwise. */
std::string lock_row_id(DB_STREAM* s)
{
    constexpr int32_t kLockOrUnlockFetched = 0x01 | 0x08;
    if (!s->row_lock.possible || !s->row_lock.ready ||
        (s->row_lock.flags & kLockOrUnlockFetched) == 0)
        return {};
    return upper_row_id(s, s->row_lock.registration);
}

/* The column VX_ROW_ID stands for: the spatial column's fid, or an external layer's
 * registered row id (its spatial column holds the object itself). */
std::string row_id_column_of(DB_STREAM* s, const LAYER* layer)
{
    const std::string registered = registered_row_id(s, layer);
    return registered.empty() ? std::string(layer->spatial_column) : registered;
}

/* "<owner>.<table>.<row-id column> VX_ROW_ID" of the layer the entry means. */
int row_id_entry(DB_STREAM* s, const std::vector<std::string>& parts, std::string* out)
{
    const int32_t n = s->query_info->construct->num_tables;
    if (parts.size() > 1) {
        const std::string owner =
            parts.size() == 3 ? parts[0] : std::string(s->user_name != nullptr ? s->user_name : "");
        std::string upper_owner = owner;
        db_upper_name(s->context, upper_owner.data(), upper_owner.size());
        const std::string& table = parts[parts.size() - 2];
        bool in_query = false;
        for (int32_t i = 0; i < n && !in_query; ++i) {
            const TableName t = construct_table(s, i);
            in_query = upper_owner == t.owner && table == t.table;
        }
        const LAYER* layer =
            in_query ? table_layer(s, upper_owner.c_str(), table.c_str()) : nullptr;
        if (layer == nullptr || (s->layer != nullptr && layer->layer_id != s->layer->layer_id))
            return VX_ROW_ID_LAYER_MISMATCH;
        *out = upper_owner + "." + table + "." + row_id_column_of(s, layer) + " VX_ROW_ID";
        return 0;
    }
    const LAYER* found = nullptr;
    int32_t layers = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TableName t = construct_table(s, i);
        const LAYER* l = t.table[0] != '\0' ? table_layer(s, t.owner, t.table) : nullptr;
        if (l == nullptr)
            continue;
        if (found == nullptr)
            found = l;
        ++layers;
    }
    if (s->layer != nullptr) {
        if (layers > 1)
            return VX_ROW_ID_LAYER_MISMATCH;
        found = s->layer;
    }
    if (found == nullptr)
        return VX_ROW_ID_LAYER_MISMATCH;
    *out = std::string(found->owner) + "." + found->table_name + "." + row_id_column_of(s, found) +
           " VX_ROW_ID";
    return 0;
}

bool names_feature_column(const std::string& column)
{
    for (const char* name : kFeatureNames)
        if (!column.empty() && strncasecmp(column.c_str(), name, column.size()) == 0)
            return true;
    return false;
}

bool is_blank(const char* text)
{
    if (text == nullptr)
        return true;
    for (const char* p = text; *p != '\0'; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

/* Whether "[owner.]table.*" is the layer's table. */
bool names_layer_table(DB_STREAM* s, const std::vector<std::string>& parts)
{
    std::string owner =
        parts.size() == 3 ? parts[0] : std::string(s->user_name ? s->user_name : "");
    db_upper_name(s->context, owner.data(), static_cast<int32_t>(owner.size() + 1));
    return owner == s->table_owner && parts[parts.size() - 2] == s->table_name;
}

/* The columns of an external layer's table for a star: its object read in its packed form
 * under its own name, as the entry naming it would be. */
int external_star_text(DB_STREAM* s, std::string* out)
{
    const std::string star = std::string(s->table_owner) + "." + s->table_name + ".*";
    std::vector<std::string> columns;
    if (const int rc = db_expand_star_column(s, star.c_str(), &columns); rc != 0)
        return rc;
    out->clear();
    for (const std::string& c : columns) {
        const std::string column = trimmed(c.c_str());
        const std::string name = column.substr(column.rfind('.') + 1);
        *out += (out->empty() ? "" : ", ") +
                (strcasecmp(name.c_str(), s->spatial_column) == 0
                     ? db_sqltype_pack_column(s->context, column) + " AS " + name
                     : column);
    }
    return out->empty() ? VX_TABLE_NOT_FOUND : 0;
}

bool external_kind(const DB_STREAM* s)
{
    return external_layer(s->layer);
}

/* The spatial column's AREA or LEN of a normalized layer (named exactly, through the
 * spatial column): no table holds them. */
bool normalized_area_or_length(const DB_STREAM* s, const std::vector<std::string>& parts)
{
    return s->layer != nullptr &&
           db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_NORMALIZED && parts.size() == 2 &&
           strcasecmp(parts[0].c_str(), s->spatial_column) == 0 &&
           (parts[1] == "AREA" || parts[1] == "LEN");
}

/* One select-list entry's text. */
int entry_text(DB_STREAM* s, const std::string& entry, const std::vector<std::string>& parts,
               std::string* out)
{
    const int32_t n = s->query_info->construct->num_tables;
    const std::string& column = parts.back();
    if (column == "VX_ROW_ID")
        return row_id_entry(s, parts, out);
    if (normalized_area_or_length(s, parts)) {
        out->assign(1, '0'); /* the normalized tables keep no area or length */
        return 0;
    }
    if (column == "*" && external_kind(s) && (parts.size() > 1 || n == 1) &&
        (parts.size() == 1 || names_layer_table(s, parts)))
        return external_star_text(s, out);
    if (parts.size() > 1) {
        *out = entry;
        return 0;
    }
    if (n == 1) {
        const TableName t = construct_table(s, 0);
        if (t.table[0] != '\0' && (column == "*" || names_feature_column(column))) {
            *out = std::string(db_name_is_spatial_column(s, s->query_info->construct->tables[0])
                                   ? s->spatial_column
                                   : t.table) +
                   "." + column;
            return 0;
        }
    } else if (column == "*") {
        /* each table's own columns: the feature join and a logfile's ids add none */
        out->clear();
        for (int32_t i = 0; i < n; ++i) {
            const TableName t = construct_table(s, i);
            if (t.table[0] == '\0')
                return VX_INVALID_IDENTIFIER;
            std::string text = std::string(t.owner) + "." + t.table + ".*";
            if (external_kind(s) && std::strcmp(t.owner, s->table_owner) == 0 &&
                std::strcmp(t.table, s->table_name) == 0)
                if (const int rc = external_star_text(s, &text); rc != 0)
                    return rc;
            *out += (i > 0 ? ", " : "") + text;
        }
        return 0;
    }
    *out = entry;
    return 0;
}

/* Shape detection of one entry (the set-up's shape and feature-scan flags). */
void note_shape(DB_STREAM* s, const LOGFILE* logfile, const std::string& entry,
                const std::vector<std::string>& parts, int32_t* shape)
{
    if (s->layer == nullptr)
        return;
    const VX_QUERYINFO* q = s->query_info;
    const int32_t n = q->construct->num_tables;
    if (parts.back() != "*" && db_stream_column_is_shape(s, entry.c_str())) {
        *shape = 1;
        if (q->num_columns == 1 && n == 1 && is_blank(q->construct->where) && logfile == nullptr)
            /* no versioned read here; an external layer's rows are its features already */
            s->feature_scan = s->layer->base_layer_id <= 0 && !s->versioned_parts &&
                                      db_layer_storage_kind(s->layer->eflags) != DB_STORAGE_EXTERNAL
                                  ? 1
                                  : 0;
        return;
    }
    if (parts.size() >= 2 && parts.back() == "*" && names_layer_table(s, parts)) {
        *shape = 1;
        s->shape_by_star = 1;
        return;
    }
    if (parts.size() == 1 && parts[0] == "*" && n == 1) {
        const TableName t = construct_table(s, 0);
        if (std::strcmp(t.owner, s->table_owner) == 0 && std::strcmp(t.table, s->table_name) == 0) {
            *shape = 1;
            s->shape_by_star = 1;
        }
    }
}

/* The feature columns of kind 2, in the order of the feature select of the other kinds. */
std::string feature_columns(const DB_STREAM* s)
{
    const std::string a = s->spatial_column;
    const std::string points =
        db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL
            ? db_sqltype_pack_column(s->context, a + ".points") + " AS points"
            : a + ".points";
    std::string list = " " + a + ".fid, " + a + ".numofpts, " + a + ".entity, " + points + ", " +
                       a + ".eminx, " + a + ".eminy, " + a + ".emaxx, " + a + ".emaxy";
    if ((s->layer->eflags & VX_EFLAG_ANNO) != 0)
        list += ", " + a + ".anno_text";
    if (db_feature_join_column_count(s) > DB_FEATURE_JOIN_COLUMNS_ANNO)
        list += ", " + a + ".anno";
    return list + " ";
}

char* dup(const std::string& text)
{
    return strdup(text.c_str());
}

std::string row_id_entry_text(const DB_STREAM* s, const std::string& column)
{
    return std::string(s->table_owner) + "." + s->table_name + "." + column;
}

const char* const kAnnoCadColumn = "VX_ANNO_CAD_DATA";
const char* const kAnnoTextColumn = "VX_ANNO_TEXT";

/* The annotation columns read behind the caller's: an external layer with annotation or CAD
 * (not adopted) whose shapes the query reads by its column keeps their blocks and text in its
 * own columns, which the caller's entries do not name (a star hands them out as they are). */
std::string hidden_anno_entries(DB_STREAM* s, int32_t shape, bool named)
{
    if (!external_kind(s) || shape == 0 || s->shape_by_star || named)
        return {};
    const uint32_t eflags = s->layer->eflags;
    if ((eflags & (VX_EFLAG_ANNO | VX_EFLAG_CAD)) == 0 || (eflags & VX_EFLAG_SPATIAL_TABLE) != 0)
        return {};
    std::string entries = row_id_entry_text(s, kAnnoCadColumn) + ", ";
    s->hidden_columns = 1;
    if ((eflags & VX_EFLAG_ANNO) != 0) {
        entries += row_id_entry_text(s, kAnnoTextColumn) + ", ";
        s->hidden_columns = 2;
    }
    return entries;
}

/* Whether an entry selects the layer table's column (by name, or by one of the stars). */
bool selects_layer_column(DB_STREAM* s, const std::vector<std::string>& parts,
                          const std::string& column)
{
    if (parts.back() != "*" && parts.back() != column)
        return false;
    return parts.size() == 1 || names_layer_table(s, parts);
}

} // namespace

int db_check_query_names(DB_STREAM* s)
{
    const VX_QUERYINFO* q = s->query_info;
    for (int32_t i = 0; i < q->construct->num_tables; ++i)
        if (construct_table(s, i).table[0] == '\0')
            return VX_INVALID_IDENTIFIER;
    for (int32_t i = 0; i < q->num_columns; ++i) {
        std::string entry;
        std::vector<std::string> parts;
        if (checked_entry(s, trimmed(q->columns[i]), &entry, &parts) != 0)
            return VX_INVALID_IDENTIFIER;
    }
    return q->num_columns > 0 ? 0 : VX_INVALID_IDENTIFIER;
}

int16_t db_feature_join_column_count(const DB_STREAM* s)
{
    if (s == nullptr || s->query_kind != 2 || s->layer == nullptr || s->use_describe_sda)
        return 0;
    if ((s->layer->eflags & VX_EFLAG_ANNO) == 0)
        return DB_FEATURE_JOIN_COLUMNS;
    /* the SQL kind's annotation and CAD blocks come in its anno column beside the object */
    return db_layer_storage_kind(s->layer->eflags) == DB_STORAGE_SQL
               ? DB_FEATURE_JOIN_COLUMNS_ANNO + 1
               : DB_FEATURE_JOIN_COLUMNS_ANNO;
}

std::string db_row_id_select_entry(DB_STREAM* s)
{
    const std::string column = registered_row_id(s, s->layer);
    return column.empty() ? column : row_id_entry_text(s, column);
}

int16_t db_hidden_select_columns(const DB_STREAM* s)
{
    if (s == nullptr)
        return 0;
    return static_cast<int16_t>(db_feature_join_column_count(s) + (s->fetch_row_id ? 1 : 0) +
                                s->hidden_columns);
}

int db_build_select_list(DB_STREAM* s, const LOGFILE* logfile, int32_t* shape)
{
    *shape = 0;
    s->feature_scan = 0;
    s->shape_by_star = 0;
    const VX_QUERYINFO* q = s->query_info;
    if (q->num_columns <= 0)
        return VX_INVALID_IDENTIFIER;
    /* an external layer's rows are known by their row ids: the registered column is read
     * behind the caller's when the caller does not select it */
    std::string row_id = registered_row_id(s, s->layer);
    /* rows locked or unlocked as they are fetched are known by the lock table's row ids: its
     * column is read behind the caller's too, named through the layer table when the query
     * reads that table alone */
    bool qualified_row_id = true;
    if (row_id.empty()) {
        row_id = lock_row_id(s);
        qualified_row_id = s->layer != nullptr && q->construct->num_tables == 1;
    }
    bool row_id_selected = row_id.empty();
    bool anno_named = false;
    s->hidden_columns = 0;
    s->anno_cad_column = -1;
    s->anno_text_column = -1;
    std::string list = "select ";
    for (int32_t i = 0; i < q->num_columns; ++i) {
        std::string entry;
        std::vector<std::string> parts;
        if (checked_entry(s, trimmed(q->columns[i]), &entry, &parts) != 0)
            return VX_INVALID_IDENTIFIER;
        row_id_selected = row_id_selected || selects_layer_column(s, parts, row_id);
        anno_named = anno_named || selects_layer_column(s, parts, kAnnoCadColumn) ||
                     selects_layer_column(s, parts, kAnnoTextColumn);
        std::string text;
        if (const int rc = entry_text(s, entry, parts, &text); rc != 0)
            return rc;
        if (external_kind(s) && parts.back() != "*" && db_stream_column_is_shape(s, entry.c_str()))
            /* the business table's own object, read in its packed form under its own name */
            text = db_sqltype_pack_column(s->context, text) + " AS " + parts.back();
        list += text + ", ";
        note_shape(s, logfile, entry, parts, shape);
    }
    s->fetch_row_id = row_id_selected ? 0 : 1;
    if (s->fetch_row_id)
        list += (qualified_row_id ? row_id_entry_text(s, row_id) : row_id) + ", ";
    list += hidden_anno_entries(s, *shape, anno_named);
    const std::string with_comma = list;
    list[list.size() - 2] = ' '; /* the final comma */
    list.pop_back();
    s->shape_selected = *shape;
    /* a read at a state is a condition on the rows, as a where clause is: the shapes come with
     * the rows the state shows, never from the features alone */
    s->attribute_query = !*shape || !is_blank(q->construct->where) || s->versioned_parts ? 1 : 0;
    const int32_t kind = db_stream_select_query_kind(s);
    char* select = dup(list);
    if (select == nullptr)
        return VX_OUT_OF_SVMEM;
    if (s->feature_select_list != s->select_list)
        std::free(s->feature_select_list);
    std::free(s->select_list);
    s->select_list = select;
    s->feature_select_list = select;
    if (kind == 2 && s->layer != nullptr) {
        char* with_features = dup(with_comma + feature_columns(s));
        if (with_features == nullptr)
            return VX_OUT_OF_SVMEM;
        s->feature_select_list = with_features;
    }
    return 0;
}

int db_build_query_sql(DB_STREAM* s, const STATE_FILTER* state, const LOGFILE* logfile, char** sql,
                       int32_t* shape)
{
    *sql = nullptr;
    *shape = 0;
    s->versioned_parts = db_filter_reads_state(state) ? 1 : 0;
    const LAYER* before = s->layer;
    int rc = db_add_entity_filter(s); /* may take the layer of the query's tables */
    if (rc != 0 && rc != VX_LAYER_NOT_FOUND)
        return rc;
    if (s->layer != before && (rc = db_stream_check_query_layer(s)) != 0)
        return rc;
    s->storage_kind = s->layer != nullptr ? db_layer_storage_kind(s->layer->eflags) : 0;
    if (s->layer != nullptr && s->storage_kind != DB_STORAGE_LONG_RAW &&
        s->storage_kind != DB_STORAGE_LOB && s->storage_kind != DB_STORAGE_SQL &&
        s->storage_kind != DB_STORAGE_EXTERNAL && s->storage_kind != DB_STORAGE_NORMALIZED)
        return VX_INVALID_STORAGE_TYPE;
    if ((rc = db_build_select_list(s, logfile, shape)) != 0)
        return rc;
    const bool join = s->query_kind == 2 && s->layer != nullptr;
    if ((rc = db_build_from_clause(s, false)) != 0 || (rc = db_build_where_clause(s, logfile)) != 0)
        return rc;
    if (join)
        return db_add_feature_join(s, sql);
    std::string text = std::string(s->select_list) + s->from_list + s->where_text;
    const char* by = s->query_info->by_clause;
    if (by != nullptr && by[0] != '\0')
        text += std::string(" ") + by;
    *sql = dup(text);
    return *sql != nullptr ? 0 : VX_OUT_OF_SVMEM;
}
