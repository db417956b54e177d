/*
 * db/sqlserver/dbquery_layer.cpp
 *    The layer query set-up.
 *
 * INTERFACE ROUTINES
 *    DB_stream_init_query_layer, db_stream_make_query_text, db_stream_build_layer_query,
 *    db_stream_build_layer_statement
 */
#include "db/sqlserver/dbquery_layer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/zylmisc.h"
#include "db/sqlserver/dbansi.h"
#include "db/sqlserver/dbgetid.h"
#include "db/sqlserver/dbinsert.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dblayer_cache.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbquery_io.h"
#include "db/sqlserver/dbraster_io.h"
#include "db/sqlserver/dbrowlock_io.h"
#include "db/sqlserver/dbstream.h"
#include "db/sqlserver/dbversions_io.h"
#include "db/sqlserver/sql_gen.h"
#include "geom/qmgeom.h"
#include "vx_codes.h"
#include "vx_constants.h"

namespace {

// The code turns a caller's query (columns, tables, where and by clauses) into one select
// statement on a stream, prepares it, and keeps the same pieces apart for the grid search.
// DB_stream_init_query_layer checks the names and settles the layer, logfile, row locks and raster
// column, then db_stream_build_layer_query makes and prepares the text. The text grows in a fixed
// order inside a Build: the select list first, because it finds out whether the shape is selected,
// then the from part, whose join depends on that, then the where part. The results live in the
// stream and its DB_QUERY_STATE, which later rebuilds for an execution read again.
constexpr int32_t kRasterColumnFlag = 0x40;
/* Row-locking flags that a query serves: fetched rows locked or unlocked, the three filters. */
constexpr int32_t kRowLockQueryBits = 0xe9;

/* Column names that the feature table joined as the spatial column's alias also has. */
const char* const kFeatureNames[] = {"FID", "AREA", "LEN", "ENTITY", "POINTS", "NUMOFPTS",
                                     "SP_FID", "GX", "GY"};

// A null text counts as blank, so callers can pass an optional clause without testing it first.
bool is_blank(const char* text)
{
    if (text == nullptr)
        return true;
    for (; *text != '\0'; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;
    return true;
}

// Compares byte by byte in upper case, without asking the DBMS how it compares names. It serves
// the fixed word VX_ROW_ID, the spatial column used as a table alias, and the removal of repeated
// reference forms.
bool same_text(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) !=
            std::toupper(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the end of the shorter text, so this is true only when both ended
    // together: "shape" against "shap" leaves 'e' against the terminator and fails.
    return *a == *b;
}

/* The caller's where clause without leading blanks and a leading "where " (any case). */
std::string where_condition(const char* where)
{
    // The result is a bare condition, because the callers add their own "where" and parentheses;
    // an empty string means that no condition was given.
    if (is_blank(where))
        return "";
    while (*where == ' ' || *where == '\t')
        ++where;
    // The word is cut only with its following blank and with something after it: "  WHERE a = 1"
    // gives "a = 1", while a column called "whereabouts" at the start stays whole.
    if (std::strlen(where) > 6) {
        char word[7];
        for (int k = 0; k < 6; ++k)
            word[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(where[k])));
        word[6] = '\0';
        if (std::strcmp(word, "where ") == 0)
            where += 6;
    }
    // A "where" followed by nothing but blanks is no condition either, so no empty pair of
    // parentheses reaches the statement.
    return is_blank(where) ? "" : where;
}

// A state without entries, or of a kind below 2, is read like no state at all: the tables go into
// the statement as the caller wrote them.
bool versioned(const STATE_FILTER* state)
{
    return state != nullptr && state->kind >= 2 && state->num_entries > 0 &&
           state->entries != nullptr;
}

/* The versioned entry of construct table i, or null (not multiversioned, or no state). */
const STATE_FILTER_ENTRY* versioned_entry(const STATE_FILTER* state, int32_t i)
{
    // Entries run parallel to the stream's tables, so one index serves both; an index past the
    // entries means a plain table.
    if (!versioned(state) || i < 0 || i >= state->num_entries)
        return nullptr;
    const STATE_FILTER_ENTRY& e = state->entries[i];
    // A registration id of zero or less marks a table of the construct that is not versioned, so
    // one query can mix versioned and plain tables.
    return e.registration_id > 0 ? &e : nullptr;
}

/* The construct's tables name the layer's table (database, owner, table as the DBMS
 * compares names). */
bool names_layer_table(DB_STREAM* s, const char* name)
{
    const LAYER* layer = s->current_layer;
    if (layer == nullptr)
        return false;
    DB_SPLIT_NAME t;
    db_split_table_name(s->context, name, s->user_name, &t);
    // The database counts only when both sides have one. A table written without a database
    // therefore still matches a layer that has one, provided that owner and table agree.
    return t.table[0] != '\0' && db_name_compare(s->context, t.table, layer->table_name) == 0 &&
           db_name_compare(s->context, t.owner, layer->owner) == 0 &&
           (t.database[0] == '\0' || layer->database_name[0] == '\0' ||
            db_name_compare(s->context, t.database, layer->database_name) == 0);
}

/* How the construct writes the layer's table (the reference of its columns), or "". */
std::string layer_reference(DB_STREAM* s)
{
    // The caller's own spelling is returned rather than the layer's full name, because a column
    // reference has to match the way the table appears in the from list.
    for (int32_t i = 0; i < s->num_tables; ++i)
        if (names_layer_table(s, s->tables[i]))
            return s->tables[i];
    return "";
}

/* How the construct writes owner.table (names compared as the DBMS compares them), or "". */
std::string construct_table(DB_STREAM* s, const char* owner, const char* table)
{
    // An empty table name matches nothing, since the loop does not even start. Unlike
    // names_layer_table, this match leaves the database out.
    for (int32_t i = 0; i < s->num_tables && table[0] != '\0'; ++i) {
        DB_SPLIT_NAME t;
        db_split_table_name(s->context, s->tables[i], s->user_name, &t);
        if (db_name_compare(s->context, t.table, table) == 0 &&
            db_name_compare(s->context, t.owner, owner) == 0)
            return s->tables[i];
    }
    return "";
}

/* How the construct writes a table named as a logfile names it, or "". */
std::string construct_table(DB_STREAM* s, const char* name)
{
    DB_SPLIT_NAME n;
    db_split_table_name(s->context, name, s->user_name, &n);
    return construct_table(s, n.owner, n.table);
}

/* Every table and every part of every column must be a regular identifier. */
int check_names(DB_STREAM* s)
{
    // The names are pasted into the statement text as they stand, so this has to succeed before
    // any text is made. It also rejects null entries, which the later loops dereference without a
    // test. The parsed parts are not used.
    DB_CONTEXT* ctx = s->context;
    char database[32], owner[32], table[160], column[32];
    for (int32_t i = 0; i < s->num_tables; ++i) {
        if (s->tables[i] == nullptr)
            return VX_INVALID_POINTER;
        const int rc = db_table_parse_name_with_options(ctx, s->tables[i], s->user_name,
                                                        DB_NAME_ANY_DATABASE, database, owner,
                                                        table);
        if (rc != 0)
            return rc;
    }
    const VX_QUERYINFO* q = s->queryinfo;
    for (int32_t i = 0; i < q->num_columns; ++i) {
        if (q->columns[i] == nullptr)
            return VX_INVALID_POINTER;
        // The star option lets "*" and "table.*" through, which are no identifiers but are valid
        // in a select list.
        const int rc = db_column_parse_name_with_options(
            ctx, q->columns[i], s->user_name, DB_NAME_STAR_COLUMN | DB_NAME_ANY_DATABASE,
            database, owner, table, column);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// The working state of one statement text, filled by make_select_list and make_derived_tables and
// then read by the from, where and search parts. The stream, logfile and state are borrowed. In
// select every item ends with a comma and a blank, and the code that takes the list over drops the
// last comma.
struct Build {
    DB_STREAM* s;
    const LOGFILE* logfile = nullptr; /* the restricting logfile */
    const STATE_FILTER* state = nullptr; /* the versioned read, or null */
    std::string select{};
    // Set while the columns are walked; it decides on the join of the feature table and on whether
    // a hidden shape column is still needed.
    bool shape_selected = false;
    bool shape_only = false;
    bool feature_in_from = false;
    std::vector<std::string> derived{}; /* per construct table: its versioned read, or "" */
};

// Matches a name or any non-empty beginning of one, in any case: "ar" matches AREA and "num"
// matches NUMOFPTS, but "areas" is longer than AREA and does not match. A match makes select_item
// qualify the column, because it could otherwise be ambiguous once the feature table is joined.
bool is_feature_name(const char* column)
{
    const size_t n = std::strlen(column);
    for (const char* name : kFeatureNames)
        if (n > 0 && n <= std::strlen(name)) {
            bool prefix = true;
            for (size_t k = 0; k < n && prefix; ++k)
                prefix = std::toupper(static_cast<unsigned char>(column[k])) == name[k];
            if (prefix)
                return true;
        }
    return false;
}

/* The layer's spatial column as VX_ROW_ID, qualified as the construct writes its table. */
int append_row_id(Build* b, const LAYER* layer)
{
    // A layer whose table is not in the query cannot supply the row id, since its column would
    // have no table in the from list to refer to.
    const std::string ref = construct_table(b->s, layer->owner, layer->table_name);
    if (ref.empty())
        return VX_ROW_ID_LAYER_MISMATCH;
    b->select += " " + ref + "." + layer->spatial_column + " VX_ROW_ID, ";
    return 0;
}

/* The layer of a construct table, or null. */
LAYER* table_layer(DB_STREAM* s, const char* table, const char* owner)
{
    LAYER* layer = nullptr;
    // Any failure of the lookup is taken as "not a layer"; the callers then go on to the next
    // table or return the mismatch code.
    if (DB_layer_get_info_by_table_name(s->context, s, table, nullptr, owner, &layer) != 0)
        return nullptr;
    return layer;
}

/* VX_ROW_ID: the row id of a layer's table, its spatial column. The table is the one the
 * column names, the construct's only table, or the stream's layer or the current user's first
 * layer among the tables; -144 when it names no layer or several could be meant. */
int row_id_item(Build* b, DB_SPLIT_NAME n, bool table_written)
{
    DB_STREAM* s = b->s;
    const LAYER* layer = s->current_layer;
    // With a single table there is nothing to choose, so an unqualified VX_ROW_ID is treated as if
    // that table had been written. The parts are a copy, so the caller's split name, which
    // note_column reads next, stays as it was.
    if (!table_written && s->num_tables == 1) {
        DB_SPLIT_NAME only;
        db_split_table_name(s->context, s->tables[0], s->user_name, &only);
        std::memcpy(n.database, only.database, sizeof n.database);
        std::memcpy(n.owner, only.owner, sizeof n.owner);
        std::memcpy(n.table, only.table, sizeof n.table);
        table_written = true;
    }
    if (table_written) {
        // The stream's layer is tried first and needs no lookup; another table of the query is
        // looked up by its full name.
        if (layer != nullptr && db_name_compare(s->context, n.table, layer->table_name) == 0 &&
            db_name_compare(s->context, n.owner, layer->owner) == 0)
            return append_row_id(b, layer);
        char name[DB_STREAM_NAME_BUFFER];
        DB_table_make_name(n.database, n.owner, n.table, name);
        const LAYER* other = table_layer(s, name, n.owner);
        return other != nullptr ? append_row_id(b, other) : VX_ROW_ID_LAYER_MISMATCH;
    }
    if (layer != nullptr) {
        // Counts the tables that are layers of the same owner as the stream's layer. With two such
        // tables in a join the count is 2 and the row id is refused, because an unqualified name
        // could mean either; the caller has to write the table.
        int32_t layers = 0;
        for (int32_t i = 0; i < s->num_tables; ++i) {
            const LAYER* l = table_layer(s, s->tables[i], s->user_name);
            layers += l != nullptr && db_name_compare(s->context, l->owner, layer->owner) == 0;
        }
        return layers > 1 ? VX_ROW_ID_LAYER_MISMATCH : append_row_id(b, layer);
    }
    // Without a layer on the stream the order of the tables decides: the first one that is a layer
    // owned by the current user supplies the row id.
    for (int32_t i = 0; i < s->num_tables; ++i) {
        const LAYER* l = table_layer(s, s->tables[i], s->user_name);
        if (l != nullptr && db_name_compare(s->context, l->owner, s->user_name) == 0)
            return append_row_id(b, l);
    }
    return VX_ROW_ID_LAYER_MISMATCH;
}

/* column and its parts n (db_split_column_name) */
int select_item(Build* b, const char* column, const DB_SPLIT_NAME& n)
{
    DB_STREAM* s = b->s;
    // Asked of the text as written and not of the split parts, so that an owner or table filled in
    // by the split is not mistaken for one the caller wrote.
    const bool table_written = std::strchr(column, '.') != nullptr;
    if (same_text(n.column, "VX_ROW_ID"))
        return row_id_item(b, n, table_written);
    // The logfile's data table stands in the same from list, so a bare "*" would return its
    // columns too. For the tables a and b it is written out as "a.*, b.*".
    if (b->logfile != nullptr && s->num_tables > 1 && !table_written &&
        std::strcmp(n.column, "*") == 0) {
        /* the columns of the query's tables, not those of the logfile's data table */
        for (int32_t i = 0; i < s->num_tables; ++i)
            b->select += std::string(" ") + s->tables[i] + ".*, ";
        return 0;
    }
    // On a single table, "*" and the names shared with the feature table are tied to the caller's
    // table, so that a join neither adds columns nor makes a name ambiguous: "area" on u.roads
    // becomes "u.roads.area".
    if (s->num_tables == 1 && !table_written &&
        (std::strcmp(n.column, "*") == 0 || is_feature_name(n.column)))
        b->select += std::string(" ") + s->tables[0] + "." + column + ", ";
    else
        b->select += std::string(" ") + column + ", ";
    return 0;
}

/* A column written as the layer's table and spatial column, whoever the table's owner (a
 * join whose only column is the shape). */
bool is_layer_shape_reference(DB_STREAM* s, const DB_SPLIT_NAME& n)
{
    const LAYER* layer = s->current_layer;
    // An empty table part fails at once, so a bare column name does not count as a reference to
    // the layer here.
    return n.table[0] != '\0' && db_name_compare(s->context, n.table, layer->table_name) == 0 &&
           db_name_compare(s->context, n.column, layer->spatial_column) == 0;
}

/* "*" of the layer's table: the bare "*", "table.*", or "owner.table.*" with the layer's owner
 * (the owner is compared only where it is written, the database not at all). */
bool is_layer_star(DB_STREAM* s, const char* column, const DB_SPLIT_NAME& n)
{
    const LAYER* layer = s->current_layer;
    if (std::strcmp(n.column, "*") != 0)
        return false;
    if (n.table[0] == '\0')
        return true;
    const char* dot = std::strchr(column, '.');
    // Two dots mean that an owner was written: "roads.*" has one and is matched by table alone,
    // while "u.roads.*" has two and must name the layer's owner as well.
    const bool owner_written = dot != nullptr && std::strchr(dot + 1, '.') != nullptr;
    return db_name_compare(s->context, n.table, layer->table_name) == 0 &&
           (!owner_written || db_name_compare(s->context, n.owner, layer->owner) == 0);
}

// Works out what a column means for the statement without changing its text. It must run for every
// column, because a single one that reads the shape brings in the join.
void note_column(Build* b, const char* column, const DB_SPLIT_NAME& n,
                 const STATE_FILTER* state, const LOGFILE* logfile)
{
    DB_STREAM* s = b->s;
    const LAYER* layer = s->current_layer;
    if (db_stream_is_shape_name(s, &n)) {
        b->shape_selected = true;
        // A shape-only read needs the narrowest query: one column, one table, no condition and no
        // logfile, no versioned state, and a layer that is not built on another one. Anything else
        // has to go through the caller's table to find out which rows count.
        if (s->queryinfo->num_columns == 1 && s->num_tables == 1 && is_blank(s->where) &&
            logfile == nullptr)
            b->shape_only = !versioned(state) && (layer == nullptr || layer->base_layer_id <= 0);
        return;
    }
    if (layer == nullptr)
        return;
    if (is_layer_star(s, column, n))
        b->shape_selected = true;
    // In a join whose only column is the shape, the column is recognised by table and column name
    // even if the owner differs.
    if (s->num_tables > 1 && s->queryinfo->num_columns == 1 && is_layer_shape_reference(s, n))
        b->shape_selected = true;
    // A column such as SHAPE.area uses the spatial column as a table name, which is the alias the
    // feature table gets in the from part. The flag records that the statement depends on that
    // table.
    if (n.table[0] != '\0' && db_name_compare(s->context, n.table, layer->spatial_column) == 0 &&
        s->query != nullptr)
        s->query->feature_join = 1; /* the column reads the feature table through its alias */
}

// Appends in the order that readers of the result rely on: the caller's columns, the hidden row
// id, the hidden shape, then the feature columns. Hidden columns must stay behind the caller's, or
// the positions the caller knows would shift.
int make_select_list(Build* b, const STATE_FILTER* state, const LOGFILE* logfile,
                     int32_t join_mode, bool add_shape, bool add_rowid, DB_QUERY_TEXT* out)
{
    DB_STREAM* s = b->s;
    const VX_QUERYINFO* q = s->queryinfo;
    b->select = "select ";
    for (int32_t i = 0; i < q->num_columns; ++i) {
        DB_SPLIT_NAME n; /* split once for both */
        db_split_column_name(s->context, q->columns[i], s->user_name, &n);
        const int rc = select_item(b, q->columns[i], n);
        if (rc != 0)
            return rc;
        note_column(b, q->columns[i], n, state, logfile);
    }
    const LAYER* layer = s->current_layer;
    if (add_rowid) {
        /* the logged row id: the row-id column of the auto-log logfile's table */
        const std::string ref = construct_table(s, s->logfile.table_name);
        // The logged id comes from the logfile's table, so that table has to be one of the query's
        // tables.
        if (ref.empty())
            return VX_LAYER_MISMATCH;
        // The column name comes from the logfile's registration and not from the caller's columns,
        // so check_names has not seen it; it is tested here before it enters the text.
        const int rc = DB_check_identifier(s->context, s->logfile.registration.rowid_column);
        if (rc != 0)
            return rc;
        b->select += " " + ref + "." + s->logfile.registration.rowid_column + ", ";
        out->hidden_rowid = true;
    }
    // The hidden column is added only when the caller's columns do not already read the shape, so
    // hidden_shape can be false although add_shape was asked for.
    if (add_shape && layer != nullptr && !b->shape_selected) {
        b->select.append(" ").append(layer_reference(s)).append(".");
        b->select.append(layer->spatial_column).append(", ");
        out->hidden_shape = true;
    }
    s->shape_selected = b->shape_selected;
    // With a row id added, more than the shape has to be read, so the read no longer counts as
    // shape-only.
    s->shape_only = b->shape_only && !add_rowid;
    const int32_t kind = db_stream_select_query_kind(s);
    // The feature columns go into a copy. The list in the Build must stay without them, because
    // keep_search_parts takes it later as the search's attributes.
    std::string list = b->select;
    // Mode 2 leaves the feature table out of the join, so its columns must not be named here. Each
    // expression carries the alias that make_from_part gives the table, which is the spatial
    // column's name.
    if ((kind == 2 || add_shape) && join_mode != 2 && layer != nullptr) {
        const std::string a = layer->spatial_column;
        list += " " + a + ".fid F_fid," + a + ".numofpts F_numofpts," + a + ".entity F_entity," +
                a + ".points F_points";
        // The annotation column, present only for annotation layers, stands before the envelope
        // and so moves the four envelope columns by one. prepare_text repeats this test to tell
        // the reader of the rows about it.
        if ((layer->eflags & VX_EFLAG_ANNO) != 0)
            list += "," + a + ".anno_text F_anno_text";
        /* the stored envelope: a row is tested on it before its points are read */
        list += "," + a + ".eminx F_eminx," + a + ".eminy F_eminy," + a + ".emaxx F_emaxx," + a +
                ".emaxy F_emaxy ";
        out->feature_columns = true;
    } else {
        // Each item left a comma behind it, so the last comma has to go before "from" follows:
        // "select a, b, " becomes "select a, b  ".
        const size_t comma = list.rfind(',');
        if (comma != std::string::npos)
            list[comma] = ' ';
    }
    out->statement = list;
    return 0;
}

// Writes the from list with a comma after each entry and removes the last one at the end. A table
// with a versioned read is replaced by that derived text, which must already be in the Build.
void make_from_part(Build* b, const LOGFILE* logfile, int32_t join_mode, DB_QUERY_TEXT* out)
{
    DB_STREAM* s = b->s;
    const LAYER* layer = s->current_layer;
    std::string from = "from ";
    if (logfile != nullptr) {
        char owner[32] = "", table[160] = "", data[200];
        db_table_parse_name_with_default(s->context, logfile->logfile_name, s->user_name,
                                         nullptr, owner, table);
        // The data table is found from the owner of the logfile's name; the row of interest is
        // picked by its id in the where part.
        db_logfile_data_table_name(owner, data);
        from += std::string(data) + " LF_,";
    }
    char feature[200] = "";
    if (layer != nullptr)
        db_feature_table_name(s->context, s, layer->layer_id, feature);
    // Mode 1 joins the feature table in any case, mode 2 leaves it out, and mode 0 joins it only
    // if the columns select the shape.
    const bool join = join_mode == 1 || (b->shape_selected && join_mode != 2);
    for (int32_t i = 0; i < s->num_tables; ++i) {
        const char* t = s->tables[i];
        // A caller may list the feature table under the spatial column's name. It is written as
        // the real table with that alias only if no join brings it in; otherwise the entry is
        // dropped, because the same alias would appear twice.
        if (layer != nullptr && same_text(t, layer->spatial_column)) {
            /* the construct names the feature table by its alias */
            if (s->query_kind != 2 && join_mode != 1 && !b->shape_selected) {
                from += std::string(feature) + " " + layer->spatial_column + ",";
                b->feature_in_from = true;
            }
            continue;
        }
        const STATE_FILTER_ENTRY* e = versioned_entry(b->state, i);
        from += (e != nullptr ? b->derived[static_cast<size_t>(i)] : std::string(t)) + ",";
        if (join && names_layer_table(s, t)) {
            // The join has to follow its table directly, so the comma just written turns into a
            // blank: "u.roads," becomes "u.roads LEFT JOIN f SHAPE ON SHAPE.fid = u.roads.SHAPE,".
            // A left join keeps the rows that have no shape. For a versioned table the condition
            // uses the entry's alias, since the written name no longer exists in the from list.
            from.back() = ' ';
            const std::string a = layer->spatial_column;
            from += "LEFT JOIN " + std::string(feature) + " " + a + " ON " + a + ".fid = " +
                    (e != nullptr ? std::string(e->alias) : std::string(t)) + "." + a + ",";
        }
    }
    if (from.back() == ',')
        from.back() = ' ';
    out->statement += from;
}

/* ---- versioned reads ---- */

/* The ways a text may write construct table i: as written, database.owner.table,
 * owner.table and table, longest first, each once. */
std::vector<std::string> table_references(DB_STREAM* s, int32_t i)
{
    DB_SPLIT_NAME n;
    db_split_table_name(s->context, s->tables[i], s->user_name, &n);
    // The spelling in the query comes first, then the forms built from the split parts; a spelling
    // that equals one of those is kept once.
    std::vector<std::string> forms = {s->tables[i]};
    if (n.database[0] != '\0')
        forms.push_back(std::string(n.database) + "." + n.owner + "." + n.table);
    forms.push_back(std::string(n.owner) + "." + n.table);
    forms.push_back(n.table);
    std::vector<std::string> out;
    for (const std::string& f : forms) {
        bool seen = false;
        for (const std::string& o : out)
            seen = seen || same_text(o.c_str(), f.c_str());
        if (!seen)
            out.push_back(f);
    }
    // Longer forms must be replaced first. If "roads" were handled before "u.roads", the owner
    // would be left standing in front of the alias.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        return a.size() > b.size();
    });
    return out;
}

/* text with the references to versioned tables written as their aliases. */
std::string rewrite_references(DB_STREAM* s, const STATE_FILTER* state, std::string text)
{
    // Without a versioned state no table has an entry and the text comes back unchanged, so
    // callers need not test for a state first.
    for (int32_t i = 0; i < s->num_tables; ++i) {
        const STATE_FILTER_ENTRY* e = versioned_entry(state, i);
        if (e == nullptr)
            continue;
        for (const std::string& form : table_references(s, i))
            text = db_sql_rewrite_table_reference(text, form, e->alias);
    }
    return text;
}

/* The versioned reads of the construct's tables ("" for a plain one). placeholder: the
 * lineage as the statement's parameter (counted into *parameters), else the state's id
 * written in. */
int make_derived_tables(DB_STREAM* s, const STATE_FILTER* state, bool placeholder,
                        std::vector<std::string>* out, int32_t* parameters)
{
    // One slot per table, empty by default, so that the list can be indexed with the same number
    // as the tables.
    out->assign(static_cast<size_t>(std::max<int32_t>(s->num_tables, 0)), "");
    // The changes are made on a copy, because the state is borrowed and must keep its own logfile
    // and lineage.
    STATE_FILTER build = *state;
    build.logfile = nullptr; /* the statement joins the logfile itself */
    char* placeholder_text = nullptr;
    if (placeholder) {
        const int rc = DB_state_lineage_string(s->context, nullptr, nullptr, 0,
                                               &placeholder_text, 1, 1);
        if (rc != 0)
            return rc;
        build.lineage = placeholder_text;
    }
    int rc = 0;
    for (int32_t i = 0; rc == 0 && i < s->num_tables; ++i) {
        if (versioned_entry(state, i) == nullptr)
            continue;
        char* text = nullptr;
        int32_t count = 0;
        // The returned text belongs to this function: it is copied into the list and freed on each
        // pass, and after a failure the loop ends.
        rc = db_make_version_filter(s->context, &build, s->tables[i], i, 0, 0, &text, &count);
        if (rc == 0)
            (*out)[static_cast<size_t>(i)] = text;
        std::free(text);
        // The counts add up over the tables: two versioned reads with one parameter each make 2,
        // and the preparation binds the same state id to both.
        if (placeholder)
            *parameters += count;
    }
    std::free(placeholder_text);
    return rc;
}

/* The caller's condition and the stream's row-lock filter on its one table. */
std::string query_condition(DB_STREAM* s)
{
    const std::string condition = where_condition(s->where);
    // A row-lock filter is made for a query on one table only; joins run with the caller's
    // condition alone.
    const std::string locks = s->num_tables == 1 ? db_row_lock_filter(s, s->tables[0]) : "";
    if (locks.empty())
        return condition;
    // The filter text is used with its leading separator when it follows AND, and without its
    // first character when it stands alone. The parentheses keep an "or" of the caller together:
    // "a = 1 or b = 2" must hold as a whole beside the lock filter.
    return condition.empty() ? locks.substr(1) : "(" + condition + ") AND" + locks;
}

void make_where_part(Build* b, const LOGFILE* logfile, DB_QUERY_TEXT* out)
{
    DB_STREAM* s = b->s;
    const std::string condition = query_condition(s);
    // The parentheses are needed for the logfile's "and" below, which would otherwise bind to the
    // last part of a caller's "or".
    std::string where = condition.empty() ? "" : " where (" + condition + ")";
    if (logfile != nullptr) {
        // A logfile of feature ids is compared with the layer's spatial column, which holds the
        // fid; any other logfile is compared with its own row-id column.
        const bool features = (logfile->flags & 4) != 0;
        const char* column = features && s->current_layer != nullptr
                                 ? s->current_layer->spatial_column
                                 : logfile->registration.rowid_column;
        char text[600];
        std::snprintf(text, sizeof text,
                      "%s ( LF_.logfile_data_id = %d and LF_.zyl_row_id = %s.%s )",
                      where.empty() ? " where " : " and ", logfile->logfile_data_id,
                      logfile->table_name, column);
        where += text;
    }
    // The by clause is joined on before the rewriting, so that table names inside an "order by"
    // turn into aliases as well.
    std::string tail = where;
    if (!is_blank(s->queryinfo->by_clause))
        tail += std::string(" ") + s->queryinfo->by_clause;
    out->statement += rewrite_references(s, b->state, tail);
}

/* The search's parts: the caller's select list, tables, condition and order. */
void keep_search_parts(DB_STREAM* s, const Build& b)
{
    DB_QUERY_STATE* q = db_stream_query_state(s);
    const LAYER* layer = s->current_layer;
    // Without a layer there is no grid to search, so the kept parts stay as they are.
    if (q == nullptr || layer == nullptr)
        return;
    char spix[200], feature[200], business[300];
    db_spatial_index_table_name(s->context, s, layer->layer_id, spix);
    db_feature_table_name(s->context, s, layer->layer_id, feature);
    // This is the name under which the search reaches the layer's table: the caller's spelling, or
    // the alias of the versioned read when the layer's table has one.
    std::string ref = layer_reference(s);
    bool versioned_layer = false;
    for (int32_t i = 0; i < s->num_tables; ++i)
        if (versioned_entry(b.state, i) != nullptr && names_layer_table(s, s->tables[i])) {
            ref = versioned_entry(b.state, i)->alias;
            versioned_layer = true;
        }
    std::snprintf(business, sizeof business, "%s", ref.c_str());
    std::vector<std::string> derived;
    int32_t none = 0;
    // The derived reads are made a second time with the state's id written into the text, because
    // those of the main statement hold parameters that the search would have to bind for itself.
    if (versioned(b.state) && make_derived_tables(s, b.state, false, &derived, &none) != 0)
        derived.clear();
    DB_SEARCH_SQL& p = q->search;
    // Starts from an empty record, so that nothing of the previous query, such as its order or
    // condition, is carried into this search.
    p = DB_SEARCH_SQL{};
    p.rows_of_business = versioned_layer;
    p.spix_table = spix;
    p.feature_table = feature;
    p.spatial_column = layer->spatial_column;
    p.business_table = business;
    // The list is taken from the Build, where it still has the caller's spelling, so the aliases
    // have to be put in here separately from the main statement.
    std::string attributes =
        rewrite_references(s, b.state, b.select.substr(std::strlen("select ")));
    const size_t comma = attributes.rfind(',');
    if (comma != std::string::npos)
        attributes.erase(comma);
    p.attributes = attributes;
    for (int32_t i = 0; i < s->num_tables; ++i) {
        if (same_text(s->tables[i], layer->spatial_column)) {
            // The feature table named through its alias is only noted and not listed, leaving the
            // search to place it.
            p.from_lists_feature = true;
            continue;
        }
        const bool own = versioned_entry(b.state, i) != nullptr &&
                         static_cast<size_t>(i) < derived.size();
        p.from_tables += (p.from_tables.empty() ? "" : ", ") +
                         (own ? derived[static_cast<size_t>(i)] : std::string(s->tables[i]));
    }
    p.where = rewrite_references(s, b.state, query_condition(s));
    if (!is_blank(s->queryinfo->by_clause))
        p.order_by = s->queryinfo->by_clause;
    // Any condition, including a row-lock filter, refers to columns of the business table, so the
    // search then cannot do without that table.
    q->attribute_part = !p.where.empty();
    s->attribute_condition = q->attribute_part;
}

// The lock filter as text, empty for a join. It is kept and compared as a string, so any change in
// it between two executions shows.
std::string row_lock_part(DB_STREAM* s)
{
    return s->num_tables == 1 ? db_row_lock_filter(s, s->tables[0]) : std::string();
}

/* Notes what the search parts just kept were made from, when a later search may take them
 * as they are: a plain read of a layer, nothing added for a logfile. */
void note_parts_source(DB_STREAM* s, const STATE_FILTER* state, const LOGFILE* logfile,
                       bool add_shape, bool add_rowid)
{
    DB_SEARCH_PARTS_SOURCE& src = s->query->parts_source;
    // Cleared first, so that each early return below leaves nothing marked as kept and the next
    // search makes its parts again.
    src = DB_SEARCH_PARTS_SOURCE{};
    if (versioned(state) || logfile != nullptr || add_rowid || s->current_layer == nullptr ||
        VXS_lever_off("search_text") != 0)
        return;
    src.layer = s->current_layer;
    src.layer_id = s->current_layer->layer_id;
    src.add_shape = add_shape;
    src.shape_selected = s->shape_selected != 0;
    src.shape_only = s->shape_only != 0;
    src.locks = row_lock_part(s);
    // Set last, once all the values that parts_still_hold compares are in place.
    src.kept = true;
}

/* Whether the kept search parts are the ones the search's own build would make: the same
 * layer, columns added and row-lock filter, a plain read (the query's names, tables and
 * condition change only with a new query, which makes its parts anew). */
bool parts_still_hold(DB_STREAM* s, const DB_QUERY_STATE* q)
{
    const DB_SEARCH_PARTS_SOURCE& src = q->parts_source;
    // The layer's address and its id are both compared, so a record reused for another layer does
    // not pass. The test may also refuse parts that would do: a statement built with add_shape
    // whose columns already read the shape has no hidden shape, so the two differ and the parts
    // are made once more.
    return src.kept && !versioned(q->state) && !q->has_logfile && !q->hidden_rowid &&
           src.layer == s->current_layer && s->current_layer != nullptr &&
           src.layer_id == s->current_layer->layer_id && src.add_shape == (q->hidden_shape != 0) &&
           src.shape_selected == (s->shape_selected != 0) &&
           src.shape_only == (s->shape_only != 0) && src.locks == row_lock_part(s);
}

/* The row locking of a query whose flags lock, unlock or filter rows: its one table must be
 * registered (-220) with row locks (-224). */
int ready_row_locks(DB_STREAM* s)
{
    // Cleared before any return, so that a query without lock flags does not inherit the setting
    // of the previous one.
    s->rowlock.query_locks = 0;
    if ((s->rowlock.flags & kRowLockQueryBits) == 0)
        return 0;
    REGISTRATION reg{};
    // Locks work on one registered table, so a join with any of these flags fails in the same way
    // as an unregistered table.
    if (s->num_tables != 1 || db_ctx_lookup_registration(s->context, s->tables[0], &reg) != 0)
        return VX_TABLE_NOT_REGISTERED;
    int32_t code = 0;
    if (!DB_row_lock_is_enable(&reg, &code))
        return code;
    const int rc = DB_row_lock_init(s, &reg, 1, 0, DB_STREAM_MAX_ARRAY_SIZE, 0);
    // Marked only after the set-up succeeded; on failure its code goes back to the caller and the
    // query is not built.
    s->rowlock.query_locks = rc == 0 ? 1 : 0;
    return rc;
}

/* The first construct table that is a layer becomes the stream's; -38 when none is. */
int find_from_layer(DB_STREAM* s)
{
    // Serves the second attempt at a statement when the stream has no layer yet. The tables are
    // tried in the caller's order and lookup failures are passed over.
    for (int32_t i = 0; i < s->num_tables; ++i) {
        LAYER* layer = nullptr;
        if (DB_layer_get_info_by_table_name(s->context, s, s->tables[i], nullptr, s->user_name,
                                            &layer) == 0) {
            s->current_layer = layer;
            return 0;
        }
    }
    return VX_COLUMN_NOT_FOUND;
}

/* Whether a query column names the raster column: its column part is the raster column's
 * name or "*", and a table or owner written is the raster column's. */
bool names_raster_column(DB_STREAM* s, const char* column, const VX_RASCOLINFO& info)
{
    DB_SPLIT_NAME n;
    db_split_column_name(s->context, column, s->user_name, &n);
    if (std::strcmp(n.column, "*") != 0 &&
        db_name_compare(s->context, n.column, info.raster_column) != 0)
        return false;
    // An unqualified "*" or matching name is accepted without knowing its table, so in a join it
    // names the raster column of the table being looked at.
    if (std::strchr(column, '.') == nullptr)
        return true;
    return db_name_compare(s->context, n.table, info.table_name) == 0 &&
           db_name_compare(s->context, n.owner, info.owner) == 0 &&
           (n.database[0] == '\0' || info.database_name[0] == '\0' ||
            db_name_compare(s->context, n.database, info.database_name) == 0);
}

/* The raster column that the query reads: of the first construct table registered with one
 * whose column the query names. The user needs SELECT on it (-25). */
int find_query_raster_column(DB_STREAM* s)
{
    // The column of an earlier query is dropped first; if none is found below, the stream is left
    // without one and the result is still 0.
    db_stream_set_raster_column(s, nullptr);
    for (int32_t i = 0; i < s->num_tables; ++i) {
        VX_RASCOLINFO info{};
        bool found = false;
        int rc = db_table_raster_column(s, s->tables[i], &info, &found);
        if (rc != 0)
            return rc;
        if (!found)
            continue;
        const VX_QUERYINFO* q = s->queryinfo;
        bool named = false;
        for (int32_t k = 0; k < q->num_columns && !named; ++k)
            named = names_raster_column(s, q->columns[k], info);
        // A raster column that the query does not read is passed over, so missing rights on it do
        // not stop the query.
        if (!named)
            continue;
        rc = db_rastercolumn_get_privileges(s->context, s->user_name, &info);
        if (rc != 0)
            return rc;
        if ((info.privileges & 2) == 0)
            return VX_NO_PERMISSIONS;
        db_stream_set_raster_column(s, &info);
        return 0;
    }
    return 0;
}

// Without a layer all names become empty, which clears those of an earlier query. It has to run
// again whenever the layer changes, as after find_from_layer.
void copy_layer_names(DB_STREAM* s)
{
    const LAYER* layer = s->current_layer;
    const char* none = "";
    std::snprintf(s->target_table, sizeof s->target_table, "%s", layer ? layer->table_name : none);
    std::snprintf(s->target_owner, sizeof s->target_owner, "%s", layer ? layer->owner : none);
    std::snprintf(s->target_database, sizeof s->target_database, "%s",
                  layer ? layer->database_name : none);
    std::snprintf(s->target_column, sizeof s->target_column, "%s",
                  layer ? layer->spatial_column : none);
    std::snprintf(s->spatial_column, sizeof s->spatial_column, "%s",
                  layer ? layer->spatial_column : none);
}

int prepare_text(DB_STREAM* s, const DB_QUERY_TEXT& text, const STATE_FILTER* state)
{
    DB_QUERY_STATE* q = db_stream_query_state(s);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    // All parameters of the text stand for the lineage of the same state, so a single state id is
    // enough; an unversioned text has a count of 0.
    const int rc = db_stream_prepare_layer_statement(s, text.statement.c_str(), text.parameters,
                                                     state != nullptr ? state->state_id : 0);
    if (rc != 0)
        return rc;
    // Copied only after the preparation succeeded, because the flags describe the columns of the
    // statement now on the cursor.
    q->feature_columns = text.feature_columns;
    q->hidden_shape = text.hidden_shape;
    q->hidden_rowid = text.hidden_rowid;
    q->annotation = text.feature_columns && s->current_layer != nullptr &&
                    (s->current_layer->eflags & VX_EFLAG_ANNO) != 0;
    return 0;
}

}  // namespace

int db_stream_check_layer_tables(DB_STREAM* stream, const LAYER* layer)
{
    // A stream without tables has nothing to disagree with and passes.
    if (stream->num_tables <= 0 || stream->tables == nullptr)
        return 0;
    return construct_table(stream, layer->owner, layer->table_name).empty() ? VX_LAYER_MISMATCH
                                                                            : 0;
}

int db_stream_take_auto_log_layer(DB_STREAM* s)
{
    constexpr int32_t kFeatureIds = 4;
    // Only an automatic log of feature ids names a layer; in every other case the stream's layer
    // stays as it is.
    if (!s->auto_log || s->log_descriptor <= 0 || (s->logfile.flags & kFeatureIds) == 0 ||
        s->logfile.layer_id <= 0)
        return 0;
    LAYER* layer = nullptr;
    const int rc = DB_layer_get_info(s->context, s, s->logfile.layer_id, &layer);
    // A layer that no longer exists is no error here, since the logfile only suggests one; other
    // failures are returned.
    if (rc != 0 || layer == nullptr)
        return rc == VX_LAYER_NOT_FOUND ? 0 : rc;
    // The layer is taken only if its table is part of the query. A mismatch is ignored, so logging
    // does not make an unrelated query fail.
    if (db_stream_check_layer_tables(s, layer) == 0)
        s->current_layer = layer;
    return 0;
}

int db_stream_make_query_text(DB_STREAM* stream, const STATE_FILTER* state,
                              const LOGFILE* logfile, int32_t join_mode, bool add_shape,
                              bool add_rowid, DB_QUERY_TEXT* out)
{
    *out = DB_QUERY_TEXT{};
    if (add_rowid && !stream->auto_log)
        return VX_INVALID_POINTER; /* no logfile names the row-id column */
    int rc = check_names(stream);
    if (rc != 0)
        return rc;
    return db_guard([&]() -> int {
        Build b{stream, logfile};
        // From here on a state that is not versioned counts as none, so the from and where parts
        // need no test of their own.
        b.state = versioned(state) ? state : nullptr;
        int code = make_select_list(&b, state, logfile, join_mode, add_shape, add_rowid, out);
        if (code == 0 && b.state != nullptr) {
            // Only the finished statement is rewritten, while the select list in the Build keeps
            // the caller's names for the search. The derived tables must exist before the from
            // part, which indexes them.
            out->statement = rewrite_references(stream, b.state, out->statement);
            code = make_derived_tables(stream, b.state, true, &b.derived, &out->parameters);
        }
        if (code != 0)
            return code;
        out->shape_selected = b.shape_selected;
        make_from_part(&b, logfile, join_mode, out);
        make_where_part(&b, logfile, out);
        // Each build renews the search parts, even one whose statement text is thrown away;
        // db_stream_make_search_parts relies on this.
        keep_search_parts(stream, b);
        note_parts_source(stream, state, logfile, add_shape, add_rowid);
        return 0;
    });
}

int db_stream_build_layer_query(DB_STREAM* stream, const STATE_FILTER* state,
                                const LOGFILE* logfile)
{
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    DB_QUERY_TEXT text;
    // The first attempt joins the feature table only if the shape is selected, which spares a
    // plain attribute query the join.
    int rc = db_stream_make_query_text(stream, state, logfile, 0, false, false, &text);
    if (rc == 0)
        rc = prepare_text(stream, text, state);
    if (db_prepare_retry_code(rc)) {
        /* a name the DBMS does not know: the feature table joined may hold it */
        rc = stream->current_layer == nullptr ? find_from_layer(stream) : 0;
        if (rc == 0) {
            copy_layer_names(stream);
            // Mode 1 joins the feature table, so that a column such as "SHAPE.len" or an
            // unqualified feature column can now be resolved. The state is marked as joined only
            // if this second preparation succeeds.
            rc = db_stream_make_query_text(stream, state, logfile, 1, false, false, &text);
        }
        if (rc == 0)
            rc = prepare_text(stream, text, state);
        if (rc == 0) {
            q->feature_join = 1;
            stream->rebuilt_statement = 1;
        }
    }
    if (rc != 0)
        return rc;
    // If the shape is read without a condition or a versioned state, the feature table can deliver
    // it alone. A condition or a state needs the statement to choose the rows.
    q->statement_needed =
        text.shape_selected && is_blank(stream->where) && !versioned(state) ? 0 : 1;
    return 0;
}

int db_stream_make_search_parts(DB_STREAM* stream)
{
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    if (stream->queryinfo == nullptr)
        return 0; /* the parts were given with the statement */
    if (parts_still_hold(stream, q))
        return 0;
    // Making the text overwrites this mark with whether the condition is empty, so an earlier
    // reason for needing the business table is saved and merged back afterwards.
    const bool attribute_part = q->attribute_part != 0;
    DB_QUERY_TEXT text;
    // The call is made for the parts it leaves in the query state; the text itself is not
    // prepared. Mode 2 is enough, as the parts do not contain the feature columns.
    const int rc = db_stream_make_query_text(stream, q->state,
                                             q->has_logfile ? &q->logfile : nullptr, 2,
                                             q->hidden_shape != 0, q->hidden_rowid != 0, &text);
    q->attribute_part = q->attribute_part || attribute_part;
    return rc;
}

int db_stream_build_layer_statement(DB_STREAM* stream, bool feature_columns, bool add_shape,
                                    bool add_rowid)
{
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    if (stream->queryinfo == nullptr)
        return VX_QUERYINFO_NOT_INIT;
    DB_QUERY_TEXT text;
    const LOGFILE* logfile = q->has_logfile ? &q->logfile : nullptr;
    // Asking for feature columns also turns on add_shape, because the select list adds them only
    // for a query of kind 2 or with that switch. Without them, mode 2 leaves out the join as well.
    int rc = db_stream_make_query_text(stream, q->state, logfile, feature_columns ? 1 : 2,
                                       feature_columns || add_shape, add_rowid, &text);
    if (rc == 0)
        rc = prepare_text(stream, text, q->state);
    return rc;
}

int DB_stream_init_query_layer(DB_STREAM* stream, const VX_QUERYINFO* queryinfo,
                               STATE_FILTER* state, const LOGFILE* logfile, LAYER* layer)
{
    if (stream == nullptr)
        return VX_INVALID_POINTER;
    std::memset(&stream->error, 0, sizeof stream->error);
    stream->envelope_filter = 0;
    stream->shape_selected = 0;
    DB_QUERY_STATE* q = db_stream_query_state(stream);
    if (q == nullptr)
        return VX_OUT_OF_SVMEM;
    // The state is borrowed and read again when the search parts or the statement are rebuilt, so
    // it has to live as long as the query is used.
    q->state = state;
    q->features_dropped = 0;
    q->parts_source = DB_SEARCH_PARTS_SOURCE{}; /* a new query: its parts are made anew */
    // The stream works from its own copy of the names and clauses; the checks and builds below
    // read that copy.
    int rc = db_stream_copy_queryinfo(stream, queryinfo);
    if (rc != 0)
        return rc;
    // Cleared first and set only after the logfile's names have passed, so a rejected logfile
    // cannot take part in a later rebuild.
    q->has_logfile = 0;
    if (logfile != nullptr) {
        /* the logfile's names reach the statement's text */
        char database[32], owner[32], table[160];
        rc = db_table_parse_name_with_options(stream->context, logfile->logfile_name,
                                              stream->user_name, DB_NAME_ANY_DATABASE, database,
                                              owner, table);
        if (rc == 0)
            rc = db_table_parse_name_with_options(stream->context, logfile->table_name,
                                                  stream->user_name, DB_NAME_ANY_DATABASE,
                                                  database, owner, table);
        // A logfile of feature ids is joined through the spatial column, so its row-id column does
        // not enter the text and is not tested.
        if (rc == 0 && (logfile->flags & 4) == 0)
            rc = DB_check_identifier(stream->context, logfile->registration.rowid_column);
        if (rc != 0)
            return rc;
        q->logfile = *logfile;
        q->has_logfile = 1;
    }
    // Must come before the table lookups below, which use the entries of the table list without
    // testing them for null.
    rc = check_names(stream);
    if (rc != 0)
        return rc;

    /* which layer: a single registered table without the layer flag has none */
    bool find_layer = true, find_raster = true;
    if (stream->num_tables == 1) {
        REGISTRATION reg{};
        if (db_ctx_lookup_registration(stream->context, stream->tables[0], &reg) == 0) {
            // The registration tells whether a single table has a layer or a raster column at all,
            // which saves the searches. For a join or an unregistered table both searches run.
            find_layer = (reg.object_flags & 4) != 0;
            find_raster = (reg.object_flags & kRasterColumnFlag) != 0;
        }
    }
    // The layer set before this call is put aside, so that the search starts from the query alone
    // and its result can be compared with it.
    LAYER* previous = stream->current_layer;
    stream->current_layer = nullptr;
    if (find_layer) {
        rc = db_layer_find_query_layer(stream->context, stream, queryinfo->num_columns,
                                       queryinfo->columns, stream->num_tables, stream->tables);
        if (rc != 0)
            return rc;
    }
    if (previous != nullptr) {
        // If the query names no layer, the earlier one is kept provided its table is in the query;
        // if the query names one, it has to be the same layer.
        if (stream->current_layer == nullptr &&
            (rc = db_stream_check_layer_tables(stream, previous)) != 0)
            return rc;
        if (stream->current_layer == nullptr)
            stream->current_layer = previous;
        else if (stream->current_layer->layer_id != previous->layer_id)
            return VX_LAYER_MISMATCH;
    }
    if (stream->current_layer == nullptr && (rc = db_stream_take_auto_log_layer(stream)) != 0)
        return rc;
    if (logfile != nullptr) {
        if (construct_table(stream, logfile->table_name).empty())
            return VX_LAYER_MISMATCH;
        // The caller's layer is a last resort, used only with a logfile and only if the query, the
        // stream and the automatic log gave none.
        if (stream->current_layer == nullptr && layer != nullptr)
            stream->current_layer = layer;
        // Feature ids mean something only within their own layer, so the logfile and the query
        // must agree on it.
        if ((logfile->flags & 4) != 0 &&
            (stream->current_layer == nullptr ||
             logfile->layer_id != stream->current_layer->layer_id))
            return VX_MULTIPLE_SPATIAL_COLUMNS;
    }
    // Runs after the layer is settled by the query, as the filters are resolved against the
    // stream.
    if (stream->num_filters > 0) {
        rc = db_stream_resolve_filter_layer(stream, stream->num_filters, stream->filters);
        if (rc != 0)
            return rc;
    }
    if (stream->current_layer != nullptr) {
        // Tested on the final layer, whichever step supplied it, and before any statement is
        // prepared.
        if ((stream->current_layer->privileges & 2) == 0)
            return VX_NO_PERMISSIONS;
        if ((stream->current_layer->eflags & VX_EFLAG_LOAD_ONLY) != 0)
            return VX_LOAD_ONLY_LAYER;
    }
    // Has to precede the text, because the condition of the statement includes the row-lock
    // filter.
    if ((rc = ready_row_locks(stream)) != 0)
        return rc;
    copy_layer_names(stream);
    if (find_raster && (rc = find_query_raster_column(stream)) != 0)
        return rc;
    stream->operation_mode = 3;
    return db_stream_build_layer_query(stream, state, logfile);
}
