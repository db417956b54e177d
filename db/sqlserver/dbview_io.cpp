/*
 * db/sqlserver/dbview_io.cpp
 *    Views over business tables and the optimizer statistics of tables.
 *
 * INTERFACE ROUTINES
 *    DB_table_create_view, db_view_expand_star, db_view_find_spatial_columns, DB_view_drop
 *    DB_table_update_dbms_stats, db_table_analyze_schema_object, db_table_analyze_all_indexes,
 *    db_table_update_all_index_stats, db_table_update_table_stats
 *
 * NOTES
 *    See dbview_io.h.
 */
#include "db/sqlserver/dbview_io.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/sock_io.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinit.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbinstance_tables.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbtable_describe.h"
#include "db/sqlserver/dbtable_io.h"
#include "db/sqlserver/dbtrans_io.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// Tested against object_flags of a registration; without it the adds and deletes steps are not
// run.
constexpr int32_t kMultiversioned = 8; /* registration flag */
// Equals 0x7e, so every table bit is set. Compared for equality: this exact value turns on the
// tolerant behaviour of tolerate and layer_tables, whereas 0x7c or 127 is treated as an explicit
// choice of tables.
constexpr int32_t kAllTables = 126;
// Bits as used below: 2 adds, 4 deletes, 0x10 feature and spatial-index tables of the layer, 0x20
// the table itself, 0x40 raster band and block tables. Bit 8 is looked at only when deciding
// whether a multiversioned registration is demanded. Bit 1 lies outside, so mask 1 counts as
// choosing no table.
constexpr int32_t kTableBits = 0x7e;

int current_user(DB_CONTEXT* ctx, char* user)
{
    return DB_instance_get_current_user(ctx, user);
}

size_t dots(const char* s)
{
    size_t n = 0;
    for (; *s != '\0'; ++s)
        n += *s == '.';
    return n;
}

/* An item of the select list split: table part (may be empty), owner (counts only with two
 * dots or more), column ("*" for a star item). false for an expression. */
struct Item {
    DbTableName table;
    // While this is false, table has not been filled by split_item.
    bool has_table = false;
    bool has_owner = false;
    std::string column;
};

// Trims the text and cuts it at the last dot: " o.t.c " gives column c, table part o.t and
// has_owner true; "t.c" gives has_owner false; "c" gives a column alone. On false, out may be
// partly filled and is not to be used.
bool split_item(DB_CONTEXT* ctx, const char* text, Item* out)
{
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    size_t a = 0;
    while (a < s.size() && std::isspace(static_cast<unsigned char>(s[a])))
        ++a;
    s.erase(0, a);
    const size_t dot = s.rfind('.');
    out->column = dot == std::string::npos ? s : s.substr(dot + 1);
    // The star is let through before the name check, as it stands for columns and is no name
    // itself.
    if (out->column != "*" && db_check_name(ctx, out->column.c_str(), 31) != 0)
        return false;
    if (dot == std::string::npos)
        return true;
    const std::string prefix = s.substr(0, dot);
    out->has_table = true;
    // Dots are counted in the whole item, not in prefix: "o.t.c" has two and so names an owner,
    // although its prefix holds only one.
    out->has_owner = dots(s.c_str()) >= 2;
    return db_split_user_table(ctx, prefix.c_str(), &out->table) == 0;
}

/* "*", "t.*", "o.t.*" (not an expression with a multiplication). */
bool is_star_item(const char* text)
{
    std::string s = text;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return false;
    s.erase(0, a);
    // The size test demands something in front of ".*". "a * b" ends in neither form and stays an
    // expression, copied as written.
    return s == "*" || (s.size() > 2 && s.compare(s.size() - 2, 2, ".*") == 0);
}

/* " source.COLUMN," for every column of source. */
int append_columns(DB_CONTEXT* ctx, const std::string& source, std::string* text,
                   int16_t* count = nullptr)
{
    int16_t n = 0;
    VX_COLUMN_DEF* defs = nullptr;
    const int rc = DB_table_describe(ctx, source.c_str(), nullptr, &n, &defs);
    if (rc != 0)
        return rc;
    // Each column leaves a trailing comma, so that further items can be appended directly; whoever
    // finishes the list removes the last one.
    for (int16_t k = 0; k < n; ++k)
        *text += " " + source + "." + defs[k].column_name + ",";
    // The array belongs to this function once the describe call has succeeded, and the names have
    // been copied into text by now.
    std::free(defs);
    if (count != nullptr)
        *count = n;
    return 0;
}

/* The construct's tables, each split (checked). */
int construct_tables(DB_CONTEXT* ctx, const VX_SQL_CONSTRUCT* construct,
                     std::vector<DbTableName>* out)
{
    // Keeps the order of the construct: entry i of out is the split form of construct->tables[i],
    // which source_of relies on. The first bad name ends the loop.
    for (int32_t i = 0; i < construct->num_tables; ++i) {
        DbTableName t;
        if (construct->tables == nullptr || construct->tables[i] == nullptr)
            return VX_INVALID_POINTER;
        const int rc = db_split_user_table(ctx, construct->tables[i], &t);
        if (rc != 0)
            return rc;
        out->push_back(t);
    }
    return 0;
}

DbViewTable search_table(const DbTableName& t)
{
    return DbViewTable{t.qualified(), t.owner, t.table};
}

/* The select item as the shared search takes it. */
DbViewItem search_item(DB_CONTEXT* ctx, const char* text)
{
    // Each call yields exactly one item, a default one for an expression, so the list built from
    // the select columns keeps their positions.
    Item it;
    DbViewItem out;
    if (!split_item(ctx, text, &it))
        return out; /* an expression shows no layer */
    const bool star = it.column == "*";
    out.kind = star ? DbViewItem::kStar : DbViewItem::kColumn;
    out.has_owner = it.has_owner;
    out.has_table = it.has_table;
    out.table = search_table(it.table);
    // A star is told by kind, so no column name is handed on with it.
    out.column = star ? "" : it.column;
    return out;
}

// Finds the name under which the columns of a star item must be written. PostgreSQL wants a column
// reference to fit the table as FROM gives it. If the construct has "o.roads", the item "roads.*"
// becomes the qualified name; if it has "roads", the bare name is used.
std::string source_of(DB_CONTEXT* ctx, const Item& item, const VX_SQL_CONSTRUCT* construct,
                      const std::vector<DbTableName>& tables)
{
    if (item.has_owner)
        return item.table.qualified();
    // The first table of that name wins. tables and construct->tables share the index t, so tables
    // must come from construct_tables on the same construct.
    for (size_t t = 0; t < tables.size(); ++t)
        if (db_name_compare(ctx, tables[t].table, item.table.table) == 0)
            return std::strchr(construct->tables[t], '.') != nullptr ? tables[t].qualified()
                                                                    : tables[t].table;
    // No table of the construct matches: the name from the item is used as it is, and the describe
    // call that follows decides the result.
    return item.table.table;
}

/* ---- statistics ---- */

bool is_number(const std::string& s)
{
    // Looks at characters only, digits and dots; the number itself is not used, since the sampling
    // option is ignored.
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.')
            return false;
    return true;
}

/* "ANALYZE [(VERBOSE, SKIP_LOCKED)] " from the options. -66 for an unknown option. */
int analyze_head(const char* options, std::string* out)
{
    // Two passes: split into upper-case words, then sort them into kept, ignored and unknown.
    // "with fullscan, verbose" becomes WITH, FULLSCAN, VERBOSE and yields "ANALYZE (VERBOSE) ".
    // Null or empty options yield "ANALYZE ".
    std::vector<std::string> words;
    std::string word;
    // The loop has no end condition because the terminating zero must first act as a separator;
    // otherwise the last word would be lost.
    for (const char* p = options != nullptr ? options : "";; ++p) {
        if (*p == '\0' || *p == ' ' || *p == '\t' || *p == ',' || *p == '\n') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
            continue;
        }
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    std::vector<std::string> kept;
    // WITH is accepted as the first word alone; further on it falls through to the unknown option.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "VERBOSE" || w == "SKIP_LOCKED") {
            kept.push_back(w);
        } else if (w == "WITH" && i == 0) {
        } else if (w == "FULLSCAN" || w == "RESAMPLE" || w == "NORECOMPUTE" || w == "ALL" ||
                   w == "COLUMNS" || w == "INDEX") {
            db_debug("db_table_analyze_schema_object: option %s ignored\n", w.c_str());
        } else if (w == "SAMPLE" && i + 2 < words.size() && is_number(words[i + 1]) &&
                   (words[i + 2] == "PERCENT" || words[i + 2] == "ROWS")) {
            db_debug("db_table_analyze_schema_object: option SAMPLE ignored\n");
            // Steps over the number and the unit, and the loop's own increment then leaves them
            // behind: for "SAMPLE 10 PERCENT" i goes from 0 to 2 and on to 3.
            i += 2;
        } else {
            // Returned before out is written, so the caller's string is unchanged.
            return VX_INVALID_PARAM_VALUE;
        }
    }
    *out = "ANALYZE ";
    // kept holds nothing but the two fixed words, so no text of the caller's options enters the
    // statement.
    if (!kept.empty()) {
        *out += "(";
        for (size_t i = 0; i < kept.size(); ++i)
            *out += (i > 0 ? ", " : "") + kept[i];
        *out += ") ";
    }
    return 0;
}

bool index_exists(const int16_t count, const VX_INDEX_DEF* defs, const char* index)
{
    // Letter case is ignored, so the index may be given in another case than the catalogue's.
    for (int16_t i = 0; i < count; ++i)
        if (strcasecmp(defs[i].index_name, index) == 0)
            return true;
    return false;
}

/* The registration of table; -220 when it has none. */
int registration_of(DB_CONTEXT* ctx, const char* table, REGISTRATION* reg)
{
    // Callers pass an uninitialised record, so it is cleared before the lookup.
    std::memset(reg, 0, sizeof *reg);
    return db_ctx_lookup_registration(ctx, table, reg);
}

/* Runs one step of a mask; tolerated failures become 0 under mask 126. */
int tolerate(int rc, int32_t mask, std::initializer_list<int> tolerated)
{
    // With mask 126 the caller asked for whatever exists, so an absent table is no error. With
    // mask 2 the adds table was asked for by name, and the same code is passed on.
    if (mask == kAllTables)
        for (int t : tolerated)
            if (rc == t)
                return 0;
    return rc;
}

/* The layer of table (current user as default owner): 0 with *layer, -20 none. */
int layer_of(DB_CONTEXT* ctx, const char* table, LAYER** layer)
{
    char user[DB_NAME_BUFFER] = "";
    const int rc = current_user(ctx, user);
    return rc != 0 ? rc
                   : DB_layer_get_info_by_table_name(ctx, nullptr, table, nullptr, user, layer);
}

/* Band and block tables of the table's raster column: table statistics of each. */
int raster_stats(DB_CONTEXT* ctx, const char* table, const char* options)
{
    char user[DB_NAME_BUFFER] = "";
    int rc = current_user(ctx, user);
    // Zeroed, because the release below is reached even when the user lookup failed and info was
    // not filled.
    VX_RASCOLINFO info{};
    if (rc == 0)
        rc = DB_rastercolumn_get_info_by_name(ctx, nullptr, table, nullptr, user, &info);
    // Released before rc is examined, so that none of the returns below can leak it.
    QmCoordRefFree(info.coordref); /* only the id is used */
    info.coordref = nullptr;
    // A table without a raster column counts as done under every mask, unlike a missing layer in
    // layer_tables.
    if (rc == VX_RASTER_COLUMN_NOT_FOUND)
        return 0;
    if (rc != 0)
        return rc;
    char band[DB_NAME_TEXT_SIZE], block[DB_NAME_TEXT_SIZE];
    db_rasterband_table_name(ctx, nullptr, info.rastercolumn_id, band);
    db_raster_block_table_name(ctx, nullptr, info.rastercolumn_id, block);
    // Neither call goes through tolerate: a missing band or block table is reported even under
    // mask 126.
    rc = db_table_analyze_schema_object(ctx, band, nullptr, options);
    return rc != 0 ? rc : db_table_analyze_schema_object(ctx, block, nullptr, options);
}

/* Runs step on the feature and the spatial-index table of the table's layer; no layer is 0
 * under mask 126, else -20. */
template <class Step>
int layer_tables(DB_CONTEXT* ctx, const char* table, int32_t mask, Step step)
{
    LAYER* layer = nullptr;
    int rc = layer_of(ctx, table, &layer);
    if (rc == VX_LAYER_NOT_FOUND && mask == kAllTables)
        return 0;
    if (rc != 0)
        return rc;
    char feature[DB_NAME_TEXT_SIZE], index[DB_NAME_TEXT_SIZE];
    db_layer_feature_table_name(layer, feature, 1);
    db_spatial_index_table_name(ctx, nullptr, layer->layer_id, index);
    // Feature table first, and the first failure stops the run, so the index table is then not
    // touched.
    for (const char* t : {feature, index})
        if ((rc = step(t)) != 0)
            return rc;
    return 0;
}

/* Runs step on the adds (mask bit 2) and deletes (bit 4) tables of a registration. */
template <class Step>
int versioned_tables(DB_CONTEXT* ctx, const REGISTRATION& reg, int32_t mask, Step step)
{
    // One buffer serves both names, so step must be finished with the name when it returns.
    char name[DB_NAME_TEXT_SIZE];
    int rc = 0;
    // With neither bit set nothing runs and the result is 0. A failure on the adds table keeps the
    // deletes table from being processed.
    if (mask & 2) {
        db_adds_table_name(ctx, reg.registration_id, reg.database_name, reg.owner, name);
        if ((rc = step(name)) != 0)
            return rc;
    }
    if (mask & 4) {
        db_deletes_table_name(ctx, reg.registration_id, reg.database_name, reg.owner, name);
        rc = step(name);
    }
    return rc;
}

}  // namespace

// Text is appended to, not replaced, and ends in a comma. For a lone "*" over tables t (a, b) and
// u (c) it adds " t.a, t.b, u.c,". After a failure, columns of earlier tables may already be in
// text.
int db_view_expand_star(DB_CONTEXT* ctx, const char* item, const VX_SQL_CONSTRUCT* construct,
                        std::string* text)
{
    Item it;
    if (!split_item(ctx, item, &it) || it.column != "*")
        return VX_INVALID_IDENTIFIER;
    std::vector<DbTableName> tables;
    int rc = construct_tables(ctx, construct, &tables);
    if (rc != 0)
        return rc;
    if (it.has_table)
        return append_columns(ctx, source_of(ctx, it, construct, tables), text);
    // Uses the table names as the caller wrote them, which is how create_view repeats them in
    // FROM.
    for (int32_t t = 0; t < construct->num_tables; ++t)
        if ((rc = append_columns(ctx, construct->tables[t], text)) != 0)
            return rc;
    return 0;
}

int db_view_find_spatial_columns(DB_CONTEXT* ctx, int16_t view_count, char** view_columns,
                                 int16_t count, char** columns,
                                 const VX_SQL_CONSTRUCT* construct, const DbViewSpecial& out)
{
    std::vector<DbTableName> tables;
    int rc = construct_tables(ctx, construct, &tables);
    if (rc != 0)
        return rc;
    std::vector<DbViewTable> searched;
    for (const DbTableName& t : tables)
        searched.push_back(search_table(t));
    std::vector<DbViewItem> items;
    // One entry per select column, expressions included, so items[i] belongs to columns[i].
    for (int16_t i = 0; i < count; ++i)
        items.push_back(search_item(ctx, columns[i]));
    return db_view_find_layer_columns(ctx, DbViewNames{db_name_compare, db_upper_name}, items,
                                      searched, view_count, view_columns, out);
}

namespace {

// Checks the names, builds the statement, creates the view, then searches for the layer or raster
// column. As the search comes after the creation, its failure has to be undone by dropping the
// view.
int create_view(DB_CONTEXT* ctx, const char* view, int16_t view_count, int16_t count,
                char** view_columns, char** columns, const VX_SQL_CONSTRUCT* construct,
                const DbViewSpecial& out)
{
    db_ctx_clear_error(ctx);
    DbTableName name;
    int rc = db_split_user_table(ctx, view, &name);
    if (rc != 0)
        return rc;
    // The split names are not read again here; the call is made for its checks, since the
    // construct's table names are pasted into the statement further down.
    std::vector<DbTableName> tables;
    if ((rc = construct_tables(ctx, construct, &tables)) != 0)
        return rc;
    std::string sql = std::string("CREATE VIEW ") + view;
    if (view_count > 0) {
        sql += " ( ";
        for (int16_t i = 0; i < view_count; ++i) {
            if ((rc = db_check_name(ctx, view_columns[i], 31)) != 0)
                return rc;
            sql += std::string(" ") + view_columns[i] + ",";
        }
        // Turns the last comma into the closing bracket: " (  a, b," becomes " (  a, b)".
        sql.back() = ')';
    }
    sql += " AS SELECT ";
    for (int16_t i = 0; i < count; ++i) {
        if (is_star_item(columns[i])) {
            if ((rc = db_view_expand_star(ctx, columns[i], construct, &sql)) != 0)
                return rc;
        } else {
            sql += std::string(" ") + columns[i] + ",";
        }
    }
    // Removes the comma left by the last select item, whether written here or by
    // db_view_expand_star.
    sql.pop_back();
    sql += " FROM ";
    for (int32_t t = 0; t < construct->num_tables; ++t)
        sql += std::string(" ") + construct->tables[t] + ",";
    sql.pop_back();
    // The keyword is written below, and only if a condition remains, so an empty clause gives a
    // view without WHERE.
    const char* where = db_sql_skip_where(construct->where);
    if (where != nullptr && where[0] != '\0')
        sql += std::string(" WHERE ") + where;
    rc = db_execute_immediate_str(ctx, sql.c_str(), 1, db_commit_mode(ctx));
    // Tables and views share one namespace in PostgreSQL, so a table of the same name also ends up
    // here as VX_VIEW_EXISTS.
    if (rc == VX_TABLE_EXISTS || (rc == VX_DBMS_ERROR && ctx->error.ext_error == 3012))
        return VX_VIEW_EXISTS;
    if (rc != 0)
        return rc;
    rc = db_view_find_spatial_columns(ctx, view_count, view_columns, count, columns, construct,
                                      out);
    if (rc != 0) {
        // DB_view_drop clears the context's error, so the reason of the failed search is kept
        // aside and put back. The result of the drop is ignored; the caller gets the code of the
        // search.
        const VX_ERROR saved = ctx->error;
        DB_view_drop(ctx, view);
        ctx->error = saved;
        *out.layer_id = 0;
        *out.rastercolumn_id = 0;
        // The search may have filled some outputs before failing; they are emptied so that they do
        // not describe a view that was dropped.
        out.spatial_column[0] = '\0';
        out.raster_column[0] = '\0';
    }
    return rc;
}

}  // namespace

int db_table_analyze_schema_object(DB_CONTEXT* ctx, const char* table, const char* index,
                                   const char* options)
{
    DbTableName name;
    int rc = db_split_user_table(ctx, table, &name);
    if (rc != 0)
        return rc;
    std::string sql;
    // Options are parsed before the catalogue is read, so a bad option is reported ahead of an
    // unknown index.
    if ((rc = analyze_head(options, &sql)) != 0)
        return rc;
    // The index is merely looked up; its name does not go into the statement, which covers the
    // whole table either way.
    if (index != nullptr && index[0] != '\0') {
        int16_t count = 0;
        VX_INDEX_DEF* defs = nullptr;
        if ((rc = DB_table_describe_indexes(ctx, table, &count, &defs)) != 0)
            return rc;
        const bool found = index_exists(count, defs, index);
        // Freed before found is tested, so that both outcomes release the definitions.
        SO_free_index_defs(count, defs);
        if (!found)
            return VX_INDEX_NOT_FOUND;
    }
    sql += name.qualified();
    if ((rc = DB_trans_def_start(ctx)) != 0)
        return rc;
    db_debug("db_table_analyze_schema_object SQL: %s\n", sql.c_str());
    return db_execute_immediate(ctx, sql.c_str(), 1, 2);
}

int db_table_analyze_all_indexes(DB_CONTEXT* ctx, const char* table, const char* options)
{
    int16_t count = 0;
    VX_INDEX_DEF* defs = nullptr;
    int rc = DB_table_describe_indexes(ctx, table, &count, &defs);
    if (rc != 0)
        return rc;
    // Only the count matters here, so the definitions go at once.
    SO_free_index_defs(count, defs);
    if (count == 0)
        return VX_INDEX_NOT_FOUND;
    /* One ANALYZE of the table gives every index of it its statistics. */
    return db_table_analyze_schema_object(ctx, table, nullptr, options);
}

int db_table_update_all_index_stats(DB_CONTEXT* ctx, const char* table, const char* options,
                                    int32_t mask)
{
    // A mask that selects no table, such as 0 or 1, means the table itself. In the table
    // statistics path the same mask does nothing.
    if (mask <= 0 || (mask & kTableBits) == 0)
        return db_table_analyze_all_indexes(ctx, table, options);
    REGISTRATION reg;
    int rc = registration_of(ctx, table, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    if (rc == 0 && (reg.object_flags & kMultiversioned)) {
        // Under mask 126 an adds or deletes table that is absent or has no index is passed over;
        // with a narrower mask either case ends the call.
        rc = versioned_tables(ctx, reg, mask, [&](const char* t) {
            return tolerate(db_table_analyze_all_indexes(ctx, t, options), mask,
                            {VX_TABLE_NOT_FOUND, VX_INDEX_NOT_FOUND});
        });
        if (rc != 0)
            return rc;
    } else if (mask != kAllTables && (mask & (2 | 4 | 8))) {
        // Bits 2, 4 or 8 were chosen explicitly for a table without versioning. Under mask 126 the
        // same table goes on to the steps below.
        return VX_TABLE_NOT_MULTIVERSION;
    }
    if ((mask & 0x10) && (rc = layer_tables(ctx, table, mask, [&](const char* t) {
                              return db_table_analyze_all_indexes(ctx, t, options);
                          })) != 0)
        return rc;
    if ((mask & 0x40) && (rc = raster_stats(ctx, table, options)) != 0)
        return rc;
    // The table itself comes last, so a failure in any step above leaves it without new
    // statistics.
    if (mask & 0x20)
        return db_table_analyze_all_indexes(ctx, table, options);
    return 0;
}

int db_table_update_table_stats(DB_CONTEXT* ctx, const char* table, const char* options,
                                int32_t mask)
{
    // Used for the side tables; the table named by the caller is analysed directly, so its absence
    // is an error even under mask 126.
    auto table_stats = [&](const char* t) {
        return tolerate(db_table_analyze_schema_object(ctx, t, nullptr, options), mask,
                        {VX_TABLE_NOT_FOUND});
    };
    int rc = 0;
    // The order is the reverse of the index variant: the table itself first, the versioned tables
    // last.
    if ((mask & 0x20) && (rc = db_table_analyze_schema_object(ctx, table, nullptr, options)) != 0)
        return rc;
    if ((mask & 0x10) && (rc = layer_tables(ctx, table, mask, table_stats)) != 0)
        return rc;
    if ((mask & 0x40) && (rc = raster_stats(ctx, table, options)) != 0)
        return rc;
    REGISTRATION reg;
    rc = registration_of(ctx, table, &reg);
    if (rc != 0 && rc != VX_TABLE_NOT_REGISTERED)
        return rc;
    // Reached after the other steps have run: mask 0x22 on an unregistered table analyses the
    // table and then returns VX_TABLE_NOT_MULTIVERSION.
    if (rc != 0 || !(reg.object_flags & kMultiversioned))
        return mask != kAllTables && (mask & (2 | 4 | 8)) ? VX_TABLE_NOT_MULTIVERSION : 0;
    return versioned_tables(ctx, reg, mask, table_stats);
}

int db_view_create(DB_CONTEXT* ctx, const DbViewRequest& r, const DbViewSpecial& out)
{
    // Both counts are int16_t, so swapping them would compile: the view's column count goes first,
    // then that of the select items.
    return create_view(ctx, r.view, r.view_count, r.count, r.view_columns, r.columns,
                       r.construct, out);
}

ZYL_BEGIN_DECLS

int DB_view_drop(DB_CONTEXT* ctx, const char* view)
{
    if (ctx == nullptr || view == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        db_ctx_clear_error(ctx);
        DbTableName name;
        int rc = db_split_user_table(ctx, view, &name);
        if (rc != 0)
            return rc;
        /* a view that is not there is found so in the catalogue, not by a failing DROP */
        if (db_look_up_table(ctx, name.qualified(), "") == VX_TABLE_NOT_FOUND)
            return VX_VIEW_NOT_FOUND;
        rc = db_execute_immediate(ctx, ("drop view " + name.qualified()).c_str(), 0,
                                  db_commit_mode(ctx));
        // The view can vanish between the catalogue lookup and the DROP; the caller then gets the
        // same code as from the lookup.
        return rc == VX_TABLE_NOT_FOUND ? VX_VIEW_NOT_FOUND : rc;
    });
}

int DB_table_update_dbms_stats(DB_CONTEXT* ctx, const char* table, const char* index,
                               const char* options, int32_t mask)
{
    if (ctx == nullptr || table == nullptr)
        return VX_INVALID_POINTER;
    return db_guard([&]() -> int {
        const bool has_index = index != nullptr && index[0] != '\0';
        // "ALL" in any letter case stands for all indexes, so an index really named that cannot be
        // chosen singly.
        if (has_index && strcasecmp(index, "ALL") != 0) {
            // One named index does not go with a request for all tables; this is refused without
            // looking the index up.
            if (mask == kAllTables)
                return VX_INDEX_NOT_FOUND;
            return db_table_analyze_schema_object(ctx, table, index, options);
        }
        if (has_index)
            return db_table_update_all_index_stats(ctx, table, options, mask);
        // No index given: table statistics. With mask 0x30 the table and its layer's tables are
        // analysed; with a mask of 0, 1 or below zero nothing is done and the call succeeds.
        if (mask > 0 && (mask & kTableBits) != 0)
            return db_table_update_table_stats(ctx, table, options, mask);
        return 0;
    });
}

ZYL_END_DECLS
