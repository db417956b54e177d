/*
 * db/sqlserver/dblayer_cache.cpp
 *    The connection's layer-information cache and the layer of a query.
 *
 * INTERFACE ROUTINES
 *    The library's part of the shared cache (db/common/dblayer_cache.h): db_ctx_get_layer_cache,
 *    db_layer_change_stamp, db_layer_read_by_id, db_layer_read_by_names,
 *    db_layer_cache_same_name, db_layer_cache_upper, db_layer_cache_split_table,
 *    db_layer_cache_set_stream_layer; db_layer_find_query_layer,
 *    db_layer_cache_match_query_layer, db_layer_match_table_names,
 *    db_stream_find_spatial_table_index, db_stream_set_spatial_table_index
 *
 * NOTES
 *    On a cache miss the layers statement covers every query table the server does not say is
 *    no layer; a table whose registration cannot be looked up is asked of the layers table.
 */
#include "db/sqlserver/dblayer_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <set>
#include <string>

#include "common/zylmisc.h"
#include "db/sqlserver/dbget_layer.h"
#include "db/sqlserver/dbinstance_io.h"
#include "db/sqlserver/dbmisc_io.h"
#include "db/sqlserver/dbname.h"
#include "db/sqlserver/dbstream.h"
#include "vx_codes.h"

namespace {

// Finds the one layer that a query's columns refer to and leaves it in stream->current_layer, with
// the position of its table when the stream carries queryinfo. The cache is searched first; when
// that does not account for the tables, a parameterised statement reads their layers and each row
// is matched against the columns again. Both passes start by clearing current_layer and return
// VX_MULTIPLE_SPATIAL_COLUMNS when the columns lead to two layers. The remaining functions supply
// the shared cache with this library's name handling, change stamp and reading of single layers.
constexpr int32_t kLayerObjectFlag = 4; /* registration object flag: the table holds a layer */

bool same_name(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return db_name_compare(ctx, a, b) == 0;
}

// A null text gives an empty string. The copy is cut to limit bytes before the conversion, which
// works in place on the copy, so the caller's text stays unchanged.
std::string upper_copy(DB_CONTEXT* ctx, const char* text, size_t limit)
{
    std::string s(text != nullptr ? text : "");
    if (s.size() > limit)
        s.resize(limit);
    db_upper_name(ctx, s.data(), s.size());
    return s;
}

/* ---- matching a query's columns ---- */

bool table_equal(DB_CONTEXT* ctx, const DB_SPLIT_NAME& n, const LAYER* l)
{
    (void)ctx;
    return db_table_name_equal(n.owner, n.table, n.database, l->owner, l->table_name,
                               l->database_name);
}

/* Whether a column names the layer's spatial column, the column "*" of its table (counted)
 * or its VX_ROW_ID column (not counted). 0 no, 1 counted, 2 not counted. */
int cached_column_match(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* e, const char* column)
{
    // The upper-case copy is compared with spatial_column byte for byte, so this shortcut catches
    // only a layer whose stored column name is in upper case; other spellings are left to
    // same_name further down.
    const std::string copy = upper_copy(ctx, column, 258);
    const size_t L = std::strlen(e->spatial_column);
    // With SHAPE, L is 5: "shape" has that length and returns 1, "shape.area" has a dot at index 5
    // and returns 2, and "SHAPE_LEN" only starts the same and goes on to the split below. L > 0
    // keeps an empty spatial column from matching as a prefix of every name.
    if (L > 0 && copy.compare(0, L, e->spatial_column) == 0) {
        if (copy.size() == L)
            return 1;
        if (std::strlen(column) > L && column[L] == '.')
            return 2;
    }
    DB_SPLIT_NAME n;
    db_split_column_name(ctx, column, stream->user_name, &n);
    // A column written without a table could belong to any table of the query, so it is taken as
    // this layer's.
    const bool of_table = n.table[0] == '\0' || table_equal(ctx, n, e);
    if (!of_table)
        return 0;
    if (same_name(ctx, n.column, e->spatial_column) || std::strcmp(n.column, "*") == 0)
        return 1;
    if (same_name(ctx, n.column, "VX_ROW_ID"))
        return 2;
    return 0;
}

/* Whether a column of the caller's list refers to the layer of a fetched row. */
bool refers_to_layer(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* l, const char* column)
{
    const char* first_dot = std::strchr(column, '.');
    DB_SPLIT_NAME n;
    db_split_column_name(ctx, column, stream->user_name, &n);
    const bool star = std::strcmp(n.column, "*") == 0;
    // Without a dot nothing says which table is meant, so the bare name is enough, and every
    // fetched layer whose spatial column has that name matches.
    if (first_dot == nullptr)
        return same_name(ctx, n.column, l->spatial_column) || star ||
               same_name(ctx, n.column, "VX_ROW_ID");
    const bool equal = table_equal(ctx, n, l);
    if (equal && (same_name(ctx, n.column, l->spatial_column) || star))
        return true;
    /* the spatial column followed by a word (SHAPE.AREA) */
    if (same_name(ctx, n.owner, l->owner) && same_name(ctx, n.table, l->spatial_column))
        return true;
    // A single dot means table.column with no owner written, so the owner is left out of the
    // comparison: ROADS.SHAPE also matches a ROADS layer that belongs to someone other than the
    // stream's user.
    if (std::strchr(first_dot + 1, '.') == nullptr)
        return same_name(ctx, n.table, l->table_name) &&
               (same_name(ctx, n.column, l->spatial_column) || star);
    return false;
}

/* Whether the server says the table holds no layer. Only an answer counts: a connection
 * without the registration look-up, or a look-up that fails otherwise, leaves the question to
 * the layers table (a layer another connection created is in the layers table, not yet in this
 * connection's cache). */
bool known_not_layer(DB_CONTEXT* ctx, const char* table)
{
    if (ctx->callbacks.server_connection == nullptr ||
        ctx->callbacks.registration_find_by_name == nullptr)
        return false;
    REGISTRATION reg{};
    const int32_t code = db_ctx_lookup_registration(ctx, table, &reg);
    // Flags of 5 contain the bit 4, so the table stays a candidate; flags of 3 do not, so it is
    // ruled out.
    if (code == 0)
        return (reg.object_flags & kLayerObjectFlag) == 0;
    return code == VX_TABLE_NOT_REGISTERED;
}

/* The layers statement over the query's tables that may hold layers; false when none may. */
bool build_query_layers_statement(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t table_count,
                                  char** tables, DbTextQuery* q)
{
    // The bracket opened here is closed after the loop. With no group the text ends up with an
    // empty pair of brackets, so the statement must not be run when the result is false.
    q->sql = db_layer_select_head(ctx) + " AND (";
    int groups = 0;
    // Stores the value and returns its placeholder. The number is taken after the push, so the
    // first value gives upper($1) and the text stays in step with the positions in params.
    auto param = [q](const char* value) {
        q->params.push_back(value);
        return "upper($" + std::to_string(q->params.size()) + ")";
    };
    for (int32_t k = 0; k < table_count; ++k) {
        if (known_not_layer(ctx, tables[k]))
            continue;
        DB_SPLIT_NAME n;
        if (db_split_table_name(ctx, tables[k], stream->user_name, &n) != 0)
            continue; /* no table of the instance */
        std::string group;
        if (n.database[0] != '\0')
            group = "upper(database_name) = " + param(n.database) + " AND ";
        group += "upper(table_name) = " + param(n.table);
        if (n.owner[0] != '\0')
            group += " AND upper(owner) = " + param(n.owner);
        // A first table with all three parts gives (upper(database_name) = upper($1) AND
        // upper(table_name) = upper($2) AND upper(owner) = upper($3)); later groups are joined
        // with OR. An empty database or owner puts no condition on the row.
        q->sql += (groups++ > 0 ? " OR (" : "(") + group + ")";
    }
    q->sql += ") ORDER BY layer_id";
    return groups > 0;
}

// Reads the rows one after another into a single scratch record and adds it to the stream for each
// column that refers to it. A row no column refers to gets a second try through the table list. No
// rows, or no match at all, is a success with current_layer null.
int match_query_rows(DB_CONTEXT* ctx, DB_STREAM* stream, const PGresult* r,
                     int32_t column_count, char** columns, int32_t table_count, char** tables)
{
    stream->current_layer = nullptr;
    db_ctx_set_coordref_ready(ctx, 0);
    std::set<int32_t> referenced; /* distinct layers the columns name */
    LAYER scratch{};
    int code = 0;
    for (int row = 0; row < PQntuples(r) && code == 0; ++row) {
        code = db_layer_read_row(ctx, r, row, &scratch);
        bool matched = false;
        for (int32_t c = 0; c < column_count && code == 0; ++c) {
            if (columns[c] == nullptr)
                continue;
            // The spaces are removed in the caller's own string, so the column texts must be
            // writable and stay changed after the call.
            VXS_RemoveSpaces(columns[c]);
            if (!refers_to_layer(ctx, stream, &scratch, columns[c]))
                continue;
            int16_t added = 0;
            code = db_layer_cache_add_stream_layer(ctx, stream, &scratch, &added);
            matched = true;
            // The columns SHAPE and * on one row insert the same id, so the set keeps size 1 and
            // no conflict is reported.
            referenced.insert(scratch.layer_id);
        }
        if (code == 0 && !matched) {
            int16_t added = 0;
            code = db_layer_match_table_names(ctx, stream, &scratch, table_count, tables, &added);
            // The table-name match can return 0 without adding anything, so the row counts as
            // referenced only when the stream now points at its layer id.
            if (stream->current_layer != nullptr && stream->current_layer->layer_id == scratch.layer_id)
                referenced.insert(scratch.layer_id);
        }
    }
    // Placed after the loop and before the error return, so the coordref held by the scratch
    // record is released on failure as well.
    if (scratch.coordref != nullptr)
        db_layer_info_free_coordref(ctx, &scratch);
    if (code != 0)
        return code;
    if (referenced.size() > 1)
        return VX_MULTIPLE_SPATIAL_COLUMNS;
    if (referenced.size() == 1 && stream->queryinfo != nullptr)
        db_stream_find_spatial_table_index(stream, table_count, tables);
    return 0;
}

}  // namespace

/* ---- the cache record ---- */

LAYER_CACHE* db_ctx_get_layer_cache(DB_CONTEXT* ctx)
{
    return &ctx->layer_cache;
}

// A null context is allowed and takes the clock, just like a missing callback.
int32_t db_layer_change_stamp(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx != nullptr && ctx->callbacks.layer_time_last_modified != nullptr)
        return ctx->callbacks.layer_time_last_modified(ctx->callbacks.server_connection,
                                                       layer_id);
    return static_cast<int32_t>(std::time(nullptr));
}

// The statement is built inside the try, so running out of memory while composing it also comes
// back as a code and not as an exception.
int db_layer_read_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** target,
                        int32_t mode, int32_t to_cache)
{
    try {
        return db_layer_get_info(ctx, stream, db_layer_query_by_id(ctx, layer_id), target, mode,
                                 to_cache);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_read_by_names(DB_CONTEXT* ctx, DB_STREAM* stream, const char* database,
                           const char* owner, const char* table, const char* column, LAYER** target,
                           int32_t mode, int32_t to_cache)
{
    try {
        return db_layer_get_info(ctx, stream,
                                 db_layer_query_by_names(ctx, database, owner, table, column),
                                 target, mode, to_cache);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

bool db_layer_cache_same_name(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return same_name(ctx, a, b);
}

std::string db_layer_cache_upper(DB_CONTEXT* ctx, const char* name, size_t limit)
{
    return upper_copy(ctx, name, limit);
}

// The three buffers must be at least as large as the arrays of DB_SPLIT_NAME, because whole arrays
// are copied and not just the text. They are written before the code is returned, so a failed
// split overwrites them too.
int db_layer_cache_split_table(DB_CONTEXT* ctx, const char* name, const char* default_owner,
                               char* database, char* owner, char* table)
{
    DB_SPLIT_NAME n;
    const int code = db_split_table_name(ctx, name, default_owner, &n);
    std::memcpy(database, n.database, sizeof n.database);
    std::memcpy(owner, n.owner, sizeof n.owner);
    std::memcpy(table, n.table, sizeof n.table);
    return code;
}

// A null layer clears the stream's current layer; a null stream is ignored.
void db_layer_cache_set_stream_layer(DB_STREAM* stream, LAYER* layer)
{
    if (stream != nullptr)
        stream->current_layer = layer;
}

/* ---- the layer of a query ---- */

int db_layer_find_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                              char** columns, int32_t table_count, char** tables)
{
    if (ctx == nullptr || stream == nullptr)
        return VX_INVALID_POINTER;
    int code = db_layer_cache_match_query_layer(ctx, stream, column_count, columns, table_count,
                                                tables);
    // Found speaks of the tables, not of the columns: current_layer can still be null here when no
    // column named a layer.
    if (code == DB_LAYER_FOUND)
        return 0;
    if (code != DB_LAYER_NOT_CACHED)
        return code;
    try {
        DbTextQuery q;
        // With no table left to ask about, the result is success and current_layer stays as the
        // cache pass left it.
        if (!build_query_layers_statement(ctx, stream, table_count, tables, &q))
            return 0;
        // Must live until match_query_rows returns, since that function works on the raw result it
        // holds.
        PgResult r;
        code = db_layer_query_rows(ctx, stream, q, &r);
        if (code != 0)
            return code;
        return match_query_rows(ctx, stream, r.get(), column_count, columns, table_count,
                                tables);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_cache_match_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                                     char** columns, int32_t table_count, char** tables)
{
    LAYER_CACHE* c = db_ctx_get_layer_cache(ctx);
    // Goes down by one for each pair of cached entry and query table that match. With two tables
    // and one cached layer it ends at 1, and the caller turns to the layers table.
    int32_t remaining = table_count;
    stream->current_layer = nullptr;
    int32_t counter = 0;
    for (int32_t i = 0; i < c->used; ++i) {
        LAYER* e = c->items[i];
        if (e->layer_id == -1)
            continue;
        for (int32_t k = 0; k < table_count; ++k) {
            DB_SPLIT_NAME t;
            db_split_table_name(ctx, tables[k], stream->user_name, &t);
            if (!table_equal(ctx, t, e))
                continue;
            // The entry is checked before any column is compared with it, and a failure here ends
            // the whole search.
            int code = db_layer_cache_validate_by_name(ctx, stream, i, e->layer_id,
                                                       e->database_name, e->owner,
                                                       e->table_name, e->spatial_column);
            if (code != 0)
                return code;
            for (int32_t col = 0; col < column_count; ++col) {
                if (columns[col] == nullptr)
                    continue;
                // For ROADS.SHAPE and RIVERS.SHAPE the first entry raises counter to 1 and the
                // second to 2, which is the conflict. The increment stands last in its condition,
                // so a second column naming the current layer does not raise it.
                const int match = cached_column_match(ctx, stream, e, columns[col]);
                if (match == 0)
                    continue;
                /* a layer counts once: "t.*" and its spatial column name one layer */
                if (match == 1 && stream->current_layer != e && ++counter > 1)
                    return VX_MULTIPLE_SPATIAL_COLUMNS;
                // A match of kind 2 does not raise counter but can still conflict: with two cached
                // layer tables a plain VX_ROW_ID first selects one entry and then meets the other
                // here.
                if (stream->current_layer != nullptr && stream->current_layer != e) {
                    stream->current_layer = nullptr;
                    return VX_MULTIPLE_SPATIAL_COLUMNS;
                }
                stream->current_layer = e;
                db_stream_set_spatial_table_index(stream, k);
            }
            --remaining;
        }
    }
    return remaining == 0 ? DB_LAYER_FOUND : DB_LAYER_NOT_CACHED;
}

// Compares each listed name, cut to 226 bytes, with the row's spatial column and adds the row to
// the stream when they are equal. counter is written only on success; after an error it keeps its
// old value.
int db_layer_match_table_names(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                               int32_t table_count, char** tables, int16_t* counter)
{
    int16_t local = 0;
    for (int32_t k = 0; k < table_count; ++k) {
        const std::string name = upper_copy(ctx, tables[k], 226);
        if (!same_name(ctx, name.c_str(), row->spatial_column))
            continue;
        const int code = db_layer_cache_add_stream_layer(ctx, stream, row, &local);
        if (code != 0)
            return code;
    }
    *counter = local;
    return 0;
}

// Does nothing without a current layer. The loop does not stop at a hit, so a table listed twice
// leaves its last position; the database part is not compared.
void db_stream_find_spatial_table_index(DB_STREAM* stream, int32_t table_count, char** tables)
{
    const LAYER* l = stream->current_layer;
    if (l == nullptr)
        return;
    for (int32_t i = 0; i < table_count; ++i) {
        DB_SPLIT_NAME n;
        db_split_table_name(stream->context, tables[i], stream->user_name, &n);
        if (same_name(stream->context, n.owner, l->owner) &&
            same_name(stream->context, n.table, l->table_name))
            db_stream_set_spatial_table_index(stream, i);
    }
}

// The index counts from 0 in the query's table list. Without queryinfo the stored index keeps its
// old value.
void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index)
{
    if (stream->queryinfo != nullptr)
        stream->spatial_table_index = index;
}
