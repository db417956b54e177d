/*
 * db/sqlserver/dblayer_cache.cpp
 *    The connection's layer-information cache and the layer of a query.
 *
 * INTERFACE ROUTINES
 *    DB_layer_get_info, DB_layer_view_get_info, DB_layer_get_info_by_table_name,
 *    db_ctx_get_layer_cache, db_layer_cache_init, db_layer_cache_free, db_layer_cache_grow,
 *    db_layer_cache_free_slot, db_layer_cache_add, db_layer_cache_add_stream_layer,
 *    db_layer_cache_overwrite, db_layer_cache_store, db_layer_cache_find, db_layer_cache_lookup,
 *    db_layer_cache_lookup_by_name, db_layer_cache_validate, db_layer_cache_validate_by_name,
 *    db_layer_cache_reload_by_id, db_layer_cache_reload_by_name, db_layer_cache_remove,
 *    db_layer_cache_clear_entry, db_layer_cache_contains, db_layer_info_free_coordref,
 *    db_layer_get_info_by_id, db_layer_change_stamp, db_layer_find_query_layer,
 *    db_layer_cache_match_query_layer, db_layer_match_table_names,
 *    db_stream_find_spatial_table_index, db_stream_set_spatial_table_index
 *
 * NOTES
 *    A reload whose privilege look-up fails leaves the entry's stamp at 0, so that the next
 *    look-up reads it again instead of handing out the privileges of before.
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

constexpr int32_t kBlock = DB_LAYER_CACHE_BLOCK;
constexpr int32_t kLayerObjectFlag = 4; /* registration object flag: the table holds a layer */

LAYER_CACHE* cache_of(DB_CONTEXT* ctx)
{
    return db_ctx_get_layer_cache(ctx);
}

void free_record(LAYER* layer)
{
    if (layer == nullptr)
        return;
    QmCoordRefFree(layer->coordref); /* frees the text buffer too */
    std::free(layer);
}

/* kBlock new zeroed records with coordinate references into out; all or none. */
int new_block(LAYER** out)
{
    for (int32_t i = 0; i < kBlock; ++i) {
        out[i] = static_cast<LAYER*>(std::calloc(1, sizeof(LAYER)));
        const int code = out[i] == nullptr ? VX_OUT_OF_SVMEM
                                           : db_layer_new_coordref(&out[i]->coordref);
        if (code != 0) {
            for (int32_t k = 0; k <= i; ++k)
                free_record(out[k]);
            return code;
        }
    }
    return 0;
}

bool same_name(DB_CONTEXT* ctx, const char* a, const char* b)
{
    return db_name_compare(ctx, a, b) == 0;
}

std::string upper_copy(DB_CONTEXT* ctx, const char* text, size_t limit)
{
    std::string s(text != nullptr ? text : "");
    if (s.size() > limit)
        s.resize(limit);
    db_upper_name(ctx, s.data(), s.size());
    return s;
}

void compute_rounding(COORDREF* cr)
{
    QmsCalcCRound(cr->xyunits, &cr->xycround);
    QmsCalcHalfSU(cr->xycround, &cr->xyhalfsu);
    QmsCalcCRound(cr->zunits, &cr->zcround);
    QmsCalcHalfSU(cr->zcround, &cr->zhalfsu);
    QmsCalcCRound(cr->munits, &cr->mcround);
    QmsCalcHalfSU(cr->mcround, &cr->mhalfsu);
}

/* Reload of one entry through a layers statement, then its privileges. */
int reload(DB_CONTEXT* ctx, DB_STREAM* stream, const DbTextQuery& q)
{
    LAYER* entry = nullptr;
    int code = db_layer_get_info(ctx, stream, q, &entry, 0, 1);
    if (code != 0 || entry == nullptr)
        return code;
    code = db_layer_get_privileges(ctx, stream, entry);
    db_table_privileges_release(ctx);
    if (code != 0) {
        LAYER_CACHE* c = cache_of(ctx);
        for (int32_t i = 0; i < c->used; ++i)
            if (c->items[i] == entry)
                c->stamps[i] = 0; /* read again next time */
    }
    return code;
}

bool names_match(DB_CONTEXT* ctx, const LAYER* e, const char* database, const char* owner,
                 const char* table, const char* column)
{
    return same_name(ctx, e->database_name, database) &&
           (owner[0] == '\0' || same_name(ctx, e->owner, owner)) &&
           same_name(ctx, e->table_name, table) &&
           (column[0] == '\0' || same_name(ctx, e->spatial_column, column));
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
    const std::string copy = upper_copy(ctx, column, 258);
    const size_t L = std::strlen(e->spatial_column);
    if (L > 0 && copy.compare(0, L, e->spatial_column) == 0) {
        if (copy.size() == L)
            return 1;
        if (std::strlen(column) > L && column[L] == '.')
            return 2;
    }
    DB_SPLIT_NAME n;
    db_split_column_name(ctx, column, stream->user_name, &n);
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
    if (first_dot == nullptr)
        return same_name(ctx, n.column, l->spatial_column) || star ||
               same_name(ctx, n.column, "VX_ROW_ID");
    const bool equal = table_equal(ctx, n, l);
    if (equal && (same_name(ctx, n.column, l->spatial_column) || star))
        return true;
    /* the spatial column followed by a word (SHAPE.AREA) */
    if (same_name(ctx, n.owner, l->owner) && same_name(ctx, n.table, l->spatial_column))
        return true;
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
    if (code == 0)
        return (reg.object_flags & kLayerObjectFlag) == 0;
    return code == VX_TABLE_NOT_REGISTERED;
}

/* The layers statement over the query's tables that may hold layers; false when none may. */
bool build_query_layers_statement(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t table_count,
                                  char** tables, DbTextQuery* q)
{
    q->sql = db_layer_select_head(ctx) + " AND (";
    int groups = 0;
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
        q->sql += (groups++ > 0 ? " OR (" : "(") + group + ")";
    }
    q->sql += ") ORDER BY layer_id";
    return groups > 0;
}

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
            VXS_RemoveSpaces(columns[c]);
            if (!refers_to_layer(ctx, stream, &scratch, columns[c]))
                continue;
            int16_t added = 0;
            code = db_layer_cache_add_stream_layer(ctx, stream, &scratch, &added);
            matched = true;
            referenced.insert(scratch.layer_id);
        }
        if (code == 0 && !matched) {
            int16_t added = 0;
            code = db_layer_match_table_names(ctx, stream, &scratch, table_count, tables, &added);
            if (stream->current_layer != nullptr && stream->current_layer->layer_id == scratch.layer_id)
                referenced.insert(scratch.layer_id);
        }
    }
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

int32_t db_layer_change_stamp(DB_CONTEXT* ctx, int32_t layer_id)
{
    if (ctx != nullptr && ctx->callbacks.layer_time_last_modified != nullptr)
        return ctx->callbacks.layer_time_last_modified(ctx->callbacks.server_connection,
                                                       layer_id);
    return static_cast<int32_t>(std::time(nullptr));
}

int db_layer_cache_init(DB_CONTEXT* ctx, int32_t n)
{
    LAYER_CACHE* c = cache_of(ctx);
    const int32_t capacity = n > kBlock ? n : kBlock;
    auto** items = static_cast<LAYER**>(std::calloc(capacity, sizeof(LAYER*)));
    auto* stamps = static_cast<int32_t*>(std::calloc(kBlock, sizeof(int32_t)));
    int code = items == nullptr || stamps == nullptr ? VX_OUT_OF_SVMEM : new_block(items);
    if (code != 0) {
        std::free(items);
        std::free(stamps);
        return code;
    }
    c->items = items;
    c->stamps = stamps;
    c->capacity = capacity;
    c->blocks = 1;
    c->used = 0;
    db_ctx_set_layers_fetch_ready(ctx, 0);
    db_ctx_set_coordref_ready(ctx, 0);
    return 0;
}

void db_layer_cache_free(DB_CONTEXT* ctx)
{
    LAYER_CACHE* c = cache_of(ctx);
    if (c->items != nullptr)
        for (int32_t i = 0; i < c->blocks * kBlock; ++i)
            free_record(c->items[i]);
    std::free(c->items);
    std::free(c->stamps);
    *c = LAYER_CACHE{};
}

int db_layer_cache_grow(DB_CONTEXT* ctx)
{
    LAYER_CACHE* c = cache_of(ctx);
    const int32_t first = c->blocks * kBlock;
    LAYER* block[kBlock];
    int code = new_block(block);
    if (code != 0)
        return code;
    auto* stamps = static_cast<int32_t*>(std::realloc(c->stamps, (first + kBlock) * sizeof(int32_t)));
    if (stamps == nullptr) {
        for (LAYER* l : block)
            free_record(l);
        return VX_OUT_OF_SVMEM;
    }
    c->stamps = stamps;
    if (c->capacity < first + kBlock) {
        auto** items = static_cast<LAYER**>(std::realloc(c->items, (first + kBlock) * sizeof(LAYER*)));
        if (items == nullptr) {
            for (LAYER* l : block)
                free_record(l);
            return VX_OUT_OF_SVMEM;
        }
        for (int32_t i = c->capacity; i < first + kBlock; ++i)
            items[i] = nullptr;
        c->items = items;
        c->capacity = first + kBlock;
    }
    for (int32_t i = 0; i < kBlock; ++i) {
        c->items[first + i] = block[i];
        c->stamps[first + i] = 0;
    }
    c->blocks++;
    return 0;
}

int db_layer_cache_free_slot(DB_CONTEXT* ctx, int32_t* index)
{
    LAYER_CACHE* c = cache_of(ctx);
    if (c->items == nullptr || c->blocks == 0)
        return VX_OPERATION_FAILED;
    for (int32_t i = 0; i < c->used; ++i)
        if (c->items[i]->layer_id == -1) {
            *index = i;
            return 0;
        }
    if (c->used >= c->blocks * kBlock) {
        const int code = db_layer_cache_grow(ctx);
        if (code != 0)
            return code;
    }
    *index = c->used;
    return 0;
}

void db_layer_cache_clear_entry(DB_CONTEXT* ctx, int32_t index)
{
    LAYER* e = cache_of(ctx)->items[index];
    COORDREF* keep = e->coordref;
    std::memset(e, 0, sizeof *e);
    e->coordref = keep;
    e->layer_id = -1;
    e->minimum_id = 1;
}

void db_layer_cache_overwrite(DB_CONTEXT* ctx, const LAYER* row, int32_t i)
{
    LAYER_CACHE* c = cache_of(ctx);
    LAYER* e = c->items[i];
    db_layer_copy_record(row, e);
    if (e->coordref != nullptr)
        compute_rounding(e->coordref);
    c->stamps[i] = db_layer_change_stamp(ctx, e->layer_id);
}

int db_layer_cache_add(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, int16_t* counter,
                       int32_t* index)
{
    int32_t found = -1;
    if (db_layer_cache_find(ctx, stream, row->layer_id, &found) == DB_LAYER_FOUND) {
        *index = found;
        return 0;
    }
    int32_t slot = -1;
    int code = db_layer_cache_free_slot(ctx, &slot);
    if (code != 0)
        return code;
    LAYER with_privileges = *row;
    code = db_layer_get_privileges(ctx, stream, &with_privileges);
    if (code != 0)
        return code;
    LAYER_CACHE* c = cache_of(ctx);
    LAYER* e = c->items[slot];
    db_layer_copy_record(&with_privileges, e);
    compute_rounding(e->coordref);
    if (slot >= c->used)
        c->used = slot + 1;
    if (counter != nullptr)
        ++*counter;
    c->stamps[slot] = db_layer_change_stamp(ctx, e->layer_id);
    *index = slot;
    return 0;
}

int db_layer_cache_add_stream_layer(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row,
                                    int16_t* counter)
{
    int32_t index = -1;
    const int code = db_layer_cache_add(ctx, stream, row, counter, &index);
    if (code == 0 && stream != nullptr)
        stream->current_layer = cache_of(ctx)->items[index];
    return code;
}

int db_layer_cache_store(DB_CONTEXT* ctx, DB_STREAM* stream, const LAYER* row, LAYER** out,
                         int32_t mode)
{
    *out = nullptr;
    LAYER_CACHE* c = cache_of(ctx);
    if (c->items == nullptr)
        return VX_OPERATION_FAILED;
    if (mode == 1) {
        int16_t counter = 0;
        int32_t index = -1;
        const int code = db_layer_cache_add(ctx, stream, row, &counter, &index);
        if (code == 0)
            *out = c->items[index];
        return code;
    }
    for (int32_t i = 0; i < c->used; ++i) {
        const LAYER* e = c->items[i];
        const bool by_names = names_match(ctx, e, row->database_name, row->owner,
                                          row->table_name, row->spatial_column) &&
                              e->owner[0] != '\0' && e->spatial_column[0] != '\0';
        const bool by_id = e->layer_id == row->layer_id && e->cdate == row->cdate;
        if (e->layer_id != -1 && (by_names || by_id)) {
            db_layer_cache_overwrite(ctx, row, i);
            *out = c->items[i];
            break;
        }
    }
    return 0;
}

int db_layer_cache_find(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, int32_t* index)
{
    LAYER_CACHE* c = cache_of(ctx);
    if (layer_id == -1)
        return DB_LAYER_NOT_CACHED;
    for (int32_t i = 0; i < c->used; ++i) {
        if (c->items[i]->layer_id != layer_id)
            continue;
        const int code = db_layer_cache_validate(ctx, stream, i, layer_id);
        if (code != 0)
            return code;
        *index = i;
        return DB_LAYER_FOUND;
    }
    return DB_LAYER_NOT_CACHED;
}

int db_layer_cache_lookup(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out, int32_t layer_id)
{
    int32_t index = -1;
    const int code = db_layer_cache_find(ctx, stream, layer_id, &index);
    if (code == DB_LAYER_FOUND)
        *out = cache_of(ctx)->items[index];
    return code;
}

int db_layer_cache_lookup_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, LAYER** out,
                                  const char* database, const char* owner, const char* table,
                                  const char* column)
{
    LAYER_CACHE* c = cache_of(ctx);
    const std::string col = upper_copy(ctx, column, 31);
    for (int32_t i = 0; i < c->used; ++i) {
        LAYER* e = c->items[i];
        if (e->layer_id == -1 || !names_match(ctx, e, database, owner, table, col.c_str()))
            continue;
        const int code = db_layer_cache_validate_by_name(ctx, stream, i, e->layer_id, database,
                                                         owner, table, col.c_str());
        if (code != 0)
            return code;
        *out = e;
        return 0;
    }
    return DB_LAYER_NOT_CACHED;
}

int db_layer_cache_validate(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index, int32_t layer_id)
{
    if (db_layer_change_stamp(ctx, layer_id) == cache_of(ctx)->stamps[index])
        return 0;
    return db_layer_cache_reload_by_id(ctx, stream, layer_id);
}

int db_layer_cache_validate_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t index,
                                    int32_t layer_id, const char* database, const char* owner,
                                    const char* table, const char* column)
{
    if (db_layer_change_stamp(ctx, layer_id) == cache_of(ctx)->stamps[index])
        return 0;
    return db_layer_cache_reload_by_name(ctx, stream, database, owner, table, column);
}

int db_layer_cache_reload_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id)
{
    try {
        return reload(ctx, stream, db_layer_query_by_id(ctx, layer_id));
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_cache_reload_by_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* database,
                                  const char* owner, const char* table, const char* column)
{
    try {
        return reload(ctx, stream, db_layer_query_by_names(ctx, database, owner, table, column));
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int db_layer_cache_remove(DB_CONTEXT* ctx, int32_t layer_id)
{
    LAYER_CACHE* c = cache_of(ctx);
    for (int32_t i = 0; i < c->used; ++i) {
        if (c->items[i]->layer_id != layer_id)
            continue;
        QmsCoordRefReset(c->items[i]->coordref);
        db_layer_cache_clear_entry(ctx, i);
        c->stamps[i] = 0;
        if (i == c->used - 1)
            c->used--;
        break;
    }
    return 0;
}

int db_layer_cache_contains(DB_CONTEXT* ctx, const char* database, const char* owner,
                            const char* table, const char* column)
{
    LAYER_CACHE* c = cache_of(ctx);
    const std::string col = upper_copy(ctx, column, 31);
    for (int32_t i = 0; i < c->used; ++i) {
        const LAYER* e = c->items[i];
        if (e->layer_id == -1)
            continue;
        if ((database == nullptr || database[0] == '\0' ||
             same_name(ctx, e->database_name, database)) &&
            same_name(ctx, e->owner, owner) && same_name(ctx, e->table_name, table) &&
            same_name(ctx, e->spatial_column, col.c_str()))
            return 1;
    }
    return 0;
}

void db_layer_info_free_coordref(DB_CONTEXT* ctx, LAYER* layer)
{
    QmCoordRefFree(layer->coordref);
    layer->coordref = nullptr;
    db_ctx_set_coordref_ready(ctx, 0);
}

int db_layer_get_info_by_id(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** out,
                            int32_t to_cache)
{
    db_ctx_clear_error(ctx);
    LAYER* entry = nullptr;
    if (db_layer_cache_lookup(ctx, stream, &entry, layer_id) == DB_LAYER_FOUND) {
        if (to_cache)
            *out = entry;
        else
            db_layer_copy_record(entry, *out);
        return 0;
    }
    try {
        return db_layer_get_info(ctx, stream, db_layer_query_by_id(ctx, layer_id), out, 1,
                                 to_cache);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

int DB_layer_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER** out)
{
    if (ctx == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_prepare_lookup(ctx);
    return db_layer_get_info_by_id(ctx, stream, layer_id, out, 1);
}

int DB_layer_view_get_info(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t layer_id, LAYER* layer)
{
    if (ctx == nullptr || layer == nullptr)
        return VX_INVALID_POINTER;
    const bool made = layer->coordref == nullptr;
    if (made) {
        const int code = db_layer_new_coordref(&layer->coordref);
        if (code != 0)
            return code;
    }
    LAYER* target = layer;
    const int code = db_layer_get_info_by_id(ctx, stream, layer_id, &target, 0);
    if (code != 0 && made) {
        QmCoordRefFree(layer->coordref);
        layer->coordref = nullptr;
    }
    return code;
}

int DB_layer_get_info_by_table_name(DB_CONTEXT* ctx, DB_STREAM* stream, const char* table,
                                    const char* column, const char* default_owner, LAYER** out)
{
    if (ctx == nullptr || table == nullptr || out == nullptr)
        return VX_INVALID_POINTER;
    db_ctx_clear_error(ctx);
    *out = nullptr;
    try {
        DB_SPLIT_NAME n;
        const int parsed = db_split_table_name(ctx, table, default_owner, &n);
        if (parsed != 0)
            return VX_LAYER_NOT_FOUND; /* no table can have that name */
        const std::string col = upper_copy(ctx, column, 31);
        const int code = db_layer_cache_lookup_by_name(ctx, stream, out, n.database, n.owner,
                                                       n.table, col.c_str());
        if (code != DB_LAYER_NOT_CACHED)
            return code;
        return db_layer_get_info(
            ctx, stream, db_layer_query_by_names(ctx, n.database, n.owner, n.table, col.c_str()),
            out, 1, 1);
    } catch (const std::bad_alloc&) {
        return VX_OUT_OF_SVMEM;
    }
}

/* ---- the layer of a query ---- */

int db_layer_find_query_layer(DB_CONTEXT* ctx, DB_STREAM* stream, int32_t column_count,
                              char** columns, int32_t table_count, char** tables)
{
    if (ctx == nullptr || stream == nullptr)
        return VX_INVALID_POINTER;
    int code = db_layer_cache_match_query_layer(ctx, stream, column_count, columns, table_count,
                                                tables);
    if (code == DB_LAYER_FOUND)
        return 0;
    if (code != DB_LAYER_NOT_CACHED)
        return code;
    try {
        DbTextQuery q;
        if (!build_query_layers_statement(ctx, stream, table_count, tables, &q))
            return 0;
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
    LAYER_CACHE* c = cache_of(ctx);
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
            int code = db_layer_cache_validate_by_name(ctx, stream, i, e->layer_id,
                                                       e->database_name, e->owner,
                                                       e->table_name, e->spatial_column);
            if (code != 0)
                return code;
            for (int32_t col = 0; col < column_count; ++col) {
                if (columns[col] == nullptr)
                    continue;
                const int match = cached_column_match(ctx, stream, e, columns[col]);
                if (match == 0)
                    continue;
                /* a layer counts once: "t.*" and its spatial column name one layer */
                if (match == 1 && stream->current_layer != e && ++counter > 1)
                    return VX_MULTIPLE_SPATIAL_COLUMNS;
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

void db_stream_set_spatial_table_index(DB_STREAM* stream, int32_t index)
{
    if (stream->queryinfo != nullptr)
        stream->spatial_table_index = index;
}
